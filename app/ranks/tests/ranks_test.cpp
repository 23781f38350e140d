// The leaderboard page's fetching against the fake auth service and its scripted hosted API on
// loopback, on a fake clock: the minute between fetches, the back-off after failures, the board
// kept through a failed refresh, and every board dropped when the account changes.
#include "app/ranks/ranks.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "account/auth.hpp"
#include "account/tests/support/fake_auth.hpp"
#include "account/tests/support/memory_store.hpp"
#include "app/git/tests/support/element_texts.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "ui/text_input/text_input.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace ranks {
namespace {

using namespace std::chrono_literals;
using nbtest::ScriptedReply;

std::string board_json(std::size_t rows, const char* me = nullptr) {
    std::string s = R"({"code":200,"data":{"entries":[)";
    for (std::size_t i = 0; i < rows; ++i) {
        if (i) s += ",";
        s += R"({"rank":)" + std::to_string(i + 1) + R"(,"user_id":"user-)" + std::to_string(i) + R"(","display_name":"P)" +
             std::to_string(i) + R"(","x_handle":"","x_url":"","total":)" + std::to_string(1000000 - i) + R"(,"output":5})";
    }
    s += "]";
    if (me) s += std::string(R"(,"me":)") + me;
    return s + "}}";
}

ScriptedReply ok(std::size_t rows = 3) { return ScriptedReply::json(200, board_json(rows)); }
ScriptedReply server_error(const std::string& message) {
    return ScriptedReply::json(200, R"({"code":500,"message":")" + message + R"("})");
}
ScriptedReply reset() { return ScriptedReply{}; }  // the connection closes with no answer

class RanksFetch : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    account::testing::FakeAuth auth;
    base::FakeClock clock;
    std::unique_ptr<ui::App> app_ptr;
    ui::Entity<feed::Hub> hub;
    ui::Entity<Ranks> page;

    ui::App& app() { return *app_ptr; }

    void SetUp() override {
        auth.set_expires_in(100'000'000);
        auth.script_api({ok()});
        app_ptr = std::make_unique<ui::App>(clock, 2);
        app().set_global(feed::AccountServices{std::make_shared<account::testing::MemoryStore>(), auth.endpoints(), {},
                                               env.root() / "account"});
        hub = app().new_entity<feed::Hub>([](ui::Context<feed::Hub>& cx) { return feed::Hub(cx); });
        page = app().new_entity<Ranks>([&](ui::Context<Ranks>& cx) { return Ranks(hub, cx); });
        // The hub's first pass also reads the session: let it land before the steps.
        wait([&] { return hub.read(app()).state.kind != feed::AccountStateKind::Loading && hub.read(app()).passes > 0; });
    }
    void TearDown() override {
        page = {};
        hub = {};
        app_ptr.reset();  // joins the pool while the server still answers
    }

    template <class F>
    void wait(F done) {
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < until) {
            app().foreground().run_until_idle();
            std::this_thread::sleep_for(1ms);
        }
        app().foreground().run_until_idle();
        ASSERT_TRUE(done());
    }
    void settle() {
        wait([&] {
            for (const auto& [w, s] : page.read(app()).states)
                if (s.loading) return false;
            return true;
        });
    }
    void sign_in(const char* user = "u-1") {
        base::Json body = base::Json::object();
        body["refresh_token"] = auth.issue_refresh_token();
        auto g = account::request_token(auth.endpoints(), "refresh_token", body);
        ASSERT_TRUE(g.has_value());
        account::Profile p = hub.read(app()).session->store_grant(std::move(*g));
        p.user_id = user;
        hub.update(app(), [&](feed::Hub& h, ui::Context<feed::Hub>& cx) { feed::set_hub_profile(h, feed::AccountState::signed_in(p), cx); });
        settle();
    }
    void edit(auto fn) {
        page.update(app(), [&](Ranks& r, ui::Context<Ranks>& cx) { fn(r, cx); });
    }
    void load(bool force) {
        edit([&](Ranks& r, auto& cx) { load_board(r, force, cx); });
    }
    const WindowState* state(BoardWindow w = BoardWindow::ThisWeek) {
        const auto& s = page.read(app()).states;
        auto it = s.find(w);
        return it == s.end() ? nullptr : &it->second;
    }
    std::size_t requests() { return auth.api_requests().size(); }
    void advance(ui::Duration d) { clock.advance_ns(static_cast<std::uint64_t>(d.count())); }
};

