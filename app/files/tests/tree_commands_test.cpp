// The file tree's commands in a headless window over real files: the six actions through the
// program's default keymap in the "FileTree" context, the rename field in place, the Delete
// prompt, the trash under a data folder of the test's own, toasts, events and open folders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/files/tree_commands.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/toasts.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/app/reveal.hpp"

namespace files {
namespace {

namespace fs = std::filesystem;

struct TreeHost : ui::View<TreeHost> {
    ui::Entity<FileTree> tree;
    ui::AnyElement render(ui::Window&, ui::Context<TreeHost>& cx) {
        const FileTree& t = tree.read(cx.app());
        auto root = ui::div().id("tree").key_context("FileTree").track_focus(t.focus).size_full().flex_col();
        // The root div is built anew on each render, so the handlers have to be attached each time
        // as well.
        tree.update(cx.app(), [&](FileTree&, ui::Context<FileTree>& tcx) { add_tree_command_handlers(root, tcx); });
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            auto row = ui::div().id(ui::ElementId("row", i)).h(ui::px(22)).w(ui::px(400)).flex_row();
            // The row being renamed holds the field in place of its name. This puts the field
            // inside the "FileTree" context, where its own key bindings come before the tree's.
            if (t.rename && t.rename->path == t.rows[i].path) row.child(ui::view(t.rename->field));
            else row.child(*t.rows[i].name);
            root.child(std::move(row));
        }
        // Directly below the last row: with n rows it covers 22*n to 22*n + 20, which gives a test
        // a known place to click outside the rows.
        root.child(ui::div().id("elsewhere").track_focus(elsewhere).w(ui::px(50)).h(ui::px(20)));
        return root;
    }
    // A second focus target besides the tree's own handle, so a test can see where a click left
    // the focus.
    ui::FocusHandle elsewhere;
};

// A file that can't be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Member order matters: the app is built from the clock, and the entities, window and subscription
// come after the app so that they are destroyed before it.
struct TreeCommands : ::testing::Test {
    nbtest::TempEnv env;
    fs::path dir;
    base::FakeClock clock;
    ui::App app{clock, 1};
    ui::Entity<FileTree> tree;
    ui::Entity<TreeHost> host;
    std::unique_ptr<ui::Window> window;
    std::vector<FileTreeEvent> events;
    ui::Subscription sub;

    void SetUp() override {
        char tmpl[] = "/tmp/nb-tree-XXXXXX";
        // mkdtemp writes the chosen name into the array it is given, hence a writable buffer and
        // not a literal.
        dir = ::mkdtemp(tmpl);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        // The project is "p" and the data folder its sibling, so trashed files never turn up as
        // rows of the tree under test.
        fs::create_directories(dir / "p" / "src" / "deep");
        std::ofstream(dir / "p" / "src" / "main.rs") << "fn main() {}";
        std::ofstream(dir / "p" / "src" / "deep" / "x.txt") << "x";
        std::ofstream(dir / "p" / "notes.txt") << "notes";
        std::ofstream(dir / "p" / "b.txt") << "b";
        // Keys run through the program's own actions and bindings, so a changed default shortcut
        // makes these tests fail too.
        shell::register_actions(ui::action_registry(app));
        ui::keymap(app).add(shell::default_bindings());
        tree = app.insert_entity(FileTree((dir / "p").string()));
        // The rows must exist before the first frame, because TreeHost draws from them and doesn't
        // read the disk.
        tree.update(app, [](FileTree& t, ui::Context<FileTree>&) { rebuild_tree(t); });
        // Events are kept in the order of arrival; tests check their number as well, to catch a
        // command that reports twice or reports a failure.
        sub = app.subscribe<FileTreeEvent>(tree.id(), [this](const FileTreeEvent& e, ui::App&) { events.push_back(e); });
        TreeHost h;
        h.tree = tree;
        host = app.insert_entity(std::move(h));
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{500, 400}}, host);
        frame();
        // Without the focus on the tree's handle the "FileTree" context isn't active and the key
        // presses below would find no handler.
        t().focus.focus(*window);
        frame();
    }
    void TearDown() override {
        window.reset();
        ::unsetenv("XDG_DATA_HOME");
        // Takes the test's trash along, since the data folder lies inside the same temporary
        // folder.
        fs::remove_all(dir);
    }
    // Direct access to the tree's state for setting up a case. Changes made through it send no
    // notification, so the caller draws a frame or rebuilds the tree itself.
    FileTree& t() {
        FileTree* p = nullptr;
        tree.update(app, [&](FileTree& x, ui::Context<FileTree>&) { p = &x; });
        return *p;
    }
    std::string p(const std::string& rel) const { return (dir / "p" / rel).string(); }
    // Queued UI work runs before the drawing, so the frame already shows its result.
    void frame() {
        app.foreground().run_until_idle();
        window->draw();
    }
    // Background work ends on the pool; its completion then runs on the UI thread.
    void settle() {
        // Waits out the full 200 rounds of 2 ms, at least 400 ms, as there is no signal to wait
        // for. The queue is emptied in each round because a completion can arrive in any of them.
        for (int i = 0; i < 200; ++i) {
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        frame();
    }
    // Draws afterwards, so the next line sees what the handler changed. `k` must be a keystroke
    // that parses, as the result is dereferenced directly.
    void press(std::string_view k) {
        window->key_down(*ui::Keystroke::parse(k));
        frame();
    }
    // Title and body in list order, with "" for a toast that has no body. Tests take the last
    // entry as the newest.
    std::vector<std::pair<std::string, std::string>> toasts() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& x : shell::toast_list(app).items) out.emplace_back(*x.title, x.body ? *x.body : "");
        return out;
    }
    // Sets the path without checking that a row has it; the trash test uses this to select a file
    // inside a closed folder.
    void select(const std::string& path) {
        t().selected = path;
        frame();
    }
};

