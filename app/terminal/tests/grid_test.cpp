// The grid element: its pure computations as tables (grid size, line height, the thumb, rows
// built from cells the real core holds), and frames of a real Terminal in a headless window whose
// scene is read back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/terminal/element.hpp"
#include "app/terminal/terminal.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "term/emulator.hpp"
#include "ui/tests/support/run_until.hpp"
#include "ui/window/window.hpp"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(GridMetrics, SizeFromBoundsAndMetrics) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // `holds`: the bounds hold the smallest grid themselves, so their size may reach the program.
    struct Case {
        ui::Size size;
        float cell, line;
        GridSize want;
        bool holds;
    } cases[] = {
        {{300, 200}, 8.4f, 18.5f, {33, 9}, true},
        {{20, 20}, 8.4f, 18.5f, {2, 1}, false},
        {{0, 0}, 8.4f, 18.5f, {2, 1}, false},
        {{-50, -50}, 8.4f, 18.5f, {2, 1}, false},
        {{inf, 200}, 8.4f, 18.5f, {2, 1}, false},
        {{nan, nan}, 8.4f, 18.5f, {2, 1}, false},
        {{1e30f, 1e30f}, 1, 1, {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()}, true},
        // Just the smallest grid, and a hair less on either side.
        {{32, 32}, 8, 16, {2, 1}, true},
        {{31.9f, 32}, 8, 16, {2, 1}, false},
        {{32, 31.9f}, 8, 16, {2, 1}, false},
        {{400, 31.9f}, 8, 16, {48, 1}, false},
        // A broken font's metrics never reach the division.
        {{300, 200}, cell_width_for(0), line_height_for(14, 0), {27, 184}, true},
        {{300, 200}, cell_width_for(nan), line_height_for(nan, 1.3f), {27, 184}, true},
        {{300, 200}, cell_width_for(0.5f), line_height_for(14, 1.3f), {27, 10}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(grid_size(c.size, c.cell, c.line), c.want) << c.size.width << " x " << c.size.height;
        EXPECT_EQ(holds_grid(c.size, c.cell, c.line), c.holds) << c.size.width << " x " << c.size.height;
    }
}

TEST(GridMetrics, LineHeightAndCellWidth) {
    EXPECT_EQ(line_height_for(14, 1.618f), 22.5f);
    EXPECT_EQ(line_height_for(14, 1.3f), 18.0f);
    EXPECT_EQ(line_height_for(15, 1.3f), 19.5f);
    EXPECT_EQ(line_height_for(0.2f, 1), 1.0f);
    EXPECT_EQ(cell_width_for(8.4f), 8.4f);
    EXPECT_EQ(cell_width_for(0), 10.5f);
    EXPECT_EQ(cell_width_for(std::numeric_limits<float>::infinity()), 10.5f);
    EXPECT_EQ(cell_width_for(-3), 10.5f);
}

