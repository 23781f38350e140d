/*
 * Exercises App as the owner of entities, globals, actions, timers and background work. Handles
 * keep an entity alive, and closures passed to update get the entity by reference together with
 * its Context. Observations, timers and tasks come back as objects whose drop ends the callback,
 * so the tests hold or release them on purpose. Timer and background results arrive when the
 * foreground queue is pumped by hand, and the fake clock moves only when a test advances it.
 */
#include <gtest/gtest.h>

#include "ui/app/app.hpp"

namespace ui {
namespace {

struct Changed {
    int to;
};
// The base lets the entity emit Changed through its context. The constructor allows Counter{3},
// where aggregate initialization would have to begin with the base.
struct Counter : EventEmitter<Changed> {
    int count = 0;
    Counter(int c = 0) : count(c) {}
};

struct Watcher {
    int observed = 0;
    std::vector<int> events;
    // Owned by the watcher itself, so both registrations also end when the entity is destroyed.
    Subscription observation, subscription;
};

struct AppTest : ::testing::Test {
    base::FakeClock clock;
    App app{clock, 1};
};

TEST_F(AppTest, EntityLivesWhileAHandleDoes) {
    WeakEntity<Counter> weak;
    {
        auto counter = app.insert_entity(Counter{3});
        weak = counter.downgrade();
        EXPECT_EQ(counter.read(app).count, 3);
        counter.update(app, [](Counter& c, Context<Counter>&) { ++c.count; });
        // The upgraded handle is a temporary that dies with this statement, so it does not carry
        // the entity past the block.
        EXPECT_EQ(weak.upgrade()->read(app).count, 4);
        EXPECT_TRUE(app.find_entity(counter.id()));
        EXPECT_TRUE(app.find_entity(counter.id()).downcast<Counter>().has_value());
        EXPECT_FALSE(app.find_entity(counter.id()).downcast<Watcher>().has_value());
    }
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(weak.update(app, [](Counter&, Context<Counter>&) { FAIL(); }));
}

TEST_F(AppTest, ObserveAndSubscribeEndWhenDropped) {
    auto counter = app.insert_entity(Counter{});
    // The context exists before the Watcher value does, so registrations can be made first and
    // moved in with the returned value.
    auto watcher = app.new_entity<Watcher>([&](Context<Watcher>& cx) {
        Watcher w;
        w.observation = cx.observe(counter, [](Watcher& self, Context<Watcher>&) { ++self.observed; });
        w.subscription = cx.subscribe<Changed>(counter, [](Watcher& self, const Changed& e, Context<Watcher>&) {
            self.events.push_back(e.to);
        });
        return w;
    });
    auto bump = [&] {
        counter.update(app, [](Counter& c, Context<Counter>& cx) {
            ++c.count;
            cx.notify();
            cx.notify();  // one notification per update
            cx.emit(Changed{c.count});
        });
    };
    bump();
    bump();
    // Notifications merge within an update but events do not: two bumps call notify four times and
    // are observed twice, while the events carry 1 and 2.
    EXPECT_EQ(watcher.read(app).observed, 2);
    EXPECT_EQ(watcher.read(app).events, (std::vector<int>{1, 2}));

    watcher.update(app, [](Watcher& w, Context<Watcher>&) {
        w.observation.reset();
        w.subscription.reset();
    });
    bump();
    EXPECT_EQ(watcher.read(app).observed, 2);
    EXPECT_EQ(watcher.read(app).events.size(), 2u);
}

TEST_F(AppTest, ObserverOfADeadEntityIsQuiet) {
    auto counter = app.insert_entity(Counter{});
    int calls = 0;
    // Outlives the watcher, so silence below comes from the entity's death and not from a dropped
    // subscription.
    Subscription keep;
    {
        auto watcher = app.new_entity<Watcher>([&](Context<Watcher>& cx) {
            keep = cx.observe(counter, [&](Watcher&, Context<Watcher>&) { ++calls; });
            return Watcher{};
        });
    }
    app.notify(counter.id());
    EXPECT_EQ(calls, 0);
}

TEST_F(AppTest, GlobalsActionsDeferAndQuit) {
    EXPECT_FALSE(app.has_global<Counter>());
    app.set_global(Counter{5});
    app.global<Counter>().count++;
    EXPECT_EQ(app.try_global<Counter>()->count, 6);

    std::vector<std::string> log;
    app.on_action("bees::Quit", [&](App& a) {
        log.push_back("action");
        a.defer([&] { log.push_back("deferred"); });
        log.push_back("after defer");
        a.quit();
    });
    auto on_quit = app.on_quit([&](App&) { log.push_back("quit"); });
    EXPECT_TRUE(app.dispatch_action("bees::Quit"));
    EXPECT_FALSE(app.dispatch_action("bees::Nothing"));
    // quit() runs its callbacks at once, inside the action, while deferred work waits until the
    // handler has returned.
    EXPECT_EQ(log, (std::vector<std::string>{"action", "after defer", "quit", "deferred"}));
    EXPECT_TRUE(app.quitting());
}

TEST_F(AppTest, SpawnBackgroundReachesTheEntityUnlessDropped) {
    auto counter = app.insert_entity(Counter{});
    auto task = counter.update(app, [](Counter&, Context<Counter>& cx) {
        return cx.spawn_background([] { return 41; }, [](Counter& c, int v, Context<Counter>&) { c.count = v + 1; });
    });
    // At least 2 s of waiting in all, so a lost result fails the test instead of hanging it. Zero
    // serves as "not yet", since the result is 42.
    for (int i = 0; i < 20000 && counter.read(app).count == 0; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_EQ(counter.read(app).count, 42);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(AppTimers, AfterRunsOnceTheDelayPassedUnlessDropped) {
    base::FakeClock clock;
    App app{clock, 1};
    auto counter = app.insert_entity(Counter{});
    auto kept = counter.update(app, [](Counter&, Context<Counter>& cx) {
        return cx.after(std::chrono::seconds(3), [](Counter& c, Context<Counter>&) { c.count += 1; });
    });
    {
        // Had the drop not cancelled it, this timer would add 100 at 1 s and the check at 2999 ms
        // would see it.
        auto dropped = counter.update(app, [](Counter&, Context<Counter>& cx) {
            return cx.after(std::chrono::seconds(1), [](Counter& c, Context<Counter>&) { c.count += 100; });
        });
    }
    clock.advance_ms(2999);
    app.foreground().run_until_idle();
    EXPECT_EQ(counter.read(app).count, 0);
    clock.advance_ms(1);
    app.foreground().run_until_idle();
    EXPECT_EQ(counter.read(app).count, 1);
}

}  // namespace
}  // namespace ui
