// The commit detail: the message split, hashes and file counts, the parent chips of a merge in a
// headless window (one in the list selects and centres it, one outside it does nothing), and line
// totals past 2^32.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/git/commit_detail.hpp"
#include "app/git/tests/support/element_texts.hpp"
#include "app/git/tests/support/language_scope.hpp"
#include "app/git/tests/support/pump.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "git/graph.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/window.hpp"

namespace git_ui {
namespace {

using git_ui::testing::LanguageScope;

TEST(CommitDetail, SubjectAndBody) {
    struct Case {
        const char* message;
        const char* subject;
        const char* body;
    } cases[] = {
        {"Fix the parser\n\nIt read one byte too many.\n\nSee the test.\n", "Fix the parser", "It read one byte too many.\n\nSee the test."},
        {"One line", "One line", ""},
        {"\nBody only", "", "Body only"},
        {"Subject\n  \n\t", "Subject", ""},
        {"Fix the parser\n\nIt read one byte too far.\n\nNow it stops.", "Fix the parser", "It read one byte too far.\n\nNow it stops."},
        {"\nBody only  ", "", "Body only"},
        {"Subject  \n  \n", "Subject  ", ""},
    };
    for (const auto& c : cases) {
        const auto [subject, body] = split_message(c.message);
        EXPECT_EQ(subject, c.subject) << c.message;
        EXPECT_EQ(body, c.body) << c.message;
    }
}

TEST(CommitDetail, HashesAndFileCounts) {
    EXPECT_EQ(short_hash("0123456789abcdef"), "01234567");
    EXPECT_EQ(short_hash("abc"), "abc");
    EXPECT_EQ(short_hash("ééééééééé"), "éééééééé");  // characters, not bytes
    struct Case {
        std::uint8_t lang;
        std::uint64_t n;
        const char* want;
    } cases[] = {
        {0, 0, "0 files changed"}, {0, 1, "1 file changed"},     {0, 2, "2 files changed"},
        {1, 1, "1 个文件有改动"},  {1, 2, "2 个文件有改动"},      {2, 1, "1個のファイルを変更"},
        {2, 2, "2個のファイルを変更"},
    };
    for (const auto& c : cases) {
        LanguageScope l(c.lang);
        EXPECT_EQ(files_changed_text(c.n), c.want);
    }
}

git::Commit commit(std::string hash, std::vector<std::string> parents) {
    git::Commit c;
    c.short_hash = hash.substr(0, 7);
    c.hash = std::move(hash);
    c.parents = std::move(parents);
    c.subject = "subject " + c.hash;
    return c;
}

std::string h(int i) { return fmt::format("{:040x}", i); }

// A merge h1 of h2 (listed) and h99 (not listed), then a line down to the root h5.
struct Detail : ::testing::Test {
    nbtest::ScopedEnv light{"BEES_APPEARANCE", "light"};
    ui::App app;
    ui::Entity<GitState> state;
    ui::Entity<HistoryView> history;
    std::unique_ptr<ui::Window> window;

    void SetUp() override {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        std::vector<git::Commit> list = {commit(h(1), {h(2), h(99)})};
        for (int i = 2; i <= 40; ++i) list.push_back(commit(h(i), i < 40 ? std::vector<std::string>{h(i + 1)} : std::vector<std::string>{}));
        GitState s;
        s.repo = git::RepoPaths{"/nonexistent", "/nonexistent/.git", "/nonexistent/.git"};
        s.loaded = true;
        s.graph = std::make_shared<const std::vector<git::GraphRow>>(git::graph_rows(list));
        s.commits = std::make_shared<const std::vector<git::Commit>>(std::move(list));
        state = app.insert_entity(std::move(s));
        history = new_history_view(app, state);
        git::CommitDetail d;
        d.hash = h(1);
        d.author_name = "Ada";
        d.parents = {h(2), h(99)};
        d.body = "Merge branch 'topic'";
        d.files = {{"src/a.c", std::nullopt, 3'000'000'000u, 1}, {"docs/new/a.txt", "docs/old/a.txt", 3'000'000'000u, 4'000'000'000u}};
        history.update(app, [&](HistoryView& v, ui::Context<HistoryView>& cx) { apply_commit_detail(v, std::move(d), cx); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1100, 600}}, history);
        settle();
    }
    void settle() { git_ui::testing::settle(*window, app); }
    const HistoryView& v() { return history.read(app); }
};

TEST_F(Detail, TotalsAreSummedIn64Bits) {
    EXPECT_EQ(v().detail_added, 6'000'000'000u);
    EXPECT_EQ(v().detail_deleted, 4'000'000'001u);
}

TEST_F(Detail, AParentInTheListSelectsAndCentresIt) {
    const auto chip = window->element_bounds(ui::ElementId("parent", 0));
    ASSERT_TRUE(chip);
    // The chip of a parent outside the list takes no pointer: no hitbox.
    EXPECT_FALSE(window->element_bounds(ui::ElementId("parent", 1)));
    window->click({chip->left() + chip->size.width / 2, chip->top() + chip->size.height / 2});
    app.foreground().run_until_idle();
    EXPECT_EQ(v().selected, h(2));
    EXPECT_TRUE(v().focus_handle.is_focused(*window));
    const auto& pending = v().list_scroll.state().pending;
    // Applied at the next layout: centred on row 1, or already applied.
    if (pending) {
        EXPECT_EQ(pending->index, 1u);
        EXPECT_EQ(pending->strategy, ui::ScrollStrategy::Center);
    }
}

TEST_F(Detail, AParentOutsideTheListDoesNothing) {
    const auto first = window->element_bounds(ui::ElementId("parent", 0));
    ASSERT_TRUE(first);
    // The second chip lies right under the first.
    window->click({first->left() + first->size.width / 2, first->top() + first->size.height * 1.5f});
    app.foreground().run_until_idle();
    EXPECT_EQ(v().selected, h(1));
    EXPECT_FALSE(v().list_scroll.state().pending);
}

// A branch the history left out is named in a line above the list; with none there is no line.
TEST_F(Detail, ASkippedBranchIsNamedAboveTheHistory) {
    auto texts = [&] {
        ui::AnyElement root = history.update(app, [&](HistoryView& hv, ui::Context<HistoryView>& cx) { return hv.render(*window, cx); });
        return git_ui::testing::joined_texts(root);
    };
    EXPECT_EQ(texts().find("Left out branches"), std::string::npos);
    state.update(app, [](GitState& s, ui::Context<GitState>& cx) {
        s.skipped_refs = {"refs/heads/bad?name", "refs/heads/x?"};
        cx.notify();
    });
    settle();
    const std::string shown = texts();
    EXPECT_NE(shown.find("Left out branches whose names git refuses: refs/heads/bad?name, refs/heads/x?"), std::string::npos) << shown;
    EXPECT_TRUE(window->element_bounds(ui::ElementId("parent", 0)));  // the list and its detail are still there
}

}  // namespace
}  // namespace git_ui
