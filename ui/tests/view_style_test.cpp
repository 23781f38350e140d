// Listener methods, typed events, conditional builders, scoped frame state and the phase checks.
#include <gtest/gtest.h>

#include "ui/window/window.hpp"

namespace ui {
namespace {

struct Ping {
    int n;
};
struct Pong {};

struct Pinger : EventEmitter<Ping> {};
struct Quiet {};

// The requires-expression turns "does this call compile" into a bool, so an event the entity does
// not declare gives false instead of stopping the build. That works as long as the restriction
// stands in the signature of emit, where substitution can fail; an error raised inside its body
// would still be a hard one.
template <class V, class E>
concept CanEmit = requires(Context<V>& cx, E e) { cx.emit(std::move(e)); };
template <class V, class E, class O>
concept CanSubscribe = requires(Context<V>& cx, const Entity<O>& other) {
    // cx has a type that depends on V, so the word "template" is needed for the angle bracket to
    // open an argument list.
    cx.template subscribe<E>(other, [](V&, const E&, Context<V>&) {});
};
template <class V, class M>
concept CanListen = requires(Context<V>& cx, M m) { cx.listener(m); };

struct Panel;
// Used for the type of its member pointer alone; no Other is ever created.
struct Other {
    void poke(const ClickEvent&, Window&, Context<Other>&) {}
};

static_assert(CanEmit<Pinger, Ping>);
static_assert(!CanEmit<Pinger, Pong>, "an entity emits only the events it declares");
static_assert(!CanEmit<Quiet, Ping>);
static_assert(CanSubscribe<Quiet, Ping, Pinger>);
static_assert(!CanSubscribe<Quiet, Pong, Pinger>, "a subscription to an event nobody sends does not compile");
static_assert(CanListen<Other, decltype(&Other::poke)>);
static_assert(!CanListen<Quiet, decltype(&Other::poke)>, "a listener method belongs to the entity's own type");

// The button takes y 0 to 40 and the two rows 20 each below it, so row 0 spans 40 to 60 and row 1
// spans 60 to 80. Clicks in the tests aim at these numbers.
struct Panel : View<Panel>, EventEmitter<Ping> {
    int clicks = 0;
    std::vector<std::size_t> picked;
    bool open = false;
    std::optional<std::string> note;

    void click(const ClickEvent&, Window&, Context<Panel>& cx) {
        ++clicks;
        // Sent after the increment, so the first click carries 1 and the second 2.
        cx.emit(Ping{clicks});
        cx.notify();
    }
    // The row is bound when the view renders and the event arrives later, so bound arguments come
    // first in the parameter list.
    void pick(std::size_t row, const ClickEvent&, Window&, Context<Panel>& cx) {
        picked.push_back(row);
        cx.notify();
    }

