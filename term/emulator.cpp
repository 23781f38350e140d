/*
 * Keeps the state of a terminal from the bytes a program writes. Emulator is a thin front over
 * detail::State: feed hands bytes to the parser, which gets the State as its handler for text,
 * controls and sequences, and those handlers edit the rows of the active screen, move lines into
 * the history ring and mark damage for the renderer. Answers to the program gather in replies_ and
 * go to the listener before any other event and at the end of a feed. Zero-width marks and links
 * live beside the cells and links are counted by reference, so code that overwrites or drops cells
 * has to release their extras first.
 */
#include "term/emulator.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <utf8proc.h>

#include "term/state.hpp"

namespace term {

// ---- Row ------------------------------------------------------------------------------------

const CellExtra* Row::extra(std::size_t col) const {
    if (!extras_) return nullptr;
    // The extras are sorted by column, which this binary search rests on. It may land on the next
    // column that has extras, hence the equality test after it.
    auto it = std::lower_bound(extras_->begin(), extras_->end(), col,
                               [](const CellExtra& e, std::size_t c) { return e.column < c; });
    return it != extras_->end() && it->column == col ? &*it : nullptr;
}

// The view points into the row's extras, so it lasts only until they change.
std::u32string_view Row::marks(std::size_t col) const {
    // The kExtra flag spares plain cells the search, so flag and extras must be kept in step: an
    // entry whose cell lacks the flag is not found.
    if (col >= cells_.size() || !cells_[col].has(kExtra)) return {};
    const CellExtra* e = extra(col);
    return e ? std::u32string_view(e->marks) : std::u32string_view();
}

std::uint32_t Row::link(std::size_t col) const {
    if (col >= cells_.size() || !cells_[col].has(kExtra)) return 0;
    const CellExtra* e = extra(col);
    return e ? e->link : 0;
}

namespace detail {

// ---- widths ---------------------------------------------------------------------------------

namespace {

// Prepended concatenation marks (Arabic number signs and the like) are format characters that
// take a column: they stand in front of the digits they span.
bool prepended_mark(char32_t c) {
    return (c >= 0x600 && c <= 0x605) || c == 0x6DD || c == 0x70F || c == 0x890 || c == 0x891 || c == 0x8E2 ||
           c == 0x110BD || c == 0x110CD;
}

// Widths as the C library's wcwidth gives them, since shells and full-screen programs lay text
// out by it: spacing marks (Mc) take their column, Hangul medial vowels and finals join the
// syllable before them, and the two blocks utf8proc counts narrow where the C library has them
// wide follow the C library.
int compute_width(char32_t c) {
    if ((c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF)) return 0;
    if ((c >= 0x3248 && c <= 0x324F) || (c >= 0x4DC0 && c <= 0x4DFF)) return 2;
    auto cat = utf8proc_category(utf8proc_int32_t(c));
    if (cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME) return 0;
    if (cat == UTF8PROC_CATEGORY_CF && !prepended_mark(c)) return 0;
    // What the tests above did not make zero takes at least one column, even if utf8proc reports 0
    // for it.
    return utf8proc_charwidth(utf8proc_int32_t(c)) >= 2 ? 2 : 1;
}

// One byte for each code point below 0x10000, 64 KiB in all, so the width of common text costs a
// single load.
struct WidthTable {
    std::uint8_t w[0x10000];
    WidthTable() {
        // Everything below 0x300 gets 1 without a category lookup. The soft hyphen U+00AD, a
        // format character, therefore takes a column rather than none.
        for (char32_t c = 0; c < 0x10000; ++c) w[c] = std::uint8_t(c < 0x300 ? 1 : compute_width(c));
        for (char32_t c = 0x300; c < 0x370; ++c) w[c] = 0;
    }
};

}  // namespace

// The table is built on the first call. Code points from 0x10000 up are worked out anew on each
// call.
int char_width(char32_t c) {
    static const WidthTable table;
    if (c < 0x10000) return table.w[c];
    return compute_width(c);
}

// ---- History --------------------------------------------------------------------------------

std::optional<Row> History::push(Row row) {
    // The returned row is the one that found no place: the new row itself with a capacity of 0,
    // otherwise the oldest line once the ring is full. The caller must release its links.
    if (cap_ == 0) return row;
    if (count_ < cap_) {
        // While start_ is 0 the ring holds just its used rows and grows by appending. Once it has
        // turned, free slots lie inside it: with capacity 3, start_ 1 and 2 lines, the next line
        // goes to slot (1 + 2) % 3 = 0.
        if (ring_.size() < cap_ && start_ == 0) {
            ring_.push_back(std::move(row));
        } else {
            ring_[(start_ + count_) % cap_] = std::move(row);
        }
        ++count_;
        return std::nullopt;
    }
    std::optional<Row> old(std::move(ring_[start_]));
    // The newest line takes the oldest one's slot, then start_ moves on to the line that is now
    // oldest.
    ring_[start_] = std::move(row);
    start_ = (start_ + 1) % cap_;
    // The next line to go is long out of the cache; its block's header is fetched ahead of the free.
    if (const Cell* next = ring_[start_].cells().data()) __builtin_prefetch(reinterpret_cast<const char*>(next) - 16);
    return old;
}

// Needs at least one line in the history; resize asks for no more lines than there are.
Row History::pop_newest() {
    Row r = std::move(at(count_ - 1));
    --count_;
    if (count_ == 0) start_ = 0;
    // Restores the rule push relies on: with start_ at 0 the ring has no unused slots, so
    // appending puts a line right behind the newest.
    if (start_ == 0 && ring_.size() > count_) ring_.resize(count_);
    return r;
}

// ---- ScreenRows -----------------------------------------------------------------------------

// The region's rows go round in place (cost: the region's height), or the whole ring turns by n
// and the fixed rows above and below it, with the n leaving the region, are put back (cost: the
// fixed rows plus n). A full-screen scroll has no fixed rows and only turns the ring.
void ScreenRows::scroll_up(std::size_t top, std::size_t bottom, std::size_t n) {
    const std::size_t rows = rows_.size(), len = bottom - top + 1, fixed = rows - len;
    // With n equal to the region's height there is nothing worth moving, as the caller clears the
    // whole region anyway.
    if (n == 0 || n >= len) return;
    // Takes the cheaper way. With rows A B C D E F, region B..E and n = 1, turning the ring gives
    // B C D E F A. Rotating positions 4, 5 and 0 (F A B) left by 2 makes them B F A, and the
    // screen reads A C D E B F: B is now the region's last row, ready to be cleared.
    if (fixed + n < len) {
        origin_ = slot(n);
        // Now the rows below the region, those above it and the n that left it, in that order.
        rotate(bottom + 1 - n, fixed + n, fixed);
    } else {
        rotate(top, len, n);
    }
}

void ScreenRows::scroll_down(std::size_t top, std::size_t bottom, std::size_t n) {
    const std::size_t rows = rows_.size(), len = bottom - top + 1, fixed = rows - len;
    if (n == 0 || n >= len) return;
    // The mirror of scroll_up. A B C D E F with region B..E and n = 1 turns into F A B C D E;
    // rotating positions 5, 0 and 1 (E F A) left by 1 gives A E B C D F, with the row that left
    // the bottom now at the region's top.
    if (fixed + n < len) {
        origin_ = slot(rows - n);
        // Now the n that left the region's bottom, the rows below it and those above it.
        rotate(bottom + 1, n + fixed, n);
    } else {
        // Turning right by n is the same as turning left by len - n.
        rotate(top, len, len - n);
    }
}

// Hands the rows over in screen order, top first, whatever the ring's origin. The screen has no
// rows afterwards until assign gives it new ones.
std::vector<Row> ScreenRows::take() {
    std::vector<Row> out;
    out.reserve(rows_.size());
    for (std::size_t r = 0; r < rows_.size(); ++r) out.push_back(std::move((*this)[r]));
    rows_.clear();
    origin_ = 0;
    return out;
}

// Turns len rows left by k with three reversals and no extra storage: a b c d e with k = 2 becomes
// b a e d c, then c d e a b.
void ScreenRows::rotate(std::size_t first, std::size_t len, std::size_t k) {
    if (k == 0 || k >= len) return;
    reverse(first, k);
    reverse(first + k, len - k);
    reverse(first, len);
}

// first + i may run past the last row; the modulo carries it on at the top, which scroll_up and
// scroll_down use to treat the rows below and above the region as one run. Swapping rows exchanges
// their buffers and copies no cells.
void ScreenRows::reverse(std::size_t first, std::size_t len) {
    const std::size_t rows = rows_.size();
    for (std::size_t i = 0, j = len; i + 1 < j; ++i, --j)
        swap(rows_[slot((first + i) % rows)], rows_[slot((first + j - 1) % rows)]);
}

// ---- State ----------------------------------------------------------------------------------

namespace {

constexpr char32_t kDecGraphics[32] = {
    0x00A0, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};

char32_t translate(Charset cs, char32_t c) {
    // The 32 entries cover 0x5F to 0x7E. For example 'q', 0x71, takes entry 18, the horizontal
    // line U+2500.
    if (cs == Charset::DecGraphics && c >= 0x5F && c <= 0x7E) return kDecGraphics[c - 0x5F];
    if (cs == Charset::Uk && c == '#') return 0x00A3;
    return c;
}

// Each three bytes make 24 bits, read out as four 6-bit digits. One byte left over gives two
// digits and "==", two give three digits and "=". The casts to uint8_t keep bytes above 0x7F from
// being sign-extended into the other digits.
std::string base64_encode(std::string_view in) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        std::uint32_t v = (std::uint8_t(in[i]) << 16) | (std::uint8_t(in[i + 1]) << 8) | std::uint8_t(in[i + 2]);
        out += k[v >> 18], out += k[(v >> 12) & 63], out += k[(v >> 6) & 63], out += k[v & 63];
    }
    if (i + 1 == in.size()) {
        std::uint32_t v = std::uint8_t(in[i]) << 16;
        out += k[v >> 18], out += k[(v >> 12) & 63], out += "==";
    } else if (i + 2 == in.size()) {
        std::uint32_t v = (std::uint8_t(in[i]) << 16) | (std::uint8_t(in[i + 1]) << 8);
        out += k[v >> 18], out += k[(v >> 12) & 63], out += k[(v >> 6) & 63], out += '=';
    }
    return out;
}

// Padding is optional, since it is stripped first. A character outside the alphabet, white space
// included, makes the whole input fail; empty input decodes to an empty string, which is not a
// failure.
std::optional<std::string> base64_decode(std::string_view in) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    while (!in.empty() && in.back() == '=') in.remove_suffix(1);
    // A single digit left after groups of four carries 6 bits, too few for a byte.
    if (in.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(in.size() * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        int v = val(c);
        if (v < 0) return std::nullopt;
        // Old bits run off the top of acc. That does no harm, because at most the low 12 bits are
        // still needed when a byte is taken out.
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xFF);
        }
    }
    return out;
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One colour component of 1..4 hex digits, scaled to 8 bits.
std::optional<std::uint8_t> hex_component(std::string_view s) {
    if (s.empty() || s.size() > 4) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        int h = hexval(c);
        if (h < 0) return std::nullopt;
        v = v * 16 + std::uint32_t(h);
    }
    // Scales by the largest value the digits can express, rounding to nearest: "f" gives 255 and
    // "8" gives (8 * 255 + 7) / 15 = 136, while "80" stays 128.
    std::uint32_t max = (1u << (4 * s.size())) - 1;
    return std::uint8_t((v * 255 + max / 2) / max);
}

}  // namespace

