// The drag rules of the rail on their own: arming, the threshold, release margins, Escape, the
// per-frame step (targets, the ghost, auto-scroll, gliding to rest) and the rows' shifts.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>

#include "app/workspace/reorder.hpp"

namespace switcher {
namespace {

using namespace std::chrono_literals;

// Runs the drag rules without a window or a real clock. Rig plays the rail's part: frame() puts
// row bounds where layout would leave them and calls drag_step, while a test sends the press,
// moves, release or Escape itself. The expected numbers rest on this list, x 8 to 256 and y 90 to
// 290, and on rows 28 high that start 30 apart, the height plus kRowGap. The RailItem tests at the
// end skip the input path and fill the state by hand.
constexpr ui::Bounds kList{{8, 90}, {248, 200}};

// Rows 28 high at the given tops, 248 wide, and the list around them.
RowBounds rows_at(std::initializer_list<float> tops, DragList list = DragList::Projects) {
    RowBounds b;
    std::size_t i = 0;
    for (float y : tops) record_row_bounds(b, list, i++, ui::Bounds{{8, y}, {248, 28}});
    record_list_bounds(b, kList);
    return b;
}

struct Rig {
    ReorderState state;
    ui::Instant now{1s};
    StepInput in{.projects = 4, .active = 0, .active_slots = 4, .scroll_distance = 0, .scroll_max = 0};

    // One rail render with the same rows laid out again.
    StepOutput frame(const RowBounds& rows) {
        *state.shared = rows;
        in.now = now;
        return drag_step(state, in);
    }
    void press(std::size_t index, ui::Point at, DragList list = DragList::Projects) {
        ASSERT_TRUE(arm_drag(state, list, 0, index, at, now));
    }
    // Renders until the drag ends; gives the move it applied.
    std::optional<Move> settle(const RowBounds& rows) {
        // 400 frames of 16 ms give a glide 6.4 s to come to rest; a drag that never ends fails the
        // test instead of hanging it.
        for (int i = 0; i < 400; ++i) {
            now += 16ms;
            // Fills row_springs during a project drag, so that a test can see them cleared at the
            // end.
            for (std::size_t r = 0; r < 4; ++r) {
                bool f = false;
                step_row_shift(state, DragList::Projects, 0, r, now, in.reduced, f);
            }
            const StepOutput out = frame(rows);
            // The step that ends the drag is also the one that reports the move; a return or a
            // drop in place reports none.
            if (!state.drag) return out.apply;
        }
        ADD_FAILURE() << "the drag never came to rest";
        return std::nullopt;
    }
};

TEST(Reorder, ThresholdIsMoreThanEightPixels) {
    const RowBounds rows = rows_at({100, 130, 160, 190});
    // Straight-line distance from the press at (20, 100): 8 px along one axis is not enough, 8.01
    // is, and 6 px on both axes gives about 8.49 and starts the drag.
    struct Case {
        ui::Point to;
        bool starts;
    } cases[] = {{{20, 108}, false}, {{20 + 8, 100}, false}, {{20, 108.01f}, true}, {{26, 106}, true}};
    for (const Case& c : cases) {
        Rig r;
        r.frame(rows);
        r.press(0, {20, 100});
        EXPECT_EQ(drag_pointer_moved(r.state, c.to, r.now), c.starts) << c.to.x << "," << c.to.y;
        drag_pointer_released(r.state);
        // A press that never became a drag is gone at the release and leaves the click to the row;
        // a started one suppresses the click and lives on for the glide.
        EXPECT_EQ(r.state.suppress_click, c.starts);
        EXPECT_EQ(r.state.drag.has_value(), c.starts);
    }
}

TEST(Reorder, PressOnAnUnmeasuredRowWaitsForTheNextMove) {
    Rig r;
    r.press(0, {20, 100});
    // 50 px is far past the threshold, but without the row's bounds there is no top to reckon the
    // grab from. The press is kept, and the first move after a layout starts the drag.
    EXPECT_FALSE(drag_pointer_moved(r.state, {20, 150}, r.now));
    EXPECT_EQ(r.state.drag->phase, DragPhase::Pressed);
    r.frame(rows_at({100, 130}));
    EXPECT_TRUE(drag_pointer_moved(r.state, {20, 151}, r.now));
    EXPECT_EQ(r.state.drag->phase, DragPhase::Dragging);
}

TEST(Reorder, DropAfterTwoRowsGlidesIntoTheGapAndAppliesOnce) {
    const RowBounds rows = rows_at({100, 130, 160, 190});
    // The middles lie at 114, 144, 174 and 204, and the dragged row 0 is not counted. A probe of
    // 174 has just row 1's middle above it, giving 1; at 174.01 row 2 counts too, giving 2. A
    // middle level with the probe therefore does not count.
    struct Case {
        float probe;
        std::size_t target;
    } cases[] = {{174, 1}, {174.01f, 2}, {204, 2}, {204.01f, 3}, {0, 0}, {500, 3}};
    for (const Case& c : cases) {
        Rig r;
        r.frame(rows);
        r.press(0, {20, 110});  // grab 10: probe = y - 10 + 14
        ASSERT_TRUE(drag_pointer_moved(r.state, {20, 130}, r.now));
        ASSERT_TRUE(drag_pointer_moved(r.state, {20, c.probe - 4}, r.now));
        r.frame(rows);
        EXPECT_EQ(r.state.drag->target, c.target) << c.probe;
    }
    Rig r;
    r.frame(rows);
    r.press(0, {20, 110});
    drag_pointer_moved(r.state, {20, 130}, r.now);
    drag_pointer_moved(r.state, {20, 190}, r.now);
    r.frame(rows);
    ASSERT_EQ(r.state.drag->target, 2u);
    // The rows between move up by one place, so the ghost comes to rest where row 2 stands now, at
    // 160.
    EXPECT_EQ(ghost_home(r.state), 160.0f);
    drag_pointer_released(r.state);
    EXPECT_EQ(r.state.drag->phase, DragPhase::Dropping);
    EXPECT_TRUE(r.state.suppress_click);
    const std::optional<Move> move = r.settle(rows);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->from, 0u);
    EXPECT_EQ(move->to, 2u);
    std::vector<int> order{0, 1, 2, 3};
    move_item(order, move->from, move->to);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 3}));
    // The springs are kept by row index, and the move gives those indexes to other rows, so they
    // go with the drag.
    EXPECT_TRUE(r.state.row_springs.empty());
    EXPECT_TRUE(r.state.suppress_click);
}

