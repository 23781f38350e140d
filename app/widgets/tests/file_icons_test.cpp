// The embedded file-icon theme: its data check, the lookups by name, extension and folder
// state, and the painter drawn headless.
#include "app/widgets/file_icons.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/widgets/tests/harness.hpp"
#include "assets/embedded_assets.hpp"
#include "hive/shell/unicode.hpp"
#include "ui/window/window.hpp"

namespace files {
namespace {

// A missing name fails the test but does not stop it. The all-ones value stands in for the offset
// because 0 is a real one: it belongs to the first icon in the atlas.
std::uint64_t id(std::string_view name) {
    auto got = icon_id(name);
    EXPECT_TRUE(got) << name;
    return got.value_or(~std::uint64_t{0});
}

TEST(IconTheme, EmbeddedDataPassesTheCheck) {
    const assets::FileIconData data = assets::file_icon_data();
    auto theme = parse_icon_theme(data.index, data.atlas);
    // The rest of the test dereferences the theme, so a parse error has to end it here, with the
    // parser's message.
    ASSERT_TRUE(theme) << theme.error().to_string();
    EXPECT_EQ(theme->size, 16u);
    // The value in `icons` is the byte offset of the icon's record in the atlas, so the first
    // record is at 0.
    EXPECT_EQ(theme->icons.at("3d"), 0u);
    EXPECT_EQ(theme->file, "file");
    EXPECT_EQ(theme->folder, "folder");
    EXPECT_EQ(theme->folder_open, "folder-open");
    // A folder name with a closed icon must have an open one too, or the two states of one folder
    // would be drawn from different rows.
    for (const auto& [k, v] : theme->folders) EXPECT_TRUE(theme->folders_open.contains(k)) << k;
    // The rows the views rely on.
    const std::pair<const IconMap<std::string>*, std::vector<std::pair<std::string, std::string>>> rows[] = {
        {&theme->names,
         {{"package.json", "nodejs"}, {"package-lock.json", "nodejs"}, {"dockerfile", "docker"}, {".gitignore", "git"},
          {"readme.md", "readme"}, {"makefile", "makefile"}, {"license", "license"}, {"vite.config.ts", "vite"}, {"yarn.lock", "yarn"}}},
        {&theme->extensions,
         {{"md", "markdown"}, {"ts", "typescript"}, {"d.ts", "typescript-def"}, {"test.ts", "test-ts"}, {"spec.ts", "test-ts"},
          {"component.ts", "angular-component"}, {"gz", "zip"}, {"toml", "toml_light"}, {"env", "tune"}, {"png", "image"}, {"txt", "document"}}},
        {&theme->folders,
         {{"src", "folder-src"}, {".src", "folder-src"}, {"_src", "folder-src"}, {"-src", "folder-src"}, {"__src__", "folder-src"},
          {".git", "folder-git"}, {"node_modules", "folder-node"}, {"test", "folder-test"}, {"tests", "folder-test"}, {"misc", "folder-other"}}},
        {&theme->folders_open,
         {{"src", "folder-src-open"}, {"__src__", "folder-src-open"}, {".git", "folder-git-open"}, {"node_modules", "folder-node-open"},
          {"tests", "folder-test-open"}, {"misc", "folder-other-open"}}},
    };
    // The maps are read directly, without file_icon_for or folder_icon_for, so a failure here
    // points at the data and not at the lookup rules.
    for (const auto& [map, want] : rows)
        for (const auto& [k, v] : want) {
            auto it = map->find(k);
            // Stops before `it` is dereferenced when the key is missing.
            ASSERT_NE(it, map->end()) << k;
            EXPECT_EQ(it->second, v) << k;
        }
    // These compound endings must stay out of the map, so that a lookup falls through to the
    // shorter one: `archive.tar.gz` ends at `gz` and gets `zip`.
    EXPECT_FALSE(theme->extensions.contains("tar.gz"));
    EXPECT_FALSE(theme->extensions.contains("min.js"));
    // The keys must already be in lower case, because names are matched without regard to case:
    // `README.MD` is found through the key `readme.md`.
    for (const IconMap<std::string>* map : {&theme->names, &theme->extensions, &theme->folders, &theme->folders_open})
        for (const auto& [k, v] : *map) EXPECT_EQ(hive::shell::to_lower_full(k), k);
}

TEST(IconTheme, BrokenDataIsRefused) {
    // One 1 × 1 icon per record: n, the palette, one index.
    const std::vector<std::uint8_t> atlas{1, 9, 9, 9, 1, 2, 1, 1, 1, 2, 2, 2, 2};
    // Builds an index in which the defaults are valid, so that each case breaks one thing. The
    // first record takes 1 + 3 + 1 = 5 bytes and the second 1 + 6 + 1 = 8, so `b` has to start at
    // 5 and the 13 bytes of the atlas are used up.
    auto index = [](std::string icons, std::string file = "a", std::string names = "{}", std::string open = "b") {
        return R"({"size":1,"icons":)" + icons + R"(,"file":")" + file + R"(","folder":"a","folderOpen":")" + open +
               R"(","extensions":{},"names":)" + names + R"(,"folders":{},"foldersOpen":{}})";
    };
    EXPECT_TRUE(parse_icon_theme(index(R"({"a":0,"b":5})"), atlas));
    struct Case {
        std::string index;
        // A view, so that one case can cut the last byte off the shared atlas without a copy.
        std::span<const std::uint8_t> atlas;
        std::string error;
    };
    // The case with `a` alone and 13 bytes of atlas passes "a" for the open folder as well. With
    // the default "b" the missing icon would be an error of its own, and the unused bytes after
    // offset 5 would not be what is tested.
    const Case cases[] = {
        {index(R"({"a":0,"b":5})", "zz"), atlas, "default file icon"},
        {index(R"({"a":0})"), atlas, "default folder icon"},
        {index(R"({"a":0,"b":5})", "a", R"({"x":"nope"})"), atlas, "`names`: `x` names the missing icon `nope`"},
        {index(R"({"a":0,"b":4})"), atlas, "icon `b`: record at 4 does not follow the one before it at 5"},
        {index(R"({"a":0,"b":5})"), std::span(atlas).first(12), "icon `b`: record ends past the atlas"},
        {index(R"({"a":0})", "a", "{}", "a"), atlas, "the records end at 5, the atlas at 13"},
        {index(R"({"a":0,"b":5,"a":0})"), atlas, "duplicate key"},
        {index(R"({"a":-1})"), atlas, "`icons`: `a` is not an unsigned integer"},
        {R"({"size":1})", atlas, "`icons` is not an object"},
    };
    for (const Case& c : cases) {
        auto got = parse_icon_theme(c.index, c.atlas);
        ASSERT_FALSE(got) << c.index;
        // Only a part of the message is compared, so the parser may put more text around it.
        EXPECT_NE(got.error().to_string().find(c.error), std::string::npos) << got.error().to_string();
    }
    // The first record has one colour but its cell holds 2. Cell values run from 0, which paints
    // nothing, to the number of colours. The second record stays valid, so the error can come only
    // from `a`.
    const std::vector<std::uint8_t> high{1, 9, 9, 9, 2, 1, 1, 1, 1, 2, 2, 2, 2};
    auto got = parse_icon_theme(index(R"({"a":0,"b":5})"), high);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_string(), "icon `a`: index 2 above its 1 colours");
}

