// History frames in a 1600 x 1000 window while scrolling by wheel steps and while the selection
// spring runs (the view renders again every frame): 100,000 commits against 1,000 (target at most
// 1.2x), and against the 2,000-element screen of bench_ui_frame with unchanged text in the same
// run (target at most 1.0x). Histories are generated: a main line with side branches merged back.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/git/git_view.hpp"
#include "bench/support/app_bench.hpp"
#include "bench/support/rows.hpp"
#include "git/graph.hpp"
#include "ui/window/window.hpp"

namespace {

using benchsupport::median;
using benchsupport::now_ms;

// Every 10th commit merges a two-commit side branch.
std::vector<git::Commit> history(std::size_t n) {
    std::vector<git::Commit> out;
    out.reserve(n);
    const auto hash = [](std::size_t i) { return fmt::format("{:040x}", i + 1); };
    for (std::size_t i = 0; i < n; ++i) {
        git::Commit c;
        c.hash = hash(i);
        c.short_hash = c.hash.substr(0, 7);
        c.author = fmt::format("Person {}", i % 40);
        c.time = 1'700'000'000 - static_cast<std::int64_t>(i) * 60;
        c.subject = fmt::format("Change {} of the generated history", i);
        if (i + 1 < n) c.parents.push_back(hash(i + 1));
        if (i % 10 == 0 && i + 3 < n) {
            c.parents.push_back(hash(i + 2));
            c.subject = fmt::format("Merge branch 'topic/{}'", i);
        }
        if (i == 0) c.refs = {"HEAD -> main", "origin/main"};
        out.push_back(std::move(c));
    }
    return out;
}

struct Frames {
    double scroll = 0, spring = 0;
};

Frames history_frames(std::size_t n) {
    base::FakeClock clock(1'700'000'000'000);
    ui::App app(clock, 2);
    git_ui::GitState s;
    s.folder = benchsupport::bench_home("git-views-history");
    s.repo = git::RepoPaths{s.folder, s.folder / ".git", s.folder / ".git"};
    s.loaded = true;
    auto list = history(n);
    s.graph = std::make_shared<const std::vector<git::GraphRow>>(git::graph_rows(list));
    s.commits = std::make_shared<const std::vector<git::Commit>>(std::move(list));
    auto state = app.insert_entity(std::move(s));
    auto view = git_ui::new_history_view(app, state);
    // A shown detail of the selected row, so no query runs.
    git::CommitDetail d;
    d.hash = state.read(app).commits->front().hash;
    d.author_name = "Person 0";
    d.parents = state.read(app).commits->front().parents;
    d.body = "Merge branch 'topic/0'";
    d.files = {{"src/main.c", std::nullopt, 3, 1}};
    view.update(app, [&](git_ui::HistoryView& v, ui::Context<git_ui::HistoryView>& cx) { git_ui::apply_commit_detail(v, std::move(d), cx); });
    ui::Window w(app, ui::WindowOptions{{1600, 1000}}, view);
    for (int i = 0; i < 10; ++i) {
        w.draw();
        app.foreground().run_until_idle();
    }
    // The median of 120 frames 16 ms apart, each rendered again after `step(i)`.
    const auto frames = [&](auto step) {
        std::vector<double> t;
        for (int i = 0; i < 120; ++i) {
            step(i);
            clock.advance_ms(16);
            w.refresh_all();
            const double a = now_ms();
            w.draw();
            t.push_back(now_ms() - a);
            app.foreground().run_until_idle();
        }
        return median(t);
    };
    Frames f;
    f.scroll = frames([&](int i) { w.scroll_wheel({300, 500}, ui::ScrollDelta::pixels({0, i % 40 < 20 ? -120.0f : 120.0f})); });
    f.spring = frames([&](int i) {
        if (i % 30 == 0)
            view.update(app, [&](git_ui::HistoryView& v, ui::Context<git_ui::HistoryView>& cx) { git_ui::select_commit(v, (i / 30) % 3, cx); });
    });
    return f;
}

}  // namespace

int main() {
    (void)benchsupport::bench_home("git-views-history");
    const double base = benchsupport::rows_baseline_ms();
    const Frames big = history_frames(100'000), small = history_frames(1'000);
    fmt::print("history scrolling: 100,000 commits {:.3f} ms a frame, 1,000 commits {:.3f} ms, ratio {:.2f} (target <= 1.2); "
               "against the 2,000-element frame {:.3f} ms: {:.2f} (target <= 1.0)\n",
               big.scroll, small.scroll, big.scroll / small.scroll, base, big.scroll / base);
    fmt::print("history selection spring: 100,000 commits {:.3f} ms a frame, 1,000 commits {:.3f} ms, ratio {:.2f} (target <= 1.2); "
               "against the 2,000-element frame: {:.2f} (target <= 1.0)\n",
               big.spring, small.spring, big.spring / small.spring, big.spring / base);
}
