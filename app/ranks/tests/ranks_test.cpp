// The leaderboard page follows the hub's account: every change of who is signed in drops its
// boards and, while the page is shown, fetches them again.
#include "app/ranks/ranks.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "account/tests/support/memory_store.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace ranks {
namespace {

TEST(RanksAccount, AChangeDropsTheBoardsAndRefetchesWhileShown) {
    nbtest::TempEnv env;
    base::FakeClock clock;
    ui::App app{clock, 2};
    app.set_global(feed::AccountServices{std::make_shared<account::testing::MemoryStore>(), account::default_endpoints(),
                                         {}, env.root() / "account"});
    auto hub = app.new_entity<feed::Hub>([](ui::Context<feed::Hub>& cx) { return feed::Hub(cx); });
    auto page = app.new_entity<Ranks>([&](ui::Context<Ranks>& cx) { return Ranks(hub, cx); });
    auto set = [&](feed::AccountState s) {
        hub.update(app, [&](feed::Hub& h, ui::Context<feed::Hub>& cx) { feed::set_hub_profile(h, std::move(s), cx); });
        app.foreground().run_until_idle();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The hub's first usage pass also checks the session, and a pass landing mid-test would be one
    // more change than the steps below make: let it land first.
    while ((hub.read(app).state.kind == feed::AccountStateKind::Loading || hub.read(app).passes == 0) &&
           std::chrono::steady_clock::now() < until) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::uint64_t dropped = page.read(app).boards_dropped;  // the restored session was one change
    EXPECT_EQ(dropped, 1u);

    set(feed::AccountState::signed_in({"u-1", "Ada", std::nullopt, std::nullopt}));
    EXPECT_EQ(page.read(app).boards_dropped, dropped + 1);
    EXPECT_EQ(page.read(app).refreshes, 0u);  // hidden: nothing fetched
    set(feed::AccountState::signed_in({"u-1", "Ada", std::nullopt, std::nullopt}));
    EXPECT_EQ(page.read(app).boards_dropped, dropped + 1);  // the same state is no change

    page.update(app, [](Ranks& r, ui::Context<Ranks>& cx) { set_live(r, true, cx); });
    EXPECT_EQ(page.read(app).refreshes, 1u);
    set(feed::AccountState::signed_out());
    EXPECT_EQ(page.read(app).boards_dropped, dropped + 2);
    EXPECT_EQ(page.read(app).refreshes, 2u);

    page = {};  // the page is gone: the hub's next change reaches nobody
    set(feed::AccountState::signed_in({"u-2", "Bo", std::nullopt, std::nullopt}));
    while (hub.read(app).passes == 0 && std::chrono::steady_clock::now() < until) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace
}  // namespace ranks
