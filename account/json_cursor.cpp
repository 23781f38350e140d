/*
 * Reads JSON strictly, straight from the text, without building a tree. The cursor `i_` moves
 * forward over the input; `peek`, `eat` and `at_end` skip whitespace first, while `string`,
 * `skip_string`, `number` and `literal` expect to stand on the first character of their token, so
 * a caller peeks before using them. `skip_value` combines these to check and pass over a whole
 * value, recursing for arrays and objects. A false result from a reader means the text was
 * refused, and the cursor is then not a place to resume from.
 */
#include "account/json_cursor.hpp"

#include <cmath>
#include <cstdlib>

#include "base/utf8.hpp"

namespace account::detail {

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}


}  // namespace

JsonCursor::JsonCursor(std::string_view text) : s_(text) {
    // The DOM reader skips a byte-order mark at the start; so does this one.
    if (s_.starts_with("\xEF\xBB\xBF")) i_ = 3;
}

void JsonCursor::ws() {
    while (i_ < s_.size()) {
        const char c = s_[i_];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
        ++i_;
    }
}

char JsonCursor::peek() {
    ws();
    // The end of input and a real NUL byte look the same here. `skip_value` refuses both, since
    // neither starts a number.
    return i_ < s_.size() ? s_[i_] : '\0';
}

bool JsonCursor::eat(char c) {
    ws();
    if (i_ < s_.size() && s_[i_] == c) {
        ++i_;
        return true;
    }
    return false;
}

bool JsonCursor::at_end() {
    ws();
    return i_ == s_.size();
}

// One multi-byte UTF-8 sequence starting at s_[i] (well-formed as RFC 3629 has it).
bool JsonCursor::utf8(std::size_t& i) {
    // The unsigned cast matters: where char is signed, bytes from 0x80 up would compare as
    // negative.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s_[k]); };
    const unsigned char c = b(i);
    std::size_t n;
    // Limits for the second byte only, narrowed below for four lead bytes. E0 and F0 would
    // otherwise allow overlong forms, ED surrogates, and F4 code points above U+10FFFF. For
    // example, ED A0 80 would be U+D800 and is refused, because A0 is above 9F.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return false;
    }
    // `n` counts the bytes after the lead, so `i + n` is the last byte of the sequence and must
    // lie inside the text.
    if (i + n >= s_.size()) return false;
    if (b(i + 1) < lo || b(i + 1) > hi) return false;
    for (std::size_t k = 2; k <= n; ++k)
        if (b(i + k) < 0x80 || b(i + k) > 0xBF) return false;
    i += n + 1;
    return true;
}

// The escape at s_[i] ('\\'); appends its text to `out` when given.
bool JsonCursor::escape(std::size_t& i, std::string* out) {
    if (i + 1 >= s_.size()) return false;
    const char e = s_[i + 1];
    i += 2;
    // Stays 0 only for 'u', as none of the short escapes stands for NUL.
    char plain = 0;
    switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: return false;
    }
    if (plain) {
        if (out) *out += plain;
        return true;
    }
    const auto hex4 = [&](std::size_t at, std::uint32_t& v) {
        if (at + 4 > s_.size()) return false;
        v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int h = hex(s_[at + k]);
            if (h < 0) return false;
            v = v * 16 + static_cast<std::uint32_t>(h);
        }
        return true;
    };
    std::uint32_t cp;
    if (!hex4(i, cp)) return false;
    i += 4;
    // A low surrogate is valid only after a high one, so one standing first is refused.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        std::uint32_t low;
        if (i + 2 > s_.size() || s_[i] != '\\' || s_[i + 1] != 'u' || !hex4(i + 2, low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return false;
        i += 6;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out) base::append_utf8(*out, static_cast<char32_t>(cp));
    return true;
}

