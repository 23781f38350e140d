/*
 * Sends pointer events to a Window and checks which listeners run, in what order and with what
 * data. The tests hand show a closure that builds the element tree; show opens a new window on it
 * and draws once, so that the events have a laid-out frame to hit. Listeners write to the
 * fixture's log or to locals of the test, which the expectations read along with the quads of the
 * last drawn frame. Time comes from a fake clock, so click intervals are exact.
 */
#include <gtest/gtest.h>

#include "ui/overlay/overlay.hpp"
#include "ui/window/window.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;

// The tree is rebuilt by calling build at each render, so a test changes what is shown by changing
// the locals its closure captured by reference and asking for a new render.
struct Scene : View<Scene> {
    std::function<AnyElement(Window&)> build;
    AnyElement render(Window& w, Context<Scene>&) { return build(w); }
};

// Member order matters: members are destroyed last to first, so the window goes before the app and
// the clock it was built on.
struct MouseTest : ::testing::Test {
    base::FakeClock clock;
    App app{clock, 1};
    std::vector<std::string> log;
    std::unique_ptr<Window> window;

    void show(std::function<AnyElement(Window&)> build, Size size = {400, 300}) {
        window = std::make_unique<Window>(app, WindowOptions{size}, app.insert_entity(Scene{{}, std::move(build)}));
        window->draw();
    }
    // The event parameter is generic, so one helper serves presses, releases, moves and clicks.
    // The text is copied into the lambda because the listener runs after this call has returned.
    auto note(std::string s) {
        return [this, s](const auto&, Window&, App&) { log.push_back(s); };
    }
};

// outer (0,0 200x200) > inner (50,50 100x100)
AnyElement nested(MouseTest& t, bool stop_in_inner_capture, bool stop_in_inner_bubble) {
    // Point (60, 60) lies in both boxes, (10, 10) in the outer one alone. The two flags are copied
    // into the inner listeners, which run after this function has returned.
    return div()
        .id("outer")
        .w(200)
        .h(200)
        .capture_mouse_down(MouseButton::Left, t.note("outer capture"))
        .on_mouse_down(MouseButton::Left, t.note("outer bubble"))
        .child(div()
                   .id("inner")
                   .ml(50)
                   .mt(50)
                   .w(100)
                   .h(100)
                   .capture_mouse_down(MouseButton::Left,
                                       [&t, stop_in_inner_capture](const MouseDownEvent&, Window& w, App&) {
                                           t.log.push_back("inner capture");
                                           if (stop_in_inner_capture) w.stop_propagation();
                                       })
                   .on_mouse_down(MouseButton::Left, [&t, stop_in_inner_bubble](const MouseDownEvent&, Window& w, App&) {
                       t.log.push_back("inner bubble");
                       if (stop_in_inner_bubble) w.stop_propagation();
                   }));
}

TEST_F(MouseTest, CaptureRunsRootFirstBubbleTargetFirstAndStopEndsEither) {
    struct Case {
        bool stop_capture, stop_bubble;
        std::vector<std::string> expected;
    };
    // Stopping in capture drops everything after it, the bubble phase included, so the second case
    // ends at two entries. Stopping in the inner bubble listener drops just the outer bubble.
    const Case cases[] = {
        {false, false, {"outer capture", "inner capture", "inner bubble", "outer bubble"}},
        {true, false, {"outer capture", "inner capture"}},
        {false, true, {"outer capture", "inner capture", "inner bubble"}},
    };
    for (const Case& c : cases) {
        log.clear();
        show([&](Window&) { return nested(*this, c.stop_capture, c.stop_bubble); });
        window->mouse_down({60, 60});
        EXPECT_EQ(log, c.expected);
    }
    // Outside the inner box only the outer hears it.
    log.clear();
    // This is still the window of the last case, whose inner bubble listener stops the press. That
    // listener is not reached here, so the outer bubble entry appears.
    window->mouse_down({10, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"outer capture", "outer bubble"}));
}

