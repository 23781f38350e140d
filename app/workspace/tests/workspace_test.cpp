// The workspace with real `state.json` files in a temporary data directory, real project folders
// and probe shells on real ptys, in a headless window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "ui/keymap/keymap.hpp"
#include "app/workspace/workspace.hpp"
#include "hive/paths.hpp"
#include "app/workspace/tests/support/workspace_fixture.hpp"
#include "git/tests/support/git_fixture.hpp"

namespace workspace {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Tab;

// The helpers read straight from the entities, so a check sees the state as it is now and needs no
// frame first.
class WorkspaceTest : public testing::WorkspaceFixture {
protected:
    bool live(std::size_t i) { return w().projects[i].read(app).live; }
    // False also when the project has no slot at `active_slot`, so a project without terminals
    // counts as not live instead of being indexed out of range.
    bool feed_live(std::size_t i) {
        const Project& p = w().projects[i].read(app);
        return p.active_slot < p.slots.size() && p.slots[p.active_slot].feed.read(app).live;
    }
};

// The frame before the last check matters: neither the constructor nor drawing may write, so
// looking at a fresh workspace leaves the data directory without a state file.
TEST_F(WorkspaceTest, NoFileGivesTheDefaultsAndWritesNothing) {
    open();
    EXPECT_TRUE(w().projects.empty());
    EXPECT_EQ(w().active, 0u);
    EXPECT_EQ(w().tab, Tab::Game);
    EXPECT_TRUE(w().card_shown);
    EXPECT_EQ(w().card, (shell::CardRect{0.36f, 1.0f}));
    EXPECT_EQ(shell::current_game_mode(), shell::GameMode::Westworld);
    frame();
    EXPECT_FALSE(fs::exists(hive::state_path()));
}

// The saved index 5 lies beyond the three projects. With `restore_project` on it is bounded to
// min(5, 2) = 2; with it off the first project is active whatever was saved.
TEST_F(WorkspaceTest, RestoresProjectsAndBoundsTheActiveOne) {
    for (bool restore : {true, false}) {
        SCOPED_TRACE(restore);
        shell::State s = folder_projects();
        s.active = 5;
        s.prefs.restore_project = restore;
        shell::save_state(s);
        // Kept as text and compared after a frame, so even a rewrite that only changed 5 to 2
        // would fail the test.
        const std::string before = nbtest::read_text(hive::state_path());
        open();
        ASSERT_EQ(w().projects.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(w().projects[i].read(app).root, folders[i].string());
            EXPECT_EQ(w().projects[i].read(app).slots.size(), 1u);
        }
        EXPECT_EQ(w().active, restore ? 2u : 0u);
        // Only the active project is live on the game page.
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(live(i), i == w().active);
        // The feed of the active terminal goes live together with its project.
        EXPECT_TRUE(feed_live(w().active));
        frame();
        EXPECT_EQ(nbtest::read_text(hive::state_path()), before);
        // The next round calls open() again, so the window and the workspace handle are dropped
        // here to make it load the newly saved file.
        window.reset();
        ws = {};
    }
}

// Open and Folded ignore the saved `card_folded`, and their cases save the opposite of what they
// want shown. Remember takes the saved value, so folded true gives a hidden card and folded false
// a shown one.
TEST_F(WorkspaceTest, CardStartAndFirstPage) {
    struct Case {
        shell::CardStart start;
        bool folded;
        bool shown;
    };
    const Case cases[] = {
        {shell::CardStart::Open, true, true},
        {shell::CardStart::Folded, false, false},
        {shell::CardStart::Remember, true, false},
        {shell::CardStart::Remember, false, true},
    };
    for (const auto& c : cases) {
        // Start times two plus the fold gives each pair of values its own number in the failure
        // message.
        SCOPED_TRACE(static_cast<int>(c.start) * 2 + c.folded);
        shell::State s;
        s.card_folded = c.folded;
        s.prefs.card_start = c.start;
        // The saved page and the preferred start page differ on purpose: Git must win over Ranks.
        // The previous page also starts as Git, not as the saved Ranks.
        s.tab = Tab::Ranks;
        s.prefs.start_tab = Tab::Git;
        s.game_mode = shell::GameMode::Chips;
        shell::save_state(s);
        open();
        EXPECT_EQ(w().card_shown, c.shown);
        EXPECT_EQ(w().tab, Tab::Git);
        EXPECT_EQ(w().previous_tab, Tab::Git);
        EXPECT_EQ(shell::current_game_mode(), shell::GameMode::Chips);
        window.reset();
        ws = {};
    }
    // The game mode is held outside the workspace and outlives it, so the Chips of the last case
    // is put back by hand.
    shell::set_current_game_mode(shell::GameMode::Westworld);
}

// attach() only asks for the focus; a deferred call moves it. That is why the terminal has no
// focus right after open() and gets it by the next frame, and with a folded card nothing is asked
// at all.
TEST_F(WorkspaceTest, FocusMovesIntoTheActiveTerminalOnTheNextTurnOnlyWithTheCardShown) {
    for (bool folded : {false, true}) {
        SCOPED_TRACE(folded);
        shell::State s = folder_projects();
        s.active = 1;
        s.card_folded = folded;
        shell::save_state(s);
        open();
        // Both references point into the project, so they must not be used once the workspace is
        // dropped at the end of the round.
        const Project& p = w().projects[1].read(app);
        const auto& handle = p.slots[p.active_slot].terminal.read(app).focus_handle();
        EXPECT_FALSE(handle.is_focused(*window));
        frame();
        EXPECT_EQ(handle.is_focused(*window), !folded);
        window.reset();
        ws = {};
    }
}

// Opening and drawing leave the unreadable text untouched. The first action that saves replaces it
// with a valid state, here a page change.
TEST_F(WorkspaceTest, AnInvalidFileStaysUntilTheFirstChange) {
    fs::create_directories(hive::state_path().parent_path());
    nbtest::write_text(hive::state_path(), "{ not json");
    open();
    frame();
    EXPECT_EQ(nbtest::read_text(hive::state_path()), "{ not json");
    edit([](Workspace& self, auto& cx) { set_tab(self, Tab::Bees, nullptr, cx); });
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->tab, Tab::Bees);
}

