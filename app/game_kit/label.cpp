/*
 * Turns raw bytes into short one-line labels and tool names into icons, and draws both on the
 * window's canvas. next_code_point does all the decoding, so counting, cleaning and cutting agree
 * on where a character starts. The width-bound labels are sanitised, shortened, then shaped;
 * fit_line does this for paint_label_in, label_width_in and fit_label, so a measured width and the
 * painted one come from the same steps. ellipsize_start leaves control characters in, and
 * shape_label or fit_line cleans its result later.
 */
#include "app/game_kit/label.hpp"

#include <bit>
#include <cmath>
#include <vector>

#include "app/shell/theme.hpp"
#include "app/widgets/containers.hpp"
#include "base/utf8.hpp"
#include "ui/window/window.hpp"

namespace game_view {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The next code point of `text` from `at`; a byte that starts no valid sequence is U+FFFD and
// one byte long.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and miss
    // every range test below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads without a bounds check, so the caller must keep `at` below text.size().
    const unsigned char b0 = byte(at);
    if (b0 < 0x80) {
        ++at;
        return b0;
    }
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    // `min` is the smallest code point that needs this many bytes, used below to refuse overlong
    // forms. 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and up would pass U+10FFFF,
    // so they keep len 0. Example: E2 80 A6 starts with c = 2, grows to 0x80, then to 0x2026,
    // which is "…".
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2, c = b0 & 0x1F, min = 0x80;
    else if (b0 >= 0xE0 && b0 <= 0xEF) len = 3, c = b0 & 0x0F, min = 0x800;
    else if (b0 >= 0xF0 && b0 <= 0xF4) len = 4, c = b0 & 0x07, min = 0x10000;
    if (len == 0 || at + len > text.size()) {
        ++at;
        return kReplacement;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char b = byte(at + i);
        // Only the first byte is given up, so the byte that broke the sequence is read again: E2
        // 41 gives U+FFFD and then "A".
        if ((b & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Well-formed bytes can still spell no valid code point: E0 80 80 gives 0, below its min of
    // 0x800, and ED A0 80 gives the surrogate U+D800.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++at;
        return kReplacement;
    }
    at += len;
    return c;
}

std::vector<char32_t> decode(std::string_view text) {
    std::vector<char32_t> out;
    // Each code point takes at least one byte, so the byte count is enough room for all of them.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) out.push_back(next_code_point(text, at));
    return out;
}

// Bidi controls and the line and paragraph separators: they can turn a path around on screen,
// so that it reads as another.
bool is_layout_control(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029 ||
           c == 0x200E || c == 0x200F || c == 0x061C;
}

// A code point that belongs to the character before it: combining marks, variation selectors,
// joiners, skin tones and tags.
bool extends(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05C7) ||
           (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || (c >= 0x0900 && c <= 0x0903) ||
           (c >= 0x093A && c <= 0x094F) || (c >= 0x0E31 && c <= 0x0E3A) || (c >= 0x0E47 && c <= 0x0E4E) ||
           (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) || c == 0x200C || c == 0x200D ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0x3099 && c <= 0x309A) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

bool regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Whether a cut before cps[i] falls between two characters (a flag is two indicators, a ZWJ
// sequence one character).
bool grapheme_boundary(const std::vector<char32_t>& cps, std::size_t i) {
    // Both ends count as boundaries, which also stops the loops that move a cut forwards or
    // backwards.
    if (i == 0 || i >= cps.size()) return true;
    if (extends(cps[i]) || cps[i - 1] == 0x200D) return false;
    if (regional_indicator(cps[i]) && regional_indicator(cps[i - 1])) {
        // Flags pair up from the start of the run, so the cut is good only after an even number of
        // indicators. With four in a row, i = 2 falls between two flags, while 1 and 3 each split
        // one.
        std::size_t run = 0;
        for (std::size_t k = i; k > 0 && regional_indicator(cps[k - 1]); --k) ++run;
        return run % 2 == 0;
    }
    return true;
}

bool starts_with_mcp(std::string_view name) { return name.size() >= 5 && name.starts_with("mcp__"); }

}  // namespace

std::size_t code_points(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); ++n) next_code_point(text, at);
    return n;
}

