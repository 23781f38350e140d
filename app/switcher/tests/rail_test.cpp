// The rail in a headless window over a real workspace: real `state.json` files in a temporary
// data directory, real project folders and probe shells on real ptys; pointer sequences over the
// measured rows, frames driven by the fake clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/edge/edge.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/switcher/rail.hpp"
#include "app/terminal/terminal.hpp"
#include "app/workspace/tests/support/workspace_fixture.hpp"
#include "app/workspace/workspace.hpp"
#include "base/clock.hpp"
#include "hive/paths.hpp"

namespace switcher {
namespace {

namespace fs = std::filesystem;
using workspace::Project;
using workspace::Workspace;

class RailTest : public workspace::testing::WorkspaceFixture {
protected:
    RailTest() : WorkspaceFixture({.temp_name = "nb-rail", .fake_clock = true}) {}
    void TearDown() override {
        WorkspaceFixture::TearDown();
        shell::set_reduced_motion(app, false);
    }
    // Three projects, the second active with `panes` terminals.
    void open(std::size_t panes = 3) {
        shell::State s = folder_projects();
        for (std::size_t k = 0; k < panes; ++k) s.projects[1].panes.push_back("beta-pane-" + std::to_string(k));
        s.active = 1;
        shell::save_state(s);
        WorkspaceFixture::open();
        frame();
        frame();
    }
    // Frames until the rail rests.
    void settle() {
        for (int i = 0; i < 200 && (w().rail_drag.drag || window->needs_frame()); ++i) frame();
        ASSERT_FALSE(w().rail_drag.drag);
    }
    const RowBounds& rows() { return *w().rail_drag.shared; }
    ui::Bounds project_row(std::size_t i) {
        EXPECT_GT(rows().project_rows.size(), i);
        return rows().project_rows.at(i).value_or(ui::Bounds{});
    }
    ui::Bounds terminal_row(std::size_t i) {
        EXPECT_GT(rows().terminal_rows.size(), i);
        return rows().terminal_rows.at(i).value_or(ui::Bounds{});
    }
    ui::Point header_of(std::size_t i) { return {project_row(i).left() + 60, project_row(i).top() + 14}; }
    // Press, move in steps (a frame after each), release.
    void drag(ui::Point from, ui::Point to, int steps = 6) {
        window->mouse_down(from);
        frame();
        for (int k = 1; k <= steps; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(steps);
            window->mouse_move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
            frame();
        }
        window->mouse_up(to);
        frame();
    }
    std::vector<std::string> saved_roots() {
        std::vector<std::string> roots;
        const std::optional<shell::State> s = shell::parse_state(nbtest::read_text(hive::state_path()));
        for (const auto& p : s->projects) roots.push_back(p.root);
        return roots;
    }
    std::vector<std::string> saved_panes(std::size_t project) {
        const std::optional<shell::State> s = shell::parse_state(nbtest::read_text(hive::state_path()));
        return s->projects.at(project).panes;
    }
};

TEST_F(RailTest, RowsOfTheActiveProjectOpenAtOnceAndMeasure) {
    open(3);
    ASSERT_EQ(rows().project_rows.size(), 3u);
    EXPECT_EQ(project_row(0).size.height, 28);
    // The header, then the list: 30 × (3 + 1), shown whole from the first frame.
    EXPECT_EQ(project_row(1).size.height, 28 + 120);
    EXPECT_EQ(project_row(2).size.height, 28);
    EXPECT_EQ(project_row(1).top(), project_row(0).bottom() + 2);
    ASSERT_EQ(rows().terminal_rows.size(), 3u);
    EXPECT_EQ(terminal_row(0).top(), project_row(1).top() + 28 + 2);
    EXPECT_EQ(terminal_row(1).top(), terminal_row(0).bottom() + 2);
    ASSERT_TRUE(rows().list_bounds);
    EXPECT_EQ(rows().list_bounds->size.width, kRailWidth - 16);
}

TEST_F(RailTest, HeaderClicksFoldAndSwitchProjects) {
    open(2);
    click(header_of(1));
    settle();
    EXPECT_FALSE(w().projects[1].read(app).expanded);
    EXPECT_EQ(project_row(1).size.height, 28);
    click(header_of(1));
    settle();
    EXPECT_EQ(project_row(1).size.height, 28 + 90);
    click(header_of(0));
    settle();
    EXPECT_EQ(w().active, 0u);
    EXPECT_EQ(project_row(1).size.height, 28);
    EXPECT_EQ(project_row(0).size.height, 28 + 60);
}

TEST_F(RailTest, DraggingTheSecondProjectAboveTheFirstSavesTheOrderOnce) {
    open(2);
    const fs::file_time_type before = fs::last_write_time(hive::state_path());
    const ui::Point from = header_of(1);
    drag(from, {from.x, project_row(0).top() - 4});
    settle();
    EXPECT_EQ(saved_roots(), (std::vector<std::string>{folders[1].string(), folders[0].string(), folders[2].string()}));
    // The same project stays active, at its new place; the click that ended the drag did nothing.
    EXPECT_EQ(w().active, 0u);
    EXPECT_EQ(w().projects[0].read(app).root, folders[1].string());
    EXPECT_TRUE(w().projects[0].read(app).expanded);
    EXPECT_NE(fs::last_write_time(hive::state_path()), before);
}

TEST_F(RailTest, ReleaseFarOutsideAndEscapeChangeNothing) {
    open(2);
    const std::vector<std::string> order = saved_roots();
    const ui::Point from = header_of(0);
    drag(from, {from.x + 600, project_row(2).bottom()});
    settle();
    EXPECT_EQ(saved_roots(), order);

    window->mouse_down(from);
    frame();
    window->mouse_move({from.x, from.y + 20});
    frame();
    window->mouse_move({from.x, project_row(2).bottom()});
    frame();
    ASSERT_EQ(w().rail_drag.drag->phase, DragPhase::Dragging);
    window->key_down(*ui::Keystroke::parse("escape"));
    EXPECT_EQ(w().rail_drag.drag->phase, DragPhase::Returning);
    window->mouse_up({from.x, project_row(2).bottom()});
    settle();
    EXPECT_EQ(saved_roots(), order);
    EXPECT_EQ(w().active, 1u);
}

TEST_F(RailTest, DraggingTheThirdTerminalToTheTopReordersItsPanes) {
    open(3);
    const std::vector<std::string> panes = saved_panes(1);
    ASSERT_EQ(panes.size(), 3u);
    const ui::Point from{terminal_row(2).left() + 80, terminal_row(2).top() + 14};
    drag(from, {from.x, terminal_row(0).top() + 2});
    settle();
    EXPECT_EQ(saved_panes(1), (std::vector<std::string>{panes[2], panes[0], panes[1]}));
    EXPECT_EQ(saved_roots().size(), 3u);
}

TEST_F(RailTest, TerminalRowClicksSelectAndTheCloseButtonCloses) {
    open(3);
    click({terminal_row(2).left() + 80, terminal_row(2).top() + 14});
    frame();
    EXPECT_EQ(w().projects[1].read(app).active_slot, 2u);
    const ui::Bounds r = terminal_row(0);
    const ui::Point close{r.right() - 6 - 12, r.top() + 14};
    window->mouse_move(close);
    frame();
    click(close);
    settle();
    EXPECT_EQ(w().projects[1].read(app).slots.size(), 2u);
    EXPECT_FALSE(w().rail_drag.drag);
    EXPECT_EQ(saved_panes(1).size(), 2u);
}

TEST_F(RailTest, NewTerminalRowAddsToTheActiveProject) {
    open(1);
    const ui::Bounds last = terminal_row(0);
    click({last.left() + 80, last.bottom() + 2 + 14});
    settle();
    EXPECT_EQ(w().projects[1].read(app).slots.size(), 2u);
    EXPECT_EQ(saved_panes(1).size(), 2u);
}

TEST_F(RailTest, RightClickOnAHeaderRemovesTheProject) {
    open(1);
    click(header_of(2), ui::MouseButton::Right);
    settle();
    EXPECT_EQ(saved_roots(), (std::vector<std::string>{folders[0].string(), folders[1].string()}));
}

TEST_F(RailTest, RightClickThatAsksFirstAndIsCancelledLeavesTheRailAsItWas) {
    set_shell("/bin/bash --norc --noprofile");
    open(2);
    // A program runs in the active project's first terminal and in the third project's.
    auto run_sleep = [&](std::size_t project) {
        w().projects[project].read(app).slots[0].terminal.update(app, [](terminal::Terminal& t, ui::Context<terminal::Terminal>& cx) {
            t.write_to_pty("sleep 60\n", cx);
        });
        ASSERT_TRUE(wait_until([&] { return terminal::foreground_job_name(w().projects[project].read(app).slots[0].terminal.read(app)).has_value(); }));
    };
    run_sleep(1);
    // The third project's terminals start once it has been active.
    click(header_of(2));
    settle();
    run_sleep(2);
    click(header_of(1));
    settle();
    ASSERT_EQ(w().active, 1u);
    for (std::size_t at : {std::size_t(1), std::size_t(2)}) {
        SCOPED_TRACE(at);
        click(header_of(at), ui::MouseButton::Right);
        ASSERT_TRUE(window->has_prompt());
        window->answer_prompt(1);  // Cancel
        settle();
        EXPECT_EQ(w().projects.size(), 3u);
        EXPECT_EQ(w().active, 1u);
        EXPECT_TRUE(w().projects[1].read(app).expanded);
        EXPECT_EQ(project_row(1).size.height, 28 + 90);
    }
    // Over a terminal row the right button neither selects nor closes.
    click({terminal_row(1).left() + 80, terminal_row(1).top() + 14}, ui::MouseButton::Right);
    settle();
    EXPECT_EQ(w().projects[1].read(app).active_slot, 0u);
    EXPECT_EQ(w().projects[1].read(app).slots.size(), 2u);
}

TEST_F(RailTest, TheActiveRowIsScrolledIntoViewWheneverItChanges) {
    open(1);
    auto inside = [&](ui::Bounds row) {
        const ui::Bounds list = rows().list_bounds.value_or(ui::Bounds{});
        return row.top() >= list.top() && row.bottom() <= list.bottom();
    };
    // Nine new terminals: each one's row shows as it comes, though the list is longer than the rail's room.
    for (int k = 0; k < 9; ++k) {
        edit([&](Workspace& self, auto& cx) { workspace::add_terminal(self, *window, cx); });
        settle();
        frame();
        SCOPED_TRACE(k);
        const std::size_t slot = w().projects[1].read(app).active_slot;
        ASSERT_EQ(slot, static_cast<std::size_t>(k) + 1);
        EXPECT_TRUE(inside(terminal_row(slot)));
    }
    EXPECT_GT(w().rail_scroll.max_offset().y, 0);
    EXPECT_LT(w().rail_scroll.offset().y, 0);
    // Back to the first terminal, then to the third project, then the first.
    edit([&](Workspace& self, auto& cx) { workspace::select_terminal(self, 1, 0, *window, cx); });
    settle();
    frame();
    EXPECT_TRUE(inside(terminal_row(0)));
    for (std::size_t project : {std::size_t(2), std::size_t(0)}) {
        SCOPED_TRACE(project);
        edit([&](Workspace& self, auto& cx) { workspace::set_active_project(self, project, window.get(), cx); });
        settle();
        frame();
        EXPECT_TRUE(inside(terminal_row(w().projects[project].read(app).active_slot)));
    }
    // Idle once it is shown: no frame is asked for.
    EXPECT_FALSE(window->needs_frame());
}

// The soft edges follow the list wherever its offset moves: a wheel back to the top leaves no top
// fade over the first row, and a row scrolled into view lands clear of the bottom fade.
TEST_F(RailTest, TheFadesFollowTheScrollAndTheActiveRowLandsClearOfThem) {
    open(1);
    for (int k = 0; k < 9; ++k) {
        edit([&](Workspace& self, auto& cx) { workspace::add_terminal(self, *window, cx); });
        settle();
    }
    frame();
    const ui::Bounds list = rows().list_bounds.value_or(ui::Bounds{});
    ASSERT_LT(w().rail_scroll.offset().y, 0);
    const ui::Bounds active = terminal_row(w().projects[1].read(app).active_slot);
    EXPECT_LE(active.bottom(), list.bottom() - edge::kFadeStrip + 1);
    auto top_fades = [&] {
        int n = 0;
        for (const auto* b : window->scene().all<ui::BackdropBlur>())
            if (std::abs(b->bounds.top() - list.top()) < 1 && b->bounds.left() < list.right() && b->bounds.right() > list.left()) ++n;
        return n;
    };
    EXPECT_GT(top_fades(), 0);
    // Up to the top with the pointer still: nothing else renders the rail.
    const ui::Point over{list.left() + 40, list.top() + 40};
    window->mouse_move(over);
    frame();
    for (int notch = 0; notch < 10; ++notch) {
        window->scroll_wheel(over, ui::ScrollDelta::pixels({0, 120}));
        frame();
    }
    settle();
    frame();
    ASSERT_EQ(w().rail_scroll.offset().y, 0);
    EXPECT_EQ(top_fades(), 0);
}

TEST_F(RailTest, TitleRegionMovesAndZoomsTheWindow) {
    open(1);
    int moves = 0, zooms = 0;
    window->set_controls({[&] { ++moves; }, [&] { ++zooms; }});
    // The title's header row sits 36 px above the list (the PROJECTS header and two gaps).
    const ui::Point title{60, rows().list_bounds->top() - 36 - 16};
    window->click(title);
    EXPECT_EQ(moves, 1);
    window->click(title);
    EXPECT_EQ(zooms, 1);
    EXPECT_EQ(moves, 1);
}

TEST_F(RailTest, ReducedMotionAppliesTheDropInTheFirstRenderAfterTheRelease) {
    shell::set_reduced_motion(app, true);
    open(1);
    const ui::Point from = header_of(0);
    window->mouse_down(from);
    frame();
    window->mouse_move({from.x, from.y + 20});
    frame();
    window->mouse_move({from.x, project_row(2).bottom() - 4});
    frame();
    window->mouse_up({from.x, project_row(2).bottom() - 4});
    frame();
    EXPECT_FALSE(w().rail_drag.drag);
    EXPECT_EQ(saved_roots(), (std::vector<std::string>{folders[1].string(), folders[2].string(), folders[0].string()}));
}

// On a loaded machine the press, its moves and the release can all reach the window before the
// frame after the press: the listeners of the frame before hear them, and the drop still lands.
TEST_F(RailTest, APressMovesAndReleaseBeforeTheNextFrameStillReorder) {
    open(3);
    const std::vector<std::string> roots = saved_roots(), panes = saved_panes(1);
    const ui::Point header = header_of(2);
    window->mouse_down(header);
    window->mouse_move({header.x, header.y - 20});
    window->mouse_move({header.x, project_row(0).top() - 4});
    window->mouse_up({header.x, project_row(0).top() - 4});
    settle();
    EXPECT_EQ(saved_roots(), (std::vector<std::string>{roots[2], roots[0], roots[1]}));

    // The active project is now the last; its third terminal goes to the top the same way.
    ASSERT_EQ(w().active, 2u);
    const ui::Point row{terminal_row(2).left() + 80, terminal_row(2).top() + 14};
    window->mouse_down(row);
    window->mouse_move({row.x, terminal_row(0).top() + 2});
    window->mouse_up({row.x, terminal_row(0).top() + 2});
    settle();
    EXPECT_EQ(saved_panes(2), (std::vector<std::string>{panes[2], panes[0], panes[1]}));
}

TEST_F(RailTest, AClickBeforeTheNextFrameEndsThePress) {
    open(1);
    const ui::Point at = header_of(0);
    window->click(at);
    frame();
    EXPECT_FALSE(w().rail_drag.drag);
    EXPECT_EQ(w().active, 0u);
}

TEST_F(RailTest, AReleaseTheWindowNeverHeardEndsThePressAtTheNextMove) {
    open(1);
    const ui::Point at = header_of(0);
    const std::vector<std::string> order = saved_roots();
    window->mouse_down(at);
    frame();
    ASSERT_TRUE(w().rail_drag.drag);
    window->mouse_move({at.x, at.y + 40}, std::nullopt, {});
    frame();
    EXPECT_FALSE(w().rail_drag.drag);
    EXPECT_EQ(saved_roots(), order);
}

TEST_F(RailTest, TheSettingsButtonOpensThePreferences) {
    open(1);
    EXPECT_FALSE(w().preferences);
    // The footer's last control, 8 px in from the rail's right and bottom edges.
    click({kRailWidth - 8 - 12, 800 - 8 - 12});
    EXPECT_TRUE(w().preferences);
}

TEST_F(RailTest, ADoubleClickSelectsThenRenamesInPlace) {
    open(3);
    const ui::Point at{terminal_row(1).left() + 80, terminal_row(1).top() + 14};
    click(at);
    EXPECT_EQ(w().projects[1].read(app).active_slot, 1u);
    EXPECT_FALSE(w().rename);
    click(at);  // the second click of a double click
    ASSERT_TRUE(w().rename);
    EXPECT_FALSE(w().rename->from_dashboard);
    // The row shows the field: no drag starts from it.
    window->mouse_down(at);
    frame();
    EXPECT_FALSE(w().rail_drag.drag);
    window->mouse_up(at);
    frame();
    window->ime_commit("build");
    window->key_down(*ui::Keystroke::parse("enter"));
    settle();
    EXPECT_FALSE(w().rename);
    const std::string hive = w().projects[1].read(app).slots[1].hive_name;
    const std::optional<shell::State> s = shell::parse_state(nbtest::read_text(hive::state_path()));
    EXPECT_EQ(s->projects.at(1).names.at(hive), "build");
}

TEST_F(RailTest, NoProjectLeavesAnEmptyList) {
    ws = app.new_entity<Workspace>([](ui::Context<Workspace>& cx) { return Workspace(cx); });
    window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1000, 800}}, ui::AnyView(ws));
    frame();
    EXPECT_TRUE(rows().project_rows.empty());
    ASSERT_TRUE(rows().list_bounds);
    EXPECT_EQ(rows().list_bounds->size.height, 0);
}

}  // namespace
}  // namespace switcher
