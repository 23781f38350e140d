// The git page in a headless window: the header's chip, upstream, pills and tabs over a table of
// states in three languages, its measures settling, the changes pane's three faces, the history
// tab's placeholders, and the pane's keys and clicks.
#include <gtest/gtest.h>

#include <cmath>

#include "app/git/changes.hpp"
#include "app/git/git_view.hpp"
#include "app/git/tests/support/element_texts.hpp"
#include "app/git/tests/support/language_scope.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "git/tests/support/git_fixture.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/window.hpp"

namespace git_ui {
namespace {

using git::StatusEntry;
using git::StatusKind;
using testing::joined_texts;

using git_ui::testing::LanguageScope;

StatusEntry entry(std::string path, StatusKind kind, bool staged) {
    StatusEntry e;
    e.path = std::move(path);
    e.kind = kind;
    e.staged = staged;
    return e;
}

// The defaults describe a loaded repository on `main` with no upstream and a clean tree, so a case
// names just what differs. Designated initializers must follow the order of declaration, so moving
// a field here breaks the tables below.
struct Facts {
    bool repo = true;
    bool loaded = true;
    std::optional<std::string> branch = "main";
    std::optional<std::string> upstream;
    std::uint32_t ahead = 0, behind = 0;
    std::vector<StatusEntry> entries;
};

// Members go in reverse order: the window first, then the app it was built on, then the
// environment variable and the folder. Keep `window` below `app`, since it must not outlive it.
struct PageTest : ::testing::Test {
    git::testing::TempDir tmp;  // no repository: the diffs the views read fail, which they may
    nbtest::ScopedEnv light{"BEES_APPEARANCE", "light"};
    ui::App app;
    std::unique_ptr<ui::Window> window;

    // The views and a test's theme_color() must answer from one palette, because widths_of() finds
    // quads by their exact fill.
    void SetUp() override { shell::resolve_dark_mode(ui::Window::Appearance::Light); }