// Plain string functions, so no fixture is needed.
TEST(TreeCommandTexts, CopyAndRelativePaths) {
    EXPECT_EQ(copy_path_text("/p/src/"), "/p/src");  // a folder has no trailing separator
    // The byte 0xFF can't occur in UTF-8; the text for display has U+FFFD in its place.
    EXPECT_EQ(copy_path_text("/p/a\xff"), "/p/a\ufffd");
    EXPECT_EQ(relative_path_text("/p", "/p/src/main.rs"), "src/main.rs");
    EXPECT_EQ(relative_path_text("/p", "/p/main.rs"), "main.rs");
    // A separator at the end of the root makes no difference.
    EXPECT_EQ(relative_path_text("/p/", "/p/main.rs"), "main.rs");
    EXPECT_EQ(relative_path_text("/p", "/pp/main.rs"), "/pp/main.rs");  // whole components only
    EXPECT_EQ(relative_path_text("/p", "/elsewhere/x"), "/elsewhere/x");
    // The root relative to itself is empty; messages about a removal fall back to its name in that
    // case.
    EXPECT_EQ(relative_path_text("/p", "/p"), "");
    EXPECT_EQ(path_name("/p/src/"), "src");
}

// Four keys, three kinds of target and a rename open or not give 24 runs, and each run resets the
// state that the one before may have left.
TEST_F(TreeCommands, EachCommandOnTheMenusRowOrTheSelectionAndNoneWhileRenaming) {
    struct Case {
        const char* key;
        bool menu, selection, renaming;
        bool ran;
    };
    const char* const keys[] = {"ctrl-alt-c", "ctrl-alt-shift-c", "ctrl-alt-r", "f2"};
    for (const char* key : keys) {
        // Target 0 is an open menu beside a different selection, 1 a selection alone, 2 neither.
        for (int target = 0; target < 3; ++target) {
            for (bool renaming : {false, true}) {
                // A marker that no command writes: if "-" is still there after the key, nothing
                // was copied.
                ui::clipboard(app).write_text("-");
                // The record grows over the whole loop, so a run is judged by the increase and not
                // by the total.
                const std::size_t reveals = ui::recorded_reveals(app).size();
                // An earlier f2 run leaves its field open with the focus in it. Both have to be
                // undone, or the next key would be refused as typed during a rename.
                if (t().rename) {
                    t().rename.reset();
                    t().focus.focus(*window);
                }
                t().menu.reset();
                t().selected.reset();
                // The two paths differ so that the outcome shows which one won: the menu's path
                // goes before the selection.
                if (target == 0) t().menu = TreeMenu{p("src/main.rs"), {1, 1}}, t().selected = p("notes.txt");
                if (target == 1) t().selected = p("notes.txt");
                frame();
                if (renaming) {
                    // A rename put together by hand with an empty subscription. No field event
                    // reaches the tree, so moving the focus away on the next lines doesn't commit
                    // it.
                    auto f = workspace::new_field("x", *window, app);
                    t().rename = TreeRename{p("b.txt"), f, {}};
                    t().focus.focus(*window);  // a keystroke that reaches the tree's own bindings
                    frame();
                }
                press(key);
                const std::string what = std::string(key) + " target " + std::to_string(target) + (renaming ? " renaming" : "");
                const std::string expected_path = target == 0 ? p("src/main.rs") : p("notes.txt");
                // A command needs a target and no open rename; in the other runs clipboard,
                // reveals and rename must stay as they were.
                const bool acts = target != 2 && !renaming;
                if (std::string(key) == "ctrl-alt-c") {
                    EXPECT_EQ(ui::clipboard(app).read_text(), acts ? expected_path : "-") << what;
                }
                if (std::string(key) == "ctrl-alt-shift-c") {
                    EXPECT_EQ(ui::clipboard(app).read_text(), acts ? (target == 0 ? "src/main.rs" : "notes.txt") : "-") << what;
                }
                if (std::string(key) == "ctrl-alt-r") {
                    EXPECT_EQ(ui::recorded_reveals(app).size(), reveals + (acts ? 1 : 0)) << what;
                    if (acts) {
                        EXPECT_EQ(ui::recorded_reveals(app).back(), expected_path) << what;
                    }
                }
                if (std::string(key) == "f2") {
                    // With `renaming` the hand-made rename is still there after f2, so a value is
                    // expected then too. Only target 2 without a rename ends with none.
                    ASSERT_EQ(t().rename.has_value(), acts || renaming) << what;
                    if (acts) {
                        EXPECT_EQ(t().rename->path, expected_path) << what;
                    }
                }
                // The menu closes first whenever a command runs.
                EXPECT_EQ(t().menu.has_value(), target == 0 && renaming) << what;
            }
        }
    }
    // Two copies leave one toast.
    const auto listed = toasts();
    // Both copy commands push under one toast key, so the four copies that acted leave a single
    // entry.
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const auto& x) { return x.first == "Path copied" || x.first == "Relative path copied"; }),
              1);
}