// Expected is live exactly when the page is Game or Bees and the card does not cover it. Project 1
// is the active one, so projects 0 and 2 must stay off in every case.
TEST_F(WorkspaceTest, LiveViewsFollowThePageAndTheCover) {
    shell::State s = folder_projects();
    s.active = 1;
    shell::save_state(s);
    open();
    struct Case {
        Tab tab;
        bool covered;
        bool live;
    };
    const Case cases[] = {
        {Tab::Files, false, false}, {Tab::Files, true, false}, {Tab::Game, false, true}, {Tab::Game, true, false},
        {Tab::Bees, false, true},   {Tab::Bees, true, false},  {Tab::Git, false, false}, {Tab::Git, true, false},
        {Tab::Ranks, false, false}, {Tab::Ranks, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(shell::tab_name(c.tab)) + (c.covered ? " covered" : ""));
        // The fields are set directly and not through set_tab, so the check covers sync_live_views
        // alone, without the card rules of the Ranks page.
        edit([&](Workspace& self, auto& cx) {
            // A maximized card covers the page only while it is shown, so without this line the
            // covered cases would not be covered.
            self.card_shown = true;
            self.card_hidden_by_ranks = false;
            self.card_maximized = c.covered;
            self.tab = c.tab;
            sync_live_views(self, cx);
        });
        EXPECT_EQ(live(1), c.live);
        EXPECT_EQ(feed_live(1), c.live);
        EXPECT_FALSE(live(0));
        EXPECT_FALSE(live(2));
    }
    // An active index beyond the list makes nothing live.
    edit([](Workspace& self, auto& cx) {
        self.card_maximized = false;
        self.tab = Tab::Game;
        self.active = 7;
        sync_live_views(self, cx);
    });
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(live(i));
}