// The rows fix the order of the rules. A full name wins over an extension: `README.MD` is
// `readme`, not `markdown`. A longer extension wins over a shorter one: `types.d.ts` is
// `typescript-def`, not `typescript`. Whatever matches nothing, the empty name included, gets the
// default icon.
TEST(IconTheme, Lookups) {
    struct Case {
        std::string_view name;
        bool folder, open;
        std::string_view icon;
    };
    const Case cases[] = {
        {"Cargo.toml", false, false, "toml_light"},
        {"Config.TOML", false, false, "toml_light"},
        {"foo.test.ts", false, false, "test-ts"},
        {"types.d.ts", false, false, "typescript-def"},
        {"main.ts", false, false, "typescript"},
        {"archive.tar.gz", false, false, "zip"},
        {"x.min.js", false, false, "javascript"},
        {"README.MD", false, false, "readme"},
        {"Makefile", false, false, "makefile"},
        {".env", false, false, "tune"},
        {"x", false, false, "file"},
        {"notes.", false, false, "file"},
        {"", false, false, "file"},
        {"\xff\xfe.txt", false, false, "document"},
        {"src", true, true, "folder-src-open"},
        {"Src", true, false, "folder-src"},
        {"Src", true, true, "folder-src-open"},
        {"_src", true, false, "folder-src"},
        {"__src__", true, true, "folder-src-open"},
        {"NODE_MODULES", true, false, "folder-node"},
        {"zzz-unlisted", true, false, "folder"},
        {"zzz-unlisted", true, true, "folder-open"},
    };
    for (const Case& c : cases) {
        // `open` counts for folders only; the file rows leave it false.
        const std::uint64_t got = c.folder ? folder_icon_for(c.name, c.open) : file_icon_for(c.name);
        EXPECT_EQ(got, id(c.icon)) << c.name;
    }
    EXPECT_FALSE(icon_id("File"));  // icon names are case-sensitive
    EXPECT_FALSE(icon_id("no-such-icon"));
}