// "rgb:h/h/h" (1..4 hex digits per part) or "#rgb" .. "#rrrrggggbbbb".
std::optional<Rgb> parse_color_spec(std::string_view s) {
    if (s.starts_with("rgb:")) {
        s.remove_prefix(4);
        auto a = s.find('/');
        if (a == std::string_view::npos) return std::nullopt;
        auto b = s.find('/', a + 1);
        if (b == std::string_view::npos) return std::nullopt;
        auto r = hex_component(s.substr(0, a));
        auto g = hex_component(s.substr(a + 1, b - a - 1));
        // A third slash ends up in this part, where it is no hex digit, so the whole spec is
        // refused.
        auto bl = hex_component(s.substr(b + 1));
        if (!r || !g || !bl) return std::nullopt;
        return Rgb{*r, *g, *bl};
    }
    if (s.starts_with('#')) {
        s.remove_prefix(1);
        if (s.empty() || s.size() % 3 != 0 || s.size() > 12) return std::nullopt;
        // In this form digits are cut or shifted rather than scaled: "#f80" gives F0 80 00,
        // whereas "rgb:f/8/0" gives FF 88 00.
        std::size_t n = s.size() / 3;
        std::uint8_t out[3];
        for (int i = 0; i < 3; ++i) {
            std::uint32_t v = 0;
            for (std::size_t j = 0; j < n; ++j) {
                int h = hexval(s[i * n + j]);
                if (h < 0) return std::nullopt;
                v = v * 16 + std::uint32_t(h);
            }
            // The leading digits are the high bits.
            out[i] = std::uint8_t(n == 1 ? v << 4 : v >> (4 * (n - 2)));
        }
        return Rgb{out[0], out[1], out[2]};
    }
    return std::nullopt;
}

// history_ is built from config_, so config_ must be declared before it in the class. Sizes are
// clamped to at least 1, which makes cols_ - 1 and rows_ - 1 valid indices everywhere else.
State::State(Config config, Listener* listener)
    : config_(std::move(config)), listener_(listener),
      history_(std::min(config_.scrollback, kMaxScrollback)) {
    cols_ = std::clamp<int>(config_.columns, 1, kMaxColumns);
    rows_ = std::clamp<int>(config_.rows, 1, kMaxRows);
    for (Screen* s : {&main_, &alt_}) {
        std::vector<Row> rows(static_cast<std::size_t>(rows_));
        for (Row& r : rows) r.cells_.assign(std::size_t(cols_), Cell());
        s->rows.assign(std::move(rows));
    }
    top_ = 0, bottom_ = rows_ - 1;
    damaged_.assign(std::size_t(rows_), 0);
    reset_tabs();
}

void State::reset_tabs() {
    tabs_.assign(std::size_t(cols_), false);
    // Stops stand at 8, 16, 24 and so on; column 0 has none.
    for (int c = 8; c < cols_; c += 8) tabs_[std::size_t(c)] = true;
}

// Waiting replies go first, so the listener gets replies and events in the order the program's
// output caused them.
void State::send(Event e) {
    flush_replies();
    if (listener_) listener_->send(std::move(e));
}

void State::reply(std::string_view bytes) { replies_.append(bytes); }

void State::flush_replies() {
    if (replies_.empty()) return;
    std::string out;
    // replies_ is emptied before the listener runs, so a reply added meanwhile starts a new batch.
    // Without a listener the bytes are dropped.
    out.swap(replies_);
    if (listener_) listener_->send(PtyWrite{std::move(out)});
}

namespace {
constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
// A frame held longer than this is drawn as it is: a program must not grow it without end.
constexpr std::size_t kMaxSyncHeld = 8u << 20;
}  // namespace

// While synchronized output is on, the bytes are held unparsed until the program ends its frame,
// so the grid goes from one complete screen to the next.
void State::feed(std::string_view bytes) {
    std::string rest;
    while (!bytes.empty()) {
        if (!modes_.synchronized) {
            const std::size_t begin = bytes.find(kSyncBegin);
            // The parser gets the bytes up to and including the begin sequence, which switches the
            // mode on; what follows must not reach it yet, so the loop goes round again to hold
            // it.
            const std::size_t n = begin == std::string_view::npos ? bytes.size() : begin + kSyncBegin.size();
            parser_.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), n, *this);
            bytes.remove_prefix(n);
            continue;
        }
        // The end may have begun in the bytes held before.
        const std::size_t from = sync_held_.size() >= kSyncEnd.size() ? sync_held_.size() - (kSyncEnd.size() - 1) : 0;
        // from is taken before this append. It lies 7 bytes before the old end, one less than the
        // length of the end sequence, so a split sequence is found without searching a long frame
        // again on each feed.
        sync_held_.append(bytes);
        const std::size_t end = sync_held_.find(kSyncEnd, from);
        if (end == std::string::npos && sync_held_.size() <= kMaxSyncHeld) break;
        // The frame's end, or one held too long: parsed now, what follows it read again.
        const std::size_t n = end == std::string::npos ? sync_held_.size() : end + kSyncEnd.size();
        std::string held = std::move(sync_held_);
        // A moved-from string has an unspecified value, so the buffer is emptied explicitly.
        sync_held_.clear();
        // The frame's own end resets the mode as it is parsed (a query inside the frame still
        // sees it set); a frame held too long is ended here.
        if (end == std::string::npos) modes_.synchronized = false;
        parser_.feed(reinterpret_cast<const std::uint8_t*>(held.data()), n, *this);
        // The held bytes may contain another begin sequence, which would leave the mode on again;
        // the frame is over here in any case.
        modes_.synchronized = false;
        // bytes may be a view of rest itself. Its content was copied into sync_held_ above, so
        // rest can be overwritten before bytes is pointed at it again.
        rest = held.substr(n);
        bytes = rest;
    }
    flush_replies();
}

// The frame held so far is drawn as it is (a program that stopped mid-frame).
void State::end_synchronized() {
    if (!modes_.synchronized) return;
    // Must come before the feed below, which would otherwise hold the same bytes again.
    modes_.synchronized = false;
    std::string held = std::move(sync_held_);
    sync_held_.clear();
    feed(held);
}

// Erased cells take the pen's background but none of its attributes, text colour or underline.
Cell State::blank() const {
    Cell c;
    c.set_bg(cur_.pen.bg());
    return c;
}

const Row& State::line(int l) const {
    if (l < 0) return history_.at(history_.size() - std::size_t(-l));
    return screen().rows[std::size_t(l)];
}

Row& State::line_mut(int l) {
    if (l < 0) return history_.at(history_.size() - std::size_t(-l));
    return screen().rows[std::size_t(l)];
}

// ---- extras ---------------------------------------------------------------------------------

void State::release_link(std::uint32_t handle) {
    auto it = links_.find(handle);
    if (it != links_.end() && --it->second.refs == 0) links_.erase(it);
}

// Drops the extras of columns from up to, but not including, to: their link references are given
// back and the cells lose kExtra. It must run before the cells are overwritten or moved. The
// vector is freed when it runs empty, so plain rows carry none.
void State::release(Row& row, int from, int to) {
    if (!row.extras_) return;
    auto& ex = *row.extras_;
    auto it = std::remove_if(ex.begin(), ex.end(), [&](const CellExtra& e) {
        if (e.column < from || e.column >= to) return false;
        if (e.link) release_link(e.link);
        if (std::size_t(e.column) < row.cells_.size()) {
            Cell& c = row.cells_[e.column];
            c.set_flags(c.flags() & ~kExtra);
        }
        return true;
    });
    ex.erase(it, ex.end());
    if (ex.empty()) row.extras_.reset();
}

// Finds or inserts the entry for a column, keeping the order by column that lookups need. The
// reference is good only until the next insertion. Setting link on it does not count the
// reference; the callers do that.
CellExtra& State::extra_for(Row& row, int col) {
    if (!row.extras_) row.extras_ = std::make_unique<std::vector<CellExtra>>();
    auto& ex = *row.extras_;
    auto it = std::lower_bound(ex.begin(), ex.end(), col,
                               [](const CellExtra& e, int c) { return e.column < c; });
    if (it == ex.end() || it->column != col) {
        it = ex.insert(it, CellExtra{});
        it->column = std::uint16_t(col);
    }
    Cell& c = row.cells_[std::size_t(col)];
    c.set_flags(c.flags() | kExtra);
    return *it;
}

void State::clear_row(Row& row, Cell fill) {
    // Must come before assign, as the links are counted through the old extras. The assign also
    // drops cells kept past the last column.
    release_all(row);
    row.cells_.assign(std::size_t(cols_), fill);
    row.wrapped_ = false;
}

// A wide character loses its other half when one half is overwritten.
void State::fix_wide_left(Row& row, int col, Cell fill) {
    if (col <= 0 || col >= int(row.cells_.size())) return;
    if (row.cells_[std::size_t(col)].has(kSpacer)) {
        // col is the second half of a wide character whose first half is not being overwritten, so
        // both cells are blanked and the extras of both released.
        release(row, col - 1, col + 1);
        row.cells_[std::size_t(col - 1)] = fill;
        row.cells_[std::size_t(col)] = fill;
    }
}

// col is the last cell about to be overwritten. If a wide character starts there, its spacer just
// beyond would be left alone, so it is blanked; the cell at col itself is the caller's to write.
void State::fix_wide_right(Row& row, int col, Cell fill) {
    if (col < 0 || col + 1 >= int(row.cells_.size())) return;
    if (row.cells_[std::size_t(col)].has(kWide)) {
        row.cells_[std::size_t(col + 1)] = fill;
    }
}

// A wide character across the last column, kept from before a narrowing, is cut when the line's
// cells shift.
void State::trim_edge(Row& row, Cell fill) {
    if (int(row.cells_.size()) > cols_ && row.cells_[std::size_t(cols_ - 1)].has(kWide)) {
        release(row, cols_ - 1, cols_ + 1);
        row.cells_[std::size_t(cols_ - 1)] = fill;
        row.cells_[std::size_t(cols_)] = Cell();
    }
}

// The end is exclusive and cut to the row's length. The wide characters at both edges are settled
// while the old flags can still be read.
void State::erase(Row& row, int from, int to, Cell fill) {
    to = std::min<int>(to, int(row.cells_.size()));
    if (from >= to) return;
    fix_wide_left(row, from, fill);
    fix_wide_right(row, to - 1, fill);
    release(row, from, to);
    std::fill(row.cells_.begin() + from, row.cells_.begin() + to, fill);
}

