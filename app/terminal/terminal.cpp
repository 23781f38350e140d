/*
 * Joins a shell on a pseudo terminal to a view: open_terminal starts the pty, the emulator and the
 * event loop and hands their ends to a Terminal entity. Events come back through a channel to
 * PumpState, which groups them into batches for handle_terminal_events; that answers queries,
 * refreshes labels and asks for a re-render. Input runs the other way: keys through encode_key,
 * composed text through GridInput and pastes through paste_bytes end in write_to_pty. The emulator
 * is shared with the event loop, so access to it goes through its lock, held just for the reading
 * or the change.
 */
#include "app/terminal/terminal.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/terminal/element.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/search.hpp"
#include "base/utf8.hpp"
#include "ui/text_input/text_input.hpp"
#include "platform/pty.hpp"
#include "update/fetch.hpp"

namespace terminal {

namespace {

constexpr std::size_t kBatch = 100;
constexpr shell::TextRecord kFindInTerminal{"Find in terminal", "在终端中查找", "ターミナル内を検索"};
constexpr shell::TextRecord kNoResults{"No results", "无结果", "結果なし"};
constexpr auto kGather = std::chrono::milliseconds(4);


// Cells become UTF-8 text: spacer cells add nothing, an unset cell (0) counts as a blank, and
// combining marks follow their base character. Blanks at the end are cut, whether printed or
// unset, so cells a, b, 0, c, 0, 0 give "ab c" and an unused row gives an empty string. The caller
// must hold the emulator's lock, since the row is read by reference.
std::string row_text(const term::Emulator& e, int line) {
    const term::Row& row = e.line(line);
    std::string out;
    // A row may hold fewer cells than the grid has columns, or more, so the smaller count bounds
    // the loop.
    std::size_t n = std::min<std::size_t>(row.size(), e.columns());
    for (std::size_t c = 0; c < n; ++c) {
        if (row[c].has(term::kSpacer)) continue;
        char32_t ch = row[c].ch();
        base::append_utf8(out, ch == 0 ? U' ' : ch);
        for (char32_t m : row.marks(c)) base::append_utf8(out, m);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Pixel sizes for the 16-bit fields of a window size: whole pixels in 0..65535.
std::uint16_t pixels16(float v) {
    if (!(v > 0)) return 0;  // negative or not a number
    // The upper limit is tested before the cast, because converting a float beyond the target's
    // range is undefined. Fractions are dropped: 9.6 gives 9.
    return v >= 65535.0f ? std::uint16_t(65535) : std::uint16_t(v);
}

// The mask keeps the low 16 bits and does not clamp: 65536 would come out as 0. The counts passed
// in must already be within range, which resize_terminal ensures before it stores them.
term::WindowSize window_size(std::uint64_t rows, std::uint64_t columns, const GridLayout& layout) {
    return {std::uint16_t(rows & 0xFFFF), std::uint16_t(columns & 0xFFFF), pixels16(layout.cell_width),
            pixels16(layout.line_height)};
}

// Pairs the name a process runs under with the id that hive::adapter_for takes. The two can
// differ, as "cursor-agent" and "cursor" do.
struct ProgramName {
    std::string_view program;
    std::string_view adapter;
};
constexpr ProgramName kPrograms[] = {
    {"claude", "claude"}, {"codex", "codex"}, {"gemini", "gemini"}, {"opencode", "opencode"}, {"cursor-agent", "cursor"},
};

// The whole name must match, case included; any other name gives null, which callers read as "not
// a known CLI".
const hive::CliAdapter* adapter_named(std::string_view program) {
    for (const auto& p : kPrograms)
        if (p.program == program) return hive::adapter_for(p.adapter);
    return nullptr;
}

}  // namespace

// The process name is tried first, then the file names of the first two command-line words. For
// "node /usr/bin/codex" the name "node" and the first word both miss, and the second word's file
// name "codex" matches. Null means the foreground program is not one of kPrograms.
const hive::CliAdapter* adapter_of_process(const platform::ForegroundProcess& process) {
    if (const auto* a = adapter_named(process.comm)) return a;
    // An interpreter running the CLI's script: "node /usr/bin/codex ...".
    for (std::size_t i = 0; i < 2 && i < process.cmdline.size(); ++i)
        if (const auto* a = adapter_named(std::filesystem::path(process.cmdline[i]).filename().string())) return a;
    return nullptr;
}

// Answers a program's colour query with what the theme in use shows. Indexes below 256 come from
// the palette; above it are the two foregrounds, the background, and one accent colour for every
// index left. The mode is read on each call, so a reply follows a theme switch.
term::Rgb query_color(std::uint16_t index) {
    const bool dark = shell::dark_mode();
    if (index < 256) return indexed_rgb(std::uint8_t(index));
    if (index == term::kForeground || index == term::kBrightForeground)
        return dark ? term::Rgb{248, 245, 241} : term::Rgb{26, 21, 15};
    if (index == term::kBackground) return dark ? term::Rgb{30, 29, 26} : term::Rgb{255, 253, 251};
    return dark ? term::Rgb{248, 186, 63} : term::Rgb{226, 165, 32};
}

// The event task: the first event of a burst is handled at once; then events gather for 4 ms
// (or until 100 wait), wake-ups only raising a flag, and each window ends in one update.
struct PumpState : std::enable_shared_from_this<PumpState> {
    ui::App* app = nullptr;
    // Weak, because the terminal owns this state through pump_: a strong handle would keep both
    // alive for good. A failed update through it is also how flush learns that the terminal is
    // gone.
    ui::WeakEntity<Terminal> terminal;
    std::shared_ptr<ChannelListener> listener;
    std::optional<ui::Channel<term::Event>::Receiver> receiver;
    std::vector<term::Event> batch;
    // True from a flush until a window ends with nothing new. While it is false, the next event is
    // handled without delay.
    bool gathering = false;
    // Set by wake-ups inside a window. They carry no data, so any number of them needs just one
    // update and no place in the batch.
    bool woken = false;
    ui::Task<void> window;

    void start(ui::Channel<term::Event>::Receiver rx) {
        batch.reserve(kBatch);
        receiver.emplace(std::move(rx));
        // The callbacks hold weak pointers, since this state owns the receiver and the timer that
        // keep them; a shared pointer there would form a cycle. weak_from_this also requires that
        // the state is already owned by a shared_ptr, as it is when the Terminal constructor calls
        // start.
        std::weak_ptr<PumpState> weak = weak_from_this();
        receiver->for_each(app->foreground(), [weak](term::Event e) {
            if (auto self = weak.lock()) self->arrived(std::move(e));
        });
    }

    void arrived(term::Event e) {
        listener->taken(1);
        // Outside a window even a wake-up goes into the batch, so the first sign of output after a
        // pause reaches the screen at once.
        if (!gathering) {
            batch.push_back(std::move(e));
            flush();
            return;
        }
        if (std::holds_alternative<term::Wakeup>(e)) {
            woken = true;
            return;
        }
        batch.push_back(std::move(e));
        if (batch.size() >= kBatch) flush();
    }

    // A quiet window ends the gathering, and no timer runs until the next event. Otherwise flush
    // handles what came and opens another window, so steady output gives about one update per 4
    // ms. With wake-ups alone the batch is empty, yet the update still runs, because the screen
    // has changed.
    void window_ended() {
        if (batch.empty() && !woken) {
            gathering = false;
            return;
        }
        flush();
    }

    // Handles the batch and opens the next gathering window.
    void flush() {
        auto self = shared_from_this();  // the update may drop the terminal and with it this state
        // Before the batch, so output that lands while it is handled sends a new wake-up.
        listener->batch_handled();
        // The batch is lent by reference and cleared afterwards rather than moved, which keeps the
        // capacity reserved in start.
        bool alive = terminal.update(*app, [&](Terminal& t, ui::Context<Terminal>& cx) { t.handle_terminal_events(batch, cx); });
        batch.clear();
        woken = false;
        // The terminal no longer exists, so receiving stops and the timer is dropped; nothing is
        // left that could use the events.
        if (!alive) {
            receiver.reset();
            window = {};
            gathering = false;
            return;
        }
        gathering = true;
        std::weak_ptr<PumpState> weak = weak_from_this();
        window = ui::timer(app->foreground(), kGather);
        window.then(app->foreground(), [weak](std::monostate) {
            if (auto s = weak.lock()) s->window_ended();
        });
    }
};

// The pump lives on the heap behind a shared_ptr, so its address holds when the new Terminal is
// moved into its entity. Its fields must be filled before start, which uses app at once and the
// others as soon as an event arrives.
Terminal::Terminal(term::SharedEmulator emulator, term::PtyInput input, ui::Channel<term::Event>::Receiver events,
                   std::shared_ptr<ChannelListener> listener, ui::Context<Terminal>& cx)
    : listener_(std::move(listener)), emulator_(std::move(emulator)), input_(std::move(input)),
      pump_(std::make_shared<PumpState>()), row_cache_(std::make_shared<RowCache>()), started_at_(cx.app().now()) {
    pump_->app = &cx.app();
    pump_->terminal = cx.weak_entity();
    pump_->listener = listener_;
    pump_->start(std::move(events));
}

// pump_ and the other shared state change owner without moving in memory. A moved-from Terminal
// still runs the destructor, so PtyInput::shutdown has to accept a moved-from input.
Terminal::Terminal(Terminal&&) noexcept = default;

Terminal::~Terminal() { input_.shutdown(); }

// The path for what the user enters: it brings the view back to the newest line and drops the
// selection. Answers the terminal gives by itself use input_.reply instead, so a program's query
// does not disturb a reader who has scrolled up. The lock is released before the write.
void Terminal::write_to_pty(std::string bytes, ui::Context<Terminal>& cx) {
    {
        auto e = emulator_->lock();
        e->scroll_display(term::Scroll::bottom());
        e->clear_selection();
    }
    input_.write(std::move(bytes));
    cx.notify();
}

// Runs once per flush, also with an empty batch after wake-ups alone. Events come first, so that
// title and exit changes count among the labels, and the search runs again because output may have
// added or removed matches.
void Terminal::handle_terminal_events(std::vector<term::Event>& batch, ui::Context<Terminal>& cx) {
    for (auto& event : batch) handle_event(event, cx);
    // The single | is deliberate: both sides must run. With || a changed program would skip the
    // exchange, and labels_changed_ would stay set for a later batch.
    const bool labels = check_program(cx.app().now()) | std::exchange(labels_changed_, false);
    if (search_) run_search(*this, cx);
    // At most one retry is pending. The wait is what remains of the interval since the last check,
    // so the check made by the timer is not refused by the limit in check_program.
    if (program_checked_ && !program_retry_.valid()) {
        // Output may stop right after the foreground changed: look once more when the wait is over.
        const ui::Duration wait = kProgramCheckInterval - (cx.app().now() - *program_checked_);
        if (wait > ui::Duration::zero())
            program_retry_ = cx.after(wait, [](Terminal& t, ui::Context<Terminal>& c) {
                // Cleared first, so that a later batch finds the slot free and can set a new
                // timer.
                t.program_retry_ = {};
                if (t.check_program(c.app().now())) c.notify();
            });
    }
    // Not drawn since the last re-render: the terminal is not shown, and its output would only
    // re-render the views around that read its labels, frame after frame.
    if (!drawn_ && !labels) {
        // One timer serves all batches that arrive while it is pending, so a hidden terminal with
        // heavy output re-renders once per kHiddenRefresh and not once per batch. A label change
        // skips this path and is shown at once.
        if (!hidden_refresh_.valid())
            hidden_refresh_ = cx.after(kHiddenRefresh, [](Terminal& t, ui::Context<Terminal>& c) {
                t.hidden_refresh_ = {};
                t.drawn_ = false;
                c.notify();
            });
        return;
    }
    // Reset with each requested re-render: unless it has been set again by the next batch, that
    // batch takes the delayed path above.
    drawn_ = false;
    cx.notify();
}

// Takes the event by non-const reference so that titles, clipboard text and reply bytes can be
// moved out; the batch is cleared afterwards and its events are not read again.
void Terminal::handle_event(term::Event& event, ui::Context<Terminal>& cx) {
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, term::TitleSet>) {
                title_ = std::move(e.title);
                labels_changed_ = true;
            } else if constexpr (std::is_same_v<E, term::TitleReset>) {
                title_.clear();
                labels_changed_ = true;
            } else if constexpr (std::is_same_v<E, term::ClipboardStore>) {
                // Every kind (clipboard, primary selection) lands on the one clipboard.
                ui::clipboard(cx.app()).write_text(std::move(e.text));
            } else if constexpr (std::is_same_v<E, term::ClipboardLoad>) {
                // Never the clipboard's contents: any program, or a remote host behind ssh, could
                // read the user's passwords without a sign. Programs waiting for a reply get the
                // one for a clipboard without text.
                input_.reply(e.format(""));
            } else if constexpr (std::is_same_v<E, term::ColorQuery>) {
                input_.reply(e.format(query_color(e.index)));
            } else if constexpr (std::is_same_v<E, term::TextAreaSizeQuery>) {
                input_.reply(e.format(window_size(rows_, columns_, layout_)));
            } else if constexpr (std::is_same_v<E, term::PtyWrite>) {
                input_.reply(std::move(e.bytes));
            } else if constexpr (std::is_same_v<E, term::ChildExit>) {
                exit_status_ = e.status;
                exited_ = true;
                labels_changed_ = true;
                // ChildExit and Exit each emit TerminalExited, so a subscriber can hear of one
                // terminal twice and must cope with that. Exit sends whatever status is stored by
                // then and sets none itself.
                cx.emit(TerminalEvent(TerminalExited{exit_status_}));
            } else if constexpr (std::is_same_v<E, term::Exit>) {
                exited_ = true;
                labels_changed_ = true;
                cx.emit(TerminalEvent(TerminalExited{exit_status_}));
            }
            // Wake-ups, bells and cursor blinking changes only ask for the re-render.
        },
        event);
}

