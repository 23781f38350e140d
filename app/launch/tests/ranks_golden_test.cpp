// The leaderboard page as pictures at 1280 × 800 and t = 0, in both themes: signed out (English
// and Japanese), loading, failed, empty, and ranked with 201 rows (the viewer second, and the
// viewer in the crowd) with a hover card flipped at the right edge.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "account/tests/support/memory_store.hpp"
#include "app/ranks/ranks.hpp"
#include "app/launch/tests/support/golden.hpp"
#include "app/launch/tests/support/workspace_golden.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace ranks {
namespace {

// Puts the Ranks page into a chosen state by hand and compares its drawing with a stored picture,
// one per shot and theme. For each shot, shot_matches builds a fresh app and account hub, waits
// for the hub's first pass, then overwrites the hub's profile and the page's window state, so that
// the picture depends on the shot alone. Floor carries the page into the golden window. The board
// function supplies made-up rows whose totals fall steadily with rank.
account::Board board(std::size_t rows) {
    account::Board b;
    for (std::size_t i = 0; i < rows; ++i) {
        account::BoardEntry e;
        e.rank = static_cast<std::uint32_t>(i + 1);
        e.user_id = "user-" + std::to_string(i);
        e.display_name = "Player " + std::to_string(i + 1);
        // Rows 0, 3, 6 and so on get a handle, so rows with and without one stand side by side:
        // player_1, player_4, player_7.
        if (i % 3 == 0) e.x_handle = "player_" + std::to_string(i + 1);
        if (i % 3 == 0) e.x_url = "https://x.com/" + e.x_handle;
        // The index is unsigned, so the total must not pass below zero: row 200, the last of 201,
        // still has 90,000,000 - 80,000,000 = 10,000,000, and row 225 would reach 0.
        e.total = 90'000'000 - i * 400'000;
        e.output = e.total / 9;
        b.entries.push_back(e);
    }
    return b;
}

// The page lies on the workspace's floor.
struct Floor : ui::View<Floor> {
    // Shared with shot_matches, which keeps changing the page through its own handle after the
    // floor is in the window.
    ui::Entity<Ranks> page;
    ui::AnyElement render(ui::Window&, ui::Context<Floor>&) {
        return ui::div().size_full().flex().flex_col().bg(shell::theme_color(1)).child(ui::view(page));
    }
};

// One picture: the session decides whether the hub gets a profile, and state picks what is written
// into the page's window state.
struct Shot {
    const char* name;
    std::uint8_t language;
    feed::AccountStateKind session;
    int state;  // -1 none, 0 loading, 1 failed, 2 empty, 3 ranked, viewer second, 4 ranked, viewer in the crowd
    bool hover;
};

::testing::AssertionResult shot_matches(const Shot& s, bool dark) {
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    launchtest::GoldenLook look(dark ? "dark" : "light", s.language);
    ui::App app(base::system_clock(), 2, shell::program_assets());
    shell::set_reduced_motion(app, true);
    // Must be set before the hub is created below; the store is in memory and the folder lies
    // under the temporary root.
    app.set_global(feed::AccountServices{std::make_shared<account::testing::MemoryStore>(), account::default_endpoints(), {},
                                         env.root() / "account"});
    auto hub = app.new_entity<feed::Hub>([](ui::Context<feed::Hub>& cx) { return feed::Hub(cx); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits until the hub has left Loading and finished at least one pass, so that its own start
    // does not replace the state set below. After 20 seconds it goes on regardless.
    while ((hub.read(app).state.kind == feed::AccountStateKind::Loading || hub.read(app).passes == 0) &&
           std::chrono::steady_clock::now() < until) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    account::Profile viewer{"viewer", "Ada Lovelace", "ada", std::nullopt};
    feed::AccountState st;
    st.kind = s.session;
    // Signed-out shots leave the profile as it was default-built.
    if (s.session == feed::AccountStateKind::SignedIn) st.profile = viewer;
    hub.update(app, [&](feed::Hub& h, ui::Context<feed::Hub>& cx) {
        feed::set_hub_profile(h, st, cx);
        h.week = account::WeekTotals{{1200, 34000, 0, 500000, 3}, {5000, 2'500'000, 10000, 9'000'000, 30}, {999, 0, 0, 0, 1}};
    });
    auto page = app.new_entity<Ranks>([&](ui::Context<Ranks>& cx) { return Ranks(hub, cx); });
    page.update(app, [&](Ranks& r, ui::Context<Ranks>&) {
        // Filled first and stored under the page's current window at the end, so the page finds it
        // as the result for the window it shows.
        WindowState w;
        w.window = r.window;
        switch (s.state) {
            case 0: w.loading = true; break;
            case 1: w.status = FetchStatus::FetchFailed; break;
            case 2: w.board = account::Board{}; break;
            case 3:
                w.board = board(201);
                // Index 1 is rank 2, with a total of 89,600,000. Its id now equals the profile's,
                // which is what makes this row the viewer's; the shown name stays Player 2.
                w.board->entries[1].user_id = "viewer";
                break;
            case 4:
                w.board = board(200);
                // None of the 200 rows has the viewer's id, so the viewer is known to the board
                // only through this separate entry.
                w.board->me = account::BoardMe{420, 1'234'567, 89'000};
                break;
            // State -1 returns before the store below, so signed-out shots leave the page's states
            // untouched.
            default: return;
        }
        w.fetched_at = ui::Instant(1);
        r.states[r.window] = std::move(w);
    });
    // The empty braces initialise the View base, and the page fills the one field.
    auto floor = app.insert_entity(Floor{{}, page});
    auto golden = launchtest::golden_window(app, floor, {1280, 800}, "ranks");
    ui::Window& window = golden.window();
    launchtest::turn(app, window);  // the stage's first paint leaves the layout the cards stand on
    // The state box's pop-in runs on the real clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (s.hover) {
        // The right-most podium figure of the layout, so the hover card flips to its left.
        auto layout = page.read(app).stage_cache->layout();
        // Only a strictly greater x replaces the best, so of two figures equally far right the
        // earlier one is kept.
        std::size_t best = 0;
        for (std::size_t i = 0; i < layout->placements.size(); ++i)
            if (layout->placements[i].x > layout->placements[best].x) best = i;
        // Sets the hovered index directly, with no pointer event; it indexes the same placements
        // searched above.
        page.update(app, [&](Ranks& r, ui::Context<Ranks>&) { r.hovered = best; });
    }
    // The updates above write fields without calling notify, so this asks for the redraw that the
    // next turn carries out.
    page.update(app, [](Ranks&, ui::Context<Ranks>& cx) { cx.notify(); });
    launchtest::turn(app, window);
    return golden.matches(std::string(s.name) + (dark ? "_dark" : "_light"));
}

// Seven shots in two themes give 14 comparisons, named for example ranks_loading_dark. A mismatch
// is reported and the rest still run.
TEST(RanksGolden, ThePageInBothThemes) {
    using K = feed::AccountStateKind;
    const Shot shots[] = {
        {"ranks_signed_out_en", 0, K::SignedOut, -1, false},
        {"ranks_signed_out_ja", 2, K::SignedOut, -1, false},
        {"ranks_loading", 0, K::SignedIn, 0, false},
        {"ranks_failed", 0, K::SignedIn, 1, false},
        {"ranks_empty", 0, K::SignedIn, 2, false},
        {"ranks_viewer_second", 0, K::SignedIn, 3, false},
        {"ranks_viewer_in_crowd_hover", 0, K::SignedIn, 4, true},
    };
    for (const Shot& s : shots)
        for (const bool dark : {false, true}) EXPECT_TRUE(shot_matches(s, dark)) << s.name << (dark ? " dark" : " light");
}

}  // namespace
}  // namespace ranks