struct Painted {
    std::vector<ui::Quad> quads;
};

// Draws one icon on a 100 × 100 canvas and returns what reached the scene. The lambdas capture by
// reference, which holds because the harness dies before the arguments do.
Painted paint(std::uint64_t icon, float scale, ui::Point origin) {
    widgets::testing::Harness h(
        [&](ui::Window&, ui::App&) {
            return ui::AnyElement(ui::canvas([&](ui::Bounds, ui::Window& win, ui::PaintContext&) { paint_file_icon(icon, scale, origin, win); })
                                      .w(ui::px(100))
                                      .h(ui::px(100)));
        },
        {100, 100});
    h.draw();
    Painted out;
    // The quads are copied because the scene goes away with the harness when this function
    // returns.
    for (const ui::Quad* q : h.scene().all<ui::Quad>()) out.quads.push_back(*q);
    return out;
}

// The record's cells, read straight from the atlas.
std::vector<std::uint8_t> cells_of(std::uint64_t icon) {
    const IconTheme& theme = load_icon_theme();
    // An icon id is a byte offset, so adding it to the atlas gives the record, whose first byte is
    // the number of colours.
    const std::uint8_t* r = theme.atlas.data() + icon;
    // The cells follow the count and three bytes for each colour: with two colours they start at
    // byte 7 and, at size 16, run for 256 bytes.
    return {r + 1 + 3 * r[0], r + 1 + 3 * r[0] + theme.size * theme.size};
}

