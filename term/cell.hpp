#pragma once
// The cells of the terminal grid: a character, two colours, attribute flags, an underline kind and
// colour packed into 12 bytes, and a row of cells with its wrap mark and the rare per-cell extras
// (zero-width characters, a hyperlink) kept beside it, so plain history lines stay small.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace term {

namespace detail {
class State;
}

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(Rgb, Rgb) = default;
};

// Slots of the named colours beyond the 16 ANSI ones; the colour table has 269 entries.
inline constexpr std::uint16_t kForeground = 256;
inline constexpr std::uint16_t kBackground = 257;
inline constexpr std::uint16_t kCursorColor = 258;
inline constexpr std::uint16_t kDimBlack = 259;  // 259..266: dim black .. dim white
inline constexpr std::uint16_t kBrightForeground = 267;
inline constexpr std::uint16_t kDimForeground = 268;
inline constexpr std::size_t kColorSlots = 269;

// A colour as programs set it: a named slot, an index into the 256 colours, or RGB.
class Color {
public:
    enum class Kind : std::uint8_t { Named = 0, Indexed = 1, Rgb = 2 };

    constexpr Color() = default;
    static constexpr Color named(std::uint16_t slot) { return Color(slot); }
    static constexpr Color indexed(std::uint8_t i) { return Color((1u << 24) | i); }
    static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return Color((2u << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b);
    }
    static constexpr Color from_bits(std::uint32_t bits) { return Color(bits & 0x3FFFFFF); }

    constexpr Kind kind() const { return Kind(bits_ >> 24); }
    constexpr std::uint16_t slot() const { return std::uint16_t(bits_ & 0xFFFF); }
    constexpr std::uint8_t index() const { return std::uint8_t(bits_ & 0xFF); }
    constexpr Rgb rgb() const {
        return {std::uint8_t(bits_ >> 16), std::uint8_t(bits_ >> 8), std::uint8_t(bits_)};
    }
    constexpr std::uint32_t bits() const { return bits_; }
    friend constexpr bool operator==(Color, Color) = default;

private:
    constexpr explicit Color(std::uint32_t bits) : bits_(bits) {}
    std::uint32_t bits_ = kForeground;
};

enum class Underline : std::uint8_t { None, Single, Double, Curly, Dotted, Dashed };

// Attribute flags of a cell.
enum CellFlag : std::uint16_t {
    kBold = 1 << 0,
    kDim = 1 << 1,
    kItalic = 1 << 2,
    kBlink = 1 << 3,
    kInverse = 1 << 4,
    kHidden = 1 << 5,
    kStrike = 1 << 6,
    kWide = 1 << 7,    // the first cell of a two-column character
    kSpacer = 1 << 8,  // the second cell, holding nothing
    kExtra = 1 << 9,   // zero-width characters or a hyperlink live in the row's extras
    kOverline = 1 << 10,
};

// The underline's own colour (SGR 58) in the nine bits the colours leave free: 0 for the text
// colour, 1..256 one of the 256 colours, 257..511 an entry of the emulator's RGB table.
inline constexpr std::uint16_t kUnderlineColorIndexed = 1;
inline constexpr std::uint16_t kUnderlineColorRgb = 257;
inline constexpr std::uint16_t kUnderlineColorCodes = 512;

class Cell {
public:
    constexpr Cell() = default;
    constexpr char32_t ch() const { return w0_ & 0x1FFFFF; }
    constexpr std::uint16_t flags() const { return std::uint16_t(w0_ >> 21); }
    constexpr bool has(std::uint16_t f) const { return (flags() & f) != 0; }
    constexpr Color fg() const { return Color::from_bits(w1_); }
    constexpr Color bg() const { return Color::from_bits(w2_); }
    constexpr Underline underline() const { return Underline((w1_ >> 26) & 7); }
    constexpr std::uint16_t underline_color() const { return std::uint16_t((w1_ >> 29) | ((w2_ >> 26) << 3)); }

    constexpr void set_ch(char32_t c) { w0_ = (w0_ & ~0x1FFFFFu) | (std::uint32_t(c) & 0x1FFFFF); }
    constexpr void set_flags(std::uint16_t f) { w0_ = (w0_ & 0x1FFFFF) | (std::uint32_t(f & 0x7FF) << 21); }
    constexpr void set_fg(Color c) { w1_ = (w1_ & ~0x3FFFFFFu) | c.bits(); }
    constexpr void set_bg(Color c) { w2_ = (w2_ & ~0x3FFFFFFu) | c.bits(); }
    constexpr void set_underline(Underline u) { w1_ = (w1_ & ~(7u << 26)) | (std::uint32_t(u) << 26); }
    constexpr void set_underline_color(std::uint16_t code) {
        w1_ = (w1_ & 0x1FFFFFFF) | (std::uint32_t(code & 7) << 29);
        w2_ = (w2_ & 0x3FFFFFF) | (std::uint32_t((code >> 3) & 0x3F) << 26);
    }

    // A space in the default colours without attributes.
    constexpr bool is_default_blank() const { return w0_ == ' ' && w1_ == kForeground && w2_ == kBackground; }
    friend constexpr bool operator==(const Cell&, const Cell&) = default;

private:
    std::uint32_t w0_ = ' ';
    std::uint32_t w1_ = kForeground;
    std::uint32_t w2_ = kBackground;
};
static_assert(sizeof(Cell) == 12);

