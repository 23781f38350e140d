// The launch to the first frame, in process under a display (Xvfb when there is none): start_app
// with its window, against a bare toolkit window drawing one line of text (target ≤ 1.3×).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "app/shell/desktop.hpp"
#include "app/start/start.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"

namespace {
namespace fs = std::filesystem;

// The root view of the bare window: a filled background and one text, the least that still goes
// through layout, painting and text drawing.
struct Line : ui::View<Line> {
    ui::AnyElement render(ui::Window&, ui::Context<Line>&) {
        return ui::div().size_full().bg(ui::rgb(0xf6f1ea)).child("NuvrinCode");
    }
};

// Nothing here enters Qt's own event loop, so events are pumped by hand, up to 5 ms a pass, until
// the host has drawn a frame. After 10 seconds it returns without one.
void wait_for_frame(ui::qt::ToolkitWindow& w) {
    QElapsedTimer t;
    t.start();
    while (w.host().frames_drawn() == 0 && t.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_StartAppToFirstFrame(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("nb-bench-start-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("BEES_HOME", dir.c_str(), 1);
    ::setenv("BEES_QUIET_LAUNCH", "1", 1);
    for (auto _ : state) {
        ui::App app;
        // Declared after app, so it is destroyed first, and outside the callback, which only fills
        // it in. The callback captures both by reference, so both must outlive its use.
        std::unique_ptr<ui::qt::ToolkitWindow> window;
        shell::ShellHost host;
        // start_app gets a plain pointer while ownership stays with the local above. The title
        // comes from the options, but the size is fixed to match the bare window.
        host.open_window = [&](ui::AnyView root, const shell::MainWindowOptions& o) -> ui::Window* {
            ui::qt::WindowOptions w;
            w.title = o.title;
            w.size = {800, 500};
            window = std::make_unique<ui::qt::ToolkitWindow>(app, std::move(root), w);
            window->show();
            return &window->window();
        };
        (void)shell::start_app(app, std::move(host));
        // Relies on open_window having run by now, since the pointer is dereferenced.
        wait_for_frame(*window);
        state.PauseTiming();
        // Tearing down the window is kept out of the time. The app goes at the end of the scope,
        // with the clock running, in both benchmarks alike.
        window.reset();
        state.ResumeTiming();
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_StartAppToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BareWindowToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        ui::App app;
        auto view = app.insert_entity(Line{});
        ui::qt::WindowOptions w;
        w.title = "bare";
        // The same size as the app's window, so both paint the same area.
        w.size = {800, 500};
        auto window = std::make_unique<ui::qt::ToolkitWindow>(app, view, w);
        window->show();
        wait_for_frame(*window);
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BareWindowToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // A variable set to an empty string counts as not set.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    // The marker variable is inherited across the exec, so a second pass that still sees no
    // display goes on instead of starting xvfb-run again and again.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("NB_BENCH_XVFB")) {
        ::setenv("NB_BENCH_XVFB", "1", 1);
        std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                const_cast<char*>("-screen 0 1920x1080x24")};
        // argv[0] comes first, so xvfb-run starts this same program with its own arguments.
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("xvfb-run", args.data());
        // Reached only when execvp fails; on success it does not return.
        std::fprintf(stderr, "bench_shell_start: no display and no xvfb-run: %s\n", std::strerror(errno));
        return 1;
    }
    // Qt needs its application object before any window is made, and that object needs the display
    // settled above.
    ui::qt::ensure_gui_app();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