// The last moves and the release can come before the frame that would pick the target from them.
TEST(Reorder, AReleaseDropsAtTheLastMovesTargetBeforeAFrameSawIt) {
    const RowBounds rows = rows_at({100, 130, 160, 190});
    Rig r;
    r.frame(rows);
    r.press(0, {20, 110});
    ASSERT_TRUE(drag_pointer_moved(r.state, {20, 130}, r.now));
    r.frame(rows);
    // Pointer 130 gives probe 134, short of row 1's middle at 144. The move to 190 then gives 194,
    // so the release must pick the target anew or the drop would change nothing.
    ASSERT_EQ(r.state.drag->target, 0u);
    drag_pointer_moved(r.state, {20, 190}, r.now);
    drag_pointer_released(r.state);
    EXPECT_EQ(r.state.drag->target, 2u);
    const std::optional<Move> move = r.settle(rows);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->to, 2u);
}

// A rail that did not render again since its last layout: the press and its moves go by that
// layout, not the older one the last render took over (there the row was not laid out yet).
TEST(Reorder, MovesBetweenFramesGoByTheLastLayout) {
    Rig r;
    r.frame(rows_at({100}));
    *r.state.shared = rows_at({100, 130, 160, 190});
    r.press(2, {20, 170});
    ASSERT_TRUE(drag_pointer_moved(r.state, {20, 130}, r.now));
    // 170 less the top 160, which stands in the shared bounds alone: the last render took over row
    // 0 and nothing else.
    EXPECT_EQ(r.state.drag->grab, 10);
    drag_pointer_released(r.state);
    EXPECT_EQ(r.state.drag->phase, DragPhase::Dropping);
    EXPECT_EQ(r.state.drag->target, 1u);
}

TEST(Reorder, DroppingOnItsOwnPlaceAppliesNothing) {
    const RowBounds rows = rows_at({100, 130, 160, 190});
    Rig r;
    r.frame(rows);
    r.press(1, {20, 140});
    // Sideways by 20 px: enough to start, with the probe left at row 1's own middle, which does
    // not count, so the target stays 1. The ghost still glides home, but no move is reported, as
    // from and to are equal.
    drag_pointer_moved(r.state, {40, 140}, r.now);
    r.frame(rows);
    ASSERT_EQ(r.state.drag->target, 1u);
    drag_pointer_released(r.state);
    EXPECT_EQ(r.state.drag->phase, DragPhase::Dropping);
    EXPECT_FALSE(r.settle(rows));
}