// The cover goes to the views of all projects, not just the active one. NaN stands between two
// plain numbers so that the last round also proves the views leave NaN again.
TEST_F(WorkspaceTest, CardCoverReachesEveryViewThatDiffers) {
    shell::State s = folder_projects();
    shell::save_state(s);
    open();
    for (float cover : {0.4f, std::numeric_limits<float>::quiet_NaN(), 0.25f}) {
        edit([&](Workspace& self, auto& cx) {
            self.card_cover = cover;
            push_card_cover(self, cx);
        });
        for (const auto& p : w().projects)
            for (const auto& slot : p.read(app).slots) {
                // NaN is unequal to itself, so this round needs isnan where the others compare
                // with EXPECT_EQ.
                if (std::isnan(cover)) {
                    // The meadow keeps a cover that is not a number as 0.
                    EXPECT_EQ(slot.meadow.read(app).card_cover(), 0.0f);
                    EXPECT_TRUE(std::isnan(slot.game_view.read(app).card_cover()));
                } else {
                    EXPECT_EQ(slot.meadow.read(app).card_cover(), cover);
                    EXPECT_EQ(slot.game_view.read(app).card_cover(), cover);
                }
            }
    }
}

TEST_F(WorkspaceTest, PagesAndTheCard) {
    shell::save_state(folder_projects());
    open();
    // Passes no window, so these page changes move no focus and test just the page, the card and
    // the saved state.
    auto step = [&](Tab page) { edit([&](Workspace& self, auto& cx) { set_tab(self, page, nullptr, cx); }); };
    // Ranks hides a shown card and saves it as not folded; the next page shows it again.
    step(Tab::Ranks);
    EXPECT_FALSE(w().card_shown);
    EXPECT_TRUE(w().card_hidden_by_ranks);
    EXPECT_EQ(w().previous_tab, Tab::Game);
    ASSERT_TRUE(saved());
    // Saved as folded means hidden and not hidden by Ranks. Here the card is hidden by Ranks, so a
    // restart that remembers the card would show it.
    EXPECT_FALSE(saved()->card_folded);
    EXPECT_EQ(saved()->tab, Tab::Ranks);
    step(Tab::Git);
    EXPECT_TRUE(w().card_shown);
    EXPECT_FALSE(w().card_hidden_by_ranks);
    EXPECT_EQ(saved()->tab, Tab::Git);
    // A folded card stays folded across both.
    edit([](Workspace& self, auto&) { self.card_shown = false; });
    step(Tab::Ranks);
    // Ranks marks the card as its own doing only when it found it shown, so leaving the page has
    // nothing to bring back.
    EXPECT_FALSE(w().card_hidden_by_ranks);
    EXPECT_TRUE(saved()->card_folded);
    step(Tab::Files);
    EXPECT_FALSE(w().card_shown);
    // The page before Files was Ranks, although Git was visited earlier: one step back is kept,
    // not a history.
    EXPECT_EQ(w().previous_tab, Tab::Ranks);
    // The same page again still saves.
    fs::remove(hive::state_path());
    step(Tab::Files);
    EXPECT_TRUE(saved());
}

