// The mouse over a terminal: reports in every form as a table, cells and grid points, and presses,
// moves, releases and wheel turns through the window's real dispatch, received byte for byte by a
// recording program in a real pty. The clock is fake: the scroll bar's fade and the drag-scroll
// ticks move only when a test says so.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>

#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "app/terminal/element.hpp"
#include "app/terminal/search.hpp"
#include "app/terminal/selection.hpp"
#include "app/terminal/terminal.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/tests/support/run_until.hpp"
#include "ui/text_input/text_input.hpp"
#include "ui/window/window.hpp"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr ui::Modifiers kNone{};
constexpr ui::Modifiers kShift{.shift = true};
constexpr ui::Modifiers kCtrl{.control = true};

term::Modes report_modes(term::MouseMode mode, bool sgr, bool utf8 = false) {
    term::Modes m;
    m.mouse = mode;
    m.sgr_mouse = sgr;
    m.utf8_mouse = utf8;
    return m;
}

TEST(MouseReport, EveryKindInEveryForm) {
    using B = ReportButton;
    using M = term::MouseMode;
    struct Case {
        B button;
        bool pressed;
        std::uint64_t column, row;
        ui::Modifiers mods;
        term::Modes modes;
        std::optional<std::string> bytes;
    } cases[] = {
        // SGR: the code, 1-based cells, M for presses, motions and wheels, m for releases.
        {B::Left, true, 0, 0, kNone, report_modes(M::Click, true), "\x1b[<0;1;1M"},
        {B::Left, false, 0, 0, kNone, report_modes(M::Click, true), "\x1b[<0;1;1m"},
        {B::Left, true, 0, 0, kCtrl, report_modes(M::Click, true), "\x1b[<16;1;1M"},
        {B::Middle, true, 4, 2, {.alt = true, .shift = true}, report_modes(M::Click, true), "\x1b[<13;5;3M"},
        {B::Right, false, 9, 9, {.control = true, .alt = true, .shift = true}, report_modes(M::Click, true), "\x1b[<30;10;10m"},
        {B::WheelUp, true, 1, 1, kNone, report_modes(M::Click, true), "\x1b[<64;2;2M"},
        {B::WheelDown, true, 1, 1, kCtrl, report_modes(M::Click, true), "\x1b[<81;2;2M"},
        {B::Left, true, 5000, 3000, kNone, report_modes(M::Click, true), "\x1b[<0;5001;3001M"},
        // Which motions each mode reports.
        {B::LeftMotion, true, 1, 0, kNone, report_modes(M::Click, true), std::nullopt},
        {B::LeftMotion, true, 1, 0, kNone, report_modes(M::Drag, true), "\x1b[<32;2;1M"},
        {B::MiddleMotion, true, 1, 0, kNone, report_modes(M::Drag, true), "\x1b[<33;2;1M"},
        {B::RightMotion, true, 1, 0, kNone, report_modes(M::Motion, true), "\x1b[<34;2;1M"},
        {B::Motion, true, 1, 0, kNone, report_modes(M::Drag, true), std::nullopt},
        {B::Motion, true, 1, 0, kShift, report_modes(M::Motion, true), "\x1b[<39;2;1M"},
        {B::Navigation, true, 0, 0, kNone, report_modes(M::Motion, true), std::nullopt},
        {B::Left, true, 0, 0, kNone, report_modes(M::Off, true), std::nullopt},
        // Normal: code + 32 and cells + 33 as bytes; a release is code OR 3, a wheel has none.
        {B::Left, true, 0, 0, kNone, report_modes(M::Click, false), "\x1b[M !!"},
        {B::Right, false, 0, 0, kNone, report_modes(M::Click, false), "\x1b[M#!!"},
        {B::Left, false, 2, 1, kCtrl, report_modes(M::Click, false), "\x1b[M3#\""},
        {B::WheelDown, true, 0, 0, kNone, report_modes(M::Click, false), "\x1b[Ma!!"},
        {B::WheelUp, false, 0, 0, kNone, report_modes(M::Click, false), std::nullopt},
        {B::Motion, true, 0, 0, kNone, report_modes(M::Motion, false), "\x1b[MC!!"},
        {B::Left, true, 222, 222, kNone, report_modes(M::Click, false), "\x1b[M \xff\xff"},
        {B::Left, true, 223, 0, kNone, report_modes(M::Click, false), std::nullopt},
        {B::Left, true, 0, 223, kNone, report_modes(M::Click, false), std::nullopt},
        // UTF-8: cells past 94 take two bytes, up to 2014.
        {B::Left, true, 94, 0, kNone, report_modes(M::Click, false, true), "\x1b[M \x7f!"},
        {B::Left, true, 95, 0, kNone, report_modes(M::Click, false, true), "\x1b[M \xc2\x80!"},
        {B::Left, true, 223, 0, kNone, report_modes(M::Click, false, true), "\x1b[M \xc4\x80!"},
        {B::Left, true, 2014, 0, kNone, report_modes(M::Click, false, true), "\x1b[M \xdf\xbf!"},
        {B::Left, true, 2015, 0, kNone, report_modes(M::Click, false, true), std::nullopt},
        {B::Left, true, std::numeric_limits<std::uint64_t>::max(), 0, kNone, report_modes(M::Click, false, true), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mouse_report(c.button, c.pressed, c.column, c.row, c.mods, c.modes), c.bytes)
            << int(c.button) << " " << c.pressed << " " << c.column << "," << c.row;
    for (B b : {B::Left, B::Middle, B::Right, B::LeftMotion, B::MiddleMotion, B::RightMotion, B::Motion, B::WheelUp, B::WheelDown})
        EXPECT_TRUE(report_code(b));
    EXPECT_FALSE(report_code(B::Navigation));
}

TEST(Wheel, LinesWithTheCarriedRemainder) {
    float rest = 0;
    EXPECT_EQ(wheel_lines(10, 20, 480, rest), 0);
    EXPECT_EQ(wheel_lines(10, 20, 480, rest), 1);  // half a line twice
    EXPECT_EQ(rest, 20);
    EXPECT_EQ(wheel_lines(-10, 20, 480, rest), -1);  // back over the line it crossed
    EXPECT_EQ(wheel_lines(-20, 20, 480, rest), 0);
    rest = 470;  // the remainder wraps at a screenful
    EXPECT_EQ(wheel_lines(20, 20, 480, rest), 1);
    EXPECT_EQ(rest, 10);
    rest = 0;
    EXPECT_EQ(wheel_lines(5, 0, 0, rest), 5);  // a line of at most 1 px counts as 1
    // Endless and huge deltas saturate, and the wheel still works afterwards.
    rest = 0;
    EXPECT_EQ(wheel_lines(std::numeric_limits<float>::infinity(), 20, 480, rest), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(wheel_lines(-1e30f, 20, 480, rest), std::numeric_limits<std::int32_t>::min());
    rest = 0;
    EXPECT_EQ(wheel_lines(std::numeric_limits<float>::quiet_NaN(), 20, 480, rest), 0);
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(wheel_lines(20, 20, 480, rest), 1);
}

TEST(ScrollBarGeometry, ThumbAndStrip) {
    const ui::Bounds b{{100, 50}, {400, 216}};  // track 200
    EXPECT_FALSE(scroll_bar(b, 0, 0, 10));
    EXPECT_FALSE(scroll_bar({{0, 0}, {12, 216}}, 100, 0, 10));
    auto bar = scroll_bar(b, 90, 0, 10);
    ASSERT_TRUE(bar);
    EXPECT_FLOAT_EQ(bar->track, 200);
    EXPECT_FLOAT_EQ(bar->length, 24);  // 200 x 10 / 100 = 20, at least 24
    EXPECT_FLOAT_EQ(bar->top, 176);    // the live screen: at the bottom
    EXPECT_FLOAT_EQ(scroll_bar(b, 90, 90, 10)->top, 0);
    EXPECT_FLOAT_EQ(scroll_bar(b, 10, 5, 30)->length, 150);
    EXPECT_FLOAT_EQ(scroll_bar(b, 10, 5, 30)->top, 25);
    EXPECT_TRUE(in_bar_strip(b, {488, 58}));
    EXPECT_FALSE(in_bar_strip(b, {487.9f, 58}));
    EXPECT_FALSE(in_bar_strip(b, {500, 58}));
    EXPECT_FALSE(in_bar_strip(b, {490, 57.9f}));
    EXPECT_FALSE(in_bar_strip(b, {490, 258}));
    EXPECT_EQ(scroll_bar({{0, 0}, {100, 10}}, 5, 0, 1)->track, -6);
}

// ---- a real terminal in a headless window ----

class Mouse : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-term-mouse"};
    base::FakeClock clock;
    ui::App app{clock, 2};
    std::optional<ui::Entity<Terminal>> term;
    std::unique_ptr<ui::Window> window;
    fs::path out = work / "out.bin";
    std::vector<std::string> opened;
    int redraws = 0;
    ui::Subscription watch;

    void SetUp() override {
        settings("");
        ui::set_url_opener(app, [this](const std::string& u) { opened.push_back(u); });
    }
    void TearDown() override {
        window.reset();
        watch.reset();
        term.reset();
        app.foreground().run_until_idle();
    }
    // 20 px lines; `extra` goes into the terminal section.
    void settings(const std::string& extra) {
        nbtest::write_text(env.bees_home() / "settings.json",
                           R"({"terminal": {"font_size": 10, "line_height": {"custom": 2})" + extra + "}}");
        shell::reload_settings();
    }
    // Runs `before` (its output reaches the core), then records in raw mode.
    void open_recorder(const std::string& before = "", ui::Size size = {500, 300}) {
        fs::path script = work / "program";
        nbtest::write_text(script, "#!/bin/sh\ncd '" + work.path().string() + "'\nstty raw -echo\n" + before +
                                       "\nprintf '\\033[?25l'\n: > started\nexec cat > out.bin\n");
        ::chmod(script.c_str(), 0755);
        auto opened_term = open_terminal(app, {.folder = work.path(), .hive = work / "hive", .setting = script.string()});
        ASSERT_TRUE(opened_term) << opened_term.error().message();
        term = std::move(*opened_term);
        watch = app.observe(term->id(), [this](ui::App&) { ++redraws; });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{size}, *term);
        window->draw();
        ASSERT_TRUE(run_until([&] { return fs::exists(work / "started"); }));
        // The last thing the program prints hides the cursor: then everything before it is in the core.
        ASSERT_TRUE(run_until([&] { return t().emulator()->lock()->cursor().shape == term::CursorShape::Hidden; }));
        window->focus(t().focus_handle());
        settle();
    }
    void settle() {
        for (int i = 0; i < 10; ++i) {
            clock.advance_ms(5);
            app.foreground().run_ready();
            std::this_thread::sleep_for(2ms);
        }
        window->draw();
    }
    // The fake clock moves on between turns, so timers the view set fire too.
    template <class P>
    bool run_until(P pred, std::chrono::seconds limit = 20s) {
        return uitest::run_until(app, [&] { return pred() || (clock.advance_ms(5), false); }, limit);
    }
    std::string recorded() { return fs::exists(out) ? nbtest::read_text(out) : std::string(); }
    void expect_recorded(const std::string& want) {
        EXPECT_TRUE(run_until([&] { return recorded().size() >= want.size(); }, 10s));
        EXPECT_EQ(recorded(), want);
    }
    const Terminal& t() { return term->read(app); }
    void feed(std::string_view bytes) {
        t().emulator()->lock()->feed(bytes);
        window->draw();
    }
    std::size_t offset() { return t().emulator()->lock()->display_offset(); }
    std::size_t history() { return viewport_metrics(t().emulator()).first; }
    // The middle of a screen cell, or a point inside it at `fx` of its width.
    ui::Point cell(double column, double row, double fx = 0.5) {
        const GridLayout& l = t().layout();
        return {l.text_origin.x + float((column + fx) * l.cell_width), l.text_origin.y + float((row + 0.5) * l.line_height)};
    }
    void down(ui::Point p, ui::MouseButton b = ui::MouseButton::Left, ui::Modifiers m = {}) {
        window->mouse_down(p, b, m);
        window->draw();
    }
    void move(ui::Point p, ui::Modifiers m = {}) {
        window->mouse_move(p, m);
        window->draw();
    }
    void up(ui::Point p, ui::MouseButton b = ui::MouseButton::Left, ui::Modifiers m = {}) {
        window->mouse_up(p, b, m);
        window->draw();
    }
    void click(ui::Point p, ui::Modifiers m = {}) {
        down(p, ui::MouseButton::Left, m);
        up(p, ui::MouseButton::Left, m);
    }
    // Far enough apart in time that the next press starts a new series.
    void pause() {
        clock.advance_ms(2000);
        app.foreground().run_until_idle();
    }
    void wheel(ui::ScrollDelta d, ui::Modifiers m = {}, ui::ScrollPhase phase = ui::ScrollPhase::Moved) {
        window->scroll_wheel(cell(3, 3), d, m, phase);
        window->draw();
    }
    // Opens the search and applies the scan of `q` (its matches then go stale as output goes on).
    void edit_search(const std::string& q) {
        term->update(app, [&](Terminal& v, ui::Context<Terminal>& cx) {
            open_search(v, *window, cx);
            v.search()->query = q;
            v.search()->query_changed = true;
            run_search(v, cx);
        });
        ASSERT_TRUE(run_until([&] { return t().search() && !t().search()->task.valid(); }));
        ASSERT_FALSE(t().search()->matches.empty());
        window->focus(t().focus_handle());
    }
    std::optional<term::SelectionRange> selection() { return t().emulator()->lock()->selection_range(); }
    std::string selected() { return t().emulator()->lock()->selection_text(); }
    std::optional<term::SelectionKind> kind() {
        auto s = t().emulator()->lock()->selection();
        return s ? std::optional(s->kind) : std::nullopt;
    }
    std::string lines(int n) {
        std::string s;
        for (int i = 1; i <= n; ++i) s += "printf 'line %d\\r\\n' " + std::to_string(i) + "\n";
        return s;
    }
};