TEST(GridMetrics, ThumbOpacityOverTime) {
    using ui::Instant;
    const Instant t0 = Instant(5s);
    struct Case {
        Instant now;
        std::optional<Instant> last;
        bool held, reduce;
        float want;
    } cases[] = {
        {t0, std::nullopt, false, false, 0},
        {t0, std::nullopt, true, false, 1},  // grabbed or hovered
        {t0 + 500ms, t0, false, false, 1},
        {t0 + 1s, t0, false, false, 1},
        {t0 + 1091ms, t0, false, false, 0.5f},
        {t0 + 1182ms, t0, false, false, 0},
        {t0 + 3s, t0, false, false, 0},
        {t0 + 1091ms, t0, false, true, 0},  // reduce motion: gone at once
        {t0 + 900ms, t0, false, true, 1},
        {t0 + 3s, t0, true, true, 1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(thumb_opacity(c.now, c.last, c.held, c.reduce), c.want, 1e-3) << (c.now - t0).count();
}

TEST(GridMetrics, ThumbGeometry) {
    const ui::Bounds b{{10, 20}, {400, 216}};  // track 200
    // Live screen: at the bottom of the track.
    EXPECT_EQ(thumb_geometry(b, 76, 0, 24, 100, 1), (ThumbGeometry{402, 20 + 8 + 152, 6, 48}));
    // Scrolled to the top of the history.
    EXPECT_EQ(thumb_geometry(b, 76, 76, 24, 100, 1), (ThumbGeometry{402, 28, 6, 48}));
    EXPECT_EQ(thumb_geometry(b, 76, 38, 24, 100, 0.5f), (ThumbGeometry{402, 28 + 76, 6, 48}));
    // A long history keeps the thumb 24 px long.
    EXPECT_EQ(thumb_geometry(b, 99976, 0, 24, 100000, 1)->length, 24);
    EXPECT_FALSE(thumb_geometry(b, 0, 0, 24, 24, 1));          // no history (the alternate screen)
    EXPECT_FALSE(thumb_geometry(b, 76, 0, 24, 100, 0));        // faded out
    EXPECT_FALSE(thumb_geometry({{0, 0}, {12, 216}}, 76, 0, 24, 100, 1));  // too narrow
    EXPECT_FALSE(thumb_geometry({{0, 0}, {400, 16}}, 76, 0, 24, 100, 1));  // no track
}

// The first screen row of a core that was fed `bytes`.
RowParts row_of(std::string_view bytes, std::uint16_t columns = 20) {
    term::Emulator e(term::Config{.columns = columns, .rows = 2});
    e.feed(bytes);
    return build_row(e.line(0), e.columns(), e.colors());
}

std::vector<std::pair<std::string, int>> runs_of(const RowParts& p) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& r : p.runs) out.emplace_back(r.text, r.column);
    return out;
}

using Runs = std::vector<std::pair<std::string, int>>;

TEST(GridRows, RunsAndBackgrounds) {
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    ColorTable none{};
    const ui::Hsla fg = shell::theme_color(58), red = cell_color(term::Color::named(1), none);
    struct Case {
        const char* name;
        std::string bytes;
        Runs runs;
    } cases[] = {
        {"one style", "abcd", {{"abcd", 0}}},
        {"bold c", "ab\x1b[1mc\x1b[22md", {{"ab", 0}, {"c", 2}, {"d", 3}}},
        {"space", "ab cd", {{"ab", 0}, {"cd", 3}}},
        {"accent", "a\xc3\xa9", {{"a", 0}, {"\xc3\xa9", 1}}},
        {"wide", "12345\xe4\xb8\xad!", {{"12345", 0}, {"\xe4\xb8\xad", 5}, {"!", 7}}},
        {"mark", "e\xcc\x81x", {{"e\xcc\x81", 0}, {"x", 1}}},
        {"mark on space", " \xcc\x81x", {{"x", 1}}},
        {"hidden", "a\x1b[8mb\x1b[28mc", {{"a", 0}, {"c", 2}}},
        {"colour change", "a\x1b[31mb", {{"a", 0}, {"b", 1}}},
        {"underlined space", "\x1b[4ma b", {{"a", 0}, {"b", 2}}},
    };
    for (const auto& c : cases) EXPECT_EQ(runs_of(row_of(c.bytes)), c.runs) << c.name;

    // Backgrounds: merged when touching in one colour, none for the default background.
    auto p = row_of("\x1b[41mab\x1b[49mc\x1b[41md\x1b[42me");
    EXPECT_EQ(p.backgrounds, (std::vector<BackgroundRect>{{0, 2, red}, {3, 1, red}, {4, 1, cell_color(term::Color::named(2), none)}}));
    EXPECT_TRUE(row_of("plain text").backgrounds.empty());
    // An explicit RGB equal to the default background is not painted either.
    const term::Rgb bg{255, 253, 251};
    EXPECT_TRUE(row_of("\x1b[48;2;255;253;251mx").backgrounds.empty()) << int(bg.r);
    // A wide character's background spans its two cells; its spacer adds nothing.
    p = row_of("12345\x1b[41m\xe4\xb8\xad");
    EXPECT_EQ(p.backgrounds, (std::vector<BackgroundRect>{{5, 2, red}}));

    // Inverse with default colours: the foreground as background, the background as text.
    p = row_of("\x1b[7mx");
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_EQ(p.runs[0].color, shell::theme_color(56));
    EXPECT_EQ(p.backgrounds, (std::vector<BackgroundRect>{{0, 1, fg}}));
    // Dim: the text at 0.66 of its alpha, the background untouched.
    p = row_of("\x1b[2;31;42mx");
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_NEAR(p.runs[0].color.a, 0.66f, 1e-6);
    EXPECT_EQ(p.runs[0].color.with_alpha(1), red);
    EXPECT_EQ(p.backgrounds[0].color.a, 1);
    // Every underline kind is one flag; struck text carries none.
    for (const char* u : {"4", "21", "4:3", "4:4", "4:5"}) {
        p = row_of(std::string("\x1b[") + u + "mx");
        ASSERT_EQ(p.runs.size(), 1u) << u;
        EXPECT_TRUE(p.runs[0].underline) << u;
    }
    p = row_of("\x1b[9mx");
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_FALSE(p.runs[0].underline);
    EXPECT_FALSE(p.runs[0].bold);
    // Italic and bold are the run's own.
    p = row_of("\x1b[1;3mab");
    EXPECT_TRUE(p.runs[0].bold);
    EXPECT_TRUE(p.runs[0].italic);
    // Inverse or dim switched on and off in unchanged colours: each stretch gets its own.
    p = row_of("ab\x1b[7mcd\x1b[27me");
    EXPECT_EQ(runs_of(p), (Runs{{"ab", 0}, {"cd", 2}, {"e", 4}}));
    EXPECT_EQ(p.runs[0].color, fg);
    EXPECT_EQ(p.runs[1].color, shell::theme_color(56));
    EXPECT_EQ(p.runs[2].color, fg);
    EXPECT_EQ(p.backgrounds, (std::vector<BackgroundRect>{{2, 2, fg}}));
    p = row_of("\x1b[31ma\x1b[2mb\x1b[22mc");
    ASSERT_EQ(p.runs.size(), 3u);
    EXPECT_EQ(p.runs[0].color, red);
    EXPECT_NEAR(p.runs[1].color.a, 0.66f, 1e-6);
    EXPECT_EQ(p.runs[2].color, red);
    // ASCII after a marked character starts a run of its own and goes on in it.
    EXPECT_EQ(runs_of(row_of("e\xcc\x81xy")), (Runs{{"e\xcc\x81", 0}, {"xy", 1}}));
}

