/*
 * Checks that a window tells its observers of activation and appearance changes, and that its
 * title bar requests reach the callbacks given by the host.
 */
#include <gtest/gtest.h>

#include "ui/window/window.hpp"

namespace ui {
namespace {

struct Empty : View<Empty> {
    AnyElement render(Window&, Context<Empty>&) { return div(); }
};

TEST(WindowState, ActivationAndAppearanceNoticesAndControls) {
    base::FakeClock clock;
    App app{clock, 1};
    Window w(app, WindowOptions{{100, 100}}, app.insert_entity(Empty{}));
    std::vector<std::string> log;
    auto a = w.on_activation_changed([&](bool on, Window&, App&) { log.push_back(on ? "active" : "inactive"); });
    auto b = w.on_appearance_changed([&](Window::Appearance ap, Window&, App&) { log.push_back(ap == Window::Appearance::Dark ? "dark" : "light"); });
    w.set_active(false);
    // Repeats the current state, so no second "inactive" is logged: observers hear changes, not
    // calls.
    w.set_active(false);
    w.set_appearance(Window::Appearance::Dark);
    w.set_active(true);
    EXPECT_EQ(log, (std::vector<std::string>{"inactive", "dark", "active"}));
    EXPECT_TRUE(w.is_active());
    int moves = 0, zooms = 0;
    w.start_window_move();  // no host: nothing happens
    // The first callback serves start_window_move, the second the title bar double click. The
    // earlier move is not replayed, so moves ends at 1.
    w.set_controls({[&] { ++moves; }, [&] { ++zooms; }});
    w.start_window_move();
    w.title_bar_double_click();
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(zooms, 1);
}

}  // namespace
}  // namespace ui