TEST_F(RanksFetch, SignedOutOrUnknownLoadsNothing) {
    for (bool force : {false, true}) {
        const std::size_t before = requests();
        load(force);
        EXPECT_EQ(state(), nullptr);
        EXPECT_EQ(requests(), before);
    }
    edit([](Ranks& r, auto& cx) { set_shown(r, true, cx); });
    EXPECT_TRUE(page.read(app()).states.empty());
}

TEST_F(RanksFetch, TheMinuteGateAndTheBackOff) {
    sign_in();
    // A forced load while one is in flight is not doubled.
    auth.script_api({ok(350)});
    load(false);
    load(true);
    EXPECT_EQ(page.read(app()).fetches_started, 1u);
    settle();
    ASSERT_TRUE(state()->board);
    EXPECT_EQ(state()->board->entries.size(), 350u);  // kept as sent; the stage takes 200
    EXPECT_EQ(auth.api_requests().back().target, "/api/v1/bees/leaderboard?window=week&limit=200");
    const auto fetched = state()->fetched_at;

    advance(59'900ms);
    load(false);
    EXPECT_EQ(page.read(app()).fetches_started, 1u);
    advance(100ms);
    auth.script_api({server_error("down\\u001b[31m\\n")});
    testing::internal::CaptureStderr();
    load(false);
    settle();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(page.read(app()).fetches_started, 2u);
    // The failed refresh keeps the board and its age; the line carries no terminal escape.
    EXPECT_EQ(state()->status, FetchStatus::FetchFailed);
    ASSERT_TRUE(state()->board);
    EXPECT_EQ(state()->fetched_at, fetched);
    EXPECT_EQ(state()->retry_delay, 5s);
    EXPECT_EQ(err, "nuvrin-bees: ranks: server 500: down\\x1b[31m\\x0a\n");

    advance(4s);
    load(false);
    EXPECT_EQ(page.read(app()).fetches_started, 2u);  // held back
    auth.script_api({reset()});
    load(true);
    settle();
    EXPECT_EQ(state()->retry_delay, 10s);
    EXPECT_EQ(state()->retry_at, app().foreground().now() + 10s);

    // From 10 s up: 20 … 600, then it stays.
    const ui::Duration want[] = {20s, 40s, 80s, 160s, 320s, 600s, 600s};
    auth.script_api({ScriptedReply::json(500, "{}")});
    for (ui::Duration d : want) {
        load(true);
        settle();
        EXPECT_EQ(state()->retry_delay, d);
    }
    // One success and the delay starts over.
    auth.script_api({ok(3)});
    load(true);
    settle();
    EXPECT_EQ(state()->retry_delay, 0s);
    EXPECT_FALSE(state()->retry_at);
    EXPECT_EQ(state()->board->entries.size(), 3u);
    auth.script_api({reset()});
    load(true);
    settle();
    EXPECT_EQ(state()->retry_delay, 5s);
}

TEST_F(RanksFetch, TheFirstFailuresFromNothing) {
    sign_in();
    auth.script_api({reset()});
    testing::internal::CaptureStderr();
    const ui::Duration want[] = {5s, 10s, 20s, 40s, 80s, 160s, 320s, 600s, 600s};
    for (ui::Duration d : want) {
        load(true);
        settle();
        EXPECT_EQ(state()->retry_delay, d);
        EXPECT_EQ(state()->status, FetchStatus::FetchFailed);
        EXPECT_FALSE(state()->board);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("nuvrin-bees: ranks: network: ")) << err;
    // The retry time only holds back: nothing fetches by itself.
    const std::uint64_t started = page.read(app()).fetches_started;
    advance(700s);
    app().foreground().run_until_idle();
    EXPECT_EQ(page.read(app()).fetches_started, started);
}

TEST_F(RanksFetch, AnAccountAnswerClearsTheBoardWithoutRetry) {
    sign_in();
    load(false);
    settle();
    ASSERT_TRUE(state()->board);
    auth.script_api({ScriptedReply::json(200, R"({"code":10004})")});
    testing::internal::CaptureStderr();
    load(true);
    settle();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(state()->status, FetchStatus::AccountNeeded);
    EXPECT_FALSE(state()->board);
    EXPECT_FALSE(state()->retry_at);
    EXPECT_EQ(state()->retry_delay, 0s);
    // 10003 once, then the board after the token is refreshed.
    auth.script_api({ScriptedReply::json(200, R"({"code":10003})"), ok(7)});
    load(true);
    settle();
    ASSERT_TRUE(state()->board);
    EXPECT_EQ(state()->board->entries.size(), 7u);
    EXPECT_EQ(state()->status, FetchStatus::FetchOk);
}

TEST_F(RanksFetch, WindowsShowsAndAccountChanges) {
    sign_in();
    auto hub_requests = [&] { return hub.read(app()).passes; };
    // Each show asks the hub for a pass and loads without force.
    const std::uint64_t passes = hub_requests();
    edit([](Ranks& r, auto& cx) { set_shown(r, true, cx); });
    EXPECT_EQ(page.read(app()).fetches_started, 1u);
    settle();
    wait([&] { return hub_requests() > passes; });
    edit([](Ranks& r, auto& cx) { set_shown(r, true, cx); });  // already shown: nothing new
    EXPECT_EQ(page.read(app()).times_shown, 1u);

    // The chosen window again: nothing; another one: its own fetch; back to a young board: none.
    edit([](Ranks& r, auto& cx) { select_window(r, BoardWindow::ThisWeek, cx); });
    EXPECT_EQ(page.read(app()).fetches_started, 1u);
    edit([](Ranks& r, auto& cx) { select_window(r, BoardWindow::AllTime, cx); });
    EXPECT_EQ(page.read(app()).fetches_started, 2u);
    settle();
    EXPECT_EQ(auth.api_requests().back().target, "/api/v1/bees/leaderboard?window=all&limit=200");
    edit([](Ranks& r, auto& cx) { select_window(r, BoardWindow::ThisWeek, cx); });
    EXPECT_EQ(page.read(app()).fetches_started, 2u);

    // Hidden and shown again: another pass and another (gated) load.
    edit([](Ranks& r, auto& cx) { set_shown(r, false, cx); });
    EXPECT_FALSE(page.read(app()).tick.valid());
    const std::uint64_t before = hub_requests();
    advance(61s);
    edit([](Ranks& r, auto& cx) { set_shown(r, true, cx); });
    EXPECT_EQ(page.read(app()).fetches_started, 3u);
    settle();
    wait([&] { return hub_requests() > before; });

    // A profile change drops every board and, shown, loads the chosen window again; the fetch
    // still out for the old account (its reply told apart by its `me` row) is dropped.
    auth.script_api({ScriptedReply::json(200, board_json(7, R"({"rank":500,"total":4242})")), ok(2)});
    const std::size_t asked = requests();
    load(true);  // in flight when the states go
    EXPECT_EQ(page.read(app()).fetches_started, 4u);
    // It takes the first reply before the new fetch can ask.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (auth.api_replies_taken() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(auth.api_replies_taken(), 1u);
    const std::uint64_t old_generation = page.read(app()).generation;
    account::Profile other{"u-2", "Bo", std::nullopt, std::nullopt};
    hub.update(app(), [&](feed::Hub& h, ui::Context<feed::Hub>& cx) { feed::set_hub_profile(h, feed::AccountState::signed_in(other), cx); });
    EXPECT_EQ(page.read(app()).states.size(), 1u);  // only the new load's window
    EXPECT_EQ(page.read(app()).fetches_started, 5u);
    EXPECT_FALSE(state(BoardWindow::AllTime));
    // An old reply applied while the new fetch is out changes nothing, so no third fetch starts.
    account::Board old_board;
    old_board.me = account::BoardMe{500, 4242, 0};
    edit([&](Ranks& r, auto& cx) { apply_board_result(r, BoardWindow::ThisWeek, old_generation, old_board, cx); });
    ASSERT_TRUE(state());
    EXPECT_TRUE(state()->loading);
    EXPECT_FALSE(state()->board);
    load(true);
    EXPECT_EQ(page.read(app()).fetches_started, 5u);
    settle();
    ASSERT_TRUE(state()->board);
    EXPECT_EQ(state()->board->entries.size(), 2u);  // the new account's board
    EXPECT_FALSE(state()->board->me);
    EXPECT_EQ(requests(), asked + 2);
}

TEST_F(RanksFetch, TheTickRunsOnlyWhileShownAndMotionIsNotReduced) {
    std::uint64_t renders = 0;
    auto sub = app().observe(page.id(), [&](ui::App&) { ++renders; });
    edit([](Ranks& r, auto& cx) { set_shown(r, true, cx); });
    EXPECT_TRUE(page.read(app()).tick.valid());
    for (int i = 0; i < 3; ++i) {
        advance(66ms);
        app().foreground().run_until_idle();
    }
    EXPECT_EQ(renders, 3u);
    edit([](Ranks& r, auto& cx) { set_shown(r, false, cx); });
    advance(1s);
    app().foreground().run_until_idle();
    EXPECT_EQ(renders, 3u);

    shell::set_reduced_motion(app(), true);
    edit([](Ranks& r, auto& cx) { set_shown(r, true, cx); });
    EXPECT_FALSE(page.read(app()).tick.valid());
    advance(1s);
    app().foreground().run_until_idle();
    EXPECT_EQ(renders, 3u);

    // Switched off while shown: the next render starts the tick; switched on while it runs: the
    // tick ends at its next turn without asking for another render.
    shell::set_reduced_motion(app(), false);
    edit([](Ranks& r, auto& cx) { follow_motion(r, cx); });
    ASSERT_TRUE(page.read(app()).tick.valid());
    advance(66ms);
    app().foreground().run_until_idle();
    EXPECT_EQ(renders, 4u);
    shell::set_reduced_motion(app(), true);
    for (int i = 0; i < 15; ++i) {
        advance(66ms);
        app().foreground().run_until_idle();
    }
    EXPECT_EQ(renders, 4u);
    EXPECT_FALSE(page.read(app()).tick.valid());
}

TEST_F(RanksFetch, AFetchAfterTheSessionWasLostSignsTheHubOut) {
    sign_in();
    edit([](Ranks& r, auto& cx) { set_shown(r, true, cx); });
    settle();
    ASSERT_TRUE(state()->board);
    hub.read(app()).session->forget_session();  // as a refused token refresh leaves it
    load(true);
    settle();
    EXPECT_EQ(hub.read(app()).state.kind, feed::AccountStateKind::SignedOut);
    EXPECT_TRUE(page.read(app()).states.empty());  // the change dropped the boards; signed out, none loads
}

TEST_F(RanksFetch, AResultAfterTheViewIsGoneIsDropped) {
    sign_in();
    // The fetch holds the session until its reply is in; its result then goes to the UI thread.
    const std::weak_ptr<account::AccountSession> session = hub.read(app()).session;
    const long idle = session.use_count();
    const std::size_t asked = requests();
    load(false);
    ASSERT_GT(session.use_count(), idle);
    page = {};
    // `wait` runs the UI thread once more after the reply, so the result has found nobody.
    wait([&] { return session.use_count() <= idle; });
    EXPECT_EQ(requests(), asked + 1);
    EXPECT_TRUE(hub.read(app()).state.is_signed_in());
}

// ---- the page in a headless window ----

class RanksView : public RanksFetch {
protected:
    std::unique_ptr<ui::Window> window;
    std::vector<std::string> opened;

    void SetUp() override {
        RanksFetch::SetUp();
        shell::set_language(0);
        shell::set_reduced_motion(app(), true);
        ui::set_url_opener(app(), [this](const std::string& url) { opened.push_back(url); });
        window = std::make_unique<ui::Window>(app(), ui::WindowOptions{{1280, 800}}, page);
        frame();
    }
    void TearDown() override {
        window.reset();
        RanksFetch::TearDown();
    }
    void frame() {
        app().foreground().run_until_idle();
        window->draw();
    }
    std::string texts() {
        return page.update(app(), [&](Ranks& r, ui::Context<Ranks>& cx) {
            return git_ui::testing::joined_texts(render_ranks(r, *window, cx));
        });
    }
    bool has(const ui::ElementId& id) { return window->element_bounds(id).has_value(); }
    static bool tree_has(const ui::Element* e, const ui::ElementId& id) {
        if (!e) return false;
        if (e->element_id() && *e->element_id() == id) return true;
        if (const auto* d = dynamic_cast<const ui::Div*>(e))
            for (const auto& c : d->child_elements())
                if (tree_has(c.get(), id)) return true;
        return false;
    }
    // The state box of this kind + 5 × window in the page as it renders now.
    bool state_box(std::uint64_t index) {
        return page.update(app(), [&](Ranks& r, ui::Context<Ranks>& cx) {
            return tree_has(render_ranks(r, *window, cx).get(), ui::ElementId("ranks-state", index));
        });
    }
    ui::Point figure(std::size_t i) {
        auto l = page.read(app()).stage_cache->layout();
        const Placement& p = l->placements.at(i);
        return {l->origin.x + p.x / l->scale, l->origin.y + (p.y - 6 * p.s) / l->scale};
    }
};

TEST_F(RanksView, ReducedMotionStopsTheStageWhileItIsShown) {
    // Signed out, shown, animating: the lights ask for a frame every tick.
    shell::set_reduced_motion(app(), false);
    edit([](Ranks& r, auto& cx) { set_shown(r, true, cx); });
    frame();
    auto frames_in = [&](ui::Duration d) {
        const std::uint64_t before = window->frame_count();
        for (ui::Duration t{}; t < d; t += 33ms) {
            advance(33ms);
            app().foreground().run_until_idle();
            if (window->needs_frame()) window->draw();
        }
        return window->frame_count() - before;
    };
    EXPECT_GE(frames_in(1s), 10u);
    // Switched on, as the setting does it (every view renders again): one frame, then none.
    shell::set_reduced_motion(app(), true);
    app().refresh_windows();
    EXPECT_LE(frames_in(1s), 2u);
    EXPECT_EQ(frames_in(2s), 0u);
    // And off again while still shown: the stage moves again.
    shell::set_reduced_motion(app(), false);
    app().refresh_windows();
    EXPECT_GE(frames_in(1s), 10u);
}

TEST_F(RanksView, SignedOutLoadingAndTheWeekBoard) {
    EXPECT_TRUE(state_box(1 + 5));  // signed out, this week
    EXPECT_TRUE(has("ranks-sign-in"));
    EXPECT_FALSE(has("ranks-refresh"));
    EXPECT_FALSE(has("ranks-retry"));

    auth.script_api({ScriptedReply::json(200, board_json(350, R"({"rank":400,"total":12,"output":3})"))});
    sign_in("viewer");
    edit([](Ranks& r, auto& cx) { set_shown(r, true, cx); });
    frame();
    EXPECT_TRUE(state_box(0 + 5));  // loading
    EXPECT_TRUE(has("ranks-refresh"));
    EXPECT_FALSE(has("ranks-sign-in"));
    settle();
    frame();
    frame();  // the cards stand on the layout of the previous paint
    EXPECT_FALSE(state_box(0 + 5));
    const std::string t = texts();
    EXPECT_NE(t.find("TOP 10 · 200 on the board"), std::string::npos) << t;
    EXPECT_NE(t.find("YOU|400th"), std::string::npos) << t;
    EXPECT_NE(t.find("1st|P0"), std::string::npos) << t;
    EXPECT_EQ(page.read(app()).stage_input->entries.size(), 201u);

    // The rows are built once per fetch, however often the page draws.
    const std::uint64_t built = page.read(app()).stage_inputs_built;
    for (int i = 0; i < 100; ++i) texts();
    EXPECT_EQ(page.read(app()).stage_inputs_built, built);

    // A failed refresh keeps the board on the stage.
    auth.script_api({reset()});
    testing::internal::CaptureStderr();
    edit([](Ranks& r, auto& cx) { refresh_board(r, cx); });
    settle();
    testing::internal::GetCapturedStderr();
    frame();
    EXPECT_NE(texts().find("TOP 10 · 200 on the board"), std::string::npos);
    EXPECT_FALSE(state_box(2 + 5));

    // Another window fails with nothing held: the failure box with its retry.
    auth.script_api({reset()});
    testing::internal::CaptureStderr();
    edit([](Ranks& r, auto& cx) { select_window(r, BoardWindow::AllTime, cx); });
    settle();
    testing::internal::GetCapturedStderr();
    frame();
    EXPECT_TRUE(state_box(2 + 10));
    EXPECT_TRUE(has("ranks-retry"));
    auth.script_api({ScriptedReply::json(200, board_json(0))});
    window->click(window->element_bounds("ranks-retry")->center());
    settle();
    frame();
    EXPECT_TRUE(state_box(3 + 10));  // empty
    EXPECT_EQ(texts().find("on the board"), std::string::npos);
}

TEST_F(RanksView, HoverCursorAndClick) {
    std::string body = board_json(12);
    // Row 0 links to X; row 1 has an address of another scheme.
    body.replace(body.find(R"("x_url":"")"), 10, R"("x_url":"https://x.com/p0")");
    body.replace(body.find(R"("x_url":"")"), 10, R"("x_url":"http://x.com/p1")");
    auth.script_api({ScriptedReply::json(200, body)});
    sign_in("viewer");
    edit([](Ranks& r, auto& cx) { set_shown(r, true, cx); });
    settle();
    frame();
    frame();
    window->mouse_move(figure(0));
    frame();
    EXPECT_EQ(page.read(app()).hovered, 0u);
    EXPECT_EQ(window->cursor(), ui::Cursor::PointingHand);
    EXPECT_NE(texts().find("Click to open on X"), std::string::npos);
    window->click(figure(0));
    frame();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://x.com/p0"}));
    window->mouse_move(figure(1));
    frame();
    EXPECT_EQ(page.read(app()).hovered, 1u);
    EXPECT_EQ(texts().find("Click to open on X"), std::string::npos);
    EXPECT_NE(texts().find("#2"), std::string::npos);
    window->click(figure(1));
    frame();
    EXPECT_EQ(opened.size(), 1u);
    window->mouse_move({640, 60});  // the screen: no figure
    frame();
    EXPECT_FALSE(page.read(app()).hovered);
    EXPECT_NE(window->cursor(), ui::Cursor::PointingHand);
    // A hover left from a bigger board is not handed on.
    window->mouse_move(figure(11));
    frame();
    EXPECT_EQ(page.read(app()).hovered, 11u);
    auth.script_api({ScriptedReply::json(200, board_json(3))});
    edit([](Ranks& r, auto& cx) { refresh_board(r, cx); });
    settle();
    frame();
    EXPECT_EQ(page.read(app()).hovered, 11u);
    EXPECT_EQ(texts().find("Total|"), std::string::npos);
    edit([](Ranks& r, auto& cx) { set_shown(r, false, cx); });
    EXPECT_FALSE(page.read(app()).hovered);
}

TEST(RanksText, FailureLinesAreEscapedAndCut) {
    EXPECT_EQ(failure_text("a\x1b]0;x\x07z"), "a\\x1b]0;x\\x07z");
    EXPECT_EQ(failure_text("\x7f"), "\\x7f");
    EXPECT_EQ(failure_text(std::string(600, 'a')).size(), 500u);
    EXPECT_EQ(failure_text(std::string(499, 'a') + "\n"), std::string(499, 'a'));  // no half escape
    EXPECT_EQ(failure_text(std::string(499, 'a') + "é"), std::string(499, 'a'));  // no half character
    EXPECT_EQ(failure_text("日本"), "日本");
}

}  // namespace
}  // namespace ranks
