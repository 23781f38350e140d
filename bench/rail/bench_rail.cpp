// The project rail at rest with 50 projects, the active one with 20 terminals (real shells that
// only sleep), built, laid out, prepainted and painted, against the same rows as plain styled
// divs without control states, springs or measuring canvases (target at most 1.5x); the idle
// window then asks for no frame ("idle_frames" must be 0). And the per-frame drag step over 100
// and 1,000 measured rows (time linear in the rows: at most 12x for 10x the rows).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/switcher/rail.hpp"
#include "app/workspace/reorder.hpp"
#include "app/workspace/workspace.hpp"
#include "bench/support/app_bench.hpp"
#include "ui/overlay/image.hpp"
#include "ui/window/window.hpp"

namespace {

namespace fs = std::filesystem;

using benchsupport::Screen;

// The function-local static runs its initializer on the first call only, so both rail benchmarks
// in one process share the same directories and saved state, and later calls just return the path.
const fs::path& home() {
    static const fs::path d = [] {
        const fs::path p = benchsupport::bench_home("rail");
        shell::State s;
        for (int i = 0; i < 50; ++i) {
            fs::create_directories(p / ("project-" + std::to_string(i)));
            shell::ProjectState ps;
            ps.root = (p / ("project-" + std::to_string(i))).string();
            // Only project 3 gets panes, and it is also made the active one below. The plain build
            // opens rows under the active project, so the two indices must stay equal for the 20
            // terminals to appear.
            if (i == 3)
                for (int k = 0; k < 20; ++k) ps.panes.push_back("pane-" + std::to_string(k));
            s.projects.push_back(std::move(ps));
        }
        s.active = 3;
        // Nothing in run hands these projects to the workspace directly: they are saved here, and
        // run calls home before it constructs the workspace.
        shell::save_state(s);
        return p;
    }();
    return d;
}

// Both variants share the app setup, the window, the settling draws and the timed loop. The flag
// only picks the build closure, so a difference in time comes from the rows themselves.
void run(benchmark::State& state, bool plain) {
    const fs::path dir = home();
    ui::App app;
    benchsupport::use_probe_shell(app, dir);
    auto ws = app.new_entity<workspace::Workspace>([](ui::Context<workspace::Workspace>& cx) { return workspace::Workspace(cx); });
    auto view = app.insert_entity(Screen{{}, {}});
    // Tall enough for the whole plain list: 50 headers of 28, 49 gaps of 2 and the open block of
    // 630 make 2128, well under 4000.
    ui::Window w(app, ui::WindowOptions{{264, 4000}}, view);
    view.update(app, [&](Screen& s, ui::Context<Screen>&) {
        if (!plain) {
            s.build = [ws](ui::Window& win, ui::App& a) {
                return ws.update(a, [&](workspace::Workspace& self, ui::Context<workspace::Workspace>& cx) {
                    return switcher::render_project_rail(self, win, cx);
                });
            };
            return;
        }
        s.build = [ws](ui::Window&, ui::App& a) {
            const ui::Hsla text = ui::rgb(0x1a150f), muted = ui::rgb(0x8e867b);
            const workspace::Workspace& self = ws.read(a);
            ui::Div list = ui::div().flex().flex_col().gap(2);
            for (std::size_t j = 0; j < self.projects.size(); ++j) {
                const workspace::Project& p = self.projects[j].read(a);
                ui::Div block = ui::div().flex().flex_col();
                block.child(ui::div().flex().flex_row().items_center().gap(6).h(28).px(6).rounded(10.6f).text_color(text)
                                .child(ui::svg("icons/chevron-right-sm.svg").w(14).h(14).text_color(muted))
                                .child(ui::svg("icons/folder.svg").w(16).h(16).text_color(muted))
                                .child(ui::div().flex_1().min_w(0).whitespace_nowrap().text_ellipsis().child(p.display_name)));
                if (j == self.active) {
                    ui::Div rows = ui::div().flex().flex_col().gap(2).pt(2);
                    for (std::size_t i = 0; i < p.slots.size(); ++i)
                        rows.child(ui::div().flex().flex_row().items_center().gap(6).h(28).pl(24).pr(6).rounded(10.6f)
                                       .child(ui::svg("icons/terminal.svg").w(14).h(14).text_color(muted))
                                       .child(ui::div().flex_1().min_w(0).whitespace_nowrap().text_ellipsis().child(
                                           "Terminal " + std::to_string(i + 1))));
                    rows.child(ui::div().flex().flex_row().items_center().gap(6).h(28).pl(24).child("New terminal"));
                    // The fixed height matches the content exactly. With 20 slots it is 30 * 21 =
                    // 630, which is the top padding of 2, 21 rows of 28 and 20 gaps of 2. Change
                    // the row height, gap or padding and this factor must follow, or the last row
                    // is clipped.
                    block.child(ui::div().h(30.0f * static_cast<float>(p.slots.size() + 1)).overflow_hidden().child(std::move(rows)));
                }
                list.child(std::move(block));
            }
            return ui::AnyElement(ui::div().flex().flex_col().w(264).h(ui::relative(1)).px(8).child(std::move(list)));
        };
    });
    w.draw();
    // Frames still wanted after the first draw are spent here, outside the timing. The cap of 20
    // ends the loop even if the window keeps asking.
    for (int i = 0; i < 20 && w.needs_frame(); ++i) w.draw();
    for (auto _ : state) {
        w.refresh_all();
        w.draw();
    }
    state.counters["idle_frames"] = benchsupport::idle_frames(w);
}

void BM_RailAtRest(benchmark::State& state) { run(state, false); }
void BM_RailPlainDivs(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_RailAtRest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RailPlainDivs)->Unit(benchmark::kMillisecond);

// One drag step with `rows` measured rows, the pointer resting mid-list.
void BM_DragStep(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    switcher::RowBounds rows;
    // Rows are 28 high at a pitch of 30. For 100 rows the last one ends at 2998, inside the list
    // height of 3000 recorded next.
    for (std::size_t i = 0; i < n; ++i) switcher::record_row_bounds(rows, switcher::DragList::Projects, i, ui::Bounds{{8, 30.0f * i}, {248, 28}});
    switcher::record_list_bounds(rows, ui::Bounds{{8, 0}, {248, 30.0f * n}});
    switcher::ReorderState st;
    ui::Instant now{std::chrono::seconds(1)};
    st.measured = rows;
    switcher::arm_drag(st, switcher::DragList::Projects, 0, 0, {20, 10}, now);
    // The drag is armed inside row 0 and then moved to half the list height: for 100 rows y is
    // 1500, the top of row 50.
    switcher::drag_pointer_moved(st, {20, 15.0f * n}, now);
    switcher::StepInput in;
    in.projects = n;
    bool frames = false;
    // The measured bounds are put back before each step, inside the timed loop, so that assignment
    // counts towards the step's time. Time advances 16 ms per step while the pointer stays put.
    for (auto _ : state) {
        *st.shared = rows;
        now += std::chrono::milliseconds(16);
        in.now = now;
        const switcher::StepOutput out = switcher::drag_step(st, in);
        // A sticky flag, not a tally: one step that wants a frame makes the counter 1.
        frames |= out.wants_frame;
        benchmark::DoNotOptimize(st.drag->target);
    }
    // Dragging in the middle of the list: nothing moves by itself.
    state.counters["frames_asked"] = frames ? 1 : 0;
}
BENCHMARK(BM_DragStep)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
