// A settings-like screen at rest: 100 setting lines each with a three-tab strip and 20 navigation
// entries (about 1,000 elements), built, laid out, prepainted and painted, against the same tree of
// plain divs with fixed colours and no ControlState (target at most 1.3x). Once the springs rest,
// the idle window asks for no frame ("idle_frames" must be 0).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/settings.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "bench/support/app_bench.hpp"
#include "ui/window/window.hpp"

namespace {

using benchsupport::Screen;

const char* kTabs[3][3] = {{"t0a", "t0b", "t0c"}, {"t1a", "t1b", "t1c"}, {"t2a", "t2b", "t2c"}};

ui::AnyElement widget_screen(ui::Window& w, ui::App& app) {
    ui::Div nav = ui::div().flex_col().w(200);
    for (int i = 0; i < 20; ++i) nav.child(widgets::nav_button("nav", i, i == 3, w, app).child("Page"));
    ui::Div lines = ui::div().flex_col().flex_1();
    for (int i = 0; i < 100; ++i) {
        ui::Div strip = widgets::panel();
        // Sibling ids differ per line through an id scope of the line.
        for (int t = 0; t < 3; ++t) strip.child(widgets::tab_button(kTabs[t][i % 3], t == 0, w, app).child("Tab"));
        lines.child(ui::div().id(ui::ElementId("line", i)).child(widgets::setting_line("Setting title", "a description", std::move(strip))));
    }
    return ui::div().flex_row().size_full().child(std::move(nav)).child(std::move(lines));
}

ui::AnyElement plain_screen(ui::Window&, ui::App&) {
    const ui::Hsla fill = ui::rgb(0xfffdfb), text = ui::rgb(0x1a150f), muted = ui::rgb(0x766f65);
    ui::Div nav = ui::div().flex_col().w(200);
    for (int i = 0; i < 20; ++i)
        nav.child(ui::div().h(28).px(8).rounded(10.6f).flex_row().items_center().gap(6).bg(fill).text_color(text).child("Page"));
    ui::Div lines = ui::div().flex_col().flex_1();
    for (int i = 0; i < 100; ++i) {
        ui::Div strip = ui::div().flex_row().items_center().p(2).gap(2).bg(fill).border(1, muted).rounded(17.7f);
        for (int t = 0; t < 3; ++t)
            strip.child(ui::div().h(24).px(10).rounded(10.6f).flex_row().items_center().gap(6).bg(fill).text_color(muted).child("Tab"));
        ui::Div left = ui::div().flex_col().flex_1().min_w(ui::px(0)).gap(2)
                           .child(ui::div().text_size(14.875f).text_color(text).child("Setting title"))
                           .child(ui::div().text_size(12.75f).text_color(muted).child("a description"));
        lines.child(ui::div().child(ui::div().flex_row().items_center().gap(16).px(12).py(10).min_h(ui::px(48))
                                        .child(std::move(left))
                                        .child(ui::div().flex().flex_none().justify_end().min_w(ui::px(240)).child(std::move(strip)))));
    }
    return ui::div().flex_row().size_full().child(std::move(nav)).child(std::move(lines));
}

void run(benchmark::State& state, std::function<ui::AnyElement(ui::Window&, ui::App&)> build) {
    benchsupport::bench_home("widgets");
    ui::App app;
    auto view = app.insert_entity(Screen{{}, std::move(build)});
    ui::Window w(app, ui::WindowOptions{{1200, 6000}}, view);
    w.draw();
    for (auto _ : state) {
        w.refresh_all();
        w.draw();
    }
    // At rest: nothing moves, so nothing asks for a frame.
    state.counters["idle_frames"] = benchsupport::idle_frames(w);
}

void BM_SettingsScreenWidgets(benchmark::State& state) { run(state, widget_screen); }
void BM_SettingsScreenPlainDivs(benchmark::State& state) { run(state, plain_screen); }
BENCHMARK(BM_SettingsScreenWidgets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsScreenPlainDivs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
