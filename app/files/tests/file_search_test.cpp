// The files sidebar in a headless window over a real repository (and a folder that is none):
// the real git state lists the files on the pool, keys go through the real dispatch, and what
// the sidebar shows is read from the painted glyphs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/files/file_search.hpp"
#include "app/files/file_tree.hpp"
#include "app/workspace/git_views.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/tests/harness.hpp"
#include "app/widgets/field.hpp"
#include "git/tests/support/git_fixture.hpp"
#include "hive/shell/unicode.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace files {
namespace {

namespace fs = std::filesystem;
using git::testing::Repo;
using shell::theme_color;
using widgets::testing::near;

std::vector<std::string> paths_of(const std::vector<SearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(*h.path);
    return out;
}

TEST(MatchFiles, NamesFoldersAndByteRanges) {
    struct Case {
        const char* path;
        const char* query;
        const char* name;
        const char* folder;
        std::vector<ByteRange> name_ranges, folder_ranges;
    } cases[] = {
        {"README.md", "rd", "README.md", "", {{0, 1}, {3, 4}}, {}},
        // The "/" matched before the name stays in folder_ranges, past the end of "docs".
        {"docs/readme.md", "s/r", "readme.md", "docs", {{0, 1}}, {{3, 4}, {4, 5}}},
        // Character positions become byte ranges.
        {"été/naïve.txt", "nïv", "naïve.txt", "été", {{0, 1}, {2, 4}, {4, 5}}, {}},
        {"a//b.txt", "b", "b.txt", "a", {{0, 1}}, {}},
        {"x/y/", "x", "", "x/y", {}, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto hits = match_files(c.query, {c.path});
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(*hits[0].path, c.path);
        EXPECT_EQ(*hits[0].name, c.name);
        EXPECT_EQ(*hits[0].folder, c.folder);
        EXPECT_EQ(hits[0].name_ranges, c.name_ranges);
        EXPECT_EQ(hits[0].folder_ranges, c.folder_ranges);
    }
    // At most 200, best first; at equal score the shorter path, then the earlier one.
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i) many.push_back("dir/file" + std::to_string(i) + ".txt");
    EXPECT_EQ(match_files("file", many).size(), 200u);
    EXPECT_EQ(paths_of(match_files("ab", {"x/abc", "x/ab", "y/ab"})), (std::vector<std::string>{"x/ab", "y/ab", "x/abc"}));
    EXPECT_TRUE(match_files("zzz", many).empty());
}

// Holds every match_files until released.
class Gate {
public:
    Gate() {
        set_match_files_hook([this] {
            std::unique_lock l(m_);
            ++entered_;
            cv_.notify_all();
            cv_.wait(l, [&] { return open_; });
        });
    }
    ~Gate() {
        release();
        set_match_files_hook({});
    }
    void release() {
        std::lock_guard l(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool wait_entered(int n) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, std::chrono::seconds(20), [&] { return entered_ >= n; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int entered_ = 0;
    bool open_ = false;
};

// Holds the git loads that list files until released.
class LoadGate {
public:
    git_ui::GitLoader loader() {
        return [this](const git_ui::GitLoadInput& in) {
            if (in.files) {
                std::unique_lock l(m_);
                cv_.wait(l, [&] { return open_; });
            }
            return git_ui::load_git_state(in);
        };
    }
    void release() {
        std::lock_guard l(m_);
        open_ = true;
        cv_.notify_all();
    }
    ~LoadGate() { release(); }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

struct Sidebar : ::testing::Test {
    git::testing::TempDir tmp;
    base::FakeClock clock;
    ui::App app{clock, 2, shell::program_assets()};
    fs::path folder;
    ui::Entity<FileTree> tree;
    ui::Entity<git_ui::GitState> state;
    ui::Entity<FileSearch> search;
    std::unique_ptr<ui::Window> window;
    std::vector<FileTreeEvent> events;
    ui::Subscription sub;
    LoadGate loads;

    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
        shell::register_actions(ui::action_registry(app));
        ui::keymap(app).add(shell::default_bindings());
    }
    void TearDown() override {
        loads.release();
        window.reset();
        ::unsetenv("XDG_DATA_HOME");
    }
    void make_repo(bool hold_list = false) {
        Repo r = Repo::init(tmp / "repo");
        r.write("src/main.rs", "fn main() {}\n");
        r.write("src/lib/parse.rs", "\n");
        r.write("docs/readme.md", "\n");
        r.write("docs/crème.md", "\n");
        r.write(".gitignore", "*.log\n");
        r.commit("first");
        r.write("notes.txt", "untracked\n");
        r.write("debug.log", "ignored\n");
        if (!hold_list) loads.release();
        open(r.dir());
    }
    void open(const fs::path& dir) {
        folder = dir;
        tree = app.insert_entity(FileTree(dir.string()));
        tree.update(app, [](FileTree& t, ui::Context<FileTree>&) { rebuild_tree(t); });
        auto views = git_ui::build_git_views(dir, tree, app, loads.loader());
        state = views.state;
        search = views.file_search;
        sub = app.subscribe<FileTreeEvent>(tree.id(), [this](const FileTreeEvent& e, ui::App&) { events.push_back(e); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{320, 480}}, search);
        pump([&] { return !state.read(app).loading; });
        frame();
    }
    FileSearch& s() {
        FileSearch* p = nullptr;
        search.update(app, [&](FileSearch& x, ui::Context<FileSearch>&) { p = &x; });
        return *p;
    }
    FileTree& t() {
        FileTree* p = nullptr;
        tree.update(app, [&](FileTree& x, ui::Context<FileTree>&) { p = &x; });
        return *p;
    }
    template <class F>
    void with(F fn) {
        search.update(app, [&](FileSearch& x, ui::Context<FileSearch>& cx) { fn(x, cx); });
        frame();
    }
    template <class F>
    bool pump(F done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        app.foreground().run_until_idle();
        return true;
    }
    // Runs the UI queue for a while (for what must not happen).
    void idle(int ms = 100) {
        for (int i = 0; i < ms; ++i) {
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        frame();
    }
    void frame() {
        app.foreground().run_until_idle();
        window->draw();
    }
    void press(std::string_view k) {
        auto ks = *ui::Keystroke::parse(k);
        if (ks.key.size() == 1 && !ks.modifiers.control && !ks.modifiers.alt) ks.key_char = ks.key;
        if (ks.key == "space") ks.key_char = " ";
        window->key_down(ks);
        frame();
    }
    // One key per character, each with its text.
    void type(std::string_view text) {
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t at = i;
            (void)hive::shell::next_scalar(text, i);
            ui::Keystroke k;
            k.key_char = std::string(text.substr(at, i - at));
            k.key = k.key_char == " " ? "space" : k.key_char;
            window->key_down(k);
            frame();
        }
    }
    // Waits until no search runs and a new hit list replaces `before` that answers the current
    // query (typing lets an earlier letter's result show for a moment).
    bool new_hits(const git_ui::Shared<std::vector<SearchHit>>& before) {
        const bool ok = pump([&] {
            if (s().hits == before || s().pending) return false;
            if (workspace::trim_space(s().query).empty()) return s().hits->empty();
            return paths_of(*s().hits) == paths_of(match_files(s().query, *s().files));
        });
        frame();
        return ok;
    }
    std::vector<std::string> hit_paths() { return paths_of(*s().hits); }
    void click_query() {
        window->mouse_move({100, 14});
        window->click({100, 14});
        frame();
    }
    float row_y(std::size_t i) const { return 28 + 28.0f * static_cast<float>(i) + 14; }
    bool query_focused() const { return window->focused() == search.read(const_cast<ui::App&>(app)).focus.id(); }
    // The glyphs painted below the query field.
    std::vector<std::uint32_t> shown_glyphs() const {
        std::vector<std::uint32_t> out;
        for (const ui::MonochromeSprite* g : window->scene().all<ui::MonochromeSprite>())
            if (g->key.kind == ui::AtlasKey::Kind::Glyph && g->bounds.top() > 28) out.push_back(g->key.glyph);
        return out;
    }
};

// The glyphs of a text as the sidebar's notice draws it.
std::vector<std::uint32_t> glyphs_of(const std::string& text) {
    widgets::testing::Harness h(
        [&](ui::Window&, ui::App&) {
            return ui::AnyElement(ui::div().text_size(shell::current_appearance().ui_font.size * 0.75f).child(text));
        },
        {400, 100});
    h.draw();
    std::vector<std::uint32_t> out;
    for (const ui::MonochromeSprite* g : h.scene().all<ui::MonochromeSprite>())
        if (g->key.kind == ui::AtlasKey::Kind::Glyph) out.push_back(g->key.glyph);
    return out;
}

TEST_F(Sidebar, AQueryBeforeTheListShowsIndexingThenTheHits) {
    make_repo(true);
    EXPECT_FALSE(state.read(app).files_wanted);  // nobody searched yet
    click_query();
    EXPECT_TRUE(query_focused());
    EXPECT_TRUE(state.read(app).files_wanted);
    auto before = s().hits;
    type("main");
    ASSERT_TRUE(new_hits(before));
    EXPECT_TRUE(s().hits->empty());
    EXPECT_EQ(shown_glyphs(), glyphs_of("Indexing files…"));
    // The list arrives through the git state's observer; no key is pressed.
    before = s().hits;
    loads.release();
    // The last letter's search may still land on the empty list first.
    ASSERT_TRUE(pump([&] { return !state.read(app).files->empty(); }));
    ASSERT_TRUE(new_hits(before));
    EXPECT_EQ(hit_paths(), (std::vector<std::string>{"src/main.rs"}));
    // Untracked files are candidates; ignored ones are not.
    type(" ");
    for (int i = 0; i < 5; ++i) press("backspace");
    EXPECT_EQ(s().query, "");
    EXPECT_TRUE(s().hits->empty());
    before = s().hits;
    type("notes");
    ASSERT_TRUE(new_hits(before));
    EXPECT_EQ(hit_paths(), (std::vector<std::string>{"notes.txt"}));
    before = s().hits;
    press("ctrl-backspace");  // the query field is focused: it clears the query
    EXPECT_EQ(s().query, "");
    EXPECT_TRUE(s().hits->empty());
    type("debug");
    ASSERT_TRUE(new_hits(before));
    EXPECT_TRUE(s().hits->empty());
    EXPECT_EQ(shown_glyphs(), glyphs_of("No matching files"));
    // A non-ASCII name.
    press("ctrl-backspace");
    before = s().hits;
    type("crè");
    ASSERT_TRUE(new_hits(before));
    EXPECT_EQ(hit_paths(), (std::vector<std::string>{"docs/crème.md"}));
}

TEST_F(Sidebar, AFolderWithoutFilesAlwaysShowsIndexing) {
    fs::create_directories(tmp / "empty");
    loads.release();
    open(tmp / "empty");
    click_query();
    auto before = s().hits;
    type("x");
    ASSERT_TRUE(new_hits(before));
    ASSERT_TRUE(pump([&] { return !state.read(app).loading; }));
    idle();
    EXPECT_TRUE(s().files->empty());
    EXPECT_EQ(shown_glyphs(), glyphs_of("Indexing files…"));
    // A query of spaces is no query: the tree is back and nothing is searched.
    press("ctrl-backspace");
    type("   ");
    EXPECT_EQ(s().query, "   ");
    EXPECT_FALSE(s().pending);
    EXPECT_TRUE(s().hits->empty());
}

TEST_F(Sidebar, KeysOnTheQuery) {
    make_repo();
    click_query();
    ASSERT_TRUE(pump([&] { return !state.read(app).loading && !state.read(app).files->empty(); }));
    auto before = s().hits;
    type("rs");
    ASSERT_TRUE(new_hits(before));
    ASSERT_EQ(s().hits->size(), 2u);  // main.rs, parse.rs
    // Up and Down wrap.
    struct Step {
        const char* key;
        std::uint64_t selected;
    } steps[] = {{"up", 1}, {"up", 0}, {"down", 1}, {"down", 0}, {"shift-down", 1}};
    for (const Step& st : steps) {
        press(st.key);
        EXPECT_EQ(s().selected, st.selected) << st.key;
    }
    // Enter opens the selected hit, joined with the project folder; the focus stays.
    press("enter");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<FileTreeOpen>(events[0]).path, folder.string() + "/" + *(*s().hits)[1].path);
    EXPECT_TRUE(query_focused());
    EXPECT_EQ(s().query, "rs");
    // Paste appends the clipboard's first line, trimmed.
    ui::clipboard(app).write_text("  .x \nmore");
    before = s().hits;
    press("ctrl-v");
    EXPECT_EQ(s().query, "rs.x");
    ASSERT_TRUE(new_hits(before));
    ASSERT_EQ(s().hits->size(), 0u);
    // Up, Down and Enter with no hits change nothing.
    press("down");
    press("enter");
    EXPECT_EQ(events.size(), 1u);
    // One hit: Up and Down keep it.
    for (int i = 0; i < 4; ++i) press("backspace");
    before = s().hits;
    type("main");
    ASSERT_TRUE(new_hits(before));
    ASSERT_EQ(s().hits->size(), 1u);
    press("up");
    EXPECT_EQ(s().selected, 0u);
    press("down");
    EXPECT_EQ(s().selected, 0u);
    // Escape with a query: the query and hits go, the tree is back.
    press("escape");
    EXPECT_EQ(s().query, "");
    EXPECT_TRUE(s().hits->empty());
    EXPECT_FALSE(s().pending);
    // Escape without one changes nothing visible; keys the field does not take travel on.
    press("escape");
    EXPECT_EQ(s().query, "");
    press("ctrl-j");
    EXPECT_EQ(s().query, "");
}

TEST_F(Sidebar, OnlyTheLatestSearchIsApplied) {
    make_repo();
    click_query();
    ASSERT_TRUE(pump([&] { return !state.read(app).loading && !state.read(app).files->empty(); }));
    const auto list = state.read(app).files;
    {
        Gate gate;
        const auto before = s().hits;
        type("m");
        ASSERT_TRUE(gate.wait_entered(1));
        type("ai");
        gate.release();
        ASSERT_TRUE(new_hits(before));
        idle();
        EXPECT_EQ(hit_paths(), paths_of(match_files("mai", *list)));
    }
    {
        // Escape while a search runs: its hits never show.
        Gate gate;
        type("n");
        ASSERT_TRUE(gate.wait_entered(1));
        press("escape");
        gate.release();
        idle();
        EXPECT_TRUE(s().hits->empty());
        EXPECT_EQ(s().query, "");
    }
    // A new result selects its first row and scrolls it to the top.
    const auto before = s().hits;
    type("s");
    ASSERT_TRUE(new_hits(before));
    press("down");
    s().scroll.set_offset(-20);
    const auto again = s().hits;
    type("r");
    ASSERT_TRUE(new_hits(again));
    EXPECT_EQ(s().selected, 0u);
    EXPECT_EQ(s().scroll.offset(), 0);
}

TEST_F(Sidebar, ANewListSearchesAgainOnlyWhenItIsAnotherObject) {
    make_repo();
    click_query();
    ASSERT_TRUE(pump([&] { return !state.read(app).loading && !state.read(app).files->empty(); }));
    auto before = s().hits;
    type("main");
    ASSERT_TRUE(new_hits(before));
    before = s().hits;
    // The git state notifies with the same list: nothing is searched.
    state.update(app, [](git_ui::GitState&, ui::Context<git_ui::GitState>& cx) { cx.notify(); });
    idle();
    EXPECT_EQ(s().hits, before);
    // The same paths in a new list object: searched again.
    state.update(app, [](git_ui::GitState& g, ui::Context<git_ui::GitState>& cx) {
        g.files = std::make_shared<const std::vector<std::string>>(*g.files);
        cx.notify();
    });
    ASSERT_TRUE(new_hits(before));
    EXPECT_EQ(hit_paths(), (std::vector<std::string>{"src/main.rs"}));
}

TEST_F(Sidebar, HitRowsAndClicks) {
    make_repo();
    click_query();
    ASSERT_TRUE(pump([&] { return !state.read(app).loading && !state.read(app).files->empty(); }));
    auto before = s().hits;
    type("srmai");
    ASSERT_TRUE(new_hits(before));
    ASSERT_EQ(hit_paths(), (std::vector<std::string>{"src/main.rs"}));
    // Lit letters: as many glyphs in the lit colour as matched characters.
    std::size_t lit = 0, matched = 0;
    for (const auto& h : *s().hits) {
        for (auto [a, b] : h.name_ranges) matched += b - a;
        for (auto [a, b] : h.folder_ranges)
            if (a < h.folder->size()) matched += b - a;
    }
    for (const ui::MonochromeSprite* g : window->scene().all<ui::MonochromeSprite>())
        if (g->key.kind == ui::AtlasKey::Kind::Glyph && near(g->color, theme_color(37))) ++lit;
    EXPECT_EQ(lit, matched);
    EXPECT_EQ(matched, 5u);
    // The selected row's fill.
    bool filled = false;
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        if (q->bounds.size.height == 28 && near(q->fill.color, theme_color(29))) filled = true;
    EXPECT_TRUE(filled);
    // A click on a hit opens it and then focuses the query.
    window->blur();
    frame();
    window->mouse_move({100, row_y(0)});
    window->click({100, row_y(0)});
    frame();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<FileTreeOpen>(events[0]).path, (folder / "src" / "main.rs").string());
    EXPECT_TRUE(query_focused());
    EXPECT_EQ(s().query, "srmai");
}

TEST_F(Sidebar, KeysReachTheRenameFieldAndTheQueryAfterARowClick) {
    make_repo();
    ASSERT_TRUE(pump([&] { return !state.read(app).loading; }));
    // Rows: docs, src, .gitignore, notes.txt (the ignored file is still a tree row).
    ASSERT_GE(t().rows.size(), 4u);
    std::size_t notes = 0;
    for (std::size_t i = 0; i < t().rows.size(); ++i)
        if (*t().rows[i].name == "notes.txt") notes = i;
    const float y = row_y(notes);
    // A right click on the row, then Rename from the keyboard; the typed name goes to the field.
    window->mouse_move({60, y});
    window->mouse_down({60, y}, ui::MouseButton::Right);
    window->mouse_up({60, y}, ui::MouseButton::Right);
    frame();
    ASSERT_TRUE(t().menu);
    press("f2");
    ASSERT_TRUE(t().rename);
    type("new.txt");  // the field opened with its whole text selected
    press("enter");
    ASSERT_TRUE(pump([&] { return fs::exists(folder / "new.txt"); }));
    EXPECT_EQ(s().query, "");
    EXPECT_FALSE(fs::exists(folder / "notes.txt"));
    ASSERT_TRUE(pump([&] { return !t().rename; }));
    frame();

    // After a click on a row the tree has the focus; typing starts a query and keeps going.
    std::size_t src = 0;
    for (std::size_t i = 0; i < t().rows.size(); ++i)
        if (*t().rows[i].name == "src") src = i;
    const float sy = row_y(src);
    window->mouse_move({60, sy});
    window->click({60, sy});
    frame();
    EXPECT_EQ(window->focused(), t().focus.id());
    type("mai");
    EXPECT_EQ(s().query, "mai");
    EXPECT_TRUE(query_focused());
}

TEST_F(Sidebar, CtrlBackspaceTrashesOnlyFromTheTree) {
    make_repo();
    ASSERT_TRUE(pump([&] { return !state.read(app).loading; }));
    t().selected = (folder / "notes.txt").string();
    t().focus.focus(*window);
    frame();
    press("ctrl-backspace");
    ASSERT_TRUE(pump([&] { return !fs::exists(folder / "notes.txt"); }));
    EXPECT_EQ(s().query, "");
    // From the query field it clears the query and trashes nothing.
    nbtest::write_text(folder / "notes.txt", "again");
    click_query();
    type("no");
    press("ctrl-backspace");
    EXPECT_EQ(s().query, "");
    idle();
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

// The hits and the tree scrolled by the wheel alone (the sidebar draws the tree as a view of its
// own, which a wheel does not render again): their fades follow, and each list's end lies clear of
// the bottom fade.
TEST_F(Sidebar, WheelScrolledListsEndClearOfTheFade) {
    Repo r = Repo::init(tmp / "repo");
    for (int i = 0; i < 40; ++i) r.write("src/x" + std::to_string(100 + i) + ".rs", "\n");
    r.commit("many");
    loads.release();
    open(r.dir());
    auto strips = [&] {
        float top = 0, bottom = 0;
        for (const ui::BackdropBlur* b : window->scene().all<ui::BackdropBlur>()) {
            if (b->bounds.size.height > 24) continue;  // a fade's blur layers are at most 24 high
            if (b->bounds.origin.y + b->bounds.size.height >= 480 - 6 - 0.5f) bottom = std::max(bottom, b->bounds.size.height);
            else if (b->bounds.origin.y < 60) top = std::max(top, b->bounds.size.height);
        }
        return std::pair{top, bottom};
    };
    // Frames while the window wants them (a fade that follows asks for one more).
    auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            app.foreground().run_until_idle();
            if (!window->needs_frame()) return;
            window->draw();
        }
    };
    auto wheel = [&](float dy) {
        window->scroll_wheel({100, 300}, ui::ScrollDelta::pixels({0, dy}));
        settle();
    };
    // The tree with src open.
    t().expanded.insert((folder / "src").string());
    tree.update(app, [](FileTree& x, ui::Context<FileTree>& cx) {
        rebuild_tree(x);
        cx.notify();
    });
    frame();
    frame();
    EXPECT_EQ(strips(), (std::pair{0.0f, 24.0f}));
    wheel(-10000);
    EXPECT_EQ(t().list_state.offset(), t().list_state.max_offset());
    EXPECT_GT(t().list_state.offset(), 0);
    EXPECT_EQ(strips(), (std::pair{24.0f, 0.0f}));
    wheel(10000);
    EXPECT_EQ(strips(), (std::pair{0.0f, 24.0f}));
    // The hits.
    click_query();
    ASSERT_TRUE(pump([&] { return !state.read(app).loading && !state.read(app).files->empty(); }));
    auto before = s().hits;
    type("x");
    ASSERT_TRUE(new_hits(before));
    ASSERT_EQ(s().hits->size(), 40u);
    settle();
    EXPECT_EQ(strips(), (std::pair{0.0f, 24.0f}));
    wheel(-10000);
    EXPECT_LT(s().scroll.offset(), 0);
    EXPECT_EQ(strips(), (std::pair{24.0f, 0.0f}));
    EXPECT_FALSE(window->needs_frame());
}

}  // namespace
}  // namespace files
