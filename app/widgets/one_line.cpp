/*
 * Rewrites a string so that it draws on one line: the bytes are first made valid UTF-8, then
 * copied with each control character or separator replaced by something visible.
 */
#include "app/widgets/one_line.hpp"

#include "base/json.hpp"

namespace widgets {

std::string one_line(std::string_view text) {
    const std::string valid = base::utf8_lossy(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        if (c < 0x20) {
            // U+2400 + c: E2 90 80+c.
            out += "\xE2\x90";
            // A line feed, 0x0A, becomes E2 90 8A, which is U+240A.
            out.push_back(static_cast<char>(0x80 + c));
        } else if (c == 0x7F) {
            out += "\xE2\x90\xA1";
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
            out.push_back('?');  // U+0080..U+009F
            // Skips the second byte of the pair, which would otherwise be copied alone as
            // ill-formed UTF-8.
            ++i;
        } else if (c == 0xE2 && i + 2 < valid.size() && valid[i + 1] == '\x80' && (valid[i + 2] == '\xA8' || valid[i + 2] == '\xA9')) {
            out.push_back('?');  // U+2028, U+2029
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace widgets
