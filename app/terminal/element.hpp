#pragma once
// The terminal grid element and what it paints with: the cell colours (two 16-colour tables, the
// 256-colour rule, the emulator's colour table winning where a program set it), the cell metrics
// and grid size, the rows built from the core's cells and cached across frames, the highlights,
// the cursor and the fading scroll thumb.
//
//     ui::Hsla fg = terminal::cell_color(cell.fg(), emulator.colors());   // under the fair lock
//     container.child(terminal::TerminalGrid(cx.entity(), focus));
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/cell.hpp"
#include "term/emulator.hpp"
#include "term/selection.hpp"
#include "ui/app/app.hpp"
#include "ui/color/color.hpp"
#include "ui/element/element.hpp"
#include "ui/focus/focus.hpp"
#include "ui/text/text.hpp"

namespace terminal {

using ColorTable = std::array<std::optional<term::Rgb>, term::kColorSlots>;

// Index 0..255 in the current appearance, without the colour table: the 16-colour table, the
// 6 x 6 x 6 cube, the grey ramp.
term::Rgb indexed_rgb(std::uint8_t index);
// Alpha 1.
ui::Hsla rgb_to_hsla(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// What a cell's colour is painted in; the dim named colours are their normal ones at alpha 0.7.
ui::Hsla cell_color(term::Color color, const ColorTable& table);

class Terminal;

// ---- metrics ----

// Font size x factor to the nearest half pixel, at least 1 px.
float line_height_for(float font_size, float factor);
// The advance of "m"; 10.5 px when the font cannot tell (not a finite number of at least 1 px).
float cell_width_for(float advance);
struct GridSize {
    std::uint64_t columns = 2, rows = 1;
    friend bool operator==(const GridSize&, const GridSize&) = default;
};
// The cells that fit inside the 8 px inset: at least 2 x 1, also for bounds that are no numbers.
GridSize grid_size(ui::Size size, float cell_width, float line_height);
// Whether the bounds hold the smallest grid (2 x 1) themselves. Bounds that do not (a slot not
// laid out yet, a collapsed or zero-width box) give no size to tell the program: a shell told
// 2 x 1 draws its prompt two characters a row, and those rows stay when the real size arrives.
bool holds_grid(ui::Size size, float cell_width, float line_height);
inline constexpr float kGridInset = 8;

// ---- rows ----

struct BackgroundRect {
    std::uint16_t column = 0;
    std::uint16_t cells = 0;
    ui::Hsla color;
    friend bool operator==(const BackgroundRect&, const BackgroundRect&) = default;
};
struct GlyphRun {
    std::string text;
    std::uint16_t column = 0;
    ui::Hsla color;
    bool bold = false, italic = false, underline = false;
    std::optional<ui::Hsla> underline_color;  // the text colour when unset
    friend bool operator==(const GlyphRun&, const GlyphRun&) = default;
};
// A box-drawing or block character, drawn as geometry rather than from the font.
struct BoxCell {
    std::uint16_t column = 0;
    char32_t ch = 0;
    ui::Hsla color;
    friend bool operator==(const BoxCell&, const BoxCell&) = default;
};
struct RowParts {
    std::vector<BackgroundRect> backgrounds;
    std::vector<GlyphRun> runs;
    std::vector<BackgroundRect> overlines;  // a line along the top of the cells, in their text colour
    std::vector<BoxCell> boxes;
};
// How the whole screen is drawn: reverse video (DECSCNM) swaps every cell's colours, and the
// emulator resolves underline colours.
struct RowStyle {
    bool reverse = false;
    const term::Emulator* emulator = nullptr;
};
// One screen row as backgrounds (default ones left out, neighbours merged), glyph runs
// (printable ASCII in one style merged into one run per unbroken stretch) and box cells.
RowParts build_row(const term::Row& row, std::uint16_t columns, const ColorTable& table, RowStyle style = {});

struct CachedRow {
    std::vector<BackgroundRect> backgrounds;
    std::vector<BackgroundRect> overlines;
    std::vector<std::pair<std::uint16_t, std::shared_ptr<const ui::ShapedLine>>> runs;
    std::vector<BoxCell> boxes;
};
struct RowKey {
    ui::Hsla default_foreground;
    std::uint64_t columns = 0, lines = 0, display_offset = 0;
    const void* appearance = nullptr;  // the settings record: a new one after every rebuild
    float cell_width = 0, line_height = 0;
    friend bool operator==(const RowKey&, const RowKey&) = default;
};
// The laid-out rows of one terminal, kept from frame to frame; only rows the core reports
// changed are built again. Clearing the key rebuilds every row at the next frame.
struct RowCache {
    std::optional<RowKey> key;
    std::vector<CachedRow> rows;
    std::vector<bool> dirty;
    std::uint64_t rows_built = 0;  // for tests and benchmarks
    void invalidate() { key.reset(); }
};

// ---- per frame ----

struct GridRect {
    ui::Bounds bounds;
    ui::Hsla color;
};
// One rectangle per visible line of an inclusive range (block: the same columns on every line).
void range_rects(std::vector<GridRect>& out, term::Point start, term::Point end, bool block,
                 std::size_t display_offset, std::size_t screen_lines, std::uint16_t columns, ui::Point origin,
                 float cell_width, float line_height, ui::Hsla color);

// The thumb stays for a second after a scroll, then fades out over 0.182 s (at once with reduce
// motion); held (grabbed or hovered) it stays.
float thumb_opacity(ui::Instant now, std::optional<ui::Instant> last_scroll, bool held, bool reduce_motion);
struct ThumbGeometry {
    float x = 0, y = 0, width = 6, length = 0;
    friend bool operator==(const ThumbGeometry&, const ThumbGeometry&) = default;
};
std::optional<ThumbGeometry> thumb_geometry(ui::Bounds bounds, std::size_t history, std::size_t display_offset,
                                            std::size_t screen_lines, std::size_t total_lines, float opacity);

enum class CursorKind : std::uint8_t { None, Bar, Block };

struct GridFrame {
    std::optional<ui::Hsla> screen_fill;  // the whole grid's fill in reverse video
    std::vector<GridRect> highlights;     // search matches, then the selection
    std::vector<GridRect> link_underlines;
    std::optional<ThumbGeometry> thumb;
    float thumb_opacity = 0;
    std::optional<std::pair<ui::Point, std::shared_ptr<const ui::ShapedLine>>> composition;
    ui::Point origin;
    ui::Bounds cursor;
    CursorKind cursor_kind = CursorKind::None;
    float cell_width = 0, line_height = 0;
    bool fading = false;
};

// The grid of one Terminal: sizes the emulator to its bounds and paints the visible rows.
class TerminalGrid : public ui::Element {
public:
    TerminalGrid(ui::Entity<Terminal> terminal, ui::FocusHandle focus)
        : terminal_(std::move(terminal)), focus_(std::move(focus)) {}
    ui::LayoutId request_layout(ui::Window& window, ui::App& app) override;
    void prepaint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    void paint(ui::Bounds bounds, ui::Window& window, ui::App& app) override;
    const GridFrame& frame() const { return frame_; }

private:
    ui::Entity<Terminal> terminal_;
    ui::FocusHandle focus_;
    ui::Style style_;
    GridFrame frame_;
};

}  // namespace terminal
