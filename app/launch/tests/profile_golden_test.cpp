// The profile body in the modal's 920 px: signed in with a handle over a month of usage, signed
// out after a failed sign-in with the empty session card, signed in with the live session of a
// generated Claude Code transcript; light and dark, and Japanese.
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "account/tests/support/memory_store.hpp"
#include "app/feed/profile.hpp"
#include "app/launch/tests/support/golden.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace feed {
namespace {

using namespace std::chrono_literals;

constexpr ui::Size kSize{920, 760};

// An aggregate whose base comes first, so it is built as Body{{}, feed, hub}, the empty braces
// standing for the View base. Feed and Hub are made by the test, which fills them before the
// window opens.
struct Body : ui::View<Body> {
    ui::Entity<Feed> feed;
    ui::Entity<Hub> hub;
    ui::AnyElement render(ui::Window& w, ui::Context<Body>& cx) {
        return ui::div().size_full().bg(shell::theme_color(1)).child(render_profile(feed, hub, "zsh", w, cx.app()));
    }
};

struct Case {
    const char* name;
    const char* appearance;
    std::uint8_t language;
    bool signed_in;
    // Defaulted so that rows without a live session can leave it out.
    bool session = false;
};

// A conversation of two prompts and three replies, its last reply two minutes before the clock's
// now (1'800'000'000 s), named by one hook trace: a live session.
void write_session(Feed& feed, const std::filesystem::path& dir) {
    const std::filesystem::path main = dir / "claude" / "session.jsonl";
    std::filesystem::create_directories(main.parent_path());
    std::ofstream f(main);
    // Appends one assistant line; read and write are the cache token counts. Over the three calls
    // below the figures add up to 2,000 input, 6,300 output, 117,000 cache read and 8,100 cache
    // write tokens, which helps when checking the card in the golden.
    auto reply = [&](const char* ts, const char* id, int in, int out, int read, int write) {
        f << R"({"type":"assistant","timestamp":")" << ts << R"(","message":{"id":")" << id
          << R"(","model":"claude-sonnet-4-5","usage":{"input_tokens":)" << in << R"(,"output_tokens":)" << out
          << R"(,"cache_read_input_tokens":)" << read << R"(,"cache_creation_input_tokens":)" << write
          << R"(},"content":[{"type":"text","text":"ok"}]}})" "\n";
    };
    f << R"({"type":"ai-title","aiTitle":"Tidy the importer and its tests"})" "\n";
    f << R"({"type":"user","timestamp":"2027-01-15T07:10:00Z","message":{"role":"user","content":"Tidy the importer"}})" "\n";
    reply("2027-01-15T07:10:30Z", "m1", 1200, 800, 24000, 6000);
    reply("2027-01-15T07:31:00Z", "m2", 300, 2400, 41000, 1200);
    f << R"({"type":"user","timestamp":"2027-01-15T07:40:00Z","message":{"role":"user","content":"Now the tests"}})" "\n";
    reply("2027-01-15T07:58:00Z", "m3", 500, 3100, 52000, 900);
    // Flushes the lines to disk before the trace that names this file is ingested; buffered text
    // would be missing for a reader.
    f.close();
    hive::Trace t;
    // In milliseconds: 120,000 before the fake clock's 1'800'000'000'000, which is 08:00:00 UTC on
    // 2027-01-15. That matches the last reply's 07:58:00, so the clock, this value and the
    // timestamps above must move together.
    t.at = 1'799'999'880'000;
    t.tool = "Read";
    t.transcript = main;
    t.path = dir / "importer.py";
    ingest_trace(feed, {t});
}

class ProfileGolden : public ::testing::TestWithParam<Case> {};

// The Hub finishes its first pass, then gets its account state by hand; the Feed gets a transcript
// if the case asks for one. The window opens last, over data that is already complete.
TEST_P(ProfileGolden, Body) {
    const Case c = GetParam();
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::ScopedEnv user("USER", "builder");
    launchtest::GoldenLook look(c.appearance, c.language);
    base::FakeClock clock(1'800'000'000'000);
    ui::App app(clock, 2, shell::program_assets());
    shell::set_reduced_motion(app, true);
    // Set before the Hub is created, with the account folder inside the temporary root.
    app.set_global(AccountServices{std::make_shared<account::testing::MemoryStore>(), account::default_endpoints(), {}, env.root() / "account"});
    auto hub = app.new_entity<Hub>([](ui::Context<Hub>& cx) { return Hub(cx); });
    auto feed = app.new_entity<Feed>([&](ui::Context<Feed>&) { return Feed(env.hive(), env.root()); });
    // The deadline uses the real clock, because the fake one moves only through advance_ms() and
    // would never reach it. The short sleep leaves time for work on other threads between turns of
    // the foreground queue.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (hub.read(app).passes == 0 && std::chrono::steady_clock::now() < until) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(1ms);
    }
    // Also catches the timeout, where passes is still 0. The values below are put in after this
    // pass, so it cannot replace them.
    ASSERT_EQ(hub.read(app).passes, 1u);
    hub.update(app, [&](Hub& h, ui::Context<Hub>& cx) {
        if (c.signed_in) {
            auto s = std::make_shared<account::UsageSummary>();
            s->today = 20800;
            // 31 days, of which those with remainder 3 are left out: 20772, 20779, 20786, 20793
            // and 20800, today itself. The first figure runs from 0 to 12,000 in a 13-day cycle,
            // so the chart gets both gaps and uneven days.
            for (std::int64_t d = 20770; d <= 20800; ++d)
                if (d % 7 != 3) s->days[d] = account::Day{static_cast<std::uint64_t>(1000 * (d % 13)), 20000, 3000, 400000, 9};
            s->longest = 3725;
            h.summary = s;
            set_hub_profile(h, AccountState::signed_in({"u-1", "Ada Lovelace", "ada", std::nullopt}), cx);
        } else {
            // The notice is made from an error value built here, so the failed sign-in needs no
            // network.
            h.notice = std::string(sign_in_notice(account::AccountError::network("Connection Failed")));
            set_hub_profile(h, AccountState::signed_out(), cx);
        }
        cx.notify();
    });
    if (c.session) feed.update(app, [&](Feed& f, ui::Context<Feed>&) { write_session(f, env.root()); });
    auto window = launchtest::golden_window(app, app.insert_entity(Body{{}, feed, hub}), kSize, "profile");
    ui::Window& w = window.window();
    // The clock moves before each draw, so the last frame is drawn 1.5 s after the start; the
    // session's last reply is then still about two minutes old.
    for (int i = 0; i < 3; ++i) {
        clock.advance_ms(500);
        w.draw();
    }
    EXPECT_TRUE(window.matches(std::string("profile_") + c.name));
}

// The last two rows are the ones that set session. Each name gets the prefix profile_ for its
// golden, so live_session_dark is compared with profile_live_session_dark.
INSTANTIATE_TEST_SUITE_P(Bodies, ProfileGolden,
                         ::testing::Values(Case{"signed_in_light", "light", 0, true}, Case{"signed_in_dark", "dark", 0, true},
                                           Case{"signed_out_light", "light", 0, false},
                                           Case{"signed_out_dark", "dark", 0, false},
                                           Case{"signed_in_ja_light", "light", 2, true},
                                           Case{"live_session_light", "light", 0, true, true},
                                           Case{"live_session_dark", "dark", 0, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace feed