TEST(Reorder, ReleaseMarginsDecideBetweenDropAndReturn) {
    const RowBounds rows = rows_at({100, 130, 160, 190});
    const float right = kList.right(), bottom = kList.bottom(), left = kList.left(), top = kList.top();
    // The list grown by 28 px reaches from -20 to 284 across and from 62 to 318 down. Its left and
    // top edges still drop, its right and bottom edges do not, so 284 and 318 return while -20 and
    // 62 drop.
    struct Case {
        ui::Point at;
        bool drops;
    } cases[] = {
        {{right + 27, 150}, true},  {{right + 28, 150}, false}, {{100, bottom + 27}, true},
        {{100, bottom + 28}, false}, {{left - 28, 150}, true},   {{left - 28.01f, 150}, false},
        {{100, top - 28}, true},     {{100, top - 28.01f}, false},
    };
    for (const Case& c : cases) {
        Rig r;
        r.frame(rows);
        r.press(0, {20, 110});
        // Brings the target to 1 first, with probe 164 past the middle at 144, so that a return
        // visibly sets it back to the row's own place.
        drag_pointer_moved(r.state, {20, 160}, r.now);
        r.frame(rows);
        drag_pointer_moved(r.state, c.at, r.now);
        drag_pointer_released(r.state);
        EXPECT_EQ(r.state.drag->phase, c.drops ? DragPhase::Dropping : DragPhase::Returning) << c.at.x << "," << c.at.y;
        if (!c.drops) {
            EXPECT_EQ(r.state.drag->target, 0u);
            EXPECT_FALSE(r.settle(rows));
        }
    }
}

TEST(Reorder, EscapeReturnsADragAndDropsAPress) {
    const RowBounds rows = rows_at({100, 130, 160, 190});
    Rig r;
    EXPECT_EQ(cancel_drag_on_escape(r.state), EscapeOutcome::Ignored);
    r.frame(rows);
    r.press(0, {20, 110});
    EXPECT_EQ(cancel_drag_on_escape(r.state), EscapeOutcome::PressDropped);
    EXPECT_FALSE(r.state.drag);
    EXPECT_FALSE(r.state.suppress_click);

    r.press(0, {20, 110});
    drag_pointer_moved(r.state, {20, 201}, r.now);
    r.frame(rows);
    EXPECT_EQ(r.state.drag->target, 3u);
    EXPECT_EQ(cancel_drag_on_escape(r.state), EscapeOutcome::Cancelled);
    EXPECT_EQ(r.state.drag->phase, DragPhase::Returning);
    EXPECT_EQ(r.state.drag->target, 0u);
    EXPECT_TRUE(r.state.suppress_click);
    // A ghost already on its way back lets the key go on.
    EXPECT_EQ(cancel_drag_on_escape(r.state), EscapeOutcome::Ignored);
    EXPECT_FALSE(r.settle(rows));
}

TEST(Reorder, PressWhileGlidingIsIgnoredAndTheClickStaysSuppressed) {
    const RowBounds rows = rows_at({100, 130, 160, 190});
    Rig r;
    r.frame(rows);
    r.press(0, {20, 110});
    drag_pointer_moved(r.state, {20, 200}, r.now);
    r.frame(rows);
    drag_pointer_released(r.state);
    // The refusal must leave the running glide as it is: taking the press would replace the
    // dragged row and lose the pending move.
    EXPECT_FALSE(arm_drag(r.state, DragList::Projects, 0, 2, {20, 170}, r.now));
    EXPECT_EQ(r.state.drag->from, 0u);
    EXPECT_TRUE(r.state.suppress_click);
    r.settle(rows);
    EXPECT_TRUE(arm_drag(r.state, DragList::Projects, 0, 2, {20, 170}, r.now));
    EXPECT_FALSE(r.state.suppress_click);
}

TEST(Reorder, GhostFollowsThePointerWithinTheList) {
    const RowBounds rows = rows_at({100, 130, 160, 190});
    // The ghost's top is the pointer less the grab of 10, so 150 gives 140. Its middle is held
    // inside the list: far below, the top stops at 290 - 14 = 276, far above at 90 - 14 = 76. It
    // is placed directly, hence the zero velocity.
    struct Case {
        float y;
        float ghost;
    } cases[] = {{150, 140}, {1000, kList.bottom() - 14}, {-500, kList.top() - 14}};
    for (const Case& c : cases) {
        Rig r;
        r.frame(rows);
        r.press(0, {20, 110});
        drag_pointer_moved(r.state, {20, 130}, r.now);
        drag_pointer_moved(r.state, {20, c.y}, r.now);
        r.frame(rows);
        EXPECT_EQ(r.state.drag->ghost.position, c.ghost) << c.y;
        EXPECT_EQ(r.state.drag->ghost.velocity, 0);
    }
}