TEST(GridRows, RangeRectsClippedToTheView) {
    std::vector<GridRect> out;
    const ui::Hsla c = ui::black();
    // Lines -2..1 with the view at offset 0 and 3 screen lines: only 0 and 1 are visible.
    range_rects(out, {-2, 5}, {1, 3}, false, 0, 3, 10, {8, 8}, 10, 20, c);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bounds, (ui::Bounds{{8, 8}, {100, 20}}));   // whole line 0
    EXPECT_EQ(out[1].bounds, (ui::Bounds{{8, 28}, {40, 20}}));   // line 1 up to column 3
    out.clear();
    // Scrolled back by 2: line -2 is the top row.
    range_rects(out, {-2, 5}, {-2, 7}, false, 2, 3, 10, {0, 0}, 10, 20, c);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bounds, (ui::Bounds{{50, 0}, {30, 20}}));
    out.clear();
    // Block: the same columns on every line; an inverted column pair gives nothing.
    range_rects(out, {0, 2}, {2, 4}, true, 0, 3, 10, {0, 0}, 10, 20, c);
    EXPECT_EQ(out.size(), 3u);
    out.clear();
    range_rects(out, {0, 6}, {0, 4}, false, 0, 3, 10, {0, 0}, 10, 20, c);
    EXPECT_TRUE(out.empty());
    // Far in the history: nothing at all.
    range_rects(out, {-90000, 0}, {-80000, 3}, false, 0, 24, 80, {0, 0}, 10, 20, c);
    EXPECT_TRUE(out.empty());
}

// ---- frames of a real terminal ----

