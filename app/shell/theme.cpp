/*
 * Supplies the shell's colours, shadows and fonts for the current theme. resolve_dark_mode decides
 * between light and dark and stores the answer in one process-wide flag; the colour and shadow
 * functions read that flag on each call and look up the matching constant table. Colours are kept
 * as RGB with a separate alpha and converted to HSL on the way out. Fonts do not depend on the
 * flag: they are built from the appearance settings each time they are asked for. Callers
 * therefore need to ask again after a theme or settings change, as values handed out earlier do
 * not update.
 */
#include "app/shell/theme.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/shell/settings.hpp"

namespace shell {
namespace {

// One shadow layer as stored in the tables: the colour is 0xRRGGBB with its opacity beside it. The
// initialisers below are positional, so changing the field order means rewriting both tables.
struct ShadowSpec {
    std::uint32_t rgb;
    float alpha, x, y, blur, spread;
    bool inset;
};
using ShadowList = std::vector<ShadowSpec>;

// The token number is the index into this table and the three that follow, so an entry must be
// added or removed at the same place in all four. Rows hold ten entries: token 37 is the eighth in
// the fourth row, 0xc48d0e. Too few initialisers would still compile and leave the last tokens at
// zero, which is black.
constexpr std::uint32_t kLightRgb[105] = {
    0xf6f1ea, 0xfcfaf6, 0xfffdfb, 0xfffdfb, 0x1a150f, 0x1a150f, 0x3a342c, 0x59534a, 0xfffdfb, 0xfffdfb,
    0xf9f6f1, 0xf2ece3, 0xf9f6f1, 0x766f65, 0x8e867b, 0x8e867b, 0xd2c9bc, 0xf2ece3, 0xede6dc, 0x1a150f,
    0xede6dc, 0xded6c9, 0x1a150f, 0x1a150f, 0xffffff, 0xa59d91, 0x1a150f, 0xf6f1ea, 0xf2ece3, 0xede6dc,
    0x59534a, 0xf9f6f1, 0xfffdfb, 0x59534a, 0xede6dc, 0xf8ba3f, 0xfff2dc, 0xc48d0e, 0x64470e, 0xf2ece3,
    0xffe8c2, 0xffda9c, 0xf8ba3f, 0xc48d0e, 0x2a9b4f, 0xdb9a0d, 0xdc2627, 0x3a81d7, 0x3a75bf, 0x399d57,
    0xad51a7, 0xc48225, 0x0d9298, 0xcf413a, 0x7c60bd, 0x848e2d, 0xfffdfb, 0xfffdfb, 0x1a150f, 0x766f65,
    0xe2a520, 0xffe8c2, 0xffe8c2, 0x3a75bf, 0x399d57, 0xad51a7, 0xc48225, 0x0d9298, 0xcf413a, 0x7c60bd,
    0x848e2d, 0xfff2dc, 0xffda9c, 0x1a150f, 0xede6dc, 0xd2c9bc, 0xa59d91, 0x8e867b, 0xfffdfb, 0x59534a,
    0x3a342c, 0x1a150f, 0x8e867b, 0xffffff, 0x3a342c, 0x1a150f, 0x766f65, 0x59534a, 0x3a342c, 0x834791,
    0x3766aa, 0x9a6418, 0x427c35, 0x017b80, 0xad5622, 0x766f65, 0x9f473e, 0xa3423e, 0x9a6418, 0x8f3830,
    0x236d99, 0x5b544b, 0x726b60, 0x387d3d, 0xaf3c3a};

// Opacity for the colour at the same index. Token 22, for example, is 0x1a150f at 0.08, a faint
// dark tint over whatever lies below it.
constexpr float kLightAlpha[105] = {
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 0.08f, 0.14f, 0.7f, 1.0f, 0.28f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.74f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 0.3f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 0.9f, 0.55f, 0.22f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

// Same token order as the light table, so a caller names a token once and gets the counterpart:
// token 2 is 0xfffdfb in light and 0x1e1d1a in dark.
constexpr std::uint32_t kDarkRgb[105] = {
    0x171614, 0x0f0e0c, 0x1e1d1a, 0x1e1d1a, 0xf8f5f1, 0xf8f5f1, 0xdedad4, 0xc2bdb6, 0x0f0e0c, 0x262420,
    0x2e2b27, 0x35322e, 0x262420, 0xa9a49c, 0x7c776f, 0x7c776f, 0x403d37, 0x2e2b27, 0x35322e, 0xf8f5f1,
    0x35322e, 0x403d37, 0xf8f5f1, 0xf8f5f1, 0xffffff, 0x646059, 0x000000, 0x171614, 0x262420, 0x2e2b27,
    0xc2bdb6, 0x1e1d1a, 0x2e2b27, 0xa9a49c, 0x2e2b27, 0xf8ba3f, 0x2d200a, 0xffcb70, 0x64470e, 0x262420,
    0x45310b, 0x815c0a, 0xc48d0e, 0xf8ba3f, 0x2a9b4f, 0xdb9a0d, 0xdc2627, 0x3a81d7, 0x75aef5, 0x6ccd83,
    0xdc89d5, 0xf6b15b, 0x6eccd1, 0xfc7b6f, 0xae96f1, 0xb8c465, 0x1e1d1a, 0x1e1d1a, 0xf8f5f1, 0x928d85,
    0xf8ba3f, 0x45310b, 0x45310b, 0x75aef5, 0x6ccd83, 0xdc89d5, 0xf6b15b, 0x6eccd1, 0xfc7b6f, 0xae96f1,
    0xb8c465, 0x2d200a, 0x64470e, 0xf8f5f1, 0x7c776f, 0x504c46, 0x35322e, 0x403d37, 0xdedad4, 0x262420,
    0x1e1d1a, 0x171614, 0x35322e, 0xc2bdb6, 0x000000, 0x000000, 0xa9a49c, 0x7c776f, 0x504c46, 0xc894d8,
    0x7fb6ee, 0xe5be77, 0x91c580, 0x73c4c8, 0xeba16e, 0x928b82, 0xe18881, 0xe6857e, 0xe4b572, 0xf69c8d,
    0x7bb9e5, 0xc2bdb5, 0xa39e96, 0x7bc27e, 0xe97871};

// These differ from the light values for some tokens, so the two alpha tables cannot be merged:
// token 26 is 0.28 in light and 0.55 in dark.
constexpr float kDarkAlpha[105] = {
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 0.07f, 0.12f, 0.06f, 1.0f, 0.55f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.7f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 0.32f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 0.55f, 0.7f, 0.55f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

// Indexed by shadow level, each level being a stack of layers whose order is kept when handed out.
// Level 8 is empty on purpose of lookup: it is a valid level that yields no shadow. The lists are
// vectors, so they are built during start-up and must not be read from another file's static
// initialisers, which may run earlier.
const ShadowList kLightShadows[10] = {
    ShadowList{{0x1a150f, 0.05f, 0.0f, 1.0f, 2.0f, 0.0f, false}, {0x1a150f, 0.04f, 0.0f, 2.0f, 8.0f, 0.0f, false}},
    ShadowList{{0x1a150f, 0.08f, 0.0f, 1.0f, 3.0f, 0.0f, false}, {0x1a150f, 0.04f, 0.0f, 1.0f, 2.0f, 0.0f, false}, {0x1a150f, 0.04f, 0.0f, -1.0f, 0.0f, 0.0f, true}},
    ShadowList{{0x1a150f, 0.16f, 0.0f, 1.0f, 2.0f, 0.0f, false}, {0xffffff, 0.14f, 0.0f, 1.0f, 0.0f, 0.0f, true}, {0x000000, 0.25f, 0.0f, -1.0f, 0.0f, 0.0f, true}},
    ShadowList{{0xffffff, 0.7f, 0.0f, 1.0f, 0.0f, 0.0f, true}, {0x1a150f, 0.05f, 0.0f, -1.0f, 0.0f, 0.0f, true}, {0x1a150f, 0.05f, 0.0f, 1.0f, 2.0f, 0.0f, false}, {0x1a150f, 0.06f, 0.0f, 4.0f, 12.0f, -2.0f, false}, {0x1a150f, 0.1f, 0.0f, 16.0f, 32.0f, -8.0f, false}},
    ShadowList{{0xffffff, 0.8f, 0.0f, 1.0f, 0.0f, 0.0f, true}, {0x1a150f, 0.06f, 0.0f, -1.0f, 0.0f, 0.0f, true}, {0x1a150f, 0.06f, 0.0f, 1.0f, 2.0f, 0.0f, false}, {0x1a150f, 0.1f, 0.0f, 8.0f, 24.0f, -4.0f, false}, {0x1a150f, 0.18f, 0.0f, 24.0f, 64.0f, -12.0f, false}},
    ShadowList{{0xffffff, 0.6f, 0.0f, 1.0f, 0.0f, 0.0f, true}, {0x1a150f, 0.08f, 0.0f, -1.0f, 0.0f, 0.0f, true}},
    ShadowList{{0xfffdfb, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f, false}, {0x000000, 0.08f, 0.0f, 8.0f, 24.0f, 0.0f, false}},
    ShadowList{{0xfffdfb, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f, false}, {0x000000, 0.04f, 0.0f, 0.0f, 0.0f, 3.0f, false}},
    ShadowList{},
    ShadowList{{0x1a150f, 0.1f, 0.0f, 0.0f, 0.0f, 3.0f, false}, {0x1a150f, 0.06f, 0.0f, 0.0f, 8.0f, 0.0f, false}}};

// Levels match the light table by index, but the number of layers need not: level 3 has four here
// and five there, and level 8 has one inset highlight where light has none.
const ShadowList kDarkShadows[10] = {
    ShadowList{{0x000000, 0.35f, 0.0f, 1.0f, 2.0f, 0.0f, false}, {0x000000, 0.25f, 0.0f, 0.0f, 1.0f, 0.0f, false}, {0xffffff, 0.04f, 0.0f, 1.0f, 0.0f, 0.0f, true}},
    ShadowList{{0x000000, 0.5f, 0.0f, 1.0f, 2.0f, 0.0f, false}, {0xffffff, 0.07f, 0.0f, 1.0f, 0.0f, 0.0f, true}},
    ShadowList{{0x000000, 0.5f, 0.0f, 1.0f, 2.0f, 0.0f, false}, {0x000000, 0.14f, 0.0f, -1.0f, 0.0f, 0.0f, true}},
    ShadowList{{0xffffff, 0.07f, 0.0f, 1.0f, 0.0f, 0.0f, true}, {0x000000, 0.35f, 0.0f, -1.0f, 0.0f, 0.0f, true}, {0x000000, 0.4f, 0.0f, 1.0f, 2.0f, 0.0f, false}, {0x000000, 0.25f, 0.0f, 2.0f, 6.0f, 0.0f, false}},
    ShadowList{{0xffffff, 0.09f, 0.0f, 1.0f, 0.0f, 0.0f, true}, {0x000000, 0.4f, 0.0f, -1.0f, 0.0f, 0.0f, true}, {0x000000, 0.5f, 0.0f, 1.0f, 2.0f, 0.0f, false}, {0x000000, 0.45f, 0.0f, 12.0f, 32.0f, -6.0f, false}, {0x000000, 0.35f, 0.0f, 32.0f, 80.0f, -16.0f, false}},
    ShadowList{{0xffffff, 0.08f, 0.0f, 1.0f, 0.0f, 0.0f, true}, {0x000000, 0.4f, 0.0f, -1.0f, 0.0f, 0.0f, true}},
    ShadowList{{0x1e1d1a, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f, false}, {0x000000, 0.4f, 0.0f, 8.0f, 24.0f, 0.0f, false}},
    ShadowList{{0x1e1d1a, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f, false}, {0x000000, 0.3f, 0.0f, 0.0f, 0.0f, 3.0f, false}},
    ShadowList{{0xffffff, 0.04f, 0.0f, 1.0f, 0.0f, 0.0f, true}},
    ShadowList{{0xffffff, 0.12f, 0.0f, 0.0f, 0.0f, 3.0f, false}, {0xffffff, 0.05f, 0.0f, 0.0f, 8.0f, 0.0f, false}}};

// Light until resolve_dark_mode first stores a result; nothing else here writes it.
std::atomic<bool> g_dark{false};

// Stops the program on a bad token instead of reading past the tables. The limit must stay equal
// to the table length, 105, when tokens are added.
void check_token(int token) {
    if (token < 0 || token >= kThemeTokens) {
        std::fprintf(stderr, "nuvrin-bees: colour token %d out of range\n", token);
        std::abort();
    }
}

ui::FontFeature to_feature(const FontFeatureSetting& f) {
    // Tags are checked when read; short ones are padded with spaces as OpenType tags are.
    ui::FontFeature out;
    // All four places are filled first and then overwritten, so a two-letter tag such as "ab" ends
    // as "ab" plus two spaces. The loop stops at four, so further characters are ignored.
    out.tag = {' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < f.tag.size() && i < 4; ++i) out.tag[i] = f.tag[i];
    out.value = f.value;
    return out;
}

// Shared by the interface and buffer fonts, so both use the same default family and the same
// fallback list. The weight comes in separately from the settings so that the caller can override
// it for bold.
ui::Font font_from(const FontSettings& s, float weight, ui::FontStyle style) {
    ui::Font f;
    f.family = s.family ? *s.family : std::string("Maple Mono CN");
    if (s.features)
        for (const auto& ft : *s.features) f.features.push_back(to_feature(ft));
    f.fallbacks = *font_fallbacks();
    // The finite test must come before the clamp: NaN passes through clamp unchanged, and
    // converting it to an integer is undefined. NaN and infinity become 400, 1200 becomes 1000,
    // and 450.7 is cut to 450.
    f.weight = static_cast<std::uint16_t>(std::clamp(std::isfinite(weight) ? weight : 400.0f, 1.0f, 1000.0f));
    f.style = style;
    return f;
}

// Copies the font field by field into a style. A field added to the font has to be added here as
// well, or text styled this way will not carry it.
ui::TextStyleRefinement refinement(const ui::Font& f) {
    ui::TextStyleRefinement r;
    r.family = f.family;
    r.weight = f.weight;
    r.style = f.style;
    r.features = f.features;
    r.fallbacks = f.fallbacks;
    r.monospace = f.monospace;
    return r;
}

}  // namespace

bool dark_mode() { return g_dark.load(std::memory_order_relaxed); }

// Three sources in falling priority: the environment variable, the theme setting, then the
// window's own appearance. Returns true only when the stored flag changed, so a caller can tell
// whether a redraw is needed. As the flag starts as light, a first call that resolves to light
// returns false.
bool resolve_dark_mode(ui::Window::Appearance window_appearance) {
    bool dark = window_appearance == ui::Window::Appearance::Dark;
    bool decided = false;
    if (const char* forced = std::getenv("BEES_APPEARANCE")) {
        // The comparison is exact, so "Dark" or an empty value decides nothing and the setting is
        // still consulted.
        if (std::strcmp(forced, "dark") == 0) dark = true, decided = true;
        else if (std::strcmp(forced, "light") == 0) dark = false, decided = true;
    }
    if (!decided) {
        // A mode other than Light or Dark leaves the value taken from the window in place.
        const ThemeMode mode = current_appearance().theme_mode;
        if (mode == ThemeMode::Light) dark = false;
        else if (mode == ThemeMode::Dark) dark = true;
    }
    // Storing the new value and fetching the old one is a single atomic step, so when two calls
    // make the same change, only one of them reports it.
    return g_dark.exchange(dark) != dark;
}

// Hue, saturation and lightness all come out as fractions from 0 to 1, with hue as a part of the
// full circle and not in degrees. For 0xf8ba3f the channels are 248, 186 and 63, which gives a
// lightness of about 0.61, a saturation of about 0.93 and a hue of about 0.11.
ui::Hsla hsla_of_rgb(std::uint32_t rgb, float alpha) {
    const float r = static_cast<float>((rgb >> 16) & 0xff) / 255.0f;
    const float g = static_cast<float>((rgb >> 8) & 0xff) / 255.0f;
    const float b = static_cast<float>(rgb & 0xff) / 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const float l = (mx + mn) / 2;
    float s = 0, h = 0;
    // Black and white are left out because the divisor would be zero. Other greys pass through and
    // get 0, as their largest and smallest channels are equal.
    if (l != 0 && l != 1) s = l < 0.5f ? (mx - mn) / (2 * l) : (mx - mn) / (2 - 2 * l);
    if (mx != mn) {
        const float d = mx - mn;
        if (mx == r) {
            // fmod keeps the sign of its first operand, so a red with more blue than green comes
            // out negative and is moved up one turn. For 0xff0080 it is about -0.5, then 5.5, and
            // the hue is about 0.92.
            float x = std::fmod((g - b) / d, 6.0f);
            if (x < 0) x += 6;
            h = x / 6;
        } else if (mx == g) {
            // The offsets 2 and 4 place green and blue a third and two thirds of the way round:
            // pure green gives 2/6 and pure blue 4/6. Equal red and green take the red branch,
            // which gives the same 1/6 for yellow.
            h = ((b - r) / d + 2) / 6;
        } else {
            h = ((r - g) / d + 4) / 6;
        }
    }
    return {h, s, l, alpha};
}

ui::Hsla theme_color(int token) {
    check_token(token);
    // The flag is read once, so the colour and its alpha come from the same theme even if the flag
    // changes during the call.
    return dark_mode() ? hsla_of_rgb(kDarkRgb[token], kDarkAlpha[token]) : hsla_of_rgb(kLightRgb[token], kLightAlpha[token]);
}

ui::Hsla theme_color_into(int token, float opacity) { return theme_color(token).with_alpha_scaled(opacity); }

// Builds a new vector that the caller owns, converting each layer's colour on the way. The level
// is checked before either table is indexed, and a bad one ends the program, as with colour
// tokens.
std::vector<ui::BoxShadow> theme_shadows(int level) {
    if (level < 0 || level >= kShadowLevels) {
        std::fprintf(stderr, "nuvrin-bees: shadow level %d out of range\n", level);
        std::abort();
    }
    const ShadowList& list = dark_mode() ? kDarkShadows[level] : kLightShadows[level];
    std::vector<ui::BoxShadow> out;
    out.reserve(list.size());
    for (const ShadowSpec& s : list) out.push_back({hsla_of_rgb(s.rgb, s.alpha), {s.x, s.y}, s.blur, s.spread, s.inset});
    return out;
}

ui::Hsla blend_with_page(ui::Hsla color) {
    const bool dark = dark_mode();
    // The page and panel colours are written out here but equal the RGB of tokens 2 and 12 in both
    // tables. If those entries change, these literals have to follow by hand.
    const ui::Hsla page = hsla_of_rgb(dark ? 0x1e1d1a : 0xfffdfb, 1);
    const ui::Hsla panel = hsla_of_rgb(dark ? 0x262420 : 0xf9f6f1, 0.35f);
    const ui::Hsla first = page.blend(panel);
    // The order of layers matters: the panel goes over the opaque page first, and the given colour
    // goes over that result at 0.4.
    return first.blend(color.with_alpha(0.4f));
}

ui::Font ui_font() {
    const Appearance& a = current_appearance();
    return font_from(a.ui_font, a.ui_font.weight, ui::FontStyle::Normal);
}

ui::Font buffer_font(bool bold, ui::FontStyle style) {
    const Appearance& a = current_appearance();
    // Bold replaces the configured weight instead of adding to it, so a buffer font set to 800
    // becomes 700 when bold.
    ui::Font f = font_from(a.buffer_font, bold ? 700.0f : a.buffer_font.weight, style);
    // A missing family falls back to a monospaced face, never to a proportional one.
    f.monospace = true;
    return f;
}

ui::TextStyleRefinement ui_text_style() { return refinement(ui_font()); }
// Goes through buffer_font, so the monospace flag set there also reaches the style.
ui::TextStyleRefinement buffer_text_style(bool bold, ui::FontStyle style) { return refinement(buffer_font(bold, style)); }

ui::PromptLook prompt_look() {
    // Only the dark theme has its own look here. The six colours below fill the result by
    // position, so their order matters.
    if (!dark_mode()) return ui::default_prompt_look();
    // The card, hairline, text, secondary text, hover and scrim of the dark theme.
    return {theme_color(2), theme_color(21), theme_color(4), theme_color(13), theme_color(17), theme_color(26)};
}

}  // namespace shell
