#pragma once
// The 2,000-element screen of bench_ui_frame, which the frame benchmarks of the views measure
// themselves against, and a plain timer for the benchmarks that time frames by hand.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ui/window/window.hpp"

namespace benchsupport {

// 200 rows of 10 elements: the row, 3 buttons with labels, an icon box, a label box and text.
// With `fresh_text` the text changes with `generation`, so every frame shapes it again.
struct Rows : ui::View<Rows> {
    int generation = 0;
    bool fresh_text = false;
    ui::AnyElement render(ui::Window&, ui::Context<Rows>&) {
        auto list = ui::div().flex_col().size_full().p(8).gap(2).font_family("DejaVu Sans").text_size(12);
        for (int r = 0; r < 200; ++r) {
            auto row = ui::div().id(ui::ElementId("row", static_cast<std::uint64_t>(r))).flex_row().flex_none().items_center().gap(6).h(24).px(8);
            for (int b = 0; b < 3; ++b) {
                const std::string label = fresh_text ? fmt::format("Button {} {}", b, generation) : fmt::format("Button {}", b);
                row.child(ui::div()
                              .flex_none()
                              .h(20)
                              .px(8)
                              .rounded(6)
                              .bg(ui::rgb(0xf2ece3))
                              .border(1, ui::rgb(0x1a150f).with_alpha(0.14f))
                              .child(label));
            }
            row.child(ui::div().w(16).h(16).rounded(4).bg(ui::rgb(0x59534a)));
            row.child(ui::div().flex_1().min_w(0).child(fresh_text ? fmt::format("Row {} of the list, {}", r, generation)
                                                                   : fmt::format("Row {} of the list", r)));
            list.child(std::move(row));
        }
        return list;
    }
};

inline double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The median of 80 frames of Rows with unchanged text in a 1200 x 5000 window, in milliseconds.
inline double rows_baseline_ms() {
    ui::App app;
    auto rows = app.insert_entity(Rows{});
    ui::Window w(app, ui::WindowOptions{{1200, 5000}}, rows);
    w.draw();
    std::vector<double> t;
    for (int i = 0; i < 80; ++i) {
        rows.update(app, [](Rows& r, ui::Context<Rows>& cx) {
            ++r.generation;
            cx.notify();
        });
        const double a = now_ms();
        w.draw();
        t.push_back(now_ms() - a);
    }
    return median(t);
}

}  // namespace benchsupport
