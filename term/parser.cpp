/*
 * Turns terminal bytes into calls on `Actions`. `feed` takes common runs (printable ASCII, whole
 * UTF-8 characters, CSI parameters, OSC bodies) in tight loops and hands the rest to `advance`
 * byte by byte; both work on the same state, so a change to one path usually needs the same change
 * in the other. Decoded characters gather in `text_` and are flushed before ASCII text, controls
 * and escape sequences, which keeps the calls in stream order. Sequence data is cleared at ESC,
 * filled as bytes arrive and handed over at the final byte.
 */
#include "term/parser.hpp"

#include <algorithm>

namespace term {

namespace {
constexpr std::uint8_t kBel = 0x07, kCan = 0x18, kSub = 0x1A, kEsc = 0x1B, kDel = 0x7F;
}

// Drops whatever is half gathered, waiting text included, without calling any action.
void Parser::reset() {
    state_ = State::Ground;
    need_ = 0;
    text_len_ = 0;
    clear_sequence();
    osc_.clear();
    osc_overflow_ = false;
    dcs_.clear();
    dcs_overflow_ = false;
}

void Parser::feed(const std::uint8_t* p, std::size_t n, Actions& a) {
    const std::uint8_t* end = p + n;
    while (p < end) {
        // need_ must be 0 here: an ASCII byte that interrupts a UTF-8 sequence has to reach
        // ground_utf8, which reports the broken character first.
        if (state_ == State::Ground && need_ == 0 && *p >= 0x20 && *p < kDel) {
            const std::uint8_t* q = p + 1;
            while (q < end && *q >= 0x20 && *q < kDel) ++q;
            // Decoded characters that came before this run must be printed before it.
            flush(a);
            a.print_ascii(std::string_view(reinterpret_cast<const char*>(p), std::size_t(q - p)));
            p = q;
            continue;
        }
        if (state_ == State::Ground && need_ == 0 && *p >= 0xC2 && *p <= 0xF4) {
            // Whole, well-formed UTF-8 sequences decoded in one stretch; anything else goes the
            // byte-by-byte way.
            const std::uint8_t* start = p;
            while (p < end) {
                std::uint8_t b = *p;
                std::uint32_t c;
                std::size_t len;
                if (b >= 0xC2 && b <= 0xDF) {
                    if (end - p < 2 || (p[1] & 0xC0) != 0x80) break;
                    c = (std::uint32_t(b & 0x1F) << 6) | (p[1] & 0x3F);
                    len = 2;
                } else if (b >= 0xE0 && b <= 0xEF) {
                    if (end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) break;
                    c = (std::uint32_t(b & 0x0F) << 12) | (std::uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
                    // Overlong forms and surrogates are left to ground_utf8, which turns the whole
                    // sequence into one U+FFFD: E0 80 80 decodes to 0, below 0x800, and is refused
                    // here.
                    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) break;
                    len = 3;
                } else if (b >= 0xF0 && b <= 0xF4) {
                    if (end - p < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) break;
                    c = (std::uint32_t(b & 0x07) << 18) | (std::uint32_t(p[1] & 0x3F) << 12) |
                        (std::uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
                    if (c < 0x10000 || c > 0x10FFFF) break;
                    len = 4;
                } else {
                    break;
                }
                emit(char32_t(c), a);
                p += len;
            }
            // With no progress the byte at p is malformed or its sequence is cut off by the end of
            // the buffer; it falls through to advance, which can keep a partial character until
            // the next feed.
            if (p != start) continue;
        }
        if (state_ == State::CsiEntry || state_ == State::CsiParam) {
            // Parameters in a tight loop.
            const std::uint8_t* q = p;
            while (q < end) {
                std::uint8_t b = *q;
                if (b >= '0' && b <= '9') {
                    // Saturating at each digit keeps cur_ at or below 65535, so the multiplication
                    // by 10 cannot overflow 32 bits.
                    cur_ = std::min<std::uint32_t>(cur_ * 10 + (b - '0'), 65535);
                    have_digits_ = have_param_ = true;
                } else if (b == ';' || b == ':') {
                    param_byte(b);
                } else {
                    break;
                }
                ++q;
            }
            if (q != p) {
                state_ = State::CsiParam;
                p = q;
                continue;
            }
        }
        if (state_ == State::Osc) {
            // Gather a stretch of string bytes at once.
            const std::uint8_t* q = p;
            while (q < end && *q >= 0x20 && *q != kDel) ++q;
            if (q != p) {
                std::size_t len = std::size_t(q - p);
                if (!osc_overflow_ && osc_.size() + len <= kMaxString) {
                    osc_.append(reinterpret_cast<const char*>(p), len);
                } else {
                    // Once the limit is passed the gathered part is freed for reuse and the flag
                    // makes the rest of the string be skipped, so end_osc dispatches nothing
                    // rather than a truncated body.
                    osc_overflow_ = true;
                    osc_.clear();
                }
                p = q;
                continue;
            }
        }
        advance(*p++, a);
    }
    // No decoded text waits between feeds. An unfinished UTF-8 character does, in cp_, min_ and
    // need_.
    flush(a);
}

void Parser::flush(Actions& a) {
    if (text_len_) {
        a.print(std::u32string_view(text_, text_len_));
        text_len_ = 0;
    }
}

void Parser::emit(char32_t c, Actions& a) {
    if (c >= 0x80 && c <= 0x9F) return;  // C1 code points print nothing
    if (text_len_ == std::size(text_)) flush(a);
    text_[text_len_++] = c;
}

void Parser::clear_sequence() {
    // The values are written as parameters finish; only the counts need clearing.
    seq_.params.count = 0;
    seq_.params.sub = seq_.params.empty = 0;
    seq_.prefix = 0;
    seq_.n_inter = 0;
    cur_ = 0;
    have_digits_ = false;
    have_param_ = false;
    next_sub_ = false;
    bad_inter_ = false;
}

// Stores the number gathered so far, at a separator or at the final byte. In "4:3m" the ':' stores
// 4 and sets next_sub_, then 'm' stores 3 with bit 1 of sub set. In ";5H" the first parameter is
// stored as 0 with its empty bit set. Numbers past kMax are dropped, but cur_ is still reset so
// their digits do not run into the next one.
void Parser::finish_param() {
    if (seq_.params.count < Params::kMax) {
        std::size_t i = seq_.params.count++;
        seq_.params.value[i] = std::uint16_t(cur_);
        if (!have_digits_) seq_.params.empty |= 1u << i;
        if (next_sub_) seq_.params.sub |= 1u << i;
    }
    cur_ = 0;
    have_digits_ = false;
}

void Parser::param_byte(std::uint8_t b) {
    have_param_ = true;
    if (b >= '0' && b <= '9') {
        cur_ = cur_ * 10 + (b - '0');
        if (cur_ > 65535) cur_ = 65535;
        have_digits_ = true;
    } else {  // ';' or ':'
        finish_param();
        next_sub_ = b == ':';
    }
}

void Parser::collect(std::uint8_t b) {
    if (seq_.n_inter < 2) {
        seq_.inter[seq_.n_inter++] = char(b);
    } else {
        // A third intermediate byte does not end the sequence: it is still consumed up to its
        // final byte, then not dispatched.
        bad_inter_ = true;
    }
}

void Parser::end_osc(bool bel, Actions& a) {
    if (!osc_overflow_) a.osc_dispatch(osc_, bel);
    osc_.clear();
    osc_overflow_ = false;
    // A single huge string should not pin its memory for the life of the parser; small buffers are
    // kept for reuse.
    if (osc_.capacity() > 4096) osc_.shrink_to_fit();
}

// Decodes one byte at a time, so a character may be split across feeds. min_ is the smallest value
// the sequence length may encode, which catches overlong forms once the last byte is in. For E2 82
// 41 the 41 arrives while need_ is 1: one U+FFFD is emitted, then 'A' is read anew.
void Parser::ground_utf8(std::uint8_t b, Actions& a) {
    if (need_) {
        if ((b & 0xC0) == 0x80) {
            cp_ = (cp_ << 6) | (b & 0x3F);
            if (--need_ == 0) {
                bool bad = cp_ < min_ || cp_ > 0x10FFFF || (cp_ >= 0xD800 && cp_ <= 0xDFFF);
                emit(bad ? U'\uFFFD' : char32_t(cp_), a);
            }
            return;
        }
        need_ = 0;
        emit(U'\uFFFD', a);  // the sequence broke off; the byte starts afresh
        // need_ is already 0, so this call to advance cannot come back here. A byte of 0x80 or
        // more goes on below as a possible lead byte.
        if (b < 0x80) {
            advance(b, a);
            return;
        }
    }
    if (b >= 0xC2 && b <= 0xDF) {
        cp_ = b & 0x1F, min_ = 0x80, need_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        cp_ = b & 0x0F, min_ = 0x800, need_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
        cp_ = b & 0x07, min_ = 0x10000, need_ = 3;
    } else {
        emit(U'\uFFFD', a);
    }
}

void Parser::advance(std::uint8_t b, Actions& a) {
    // Anywhere: CAN and SUB abort, ESC restarts (and ends a string).
    if (b == kCan || b == kSub) {
        if (state_ == State::Ground && need_) {
            need_ = 0;
            emit(U'\uFFFD', a);
        }
        if (state_ == State::Osc) {
            osc_.clear();
            osc_overflow_ = false;
        }
        dcs_.clear();
        dcs_overflow_ = false;
        state_ = State::Ground;
        return;
    }
    if (b == kEsc) {
        if (state_ == State::Ground && need_) {
            need_ = 0;
            emit(U'\uFFFD', a);
        }
        // The string is delivered at ESC, before the next byte is known. When that byte is a
        // backslash, it goes through State::Escape and arrives as an esc_dispatch of its own.
        if (state_ == State::Osc) end_osc(false, a);
        if (state_ == State::Dcs) {
            // ESC ends the string: as ST when a backslash follows, which a DCS always carries.
            if (!dcs_overflow_) a.dcs_dispatch(dcs_);
            dcs_.clear();
            dcs_overflow_ = false;
        }
        flush(a);
        // Clearing here and not after the dispatch gives every sequence a fresh start, however the
        // last one ended.
        clear_sequence();
        state_ = State::Escape;
        return;
    }
    switch (state_) {
    case State::Ground:
        if (b >= 0x80 || need_) {
            ground_utf8(b, a);
        } else if (b < 0x20) {
            flush(a);
            a.execute(b);
        } else if (b != kDel) {
            flush(a);
            a.print_ascii(std::string_view(reinterpret_cast<const char*>(&b), 1));
        }
        return;
    case State::Osc:
        if (b == kBel) {
            end_osc(true, a);
            state_ = State::Ground;
        } else if (b >= 0x20 && b != kDel) {
            if (!osc_overflow_ && osc_.size() < kMaxString) {
                osc_.push_back(char(b));
            } else {
                osc_overflow_ = true;
                osc_.clear();
            }
        }
        return;
    case State::Dcs:
        if (b >= 0x20 && b != kDel) {
            if (dcs_.size() < kMaxDcs)
                dcs_.push_back(char(b));
            else
                dcs_overflow_ = true;
        }
        return;
    case State::Ignore:
        return;  // SOS, PM, APC: consumed until ST
    default:
        break;
    }
    // Escape and control sequences. A byte past ASCII ends the sequence and is read as text.
    if (b >= 0x80) {
        state_ = State::Ground;
        ground_utf8(b, a);
        return;
    }
    if (b < 0x20) {
        // A control inside a sequence acts at once and leaves the state alone: "ESC [ 1 LF 2 m"
        // runs the line feed, then dispatches 'm' with parameter 12.
        a.execute(b);
        return;
    }
    if (b == kDel) return;
    switch (state_) {
    case State::Escape:
        if (b <= 0x2F) {
            collect(b);
            state_ = State::EscapeInter;
        } else if (b == '[') {
            state_ = State::CsiEntry;
        } else if (b == ']') {
            osc_.clear();
            osc_overflow_ = false;
            state_ = State::Osc;
        } else if (b == 'P') {
            dcs_.clear();
            dcs_overflow_ = false;
            state_ = State::Dcs;
        } else if (b == 'X' || b == '^' || b == '_') {
            state_ = State::Ignore;
        } else {
            state_ = State::Ground;
            a.esc_dispatch(seq_, b);
        }
        return;
    case State::EscapeInter:
        if (b <= 0x2F) {
            collect(b);
        } else {
            state_ = State::Ground;
            if (!bad_inter_) a.esc_dispatch(seq_, b);
        }
        return;
    case State::CsiEntry:
        if (b >= 0x3C && b <= 0x3F) {
            // A private marker counts only directly after '['. Later in the sequence the same
            // bytes lead to CsiIgnore, which swallows everything up to the final byte.
            seq_.prefix = char(b);
            state_ = State::CsiParam;
            return;
        }
        [[fallthrough]];
    case State::CsiParam:
        if ((b >= '0' && b <= '9') || b == ';' || b == ':') {
            param_byte(b);
            state_ = State::CsiParam;
        } else if (b >= 0x3C && b <= 0x3F) {
            state_ = State::CsiIgnore;
        } else if (b <= 0x2F) {
            collect(b);
            state_ = State::CsiInter;
        } else {
            goto dispatch;
        }
        return;
    case State::CsiInter:
        if (b <= 0x2F) {
            collect(b);
        } else if (b <= 0x3F) {
            state_ = State::CsiIgnore;
        } else {
            goto dispatch;
        }
        return;
    case State::CsiIgnore:
        if (b >= 0x40) state_ = State::Ground;
        return;
    default:
        return;
    }
dispatch:
    state_ = State::Ground;
    // The last number has no separator after it, so it is stored here. "ESC [ m" has no parameter
    // bytes and is dispatched with count 0, while "ESC [ 1 ; 31 m" gives 1 and 31.
    if (have_param_) finish_param();
    if (!bad_inter_) a.csi_dispatch(seq_, b);
}

}  // namespace term
