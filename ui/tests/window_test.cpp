#include <gtest/gtest.h>

#include <cmath>

#include "ui/window/window.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;

// A critically damped spring, stepped with the time since its last step.
struct TestSpring {
    Instant last;
    float position = 0, velocity = 0, target = 0;
    // Returns the new position; asks for frames while moving.
    float step(float to, Instant now, Window& w) {
        const float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        const float omega = 65.95f;
        const float x = position - target, e = std::exp(-omega * dt);
        const float nx = e * (x * (1 + omega * dt) + velocity * dt);
        velocity = e * (velocity * (1 - omega * dt) - omega * omega * x * dt);
        position = nx + target;
        target = to;
        if (std::abs(position - target) < 1e-3f && std::abs(velocity) < 0.066f) {
            position = target, velocity = 0;
            return position;
        }
        w.request_animation_frame();
        return position;
    }
};

struct Knob : View<Knob> {
    bool on = false;
    bool shown = true;
    std::vector<float> seen;
    AnyElement render(Window& w, Context<Knob>& cx) {
        auto root = div().size_full();
        if (!shown) return root;
        const Instant now = cx.app().now();
        auto& spring = w.element_state<TestSpring>("knob", [&] { return TestSpring{now}; });
        seen.push_back(spring.step(on ? 1.0f : 0.0f, now, w));
        return std::move(root).child(div().id("knob").w(20).h(20));
    }
};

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
    while (w.needs_frame() && frames < 100) {
        clock.advance_ns(16'666'667);
        w.draw();
        ++frames;
    }
    const auto& seen = knob.read(app).seen;
    EXPECT_EQ(seen.back(), 1.0f);
    EXPECT_EQ(wakes, frames);  // one request per frame while the spring moved
    EXPECT_GT(frames, 5);   // it moved over several frames...
    EXPECT_LT(frames, 30);  // ...and came to rest
    for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);  // one state, not a fresh one per frame

    // One frame without the element drops its state; drawn again, it starts afresh at rest.
    knob.update(app, [](Knob& k, Context<Knob>& cx) {
        k.shown = false;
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
    EXPECT_EQ(w.render_count(field.id()), field_renders + 2);
    EXPECT_EQ(w.render_count(bystander.id()), 1u);
}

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
    auto fill = [&] { return w.scene().all<Quad>().back()->fill.color; };
    EXPECT_EQ(fill(), rgb(0x111111));

    w.mouse_move({50, 20});
    EXPECT_TRUE(w.needs_frame());
    w.draw();
    EXPECT_EQ(fill(), rgb(0x222222));
    EXPECT_EQ(w.cursor(), Cursor::PointingHand);

    w.mouse_down({50, 20});
    w.draw();
    EXPECT_EQ(fill(), rgb(0x333333));
    w.mouse_up({50, 20});
    w.draw();  // re-rendered after the click notified: hover still follows the element by id
    EXPECT_EQ(view.read(app).clicks, 1);
    EXPECT_EQ(fill(), rgb(0x222222));

    w.mouse_down({50, 20});
    w.mouse_up({250, 150});  // released elsewhere: no click
    EXPECT_EQ(view.read(app).clicks, 1);
    w.mouse_move({250, 150});
    EXPECT_EQ(view.read(app).hovers, (std::vector<bool>{true, false}));
}