// Returns whether the labels may have changed, asking for the foreground process at most once per
// interval. The stored pid is the process group, so the same group means no change. Going from the
// shell to codex gives true, back to the shell true again, and from the shell to an unknown
// program such as ls false, as no program was shown before or after.
bool Terminal::check_program(ui::Instant now) {
    if (program_checked_ && now - *program_checked_ < kProgramCheckInterval) return false;
    // Stored before the lookup, so a lookup that finds nothing also counts against the interval.
    program_checked_ = now;
    auto fg = input_.foreground();
    if (fg && program_ && program_->pid == fg->pgid) return false;
    const bool had = program_.has_value();
    program_.reset();
    if (fg)
        if (const hive::CliAdapter* a = adapter_of_process(*fg)) program_ = ProgramRecord{std::string(a->name()), a, fg->pgid};
    return had || program_;
}

void Terminal::resize_terminal(const GridLayout& layout, std::uint64_t columns, std::uint64_t rows) {
    // Kept even when the grid size is unchanged: a size query and the input method's position need
    // the current cell sizes. The anchor falls back to the text origin with every new layout.
    layout_ = layout;
    layout_.ime_anchor = layout.text_origin;
    // The core's limits, applied here once: the pty must be told the grid the core really has.
    columns = std::clamp<std::uint64_t>(columns, 2, term::kMaxColumns);
    rows = std::clamp<std::uint64_t>(rows, 1, term::kMaxRows);
    // Compared after clamping, so a request for 1 column on a grid that already has 2 does
    // nothing.
    if (columns == columns_ && rows == rows_) return;
    columns_ = columns;
    rows_ = rows;
    {
        // The emulator is resized before the pty is told, so what a program draws in answer to the
        // new size meets a grid that already has it.
        auto e = emulator_->lock();
        e->resize(std::uint16_t(columns), std::uint16_t(rows));
    }
    input_.resize(window_size(rows, columns, layout_));
}

