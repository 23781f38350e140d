/*
 * Cuts strings down for tight spaces: one function breaks text into a few short lines, the other
 * reduces a name to a few letters. Both go through `characters`, so they split between whole UTF-8
 * characters, and widths count characters, not bytes. Neither keeps any state.
 */
#include "app/games/chips/paint.hpp"

#include <algorithm>
#include <limits>

#include "app/game_kit/label.hpp"

namespace games {
namespace {

// The text as valid UTF-8 (bad bytes as U+FFFD), cut into its characters.
std::vector<std::string> characters(std::string_view text) {
    // The limit is too large to shorten anything; the call is here for the repair, which the
    // continuation-byte scan below relies on.
    const std::string valid = game_view::ellipsize_start(text, std::numeric_limits<std::size_t>::max());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < valid.size();) {
        std::size_t j = i + 1;
        while (j < valid.size() && (static_cast<unsigned char>(valid[j]) & 0xC0) == 0x80) ++j;
        out.emplace_back(valid.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

std::vector<std::string> wrap_chars(std::string_view text, std::size_t width, std::size_t max_lines) {
    const std::size_t w = std::max<std::size_t>(width, 4);
    // At least one line, or the last-line test below would never match and the output would have
    // no cap.
    const std::size_t lines = std::max<std::size_t>(max_lines, 1);
    const std::vector<std::string> cps = characters(text);
    const auto join = [&](std::size_t from, std::size_t to) {
        std::string line;
        for (std::size_t i = from; i < to; ++i) line += cps[i];
        return line;
    };
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < cps.size()) {
        const std::size_t left = cps.size() - at;
        if (left <= w) {
            out.push_back(join(at, cps.size()));
            break;
        }
        if (out.size() + 1 == lines) {
            out.push_back(game_view::ellipsize_start(join(at, cps.size()), w));
            break;
        }
        // A line ends after the last blank or slash that fits, so a word or a file name stays whole.
        std::size_t end = at + w;
        // Stops short of the line's first character; with no break found, the line is cut at `w`.
        // Width 6 turns "src/main.cpp" into "src/", "main.c", "pp".
        for (std::size_t k = at + w; k > at + 1; --k)
            if (cps[k - 1] == " " || cps[k - 1] == "/") {
                end = k;
                break;
            }
        std::size_t keep = end;
        while (keep > at && cps[keep - 1] == " ") --keep;
        out.push_back(join(at, keep));
        // Resumes from `end`, not `keep`, so blanks trimmed off this line don't open the next.
        at = end;
        while (at < cps.size() && cps[at] == " ") ++at;
    }
    return out;
}

std::string corner_label(std::string_view name) {
    std::string_view source = name;
    if (name.size() >= 5 && name.starts_with("mcp__")) {
        // Always found, since the prefix itself holds "__"; a bare "mcp__" leaves an empty source
        // and an empty label.
        const std::size_t at = name.rfind("__");
        source = name.substr(at + 2);
    }
    std::string capitals;
    for (char c : source)
        if (c >= 'A' && c <= 'Z') capitals.push_back(c);
    // Catches a lone capital such as "A", which the next test would miss.
    if (source.size() < 4 && !source.empty() && capitals.size() == source.size()) return std::string(source);
    // "WebFetch" gives "WF", while "Bash" has one capital and falls through to "Ba".
    if (capitals.size() >= 2) return capitals;
    // The first character upper-cased and the second lower-cased, whole characters only.
    const std::vector<std::string> cps = characters(source);
    std::string out;
    if (!cps.empty()) {
        std::string first = cps[0];
        if (first.size() == 1 && first[0] >= 'a' && first[0] <= 'z') first[0] = static_cast<char>(first[0] - 'a' + 'A');
        out += first;
    }
    if (cps.size() >= 2) {
        std::string second = cps[1];
        if (second.size() == 1 && second[0] >= 'A' && second[0] <= 'Z') second[0] = static_cast<char>(second[0] - 'A' + 'a');
        out += second;
    }
    return out;
}

}  // namespace games