// ---- text -----------------------------------------------------------------------------------

void State::wrap_line() {
    // Marked before the scroll, which may move this very row into the history; push_history keeps
    // the trailing blanks of a wrapped row.
    screen().rows[std::size_t(cur_.row)].wrapped_ = true;
    if (cur_.row == bottom_) {
        // Only the region's last row scrolls. A cursor below the region moves down, and on the
        // screen's last row it stays and just returns to column 0.
        scroll_up(top_, bottom_, 1);
    } else if (cur_.row < rows_ - 1) {
        ++cur_.row;
    }
    cur_.col = 0;
    cur_.pending_wrap = false;
}

// The fast path for runs of one-column characters: it writes as many cells as fit on the line at
// once. Another charset or insert mode needs work for each character and goes through put. The
// text must not be empty, as its last character is read at the end.
void State::print_ascii(std::string_view text) {
    Charset cs = cur_.g[cur_.gl];
    if (cs != Charset::Ascii || modes_.insert) {
        for (char ch : text) put(translate(cs, char32_t(ch)), 1);
        return;
    }
    const Cell pen = cur_.pen;
    std::size_t i = 0;
    while (i < text.size()) {
        // A character in the last column leaves the cursor on it with pending_wrap set. On 80
        // columns the 80th character sets the flag and only the 81st starts the next line, so a
        // full line followed by a newline leaves no empty row.
        if (cur_.pending_wrap) {
            if (modes_.autowrap) {
                wrap_line();
            } else {
                cur_.pending_wrap = false;
            }
        }
        Row& row = screen().rows[std::size_t(cur_.row)];
        int col = cur_.col;
        std::size_t n = std::min<std::size_t>(text.size() - i, std::size_t(cols_ - col));
        // Both calls read the wide and spacer flags of the old cells, so they have to run before
        // the new ones are stored.
        fix_wide_left(row, col, blank());
        fix_wide_right(row, col + int(n) - 1, blank());
        if (row.extras_) release(row, col, col + int(n));
        Cell* out = row.cells_.data() + col;
        for (std::size_t k = 0; k < n; ++k) {
            Cell c = pen;
            c.set_ch(char32_t(std::uint8_t(text[i + k])));
            out[k] = c;
        }
        // Has to follow the store above, since extra_for sets kExtra in the cell and the store
        // would wipe it. Each cell counts as one reference to the link.
        if (pen_link_) {
            for (std::size_t k = 0; k < n; ++k) {
                extra_for(row, col + int(k)).link = pen_link_;
                ++links_[pen_link_].refs;
            }
        }
        row_written(cur_.row);
        i += n;
        col += int(n);
        if (col >= cols_) {
            cur_.col = cols_ - 1;
            cur_.pending_wrap = true;
        } else {
            cur_.col = col;
        }
        if (!modes_.autowrap && i < text.size()) {
            // Without autowrap the rest overwrites the last column.
            cur_.pending_wrap = false;
            cur_.col = cols_ - 1;
            Cell c = pen;
            // Of the characters that do not fit, only the last would stay visible, so those
            // between are not written at all.
            c.set_ch(char32_t(std::uint8_t(text.back())));
            // The loop above may just have given this column a link; its reference is returned
            // before the cell is written again.
            release(row, cols_ - 1, cols_);
            fix_wide_left(row, cols_ - 1, blank());
            row.cells_[std::size_t(cols_ - 1)] = c;
            if (pen_link_) {
                extra_for(row, cols_ - 1).link = pen_link_;
                ++links_[pen_link_].refs;
            }
            cur_.pending_wrap = true;
            i = text.size();
        }
    }
    // Remembered for CSI b, which repeats the last character.
    last_char_ = char32_t(std::uint8_t(text.back()));
    last_width_ = 1;
}

void State::print(std::u32string_view text) {
    Charset cs = cur_.g[cur_.gl];
    for (char32_t c : text) {
        // Only ASCII goes through the charset; other code points are printed as they come.
        if (c < 0x80) c = translate(cs, c);
        put(c, char_width(c));
    }
}

void State::attach_mark(char32_t c) {
    Row& row = screen().rows[std::size_t(cur_.row)];
    // The mark belongs to the character before the cursor: one column to the left, or under the
    // cursor while a wrap is pending. On a spacer it goes one further left, to the wide
    // character's first cell. At column 0 with nothing pending there is no such character and the
    // mark is dropped.
    int col = cur_.pending_wrap ? cur_.col : cur_.col - 1;
    if (col < 0) return;
    if (row.cells_[std::size_t(col)].has(kSpacer) && col > 0) --col;
    CellExtra& e = extra_for(row, col);
    // Marks beyond kMaxMarks are ignored, so a program cannot grow one cell without limit.
    if (e.marks.size() < kMaxMarks) e.marks.push_back(c);
    row_written(cur_.row);
}

// Writes one character of width 0, 1 or 2. The order matters: a due wrap comes first, then the
// check that a wide character fits, then the shift of insert mode, and only then is the cell
// written.
void State::put(char32_t c, int width) {
    if (width == 0) {
        attach_mark(c);
        return;
    }
    if (cur_.pending_wrap) {
        if (modes_.autowrap) {
            wrap_line();
        } else {
            cur_.pending_wrap = false;
        }
    }
    // A grid of one column cannot hold both halves, so the character is dropped.
    if (width == 2 && cols_ < 2) return;
    if (width == 2 && cur_.col == cols_ - 1) {
        if (modes_.autowrap) {
            wrap_line();  // the last column keeps what it had, as in xterm
        } else {
            // Without autowrap a wide character steps back so that its two cells end at the last
            // column.
            cur_.col = cols_ - 2;
        }
    }
    if (modes_.insert) insert_chars(width);
    // Looked up only now, because the wraps above may have scrolled the rows and moved the cursor.
    Row& row = screen().rows[std::size_t(cur_.row)];
    int col = cur_.col;
    fix_wide_left(row, col, blank());
    fix_wide_right(row, col + width - 1, blank());
    release(row, col, col + width);
    Cell cell = cur_.pen;
    cell.set_ch(c);
    if (width == 2) {
        cell.set_flags(cell.flags() | kWide);
        // The spacer copies the pen, so background and attributes run on under both halves of the
        // character.
        Cell spacer = cur_.pen;
        spacer.set_ch(' ');
        spacer.set_flags(spacer.flags() | kSpacer);
        row.cells_[std::size_t(col + 1)] = spacer;
    }
    row.cells_[std::size_t(col)] = cell;
    if (pen_link_) {
        // Both halves carry the link and count one reference each, so either column answers a
        // lookup.
        for (int k = 0; k < width; ++k) {
            extra_for(row, col + k).link = pen_link_;
            ++links_[pen_link_].refs;
        }
    }
    row_written(cur_.row);
    last_char_ = c;
    last_width_ = width;
    col += width;
    if (col >= cols_) {
        cur_.col = cols_ - 1;
        cur_.pending_wrap = true;
    } else {
        cur_.col = col;
    }
}

// ---- scrolling ------------------------------------------------------------------------------

namespace {

// The cells up to the last that is not a default blank; the blank tail is compared four cells at
// a time.
std::size_t used_width(const Cell* cells, std::size_t n) {
    // A Cell is three 32-bit words without padding, so comparing bytes equals comparing cells. Ten
    // cells with text in the first three: the last four match and n is 6, the next four do not,
    // and the single steps below bring n to 3. Blanks with a coloured background are not default
    // blanks and are kept.
    static constexpr Cell kFour[4] = {};
    while (n >= 4 && std::memcmp(cells + n - 4, kFour, sizeof kFour) == 0) n -= 4;
    while (n > 0 && cells[n - 1].is_default_blank()) --n;
    return n;
}

}  // namespace

// The row itself goes into the history and the slot it leaves gets the line the history drops,
// if any, for its block to be reused.
void State::push_history(Row& row) {
    // Blanks at the end of a row are dropped to save room, except on a wrapped row: there they
    // are text between its words and the next row's.
    std::size_t used = row.cells_.size();
    // The row is handed over for good: afterwards it may have no cells or another line's, so the
    // caller must clear or drop it.
    if (!row.wrapped_) used = used_width(row.cells_.data(), used);
    ++history_pushed_;
    // A full history whose oldest line has a block about this line's size (a flood's lines
    // mostly are) takes the line into that block: no block is freed or taken per line, and the
    // screen row keeps its own.
    if (history_.capacity() > 0 && history_.size() == history_.capacity()) {
        constexpr std::size_t kSlack = 16;  // cells a history line may hold unused
        Row& oldest = history_.at(0);
        const std::size_t cap = oldest.cells_.capacity();
        // For a line of 80 cells, a block of 90 is reused, while one of 100 would leave 20 unused
        // and one of 79 is too small.
        if (cap >= used && cap - used <= kSlack) {
            // The oldest line's links are given back before its extras are replaced.
            release_all(oldest);
            Row& line = history_.recycle_oldest();
            line.cells_.copy_in(row.cells_.data(), used);
            // The link references move with the extras, so no count changes, and a later clear of
            // the screen row finds nothing left to release.
            line.extras_ = std::move(row.extras_);
            line.wrapped_ = row.wrapped_;
            return;
        }
    }
    row.cells_.shrink_to(used);
    if (auto old = history_.push(std::move(row))) {
        release_all(*old);
        // The screen row takes over the dropped line's block instead of having it freed.
        row = std::move(*old);
    }
    // The row now has no block or one too short for the screen. It takes the spare one, and a new
    // spare is made ready for the next line.
    if (row.cells_.capacity() < std::size_t(cols_)) {
        swap(row.cells_, spare_);
        spare_.reserve_empty(std::size_t(cols_));
    }
}

void State::scroll_up(int top, int bottom, int n) {
    n = std::min(n, bottom - top + 1);
    if (n <= 0) return;
    auto& rows = screen().rows;
    // Lines enter the history only from the main screen and only when the region is the whole
    // screen. A scroll inside a smaller region loses its top lines.
    bool into_history = !modes_.alt_screen && top == 0 && bottom == rows_ - 1 && history_.capacity() > 0;
    for (int i = 0; i < n; ++i) {
        Row& r = rows[std::size_t(top + i)];
        if (into_history) {
            push_history(r);
        } else {
            // The links are given back here, while the leaving rows are still at the top of the
            // region.
            release_all(r);
        }
    }
    rows.scroll_up(std::size_t(top), std::size_t(bottom), std::size_t(n));
    Cell fill = blank();
    // The rows that left the top have come round to the bottom of the region and are blanked there
    // for reuse.
    for (int i = bottom - n + 1; i <= bottom; ++i) clear_row(rows[std::size_t(i)], fill);
    if (into_history && display_offset_ > 0) {
        // A user looking back into the history keeps seeing the same lines: at offset 5, two new
        // lines make it 7. At the history's size the offset stops growing.
        display_offset_ = std::min(display_offset_ + std::size_t(n), history_.size());
        full_damage_ = true;
    }
    lines_scrolled(top, bottom, n, into_history);
    damage_range(top, bottom);
}