void Terminal::set_focused(bool focused, ui::Context<Terminal>& cx) {
    if (focused == focused_) return;
    focused_ = focused;
    bool report = false;
    {
        auto e = emulator_->lock();
        report = e->modes().focus_events;
    }
    // Sent with input_.write and not write_to_pty, because a focus report must neither scroll the
    // view nor clear the selection. It goes out only if the program turned focus events on.
    if (report) input_.write(focused ? "\x1b[I" : "\x1b[O");
    if (!focused) hovered_link_.reset();
    cx.notify();
}

// Asks whether the focus is anywhere inside, so moving it to the search field does not report a
// loss to the program. encode_key is stricter and wants the focus on the grid itself.
void Terminal::focus_changed(ui::Window& window, ui::Context<Terminal>& cx) {
    set_focused(window.focus_contains(focus_.id()), cx);
}

// Finished text replaces the composition, so that is dropped before the text goes to the shell.
// Plain typing arrives here too, since key_bytes leaves printable keys alone.
void Terminal::commit_text(std::string_view text, ui::Context<Terminal>& cx) {
    composition_.reset();
    write_to_pty(std::string(text), cx);
}

// Only shown, never sent to the shell. Empty text means no composition, which marked_text_range
// then reports as no range.
void Terminal::set_composition(std::string_view text, ui::Context<Terminal>& cx) {
    if (text.empty())
        composition_.reset();
    else
        composition_ = std::string(text);
    cx.notify();
}