TEST_F(TreeCommands, AFolderNothingCouldOpenIsSaidSo) {
    std::vector<std::string> asked;
    bool fails = true;
    // Replaces the reveal service with one that notes the path and, while `fails` is set, reports
    // failure at once through the callback.
    ui::set_reveal_service(app, [&](const std::string& path, std::function<void()> failed) {
        asked.push_back(path);
        if (fails) failed();
    });
    select(p("src"));
    press("ctrl-alt-r");
    EXPECT_EQ(asked, std::vector<std::string>{p("src")});
    EXPECT_EQ(toasts(), (std::vector<std::pair<std::string, std::string>>{{"Nothing could open the folder", "src"}}));
    // Cleared so that the empty list after the second press proves that a successful reveal says
    // nothing.
    shell::dismiss_toast(app, shell::toast_list(app).items[0].id);
    fails = false;
    press("ctrl-alt-r");
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(toasts().empty());
}

// check_rename gets its identities from a table here, which allows a file system that ignores case
// to be imitated on any machine.
TEST(TreeRenameCheck, TheRulesOnTheNewName) {
    const std::map<std::string, FileIdentity> files = {
        {"/p/notes.txt", {1, 10}}, {"/p/b.txt", {1, 11}}, {"/p/readme.md", {1, 12}}, {"/p/Readme.md", {1, 12}},  // one file, two cases
        {"/p/other.md", {1, 13}}, {"/p/OTHER.md", {1, 14}},                                                     // two files
    };
    // No value means that nothing exists at the path, the same answer file_identity gives when
    // stat fails.
    const IdentityOf identity = [&](const std::string& path) -> std::optional<FileIdentity> {
        auto it = files.find(path);
        return it == files.end() ? std::nullopt : std::optional(it->second);
    };
    struct Case {
        const char* old_path;
        std::string text;
        // The numbers are the positions of the alternatives in RenameCheck and are compared with
        // index() below.
        int kind;  // 0 refused, 1 unchanged, 2 plan
        std::string detail;  // the refusal's text or the new path
        bool same_file = false;
    };
    // U+3000 is the ideographic space and is trimmed like a blank. The NUL case gives its lengths,
    // 3 for the name and 31 for the message, because a string made from a bare literal would end
    // at the NUL.
    const Case cases[] = {
        {"/p/notes.txt", "  plan.txt \t", 2, "/p/plan.txt"},
        {"/p/notes.txt", "", 0, "A name can't be empty."},
        {"/p/notes.txt", " \u3000 ", 0, "A name can't be empty."},
        {"/p/notes.txt", "a/b", 0, "\"a/b\" is not a valid file name."},
        {"/p/notes.txt", " . ", 0, "\".\" is not a valid file name."},
        {"/p/notes.txt", "..", 0, "\"..\" is not a valid file name."},
        {"/p/notes.txt", std::string("a\0b", 3), 0, std::string("\"a\0b\" is not a valid file name.", 31)},
        {"/p/notes.txt", "notes.txt", 1, ""},
        {"/p/notes.txt", "b.txt", 0, "A file or folder named \"b.txt\" already exists here."},
        {"/p/readme.md", "Readme.md", 2, "/p/Readme.md", true},                                     // the same file in another case
        {"/p/other.md", "OTHER.md", 0, "A file or folder named \"OTHER.md\" already exists here."},  // a distinct file
        {"/p/readme.md", "README.md", 2, "/p/README.md"},                                           // nothing there: a plain rename
    };
    for (const Case& c : cases) {
        const RenameCheck got = check_rename(c.old_path, c.text, identity);
        // An ASSERT, because std::get below throws when the result holds another alternative.
        ASSERT_EQ(static_cast<int>(got.index()), c.kind) << c.text;
        if (c.kind == 0) {
            EXPECT_EQ(std::get<RenameRefused>(got).body, c.detail) << c.text;
        }
        if (c.kind == 2) {
            EXPECT_EQ(std::get<RenamePlan>(got).new_path, c.detail) << c.text;
            EXPECT_EQ(std::get<RenamePlan>(got).onto_same_file, c.same_file) << c.text;
        }
    }
}