void State::scroll_down(int top, int bottom, int n) {
    n = std::min(n, bottom - top + 1);
    if (n <= 0) return;
    auto& rows = screen().rows;
    // Lines pushed off the bottom do not go into the history, so their links are released for
    // good.
    for (int i = bottom - n + 1; i <= bottom; ++i) release_all(rows[std::size_t(i)]);
    rows.scroll_down(std::size_t(top), std::size_t(bottom), std::size_t(n));
    Cell fill = blank();
    for (int i = top; i < top + n; ++i) clear_row(rows[std::size_t(i)], fill);
    // A negative count stands for a scroll downwards, against the positive one in scroll_up.
    lines_scrolled(top, bottom, -n, false);
    damage_range(top, bottom);
}

// Keeps the column. At the region's last row the region scrolls; below the region the cursor moves
// down and stops at the screen's last row.
void State::linefeed() {
    cur_.pending_wrap = false;
    if (cur_.row == bottom_) {
        scroll_up(top_, bottom_, 1);
    } else if (cur_.row < rows_ - 1) {
        ++cur_.row;
    }
}

// The mirror of linefeed: at the region's first row the region scrolls down, and above the region
// the cursor stops at row 0.
void State::reverse_index() {
    cur_.pending_wrap = false;
    if (cur_.row == top_) {
        scroll_down(top_, bottom_, 1);
    } else if (cur_.row > 0) {
        --cur_.row;
    }
}

// ---- cursor ---------------------------------------------------------------------------------

void State::goto_pos(int row, int col) {
    cur_.row = std::clamp(row, 0, rows_ - 1);
    cur_.col = std::clamp(col, 0, cols_ - 1);
    cur_.pending_wrap = false;
}

// A position as CUP gives it: relative to the region in origin mode, and kept inside it.
void State::goto_origin(int row, int col) {
    if (cur_.origin) {
        // With top_ 4 and bottom_ 9, row 2 lands on row 6, and row 20 is held at 9.
        cur_.row = std::clamp(row + top_, top_, bottom_);
    } else {
        cur_.row = std::clamp(row, 0, rows_ - 1);
    }
    cur_.col = std::clamp(col, 0, cols_ - 1);
    cur_.pending_wrap = false;
}

void State::clamp_cursor() {
    cur_.row = std::clamp(cur_.row, 0, rows_ - 1);
    cur_.col = std::clamp(cur_.col, 0, cols_ - 1);
}

void State::restore_cursor() {
    Cursor saved = screen().saved;
    std::uint32_t link = pen_link_;
    cur_ = saved;
    pen_link_ = link;
    // Origin mode is stored both in the cursor and in modes_. Restoring the cursor brings back its
    // copy, so the other has to follow. Each screen has its own saved cursor.
    modes_.origin = cur_.origin;
    clamp_cursor();
    cur_.pending_wrap = false;
}

// ---- editing --------------------------------------------------------------------------------

void State::insert_chars(int n) {
    Row& row = screen().rows[std::size_t(cur_.row)];
    int col = cur_.col;
    n = std::min(n, cols_ - col);
    if (n <= 0) return;
    Cell fill = blank();
    trim_edge(row, fill);
    fix_wide_left(row, col, fill);
    // The last n cells fall off the line. Their extras go before the others are shifted, or two
    // entries could claim the same column.
    release(row, cols_ - n, cols_);
    // Extras move along with their cells, but those of cells kept past the last column stay, as
    // these cells do not shift.
    if (row.extras_)
        for (CellExtra& e : *row.extras_)
            if (e.column >= col && e.column < cols_) e.column = std::uint16_t(e.column + n);
    // The ranges overlap, hence memmove. With 10 columns, the cursor at 3 and n = 2, cells 3..7
    // move to 5..9 and cells 3 and 4 become blank.
    std::memmove(row.cells_.data() + col + n, row.cells_.data() + col, std::size_t(cols_ - col - n) * sizeof(Cell));
    std::fill(row.cells_.begin() + col, row.cells_.begin() + col + n, fill);
    // A wide character pushed to the last column lost its spacer.
    Cell& last = row.cells_[std::size_t(cols_ - 1)];
    if (last.has(kWide)) {
        release(row, cols_ - 1, cols_);
        last = fill;
    }
    if (row.extras_) std::sort(row.extras_->begin(), row.extras_->end(),
                               [](const CellExtra& a, const CellExtra& b) { return a.column < b.column; });
    cur_.pending_wrap = false;
    row_written(cur_.row);
}

void State::delete_chars(int n) {
    Row& row = screen().rows[std::size_t(cur_.row)];
    int col = cur_.col;
    n = std::min(n, cols_ - col);
    if (n <= 0) return;
    Cell fill = blank();
    trim_edge(row, fill);
    fix_wide_left(row, col, fill);
    // If the last deleted cell starts a wide character, its spacer would otherwise slide to the
    // cursor without its first half.
    fix_wide_right(row, col + n - 1, fill);
    release(row, col, col + n);
    if (row.extras_)
        for (CellExtra& e : *row.extras_)
            if (e.column >= col + n && e.column < cols_) e.column = std::uint16_t(e.column - n);
    // With 10 columns, the cursor at 3 and n = 2, cells 5..9 move to 3..7, and cells 8 and 9 are
    // blanked below.
    std::memmove(row.cells_.data() + col, row.cells_.data() + col + n, std::size_t(cols_ - col - n) * sizeof(Cell));
    std::fill(row.cells_.begin() + (cols_ - n), row.cells_.begin() + cols_, fill);
    cur_.pending_wrap = false;
    row_written(cur_.row);
}

// Mode 0 erases from the cursor to the end, 1 from the start through the cursor, 2 the whole line;
// other modes do nothing. Only mode 2 clears the row's wrap mark, through clear_row.
void State::erase_line(int mode) {
    Row& row = screen().rows[std::size_t(cur_.row)];
    Cell fill = blank();
    if (mode == 0) {
        erase(row, cur_.col, cols_, fill);
        // Cells kept past the last column go with an erase to the end.
        if (int(row.cells_.size()) > cols_) {
            release(row, cols_, int(row.cells_.size()));
            row.cells_.resize(std::size_t(cols_));
        }
    } else if (mode == 1) {
        erase(row, 0, cur_.col + 1, fill);
    } else if (mode == 2) {
        clear_row(row, fill);
    } else {
        return;
    }
    row_written(cur_.row);  // a pending wrap stays, as in libvterm
}

// Modes 0 and 1 clear whole rows on one side of the cursor and leave the cursor's own row to
// erase_line. Mode 2 clears in place without moving lines into the history, and mode 3 empties the
// history but does not touch the screen.
void State::erase_display(int mode) {
    auto& rows = screen().rows;
    Cell fill = blank();
    if (mode == 0) {
        erase_line(0);
        for (int r = cur_.row + 1; r < rows_; ++r) {
            clear_row(rows[std::size_t(r)], fill);
            row_written(r);
        }
    } else if (mode == 1) {
        for (int r = 0; r < cur_.row; ++r) {
            clear_row(rows[std::size_t(r)], fill);
            row_written(r);
        }
        erase_line(1);
    } else if (mode == 2) {
        for (int r = 0; r < rows_; ++r) {
            clear_row(rows[std::size_t(r)], fill);
            row_written(r);
        }
    } else if (mode == 3) {
        clear_history();
    }
}

void State::clear_history() {
    // Negative line numbers held by a caller no longer mean the same lines; the counter lets it
    // notice. A resize and a change of screen raise it too.
    ++history_renumbered_;
    for (std::size_t i = 0; i < history_.size(); ++i) release_all(history_.at(i));
    history_.clear();
    if (display_offset_) {
        display_offset_ = 0;
        full_damage_ = true;
    }
    // A selection that reaches into the history has lost its text; one wholly on the screen stays.
    if (sel_ && (sel_->start.point.line < 0 || sel_->end.point.line < 0)) sel_.reset();
}

void State::scroll_display(Scroll s) {
    // Signed, because a page down near the bottom takes the value below zero before it is clamped.
    // Larger offsets look further back.
    long long off = (long long)display_offset_;
    long long max = (long long)history_size();
    switch (s.kind) {
    case Scroll::Kind::Lines: off += s.lines; break;
    case Scroll::Kind::PageUp: off += rows_; break;
    case Scroll::Kind::PageDown: off -= rows_; break;
    case Scroll::Kind::Top: off = max; break;
    case Scroll::Kind::Bottom: off = 0; break;
    }
    off = std::clamp(off, 0LL, max);
    if (std::size_t(off) != display_offset_) {
        display_offset_ = std::size_t(off);
        full_damage_ = true;
    }
}

// ---- screens and resets ---------------------------------------------------------------------

void State::swap_screen(bool to_alt, bool clear_alt) {
    // Asking for the screen already shown changes nothing, so it does not clear the alternate
    // screen or drop the selection either.
    if (to_alt == modes_.alt_screen) return;
    ++history_renumbered_;
    if (to_alt) {
        modes_.alt_screen = true;
        if (clear_alt) {
            Cell fill = blank();
            for (Row& r : alt_.rows.all()) clear_row(r, fill);
        }
        display_offset_ = 0;
    } else {
        // Whether on entering or on leaving, it is the alternate screen that gets cleared. The
        // cursor is shared by both screens, so mode 1049 saves and restores it around this call.
        if (clear_alt) {
            Cell fill = blank();
            for (Row& r : alt_.rows.all()) clear_row(r, fill);
        }
        modes_.alt_screen = false;
    }
    sel_.reset();
    full_damage_ = true;
}

// Resets modes, region, pen and charsets but leaves the text and the cursor's position alone.
void State::soft_reset() {
    modes_.show_cursor = true;
    modes_.insert = false;
    modes_.origin = false;
    modes_.autowrap = true;
    modes_.app_cursor = false;
    modes_.app_keypad = false;
    cur_.origin = false;
    top_ = 0, bottom_ = rows_ - 1;
    cur_.pen = Cell();
    pen_link_ = 0;
    for (auto& g : cur_.g) g = Charset::Ascii;
    cur_.gl = 0;
    cur_.pending_wrap = false;
    // Copied only after pen and charsets are reset, so both screens' saved cursors carry the
    // defaults and point to the top left.
    Cursor home = cur_;
    home.row = home.col = 0;
    main_.saved = alt_.saved = home;
}