TEST(Reorder, EdgeScrollAimsTwelvePixelsTimesTheFactor) {
    const RowBounds rows = rows_at({100, 130, 160, 190});
    // The factor grows over the 24 px zone to 1 at the list's edge and no further. 12 px inside
    // the top gives -0.5, so 50 - 0.5 * 12 = 44; 40 px past it gives -1 and 38. The aim is held
    // between 0 and max, so a list already at that end keeps its spring seated.
    struct Case {
        float pointer_y, distance, max;
        std::optional<float> aim;  // the spring's target, nothing when it stays seated
    } cases[] = {
        {kList.top() + 12, 50, 100, 44},        // factor -0.5
        {kList.top() + 12, 0, 100, std::nullopt},  // already at the top
        {kList.top() - 40, 50, 100, 38},        // factor -1
        {kList.bottom() - 12, 50, 100, 56},     // factor 0.5
        {kList.bottom() - 12, 100, 100, std::nullopt},
        {kList.bottom() - 12, 0, 0, std::nullopt},  // nothing to scroll
        {150, 50, 100, std::nullopt},           // middle
    };
    for (const Case& c : cases) {
        Rig r;
        r.in.scroll_distance = c.distance;
        r.in.scroll_max = c.max;
        r.frame(rows);
        r.press(0, {20, 110});
        drag_pointer_moved(r.state, {20, 130}, r.now);
        drag_pointer_moved(r.state, {20, c.pointer_y}, r.now);
        r.frame(rows);  // seats the spring at the distance
        r.now += 16ms;
        const StepOutput out = r.frame(rows);
        ASSERT_TRUE(r.state.scroll_spring);
        if (c.aim) {
            EXPECT_FLOAT_EQ(r.state.scroll_spring->target, *c.aim) << c.pointer_y;
            EXPECT_TRUE(out.wants_frame);
            ASSERT_TRUE(out.scroll_to);
            EXPECT_GE(*out.scroll_to, 0);
            EXPECT_LE(*out.scroll_to, c.max);
        } else {
            EXPECT_EQ(r.state.scroll_spring->target, c.distance) << c.pointer_y;
            EXPECT_FALSE(out.scroll_to);
            EXPECT_FALSE(out.wants_frame);
        }
    }
}

TEST(Reorder, EdgeScrollComesToRestAtTheEnd) {
    const RowBounds rows = rows_at({100, 130, 160, 190});
    Rig r;
    r.in.scroll_distance = 90;
    r.in.scroll_max = 100;
    r.frame(rows);
    r.press(0, {20, 110});
    drag_pointer_moved(r.state, {20, 130}, r.now);
    drag_pointer_moved(r.state, {20, kList.bottom() + 5}, r.now);
    int frames = 0;
    for (; frames < 500; ++frames) {
        r.now += 16ms;
        const StepOutput out = r.frame(rows);
        // Feeds the new distance back in as the next frame's input. Past the bottom the factor is
        // 1, so 90 would aim at 102 and is held at 100.
        if (out.scroll_to) r.in.scroll_distance = *out.scroll_to;
        EXPECT_LE(r.in.scroll_distance, 100);
        // The frame that seats the spring has to ask for another already, or the scroll would stop
        // at 90.
        if (!out.wants_frame) break;
    }
    EXPECT_LT(frames, 500);
    EXPECT_EQ(r.in.scroll_distance, 100);
}

TEST(Reorder, ADragWhoseRowIsGoneEnds) {
    const RowBounds rows = rows_at({100, 130, 160, 190}, DragList::Terminals);
    // A terminal drag lasts while its project is the active one and its index is below the slot
    // count: row 2 with 2 slots left is gone.
    struct Case {
        const char* what;
        std::size_t projects;
        std::optional<std::size_t> active;
        std::size_t slots;
        bool ends;
    } cases[] = {
        {"unchanged", 4, 0, 4, false},
        {"another project active", 4, 1, 4, true},
        {"no project active", 4, std::nullopt, 4, true},
        {"slot closed", 4, 0, 2, true},
    };
    for (const Case& c : cases) {
        Rig r;
        r.frame(rows);
        ASSERT_TRUE(arm_drag(r.state, DragList::Terminals, 0, 2, {20, 170}, r.now));
        drag_pointer_moved(r.state, {20, 190}, r.now);
        r.in.projects = c.projects;
        r.in.active = c.active;
        r.in.active_slots = c.slots;
        r.frame(rows);
        EXPECT_EQ(!r.state.drag.has_value(), c.ends) << c.what;
    }
    Rig r;
    r.frame(rows_at({100, 130, 160, 190}));
    r.press(3, {20, 200});
    // Row 3 has no place among 3 projects, and a press that has not started moving ends too.
    r.in.projects = 3;
    r.frame(rows_at({100, 130, 160}));
    EXPECT_FALSE(r.state.drag);
}