// One file goes through edit, cancel, rename, refusal and commit by click, so the later steps
// build on the names left by the earlier ones.
TEST_F(TreeCommands, RenameInPlaceThroughTheFieldWithItsClaimedKeys) {
    select(p("notes.txt"));
    press("f2");
    ASSERT_TRUE(t().rename);
    // From the outside in: the field has the focus and sits inside the tree's context, so both
    // sets of bindings could claim a key.
    EXPECT_EQ(window->context_stack(), (std::vector<std::string>{"FileTree", "Field"}));
    // Ctrl+Backspace and Ctrl+Delete edit the field; the file is neither trashed nor deleted.
    press("end");
    // Three steps left from the end of "notes.txt" put the caret before "txt". Ctrl+Backspace then
    // takes "notes." and Ctrl+Delete the one "t" after the caret, which leaves "xt".
    press("left");
    press("left");
    press("left");
    press("ctrl-backspace");
    press("ctrl-delete");
    EXPECT_EQ(t().rename->field.read(app).text, "xt");
    // Gives a removal started by mistake the time to reach the disk, since the checks below would
    // otherwise pass too early.
    settle();
    EXPECT_TRUE(fs::exists(p("notes.txt")));
    EXPECT_FALSE(fs::exists(dir / "data" / "Trash"));
    EXPECT_FALSE(window->has_prompt());
    EXPECT_TRUE(toasts().empty());
    // Escape cancels and gives the focus back to the tree.
    press("escape");
    EXPECT_FALSE(t().rename);
    EXPECT_TRUE(t().focus.is_focused(*window));
    // A name with blanks around it renames the file.
    press("f2");
    // The committed text takes the place of the old name in the field; the blanks go only when the
    // name is checked.
    window->ime_commit("  plan.txt ");
    press("enter");
    settle();
    EXPECT_FALSE(fs::exists(p("notes.txt")));
    EXPECT_EQ(slurp(p("plan.txt")), "notes");
    // One event, although Enter closes the field and so also takes the focus from it: a second
    // commit would find no rename open.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<FileTreeRenamed>(events[0]).new_path, p("plan.txt"));
    // Onto an existing b.txt: refused, both keep their bytes.
    select(p("plan.txt"));
    press("f2");
    // check_rename refuses this name before any disk work starts.
    window->ime_commit("b.txt");
    press("enter");
    settle();
    EXPECT_EQ(slurp(p("plan.txt")), "notes");
    EXPECT_EQ(slurp(p("b.txt")), "b");
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), (std::pair<std::string, std::string>{"Couldn't rename", "A file or folder named \"b.txt\" already exists here."}));
    // A click elsewhere commits and leaves the focus where the click put it.
    press("f2");
    window->ime_commit("c.txt");
    // The middle of the "elsewhere" strip: with 3 rows, y is 22 * 3 + 10 = 76.
    window->click({10, 22.0f * static_cast<float>(t().rows.size()) + 10});
    settle();
    EXPECT_TRUE(host.read(app).elsewhere.is_focused(*window));
    EXPECT_TRUE(fs::exists(p("c.txt")));
}

