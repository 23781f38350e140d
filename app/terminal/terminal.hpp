#pragma once
// The terminal view of one slot: the emulator core behind its fair lock, the input side of the
// pty loop, and the event task that turns the core's events into re-renders, replies to the
// program's queries, a title and the end of the shell. Its render is the focusable container
// around the grid element.
//
//     auto t = terminal::open_terminal(app, {.folder = root, .hive = hive, .setting = shell});
//     if (!t) report(t.error());   // "cannot open a pseudo terminal: ..."; nothing is left running
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/terminal/links.hpp"
#include "app/terminal/scroll.hpp"
#include "app/terminal/search.hpp"
#include "app/terminal/shell.hpp"
#include "hive/cli/adapter.hpp"
#include "platform/pty.hpp"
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
        // A wake-up while one is already on its way or gathered adds nothing: the view reads
        // the screen when it handles the batch. (Each one sent wakes the UI thread.)
        if (std::holds_alternative<term::Wakeup>(event) && wakeup_pending_.exchange(true, std::memory_order_acq_rel)) return;
        // Counted first: the view may take the event before send returns.
        waiting_.fetch_add(1, std::memory_order_relaxed);
        if (!sender_.send(std::move(event))) waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
    std::size_t undelivered() const override { return waiting_.load(std::memory_order_relaxed); }
    void taken(std::size_t n) { waiting_.fetch_sub(n, std::memory_order_relaxed); }
    // The view handles a batch: output from now on needs a new wake-up.
    void batch_handled() { wakeup_pending_.store(false, std::memory_order_release); }

private:
    ui::Channel<term::Event>::Sender sender_;
    std::atomic<std::size_t> waiting_{0};
    std::atomic<bool> wakeup_pending_{false};
};

// Pixels, all set by the grid element: its bounds, where the first cell starts, where the
// input method's candidate window goes (the cursor cell once painted), and the cell size.
struct GridLayout {
    ui::Bounds bounds;
    ui::Point text_origin;
    ui::Point ime_anchor;
    float cell_width = 0;
    float line_height = 0;
    friend bool operator==(const GridLayout&, const GridLayout&) = default;
};

// The coding CLI found in the terminal's foreground.
struct ProgramRecord {
    std::string name;  // the adapter's name ("Claude Code")
    const hive::CliAdapter* adapter = nullptr;
    pid_t pid = 0;     // the foreground process group
};

// The program records are looked for again at most this often.
inline constexpr auto kProgramCheckInterval = std::chrono::seconds(1);
// A terminal not shown re-renders for its output at most this often.
inline constexpr auto kHiddenRefresh = std::chrono::milliseconds(250);

// The adapter whose program runs as `comm` (else the base name of its first or second argument).
const hive::CliAdapter* adapter_of_process(const platform::ForegroundProcess& process);

