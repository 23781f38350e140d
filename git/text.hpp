#pragma once
// Small text helpers shared by the git output parsers (internal to the git library): splitting
// into a bounded number of fields, and the number rules every parser follows (a number that does
// not parse counts as 0).
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

namespace git::text {

// Splits at `sep` into at most `max` fields, the last keeping any further separators.
inline std::vector<std::string_view> split_n(std::string_view s, char sep, std::size_t max) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < max) {
        auto at = s.find(sep);
        if (at == std::string_view::npos) break;
        out.push_back(s.substr(0, at));
        s.remove_prefix(at + 1);
    }
    out.push_back(s);
    return out;
}

// Calls `f` for each NUL-separated record; the empty piece after a final NUL is no record.
template <class F>
void each_record(std::string_view s, F&& f) {
    while (!s.empty()) {
        auto at = s.find('\0');
        if (at == std::string_view::npos) {
            f(s);
            return;
        }
        f(s.substr(0, at));
        s.remove_prefix(at + 1);
    }
}

inline std::string_view drop_leading_lf(std::string_view s) {
    while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
    return s;
}

// Unsigned 32-bit decimal, all of the text; 0 when empty, not a number or too large.
inline std::uint32_t to_u32(std::string_view s) {
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return 0;
    return v;
}

// Signed 64-bit decimal with an optional "+" or "-", all of the text; 0 otherwise.
inline std::int64_t to_i64(std::string_view s) {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return 0;
    }
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return 0;
    return v;
}

// Whether `s` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool valid_utf8(std::string_view s);

// Splits at runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_white(std::string_view s);

}  // namespace git::text