// Without escapes `view` points into the input and `out` is left alone; with escapes the text is
// decoded into `out` and `view` points there, so it is valid only until `out` changes or goes
// away. On failure the cursor stays put, but `out` may hold part of the text.
bool JsonCursor::string(std::string_view& view, std::string& out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    std::size_t i = i_ + 1;
    const std::size_t first = i;
    bool escaped = false;
    for (;;) {
        if (i >= s_.size()) return false;
        const auto c = static_cast<unsigned char>(s_[i]);
        if (c == '"') break;
        if (c < 0x20) return false;
        if (c == '\\') {
            if (!escaped) {
                // The first escape ends the copy-free path: what was read so far is copied, and
                // later characters are appended one by one. In a\nb, "a" is copied here, the
                // escape adds the newline, and "b" is appended below.
                out.assign(s_.data() + first, i - first);
                escaped = true;
            }
            if (!escape(i, &out)) return false;
            continue;
        }
        const std::size_t from = i;
        if (c >= 0x80) {
            if (!utf8(i)) return false;
        } else {
            ++i;
        }
        if (escaped) out.append(s_.data() + from, i - from);
    }
    view = escaped ? std::string_view(out) : s_.substr(first, i - first);
    i_ = i + 1;
    return true;
}

// Accepts exactly what `string` accepts, but builds nothing; escapes and UTF-8 are still checked
// in full.
bool JsonCursor::skip_string() {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    std::size_t i = i_ + 1;
    const std::size_t n = s_.size();
    const char* p = s_.data();
    for (;;) {
        // Plain ASCII runs are the common case.
        while (i < n) {
            const auto c = static_cast<unsigned char>(p[i]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++i;
        }
        if (i >= n) return false;
        const auto c = static_cast<unsigned char>(p[i]);
        if (c == '"') break;
        if (c < 0x20) return false;
        if (c == '\\') {
            if (!escape(i, nullptr)) return false;
        } else if (!utf8(i)) {
            return false;
        }
    }
    i_ = i + 1;
    return true;
}

bool JsonCursor::number(Number& n) {
    n = Number{};
    const std::size_t start = i_;
    std::size_t i = i_;
    const auto digit = [&](std::size_t k) { return k < s_.size() && s_[k] >= '0' && s_[k] <= '9'; };
    if (i < s_.size() && s_[i] == '-') {
        n.negative = true;
        ++i;
    }
    if (!digit(i)) return false;
    // A leading zero stands alone: for 01 the token ends after the 0, and the 1 is left for the
    // caller to trip over.
    if (s_[i] == '0') {
        ++i;
    } else {
        while (digit(i)) {
            const std::uint64_t d = static_cast<std::uint64_t>(s_[i] - '0');
            // Tests before multiplying whether the next digit still fits. After
            // 1844674407370955161 a 5 gives exactly UINT64_MAX and passes, while a 6 sets the
            // flag. Once it is set, `magnitude` has wrapped and means nothing.
            if (n.magnitude > (UINT64_MAX - d) / 10) n.overflow = true;
            n.magnitude = n.magnitude * 10 + d;
            ++i;
        }
    }
    n.integer = true;
    if (i < s_.size() && s_[i] == '.') {
        ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
        // Any fraction or exponent makes the number a non-integer, even when its value is whole,
        // as in 1.0 or 1e2.
        n.integer = false;
    }
    if (i < s_.size() && (s_[i] == 'e' || s_[i] == 'E')) {
        ++i;
        if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
        n.integer = false;
    }
    i_ = i;
    // What does not fit a 64-bit integer is read as a double, which must be finite.
    const bool fits = n.integer && !n.overflow && (!n.negative || n.magnitude <= (std::uint64_t{1} << 63));
    if (!fits) {
        // `strtod` needs a terminated string, which a view into the input is not. A value such as
        // 1e400 becomes infinite and is refused.
        const std::string token(s_.substr(start, i - start));
        if (!std::isfinite(std::strtod(token.c_str(), nullptr))) return false;
    }
    return true;
}

bool JsonCursor::literal(std::string_view word) {
    // Near the end `substr` returns fewer characters, so a cut-off word simply fails to match.
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
}

bool JsonCursor::skip_value(int depth) {
    switch (peek()) {
        case '"': return skip_string();
        case '{':
            return object(depth, [&](std::string_view) { return skip_value(depth + 1); });
        case '[': {
            // Bounds the recursion, so deeply nested input is refused instead of exhausting the
            // stack.
            if (depth + 1 > kMaxDepth) return false;
            ++i_;
            if (eat(']')) return true;
            for (;;) {
                if (!skip_value(depth + 1)) return false;
                // After a comma another value must follow: in [1,] the next `skip_value` meets the
                // bracket and fails as a number.
                if (eat(',')) continue;
                return eat(']');
            }
        }
        case 't': return literal("true");
        case 'f': return literal("false");
        case 'n': return literal("null");
        default: {
            Number n;
            return number(n);
        }
    }
}

}  // namespace account::detail
