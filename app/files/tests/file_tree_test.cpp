#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/files/file_tree.hpp"
#include "hive/shell/unicode.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace files {
namespace {

namespace fs = std::filesystem;
constexpr ui::Instant kFrame{16'666'667};  // 60 Hz

void touch(const fs::path& p) { nbtest::write_text(p, ""); }

std::vector<std::string> names_of(const std::vector<TreeEntry>& es) {
    std::vector<std::string> out;
    for (const auto& e : es) out.push_back(e.name);
    return out;
}

std::vector<TreeEntry> entries_of(const fs::path& folder) {
    TreeListing l(folder.string());
    std::vector<TreeEntry> out;
    while (auto e = next_tree_entry(l)) out.push_back(std::move(*e));
    std::stable_sort(out.begin(), out.end(), compare_tree_entries);
    return out;
}

// Rows as "depth:name" with a trailing "/" on folders.
std::vector<std::string> rows_of(const FileTree& t) {
    std::vector<std::string> out;
    for (const auto& r : t.rows) out.push_back(std::to_string(r.depth) + ":" + *r.name + (r.is_folder ? "/" : ""));
    return out;
}

// A re-read that finds a file made and one removed outside the program measures only the rows
// between the unchanged start and end, so the offset and the other rows' heights hold.
TEST(FileTreeRows, AReReadSplicesOnlyWhatChanged) {
    nbtest::TempDir d;
    fs::create_directory(d / "src");
    for (const char* f : {"a.rs", "b.rs", "c.rs"}) touch(d / "src" / f);
    for (const char* f : {"x.txt", "y.txt", "z.txt"}) touch(d / f);
    FileTree t(d.path().string());
    t.expanded = {(d / "src").string()};
    rebuild_tree(t);
    ASSERT_EQ(rows_of(t), (std::vector<std::string>{"0:src/", "1:a.rs", "1:b.rs", "1:c.rs", "0:x.txt", "0:y.txt", "0:z.txt"}));
    t.list_state.state().heights.assign(7, 28.0f);
    t.list_state.set_offset(40);
    EXPECT_FALSE(replace_tree_rows(t, list_tree_rows(t.root, t.expanded)));  // nothing changed
    touch(d / "src" / "bb.rs");
    fs::remove(d / "y.txt");
    EXPECT_TRUE(replace_tree_rows(t, list_tree_rows(t.root, t.expanded)));
    EXPECT_EQ(rows_of(t), (std::vector<std::string>{"0:src/", "1:a.rs", "1:b.rs", "1:bb.rs", "1:c.rs", "0:x.txt", "0:z.txt"}));
    EXPECT_EQ(t.list_state.state().heights, (std::vector<float>{28, 28, 28, -1, -1, -1, 28}));
    EXPECT_EQ(t.list_state.offset(), 40);
}

TEST(FileTreeEntries, SkipListIsExactAndAppliesToFilesAndFolders) {
    nbtest::TempDir d;
    for (const char* f : {"target", "Target", "node_modules", ".git", ".github"}) fs::create_directory(d / f);
    for (const char* f : {"dist", ".gitignore", ".DS_Store", "Node_Modules.txt"}) touch(d / f);
    EXPECT_EQ(names_of(entries_of(d.path())), (std::vector<std::string>{".github", "Target", ".gitignore", "Node_Modules.txt"}));
    fs::remove(d / "dist");
    fs::create_directory(d / "dist");
    EXPECT_EQ(entries_of(d.path()).size(), 4u);
}

TEST(FileTreeEntries, LinksFifosAndBadNames) {
    nbtest::TempDir d;
    fs::create_directory(d / "real");
    touch(d / "real" / "inner.txt");
    touch(d / "file.txt");
    fs::create_directory_symlink(d / "real", d / "to_folder");
    fs::create_symlink(d / "file.txt", d / "to_file");
    fs::create_symlink(d / "nowhere", d / "broken");
    fs::create_directory_symlink(d.path(), d / "real" / "up");
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    touch(d / std::string("bad\xff"));
    touch(d / std::string("c\xc3\x28"));
    auto es = entries_of(d.path());
    std::vector<std::string> got;
    for (auto& e : es) got.push_back(e.name + (e.is_folder ? "/" : ""));
    EXPECT_EQ(got, (std::vector<std::string>{"real/", "to_folder/", "bad\xEF\xBF\xBD", "broken", "c\xEF\xBF\xBD(", "file.txt", "pipe", "to_file"}));
    // The path keeps the exact bytes, so commands still reach the file.
    for (auto& e : es) {
        if (e.name == "bad\xEF\xBF\xBD") {
            EXPECT_EQ(e.path, (d / std::string("bad\xff")).string());
        }
    }

    // A link to an ancestor opens one level per click.
    FileTree t(d.path().string());
    rebuild_tree(t);
    ASSERT_EQ(*t.rows[0].name, "real");
    toggle_folder(t, 0, {});
    EXPECT_EQ(rows_of(t)[1], "1:up/");
    const std::size_t before = t.rows.size();
    toggle_folder(t, 1, {});
    EXPECT_EQ(t.rows.size(), before + 8);  // the root's eight rows again, one level deeper
    EXPECT_EQ(t.rows[2].depth, 2u);
}

TEST(FileTreeEntries, MissingFolderOrFileListsNothing) {
    nbtest::TempDir d;
    touch(d / "f");
    for (fs::path p : {d / "missing", d / "f"}) {
        FileTree t(p.string());
        rebuild_tree(t);
        EXPECT_TRUE(t.rows.empty());
        EXPECT_EQ(t.list_state.item_count(), 0u);
    }
}

TEST(FileTreeOrder, CompareTable) {
    struct Case {
        TreeEntry a, b;
        bool before;
    };
    auto f = [](std::string n) { return TreeEntry{n, false, n}; };
    auto dir = [](std::string n) { return TreeEntry{n, true, n}; };
    const Case cases[] = {
        {dir("zeta"), f("alpha"), true},
        {f("alpha"), dir("zeta"), false},
        {f("a.txt"), f("B.txt"), true},
        {f("B.txt"), f("a.txt"), false},
        {f("a"), f("a.txt"), true},
        {f("a-b"), f("a.b"), true},
        {f("zebra"), f("\xC3\x89" "clair"), true},
        {f("A.txt"), f("a.txt"), false},
        {f("a.txt"), f("A.txt"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_tree_entries(c.a, c.b), c.before) << c.a.name << " vs " << c.b.name;
}

TEST(FileTreeOrder, FullLowerCase) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"ABC", "abc"},
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ → οδος with ς
        {"\xCE\xA3", "\xCF\x83"},                                                     // a lone Σ stays σ
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                     // Σ before a letter: σ
        {"A\xCE\xA3-b", "a\xCF\x82-b"},  // word-final before a hyphen
        {"A\xCE\xA3.txt", "a\xCF\x83.txt"},  // a dot is case-ignorable: the t makes it medial
        {"\xC4\xB0", "i\xCC\x87"},                                                     // İ → i + U+0307
        {"\xC3\x89" "clair", "\xC3\xA9" "clair"},
        {"\xff", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) EXPECT_EQ(hive::shell::to_lower_full(c.in), c.out) << c.in;
}

TEST(FileTreeOrder, EqualLowerCasedNamesKeepListingOrder) {
    nbtest::TempDir d;
    touch(d / "A.txt");
    touch(d / "a.txt");
    TreeListing l(d.path().string());
    std::vector<std::string> listed;
    while (auto e = next_tree_entry(l)) listed.push_back(e->name);
    FileTree t(d.path().string());
    rebuild_tree(t);
    ASSERT_EQ(t.rows.size(), 2u);
    EXPECT_EQ(*t.rows[0].name, listed[0]);
    EXPECT_EQ(*t.rows[1].name, listed[1]);
}

// root: a/ (a1/ (x), a2), b/ (empty), c/ (c1), z.txt
struct TreeFixture : ::testing::Test {
    nbtest::TempDir d;
    FileTree tree{""};
    ui::Instant now{};
    void SetUp() override {
        fs::create_directories(d / "a" / "a1");
        touch(d / "a" / "a1" / "x");
        touch(d / "a" / "a2");
        fs::create_directory(d / "b");
        fs::create_directory(d / "c");
        touch(d / "c" / "c1");
        touch(d / "z.txt");
        tree = FileTree(d.path().string());
        rebuild_tree(tree);
    }
    std::string p(const char* rel) { return (d / rel).string(); }
    TreeChange click(std::size_t i) { return toggle_folder(tree, i, now); }
    // Steps at 60 Hz until rest; gives the frames taken.
    int run(bool reduced = false) {
        int frames = 0;
        while (tree.animation && frames < 1000) {
            now += kFrame;
            ++frames;
            step_tree_animation(tree, now, reduced);
        }
        return frames;
    }
    void expect_consistent() { EXPECT_EQ(tree.list_state.item_count(), tree.rows.size()); }
};

TEST_F(TreeFixture, OpenAndCloseWithSpring) {
    EXPECT_EQ(rows_of(tree), (std::vector<std::string>{"0:a/", "0:b/", "0:c/", "0:z.txt"}));
    expect_consistent();
    TreeChange c = click(0);
    EXPECT_TRUE(c.render);
    EXPECT_EQ(c.focus, TreeFocus::Tree);
    EXPECT_EQ(rows_of(tree), (std::vector<std::string>{"0:a/", "1:a1/", "1:a2", "0:b/", "0:c/", "0:z.txt"}));
    expect_consistent();
    ASSERT_TRUE(tree.animation);
    EXPECT_EQ(tree.animation->first, 1u);
    EXPECT_EQ(tree.animation->end, 3u);
    EXPECT_TRUE(tree.animation->expanding);
    EXPECT_EQ(tree.animation->progress(), 0.0f);
    // Measured heights outside the block survive the splice.
    const int frames = run();
    EXPECT_GT(frames, 2);
    EXPECT_FALSE(tree.animation);
    EXPECT_TRUE(tree.expanded.contains(p("a")));

    click(0);
    ASSERT_TRUE(tree.animation);
    EXPECT_FALSE(tree.animation->expanding);
    EXPECT_EQ(tree.rows.size(), 6u);  // rows stay while closing
    run();
    EXPECT_EQ(rows_of(tree), (std::vector<std::string>{"0:a/", "0:b/", "0:c/", "0:z.txt"}));
    expect_consistent();
}

TEST_F(TreeFixture, ReverseWhileOpeningHasNoJump) {
    click(0);
    for (int i = 0; i < 3; ++i) {
        now += kFrame;
        step_tree_animation(tree, now, false);
    }
    const float mid = tree.animation->progress();
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 1.0f);
    click(0);
    EXPECT_FALSE(tree.animation->expanding);
    EXPECT_FALSE(tree.expanded.contains(p("a")));
    EXPECT_EQ(tree.animation->progress(), mid);
    now += kFrame;
    step_tree_animation(tree, now, false);
    EXPECT_NEAR(tree.animation->progress(), mid, 0.5f);
    run();
    EXPECT_EQ(tree.rows.size(), 4u);
    expect_consistent();
}