TEST_F(Mouse, LayoutOfTheFixture) {
    open_recorder();
    EXPECT_EQ(t().layout().line_height, 20);
    EXPECT_EQ(t().rows(), 14u);  // (300 - 16) / 20
    EXPECT_GT(t().columns(), 20u);
}

TEST_F(Mouse, CellsAndGridPoints) {
    open_recorder(lines(40));
    const std::uint64_t last = t().columns() - 1;
    struct Case {
        ui::Point p;
        ReportCell cell;
        term::Side side;
    } cases[] = {
        {cell(0, 0, 0.2), {0, 0}, term::Side::Left},
        {cell(0, 0, 0.5), {0, 0}, term::Side::Right},
        {cell(3, 2, 0.49), {3, 2}, term::Side::Left},
        {{-50, -50}, {0, 0}, term::Side::Left},
        {cell(double(last), 13, 0.1), {last, 13}, term::Side::Left},
        {cell(double(last) + 1, 20, 0.1), {last, 13}, term::Side::Right},  // beyond the last column
        {{1e9f, 1e9f}, {last, 13}, term::Side::Right},
        {{std::numeric_limits<float>::quiet_NaN(), 10}, {0, 0}, term::Side::Left},
    };
    for (std::size_t back : {std::size_t(0), std::size_t(7)}) {
        feed("");
        t().emulator()->lock()->scroll_display(term::Scroll::bottom());
        t().emulator()->lock()->scroll_display(term::Scroll::by(int(back)));
        for (const auto& c : cases) {
            EXPECT_EQ(t().screen_cell_at(c.p), c.cell) << c.p.x << "," << c.p.y;
            const term::Anchor a = t().grid_point_at(c.p);
            EXPECT_EQ(a.point, (term::Point{std::int32_t(c.cell.row) - std::int32_t(back), std::uint16_t(c.cell.column)}))
                << c.p.x << "," << c.p.y << " back " << back;
            EXPECT_EQ(a.side, c.side) << c.p.x << "," << c.p.y;
        }
    }
}