// The open folders are stored as full paths, so renaming a folder has to rewrite its own entry and
// those of the folders below it.
TEST_F(TreeCommands, RenamingAnOpenFolderKeepsItAndItsOpenSubfoldersOpen) {
    t().expanded = {p("src"), p("src/deep")};
    rebuild_tree(t());
    select(p("src"));
    press("f2");
    window->ime_commit("lib");
    press("enter");
    settle();
    // "src" became "lib" and "src/deep" became "lib/deep"; an entry left on an old path would show
    // as a closed folder.
    EXPECT_EQ(t().expanded, (std::set<std::string>{p("lib"), p("lib/deep")}));
    EXPECT_TRUE(fs::exists(p("lib/deep/x.txt")));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<FileTreeRenamed>(events[0]).old_path, p("src"));
    // A rename that fails (the folder went meanwhile) shows the system's text.
    fs::remove_all(p("lib"));
    // Calls the completion directly with the result of a real failing rename, as the field would
    // first have to be opened on a row.
    tree.update(app, [&](FileTree& x, ui::Context<FileTree>& cx) {
        finish_rename(x, p("lib"), p("lib2"), rename_path(p("lib"), p("lib2"), false), cx);
    });
    EXPECT_EQ(toasts().back(), (std::pair<std::string, std::string>{"Couldn't rename", "No such file or directory (os error 2)"}));
}

