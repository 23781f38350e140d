// The toolkit's foreground executor on the Qt event loop, and frames that follow notifications.
#include <gtest/gtest.h>


#include <thread>

#include "ui/qt/event_loop.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/qt/tests/support/spin.hpp"

namespace ui::qt {
namespace {

using namespace std::chrono_literals;

// A worker thread posts a job through app.foreground() while the test's own thread runs the event
// loop inside spin_until. The first test checks which thread the job ran on and then that a 30 ms
// timer fires; the second lets the job change an entity and notify, and waits for a frame that
// shows the change. QtForeground is built over the App before anything is posted.
TEST(EventLoop, JobsFromOtherThreadsAndTimersRunOnTheUiThread) {
    ensure_gui_app();
    App app;
    QtForeground loop(app);
    const auto ui_thread = std::this_thread::get_id();
    std::thread::id ran_on;
    bool ran = false, fired = false;
    std::thread worker([&] {
        app.foreground().post([&] {
            ran_on = std::this_thread::get_id();
            ran = true;
        });
    });
    worker.join();
    ASSERT_TRUE(spin_until([&] { return ran; }));
    EXPECT_EQ(ran_on, ui_thread);
    app.foreground().post_after(30ms, [&] { fired = true; });
    EXPECT_TRUE(spin_until([&] { return fired; }));
}

struct Counter : View<Counter> {
    int value = 0;
    AnyElement render(Window&, Context<Counter>&) {
        // The parity picks the colour: value 0 gives blue, and the single increment to 1 gives the
        // green the test looks for.
        return div().size_full().bg(value % 2 ? rgb(0x2a9b4f) : rgb(0x3a81d7));
    }
};

TEST(EventLoop, ANotificationFromATaskDrawsAFrame) {
    ensure_gui_app();
    App app;
    QtForeground loop(app);
    auto counter = app.insert_entity(Counter{});
    WindowOptions o;
    o.size = {80, 60};
    ToolkitWindow tw(app, counter, o);
    tw.show();
    ASSERT_TRUE(spin_until([&] { return tw.host().frames_drawn() > 0; }));
    // A late expose could raise this count by itself, so the wait below also asks for the green
    // quad.
    const std::uint64_t before = tw.host().frames_drawn();
    std::thread worker([&] {
        app.foreground().post([&] {
            counter.update(app, [](Counter& c, Context<Counter>& cx) {
                ++c.value;
                cx.notify();
            });
        });
    });
    worker.join();
    // The frame that follows shows the changed view.
    auto shows_green = [&] {
        for (const Quad* q : tw.window().scene().all<Quad>())
            if (q->fill.color == rgb(0x2a9b4f)) return true;
        return false;
    };
    EXPECT_TRUE(spin_until([&] { return tw.host().frames_drawn() > before && shows_green(); }));
}

}  // namespace
}  // namespace ui::qt