void Terminal::clear_composition(ui::Context<Terminal>& cx) {
    composition_.reset();
    cx.notify();
}

void Terminal::commit_clipboard_item(const std::optional<std::string>& text, ui::Context<Terminal>& cx) {
    if (!text) return;
    composition_.reset();
    write_to_pty(*text, cx);
}

std::vector<std::string> Terminal::screen_lines() const {
    auto e = emulator_->lock();
    std::vector<std::string> out;
    for (int l = 0; l < e->screen_lines(); ++l) out.push_back(row_text(*e, l));
    return out;
}

ui::AnyElement Terminal::render(ui::Window& window, ui::Context<Terminal>& cx) {
    // Subscribed on the first render, because the constructor has no window to subscribe with; the
    // check keeps later renders from adding more.
    if (focus_subscriptions_.empty()) {
        // After the current update: the focus may move from inside one of this view's own handlers.
        auto notice = [weak = cx.weak_entity()](ui::Window& w, ui::App& app) {
            app.defer([weak, &w, &app] {
                weak.update(app, [&](Terminal& t, ui::Context<Terminal>& c) { t.focus_changed(w, c); });
            });
        };
        focus_subscriptions_.push_back(window.on_focus_in(focus_, notice));
        focus_subscriptions_.push_back(window.on_focus_out(focus_, notice));
    }
    ui::Cursor pointer = ui::Cursor::IBeam;
    if (hovered_link_) {
        pointer = ui::Cursor::PointingHand;
    } else {
        bool reporting = false;
        {
            auto e = emulator_->lock();
            reporting = e->modes().mouse != term::MouseMode::Off;
        }
        // With Shift a press selects instead of being reported.
        if (reporting && !window.modifiers().shift) pointer = ui::Cursor::Default;
    }
    auto root = ui::div()
                    .id("terminal")
                    .key_context("Terminal")
                    .track_focus(focus_)
                    .relative_position()
                    .size_full()
                    .cursor(pointer)
                    .on_key_down(cx.listener(&Terminal::encode_key));
    namespace ta = shell::actions::terminal;
    // The action argument is there for its type alone. fn is captured by value because the handler
    // outlives this call, and the terminal is passed to it rather than captured.
    auto act = [&](auto action, auto fn) {
        using A = decltype(action);
        root.on_action<A>(cx.listener([fn](Terminal& t, const A&, ui::Window& w, ui::Context<Terminal>& c) { fn(t, w, c); }));
    };
    act(ta::Copy{}, [](Terminal& t, ui::Window&, ui::Context<Terminal>& c) { t.copy_selection(c); });
    act(ta::Paste{}, [](Terminal& t, ui::Window&, ui::Context<Terminal>& c) { t.paste_clipboard(c); });
    act(ta::SelectAll{}, [](Terminal& t, ui::Window&, ui::Context<Terminal>& c) { t.select_all(c); });
    act(ta::Clear{}, [](Terminal& t, ui::Window&, ui::Context<Terminal>& c) { t.clear_terminal(c); });
    auto scroll = [&](auto action, ScrollKind kind) {
        act(action, [kind](Terminal& t, ui::Window& w, ui::Context<Terminal>& c) { t.scroll_action(kind, w, c); });
    };
    // Positive counts move towards older lines, negative ones towards the newest.
    scroll(ta::ScrollLineUp{}, ScrollKind::by(1));
    scroll(ta::ScrollLineDown{}, ScrollKind::by(-1));
    scroll(ta::ScrollPageUp{}, ScrollKind::page_up());
    scroll(ta::ScrollPageDown{}, ScrollKind::page_down());
    scroll(ta::ScrollToTop{}, ScrollKind::top());
    scroll(ta::ScrollToBottom{}, ScrollKind::bottom());
    act(ta::Find{}, [](Terminal& t, ui::Window& w, ui::Context<Terminal>& c) { open_search(t, w, c); });
    act(ta::FindNext{}, [](Terminal& t, ui::Window&, ui::Context<Terminal>& c) { step_match(t, true, c); });
    act(ta::FindPrev{}, [](Terminal& t, ui::Window&, ui::Context<Terminal>& c) { step_match(t, false, c); });
    for (ui::MouseButton b : {ui::MouseButton::Left, ui::MouseButton::Middle, ui::MouseButton::Right})
        root.on_mouse_down(b, cx.listener(&Terminal::mouse_press));
    root.on_modifiers_changed(cx.listener(&Terminal::refresh_link_hover));
    root.on_scroll_wheel(cx.listener(&Terminal::scroll_wheel));
    root.child(TerminalGrid(cx.entity(), focus_));
    // What a program's link opens, whatever its text says.
    if (!hovered_target_.empty())
        root.child(ui::div()
                       .absolute()
                       .left(ui::px(8))
                       .bottom(ui::px(8))
                       .max_w(ui::relative(0.8f))
                       .px(8)
                       .py(4)
                       .rounded(6)
                       .bg(shell::theme_color(4))
                       .text_color(shell::theme_color(8))
                       .text_size(shell::current_appearance().ui_font.size * 0.75f)
                       .whitespace_nowrap()
                       .overflow_hidden()
                       .text_ellipsis()
                       .child(link_target_label(hovered_target_)));
    if (search_)
        root.child(search_bar(*search_, window).on_key_down(cx.listener([](Terminal& t, const ui::KeyDownEvent& e, ui::Window& w,
                                                                           ui::Context<Terminal>& c) { handle_search_key(t, e, w, c); })));
    return root;
}