// Clears both screens, tabs, colours, titles and modes. The history keeps its lines, and the table
// of RGB underline colours stays because cells there may refer to it.
void State::full_reset() {
    bool was_alt = modes_.alt_screen;
    bool had_colors = std::any_of(colors_.begin(), colors_.end(), [](auto& c) { return c.has_value(); });
    // Read before the modes are replaced, as it decides whether the listener must be told that
    // blinking stopped.
    bool blink_was = modes_.cursor_blink || shape_blinks_;
    modes_ = Modes{};
    cur_ = Cursor{};
    pen_link_ = 0;
    top_ = 0, bottom_ = rows_ - 1;
    for (Screen* s : {&main_, &alt_}) {
        for (Row& r : s->rows.all()) clear_row(r, Cell());
        s->saved = Cursor{};
    }
    reset_tabs();
    colors_ = {};
    shape_ = CursorShape::Block;
    shape_blinks_ = false;
    title_.clear();
    title_stack_.clear();
    sel_.reset();
    display_offset_ = 0;
    (void)was_alt;
    (void)had_colors;
    full_damage_ = true;
    send(TitleReset{});
    if (blink_was) send(CursorBlinkingChange{false});
}

void State::resize(int cols, int rows) {
    cols = std::clamp(cols, 1, int(kMaxColumns));
    rows = std::clamp(rows, 1, int(kMaxRows));
    if (cols == cols_ && rows == rows_) return;
    ++history_renumbered_;
    int old_rows = rows_;
    // Set before any row is handled, because push_history and clamp_cursor work with the new size.
    cols_ = cols;
    rows_ = rows;
    // Rows are only lengthened. After a narrowing they keep their extra cells, and text is not
    // laid out again for the new width.
    auto pad = [&](Row& r) {
        if (int(r.cells_.size()) < cols) r.cells_.resize(std::size_t(cols), Cell());
    };
    for (Screen* s : {&main_, &alt_}) {
        bool is_main = s == &main_;
        bool active = (s == &screen());
        std::vector<Row> v = s->rows.take();
        // The live cursor belongs to the active screen; for the other one its saved cursor stands
        // in.
        int cursor_row = active ? cur_.row : s->saved.row;
        if (rows < old_rows) {
            int remove = old_rows - rows;
            // Blank lines below the cursor go first, then the top lines into the history.
            while (remove > 0 && int(v.size()) - 1 > cursor_row) {
                Row& last = v.back();
                bool empty = std::all_of(last.cells_.begin(), last.cells_.end(),
                                         [](const Cell& c) { return c.is_default_blank(); });
                if (!empty) break;
                release_all(last);
                v.pop_back();
                --remove;
            }
            // From 24 to 20 rows with the cursor on the last row, the four top lines leave and the
            // cursor goes from 23 to 19. With the cursor on row 10 and only blank rows below, four
            // of those go instead and it stays at 10.
            for (int i = 0; i < remove; ++i) {
                if (is_main && history_.capacity() > 0) {
                    push_history(v[std::size_t(i)]);
                } else {
                    release_all(v[std::size_t(i)]);
                }
            }
            v.erase(v.begin(), v.begin() + remove);
            if (active) {
                cur_.row = std::max(0, cur_.row - remove);
            }
            s->saved.row = std::max(0, s->saved.row - remove);
        } else if (rows > old_rows) {
            int add = rows - old_rows;
            // Only the main screen takes lines back from the history, at most as many as it gains;
            // the rest is filled with blank rows at the bottom.
            int pull = is_main ? std::min<int>(add, int(history_.size())) : 0;
            for (int i = 0; i < pull; ++i) {
                // The newest history line is the one just above the screen, so putting them in
                // front one after another restores their order.
                v.insert(v.begin(), history_.pop_newest());
            }
            if (active) cur_.row += pull;
            s->saved.row += pull;
            while (int(v.size()) < rows) {
                Row r;
                r.cells_.assign(std::size_t(cols), Cell());
                v.push_back(std::move(r));
            }
        }
        for (Row& r : v) pad(r);
        s->rows.assign(std::move(v));
        s->saved.row = std::clamp(s->saved.row, 0, rows - 1);
        s->saved.col = std::clamp(s->saved.col, 0, cols - 1);
    }
    clamp_cursor();
    cur_.pending_wrap = false;
    top_ = 0, bottom_ = rows_ - 1;
    std::size_t old_tabs = tabs_.size();
    tabs_.resize(std::size_t(cols_), false);
    // Columns that existed before keep the stops the program set; only new ones get the default
    // stop at each multiple of 8.
    for (std::size_t c = old_tabs; c < tabs_.size(); ++c) tabs_[c] = c % 8 == 0 && c > 0;
    display_offset_ = std::min(display_offset_, history_size());
    damaged_.assign(std::size_t(rows_), 0);
    full_damage_ = true;
    sel_.reset();
}

// ---- controls -------------------------------------------------------------------------------

void State::execute(std::uint8_t c) {
    switch (c) {
    case 0x07: send(Bell{}); break;
    case 0x08:
        cur_.pending_wrap = false;
        // A backspace at column 0 stays there and does not go back to the line before.
        if (cur_.col > 0) --cur_.col;
        break;
    case 0x09: {
        int col = cur_.col + 1;
        while (col < cols_ && !tabs_[std::size_t(col)]) ++col;
        col = std::min(col, cols_ - 1);
        if (col != cur_.col) cur_.pending_wrap = false;  // at the last column a pending wrap stays
        cur_.col = col;
        break;
    }
    case 0x0A:
    case 0x0B:
    case 0x0C:
        linefeed();
        if (modes_.newline) carriage_return();
        break;
    case 0x0D: carriage_return(); break;
    case 0x0E: cur_.gl = 1; break;
    case 0x0F: cur_.gl = 0; break;
    default: break;
    }
}

void State::esc_dispatch(const Sequence& seq, std::uint8_t final) {
    // One intermediate byte picks the charset slot G0 to G3. Final '0' selects the line-drawing
    // set and 'A' the UK set; any other final means ASCII.
    if (seq.n_inter == 1) {
        char i = seq.inter[0];
        int slot = i == '(' ? 0 : i == ')' ? 1 : i == '*' ? 2 : i == '+' ? 3 : -1;
        if (slot >= 0) {
            cur_.g[slot] = final == '0' ? Charset::DecGraphics : final == 'A' ? Charset::Uk : Charset::Ascii;
            return;
        }
        if (i == '#' && final == '8') {  // DECALN
            // The alignment test also resets the scrolling region and ends with the cursor at the
            // top left.
            top_ = 0, bottom_ = rows_ - 1;
            Cell e;
            e.set_ch('E');
            for (int r = 0; r < rows_; ++r) {
                Row& row = screen().rows[std::size_t(r)];
                release_all(row);
                row.cells_.assign(std::size_t(cols_), e);
                row.wrapped_ = false;
                row_written(r);
            }
            goto_pos(0, 0);
        }
        return;
    }
    if (seq.n_inter) return;
    switch (final) {
    case '7': save_cursor(); break;
    case '8': restore_cursor(); break;
    case 'D': linefeed(); break;
    case 'E':
        linefeed();
        carriage_return();
        break;
    case 'H':
        tabs_[std::size_t(cur_.col)] = true;
        break;
    case 'M': reverse_index(); break;
    case 'c': full_reset(); break;
    case '=': modes_.app_keypad = true; break;
    case '>': modes_.app_keypad = false; break;
    default: break;
    }
}

void State::set_cursor_style(int ps) {
    // Style 0 and the odd ones blink, the even ones from 2 are steady. A number above 6 returns
    // before any state changes.
    bool blink = ps == 0 || ps == 1 || ps == 3 || ps == 5;
    switch (ps) {
    case 0:
    case 1:
    case 2: shape_ = CursorShape::Block; break;
    case 3:
    case 4: shape_ = CursorShape::Underline; break;
    case 5:
    case 6: shape_ = CursorShape::Beam; break;
    default: return;
    }
    bool was = modes_.cursor_blink || shape_blinks_;
    shape_blinks_ = blink;
    // The style now decides alone, so blinking switched on earlier through mode 12 does not
    // outlast it.
    modes_.cursor_blink = false;
    if (was != blink) send(CursorBlinkingChange{blink});
}

