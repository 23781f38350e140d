// The terminal view over the real core: the event pump on a fake clock, the batch handler's
// replies, focus reports, resizes and typed text, received byte for byte by a recording program
// in a real pty.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/shell/theme.hpp"
#include "app/terminal/terminal.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/tests/support/run_until.hpp"
#include "ui/text_input/text_input.hpp"
#include "ui/window/window.hpp"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- the pump, fed straight into its channel ----

class Pump : public ::testing::Test {
protected:
    base::FakeClock clock;
    ui::App app{clock, 1};
    std::shared_ptr<ChannelListener> listener;
    std::optional<ui::Entity<Terminal>> term;
    std::vector<std::string> titles;  // the title at each re-render
    ui::Subscription watch;

    void SetUp() override {
        auto [tx, rx] = ui::Channel<term::Event>::create();
        listener = std::make_shared<ChannelListener>(std::move(tx));
        auto emulator = std::make_shared<term::FairLock<term::Emulator>>(term::Config{}, listener.get());
        term = app.new_entity<Terminal>([&](ui::Context<Terminal>& cx) {
            return Terminal(emulator, term::PtyInput{}, std::move(rx), listener, cx);
        });
        watch = app.observe(term->id(), [this](ui::App& a) { titles.push_back(term->read(a).title()); });
    }
    void send_titles(int from, int to) {
        for (int i = from; i < to; ++i) listener->send(term::TitleSet{std::to_string(i)});
    }
    // As for a terminal on screen: its grid was drawn after each re-render (while it is there).
    void run() {
        if (term) term->update(app, [](Terminal& t, ui::Context<Terminal>&) { t.note_drawn(); });
        app.foreground().run_until_idle();
    }
    void advance(int ms) {
        clock.advance_ms(std::uint64_t(ms));
        run();
    }
};