// set_active_project stores the index unchecked. Index 9 is saved as 9 with all three projects
// kept, no project is live, and the bound is applied when the file is loaded again.
TEST_F(WorkspaceTest, ActiveProjectIsSavedAlsoOutOfRange) {
    shell::save_state(folder_projects());
    open();
    edit([&](Workspace& self, auto& cx) { set_active_project(self, 2, window.get(), cx); });
    EXPECT_EQ(saved()->active, 2u);
    EXPECT_TRUE(live(2));
    EXPECT_FALSE(live(0));
    const Project& p = w().projects[2].read(app);
    // No frame is needed here: with a window passed and the card shown, set_active_project moves
    // the focus at once instead of deferring it.
    EXPECT_TRUE(p.slots[p.active_slot].terminal.read(app).focus_handle().is_focused(*window));
    edit([&](Workspace& self, auto& cx) { set_active_project(self, 9, window.get(), cx); });
    EXPECT_EQ(saved()->active, 9u);
    EXPECT_EQ(saved()->projects.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(live(i));
}

// Runs first without a project, where the action must leave the focus alone, then with project 1
// active.
TEST_F(WorkspaceTest, FindFilesFocusesTheActiveProjectsSearch) {
    open();
    frame();
    const auto before = window->focused();
    window->dispatch_action(shell::actions::workspace::FocusSearch{});  // no project: nothing
    EXPECT_EQ(window->focused(), before);
    window.reset();
    ws = {};
    shell::save_state(folder_projects());
    open();
    edit([&](Workspace& self, auto& cx) { set_active_project(self, 1, window.get(), cx); });
    frame();
    window->dispatch_action(shell::actions::workspace::FocusSearch{});
    const Project& p = w().projects[1].read(app);
    EXPECT_EQ(window->focused(), p.git.file_search.read(app).focus.id());
    // Asking for the search also makes the project want its file list. Project 0 is checked too,
    // so the action must reach the active project alone.
    EXPECT_TRUE(p.git.state.read(app).files_wanted);
    EXPECT_FALSE(w().projects[0].read(app).git.state.read(app).files_wanted);
}

// The project is changed directly, past the workspace's own functions, so a save can only come
// from the subscription made in adopt_project.
TEST_F(WorkspaceTest, ProjectEventsSave) {
    shell::save_state(folder_projects());
    open();
    fs::remove(hive::state_path());
    // This is the overload that takes a Project; the one that takes the Workspace would save by
    // itself and prove nothing here.
    w().projects[0].update(app, [](Project& p, ui::Context<Project>& cx) { add_terminal(p, cx); });
    app.foreground().run_ready();
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->projects[0].panes.size(), 2u);
}

// One call has to switch the project, pick the second terminal, unfold the card and save all
// three.
TEST_F(WorkspaceTest, SelectingATerminalOfAnotherProject) {
    shell::State s = folder_projects();
    s.projects[1].panes = {"beta-1-1", "beta-1-2"};
    s.projects[1].next = 2;
    // With the card folded, switching the project alone gives no terminal the focus; it comes from
    // showing the card, one turn later.
    s.card_folded = true;
    shell::save_state(s);
    open();
    edit([&](Workspace& self, auto& cx) { select_terminal(self, 1, 1, *window, cx); });
    EXPECT_EQ(w().active, 1u);
    EXPECT_TRUE(w().card_shown);
    const Project& p = w().projects[1].read(app);
    EXPECT_EQ(p.active_slot, 1u);
    app.foreground().run_ready();
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->active, 1u);
    EXPECT_FALSE(saved()->card_folded);
    frame();
    EXPECT_TRUE(p.slots[1].terminal.read(app).focus_handle().is_focused(*window));
    // A terminal index out of range still switches the project, selects nothing.
    edit([&](Workspace& self, auto& cx) { select_terminal(self, 0, 4, *window, cx); });
    EXPECT_EQ(w().active, 0u);
}

// Checks the deferred focus from both sides: it gives way when something else took the keyboard
// meanwhile, and goes through when nothing did.
TEST_F(WorkspaceTest, ARenameOpenedBeforeTheTerminalTakesTheFocusKeepsIt) {
    shell::State s = folder_projects();
    s.projects[0].panes = {"alpha-1-1", "alpha-1-2"};
    s.projects[0].next = 2;
    shell::save_state(s);
    open();
    frame();
    // Both clicks of a double click handled before the first one's deferred focus runs.
    edit([&](Workspace& self, auto& cx) { select_terminal(self, 0, 1, *window, cx); });
    edit([&](Workspace& self, auto& cx) { start_rename(self, 0, 1, false, *window, cx); });
    app.foreground().run_ready();
    frame();
    ASSERT_TRUE(w().rename);
    EXPECT_TRUE(w().rename->field.read(app).focus.is_focused(*window));
    // With nothing else taking it, the selected terminal gets the keyboard.
    edit([&](Workspace& self, auto& cx) { select_terminal(self, 0, 0, *window, cx); });
    app.foreground().run_ready();
    frame();
    EXPECT_TRUE(w().projects[0].read(app).slots[0].terminal.read(app).focus_handle().is_focused(*window));
}