TEST_F(TreeFixture, ClicksDuringAClosingBlock) {
    click(0);
    run();
    click(1);  // open a1
    run();
    EXPECT_EQ(rows_of(tree), (std::vector<std::string>{"0:a/", "1:a1/", "2:x", "1:a2", "0:b/", "0:c/", "0:z.txt"}));
    click(0);  // closing a: block [1, 4)
    ASSERT_EQ(tree.animation->end, 4u);
    // A folder row inside the closing block: nothing at all.
    TreeChange inside = click(1);
    EXPECT_FALSE(inside.render);
    EXPECT_TRUE(tree.animation);
    // A file row inside it still opens.
    TreeChange file = click(2);
    ASSERT_TRUE(file.event);
    EXPECT_EQ(std::get<FileTreeOpen>(*file.event).path, p("a/a1/x"));
    EXPECT_FALSE(file.render);
    // A folder after it: the block goes at once, the click lands on the shifted row (c).
    click(5);
    EXPECT_EQ(rows_of(tree), (std::vector<std::string>{"0:a/", "0:b/", "0:c/", "1:c1", "0:z.txt"}));
    EXPECT_EQ(tree.animation->folder_row, 2u);
    expect_consistent();
    // Reopening a brings a1 back open.
    click(0);
    EXPECT_EQ(rows_of(tree)[2], "2:x");
    expect_consistent();
}

