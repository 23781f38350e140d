// The selection's hit test: part_at over 5,000 registered pieces, the chosen piece's own hit test
// included, against a bare nearest-box loop over the same bounds (target 2x). Headless window,
// release build.
#include <cstdio>
#include <random>
#include <string>

#include "app/selection/selection.hpp"
#include "base/clock.hpp"
#include "bench/reader/frame_util.hpp"

using benchutil::median_of;

// One draw of 5,000 text pieces fills the selection's group, and the same 2,000 points are then
// looked up in that layout twice, by part_at and by a plain loop over copied bounds. No draw may
// come between copying the boxes and the timing, or the two searches could see different layouts.
int main() {
    ui::App app(base::system_clock(), 1);
    selection::Selection sel;
    auto screen = app.insert_entity(benchutil::Screen{});
    screen.update(app, [&](benchutil::Screen& s, ui::Context<benchutil::Screen>&) {
        s.build = [&](ui::Window&, ui::App&) -> ui::AnyElement {
            // Without this, a second build would add to the pieces registered by the one before.
            sel.group->clear();
            ui::Div col = ui::div().flex_col().w(1000).text_size(14).line_height(ui::px(20));
            for (std::uint64_t i = 0; i < 5000; ++i)
                col.child(ui::div().flex_row().pl(static_cast<float>(i % 40)).child(selection::SelectableText(
                    "piece " + std::to_string(i) + " of the selectable text, with some words", {}, {}, {}, sel.group, i)));
            return col;
        };
    });
    // 5,000 rows of 20 px take 100,000 px, so the window is tall enough for every piece.
    ui::Window window(app, ui::WindowOptions{{1000, 100100}}, screen);
    window.draw();
    const auto& parts = sel.group->parts;
    std::vector<ui::Bounds> boxes;
    for (const auto& [k, l] : parts) boxes.push_back(l.bounds());
    std::printf("pieces registered: %zu\n", parts.size());

    // The fixed seed gives the same points on each run.
    std::mt19937 rng(7);
    // The ranges pass the window by 50 px on each side, so some points lie outside every box.
    std::uniform_real_distribution<float> x(-50, 1050), y(-50, 100150);
    std::vector<ui::Point> points(2000);
    for (auto& p : points) p = {x(rng), y(rng)};
    // Volatile, so the compiler cannot drop the searches as unused.
    volatile std::size_t sink = 0;
    const double t_part = median_of(15, [&] {
        for (const ui::Point p : points) sink = sink + part_at(*sel.group, p)->index;
    });
    const double t_bare = median_of(15, [&] {
        for (const ui::Point p : points) {
            std::size_t best = 0;
            float bdy = 0, bdx = 0;
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                const ui::Bounds& b = boxes[i];
                // Zero within the box's span: for a box from 40 to 60, y 65 gives 5 and y 50 gives
                // 0.
                const float dy = p.y < b.top() ? b.top() - p.y : p.y > b.bottom() ? p.y - b.bottom() : 0;
                const float dx = p.x < b.left() ? b.left() - p.x : p.x > b.right() ? p.x - b.right() : 0;
                // Vertical distance decides and horizontal distance breaks ties; on a full tie the
                // earlier box stays.
                if (i == 0 || dy < bdy || (dy == bdy && dx < bdx)) best = i, bdy = dy, bdx = dx;
            }
            sink = sink + best;
        }
    });
    const double n = static_cast<double>(points.size());
    std::printf("part_at over 5,000 pieces: %.2f us, bare loop over the bounds %.2f us, ratio %.2f (target 2)\n", t_part / n * 1e6,
                t_bare / n * 1e6, t_part / t_bare);
    return 0;
}