std::string sanitize_label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = next_code_point(text, at);
        // One code point in gives one out, so the count stays the same. The byte length may not: a
        // stray byte becomes the three bytes of U+FFFD.
        base::append_utf8(out, c < 0x20 || (c >= 0x7F && c <= 0x9F) || is_layout_control(c) ? U' ' : c);
    }
    return out;
}

std::string ellipsize_start(std::string_view text, std::size_t n) {
    const std::vector<char32_t> cps = decode(text);
    std::string out;
    // Even a text that fits is encoded again, so malformed bytes come out as U+FFFD here too.
    if (cps.size() <= n) {
        for (char32_t c : cps) base::append_utf8(out, c);
        return out;
    }
    out = "…";
    if (n < 2) return out;
    // The "…" takes one of the n places. With 10 code points and n = 4, from is 7 and the last
    // three stay; the loop then moves it forward only, so the limit still holds.
    std::size_t from = cps.size() - (n - 1);
    while (!grapheme_boundary(cps, from)) ++from;
    for (std::size_t i = from; i < cps.size(); ++i) base::append_utf8(out, cps[i]);
    return out;
}

std::shared_ptr<const ui::ShapedLine> shape_label(ui::Window& window, std::string_view text, float size, ui::Font font, ui::Hsla colour) {
    const std::string clean = sanitize_label(text);
    // The run's length is in bytes and must cover the cleaned text, not the one passed in.
    const ui::TextRun run{clean.size(), std::move(font), colour, std::nullopt, std::nullopt, std::nullopt};
    return window.text_system().shape_line(clean, size, std::span<const ui::TextRun>(&run, 1));
}

float paint_label(ui::Window& window, ui::App&, std::string_view text, float x, float y, float anchor, float size, ui::Font font,
                  ui::Hsla colour) {
    // Written as a negated test so that a NaN alpha also paints nothing.
    if (text.empty() || !(colour.a > 0)) return 0;
    auto line = shape_label(window, text, size, std::move(font), colour);
    const float w = line->width;
    // With a width of 40, x = 100 and anchor 0.5, the line starts at 80.
    window.paint().text_line(*line, {x - anchor * w, y}, 1.2f * size);
    return w;
}

std::uint8_t tool_icon(std::string_view name, std::uint8_t kind) {
    std::string_view base = name;
    if (starts_with_mcp(name)) {
        // The last "__" splits off the tool: "mcp__files__Read" is looked up as "Read" and gets
        // icon 12.
        const auto cut = name.rfind("__");
        // "mcp__Read" names no server, and its last "__" is the prefix's own.
        if (cut != std::string_view::npos && cut + 2 < name.size()) base = name.substr(cut + 2);
    }
    struct Row {
        std::string_view name;
        std::uint8_t icon;
    };
    static constexpr Row kTable[] = {
        {"Read", 12},      {"NotebookRead", 12}, {"Edit", 43},      {"Write", 43},        {"MultiEdit", 43},  {"NotebookEdit", 43},
        {"Bash", 5},       {"BashOutput", 5},    {"KillBash", 5},   {"KillShell", 5},     {"Grep", 19},       {"ToolSearch", 19},
        {"Glob", 46},      {"LS", 46},           {"LSP", 47},       {"Task", 6},          {"Agent", 6},       {"Delete", 42},
        {"WebFetch", 44},  {"WebSearch", 44},    {"TodoWrite", 45}, {"ExitPlanMode", 45},
    };
    for (const Row& r : kTable)
        if (r.name == base) return r.icon;
    // Comes after the table, so an mcp tool with a known last part keeps that icon and only the
    // others share this one.
    if (starts_with_mcp(name)) return 49;
    static constexpr std::uint8_t kByKind[8] = {48, 5, 16, 23, 19, 6, 44, 5};
    // The shift by one wraps in eight bits, so kind 255 takes the first entry and kind 0 the
    // second; the remainder keeps any other value inside the table.
    return kByKind[static_cast<std::uint8_t>(kind + 1) % 8];
}

