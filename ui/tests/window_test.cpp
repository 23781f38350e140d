/*
 * Checks a window's frame cycle: when it asks for a frame, which views it renders again, what
 * state it keeps between frames, and where input and deferred jobs fit in. Small views record what
 * happens to them, and the tests read the records back through their entities. The usual course is
 * to insert a view, draw, change an entity and notify, then draw again and compare render counts
 * or the scene. Time is moved by hand on a fake clock, so frame times are exact; a wake that is
 * due later also needs the app's foreground queue to be run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/window/window.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;

// A critically damped spring, stepped with the time since its last step.
struct TestSpring {
    // Starts as the time the state was made, so the first step has dt 0 and leaves the spring
    // where it is.
    Instant last;
    float position = 0, velocity = 0, target = 0;
    // Returns the new position; asks for frames while moving.
    float step(float to, Instant now, Window& w) {
        const float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        const float omega = 65.95f;
        // This is the exact solution for the elapsed time, not an approximation by small steps, so
        // the result does not depend on how the time was cut into frames. From rest, a step of
        // 16.67 ms gives omega * dt of about 1.1, and e * (1 + 1.1) leaves about 0.70 of the
        // distance.
        const float x = position - target, e = std::exp(-omega * dt);
        const float nx = e * (x * (1 + omega * dt) + velocity * dt);
        velocity = e * (velocity * (1 - omega * dt) - omega * omega * x * dt);
        position = nx + target;
        // Set after the move, because the time that has just passed belongs to the old target. The
        // frame that first sees a new target therefore still returns the old position and starts
        // the motion for the next one.
        target = to;
        // Tested against the new target, and on speed as well as distance, so that a spring
        // rushing through its target is not taken for one at rest. Snapping to the exact value
        // lets a test compare with ==, and returning without a request is what ends the run of
        // frames.
        if (std::abs(position - target) < 1e-3f && std::abs(velocity) < 0.066f) {
            position = target, velocity = 0;
            return position;
        }
        w.request_animation_frame();
        return position;
    }
};

// One entry goes into seen for each render that draws the knob, which makes the spring's path
// readable from outside.
struct Knob : View<Knob> {
    bool on = false;
    bool shown = true;
    std::vector<float> seen;
    AnyElement render(Window& w, Context<Knob>& cx) {
        auto root = div().size_full();
        // Leaves before element_state is called, so in this frame nothing touches the state stored
        // under "knob".
        if (!shown) return root;
        const Instant now = cx.app().now();
        // The lambda runs only when there is no state under this id yet. The result must be bound
        // as a reference: stepping a copy would lose the motion at the end of each render.
        auto& spring = w.element_state<TestSpring>("knob", [&] { return TestSpring{now}; });
        seen.push_back(spring.step(on ? 1.0f : 0.0f, now, w));
        return std::move(root).child(div().id("knob").w(20).h(20));
    }
};

// The clock is declared before the app that is built on it, so it is constructed first and
// destroyed last.
struct WindowTest : ::testing::Test {
    base::FakeClock clock;
    App app{clock, 1};
};

TEST_F(WindowTest, SpringStateSurvivesFramesAndIsDroppedWhenNotDrawn) {
    auto knob = app.insert_entity(Knob{});
    Window w(app, {{200, 100}}, knob);
    int wakes = 0;
    w.on_frame_requested([&] { ++wakes; });
    w.draw();
    EXPECT_FALSE(w.needs_frame());
    EXPECT_EQ(wakes, 0);  // nothing moves: no frame is asked for

    knob.update(app, [](Knob& k, Context<Knob>& cx) {
        k.on = true;
        cx.notify();
    });
    EXPECT_TRUE(w.needs_frame());
    EXPECT_EQ(wakes, 1);
    int frames = 0;
    // The limit of 100 ends the loop when a spring never comes to rest; the checks below then fail
    // instead of the test hanging.
    while (w.needs_frame() && frames < 100) {
        clock.advance_ns(16'666'667);
        w.draw();
        ++frames;
    }
    const auto& seen = knob.read(app).seen;
    EXPECT_EQ(seen.back(), 1.0f);
    // The notify gave the first wake and every frame but the last asks for one more: 1 + (frames -
    // 1).
    EXPECT_EQ(wakes, frames);  // one request per frame while the spring moved
    // The first frame still returns 0. After nine more steps the distance left is about (1 + 9.9)
    // * e^-9.9, or 0.0006, which is under the limit of 0.001, so the count is 10.
    EXPECT_GT(frames, 5);   // it moved over several frames...
    EXPECT_LT(frames, 30);  // ...and came to rest
    for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);  // one state, not a fresh one per frame

    // One frame without the element drops its state; drawn again, it starts afresh at rest.
    knob.update(app, [](Knob& k, Context<Knob>& cx) {
        k.shown = false;
        // Turned off while hidden, so the next drawing has target 0. A state that had survived
        // would still stand at 1 and show up in seen.
        k.on = false;
        cx.notify();
    });
    w.draw();
    knob.update(app, [](Knob& k, Context<Knob>& cx) {
        k.shown = true;
        k.seen.clear();
        cx.notify();
    });
    w.draw();
    EXPECT_EQ(knob.read(app).seen, (std::vector<float>{0.0f}));
    EXPECT_FALSE(w.needs_frame());
}

struct Model {
    int value = 0;
};

// Reading the model through the render's own context is what ties this view to it; Shell merely
// holds the entity that does so.
struct Reader : View<Reader> {
    Entity<Model> model;
    AnyElement render(Window&, Context<Reader>& cx) {
        return div().child(fmt::format("{}", model.read(cx).value));
    }
};
struct Bystander : View<Bystander> {
    AnyElement render(Window&, Context<Bystander>&) { return div().w(10).h(10); }
};
struct Shell : View<Shell> {
    Entity<Reader> reader;
    Entity<Bystander> bystander;
    AnyElement render(Window&, Context<Shell>&) { return div().flex_col().child(view(reader)).child(view(bystander)); }
};

TEST_F(WindowTest, NotifyRerendersOnlyTheViewsThatReadTheEntity) {
    auto model = app.insert_entity(Model{});
    // The empty braces initialise the View base, which comes before the members in aggregate
    // initialisation.
    auto reader = app.insert_entity(Reader{{}, model});
    auto bystander = app.insert_entity(Bystander{});
    auto shell = app.insert_entity(Shell{{}, reader, bystander});
    Window w(app, {{300, 200}}, shell);
    w.draw();
    EXPECT_EQ(w.render_count(shell.id()), 1u);
    EXPECT_EQ(w.render_count(reader.id()), 1u);

    w.draw();  // nothing changed: nothing renders
    EXPECT_EQ(w.render_count(reader.id()), 1u);
    EXPECT_EQ(w.render_count(shell.id()), 1u);

    model.update(app, [](Model& m, Context<Model>& cx) {
        m.value = 7;
        cx.notify();
    });
    EXPECT_TRUE(w.needs_frame());
    w.draw();
    EXPECT_EQ(w.render_count(reader.id()), 2u);
    EXPECT_EQ(w.render_count(shell.id()), 1u);
    EXPECT_EQ(w.render_count(bystander.id()), 1u);
    // The cached parts are still painted.
    EXPECT_GE(w.scene().count<MonochromeSprite>(), 1u);
}

// A field that draws its own focus ring, beside another focusable part of the page.
struct Field : View<Field> {
    FocusHandle focus;
    AnyElement render(Window& w, Context<Field>&) {
        // Asking is_focused while rendering makes the view depend on the focus. Page below passes
        // a handle to track_focus without asking, and is not rendered again.
        return div().id("field").track_focus(focus).w(50).h(20).child(focus.is_focused(w) ? "focused" : "idle");
    }
};
struct Page : View<Page> {
    Entity<Field> field;
    Entity<Bystander> bystander;
    FocusHandle other;
    AnyElement render(Window&, Context<Page>&) {
        return div().flex_col().child(view(field)).child(view(bystander)).child(div().id("other").track_focus(other).w(50).h(20));
    }
};

TEST_F(WindowTest, AViewThatDrawsTheFocusIsBuiltAgainWhenTheFocusMoves) {
    auto field = app.insert_entity(Field{});
    auto bystander = app.insert_entity(Bystander{});
    auto page = app.insert_entity(Page{{}, field, bystander, {}});
    Window w(app, {{300, 200}}, page);
    field.read(app).focus.focus(w);
    w.draw();
    const auto field_renders = w.render_count(field.id());
    page.read(app).other.focus(w);  // the keys go elsewhere now: the field must stop drawing its ring
    w.draw();
    EXPECT_EQ(w.render_count(field.id()), field_renders + 1);
    EXPECT_EQ(w.render_count(bystander.id()), 1u);  // it never looked at the focus
    EXPECT_EQ(w.render_count(page.id()), 1u);
    w.blur();
    w.draw();
    // The focus goes from the other part to nothing, so the field is idle before and after, yet it
    // is rendered again: the dependence is on the focus moving, not on this handle's own answer.
    EXPECT_EQ(w.render_count(field.id()), field_renders + 2);
    EXPECT_EQ(w.render_count(bystander.id()), 1u);
}

// The child's type and content never change here, so a second render of it can only come from how
// it is mounted.
struct Host : View<Host> {
    Entity<Bystander> child;
    bool fresh = false;
    AnyElement render(Window&, Context<Host>&) { return div().flex_col().child(view(child).fresh(fresh)); }
};

TEST_F(WindowTest, AnEmbeddedViewIsReusedAcrossItsParentsRendersUnlessMountedFresh) {
    auto child = app.insert_entity(Bystander{});
    auto host = app.insert_entity(Host{{}, child});
    Window w(app, {{300, 200}}, host);
    w.draw();
    ASSERT_EQ(w.render_count(child.id()), 1u);
    for (int i = 0; i < 5; ++i) {
        host.update(app, [](Host&, Context<Host>& cx) { cx.notify(); });
        w.draw();
    }
    // The first draw and the five in the loop.
    EXPECT_EQ(w.render_count(host.id()), 6u);
    EXPECT_EQ(w.render_count(child.id()), 1u);
    // Fresh: rendered in every frame that draws it, also when only the parent changed.
    host.update(app, [](Host& h, Context<Host>& cx) {
        h.fresh = true;
        cx.notify();
    });
    w.draw();
    w.refresh();
    w.draw();
    // One from the first draw, one when the host turned fresh on, and one for the frame forced by
    // refresh, in which no entity was notified.
    EXPECT_EQ(w.render_count(child.id()), 3u);
}

struct Clicky : View<Clicky> {
    int clicks = 0;
    std::vector<bool> hovers;
    AnyElement render(Window&, Context<Clicky>& cx) {
        return div().size_full().child(div()
                                           .id("button")
                                           .w(100)
                                           .h(40)
                                           .bg(rgb(0x111111))
                                           .hover([](StyleEdit s) { s.bg(rgb(0x222222)); })
                                           .active([](StyleEdit s) { s.bg(rgb(0x333333)); })
                                           .cursor(Cursor::PointingHand)
                                           .on_hover(cx.listener([](Clicky& self, const bool& h, Window&, Context<Clicky>&) {
                                               // Does not notify, so a repaint on hover has to come
                                               // from the window itself.
                                               self.hovers.push_back(h);
                                           }))
                                           .on_click(cx.listener([](Clicky& self, const ClickEvent&, Window&, Context<Clicky>& cx) {
                                               ++self.clicks;
                                               cx.notify();
                                           })));
    }
};

TEST_F(WindowTest, HoverPressAndClickGoThroughHitboxes) {
    auto view = app.insert_entity(Clicky{});
    Window w(app, {{300, 200}}, view);
    w.draw();
    // The button is the only element with a background, so the last quad is its fill. The scene is
    // asked anew at each call because a draw replaces its contents.
    auto fill = [&] { return w.scene().all<Quad>().back()->fill.color; };
    EXPECT_EQ(fill(), rgb(0x111111));

    w.mouse_move({50, 20});
    EXPECT_TRUE(w.needs_frame());
    w.draw();
    EXPECT_EQ(fill(), rgb(0x222222));
    EXPECT_EQ(w.cursor(), Cursor::PointingHand);

    w.mouse_down({50, 20});
    w.draw();
    // The pointer is both over the button and pressing it; the active style wins over the hover
    // style.
    EXPECT_EQ(fill(), rgb(0x333333));
    w.mouse_up({50, 20});
    w.draw();  // re-rendered after the click notified: hover still follows the element by id
    EXPECT_EQ(view.read(app).clicks, 1);
    EXPECT_EQ(fill(), rgb(0x222222));

    w.mouse_down({50, 20});
    w.mouse_up({250, 150});  // released elsewhere: no click
    EXPECT_EQ(view.read(app).clicks, 1);
    w.mouse_move({250, 150});
    // One entry for entering and one for leaving: the press, the release and the render in
    // between, all at the same point, add none.
    EXPECT_EQ(view.read(app).hovers, (std::vector<bool>{true, false}));
}

struct Fader : View<Fader> {
    std::vector<float> opacities;
    AnyElement render(Window&, Context<Fader>&) {
        // The callback gets the progress from 0 to 1 and returns the element to draw. It records
        // through the view itself, which the app keeps in place while the window draws.
        return div().child(with_animation(div().w(10).h(10).bg(rgb(0xff0000)), "fade", Animation{100ms, true, {}},
                                          [this](Div d, float p) {
                                              opacities.push_back(p);
                                              return std::move(d).opacity(p);
                                          }));
    }
};

TEST_F(WindowTest, TimedAnimationRunsOnceThenStopsAskingForFrames) {
    auto fader = app.insert_entity(Fader{});
    Window w(app, {{100, 100}}, fader);
    w.draw();
    EXPECT_TRUE(w.needs_frame());
    clock.advance_ms(50);
    w.draw();
    clock.advance_ms(60);
    w.draw();
    EXPECT_FALSE(w.needs_frame());
    // Progress is elapsed time over duration: 0, then 50 / 100, then 110 / 100 held at 1. The
    // frame that reaches 1 asks for no other.
    EXPECT_EQ(fader.read(app).opacities, (std::vector<float>{0.0f, 0.5f, 1.0f}));
}

TEST_F(WindowTest, DeferRunsOnTheNextTurnOnlyWhileTheWindowLives) {
    auto view = app.insert_entity(Bystander{});
    int ran = 0;
    {
        // The inner scope destroys the window while its second job is still queued; ran lives
        // outside, so the count can be checked afterwards.
        Window w(app, {{10, 10}}, view);
        w.defer([&](Window&, App&) { ++ran; });
        EXPECT_EQ(ran, 0);
        app.foreground().run_until_idle();
        EXPECT_EQ(ran, 1);
        w.defer([&](Window&, App&) { ++ran; });
    }
    app.foreground().run_until_idle();
    EXPECT_EQ(ran, 1);
}

// A game beside a prompt: the game asks for a frame every time it is drawn and draws by the
// time; the prompt shows what was typed.
struct Ticker : View<Ticker> {
    std::vector<Instant> renders;
    AnyElement render(Window& w, Context<Ticker>& cx) {
        renders.push_back(cx.app().now());
        // Asks without any condition, so a gap between two renders is the window's doing and not
        // the view's.
        w.request_animation_frame();
        return div().w(10).h(10);
    }
};
struct Typed : View<Typed> {
    Entity<Model> model;
    std::vector<Instant> renders;
    AnyElement render(Window&, Context<Typed>& cx) {
        renders.push_back(cx.app().now());
        return div().child(fmt::format("{}", model.read(cx).value));
    }
};
struct Desk : View<Desk> {
    Entity<Ticker> ticker;
    Entity<Typed> typed;
    AnyElement render(Window&, Context<Desk>&) { return div().flex_col().child(view(ticker)).child(view(typed)); }
};

TEST_F(WindowTest, AFrameForInputLeavesTheAnimationsAsTheyWereForAMoment) {
    auto model = app.insert_entity(Model{});
    auto ticker = app.insert_entity(Ticker{});
    auto typed = app.insert_entity(Typed{{}, model, {}});
    auto desk = app.insert_entity(Desk{{}, ticker, typed});
    Window w(app, {{200, 100}}, desk);
    w.set_input_first(true);
    int wakes = 0;
    w.on_frame_requested([&] { ++wakes; });
    // Does what typing does to a window: the key marks the moment of input, and the model's change
    // makes the prompt, not the game, need a render.
    auto type = [&] {
        w.key_down(*Keystroke::parse("a"));
        model.update(app, [](Model& m, Context<Model>& cx) {
            ++m.value;
            cx.notify();
        });
    };
    auto renders = [&] { return ticker.read(app).renders.size(); };
    w.draw();
    clock.advance_ms(16);
    w.draw();
    ASSERT_EQ(renders(), 2u);
    // The draws so far were at 0 and 16 ms, so this is 16.
    const Instant moved = ticker.read(app).renders.back();

    // A key 5 ms later: its frame draws the prompt at the time the game was last drawn, and the
    // game is not drawn again; no frame is asked for the game alone until the moment is over.
    clock.advance_ms(5);
    type();
    ASSERT_TRUE(w.needs_frame());
    w.draw();
    EXPECT_EQ(renders(), 2u);
    // The app's time during this frame is held at 16 ms although the clock says 21, so whatever is
    // drawn beside the resting game agrees with it.
    EXPECT_EQ(typed.read(app).renders.back(), moved);
    EXPECT_FALSE(w.needs_frame());
    const int before = wakes;
    // The rest lasts 24 ms from the key at 21 ms. At 44 ms nothing may wake the window; one more
    // millisecond, at 45, must.
    clock.advance_ms(23);
    app.foreground().run_ready();
    EXPECT_EQ(wakes, before);
    clock.advance_ms(1);
    app.foreground().run_ready();
    EXPECT_EQ(wakes, before + 1);
    ASSERT_TRUE(w.needs_frame());
    w.draw();
    EXPECT_EQ(renders(), 3u);
    // Once the rest is over, a frame sees the real time again.
    EXPECT_EQ(ticker.read(app).renders.back(), app.foreground().now());

    // Keys every 10 ms for a second hold the game back, but it is drawn at least every 100 ms.
    const std::size_t from = renders();
    for (int i = 0; i < 100; ++i) {
        // A key every 10 ms never leaves the 24 ms of quiet that ends a rest, so only the upper
        // limit lets the game be drawn.
        clock.advance_ms(10);
        type();
        app.foreground().run_ready();
        if (w.needs_frame()) w.draw();
    }
    const auto& times = ticker.read(app).renders;
    ASSERT_GT(times.size(), from + 8);
    // Starts at from, so the gap back to the last draw before the typing is checked too.
    for (std::size_t i = from; i < times.size(); ++i) EXPECT_LE(times[i] - times[i - 1], std::chrono::milliseconds(100));
}

TEST_F(WindowTest, WhileInputComesAnAnimationFrameIsFollowedByAsLongARest) {
    auto ticker = app.insert_entity(Ticker{});
    Window w(app, {{200, 100}}, ticker);
    w.set_input_first(true);
    // Each frame takes 20 ms to reach the screen; between them the time goes by a millisecond
    // at a go, as the host's timer would wake the window.
    auto frame = [&] {
        w.draw();
        clock.advance_ms(20);
        // Reports the frame as finished; the time since the draw is its cost, 20 ms here.
        w.frame_done();
    };
    auto run = [&](int ms, bool typing) {
        // Counts turns of the loop. A turn spends 1 ms waiting or 20 ms on a frame, so more time
        // passes on the clock than the argument says, and a key comes every 90 turns.
        for (int t = 0; t < ms; ++t) {
            if (typing && t % 90 == 0) w.key_down(*Keystroke::parse("a"));
            app.foreground().run_ready();
            if (w.needs_frame()) frame();
            else clock.advance_ms(1);
        }
    };
    auto gaps = [&](std::size_t from) {
        const auto& r = ticker.read(app).renders;
        std::vector<std::int64_t> out;
        // Starts one past from, which leaves out the gap that reaches back into the phase before.
        for (std::size_t i = from + 1; i < r.size(); ++i)
            out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(r[i] - r[i - 1]).count());
        return out;
    };
    frame();
    const std::size_t typed = ticker.read(app).renders.size();
    run(1000, true);
    const std::vector<std::int64_t> while_typing = gaps(typed);
    ASSERT_GT(while_typing.size(), 15u);
    for (std::int64_t g : while_typing) {
        // 20 ms for the frame and as long again for the rest after it. The upper bound is the same
        // limit of 100 ms that holds while keys keep coming.
        EXPECT_GE(g, 40);
        EXPECT_LE(g, 100);
    }
    // A second after the last key the animations run back to back again.
    run(1100, false);
    const std::size_t resting = ticker.read(app).renders.size();
    run(200, false);
    // No rest is left: the next frame starts as soon as the last has taken its 20 ms.
    for (std::int64_t g : gaps(resting)) EXPECT_EQ(g, 20);
}

TEST_F(WindowTest, AFrameAskedForBeforeTheRestBeganIsLeftOutAndAskedForAgainAfterIt) {
    auto ticker = app.insert_entity(Ticker{});
    Window w(app, {{200, 100}}, ticker);
    w.set_input_first(true);
    int wakes = 0;
    w.on_frame_requested([&] { ++wakes; });
    w.draw();
    // No time passed since the draw, so this frame costs nothing and adds no rest of its own.
    w.frame_done();
    w.key_down(*Keystroke::parse("a"));
    // Exactly the rest that follows a key, so the animation may be drawn again at 24 ms.
    clock.advance_ms(24);
    app.foreground().run_ready();
    ASSERT_TRUE(w.frame_still_wanted());
    // The animation frame asks for the next one as it ends, before its cost is known.
    w.draw();
    const int asked = wakes;
    clock.advance_ms(20);
    w.frame_done();
    // The frame ran from 24 to 44 ms, so the rest lasts until 64. The request made during the draw
    // is still there, but it is not to be acted on yet.
    EXPECT_FALSE(w.frame_still_wanted());
    // At 63 ms there is still no wake; the millisecond after it brings exactly one.
    clock.advance_ms(19);
    app.foreground().run_ready();
    EXPECT_EQ(wakes, asked);
    clock.advance_ms(1);
    app.foreground().run_ready();
    EXPECT_EQ(wakes, asked + 1);
    EXPECT_TRUE(w.frame_still_wanted());
}

TEST_F(WindowTest, WithoutInputFirstAnimationsNeverWait) {
    auto ticker = app.insert_entity(Ticker{});
    Window w(app, {{200, 100}}, ticker);
    w.draw();
    w.key_down(*Keystroke::parse("a"));
    // The clock has not moved since the key, so the ticker's request counts at once.
    EXPECT_TRUE(w.needs_frame());
    w.draw();
    EXPECT_EQ(ticker.read(app).renders.size(), 2u);
}

TEST_F(WindowTest, AnAnimationTheInputStartsDoesNotWait) {
    auto knob = app.insert_entity(Knob{});
    Window w(app, {{200, 100}}, knob);
    w.set_input_first(true);
    w.draw();
    w.key_down(*Keystroke::parse("a"));
    knob.update(app, [](Knob& k, Context<Knob>& cx) {
        k.on = true;
        cx.notify();
    });
    w.draw();
    clock.advance_ms(6);
    // Only 6 ms after the key, well inside the 24 ms a running animation would wait. The knob was
    // at rest when the key came, so its motion is the answer to the input and goes on.
    EXPECT_TRUE(w.needs_frame());
    w.draw();
    EXPECT_EQ(knob.read(app).seen.size(), 3u);
}

// Lays its bar out by the room its canvas measured in the frame before, handed on a turn later,
// as a page that gives a panel its room does.
struct Measuring : View<Measuring> {
    // Shared with the canvas callback, which writes it after render has returned; the next render
    // reads it.
    std::shared_ptr<float> room = std::make_shared<float>(0);
    AnyElement render(Window&, Context<Measuring>& cx) {
        auto measure = canvas(
            [room = room, weak = cx.weak_entity()](Bounds b, Window& w, App&) {
                // Ends the cycle. Without it each frame would defer a notify, which would ask for
                // another frame, without end.
                if (*room == b.size.width) return;
                *room = b.size.width;
                // Deferred because the frame being built has already used the old value. The weak
                // handle keeps the job from holding the view alive.
                w.defer([weak](Window&, App& app) { weak.update(app, [](Measuring&, Context<Measuring>& c) { c.notify(); }); });
            },
            [](Bounds, Window&, PaintContext&) {});
        // Taken out of the flow and stretched over the root, so it measures the window's width
        // without moving the bar.
        measure.absolute().top(px(0)).left(px(0)).size_full();
        return div().relative_position().size_full().child(AnyElement(std::move(measure))).child(div().w(*room / 2).h(10).bg(black()));
    }
};

// The bar is the only thing with a background, so the first quad is the bar. The result is -1 when
// there is none, which no width can equal.
float bar_width(const Window& w) {
    for (const auto& p : w.scene().primitives())
        if (const auto* q = std::get_if<Quad>(&p.data)) return q->bounds.size.width;
    return -1;
}

TEST_F(WindowTest, SettledDrawAtANewSizeLaysOutWithWhatTheFrameMeasured) {
    auto view = app.insert_entity(Measuring{});
    Window w(app, {{200, 100}}, view);
    w.draw_settled();
    // The first pass measures 200 while the bar is still laid out for 0; the settled draw runs the
    // deferred notify and draws again with 200 / 2.
    EXPECT_EQ(bar_width(w), 100);
    EXPECT_FALSE(w.needs_frame());
    const auto renders = w.render_count(view.id());

    // Two sizes before a frame: one frame, laid out for the last, with nothing left over.
    w.resize({300, 100});
    w.resize({360, 100});
    w.draw_settled();
    EXPECT_EQ(bar_width(w), 180);
    // The bar is right for 360, so this one render came after the canvas had measured that width.
    // The resize by itself did not render the view.
    EXPECT_EQ(w.render_count(view.id()), renders + 1);
    EXPECT_FALSE(w.needs_frame());
    app.foreground().run_until_idle();
    EXPECT_FALSE(w.needs_frame());

    // A plain draw shows the old room until the next turn.
    w.resize({240, 100});
    w.draw();
    // Half of the 360 measured before; the new 240 is stored during this draw and used after the
    // next turn.
    EXPECT_EQ(bar_width(w), 180);
    app.foreground().run_until_idle();
    EXPECT_TRUE(w.needs_frame());
    w.draw_settled();
    EXPECT_EQ(bar_width(w), 120);

    // At a size drawn before, what was deferred waits for its turn; at a new size too, when it
    // was deferred before the frame.
    int ran = 0;
    w.defer([&](Window&, App&) { ++ran; });
    w.draw_settled();
    EXPECT_EQ(ran, 0);
    w.resize({280, 100});
    w.draw_settled();
    EXPECT_EQ(bar_width(w), 140);
    // The job was queued before the frame began, so settling runs what the frame itself deferred
    // and leaves this one alone.
    EXPECT_EQ(ran, 0);
    app.foreground().run_until_idle();
    EXPECT_EQ(ran, 1);
}

TEST_F(WindowTest, DeferredJobsRunOnceInOrderAndTheirOwnDefersWaitForTheNextTurn) {
    auto view = app.insert_entity(Bystander{});
    Window w(app, {{10, 10}}, view);
    std::vector<int> ran;
    // With an empty queue the result is false; it is true when jobs were run.
    EXPECT_FALSE(w.run_deferred());
    w.defer([&](Window& win, App&) {
        ran.push_back(1);
        win.defer([&](Window&, App&) { ran.push_back(3); });
    });
    w.defer([&](Window&, App&) { ran.push_back(2); });
    EXPECT_TRUE(w.run_deferred());
    // Job 3 was added while job 1 ran and is not part of this batch. Otherwise a job that defers
    // itself would keep run_deferred from returning.
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    app.foreground().run_until_idle();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    // A further turn finds nothing, so jobs already run were taken off the queue.
    app.foreground().run_until_idle();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(WindowTest, CanvasPaintsIntoItsBoundsWithMasksAndMeshes) {
    struct Painter : View<Painter> {
        std::shared_ptr<const Mesh> mesh;
        Bounds got;
        AnyElement render(Window&, Context<Painter>&) {
            // Runs during paint, after render has returned, and writes the bounds into the view
            // for the test to read.
            return div().p(10).child(canvas([this](Bounds b, Window&, PaintContext& p) {
                                         got = b;
                                         p.with_mask({b, {}}, [&] {
                                             // The quad goes first so that the mesh is the last
                                             // primitive, which the checks rely on.
                                             p.quad(b, rgb(0x00ff00));
                                             p.mesh(mesh, Transform2D::translation(b.left(), b.top()), 0.5f);
                                         });
                                     }).w(50).h(30));
        }
    };
    // One triangle: three corners, a colour for each, and the order in which to join them. The
    // corners are near the origin, so the translation above is what brings them to the canvas.
    auto mesh = Mesh::create({{0, 0}, {1, 0}, {0, 1}}, std::vector<Mesh::Color>(3, {1, 1, 1, 1}), {0, 1, 2});
    ASSERT_TRUE(mesh.has_value());
    auto painter = app.insert_entity(Painter{{}, *mesh, {}});
    Window w(app, {{200, 100}}, painter);
    w.draw();
    // The padding of 10 moves the canvas to (10, 10), and its own size is kept.
    EXPECT_EQ(painter.read(app).got, (Bounds{{10, 10}, {50, 30}}));
    ASSERT_EQ(w.scene().count<MeshPrimitive>(), 1u);
    const Primitive& last = w.scene().primitives().back();
    EXPECT_EQ(last.mask.bounds, (Bounds{{10, 10}, {50, 30}}));
    EXPECT_EQ(std::get<MeshPrimitive>(last.data).transform.tx, 10);
}

}  // namespace
}  // namespace ui