class Grid : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-term-grid"};
    ui::App app{base::system_clock(), 2};
    std::optional<ui::Entity<Terminal>> term;
    std::unique_ptr<ui::Window> window;

    void SetUp() override {
        std::optional<std::string> error;
        std::string_view key[] = {"terminal", "font_family"};
        shell::write_setting(error, key, base::Json("DejaVu Sans Mono"), ui::Window::Appearance::Light, app);
        ASSERT_FALSE(error) << *error;
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }
    void TearDown() override {
        window.reset();
        term.reset();
        app.foreground().run_until_idle();
    }
    // A terminal whose program prints `bytes` and waits.
    void open(const std::string& bytes, ui::Size size = {400, 300}) {
        fs::path data = work / "screen.bin";
        nbtest::write_text(data, bytes);
        fs::path script = work / "program";
        nbtest::write_text(script, "#!/bin/sh\nstty -echo\ncat '" + data.string() + "'\n: > '" + (work / "done").string() +
                                       "'\nexec sleep 600\n");
        ::chmod(script.c_str(), 0755);
        auto t = open_terminal(app, {.folder = work.path(), .hive = work / "hive", .setting = script.string()});
        ASSERT_TRUE(t) << t.error().message();
        term = std::move(*t);
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{size}, *term);
        window->draw();
        ASSERT_TRUE(run_until([&] { return fs::exists(work / "done"); }));
        settle();
    }
    // Lets the output reach the core and the view, then draws.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            app.foreground().run_ready();
            std::this_thread::sleep_for(5ms);
        }
        window->draw();
    }
    template <class P>
    bool run_until(P pred) {
        return uitest::run_until(app, pred, 20s);
    }
    const Terminal& t() { return term->read(app); }
    std::vector<const ui::Quad*> quads_in(ui::Hsla color) {
        std::vector<const ui::Quad*> out;
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            if (q->fill.kind == ui::Fill::Kind::Solid && q->fill.color == color) out.push_back(q);
        return out;
    }
};

TEST_F(Grid, SizesTheCoreAndPaintsCellsCursorAndHighlights) {
    open("\x1b[41m  \x1b[0m red\r\nplain\r\n\x1b[7minv\x1b[0m", {400, 300});
    const GridLayout& l = t().layout();
    ASSERT_GT(l.cell_width, 1);
    const GridSize want = grid_size({400, 300}, l.cell_width, l.line_height);
    EXPECT_EQ(t().columns(), want.columns);
    EXPECT_EQ(t().rows(), want.rows);
    EXPECT_EQ(t().emulator()->lock()->columns(), want.columns);
    EXPECT_EQ(l.text_origin, (ui::Point{8, 8}));
    ColorTable none{};
    // The red cells' background: two cells wide at the text origin.
    auto red = quads_in(cell_color(term::Color::named(1), none));
    ASSERT_EQ(red.size(), 1u);
    EXPECT_EQ(red[0]->bounds, (ui::Bounds{{8, 8}, {2 * l.cell_width, l.line_height}}));
    // The inverse cells in the default foreground, row 2.
    auto inv = quads_in(shell::theme_color(58));
    ASSERT_EQ(inv.size(), 1u);
    EXPECT_EQ(inv[0]->bounds.origin.y, 8 + 2 * l.line_height);
    EXPECT_GT(window->scene().count<ui::MonochromeSprite>(), 8u);
    // Unfocused block cursor after "inv": an outline only; the IME anchor is its cell.
    EXPECT_EQ(t().layout().ime_anchor, (ui::Point{8 + 3 * l.cell_width, 8 + 2 * l.line_height}));
    const ui::Hsla cursor = shell::theme_color(60);
    std::size_t outlines = 0;
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        outlines += q->border_color == cursor && q->border_widths == ui::Edges::all(1) && q->fill.is_none();
    EXPECT_EQ(outlines, 1u);
    // Focused: filled at 0.8, and the view is the input handler.
    window->focus(t().focus_handle());
    window->draw();
    EXPECT_EQ(quads_in(cursor.with_alpha_scaled(0.8f)).size(), 1u);
    ASSERT_NE(window->input_handler(), nullptr);
    EXPECT_EQ(window->input_handler()->bounds_for_range({}),
              (ui::Bounds{t().layout().ime_anchor, {l.cell_width, l.line_height}}));
    // A selection over the word "plain".
    t().emulator()->lock()->set_selection(term::SelectionKind::Simple, term::Anchor{{1, 0}, term::Side::Left},
                                          term::Anchor{{1, 4}, term::Side::Right});
    window->refresh();
    window->draw();
    auto sel = quads_in(rgb_to_hsla(255, 232, 194));
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0]->bounds, (ui::Bounds{{8, 8 + l.line_height}, {5 * l.cell_width, l.line_height}}));
}

