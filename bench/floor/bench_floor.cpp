// The workspace floor in a headless window with one project and an idle shell in the card:
// 1. a full frame of the floor at rest with the card shown, against the same floor with the card
//    folded (target at most 1.3x per frame);
// 2. 100 workspace re-renders and a whole page slide: how often the idle terminal renders
//    (target 0, counted);
// 3. card open, fold, maximize and restore: the size changes of the terminal's grid (target one
//    per maximize or restore, none for open or fold) and the frames the window draws once the
//    springs rest (target 0).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/switcher/floor.hpp"
#include "app/workspace/workspace.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Bench {
    ui::App& app;
    ui::Entity<workspace::Workspace> ws;
    std::unique_ptr<ui::Window> window;

    template <class F>
    void edit(F fn) {
        ws.update(app, [&](workspace::Workspace& self, ui::Context<workspace::Workspace>& cx) { fn(self, cx); });
    }
    void frame() {
        app.foreground().run_ready();
        window->draw();
        app.foreground().run_ready();
    }
    // Frames until nothing asks for another; gives how many.
    int settle() {
        int n = 0;
        frame();
        while (window->needs_frame() && n < 2000) {
            frame();
            ++n;
        }
        return n;
    }
    const terminal::Terminal& term() {
        const workspace::Project& p = ws.read(app).projects[0].read(app);
        return p.slots[p.active_slot].terminal.read(app);
    }
    ui::EntityId term_id() {
        const workspace::Project& p = ws.read(app).projects[0].read(app);
        return p.slots[p.active_slot].terminal.id();
    }
    // Seconds per full frame of the workspace (every view rendered again).
    double frame_time(int frames) {
        std::vector<double> runs;
        for (int r = 0; r < 5; ++r) {
            const auto t0 = Clock::now();
            for (int i = 0; i < frames; ++i) {
                window->refresh_all();
                window->draw();
            }
            runs.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / frames);
        }
        return median(runs);
    }
};

}  // namespace

int main() {
    const fs::path root = fs::temp_directory_path() / ("bench_floor_" + std::to_string(::getpid()));
    fs::create_directories(root / "home" / ".nuvrin-bees" / "bin");
    fs::create_directories(root / "project");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("BEES_HOME", (root / "home" / ".nuvrin-bees").c_str(), 1);
    ui::App app(base::system_clock(), 2);
    {
        std::optional<std::string> error;
        std::string_view key[] = {"terminal", "shell", "program"};
        shell::write_setting(error, key, base::Json("/bin/sh"), ui::Window::Appearance::Light, app);
    }
    shell::State s;
    shell::ProjectState p;
    p.root = (root / "project").string();
    s.projects.push_back(std::move(p));
    s.tab = shell::Tab::Files;
    shell::save_state(s);

    Bench b{app, app.new_entity<workspace::Workspace>([](auto& cx) { return workspace::Workspace(cx); }), nullptr};
    b.window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1400, 900}}, ui::AnyView(b.ws));
    b.edit([&](workspace::Workspace& w, auto& cx) { w.attach(*b.window, cx); });
    b.settle();
    bool ok = true;

    // 1. Full frames with the card and without.
    const double with_card = b.frame_time(200);
    b.edit([](workspace::Workspace& w, auto& cx) { workspace::hide_card(w, cx); });
    b.settle();
    const double without_card = b.frame_time(200);
    b.edit([&](workspace::Workspace& w, auto& cx) { workspace::show_terminal_card(w, *b.window, cx); });
    b.settle();
    const double ratio = with_card / without_card;
    std::printf("full frame: with the card %.1f us, without %.1f us, %.2fx (target at most 1.3x)\n", with_card * 1e6,
                without_card * 1e6, ratio);
    ok &= ratio <= 1.3;

    // 2. Re-renders and a page slide over an idle terminal.
    const std::uint64_t renders = b.window->render_count(b.term_id());
    for (int i = 0; i < 100; ++i) {
        b.edit([](workspace::Workspace&, auto& cx) { cx.notify(); });
        b.frame();
    }
    b.edit([](workspace::Workspace& w, auto& cx) { workspace::set_tab(w, shell::Tab::Git, nullptr, cx); });
    const int slide_frames = b.settle();
    const std::uint64_t idle = b.window->render_count(b.term_id()) - renders;
    std::printf("idle terminal over 100 re-renders and a %d-frame page slide: rendered %llu times (target 0)\n",
                slide_frames, static_cast<unsigned long long>(idle));
    ok &= idle == 0;

    // 3. Grid size changes per card motion, and frames once the springs rest.
    auto grid = [&] { return std::pair{b.term().columns(), b.term().rows()}; };
    auto count_changes = [&](auto op) {
        auto last = grid();
        int changes = 0;
        b.edit(op);
        b.frame();
        if (grid() != last) ++changes, last = grid();
        while (b.window->needs_frame()) {
            b.frame();
            if (grid() != last) ++changes, last = grid();
        }
        return changes;
    };
    const int fold = count_changes([](workspace::Workspace& w, auto& cx) { workspace::hide_card(w, cx); });
    const int open = count_changes([&](workspace::Workspace& w, auto& cx) { workspace::show_terminal_card(w, *b.window, cx); });
    const int maximize = count_changes([](workspace::Workspace& w, auto& cx) { workspace::toggle_card_maximized(w, cx); });
    const int restore = count_changes([](workspace::Workspace& w, auto& cx) { workspace::toggle_card_maximized(w, cx); });
    const std::uint64_t frames_before = b.window->frame_count();
    for (int i = 0; i < 100; ++i) {
        app.foreground().run_ready();
        if (b.window->needs_frame()) b.window->draw();
    }
    const std::uint64_t idle_frames = b.window->frame_count() - frames_before;
    std::printf("grid size changes: fold %d, open %d, maximize %d, restore %d (target 0, 0, 1, 1); idle frames at rest %llu (target 0)\n",
                fold, open, maximize, restore, static_cast<unsigned long long>(idle_frames));
    ok &= fold == 0 && open == 0 && maximize == 1 && restore == 1 && idle_frames == 0;

    b.window.reset();
    b.ws = {};
    std::error_code ec;
    fs::remove_all(root, ec);
    std::printf("%s\n", ok ? "bench_floor: all targets met" : "bench_floor: a target was missed");
    return 0;
}
