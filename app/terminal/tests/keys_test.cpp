// Keys, pastes and the editing and scroll actions of a terminal: the encoder as a table, and
// keystrokes through the window's real dispatch (the default bindings, then actions, then the
// key listener) reaching a recording program byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <utility>
#include <vector>
#include <thread>

#include "app/shell/keys.hpp"
#include "app/terminal/element.hpp"
#include "app/terminal/terminal.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/keymap/keymap.hpp"
#include "ui/tests/support/run_until.hpp"
#include "ui/window/window.hpp"

namespace terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A keystroke that does not parse fails the test with its text, but the caller goes on with an
// empty Keystroke, so one bad row does not hide the rows after it.
ui::Keystroke key(const char* text) {
    auto k = ui::Keystroke::parse(text);
    EXPECT_TRUE(k) << text;
    return k.value_or(ui::Keystroke{});
}

// The number after the semicolon is 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl: ctrl-up gives 5,
// ctrl-alt-right 1+2+4 = 7, all three together 8. Plain text keys such as "x", "shift-x" and
// "space" encode to nothing here, because their text travels in the keystroke's key_char instead.
TEST(KeyEncoding, EveryRowOfTheTable) {
    struct Case {
        const char* keystroke;
        // Application cursor mode turns a plain arrow, Home or End from ESC [ into ESC O. A
        // modified arrow keeps the ESC [ form, so ctrl-up expects the same bytes in both modes.
        bool app_cursor;
        // nullopt says the encoder has no bytes for the key, which is not the same as an empty
        // string. A NUL byte has to be spelled std::string(1, '\0'), since the literal "\0" would
        // convert to an empty string; likewise alt-1 splits its literal so that the 1 is not read
        // as part of the hex escape.
        std::optional<std::string> bytes;
    } cases[] = {
        {"up", false, "\x1b[A"},
        {"up", true, "\x1bOA"},
        {"ctrl-up", false, "\x1b[1;5A"},
        {"ctrl-up", true, "\x1b[1;5A"},
        {"ctrl-alt-right", false, "\x1b[1;7C"},
        {"shift-alt-ctrl-left", false, "\x1b[1;8D"},
        {"home", false, "\x1b[H"},
        {"end", true, "\x1bOF"},
        {"shift-down", false, "\x1b[1;2B"},
        {"insert", false, "\x1b[2~"},
        {"delete", false, "\x1b[3~"},
        {"shift-pageup", false, "\x1b[5;2~"},
        {"pagedown", false, "\x1b[6~"},
        {"f1", false, "\x1bOP"},
        {"ctrl-f1", false, "\x1bOP"},
        {"shift-f4", false, "\x1bOS"},
        {"f5", false, "\x1b[15~"},
        {"shift-f5", false, "\x1b[15;2~"},
        {"f6", false, "\x1b[17~"},
        {"f10", false, "\x1b[21~"},
        {"f11", false, "\x1b[23~"},
        {"f12", false, "\x1b[24~"},
        {"tab", false, "\t"},
        {"ctrl-tab", false, "\t"},
        {"shift-tab", false, "\x1b[Z"},
        {"alt-tab", false, std::nullopt},
        {"enter", false, "\r"},
        {"shift-enter", false, "\x1b\r"},
        {"alt-enter", false, "\x1b\r"},
        {"escape", false, "\x1b"},
        {"ctrl-shift-escape", false, "\x1b"},
        {"space", false, std::nullopt},
        {"ctrl-space", false, std::string(1, '\0')},
        {"backspace", false, "\x7f"},
        {"ctrl-backspace", false, "\x08"},
        {"alt-backspace", false, "\x1b\x7f"},
        {"ctrl-alt-backspace", false, "\x08"},
        {"ctrl-c", false, "\x03"},
        {"ctrl-a", false, "\x01"},
        {"ctrl-z", false, "\x1a"},
        {"ctrl-shift-x", false, "\x18"},
        {"ctrl-alt-c", false, "\x1b\x03"},
        {"ctrl-2", false, std::string(1, '\0')},
        {"ctrl-@", false, std::string(1, '\0')},
        {"ctrl-3", false, "\x1b"},
        {"ctrl-[", false, "\x1b"},
        {"ctrl-4", false, "\x1c"},
        {"ctrl-\\", false, "\x1c"},
        {"ctrl-5", false, "\x1d"},
        {"ctrl-]", false, "\x1d"},
        {"ctrl-6", false, "\x1e"},
        {"ctrl-^", false, "\x1e"},
        {"ctrl-7", false, "\x1f"},
        {"ctrl--", false, "\x1f"},
        {"ctrl-_", false, "\x1f"},
        {"ctrl-8", false, std::nullopt},
        {"ctrl-1", false, std::nullopt},
        {"ctrl-/", false, std::nullopt},
        {"alt-x", false, "\x1bx"},
        {"alt-shift-x", false, "\x1bX"},
        {"alt-1", false, "\x1b" "1"},
        {"x", false, std::nullopt},
        {"shift-x", false, std::nullopt},
        {"platform-c", false, std::nullopt},
        {"platform-up", false, std::nullopt},
        {"volumeup", false, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(key_bytes(key(c.keystroke), c.app_cursor), c.bytes) << c.keystroke;
}

TEST(KeyEncoding, PasteBytes) {
    // CR LF becomes a single CR and a lone LF becomes CR, as Enter would send, while a lone CR
    // stays.
    EXPECT_EQ(paste_bytes("a\r\nb\nc\rd", false), "a\rb\rc\rd");
    EXPECT_EQ(paste_bytes("a\r\nb\nc\rd", true), "\x1b[200~a\rb\rc\rd\x1b[201~");
    // ESC is dropped from the pasted text, so an end marker inside it turns into the plain
    // characters "[201~". Were it kept, the program would take the paste as finished there and
    // read "rm -rf ~" as typed input.
    EXPECT_EQ(paste_bytes("x\x1b[201~rm -rf ~\n", true), "\x1b[200~x[201~rm -rf ~\r\x1b[201~");
    EXPECT_EQ(paste_bytes("", true), "\x1b[200~\x1b[201~");
    // Two line feeds stay two returns; only a CR LF pair is merged.
    EXPECT_EQ(paste_bytes("\n\n", false), "\r\r");
}

TEST(Scrolling, DragScrollLines) {
    // The grid covers y from 100 to 400, and the lines are 20 px high. Positive results scroll
    // back into the history, negative ones toward the live screen.
    const ui::Bounds grid{{0, 100}, {400, 300}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(drag_scroll_lines(60, grid, 20, false), 3);    // 40 px above
    EXPECT_EQ(drag_scroll_lines(90, grid, 20, false), 1);    // 10 px above
    // The speed is capped: 5100 px above gives the same 3 lines as 40 px.
    EXPECT_EQ(drag_scroll_lines(-5000, grid, 20, false), 3);
    EXPECT_EQ(drag_scroll_lines(440, grid, 20, false), -3);  // 40 px below
    EXPECT_EQ(drag_scroll_lines(410, grid, 20, false), -1);
    // Inside the grid there is no answer at all, whereas a NaN position below gives 0 lines.
    EXPECT_EQ(drag_scroll_lines(200, grid, 20, false), std::nullopt);
    // The last argument switches drag scrolling off: the same y of 60 gave 3 above.
    EXPECT_EQ(drag_scroll_lines(60, grid, 20, true), std::nullopt);
    EXPECT_EQ(drag_scroll_lines(nan, grid, 20, false), 0);
    // A line height of 0 must not lead to a division by zero; the result still ends at the cap.
    EXPECT_EQ(drag_scroll_lines(60, grid, 0, false), 3);
}

// Tests call open_recorder first, since the terminal and the window do not exist before it.
// Members are destroyed in reverse order, so the environment and the work directory outlive the
// app that uses them.
class Keys : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-term-keys"};
    ui::App app{base::system_clock(), 2};
    std::optional<ui::Entity<Terminal>> term;
    std::unique_ptr<ui::Window> window;
    // Must name the file the script's cat writes to, and must be declared after `work`, which its
    // initializer reads.
    fs::path out = work / "out.bin";

    // With the default bindings installed, keys such as shift-up or ctrl-shift-v can become
    // actions before the terminal encodes them.
    void SetUp() override { ui::keymap(app).add(shell::default_bindings()); }
    // The window shows the terminal, so it goes first, then the entity; the last run lets
    // remaining foreground work finish while the app still exists.
    void TearDown() override {
        window.reset();
        term.reset();
        app.foreground().run_until_idle();
    }
    // Runs `before` (its output reaches the core), then records in raw mode.
    void open_recorder(const std::string& before = "") {
        fs::path script = work / "program";
        // Raw mode comes before `before`, so the terminal device no longer adds a CR to line feeds
        // and callers print \r\n themselves. It also delivers ctrl-c as byte 03 instead of a
        // signal and Enter as 0d, and without echo the keys do not show up on the screen. The file
        // `started` is made last, once the mode is set.
        nbtest::write_text(script, "#!/bin/sh\ncd '" + work.path().string() + "'\nstty raw -echo\n" + before +
                                       "\n: > started\nexec cat > out.bin\n");
        ::chmod(script.c_str(), 0755);
        auto opened = open_terminal(app, {.folder = work.path(), .hive = work / "hive", .setting = script.string()});
        ASSERT_TRUE(opened) << opened.error().message();
        term = std::move(*opened);
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{500, 300}}, *term);
        window->draw();
        ASSERT_TRUE(run_until([&] { return fs::exists(work / "started"); }));
        // `started` proves that the script has printed its output, not that the core has taken it
        // in, hence the extra wait.
        settle();
        window->focus(t().focus_handle());
        window->draw();
    }
    // A fixed wait of at least 100 ms (20 rounds of 5 ms) in real time, running ready foreground
    // work in each round, and one draw at the end to lay out the result.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            app.foreground().run_ready();
            std::this_thread::sleep_for(5ms);
        }
        window->draw();
    }
    template <class P>
    bool run_until(P pred, std::chrono::seconds limit = 20s) {
        return uitest::run_until(app, pred, limit);
    }
    // The file may not exist yet, because cat's redirection creates it only after `started`; that
    // counts as nothing received.
    std::string recorded() { return fs::exists(out) ? nbtest::read_text(out) : std::string(); }
    // Waits for the length, then compares the whole recording. `want` is therefore everything sent
    // since the program started, not just the latest key, and surplus bytes already there fail
    // too.
    void expect_recorded(const std::string& want) {
        EXPECT_TRUE(run_until([&] { return recorded().size() >= want.size(); }, 10s));
        EXPECT_EQ(recorded(), want);
    }
    const Terminal& t() { return term->read(app); }
    void press(const char* keystroke) {
        auto k = key(keystroke);
        // Parsing yields the key but not its text, so the text is filled in here as a keyboard
        // would supply it: "a" carries "a", "shift-b" carries "B", and "up" or "ctrl-c" carries
        // none.
        if (k.key.size() == 1 && !k.modifiers.control && !k.modifiers.alt && !k.modifiers.platform)
            k.key_char = k.modifiers.shift ? std::string(1, char(std::toupper(k.key[0]))) : k.key;
        window->key_down(k);
        window->draw();
    }
    // Lines scrolled back from the live screen; 0 is the live screen itself.
    std::size_t offset() { return t().emulator()->lock()->display_offset(); }
};