// The modifier number of xterm-style sequences: 1 plus 1 for Shift, 2 for Alt and 4 for Control.
// Ctrl+Shift gives 6, and 1 means no modifier, which the two functions below test for.
int modifier_param(const ui::Modifiers& m) { return 1 + int(m.shift) + 2 * int(m.alt) + 4 * int(m.control); }

// Application cursor mode matters just for the bare key: Up is ESC [ A, or ESC O A in that mode,
// while Ctrl+Up is ESC [ 1 ; 5 A in both.
std::string cursor_key_sequence(int m, bool app_cursor, char final) {
    if (m <= 1) return std::string(app_cursor ? "\x1bO" : "\x1b[") + final;
    return fmt::format("\x1b[1;{}{}", m, final);
}

// Delete alone (n = 3) gives ESC [ 3 ~ and Shift+Delete gives ESC [ 3 ; 2 ~.
std::string tilde_key_sequence(int m, int n) {
    return m <= 1 ? fmt::format("\x1b[{}~", n) : fmt::format("\x1b[{};{}~", n, m);
}

// Nullopt means the key is not the terminal's to encode: encode_key then lets it travel on, and
// printable keys come back as text through GridInput. Returning bytes for a plain letter here
// would bypass the input method. Named keys are matched first, so what reaches the end is a single
// ASCII character.
std::optional<std::string> key_bytes(const ui::Keystroke& key, bool app_cursor) {
    const ui::Modifiers& mods = key.modifiers;
    if (mods.platform) return std::nullopt;
    const int m = modifier_param(mods);
    const std::string& k = key.key;
    struct Final {
        std::string_view name;
        char letter;
    };
    static constexpr Final kCursor[] = {{"up", 'A'}, {"down", 'B'}, {"right", 'C'}, {"left", 'D'}, {"home", 'H'}, {"end", 'F'}};
    for (const auto& f : kCursor)
        if (k == f.name) return cursor_key_sequence(m, app_cursor, f.letter);
    struct Tilde {
        std::string_view name;
        int n;
    };
    static constexpr Tilde kTilde[] = {{"insert", 2}, {"delete", 3}, {"pageup", 5}, {"pagedown", 6},
                                       {"f5", 15},    {"f6", 17},     {"f7", 18},     {"f8", 19},
                                       {"f9", 20},    {"f10", 21},    {"f11", 23},    {"f12", 24}};
    for (const auto& t : kTilde)
        if (k == t.name) return tilde_key_sequence(m, t.n);
    if (k == "f1") return "\x1bOP";
    if (k == "f2") return "\x1bOQ";
    if (k == "f3") return "\x1bOR";
    if (k == "f4") return "\x1bOS";
    if (k == "tab") {
        if (mods.alt) return std::nullopt;
        return mods.shift ? "\x1b[Z" : "\t";
    }
    // The ESC in front lets a program tell Shift+Enter or Alt+Enter from a plain Enter.
    if (k == "enter") return mods.shift || mods.alt ? "\x1b\r" : "\r";
    if (k == "escape") return "\x1b";
    // Built by count, because a "\0" literal would convert to an empty string. A plain space
    // returns nullopt and arrives as text.
    if (k == "space") return mods.control ? std::optional<std::string>(std::string(1, '\0')) : std::nullopt;
    if (k == "backspace") {
        if (mods.control) return "\x08";
        return mods.alt ? "\x1b\x7f" : "\x7f";
    }
    if (k.size() != 1 || static_cast<unsigned char>(k[0]) >= 0x80) return std::nullopt;
    char c = k[0];
    if (mods.control) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        char byte;
        // Control keeps the low five bits of a letter: c is 0x63 and becomes 0x03. The digits and
        // signs below reach the control codes that have no letter; with Alt an ESC goes in front,
        // so Ctrl+Alt+C is 1B 03.
        if (c >= 'a' && c <= 'z') byte = char(c & 0x1F);
        else if (c == '2' || c == '@') byte = 0x00;
        else if (c == '3' || c == '[') byte = 0x1B;
        else if (c == '4' || c == '\\') byte = 0x1C;
        else if (c == '5' || c == ']') byte = 0x1D;
        else if (c == '6' || c == '^') byte = 0x1E;
        else if (c == '7' || c == '-' || c == '_') byte = 0x1F;
        else return std::nullopt;
        std::string out = mods.alt ? "\x1b" : "";
        out.push_back(byte);
        return out;
    }
    if (mods.alt) {
        // The key name can be the lower-case letter even with Shift held, so the case is restored
        // here: Alt+Shift+A sends ESC A.
        if (c >= 'a' && c <= 'z' && mods.shift) c = char(c - 'a' + 'A');
        return std::string("\x1b") + c;
    }
    return std::nullopt;
}

