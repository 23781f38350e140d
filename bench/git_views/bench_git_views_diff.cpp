// Frames of the Changes tab in a 1600 x 1000 window, every frame rendered again: a 10,000-line
// diff scrolled by wheel steps against the 2,000-element screen of bench_ui_frame with unchanged
// text (target at most 1.0x) and against a 100-line diff (1.2x); the same with a 1 MiB line in
// view (1.2x the plain case); the changes list of 100,000 entries scrolled against 100 (1.2x);
// and a "down" there, its render and frame, against the 2,000-element screen (1.0x).
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/git/git_view.hpp"
#include "bench/support/app_bench.hpp"
#include "bench/support/rows.hpp"
#include "ui/window/window.hpp"

namespace {

using benchsupport::median;
using benchsupport::now_ms;

// Gives `lines` + 1 entries, as the hunk header comes first.
git::FileDiff diff_of(std::size_t lines, bool long_line) {
    git::FileDiff d;
    d.lines.push_back({"int main(void)", std::nullopt, std::nullopt, git::DiffLineKind::hunk_header});
    for (std::size_t i = 0; i < lines; ++i) {
        git::DiffLine l;
        l.kind = i % 7 == 0 ? git::DiffLineKind::added : (i % 11 == 0 ? git::DiffLineKind::removed : git::DiffLineKind::context);
        if (l.kind != git::DiffLineKind::added) l.old_line = static_cast<std::uint32_t>(i + 1);
        if (l.kind != git::DiffLineKind::removed) l.new_line = static_cast<std::uint32_t>(i + 1);
        l.text = fmt::format("    value_{} = compute(value_{}, {}); // line {}", i, i + 1, i * 3, i);
        // Near the top, so the long line is in view before any scrolling.
        if (long_line && i == 5) l.text = std::string(1 << 20, 'x');
        d.lines.push_back(std::move(l));
    }
    return d;
}

// The window is declared last so that it is destroyed first, and `app`, which the others depend
// on, last.
struct Changes {
    ui::App app;
    ui::Entity<git_ui::GitState> state;
    ui::Entity<git_ui::ChangesView> view;
    std::unique_ptr<ui::Window> window;

    // `entries` must be at least 1, because the first entry's path is taken for the diff shown;
    // `down` needs 61.
    Changes(std::size_t entries, std::size_t diff_lines, bool long_line) {
        git_ui::GitState s;
        s.folder = benchsupport::bench_home("git-views-diff");
        s.repo = git::RepoPaths{s.folder, s.folder / ".git", s.folder / ".git"};
        s.loaded = true;
        // The same generation as the 1 in `diff_key` below; the two must change together for the
        // diff put in place to belong to this status.
        s.status_generation = 1;
        for (std::size_t i = 0; i < entries; ++i) {
            git::StatusEntry e;
            // Padded with zeros, so order by name is also order by index: entry 12345 is
            // src/module012/file012345.c.
            e.path = fmt::format("src/module{:03}/file{:06}.c", i / 1000, i);
            e.added = static_cast<std::uint32_t>(i % 40);
            e.deleted = static_cast<std::uint32_t>(i % 9);
            e.kind = static_cast<git::StatusKind>(i % 3);
            s.status.entries.push_back(std::move(e));
        }
        // A copy, taken before the state that holds the entry is moved into the app.
        const std::string first = s.status.entries.front().path;
        state = app.insert_entity(std::move(s));
        view = git_ui::new_changes_view(app, state);
        // The shown entry's diff in place, so no query runs.
        view.update(app, [&](git_ui::ChangesView& v, ui::Context<git_ui::ChangesView>& cx) {
            v.diff_task = {};
            v.diff_key = git_ui::DiffKey{first, false, 1};
            v.diff = std::make_shared<const git::FileDiff>(diff_of(diff_lines, long_line));
            cx.notify();
        });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1600, 1000}}, view);
        // Ten frames before any timing, so the cost of the first ones stays out of the medians.
        for (int i = 0; i < 10; ++i) frame();
    }
    void frame() {
        window->draw();
        app.foreground().run_until_idle();
    }
    // Frames scrolled by wheel steps over the point, down and back.
    double scrolled(ui::Point at) {
        std::vector<double> t;
        for (int i = 0; i < 120; ++i) {
            // Twenty steps of 120 pixels down, then twenty back up, three times over in 120
            // frames.
            window->scroll_wheel(at, ui::ScrollDelta::pixels({0, i % 40 < 20 ? -120.0f : 120.0f}));
            // Marks everything for rendering, so no frame gets off cheaply by reusing the last
            // one. Like the wheel event, it is outside the timed part.
            window->refresh_all();
            const double a = now_ms();
            window->draw();
            t.push_back(now_ms() - a);
            // Queued work runs after the time is taken, so the figure is the draw alone.
            app.foreground().run_until_idle();
        }
        return median(t);
    }
    // Selects entries 1 to 60 in turn, starting after entry 0, which is shown already. The
    // selection is timed together with the draw, unlike the wheel event in `scrolled`.
    double down() {
        std::vector<double> t;
        for (int i = 0; i < 60; ++i) {
            const double a = now_ms();
            view.update(app, [&](git_ui::ChangesView& v, ui::Context<git_ui::ChangesView>& cx) {
                git_ui::select_change(v, static_cast<std::size_t>(i + 1), cx);
            });
            window->draw();
            t.push_back(now_ms() - a);
            app.foreground().run_until_idle();
        }
        return median(t);
    }
};

}  // namespace

int main() {
    (void)benchsupport::bench_home("git-views-diff");
    const double base = benchsupport::rows_baseline_ms();
    // In window coordinates: the first point is in the diff on the right, the second in the list
    // on the left.
    const ui::Point over_diff{1000, 500}, over_list{180, 500};
    // Each of these three is a temporary, gone at the end of its line, so no two of the big diffs
    // are in memory together.
    const double big = Changes(10, 10'000, false).scrolled(over_diff);
    const double small = Changes(10, 100, false).scrolled(over_diff);
    const double wide = Changes(10, 10'000, true).scrolled(over_diff);
    fmt::print("diff: 10,000 lines scrolled {:.3f} ms a frame, against the 2,000-element frame {:.3f} ms: {:.2f} (target <= 1.0); "
               "against 100 lines {:.3f} ms: {:.2f} (target <= 1.2)\n",
               big, base, big / base, small, big / small);
    fmt::print("diff: with a 1 MiB line in view {:.3f} ms a frame, {:.2f} the plain case (target <= 1.2)\n", wide, wide / big);
    // Both have the same 100-line diff, so the length of the list is all that differs. They are
    // kept as variables because `many` is used again for `down`.
    Changes many(100'000, 100, false), few(100, 100, false);
    const double list_many = many.scrolled(over_list), list_few = few.scrolled(over_list);
    fmt::print("changes list: 100,000 entries scrolled {:.3f} ms a frame, 100 entries {:.3f} ms, ratio {:.2f} (target <= 1.2)\n",
               list_many, list_few, list_many / list_few);
    const double step = many.down();
    fmt::print("changes list: a down over 100,000 entries {:.3f} ms (its render and frame), against the 2,000-element frame: {:.2f} "
               "(target <= 1.0)\n",
               step, step / base);
}
