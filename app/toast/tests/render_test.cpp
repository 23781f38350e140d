// The toast stack's geometry collapsed and expanded, leaving cards, the ring and its frames.
#include "app/toast/render.hpp"

#include <gtest/gtest.h>

#include "app/shell/motion.hpp"
#include "app/shell/toasts.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/window.hpp"

namespace toast {
namespace {
using namespace std::chrono_literals;

// The window's content, with the layer as its last child.
struct Content : ui::View<Content> {
    ui::Entity<Layer> layer;
    ui::AnyElement render(ui::Window&, ui::Context<Content>&) {
        return ui::div().relative_position().size_full().child(ui::view(layer));
    }
};

struct Stack : ::testing::Test {
    nbtest::TempEnv env;
    base::FakeClock clock;
    ui::App app{clock, 1};
    ui::Entity<Layer> layer = app.new_entity<Layer>([](ui::Context<Layer>& cx) { return Layer(cx); });
    ui::Window window{app, ui::WindowOptions{{800, 600}}, app.insert_entity(Content{{}, layer})};

    void frame() {
        app.foreground().run_until_idle();
        window.draw();
        app.foreground().run_until_idle();
    }
    void settle() {
        for (int i = 0; i < 40; ++i) {
            clock.advance_ns(50'000'000);
            frame();
        }
    }
    void push(shell::ToastKind kind, const char* title) { shell::push_toast(app, shell::new_toast(kind, title)); }
    // The cards' backgrounds (each card is the quad with a gradient fill of 360 px at most), front last.
    std::vector<ui::Bounds> cards() {
        std::vector<ui::Bounds> out;
        for (const ui::Quad* q : window.scene().all<ui::Quad>())
            if (q->fill.kind == ui::Fill::Kind::Linear && q->border_widths.top == 2) out.push_back(q->bounds);
        return out;
    }
};

TEST_F(Stack, EmptyLayerHasNoCards) {
    frame();
    EXPECT_TRUE(cards().empty());
    EXPECT_TRUE(window.scene().all<ui::Quad>().empty());
}

TEST_F(Stack, OneToastSitsAtTheBottomFullWidth) {
    shell::set_reduced_motion(app, true);
    push(shell::ToastKind::Info, "one");
    frame();
    frame();  // after the first measurement
    auto c = cards();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_FLOAT_EQ(c[0].size.width, 360);
    EXPECT_FLOAT_EQ(c[0].right(), 800 - 20);
    EXPECT_FLOAT_EQ(c[0].bottom(), 600 - 20);
    EXPECT_GT(c[0].size.height, 40);
    EXPECT_FALSE(window.needs_frame());  // reduced motion: no frames for the ring
}

TEST_F(Stack, ThreeCollapsedThenFannedOut) {
    shell::set_reduced_motion(app, true);
    push(shell::ToastKind::Success, "a");
    push(shell::ToastKind::Info, "b");
    push(shell::ToastKind::Error, "c");
    frame();
    frame();
    auto c = cards();
    ASSERT_EQ(c.size(), 3u);
    // Front last: 360 wide, then 324 and 288 behind it, their tops 12 and 24 px above its top.
    EXPECT_FLOAT_EQ(c[2].size.width, 360);
    EXPECT_FLOAT_EQ(c[1].size.width, 324);
    EXPECT_FLOAT_EQ(c[0].size.width, 288);
    EXPECT_NEAR(c[1].top(), c[2].top() - 12, 1e-3);
    EXPECT_NEAR(c[0].top(), c[2].top() - 24, 1e-3);
    EXPECT_FLOAT_EQ(c[1].right(), 800 - 20 - 18);

    layer.update(app, [](Layer& l, ui::Context<Layer>& cx) { l.set_hovered(true, cx); });
    frame();
    frame();
    c = cards();
    ASSERT_EQ(c.size(), 3u);
    for (const auto& b : c) EXPECT_FLOAT_EQ(b.size.width, 360);
    // A column with 12 px between the cards, the newest at the bottom.
    EXPECT_NEAR(c[1].bottom(), c[2].top() - 12, 1e-3);
    EXPECT_NEAR(c[0].bottom(), c[1].top() - 12, 1e-3);
}

TEST_F(Stack, ALeavingCardIsRemovedOnceItsFadeRests) {
    push(shell::ToastKind::Info, "gone");
    frame();
    settle();  // 2 s
    EXPECT_EQ(layer.read(app).entries().size(), 1u);
    settle();  // past 3 s: dismissed, then faded out
    settle();
    EXPECT_TRUE(layer.read(app).entries().empty());
    EXPECT_TRUE(cards().empty());
}

TEST_F(Stack, TheRingFillsWhileTheTimerRuns) {
    push(shell::ToastKind::Error, "err");
    frame();
    EXPECT_TRUE(window.needs_frame());
    clock.advance_ns(4'000'000'000);
    frame();
    auto paths = window.scene().all<ui::PathPrimitive>();
    ASSERT_EQ(paths.size(), 1u);  // half a turn at 4 s of 8
}

TEST(CountdownRing, Segments) {
    const ui::Bounds b{{0, 0}, {40, 40}};
    EXPECT_FALSE(countdown_ring(b, 0));
    EXPECT_FALSE(countdown_ring(b, -1));
    EXPECT_FALSE(countdown_ring(b, std::nanf("")));
    // Just above 0: two segments with both caps: 1 + 2 + 8 + 2 + 7 points.
    auto small = countdown_ring(b, 1e-4f);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->points().size(), 1u + 2 + 8 + 2 + 7);
    auto half = countdown_ring(b, 0.5f);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->points().size(), 1u + 24 + 8 + 24 + 7);
    // Starts at 12 o'clock on the outer edge; half a turn ends at 6 o'clock.
    EXPECT_NEAR(half->points()[0].x, 20, 1e-4);
    EXPECT_NEAR(half->points()[0].y, 20 - 18.5, 1e-4);
    EXPECT_NEAR(half->points()[24].y, 20 + 18.5, 1e-3);
    // A wild progress is clamped: never more than 2 × 48 + 16 points.
    EXPECT_EQ(countdown_ring(b, 1e9f)->points().size(), 1u + 48 + 8 + 48 + 7);
}

}  // namespace
}  // namespace toast