ui::Transform2D icon_transform(ui::Point c, float turn, float sx, float sy, float spin) {
    const ui::Transform2D to_origin = ui::Transform2D::translation(-c.x, -c.y);
    const ui::Transform2D back = ui::Transform2D::translation(c.x, c.y);
    // The chain applies from its end to its start: centre to the origin, spin, scale, turn, and
    // back. Scaling therefore works along the icon's own axes, before the turn.
    return back.then_after(ui::Transform2D::rotation(turn))
        .then_after(ui::Transform2D::scaling(sx, sy))
        .then_after(ui::Transform2D::rotation(spin))
        .then_after(to_origin);
}

void paint_icon(ui::Window& window, ui::App&, std::uint8_t icon, float x, float y, float w, float h, float turn, float sx, float sy,
                float spin, ui::Hsla colour) {
    if (!(colour.a > 0) || !(sx > 0) || !(sy > 0)) return;
    const std::string_view path = widgets::icon_path(icon);
    if (path.empty()) return;
    const float bw = std::max(std::round(w), 2.0f), bh = std::max(std::round(h), 2.0f);
    // std::max lets a NaN first argument through, so the 2 px floor above does not catch a NaN
    // size.
    if (!std::isfinite(bw) || !std::isfinite(bh) || !std::isfinite(x) || !std::isfinite(y)) return;
    const ui::Bounds box{{x - bw / 2, y - bh / 2}, {bw, bh}};
    window.paint().svg(std::string(path), box, icon_transform({x, y}, turn, sx, sy, spin), colour);
}

void paint_brand_mark(ui::Size card, ui::Point center, float angle, float scale, float squeeze, ui::Window& window, ui::App& app) {
    const bool dark = shell::dark_mode();
    const ui::Hsla ink = [&] {
        ui::Hsla c = ui::rgb(dark ? 0xa9a49c : 0x766f65);
        c.a = 0.9f;
        return c;
    }();
    // `a` is the mark's width on screen at scale 1. A 100 × 140 card gives 39 × 0.41538, about
    // 16.2. A card side of 22 or less makes it zero or negative, and paint_icon then draws
    // nothing.
    const float a = std::min(card.width / 2 - 11, card.height / 2 - 11) * 0.86f * 0.42f * 1.15f;
    const float t = std::max(std::round(1.3f * a), 2.0f);
    const float th = std::max(std::round(1.3f * a * 521.72f / 740.0f), 2.0f);
    // The box is about 1.3 times too large and rounded to whole pixels, so a / t brings it back to
    // exactly `a`: 21 px × 16.2 / 21. The squeeze acts on x only, narrowing the mark across its
    // own width before the turn.
    paint_icon(window, app, 0, center.x, center.y, t, th, angle, squeeze * scale * a / t, scale * a / t, 0, ink);
}