void State::csi_dispatch(const Sequence& seq, std::uint8_t final) {
    const Params& p = seq.params;
    if (seq.n_inter == 1) {
        char i = seq.inter[0];
        if (i == ' ' && final == 'q' && !seq.prefix) {
            set_cursor_style(p.raw(0));
        } else if (i == '!' && final == 'p' && !seq.prefix) {
            soft_reset();
        } else if (i == '$' && final == 'p' && (!seq.prefix || seq.prefix == '?')) {
            int mode = p.raw(0);
            bool priv = seq.prefix == '?';
            // Asked about ?7 while autowrap is on, this answers "?7;1$y".
            reply(fmt::format("\x1b[{}{};{}$y", priv ? "?" : "", mode, mode_report(mode, priv)));
        }
        return;
    }
    if (seq.n_inter) return;
    if (seq.prefix == '?') {
        switch (final) {
        case 'h':
        case 'l':
            // One sequence may list several modes; they are applied in order.
            for (std::size_t k = 0; k < p.count; ++k) set_private_mode(p.raw(k), final == 'h');
            break;
        case 'J': erase_display(p.raw(0)); break;
        case 'K': erase_line(p.raw(0)); break;
        case 'n':
            if (p.raw(0) == 6) {
                // In origin mode the row is reported relative to the region, matching how
                // goto_origin reads positions: with top_ 4, row 6 is reported as 3.
                int row = cur_.origin ? cur_.row - top_ : cur_.row;
                reply(fmt::format("\x1b[?{};{}R", row + 1, cur_.col + 1));
            }
            break;
        default: break;
        }
        return;
    }
    if (seq.prefix == '>') {
        if (final == 'c' && p.raw(0) == 0) reply("\x1b[>1;10;0c");
        // XTVERSION: the program's name and version.
        if (final == 'q' && p.raw(0) == 0) reply(fmt::format("\x1bP>|{}\x1b\\", config_.version));
        return;
    }
    if (seq.prefix) return;
    switch (final) {
    case '@': insert_chars(p.get(0, 1)); break;
    case 'A': {
        // The region's edge stops only a cursor that starts inside or below it; one already above
        // may go up to row 0. The downward moves do the same with bottom_.
        int limit = cur_.row >= top_ ? top_ : 0;
        goto_pos(std::max(limit, cur_.row - p.get(0, 1)), cur_.col);
        break;
    }
    case 'B':
    case 'e': {
        int limit = cur_.row <= bottom_ ? bottom_ : rows_ - 1;
        goto_pos(std::min(limit, cur_.row + p.get(0, 1)), cur_.col);
        break;
    }
    case 'C':
    case 'a': goto_pos(cur_.row, cur_.col + p.get(0, 1)); break;
    case 'D': goto_pos(cur_.row, cur_.col - p.get(0, 1)); break;
    case 'E': {
        int limit = cur_.row <= bottom_ ? bottom_ : rows_ - 1;
        goto_pos(std::min(limit, cur_.row + p.get(0, 1)), 0);
        break;
    }
    case 'F': {
        int limit = cur_.row >= top_ ? top_ : 0;
        goto_pos(std::max(limit, cur_.row - p.get(0, 1)), 0);
        break;
    }
    case 'G':
    case '`': goto_pos(cur_.row, p.get(0, 1) - 1); break;
    case 'H':
    // Rows and columns arrive counted from 1, so "5;10H" becomes row 4, column 9.
    case 'f': goto_origin(p.get(0, 1) - 1, p.get(1, 1) - 1); break;
    case 'I':
        for (int n = p.get(0, 1); n > 0; --n) execute(0x09);
        break;
    case 'J': erase_display(p.raw(0)); break;
    case 'K': erase_line(p.raw(0)); break;
    case 'L':
        // Outside the region inserting and deleting lines does nothing. Inside, the rows from the
        // cursor to the region's bottom are scrolled as a region of their own.
        if (cur_.row >= top_ && cur_.row <= bottom_) {
            scroll_down(cur_.row, bottom_, p.get(0, 1));
            cur_.col = 0;
            cur_.pending_wrap = false;
        }
        break;
    case 'M':
        if (cur_.row >= top_ && cur_.row <= bottom_) {
            // Deleted lines never go into the history.

            int n = std::min<int>(p.get(0, 1), bottom_ - cur_.row + 1);
            auto& rows = screen().rows;
            for (int i = 0; i < n; ++i) release_all(rows[std::size_t(cur_.row + i)]);
            // Turns the rows directly rather than through State's scroll_up, which would save them
            // in the history when the cursor is on row 0 and the region fills the screen.
            rows.scroll_up(std::size_t(cur_.row), std::size_t(bottom_), std::size_t(n));
            Cell fill = blank();
            for (int i = bottom_ - n + 1; i <= bottom_; ++i) clear_row(rows[std::size_t(i)], fill);
            lines_scrolled(cur_.row, bottom_, n, false);
            damage_range(cur_.row, bottom_);
            cur_.col = 0;
            cur_.pending_wrap = false;
        }
        break;
    case 'P': delete_chars(p.get(0, 1)); break;
    case 'S': scroll_up(top_, bottom_, p.get(0, 1)); break;
    case 'T':
        // With more parameters the same final byte is xterm's mouse highlight tracking, not a
        // scroll.
        if (p.count <= 1) scroll_down(top_, bottom_, p.get(0, 1));
        break;
    case 'X': {
        Row& row = screen().rows[std::size_t(cur_.row)];
        erase(row, cur_.col, std::min(cols_, cur_.col + int(p.get(0, 1))), blank());
        row_written(cur_.row);
        break;
    }
    case 'Z':
        // Column 0 ends the search like a tab stop.
        for (int n = p.get(0, 1); n > 0 && cur_.col > 0; --n) {
            int col = cur_.col - 1;
            while (col > 0 && !tabs_[std::size_t(col)]) --col;
            cur_.col = col;
        }
        cur_.pending_wrap = false;
        break;
    case 'b':
        if (last_char_) {
            // At most one screenful, however large the number asked for. The character was stored
            // after charset translation, so it goes straight to put.
            int n = std::min<int>(p.get(0, 1), cols_ * rows_);
            for (int k = 0; k < n; ++k) put(last_char_, last_width_);
        }
        break;
    case 'c':
        if (p.raw(0) == 0) reply("\x1b[?62;22c");
        break;
    case 'd': goto_origin(p.get(0, 1) - 1, cur_.col); break;
    case 'g':
        if (p.raw(0) == 0) {
            tabs_[std::size_t(cur_.col)] = false;
        } else if (p.raw(0) == 3) {
            std::fill(tabs_.begin(), tabs_.end(), false);
        }
        break;
    case 'h':
    case 'l': set_mode(seq, final == 'h'); break;
    case 'm': sgr(p); break;
    case 'n':
        if (p.raw(0) == 5) {
            reply("\x1b[0n");
        } else if (p.raw(0) == 6) {
            int row = cur_.origin ? cur_.row - top_ : cur_.row;
            reply(fmt::format("\x1b[{};{}R", row + 1, cur_.col + 1));
        }
        break;
    case 'r': {
        int top = p.get(0, 1) - 1;
        // A missing or zero bottom means the last row. The region needs at least two rows, else
        // the request is ignored; "5;10r" sets top_ 4 and bottom_ 9 and moves the cursor home.
        int bottom = (p.count > 1 && p.raw(1)) ? p.raw(1) - 1 : rows_ - 1;
        bottom = std::min(bottom, rows_ - 1);
        if (top < bottom) {
            top_ = top, bottom_ = bottom;
            goto_origin(0, 0);
        }
        break;
    }
    case 's': save_cursor(); break;
    case 'u': restore_cursor(); break;
    case 't': window_op(p); break;
    default: break;
    }
}

void State::set_mode(const Sequence& seq, bool on) {
    for (std::size_t k = 0; k < seq.params.count; ++k) {
        int m = seq.params.raw(k);
        if (m == 4) modes_.insert = on;
        if (m == 20) modes_.newline = on;
    }
}

void State::set_private_mode(int mode, bool on) {
    switch (mode) {
    case 1: modes_.app_cursor = on; break;
    case 5:
        // Reverse video changes the look of the whole screen without changing a cell, so it needs
        // full damage.
        if (modes_.reverse_video != on) full_damage_ = true;
        modes_.reverse_video = on;
        break;
    case 6:
        modes_.origin = on;
        // Both copies of the origin flag must change together, and before goto_origin, which reads
        // the cursor's.
        cur_.origin = on;
        goto_origin(0, 0);
        break;
    case 7:
        modes_.autowrap = on;
        if (!on) cur_.pending_wrap = false;
        break;
    case 12: {
        bool was = modes_.cursor_blink || shape_blinks_;
        modes_.cursor_blink = on;
        // Switching mode 12 off also stops blinking that came from the cursor style; the event is
        // sent only if the combined result changed.
        if (!on) shape_blinks_ = false;
        bool now = modes_.cursor_blink || shape_blinks_;
        if (was != now) send(CursorBlinkingChange{now});
        break;
    }
    case 25: modes_.show_cursor = on; break;
    case 66: modes_.app_keypad = on; break;
    // The three alternate-screen modes differ: 47 does not clear, 1047 clears on leaving, and 1049
    // clears on entering and also saves and restores the cursor.
    case 47: swap_screen(on, false); break;
    case 1047: swap_screen(on, !on); break;
    case 1048:
        if (on) {
            save_cursor();
        } else {
            restore_cursor();
        }
        break;
    case 1049:
        if (on && !modes_.alt_screen) {
            save_cursor();
            swap_screen(true, true);
        } else if (!on && modes_.alt_screen) {
            swap_screen(false, false);
            // Must follow the swap: restore_cursor reads the saved cursor of the active screen,
            // and the one wanted belongs to the main screen.
            restore_cursor();
        }
        break;
    case 1000:
    case 1002:
    case 1003: {
        MouseMode m = mode == 1000 ? MouseMode::Click : mode == 1002 ? MouseMode::Drag : MouseMode::Motion;
        if (on) {
            modes_.mouse = m;
        } else if (modes_.mouse == m) {
            modes_.mouse = MouseMode::Off;
        }
        break;
    }
    case 1004: modes_.focus_events = on; break;
    case 1005: modes_.utf8_mouse = on; break;
    case 1006: modes_.sgr_mouse = on; break;
    case 1007: modes_.alternate_scroll = on; break;
    case 2004: modes_.bracketed_paste = on; break;
    case 2026:  // feed holds the output that follows
        // Numbers the frames, and a repeated begin does not count. Emulator::open_frame passes the
        // number on, so a caller can tell a frame still open from a newer one.
        if (on && !modes_.synchronized) ++sync_frames_;
        modes_.synchronized = on;
        break;
    default: break;
    }
}

// 1 set, 2 reset, 0 not recognised.
int State::mode_report(int mode, bool priv) const {
    auto r = [](bool b) { return b ? 1 : 2; };
    if (!priv) {
        if (mode == 4) return r(modes_.insert);
        if (mode == 20) return r(modes_.newline);
        return 0;
    }
    switch (mode) {
    case 1: return r(modes_.app_cursor);
    case 5: return r(modes_.reverse_video);
    case 6: return r(modes_.origin);
    case 7: return r(modes_.autowrap);
    // Tells only what mode 12 set; blinking that comes from the cursor style is not included.
    case 12: return r(modes_.cursor_blink);
    case 25: return r(modes_.show_cursor);
    case 66: return r(modes_.app_keypad);
    case 47:
    case 1047:
    case 1049: return r(modes_.alt_screen);
    case 1000: return r(modes_.mouse == MouseMode::Click);
    case 1002: return r(modes_.mouse == MouseMode::Drag);
    case 1003: return r(modes_.mouse == MouseMode::Motion);
    case 1004: return r(modes_.focus_events);
    case 1005: return r(modes_.utf8_mouse);
    case 1006: return r(modes_.sgr_mouse);
    case 1007: return r(modes_.alternate_scroll);
    case 2004: return r(modes_.bracketed_paste);
    case 2026: return r(modes_.synchronized);
    default: return 0;
    }
}