TEST_F(Mouse, ReportsReachTheProgram) {
    open_recorder("printf '\\033[?1002h\\033[?1006h'");
    std::string want;
    // Press, a move inside the same cell (nothing), a move to the next, far outside, release.
    down(cell(0, 0));
    want += "\x1b[<0;1;1M";
    move(cell(0, 0, 0.9));
    move(cell(1, 0));
    want += "\x1b[<32;2;1M";
    move({-200, 900});  // every move of a reported press, wherever the pointer is, clamped
    want += "\x1b[<32;1;14M";
    up({-200, 900});
    want += "\x1b[<0;1;14m";
    EXPECT_FALSE(t().report_press_active());
    // Ctrl over no link is reported with its bit; middle and right too.
    pause();
    down(cell(2, 1), ui::MouseButton::Left, kCtrl);
    up(cell(2, 1), ui::MouseButton::Left, kCtrl);
    want += "\x1b[<16;3;2M\x1b[<16;3;2m";
    down(cell(4, 3), ui::MouseButton::Middle);
    up(cell(4, 3), ui::MouseButton::Middle);
    want += "\x1b[<1;5;4M\x1b[<1;5;4m";
    down(cell(5, 3), ui::MouseButton::Right);
    move(cell(6, 3));
    up(cell(6, 3), ui::MouseButton::Right);
    want += "\x1b[<2;6;4M\x1b[<34;7;4M\x1b[<2;7;4m";
    // Moves without a button: not in drag mode.
    move(cell(8, 5));
    move(cell(9, 5));
    // Shift selects instead, and nothing is sent.
    pause();
    down(cell(1, 1), ui::MouseButton::Left, kShift);
    EXPECT_TRUE(t().press_position());
    move(cell(4, 1), kShift);
    up(cell(4, 1), ui::MouseButton::Left, kShift);
    EXPECT_TRUE(selection());
    EXPECT_FALSE(t().report_press_active());
    down(cell(1, 1), ui::MouseButton::Right, kShift);  // middle and right only when reporting
    up(cell(1, 1), ui::MouseButton::Right, kShift);
    // All-motion mode: moves without a button, once per cell.
    feed("\x1b[?1003h");
    move(cell(2, 2));
    move(cell(2, 2, 0.8));
    move(cell(3, 2));
    want += "\x1b[<35;3;3M\x1b[<35;4;3M";
    move({-10, 200});  // outside the grid: not reported
    // The normal form: a right release is code 3.
    feed("\x1b[?1003l\x1b[?1006l\x1b[?1000h");
    pause();
    down(cell(0, 0), ui::MouseButton::Right);
    up(cell(0, 0), ui::MouseButton::Right);
    want += "\x1b[M\"!!\x1b[M#!!";
    expect_recorded(want);
}