// Line ends become CR, the byte Enter sends: "a\r\nb\nc" turns into "a\rb\rc", with CR LF counted
// as one line end. The reserve adds 12 bytes for the two six-byte markers of bracketed mode.
std::string paste_bytes(std::string_view text, bool bracketed) {
    std::string out;
    out.reserve(text.size() + 12);
    if (bracketed) out += "\x1b[200~";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.push_back('\r');
            ++i;
        } else if (c == '\n') {
            out.push_back('\r');
        } else if (c == '\x1b' && bracketed) {
            // An ESC would let the pasted text end the paste early and type commands.
        } else {
            out.push_back(c);
        }
    }
    if (bracketed) out += "\x1b[201~";
    return out;
}

void Terminal::encode_key(const ui::KeyDownEvent& event, ui::Window& window, ui::Context<Terminal>& cx) {
    // Keys pressed in the search bar, a child of the same root, must not reach the shell, so the
    // grid itself has to hold the focus.
    if (window.focused() != focus_.id()) return;
    bool app_cursor = false;
    {
        auto e = emulator_->lock();
        app_cursor = e->modes().app_cursor;
    }
    auto bytes = key_bytes(event.keystroke, app_cursor);
    if (!bytes) return;
    // Only once there are bytes to send; a key without an encoding stays available to other
    // handlers.
    window.stop_propagation();
    write_to_pty(std::move(*bytes), cx);
}

// Web links go to the desktop's opener, files to whoever listens for TerminalOpenPath. A path that
// does not resolve opens nothing and gives no notice.
void Terminal::open_link(const Link& link, ui::Context<Terminal>& cx) {
    if (const auto* url = std::get_if<UrlTarget>(&link.target)) {
        // A file URL never reaches the desktop's opener, which may run what it names (a script,
        // a desktop entry): a file the reader may show opens there, anything else nowhere.
        if (is_file_url(url->url)) {
            if (auto file = file_url_to_read(url->url)) cx.emit(TerminalEvent(TerminalOpenPath{file->string(), false}));
            return;
        }
        ui::open_url(cx.app(), url->url);
        return;
    }
    const auto& path = std::get<PathTarget>(link.target);
    if (auto resolved = resolve_link_path(path.path)) cx.emit(TerminalEvent(TerminalOpenPath{resolved->string(), false}));
}