// A terminal font that is not installed: the grid takes the first monospace family of the
// fallback list (DejaVu Sans Mono here), never fontconfig's proportional stand-in.
// Reverse video (DECSCNM) paints the screen in the text colour and every cell swapped, until it
// is reset; the underline's own colour and the overline are drawn.
// A slot that opens from nothing (not laid out yet, then growing on one side before the other)
// paints its grid in bounds too small for one; the program keeps its size until a real one comes,
// and is never told 2 x 1, at which a shell would draw its prompt two characters a row.
TEST_F(Grid, BoundsTooSmallForAGridNeverResizeTheProgram) {
    const fs::path sizes = work / "sizes", ready = work / "ready";
    fs::path script = work / "program";
    nbtest::write_text(script, "#!/bin/sh\nstty -echo\ntrap 'stty size >> " + sizes.string() + "' WINCH\nstty size > " +
                                   sizes.string() + "\n: > " + ready.string() + "\nwhile :; do sleep 60 & wait $!; done\n");
    ::chmod(script.c_str(), 0755);
    auto opened = open_terminal(app, {.folder = work.path(), .hive = work / "hive", .setting = script.string()});
    ASSERT_TRUE(opened) << opened.error().message();
    term = std::move(*opened);
    ASSERT_TRUE(run_until([&] { return fs::exists(ready); }));
    window = std::make_unique<ui::Window>(app, ui::WindowOptions{{0, 0}}, *term);
    for (ui::Size size : {ui::Size{0, 0}, {1, 1}, {20, 20}, {20, 400}, {400, 20}}) {
        window->resize(size);
        window->draw();
        EXPECT_EQ(t().columns(), 80u) << size.width << " x " << size.height;
        EXPECT_EQ(t().rows(), 24u) << size.width << " x " << size.height;
        EXPECT_EQ(t().emulator()->lock()->columns(), 80);
        // The layout still follows the bounds: clicks and the input method use it.
        EXPECT_EQ(t().layout().bounds.size, size);
    }
    window->resize({400, 300});
    window->draw();
    const GridLayout& l = t().layout();
    const GridSize want = grid_size({400, 300}, l.cell_width, l.line_height);
    EXPECT_EQ(t().columns(), want.columns);
    EXPECT_EQ(t().rows(), want.rows);
    // What the program was told, from its start: 80 x 24, then the real size alone.
    const std::string told = "24 80\n" + std::to_string(want.rows) + " " + std::to_string(want.columns) + "\n";
    EXPECT_TRUE(run_until([&] { return nbtest::read_text(sizes).size() >= told.size(); }));
    EXPECT_EQ(nbtest::read_text(sizes), told);
}

TEST_F(Grid, ReverseVideoUnderlineColourAndOverline) {
    open("\x1b[?5hab\x1b[7mc\x1b[0m\r\n\x1b[4;58;5;196mu\x1b[59mv\x1b[0m \x1b[53;31mo\x1b[0m");
    const GridLayout& l = t().layout();
    ColorTable none{};
    const ui::Hsla fg = shell::theme_color(58), bg = shell::theme_color(56);
    // The whole grid in the text colour; the inverse cell swapped back to the background.
    bool screen = false;
    for (const ui::Quad* q : quads_in(fg)) screen = screen || q->bounds == l.bounds;
    EXPECT_TRUE(screen);
    auto back = quads_in(bg);
    bool inverse_cell = false;
    for (const ui::Quad* q : back)
        inverse_cell = inverse_cell || q->bounds == ui::Bounds{{8 + 2 * l.cell_width, 8}, {l.cell_width, l.line_height}};
    EXPECT_TRUE(inverse_cell);
    // Underlines: "u" in colour 196, "v" in its text colour (the background, in reverse video).
    const ui::Hsla red196 = cell_color(term::Color::indexed(196), none);
    std::vector<ui::Hsla> underline_colors;
    for (const ui::Underline* u : window->scene().all<ui::Underline>()) underline_colors.push_back(u->color);
    EXPECT_NE(std::ranges::find(underline_colors, red196), underline_colors.end());
    EXPECT_NE(std::ranges::find(underline_colors, bg), underline_colors.end());
    // The overline: one pixel along the top of "o", in its text colour.
    bool overline = false;
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        overline = overline || q->bounds == ui::Bounds{{8 + 3 * l.cell_width, 8 + l.line_height}, {l.cell_width, 1}};
    EXPECT_TRUE(overline);
    // Reset: no screen fill, the plain cells unpainted again.
    t().emulator()->lock()->feed("\x1b[?5l");
    window->refresh();
    window->draw();
    for (const ui::Quad* q : quads_in(fg)) EXPECT_NE(q->bounds, l.bounds);
    EXPECT_FALSE(t().emulator()->lock()->modes().reverse_video);
}