TEST_F(Mouse, WheelLinesArrowsAndReports) {
    open_recorder(lines(60));
    const std::size_t h = history();
    ASSERT_GT(h, 30u);
    wheel(ui::ScrollDelta::pixels({0, 10}));
    EXPECT_EQ(offset(), 0u);
    wheel(ui::ScrollDelta::pixels({0, 10}));  // half a line twice: one line
    EXPECT_EQ(offset(), 1u);
    ASSERT_TRUE(t().last_scroll());
    wheel(ui::ScrollDelta::pixels({0, 10}));
    wheel(ui::ScrollDelta::pixels({0, 0}), kNone, ui::ScrollPhase::Started);  // a new gesture drops the half line
    EXPECT_EQ(t().wheel_remainder(), 0);
    wheel(ui::ScrollDelta::pixels({0, 10}));
    EXPECT_EQ(offset(), 1u);
    wheel(ui::ScrollDelta::pixels({0, 40}), kNone, ui::ScrollPhase::Ended);  // an end moves nothing
    EXPECT_EQ(offset(), 1u);
    wheel(ui::ScrollDelta::lines({0, -1}));
    wheel(ui::ScrollDelta::pixels({0, -10}));
    EXPECT_EQ(offset(), 0u);
    // The multiplier: one notch of one line is three.
    settings(R"(, "scroll_multiplier": 3)");
    wheel(ui::ScrollDelta::lines({0, 1}));
    EXPECT_EQ(offset(), 3u);
    wheel(ui::ScrollDelta::lines({0, 1e9f}));
    EXPECT_EQ(offset(), h);
    // Reports ignore it: one notch, one report; down is 65.
    feed("\x1b[?1000h\x1b[?1006h");
    wheel(ui::ScrollDelta::pixels({0, 0}), kNone, ui::ScrollPhase::Started);
    std::string want;
    wheel(ui::ScrollDelta::lines({0, 1}));
    wheel(ui::ScrollDelta::lines({0, -2}));
    want += "\x1b[<64;4;4M\x1b[<65;4;4M\x1b[<65;4;4M";
    EXPECT_EQ(offset(), h);
    // Shift scrolls the history while reporting (with the multiplier).
    wheel(ui::ScrollDelta::pixels({0, 0}), kShift, ui::ScrollPhase::Started);
    wheel(ui::ScrollDelta::lines({0, -1}), kShift);
    EXPECT_EQ(offset(), h - 3);
    // The alternate screen with alternate scroll: arrow keys in one write, capped at a screenful.
    feed("\x1b[?1000l\x1b[?1006l\x1b[?1049h\x1b[?1007h");
    settings("");
    wheel(ui::ScrollDelta::pixels({0, 0}), kNone, ui::ScrollPhase::Started);
    wheel(ui::ScrollDelta::lines({0, 2}));
    want += "\x1bOA\x1bOA";
    wheel(ui::ScrollDelta::lines({0, -1}));
    want += "\x1bOB";
    wheel(ui::ScrollDelta::lines({0, 2}), kShift);  // Shift: the history (none here)
    EXPECT_EQ(offset(), 0u);
    wheel(ui::ScrollDelta::pixels({0, -1e30f}));
    for (std::uint64_t i = 0; i < t().rows(); ++i) want += "\x1b" "OB";
    wheel(ui::ScrollDelta::lines({0, std::numeric_limits<float>::infinity()}));
    for (std::uint64_t i = 0; i < t().rows(); ++i) want += "\x1b" "OA";
    // Without alternate scroll the alternate screen just has no history to scroll.
    feed("\x1b[?1007l");
    wheel(ui::ScrollDelta::lines({0, 2}));
    // Wheel reports are capped too.
    feed("\x1b[?1000h\x1b[?1006h");
    wheel(ui::ScrollDelta::lines({0, 1e6f}));
    for (std::uint64_t i = 0; i < t().rows(); ++i) want += "\x1b[<64;4;4M";
    expect_recorded(want);
}

