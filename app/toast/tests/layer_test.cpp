/*
 * Drives a toast layer in an 800 by 600 window on a fake clock, so that lifetimes, hover pauses
 * and replacements are checked without real waiting. Tests push and dismiss through the shell's
 * toast list, then call frame(), after which the layer's entries have caught up with the list. The
 * two are checked separately, since a toast that has left the list can stay on as an entry marked
 * leaving. Time moves only when a test advances the clock, by itself or through wait().
 */
#include <gtest/gtest.h>

#include "app/shell/toasts.hpp"
#include "app/toast/layer.hpp"
#include "ui/window/window.hpp"

namespace toast {
namespace {
using namespace std::chrono_literals;

// The members are in order of need: the app takes the clock, the layer is made in the app, and the
// window takes both.
struct LayerTest : ::testing::Test {
    base::FakeClock clock;
    ui::App app{clock, 1};
    ui::Entity<Layer> layer = app.new_entity<Layer>([](ui::Context<Layer>& cx) { return Layer(cx); });
    ui::Window window{app, ui::WindowOptions{{800, 600}}, layer};

    // Work queued by a push runs before the drawing, and work queued by the drawing runs before
    // the test looks at the result.
    void frame() {
        app.foreground().run_until_idle();
        window.draw();
        app.foreground().run_until_idle();
    }
    // Moves the clock on, running the timer task when it is due, and draws as a host would.
    void wait(ui::Duration d) {
        // The last step is cut to what remains, so a wait of 75 ms goes 50 and then 25. The count
        // is handed to advance_ns as it is, which relies on ui::Duration counting nanoseconds.
        const auto step = 50ms;
        for (ui::Duration t{0}; t < d; t += step) {
            clock.advance_ns(static_cast<std::uint64_t>(std::min<ui::Duration>(step, d - t).count()));
            frame();
        }
    }
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const shell::Toast& t : shell::toast_list(app).items) out.push_back(*t.title);
        return out;
    }
    const Layer& l() { return layer.read(app); }
    void hover(bool on) {
        layer.update(app, [&](Layer& self, ui::Context<Layer>& cx) { self.set_hovered(on, cx); });
        frame();
    }
};

TEST_F(LayerTest, ToastsExpireAfterTheirKindsLifetime) {
    shell::push_toast(app, shell::new_toast(shell::ToastKind::Info, "info"));
    shell::push_toast(app, shell::new_toast(shell::ToastKind::Error, "error"));
    frame();
    ASSERT_EQ(l().entries().size(), 2u);
    // One wake-up is scheduled for both toasts, at the earlier deadline.
    EXPECT_EQ(l().scheduled(), ui::Instant(0) + 3s);
    wait(2950ms);
    EXPECT_EQ(listed(), (std::vector<std::string>{"info", "error"}));
    wait(100ms);
    EXPECT_EQ(listed(), (std::vector<std::string>{"error"}));
    EXPECT_TRUE(l().entries()[0].leaving);
    // The clock is then at 8.05 s, past the error toast's 8 s.
    wait(5s);
    EXPECT_TRUE(listed().empty());
    EXPECT_FALSE(l().scheduled());
}

TEST_F(LayerTest, HoverPausesWithTheRemainingTimeAndResumesOnLeave) {
    shell::push_toast(app, shell::new_toast(shell::ToastKind::Success, "s"));
    frame();
    wait(1s);
    hover(true);
    EXPECT_FALSE(l().entries()[0].timer_start);
    EXPECT_FALSE(l().scheduled());
    wait(10s);
    EXPECT_EQ(listed().size(), 1u);
    // A toast pushed while hovered pauses at once with what is left of its lifetime.
    shell::push_toast(app, shell::new_toast(shell::ToastKind::Info, "late"));
    // The time between the push and the first frame counts too: 3 s less 500 ms leaves 2.5 s.
    clock.advance_ms(500);
    frame();
    EXPECT_EQ(l().entries()[1].lifetime, 2500ms);
    hover(false);
    EXPECT_EQ(l().entries()[0].lifetime, 2s);
    // Short of the 2 s left to "s"; the next 100 ms pass that mark but not the 2.5 s of "late".
    wait(1950ms);
    EXPECT_EQ(listed().size(), 2u);
    wait(100ms);
    EXPECT_EQ(listed(), (std::vector<std::string>{"late"}));
}

TEST_F(LayerTest, ReplacedToastsLeaveAndTheLastLiveOneResetsHover) {
    shell::push_toast(app, shell::with_key(shell::new_toast(shell::ToastKind::Info, "a"), "k"));
    frame();
    shell::push_toast(app, shell::with_key(shell::new_toast(shell::ToastKind::Info, "b"), "k"));
    frame();
    ASSERT_EQ(l().entries().size(), 2u);
    EXPECT_TRUE(l().entries()[0].leaving);
    EXPECT_FALSE(l().entries()[1].leaving);
    // Two pushes before any render: the first never gets an entry.
    shell::push_toast(app, shell::with_key(shell::new_toast(shell::ToastKind::Info, "c"), "j"));
    shell::push_toast(app, shell::with_key(shell::new_toast(shell::ToastKind::Info, "d"), "j"));
    frame();
    // The entries are "a", "b" and "d", in the order they were pushed; the display order below is
    // the reverse and still includes the leaving ones.
    EXPECT_EQ(l().entries().size(), 3u);
    EXPECT_EQ(l().display_order(), (std::vector<std::size_t>{2, 1, 0}));
    hover(true);
    for (const auto& e : l().entries())
        if (!e.leaving) shell::dismiss_toast(app, e.toast.id);
    frame();
    EXPECT_FALSE(l().hovered());
}

TEST_F(LayerTest, EqualDeadlinesGoInOnePassAndNewEntriesStartBelowTheStack) {
    shell::push_toast(app, shell::new_toast(shell::ToastKind::Info, "x"));
    shell::push_toast(app, shell::new_toast(shell::ToastKind::Info, "y"));
    frame();
    EXPECT_FLOAT_EQ(l().entries()[0].offset.position, -1.5f * 68);
    EXPECT_FLOAT_EQ(l().entries()[0].height.position, 68);
    EXPECT_EQ(l().entries()[0].offset.stiffness, l().entries()[0].height.stiffness);
    EXPECT_NE(l().entries()[0].offset.stiffness, l().entries()[0].content_opacity.stiffness);
    wait(3050ms);
    EXPECT_TRUE(listed().empty());
    EXPECT_FLOAT_EQ(slot_height({{2, 50}}, 2), 78);  // measured content plus padding and border
    EXPECT_FLOAT_EQ(slot_height({{2, 50}}, 3), 68);  // not measured yet
}

TEST_F(LayerTest, ATimerOutlivingItsLayerDoesNothing) {
    shell::push_toast(app, shell::new_toast(shell::ToastKind::Info, "x"));
    auto other = app.new_entity<Layer>([](ui::Context<Layer>& cx) { return Layer(cx); });
    {
        ui::Window w2(app, ui::WindowOptions{{100, 100}}, other);
        // Drawing gives the second layer its own entry for "x", as both layers show the same list.
        w2.draw();
    }
    other = {};
    wait(4s);  // the first layer's timer still dismisses it; the dropped one's task ends quietly
    EXPECT_TRUE(listed().empty());
}

}  // namespace
}  // namespace toast
