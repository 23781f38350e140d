#include "app/terminal/scroll.hpp"

#include <algorithm>
#include <cmath>

namespace terminal {

static_assert(int(ScrollKind::Kind::Lines) == int(term::Scroll::Kind::Lines) &&
              int(ScrollKind::Kind::Bottom) == int(term::Scroll::Kind::Bottom));

std::pair<std::size_t, std::size_t> viewport_metrics(const term::SharedEmulator& emulator) {
    auto e = emulator->lock();
    const std::size_t total = e->total_lines(), screen = e->screen_lines();
    return {total > screen ? total - screen : 0, e->display_offset()};
}

std::optional<int> drag_scroll_lines(float pointer_y, ui::Bounds bounds, float line_height, bool alt_screen) {
    if (alt_screen) return std::nullopt;
    const double top = bounds.origin.y, bottom = top + bounds.size.height;
    const double lh = std::max<double>(line_height, 1);
    double n;
    if (pointer_y < top)
        n = std::ceil(std::pow(top - pointer_y, 1.1) / lh);
    else if (pointer_y > bottom)
        n = std::floor(-std::pow(pointer_y - bottom, 1.1) / lh);
    else if (std::isnan(pointer_y))
        return 0;
    else
        return std::nullopt;
    if (std::isnan(n)) return 0;
    return int(std::clamp(n, -3.0, 3.0));
}

}  // namespace terminal