// Synchronized output: a frame half written keeps the last complete screen on the grid; its end
// shows the new one in the next frame, whole.
TEST_F(Grid, ASynchronizedFrameShowsWhole) {
    open("old screen\r\nsecond");
    const std::uint64_t built = t().row_cache()->rows_built;
    t().emulator()->lock()->feed("\x1b[?2026h\x1b[H\x1b[2Jnew");
    window->refresh();
    window->draw();
    EXPECT_EQ(t().screen_lines()[0], "old screen");
    EXPECT_EQ(t().screen_lines()[1], "second");
    EXPECT_EQ(t().row_cache()->rows_built, built);  // nothing changed on the grid
    t().emulator()->lock()->feed(" one\r\nfull\x1b[?2026l");
    window->refresh();
    window->draw();
    EXPECT_EQ(t().screen_lines()[0], "new one");
    EXPECT_EQ(t().screen_lines()[1], "full");
}

TEST_F(Grid, AMissingFamilyGivesTheCellsOfTheFirstMonospaceFallback) {
    std::optional<std::string> error;
    std::string_view key[] = {"terminal", "font_family"};
    shell::write_setting(error, key, base::Json("No Such Family NB"), ui::Window::Appearance::Light, app);
    ASSERT_FALSE(error) << *error;
    open("445 1000\r\n");
    ui::TextSystem& text = window->text_system();
    ui::Font grid = shell::buffer_font();
    grid.monospace = true;
    const ui::FontId id = text.resolve_font(grid);
    EXPECT_EQ(text.family_name(id), "DejaVu Sans Mono");
    ui::Font dejavu;
    dejavu.family = "DejaVu Sans Mono";
    const float size = shell::current_appearance().buffer_font.size;
    EXPECT_EQ(t().layout().cell_width, text.char_advance(text.resolve_font(dejavu), U'm', size));
    EXPECT_EQ(text.char_advance(id, U'4', size), t().layout().cell_width);
}