// Project 2 is active, so the calls that take no index must act on it and not on the first
// project.
TEST_F(WorkspaceTest, AddingAndClosingTerminals) {
    shell::State s = folder_projects();
    s.active = 2;
    shell::save_state(s);
    open();
    edit([&](Workspace& self, auto& cx) { add_terminal(self, *window, cx); });
    app.foreground().run_ready();
    ASSERT_EQ(w().projects[2].read(app).slots.size(), 2u);
    EXPECT_EQ(saved()->projects[2].panes.size(), 2u);
    // Pane names end in a running number, so the second terminal of the project ends in 2.
    EXPECT_TRUE(saved()->projects[2].panes[1].ends_with("-2"));
    // Closing in the active project moves the focus to the successor on the next turn.
    edit([&](Workspace& self, auto& cx) { close_active_terminal(self, *window, cx); });
    app.foreground().run_ready();
    const Project& p = w().projects[2].read(app);
    ASSERT_EQ(p.slots.size(), 1u);
    EXPECT_EQ(saved()->projects[2].panes.size(), 1u);
    frame();
    EXPECT_TRUE(p.slots[0].terminal.read(app).focus_handle().is_focused(*window));
    // Out of range does nothing.
    edit([&](Workspace& self, auto& cx) { close_slot_terminal(self, 7, 0, *window, cx); });
    edit([&](Workspace& self, auto& cx) { close_slot_terminal(self, 0, 3, *window, cx); });
    EXPECT_EQ(w().projects[0].read(app).slots.size(), 1u);
}

// The active index has to follow its project when an earlier one goes, stay when a later one goes,
// and when the active project itself goes pass to the one that moves into its place or, at the
// end, to the new last.
TEST_F(WorkspaceTest, RemovingAProjectKeepsTheActiveOneAndEndsIt) {
    struct Case {
        std::uint64_t active;
        std::size_t removed;
        std::string want_root;  // the active project afterwards
    };
    // From alpha, beta, gamma: {2, 0} shifts 2 to 1, still gamma. {0, 2} stays at alpha. {1, 1}
    // keeps index 1, where gamma now is. {2, 2} is bounded to 1, beta.
    const Case cases[] = {{2, 0, "gamma"}, {0, 2, "alpha"}, {1, 1, "gamma"}, {2, 2, "beta"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.active) + " " + std::to_string(c.removed));
        shell::State s = folder_projects();
        s.active = c.active;
        shell::save_state(s);
        open();
        // A weak handle does not keep the project alive, so a failed upgrade later shows that
        // subscriptions, lists and views have all let go of it.
        ui::WeakEntity<Project> gone = w().projects[c.removed].downgrade();
        edit([&](Workspace& self, auto& cx) { remove_project(self, c.removed, *window, cx); });
        ASSERT_EQ(w().projects.size(), 2u);
        EXPECT_EQ(fs::path(w().projects[w().active].read(app).root).filename(), c.want_root);
        EXPECT_EQ(saved()->projects.size(), 2u);
        EXPECT_EQ(saved()->active, w().active);
        EXPECT_TRUE(live(w().active));
        // Nothing holds the removed project any more.
        EXPECT_FALSE(gone.upgrade());
        window.reset();
        ws = {};
    }
}

// The new folder is added at the end and made active, so index 1 is expected straight away.
TEST_F(WorkspaceTest, OpeningAChosenFolder) {
    shell::State s;
    shell::ProjectState one;
    one.root = folders[0].string();
    s.projects.push_back(one);
    shell::save_state(s);
    open();
    edit([&](Workspace& self, auto& cx) { open_chosen_folder(self, folders[1], *window, cx); });
    ASSERT_EQ(w().projects.size(), 2u);
    EXPECT_EQ(w().active, 1u);
    EXPECT_EQ(saved()->projects.size(), 2u);
    // Already open, written with a trailing separator or "./": activated, not opened again.
    for (std::string spelled : {folders[0].string() + "/", folders[1].string() + "/./"}) {
        SCOPED_TRACE(spelled);
        // Each spelling names the project that is not active at that moment, first 0 and then 1,
        // so doing nothing would fail the check.
        const std::uint64_t other = w().active == 0 ? 1 : 0;
        edit([&](Workspace& self, auto& cx) { open_chosen_folder(self, spelled, *window, cx); });
        EXPECT_EQ(w().projects.size(), 2u);
        EXPECT_EQ(w().active, other);
    }
}

