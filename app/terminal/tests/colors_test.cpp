// The cell colours: the 256-colour rule, the two 16-colour tables, the theme's specials and the
// colours programs set through the real colour sequences of the core.
#include <gtest/gtest.h>

#include <cmath>

#include "app/shell/theme.hpp"
#include "app/terminal/element.hpp"
#include "app/terminal/terminal.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "term/emulator.hpp"

namespace terminal {
namespace {

// The dark flag, set for one test and put back.
class Appearance {
public:
    // The window appearance passed here is Light in both cases, so only the variable can make the
    // theme dark. It has to be set before the theme is resolved.
    explicit Appearance(bool dark) : env_(std::in_place, "BEES_APPEARANCE", dark ? "dark" : "light") {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }
    ~Appearance() {
        // The variable must be restored before the theme is resolved again. A plain member would
        // be destroyed only after this body, too late for the call below, hence the optional.
        env_.reset();
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }

private:
    std::optional<nbtest::ScopedEnv> env_;
};

ui::Hsla hsla(term::Rgb c) { return rgb_to_hsla(c.r, c.g, c.b); }

// Hue is compared as a plain number, so 0 and 1 count as different although they are the same
// angle.
void expect_near(ui::Hsla a, ui::Hsla b) {
    EXPECT_NEAR(a.h, b.h, 1e-4);
    EXPECT_NEAR(a.s, b.s, 1e-4);
    EXPECT_NEAR(a.l, b.l, 1e-4);
    EXPECT_NEAR(a.a, b.a, 1e-4);
}

TEST(CellColors, IndexedRgbCubeAndRamp) {
    // The cube is 16 + 36r + 6g + b with steps 0, 95, 135, 175, 215, 255: 59 is 16 + 36 + 6 + 1,
    // one step of each, so 95 three times. The ramp is 8 + 10(i - 232), which makes 255 equal to 8
    // + 230 = 238.
    struct Case {
        int index;
        term::Rgb rgb;
    } cases[] = {
        {16, {0, 0, 0}}, {21, {0, 0, 255}}, {196, {255, 0, 0}}, {231, {255, 255, 255}},
        {232, {8, 8, 8}}, {255, {238, 238, 238}}, {17, {0, 0, 95}}, {59, {95, 95, 95}},
    };
    // Both appearances must give the same values, as the cube and the ramp do not depend on the
    // theme.
    for (bool dark : {false, true}) {
        Appearance a(dark);
        for (const auto& c : cases) EXPECT_EQ(indexed_rgb(std::uint8_t(c.index)), c.rgb) << c.index << " dark " << dark;
    }
}

TEST(CellColors, SixteenColourTables) {
    const term::Rgb dark[16] = {{60, 57, 51},    {239, 103, 92},  {103, 187, 107}, {233, 180, 82},
                                {105, 161, 232}, {206, 124, 200}, {100, 195, 200}, {222, 218, 212},
                                {121, 116, 107}, {255, 139, 127}, {129, 213, 132}, {255, 203, 112},
                                {135, 186, 253}, {230, 152, 223}, {137, 219, 223}, {248, 245, 241}};
    const term::Rgb light[16] = {{26, 21, 15},   {193, 51, 47},   {52, 130, 59},  {173, 124, 14},
                                 {46, 105, 178}, {151, 67, 145},  {24, 132, 137}, {142, 134, 123},
                                 {118, 111, 101}, {226, 73, 66},  {64, 157, 72},  {203, 147, 23},
                                 {64, 129, 210}, {179, 87, 173},  {43, 161, 167}, {58, 52, 44}};
    // No slot is set in this table, so every lookup falls through to the theme's colours.
    ColorTable none{};
    for (bool is_dark : {false, true}) {
        // The lookups below read the resolved dark flag, so this object must exist before them and
        // live through the inner loop.
        Appearance a(is_dark);
        for (int i = 0; i < 16; ++i) {
            const term::Rgb want = is_dark ? dark[i] : light[i];
            EXPECT_EQ(indexed_rgb(std::uint8_t(i)), want) << i;
            EXPECT_EQ(query_color(std::uint16_t(i)), want) << i;
            expect_near(cell_color(term::Color::named(std::uint16_t(i)), none), hsla(want));
        }
    }
}

TEST(CellColors, NamedIndexedRgbAndSpecials) {
    ColorTable none{};
    for (bool dark : {false, true}) {
        Appearance a(dark);
        expect_near(cell_color(term::Color::rgb(12, 200, 7), none), hsla({12, 200, 7}));
        expect_near(cell_color(term::Color::indexed(196), none), hsla({255, 0, 0}));
        // Slot 3 differs between dark and light, so the expected value is looked up under the same
        // flag instead of being written out.
        expect_near(cell_color(term::Color::indexed(3), none), hsla(indexed_rgb(3)));
        // Dim red is the table's red, faded.
        expect_near(cell_color(term::Color::named(260), none), hsla(indexed_rgb(1)).with_alpha(0.7f));
        expect_near(cell_color(term::Color::named(term::kForeground), none), shell::theme_color(58));
        // Bright foreground gives the same theme colour as plain foreground, while the dim one
        // further down has its own entry and is not faded like dim red.
        expect_near(cell_color(term::Color::named(term::kBrightForeground), none), shell::theme_color(58));
        expect_near(cell_color(term::Color::named(term::kBackground), none), shell::theme_color(56));
        expect_near(cell_color(term::Color::named(term::kCursorColor), none), shell::theme_color(60));
        expect_near(cell_color(term::Color::named(term::kDimForeground), none), shell::theme_color(59));
        // A set dim slot wins, at full alpha.
        ColorTable set{};
        set[260] = term::Rgb{1, 2, 3};
        expect_near(cell_color(term::Color::named(260), set), hsla({1, 2, 3}));
    }
    Appearance light(false);
    // The checks above compare with the theme itself and would follow any change to it. This one
    // pins the light background to fixed numbers.
    expect_near(cell_color(term::Color::named(term::kBackground), none), hsla({255, 253, 251}));
}

TEST(CellColors, ProgramColoursWinUntilReset) {
    term::Emulator e;
    // OSC 4 sets a palette slot and OSC 11 the background, each ended by BEL. Slot 1 becomes
    // green, slot 200 becomes 1, 2, 3, and both notations, rgb:r/g/b and #rrggbb, are used.
    e.feed("\x1b]4;1;rgb:00/ff/00\x07\x1b]11;#102030\x07\x1b]4;200;rgb:01/02/03\x07");
    for (bool dark : {false, true}) {
        Appearance a(dark);
        expect_near(cell_color(term::Color::named(1), e.colors()), hsla({0, 255, 0}));
        // A named colour below 16 and the same index share one slot, so the program's green shows
        // through both.
        expect_near(cell_color(term::Color::indexed(1), e.colors()), hsla({0, 255, 0}));
        expect_near(cell_color(term::Color::indexed(200), e.colors()), hsla({1, 2, 3}));
        expect_near(cell_color(term::Color::named(term::kBackground), e.colors()), hsla({0x10, 0x20, 0x30}));
        // Dim red has its own slot, which the program did not set.
        expect_near(cell_color(term::Color::named(260), e.colors()), hsla(indexed_rgb(1)).with_alpha(0.7f));
        // The answers to queries never look at the program's colours.
        EXPECT_EQ(query_color(1), indexed_rgb(1));
    }
    // OSC 104 with an index resets that slot alone: red returns to the table while slot 200 keeps
    // the program's colour.
    e.feed("\x1b]104;1\x07");
    // The red expected next is the dark table's entry, so the dark theme has to be active.
    Appearance a(true);
    expect_near(cell_color(term::Color::named(1), e.colors()), hsla({239, 103, 92}));
    expect_near(cell_color(term::Color::indexed(200), e.colors()), hsla({1, 2, 3}));
    // Without an index OSC 104 resets the whole palette, but not the background, which needs OSC
    // 111.
    e.feed("\x1b]104\x07\x1b]111\x07");
    expect_near(cell_color(term::Color::indexed(200), e.colors()), hsla(indexed_rgb(200)));
    expect_near(cell_color(term::Color::named(term::kBackground), e.colors()), shell::theme_color(56));
}

TEST(CellColors, RgbToHsla) {
    // Hue is a fraction of a full turn. For 64, 32, 16 the spread is 48: hue (32 - 16) / 48 / 6 =
    // 20 / 360, saturation 48 / (64 + 16) = 0.6, lightness 80 / 2 / 255. Greys have no spread, so
    // hue and saturation are 0.
    struct Case {
        term::Rgb in;
        float h, s, l;
    } cases[] = {
        {{128, 128, 128}, 0, 0, 128 / 255.0f},
        {{255, 255, 255}, 0, 0, 1},
        {{0, 0, 0}, 0, 0, 0},
        {{255, 0, 0}, 0, 1, 0.5f},             // red is the maximum
        {{255, 0, 128}, 1 - 128 / 255.0f / 6, 1, 0.5f},  // red, hue wrapped below 0
        {{0, 255, 0}, 1 / 3.0f, 1, 0.5f},      // green
        {{0, 0, 255}, 2 / 3.0f, 1, 0.5f},      // blue
        {{64, 32, 16}, 20 / 360.0f, 0.6f, 40 / 255.0f},
    };
    for (const auto& c : cases) {
        const ui::Hsla got = rgb_to_hsla(c.in.r, c.in.g, c.in.b);
        EXPECT_NEAR(got.h, c.h, 1e-4) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
        EXPECT_NEAR(got.s, c.s, 1e-4);
        EXPECT_NEAR(got.l, c.l, 1e-4);
        EXPECT_EQ(got.a, 1);
    }
}

}  // namespace
}  // namespace terminal
