// Whole frames (render → layout → prepaint → paint) of a 2,000-element screen into a Scene:
// once with new text every frame, once with unchanged text, which must shape nothing.
#include <benchmark/benchmark.h>

#include "ui/window/window.hpp"

namespace {

struct Rows : ui::View<Rows> {
    int generation = 0;
    bool fresh_text = false;
    ui::AnyElement render(ui::Window&, ui::Context<Rows>&) {
        auto list = ui::div().flex_col().size_full().p(8).gap(2).font_family("DejaVu Sans").text_size(12);
        // 200 rows of 10 elements: the row, 3 buttons with labels, an icon box, a label box and text.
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
        window = std::make_unique<ui::Window>(app, ui::WindowOptions({1200, 5000}), rows);
        window->draw();
    }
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
    state.counters["shaped_per_frame"] = static_cast<double>(f.ts->shape_count() - before) / static_cast<double>(state.iterations());
    state.counters["primitives"] = static_cast<double>(f.window->scene().size());
}
BENCHMARK(BM_FrameUnchangedText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
