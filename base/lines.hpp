#pragma once
// Walking text line by line.
#include <string_view>

namespace base {

// Calls f for each line of text split at line feeds, one trailing carriage return removed;
// stops early when f returns true.
template <class F>
void each_line(std::string_view text, F&& f) {
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (f(line)) return;
        if (nl == std::string_view::npos) return;
        start = nl + 1;
    }
}

}  // namespace base
