#include <vector>

#include "hive/shell/unicode.hpp"

namespace hive::shell {

std::string to_lower_full(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    // ASCII runs need no table.
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) {
        char c = s[i++];
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
    if (i == s.size()) return out;
    // The sigma rule looks back past the ASCII prefix, so the whole text is decoded.
    out.clear();
    i = 0;
    std::vector<char32_t> cps;
    while (i < s.size()) cps.push_back(next_scalar(s, i));
    for (std::size_t k = 0; k < cps.size(); ++k) {
        char32_t c = cps[k];
        if (c < 0x80) {
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c));
            continue;
        }
        if (c == U'\u03A3') {
            // Final_Sigma: a cased letter before (skipping case-ignorables) and none after.
            bool before = false;
            for (std::size_t j = k; j-- > 0;) {
                if (is_case_ignorable(cps[j])) continue;
                before = is_cased(cps[j]);
                break;
            }
            bool after = false;
            for (std::size_t j = k + 1; j < cps.size(); ++j) {
                if (is_case_ignorable(cps[j])) continue;
                after = is_cased(cps[j]);
                break;
            }
            append_utf8(out, before && !after ? U'\u03C2' : U'\u03C3');
            continue;
        }
        for (char32_t v : lower_case(c)) append_utf8(out, v);
    }
    return out;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII runs copy as they are.
        std::size_t j = i;
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
        out.append(bytes.substr(i, j - i));
        i = j;
        if (i == bytes.size()) break;
        const std::size_t at = i;
        const char32_t c = next_scalar(bytes, i);
        if (c == U'\uFFFD' && i - at == 1)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(at, i - at));
    }
    return out;
}

}  // namespace hive::shell
