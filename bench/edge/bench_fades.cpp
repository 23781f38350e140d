// Edge fades through the OpenGL renderer (under Xvfb with Mesa when there is no display): a frame
// of a scrolled list with both fades (twelve masked blur layers under the ramps) against the same
// frame without them. CPU time of the frame (render, layout, prepaint, paint, the renderer's
// build and its GL calls; target 1.2x); the GPU's share, up to glFinish, is reported only
// (software GL).
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/edge/edge.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "ui/qt/application.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"

namespace {

constexpr ui::Size kSize{480, 640};

struct List : ui::View<List> {
    bool fades = false;
    ui::AnyElement render(ui::Window&, ui::Context<List>&) {
        ui::Div rows = ui::div().flex_col().mt(-40).px(16);
        for (int i = 0; i < 40; ++i) rows.child(ui::div().h(22).text_size(14).child("src/module_" + std::to_string(i) + "/file.cpp"));
        ui::Div list = ui::div().relative_position().w(360).h(560).m(40).overflow_hidden().bg(shell::theme_color(2)).child(std::move(rows));
        if (fades) list.child(edge::scroll_fades(shell::theme_color(2), 40, 200));
        return ui::div().size_full().bg(shell::theme_color(0)).text_color(shell::theme_color(4)).font(shell::ui_font()).child(std::move(list));
    }
};

double thread_cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

struct Result {
    double cpu = 0, gpu = 0, view = 0, build = 0;
};

Result run(ui::App& app, ui::qt::OffscreenRenderer& gl, bool fades) {
    auto view = app.insert_entity(List{{}, fades});
    ui::qt::WindowOptions o;
    o.title = "fades";
    o.size = kSize;
    ui::qt::ToolkitWindow window(app, view, o);
    ui::Window& w = window.window();
    w.resize(kSize);
    gl.renderer().set_sprite_source(&window.sprites());
    std::vector<double> cpu, gpu, views, builds;
    for (int i = 0; i < 230; ++i) {
        view.update(app, [](List&, ui::Context<List>& cx) { cx.notify(); });
        const double c0 = thread_cpu();
        w.draw();
        const double cv = thread_cpu();
        gl.renderer().invalidate();  // the whole scene each time, not only what changed
        (void)gl.draw(w.scene(), kSize, 1, {0, 0, 0, 1}, false);
        const double c1 = thread_cpu();
        const auto g0 = std::chrono::steady_clock::now();
        if (auto* ctx = QOpenGLContext::currentContext()) ctx->functions()->glFinish();
        const double g = std::chrono::duration<double>(std::chrono::steady_clock::now() - g0).count();
        if (i >= 30) {
            cpu.push_back(c1 - c0), gpu.push_back(g), views.push_back(cv - c0);
            builds.push_back(static_cast<double>(gl.renderer().stats().build_ns) * 1e-9);
        }
    }
    gl.renderer().set_sprite_source(nullptr);
    return {median(cpu), median(gpu), median(views), median(builds)};
}

}  // namespace

int main() {
    ui::qt::ensure_gui_app();
    ui::App app(base::system_clock(), 1, shell::program_assets());
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
    auto gl = ui::qt::OffscreenRenderer::create();
    if (!gl) {
        std::fprintf(stderr, "bench_fades: %s\n", gl.error().to_string().c_str());
        return 1;
    }
    std::printf("GL renderer: %s\n", (*gl)->gl_renderer().c_str());
    const Result plain = run(app, **gl, false), faded = run(app, **gl, true);
    std::printf("list frame with both fades: CPU %.3f ms, without %.3f ms, ratio %.2f (target 1.2)\n", faded.cpu * 1e3, plain.cpu * 1e3,
                faded.cpu / plain.cpu);
    // The rest of the CPU time is the GL driver's on this thread (all of it under llvmpipe).
    std::printf("  of which the view's frame %.3f / %.3f ms (ratio %.2f), the renderer's build %.3f / %.3f ms\n", faded.view * 1e3,
                plain.view * 1e3, faded.view / plain.view, faded.build * 1e3, plain.build * 1e3);
    std::printf("  GPU wait (glFinish): %.3f ms with, %.3f ms without (reported, not judged)\n", faded.gpu * 1e3, plain.gpu * 1e3);
    return 0;
}