void Terminal::copy_selection(ui::Context<Terminal>& cx) {
    std::string text;
    {
        auto e = emulator_->lock();
        text = e->selection_text();
    }
    // Without a selection the clipboard keeps what it had, rather than being emptied.
    if (!text.empty()) ui::clipboard(cx.app()).write_text(std::move(text));
}

void Terminal::paste_clipboard(ui::Context<Terminal>& cx) {
    auto text = ui::clipboard(cx.app()).read_text();
    if (!text) return;
    bool bracketed = false;
    {
        auto e = emulator_->lock();
        bracketed = e->modes().bracketed_paste;
    }
    write_to_pty(paste_bytes(*text, bracketed), cx);
}

void Terminal::select_all(ui::Context<Terminal>& cx) {
    {
        auto e = emulator_->lock();
        const auto last_column = std::uint16_t(e->columns() - 1);
        e->set_selection(term::SelectionKind::Simple, term::Anchor{{-std::int32_t(e->history_size()), 0}, term::Side::Left},
                         term::Anchor{{std::int32_t(e->screen_lines()) - 1, last_column}, term::Side::Right});
    }
    cx.notify();
}

void Terminal::clear_terminal(ui::Context<Terminal>& cx) {
    {
        auto e = emulator_->lock();
        e->keep_cursor_line();
    }
    // Cached rows describe lines that are now gone or moved; without this they could still be
    // drawn.
    row_cache_->invalidate();
    cx.notify();
}

void Terminal::scroll_viewport(ScrollKind scroll, ui::Context<Terminal>& cx) {
    {
        auto e = emulator_->lock();
        e->scroll_display(scroll.to_core());
    }
    stamp_scroll(cx);
    cx.notify();
}

void Terminal::scroll_action(ScrollKind scroll, ui::Window& window, ui::Context<Terminal>& cx) {
    bool alt = false;
    {
        auto e = emulator_->lock();
        alt = e->modes().alt_screen;
    }
    // On the alternate screen the action is passed on to other handlers instead of moving the
    // viewport.
    if (alt) {
        window.propagate();
        return;
    }
    scroll_viewport(scroll, cx);
}

// The focused match is stored from 0 and shown from 1: index 2 of 12 reads "3/12". Without a
// focused match just the total appears, and an empty query shows nothing rather than "No results".
std::string search_counter(const SearchState& search) {
    if (search.query.empty()) return {};
    if (search.matches.empty()) return std::string(shell::ui_text(kNoResults));
    if (search.focused_match) return fmt::format("{}/{}", *search.focused_match + 1, search.matches.size());
    return std::to_string(search.matches.size());
}

ui::Div search_bar(const SearchState& search, ui::Window& window) {
    const bool focused = window.focused() == search.field_focus.id();
    ui::Div bar = widgets::floating_surface(ui::div());
    return std::move(bar)
        .id("terminal-search")
        .key_context("TerminalSearch")
        .track_focus(search.field_focus)
        .absolute()
        .top(ui::px(8))
        .right(ui::px(20))
        .w(300)
        .flex_row()
        .items_center()
        .gap(8)
        .p(ui::px(4))
        // The grid below neither takes the focus nor starts a selection.
        .on_mouse_down(ui::MouseButton::Left,
                       [field = search.field_focus](const ui::MouseDownEvent&, ui::Window& w, ui::App&) {
                           // The handle is captured by value because the handler outlives the
                           // search reference.
                           w.focus(field);
                           w.stop_propagation();
                       })
        .child(ui::div().flex_1().min_w(ui::px(0)).child(
            widgets::search_box(std::string(shell::ui_text(kFindInTerminal)), search.query, std::nullopt, focused, search.query_selected)))
        .child(ui::div()
                   .flex_none()
                   .pr(ui::px(4))
                   .text_size(shell::current_appearance().ui_font.size * 0.75f)
                   .text_color(shell::theme_color(13))
                   .child(search_counter(search)));
}

namespace {

// Lets the platform's input method work on a view that has no editable text: the composition is
// the whole document, so ranges passed in are ignored. The terminal is held weakly, and with it
// gone the queries return nullopt.
class GridInput final : public ui::InputHandler {
public:
    GridInput(ui::WeakEntity<Terminal> terminal, ui::App& app) : terminal_(std::move(terminal)), app_(app) {}
    std::optional<ui::Utf16Selection> selected_text_range() override { return ui::Utf16Selection{}; }
    std::optional<ui::Utf16Range> marked_text_range() override {
        auto t = terminal_.upgrade();
        if (!t || !t->read(app_).composition()) return std::nullopt;
        // Counted in UTF-16 units, not bytes: "にほ" is six bytes in UTF-8 and gives the range 0 to
        // 2.
        return ui::Utf16Range{0, ui::utf16_length(*t->read(app_).composition())};
    }
    std::optional<std::string> text_for_range(ui::Utf16Range, ui::Utf16Range*) override { return std::nullopt; }
    void replace_text_in_range(std::optional<ui::Utf16Range>, std::string_view text) override {
        terminal_.update(app_, [&](Terminal& t, ui::Context<Terminal>& cx) { t.commit_text(text, cx); });
    }
    void replace_and_mark_text_in_range(std::optional<ui::Utf16Range>, std::string_view text,
                                        std::optional<ui::Utf16Range>) override {
        terminal_.update(app_, [&](Terminal& t, ui::Context<Terminal>& cx) { t.set_composition(text, cx); });
    }
    void unmark_text() override {
        // Drops the composition without sending it; committed text comes through
        // replace_text_in_range.
        terminal_.update(app_, [&](Terminal& t, ui::Context<Terminal>& cx) { t.clear_composition(cx); });
    }
    std::optional<ui::Bounds> bounds_for_range(ui::Utf16Range) override {
        auto t = terminal_.upgrade();
        if (!t) return std::nullopt;
        const GridLayout& l = t->read(app_).layout();
        // One cell at the anchor, whatever range is asked for, so the input method can place its
        // window there.
        return ui::Bounds{l.ime_anchor, {l.cell_width, l.line_height}};
    }

private:
    ui::WeakEntity<Terminal> terminal_;
    ui::App& app_;
};

}  // namespace