TEST_F(Grid, OnlyDamagedRowsAreBuiltAgain) {
    open("one\r\ntwo\r\n");
    const std::uint64_t built = t().row_cache()->rows_built;
    const std::uint64_t shaped = window->text_system().shape_count();
    window->refresh();
    window->draw();
    EXPECT_EQ(t().row_cache()->rows_built, built);  // nothing changed: nothing built, nothing shaped
    EXPECT_EQ(window->text_system().shape_count(), shaped);
    t().emulator()->lock()->feed("three");
    window->refresh();
    window->draw();
    EXPECT_EQ(t().row_cache()->rows_built, built + 1);
    // Scrolling the view rebuilds every row.
    {
        auto e = t().emulator()->lock();
        e->feed(std::string(40, '\n'));
    }
    window->refresh();
    window->draw();
    const std::uint64_t before = t().row_cache()->rows_built;
    t().emulator()->lock()->scroll_display(term::Scroll::by(1));
    window->refresh();
    window->draw();
    EXPECT_EQ(t().row_cache()->rows_built, before + t().rows());
    // A switch of appearance too.
    shell::resolve_dark_mode(ui::Window::Appearance::Dark);
    window->refresh();
    window->draw();
    EXPECT_EQ(t().row_cache()->rows_built, before + 2 * t().rows());
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

// A border drawn with box characters, as tmux and htop draw theirs: each line is geometry the
// height of its cell, so the rows of a vertical line touch at the default line height; the border
// is no text.
TEST_F(Grid, BoxDrawingFillsTheCellsItsLinesCross) {
    open("\x1b[31m\u250c\u2500\u2510\r\n\u2502 \u2502\r\n\u2514\u2500\u2518\x1b[0m x");
    const GridLayout& l = t().layout();
    EXPECT_GT(l.line_height, 1.5f * l.cell_width);  // the tall default line
    ColorTable none{};
    const auto red = quads_in(cell_color(term::Color::named(1), none));
    ASSERT_FALSE(red.empty());
    const float left = 8, right = 8 + 3 * l.cell_width, top = 8, bottom = 8 + 3 * l.line_height;
    // The left column's vertical strokes, top to bottom: they reach from the middle of the first
    // row to the middle of the last without a gap.
    std::vector<ui::Bounds> column;
    for (const ui::Quad* q : red)
        if (q->bounds.left() < left + l.cell_width / 2 + 1 && q->bounds.right() > left + l.cell_width / 2 - 1 &&
            q->bounds.size.height > q->bounds.size.width)
            column.push_back(q->bounds);
    std::ranges::sort(column, {}, [](const ui::Bounds& b) { return b.top(); });
    ASSERT_GE(column.size(), 3u);  // an arm each of the corners, one or two pieces of the middle
    for (std::size_t i = 1; i < column.size(); ++i) EXPECT_LE(column[i].top(), column[i - 1].bottom());
    EXPECT_LT(column.front().top(), top + l.line_height / 2 + 1);
    EXPECT_GT(column.back().bottom(), bottom - l.line_height / 2 - 1);
    // The top line runs on without a gap from the first corner into the last one.
    std::vector<ui::Bounds> line;
    for (const ui::Quad* q : red)
        if (q->bounds.top() < top + l.line_height && q->bounds.size.height < l.line_height / 2) line.push_back(q->bounds);
    std::ranges::sort(line, {}, [](const ui::Bounds& b) { return b.left(); });
    ASSERT_FALSE(line.empty());
    float reach = line.front().right();
    EXPECT_LE(line.front().left(), left + l.cell_width / 2);
    for (const ui::Bounds& b : line) {
        EXPECT_LE(b.left(), reach + 0.01f);
        reach = std::max(reach, b.right());
    }
    EXPECT_GE(reach, left + 2 * l.cell_width + 1);  // into the last corner
    for (const ui::Quad* q : red)
        EXPECT_TRUE(q->bounds.left() >= left - 0.01f && q->bounds.right() <= right + 0.01f) << q->bounds.left();
    // Only "x" is text: the border cells shape nothing.
    std::size_t runs = 0;
    for (const CachedRow& row : t().row_cache()->rows) runs += row.runs.size();
    EXPECT_EQ(runs, 1u);
}

TEST_F(Grid, CompositionHidesTheCursorAndAnswersTheInputMethod) {
    open("$ ");
    term->update(app, [](Terminal& t, auto& cx) { t.set_composition("にほん", cx); });
    window->draw();
    const ui::Hsla cursor = shell::theme_color(60);
    std::size_t outlines = 0;
    for (const ui::Quad* q : window->scene().all<ui::Quad>()) outlines += q->border_color == cursor;
    EXPECT_EQ(outlines, 0u);
    // The composition sits at the cursor cell, with its background.
    EXPECT_FALSE(quads_in(shell::theme_color(12)).empty());
    // The marked range counts UTF-16 units: one emoji is two.
    window->focus(t().focus_handle());
    term->update(app, [](Terminal& t, auto& cx) { t.set_composition("\xf0\x9f\x90\x9d", cx); });
    window->draw();
    ASSERT_NE(window->input_handler(), nullptr);
    EXPECT_EQ(window->input_handler()->marked_text_range(), (ui::Utf16Range{0, 2}));
    EXPECT_EQ(window->input_handler()->selected_text_range()->range, (ui::Utf16Range{0, 0}));
    EXPECT_FALSE(window->input_handler()->text_for_range({0, 1}, nullptr));
    window->input_handler()->replace_text_in_range(std::nullopt, "x");
    EXPECT_FALSE(t().composition());
    window->input_handler()->replace_and_mark_text_in_range(std::nullopt, "か", std::nullopt);
    EXPECT_EQ(t().composition(), "か");
    window->input_handler()->unmark_text();
    EXPECT_FALSE(t().composition());
}

TEST_F(Grid, CursorShapes) {
    struct Case {
        const char* decscusr;
        CursorKind kind;
        bool beam;
    } cases[] = {{"\x1b[2 q", CursorKind::Block, false}, {"\x1b[6 q", CursorKind::Bar, true}, {"\x1b[4 q", CursorKind::Bar, false}};
    open("ab");
    const GridLayout l = t().layout();
    for (const auto& c : cases) {
        t().emulator()->lock()->feed(c.decscusr);
        window->refresh();
        window->draw();
        const ui::Hsla cursor = shell::theme_color(60);
        std::vector<ui::Bounds> found;
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            if (q->border_color == cursor) found.push_back(q->bounds);
        ASSERT_EQ(found.size(), 1u) << c.decscusr;
        const float x = 8 + 2 * l.cell_width;
        if (c.kind == CursorKind::Block) EXPECT_EQ(found[0], (ui::Bounds{{x, 8}, {l.cell_width, l.line_height}}));
        else if (c.beam) EXPECT_EQ(found[0], (ui::Bounds{{x, 8}, {2, l.line_height}}));
        else EXPECT_EQ(found[0], (ui::Bounds{{x, 8 + l.line_height - 2}, {l.cell_width, 2}}));
    }
    // Hidden: none.
    t().emulator()->lock()->feed("\x1b[?25l");
    window->refresh();
    window->draw();
    std::size_t n = 0;
    for (const ui::Quad* q : window->scene().all<ui::Quad>()) n += q->border_color == shell::theme_color(60);
    EXPECT_EQ(n, 0u);
}

}  // namespace
}  // namespace terminal

