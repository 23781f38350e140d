/*
 * Sorts UTF-8 text by its raw bytes, without decoding code points. Trimming and splitting rest on
 * one matcher that gives the byte length of a white-space character, and both return views into
 * the caller's text, which must outlive them. No state is kept between calls.
 */
#include "gateway/text.hpp"

#include <fmt/format.h>

namespace gateway {
namespace {

// Length of the white-space character at `i`, or 0.
std::size_t ws_at(std::string_view s, std::size_t i) {
    // Unsigned, because where char is signed a byte such as 0xe2 would compare as negative and
    // match nothing below. `i` must be less than s.size(): b(0) is read without a check.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    std::size_t n = s.size() - i;
    unsigned char c = b(0);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    if (c == 0xc2 && n >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
    if (c == 0xe1 && n >= 3 && b(1) == 0x9a && b(2) == 0x80) return 3;  // U+1680
    if (c == 0xe2 && n >= 3) {
        if (b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8a) || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf))
            return 3;  // U+2000..200A, 2028, 2029, 202F
        if (b(1) == 0x81 && b(2) == 0x9f) return 3;  // U+205F
    }
    if (c == 0xe3 && n >= 3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the white-space character that ends at `end` (exclusive), or 0.
std::size_t ws_before(std::string_view s, std::size_t end) {
    // A match counts only when it ends exactly at `end`. For a trailing e3 80 80, lengths 1 and 2
    // start on an 80 and fail, and length 3 fits.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (ws_at(s, end - len) == len) return len;
    }
    return 0;
}

}  // namespace

std::string_view trim_ws(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t n = ws_at(text, start);
        if (!n) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t n = ws_before(text, end);
        if (!n) break;
        end -= n;
    }
    return text.substr(start, end - start);
}

std::vector<std::string_view> split_ws(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0, word = std::string_view::npos;
    while (i < text.size()) {
        std::size_t n = ws_at(text, i);
        if (n) {
            if (word != std::string_view::npos) out.push_back(text.substr(word, i - word));
            word = std::string_view::npos;
            i += n;
        } else {
            // `word` is npos between words, so a run of several spaces yields no empty entries.
            if (word == std::string_view::npos) word = i;
            ++i;
        }
    }
    if (word != std::string_view::npos) out.push_back(text.substr(word));
    return out;
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0, n = s.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // The bounds test comes first, so a sequence cut off by the end of the text is malformed, not
    // read past.
    auto cont = [&](std::size_t k) { return k < n && (at(k) & 0xc0) == 0x80; };
    while (i < n) {
        unsigned char c = at(i);
        if (c < 0x80) {
            ++i;
        } else if (c >= 0xc2 && c <= 0xdf) {
            if (!cont(i + 1)) return false;
            i += 2;
        } else if (c >= 0xe0 && c <= 0xef) {
            if (!cont(i + 1) || !cont(i + 2)) return false;
            unsigned char c1 = at(i + 1);
            if ((c == 0xe0 && c1 < 0xa0) || (c == 0xed && c1 > 0x9f)) return false;  // overlong, surrogate
            i += 3;
        } else if (c >= 0xf0 && c <= 0xf4) {
            if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
            unsigned char c1 = at(i + 1);
            // f0 80..8f would be overlong (below U+10000), and f4 90 upwards would pass U+10FFFF.
            if ((c == 0xf0 && c1 < 0x90) || (c == 0xf4 && c1 > 0x8f)) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass unchanged, so UTF-8 stays readable; a newline becomes the four
        // characters \x0a.
        if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace gateway