// Not drawn (not shown): output re-renders it at most every kHiddenRefresh; a title at once.
TEST_F(Pump, TerminalNotDrawnReRendersForOutputAtMostEveryRefresh) {
    auto handle = [&] { app.foreground().run_until_idle(); };
    auto pass = [&](auto d) {
        clock.advance_ms(std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
        handle();
    };
    listener->send(term::Wakeup{});
    handle();
    EXPECT_EQ(titles.size(), 1u);  // drawn before it: at once
    for (int i = 0; i < 20; ++i) {
        listener->send(term::Wakeup{});
        pass(5ms);
    }
    EXPECT_EQ(titles.size(), 1u);
    pass(kHiddenRefresh);
    EXPECT_EQ(titles.size(), 2u);
    send_titles(0, 1);
    handle();
    pass(5ms);
    EXPECT_EQ(titles, (std::vector<std::string>{"", "", "0"}));
    // Drawn again: output re-renders it at once.
    run();
    listener->send(term::Wakeup{});
    pass(5ms);
    EXPECT_EQ(titles.size(), 4u);
}

TEST_F(Pump, FirstEventAfterQuietIsHandledAtOnce) {
    send_titles(0, 1);
    run();
    EXPECT_EQ(titles, (std::vector<std::string>{"0"}));
    // The window it opened ends empty: the next event is handled at once again.
    advance(4);
    send_titles(1, 2);
    run();
    EXPECT_EQ(titles, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(listener->undelivered(), 0u);
}

TEST_F(Pump, BurstGoesInBatchesOfAHundred) {
    send_titles(0, 250);
    run();
    // 1 at once, then two full batches; the last 49 wait for their window.
    EXPECT_EQ(titles, (std::vector<std::string>{"0", "100", "200"}));
    advance(3);
    EXPECT_EQ(titles.size(), 3u);
    advance(1);
    EXPECT_EQ(titles, (std::vector<std::string>{"0", "100", "200", "249"}));
    advance(4);
    EXPECT_EQ(titles.size(), 4u);
    EXPECT_EQ(listener->undelivered(), 0u);
}

TEST_F(Pump, WindowEndingFirstGivesSmallerBatches) {
    send_titles(0, 31);
    run();
    advance(4);
    send_titles(31, 41);
    run();
    advance(4);
    EXPECT_EQ(titles, (std::vector<std::string>{"0", "30", "40"}));
}

TEST_F(Pump, WakeupsAloneGiveOneUpdatePerWindow) {
    listener->send(term::Wakeup{});
    run();
    EXPECT_EQ(titles.size(), 1u);
    for (int window = 0; window < 3; ++window) {
        for (int i = 0; i < 50; ++i) listener->send(term::Wakeup{});
        run();
        EXPECT_EQ(titles.size(), std::size_t(1 + window));
        advance(4);
        EXPECT_EQ(titles.size(), std::size_t(2 + window));
    }
    // A window without anything ends the gathering.
    advance(4);
    advance(4);
    EXPECT_EQ(titles.size(), 4u);
    listener->send(term::Wakeup{});
    run();
    EXPECT_EQ(titles.size(), 5u);
}

// A wake-up reaches the channel only when none is on its way or gathered: a flood of output
// wakes the UI thread once a batch, not once a read. Other events always go through.
TEST_F(Pump, WakeupsAreSentOnceUntilTheirBatchIsHandled) {
    for (int i = 0; i < 50; ++i) listener->send(term::Wakeup{});
    EXPECT_EQ(listener->undelivered(), 1u);
    run();
    EXPECT_EQ(titles.size(), 1u);
    // Handled: the next one goes through, and once gathered it holds back the rest.
    for (int i = 0; i < 50; ++i) listener->send(term::Wakeup{});
    EXPECT_EQ(listener->undelivered(), 1u);
    run();
    EXPECT_EQ(listener->undelivered(), 0u);
    for (int i = 0; i < 50; ++i) listener->send(term::Wakeup{});
    send_titles(0, 2);
    EXPECT_EQ(listener->undelivered(), 2u);
    run();
    advance(4);
    EXPECT_EQ(titles, (std::vector<std::string>{"", "1"}));
    listener->send(term::Wakeup{});
    EXPECT_EQ(listener->undelivered(), 1u);
}

TEST_F(Pump, DroppedTerminalEndsQuietly) {
    send_titles(0, 5);
    run();
    watch.reset();
    term.reset();  // the only handle: the view, its pump and the receiver go
    listener->send(term::TitleSet{"late"});
    listener->send(term::Wakeup{});
    advance(4);
    advance(4);
    EXPECT_EQ(listener->undelivered(), 0u);
}

TEST_F(Pump, DroppedInsideItsOwnBatch) {
    // The project closes the slot while the pump's update runs: the pump must outlive that update.
    auto sub = app.subscribe<TerminalEvent>(term->id(), [this](const TerminalEvent&, ui::App&) {
        watch.reset();
        term.reset();
    });
    listener->send(term::ChildExit{0});
    listener->send(term::Exit{});
    run();
    advance(4);
    EXPECT_FALSE(term);
}

// ---- a real terminal with a recording program ----

class View : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-term-view"};
    ui::App app{base::system_clock(), 2};
    std::optional<ui::Entity<Terminal>> term;
    fs::path out = work / "out.bin";

    void TearDown() override {
        term.reset();
        app.foreground().run_until_idle();
    }

    // Runs `body` in the terminal through /bin/sh, in the work folder.
    void open(const std::string& body) {
        fs::path script = work / "program";
        nbtest::write_text(script, "#!/bin/sh\ncd '" + work.path().string() + "'\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
        auto t = open_terminal(app, {.folder = work.path(), .hive = work / "hive", .setting = script.string()});
        ASSERT_TRUE(t) << t.error().message();
        term = std::move(*t);
    }
    // Waits in raw mode for the file "go", runs `before`, then records what it receives.
    void open_recorder(const std::string& before = "") {
        open("stty raw -echo\n: > ready\nwhile [ ! -e go ]; do sleep 0.02; done\n" + before +
             "\n: > started\nexec cat > out.bin");
        ASSERT_TRUE(run_until([&] { return fs::exists(work / "ready"); }));
    }
    void go() {
        nbtest::write_text(work / "go", "");
        ASSERT_TRUE(run_until([&] { return fs::exists(work / "started"); }));
    }
    template <class P>
    bool run_until(P pred, std::chrono::seconds limit = 30s) {
        return uitest::run_until(app, pred, limit);
    }
    std::string recorded() { return fs::exists(out) ? nbtest::read_text(out) : std::string(); }
    // Waits until the recording holds `want`, and fails with what it holds.
    void expect_recorded(const std::string& want) {
        EXPECT_TRUE(run_until([&] { return recorded().size() >= want.size(); }, 10s));
        EXPECT_EQ(recorded(), want);
    }
    template <class F>
    void edit(F fn) {
        term->update(app, [&](Terminal& t, ui::Context<Terminal>& cx) { fn(t, cx); });
    }
    const Terminal& t() { return term->read(app); }
    void feed(std::string_view bytes) { t().emulator()->lock()->feed(bytes); }
    void handle(std::vector<term::Event> batch) {
        edit([&](Terminal& t, auto& cx) { t.handle_terminal_events(batch, cx); });
    }
};

class Dark {
public:
    explicit Dark(bool dark) : env_(std::in_place, "BEES_APPEARANCE", dark ? "dark" : "light") {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }
    ~Dark() {
        env_.reset();
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }

private:
    std::optional<nbtest::ScopedEnv> env_;
};

std::string rgb_reply(term::Rgb c) { return fmt::format("{},{},{};", c.r, c.g, c.b); }

TEST_F(View, BatchHandlerTable) {
    open_recorder();
    go();
    // The program's own palette is never the answer.
    feed("\x1b]4;196;rgb:12/34/56\x07\x1b]10;#000000\x07");
    auto color = [](std::uint16_t i) {
        return term::Event(term::ColorQuery{i, [](term::Rgb c) { return rgb_reply(c); }});
    };
    struct ColorCase {
        std::uint16_t index;
        term::Rgb light, dark;
    } colors[] = {
        {16, {0, 0, 0}, {0, 0, 0}},
        {231, {255, 255, 255}, {255, 255, 255}},
        {196, {255, 0, 0}, {255, 0, 0}},
        {232, {8, 8, 8}, {8, 8, 8}},
        {255, {238, 238, 238}, {238, 238, 238}},
        {1, {193, 51, 47}, {239, 103, 92}},
        {256, {26, 21, 15}, {248, 245, 241}},
        {257, {255, 253, 251}, {30, 29, 26}},
        {258, {226, 165, 32}, {248, 186, 63}},
        {267, {26, 21, 15}, {248, 245, 241}},
        {268, {226, 165, 32}, {248, 186, 63}},
    };
    std::string want;
    for (bool dark : {false, true}) {
        Dark appearance(dark);
        for (const auto& c : colors) {
            handle({color(c.index)});
            want += rgb_reply(dark ? c.dark : c.light);
        }
    }
    expect_recorded(want);

    // Size answers: rows and columns as resized, pixels clamped and truncated.
    auto size_query = term::Event(term::TextAreaSizeQuery{[](term::WindowSize w) {
        return fmt::format("{}x{}@{}x{};", w.columns, w.rows, w.cell_width, w.cell_height);
    }});
    edit([](Terminal& t, auto&) { t.resize_terminal({.cell_width = 1e9f, .line_height = -3}, 120, 40); });
    handle({std::move(size_query)});
    want += "120x40@65535x0;";
    edit([](Terminal& t, auto&) { t.resize_terminal({.cell_width = 8.4f, .line_height = 18.5f}, 120, 40); });
    handle({term::TextAreaSizeQuery{[](term::WindowSize w) {
        return fmt::format("{}x{}@{}x{};", w.columns, w.rows, w.cell_width, w.cell_height);
    }}});
    want += "120x40@8x18;";
    // Writes go out unchanged; the clipboard is never read out.
    ui::clipboard(app).write_text("secret password");
    handle({term::PtyWrite{std::string("\x1b[?6c\0x", 7)},
            term::ClipboardLoad{term::ClipboardKind::Clipboard, [](std::string_view text) { return "[" + std::string(text) + "]"; }},
            term::ClipboardLoad{term::ClipboardKind::Selection, [](std::string_view text) { return "<" + std::string(text) + ">"; }}});
    want += std::string("\x1b[?6c\0x", 7) + "[]<>";
    expect_recorded(want);
    EXPECT_EQ(ui::clipboard(app).read_text(), "secret password");

    // Titles, clipboard stores of both kinds, the ignored kinds and the exits.
    int exits = 0;
    std::vector<std::optional<int>> statuses;
    auto sub = app.subscribe<TerminalEvent>(term->id(), [&](const TerminalEvent& e, ui::App&) {
        ++exits;
        statuses.push_back(std::get<TerminalExited>(e).status);
    });
    handle({term::TitleSet{"build"}});
    EXPECT_EQ(t().title(), "build");
    handle({term::TitleSet{"one"}, term::TitleReset{}});
    EXPECT_EQ(t().title(), "");
    handle({term::ClipboardStore{term::ClipboardKind::Clipboard, "from c"}});
    EXPECT_EQ(ui::clipboard(app).read_text(), "from c");
    handle({term::ClipboardStore{term::ClipboardKind::Selection, "from p"}});
    EXPECT_EQ(ui::clipboard(app).read_text(), "from p");
    handle({term::Wakeup{}, term::Bell{}, term::CursorBlinkingChange{true}, term::TitleSet{"kept"}});
    EXPECT_EQ(t().title(), "kept");
    EXPECT_EQ(exits, 0);
    handle({term::ChildExit{3}});
    handle({term::Exit{}});
    EXPECT_EQ(exits, 2);
    EXPECT_EQ(statuses, (std::vector<std::optional<int>>{3, 3}));
    EXPECT_TRUE(t().exited());
    // Nothing more reached the program.
    app.foreground().run_until_idle();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorded(), want);
}

TEST_F(View, RepliesAndFocusReportsThroughThePty) {
    open_recorder(
        "printf '\\033]4;196;?\\007\\033]11;?\\033\\\\\\033[14t\\033]52;c;?\\007\\033]2;probe\\007\\033[?1004h'");
    ui::Window window(app, ui::WindowOptions{{400, 300}}, *term);
    window.draw();
    // Without focus reporting, focus changes send nothing.
    window.focus(t().focus_handle());
    EXPECT_TRUE(t().focused());
    window.blur();
    EXPECT_FALSE(t().focused());
    edit([](Terminal& t, auto&) { t.resize_terminal({.cell_width = 8.4f, .line_height = 18.5f}, 100, 30); });
    ui::clipboard(app).write_text("do not tell");
    go();
    ASSERT_TRUE(run_until([&] { return t().title() == "probe"; }));
    EXPECT_TRUE(run_until([&] { return t().emulator()->lock()->modes().focus_events; }));
    std::string want = "\x1b]4;196;rgb:ffff/0000/0000\x07"
                       "\x1b]11;rgb:ffff/fdfd/fbfb\x1b\\"
                       "\x1b[4;540;800t"
                       "\x1b]52;c;\x07";
    expect_recorded(want);
    // Twice in, twice out; the same state again sends nothing.
    edit([](Terminal& t, auto&) { t.set_hovered_link(Link{UrlTarget{"https://example.com"}, {0, 0}, {0, 18}}); });
    window.focus(t().focus_handle());
    window.focus(t().focus_handle());
    EXPECT_TRUE(t().hovered_link());
    window.blur();
    EXPECT_FALSE(t().hovered_link());
    edit([](Terminal& t, auto& cx) { t.set_focused(false, cx); });
    expect_recorded(want + "\x1b[I\x1b[O");
}

TEST_F(View, DarkBackgroundAnswer) {
    Dark dark(true);
    open_recorder("printf '\\033]11;?\\007\\033]10;?\\007\\033]12;?\\007'");
    go();
    expect_recorded("\x1b]11;rgb:1e1e/1d1d/1a1a\x07\x1b]10;rgb:f8f8/f5f5/f1f1\x07\x1b]12;rgb:f8f8/baba/3f3f\x07");
}

TEST_F(View, WriteScrollsToBottomAndClearsSelection) {
    open_recorder();
    go();
    std::string lines;
    for (int i = 0; i < 60; ++i) lines += std::to_string(i) + "\r\n";
    feed(lines);
    {
        auto e = t().emulator()->lock();
        e->scroll_display(term::Scroll::top());
        e->set_selection(term::SelectionKind::Simple, term::Anchor{{-3, 0}, term::Side::Left},
                         term::Anchor{{-2, 1}, term::Side::Right});
        ASSERT_GT(e->display_offset(), 0u);
        ASSERT_TRUE(e->selection());
    }
    edit([](Terminal& t, auto& cx) { t.write_to_pty("typed", cx); });
    {
        auto e = t().emulator()->lock();
        EXPECT_EQ(e->display_offset(), 0u);
        EXPECT_FALSE(e->selection());
    }
    // Replies leave both alone.
    {
        auto e = t().emulator()->lock();
        e->scroll_display(term::Scroll::by(5));
    }
    handle({term::PtyWrite{"!"}});
    EXPECT_EQ(t().emulator()->lock()->display_offset(), 5u);
    expect_recorded("typed!");
}

TEST_F(View, ResizeClampsAndSendsOnlyChanges) {
    open_recorder("stty size > size.txt");
    GridLayout first{.bounds = {{0, 0}, {10, 10}}, .text_origin = {3, 4}, .cell_width = 8, .line_height = 16};
    edit([&](Terminal& t, auto&) { t.resize_terminal(first, 0, 0); });
    EXPECT_EQ(t().columns(), 2u);
    EXPECT_EQ(t().rows(), 1u);
    EXPECT_EQ(t().layout().ime_anchor, (ui::Point{3, 4}));
    {
        auto e = t().emulator()->lock();
        EXPECT_EQ(e->columns(), 2);
        EXPECT_EQ(e->screen_lines(), 1);
        e->resize(50, 10);  // moved behind the view's back: the same size again must not resize
    }
    GridLayout second = first;
    second.text_origin = {5, 6};
    edit([&](Terminal& t, auto&) {
        t.store_ime_anchor({40, 50});
        t.resize_terminal(second, 2, 1);
    });
    EXPECT_EQ(t().layout().text_origin, (ui::Point{5, 6}));
    EXPECT_EQ(t().layout().ime_anchor, (ui::Point{5, 6}));
    EXPECT_EQ(t().emulator()->lock()->columns(), 50);
    edit([](Terminal& t, auto&) { t.store_ime_anchor({40, 50}); });
    EXPECT_EQ(t().layout().ime_anchor, (ui::Point{40, 50}));
    go();
    ASSERT_TRUE(run_until([&] { return fs::exists(work / "size.txt") && !nbtest::read_text(work / "size.txt").empty(); }));
    EXPECT_EQ(nbtest::read_text(work / "size.txt"), "1 2\n");
    // Sizes past the core's grid (a tiny font in a tall window) are clamped to it, never wrapped:
    // the view, the core and the pty agree on one grid.
    for (auto [columns, rows] : {std::pair<std::uint64_t, std::uint64_t>{70000, 1ull << 40}, {5000, 1184}}) {
        edit([&](Terminal& t, auto&) { t.resize_terminal(first, columns, rows); });
        EXPECT_EQ(t().columns(), term::kMaxColumns);
        EXPECT_EQ(t().rows(), term::kMaxRows);
        auto e = t().emulator()->lock();
        EXPECT_EQ(e->columns(), term::kMaxColumns);
        EXPECT_EQ(e->screen_lines(), term::kMaxRows);
    }
}

TEST_F(View, MentionsAndTextInput) {
    open_recorder();
    go();
    struct Case {
        std::string path;
        bool written;
        std::string bytes;
    } cases[] = {
        {"src/main.rs", true, "@src/main.rs "},
        {"My Docs/a b.txt", true, "@\"My Docs/a b.txt\" "},
        {"evil\nrm -rf ~", false, ""},
        {"tab\there", false, ""},
        {"del\x7f", false, ""},
    };
    std::string want;
    for (const auto& c : cases) {
        bool written = false;
        edit([&](Terminal& t, auto& cx) { written = mention_in_terminal(t, c.path, cx); });
        EXPECT_EQ(written, c.written) << c.path;
        want += c.bytes;
    }
    edit([](Terminal& t, auto& cx) { t.set_composition("にほ", cx); });
    EXPECT_EQ(t().composition(), "にほ");
    edit([](Terminal& t, auto& cx) { t.set_composition("", cx); });
    EXPECT_FALSE(t().composition());
    edit([](Terminal& t, auto& cx) { t.set_composition("に", cx); });
    edit([](Terminal& t, auto& cx) { t.clear_composition(cx); });
    EXPECT_FALSE(t().composition());
    edit([](Terminal& t, auto& cx) {
        t.set_composition("にほん", cx);
        t.commit_text("日本", cx);
    });
    EXPECT_FALSE(t().composition());
    want += "日本";
    edit([](Terminal& t, auto& cx) {
        t.set_composition("x", cx);
        t.commit_clipboard_item(std::nullopt, cx);
    });
    EXPECT_EQ(t().composition(), "x");
    edit([](Terminal& t, auto& cx) { t.commit_clipboard_item("line 1\nline 2", cx); });
    EXPECT_FALSE(t().composition());
    want += "line 1\nline 2";
    expect_recorded(want);
}

TEST_F(View, ProgramRecordFollowsTheForeground) {
    fs::create_directories(env.bees_home() / "bin");
    // The process name stays the script's while it runs sleep as a child.
    nbtest::write_text(env.bees_home() / "bin" / "claude", "#!/bin/sh\nsleep 0.2\necho working\nsleep 100\n");
    ::chmod((env.bees_home() / "bin" / "claude").c_str(), 0755);
    open("exec /bin/sh -i");
    EXPECT_FALSE(running_program(t()));
    EXPECT_EQ(running_program_name(t()), "");
    edit([](Terminal& t, auto& cx) { t.write_to_pty("claude\r", cx); });
    ASSERT_TRUE(run_until([&] { return running_program(t()).has_value(); }));
    EXPECT_EQ(running_program(t()), "claude");
    EXPECT_EQ(running_program_name(t()), "Claude Code");
    ASSERT_TRUE(t().program());
    EXPECT_GT(t().program()->pid, 0);
    edit([](Terminal& t, auto& cx) { t.write_to_pty("\x03", cx); });
    ASSERT_TRUE(run_until([&] { return !running_program(t()); }));
    EXPECT_EQ(running_program_name(t()), "");
}

TEST(ProgramNames, MatchedByNameOrArgument) {
    struct Case {
        platform::ForegroundProcess p;
        std::optional<std::string_view> id;
    } cases[] = {
        {{1, "claude", {"claude"}}, "claude"},
        {{1, "node", {"node", "/usr/lib/node_modules/.bin/codex", "exec"}}, "codex"},
        {{1, "gemini", {}}, "gemini"},
        {{1, "opencode", {"opencode"}}, "opencode"},
        {{1, "cursor-agent", {}}, "cursor"},
        {{1, "bash", {"/usr/bin/bash"}}, std::nullopt},
        {{1, "node", {"node", "x", "/bin/claude"}}, std::nullopt},  // only the first two arguments
        {{1, "sh", {"/home/u/bin/claude"}}, "claude"},
    };
    for (const auto& c : cases) {
        const hive::CliAdapter* a = adapter_of_process(c.p);
        EXPECT_EQ(a ? std::optional<std::string_view>(a->id()) : std::nullopt, c.id) << c.p.comm;
    }
}

}  // namespace
}  // namespace terminal
