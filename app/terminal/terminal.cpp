#include "app/terminal/terminal.hpp"

#include <chrono>
#include <type_traits>

#include "base/utf8.hpp"

namespace terminal {

namespace {

constexpr std::size_t kBatch = 100;
constexpr auto kGather = std::chrono::milliseconds(4);


std::string row_text(const term::Emulator& e, int line) {
    const term::Row& row = e.line(line);
    std::string out;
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

}  // namespace

// The event task: the first event of a burst is handled at once; then events gather for 4 ms
// (or until 100 wait), wake-ups only raising a flag, and each window ends in one update.
struct PumpState : std::enable_shared_from_this<PumpState> {
    ui::App* app = nullptr;
    ui::WeakEntity<Terminal> terminal;
    std::shared_ptr<ChannelListener> listener;
    std::optional<ui::Channel<term::Event>::Receiver> receiver;
    std::vector<term::Event> batch;
    bool gathering = false;
    bool woken = false;
    ui::Task<void> window;

    void start(ui::Channel<term::Event>::Receiver rx) {
        batch.reserve(kBatch);
        receiver.emplace(std::move(rx));
        std::weak_ptr<PumpState> weak = weak_from_this();
        receiver->for_each(app->foreground(), [weak](term::Event e) {
            if (auto self = weak.lock()) self->arrived(std::move(e));
        });
    }

    void arrived(term::Event e) {
        listener->taken(1);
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
        bool alive = terminal.update(*app, [&](Terminal& t, ui::Context<Terminal>& cx) { t.handle_terminal_events(batch, cx); });
        batch.clear();
        woken = false;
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

Terminal::Terminal(term::SharedEmulator emulator, term::PtyInput input, ui::Channel<term::Event>::Receiver events,
                   std::shared_ptr<ChannelListener> listener, ui::Context<Terminal>& cx)
    : listener_(std::move(listener)), emulator_(std::move(emulator)), input_(std::move(input)),
      pump_(std::make_shared<PumpState>()), started_at_(cx.app().now()) {
    pump_->app = &cx.app();
    pump_->terminal = cx.weak_entity();
    pump_->listener = listener_;
    pump_->start(std::move(events));
}

Terminal::Terminal(Terminal&&) noexcept = default;

Terminal::~Terminal() { input_.shutdown(); }

void Terminal::write_to_pty(std::string bytes, ui::Context<Terminal>& cx) {
    {
        auto e = emulator_->lock();
        e->scroll_display(term::Scroll::bottom());
        e->clear_selection();
    }
    input_.write(std::move(bytes));
    cx.notify();
}

void Terminal::handle_terminal_events(std::vector<term::Event>& batch, ui::Context<Terminal>& cx) {
    for (auto& event : batch) {
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, term::TitleSet>) {
                    title_ = std::move(e.title);
                } else if constexpr (std::is_same_v<E, term::TitleReset>) {
                    title_.clear();
                } else if constexpr (std::is_same_v<E, term::PtyWrite>) {
                    input_.write(std::move(e.bytes));
                } else if constexpr (std::is_same_v<E, term::TextAreaSizeQuery>) {
                    input_.write(e.format(term::WindowSize{static_cast<std::uint16_t>(rows_),
                                                           static_cast<std::uint16_t>(columns_), 10, 20}));
                } else if constexpr (std::is_same_v<E, term::ChildExit>) {
                    exit_status_ = e.status;
                    if (!exited_) {
                        exited_ = true;
                        cx.emit(TerminalEvent(TerminalExited{exit_status_}));
                    }
                } else if constexpr (std::is_same_v<E, term::Exit>) {
                    if (!exited_) {
                        exited_ = true;
                        cx.emit(TerminalEvent(TerminalExited{exit_status_}));
                    }
                }
            },
            event);
    }
    cx.notify();
}

std::vector<std::string> Terminal::screen_lines() const {
    auto e = emulator_->lock();
    std::vector<std::string> out;
    for (int l = 0; l < e->screen_lines(); ++l) out.push_back(row_text(*e, l));
    return out;
}

ui::AnyElement Terminal::render(ui::Window&, ui::Context<Terminal>&) {
    auto root = ui::div().key_context("Terminal").track_focus(focus_).flex_col().size_full();
    for (auto& line : screen_lines()) root.child(ui::text(line.empty() ? std::string(" ") : std::move(line)));
    return root;
}

base::Result<ui::Entity<Terminal>> open_terminal(ui::App& app, const ShellOptions& options, std::size_t scrollback) {
    auto [tx, rx] = ui::Channel<term::Event>::create();
    auto listener = std::make_shared<ChannelListener>(std::move(tx));
    auto pty_options = shell_pty_options(options);
    if (!pty_options) return std::unexpected(std::move(pty_options.error().with_context("cannot open a pseudo terminal")));
    auto pty = term::open_pty(*pty_options);
    if (!pty) return std::unexpected(std::move(pty.error()));
    term::Config config;
    config.columns = 80;
    config.rows = 24;
    config.scrollback = scrollback;
    auto emulator = std::make_shared<term::FairLock<term::Emulator>>(config, listener.get());
    auto input = term::EventLoop::start(std::move(*pty), emulator, listener);
    if (!input) return std::unexpected(std::move(input.error().with_context("cannot open a pseudo terminal")));
    return app.new_entity<Terminal>([&](ui::Context<Terminal>& cx) {
        return Terminal(emulator, std::move(*input), std::move(rx), listener, cx);
    });
}

std::optional<std::string> running_program(const Terminal&) { return std::nullopt; }

std::string running_program_name(const Terminal&) { return {}; }

bool mention_in_terminal(Terminal& terminal, std::string_view text, ui::Context<Terminal>& cx) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    // C1 controls (U+0080..U+009F) are two bytes in UTF-8: C2 80..C2 9F.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) == 0xC2 && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return false;
    std::string bytes = text.find(' ') != std::string_view::npos ? "@\"" + std::string(text) + "\" "
                                                                  : "@" + std::string(text) + " ";
    terminal.write_to_pty(std::move(bytes), cx);
    return true;
}

}  // namespace terminal