void State::sgr(const Params& p) {
    Cell& pen = cur_.pen;
    if (p.count == 0) {
        pen = Cell();
        return;
    }
    auto flag = [&](std::uint16_t f, bool on) { pen.set_flags(on ? (pen.flags() | f) : (pen.flags() & ~f)); };
    // An extended colour: 38;5;n, 38;2;r;g;b and their colon forms (with or without colour space).
    auto ext = [&](std::size_t& k) -> std::optional<Color> {
        std::size_t base = k;
        // Colon forms come as sub-parameters. Their whole run is consumed whatever it holds, and k
        // is left on its last element, since the loop in sgr steps on from there.
        if (p.is_sub(k + 1)) {
            std::size_t end = k + 1;
            while (end < p.count && p.is_sub(end)) ++end;
            std::size_t n = end - (k + 1);
            k = end - 1;
            int kind = p.raw(base + 1);
            if (kind == 5 && n >= 2) return Color::indexed(std::uint8_t(std::min<int>(p.raw(base + 2), 255)));
            if (kind == 2 && n >= 4) {
                // With five or more values a colour space stands before red: "38:2::10:20:30" has
                // five and starts at base + 3, while "38:2:10:20:30" has four and starts at base +
                // 2.
                std::size_t o = n >= 5 ? base + 3 : base + 2;
                auto c = [&](std::size_t i) { return std::uint8_t(std::min<int>(p.raw(i), 255)); };
                return Color::rgb(c(o), c(o + 1), c(o + 2));
            }
            return std::nullopt;
        }
        if (k + 1 >= p.count) return std::nullopt;
        int kind = p.raw(k + 1);
        if (kind == 5 && k + 2 < p.count) {
            k += 2;
            return Color::indexed(std::uint8_t(std::min<int>(p.raw(k), 255)));
        }
        if (kind == 2 && k + 4 < p.count) {
            auto c = [&](std::size_t i) { return std::uint8_t(std::min<int>(p.raw(i), 255)); };
            Color col = Color::rgb(c(k + 2), c(k + 3), c(k + 4));
            k += 4;
            return col;
        }
        // Unknown or cut short: the numbers left cannot be told from attributes, so the rest of
        // the sequence is skipped.
        k = p.count;
        return std::nullopt;
    };
    for (std::size_t k = 0; k < p.count; ++k) {
        int v = p.raw(k);
        switch (v) {
        case 0: pen = Cell(); break;
        case 1: flag(kBold, true); break;
        case 2: flag(kDim, true); break;
        case 3: flag(kItalic, true); break;
        case 4:
            if (p.is_sub(k + 1)) {
                ++k;
                int u = p.raw(k);
                // "4:3" gives Curly and "4:0" removes the underline; a value above 5 counts as
                // Single. With a semicolon, "4;3" is a plain underline followed by italic.
                pen.set_underline(u >= 0 && u <= 5 ? Underline(u) : Underline::Single);
                while (p.is_sub(k + 1)) ++k;
            } else {
                pen.set_underline(Underline::Single);
            }
            break;
        case 5:
        case 6: flag(kBlink, true); break;
        case 7: flag(kInverse, true); break;
        case 8: flag(kHidden, true); break;
        case 9: flag(kStrike, true); break;
        case 21: pen.set_underline(Underline::Double); break;
        case 22:
            flag(kBold, false);
            flag(kDim, false);
            break;
        case 23: flag(kItalic, false); break;
        case 24: pen.set_underline(Underline::None); break;
        case 25: flag(kBlink, false); break;
        case 27: flag(kInverse, false); break;
        case 28: flag(kHidden, false); break;
        case 29: flag(kStrike, false); break;
        case 38:
            if (auto c = ext(k)) pen.set_fg(*c);
            break;
        case 39: pen.set_fg(Color::named(kForeground)); break;
        case 48:
            if (auto c = ext(k)) pen.set_bg(*c);
            break;
        case 49: pen.set_bg(Color::named(kBackground)); break;
        case 53: flag(kOverline, true); break;
        case 55: flag(kOverline, false); break;
        case 58:
            if (auto c = ext(k)) pen.set_underline_color(underline_code(*c));
            break;
        case 59: pen.set_underline_color(0); break;
        default:
            if (v >= 30 && v <= 37) {
                pen.set_fg(Color::named(std::uint16_t(v - 30)));
            } else if (v >= 40 && v <= 47) {
                pen.set_bg(Color::named(std::uint16_t(v - 40)));
            } else if (v >= 90 && v <= 97) {
                // The bright colours are slots 8 to 15, so 94 gives slot 12.
                pen.set_fg(Color::named(std::uint16_t(v - 90 + 8)));
            } else if (v >= 100 && v <= 107) {
                pen.set_bg(Color::named(std::uint16_t(v - 100 + 8)));
            }
            // Sub-parameters of anything else are skipped with it.
            while (p.is_sub(k + 1)) ++k;
            break;
        }
    }
}

// DECRQSS (DCS $ q Pt ST): the settings xterm reports, as the sequence that sets them; anything
// else gets the "invalid" answer, so a program waiting on one is never left without a reply.
void State::dcs_dispatch(std::string_view body) {
    if (!body.starts_with("$q")) return;
    const std::string_view what = body.substr(2);
    std::string setting;
    if (what == "m") {
        setting = sgr_report() + "m";
    } else if (what == "r") {
        setting = fmt::format("{};{}r", top_ + 1, bottom_ + 1);
    } else if (what == " q") {
        int style = 0;
        switch (shape_) {
        case CursorShape::Block:
        case CursorShape::Hidden: style = 1; break;
        case CursorShape::Underline: style = 3; break;
        case CursorShape::Beam: style = 5; break;
        }
        // The reverse of set_cursor_style: the blinking form has the odd number and the steady one
        // the next, so a steady beam is reported as 6.
        setting = fmt::format("{} q", shape_blinks_ ? style : style + 1);
    } else if (what == "\"q") {
        setting = "0\"q";  // no character is protected
    } else {
        reply("\x1bP0$r\x1b\\");
        return;
    }
    reply(fmt::format("\x1bP1$r{}\x1b\\", setting));
}

// The pen as SGR parameters, "0" first.
std::string State::sgr_report() const {
    const Cell& pen = cur_.pen;
    std::string out = "0";
    const struct {
        std::uint16_t flag;
        const char* code;
    } flags[] = {{kBold, "1"}, {kDim, "2"}, {kItalic, "3"}, {kBlink, "5"}, {kInverse, "7"},
                 {kHidden, "8"}, {kStrike, "9"}, {kOverline, "53"}};
    for (const auto& f : flags)
        if (pen.has(f.flag)) out += std::string(";") + f.code;
    switch (pen.underline()) {
    case Underline::None: break;
    case Underline::Single: out += ";4"; break;
    case Underline::Double: out += ";21"; break;
    // Curly, Dotted and Dashed have no plain code and use the sub-parameter form, "4:3" for Curly.
    default: out += fmt::format(";4:{}", int(pen.underline())); break;
    }
    // Names slots 0 to 7 from base and 8 to 15 from bright: foreground slot 12 becomes 90 + 12 - 8
    // = 94.
    auto color = [&](Color c, int base, int bright, int ext) {
        switch (c.kind()) {
        case Color::Kind::Named:
            if (c.slot() < 8) out += fmt::format(";{}", base + c.slot());
            else if (c.slot() < 16) out += fmt::format(";{}", bright + c.slot() - 8);
            // the defaults and the other named slots go unsaid, as after "0"
            break;
        case Color::Kind::Indexed: out += fmt::format(";{};5;{}", ext, c.index()); break;
        case Color::Kind::Rgb: out += fmt::format(";{};2;{};{};{}", ext, c.rgb().r, c.rgb().g, c.rgb().b); break;
        }
    };
    color(pen.fg(), 30, 90, 38);
    color(pen.bg(), 40, 100, 48);
    if (const std::uint16_t code = pen.underline_color(); code != 0) {
        if (code < kUnderlineColorRgb) {
            out += fmt::format(";58:5:{}", code - kUnderlineColorIndexed);
        } else if (std::size_t(code - kUnderlineColorRgb) < underline_rgb_.size()) {
            const Rgb c = underline_rgb_[code - kUnderlineColorRgb];
            // The empty field is the colour space, so sgr reads the report back as the same
            // colour.
            out += fmt::format(";58:2::{}:{}:{}", c.r, c.g, c.b);
        }
    }
    return out;
}

// An RGB underline colour takes an entry of the table (kept for the emulator's life, as cells in
// the history may use it); once the table is full, new colours draw in the text colour.
std::uint16_t State::underline_code(Color c) {
    if (c.kind() == Color::Kind::Indexed) return std::uint16_t(kUnderlineColorIndexed + c.index());
    if (c.kind() != Color::Kind::Rgb) return 0;
    const Rgb rgb = c.rgb();
    for (std::size_t i = 0; i < underline_rgb_.size(); ++i)
        if (underline_rgb_[i] == rgb) return std::uint16_t(kUnderlineColorRgb + i);
    // Codes end at 511, which leaves room for 255 RGB entries, 257 to 511. Code 0 stands for the
    // text colour.
    if (kUnderlineColorRgb + underline_rgb_.size() >= kUnderlineColorCodes) return 0;
    underline_rgb_.push_back(rgb);
    return std::uint16_t(kUnderlineColorRgb + underline_rgb_.size() - 1);
}

void State::window_op(const Params& p) {
    switch (p.raw(0)) {
    case 14:
        // The pixel size is not known here, so the listener gets a function that turns its window
        // size into the answer, height first.
        send(TextAreaSizeQuery{[](WindowSize w) {
            return fmt::format("\x1b[4;{};{}t", std::uint32_t(w.rows) * w.cell_height,
                               std::uint32_t(w.columns) * w.cell_width);
        }});
        break;
    case 18: reply(fmt::format("\x1b[8;{};{}t", rows_, cols_)); break;
    case 22:
        if (p.raw(1) == 0 || p.raw(1) == 2) {
            // At most 64 titles are kept; the oldest gives way to a new one.
            if (title_stack_.size() >= 64) title_stack_.pop_front();
            title_stack_.push_back(title_);
        }
        break;
    case 23:
        if (p.raw(1) == 0 || p.raw(1) == 2) {
            // A pop without a matching push resets the title instead of leaving it.
            if (title_stack_.empty()) {
                title_.clear();
                send(TitleReset{});
            } else {
                title_ = std::move(title_stack_.back());
                title_stack_.pop_back();
                send(TitleSet{title_});
            }
        }
        break;
    default: break;  // no title reports: they would send text the program chose
    }
}

// ---- strings --------------------------------------------------------------------------------

namespace {

// Valid UTF-8 without control characters, cut at `max` bytes on a character boundary.
std::string clean_text(std::string_view raw, std::size_t max) {
    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) {
        utf8proc_int32_t cp = 0;
        auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(raw.data() + i),
                                  utf8proc_ssize_t(raw.size() - i), &cp);
        // A byte that does not decode becomes U+FFFD and is stepped over alone, so the loop moves
        // on and picks up at the next valid character.
        std::size_t step = n > 0 ? std::size_t(n) : 1;
        if (n <= 0) cp = 0xFFFD;
        i += step;
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) continue;
        utf8proc_uint8_t buf[4];
        auto len = utf8proc_encode_char(cp, buf);
        // Checked before appending, so a character that would cross the limit is left out whole.
        if (out.size() + std::size_t(len) > max) break;
        out.append(reinterpret_cast<const char*>(buf), std::size_t(len));
    }
    return out;
}

// Answers end the way the query did, with BEL or with ESC and a backslash.
std::string terminator(bool bel) { return bel ? "\x07" : "\x1b\\"; }

}  // namespace

void State::set_title(std::string_view raw) {
    title_ = clean_text(raw, 4096);
    send(TitleSet{title_});
}

void State::osc_dispatch(std::string_view body, bool bel) {
    auto semi = body.find(';');
    std::string_view num = body.substr(0, semi);
    std::string_view rest = semi == std::string_view::npos ? std::string_view() : body.substr(semi + 1);
    int code = -1;
    // Four digits at most, so the sum cannot overflow; anything else leaves -1, which no case
    // takes.
    if (!num.empty() && num.size() <= 4 && std::all_of(num.begin(), num.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        code = 0;
        for (char c : num) code = code * 10 + (c - '0');
    }
    switch (code) {
    case 0:
    case 2:
        // Without a semicolon the title stays as it was; with one and nothing behind it the title
        // becomes empty.
        if (semi != std::string_view::npos) set_title(rest);
        break;
    case 4: osc_color(0, rest, bel, true); break;
    case 10:
    case 11:
    case 12: osc_color(kForeground + (code - 10), rest, bel, false); break;
    case 104:
        if (rest.empty()) {
            // An empty list resets the 256 palette entries but not foreground, background or
            // cursor, which codes 110 to 112 reset.
            for (int i = 0; i < 256; ++i) colors_[std::size_t(i)].reset();
        } else {
            std::size_t pos = 0;
            while (pos <= rest.size()) {
                auto e = rest.find(';', pos);
                std::string_view n = rest.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos);
                int idx = 0;
                bool ok = !n.empty() && n.size() <= 3;
                for (char c : n) ok = ok && c >= '0' && c <= '9', idx = idx * 10 + (c - '0');
                // ok is tested first: for a part that is not all digits idx holds a meaningless
                // number.
                if (ok && idx < 256) colors_[std::size_t(idx)].reset();
                if (e == std::string_view::npos) break;
                pos = e + 1;
            }
        }
        full_damage_ = true;
        break;
    case 110:
    case 111:
    case 112:
        colors_[std::size_t(kForeground + (code - 110))].reset();
        full_damage_ = true;
        break;
    case 8: osc_hyperlink(rest); break;
    case 52: osc_clipboard(rest, bel); break;
    default: break;
    }
}

