#pragma once
// Internal to term/: the emulator's whole state and the sequence handlers. Only the library's
// own .cpp files include it; users go through Emulator.
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "term/emulator.hpp"
#include "term/parser.hpp"
#include "term/selection.hpp"

namespace term::detail {

enum class Charset : std::uint8_t { Ascii, DecGraphics, Uk };

struct Cursor {
    int row = 0, col = 0;
    bool pending_wrap = false;
    Cell pen;  // ch unused; colours, flags and underline of new text
    Charset g[4] = {Charset::Ascii, Charset::Ascii, Charset::Ascii, Charset::Ascii};
    std::uint8_t gl = 0;
    bool origin = false;
};

// The history: a ring of rows, oldest first.
class History {
public:
    explicit History(std::size_t capacity = 0) : cap_(capacity) {}
    std::size_t size() const { return count_; }
    std::size_t capacity() const { return cap_; }
    // i = 0 is the oldest line.
    Row& at(std::size_t i) { return ring_[(start_ + i) % cap_]; }
    const Row& at(std::size_t i) const { return ring_[(start_ + i) % cap_]; }
    // Adds a line; returns the evicted oldest line when full (for its links to be released).
    std::optional<Row> push(Row row);
    Row pop_newest();
    // When full: the oldest line becomes the newest, for the caller to fill in.
    Row& recycle_oldest() {
        Row& r = ring_[start_];
        start_ = (start_ + 1) % cap_;
        return r;
    }
    void clear() {
        ring_.clear();
        start_ = count_ = 0;
    }
    std::vector<Row>& raw() { return ring_; }

private:
    std::vector<Row> ring_;
    std::size_t cap_ = 0, start_ = 0, count_ = 0;
};

// The screen's rows as a ring: scrolling the whole screen moves the first row's place, and a
// region's scroll moves whichever is fewer, the region's rows or the fixed ones around it.
class ScreenRows {
public:
    std::size_t size() const { return rows_.size(); }
    Row& operator[](std::size_t r) { return rows_[slot(r)]; }
    const Row& operator[](std::size_t r) const { return rows_[slot(r)]; }
    // Every row, in storage order (for what treats all rows alike).
    std::span<Row> all() { return rows_; }
    // Rows [top, top + n) move to the region's bottom, the others up by n; their content is the
    // caller's to clear.
    void scroll_up(std::size_t top, std::size_t bottom, std::size_t n);
    // Rows (bottom - n, bottom] move to the region's top, the others down by n.
    void scroll_down(std::size_t top, std::size_t bottom, std::size_t n);
    // The rows in screen order, leaving this empty; and back.
    std::vector<Row> take();
    void assign(std::vector<Row> rows) {
        rows_ = std::move(rows);
        origin_ = 0;
    }

private:
    std::size_t slot(std::size_t r) const {
        std::size_t i = origin_ + r;
        return i >= rows_.size() ? i - rows_.size() : i;
    }
    // Rotates the len rows from screen row first (wrapping past the last) left by k.
    void rotate(std::size_t first, std::size_t len, std::size_t k);
    void reverse(std::size_t first, std::size_t len);
    std::vector<Row> rows_;
    std::size_t origin_ = 0;
};

struct Screen {
    ScreenRows rows;
    Cursor saved;
};

struct LinkEntry {
    Hyperlink link;
    std::size_t refs = 0;
};

class State : public Actions {
public:
    State(Config config, Listener* listener);

    void feed(std::string_view bytes);
    void end_synchronized();
    void resize(int cols, int rows);

    // Actions
    void print_ascii(std::string_view text) override;
    void print(std::u32string_view text) override;
    void execute(std::uint8_t c) override;
    void esc_dispatch(const Sequence& seq, std::uint8_t final) override;
    void csi_dispatch(const Sequence& seq, std::uint8_t final) override;
    void osc_dispatch(std::string_view body, bool bel) override;
    void dcs_dispatch(std::string_view body) override;
    std::string sgr_report() const;

    // Reads
    Screen& screen() { return modes_.alt_screen ? alt_ : main_; }
    const Screen& screen() const { return modes_.alt_screen ? alt_ : main_; }
    std::size_t history_size() const { return modes_.alt_screen ? 0 : history_.size(); }
    const Row& line(int l) const;
    Row& line_mut(int l);
    void scroll_display(Scroll s);
    void clear_history();