// What a cell carries beside its 12 bytes.
struct CellExtra {
    std::uint16_t column = 0;
    std::uint32_t link = 0;  // handle into the emulator's hyperlink table, 0 for none
    std::u32string marks;    // zero-width characters, at most kMaxMarks
};
inline constexpr std::size_t kMaxMarks = 16;

namespace detail {

// The cells of a row in one malloc'd block, so a line going into the history gives up its blank
// tail in place (a shrinking realloc) instead of being copied into a smaller one.
class CellBuffer {
public:
    CellBuffer() = default;
    CellBuffer(CellBuffer&& o) noexcept : p_(o.p_), size_(o.size_), cap_(o.cap_) { o.p_ = nullptr, o.size_ = o.cap_ = 0; }
    CellBuffer& operator=(CellBuffer&& o) noexcept {
        if (this != &o) {
            std::free(p_);
            p_ = o.p_, size_ = o.size_, cap_ = o.cap_;
            o.p_ = nullptr, o.size_ = o.cap_ = 0;
        }
        return *this;
    }
    ~CellBuffer() { std::free(p_); }
    friend void swap(CellBuffer& a, CellBuffer& b) noexcept {
        std::swap(a.p_, b.p_);
        std::swap(a.size_, b.size_);
        std::swap(a.cap_, b.cap_);
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return cap_; }
    Cell* data() { return p_; }
    const Cell* data() const { return p_; }
    Cell* begin() { return p_; }
    Cell* end() { return p_ + size_; }
    const Cell* begin() const { return p_; }
    const Cell* end() const { return p_ + size_; }
    Cell& operator[](std::size_t i) { return p_[i]; }
    const Cell& operator[](std::size_t i) const { return p_[i]; }

    // n copies of fill; the old cells are not kept, so a block too small is replaced, not grown.
    void assign(std::size_t n, Cell fill) {
        if (n > cap_) {
            std::free(p_);
            p_ = nullptr, size_ = cap_ = 0;
            p_ = allocate(nullptr, n);
            cap_ = n;
        }
        fill_cells(p_, n, fill);
        size_ = n;
    }
    void resize(std::size_t n, Cell fill = Cell()) {
        if (n > cap_) {
            p_ = allocate(p_, n);
            cap_ = n;
        }
        if (n > size_) fill_cells(p_ + size_, n - size_, fill);
        size_ = n;
    }
    // Room for n cells, with nothing in them; the block is asked into the cache for writing.
    void reserve_empty(std::size_t n) {
        if (n > cap_) {
            std::free(p_);
            p_ = nullptr, size_ = cap_ = 0;
            p_ = allocate(nullptr, n);
            cap_ = n;
        }
        size_ = 0;
        const char* b = reinterpret_cast<const char*>(p_);
        for (std::size_t i = 0; i < n * sizeof(Cell); i += 64) __builtin_prefetch(b + i, 1);
    }
    // The n cells at `from` in place of these; the block holds at least n.
    void copy_in(const Cell* from, std::size_t n) {
        if (n) std::memcpy(static_cast<void*>(p_), from, n * sizeof(Cell));
        size_ = n;
    }
    // Keeps the first n cells and gives the rest of the block back.
    void shrink_to(std::size_t n) {
        if (n >= cap_) return;
        if (n == 0) {
            std::free(p_);
            p_ = nullptr;
        } else {
            p_ = allocate(p_, n);
        }
        size_ = std::min(size_, n);
        cap_ = n;
    }

private:
    // Four cells at a time: 48 bytes in three wide stores rather than a 12-byte struct per step.
    static void fill_cells(Cell* p, std::size_t n, Cell c) {
        const Cell four[4] = {c, c, c, c};
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) std::memcpy(static_cast<void*>(p + i), four, sizeof four);
        for (; i < n; ++i) p[i] = c;
    }
    static Cell* allocate(Cell* old, std::size_t n) {
        void* p = std::realloc(old, n * sizeof(Cell));
        if (!p) throw std::bad_alloc();
        return static_cast<Cell*>(p);
    }
    Cell* p_ = nullptr;
    std::size_t size_ = 0, cap_ = 0;
};
static_assert(std::is_trivially_copyable_v<Cell> && std::is_trivially_destructible_v<Cell>);

}  // namespace detail

// One line of the grid. It may hold more cells than the grid has columns: cells past the last
// column are kept after a narrowing resize for when the grid widens again.
class Row {
public:
    Row() = default;
    Row(Row&&) noexcept = default;
    Row& operator=(Row&&) noexcept = default;
    friend void swap(Row& a, Row& b) noexcept {
        swap(a.cells_, b.cells_);
        a.extras_.swap(b.extras_);
        std::swap(a.wrapped_, b.wrapped_);
    }

    std::size_t size() const { return cells_.size(); }
    const Cell& operator[](std::size_t col) const { return cells_[col]; }
    std::span<const Cell> cells() const { return {cells_.data(), cells_.size()}; }
    // The line goes on in the next row (the program's text ran past the last column).
    bool wrapped() const { return wrapped_; }
    // Zero-width characters stored with the cell, in order.
    std::u32string_view marks(std::size_t col) const;
    // Hyperlink handle of the cell, 0 for none.
    std::uint32_t link(std::size_t col) const;

private:
    friend class detail::State;
    const CellExtra* extra(std::size_t col) const;
    detail::CellBuffer cells_;
    std::unique_ptr<std::vector<CellExtra>> extras_;  // sorted by column
    bool wrapped_ = false;
};

}  // namespace term