TEST_F(Mouse, ScrollBarThumbDragHoverAndFade) {
    open_recorder(lines(200));
    const std::size_t h = history();
    ASSERT_GT(h, 150u);
    const ui::Bounds b = t().layout().bounds;
    const float x = b.origin.x + b.size.width - 4;
    auto bar = [&] { return *scroll_bar(b, h, offset(), t().rows()); };
    const float track_top = b.origin.y + 8;
    // A press on the thumb keeps the grab: nothing moves.
    const ScrollBar at_rest = bar();
    down({x, track_top + at_rest.top + 5});
    ASSERT_TRUE(t().bar_grab());
    EXPECT_FLOAT_EQ(*t().bar_grab(), 5);
    EXPECT_EQ(offset(), 0u);
    EXPECT_TRUE(t().bar_held());
    // Dragging half way up shows the middle; above the track the oldest line, below the live screen.
    const float free = at_rest.track - at_rest.length;
    move({x, track_top + free / 2 + 5});
    EXPECT_EQ(offset(), h - std::size_t(std::llround(0.5 * double(h))));
    move({x + 300, -500});  // anywhere while the button is held
    EXPECT_EQ(offset(), h);
    move({x, b.origin.y + b.size.height + 500});
    EXPECT_EQ(offset(), 0u);
    move({x, -500});
    up({x, -500});
    EXPECT_FALSE(t().bar_grab());
    EXPECT_EQ(offset(), h);
    EXPECT_EQ(t().last_scroll(), app.now());
    EXPECT_FALSE(t().press_position());  // no selection began
    // A press elsewhere in the strip centres the thumb on the pointer: at the track's start
    // plus half a thumb, the top of the history.
    pause();
    t().emulator()->lock()->scroll_display(term::Scroll::bottom());
    down({x, track_top + at_rest.length / 2});
    EXPECT_FLOAT_EQ(*t().bar_grab(), at_rest.length / 2);
    EXPECT_EQ(offset(), h);
    up({x, track_top + at_rest.length / 2});
    // Hovering keeps it; leaving stamps the scroll, so it stays another second.
    pause();
    move({x, track_top + 50});
    EXPECT_TRUE(t().bar_hovered());
    clock.advance_ms(5000);
    move({x - 100, track_top + 50});
    EXPECT_FALSE(t().bar_hovered());
    EXPECT_EQ(t().last_scroll(), app.now());
    // The fade: one redraw a second after the last scroll.
    app.foreground().run_until_idle();
    const int before = redraws;
    clock.advance_ms(999);
    app.foreground().run_until_idle();
    EXPECT_EQ(redraws, before);
    clock.advance_ms(1);
    app.foreground().run_until_idle();
    EXPECT_EQ(redraws, before + 1);
    // The view gone while the fade waits: nothing happens.
    move({x, track_top + 50});
    move({x - 100, track_top + 50});
    window.reset();
    watch.reset();
    term.reset();
    clock.advance_ms(2000);
    app.foreground().run_until_idle();
}

TEST_F(Mouse, NoBarWithoutHistoryOrWithAFlatTrack) {
    open_recorder();
    const ui::Bounds b = t().layout().bounds;
    const ui::Point edge{b.origin.x + b.size.width - 4, b.origin.y + 40};
    down(edge);  // no history: the press selects
    EXPECT_TRUE(t().press_position());
    EXPECT_FALSE(t().bar_grab());
    up(edge);
    // A track of 0 has no strip: the press at the edge selects too.
    feed(std::string(40, '\n'));
    ASSERT_GT(history(), 0u);
    pause();
    const float cw = t().layout().cell_width;
    term->update(app, [&](Terminal& v, ui::Context<Terminal>& cx) {
        v.resize_terminal({{{0, 0}, {500, 16}}, {8, 8}, {8, 8}, cw, 20}, v.columns(), v.rows());
        v.mouse_press({ui::MouseButton::Left, {496, 8}, {}, 1}, *window, cx);
    });
    EXPECT_FALSE(t().bar_grab());
    EXPECT_TRUE(t().press_position());
}

