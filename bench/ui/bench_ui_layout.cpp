// Layout of a 2,000-node tree: 100 rows of 19 boxes (fixed, growing, wrapping, measured).
#include <benchmark/benchmark.h>

#include <deque>

#include "ui/layout/layout.hpp"

namespace {

// Holds the styles and builds the same tree on demand: 1 root, 100 rows and 100 × 19 boxes, 2,001
// nodes in all.
struct Tree {
    std::deque<ui::Style> styles;
    ui::Style root, row, wrap_row, fixed, grow, measured;

    Tree() {
        root.flex_direction = ui::FlexDirection::Column;
        root.size = {ui::px(1200), ui::Length()};
        root.padding = {ui::px(8), ui::px(8), ui::px(8), ui::px(8)};
        root.gap = {4, 4};
        row.gap = {6, 6};
        row.align_items = ui::Align::Center;
        row.padding = {ui::px(2), ui::px(12), ui::px(2), ui::px(12)};
        // Copied once `row` is complete, so the two kinds of row differ in wrapping alone. A
        // setting added to `row` below this line would not reach the wrapping rows.
        wrap_row = row;
        wrap_row.flex_wrap = ui::FlexWrap::Wrap;
        fixed.size = {ui::px(24), ui::px(24)};
        fixed.flex_shrink = 0;
        // A zero basis with grow 1 makes these boxes share the free width equally, with a floor of
        // 10 px.
        grow.flex_grow = 1;
        grow.flex_basis = ui::px(0);
        grow.size.height = ui::px(20);
        grow.min_size.width = ui::px(10);
    }

    ui::LayoutId build(ui::LayoutEngine& e) {
        std::vector<ui::LayoutId> rows;
        rows.reserve(100);
        for (int r = 0; r < 100; ++r) {
            ui::LayoutId kids[19];
            for (int k = 0; k < 19; ++k) {
                // Positions 4, 9 and 14 are measured. Of the other 16, the odd ones grow and the
                // even ones are fixed, 8 of each.
                if (k % 5 == 4) {
                    kids[k] = e.add_measured(measured, [](std::optional<float> kw, std::optional<float>, ui::AvailableSpace aw,
                                                          ui::AvailableSpace) {
                        // A known width wins; otherwise a definite available width is capped at
                        // 90, and anything else gives 90. Below 90 the height doubles, as if text
                        // broke onto a second line: 60 available gives 60 × 36, while 200 gives 90
                        // × 18.
                        const float w = kw ? *kw : aw.is_definite() ? std::min(aw.value, 90.0f) : 90.0f;
                        return ui::Size{w, w < 90 ? 36.0f : 18.0f};
                    });
                } else {
                    kids[k] = e.add_node(k % 2 ? grow : fixed, {});
                }
            }
            // Rows 0, 4, 8 and so on wrap, 25 of the 100. Children are added first because a
            // parent takes their ids.
            rows.push_back(e.add_node(r % 4 == 0 ? wrap_row : row, kids));
        }
        return e.add_node(root, rows);
    }
};

void BM_Layout2000(benchmark::State& state) {
    Tree tree;
    ui::LayoutEngine engine;
    for (auto _ : state) {
        // Without this the nodes of each iteration would pile up. It also makes node_count() after
        // the loop the size of one tree.
        engine.clear();
        const ui::LayoutId root = tree.build(engine);
        engine.compute(root, {1200, 900});
        benchmark::DoNotOptimize(engine.bounds(root));
    }
    state.counters["nodes"] = static_cast<double>(engine.node_count());
}
BENCHMARK(BM_Layout2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