struct PumpState;
struct RowCache;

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
    // One batch of the core's events, in order; then the program record is checked. Output of a
    // terminal not drawn since its last re-render (one not shown) re-renders it, and its readers,
    // at most every kHiddenRefresh; a new title, program or end at once.
    void handle_terminal_events(std::vector<term::Event>& batch, ui::Context<Terminal>& cx);
    // From the grid element's prepaint: the screen is drawn as it is now.
    void note_drawn() { drawn_ = true; }
    // From the grid element's prepaint: stores the layout and, when the size changed (at least
    // 2 x 1, at most the core's kMaxColumns x kMaxRows), resizes the core and the pty. No re-render.
    void resize_terminal(const GridLayout& layout, std::uint64_t columns, std::uint64_t rows);
    // Sends a focus report when the program asked for them (mode 1004); losing the focus also
    // drops the hovered link.
    void set_focused(bool focused, ui::Context<Terminal>& cx);
    // The focus notices: the grid's handle in the focused path or not.
    void focus_changed(ui::Window& window, ui::Context<Terminal>& cx);

    // The container's key-down listener: keys, Ctrl and Alt combinations as xterm sequences
    // through write_to_pty, while the grid itself has the focus; typed text goes on.
    void encode_key(const ui::KeyDownEvent& event, ui::Window& window, ui::Context<Terminal>& cx);
    // The editing actions.
    void copy_selection(ui::Context<Terminal>& cx);
    void paste_clipboard(ui::Context<Terminal>& cx);
    // The middle click: the primary selection pasted as the clipboard is; nothing where the
    // platform has none.
    void paste_primary(ui::Context<Terminal>& cx);
    void select_all(ui::Context<Terminal>& cx);
    void clear_terminal(ui::Context<Terminal>& cx);
    // Moves the view (clamped by the core), stamps the scroll bar and redraws, also when the
    // offset stayed.
    void scroll_viewport(ScrollKind scroll, ui::Context<Terminal>& cx);
    // The scroll actions: declined in the alternate screen, where the keys belong to the program.
    void scroll_action(ScrollKind scroll, ui::Window& window, ui::Context<Terminal>& cx);

    // The mouse: the container's press, modifier and wheel listeners and the grid's window-wide
    // move and release listeners. A press goes to the scroll bar, a link (Ctrl), the program as a
    // report (when it asked and Shift is up) or the selection.
    void mouse_press(const ui::MouseDownEvent& event, ui::Window& window, ui::Context<Terminal>& cx);
    void mouse_move(const ui::MouseMoveEvent& event, ui::Window& window, ui::Context<Terminal>& cx);
    void mouse_release(const ui::MouseUpEvent& event, ui::Window& window, ui::Context<Terminal>& cx);
    void scroll_wheel(const ui::ScrollWheelEvent& event, ui::Window& window, ui::Context<Terminal>& cx);
    void refresh_link_hover(const ui::ModifiersChangedEvent& event, ui::Window& window, ui::Context<Terminal>& cx);
    // The screen cell under a window pixel (clamped to the grid), for reports.
    ReportCell screen_cell_at(ui::Point p) const;
    // The grid point under a window pixel, with the display offset; beyond the last column it is
    // that column's right side.
    term::Anchor grid_point_at(ui::Point p) const;
    // The same under a hold the caller has: a point turned into a core line is only good while
    // the hold that computed it lasts (output may drop history rows between two holds).
    term::Anchor grid_point_at(const term::Emulator& e, ui::Point p) const;
    // Moves the selection's end to the point under the pixel and redraws.
    void extend_selection_to(ui::Point p, ui::Context<Terminal>& cx);
    // One tick of the scrolling while a selection is dragged past an edge: whether a drag is on.
    bool selection_drag_tick(ui::Context<Terminal>& cx);
    // Shows the scroll bar for another second, then lets it fade.
    void stamp_scroll(ui::Context<Terminal>& cx);

    // A URL goes to the desktop's opener, a path to the project as OpenPath (its line dropped); a
    // file URL goes to the project when it names a file the reader may show, else nowhere.
    void open_link(const Link& link, ui::Context<Terminal>& cx);

    // Text input from the platform.
    void commit_text(std::string_view text, ui::Context<Terminal>& cx);
    void set_composition(std::string_view text, ui::Context<Terminal>& cx);
    void clear_composition(ui::Context<Terminal>& cx);
    // An item the input method pastes: its text goes to the shell as it is (no bracketed paste).
    void commit_clipboard_item(const std::optional<std::string>& text, ui::Context<Terminal>& cx);
    void store_ime_anchor(ui::Point point) { layout_.ime_anchor = point; }

    const std::string& title() const { return title_; }
    const ui::FocusHandle& focus_handle() const { return focus_; }
    const term::SharedEmulator& emulator() const { return emulator_; }
    std::uint64_t columns() const { return columns_; }
    std::uint64_t rows() const { return rows_; }
    const GridLayout& layout() const { return layout_; }
    const std::optional<std::string>& composition() const { return composition_; }
    bool focused() const { return focused_; }
    const std::optional<Link>& hovered_link() const { return hovered_link_; }
    // The URI of the program's link (OSC 8) under the pointer, shown at the bottom left; empty for none.
    const std::string& hovered_target() const { return hovered_target_; }
    void set_hovered_target(std::string uri) { hovered_target_ = std::move(uri); }
    void set_hovered_link(std::optional<Link> link) { hovered_link_ = std::move(link); }
    const std::optional<ProgramRecord>& program() const { return program_; }
    const std::shared_ptr<RowCache>& row_cache() const { return row_cache_; }
    const std::optional<SearchState>& search() const { return search_; }
    std::optional<SearchState>& search() { return search_; }
    // The scroll bar: the thumb's grab offset while dragged, the pointer over the bar, the last
    // scroll (the thumb shows for a second after it).
    const std::optional<float>& bar_grab() const { return bar_grab_; }
    bool bar_hovered() const { return bar_hovered_; }
    bool bar_held() const { return bar_grab_.has_value() || bar_hovered_; }
    std::optional<ui::Instant> last_scroll() const { return last_scroll_; }
    const std::optional<Link>& pressed_link() const { return pressed_link_; }
    bool report_press_active() const { return report_press_active_; }
    ui::Point pointer_position() const { return pointer_position_; }
    const std::optional<ui::Point>& press_position() const { return press_position_; }
    bool selection_dragged() const { return selection_dragged_; }
    bool autoscrolling() const { return autoscroll_task_.valid(); }
    float wheel_remainder() const { return wheel_remainder_; }
    ui::Instant started_at() const { return started_at_; }
    bool exited() const { return exited_; }
    // The shell's process id (the pty's session leader); 0 when unknown.
    int shell_pid() const { return shell_pid_; }
    void set_shell_pid(int pid) { shell_pid_ = pid; }
    // The screen's lines as text, trailing blanks cut.
    std::vector<std::string> screen_lines() const;

