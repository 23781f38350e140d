// The loads of the shown diff and the selected commit's detail on a real repository, with its
// real watcher: edits, stages and commits made here reach the views through the state's reloads.
// Runs are counted by the fixture's git wrapper.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/files/file_tree.hpp"
#include "app/git/changes.hpp"
#include "app/git/diff.hpp"
#include "app/git/tests/support/element_texts.hpp"
#include "app/workspace/git_views.hpp"
#include "app/git/tests/support/pump.hpp"
#include "app/git/tests/support/views_repo.hpp"

namespace git_ui {
namespace {

using testing::ViewsRepo;

// Runs the UI queue until `done` holds, for at most 30 s of real time.
using testing::pump;

// A path alone is not unique, since a file staged and then changed again has two entries. The
// index holds only for the current status list, so callers look it up again after each wait.
std::optional<std::size_t> index_of(const GitState& s, std::string_view path, bool staged) {
    for (std::size_t i = 0; i < s.status.entries.size(); ++i)
        if (s.status.entries[i].path == path && s.status.entries[i].staged == staged) return i;
    return std::nullopt;
}

// The members depend on their order: the repository must exist before the tree and views that read
// it, and the two view handles are taken from the finished views. Destruction runs in reverse, so
// the handles go before the app, and the app before the repository.
struct GitLoads : ::testing::Test {
    ViewsRepo repo;
    // The system clock makes waits run in real time, as the watcher and the git processes do. The
    // second argument is the number of background threads.
    ui::App app{base::system_clock(), 4};
    ui::Entity<files::FileTree> tree = app.insert_entity(files::FileTree(repo.dir().string()));
    GitViews views = build_git_views(repo.dir(), tree, app);
    ui::Entity<ChangesView> changes = views.git_view.read(app).changes_view;
    ui::Entity<HistoryView> history = views.git_view.read(app).history_view;