std::shared_ptr<ui::InputHandler> make_input_handler(const ui::Entity<Terminal>& terminal, ui::App& app) {
    return std::make_shared<GridInput>(terminal.downgrade(), app);
}

// A failure at any step returns an error before a view exists. The emulator starts at the same 80
// x 24 as the pty options, since a program may draw before the first layout calls resize_terminal.
base::Result<ui::Entity<Terminal>> open_terminal(ui::App& app, const ShellOptions& options, std::size_t scrollback) {
    auto [tx, rx] = ui::Channel<term::Event>::create();
    auto listener = std::make_shared<ChannelListener>(std::move(tx));
    auto pty_options = shell_pty_options(options);
    if (!pty_options) return std::unexpected(std::move(pty_options.error().with_context("cannot open a pseudo terminal")));
    auto pty = term::open_pty(*pty_options);
    if (!pty) return std::unexpected(std::move(pty.error()));
    // Read now, because the pty is moved into the event loop below.
    const int shell_pid = pty->pid();
    term::Config config;
    config.columns = 80;
    config.rows = 24;
    config.scrollback = scrollback;
    config.version = fmt::format("nuvrin_bees({})", update::build_version());
    // The emulator gets a bare pointer, so the listener must outlive it; the event loop and the
    // Terminal receive shared ownership of the listener.
    auto emulator = std::make_shared<term::FairLock<term::Emulator>>(config, listener.get());
    auto input = term::EventLoop::start(std::move(*pty), emulator, listener);
    if (!input) return std::unexpected(std::move(input.error().with_context("cannot open a pseudo terminal")));
    auto view = app.new_entity<Terminal>([&](ui::Context<Terminal>& cx) {
        return Terminal(emulator, std::move(*input), std::move(rx), listener, cx);
    });
    view.update(app, [shell_pid](Terminal& t, ui::Context<Terminal>&) { t.set_shell_pid(shell_pid); });
    return view;
}

// The adapter's id, while running_program_name gives its display name. Both read what
// check_program last stored, so they can lag behind the foreground process by the check interval.
std::optional<std::string> running_program(const Terminal& terminal) {
    const auto& p = terminal.program();
    if (!p || !p->adapter) return std::nullopt;
    return std::string(p->adapter->id());
}

std::string running_program_name(const Terminal& terminal) {
    return terminal.program() ? terminal.program()->name : std::string();
}

// Asks the platform on each call and reports any job, not just known CLIs. An exited terminal is
// ruled out first, because the system may have given the shell's pid to another process. The
// process name is preferred, with the first command-line word as the fallback.
std::optional<std::string> foreground_job_name(const Terminal& terminal) {
    if (terminal.exited()) return std::nullopt;
    auto job = platform::foreground_job(terminal.shell_pid());
    if (!job) return std::nullopt;
    if (!job->comm.empty()) return job->comm;
    if (!job->cmdline.empty()) return job->cmdline.front();
    return std::nullopt;
}

// Types "@text " at the prompt and sends no Enter, so the user can go on writing. Text with
// control characters is refused as a whole and nothing is written: a CR inside it, for example,
// would submit the line.
bool mention_in_terminal(Terminal& terminal, std::string_view text, ui::Context<Terminal>& cx) {
    // Unsigned on purpose: where char is signed, the bytes of non-ASCII characters would be
    // negative and fail the < 0x20 test. So "é" (C3 A9) passes here, and U+0085 (C2 85) is caught
    // by the loop below.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    // C1 controls (U+0080..U+009F) are two bytes in UTF-8: C2 80..C2 9F.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return false;
    // Blanks inside need quotes to stay one mention: my file.txt becomes @"my file.txt", while
    // notes.txt becomes @notes.txt. The blank at the end separates it from what is typed next.
    std::string bytes = text.find(' ') != std::string_view::npos ? "@\"" + std::string(text) + "\" "
                                                                  : "@" + std::string(text) + " ";
    terminal.write_to_pty(std::move(bytes), cx);
    return true;
}

}  // namespace terminal