// The card keeps 12 units free on each side, so the 1000 by 800 floor leaves 976 by 776 to take
// fractions of.
TEST_F(WorkspaceTest, ResizingTheCard) {
    open();
    struct Case {
        CardEdge edge;
        ui::Bounds floor;
        ui::Point pointer;
        shell::CardRect want;
    };
    const ui::Bounds big{{0, 0}, {1000, 800}};
    // Pointer 488 gives 1000 - 12 - 488 = 500 wide. Pointer 900 would give 88 and is raised to
    // 360; -50 gives 1038 and is cut to the full width. The corner at y 412 gives 412 - 12 = 400
    // high. A floor 300 wide has room for 276, less than the minimum, so the card fills it.
    const Case cases[] = {
        {CardEdge::Left, big, {488, 0}, {500.f / 976, 1.0f}},
        {CardEdge::Left, big, {900, 0}, {360.f / 976, 1.0f}},
        {CardEdge::Left, big, {-50, 0}, {1.0f, 1.0f}},
        {CardEdge::Corner, big, {488, 412}, {500.f / 976, 400.f / 776}},
        {CardEdge::Left, {{0, 0}, {300, 800}}, {250, 0}, {1.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointer.x);
        fs::remove(hive::state_path());
        edit([&](Workspace& self, auto& cx) {
            // Every case starts from 0.36, which none of the wanted widths equals, so each one
            // really changes the card and leaves a write pending.
            self.card = {0.36f, 1.0f};
            resize_card(self, c.edge, c.floor, c.pointer, cx);
        });
        EXPECT_FLOAT_EQ(w().card.w, c.want.w);
        EXPECT_FLOAT_EQ(w().card.h, c.want.h);
        EXPECT_FALSE(fs::exists(hive::state_path()));  // nothing while the drag goes on
        edit([&](Workspace& self, auto& cx) { finish_card_resize(self, cx.app()); });
        ASSERT_TRUE(saved());
        EXPECT_FLOAT_EQ(saved()->card.w, c.want.w);
    }
    // A move that changes nothing leaves no write pending.
    fs::remove(hive::state_path());
    // The card is still at full size from the last case, and this drag works out to the same size,
    // so resize_card returns before it marks a write.
    edit([&](Workspace& self, auto& cx) {
        resize_card(self, CardEdge::Left, {{0, 0}, {300, 800}}, {250, 0}, cx);
        finish_card_resize(self, cx.app());
    });
    EXPECT_FALSE(fs::exists(hive::state_path()));
}

// Each toggle runs both ways, so the saved file is seen to follow the state back and forth.
TEST_F(WorkspaceTest, FoldingMaximizingAndRowClicks) {
    shell::save_state(folder_projects());
    open();
    edit([&](Workspace& self, auto& cx) { toggle_card(self, *window, cx); });
    EXPECT_FALSE(w().card_shown);
    EXPECT_TRUE(saved()->card_folded);
    edit([&](Workspace& self, auto& cx) { toggle_card(self, *window, cx); });
    EXPECT_TRUE(w().card_shown);
    EXPECT_FALSE(saved()->card_folded);
    edit([&](Workspace& self, auto& cx) { toggle_card_maximized(self, cx); });
    EXPECT_TRUE(saved()->card_maximized);
    EXPECT_FALSE(live(0));  // a maximized card covers the game page
    edit([&](Workspace& self, auto& cx) { toggle_card_maximized(self, cx); });
    EXPECT_TRUE(live(0));
    // A row click on another project activates it; on the active one it folds its rows, unsaved.
    edit([&](Workspace& self, auto& cx) { on_project_row_click(self, 1, *window, cx); });
    EXPECT_EQ(saved()->active, 1u);
    // Removed so that a save by the second click would show. That click finds project 1 active
    // already and turns its open rows to folded.
    fs::remove(hive::state_path());
    edit([&](Workspace& self, auto& cx) { on_project_row_click(self, 1, *window, cx); });
    EXPECT_FALSE(w().projects[1].read(app).expanded);
    EXPECT_FALSE(fs::exists(hive::state_path()));
}

// Sends real keystrokes, so the chain from the default bindings through the registered actions to
// the workspace functions is tested as a whole.
TEST_F(WorkspaceTest, KeysReachTheRootsActions) {
    shell::register_actions(ui::action_registry(app));
    ui::keymap(app).add(shell::default_bindings());
    shell::State s = folder_projects();
    s.active = 1;
    shell::save_state(s);
    open();
    frame();
    // The turn and the frame after each key let project events and deferred focus finish before
    // the checks and before the next key.
    auto key = [&](const char* k) {
        window->key_down(*ui::Keystroke::parse(k));
        app.foreground().run_ready();
        frame();
    };
    key("ctrl-4");
    EXPECT_EQ(saved()->tab, Tab::Git);
    key("ctrl-1");
    EXPECT_EQ(w().tab, Tab::Files);
    key("ctrl-t");
    EXPECT_EQ(w().projects[1].read(app).slots.size(), 2u);
    EXPECT_EQ(saved()->projects[1].panes.size(), 2u);
    // Ctrl+W acts on the active terminal, which must lead back to one slot in both the project and
    // the file.
    key("ctrl-w");
    EXPECT_EQ(w().projects[1].read(app).slots.size(), 1u);
    EXPECT_EQ(saved()->projects[1].panes.size(), 1u);
    key("ctrl-j");
    EXPECT_FALSE(w().card_shown);
    EXPECT_TRUE(saved()->card_folded);
}

// Whichever modal is closed, the active project's terminal gets the keyboard at once, without a
// deferred turn.
TEST_F(WorkspaceTest, ClosingAModalGivesTheKeyboardBack) {
    shell::save_state(folder_projects());
    open();
    const Project& p = w().projects[0].read(app);
    const auto& terminal = p.slots[p.active_slot].terminal.read(app).focus_handle();
    // Opened by hand with just the two parts the test needs: a tween running forward and the focus
    // inside the modal.
    edit([&](Workspace& self, auto& cx) {
        shell::open_tween(self.profile_modal.tween, cx.app().foreground().now());
        self.profile_modal.focus.focus(*window);
    });
    EXPECT_FALSE(terminal.is_focused(*window));
    // The login modal is closed already: its tween stays as it was.
    edit([&](Workspace& self, auto& cx) { close_modal(self, 0, *window, cx); });
    EXPECT_FALSE(w().login_modal.tween.alive);
    EXPECT_TRUE(w().profile_modal.tween.forward);
    EXPECT_TRUE(terminal.is_focused(*window));
    edit([&](Workspace& self, auto& cx) { close_modal(self, 1, *window, cx); });
    // Closing plays the tween backwards, so it is still alive right after the call and only its
    // direction has changed.
    EXPECT_TRUE(w().profile_modal.tween.alive);
    EXPECT_FALSE(w().profile_modal.tween.forward);
}

// The project knows nothing of pages; it reports that a file was opened and the workspace turns to
// Files. The path being read must be in the same saved state.
TEST_F(WorkspaceTest, AFileOpenedByAProjectShowsTheFilesPage) {
    shell::save_state(folder_projects());
    open();
    fs::path file = folders[0] / "notes.md";
    nbtest::write_text(file, "# notes\n");
    w().projects[0].update(app, [&](Project& p, ui::Context<Project>& cx) { open_reader_link(p, file.string(), cx); });
    app.foreground().run_ready();
    EXPECT_EQ(w().tab, Tab::Files);
    ASSERT_TRUE(saved());
    EXPECT_EQ(saved()->tab, Tab::Files);
    EXPECT_EQ(saved()->projects[0].reading, file.string());
}

// Goes through the keyboard throughout, since it is the order of focus, selection and typing that
// decides whether old text is replaced or added to.
TEST_F(WorkspaceTest, TheFileSearchOpensWithItsQuerySelectedAndEscapeClearsEveryTime) {
    shell::register_actions(ui::action_registry(app));
    ui::keymap(app).add(shell::default_bindings());
    for (const char* name : {"bigcopy1.cpp", "bigcopy2.cpp"}) nbtest::write_text(folders[0] / name, "int x;\n");
    shell::State s = folder_projects();
    s.active = 0;
    s.tab = Tab::Files;
    shell::save_state(s);
    open();
    frame();
    auto key = [&](const char* k) {
        ui::Keystroke ks = *ui::Keystroke::parse(k);
        // A parsed keystroke is given its character here for plain one-letter keys. With Control
        // or Alt held none is set, so a shortcut does not type its letter.
        if (ks.key.size() == 1 && !ks.modifiers.control && !ks.modifiers.alt) ks.key_char = ks.key;
        if (ks.key == ".") ks.key_char = ".";
        window->key_down(ks);
        app.foreground().run_ready();
        frame();
    };
    // One key event per character, each with its own turn and frame, as when a user types.
    auto type = [&](std::string_view text) {
        for (char c : text) {
            ui::Keystroke k;
            k.key = k.key_char = std::string(1, c);
            window->key_down(k);
            app.foreground().run_ready();
            frame();
        }
    };
    const ui::Entity<files::FileSearch> search = w().projects[0].read(app).git.file_search;
    auto query = [&] { return search.read(app).query; };
    auto hits = [&] { return search.read(app).hits->size(); };
    key("ctrl-shift-p");
    EXPECT_EQ(window->focused(), search.read(app).focus.id());
    // One letter short of the file names, so a hit comes from matching and not from an equal name,
    // yet the digit leaves exactly one of the two files.
    for (const char* name : {"bigcopy1.cp", "bigcopy2.cp"}) {
        SCOPED_TRACE(name);
        type(name);
        EXPECT_EQ(query(), name);
        // Hits arrive later than the keystroke, so frames are run until they do.
        ASSERT_TRUE(wait_until([&] { frame(); return hits() == 1; }));
        key("enter");
        ASSERT_TRUE(wait_until([&] { frame(); return w().projects[0].read(app).reading.has_value(); }));
        frame();
        // Back to the search: its text is selected whole, so typing replaces it.
        key("ctrl-shift-p");
        EXPECT_EQ(window->focused(), search.read(app).focus.id());
        EXPECT_TRUE(search.read(app).query_selected);
    }
    // Escape clears, every time; Ctrl+A selects what was typed.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        type("big");
        key("ctrl-a");
        EXPECT_TRUE(search.read(app).query_selected);
        // Typed over the selected "big", the result must be "bigc" and not "bigbigc".
        type("bigc");
        EXPECT_EQ(query(), "bigc");
        key("escape");
        EXPECT_EQ(query(), "");
        EXPECT_EQ(hits(), 0u);
        // Escape empties the field but does not leave it.
        EXPECT_EQ(window->focused(), search.read(app).focus.id());
    }
}

