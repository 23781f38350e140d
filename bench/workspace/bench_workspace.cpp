// The workspace with many remembered terminals: save_workspace against save_state of the same
// State (target 1.2x); sync_live_views with an unchanged card cover, which notifies no view,
// against a bare walk over the same handles (target 2x); and the time from construction to the
// first frame with 10 projects x 5 terminals against none, with the share spent opening ptys.
//
// 50 projects x 20 terminals need one inotify instance per terminal and per project; where the
// user's limit leaves no room for that many, fewer terminals per project are opened (printed).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/workspace/workspace.hpp"
#include "hive/paths.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long inotify_room() {
    std::ifstream in("/proc/sys/fs/inotify/max_user_instances");
    long n = 128;
    in >> n;
    return n;
}

shell::State remembered(const fs::path& root, int projects, int terminals) {
    shell::State s;
    for (int p = 0; p < projects; ++p) {
        shell::ProjectState ps;
        const fs::path folder = root / ("project-" + std::to_string(p));
        fs::create_directories(folder);
        ps.root = folder.string();
        for (int t = 0; t < terminals; ++t) ps.panes.push_back("p" + std::to_string(p) + "-1-" + std::to_string(t));
        ps.next = static_cast<std::uint32_t>(terminals);
        if (terminals > 0) ps.names[ps.panes[0]] = "build";
        s.projects.push_back(std::move(ps));
    }
    return s;
}

struct Opened {
    ui::Entity<workspace::Workspace> ws;
    std::unique_ptr<ui::Window> window;
    double construct = 0, first_frame = 0;
};

Opened open_workspace(ui::App& app) {
    Opened o;
    auto t0 = Clock::now();
    o.ws = app.new_entity<workspace::Workspace>([](ui::Context<workspace::Workspace>& cx) { return workspace::Workspace(cx); });
    o.construct = seconds_since(t0);
    o.window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1400, 900}}, ui::AnyView(o.ws));
    o.ws.update(app, [&](workspace::Workspace& w, ui::Context<workspace::Workspace>& cx) { w.attach(*o.window, cx); });
    o.window->draw();
    o.first_frame = seconds_since(t0);
    return o;
}

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("bench_workspace_" + std::to_string(::getpid()));
    fs::create_directories(root / "home" / ".nuvrin-bees" / "bin");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("BEES_HOME", (root / "home" / ".nuvrin-bees").c_str(), 1);
    ui::App app(base::system_clock(), 2);
    {
        std::optional<std::string> error;
        std::string_view key[] = {"terminal", "shell", "program"};
        shell::write_setting(error, key, base::Json("/bin/sh"), ui::Window::Appearance::Light, app);
    }

    // 1 and 2: many remembered terminals.
    const int projects = 50;
    int terminals = 20;
    const long room = inotify_room() - 256;  // what other programs of the user may hold
    while (terminals > 1 && projects * (terminals + 1) > room) --terminals;
    if (terminals != 20)
        std::printf("inotify instances allow %d x %d terminals here (max_user_instances %ld)\n", projects, terminals,
                    inotify_room());
    shell::save_state(remembered(root, projects, terminals));
    {
        Opened o = open_workspace(app);
        const shell::State state = o.ws.read(app).projects.empty() ? shell::State{}
                                                                     : workspace::workspace_state(o.ws.read(app), app);
        std::vector<double> ws_times, state_times;
        for (int i = 0; i < 15; ++i) {
            auto t0 = Clock::now();
            workspace::save_workspace(o.ws.read(app), app);
            ws_times.push_back(seconds_since(t0));
            t0 = Clock::now();
            shell::save_state(state);
            state_times.push_back(seconds_since(t0));
        }
        std::printf("save_workspace, %d x %d terminals: %.3f ms against save_state %.3f ms (%.2fx, target 1.2x)\n", projects,
                    terminals, median(ws_times) * 1e3, median(state_times) * 1e3, median(ws_times) / median(state_times));

        std::vector<double> sync_times, walk_times;
        for (int i = 0; i < 15; ++i) {
            auto t0 = Clock::now();
            o.ws.update(app, [](workspace::Workspace& w, ui::Context<workspace::Workspace>& cx) { workspace::sync_live_views(w, cx); });
            sync_times.push_back(seconds_since(t0));
            // The same handles read once each, as the cover comparison does.
            t0 = Clock::now();
            float sum = 0;
            for (const auto& p : o.ws.read(app).projects) {
                const workspace::Project& pr = p.read(app);
                sum += pr.live ? 1.f : 0.f;
                for (const auto& s : pr.slots) sum += s.meadow.read(app).card_cover() + s.game_view.read(app).card_cover();
            }
            walk_times.push_back(seconds_since(t0));
            if (sum < 0) std::printf("%f\n", sum);
        }
        std::printf("sync_live_views over %d slots, cover unchanged: %.3f ms against a bare walk %.3f ms (%.2fx, target 2x)\n",
                    projects * terminals, median(sync_times) * 1e3, median(walk_times) * 1e3,
                    median(sync_times) / median(walk_times));
        o.window.reset();
    }

    // 3: construction to the first frame.
    std::vector<double> none, ten, ptys;
    for (int i = 0; i < 5; ++i) {
        shell::save_state(shell::State{});
        none.push_back(open_workspace(app).first_frame);
        shell::save_state(remembered(root / ("c" + std::to_string(i)), 10, 5));
        Opened o = open_workspace(app);
        ten.push_back(o.first_frame);
        // The ptys alone: 50 shells opened the way a terminal opens them.
        auto t0 = Clock::now();
        std::vector<ui::Entity<terminal::Terminal>> kept;
        for (int t = 0; t < 50; ++t) {
            auto opened = terminal::open_terminal(app, {.folder = root, .hive = root / ("pty-hive-" + std::to_string(t)), .setting = "/bin/sh"});
            if (opened) kept.push_back(std::move(*opened));
        }
        ptys.push_back(seconds_since(t0));
    }
    std::printf("first frame with 10 x 5 terminals: %.1f ms against %.1f ms with none; opening 50 ptys alone takes %.1f ms "
                "(%.0f %% of the difference)\n",
                median(ten) * 1e3, median(none) * 1e3, median(ptys) * 1e3,
                100 * median(ptys) / std::max(median(ten) - median(none), 1e-9));
    std::error_code ec;
    fs::remove_all(root, ec);
}
