#pragma once
// The DEC/ANSI escape-sequence state machine (ground, escape, CSI, DCS, OSC, SOS/PM/APC) with
// UTF-8 decoded in ground and in strings. Byte-incremental: its state lives between writes, so a
// stream cut anywhere gives the same actions. It only recognises; `Actions` does the work.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace term {

// Parameters of one CSI sequence: up to 32 numbers, each saturating at 65535; a number that
// followed ':' is a sub-parameter of the one before it.
struct Params {
    static constexpr std::size_t kMax = 32;
    std::uint16_t value[kMax] = {};
    std::uint32_t sub = 0;    // bit i: parameter i followed ':'
    std::uint32_t empty = 0;  // bit i: parameter i had no digits
    std::uint8_t count = 0;

    bool is_sub(std::size_t i) const { return i < count && ((sub >> i) & 1); }
    bool is_empty(std::size_t i) const { return i >= count || ((empty >> i) & 1); }
    // The number, or `def` when it is absent, empty or 0 (counts and positions treat 0 as 1).
    std::uint16_t get(std::size_t i, std::uint16_t def) const {
        return i < count && value[i] != 0 ? value[i] : def;
    }
    // The number as given; absent and empty read as 0.
    std::uint16_t raw(std::size_t i) const { return i < count ? value[i] : 0; }
};

// What a sequence carried besides its final byte: the private marker ('?', '>', '<', '=', or 0)
// and up to two intermediate bytes.
struct Sequence {
    Params params;
    char prefix = 0;
    char inter[2] = {0, 0};
    std::uint8_t n_inter = 0;
};

class Actions {
public:
    virtual ~Actions() = default;
    // Printable ASCII, 0x20..0x7E, as long stretches as the input allows.
    virtual void print_ascii(std::string_view text) = 0;
    // Decoded characters (U+FFFD for malformed input); never C1 code points.
    virtual void print(std::u32string_view text) = 0;
    // A C0 control (or DEL never: it is ignored).
    virtual void execute(std::uint8_t control) = 0;
    virtual void esc_dispatch(const Sequence& seq, std::uint8_t final) = 0;
    virtual void csi_dispatch(const Sequence& seq, std::uint8_t final) = 0;
    // The body of an OSC string; `bel` when BEL ended it (else ST).
    virtual void osc_dispatch(std::string_view body, bool bel) = 0;
    // The body of a DCS string ended by ST (its parameters and intermediates included).
    virtual void dcs_dispatch(std::string_view body) { (void)body; }
};

class Parser {
public:
    // Longest string kept; a longer one is dropped whole.
    static constexpr std::size_t kMaxString = 4u << 20;

    void feed(const std::uint8_t* data, std::size_t size, Actions& actions);
    void reset();

private:
    enum class State : std::uint8_t {
        Ground, Escape, EscapeInter, CsiEntry, CsiParam, CsiInter, CsiIgnore, Osc, Dcs, Ignore,
    };
    void advance(std::uint8_t b, Actions& a);
    void ground_utf8(std::uint8_t b, Actions& a);
    void emit(char32_t c, Actions& a);
    void flush(Actions& a);
    void clear_sequence();
    void param_byte(std::uint8_t b);
    void finish_param();
    void collect(std::uint8_t b);
    void end_osc(bool bel, Actions& a);

    State state_ = State::Ground;
    // UTF-8 decoding in ground.
    std::uint32_t cp_ = 0;
    std::uint32_t min_ = 0;
    std::uint8_t need_ = 0;
    // Decoded characters waiting for one print call.
    char32_t text_[256];
    std::size_t text_len_ = 0;
    // The sequence being gathered.
    Sequence seq_;
    std::uint32_t cur_ = 0;
    bool have_digits_ = false;
    bool have_param_ = false;
    bool next_sub_ = false;
    bool bad_inter_ = false;
    // The OSC string being gathered.
    std::string osc_;
    bool osc_overflow_ = false;
    // The DCS string being gathered: only short requests are answered, a longer one is dropped.
    static constexpr std::size_t kMaxDcs = 1024;
    std::string dcs_;
    bool dcs_overflow_ = false;
};

}  // namespace term