namespace {

// The first `n` code points of `text`.
// At most the first n code points, ending between two characters.
std::string first_code_points(std::string_view text, std::size_t n) {
    std::vector<char32_t> cps;
    // ends[i] is the byte offset just after code point i, so the result can be sliced from the
    // original bytes without encoding them again.
    std::vector<std::size_t> ends;
    std::size_t at = 0;
    // One past the cut, to see whether it splits a character.
    for (std::size_t i = 0; i <= n && at < text.size(); ++i) {
        cps.push_back(next_code_point(text, at));
        ends.push_back(at);
    }
    std::size_t keep = std::min(n, cps.size());
    while (keep > 0 && !grapheme_boundary(cps, keep)) --keep;
    return std::string(text.substr(0, keep == 0 ? 0 : ends[keep - 1]));
}

// The line in `room`, or null when not even "…" fits.
std::shared_ptr<const ui::ShapedLine> fit_line(ui::Window& window, std::string_view text, float size, ui::Font font, ui::Hsla colour,
                                               float room) {
    if (text.empty() || !(room > 0) || !(size > 0)) return nullptr;
    std::string clean = sanitize_label(text);
    // No glyph is narrower than a tenth of the size, so more code points than this cannot fit;
    // the rest is never shaped.
    const float most = std::min(std::ceil(room / (0.1f * size)) + 2, 1e6f);
    // Room 50 at size 12 gives ceil(41.7) + 2 = 44 code points. The cap of a million keeps the
    // conversion to an integer defined even for an infinite room.
    const auto keep = static_cast<std::size_t>(most);
    if (code_points(clean) > keep) clean = first_code_points(clean, keep) + "…";
    // Built only after the shortening above, because its length must match the final bytes.
    const ui::TextRun run{clean.size(), font, colour, std::nullopt, std::nullopt, std::nullopt};
    auto line = window.text_system().shape_line(clean, size, std::span<const ui::TextRun>(&run, 1));
    // The small tolerance keeps float rounding from cutting a line that just fits.
    if (line->width > room + 1e-3f) {
        if (auto cut = window.text_system().truncate(*line, room, std::span<const ui::TextRun>(&run, 1))) line = std::move(cut);
    }
    // Tested again because truncate may give nothing, which leaves the wide line in place, or a
    // result that is still too wide.
    if (line->width > room + 1e-3f) return nullptr;
    return line;
}

}  // namespace

float paint_label_in(ui::Window& window, ui::App&, std::string_view text, float x, float y, float anchor, float size, ui::Font font,
                     ui::Hsla colour, float room) {
    if (!(colour.a > 0)) return 0;
    auto line = fit_line(window, text, size, std::move(font), colour, room);
    if (!line) return 0;
    const float w = line->width;
    window.paint().text_line(*line, {x - anchor * w, y}, 1.2f * size);
    return w;
}

float label_width_in(ui::Window& window, std::string_view text, float size, ui::Font font, float room) {
    // The colour is a placeholder; only the width is used.
    auto line = fit_line(window, text, size, std::move(font), ui::rgb(0), room);
    return line ? line->width : 0;
}

std::string fit_label(ui::Window& window, std::string_view text, float size, ui::Font font, float room) {
    auto line = fit_line(window, text, size, std::move(font), ui::rgb(0), room);
    return line ? line->text : std::string();
}

std::string ellipsize_start_in(ui::Window& window, std::string_view text, std::size_t n, float size, ui::Font font, float room) {
    if (!(room > 0) || !(size > 0)) return {};
    // As in fit_line: more code points than this cannot fit.
    n = std::min<std::size_t>(n, static_cast<std::size_t>(std::min(std::ceil(room / (0.1f * size)) + 2, 1e6f)));
    // Measures the sanitised form, though the string returned to the caller is not sanitised.
    const auto width = [&](const std::string& t) {
        const std::string clean = sanitize_label(t);
        const ui::TextRun run{clean.size(), font, ui::rgb(0), std::nullopt, std::nullopt, std::nullopt};
        return window.text_system().shape_line(clean, size, std::span<const ui::TextRun>(&run, 1))->width;
    };
    std::string best = ellipsize_start(text, n);
    if (width(best) <= room + 1e-3f) return best;
    // The most code points that fit, by halving.
    std::size_t lo = 0, hi = n;
    // `hi` is known to be too wide and `lo` to fit, with 0 standing for nothing found yet. For n =
    // 8 where 5 fit, it tries 4, 6 and 5, then stops at lo = 5.
    while (lo + 1 < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (width(ellipsize_start(text, mid)) <= room + 1e-3f ? lo : hi) = mid;
    }
    // Not even n = 1, the "…" alone, fitted.
    if (lo == 0) return {};
    return ellipsize_start(text, lo);
}

}  // namespace game_view