private:
    void handle_event(term::Event& event, ui::Context<Terminal>& cx);
    // Whether the record changed.
    bool check_program(ui::Instant now);
    term::Modes modes() const;
    // The mouse's parts (scroll.cpp) and the selection's (selection.cpp).
    void send_report(ReportButton button, bool pressed, ui::Point at, const ui::Modifiers& m, const term::Modes& modes);
    void motion_report(const ui::MouseMoveEvent& event, const term::Modes& modes);
    void hover(const ui::MouseMoveEvent& event, bool inside, ui::Context<Terminal>& cx);
    void update_hovered_link(ui::Point p, bool active, ui::Context<Terminal>& cx);
    void update_hovered_target(ui::Point p, bool inside, ui::Context<Terminal>& cx);
    void drag_scroll_bar(float y, float grab, ui::Context<Terminal>& cx);
    void selection_press(const ui::MouseDownEvent& event, ui::Context<Terminal>& cx);
    void selection_drag(ui::Point p, ui::Context<Terminal>& cx);
    void selection_release(const ui::MouseUpEvent& event, ui::Context<Terminal>& cx);
    void schedule_autoscroll(ui::Context<Terminal>& cx);

    std::shared_ptr<ChannelListener> listener_;
    term::SharedEmulator emulator_;
    term::PtyInput input_;
    std::shared_ptr<PumpState> pump_;
    ui::FocusHandle focus_;
    std::vector<ui::Subscription> focus_subscriptions_;
    bool focused_ = false;
    std::string title_;
    std::uint64_t columns_ = 80, rows_ = 24;
    GridLayout layout_;
    std::optional<std::string> composition_;
    std::optional<term::Point> hovered_cell_;
    std::optional<Link> hovered_link_;
    std::string hovered_target_;
    std::optional<ProgramRecord> program_;
    std::shared_ptr<RowCache> row_cache_;
    std::optional<SearchState> search_;
    std::optional<Link> pressed_link_;
    std::optional<ReportCell> last_report_cell_;
    bool report_press_active_ = false;
    ui::Point pointer_position_;
    std::optional<ui::Point> press_position_;
    bool selection_dragged_ = false;
    ui::Task<void> autoscroll_task_;
    std::optional<float> bar_grab_;
    bool bar_hovered_ = false;
    std::optional<ui::Instant> last_scroll_;
    ui::Task<void> fade_task_;
    float wheel_remainder_ = 0;
    std::optional<ui::Instant> program_checked_;
    ui::Task<void> program_retry_;
    bool drawn_ = true;            // prepainted since the last re-render asked for
    bool labels_changed_ = false;  // a title or the end came in the batch
    ui::Task<void> hidden_refresh_;
    ui::Instant started_at_{};
    bool exited_ = false;
    int shell_pid_ = 0;
    std::optional<int> exit_status_;
};

// Whether the point is a cell of the core's grid as it is now.
bool in_grid(const term::Emulator& e, term::Point p);

// The xterm modifier parameter: 1 + Shift + 2 Alt + 4 Ctrl.
int modifier_param(const ui::Modifiers& m);
std::string cursor_key_sequence(int m, bool app_cursor, char final);
std::string tilde_key_sequence(int m, int n);
// The bytes a key sends, or nothing when it is typed text or not the terminal's (Super held).
std::optional<std::string> key_bytes(const ui::Keystroke& key, bool app_cursor);
// Line ends as CR; in bracketed mode the markers around it and no ESC inside.
std::string paste_bytes(std::string_view text, bool bracketed);

// The search bar's counter: empty for an empty query, "No results", "3/12" with a focused match,
// else the count.
std::string search_counter(const SearchState& search);
// The bar floating in the terminal's top-right corner while the search is open.
ui::Div search_bar(const SearchState& search, ui::Window& window);

// The platform's text input for the grid: answers from the composition and the stored layout
// (no lock), edits through the view.
std::shared_ptr<ui::InputHandler> make_input_handler(const ui::Entity<Terminal>& terminal, ui::App& app);

// The colour a program's query for table slot `index` is answered with: the palette rule for
// 0..255 and the theme's defaults for the rest, never colours the program set itself.
term::Rgb query_color(std::uint16_t index);

// Opens the shell in its pty, builds the emulator and the pty loop ("PTY reader") and the view.
// On failure nothing of it stays: no child, no thread, no entity.
base::Result<ui::Entity<Terminal>> open_terminal(ui::App& app, const ShellOptions& options,
                                                std::size_t scrollback = 10000);

// The id of the coding CLI running in the terminal's foreground ("claude", "codex", ...), if any.
std::optional<std::string> running_program(const Terminal& terminal);
// Its name ("Claude Code"), or the empty text.
std::string running_program_name(const Terminal& terminal);
// The name of a program the shell runs in the foreground (not the shell itself, not a background
// job); nothing while the shell waits at its prompt or has ended.
std::optional<std::string> foreground_job_name(const Terminal& terminal);

// Types "@text " (quoted when it holds a blank) into the shell. A text holding a control
// character is refused: a line feed in it would run a command.
bool mention_in_terminal(Terminal& terminal, std::string_view text, ui::Context<Terminal>& cx);

}  // namespace terminal
