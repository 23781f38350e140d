#pragma once
// The few Unicode facts the summariser needs: scalar values out of UTF-8, White_Space, and the
// full upper- and lower-case mappings.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace hive::shell {

// Decodes the scalar value at `i` and advances `i` past it. An invalid or cut sequence counts as
// one U+FFFD of one byte, so every input makes progress.
inline char32_t next_scalar(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || c > 0xF4 || i + n > s.size()) {
        ++i;
        return U'\uFFFD';
    }
    char32_t v = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            ++i;
            return U'\uFFFD';
        }
        v = (v << 6) | (b(i + k) & 0x3F);
    }
    bool overlong = (n == 3 && v < 0x800) || (n == 4 && v < 0x10000);
    if (overlong || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        ++i;
        return U'\uFFFD';
    }
    i += n;
    return v;
}

using base::append_utf8;

// The Unicode White_Space property.
inline bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The full upper-case form of one scalar value (one to three values; itself when it has none).
std::u32string upper_case(char32_t c);
// The full lower-case form of one scalar value, without the Final_Sigma rule.
std::u32string lower_case(char32_t c);
bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);

// The full lower-case mapping of a UTF-8 text: SpecialCasing's unconditional rows and the
// Final_Sigma rule (a capital sigma that ends a word becomes ς). Ill-formed bytes become U+FFFD.
std::string to_lower_full(std::string_view s);
// The text with every ill-formed byte replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace hive::shell