void State::osc_color(int first_slot, std::string_view rest, bool bel, bool palette) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (true) {
        auto e = rest.find(';', pos);
        parts.push_back(rest.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos));
        if (e == std::string_view::npos) break;
        pos = e + 1;
    }
    // The colour in force may be the listener's default, so it gets a function to fill in the
    // answer. Multiplying by 257 widens 8 bits to 16: 0xAB becomes 0xABAB.
    auto answer = [this, bel](int slot, bool pal) {
        std::string term = terminator(bel);
        if (pal) {
            send(ColorQuery{std::uint16_t(slot), [slot, term](Rgb c) {
                                return fmt::format("\x1b]4;{};rgb:{:04x}/{:04x}/{:04x}{}", slot, c.r * 257, c.g * 257,
                                                   c.b * 257, term);
                            }});
        } else {
            int code = 10 + (slot - kForeground);
            send(ColorQuery{std::uint16_t(slot), [code, term](Rgb c) {
                                return fmt::format("\x1b]{};rgb:{:04x}/{:04x}/{:04x}{}", code, c.r * 257, c.g * 257,
                                                   c.b * 257, term);
                            }});
        }
    };
    if (palette) {
        // Parts come in pairs of index and colour. An index left without a colour is ignored, and
        // a bad pair does not stop the ones after it.
        for (std::size_t k = 0; k + 1 < parts.size(); k += 2) {
            std::string_view n = parts[k];
            int idx = 0;
            bool ok = !n.empty() && n.size() <= 3;
            for (char c : n) ok = ok && c >= '0' && c <= '9', idx = idx * 10 + (c - '0');
            if (!ok || idx > 255) continue;
            if (parts[k + 1] == "?") {
                answer(idx, true);
            } else if (auto rgb = parse_color_spec(parts[k + 1])) {
                colors_[std::size_t(idx)] = *rgb;
                full_damage_ = true;
            }
        }
        return;
    }
    // OSC 10;a;b sets 10 and then 11, and so on up to 12.
    int slot = first_slot;
    for (std::string_view spec : parts) {
        if (slot > kCursorColor) break;
        if (spec == "?") {
            answer(slot, false);
        } else if (auto rgb = parse_color_spec(spec)) {
            colors_[std::size_t(slot)] = *rgb;
            full_damage_ = true;
        }
        // Moves on even after a spec that could not be read, so the later ones keep their slots.
        ++slot;
    }
}

void State::osc_hyperlink(std::string_view rest) {
    auto semi = rest.find(';');
    if (semi == std::string_view::npos) return;
    std::string_view params = rest.substr(0, semi);
    std::string_view uri = rest.substr(semi + 1);
    // Any new link sequence ends the current one first. One with an empty URI does just that and
    // opens nothing.
    if (pen_link_) {
        release_link(pen_link_);  // the pen's own reference
        pen_link_ = 0;
    }
    // A link keeps its URI until its last cell leaves the history: a long one is dropped, and its
    // text shows unlinked.
    if (uri.empty() || uri.size() > kMaxHyperlinkUri || params.size() > kMaxHyperlinkUri) return;
    std::string id;
    std::size_t pos = 0;
    while (pos <= params.size()) {
        auto e = params.find(':', pos);
        std::string_view kv = params.substr(pos, e == std::string_view::npos ? std::string_view::npos : e - pos);
        if (kv.starts_with("id=") && kv.size() > 3) id = std::string(kv.substr(3));
        if (e == std::string_view::npos) break;
        pos = e + 1;
    }
    if (id.empty()) id = fmt::format("\x01{}", ++fresh_link_ids_);  // cannot clash with a program's id
    std::uint32_t handle = next_link_++;
    // Handle 0 means no link, so the counter skips it when it wraps.
    if (next_link_ == 0) next_link_ = 1;
    // The count starts at 1 for the pen, which keeps the entry alive before a cell uses it and
    // after those cells are gone.
    links_[handle] = LinkEntry{Hyperlink{std::move(id), std::string(uri)}, 1};
    pen_link_ = handle;
}

void State::osc_clipboard(std::string_view rest, bool bel) {
    auto semi = rest.find(';');
    if (semi == std::string_view::npos) return;
    std::string_view which = rest.substr(0, semi);
    std::string_view data = rest.substr(semi + 1);
    ClipboardKind kind = ClipboardKind::Clipboard;
    char kc = 'c';
    // Only the first letter counts: 'c' or an empty field means the clipboard, anything else the
    // selection. The answer repeats that letter.
    if (!which.empty() && which[0] != 'c') {
        kind = ClipboardKind::Selection;
        kc = which[0];
    }
    if (data == "?") {
        std::string head = fmt::format("\x1b]52;{};", kc);
        std::string term = terminator(bel);
        // head and term are captured by value, so the function stays usable after this call
        // returns.
        send(ClipboardLoad{kind, [head, term](std::string_view text) { return head + base64_encode(text) + term; }});
        return;
    }
    auto text = base64_decode(data);
    // Data that is not valid base64 leaves the clipboard untouched.
    if (!text) return;
    send(ClipboardStore{kind, std::move(*text)});
}

// ---- selection hooks (the selection itself lives in selection.cpp) ------------------------

}  // namespace detail

// ---- Emulator -------------------------------------------------------------------------------

Emulator::Emulator(Config config, Listener* listener)
    : s_(std::make_unique<detail::State>(std::move(config), listener)) {}
// Defaulted here, where State is a complete type, because the unique_ptr needs that to delete it.
Emulator::~Emulator() = default;
Emulator::Emulator(Emulator&&) noexcept = default;
Emulator& Emulator::operator=(Emulator&&) noexcept = default;

void Emulator::feed(std::string_view bytes) { s_->feed(bytes); }
std::optional<std::uint64_t> Emulator::open_frame() const {
    return s_->modes_.synchronized ? std::optional(s_->sync_frames_) : std::nullopt;
}
void Emulator::end_synchronized() { s_->end_synchronized(); }
void Emulator::resize(std::uint16_t columns, std::uint16_t rows) { s_->resize(columns, rows); }
std::uint16_t Emulator::columns() const { return std::uint16_t(s_->cols_); }
std::uint16_t Emulator::screen_lines() const { return std::uint16_t(s_->rows_); }
std::size_t Emulator::history_size() const { return s_->history_size(); }
std::uint64_t Emulator::history_pushed() const { return s_->history_pushed_; }
std::uint64_t Emulator::history_renumbered() const { return s_->history_renumbered_; }
const Row& Emulator::line(std::int32_t l) const { return s_->line(l); }
std::size_t Emulator::display_offset() const { return s_->display_offset_; }
void Emulator::scroll_display(Scroll scroll) { s_->scroll_display(scroll); }
void Emulator::clear_history() { s_->clear_history(); }

void Emulator::keep_cursor_line() {
    detail::State& s = *s_;
    s.clear_history();
    auto& rows = s.screen().rows;
    Cell fill = s.cur_.pen;
    fill.set_ch(' ');
    // The blanks take over the pen's attributes and colours, but not the flags that tie a cell to
    // a neighbour or to extras it does not have.
    fill.set_flags(fill.flags() & ~(kWide | kSpacer | kExtra));
    const auto cursor_row = std::size_t(s.cur_.row);
    // The swap puts the cursor's line on top and the old top row in its place, where the loop
    // below clears it with the rest. The cursor keeps its column.
    if (cursor_row > 0 && cursor_row < rows.size()) std::swap(rows[0], rows[cursor_row]);
    for (std::size_t r = 1; r < rows.size(); ++r) s.clear_row(rows[r], fill);
    s.cur_.row = 0;
    s.sel_.reset();
    s.full_damage_ = true;
}
Point Emulator::cursor_point() const { return {s_->cur_.row, std::uint16_t(s_->cur_.col)}; }

RenderCursor Emulator::cursor() const {
    RenderCursor c;
    c.point = cursor_point();
    const Row& row = s_->screen().rows[std::size_t(c.point.line)];
    // On the second half of a wide character the cursor is shown at its first cell; cursor_point
    // still gives the real column.
    if (c.point.column > 0 && c.point.column < row.size() && row[c.point.column].has(kSpacer)) --c.point.column;
    c.shape = s_->modes_.show_cursor ? s_->shape_ : CursorShape::Hidden;
    c.blinking = s_->modes_.cursor_blink || s_->shape_blinks_;
    return c;
}

const Modes& Emulator::modes() const { return s_->modes_; }
const std::array<std::optional<Rgb>, kColorSlots>& Emulator::colors() const { return s_->colors_; }
// The pointer is null once the last reference to the link is gone, so a caller should not keep it
// across a feed.
const Hyperlink* Emulator::hyperlink(std::uint32_t handle) const {
    auto it = s_->links_.find(handle);
    return it == s_->links_.end() ? nullptr : &it->second.link;
}
std::size_t Emulator::hyperlink_count() const { return s_->links_.size(); }
std::optional<Color> Emulator::underline_color(const Cell& cell) const {
    const std::uint16_t code = cell.underline_color();
    if (code == 0) return std::nullopt;
    // Codes 1 to 256 are palette colours 0 to 255 and those from 257 up index the RGB table. No
    // value means that the underline takes the text colour.
    if (code < kUnderlineColorRgb) return Color::indexed(std::uint8_t(code - kUnderlineColorIndexed));
    const std::size_t i = code - kUnderlineColorRgb;
    if (i >= s_->underline_rgb_.size()) return std::nullopt;
    const Rgb c = s_->underline_rgb_[i];
    return Color::rgb(c.r, c.g, c.b);
}
const std::string& Emulator::title() const { return s_->title_; }
std::u32string_view Emulator::word_separators() const { return s_->config_.word_separators; }
bool Emulator::full_damage() const { return s_->full_damage_; }
bool Emulator::line_damaged(std::uint16_t l) const {
    // A line past the end of the damage list counts as damaged only under full damage.
    return s_->full_damage_ || (l < s_->damaged_.size() && s_->damaged_[l]);
}
void Emulator::reset_damage() {
    s_->full_damage_ = false;
    std::fill(s_->damaged_.begin(), s_->damaged_.end(), 0);
}

}  // namespace term
