// The root view's share of every frame. `terminal_entries` for 50 projects x 20 terminals (real
// shells that only sleep), built as every frame builds it, against building the same 1,000
// entries' strings directly (target at most 1.5x). A whole window frame at rest (rail, floor,
// card, closed switcher) against the same frame without the switcher step (target at most
// 1.05x); with the switcher fully shown no frame is asked for after its fade ("frames_after_fade"
// 0), and the idle window draws no frame ("idle_frames" 0).
//
// 1,000 terminals need one inotify instance each and one per project; where the user's limit
// leaves no room for that many, fewer terminals per project are opened (the "terminals" counter).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/switcher/root.hpp"
#include "app/switcher/switcher.hpp"
#include "app/workspace/terminal_labels.hpp"
#include "app/workspace/workspace.hpp"
#include "ui/window/window.hpp"

namespace {

namespace fs = std::filesystem;

int terminals_per_project(int projects, int wanted) {
    std::ifstream in("/proc/sys/fs/inotify/max_user_instances");
    long room = 128;
    in >> room;
    // Leave some for the rest of the process and the machine.
    return static_cast<int>(std::clamp<long>((room - 64) / projects - 1, 1, wanted));
}

fs::path home(int projects, int terminals) {
    const fs::path p = fs::temp_directory_path() / ("nb-bench-root-" + std::to_string(::getpid()) + "-" + std::to_string(projects));
    fs::create_directories(p / "home");
    ::setenv("HOME", (p / "home").c_str(), 1);
    ::setenv("BEES_HOME", (p / "home" / ".nuvrin-bees").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (p / "config").c_str(), 1);
    const fs::path probe = p / "probe";
    std::ofstream(probe) << "#!/bin/sh\nexec sleep 600\n";
    ::chmod(probe.c_str(), 0755);
    shell::State s;
    for (int i = 0; i < projects; ++i) {
        fs::create_directories(p / ("project-" + std::to_string(i)));
        shell::ProjectState ps;
        ps.root = (p / ("project-" + std::to_string(i))).string();
        for (int k = 0; k < terminals; ++k) ps.panes.push_back("pane-" + std::to_string(i) + "-" + std::to_string(k));
        s.projects.push_back(std::move(ps));
    }
    shell::save_state(s);
    return p;
}

struct Opened {
    std::unique_ptr<ui::App> app;
    ui::Entity<workspace::Workspace> ws;
    std::unique_ptr<ui::Window> window;
};

Opened open(int projects, int terminals) {
    const fs::path dir = home(projects, terminals);
    Opened o;
    o.app = std::make_unique<ui::App>();
    ui::App& app = *o.app;
    std::optional<std::string> error;
    std::string_view key[] = {"terminal", "shell", "program"};
    shell::write_setting(error, key, base::Json((dir / "probe").string()), ui::Window::Appearance::Light, app);
    o.ws = app.new_entity<workspace::Workspace>([](ui::Context<workspace::Workspace>& cx) { return workspace::Workspace(cx); });
    o.window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1400, 900}}, ui::AnyView(o.ws));
    o.ws.update(app, [&](workspace::Workspace& w, ui::Context<workspace::Workspace>& cx) { w.attach(*o.window, cx); });
    o.window->draw();
    for (int i = 0; i < 60 && o.window->needs_frame(); ++i) {
        app.foreground().run_ready();
        o.window->draw();
    }
    return o;
}

void BM_TerminalEntries(benchmark::State& state) {
    const int per = terminals_per_project(50, 20);
    static Opened o = open(50, per);
    ui::App& app = *o.app;
    const workspace::Workspace& ws = o.ws.read(app);
    for (auto _ : state) benchmark::DoNotOptimize(terminal::terminal_entries(ws.projects, app));
    state.counters["terminals"] = 50.0 * per;
}

// The same names and labels as plain strings, with no entity reads or title rules.
void BM_EntryStrings(benchmark::State& state) {
    const int per = terminals_per_project(50, 20);
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) names.push_back("project-" + std::to_string(i));
    for (auto _ : state) {
        std::vector<terminal::TerminalEntry> out;
        for (std::size_t p = 0; p < names.size(); ++p)
            for (int k = 0; k < per; ++k)
                out.push_back(terminal::TerminalEntry{names[p], "Terminal " + std::to_string(k + 1), p, static_cast<std::size_t>(k), std::nullopt});
        benchmark::DoNotOptimize(out);
    }
    state.counters["terminals"] = 50.0 * per;
}
BENCHMARK(BM_TerminalEntries)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EntryStrings)->Unit(benchmark::kMicrosecond);

struct Screen : ui::View<Screen> {
    ui::Entity<workspace::Workspace> ws;
    bool with_switcher = true;
    ui::AnyElement render(ui::Window& w, ui::Context<Screen>& cx) {
        return ws.update(cx.app(), [&](workspace::Workspace& self, ui::Context<workspace::Workspace>& wcx) {
            return switcher::render_workspace(self, w, wcx, with_switcher);
        });
    }
};

void frame_at_rest(benchmark::State& state, bool with_switcher) {
    static Opened o = open(3, 4);
    ui::App& app = *o.app;
    auto view = app.insert_entity(Screen{{}, o.ws, with_switcher});
    ui::Window w(app, ui::WindowOptions{{1400, 900}}, view);
    w.draw();
    for (int i = 0; i < 60 && w.needs_frame(); ++i) {
        app.foreground().run_ready();
        w.draw();
    }
    for (auto _ : state) {
        w.refresh_all();
        w.draw();
    }
    int idle = 0;
    for (int i = 0; i < 10; ++i)
        if (w.needs_frame()) {
            ++idle;
            w.draw();
        }
    state.counters["idle_frames"] = idle;
    if (!with_switcher) return;
    // Opened and left to finish its fade: then it asks for nothing more.
    ui::Modifiers alt;
    alt.alt = true;
    w.modifiers_changed(alt);
    o.ws.update(app, [&](workspace::Workspace& self, ui::Context<workspace::Workspace>& cx) { switcher::step_switcher(self, 1, w, cx); });
    const ui::Instant until = app.now() + std::chrono::milliseconds(400);
    while (app.now() < until) {
        w.draw();
        ::usleep(16000);
    }
    w.draw();
    int after = 0;
    for (int i = 0; i < 10; ++i)
        if (w.needs_frame()) {
            ++after;
            w.draw();
        }
    state.counters["frames_after_fade"] = after;
    w.modifiers_changed({});
    for (int i = 0; i < 60 && w.needs_frame(); ++i) {
        ::usleep(16000);
        w.draw();
    }
}

void BM_FrameWithSwitcherStep(benchmark::State& state) { frame_at_rest(state, true); }
void BM_FrameWithoutSwitcherStep(benchmark::State& state) { frame_at_rest(state, false); }
BENCHMARK(BM_FrameWithSwitcherStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithoutSwitcherStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