    AnyElement render(Window&, Context<Panel>& cx) {
        auto rows = div().flex_col();
        // The index goes into the id, which keeps the two rows distinct elements, and into the
        // listener, which hands it to pick.
        for (std::size_t i = 0; i < 2; ++i) rows.child(div().id(ElementId("row", i)).h(20).on_click(cx.listener(&Panel::pick, i)));
        return div()
            .size_full()
            .flex_col()
            .child(div().id("button").h(40).on_click(cx.listener(&Panel::click)))
            .child(std::move(rows))
            .when(open, [](Div& d) { d.child(div().h(10).bg(black())); })
            .when_some(note, [](Div& d, const std::string& text) { d.child(text); });
    }
};

struct Listener {
    std::vector<int> heard;
    // Kept beside the vector it feeds, because replacing or dropping the handle ends the
    // listening.
    Subscription sub;
};

TEST(ViewStyle, ListenerMethodsBoundArgumentsAndTypedEvents) {
    base::FakeClock clock;
    App app{clock, 1};
    auto panel = app.insert_entity(Panel{});
    auto listener = app.new_entity<Listener>([&](Context<Listener>& cx) {
        Listener l;
        l.sub = cx.subscribe<Ping>(panel, [](Listener& self, const Ping& p, Context<Listener>&) { self.heard.push_back(p.n); });
        return l;
    });
    Window w(app, {{200, 200}}, panel);
    w.draw();
    w.click({10, 10});
    w.click({10, 10});
    w.click({10, 65});  // the second row
    EXPECT_EQ(panel.read(app).clicks, 2);
    EXPECT_EQ(panel.read(app).picked, std::vector<std::size_t>{1});
    // Nothing runs the foreground queue between the clicks and this check, so an event must have
    // reached its subscriber by the time click returns.
    EXPECT_EQ(listener.read(app).heard, (std::vector<int>{1, 2}));
}

TEST(ViewStyle, WhenAndWhenSomeAddChildrenOnlyWhenTheyHold) {
    base::FakeClock clock;
    App app{clock, 1};
    auto panel = app.insert_entity(Panel{});
    Window w(app, {{200, 200}}, panel);
    w.draw();
    const auto quads = w.scene().all<Quad>().size();
    const auto sprites = w.scene().all<MonochromeSprite>().size();
    panel.update(app, [](Panel& p, Context<Panel>& cx) {
        p.note = "hi";
        cx.notify();
    });
    w.draw();
    EXPECT_GT(w.scene().all<MonochromeSprite>().size(), sprites);  // the note's text
    panel.update(app, [](Panel& p, Context<Panel>& cx) {
        p.open = true;
        cx.notify();
    });
    w.draw();
    // The baseline was taken before the note was set, so this also requires that the note's text
    // adds no quad.
    EXPECT_EQ(w.scene().all<Quad>().size(), quads + 1);  // the extra box
}

// Lets a test run code inside a chosen phase: in_render during layout, the other two from the
// canvas callbacks. Unset hooks are skipped, since calling an empty std::function throws.
struct Probe : View<Probe> {
    std::function<void(Window&)> in_render;
    std::function<void(Window&)> in_prepaint, in_paint;
    AnyElement render(Window& w, Context<Probe>&) {
        if (in_render) in_render(w);
        // Copies, so the canvas callbacks own their hooks and need no pointer back to the view.
        auto pre = in_prepaint, paint = in_paint;
        return div().size_full().child(canvas([pre](Bounds, Window& cw, App&) { if (pre) pre(cw); },
                                              [paint](Bounds, Window& cw, PaintContext&) { if (paint) paint(cw); })
                                           .size_full());
    }
};

TEST(ViewStyle, ScopedStateIsRestoredAndMasksFollowThePhase) {
    base::FakeClock clock;
    App app{clock, 1};
    Probe probe;
    std::vector<Window::DrawPhase> phases;
    float size_inside = 0, size_after = 0;
    probe.in_render = [&](Window& w) {
        phases.push_back(w.phase());
        TextStyleRefinement r;
        r.size = 31;
        w.with_text_style(r, [&] { size_inside = w.text_style().size; });
        size_after = w.text_style().size;
        // Element state under an id path, then the same id at the root: two different states.
        int& a = w.with_element_id("outer", [&]() -> int& { return w.element_state<int>("x", [] { return 1; }); });
        int& b = w.element_state<int>("x", [] { return 2; });
        EXPECT_NE(&a, &b);
        // Read after b was made: adding a state must leave references to earlier ones valid.
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 2);
    };
    probe.in_prepaint = [&](Window& w) {
        phases.push_back(w.phase());
        // An empty body is enough, as the point is that opening a mask here does not abort;
        // PhaseChecks expects the same call to abort in layout.
        w.with_content_mask(ContentMask{{{0, 0}, {5, 5}}, {}}, [] {});
    };
    probe.in_paint = [&](Window& w) {
        phases.push_back(w.phase());
        // The quad is larger than the mask, and the scene is expected to store the 5 by 5 mask
        // with the primitive.
        w.with_content_mask(ContentMask{{{0, 0}, {5, 5}}, {}}, [&] { w.paint().quad({{0, 0}, {50, 50}}, Fill(black())); });
    };
    auto view = app.insert_entity(std::move(probe));
    Window w(app, {{100, 100}}, view);
    w.draw();
    // Comparing the whole vector also shows that one draw enters each hook once.
    EXPECT_EQ(phases, (std::vector{Window::DrawPhase::Layout, Window::DrawPhase::Prepaint, Window::DrawPhase::Paint}));
    EXPECT_EQ(w.phase(), Window::DrawPhase::None);
    EXPECT_EQ(size_inside, 31);
    EXPECT_NE(size_after, 31);
    ASSERT_FALSE(w.scene().primitives().empty());
    EXPECT_EQ(w.scene().primitives().back().mask.bounds, (Bounds{{0, 0}, {5, 5}}));
}

TEST(ViewStyleDeathTest, PhaseChecks) {
    // In this style the child process starts the test binary afresh instead of going on from a
    // bare fork, which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // App, window and draw are all built inside the lambda, so they come to life in the child
    // process that is expected to die.
    auto draw_with = [](auto set) {
        base::FakeClock clock;
        App app{clock, 1};
        Probe probe;
        set(probe);
        auto view = app.insert_entity(std::move(probe));
        Window w(app, {{100, 100}}, view);
        w.draw();
    };
    EXPECT_DEATH(draw_with([](Probe& p) {
                     p.in_paint = [](Window& w) { w.insert_scroll_target({}, [](const ScrollWheelEvent&, Window&, App&) { return false; }); };
                 }),
                 "insert_scroll_target belongs in prepaint, called in paint");
    // The null element is not meant to be used: the phase check has to stop the call first.
    EXPECT_DEATH(draw_with([](Probe& p) { p.in_render = [](Window& w) { w.defer_draw(nullptr, {}, 0); }; }),
                 "defer_draw belongs in prepaint, called in layout");
    EXPECT_DEATH(draw_with([](Probe& p) {
                     p.in_prepaint = [](Window& w) { w.handle_input(FocusHandle(), nullptr); };
                 }),
                 "handle_input belongs in paint, called in prepaint");
    EXPECT_DEATH(draw_with([](Probe& p) { p.in_render = [](Window& w) { w.with_content_mask({}, [] {}); }; }),
                 "a content mask outside prepaint and paint");
}

struct Anonymous : View<Anonymous> {
    AnyElement render(Window&, Context<Anonymous>&) {
        return div().size_full().on_click([](const ClickEvent&, Window&, App&) {});
    }
};

TEST(ViewStyleDeathTest, ClickableDivWithoutIdInDebugBuilds) {
#ifdef NDEBUG
    // With NDEBUG defined the test reports itself as skipped, so such a run does not count it as
    // passed.
    GTEST_SKIP() << "checked in debug builds";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto draw = [] {
        base::FakeClock clock;
        App app{clock, 1};
        auto view = app.insert_entity(Anonymous{});
        Window w(app, {{100, 100}}, view);
        w.draw();
    };
    EXPECT_DEATH(draw(), "an element with click listeners needs an id");
#endif
}

}  // namespace
}  // namespace ui