    // Fills the state by hand instead of calling create_git_state(), so no loader is involved and
    // the page shows what the facts say. `loaded` can thus stay false for as long as a test needs
    // it.
    ui::Entity<GitState> state_of(const Facts& f) {
        GitState s;
        s.folder = tmp.path();
        if (f.repo) s.repo = git::RepoPaths{tmp.path(), tmp / ".git", tmp / ".git"};
        s.loaded = f.loaded;
        s.status.branch_head = f.branch;
        s.status.upstream = f.upstream;
        s.status.ahead = f.ahead;
        s.status.behind = f.behind;
        s.status.entries = f.entries;
        return app.insert_entity(std::move(s));
    }
    // May be called again in one test: the new window is built first, then the assignment destroys
    // the old one. Whatever a test needs from the old scene must be copied out before.
    ui::Entity<GitView> page_of(const Facts& f, ui::Size size = {1200, 700}) {
        auto page = new_git_view(app, state_of(f));
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{size}, page);
        return page;
    }
    // The header row as the page builds it now.
    std::string header_texts(const ui::Entity<GitView>& page) {
        // Calls render() directly, so a change of language shows without a frame. What the header
        // leaves out depends on measured widths, which is why the narrow-page test runs settle()
        // first.
        ui::AnyElement root = page.update(app, [&](GitView& v, ui::Context<GitView>& cx) { return v.render(*window, cx); });
        // The cast is unchecked: it holds while GitView::render() returns a div with the header as
        // its first child.
        const auto* d = static_cast<const ui::Div*>(root.get());
        return joined_texts(d->child_elements().at(0));
    }
    // Frames until none is wanted; how many it took.
    int settle() {
        // Draws at least once. The queue runs before the question whether another frame is wanted,
        // because work queued by the draw may ask for one. A page that keeps asking stops at 20,
        // which breaks the limit of 4 in the measures test.
        int frames = 0;
        do {
            window->draw();
            app.foreground().run_until_idle();
            ++frames;
        } while (window->needs_frame() && frames < 20);
        return frames;
    }
};

// Pills need an upstream: ahead 3 and behind 2 without one show no arrows, while an upstream with
// both counts 0 shows the up-to-date text.
TEST_F(PageTest, HeaderFactsInThreeLanguages) {
    std::vector<StatusEntry> many;
    for (int i = 0; i < 37; ++i) many.push_back(entry("f" + std::to_string(i), StatusKind::untracked, false));
    struct Case {
        const char* name;
        Facts facts;
        const char* en;
        const char* zh;
        const char* ja;
    } cases[] = {
        {"no repository", {.repo = false, .branch = std::nullopt}, "no git|History|Changes (0)", "无 git|历史|改动 (0)", "gitなし|履歴|変更 (0)"},
        {"not loaded", {.loaded = false, .branch = std::nullopt}, "detached|History|Changes (0)", "游离|历史|改动 (0)", "デタッチ|履歴|変更 (0)"},
        {"no upstream, counts ignored", {.ahead = 3, .behind = 2}, "main|History|Changes (0)", "main|历史|改动 (0)", "main|履歴|変更 (0)"},
        {"ahead 2", {.upstream = "origin/main", .ahead = 2}, "main|→ origin/main|↑2|History|Changes (0)", "main|→ origin/main|↑2|历史|改动 (0)",
         "main|→ origin/main|↑2|履歴|変更 (0)"},
        {"up to date", {.upstream = "origin/main"}, "main|→ origin/main|Up to date|History|Changes (0)", "main|→ origin/main|已同步|历史|改动 (0)",
         "main|→ origin/main|最新|履歴|変更 (0)"},
        {"ahead 1, behind 4", {.upstream = "origin/dev", .ahead = 1, .behind = 4}, "main|→ origin/dev|↑1|↓4|History|Changes (0)",
         "main|→ origin/dev|↑1|↓4|历史|改动 (0)", "main|→ origin/dev|↑1|↓4|履歴|変更 (0)"},
        {"37 entries", {.entries = many}, "main|History|Changes (37)", "main|历史|改动 (37)", "main|履歴|変更 (37)"},
    };
    for (const auto& c : cases) {
        auto page = page_of(c.facts);
        EXPECT_EQ(header_texts(page), c.en) << c.name;
        // The switch to language 2 below happens inside this scope too. The next case starts with
        // the English text, so the scope has to put the language back when the iteration ends.
        LanguageScope zh(1);
        EXPECT_EQ(header_texts(page), c.zh) << c.name;
        shell::set_language(2);
        EXPECT_EQ(header_texts(page), c.ja) << c.name;
    }
}

// The quads of one fill in the last frame, by width.
std::vector<float> widths_of(const ui::Scene& scene, ui::Hsla fill) {
    std::vector<float> out;
    for (const auto* q : scene.all<ui::Quad>())
        if (q->fill == ui::Fill(fill)) out.push_back(q->bounds.size.width);
    return out;
}

TEST_F(PageTest, ALongBranchNameIsCutWhileThePillsKeepTheirSize) {
    page_of({.upstream = "origin/main", .ahead = 12, .behind = 3}, {700, 300});
    settle();
    const auto pills = widths_of(window->scene(), shell::theme_color(12));
    const auto tabs = widths_of(window->scene(), shell::theme_color(31));
    // Two pills, ahead 12 and behind 3. Without this check two empty lists would compare equal
    // below, and the test would pass with no pill drawn.
    ASSERT_GE(pills.size(), 2u);
    std::string long_name(400, 'x');
    page_of({.branch = long_name, .upstream = "origin/main", .ahead = 12, .behind = 3}, {700, 300});
    settle();
    EXPECT_EQ(widths_of(window->scene(), shell::theme_color(12)), pills);
    EXPECT_EQ(widths_of(window->scene(), shell::theme_color(31)), tabs);
}

// Short of room, the header leaves out the upstream before the counts, and keeps the name.
TEST(HeaderFit, TheUpstreamGoesFirstThenTheCounts) {
    // The sums spell out the limits. With a 40 px name and 60 px of counts, the upstream stays
    // down to 24 + 40 + 56 + 60 = 180 and is gone at 179; the counts stay down to 24 + 40 + 60 =
    // 124 and are gone at 123.
    struct Case {
        float name, beside, pills, free;
        HeaderFit fit;
    } cases[] = {
        {40, 80, 60, 400, {true, true}},
        {40, 80, 60, 24 + 40 + 88 + 60, {true, true}},
        {40, 80, 60, 24 + 40 + 56 + 60, {true, true}},   // the upstream ellipsized to 48 px
        {40, 80, 60, 24 + 40 + 55 + 60, {false, true}},
        {40, 80, 60, 24 + 40 + 60, {false, true}},
        {40, 80, 60, 24 + 40 + 59, {false, false}},
        {400, 80, 60, 24 + 96 + 56 + 60, {true, true}},  // a long name counts 96 px: it ellipsizes
        {400, 80, 60, 24 + 96 + 59, {false, false}},
        {40, 80, 70, 24 + 40 + 56 + 70, {true, true}},    // "Up to date" in place of counts
        {40, 80, 70, 24 + 40 + 70, {false, true}},
    };
    for (const auto& c : cases) {
        HeaderRoom room;
        room.header_left = 100;
        // The table's `free` leaves out 32 px of the gap between the header's left edge and the
        // tabs, so they are added back: `free` 180 puts the tabs at 100 + 32 + 180 = 312.
        room.tabs_left = 100 + 32 + c.free;
        const auto fit = fit_header(room, [&](HeaderPart p) { return p == HeaderPart::Name ? c.name : p == HeaderPart::Beside ? c.beside : c.pills; });
        EXPECT_EQ(fit, c.fit) << c.free;
    }
    // With no room measured yet both parts stay, even at 1000 px each, so a header starts out
    // complete and loses parts once there are measures.
    HeaderRoom unmeasured;
    EXPECT_EQ(fit_header(unmeasured, [](HeaderPart) { return 1000.0f; }), (HeaderFit{true, true}));
}

// In a narrow page the name stays whole and the counts keep their size; the upstream gave way.
TEST_F(PageTest, ANarrowHeaderKeepsTheNameAndTheCounts) {
    const Facts facts{.upstream = "origin/a-rather-long-upstream-name", .ahead = 2, .behind = 1};
    auto page = page_of(facts, {400, 300});
    settle();
    EXPECT_EQ(header_texts(page), "main|↑2|↓1|History|Changes (0)");
    // With a little more room the upstream is back, ellipsized.
    page = page_of(facts, {520, 300});
    settle();
    EXPECT_EQ(header_texts(page), "main|→ origin/a-rather-long-upstream-name|↑2|↓1|History|Changes (0)");
}

TEST_F(PageTest, MeasuresSettleAndTheFacepileGetsItsRoom) {
    auto page = page_of({.upstream = "origin/main", .ahead = 2, .behind = 1});
    const auto facepile = page.read(app).facepile_view;
    EXPECT_LE(settle(), 4);
    // The settled count is the baseline, and one more draw must leave it alone. If measuring equal
    // widths still marked the page as changed, each frame would ask for the next.
    const auto renders = window->render_count(page.id());
    window->draw();
    app.foreground().run_until_idle();
    EXPECT_FALSE(window->needs_frame());
    EXPECT_EQ(window->render_count(page.id()), renders);
    ASSERT_TRUE(facepile.read(app).max_width);
    EXPECT_GT(*facepile.read(app).max_width, 600.0f);  // the room between the chip and the tabs

    // The same inset renders nothing; another one renders and settles again.
    page.update(app, [](GitView& v, ui::Context<GitView>& cx) { set_card_inset(v, 0, cx); });
    EXPECT_FALSE(window->needs_frame());
    // The page is 1200 px wide, so an inset of 300 px takes the facepile's room from above 600 to
    // below it.
    page.update(app, [](GitView& v, ui::Context<GitView>& cx) { set_card_inset(v, 300, cx); });
    EXPECT_TRUE(window->needs_frame());
    EXPECT_LE(settle(), 4);
    EXPECT_GT(window->render_count(page.id()), renders);
    EXPECT_LT(*facepile.read(app).max_width, 600.0f);  // the tabs moved left by 300 px
}

TEST_F(PageTest, TabsSwitchTheContent) {
    auto page = page_of({.loaded = true});
    settle();
    EXPECT_EQ(page.read(app).current_tab, GitTab::History);
    page.update(app, [](GitView& v, ui::Context<GitView>& cx) { select_tab(v, GitTab::Changes, cx); });
    EXPECT_EQ(page.read(app).current_tab, GitTab::Changes);
    page.update(app, [](GitView& v, ui::Context<GitView>& cx) { select_tab(v, GitTab::Changes, cx); });
    EXPECT_TRUE(window->needs_frame());  // the selected tab renders again too
    EXPECT_EQ(page.read(app).current_tab, GitTab::Changes);
}

template <class V>
std::string view_texts(ui::App& app, ui::Window& w, const ui::Entity<V>& v) {
    ui::AnyElement root = v.update(app, [&](V& view, ui::Context<V>& cx) { return view.render(w, cx); });
    return joined_texts(root);
}

TEST_F(PageTest, ThePaneHasThreeFacesAndTheHistoryTabItsPlaceholders) {
    // A missing repository wins over the rest: the first case has `loaded` true and no entries,
    // yet shows neither the clean text nor the one for an empty history.
    struct Case {
        const char* name;
        Facts facts;
        const char* changes;
        const char* history;
    } cases[] = {
        {"no repository", {.repo = false}, "This project is not a git repository.", "This project is not a git repository."},
        {"reading", {.loaded = false}, "Reading git status…", "Reading history…"},
        {"clean", {}, "No changes. The working tree is clean.", "No commits yet."},
    };
    for (const auto& c : cases) {
        auto page = page_of(c.facts);
        const GitView& v = page.read(app);
        EXPECT_EQ(view_texts(app, *window, v.changes_view), c.changes) << c.name;
        EXPECT_EQ(view_texts(app, *window, v.history_view), c.history) << c.name;
    }
    {
        LanguageScope zh(1);
        auto page = page_of({.repo = false});
        EXPECT_EQ(view_texts(app, *window, page.read(app).changes_view), "这个项目不是 git 仓库。");
    }
    auto page = page_of({.entries = {entry("src/a.c", StatusKind::modified, false)}});
    auto cv = page.read(app).changes_view;
    ui::AnyElement root = cv.update(app, [&](ChangesView& view, ui::Context<ChangesView>& cx) { return view.render(*window, cx); });
    EXPECT_TRUE(testing::find_div(root.get(), "changes-pane"));
    // The diff column's header is there before any diff has loaded.
    EXPECT_EQ(joined_texts(root), "M|src/a.c|Working tree");
}

// A parent for the changes pane alone. A key goes to the focused element first and then up through
// its parents, so `passed` records what the pane did not take.
struct Host : ui::View<Host> {
    ui::Entity<ChangesView> changes;
    std::vector<std::string> passed;  // keys that reached the parent
    ui::FocusHandle focus;
    ui::AnyElement render(ui::Window&, ui::Context<Host>& cx) {
        return ui::div()
            .id("host")
            .track_focus(focus)
            .size_full()
            .on_key_down(cx.listener([](Host& h, const ui::KeyDownEvent& e, ui::Window&, ui::Context<Host>&) { h.passed.push_back(e.keystroke.key); }))
            .child(ui::view(changes));
    }
};

// Puts the pane into a window without the page around it. Both handles belong to the derived
// struct and are thus dropped before the fixture's window and app.
struct PaneKeys : PageTest {
    ui::Entity<ChangesView> changes;
    ui::Entity<Host> host;

