// Whole frames (render → layout → prepaint → paint) of a 2,000-element screen into a Scene:
// once with new text every frame, once with unchanged text, which must shape nothing.
#include <benchmark/benchmark.h>

#include "bench/support/rows.hpp"
#include "ui/window/window.hpp"

namespace {

using benchsupport::Rows;

// The member order matters. `app` is constructed from `clock`, so the clock must come first, and
// destruction runs in reverse: the window and the entity handle go before the app they were made
// from.
struct Fixture {
    base::FakeClock clock;
    ui::App app{clock, 1};
    std::shared_ptr<ui::TextSystem> ts = std::make_shared<ui::TextSystem>();
    ui::Entity<Rows> rows;
    std::unique_ptr<ui::Window> window;

    explicit Fixture(bool fresh) {
        (void)ts->add_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        app.set_global(ts);
        rows = app.insert_entity(Rows{{}, 0, fresh});
        // The text system is registered and the rows exist before the window, whose first draw
        // follows at once. That draw does the initial shaping, so a count taken after construction
        // covers later frames alone.
        window = std::make_unique<ui::Window>(app, ui::WindowOptions({1200, 5000}), rows);
        window->draw();
    }
    // Both benchmarks bump the generation and notify, so they differ in the `fresh` flag and not
    // in the work asked of a frame.
    void frame() {
        rows.update(app, [](Rows& r, ui::Context<Rows>& cx) {
            ++r.generation;
            cx.notify();
        });
        window->draw();
    }
};

void BM_FrameNewText(benchmark::State& state) {
    Fixture f(true);
    const auto before = f.ts->shape_count();
    for (auto _ : state) f.frame();
    state.counters["shaped_per_frame"] = static_cast<double>(f.ts->shape_count() - before) / static_cast<double>(state.iterations());
    state.counters["primitives"] = static_cast<double>(f.window->scene().size());
}
BENCHMARK(BM_FrameNewText)->Unit(benchmark::kMicrosecond);

void BM_FrameUnchangedText(benchmark::State& state) {
    Fixture f(false);
    const auto before = f.ts->shape_count();
    for (auto _ : state) f.frame();
    // The count starts after the constructor's draw, so any value above 0 is shaping that was
    // repeated for text already drawn.
    state.counters["shaped_per_frame"] = static_cast<double>(f.ts->shape_count() - before) / static_cast<double>(state.iterations());
    state.counters["primitives"] = static_cast<double>(f.window->scene().size());
}
BENCHMARK(BM_FrameUnchangedText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