TEST_F(TreeFixture, EmptyVanishedAndLastRows) {
    click(1);  // b is empty
    ASSERT_TRUE(tree.animation);
    EXPECT_EQ(tree.animation->first, tree.animation->end);
    EXPECT_TRUE(tree.expanded.contains(p("b")));
    run();
    fs::remove_all(d / "c");
    click(2);  // c vanished between listing and click: an open folder with an empty block
    EXPECT_TRUE(tree.expanded.contains(p("c")));
    EXPECT_EQ(tree.animation->first, tree.animation->end);
    run();
    fs::create_directory(d / "zz");
    touch(d / "zz" / "in");
    rebuild_tree(tree);
    EXPECT_EQ(rows_of(tree), (std::vector<std::string>{"0:a/", "0:b/", "0:zz/", "0:z.txt"}));
    // z.txt sorts after the folders; the last folder's block ends before it. Close a block that
    // reaches the end of the list.
    click(2);
    run();
    EXPECT_EQ(rows_of(tree).back(), "0:z.txt");
    fs::remove(d / "z.txt");
    rebuild_tree(tree);
    click(2);
    EXPECT_EQ(tree.animation->end, tree.rows.size());
    run();
    EXPECT_EQ(tree.rows.size(), 3u);
    expect_consistent();
    // Stale indices are ignored.
    TreeChange stale = click(99);
    EXPECT_FALSE(stale.render);
    EXPECT_FALSE(stale.event);
}