    void open(std::vector<StatusEntry> entries) {
        changes = new_changes_view(app, state_of({.entries = std::move(entries)}));
        host = app.insert_entity(Host{});
        host.update(app, [&](Host& h, auto&) { h.changes = changes; });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{900, 600}}, host);
        settle();
    }
    std::optional<std::size_t> shown() {
        const ChangesView& v = changes.read(app);
        return shown_change(v, v.git.read(app).status);
    }
    // The row the list was asked to scroll to, if there is one. Rows count the group headers,
    // unlike shown(): entry 2 of the stepping test is row 4, after two headers and two entries.
    std::optional<std::size_t> pending_row() {
        auto& p = changes.read(app).changes_scroll.state().pending;
        if (!p) return std::nullopt;
        EXPECT_EQ(p->strategy, ui::ScrollStrategy::Nearest);
        return p->index;
    }
    void key(const char* k) {
        // Drops the request left by an earlier key, so pending_row() afterwards speaks for this
        // key alone.
        changes.read(app).changes_scroll.state().pending.reset();
        window->key_down(*ui::Keystroke::parse(k));
        app.foreground().run_until_idle();
    }
};

TEST_F(PaneKeys, StepsSkipHeadersAndNeverWrap) {
    // Display order: H(staged) 0 1, H(tracked) 2, H(untracked) 3.
    open({entry("a", StatusKind::modified, true), entry("b", StatusKind::added, true), entry("c", StatusKind::modified, false),
          entry("d", StatusKind::untracked, false)});
    changes.read(app).focus_handle.focus(*window);
    EXPECT_EQ(shown(), 0u);  // the first entry counts as selected
    // The steps build on each other. Rows are header 0, a 1, b 2, header 3, c 4, header 5, d 6, so
    // going from b to c moves the entry index by one and the row by two. Arrow keys that change
    // nothing at either end are still taken and still scroll.
    struct Step {
        const char* key;
        std::size_t shown;
        std::optional<std::size_t> row;
    } steps[] = {
        {"up", 0, 1},      // stays, and is scrolled into view
        {"down", 1, 2},    // the first "down" selects the second entry
        {"down", 2, 4},    // from the last staged entry over the "Tracked" header
        {"down", 3, 6},
        {"down", 3, 6},    // no wrap
        {"shift-down", 3, 6},
        {"x", 3, std::nullopt},
    };
    for (const auto& s : steps) {
        key(s.key);
        EXPECT_EQ(shown(), s.shown) << s.key;
        EXPECT_EQ(pending_row(), s.row) << s.key;
    }
    // Only the keys the pane does not take reach the parent.
    EXPECT_EQ(host.read(app).passed, std::vector<std::string>{"x"});
}