// A file made or removed outside the program reaches the tree whether the project is a git
// repository (beta) or a plain folder (alpha), whichever project is active.
TEST_F(WorkspaceTest, TheTreeSeesFilesMadeOutsideTheProgramInEveryProject) {
    git::testing::isolate_git();
    git::testing::Repo::init(folders[1]);
    // Made before open(), so that both trees start with a known row whose removal can be seen.
    nbtest::write_text(folders[0] / "gone.txt", "");
    nbtest::write_text(folders[1] / "gone.txt", "");
    shell::save_state(folder_projects(2));
    open();
    frame();
    // Copies the row names out, so that each poll compares the tree as it is at that moment.
    auto names = [&](std::size_t i) {
        std::vector<std::string> out;
        for (const files::TreeRow& r : w().projects[i].read(app).file_tree.read(app).rows) out.push_back(*r.name);
        return out;
    };
    // Alpha is active and beta is not, so the second round also covers a project in the
    // background.
    for (std::size_t i : {0u, 1u}) {
        SCOPED_TRACE(folders[i].filename().string());
        ASSERT_EQ(names(i), std::vector<std::string>{"gone.txt"});
        nbtest::write_text(folders[i] / "made.txt", "");
        fs::remove(folders[i] / "gone.txt");
        // Waits for the exact list, so both the new file and the removal must have arrived.
        EXPECT_TRUE(wait_until([&] { return names(i) == std::vector<std::string>{"made.txt"}; }));
    }
}

}  // namespace
}  // namespace workspace
