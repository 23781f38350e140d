/*
 * Checks how selection is laid over highlight runs, how each slot maps to a theme colour and font
 * style, and how the toolkit turns highlights into text runs. Colours depend on the resolved
 * appearance, which is state shared by the whole process, so the tests that read theme colours
 * first create a Theme and keep it alive while they build styles.
 */
#include <gtest/gtest.h>

#include "app/reader/highlight_style.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace reader {
namespace {

using Range = std::pair<std::size_t, std::size_t>;

// Light unless told otherwise, and light again when the test ends.
struct Theme {
    // The member is initialised before the constructor body runs, so the variable is already set
    // when the mode is resolved. The light window appearance passed here is overridden by it, as
    // the dark cases rely on.
    explicit Theme(bool dark) : env("BEES_APPEARANCE", dark ? "dark" : "light") { shell::resolve_dark_mode(ui::Window::Appearance::Light); }
    // The body runs before env is destroyed, so the variable may still say dark here. A second
    // override puts light in place before resolving again, and the next test starts from the light
    // theme.
    ~Theme() {
        nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }
    nbtest::ScopedEnv env;
};

// The expected look of a selected stretch: the background is replaced and the rest of the style is
// kept.
ui::HighlightStyle selected(ui::HighlightStyle s) {
    s.background = selection_color();
    return s;
}

TEST(HighlightStyle, OverlaySelectionTable) {
    Theme light(false);
    const ui::HighlightStyle none, slot4 = slot_style(4);
    struct Case {
        const char* name;
        std::size_t length;
        std::vector<ui::HighlightRun> runs;
        std::optional<Range> sel;
        std::vector<ui::HighlightRun> want;
    };
    ui::HighlightStyle code;
    code.background = shell::theme_color(12);
    code.weight = 700;
    // Ranges are half-open byte offsets. With a selection, the expected runs cover the whole text,
    // and stretches without a highlight get an empty style; without one, the runs come back as
    // given, gaps included. In past_the_end the range 2 to 40 is cut to the length 4.
    const Case cases[] = {
        {"no_runs", 8, {}, Range{2, 5}, {{0, 2, none}, {2, 5, selected(none)}, {5, 8, none}}},
        {"whole_text", 6, {{2, 4, slot4}}, Range{0, 6}, {{0, 2, selected(none)}, {2, 4, selected(slot4)}, {4, 6, selected(none)}}},
        {"inside_a_run", 9, {{3, 9, slot4}}, Range{5, 7}, {{0, 3, none}, {3, 5, slot4}, {5, 7, selected(slot4)}, {7, 9, slot4}}},
        {"no_selection_keeps_gaps", 9, {{3, 5, slot4}}, std::nullopt, {{3, 5, slot4}}},
        {"past_the_end", 4, {}, Range{2, 40}, {{0, 2, none}, {2, 4, selected(none)}}},
        // The selection's background replaces an inline-code background and keeps the rest.
        {"code_background", 4, {{0, 4, code}}, Range{1, 3}, {{0, 1, code}, {1, 3, selected(code)}, {3, 4, code}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overlay_selection(c.length, c.runs, c.sel), c.want);
    }
    // Index 5 is the code_background case, so a case inserted before it would shift these checks.
    // The loop has already matched want against the real output; here the kept weight and the new
    // background are pinned to plain values.
    EXPECT_EQ(*cases[5].want[1].style.weight, 700);
    EXPECT_EQ(cases[5].want[1].style.background, shell::theme_color(40));
}

TEST(HighlightStyle, SlotStylesFollowTheTableInBothThemes) {
    struct Row {
        int token;
        bool italic, bold, underline;
    };
    // The position in the table is the slot number, and the same holds for the two colour tables
    // below.
    const Row rows[kSlotCount] = {
        {4, 0, 0, 0},  {89, 0, 0, 0},  {90, 0, 0, 0},  {91, 0, 0, 0},  {92, 0, 0, 0},  {93, 0, 0, 0},   {94, 0, 0, 0},
        {95, 1, 0, 0}, {96, 0, 0, 0},  {97, 0, 0, 0},  {98, 0, 0, 0},  {101, 0, 0, 0}, {102, 0, 0, 0},  {89, 1, 0, 0},
        {99, 0, 1, 0}, {92, 0, 0, 0},  {100, 0, 0, 1}, {4, 1, 0, 0},   {4, 0, 1, 0},   {103, 0, 0, 0},  {104, 0, 0, 0},
    };
    const std::uint32_t light_rgb[kSlotCount] = {0x1a150f, 0x834791, 0x3766aa, 0x9a6418, 0x427c35, 0x017b80, 0xad5622,
                                                 0x766f65, 0x9f473e, 0xa3423e, 0x9a6418, 0x5b544b, 0x726b60, 0x834791,
                                                 0x8f3830, 0x427c35, 0x236d99, 0x1a150f, 0x1a150f, 0x387d3d, 0xaf3c3a};
    const std::uint32_t dark_rgb[kSlotCount] = {0xf8f5f1, 0xc894d8, 0x7fb6ee, 0xe5be77, 0x91c580, 0x73c4c8, 0xeba16e,
                                                0x928b82, 0xe18881, 0xe6857e, 0xe4b572, 0xc2bdb5, 0xa39e96, 0xc894d8,
                                                0xf69c8d, 0x91c580, 0x7bb9e5, 0xf8f5f1, 0xf8f5f1, 0x7bc27e, 0xe97871};
    for (bool dark : {false, true}) {
        // Built anew on each pass, so the styles below are made under that theme.
        Theme theme(dark);
        for (std::uint8_t slot = 0; slot < kSlotCount; ++slot) {
            SCOPED_TRACE(testing::Message() << (dark ? "dark " : "light ") << int(slot));
            const Row& r = rows[slot];
            const ui::HighlightStyle s = slot_style(slot);
            // The first check ties the slot to its theme token, the second ties that token to a
            // literal colour. A changed palette entry fails just the second, a slot moved to
            // another token at least the first.
            EXPECT_EQ(s.color, shell::theme_color(r.token));
            EXPECT_EQ(s.color, shell::hsla_of_rgb(dark ? dark_rgb[slot] : light_rgb[slot], 1));
            // A plain slot must leave style, weight and underline unset rather than set to normal
            // values.
            EXPECT_EQ(s.font_style, r.italic ? std::optional(ui::FontStyle::Italic) : std::nullopt);
            EXPECT_EQ(s.weight, r.bold ? std::optional<std::uint16_t>(700) : std::nullopt);
            EXPECT_EQ(s.underline, r.underline ? std::optional(ui::Decoration{1, std::nullopt, false}) : std::nullopt);
            EXPECT_FALSE(s.background || s.strikethrough || s.fade_out);
        }
        EXPECT_EQ(selection_color(), shell::hsla_of_rgb(dark ? 0x45310b : 0xffe8c2, 1));
    }
}

TEST(HighlightStyle, ThemeSwitchChangesEveryColourAtTheNextBuild) {
    std::vector<ui::Hsla> light, dark;
    {
        Theme t(false);
        // Copies the colour values, so the light set survives the switch to dark in the next
        // block.
        for (std::uint8_t s = 0; s < kSlotCount; ++s) light.push_back(*slot_style(s).color);
        light.push_back(selection_color());
    }
    {
        Theme t(true);
        for (std::uint8_t s = 0; s < kSlotCount; ++s) dark.push_back(*slot_style(s).color);
        dark.push_back(selection_color());
    }
    // Compares each slot's colour, and then the selection's, between the two themes; i names the
    // slot on failure.
    for (std::size_t i = 0; i < light.size(); ++i) EXPECT_NE(light[i], dark[i]) << i;
}

// The toolkit's run builder: bad spans are clipped and moved onto character boundaries, families
// lay over the highlights, and the runs always cover the text.
TEST(HighlightStyle, TextRunsFromHighlightsAndFamilies) {
    ui::TextStyle base;
    base.family = "DejaVu Sans";
    base.color = ui::rgb(0x112233);
    ui::HighlightStyle bold;
    bold.weight = 700;
    // The base colour is opaque, so fading by half should leave an alpha of 0.5 on the bold run.
    bold.fade_out = 0.5f;
    const std::string text = "a\xE2\x82\xAC" "bc";  // a € b c: the euro sign is bytes 1 to 3
    // The first run starts inside the euro sign, and the second overlaps it and ends far past the
    // 6 bytes of text.
    const std::vector<ui::HighlightRun> runs = {{2, 5, bold}, {4, 99, {}}};
    // The family covers just the first byte, where no highlight lies, so it has to produce a run
    // of its own.
    const std::vector<ui::FontFamilyRun> fams = {{0, 1, "DejaVu Sans Mono"}};
    const auto out = ui::highlighted_text_runs(text, base, runs, fams);
    std::vector<std::size_t> lens;
    std::size_t total = 0;
    for (const auto& r : out) lens.push_back(r.len), total += r.len;
    EXPECT_EQ(total, text.size());
    // [0,1) mono, [1,5) bold from the boundary before byte 2, [5,6) the second run, after the
    // first one's end and clipped to the text.
    EXPECT_EQ(lens, (std::vector<std::size_t>{1, 4, 1}));
    EXPECT_EQ(out[0].font.family, "DejaVu Sans Mono");
    EXPECT_EQ(out[1].font.family, "DejaVu Sans");
    EXPECT_EQ(out[1].font.weight, 700);
    EXPECT_FLOAT_EQ(out[1].color.a, 0.5f);
    EXPECT_EQ(out[2].font.weight, 400);
    // Empty text gives no runs at all, even with highlights and families supplied.
    EXPECT_TRUE(ui::highlighted_text_runs("", base, runs, fams).empty());
}

}  // namespace
}  // namespace reader