TEST_F(PaneKeys, AnEmptyListPassesTheKeysOn) {
    open({});
    host.read(app).focus.focus(*window);
    key("down");
    EXPECT_FALSE(pending_row());
    EXPECT_EQ(host.read(app).passed, std::vector<std::string>{"down"});
}

TEST_F(PaneKeys, ARowClickFocusesAndSelectsWithoutScrolling) {
    open({entry("a", StatusKind::modified, true), entry("b", StatusKind::added, true), entry("c", StatusKind::deleted, false)});
    EXPECT_FALSE(changes.read(app).focus_handle.is_focused(*window));
    // Row 2 of the list (4 px padding, 28 px rows): entry "b".
    window->click({100, 4 + 28 * 2 + 14});
    app.foreground().run_until_idle();
    EXPECT_TRUE(changes.read(app).focus_handle.is_focused(*window));
    EXPECT_EQ(shown(), 1u);
    // The selection is kept as a path and a staged flag, since git can list one path twice, once
    // for its staged and once for its unstaged change.
    EXPECT_EQ(changes.read(app).selected_path, "b");
    EXPECT_TRUE(changes.read(app).selected_staged);
    // Unlike a key, a click asks for no scroll: the row under the pointer is in view already.
    EXPECT_EQ(pending_row(), std::nullopt);
    // A header row takes no click.
    window->click({100, 4 + 28 * 3 + 14});
    app.foreground().run_until_idle();
    EXPECT_EQ(shown(), 1u);
}

}  // namespace
}  // namespace git_ui