struct Fader : View<Fader> {
    std::vector<float> opacities;
    AnyElement render(Window&, Context<Fader>&) {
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
    EXPECT_EQ(fader.read(app).opacities, (std::vector<float>{0.0f, 0.5f, 1.0f}));
}

TEST_F(WindowTest, DeferRunsOnTheNextTurnOnlyWhileTheWindowLives) {
    auto view = app.insert_entity(Bystander{});
    int ran = 0;
    {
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

// Lays its bar out by the room its canvas measured in the frame before, handed on a turn later,
// as a page that gives a panel its room does.
struct Measuring : View<Measuring> {
    std::shared_ptr<float> room = std::make_shared<float>(0);
    AnyElement render(Window&, Context<Measuring>& cx) {
        auto measure = canvas(
            [room = room, weak = cx.weak_entity()](Bounds b, Window& w, App&) {
                if (*room == b.size.width) return;
                *room = b.size.width;
                w.defer([weak](Window&, App& app) { weak.update(app, [](Measuring&, Context<Measuring>& c) { c.notify(); }); });
            },
            [](Bounds, Window&, PaintContext&) {});
        measure.absolute().top(px(0)).left(px(0)).size_full();
        return div().relative_position().size_full().child(AnyElement(std::move(measure))).child(div().w(*room / 2).h(10).bg(black()));
    }
};

float bar_width(const Window& w) {
    for (const auto& p : w.scene().primitives())
        if (const auto* q = std::get_if<Quad>(&p.data)) return q->bounds.size.width;
    return -1;
}

TEST_F(WindowTest, SettledDrawAtANewSizeLaysOutWithWhatTheFrameMeasured) {
    auto view = app.insert_entity(Measuring{});
    Window w(app, {{200, 100}}, view);
    w.draw_settled();
    EXPECT_EQ(bar_width(w), 100);
    EXPECT_FALSE(w.needs_frame());
    const auto renders = w.render_count(view.id());

    // Two sizes before a frame: one frame, laid out for the last, with nothing left over.
    w.resize({300, 100});
    w.resize({360, 100});
    w.draw_settled();
    EXPECT_EQ(bar_width(w), 180);
    EXPECT_EQ(w.render_count(view.id()), renders + 1);
    EXPECT_FALSE(w.needs_frame());
    app.foreground().run_until_idle();
    EXPECT_FALSE(w.needs_frame());

    // A plain draw shows the old room until the next turn.
    w.resize({240, 100});
    w.draw();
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
    EXPECT_EQ(ran, 0);
    app.foreground().run_until_idle();
    EXPECT_EQ(ran, 1);
}

TEST_F(WindowTest, DeferredJobsRunOnceInOrderAndTheirOwnDefersWaitForTheNextTurn) {
    auto view = app.insert_entity(Bystander{});
    Window w(app, {{10, 10}}, view);
    std::vector<int> ran;
    EXPECT_FALSE(w.run_deferred());
    w.defer([&](Window& win, App&) {
        ran.push_back(1);
        win.defer([&](Window&, App&) { ran.push_back(3); });
    });
    w.defer([&](Window&, App&) { ran.push_back(2); });
    EXPECT_TRUE(w.run_deferred());
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    app.foreground().run_until_idle();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    app.foreground().run_until_idle();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST_F(WindowTest, CanvasPaintsIntoItsBoundsWithMasksAndMeshes) {
    struct Painter : View<Painter> {
        std::shared_ptr<const Mesh> mesh;
        Bounds got;
        AnyElement render(Window&, Context<Painter>&) {
            return div().p(10).child(canvas([this](Bounds b, Window&, PaintContext& p) {
                                         got = b;
                                         p.with_mask({b, {}}, [&] {
                                             p.quad(b, rgb(0x00ff00));
                                             p.mesh(mesh, Transform2D::translation(b.left(), b.top()), 0.5f);
                                         });
                                     }).w(50).h(30));
        }
    };
    auto mesh = Mesh::create({{0, 0}, {1, 0}, {0, 1}}, std::vector<Mesh::Color>(3, {1, 1, 1, 1}), {0, 1, 2});
    ASSERT_TRUE(mesh.has_value());
    auto painter = app.insert_entity(Painter{{}, *mesh, {}});
    Window w(app, {{200, 100}}, painter);
    w.draw();
    EXPECT_EQ(painter.read(app).got, (Bounds{{10, 10}, {50, 30}}));
    ASSERT_EQ(w.scene().count<MeshPrimitive>(), 1u);
    const Primitive& last = w.scene().primitives().back();
    EXPECT_EQ(last.mask.bounds, (Bounds{{10, 10}, {50, 30}}));
    EXPECT_EQ(std::get<MeshPrimitive>(last.data).transform.tx, 10);
}


// ---- split frames: a change drawn while an animation frame is pending ----

// A change of its own: a bar whose length is the value, in a box that may widen (moving what
// follows it) or fade (opening an opacity group ahead of the spinner's).
struct Echo : View<Echo> {
    int value = 0;
    bool wide = false;
    AnyElement render(Window&, Context<Echo>&) {
        auto box = div().w(wide ? 80 : 50).h(10).child(div().w(static_cast<float>(value + 1)).h(10).bg(rgb(0x0000ff)));
        if (value % 2) box.opacity(0.9f);
        return box;
    }
};

// Animates by the clock alone: one mark placed when it renders, one when it paints.
struct Spinner : View<Spinner> {
    AnyElement render(Window&, Context<Spinner>& cx) {
        const float at = static_cast<float>(cx.app().clock().now_ms() % 40);
        return div().w(60).h(20).opacity(0.5f).child(canvas([at](Bounds b, Window& w, PaintContext& p) {
                                                        p.quad(Bounds{{b.left() + at, b.top()}, {4, 4}}, rgb(0xff0000));
                                                        const auto now = static_cast<float>(w.app().clock().now_ms() % 40);
                                                        p.quad(Bounds{{b.left() + now, b.top() + 10}, {6, 6}}, rgb(0x00ff00));
                                                        p.request_animation_frame();
                                                    }).size_full());
    }
};

struct Side : View<Side> {
    Entity<Echo> echo;
    Entity<Spinner> spinner;
    AnyElement render(Window&, Context<Side>&) { return div().flex_row().child(view(echo)).child(view(spinner)); }
};

// The quads of a frame in paint order, with the opacity they are drawn at.
std::vector<std::pair<Bounds, float>> quads_of(const Scene& scene) {
    std::vector<std::pair<Bounds, float>> out;
    for (const Primitive& p : scene.primitives())
        if (const auto* q = std::get_if<Quad>(&p.data)) {
            float opacity = 1;
            for (std::uint32_t g = p.group; g != 0; g = scene.groups()[g - 1].parent) opacity *= scene.groups()[g - 1].opacity;
            out.push_back({q->bounds, opacity});
        }
    return out;
}

// Where the spinner's marks are drawn: the render's and the paint's, with their opacity.
std::pair<std::pair<Bounds, float>, std::pair<Bounds, float>> marks_of(const Scene& scene) {
    std::pair<Bounds, float> red{}, green{};
    for (const auto& q : quads_of(scene)) {
        if (q.first.size == Size{4, 4}) red = q;
        if (q.first.size == Size{6, 6}) green = q;
    }
    return {red, green};
}

// A window that splits frames, drawn once, then the clock moved to the next frame.
struct Split {
    base::FakeClock clock;
    App app{clock, 1};
    Entity<Echo> echo = app.insert_entity(Echo{});
    Entity<Spinner> spinner = app.insert_entity(Spinner{});
    Entity<Side> side = app.insert_entity(Side{{}, echo, spinner});
    Window w{app, {{300, 100}}, side};
    Split() {
        w.set_split_frames(true);
        w.draw();
        clock.advance_ms(16);
    }
    void echo_key(int value, bool wide = false) {
        echo.update(app, [&](Echo& e, Context<Echo>& cx) {
            e.value = value;
            e.wide = wide;
            cx.notify();
        });
    }
    // What a window drawing every frame whole shows now.
    std::vector<std::pair<Bounds, float>> reference() {
        Window whole(app, {{300, 100}}, side);
        whole.draw();
        return quads_of(whole.scene());
    }
};

TEST(SplitFrameTest, AChangeIsDrawnBeforeThePendingAnimationFrameAndTheAnimationInTheNext) {
    Split t;
    const auto before = marks_of(t.w.scene());
    ASSERT_TRUE(t.w.needs_frame());
    t.echo_key(1);  // odd: the echo opens an opacity group ahead of the spinner's
    t.w.draw();
    // The change alone: the spinner's last picture is painted again, not one at the new clock.
    EXPECT_TRUE(t.w.held_back(t.spinner.id()));
    EXPECT_EQ(t.w.render_count(t.spinner.id()), 1u);
    EXPECT_EQ(t.w.render_count(t.echo.id()), 2u);
    EXPECT_EQ(marks_of(t.w.scene()), before);
    EXPECT_EQ(before.first.second, 0.5f);
    const auto held = quads_of(t.w.scene());
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held[0], (std::pair{Bounds{{0, 0}, {2, 10}}, 0.9f}));
    // The animation's own frame follows, drawn at its clock; then nothing is stale.
    ASSERT_TRUE(t.w.needs_frame());
    EXPECT_FALSE(t.w.has_changes());
    t.w.draw();
    EXPECT_FALSE(t.w.held_back(t.spinner.id()));
    EXPECT_EQ(t.w.render_count(t.spinner.id()), 2u);
    EXPECT_EQ(marks_of(t.w.scene()).first.first.origin, (Point{66, 0}));
    EXPECT_EQ(marks_of(t.w.scene()).second.first.origin, (Point{66, 10}));
    EXPECT_EQ(quads_of(t.w.scene()), t.reference());
}

TEST(SplitFrameTest, ViewsAreHeldBackOnlyWhenTheyChangedByTheClockAlone) {
    struct Case {
        const char* name;
        std::function<void(Split&)> before_frame;
        bool held;
        Point red;  // where the render's mark is drawn
    };
    const std::vector<Case> cases{
        {"the animation alone is pending", [](Split&) {}, false, {66, 0}},
        {"the spinner was notified too",
         [](Split& t) {
             t.echo_key(2);
             t.spinner.update(t.app, [](Spinner&, Context<Spinner>& cx) { cx.notify(); });
         },
         false, {66, 0}},
        {"a button is held",
         [](Split& t) {
             t.w.mouse_down({5, 5});
             t.echo_key(2);
         },
         false, {66, 0}},
        // Not rendered, but its picture is not where it was: its tree is painted where it is.
        {"the change moved it", [](Split& t) { t.echo_key(2, true); }, true, {80, 0}},
        // Held again while other changes follow closely, up to the most it is held for.
        {"it was held in the frame before",
         [](Split& t) {
             t.echo_key(2);
             t.w.draw();
             t.echo_key(4);
         },
         true, {50, 0}},
        {"it was held for the most it is held",
         [](Split& t) {
             t.echo_key(2);
             t.w.draw();
             t.clock.advance_ns(static_cast<std::uint64_t>(Window::kMostHeld.count()));
             t.echo_key(4);
         },
         false, {59, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Split t;
        c.before_frame(t);
        t.w.draw();
        EXPECT_EQ(t.w.held_back(t.spinner.id()), c.held);
        EXPECT_EQ(t.w.render_count(t.spinner.id()), c.held ? 1u : 2u);
        EXPECT_EQ(marks_of(t.w.scene()).first.first.origin, c.red);
        // Whatever this frame held back, the next one leaves nothing stale.
        while (t.w.needs_frame() && t.w.held_back(t.spinner.id())) t.w.draw();
        EXPECT_EQ(quads_of(t.w.scene()), t.reference());
    }
}

TEST(SplitFrameTest, WithoutSplitFramesAChangeAndTheAnimationShareOneFrame) {
    Split t;
    t.w.set_split_frames(false);
    t.echo_key(1);
    t.w.draw();
    EXPECT_FALSE(t.w.held_back(t.spinner.id()));
    EXPECT_EQ(t.w.render_count(t.spinner.id()), 2u);
    EXPECT_EQ(quads_of(t.w.scene()), t.reference());
}

}  // namespace
}  // namespace ui