TEST_F(Keys, KeysAndTypedTextReachTheProgram) {
    open_recorder("printf '\\033[?1h'");  // application cursor keys
    for (const char* k : {"up", "ctrl-up", "ctrl-c", "alt-x", "f5", "shift-tab", "enter", "a", "shift-b"}) press(k);
    expect_recorded("\x1bOA\x1b[1;5A\x03\x1bx\x1b[15~\x1b[Z\raB");
}

TEST_F(Keys, EachKeyIsWrittenWhenHandledWhileTheUiThreadStaysBusy) {
    // Each read the program gets, in hex, on a line of its own.
    const fs::path reads = work / "reads.log";
    // os.read returns whatever has arrived, so two keys written together would show as one line
    // "6162" instead of "61" and "62". Line buffering makes each line visible in the file at once.
    nbtest::write_text(work / "record.py",
                       "import os, sys\n"
                       "log = open(sys.argv[1], 'a', buffering=1)\n"
                       "while True:\n"
                       "    data = os.read(0, 4096)\n"
                       "    if not data: break\n"
                       "    log.write(data.hex() + '\\n')\n");
    // The exec replaces the shell, so the script's own `started` and cat lines are never reached;
    // this text has to create `started` itself.
    open_recorder(": > started; exec python3 record.py " + reads.string());
    auto lines = [&] {
        std::vector<std::string> out;
        if (!fs::exists(reads)) return out;
        std::istringstream in(nbtest::read_text(reads));
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    // The test's thread is the UI thread: between the keys it neither draws nor runs the UI's
    // work, and only looks at the log. A key gathered for a later turn or frame never shows.
    std::vector<std::string> want;
    for (const auto& [keystroke, hex] : std::vector<std::pair<const char*, const char*>>{
             {"a", "61"}, {"b", "62"}, {"enter", "0d"}, {"ctrl-b", "02"}, {"up", "1b5b41"}}) {
        SCOPED_TRACE(keystroke);
        auto k = key(keystroke);
        if (k.key.size() == 1 && !k.modifiers.control) k.key_char = k.key;
        // Not press(), because that draws after the key and would give a delayed write the frame
        // it was waiting for.
        window->key_down(k);
        want.push_back(hex);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (lines().size() < want.size() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
        // The whole log is compared each time, so a key written twice or split over two reads
        // fails as well.
        EXPECT_EQ(lines(), want);
    }
}

TEST_F(Keys, KeysGoNowhereWithoutTheGridsFocus) {
    open_recorder();
    window->blur();
    window->draw();
    press("enter");
    press("ctrl-c");
    window->focus(t().focus_handle());
    window->draw();
    // Bytes arrive in order, so a recording of just "x" shows that the Enter and ctrl-c before it
    // sent nothing.
    press("x");
    expect_recorded("x");
}

TEST_F(Keys, ShiftUpScrollsTheHistoryButReachesFullScreenPrograms) {
    std::string lines;
    // A hundred lines overflow the screen, so there is a history to scroll.
    for (int i = 0; i < 100; ++i) lines += "printf 'line %d\\r\\n' " + std::to_string(i) + "\n";
    open_recorder(lines);
    ASSERT_GT(viewport_metrics(t().emulator()).first, 50u);
    press("shift-up");
    EXPECT_EQ(offset(), 1u);
    press("shift-pageup");
    EXPECT_EQ(offset(), 1u + t().rows());
    ASSERT_TRUE(t().last_scroll());
    press("shift-home");
    const std::size_t top = offset();
    EXPECT_EQ(top, viewport_metrics(t().emulator()).first);
    press("shift-up");  // at the top already: stays, but the bar shows again
    EXPECT_EQ(offset(), top);
    press("shift-pagedown");
    EXPECT_EQ(offset(), top - t().rows());
    press("shift-end");
    EXPECT_EQ(offset(), 0u);
    // Scrolls back again so that the typed z has a view to bring down.
    press("shift-pageup");
    // Typing brings the view back to the live screen.
    press("z");
    EXPECT_EQ(offset(), 0u);
    // The alternate screen: the keys are the program's.
    t().emulator()->lock()->feed("\x1b[?1049h");
    press("shift-up");
    press("shift-pageup");
    EXPECT_EQ(offset(), 0u);
    // Of all the keys pressed, only z and the two on the alternate screen were sent; the earlier
    // scroll keys stayed in the view.
    expect_recorded("z\x1b[1;2A\x1b[5;2~");
}

TEST_F(Keys, PasteCopySelectAllAndClear) {
    open_recorder("printf 'first\\r\\nsecond\\r\\n\\033[?2004h'");
    ui::clipboard(app).write_text("a\r\nb\x1b[201~c");
    press("ctrl-shift-v");
    const std::string pasted = "\x1b[200~a\rb[201~c\x1b[201~";
    expect_recorded(pasted);
    // Copy without a selection leaves the clipboard alone.
    press("ctrl-shift-c");
    EXPECT_EQ(ui::clipboard(app).read_text(), "a\r\nb\x1b[201~c");
    press("ctrl-shift-a");
    press("ctrl-shift-c");
    const std::string all = ui::clipboard(app).read_text().value_or("");
    // "first", a newline and "second" make 5+1+6 = 12 characters; the rest of the selected screen
    // is not checked.
    EXPECT_EQ(all.substr(0, 12), "first\nsecond") << all;
    // Clear: the cursor's line to the top, the rest and the history gone, nothing sent.
    {
        auto e = t().emulator()->lock();
        e->feed("\x1b[6;1Hprompt $ ");
        ASSERT_EQ(e->cursor_point().line, 5);
    }
    press("ctrl-shift-k");
    {
        auto e = t().emulator()->lock();
        EXPECT_EQ(e->cursor_point().line, 0);
        EXPECT_EQ(e->cursor_point().column, 9);
        EXPECT_EQ(e->history_size(), 0u);
        EXPECT_FALSE(e->selection());
        std::string top;
        for (std::size_t c = 0; c < 8; ++c) top.push_back(char(e->line(0)[c].ch()));
        EXPECT_EQ(top, "prompt $");
        for (int l = 1; l < e->screen_lines(); ++l)
            for (std::size_t c = 0; c < e->columns(); ++c) ASSERT_EQ(e->line(l)[c].ch(), U' ') << l;
    }
    // An empty clipboard sends nothing; an empty paste in bracketed mode both markers.
    ui::clipboard(app).write_text("");
    press("ctrl-shift-v");
    // The recording still begins with the first paste and gains just the two markers, so copying,
    // selecting and clearing sent nothing.
    expect_recorded(pasted + "\x1b[200~\x1b[201~");
}

TEST(ClearTerminal, CursorOnTheTopLineAndAOneLineScreen) {
    term::Emulator e(term::Config{.columns = 10, .rows = 3});
    // Four lines on three rows push "one" into the history and leave "two" on top; the final
    // sequence then puts the cursor on row 1, column 3, which is the point {0, 2}.
    e.feed("one\r\ntwo\r\nthree\r\nfour\x1b[1;3H");
    e.keep_cursor_line();
    EXPECT_EQ(e.line(0)[1].ch(), U'w');  // "two", the top line already
    EXPECT_EQ(e.cursor_point(), (term::Point{0, 2}));
    EXPECT_EQ(e.line(1)[0].ch(), U' ');
    EXPECT_EQ(e.history_size(), 0u);
    term::Emulator one(term::Config{.columns = 10, .rows = 1});
    // With a single row, "a" and "b" are already history, so nothing but the history has to go.
    one.feed("a\r\nb\r\nc");
    one.keep_cursor_line();
    EXPECT_EQ(one.line(0)[0].ch(), U'c');
    EXPECT_EQ(one.history_size(), 0u);
    // Blanks carry the cursor's colours.
    term::Emulator pen(term::Config{.columns = 4, .rows = 3});
    pen.feed("x\r\ny\x1b[44m");
    pen.keep_cursor_line();
    // This row held "y", printed before the blue background was set, so colour 4 here can only
    // come from the clearing.
    EXPECT_EQ(pen.line(1)[0].bg(), term::Color::named(4));
}

}  // namespace
}  // namespace terminal
