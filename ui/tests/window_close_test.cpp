// The user's request to close a window: every listener hears it and any of them may keep it open.
#include <gtest/gtest.h>

#include "ui/window/window.hpp"

namespace ui {
namespace {

struct Blank : View<Blank> {
    AnyElement render(Window&, Context<Blank>&) { return div().size_full(); }
};

TEST(CloseRequest, AnyListenerMayKeepTheWindowOpenAndEveryOneHearsIt) {
    base::FakeClock clock;
    App app{clock, 1};
    Window window(app, WindowOptions{{200, 100}}, app.insert_entity(Blank{}));
    EXPECT_TRUE(window.request_close());  // nobody listens
    int heard = 0;
    bool keep = true;
    Subscription a = window.on_close_requested([&](Window&, App&) { return ++heard, !keep; });
    Subscription b = window.on_close_requested([&](Window&, App&) { return ++heard, true; });
    EXPECT_FALSE(window.request_close());
    EXPECT_EQ(heard, 2);
    keep = false;
    EXPECT_TRUE(window.request_close());
    a = Subscription();
    keep = true;
    EXPECT_TRUE(window.request_close());  // the refusing one is gone
    EXPECT_EQ(heard, 5);
}

}  // namespace
}  // namespace ui