    const GitState& state() { return views.state.read(app); }
    const ChangesView& cv() { return changes.read(app); }
    const HistoryView& hv() { return history.read(app); }
    template <class F>
    void with_changes(F f) {
        changes.update(app, [&](ChangesView& v, ui::Context<ChangesView>& cx) { f(v, cx); });
    }
    template <class F>
    void with_history(F f) {
        history.update(app, [&](HistoryView& v, ui::Context<HistoryView>& cx) { f(v, cx); });
    }
    // The diff on show is the one of its key.
    bool diff_settled() {
        // Finished loads deliver their results through the UI queue, so it is drained before the
        // view is read.
        app.foreground().run_until_idle();
        // The generation check matters right after a status reload: the old diff is still there
        // and no task may be running yet, so without it a stale diff would count as settled.
        return cv().diff && cv().diff_key && !cv().diff_task.valid() && cv().diff_key->generation == state().status_generation;
    }
    // Selects an entry as a click would and returns once its diff is loaded. The first wait is
    // needed because a file written just before reaches the status list only after the watcher and
    // a reload.
    void select(std::string_view path, bool staged) {
        ASSERT_TRUE(pump(app, [&] { return index_of(state(), path, staged).has_value(); })) << path;
        const std::size_t i = *index_of(state(), path, staged);
        with_changes([&](ChangesView& v, auto& cx) { select_change(v, i, cx); });
        // The path is checked as well, because a settled diff could still be that of another
        // entry.
        ASSERT_TRUE(pump(app, [&] { return diff_settled() && cv().diff_key->path == path; })) << path;
    }
    // Tests start with a loaded status and a first diff, which lets them dereference diff and
    // diff_key at once. If this wait fails, gtest skips the test body.
    void SetUp() override { ASSERT_TRUE(pump(app, [&] { return state().loaded && !state().loading && diff_settled(); })); }
};

TEST_F(GitLoads, TheFirstEntryShowsAndAClickOnItLoadsNothing) {
    // Staged first: a.txt staged, then the staged rename.
    EXPECT_EQ(cv().diff_key->path, "a.txt");
    EXPECT_TRUE(cv().diff_key->staged);
    EXPECT_EQ(cv().diff->lines.front().kind, git::DiffLineKind::hunk_header);
    const DiffKey key = *cv().diff_key;
    // Clearing the counter after the initial load means that a run counted below can only come
    // from the click.
    repo.clear_runs();
    with_changes([&](ChangesView& v, auto& cx) { select_change(v, *index_of(state(), "a.txt", true), cx); });
    app.foreground().run_until_idle();
    EXPECT_EQ(cv().diff_key, key);
    EXPECT_EQ(repo.runs_of("a.txt"), 0u);
}

TEST_F(GitLoads, AnEditReloadsTheSameFileAndKeepsItsScroll) {
    select("src/main.c", false);
    EXPECT_EQ(cv().diff_scroll.state().pending->index, 0u);  // another file starts at its top
    // The fixture has no window, so no layout applies the pending scroll. Clearing it and setting
    // an offset by hand puts the list in the state of a user who has scrolled down.
    cv().diff_scroll.state().pending.reset();
    cv().diff_scroll.state().offset = -120;
    // Holding the old diff keeps its memory in use, so the new one cannot get the same address and
    // comparing pointers is a sound test for a reload.
    const auto before = cv().diff;
    const auto generation = state().status_generation;
    repo.repo().write("src/main.c", "rewritten\n");
    // The generation shows that the status was read again, the settled check that its diff has
    // arrived, and the pointer that the diff was replaced.
    ASSERT_TRUE(pump(app, [&] { return state().status_generation > generation && diff_settled() && cv().diff != before; }));
    EXPECT_EQ(cv().diff_key->path, "src/main.c");
    bool has_new_text = false;
    for (const auto& l : cv().diff->lines) has_new_text = has_new_text || (l.kind == git::DiffLineKind::added && l.text == "rewritten");
    EXPECT_TRUE(has_new_text);
    // With the path unchanged, the reload asks for no scroll and leaves the offset alone.
    // Selecting a different file below asks for row 0 at the top.
    EXPECT_FALSE(cv().diff_scroll.state().pending);
    EXPECT_EQ(cv().diff_scroll.offset(), -120);

    select("notes.txt", false);
    ASSERT_TRUE(cv().diff_scroll.state().pending);
    EXPECT_EQ(cv().diff_scroll.state().pending->index, 0u);
    EXPECT_EQ(cv().diff_scroll.state().pending->strategy, ui::ScrollStrategy::Top);
    // Tabs stay in the text (the row shows them as spaces); CRLF ends are gone.
    EXPECT_EQ(cv().diff->lines.at(0).text, "col1\tcol2");
    // The first line of the file is already at index 0: an untracked file's diff has no hunk
    // header in front, and its numbering starts at 1.
    EXPECT_EQ(cv().diff->lines.at(0).new_line, 1u);
}

// An empty line list does not mean binary: a mode change has no lines either, and only the flag
// tells the two apart.
TEST_F(GitLoads, UntrackedBinaryAndBigFiles) {
    select("blob.bin", false);
    EXPECT_TRUE(cv().diff->binary);
    select("big.txt", false);
    EXPECT_TRUE(cv().diff->truncated);
    // The list holds exactly the limit. The clipped notice is not stored as a line; the row
    // builder adds it from the truncated flag.
    EXPECT_EQ(cv().diff->lines.size(), git::kMaxDiffLines);
    select("run.sh", false);  // a mode change only
    EXPECT_TRUE(cv().diff->lines.empty());
    EXPECT_FALSE(cv().diff->binary);
}

// A bee's checkouts under ".claude": one untracked folder entry, and selecting it lists what is
// in it, never "Binary file".
TEST_F(GitLoads, AnUntrackedFolderIsOneEntryThatListsItsFiles) {
    // Each worktree is a checkout of its own inside the untracked folder. The listing names it
    // with a trailing slash and does not descend into it.
    for (std::string bee : {"alpha", "bravo"}) repo.repo().git({"worktree", "add", "-q", "-b", "bee/" + bee, ".claude/worktrees/" + bee});
    repo.repo().write(".claude/settings.json", "{}\n");
    select(".claude/", false);
    std::size_t under = 0;
    for (const auto& e : state().status.entries) under += e.path.starts_with(".claude") ? 1 : 0;
    // Exactly one entry means that neither the settings file nor a checkout is also listed by
    // itself.
    EXPECT_EQ(under, 1u);
    ASSERT_TRUE(cv().diff->folder);
    EXPECT_FALSE(cv().diff->binary);
    std::vector<std::string> listed;
    for (const auto& l : cv().diff->lines) listed.push_back(l.text);
    // Names are relative to the selected folder, so ".claude/" does not appear in them.
    EXPECT_EQ(listed, (std::vector<std::string>{"settings.json", "worktrees/alpha/", "worktrees/bravo/"}));
    const auto& e = state().status.entries[*index_of(state(), ".claude/", false)];
    const std::string header = testing::joined_texts(diff_column(e, cv()));
    EXPECT_NE(header.find(".claude/|Untracked folder"), std::string::npos) << header;
    EXPECT_EQ(header.find("Binary file"), std::string::npos) << header;
    // Folder lines render as the bare name, with no line number and no marker text.
    const auto rows = render_diff_lines({cv().diff, 0}, {0, 3});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(testing::joined_texts(rows[0]), "settings.json");
    EXPECT_EQ(testing::joined_texts(rows[2]), "worktrees/bravo/");
}

// The selection is tied to the path and its side. Staging removes the unstaged entry, and the
// selection does not follow the file to its staged one but falls back to the first entry, the
// staged a.txt.
TEST_F(GitLoads, StagingMovesTheSelectionToTheFirstEntry) {
    select("src/main.c", false);
    repo.repo().git({"add", "src/main.c"});
    ASSERT_TRUE(pump(app, [&] { return index_of(state(), "src/main.c", true) && diff_settled() && cv().diff_key->path == "a.txt"; }));
    EXPECT_TRUE(cv().diff_key->staged);
}

TEST_F(GitLoads, CommittingAllDropsTheDiff) {
    repo.repo().commit("everything");
    // The wait is itself the check: with no entries left, both the diff and its key must be
    // cleared.
    ASSERT_TRUE(pump(app, [&] { return state().status.entries.empty() && !cv().diff && !cv().diff_key; }));
}

// The automatic selection leaves selection_shown false, while selecting a commit through
// select_commit sets it, as the next test shows. The selection is kept as a hash, and its row is
// worked out from the current list.
TEST_F(GitLoads, TheFirstHistoryLoadSelectsRowZeroQuietly) {
    ASSERT_TRUE(pump(app, [&] { return hv().detail != nullptr; }));
    ASSERT_FALSE(state().commits->empty());
    EXPECT_EQ(hv().selected, state().commits->front().hash);
    EXPECT_FALSE(hv().selection_shown);
    EXPECT_EQ(hv().detail->hash, state().commits->front().hash);
    EXPECT_EQ(selected_commit_index(hv(), state()), 0u);
    // A reload that keeps the commit loads nothing.
    repo.clear_runs();
    // A bare notification reaches the history view just as a reload does, but with the same
    // commits. As the detail for the selected hash is already there, no task may start.
    views.state.update(app, [](GitState&, ui::Context<GitState>& cx) { cx.notify(); });
    app.foreground().run_until_idle();
    EXPECT_FALSE(hv().detail_task.valid());
    EXPECT_EQ(repo.runs_of("log"), 0u);
}

// Three selections are made before the UI queue runs again, so the loads for rows 1 and 2 are
// replaced before they can deliver. The observer records each change of detail and must see only
// the initial commit and row 3.
TEST_F(GitLoads, QuickStepsApplyOnlyTheLastDetail) {
    ASSERT_TRUE(pump(app, [&] { return hv().detail != nullptr; }));
    ASSERT_GE(state().commits->size(), 4u);
    std::vector<std::string> shown{hv().detail->hash};
    // Moments without a detail are skipped, so clearing it between two commits adds nothing to the
    // record. The subscription is held in a variable to keep it alive for the whole test.
    ui::Subscription watch = app.observe(history.id(), [&](ui::App&) {
        if (hv().detail && (shown.empty() || shown.back() != hv().detail->hash)) shown.push_back(hv().detail->hash);
    });
    for (std::size_t row : {1, 2, 3}) with_history([&](HistoryView& v, auto& cx) { select_commit(v, row, cx); });
    EXPECT_TRUE(hv().selection_shown);
    EXPECT_EQ(hv().selection_spring.target, 0);  // restarted for the new commit
    const std::string last = (*state().commits)[3].hash;
    ASSERT_TRUE(pump(app, [&] { return hv().detail && hv().detail->hash == last; }));
    EXPECT_EQ(shown, (std::vector<std::string>{state().commits->front().hash, last}));
    EXPECT_EQ(hv().selected, last);
}

TEST_F(GitLoads, AFailedDetailIsTriedAgainAtTheNextNotification) {
    ASSERT_TRUE(pump(app, [&] { return hv().detail != nullptr; }));
    repo.fail_runs_of("-1");  // the detail's one-commit log
    with_history([&](HistoryView& v, auto& cx) { select_commit(v, 1, cx); });
    ASSERT_TRUE(pump(app, [&] { return !hv().detail_task.valid(); }));
    // The previous commit's detail is gone too, so the view never pairs the new selection with old
    // content.
    EXPECT_FALSE(hv().detail);
    repo.stop_failing();
    // Nothing else starts the second attempt: a notification that finds the selected commit
    // without a detail and no load running begins one.
    views.state.update(app, [](GitState&, ui::Context<GitState>& cx) { cx.notify(); });
    ASSERT_TRUE(pump(app, [&] { return hv().detail != nullptr; }));
    EXPECT_EQ(hv().detail->hash, (*state().commits)[1].hash);
}

TEST_F(GitLoads, AViewDroppedMidLoadDropsItsResult) {
    auto extra = new_history_view(app, views.state);
    ui::WeakEntity<HistoryView> weak = extra.downgrade();
    // The test means something only if the load is still under way when the last strong handle is
    // dropped on the next line.
    ASSERT_TRUE(extra.read(app).detail_task.valid());  // its first load runs
    extra = {};
    ASSERT_TRUE(pump(app, [&] { return !weak.upgrade(); }));
    // The load's result arrives to nobody; nothing else to see but a clean exit.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    app.foreground().run_until_idle();
}

TEST(GitLoadsQueue, ASupersededLoadThatHasNotStartedRunsNoGit) {
    ViewsRepo repo;
    // A single background thread makes the order certain: while one job blocks it, no other load
    // can start.
    ui::App app{base::system_clock(), 1};
    auto tree = app.insert_entity(files::FileTree(repo.dir().string()));
    GitViews views = build_git_views(repo.dir(), tree, app);
    auto changes = views.git_view.read(app).changes_view;
    ASSERT_TRUE(pump(app, [&] { return views.state.read(app).loaded && changes.read(app).diff; }));
    // The one pool thread is held, so the next load waits in the queue.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // The job refers to locals of this test, so it has to be released and finished before they go
    // out of scope.
    app.background().post([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    repo.clear_runs();
    auto pick = [&](std::string_view path, bool staged) {
        changes.update(app, [&](ChangesView& v, ui::Context<ChangesView>& cx) {
            select_change(v, *index_of(views.state.read(app), path, staged), cx);
        });
    };
    // Both picks happen while the thread is held, so the first load is already superseded when its
    // turn comes and must notice this before it starts git.
    pick("src/main.c", false);  // queued: git diff
    pick("notes.txt", false);   // replaces it: read from disk
    {
        // The flag is set under the mutex, so the change cannot fall between the waiting thread's
        // check and its sleep and be missed.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(pump(app, [&] {
        const auto& v = changes.read(app);
        return v.diff && !v.diff_task.valid() && v.diff_key->path == "notes.txt";
    }));
    EXPECT_EQ(changes.read(app).diff->lines.at(0).text, "col1\tcol2");
    EXPECT_EQ(repo.runs_of("src/main.c"), 0u);
}

}  // namespace
}  // namespace git_ui