TEST_F(Mouse, LinksWithCtrlAndPlainClicksOnHyperlinks) {
    open_recorder();
    feed("\x1b[3;1Hsee https://example.com/a or \x1b]8;;https://example.com/osc\x1b\\here\x1b]8;;\x1b\\ ok");
    const ui::Point url = cell(6, 2), osc = cell(30, 2), plain = cell(1, 2);
    // Ctrl press on a link: kept for the release, no redraw, no selection.
    int before = redraws;
    window->mouse_down(url, ui::MouseButton::Left, kCtrl);
    app.foreground().run_until_idle();
    EXPECT_EQ(redraws, before);
    ASSERT_TRUE(t().pressed_link());
    EXPECT_FALSE(t().press_position());
    up(cell(10, 2), ui::MouseButton::Left, kCtrl);  // the same link further on
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a"}));
    EXPECT_FALSE(t().pressed_link());
    pause();
    down(url, ui::MouseButton::Left, kCtrl);
    up(osc, ui::MouseButton::Left, kCtrl);  // released over another link
    EXPECT_EQ(opened.size(), 1u);
    // A plain click on a hyperlink opens it at the release; Shift+click, a drag or a URL without
    // one do not.
    pause();
    down(osc);
    EXPECT_EQ(opened.size(), 1u);
    up(osc);
    EXPECT_EQ(opened.back(), "https://example.com/osc");
    pause();
    click(osc, kShift);
    pause();
    click(url);
    pause();
    down(plain);
    move(osc);
    up(osc);
    EXPECT_EQ(opened.size(), 2u);
    // Hover with Ctrl follows the pointer; pressing Ctrl over a resting pointer underlines.
    pause();
    move(url, kCtrl);
    ASSERT_TRUE(t().hovered_link());
    EXPECT_EQ(std::get<UrlTarget>(t().hovered_link()->target).url, "https://example.com/a");
    move(osc, kCtrl);
    EXPECT_EQ(std::get<UrlTarget>(t().hovered_link()->target).url, "https://example.com/osc");
    move(cell(40, 6), kCtrl);
    EXPECT_FALSE(t().hovered_link());
    move(url);
    EXPECT_FALSE(t().hovered_link());
    window->modifiers_changed(kCtrl);
    window->draw();
    ASSERT_TRUE(t().hovered_link());
    EXPECT_EQ(window->cursor(), ui::Cursor::PointingHand);
    window->modifiers_changed(kNone);
    window->draw();
    EXPECT_FALSE(t().hovered_link());
}

TEST_F(Mouse, FileHyperlinksNeverReachTheOpenerAndHoverShowsTargets) {
    // What a program links may not be what its text says: a desktop entry, a script, a folder.
    nbtest::write_text(work / "notes.txt", "notes\n");
    nbtest::write_text(work / "x.desktop", "[Desktop Entry]\nExec=touch pwned\n");
    nbtest::write_text(work / "run.sh", "#!/bin/sh\ntouch pwned\n");
    ::chmod((work / "run.sh").c_str(), 0755);
    open_recorder();
    std::vector<std::string> paths;
    auto sub = app.subscribe<TerminalEvent>(term->id(), [&](const TerminalEvent& e, ui::App&) {
        if (auto* p = std::get_if<TerminalOpenPath>(&e)) paths.push_back(p->path);
    });
    const std::string dir = work.path().string();
    auto row = [&](int r, const std::string& uri, const std::string& text) {
        feed(fmt::format("\x1b[{};1H\x1b]8;;{}\x1b\\{}\x1b]8;;\x1b\\", r + 1, uri, text));
    };
    row(0, "file://" + dir + "/x.desktop", "Read the docs");
    row(1, "file://" + dir + "/run.sh", "Read the docs");
    row(2, "file://" + dir, "Read the docs");
    row(3, "file://" + dir + "/notes.txt", "Read the notes");
    row(4, "https://example.com/real", "Read the docs");
    row(5, "file://" + dir + "/x.desktop", "https://example.com/docs");
    for (int r = 0; r < 6; ++r) {
        pause();
        click(cell(2, r));
        pause();
        down(cell(2, r), ui::MouseButton::Left, kCtrl);
        up(cell(2, r), ui::MouseButton::Left, kCtrl);
    }
    // Only the web link reached the opener; only the plain file opened, in the reader.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/real", "https://example.com/real"}));
    EXPECT_EQ(paths, (std::vector<std::string>{dir + "/notes.txt", dir + "/notes.txt"}));

    // Hovering a program's link shows where it goes, with or without Ctrl; the text plain elsewhere.
    pause();
    move(cell(3, 5));
    EXPECT_EQ(t().hovered_target(), "file://" + dir + "/x.desktop");
    move(cell(3, 4), kCtrl);
    EXPECT_EQ(t().hovered_target(), "https://example.com/real");
    move(cell(40, 7));
    EXPECT_EQ(t().hovered_target(), "");
}