TEST_F(MouseTest, ClickCountsGrowWithinTheDoubleClickTimeAndDistance) {
    std::vector<int> counts;
    show([&](Window&) {
        return div().id("box").w(100).h(100).on_click([&](const ClickEvent& e, Window&, App&) { counts.push_back(e.down.click_count); });
    });
    // The counts, traced: 1 at first; 100 ms later and a pixel off gives 2; the same again gives
    // 3; after 600 ms it is 1; the last click comes in time but about 40 pixels away, so 1 again.
    window->click({10, 10});
    clock.advance_ms(100);
    window->click({11, 10});
    clock.advance_ms(100);
    window->click({12, 11});
    clock.advance_ms(600);  // too late: a new count
    window->click({12, 11});
    clock.advance_ms(100);
    window->click({40, 40});  // too far
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 1, 1}));
}

// The platform's press times decide when both presses carry one: a busy program that handles the
// second press of a double click late still sees a double click, and a slow one stays two clicks.
TEST_F(MouseTest, ClickCountsGoByThePlatformsPressTimes) {
    std::vector<int> counts;
    show([&](Window&) {
        return div().id("box").w(100).h(100).on_click([&](const ClickEvent& e, Window&, App&) { counts.push_back(e.down.click_count); });
    });
    auto press = [&](std::uint64_t at_ms) {
        window->mouse_down({10, 10}, MouseButton::Left, {}, at_ms);
        window->mouse_up({10, 10});
    };
    // By platform time the presses are 100 ms and then 700 ms apart, by the clock 900 ms and then
    // 10 ms. The counts 1, 2, 1 follow the platform; the clock would have given the opposite. The
    // last click falls back to the clock, 100 ms on, and counts 2.
    press(5'000);
    clock.advance_ms(900);  // handled late
    press(5'100);
    clock.advance_ms(10);
    press(5'800);  // handled at once, but pressed too late
    clock.advance_ms(100);
    window->click({10, 10});  // no platform time: the program's clock
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(MouseTest, RightButtonAndAReleaseElsewhereMakeNoLeftClick) {
    int left = 0, right = 0;
    show([&](Window&) {
        return div()
            .w(300)
            .h(100)
            .flex_row()
            .child(div().id("a").w(100).h(100).on_click([&](const ClickEvent& e, Window&, App&) {
                (e.down.button == MouseButton::Right ? right : left)++;
            }))
            .child(div().id("b").w(100).h(100).on_click([](const ClickEvent&, Window&, App&) {}));
    });
    window->click({10, 10}, MouseButton::Right);
    EXPECT_EQ(right, 1);
    // Pressed on a, released on b, which spans x from 100 to 200. A click needs both ends on the
    // same element.
    window->mouse_down({10, 10});
    window->mouse_up({150, 10});
    EXPECT_EQ(left, 0);
}

TEST_F(MouseTest, HoverEnterLeaveAndHoverGroups) {
    std::vector<bool> hovers;
    show([&](Window&) {
        return div()
            .flex_row()
            .child(div()
                       .id("card")
                       .group("card")
                       .w(100)
                       .h(100)
                       .on_hover([&](const bool& h, Window&, App&) { hovers.push_back(h); })
                       .child(div().id("badge").w(10).h(10).bg(black()).group_hover("card", [](auto s) { s.bg(white()); })))
            .child(div().id("other").w(100).h(100).on_click([](const ClickEvent&, Window&, App&) {}));
    });
    // Finds the badge by its width of 10, which no other element here has. It reads the last drawn
    // frame, so each move below needs a draw before the fill is checked.
    auto badge_fill = [&] {
        for (const Quad* q : window->scene().all<Quad>())
            if (q->bounds.size.width == 10) return q->fill;
        return Fill{};
    };
    EXPECT_EQ(badge_fill(), Fill(black()));
    window->mouse_move({50, 50});
    window->draw();
    EXPECT_EQ(badge_fill(), Fill(white()));  // the pointer is over the group, not the badge
    window->mouse_move({150, 50});
    window->draw();
    EXPECT_EQ(badge_fill(), Fill(black()));
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
}

// The pointer stays put while what lies under it changes: a cover closing, a row moving away.
TEST_F(MouseTest, HoverFollowsTheLayoutUnderAStillPointer) {
    bool covered = true, shifted = false;
    std::vector<bool> hovers;
    show([&](Window&) {
        Div page = div().size_full().child(div()
                                               .id("row")
                                               .mt(shifted ? 100.0f : 0.0f)
                                               .w(100)
                                               .h(50)
                                               .on_hover([&](const bool& h, Window&, App&) { hovers.push_back(h); }));
        // Added after the row, so the cover lies on top of it; being absolute, it leaves the row
        // where it was.
        if (covered) page = std::move(page).child(div().absolute().top(0).left(0).w(200).h(200).block_mouse());
        return page;
    });
    window->mouse_move({20, 20});
    window->draw();
    EXPECT_TRUE(hovers.empty());  // under the cover
    // No pointer event follows from here on. refresh_all makes the closure run again with the new
    // flag, and the draw works out anew what lies under (20, 20).
    covered = false;
    window->refresh_all();
    window->draw();
    EXPECT_EQ(hovers, (std::vector<bool>{true}));
    shifted = true;
    window->refresh_all();
    window->draw();
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
    // Nothing changed under the pointer: nobody is told again.
    window->refresh_all();
    window->draw();
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
}

TEST_F(MouseTest, PressOutsideReachesOnlyElementsNotUnderThePointer) {
    show([&](Window&) {
        return div()
            .flex_row()
            .child(div().id("menu").w(100).h(100).on_mouse_down_out(note("menu out")))
            .child(div().id("side").w(100).h(100).on_mouse_down_out(note("side out capture"), DispatchPhase::Capture));
    });
    window->mouse_down({50, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"side out capture"}));
    log.clear();
    // This point is outside both boxes. side comes later in the tree but listens in the capture
    // phase, so it is told before menu.
    window->mouse_down({350, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"side out capture", "menu out"}));
}

TEST_F(MouseTest, WindowWideListersHearEverythingForOneFrame) {
    int moves = 0, ups = 0;
    bool listen = true;
    // The listeners are registered while rendering and last for that frame, so a view that wants
    // to go on hearing must register them at each render. The point (300, 200) is far outside the
    // element, so no hit on it is needed.
    show([&](Window& w) {
        if (listen) {
            w.on_window_mouse_move([&](const MouseMoveEvent&, Window&, App&) { ++moves; });
            w.on_window_mouse_up([&](const MouseUpEvent&, Window&, App&) { ++ups; });
        }
        return div().w(10).h(10);
    });
    window->mouse_move({300, 200});
    window->mouse_up({300, 200});
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(ups, 1);
    listen = false;
    // Without the notify the view would have no reason to render again; the new frame registers
    // nothing, so moves stays at 1.
    app.notify(window->root_view().id());
    window->draw();
    window->mouse_move({301, 200});
    EXPECT_EQ(moves, 1);
}

TEST_F(MouseTest, CaptureWindowListenersRunBeforeTheElementsAndTheClick) {
    show([&](Window& w) {
        w.on_window_mouse_move(note("window move"));
        w.on_window_mouse_up(note("window up"));
        w.on_window_mouse_move(note("window move capture"), DispatchPhase::Capture);
        w.on_window_mouse_up(note("window up capture"), DispatchPhase::Capture);
        return div()
            .id("button")
            .w(100)
            .h(100)
            .capture_mouse_move(note("element move capture"))
            .capture_mouse_up(MouseButton::Left, note("element up capture"))
            .on_mouse_up(MouseButton::Left, note("element up"))
            .on_click(note("click"));
    });
    // Nothing listens for the press, so the log opens with the move. Window listeners enclose the
    // element's: first in capture, last in bubble. The click follows the whole release, and 2
    // pixels of movement do not spoil it.
    window->mouse_down({50, 50});
    window->mouse_move({52, 50});
    window->mouse_up({52, 50});
    EXPECT_EQ(log, (std::vector<std::string>{"window move capture", "element move capture", "window move",
                                             "window up capture", "element up capture", "element up", "window up",
                                             "click"}));
}

struct Row {
    int index;
};

// Rows are 40 high, so y 10 is row 0 and y 90 is row 2. Results pair receiver and payload as i *
// 10 + index: 20 means that row 2 got row 0.
TEST_F(MouseTest, DragCarriesItsPayloadToMoveListenersAndTheDropTarget) {
    std::vector<int> moved, dropped;
    int clicks = 0;
    show([&](Window&) {
        auto root = div().flex_col();
        for (int i = 0; i < 3; ++i)
            root.child(div()
                           .id(ElementId("row", i))
                           .w(200)
                           .h(40)
                           .on_click([&](const ClickEvent&, Window&, App&) { ++clicks; })
                           .on_drag(Row{i}, [](const Row& r, Point, Window&, App&) { return div().w(50).h(10).bg(black()).child(std::to_string(r.index)); })
                           .on_drag_move<Row>([&, i](const DragMoveEvent<Row>& e, Window&, App&) {
                               // Counts the row under the pointer alone, so the result holds
                               // however many rows are told of the move.
                               if (e.bounds.contains(e.position)) moved.push_back(i * 10 + e.payload.index);
                           })
                           .on_drop<Row>([&, i](const Row& r, Window&, App&) { dropped.push_back(i * 10 + r.index); }));
        return AnyElement(std::move(root));
    });
    window->mouse_down({10, 10});
    window->mouse_move({11, 11}, MouseButton::Left, {});  // under the threshold
    EXPECT_FALSE(window->has_active_drag());
    // 80 pixels down passes the threshold. The single 20 in moved at the end covers this move, the
    // redraw and the release together.
    window->mouse_move({10, 90}, MouseButton::Left, {});
    ASSERT_TRUE(window->has_active_drag());
    EXPECT_EQ(std::any_cast<Row>(*window->active_drag()).index, 0);
    window->draw();
    // The preview is drawn at the pointer, above the rows.
    bool preview = false;
    for (const Quad* q : window->scene().all<Quad>()) preview |= q->bounds.size.width == 50 && q->bounds.origin.y >= 90;
    EXPECT_TRUE(preview);
    window->mouse_up({10, 90});
    EXPECT_EQ(moved, (std::vector<int>{20}));
    EXPECT_EQ(dropped, (std::vector<int>{20}));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(window->has_active_drag());
}

TEST_F(MouseTest, CursorOfTheHoveredElement) {
    show([&](Window&) { return div().w(100).h(100).cursor(Cursor::IBeam); });
    window->mouse_move({5, 5});
    window->draw();
    EXPECT_EQ(window->cursor(), Cursor::IBeam);
    // Outside the box nothing asks for a cursor, and cursor() is then empty rather than a default
    // shape.
    window->mouse_move({205, 5});
    window->draw();
    EXPECT_FALSE(window->cursor());
}

// A scroller with a clickable row (0,0 200x100) that notes "row" and its hover, with `cover`
// laid over it.
AnyElement page_under(MouseTest& t, ScrollHandle& below, bool& hovered, Div cover) {
    // The cover comes after the scroller and is absolute, so it lies on top without moving the
    // page. The row of 20 and the filler of 300 overflow the height of 100; flex_none keeps them
    // from being shrunk to fit, which would leave nothing to scroll.
    return div()
        .relative_position()
        .w(200)
        .h(100)
        .child(div()
                   .id("below")
                   .flex_col()
                   .track_scroll(below)
                   .overflow_y_scroll()
                   .size_full()
                   .child(div()
                              .id("row")
                              .flex_none()
                              .h(20)
                              .w_full()
                              .on_hover([&hovered](const bool& h, Window&, App&) { hovered = h; })
                              .on_click(t.note("row")))
                   .child(div().flex_none().h(300).w(10)))
        .child(std::move(cover).absolute().top(0).left(0));
}

TEST_F(MouseTest, ABlockingElementKeepsPressesHoverAndWheelFromWhatLiesBeneath) {
    // The page under a blocking cover of its left half, which holds a scroller of its own.
    ScrollHandle below, inside;
    bool hovered = false;
    show([&](Window&) {
        return page_under(*this, below, hovered,
                          div().w(100).h(100).block_mouse().child(div().id("inside").flex_col().track_scroll(inside).overflow_y_scroll().w(50).h(100).child(
                              div().flex_none().h(300).w(10))));
    });
    // Scrolling down by 30 makes the offset -30. The draw comes first so that the offsets read
    // next belong to the new frame.
    auto wheel = [&](Point p) {
        window->scroll_wheel(p, ScrollDelta::pixels({0, -30}));
        window->draw();
    };
    // Over the cover: no click, no hover, no scroll beneath.
    window->mouse_move({75, 10});
    // x 75 is on the cover but beside its scroller, which is 50 wide, so the wheel below finds
    // nothing to scroll and must not fall through to the page.
    window->click({75, 10});
    window->draw();
    EXPECT_FALSE(hovered);
    EXPECT_TRUE(log.empty());
    wheel({75, 10});
    EXPECT_EQ(below.offset().y, 0);
    // The cover's own scroller still scrolls.
    wheel({25, 10});
    EXPECT_EQ(inside.offset().y, -30);
    EXPECT_EQ(below.offset().y, 0);
    // Beside the cover everything reaches the page.
    window->mouse_move({150, 10});
    window->click({150, 10});
    window->draw();
    EXPECT_TRUE(hovered);
    EXPECT_EQ(log, std::vector<std::string>{"row"});
    wheel({150, 10});
    EXPECT_EQ(below.offset().y, -30);
}

TEST_F(MouseTest, AnInertCoverAndWhatItHoldsOrDefersLetThePointerThrough) {
    // The same page under a cover that would take everything, but is inert: its button, its
    // scroller and a popover it defers all stay out of the way.
    ScrollHandle below, inside;
    bool hovered = false;
    show([&](Window&) {
        return page_under(*this, below, hovered,
                          div()
                              .size_full()
                              .inert()
                              .block_mouse()
                              .on_mouse_down(MouseButton::Left, note("cover"))
                              .child(div().id("button").w(50).h(20).on_click(note("button")))
                              .child(div().id("inside").flex_col().track_scroll(inside).overflow_y_scroll().w(50).h(60).child(
                                  div().flex_none().h(300).w(10)))
                              .child(deferred(div().id("popover").absolute().top(0).left(100).w(80).h(20).on_click(note("popover")))));
    });
    // The first point lies over the cover's button, the second over the deferred popover at x 100
    // to 180; both are within the row's height of 20. An entry from the cover, button or popover
    // would show up in the log.
    for (Point p : {Point{25, 10}, Point{150, 10}}) {
        log.clear();
        window->mouse_move(p);
        window->click(p);
        window->draw();
        EXPECT_TRUE(hovered) << p.x;
        EXPECT_EQ(log, std::vector<std::string>{"row"}) << p.x;
        // Reset, and the pointer moved below the row, so that the next round has to see a fresh
        // enter.
        hovered = false;
        window->mouse_move({25, 90});
        window->draw();
    }
    window->scroll_wheel({25, 30}, ScrollDelta::pixels({0, -30}));
    window->draw();
    EXPECT_EQ(below.offset().y, -30);
    EXPECT_EQ(inside.offset().y, 0);
}

}  // namespace
}  // namespace ui