// Unlike Delete this command opens no prompt, so the file is gone once the background work ends.
TEST_F(TreeCommands, MoveToTrashAtOnce) {
    t().expanded = {p("src"), p("src/deep")};
    rebuild_tree(t());
    select(p("src"));
    press("ctrl-backspace");
    settle();
    EXPECT_FALSE(fs::exists(p("src")));
    // The trash keeps the moved items in its "files" folder; the folder arrives whole, with its
    // contents.
    EXPECT_EQ(slurp(dir / "data" / "Trash" / "files" / "src" / "main.rs"), "fn main() {}");
    // The open subfolder is dropped together with its parent.
    EXPECT_TRUE(t().expanded.empty());
    EXPECT_EQ(toasts().back(), (std::pair<std::string, std::string>{"Moved to Trash", "src"}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<FileTreeRemoved>(events[0]).path, p("src"));
    // A row whose file went meanwhile: the name, a colon and the reason.
    select(p("notes.txt"));
    // Removed without rebuilding the tree, so the row is still there for the command to act on.
    // The failure must then come from the disk and adds no event.
    fs::remove(p("notes.txt"));
    press("ctrl-backspace");
    settle();
    EXPECT_EQ(toasts().back(),
              (std::pair<std::string, std::string>{"Couldn't move to Trash", "notes.txt: No such file or directory (os error 2)"}));
    EXPECT_EQ(events.size(), 1u);
    // A selection that is no row of the tree (inside a closed folder) is nothing to act on.
    fs::create_directories(p("lib"));
    std::ofstream(p("lib/y.txt")) << "y";
    rebuild_tree(t());
    select(p("lib/y.txt"));
    press("ctrl-backspace");
    press("ctrl-delete");
    settle();
    EXPECT_FALSE(window->has_prompt());
    EXPECT_EQ(slurp(p("lib/y.txt")), "y");
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(TreeCommands, DeleteAsksAndOnlyTheDeleteButtonRemoves) {
    // One link to a folder and one to a file, both leading out of the tree: a removal that
    // followed either would destroy "keep".
    fs::create_directories(dir / "outside");
    std::ofstream(dir / "outside" / "keep") << "k";
    fs::create_directory_symlink(dir / "outside", p("src/to-outside"));
    fs::create_symlink(dir / "outside" / "keep", p("src/to-keep"));
    select(p("src"));
    press("ctrl-delete");
    ASSERT_TRUE(window->has_prompt());
    // Cancel is the default button; the second prompt below is closed with Escape, which must not
    // delete either.
    press("enter");  // Enter picks Cancel
    press("ctrl-delete");
    press("escape");
    settle();
    EXPECT_TRUE(fs::exists(p("src/main.rs")));
    EXPECT_TRUE(toasts().empty());
    press("ctrl-delete");
    // The Delete button: the first of the two at the card's right end.
    std::vector<ui::Bounds> buttons;
    // The scene has no names for its quads, so the buttons are picked by size and position. Delete
    // is drawn before Cancel, which makes it the last but one of the matches.
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        if (q->bounds.size.height > 20 && q->bounds.size.height < 40 && q->bounds.size.width < 120 && q->bounds.origin.y > 100)
            buttons.push_back(q->bounds);
    ASSERT_GE(buttons.size(), 2u);
    window->click(buttons[buttons.size() - 2].center());
    settle();
    // symlink_status doesn't follow links, so a link left at this path would count as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(p("src"))));
    EXPECT_EQ(slurp(dir / "outside" / "keep"), "k");  // links inside were removed as links
    EXPECT_EQ(toasts().back(), (std::pair<std::string, std::string>{"Deleted", "src"}));
    // Three prompts, one event: the two that were cancelled reported nothing.
    ASSERT_EQ(events.size(), 1u);
    // A vanished path and a tree dropped before the answer.
    tree.update(app, [&](FileTree& x, ui::Context<FileTree>& cx) { finish_removal(x, p("gone"), false, remove_path(p("gone"), false), cx); });
    EXPECT_EQ(toasts().back(), (std::pair<std::string, std::string>{"Couldn't delete", "gone: No such file or directory (os error 2)"}));
    select(p("b.txt"));
    press("ctrl-delete");
    const auto weak = tree.downgrade();
    // Answer 0 is the Delete button, so only the empty handle stops the removal here. The prompt
    // still open from the key press is then cancelled with answer 1.
    confirm_delete(ui::WeakEntity<FileTree>(), p("b.txt"), 0, app);  // a tree that is gone removes nothing
    window->answer_prompt(1);
    settle();
    EXPECT_TRUE(fs::exists(p("b.txt")));
    EXPECT_FALSE(weak.expired());
}

// The disk work belongs to the app's pool and not to the tree, so it runs to its end; only the
// completion needs the tree.
TEST_F(TreeCommands, ARemovalOutlivesItsClosedProjectAndShowsNothing) {
    select(p("notes.txt"));
    // Not press(), which would run the UI thread's queue and might let the completion through
    // while the tree still lives.
    window->key_down(*ui::Keystroke::parse("ctrl-backspace"));
    // The project goes before the completion can run (it runs only on the UI thread's next turns).
    sub = ui::Subscription();
    window.reset();
    // The host holds a second handle to the tree, so both it and the fixture's own handle must go
    // before the tree does.
    host = ui::Entity<TreeHost>();
    tree = ui::Entity<FileTree>();
    // The loop of settle() without its closing frame, as there is no window left to draw.
    for (int i = 0; i < 200; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(fs::exists(p("notes.txt")));
    EXPECT_EQ(slurp(dir / "data" / "Trash" / "files" / "notes.txt"), "notes");
    // The toast list belongs to the app, which is still alive, so a toast from the completion
    // would show up here.
    EXPECT_TRUE(toasts().empty());
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace files