TEST_F(Mouse, ClicksSelectCharactersWordsAndLines) {
    open_recorder("printf 'alpha beta gamma\\r\\nsecond line here\\r\\n'");
    // 2 px from the press selects nothing, 2.1 px starts the drag.
    down(cell(0, 0, 0.1));
    move(cell(0, 0, 0.1) + ui::Point{2, 0});
    EXPECT_FALSE(t().selection_dragged());
    EXPECT_EQ(selected(), "");
    move(cell(0, 0, 0.1) + ui::Point{0, 2.1f});
    EXPECT_TRUE(t().selection_dragged());
    move(cell(4, 0, 0.9));
    EXPECT_EQ(selected(), "alpha");
    up(cell(4, 0, 0.9));
    EXPECT_FALSE(t().press_position());
    // A click clears it.
    pause();
    click(cell(8, 1));
    EXPECT_FALSE(selection());
    // Double click a word, triple the line, a fourth changes nothing.
    pause();
    click(cell(7, 0));
    click(cell(7, 0));
    EXPECT_EQ(selected(), "beta");
    EXPECT_EQ(kind(), term::SelectionKind::Semantic);
    click(cell(7, 0));
    EXPECT_EQ(selected(), "alpha beta gamma");
    click(cell(7, 0));
    EXPECT_EQ(selected(), "alpha beta gamma");
    // Shift+click extends and keeps the kind: after a double click, word by word.
    pause();
    click(cell(1, 0));
    click(cell(1, 0));
    pause();
    click(cell(8, 1), kShift);
    EXPECT_EQ(kind(), term::SelectionKind::Semantic);
    EXPECT_EQ(selected(), "alpha beta gamma\nsecond line");
    // A Shift press without a selection is a plain click.
    pause();
    click(cell(3, 1));
    t().emulator()->lock()->clear_selection();
    pause();
    click(cell(3, 1), kShift);
    EXPECT_EQ(kind(), term::SelectionKind::Simple);
    EXPECT_EQ(selected(), "");
    // Past the last column: the last cell is in.
    pause();
    feed("\x1b[5;1H" + std::string(t().columns(), 'x'));
    down(cell(double(t().columns()) - 2, 4, 0.1));
    move(cell(double(t().columns()) + 30, 4));
    up(cell(double(t().columns()) + 30, 4));
    EXPECT_EQ(selected(), "xx");
}

TEST_F(Mouse, CopyOnSelect) {
    settings(R"(, "copy_on_select": true)");
    open_recorder("printf 'alpha beta gamma\\r\\n'");
    ui::clipboard(app).write_text("before");
    auto clip = [&] { return ui::clipboard(app).read_text().value_or(""); };
    click(cell(7, 0));
    click(cell(7, 0));  // a double click without a move: no copy
    EXPECT_EQ(clip(), "before");
    pause();
    click(cell(2, 0));  // a plain click leaves it
    EXPECT_EQ(clip(), "before");
    down(cell(0, 0, 0.1));
    move(cell(4, 0, 0.9));
    EXPECT_EQ(clip(), "before");  // at the release, not during the drag
    up(cell(4, 0, 0.9));
    EXPECT_EQ(clip(), "alpha");
    pause();
    click(cell(9, 0, 0.9), kShift);  // a Shift press copies
    EXPECT_EQ(clip(), "alpha beta");
    ui::clipboard(app).write_text("kept");
    window->dispatch_action(shell::actions::terminal::SelectAll{});
    EXPECT_EQ(clip(), "kept");
    // Off: nothing is copied.
    settings("");
    pause();
    down(cell(0, 0, 0.1));
    move(cell(10, 0, 0.9));
    up(cell(10, 0, 0.9));
    EXPECT_EQ(clip(), "kept");
}

// A finished selection (drag, word, line) is the primary selection; a middle click pastes it as
// the clipboard is pasted, bracketed and without ESC when the program asked for it.
TEST_F(Mouse, PrimarySelectionAndMiddleClickPaste) {
    open_recorder("printf 'alpha beta gamma\\r\\n'");
    ui::Clipboard& clip = ui::clipboard(app);
    clip.write_text("clipboard");
    auto primary = [&] { return clip.read_primary().value_or(""); };
    down(cell(0, 0, 0.1));
    move(cell(4, 0, 0.9));
    EXPECT_EQ(primary(), "");  // at the release
    up(cell(4, 0, 0.9));
    EXPECT_EQ(primary(), "alpha");
    pause();
    click(cell(7, 0));
    click(cell(7, 0));
    EXPECT_EQ(primary(), "beta");
    click(cell(7, 0));
    EXPECT_EQ(primary(), "alpha beta gamma");
    pause();
    click(cell(2, 3));  // a plain click leaves it
    EXPECT_EQ(primary(), "alpha beta gamma");
    EXPECT_EQ(clip.read_text(), "clipboard");  // copy-on-select is off
    // The middle click pastes it; in bracketed mode marked and without ESC.
    clip.write_primary("one\ntwo");
    down(cell(3, 3), ui::MouseButton::Middle);
    up(cell(3, 3), ui::MouseButton::Middle);
    feed("\x1b[?2004h");
    clip.write_primary("x\x1b[201~y");
    down(cell(3, 3), ui::MouseButton::Middle);
    up(cell(3, 3), ui::MouseButton::Middle);
    expect_recorded("one\rtwo\x1b[200~x[201~y\x1b[201~");
}

