// The icon table, brand logos, text rows, the pixel painter, the user card and the avatars,
// drawn headless with the program's own assets.
#include "app/widgets/containers.hpp"

#include <gtest/gtest.h>

#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/one_line.hpp"
#include "app/widgets/tests/harness.hpp"

namespace widgets {
namespace {

using shell::theme_color;
using testing::Harness;
using testing::near;
using testing::Theme;

// Each control character becomes one visible mark so that a text stays on one line. The ASCII
// controls map to the picture at U+2400 plus their code, so a line feed (0x0A) turns into U+240A,
// and DEL maps to U+2421. The C1 controls and the separators U+2028 and U+2029 become a question
// mark. A byte that is not valid UTF-8 becomes U+FFFD.
TEST(OneLine, ControlsAsPicturesOrQuestionMarks) {
    struct Case {
        // Strings and not char pointers, because the second input begins with a NUL. It is built
        // with an explicit length of 4; read as a C string it would be empty.
        std::string in, out;
    } cases[] = {
        {"a\nb.txt", "a\u240Ab.txt"},
        {std::string("\0\t\r\x1f", 4), "\u2400\u2409\u240D\u241F"},
        {"del\x7f", "del\u2421"},
        {"c1\u0085\u009f end", "c1?? end"},
        {"ls\u2028ps\u2029", "ls?ps?"},
        {"caf\xe9 \u00e9 \u20ac \u2027 \u202a", "caf\uFFFD \u00e9 \u20ac \u2027 \u202a"},  // neighbours untouched
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(one_line(c.in), c.out) << c.in;
}

TEST(IconTable, FiftyEmbeddedPathsWithTwoRepeats) {
    // The element drawn does not matter here. The harness is needed for its app, which must be
    // given the program's assets or load_asset would have no embedded files to find.
    Harness h([](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); }, {100, 100}, shell::program_assets());
    for (int i = 0; i < kIconCount; ++i) EXPECT_TRUE(h.app.load_asset(icon_path(i))) << i;
    // Two indices share a picture with an earlier one, so a path does not identify a single index.
    EXPECT_EQ(icon_path(46), icon_path(1));
    EXPECT_EQ(icon_path(47), icon_path(23));
    EXPECT_EQ(icon_path(0), "icons/brand-nuvrin.svg");
    EXPECT_EQ(icon_path(49), "icons/bolt.svg");
    // Out of range on either side gives an empty path, so 0 to 49 are the usable indices and a
    // caller can pass an unchecked one.
    EXPECT_TRUE(icon_path(-1).empty());
    EXPECT_TRUE(icon_path(50).empty());
}

TEST(Icon, IndicesFortySixAndOneDrawAlike) {
    const ui::Hsla tint = ui::rgb(0x336699);
    Harness h(
        [&](ui::Window&, ui::App&) {
            // The third child uses index 99, which has no path. It must neither paint nor fail,
            // which the sprite count below checks.
            return ui::AnyElement(ui::div().flex_row().child(icon(46, 16, tint)).child(icon(1, 16, tint)).child(icon(99, 16, tint)));
        },
        {100, 40}, shell::program_assets());
    h.draw();
    auto sprites = h.scene().all<ui::MonochromeSprite>();
    ASSERT_EQ(sprites.size(), 2u);  // nothing for an index outside the table
    // The key names the asset and the size of 16, not the table index. Indices 46 and 1 lead to
    // the same file, so both sprites have equal keys and can share one atlas entry.
    EXPECT_EQ(sprites[0]->key, (ui::AtlasKey{ui::AtlasKey::Kind::Svg, ui::asset_id("icons/folder.svg"), 0, 16, 0, 0}));
    EXPECT_EQ(sprites[0]->key, sprites[1]->key);
    // The tint is carried by the sprite and is no part of the key, so one cached shape can serve
    // several colours.
    EXPECT_EQ(sprites[0]->color, tint);
    // The row has no gap, so the second icon starts where the first one, 16 wide, ends.
    EXPECT_EQ(sprites[1]->bounds.origin.x, 16);
}

// An id is matched exactly: "Claude" with a capital finds nothing. An id that would lead out of
// the logo folder, such as "../icons/folder", also yields no element, although that picture exists
// among the icons.
TEST(BrandIcon, ColouredTintedOrNothing) {
    const ui::Hsla tint = ui::rgb(0x123456);
    Harness h([&](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); }, {100, 100}, shell::program_assets());
    struct Case {
        const char* id;
        enum { Coloured, Tinted, None } kind;
    } cases[] = {{"claude", Case::Coloured}, {"openai", Case::Tinted}, {"moonshot-cn", Case::Tinted},
                 {"qwen", Case::Coloured},   {"Claude", Case::None},   {"nobody", Case::None},
                 {"", Case::None},           {"../icons/folder", Case::None}};
    for (const Case& c : cases) {
        auto e = brand_icon(c.id, 20, tint, h.app);
        ASSERT_EQ(e.has_value(), c.kind != Case::None) << c.id;
        // For the ids without a logo the empty result is the expected one, and it must not be
        // dereferenced below.
        if (!e) continue;
        // The kind of logo decides the element type. One with its own colours is an image that
        // ignores the tint, while a single-colour one is an SVG that takes the tint as its text
        // colour.
        if (c.kind == Case::Coloured) {
            ASSERT_TRUE(dynamic_cast<ui::Img*>(e->get())) << c.id;
        } else {
            auto* s = dynamic_cast<ui::Svg*>(e->get());
            ASSERT_TRUE(s) << c.id;
            EXPECT_EQ(*s->style().text.color, tint);
            EXPECT_EQ(s->path(), std::string("brands/") + c.id + ".svg");
        }
    }
    // Drawn: the coloured logo as a sprite in its own colours, the tinted one in the colour.
    Harness d(
        [&](ui::Window&, ui::App& app) {
            // Both optionals are dereferenced without a check, which holds because the table above
            // has already shown that these two ids have a logo.
            return ui::AnyElement(ui::div().flex_row().child(*brand_icon("claude", 20, tint, app)).child(*brand_icon("openai", 20, tint, app)));
        },
        {100, 40}, shell::program_assets());
    d.draw();
    ASSERT_EQ(d.scene().all<ui::PolychromeSprite>().size(), 1u);
    ASSERT_EQ(d.scene().all<ui::MonochromeSprite>().size(), 1u);
    EXPECT_EQ(d.scene().all<ui::MonochromeSprite>()[0]->color, tint);
    EXPECT_EQ(d.scene().all<ui::PolychromeSprite>()[0]->bounds.size.width, 20);
}

// An absent entry ends the list and is not skipped over: of "main", nothing, "after" and "more"
// only "main" gets a row.
TEST(TextRows, EndAtTheFirstAbsentEntry) {
    Harness h([](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
    const std::vector<std::optional<std::string>> texts{"main", std::nullopt, "after", "more"};
    EXPECT_EQ(text_rows(texts).size(), 1u);
    const std::vector<std::optional<std::string>> all{"a", "b"};
    auto rows = text_rows(all);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].style().min_size.height, ui::px(12));
    EXPECT_TRUE(text_rows({}).empty());
}

// Rows are split at LF, and one CR before it is dropped. "first\r\n\nlast\n" gives "first", an
// empty row and "last"; the final LF ends the last row and does not open a fourth.
TEST(TextLines, CrLfEmptyLineAndFinalLf) {
    Harness h([](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
    auto text_of = [](const ui::Div& d) {
        const auto& kids = d.child_elements();
        // A row without a child reads as "?", so it cannot pass for a row with an empty text. The
        // cast relies on the first child being a text element.
        return kids.empty() ? std::string("?") : static_cast<const ui::Text*>(kids[0].get())->text();
    };
    auto rows = text_lines("first\r\n\nlast\n");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(text_of(rows[0]), "first");
    EXPECT_EQ(text_of(rows[1]), "");
    EXPECT_EQ(text_of(rows[2]), "last");
    // The minimum height keeps an empty row as tall as a line of text; without it a blank line
    // could collapse to nothing.
    EXPECT_EQ(rows[1].style().min_size.height, ui::px(control_text_size()));
    EXPECT_TRUE(text_lines("").empty());
    EXPECT_EQ(text_lines("a\r\r\nb").size(), 2u);
    EXPECT_EQ(text_of(text_lines("a\r\r\nb")[0]), "a\r");  // only one CR goes
}

// The greyed values fit v + (255 - v) / 4 in whole numbers, where v is the grey level: black gives
// 63 (0x3F) and white stays 255. A tint mixes by strength: 0 keeps the colour, 255 replaces it,
// and 128 of white over black gives 128 (0x80). The packed look holds the mode in its low byte,
// the strength from bit 8 and the colour from bit 32.
TEST(PixelSprites, ColoursOfEachLook) {
    struct Case {
        std::uint32_t rgb;
        SpriteLook look;
        std::uint32_t want;
    } cases[] = {
        {0xFF0000, SpriteLook::greyed(), 0x787878},  // 76, then 76 + 44 = 120
        {0xFFFFFF, SpriteLook::greyed(), 0xFFFFFF},
        {0x000000, SpriteLook::greyed(), 0x3F3F3F},
        {0x123456, SpriteLook::natural(), 0x123456},
        {0x123456, SpriteLook::tinted(0xFF8800, 0), 0x123456},
        {0x123456, SpriteLook::tinted(0xFF8800, 255), 0xFF8800},
        {0x000000, SpriteLook::tinted(0xFFFFFF, 128), 0x808080},
        {0x123456, SpriteLook{7 | (std::uint64_t{255} << 8) | (std::uint64_t{0x00FF00} << 32)}, 0x00FF00},  // any other mode tints
    };
    for (const Case& c : cases) EXPECT_EQ(sprite_color(c.rgb, c.look), c.want) << std::hex << c.rgb;
}

TEST(PixelSprites, RunsBecomePlainQuads) {
    std::vector<SpriteRun> runs{{0, 0, 2, 1, 0xFF0000}, {3, 2, 1, 4, 0x00FF00}};
    // The runs are captured by reference, so clearing the vector later changes what the next
    // redraw paints.
    Harness h([&](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::canvas([&](ui::Bounds b, ui::Window& w, ui::PaintContext&) {
                                  paint_pixel_row(runs, b.origin, 3, SpriteLook::greyed(), w);
                              }).w(50).h(50));
    });
    h.draw();
    auto quads = h.scene().all<ui::Quad>();
    ASSERT_EQ(quads.size(), 2u);
    // A run is given in sprite pixels and scaled by 3. The second one, at (3, 2) and 1 by 4,
    // becomes a quad at (9, 6) of 3 by 12.
    EXPECT_EQ(quads[0]->bounds, (ui::Bounds{{0, 0}, {6, 3}}));
    EXPECT_EQ(quads[1]->bounds, (ui::Bounds{{9, 6}, {3, 12}}));
    EXPECT_EQ(quads[0]->fill.color, ui::rgb(0x787878));
    EXPECT_EQ(quads[0]->radii.top_left, 0);
    EXPECT_EQ(quads[0]->border_widths.top, 0);
    runs.clear();
    h.redraw();
    EXPECT_TRUE(h.scene().all<ui::Quad>().empty());
}

// The letter is the first character in upper case, which can be longer than one letter: "ß" gives
// "SS". An empty name has no letter but still gets a colour, a leading space is kept, and an
// ill-formed byte shows as U+FFFD. A token of -1 leaves the colour unpinned.
TEST(LetterAvatar, LettersAndColours) {
    for (bool dark : {false, true}) {
        Theme theme(dark);
        Harness h([](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
        struct Case {
            const char* name;
            int token;
            const char* letter;
        } cases[] = {{"alice", 55, "A"}, {"bob", 50, "B"}, {"a", 52, "A"}, {"A", 52, "A"}, {"", 53, ""},
                     {"élodie", -1, "É"}, {"ßen", -1, "SS"}, {" x", -1, " "}, {"\xff\xfe", -1, "\xEF\xBF\xBD"},
                     {"李雷", -1, "李"}};
        for (const Case& c : cases) {
            EXPECT_EQ(avatar_letter(c.name), c.letter) << c.name;
            if (c.token >= 0) {
                // Colours are looked up from token 48 upwards, so "alice" with token 55 has index
                // 7. "a" and "A" share index 4.
                EXPECT_EQ(48 + letter_color_index(c.name), c.token) << c.name;
            }
            const ui::Style s = letter_avatar(c.name, 24).style();
            EXPECT_TRUE(near(s.background.color, theme_color(48 + letter_color_index(c.name))));
            EXPECT_TRUE(near(*s.text.color, theme_color(8)));
            // The letter is 0.6 of the disc: 24 * 0.6 = 14.4.
            EXPECT_FLOAT_EQ(*s.text.size, 14.4f);
            EXPECT_EQ(s.size.width, ui::px(24));
            EXPECT_EQ(s.text.weight, strong_weight());
        }
    }
}

TEST(Avatar, FetchesOnlyHttpsWithTheLargePicture) {
    EXPECT_EQ(large_avatar_url("https://x.test/a_normal.png"), "https://x.test/a_400x400.png");
    EXPECT_EQ(large_avatar_url("https://x.test/a_normal._normal.png"), "https://x.test/a_400x400._400x400.png");
    EXPECT_EQ(large_avatar_url("https://x.test/a.png"), "https://x.test/a.png");
    std::optional<std::string> url;
    std::vector<std::string> asked;
    Harness h([&](ui::Window&, ui::App&) { return ui::AnyElement(avatar(url, "alice", 28)); });
    // The client notes the address and never calls back, so a request stays pending and the avatar
    // stays in its loading state.
    ui::set_http_client(h.app, [&](const std::string& u, std::function<void(base::Result<ui::HttpResponse>)>) { asked.push_back(u); });
    for (const char* plain : {"http://x.test/a_normal.png", "HTTPS://x.test/a.png", "https:/", "ftp://x.test/a"}) {
        url = plain;
        h.redraw();
    }
    url.reset();
    h.redraw();
    EXPECT_TRUE(asked.empty());
    // The letter disc stands in while nothing else shows.
    ASSERT_EQ(h.scene().all<ui::Quad>().size(), 1u);
    // A radius of 14 is half of the avatar's 28, which makes the quad a circle.
    EXPECT_FLOAT_EQ(h.scene().all<ui::Quad>()[0]->radii.top_left, 14);
    url = "https://pbs.test/u/1_normal.jpg";
    h.redraw();
    // Comparing the whole list shows that there was one request, and that it used the address of
    // the large picture and not the one passed in.
    EXPECT_EQ(asked, (std::vector<std::string>{"https://pbs.test/u/1_400x400.jpg"}));
    EXPECT_EQ(h.scene().all<ui::Quad>().size(), 1u);  // the placeholder disc while it loads
}

TEST(UserCard, OneOrTwoLinesAndALongNameCut) {
    Theme theme(false);
    account::Profile profile;
    profile.name = "Ada Lovelace of the Analytical Engine and many other very long words";
    Harness h([&](ui::Window&, ui::App&) { return ui::AnyElement(ui::div().w(160).child(user_card(profile, 28))); });
    h.draw();
    // Builds a separate card from the profile as it is at the time of the call and counts the
    // lines in its second child, the text column. A missing handle leaves one line, not an empty
    // second one.
    auto card_texts = [&] {
        const ui::Div card = user_card(profile, 28);
        return static_cast<const ui::Div*>(card.child_elements()[1].get())->child_elements().size();
    };
    EXPECT_EQ(card_texts(), 1u);
    // No glyph may reach past the container's width of 160; the extra half pixel allows for
    // rounding.
    for (const ui::MonochromeSprite* g : h.scene().all<ui::MonochromeSprite>()) EXPECT_LE(g->bounds.right(), 160.5f);
    profile.handle = "ada";
    EXPECT_EQ(card_texts(), 2u);
    profile.name = "\xff bad";
    h.redraw();  // invalid UTF-8 draws, nothing aborts
    profile.name.clear();
    h.redraw();
}

TEST(PopIn, LongPaceEasedOnce) {
    const ui::Animation long_pop = pop_animation(true), short_pop = pop_animation(false);
    // The long pace is 1.3 times the short one: 0.14 * 1.3 = 0.182 seconds.
    EXPECT_NEAR(std::chrono::duration<double>(long_pop.duration).count(), 0.182, 1e-6);
    EXPECT_NEAR(std::chrono::duration<double>(short_pop.duration).count(), 0.14, 1e-6);
    EXPECT_TRUE(long_pop.once);
    EXPECT_FLOAT_EQ(long_pop.easing(0.5f), shell::ease(0.5f));
    Harness h([](ui::Window&, ui::App&) { return ui::AnyElement(pop_in(ui::div().w(10).h(10).bg(ui::rgb(0xff0000)), "pop")); });
    h.draw();
    // Half a second is more than either duration, so the second draw shows the animation at its
    // end.
    h.advance(0.5);
    h.draw();
    auto quads = h.scene().all<ui::Quad>();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0]->bounds.origin.y, 0);  // risen into place
}

TEST(Containers, EmptyStatePanelAndInsetOverlay) {
    Theme theme(true);
    Harness h([](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
    const ui::Style e = empty_state(19, "No results").style();
    EXPECT_EQ(e.gap.width, 12);
    EXPECT_TRUE(near(e.background.color, theme_color(2)));
    const ui::Style p = panel().style();
    EXPECT_TRUE(near(p.background.color, theme_color(31)));
    EXPECT_EQ(p.padding.top, ui::px(2));
    EXPECT_FLOAT_EQ(p.corner_radii.top_left, 17.699115f);
    const ui::Style o = inset_overlay().style();
    EXPECT_EQ(o.position, ui::Position::Absolute);
    EXPECT_FLOAT_EQ(o.corner_radii.top_left, 23.008850f);
    for (const auto& s : o.box_shadow) EXPECT_TRUE(s.inset);
    // Needed beside the loop above, which would also pass if there were no shadows.
    EXPECT_FALSE(o.box_shadow.empty());
}

TEST(Containers, FramesOfPagePanelsAndFieldsInBothThemes) {
    for (bool dark : {false, true}) {
        // Set up before the elements are built in each pass, so that their colours and the
        // expected ones come from the same theme.
        Theme theme(dark);
        Harness h([](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
        const ui::Style c = card_frame(ui::div()).style();
        EXPECT_TRUE(near(c.background.color, theme_color(1)));
        EXPECT_EQ(c.border_widths.left, 1);
        EXPECT_TRUE(near(c.border_color, theme_color(22)));
        EXPECT_FLOAT_EQ(c.corner_radii.top_left, 24.778761f);
        EXPECT_EQ(c.shape, 2.0f);
        const ui::Style f = field_frame(ui::div()).style();
        EXPECT_TRUE(near(f.background.color, theme_color(2)));
        EXPECT_EQ(f.border_widths.bottom, 1);
        EXPECT_TRUE(near(f.border_color, theme_color(25)));
        EXPECT_FLOAT_EQ(f.corner_radii.bottom_right, 10.619469f);
        // Compares only the number of shadows with the theme's set, not their values.
        EXPECT_EQ(f.box_shadow.size(), shell::theme_shadows(9).size());
        // The panel heading is the empty state with its message in the buffer font's size.
        const ui::Style sh = section_header(2, "Add").style();
        EXPECT_TRUE(near(sh.background.color, theme_color(2)));
        EXPECT_EQ(sh.gap.width, 12);
    }
}

}  // namespace
}  // namespace widgets