TEST(Reorder, ReducedMotionAppliesInTheFirstRenderAfterTheRelease) {
    const RowBounds rows = rows_at({100, 130, 160, 190});
    Rig r;
    r.in.reduced = true;
    r.frame(rows);
    r.press(0, {20, 110});
    drag_pointer_moved(r.state, {20, 190}, r.now);
    r.frame(rows);
    drag_pointer_released(r.state);
    // No time has passed since the release, so the move comes out without a glide.
    const StepOutput out = r.frame(rows);
    ASSERT_TRUE(out.apply);
    EXPECT_EQ(out.apply->to, 2u);
    EXPECT_FALSE(r.state.drag);
}

TEST(Reorder, ProjectMovesThatNoLongerFit) {
    EXPECT_EQ(fit_project_move(0, 2, 4), (std::pair<std::size_t, std::size_t>{0, 2}));
    EXPECT_EQ(fit_project_move(0, 5, 3), (std::pair<std::size_t, std::size_t>{0, 2}));
    EXPECT_FALSE(fit_project_move(4, 0, 3));
    EXPECT_FALSE(fit_project_move(2, 7, 3));  // clamped onto itself
    EXPECT_FALSE(fit_project_move(0, 0, 0));
}

TEST(RailItem, ShiftTargets) {
    const RowBounds rows = rows_at({0, 30, 60, 90});
    // A place is 30 px, 28 of row and 2 of gap. Down from 0 to 2, the dragged row shifts two
    // places, 60, and rows 1 and 2 close up by -30; up from 3 to 1 the signs turn round. A 0 is a
    // real target, whereas nothing means the row gets no spring.
    struct Case {
        const char* what;
        std::size_t from, target;
        DragPhase phase;
        bool reduced;
        std::vector<std::optional<float>> shifts;
    } cases[] = {
        {"down", 0, 2, DragPhase::Dragging, false, {60, -30, -30, 0}},
        {"up", 3, 1, DragPhase::Dragging, false, {0, 30, 30, -60}},
        {"in place", 2, 2, DragPhase::Dropping, false, {0, 0, 0, 0}},
        {"pressed", 0, 2, DragPhase::Pressed, false, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"reduced", 0, 2, DragPhase::Dragging, true, {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {"target unmeasured", 0, 6, DragPhase::Dragging, false, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ReorderState s;
        s.measured = rows;
        RailDrag d;
        d.from = c.from;
        d.target = c.target;
        d.phase = c.phase;
        s.drag = d;
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(row_shift_target(s, DragList::Projects, 0, i, c.reduced), c.shifts[i]) << c.what << " row " << i;
    }
}

TEST(RailItem, OnlyTheDraggedListShifts) {
    ReorderState s;
    s.measured = rows_at({0, 30, 60, 90}, DragList::Terminals);
    RailDrag d;
    d.list = DragList::Terminals;
    d.project = 2;
    d.from = 0;
    d.target = 2;
    d.phase = DragPhase::Dragging;
    s.drag = d;
    // The project has to match as well as the list, since terminals of different projects share
    // the same indexes.
    EXPECT_EQ(row_shift_target(s, DragList::Terminals, 2, 0, false), 60.0f);
    EXPECT_FALSE(row_shift_target(s, DragList::Terminals, 1, 0, false));
    EXPECT_FALSE(row_shift_target(s, DragList::Projects, 0, 0, false));
    bool frame = false;
    EXPECT_EQ(step_row_shift(s, DragList::Projects, 0, 0, ui::Instant{1s}, false, frame), 0);
    EXPECT_TRUE(s.row_springs.empty());
    // Row 1 has to make room, aiming at -30. Its first step seats the spring at 0, so the row does
    // not jump, and asks for a frame; 16 ms later it has begun to move up.
    EXPECT_EQ(step_row_shift(s, DragList::Terminals, 2, 1, ui::Instant{1s}, false, frame), 0);
    EXPECT_TRUE(frame);
    EXPECT_LT(step_row_shift(s, DragList::Terminals, 2, 1, ui::Instant{1s + 16ms}, false, frame), 0);
}

}  // namespace
}  // namespace switcher