TEST_F(Mouse, DragPastAnEdgeScrollsEveryTick) {
    open_recorder(lines(100));
    const std::size_t h = history();
    ASSERT_GT(h, 40u);
    const ui::Bounds b = t().layout().bounds;
    auto tick = [&] {
        clock.advance_ms(15);
        app.foreground().run_until_idle();
    };
    down(cell(3, 5));
    move(cell(3, 2));
    EXPECT_FALSE(t().autoscrolling());
    move({cell(3, 0).x, b.origin.y - 40});  // 40 px above with 20 px lines: 3 lines a tick
    ASSERT_TRUE(t().autoscrolling());
    EXPECT_EQ(offset(), 0u);
    clock.advance_ms(14);
    app.foreground().run_until_idle();
    EXPECT_EQ(offset(), 0u);
    clock.advance_ms(1);
    app.foreground().run_until_idle();
    EXPECT_EQ(offset(), 3u);
    tick();
    EXPECT_EQ(offset(), 6u);
    // The selection grows with the text scrolling in: its start is the top visible line.
    ASSERT_TRUE(selection());
    EXPECT_EQ(selection()->start.line, -6);
    // Back over the grid the ticks go on without scrolling; the release stops them.
    move(cell(3, 6));
    tick();
    tick();
    EXPECT_EQ(offset(), 6u);
    EXPECT_TRUE(t().autoscrolling());
    move({cell(3, 0).x, b.origin.y + b.size.height + 10});  // 10 px below: one line down a tick
    tick();
    EXPECT_EQ(offset(), 5u);
    up({cell(3, 0).x, b.origin.y + b.size.height + 10});
    EXPECT_FALSE(t().autoscrolling());
    tick();
    tick();
    EXPECT_EQ(offset(), 5u);
    // No drag scrolling in the alternate screen.
    feed("\x1b[?1049h");
    pause();
    down(cell(3, 5));
    move({cell(3, 0).x, b.origin.y - 40});
    EXPECT_FALSE(t().autoscrolling());
    tick();
    EXPECT_EQ(offset(), 0u);
    up({cell(3, 0).x, b.origin.y - 40});
    // The view gone while a tick waits.
    feed("\x1b[?1049l");
    pause();
    down(cell(3, 5));
    move({cell(3, 0).x, b.origin.y - 40});
    ASSERT_TRUE(t().autoscrolling());
    window.reset();
    watch.reset();
    term.reset();
    tick();
}

// Clicks, drags and search jumps on scrolled-back rows while another thread writes output that
// clears the history (as `clear` does: ESC[H ESC[2J ESC[3J every tenth write): every view point
// turned into a core line is checked under the hold that reads it. Run under ASan in the suite.
TEST_F(Mouse, ClicksOnHistoryThatOutputClearsMeanwhile) {
    open_recorder(lines(40));
    edit_search("line");
    auto emulator = t().emulator();
    std::atomic<bool> done{false};
    std::atomic<int> feeds{0};
    std::thread writer([&] {
        std::string sixty;
        for (int i = 0; i < 60; ++i) sixty += "line " + std::to_string(i) + "\r\n";
        for (int n = 0; !done.load(); ++n) {
            emulator->lock()->feed(n % 10 == 9 ? "\x1b[H\x1b[2J\x1b[3J" + sixty : sixty);
            ++feeds;
        }
    });
    auto scroll_back = [&] { emulator->lock()->scroll_display(term::Scroll::by(8)); };
    for (int i = 0; i < 3000; ++i) {
        scroll_back();
        const ui::Point p = cell(2 + i % 5, i % 13);
        switch (i % 5) {
        case 0:  // a plain click
            clock.advance_ms(2000);
            window->mouse_down(p, ui::MouseButton::Left, kNone);
            scroll_back();
            window->mouse_up(p, ui::MouseButton::Left, kNone);
            break;
        case 1:  // double and triple clicks
            for (int k = 0; k < 3; ++k) {
                window->mouse_down(p, ui::MouseButton::Left, kNone);
                scroll_back();
                window->mouse_up(p, ui::MouseButton::Left, kNone);
            }
            break;
        case 2:  // a drag
            clock.advance_ms(2000);
            window->mouse_down(p, ui::MouseButton::Left, kNone);
            window->mouse_move(cell(8, 12 - i % 13), kNone);
            scroll_back();
            window->mouse_move(cell(1, i % 7), kNone);
            window->mouse_up(cell(1, i % 7), ui::MouseButton::Left, kNone);
            break;
        case 3:  // Ctrl over a link target and a press on it
            window->mouse_down(p, ui::MouseButton::Left, kCtrl);
            window->mouse_up(p, ui::MouseButton::Left, kCtrl);
            break;
        case 4:  // a jump to a match whose line the output may have dropped
            term->update(app, [&](Terminal& v, ui::Context<Terminal>& cx) { step_match(v, i % 2 == 0, cx); });
            break;
        }
        if (i % 100 == 0) {
            app.foreground().run_ready();
            window->draw();
        }
    }
    done = true;
    writer.join();
    EXPECT_GT(feeds.load(), 0);
}

}  // namespace
}  // namespace terminal
