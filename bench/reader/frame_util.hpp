#pragma once
// What the reader benchmarks share: the median of timed runs, and a view that draws whatever its
// builder returns (the plain baselines).
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace benchutil {

template <class F>
double median_of(int runs, F fn) {
    std::vector<double> t;
    t.reserve(static_cast<std::size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        fn();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
    return t[t.size() / 2];
}

struct Screen : ui::View<Screen> {
    std::function<ui::AnyElement(ui::Window&, ui::App&)> build;
    ui::AnyElement render(ui::Window& w, ui::Context<Screen>& cx) { return build(w, cx.app()); }
};

// One whole frame of a view: render, layout, prepaint, paint.
template <class V>
void frame(ui::App& app, ui::Entity<V>& view, ui::Window& window) {
    view.update(app, [](V&, ui::Context<V>& cx) { cx.notify(); });
    window.draw();
}

}  // namespace benchutil