    Config config_;
    Listener* listener_;
    Parser parser_;
    int cols_ = 80, rows_ = 24;
    Screen main_, alt_;
    History history_;
    Cursor cur_;
    Modes modes_;
    int top_ = 0, bottom_ = 23;  // scroll region, inclusive
    std::vector<bool> tabs_;
    std::size_t display_offset_ = 0;
    std::uint64_t history_pushed_ = 0, history_renumbered_ = 0;
    std::vector<std::uint8_t> damaged_;
    bool full_damage_ = true;
    std::array<std::optional<Rgb>, kColorSlots> colors_{};
    std::unordered_map<std::uint32_t, LinkEntry> links_;
    std::uint32_t next_link_ = 1;
    std::uint32_t pen_link_ = 0;
    std::uint64_t fresh_link_ids_ = 0;
    std::string title_;
    std::deque<std::string> title_stack_;
    CursorShape shape_ = CursorShape::Block;
    bool shape_blinks_ = false;
    char32_t last_char_ = 0;
    int last_width_ = 1;
    std::string replies_;
    std::string sync_held_;  // output held while synchronized output is on
    std::uint64_t sync_frames_ = 0;
    std::vector<Rgb> underline_rgb_;  // the RGB underline colours cells refer to
    SelectionState sel_;
    // A block for the next row that replaces one gone into the history, fetched a line ahead.
    detail::CellBuffer spare_;

    // Helpers
    void send(Event e);
    void reply(std::string_view bytes);
    void flush_replies();
    void damage(int row) { if (row >= 0 && row < rows_) damaged_[std::size_t(row)] = 1; }
    void damage_range(int a, int b) {
        a = std::max(a, 0), b = std::min(b, rows_ - 1);
        if (a <= b) std::fill(damaged_.begin() + a, damaged_.begin() + b + 1, std::uint8_t(1));
    }
    void damage_all() { full_damage_ = true; }
    Cell blank() const;
    void put(char32_t c, int width);
    void attach_mark(char32_t c);
    void wrap_line();
    void linefeed();
    void reverse_index();
    void carriage_return() { cur_.col = 0; cur_.pending_wrap = false; }
    void scroll_up(int top, int bottom, int n);
    void scroll_down(int top, int bottom, int n);
    void push_history(Row& row);
    void clear_row(Row& row, Cell fill);
    void erase(Row& row, int from, int to, Cell fill);  // [from, to)
    void release(Row& row, int from, int to);
    void release_all(Row& row) { release(row, 0, int(row.cells_.size())); }
    void release_link(std::uint32_t handle);
    CellExtra& extra_for(Row& row, int col);
    void fix_wide_left(Row& row, int col, Cell fill);
    void trim_edge(Row& row, Cell fill);
    void fix_wide_right(Row& row, int col, Cell fill);
    void goto_pos(int row, int col);
    void goto_origin(int row, int col);
    void clamp_cursor();
    void insert_chars(int n);
    void delete_chars(int n);
    void erase_line(int mode);
    void erase_display(int mode);
    void set_mode(const Sequence& seq, bool on);
    void set_private_mode(int mode, bool on);
    int mode_report(int mode, bool priv) const;
    void sgr(const Params& p);
    std::uint16_t underline_code(Color c);
    void swap_screen(bool to_alt, bool clear_alt);
    void save_cursor() { screen().saved = cur_; }
    void restore_cursor();
    void full_reset();
    void soft_reset();
    void window_op(const Params& p);
    void set_title(std::string_view raw);
    void osc_color(int first_slot, std::string_view rest, bool bel, bool palette);
    void osc_hyperlink(std::string_view rest);
    void osc_clipboard(std::string_view rest, bool bel);
    void set_cursor_style(int ps);
    void reset_tabs();
    void row_written(int row);  // a screen line's content changed
    void lines_scrolled(int top, int bottom, int n, bool into_history);
};

// Display width of a character: 0 for marks and format characters, 2 for wide ones.
int char_width(char32_t c);

}  // namespace term::detail
