/*
 * Turns the cells of a terminal emulator into filled rectangles, shaped text and box glyphs, one
 * screen row at a time. The free functions do the arithmetic: colours, cell metrics, splitting a
 * row into parts, highlight rectangles and the scroll thumb. prepaint feeds them, sizes the
 * emulator, rebuilds changed rows into the RowCache held by the Terminal, and puts what changes
 * from frame to frame (highlights, cursor, composition, thumb) into frame_. paint then draws from
 * that cache and frame without looking at a cell, so it depends on the prepaint that filled them.
 */
#include "app/terminal/element.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <span>

#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/terminal/box_glyphs.hpp"
#include "app/terminal/terminal.hpp"
#include "base/utf8.hpp"
#include "ui/window/window.hpp"

namespace terminal {

namespace {

// Packed as 0xRRGGBB and indexed directly by colour number, so the order of the entries matters.
// The dim named colours reuse the first eight.
constexpr std::array<std::uint32_t, 16> kDark = {0x3c3933, 0xef675c, 0x67bb6b, 0xe9b452, 0x69a1e8, 0xce7cc8,
                                                 0x64c3c8, 0xdedad4, 0x79746b, 0xff8b7f, 0x81d584, 0xffcb70,
                                                 0x87bafd, 0xe698df, 0x89dbdf, 0xf8f5f1};
constexpr std::array<std::uint32_t, 16> kLight = {0x1a150f, 0xc1332f, 0x34823b, 0xad7c0e, 0x2e69b2, 0x974391,
                                                  0x188489, 0x8e867b, 0x766f65, 0xe24942, 0x409d48, 0xcb9317,
                                                  0x4081d2, 0xb357ad, 0x2ba1a7, 0x3a342c};

// The narrowing casts keep the low byte of each shift: 0xef675c gives 239, 103, 92.
term::Rgb unpack(std::uint32_t v) {
    return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

ui::Hsla hsla(term::Rgb c) { return rgb_to_hsla(c.r, c.g, c.b); }

}  // namespace

term::Rgb indexed_rgb(std::uint8_t index) {
    if (index < 16) return unpack((shell::dark_mode() ? kDark : kLight)[index]);
    if (index < 232) {
        // The cube index is read as three base-6 digits. Index 110 gives k = 94, digits 2, 3, 4,
        // and so the levels 135, 175, 215. Digit 0 is a true 0 rather than 55, and digit 5 reaches
        // 255.
        const int k = index - 16;
        auto level = [](int l) { return std::uint8_t(l == 0 ? 0 : 55 + 40 * l); };
        return {level(k / 36), level((k / 6) % 6), level(k % 6)};
    }
    // Runs from 8 at index 232 to 238 at index 255, so the value fits a byte.
    const auto grey = std::uint8_t(8 + 10 * (index - 232));
    return {grey, grey, grey};
}

ui::Hsla rgb_to_hsla(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return shell::hsla_of_rgb((std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b, 1);
}

// A colour the program set in the table comes before the built-in one, for indexed and named
// colours alike; direct RGB skips the table. The result depends on the theme as well as on the
// arguments, so anything that stores it has to be rebuilt when the theme changes.
ui::Hsla cell_color(term::Color color, const ColorTable& table) {
    switch (color.kind()) {
    case term::Color::Kind::Rgb:
        return hsla(color.rgb());
    case term::Color::Kind::Indexed:
        if (const auto& set = table[color.index()]) return hsla(*set);
        return hsla(indexed_rgb(color.index()));
    case term::Color::Kind::Named:
        break;
    }
    const std::uint16_t n = color.slot();
    // The bound keeps a slot number past the table's end from being used as an index; such a slot
    // goes on to the theme colours below.
    if (n < term::kColorSlots)
        if (const auto& set = table[n]) return hsla(*set);
    if (n < 16) return hsla(indexed_rgb(std::uint8_t(n)));
    // Reached when the dim slot has no table entry of its own. Slot kDimBlack + 3 becomes built-in
    // colour 3 at alpha 0.7, while an entry found above is returned as it was set.
    if (n >= term::kDimBlack && n < term::kDimBlack + 8) return hsla(indexed_rgb(std::uint8_t(n - term::kDimBlack))).with_alpha(0.7f);
    switch (n) {
    case term::kBackground: return shell::theme_color(56);
    case term::kCursorColor: return shell::theme_color(60);
    case term::kDimForeground: return shell::theme_color(59);
    default: return shell::theme_color(58);  // foreground, bright foreground
    }
}

}  // namespace terminal

// ---- the grid element ----

namespace terminal {

namespace {

// Scales the text alpha of cells with the dim attribute. It is separate from the 0.7 of the dim
// named colours, and a cell that has both gets both.
constexpr float kDimAlpha = 0.66f;

// The loop variable is unsigned on purpose: where char is signed, bytes from 0x80 up would be
// negative and pass the test. Empty text counts as ASCII.
bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The terminal font; when its family is missing, the first monospace family of the fallbacks
// stands in (fontconfig's own stand-in is proportional and would set the cell width).
ui::Font grid_font(bool bold, ui::FontStyle style) {
    ui::Font f = shell::buffer_font(bold, style);
    f.monospace = true;
    return f;
}

// Opaque, which works because paint puts the highlights above the cell backgrounds but beneath the
// text.
ui::Hsla selection_color() { return shell::dark_mode() ? rgb_to_hsla(69, 49, 11) : rgb_to_hsla(255, 232, 194); }

}  // namespace

// Doubling before rounding gives the half-pixel steps: size 14 at factor 1.3 is 18.2, doubled
// 36.4, rounded 36, halved 18. A NaN, infinite, zero or negative product ends up as 1, so the
// result can be divided by.
float line_height_for(float font_size, float factor) {
    const float h = std::round(font_size * factor * 2) / 2;
    return std::isfinite(h) && h >= 1 ? h : 1.0f;
}

float cell_width_for(float advance) { return std::isfinite(advance) && advance >= 1 ? advance : 10.5f; }

// The inset is taken off both sides before dividing: 800 px at 10 px a cell leaves 784, so 78
// columns. The sum is done in double to keep precision for large sizes.
GridSize grid_size(ui::Size size, float cell_width, float line_height) {
    auto count = [](float space, float cell, std::uint64_t least) {
        const double n = std::floor((double(space) - 2 * kGridInset) / double(cell));
        // Written to catch NaN and negative space before the cast, since converting either to an
        // unsigned integer is undefined.
        if (!std::isfinite(n) || n < double(least)) return least;
        // As a double this literal is 2 to the 64th, one past the largest result, so the
        // comparison has to be >= for the cast below to stay in range.
        if (n >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
        return std::uint64_t(n);
    };
    // One dimension that is not finite drops both to the defaults of GridSize.
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) return {};
    return {count(size.width, cell_width, 2), count(size.height, line_height, 1)};
}

// The same division as in grid_size but without the minimum, which would hide that the space is
// too small. At 10 px a cell, a width of 36 holds two columns and 35 does not. A NaN makes the
// comparison false.
bool holds_grid(ui::Size size, float cell_width, float line_height) {
    auto fits = [](float space, float cell, double least) {
        const double n = (double(space) - 2 * kGridInset) / double(cell);
        return std::isfinite(double(space)) && n >= least;
    };
    return fits(size.width, cell_width, 2) && fits(size.height, line_height, 1);
}

// Walks the row once from left to right, so each output list is in column order and merging needs
// to look at its last entry only. Backgrounds and overlines are recorded before blank cells are
// dropped, which is how a coloured space still shows.
RowParts build_row(const term::Row& row, std::uint16_t columns, const ColorTable& table, RowStyle style) {
    RowParts out;
    const ui::Hsla default_bg = shell::theme_color(56);
    // The row and the grid can differ in length; the shorter one sets the limit.
    const std::size_t n = std::min<std::size_t>(row.size(), columns);
    // Neighbouring cells mostly share their colours; each conversion is done once a change.
    struct Memo {
        // Empty until the first call, so a cell in a default-constructed colour is still
        // converted.
        std::optional<term::Color> color;
        ui::Hsla value;
        ui::Hsla get(term::Color c, const ColorTable& table) {
            if (!color || !(*color == c)) color = c, value = cell_color(c, table);
            return value;
        }
    } fg_memo, bg_memo;
    struct {
        bool pen = false;  // the fields below hold the last cell's
        term::Color fg, bg;
        bool dim = false, inverse = false;
        ui::Hsla text;
        std::optional<ui::Hsla> fill;
    } same;
    bool last_ascii = false;  // the last run's text is ASCII (kept, not looked for again at every cell)
    for (std::size_t c = 0; c < n; ++c) {
        const term::Cell& cell = row[c];
        // A spacer adds nothing itself: the wide cell before it has already claimed both columns
        // through its span of 2.
        if (cell.has(term::kSpacer)) continue;
        const bool wide = cell.has(term::kWide);
        const auto span = std::uint16_t(wide ? 2 : 1);
        const auto col = std::uint16_t(c);
        // Cell inverse and screen reverse cancel out: an inverse cell on a reversed screen is
        // drawn in its plain colours.
        const bool dim = cell.has(term::kDim), inverse = cell.has(term::kInverse) != style.reverse;
        // A cell in the colours of the one before takes its text colour and fill as they are.
        if (!same.pen || !(same.fg == cell.fg()) || !(same.bg == cell.bg()) || same.dim != dim || same.inverse != inverse) {
            const ui::Hsla fg = fg_memo.get(cell.fg(), table);
            const ui::Hsla bg = bg_memo.get(cell.bg(), table);
            // Without the reset, a default-background cell would keep the fill of the coloured
            // cell before it.
            same.fill.reset();
            if (inverse) {
                // Dimming follows the colour used for the text, which is the background colour
                // here; the fill stays at full strength. Inverse cells get a fill whatever their
                // colours are.
                same.text = dim ? bg.with_alpha_scaled(kDimAlpha) : bg;
                same.fill = fg;
            } else {
                same.text = dim ? fg.with_alpha_scaled(kDimAlpha) : fg;
                // In reverse video the screen is filled in the text colour: every cell shows its own.
                const bool default_bg_cell = !style.reverse && (cell.bg() == term::Color::named(term::kBackground) ||
                                                                (bg == default_bg && bg.a == 1));
                if (!default_bg_cell) same.fill = bg;
            }
            same.pen = true, same.fg = cell.fg(), same.bg = cell.bg(), same.dim = dim, same.inverse = inverse;
        }
        const ui::Hsla& text = same.text;
        const std::optional<ui::Hsla>& fill = same.fill;
        if (fill) {
            auto& rects = out.backgrounds;
            // Extends the last rectangle when it ends exactly where this cell starts. Three equal
            // cells at columns 4, 5 and 6 become one rectangle at 4 with 3 cells, and a wide cell
            // adds 2. The column test keeps a gap between two equal colours open.
            if (!rects.empty() && rects.back().color == *fill && rects.back().column + rects.back().cells == col)
                rects.back().cells = std::uint16_t(rects.back().cells + span);
            else
                rects.push_back({col, span, *fill});
        }
        if (cell.has(term::kOverline)) {
            auto& lines = out.overlines;
            if (!lines.empty() && lines.back().color == text && lines.back().column + lines.back().cells == col)
                lines.back().cells = std::uint16_t(lines.back().cells + span);
            else
                lines.push_back({col, span, text});
        }
        const char32_t ch = cell.ch();
        // A cell skipped here leaves a hole in the columns, so the next character fails the
        // adjacency test below and starts a new run at its own position.
        if (ch == ' ' || ch == 0 || cell.has(term::kHidden)) continue;
        const bool bold = cell.has(term::kBold), italic = cell.has(term::kItalic);
        const bool underline = cell.underline() != term::Underline::None;
        std::optional<ui::Hsla> underline_color;
        // The emulator is asked only when the cell carries a colour reference. With no emulator in
        // the style, or no answer from it, the colour stays unset and the text colour is used.
        if (underline && cell.underline_color() != 0 && style.emulator)
            if (auto c = style.emulator->underline_color(cell)) underline_color = cell_color(*c, table);
        auto& runs = out.runs;
        const std::u32string_view marks = row.marks(c);
        // A box character with combining marks, or one that is wide, goes through the font as
        // text, because paint_box_glyph takes one character and a single cell.
        if (is_box_glyph(ch) && marks.empty() && !wide) {
            out.boxes.push_back({col, ch, text});
            continue;
        }
        if (ch < 0x80 && !runs.empty() && !wide) {
            GlyphRun& last = runs.back();
            // Adding the byte length to the column finds the next cell only while each cell is one
            // byte. A two-byte character at column 2, a blank at 3 and an ASCII letter at 4 would
            // pass the sum, 2 + 2 == 4; last_ascii is what keeps them apart.
            if (last.column + last.text.size() == c && last_ascii && last.color == text && last.bold == bold &&
                last.italic == italic && last.underline == underline && last.underline_color == underline_color) {
                last.text.push_back(char(ch));
                // A mark outside ASCII makes the text longer than its cells, so clearing
                // last_ascii closes the run to later characters.
                for (char32_t m : marks) base::append_utf8(last.text, m), last_ascii = last_ascii && m < 0x80;
                continue;
            }
        }
        // Characters outside ASCII each start a run here. Since paint places a run by its column,
        // a glyph whose advance differs from the cell width cannot push later runs off the grid.
        GlyphRun run{{}, col, text, bold, italic, underline, underline_color};
        base::append_utf8(run.text, ch);
        for (char32_t m : marks) base::append_utf8(run.text, m);
        last_ascii = is_ascii(run.text);
        runs.push_back(std::move(run));
    }
    return out;
}

// Lines count from the top of the live screen, with history negative. With an offset of 3 on a
// 24-line screen the visible lines are -3 to 20, and line + offset is the row. The rectangles are
// appended, so one list can collect several ranges.
void range_rects(std::vector<GridRect>& out, term::Point start, term::Point end, bool block,
                 std::size_t display_offset, std::size_t screen_lines, std::uint16_t columns, ui::Point origin,
                 float cell_width, float line_height, ui::Hsla color) {
    if (columns == 0) return;
    const std::int64_t offset = std::int64_t(display_offset);
    const std::int64_t from = std::max<std::int64_t>(start.line, -offset);
    const std::int64_t to = std::min<std::int64_t>(end.line, std::int64_t(screen_lines) - 1 - offset);
    for (std::int64_t line = from; line <= to; ++line) {
        // In a flowing range the first line starts at start.column, the last one stops at
        // end.column and those between span the full width. A block uses both columns on every
        // line.
        std::int64_t first = block || line == start.line ? start.column : 0;
        std::int64_t last = block || line == end.line ? end.column : columns - 1;
        // Ends in the wrong order give no rectangle, so a block has to arrive with its left column
        // as the start.
        if (first > last) continue;
        last = std::min<std::int64_t>(last, columns - 1);
        // Tested again after the clamp: a range that starts past the last column has nothing left
        // to show.
        if (first > last) continue;
        out.push_back({{{origin.x + float(first) * cell_width, origin.y + float(line + offset) * line_height},
                        {float(last - first + 1) * cell_width, line_height}},
                       color});
    }
}

float thumb_opacity(ui::Instant now, std::optional<ui::Instant> last_scroll, bool held, bool reduce_motion) {
    if (held) return 1;
    if (!last_scroll) return 0;
    // Seconds past the one-second hold. At 1.091 s after the scroll e is 0.091, half of the fade,
    // so the opacity is 0.5; a scroll time later than now gives a negative e and full opacity.
    const double e = std::chrono::duration<double>(now - *last_scroll).count() - 1;
    if (e <= 0) return 1;
    if (reduce_motion) return 0;
    return float(std::max(1 - e / 0.182, 0.0));
}

std::optional<ThumbGeometry> thumb_geometry(ui::Bounds bounds, std::size_t history, std::size_t display_offset,
                                            std::size_t screen_lines, std::size_t total_lines, float opacity) {
    // Leaves 8 px free at both ends of the track.
    const float track = bounds.size.height - 16;
    // The negated comparisons also turn away NaN. The history test guards the division by history
    // further down.
    if (history == 0 || !(bounds.size.width > 12) || !(opacity > 0) || total_lines <= screen_lines || !(track > 0))
        return std::nullopt;
    // The thumb's share of the track is the screen's share of all lines: 40 of 200 lines on a 400
    // px track gives 80 px. The 24 px minimum is itself capped at the track, so the thumb does not
    // outgrow it.
    const float length = std::max(track * float(screen_lines) / float(total_lines), std::min(track, 24.0f));
    // The clamp keeps the unsigned subtraction below from wrapping round.
    const std::size_t back = std::min(display_offset, history);
    // At offset 0 the fraction is 1 and the thumb sits at the bottom; scrolled back through the
    // whole history it is 0 and the thumb is at the top.
    const float y = bounds.origin.y + 8 + (track - length) * float(history - back) / float(history);
    return ThumbGeometry{bounds.origin.x + bounds.size.width - 8, y, 6, length};
}

// ---- TerminalGrid ----

ui::LayoutId TerminalGrid::request_layout(ui::Window& window, ui::App&) {
    // Takes the whole of the container: the grid is fitted to the bounds it gets, and its content
    // does not ask for a size.
    style_.size.width = ui::relative(1);
    style_.size.height = ui::relative(1);
    return window.layout_engine().add_node(style_, {});  // the engine keeps the style's address
}

void TerminalGrid::prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
    // Starts from an empty frame so that a cursor, highlight or thumb from an earlier prepaint
    // does not linger. The built rows are unaffected, since they live in the Terminal's cache.
    frame_ = {};
    ui::TextSystem& text = window.text_system();
    const shell::Appearance& appearance = shell::current_appearance();
    const float font_size = appearance.buffer_font.size;
    const ui::Font regular = grid_font(false, ui::FontStyle::Normal);
    // The four faces a run can ask for, made once a frame.
    const ui::Font faces[2][2] = {{regular, grid_font(false, ui::FontStyle::Italic)},
                                  {grid_font(true, ui::FontStyle::Normal), grid_font(true, ui::FontStyle::Italic)}};
    const ui::FontId regular_id = text.resolve_font(regular);
    // The regular face sets the width for all four faces, so bold and italic runs keep to the same
    // columns.
    const float cell_width = cell_width_for(text.char_advance(regular_id, U'm', font_size));
    const float line_height = line_height_for(font_size, appearance.line_height);
    const ui::Point origin{bounds.origin.x + kGridInset, bounds.origin.y + kGridInset};
    frame_.origin = origin;
    frame_.cell_width = cell_width;
    frame_.line_height = line_height;
    const GridSize size = grid_size(bounds.size, cell_width, line_height);
    const bool reduce_motion = shell::reduced_motion(app);
    terminal_.update(app, [&](Terminal& t, ui::Context<Terminal>& cx) {
        // Too small for a grid: the layout is kept, the program keeps the size it has.
        const bool real = holds_grid(bounds.size, cell_width, line_height);
        // Comes before the emulator is read, so the column and line counts used below are those
        // after the resize.
        t.resize_terminal({bounds, origin, origin, cell_width, line_height}, real ? size.columns : t.columns(),
                          real ? size.rows : t.rows());
        t.note_drawn();
        RowCache& cache = *t.row_cache();
        ui::Point cursor_at = origin;
        std::size_t history = 0, display_offset = 0, screen_lines = 0, total_lines = 0;
        {
            // The lock covers this block, so damage, cells, selection and cursor are read from one
            // state. The variables declared above carry out what is needed after it is released.
            auto e = t.emulator()->lock();
            const std::uint16_t columns = e->columns();
            screen_lines = e->screen_lines();
            total_lines = e->total_lines();
            history = e->history_size();
            display_offset = e->display_offset();
            // Holds what the cached rows depend on apart from their cells. The offset belongs here
            // because scrolling puts a different line in each cached slot; selection and cursor do
            // not, as they are kept in frame_.
            const RowKey key{shell::theme_color(58), columns, screen_lines, display_offset, &appearance, cell_width, line_height};
            const bool all = !cache.key || *cache.key != key;
            cache.key = key;
            cache.rows.resize(screen_lines);
            cache.dirty.assign(screen_lines, all);
            if (e->full_damage()) {
                cache.dirty.assign(screen_lines, true);
            } else {
                for (std::uint16_t l = 0; l < screen_lines; ++l)
                    if (e->line_damaged(l) && l + display_offset < screen_lines) cache.dirty[l + display_offset] = true;
            }
            // Cleared after the damage has been copied into dirty and under the same lock; a
            // change arriving between the two steps would otherwise be lost.
            e->reset_damage();
            const ColorTable& colors = e->colors();
            // Reverse video: the screen itself in the default text colour, every cell swapped.
            if (e->modes().reverse_video) frame_.screen_fill = cell_color(term::Color::named(term::kForeground), colors);
            for (std::size_t r = 0; r < screen_lines; ++r) {
                if (!cache.dirty[r]) continue;
                ++cache.rows_built;
                // The reverse of the row mapping above: row 0 with an offset of 3 reads line -3,
                // which is in the history.
                RowParts parts = build_row(e->line(std::int32_t(r) - std::int32_t(display_offset)), columns, colors,
                                           {e->modes().reverse_video, &*e});
                CachedRow& row = cache.rows[r];
                row.backgrounds = std::move(parts.backgrounds);
                row.overlines = std::move(parts.overlines);
                row.boxes = std::move(parts.boxes);
                // The other lists are replaced by the moves, but runs are appended one by one and
                // would pile up on the old ones.
                row.runs.clear();
                ui::TextRun style;
                for (const GlyphRun& run : parts.runs) {
                    // One style covers the whole text, since build_row starts a new run wherever
                    // the style changes.
                    style.len = run.text.size();
                    style.font = faces[run.bold][run.italic];
                    style.color = run.color;
                    style.underline = run.underline ? std::optional(ui::Decoration{1, run.underline_color.value_or(run.color), false})
                                                    : std::nullopt;
                    const bool ascii = is_ascii(run.text);
                    // An ASCII run passes the cell width to the shaper so that a long run stays in
                    // step with the columns. Other runs pass none.
                    auto shaped = text.shape_line(run.text, font_size, std::span(&style, 1),
                                                  ascii ? std::optional<float>(cell_width) : std::nullopt);
                    if (shaped) row.runs.emplace_back(run.column, std::move(shaped));
                }
            }
            // Highlights: search matches, then the selection.
            if (const auto& search = t.search()) {
                for (std::size_t i = 0; i < search->matches.size(); ++i) {
                    const term::Match& m = search->matches[i];
                    // Matches wholly above or below the visible lines are skipped early; one that
                    // is partly visible is clipped by range_rects.
                    if (m.end.line < -std::int64_t(display_offset) ||
                        m.start.line >= std::int64_t(screen_lines) - std::int64_t(display_offset))
                        continue;
                    const int token = search->focused_match == i ? 72 : 71;
                    range_rects(frame_.highlights, m.start, m.end, false, display_offset, screen_lines, columns, origin,
                                cell_width, line_height, shell::theme_color(token));
                }
            }
            if (auto range = e->selection_range())
                range_rects(frame_.highlights, range->start, range->end, range->block, display_offset, screen_lines,
                            columns, origin, cell_width, line_height, selection_color());
            if (const auto& link = t.hovered_link()) {
                std::vector<GridRect> lines;
                range_rects(lines, link->first, link->last, false, display_offset, screen_lines, columns, origin,
                            cell_width, line_height, shell::theme_color(37));
                // Each full-height rectangle is cut down to its lowest pixel row: at y 100 with a
                // line height of 20 it becomes a strip at y 119.
                for (GridRect& l : lines) {
                    l.bounds.origin.y += line_height - 1;
                    l.bounds.size.height = 1;
                    frame_.link_underlines.push_back(l);
                }
            }
            const term::RenderCursor cursor = e->cursor();
            const std::int64_t line = std::int64_t(cursor.point.line) + std::int64_t(display_offset);
            if (cursor.shape != term::CursorShape::Hidden && line >= 0 && line < std::int64_t(screen_lines)) {
                cursor_at = {origin.x + float(cursor.point.column) * cell_width, origin.y + float(line) * line_height};
                switch (cursor.shape) {
                case term::CursorShape::Block:
                    frame_.cursor_kind = CursorKind::Block;
                    frame_.cursor = {cursor_at, {cell_width, line_height}};
                    break;
                case term::CursorShape::Beam:
                    frame_.cursor_kind = CursorKind::Bar;
                    frame_.cursor = {cursor_at, {2, line_height}};
                    break;
                case term::CursorShape::Underline:
                    frame_.cursor_kind = CursorKind::Bar;
                    frame_.cursor = {{cursor_at.x, cursor_at.y + line_height - 2}, {cell_width, 2}};
                    break;
                case term::CursorShape::Hidden: break;
                }
            }
        }
        // Stored on every prepaint, so the input method has a position even when the cursor is
        // hidden or scrolled away.
        t.store_ime_anchor(cursor_at);
        frame_.thumb_opacity = thumb_opacity(cx.app().now(), t.last_scroll(), t.bar_held(), reduce_motion);
        frame_.thumb = thumb_geometry(t.layout().bounds, history, display_offset, screen_lines, total_lines,
                                      frame_.thumb_opacity);
        // Composing text is not in the emulator's cells, so it is shaped afresh here and placed at
        // the cursor. Its background colour covers the cells it lies over.
        if (const auto& composing = t.composition()) {
            ui::TextRun style;
            style.len = composing->size();
            style.font = regular;
            style.color = shell::theme_color(58);
            style.background = shell::theme_color(12);
            style.underline = ui::Decoration{1, shell::theme_color(37), false};
            if (auto shaped = text.shape_line(*composing, font_size, std::span(&style, 1)))
                frame_.composition.emplace(cursor_at, std::move(shaped));
        }
        // True only strictly between the two ends, so a thumb at full opacity or fully gone
        // requests no animation frame.
        frame_.fading = frame_.thumb_opacity > 0 && frame_.thumb_opacity < 1;
    });
}

void TerminalGrid::paint(ui::Bounds bounds, ui::Window& window, ui::App& app) {
    if (window.focused() == focus_.id()) window.handle_input(focus_, make_input_handler(terminal_, app));
    // Moves and releases outside the grid too: a drag goes on past its edges.
    window.on_window_mouse_move([t = terminal_.downgrade()](const ui::MouseMoveEvent& e, ui::Window& w, ui::App& a) {
        t.update(a, [&](Terminal& v, ui::Context<Terminal>& cx) { v.mouse_move(e, w, cx); });
    });
    // Like the move handler, this captures a downgraded handle, so a registered handler does not
    // keep the terminal alive.
    window.on_window_mouse_up([t = terminal_.downgrade()](const ui::MouseUpEvent& e, ui::Window& w, ui::App& a) {
        t.update(a, [&](Terminal& v, ui::Context<Terminal>& cx) { v.mouse_release(e, w, cx); });
    });
    ui::PaintContext& p = window.paint();
    const Terminal& t = terminal_.read(app);
    const RowCache& cache = *t.row_cache();
    const GridFrame& f = frame_;
    // Clips to the bounds, which matters when they are smaller than the grid: the emulator keeps
    // its size then and its rows can reach past the edge.
    p.with_mask(ui::ContentMask{bounds, {}}, [&] {
        if (f.screen_fill) p.quad(bounds, *f.screen_fill);
        for (std::size_t r = 0; r < cache.rows.size(); ++r)
            for (const BackgroundRect& b : cache.rows[r].backgrounds)
                p.quad({{f.origin.x + float(b.column) * f.cell_width, f.origin.y + float(r) * f.line_height},
                        {float(b.cells) * f.cell_width, f.line_height}},
                       b.color);
        // The order from here on is the stacking order. Each layer finishes all its rows before
        // the next begins, so the background of one row cannot cover a glyph that overhangs from
        // the row above.
        for (const GridRect& h : f.highlights) p.quad(h.bounds, h.color);
        for (std::size_t r = 0; r < cache.rows.size(); ++r)
            for (const auto& [column, line] : cache.rows[r].runs)
                p.text_line(*line, {f.origin.x + float(column) * f.cell_width, f.origin.y + float(r) * f.line_height},
                            f.line_height);
        for (std::size_t r = 0; r < cache.rows.size(); ++r)
            for (const BackgroundRect& o : cache.rows[r].overlines)
                p.quad({{f.origin.x + float(o.column) * f.cell_width, f.origin.y + float(r) * f.line_height},
                        {float(o.cells) * f.cell_width, 1}},
                       o.color);
        for (std::size_t r = 0; r < cache.rows.size(); ++r)
            for (const BoxCell& b : cache.rows[r].boxes)
                paint_box_glyph(p, b.ch,
                                {{f.origin.x + float(b.column) * f.cell_width, f.origin.y + float(r) * f.line_height},
                                 {f.cell_width, f.line_height}},
                                b.color);
        for (const GridRect& u : f.link_underlines) p.quad(u.bounds, u.color);
        const ui::Hsla cursor_color = shell::theme_color(60);
        // Composing text takes the cursor's place, so the two are not drawn on top of each other.
        if (f.composition) {
            p.text_line(*f.composition->second, f.composition->first, f.line_height);
        } else if (f.cursor_kind == CursorKind::Block && window.focused() == focus_.id()) {
            // Painted over the text, so the reduced alpha is what lets the character beneath show
            // through.
            p.quad(f.cursor, cursor_color.with_alpha_scaled(0.8f));
        } else if (f.cursor_kind != CursorKind::None) {
            // Outlines a block without focus, leaving its inside empty. Bars come here with or
            // without focus: at 2 px thick, the two 1 px borders meet and the bar looks solid.
            p.quad(f.cursor, ui::transparent(), {}, ui::Edges{1, 1, 1, 1}, cursor_color);
        }
        if (f.thumb)
            p.quad({{f.thumb->x, f.thumb->y}, {f.thumb->width, f.thumb->length}},
                   shell::theme_color(73).with_alpha_scaled(f.thumb_opacity), ui::Corners{3, 3, 3, 3});
    });
    // Each frame of the fade asks for the next one; the chain ends when prepaint finds the opacity
    // at 0 or back at 1.
    if (f.fading) p.request_animation_frame();
}

}  // namespace terminal