TEST(PaintFileIcon, OneSquareQuadPerRunInsideTheIcon) {
    for (std::string_view name : {"file", "typescript", "folder-src-open", "nodejs"}) {
        const std::uint64_t icon = id(name);
        const std::vector<std::uint8_t> cells = cells_of(icon);
        const float scale = 2;
        const ui::Point origin{10, 20};
        const Painted p = paint(icon, scale, origin);
        // A run is a stretch of equal, non-zero cells within one row. A row that starts 0 1 1 2 0
        // 2 has three: the pair of 1s and each 2. Runs do not go on from one row to the next,
        // hence the test for j == 0.
        std::size_t runs = 0;
        for (int r = 0; r < 16; ++r)
            for (int j = 0; j < 16; ++j)
                if (cells[r * 16 + j] != 0 && (j == 0 || cells[r * 16 + j - 1] != cells[r * 16 + j])) ++runs;
        EXPECT_EQ(p.quads.size(), runs) << name;
        std::set<std::uint32_t> colours;
        std::vector<bool> covered(256);
        for (const ui::Quad& q : p.quads) {
            EXPECT_EQ(q.radii.top_left, 0);
            EXPECT_EQ(q.radii.bottom_right, 0);
            EXPECT_EQ(q.border_widths.top, 0);
            EXPECT_EQ(q.border_widths.left, 0);
            EXPECT_EQ(q.bounds.size.height, scale);
            EXPECT_EQ(q.fill.color.a, 1.0f);
            // Turns the quad back into cells. With scale 2 and origin (10, 20), a quad at (16, 26)
            // that is 4 wide lies in row 3 and covers cells 3 and 4, with j1 = 5 as the end.
            const int r = static_cast<int>((q.bounds.origin.y - origin.y) / scale);
            const int j0 = static_cast<int>((q.bounds.origin.x - origin.x) / scale);
            const int j1 = j0 + static_cast<int>(q.bounds.size.width / scale);
            // Has to stop the test, since these numbers index `cells` and `covered` below.
            ASSERT_TRUE(r >= 0 && r < 16 && j0 >= 0 && j1 <= 16 && j0 < j1) << name;
            for (int j = j0; j < j1; ++j) {
                EXPECT_NE(cells[r * 16 + j], 0) << name << " " << r << "," << j;
                // With all its cells equal and none of them 0, a quad cannot reach beyond a single
                // run.
                EXPECT_EQ(cells[r * 16 + j], cells[r * 16 + j0]);
                covered[r * 16 + j] = true;
            }
            // The fill is held as HSL, so each channel is rounded back to a byte before colours
            // are compared; a tiny conversion error would otherwise count as a new colour.
            const ui::Rgba c = q.fill.color.to_rgba();
            colours.insert(static_cast<std::uint32_t>(std::lround(c.r * 255)) << 16 | static_cast<std::uint32_t>(std::lround(c.g * 255)) << 8 |
                           static_cast<std::uint32_t>(std::lround(c.b * 255)));
        }
        // Checks both ways: no filled cell is left out and no empty one is painted. As each quad
        // stays within one run and there are as many quads as runs, this also means one quad for
        // each run.
        for (int i = 0; i < 256; ++i) EXPECT_EQ(covered[i], cells[i] != 0) << name << " cell " << i;
        const std::uint8_t n = load_icon_theme().atlas[icon];
        // At most n, not exactly n, because a palette may repeat a colour.
        EXPECT_LE(colours.size(), n);
        if (name == "file") {
            EXPECT_EQ(colours.size(), 1u);
        }
    }
}

TEST(FileIconElement, SixteenSquareAndPaintsOnlyInside) {
    const std::uint64_t icon = file_icon_for("main.ts");
    widgets::testing::Harness h(
        [&](ui::Window&, ui::App&) {
            // With a padding of 7 the icon's box runs from 7 to 7 + 16 = 23 on both axes. The
            // sibling of 30 makes the row taller than the icon, so an icon stretched to the row
            // would be noticed.
            return ui::AnyElement(ui::div().flex_row().p(7).child(file_icon_element(icon)).child(ui::div().w(ui::px(30)).h(ui::px(30))));
        },
        {100, 60});
    h.draw();
    const auto quads = h.scene().all<ui::Quad>();
    // Without this check an icon that paints nothing would pass, as the loop would have no quad to
    // test.
    ASSERT_FALSE(quads.empty());
    for (const ui::Quad* q : quads) {
        EXPECT_GE(q->bounds.origin.x, 7);
        EXPECT_GE(q->bounds.origin.y, 7);
        EXPECT_LE(q->bounds.origin.x + q->bounds.size.width, 23);
        EXPECT_LE(q->bounds.origin.y + q->bounds.size.height, 23);
    }
}

}  // namespace
}  // namespace files