TEST_F(TreeFixture, RebuildMidAnimationAndAnotherFolder) {
    click(0);
    now += kFrame;
    step_tree_animation(tree, now, false);
    click(3 + 1);  // c (after a's opening block): the opening a just ends, c opens
    EXPECT_TRUE(tree.expanded.contains(p("a")));
    EXPECT_EQ(tree.animation->folder_row, 4u);
    click(0);  // close a while c opens
    rebuild_tree(tree);
    EXPECT_FALSE(tree.animation);
    EXPECT_EQ(rows_of(tree), (std::vector<std::string>{"0:a/", "0:b/", "0:c/", "1:c1", "0:z.txt"}));
    expect_consistent();
}

TEST_F(TreeFixture, ReducedMotionEndsInTheFirstFrame) {
    click(0);
    EXPECT_EQ(run(true), 1);
    EXPECT_EQ(tree.rows.size(), 6u);
    click(0);
    EXPECT_EQ(run(true), 1);
    EXPECT_EQ(tree.rows.size(), 4u);
    expect_consistent();
}

TEST_F(TreeFixture, SplicesKeepMeasuredHeights) {
    auto& h = tree.list_state.state().heights;
    for (auto& x : h) x = 20;
    click(0);
    EXPECT_EQ(h, (std::vector<float>{20, -1, -1, 20, 20, 20}));
    now += kFrame;
    step_tree_animation(tree, now, false);
    h[1] = h[2] = 10;
    now += kFrame;
    step_tree_animation(tree, now, false);
    EXPECT_EQ(h, (std::vector<float>{20, -1, -1, 20, 20, 20}));  // the block is measured again
    run();
    for (auto& x : h) x = 20;
    click(0);
    run();
    EXPECT_EQ(h, (std::vector<float>{20, 20, 20, 20}));
    // A rebuild measures again only the rows that changed, so the list does not jump.
    rebuild_tree(tree);
    EXPECT_EQ(h, (std::vector<float>{20, 20, 20, 20}));
}

TEST_F(TreeFixture, RowMenu) {
    EXPECT_FALSE(open_row_menu(tree, 9, {1, 2}).render);
    EXPECT_FALSE(tree.menu);
    TreeChange c = open_row_menu(tree, 3, {5, 6});
    EXPECT_EQ(c.focus, TreeFocus::Menu);
    ASSERT_TRUE(tree.menu);
    EXPECT_EQ(tree.menu->path, p("z.txt"));
    open_row_menu(tree, 1, {7, 8});
    EXPECT_EQ(tree.menu->path, p("b"));
    EXPECT_EQ(tree.menu->position.x, 7);
    c = close_tree_menu(tree);
    EXPECT_FALSE(tree.menu);
    EXPECT_EQ(c.focus, TreeFocus::Tree);
    EXPECT_TRUE(c.render);
}

}  // namespace
}  // namespace files
