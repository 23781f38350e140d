#pragma once
// The terminal view of one slot: the emulator core behind its fair lock, the input side of the
// pty loop, and the event task that turns the core's events into re-renders, a title and the
// end of the shell. Until the grid element exists it draws the screen rows as plain text.
//
//     auto t = terminal::open_terminal(app, {.folder = root, .hive = hive, .setting = shell});
//     if (!t) report(t.error());   // "cannot open a pseudo terminal: ..."; nothing is left running
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/terminal/shell.hpp"
#include "term/event_loop.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/focus/focus.hpp"
#include "ui/window/window.hpp"

namespace terminal {

struct TerminalExited {
    std::optional<int> status;  // the shell's code, or 128 + its signal, when the core told it
};
struct TerminalOpenPath {
    std::string path;
    bool is_folder = false;
};
using TerminalEvent = std::variant<TerminalExited, TerminalOpenPath>;

// The core's listener: every event goes into the view's channel; what the view has not taken
// yet holds the reader back.
class ChannelListener final : public term::Listener {
public:
    explicit ChannelListener(ui::Channel<term::Event>::Sender sender) : sender_(std::move(sender)) {}
    void send(term::Event event) override {
        // Counted first: the view may take the event before send returns.
        waiting_.fetch_add(1, std::memory_order_relaxed);
        if (!sender_.send(std::move(event))) waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
    std::size_t undelivered() const override { return waiting_.load(std::memory_order_relaxed); }
    void taken(std::size_t n) { waiting_.fetch_sub(n, std::memory_order_relaxed); }

private:
    ui::Channel<term::Event>::Sender sender_;
    std::atomic<std::size_t> waiting_{0};
};

struct PumpState;

class Terminal : public ui::View<Terminal>, public ui::EventEmitter<TerminalEvent> {
public:
    Terminal(term::SharedEmulator emulator, term::PtyInput input, ui::Channel<term::Event>::Receiver events,
             std::shared_ptr<ChannelListener> listener, ui::Context<Terminal>& cx);
    ~Terminal();
    Terminal(Terminal&&) noexcept;
    Terminal& operator=(Terminal&&) = delete;

    ui::AnyElement render(ui::Window& window, ui::Context<Terminal>& cx);

    // Scrolls to the bottom, drops the selection, sends the bytes and re-renders.
    void write_to_pty(std::string bytes, ui::Context<Terminal>& cx);
    void handle_terminal_events(std::vector<term::Event>& batch, ui::Context<Terminal>& cx);

    const std::string& title() const { return title_; }
    const ui::FocusHandle& focus_handle() const { return focus_; }
    const term::SharedEmulator& emulator() const { return emulator_; }
    std::uint64_t columns() const { return columns_; }
    std::uint64_t rows() const { return rows_; }
    ui::Instant started_at() const { return started_at_; }
    bool exited() const { return exited_; }
    // The screen's lines as text, trailing blanks cut.
    std::vector<std::string> screen_lines() const;

private:
    std::shared_ptr<ChannelListener> listener_;
    term::SharedEmulator emulator_;
    term::PtyInput input_;
    std::shared_ptr<PumpState> pump_;
    ui::FocusHandle focus_;
    std::string title_;
    std::uint64_t columns_ = 80, rows_ = 24;
    ui::Instant started_at_{};
    bool exited_ = false;
    std::optional<int> exit_status_;
};

// Opens the shell in its pty, builds the emulator and the pty loop ("PTY reader") and the view.
// On failure nothing of it stays: no child, no thread, no entity.
base::Result<ui::Entity<Terminal>> open_terminal(ui::App& app, const ShellOptions& options,
                                                std::size_t scrollback = 10000);

// The agent command running in the terminal ("claude", "codex", ...); none until programs are detected.
std::optional<std::string> running_program(const Terminal& terminal);
std::string running_program_name(const Terminal& terminal);

// Types "@text " (quoted when it holds a blank) into the shell. A text holding a control
// character is refused: a line feed in it would run a command.
bool mention_in_terminal(Terminal& terminal, std::string_view text, ui::Context<Terminal>& cx);

}  // namespace terminal
