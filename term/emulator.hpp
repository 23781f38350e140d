#pragma once
// The terminal emulator core: what a program writes to its terminal becomes a grid of cells with
// a scrollback history, modes, a colour table, hyperlinks and a cursor, plus the replies and
// events the program's sequences ask for. Not thread-safe: the pty loop and the view share it
// behind a FairLock and read it only while holding the lock.
//
// Grid points: line 0 is the top screen line, history lines are negative (-1 the newest).
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "term/cell.hpp"
#include "term/events.hpp"
#include "term/selection.hpp"

namespace term {

inline constexpr std::size_t kMaxScrollback = 100000;
inline constexpr std::uint16_t kMaxColumns = 4096;
inline constexpr std::uint16_t kMaxRows = 1024;
// How long a synchronized frame may stay open before it is drawn as it is.
inline constexpr int kSyncTimeoutMs = 150;

// Space, tab and the punctuation that ends a word for double-click selection.
inline constexpr std::u32string_view kDefaultWordSeparators = U" \t,│`|:\"'()[]{}<>";

struct Config {
    std::uint16_t columns = 80;
    std::uint16_t rows = 24;
    std::size_t scrollback = 10000;  // clamped to kMaxScrollback
    std::u32string word_separators{kDefaultWordSeparators};
    // What XTVERSION answers: the program's name and version.
    std::string version = "NuvrinCode";
};

enum class MouseMode : std::uint8_t { Off, Click, Drag, Motion };  // 1000, 1002, 1003

// The mode flags programs set, read as one record.
struct Modes {
    bool app_cursor = false;        // 1
    bool reverse_video = false;     // 5
    bool origin = false;            // 6
    bool autowrap = true;           // 7
    bool cursor_blink = false;      // 12
    bool show_cursor = true;        // 25
    bool app_keypad = false;        // DECKPAM / 66
    MouseMode mouse = MouseMode::Off;
    bool focus_events = false;      // 1004
    bool utf8_mouse = false;        // 1005
    bool sgr_mouse = false;         // 1006
    bool alternate_scroll = false;  // 1007
    bool alt_screen = false;        // 47 / 1047 / 1049
    bool bracketed_paste = false;   // 2004
    bool synchronized = false;      // 2026: output held until the frame ends
    bool insert = false;            // IRM
    bool newline = false;           // LNM
    friend bool operator==(const Modes&, const Modes&) = default;
};

enum class CursorShape : std::uint8_t { Block, Underline, Beam, Hidden };

struct RenderCursor {
    Point point;
    CursorShape shape = CursorShape::Block;
    bool blinking = false;
};

struct Hyperlink {
    std::string id;
    std::string uri;
};
// An OSC 8 link whose URI (or parameters) is longer is not kept.
inline constexpr std::size_t kMaxHyperlinkUri = 8192;

struct Scroll {
    enum class Kind : std::uint8_t { Lines, PageUp, PageDown, Top, Bottom };
    Kind kind = Kind::Lines;
    int lines = 0;  // Lines: positive scrolls back into the history
    static Scroll by(int n) { return {Kind::Lines, n}; }
    static Scroll page_up() { return {Kind::PageUp, 0}; }
    static Scroll page_down() { return {Kind::PageDown, 0}; }
    static Scroll top() { return {Kind::Top, 0}; }
    static Scroll bottom() { return {Kind::Bottom, 0}; }
};

class Emulator {
public:
    explicit Emulator(Config config = {}, Listener* listener = nullptr);
    ~Emulator();
    Emulator(Emulator&&) noexcept;
    Emulator& operator=(Emulator&&) noexcept;

    // Parses program output. Replies of one call go out as one PtyWrite event.
    void feed(std::string_view bytes);
    // Synchronized output (mode 2026): while a program draws a frame its output is held, the
    // grid keeping the last complete screen; the frame's end applies it at once. The pty loop
    // ends a frame that stays open past kSyncTimeoutMs with end_synchronized(). open_frame()
    // numbers the frame being held, nothing while none is.
    std::optional<std::uint64_t> open_frame() const;
    void end_synchronized();
    // Columns 1..kMaxColumns, rows 1..kMaxRows. No reflow.
    void resize(std::uint16_t columns, std::uint16_t rows);

    std::uint16_t columns() const;
    std::uint16_t screen_lines() const;
    // Lines above the screen (0 on the alternate screen).
    std::size_t history_size() const;
    std::size_t total_lines() const { return history_size() + screen_lines(); }
    const Row& line(std::int32_t line) const;  // -history_size() .. screen_lines() - 1
    // Rows ever pushed into the history, and a count of the other changes that renumber it
    // (cleared, resized, screens switched). While the second stays the same, history line `l`
    // is line `l - n` once `n` more rows were pushed, until it drops off the top; history rows
    // never change.
    std::uint64_t history_pushed() const;
    std::uint64_t history_renumbered() const;

    // Lines scrolled back from the live screen, 0..history_size().
    std::size_t display_offset() const;
    void scroll_display(Scroll scroll);
    // Forgets the history (the saved lines), as ED 3 does.
    void clear_history();
    // The history forgotten and the cursor's line moved to the top of an otherwise blank screen
    // (blanks in the cursor's colours and attributes), the cursor keeping its column; the
    // selection goes. The program is not told.
    void keep_cursor_line();

    Point cursor_point() const;
    // The cursor as drawn: moved left off a spacer, hidden while the program hides it.
    RenderCursor cursor() const;
    const Modes& modes() const;
    const std::array<std::optional<Rgb>, kColorSlots>& colors() const;
    const Hyperlink* hyperlink(std::uint32_t handle) const;
    std::size_t hyperlink_count() const;
    // The colour a cell's underline is drawn in (SGR 58); nothing for the text colour.
    std::optional<Color> underline_color(const Cell& cell) const;
    const std::string& title() const;
    std::u32string_view word_separators() const;

    // The selection (see selection.hpp). Anchors are kept inside the grid; output moves them with
    // their text or clears the selection.
    void set_selection(SelectionKind kind, Anchor start, Anchor end);
    void set_selection(SelectionKind kind, Anchor at) { set_selection(kind, at, at); }
    void update_selection(Anchor end);  // moves the end anchor of a selection that exists
    void clear_selection();
    std::optional<Selection> selection() const;
    std::optional<SelectionRange> selection_range() const;
    // The selected text; empty without a selection.
    std::string selection_text() const;

    // Damage since the last reset: whole screen, or per screen line.
    bool full_damage() const;
    bool line_damaged(std::uint16_t screen_line) const;
    void reset_damage();

    detail::State& state() { return *s_; }
    const detail::State& state() const { return *s_; }

private:
    std::unique_ptr<detail::State> s_;
};

}  // namespace term
