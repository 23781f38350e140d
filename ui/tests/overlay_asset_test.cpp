/*
 * Tests drawings that come from the application's asset source, both the ones tinted with the text
 * colour and the ones that keep their own colours. Each paint test builds an App over Files, opens
 * a Window on a Scene whose closure makes the element tree, calls draw(), and reads the sprites
 * and quads left in the window's scene. A sprite's key carries the asset id, and image_bytes turns
 * that id back into the file's text.
 */
#include <gtest/gtest.h>

#include <map>

#include "ui/overlay/image.hpp"
#include "ui/window/window.hpp"

namespace ui {
namespace {

struct Scene : View<Scene> {
    std::function<AnyElement(Window&)> build;
    AnyElement render(Window& w, Context<Scene>&) { return build(w); }
};

// A small asset source like the program's: exact paths only.
struct Files {
    // The transparent comparator std::less<> lets find() take a string_view without building a
    // std::string first.
    std::map<std::string, std::string, std::less<>> files{
        {"icons/dot.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16" fill="currentColor"><circle cx="8" cy="8" r="8"/></svg>)"},
        {"brands/wide.color.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 24 12"><rect width="24" height="12" fill="#f00"/></svg>)"},
    };
    std::optional<std::string_view> load(std::string_view path) const {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        // The view points into the map's own string, so it is valid only while this object lives
        // and the entry stays unchanged.
        return std::string_view(it->second);
    }
    std::vector<std::string> list(std::string_view prefix) const {
        std::vector<std::string> out;
        // The map iterates in key order, so the result comes out sorted. An empty prefix matches
        // every path.
        for (auto& [p, _] : files)
            if (p.starts_with(prefix)) out.push_back(p);
        return out;
    }
};

TEST(AssetSource, TheAppReadsThroughIt) {
    App app(base::system_clock(), 0, asset_source(Files{}));
    EXPECT_TRUE(app.has_asset_source());
    EXPECT_TRUE(app.load_asset("icons/dot.svg"));
    EXPECT_FALSE(app.load_asset("/icons/dot.svg"));
    EXPECT_EQ(app.list_assets("brands/"), (std::vector<std::string>{"brands/wide.color.svg"}));
    App bare;
    EXPECT_FALSE(bare.load_asset("icons/dot.svg"));
    EXPECT_TRUE(bare.list_assets("").empty());
}

TEST(Svg, PaintsATintedSpriteInTheTextColour) {
    App app(base::system_clock(), 0, asset_source(Files{}));
    const Hsla red = rgb(0xff0000), blue = rgb(0x0000ff);
    // The closure holds red and blue by reference and runs at draw time, so both must be alive at
    // each draw.
    Window w(app, WindowOptions{{200, 100}}, app.insert_entity(Scene{{}, [&](Window&) {
        return AnyElement(div().flex_row().text_color(red)
                              .child(svg("icons/dot.svg").w(16).h(16))                      // inherits the colour
                              .child(svg("icons/dot.svg").w(24).h(24).text_color(blue))     // its own
                              .child(svg("icons/missing.svg").w(16).h(16))                  // nothing
                              .child(svg("../icons/dot.svg").w(16).h(16)));
    }}));
    w.draw();
    auto sprites = w.scene().all<MonochromeSprite>();
    // Four children but two sprites: neither "icons/missing.svg" nor "../icons/dot.svg" is a key
    // in Files, and no path is normalised to make it match.
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0]->key.kind, AtlasKey::Kind::Svg);
    EXPECT_EQ(sprites[0]->key.source, asset_id("icons/dot.svg"));
    EXPECT_EQ(sprites[0]->color, red);
    EXPECT_EQ(sprites[0]->bounds.size.width, 16);
    EXPECT_EQ(sprites[1]->color, blue);
    EXPECT_EQ(sprites[1]->key.size, 24);
    // The host's loader finds the bytes by the id.
    EXPECT_EQ(image_bytes(app, sprites[0]->key.source), std::string(*app.load_asset("icons/dot.svg")));
    EXPECT_FALSE(image_bytes(app, asset_id("icons/missing.svg")));
}

TEST(AssetImg, OwnColoursFittedInItsBoxOrTheFallback) {
    App app(base::system_clock(), 0, asset_source(Files{}));
    Window w(app, WindowOptions{{200, 100}}, app.insert_entity(Scene{{}, [&](Window&) {
        return AnyElement(div().flex_row()
                              .child(asset_img("brands/wide.color.svg").w(32).h(32))
                              .child(asset_img("brands/none.color.svg").w(32).h(32).fallback(div().w(5).h(5).bg(black()))));
    }}));
    w.draw();
    auto sprites = w.scene().all<PolychromeSprite>();
    ASSERT_EQ(sprites.size(), 1u);
    // A 2:1 drawing in a square box: full width, half height, centred.
    EXPECT_EQ(sprites[0]->bounds.size.width, 32);
    // The shape comes from the 24 by 12 viewBox, not from the square width and height attributes:
    // the scale is 32/24, so the height is 12 * 32/24 = 16 and the top gap is (32 - 16) / 2 = 8.
    EXPECT_EQ(sprites[0]->bounds.size.height, 16);
    EXPECT_EQ(sprites[0]->bounds.origin.y, 8);
    EXPECT_EQ(sprites[0]->key.kind, AtlasKey::Kind::Svg);
    EXPECT_EQ(image_bytes(app, sprites[0]->key.source), std::string(*app.load_asset("brands/wide.color.svg")));
    ASSERT_EQ(w.scene().all<Quad>().size(), 1u);  // the fallback
    EXPECT_EQ(w.scene().all<Quad>()[0]->bounds.size.width, 5);
}

TEST(AssetId, KeptApartFromUrlsAndProgramIds) {
    const std::uint64_t id = asset_id("icons/folder.svg");
    // The top two bits must read 01, which puts each asset id in the range from 2^62 to 2^63 - 1.
    EXPECT_EQ(id >> 62, 1u);
    EXPECT_NE(asset_id("icons/folder.svg"), asset_id("icons/Folder.svg"));
    // The id depends on the path alone, so asking again gives the same key.
    EXPECT_EQ(asset_id("icons/folder.svg"), id);
}

}  // namespace
}  // namespace ui