namespace terminal {
namespace {

TEST(SearchBar, CounterTexts) {
    SearchState s;
    EXPECT_EQ(search_counter(s), "");
    s.query = "needle";
    EXPECT_EQ(search_counter(s), "No results");
    s.matches.assign(12, term::Match{});
    EXPECT_EQ(search_counter(s), "12");
    s.focused_match = 2;
    EXPECT_EQ(search_counter(s), "3/12");
    s.query.clear();
    EXPECT_EQ(search_counter(s), "");
}

TEST_F(Grid, SearchBarFloatsWhileOpenAndItsMatchesAreHighlighted) {
    open("needle hay needle\r\n");
    window->focus(t().focus_handle());
    window->draw();
    EXPECT_EQ(window->context_stack(), (std::vector<std::string>{"Terminal"}));
    const std::size_t closed = window->scene().size();
    term->update(app, [](Terminal& t, auto& cx) {
        SearchState s;
        s.query = "needle";
        s.matches = {term::Match{{0, 0}, {0, 5}}, term::Match{{0, 11}, {0, 16}}, term::Match{{-500, 0}, {-499, 3}}};
        s.focused_match = 1;
        t.search() = std::move(s);
        cx.notify();
    });
    window->draw();
    EXPECT_GT(window->scene().size(), closed);
    const GridLayout& l = t().layout();
    auto plain = quads_in(shell::theme_color(71));
    ASSERT_EQ(plain.size(), 1u);  // the one far in the history adds nothing
    EXPECT_EQ(plain[0]->bounds, (ui::Bounds{{8, 8}, {6 * l.cell_width, l.line_height}}));
    auto focused = quads_in(shell::theme_color(72));
    ASSERT_EQ(focused.size(), 1u);
    EXPECT_EQ(focused[0]->bounds.origin.x, 8 + 11 * l.cell_width);
    window->focus(t().search()->field_focus);
    window->draw();
    EXPECT_EQ(window->context_stack(), (std::vector<std::string>{"Terminal", "TerminalSearch"}));
    // Closed again: the bar is gone.
    term->update(app, [](Terminal& t, auto& cx) {
        t.search().reset();
        cx.notify();
    });
    window->focus(t().focus_handle());
    window->draw();
    EXPECT_EQ(window->context_stack(), (std::vector<std::string>{"Terminal"}));
}

}  // namespace
}  // namespace terminal
