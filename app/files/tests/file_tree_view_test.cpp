// The file tree's view in a headless window over a real folder: rows, their colours, chevrons and
// icons read from the scene; the curtain of an opening block on the fake clock; the fades; the
// row menu through real pointer and key dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <thread>

#include "app/widgets/file_icons.hpp"
#include "app/files/file_tree.hpp"
#include "app/files/tree_commands.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/widgets/tests/harness.hpp"
#include "ui/overlay/image.hpp"

namespace files {
namespace {

namespace fs = std::filesystem;
using shell::theme_color;
using widgets::testing::near;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr ui::Size kWindow{300, 600};

struct TreeView : ::testing::Test {
    nbtest::TempEnv env;
    nbtest::TempDir d;
    base::FakeClock clock;
    ui::App app{clock, 1, shell::program_assets()};
    ui::Entity<FileTree> tree;
    std::unique_ptr<ui::Window> window;
    std::vector<FileTreeEvent> events;
    ui::Subscription sub;

    void SetUp() override {
        // Rows: docs/, src/, Cargo.toml, README.md; src holds three files.
        fs::create_directories(d / "docs");
        nbtest::write_text(d / "docs" / "guide.md", "");
        fs::create_directories(d / "src");
        for (const char* f : {"a.rs", "b.rs", "c.rs"}) nbtest::write_text(d / "src" / f, "");
        nbtest::write_text(d / "Cargo.toml", "");
        nbtest::write_text(d / "README.md", "");
        shell::register_actions(ui::action_registry(app));
        ui::keymap(app).add(shell::default_bindings());
        tree = app.insert_entity(FileTree(d.path().string()));
        rebuild_tree(t());
        sub = app.subscribe<FileTreeEvent>(tree.id(), [this](const FileTreeEvent& e, ui::App&) { events.push_back(e); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{kWindow}, tree);
        frame();
    }
    void TearDown() override { window.reset(); }
    FileTree& t() {
        FileTree* p = nullptr;
        tree.update(app, [&](FileTree& x, ui::Context<FileTree>&) { p = &x; });
        return *p;
    }
    std::string p(const char* rel) const { return (d / rel).string(); }
    void frame() {
        app.notify(tree.id());
        app.foreground().run_until_idle();
        window->draw();
    }
    void tick() {
        clock.advance_ns(16'666'667);
        frame();
    }
    void settle() {
        for (int i = 0; i < 200 && t().animation; ++i) tick();
        frame();
    }
    ui::Point row_point(std::size_t i) const { return {20, 28.0f * static_cast<float>(i) + 14}; }
    void click_row(std::size_t i) {
        window->mouse_move(row_point(i));
        window->click(row_point(i));
        frame();
    }
    void right_press(ui::Point at) {
        window->mouse_move(at);
        window->mouse_down(at, ui::MouseButton::Right);
        window->mouse_up(at, ui::MouseButton::Right);
        frame();
    }
    void press(std::string_view k) {
        window->key_down(*ui::Keystroke::parse(k));
        frame();
    }
    // The full-width 28 px background quad whose top is at y, if painted.
    const ui::Quad* row_fill(float y) const {
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            if (q->bounds.origin.y == y && q->bounds.size.height == 28 && q->bounds.size.width == kWindow.width) return q;
        return nullptr;
    }
    std::vector<const ui::MonochromeSprite*> chevrons() const {
        std::vector<const ui::MonochromeSprite*> out;
        const std::uint64_t id = ui::asset_id("icons/chevron-right-sm.svg");
        for (const ui::MonochromeSprite* s : window->scene().all<ui::MonochromeSprite>())
            if (s->key.kind == ui::AtlasKey::Kind::Svg && s->key.source == id) out.push_back(s);
        return out;
    }
    // The quads of the icon drawn with its top-left corner at `o`, relative to it.
    std::vector<std::pair<ui::Bounds, ui::Hsla>> icon_at(ui::Point o) const {
        std::vector<std::pair<ui::Bounds, ui::Hsla>> out;
        for (const ui::Quad* q : window->scene().all<ui::Quad>()) {
            const ui::Point at = q->bounds.origin;
            if (q->bounds.size.height == 1 && at.x >= o.x && at.x < o.x + 16 && at.y >= o.y && at.y < o.y + 16)
                out.push_back({{{at.x - o.x, at.y - o.y}, q->bounds.size}, q->fill.color});
        }
        return out;
    }
    // Text colours painted inside row i's box, not counting the chevron.
    std::vector<ui::Hsla> glyph_colours(std::size_t i) const {
        std::vector<ui::Hsla> out;
        const std::uint64_t chevron = ui::asset_id("icons/chevron-right-sm.svg");
        for (const ui::MonochromeSprite* s : window->scene().all<ui::MonochromeSprite>()) {
            if (s->key.kind == ui::AtlasKey::Kind::Svg && s->key.source == chevron) continue;
            const float y = s->bounds.origin.y + s->bounds.size.height / 2;
            if (y > 28.0f * i && y < 28.0f * (i + 1)) out.push_back(s->color);
        }
        return out;
    }
};

// The quads the icon paints alone at the origin.
std::vector<std::pair<ui::Bounds, ui::Hsla>> reference_icon(std::uint64_t id) {
    widgets::testing::Harness h([&](ui::Window&, ui::App&) { return file_icon_element(id); }, {16, 16});
    h.draw();
    std::vector<std::pair<ui::Bounds, ui::Hsla>> out;
    for (const ui::Quad* q : h.scene().all<ui::Quad>()) out.push_back({q->bounds, q->fill.color});
    return out;
}

TEST_F(TreeView, RowsIndentChevronIconsAndColours) {
    click_row(1);  // opens src
    settle();
    ASSERT_EQ(t().rows.size(), 7u);  // docs, src, a.rs, b.rs, c.rs, Cargo.toml, README.md
    EXPECT_TRUE(events.empty());
    t().selected = p("src/b.rs");
    t().menu = TreeMenu{p("Cargo.toml"), {0, 590}};  // kept inside, below the rows
    frame();
    window->mouse_move({150, 28 * 6 + 14});  // over README.md
    frame();

    struct Case {
        std::size_t row;
        float indent;
        std::optional<float> angle;  // folders
        std::uint64_t icon;
        std::optional<int> fill;  // token
        int text;
    } cases[] = {
        {0, 6, 0, folder_icon_for("docs", false), std::nullopt, 7},
        {1, 6, kPi / 2, folder_icon_for("src", true), std::nullopt, 7},
        {2, 18, std::nullopt, file_icon_for("a.rs"), std::nullopt, 7},
        {3, 18, std::nullopt, file_icon_for("b.rs"), 29, 4},  // selected
        {5, 6, std::nullopt, file_icon_for("Cargo.toml"), 28, 7},  // the menu's row
        {6, 6, std::nullopt, file_icon_for("README.md"), 28, 7},  // under the pointer
    };
    const auto chev = chevrons();
    ASSERT_EQ(chev.size(), 2u);
    for (const Case& c : cases) {
        const float top = 28.0f * static_cast<float>(c.row);
        SCOPED_TRACE(c.row);
        const ui::Quad* fill = row_fill(top);
        if (c.fill) {
            ASSERT_TRUE(fill);
            EXPECT_TRUE(near(fill->fill.color, theme_color(*c.fill)));
        } else {
            EXPECT_FALSE(fill);
        }
        // Chevron box (14), gap 6, then the icon.
        const float icon_x = c.indent + 14 + 6;
        EXPECT_EQ(icon_at({icon_x, top + 6}), reference_icon(c.icon));
        if (c.angle) {
            const auto* s = *std::find_if(chev.begin(), chev.end(), [&](auto* x) { return x->bounds.origin.y == top + 7; });
            EXPECT_EQ(s->bounds, (ui::Bounds{{c.indent, top + 7}, {14, 14}}));
            EXPECT_NEAR(std::atan2(s->transform.b, s->transform.a), *c.angle, 1e-5);
            EXPECT_TRUE(near(s->color, theme_color(15)));
        }
        const auto colours = glyph_colours(c.row);
        ASSERT_FALSE(colours.empty());
        for (const ui::Hsla& g : colours) EXPECT_TRUE(near(g, theme_color(c.text)));
    }
    // Hover on the selected row: the hover fill over the selected text colour; the selected row
    // that is also the menu's keeps the selected fill.
    window->mouse_move(row_point(3));
    frame();
    ASSERT_TRUE(row_fill(28 * 3));
    EXPECT_TRUE(near(row_fill(28 * 3)->fill.color, theme_color(28)));
    for (const ui::Hsla& g : glyph_colours(3)) EXPECT_TRUE(near(g, theme_color(4)));
    window->mouse_move({150, 590});
    t().menu = TreeMenu{p("src/b.rs"), {0, 590}};
    frame();
    ASSERT_TRUE(row_fill(28 * 3));
    EXPECT_TRUE(near(row_fill(28 * 3)->fill.color, theme_color(29)));
    // A folder named like a theme key gets its own icon, open and closed.
    EXPECT_EQ(folder_icon_for("Src", false), *icon_id("folder-src"));
    EXPECT_EQ(folder_icon_for("Src", true), *icon_id("folder-src-open"));
}

TEST_F(TreeView, ABlockOpensAndClosesLikeACurtain) {
    auto heights = [&] {
        std::vector<float> h;
        for (std::size_t i = 2; i < 5; ++i) h.push_back(t().list_state.state().heights[i]);
        return h;
    };
    // The opacities below 1 that anything is painted with (only the moving block fades).
    auto faded = [&] {
        std::vector<float> out;
        for (const auto& prim : window->scene().primitives())
            if (prim.opacity < 1) out.push_back(prim.opacity);
        return out;
    };
    click_row(1);
    ASSERT_TRUE(t().animation);
    t().animation->spring.position = 0;
    frame();
    EXPECT_EQ(heights(), (std::vector<float>{0, 0, 0}));
    EXPECT_TRUE(faded().empty());  // nothing of the block is drawn
    t().animation->spring.position = 0.5f;
    frame();
    EXPECT_EQ(heights(), (std::vector<float>{28, 14, 0}));
    for (float o : faded()) EXPECT_FLOAT_EQ(o, 0.5f);
    EXPECT_FALSE(faded().empty());
    EXPECT_NEAR(std::atan2(chevrons()[1]->transform.b, chevrons()[1]->transform.a), kPi / 4, 1e-5);
    // The row after the block sits below what the block shows so far.
    EXPECT_FLOAT_EQ(t().list_state.item_top(5), 56 + 42);
    settle();
    EXPECT_FALSE(t().animation);
    EXPECT_EQ(heights(), (std::vector<float>{28, 28, 28}));
    EXPECT_TRUE(faded().empty());
    EXPECT_NEAR(std::atan2(chevrons()[1]->transform.b, chevrons()[1]->transform.a), kPi / 2, 1e-5);

    click_row(1);  // closes
    ASSERT_TRUE(t().animation);
    EXPECT_EQ(t().rows.size(), 7u);
    t().animation->spring.position = 0.5f;
    frame();
    EXPECT_EQ(heights(), (std::vector<float>{28, 14, 0}));
    settle();
    EXPECT_EQ(t().rows.size(), 4u);
    EXPECT_TRUE(chevrons()[1]->transform.is_identity() || std::abs(std::atan2(chevrons()[1]->transform.b, chevrons()[1]->transform.a)) < 1e-6);

    // Reduced motion: open in the first frame.
    shell::set_reduced_motion(app, true);
    click_row(1);
    EXPECT_FALSE(t().animation);
    EXPECT_EQ(t().rows.size(), 7u);
    EXPECT_EQ(heights(), (std::vector<float>{28, 28, 28}));
    shell::set_reduced_motion(app, false);

    // A double click is two clicks: open, then close.
    settle();
    click_row(0);
    window->mouse_down(row_point(0), ui::MouseButton::Left);
    window->mouse_up(row_point(0), ui::MouseButton::Left);
    frame();
    settle();
    EXPECT_FALSE(t().expanded.contains(p("docs")));
    EXPECT_EQ(t().rows.size(), 7u);
    // A click on a file opens it.
    click_row(5);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<FileTreeOpen>(events[0]).path, p("Cargo.toml"));
    EXPECT_EQ(window->focused(), t().focus.id());
}

TEST_F(TreeView, FadesAtScrolledEdges) {
    auto strips = [&] {
        float top = 0, bottom = 0;
        for (const ui::BackdropBlur* b : window->scene().all<ui::BackdropBlur>()) {
            if (b->bounds.origin.y == 0) top = std::max(top, b->bounds.size.height);
            if (b->bounds.origin.y + b->bounds.size.height == kWindow.height) bottom = std::max(bottom, b->bounds.size.height);
        }
        return std::pair{top, bottom};
    };
    frame();
    EXPECT_EQ(strips(), (std::pair{0.0f, 0.0f}));  // a short list
    for (int i = 0; i < 30; ++i) nbtest::write_text(d / "docs" / ("f" + std::to_string(100 + i)), "");
    click_row(0);
    settle();
    frame();
    ASSERT_GT(t().list_state.max_offset(), 130);
    t().list_state.set_offset(10);
    frame();
    frame();
    EXPECT_EQ(strips().first, 10);
    EXPECT_EQ(strips().second, 24);
    t().list_state.set_offset(t().list_state.max_offset() - 6);
    frame();
    EXPECT_EQ(strips(), (std::pair{24.0f, 6.0f}));

    // An empty folder: no rows, no fades, no text.
    fs::remove_all(d.path());
    rebuild_tree(t());
    frame();
    frame();
    EXPECT_TRUE(t().rows.empty());
    EXPECT_EQ(window->scene().size(), 0u);
}

// Scrolled by the wheel alone, with nothing else drawing the tree again: the fades follow the
// offset, and at the end of the list the last row is clear of the bottom one.
TEST_F(TreeView, WheelScrollingMovesTheFades) {
    auto strips = [&] {
        float top = 0, bottom = 0;
        for (const ui::BackdropBlur* b : window->scene().all<ui::BackdropBlur>()) {
            if (b->bounds.origin.y == 0) top = std::max(top, b->bounds.size.height);
            if (b->bounds.origin.y + b->bounds.size.height == kWindow.height) bottom = std::max(bottom, b->bounds.size.height);
        }
        return std::pair{top, bottom};
    };
    for (int i = 0; i < 30; ++i) nbtest::write_text(d / "docs" / ("f" + std::to_string(100 + i)), "");
    click_row(0);
    settle();
    frame();
    ASSERT_GT(t().list_state.max_offset(), 130);
    EXPECT_EQ(strips(), (std::pair{0.0f, 24.0f}));
    window->scroll_wheel({100, 300}, ui::ScrollDelta::pixels({0, -10}));
    for (int i = 0; i < 4 && window->needs_frame(); ++i) window->draw(), app.foreground().run_until_idle();
    EXPECT_EQ(strips(), (std::pair{10.0f, 24.0f}));
    window->scroll_wheel({100, 300}, ui::ScrollDelta::pixels({0, -10000}));
    for (int i = 0; i < 4 && window->needs_frame(); ++i) window->draw(), app.foreground().run_until_idle();
    EXPECT_EQ(t().list_state.offset(), t().list_state.max_offset());
    EXPECT_EQ(strips(), (std::pair{24.0f, 0.0f}));
    EXPECT_FALSE(window->needs_frame());
    // A scroll to a row lands at layout, after the render that built the fades (as after a rename).
    t().list_state.scroll_to_item(0);
    app.notify(tree.id());
    for (int i = 0; i < 4 && window->needs_frame(); ++i) window->draw(), app.foreground().run_until_idle();
    EXPECT_EQ(t().list_state.offset(), 0);
    EXPECT_EQ(strips(), (std::pair{0.0f, 24.0f}));
    EXPECT_FALSE(window->needs_frame());
}

TEST_F(TreeView, TheRowMenu) {
    const ui::Point at{40, 28 * 2 + 10};  // Cargo.toml
    right_press(at);
    ASSERT_TRUE(t().menu);
    EXPECT_EQ(t().menu->path, p("Cargo.toml"));
    EXPECT_EQ(window->focused(), t().menu_focus.id());
    EXPECT_EQ(window->context_stack(), (std::vector<std::string>{"FileTree", "TreeMenu"}));
    // The menu's box at the pointer: as wide as its widest label and key hint, at least 240 px.
    const ui::Quad* surface = nullptr;
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        if (q->bounds.origin.y == at.y && q->bounds.size.height > 100 && q->bounds.size.width >= 240) surface = q;
    ASSERT_TRUE(surface);
    const float menu_w = surface->bounds.size.width;
    // Wider than the room right of the pointer: moved left to stay 8 px inside the window.
    EXPECT_EQ(surface->bounds.origin.x, std::min(at.x, kWindow.width - 8 - menu_w));
    // Six items and three separators in order, below and right of the pointer.
    std::vector<ui::Bounds> items;
    std::vector<float> separators;
    for (const ui::Quad* q : window->scene().all<ui::Quad>()) {
        if (q->bounds.size.height == 1 && q->bounds.size.width == menu_w - 2 - 8 - 16) separators.push_back(q->bounds.origin.y);
    }
    EXPECT_EQ(separators.size(), 3u);
    EXPECT_TRUE(near(surface->fill.color, theme_color(2)));
    EXPECT_TRUE(near(surface->border_color, theme_color(21)));
    const float menu_h = surface->bounds.size.height;
    EXPECT_EQ(menu_h, 2 + 8 + 6 * 28 + 3 * 9);
    // The last item, Delete: its icon and texts in the danger colour.
    const float delete_top = surface->bounds.origin.y + 1 + 4 + 5 * 28 + 3 * 9;
    std::size_t danger = 0;
    for (const ui::MonochromeSprite* g : window->scene().all<ui::MonochromeSprite>()) {
        const float y = g->bounds.origin.y + g->bounds.size.height / 2;
        if (y <= delete_top || y >= delete_top + 28 || g->bounds.origin.x < surface->bounds.origin.x) continue;
        if (near(g->color, theme_color(46))) ++danger;
        else EXPECT_TRUE(near(g->color, theme_color(15)));  // the keystroke text
    }
    EXPECT_EQ(danger, 1 + std::string("Delete").size());
    // Escape closes it and gives the focus back to the tree.
    press("escape");
    EXPECT_FALSE(t().menu);
    EXPECT_EQ(window->focused(), t().focus.id());

    // Near the bottom-right corner it moves to stay 8 px inside.
    right_press({290, 28 * 3 + 10});
    ASSERT_TRUE(t().menu);
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        if (q->bounds.size.width == menu_w) surface = q;
    EXPECT_EQ(surface->bounds.origin.x, kWindow.width - 8 - menu_w);
    EXPECT_EQ(t().menu->path, p("README.md"));
    // A right press on another row moves it there.
    right_press({40, 10});
    ASSERT_TRUE(t().menu);
    EXPECT_EQ(t().menu->path, p("docs"));
    // A press outside closes it.
    window->mouse_down({290, 590});
    window->mouse_up({290, 590});
    frame();
    EXPECT_FALSE(t().menu);
    // F2 with the menu open renames the menu's row, not the selection.
    t().selected = p("README.md");
    right_press({40, 28 * 2 + 10});
    press("f2");
    ASSERT_TRUE(t().rename);
    EXPECT_EQ(t().rename->path, p("Cargo.toml"));
    EXPECT_FALSE(t().menu);
    press("escape");
    frame();
    EXPECT_FALSE(t().rename);
    // A click on a row while the menu is open closes it, then acts on the row (one above the menu).
    right_press({40, 28 * 3 + 10});
    ASSERT_TRUE(t().menu);
    click_row(1);
    EXPECT_FALSE(t().menu);
    EXPECT_TRUE(t().expanded.contains(p("src")));
    // A click on an item runs its command on the menu's row.
    settle();
    right_press({40, 28 * 5 + 10});  // Cargo.toml, below the open src
    ASSERT_TRUE(t().menu);
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        if (q->bounds.size.width == menu_w) surface = q;
    const ui::Point first_item{surface->bounds.origin.x + 40, surface->bounds.origin.y + 5 + 14};
    window->mouse_move(first_item);
    window->click(first_item);
    frame();
    EXPECT_FALSE(t().menu);
    EXPECT_EQ(ui::clipboard(app).read_text(), p("Cargo.toml"));

    // Near the bottom-right corner of the window it moves up and left to stay 8 px inside.
    for (int i = 0; i < 30; ++i) nbtest::write_text(d / "docs" / ("f" + std::to_string(100 + i)), "");
    click_row(0);
    settle();
    right_press({290, 590});
    ASSERT_TRUE(t().menu);
    for (const ui::Quad* q : window->scene().all<ui::Quad>())
        if (q->bounds.size.width == menu_w) surface = q;
    EXPECT_EQ(surface->bounds.origin, (ui::Point{kWindow.width - 8 - menu_w, kWindow.height - 8 - menu_h}));
}

// The reader's file is the selection until a click picks another row; the keys then act on that
// row, never on the reader's file.
TEST_F(TreeView, KeysActOnTheClickedRowNotTheReadersFile) {
    nbtest::TempDir data_home;
    nbtest::ScopedEnv data("XDG_DATA_HOME", data_home.path().string());
    nbtest::write_text(d / "README.md", "read me");
    t().selected = p("README.md");  // opened through search
    frame();
    t().focus.focus(*window);
    click_row(0);  // docs: opens and is selected
    settle();
    EXPECT_EQ(t().selected, p("docs"));
    EXPECT_TRUE(t().expanded.contains(p("docs")));
    press("ctrl-backspace");
    for (int i = 0; i < 2000 && (fs::exists(p("docs")) || shell::toast_list(app).items.empty()); ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(fs::exists(p("docs")));
    EXPECT_TRUE(fs::exists(data_home / "Trash" / "files" / "docs" / "guide.md"));
    EXPECT_EQ(nbtest::read_text(d / "README.md"), "read me");
    ASSERT_EQ(shell::toast_list(app).items.size(), 1u);
    EXPECT_EQ(*shell::toast_list(app).items[0].title, "Moved to Trash");
    EXPECT_EQ(*shell::toast_list(app).items[0].body, "docs");
    EXPECT_FALSE(t().selected);  // the removed row took the selection with it
    // Rows now: src/, Cargo.toml, README.md. The reader's file again, then a click on src: the
    // prompt names src.
    t().selected = p("README.md");
    click_row(0);
    settle();
    press("ctrl-delete");
    ASSERT_TRUE(window->has_prompt());
    EXPECT_EQ(window->open_prompt()->title, "Delete \"src\" permanently?");
    window->answer_prompt(1);
    frame();
    // A selection the tree does not show (a file in a closed folder) takes no key.
    click_row(0);  // closes src
    settle();
    t().selected = p("src/a.rs");
    press("ctrl-delete");
    EXPECT_FALSE(window->has_prompt());
    EXPECT_TRUE(fs::exists(p("src/a.rs")));
    EXPECT_EQ(nbtest::read_text(d / "README.md"), "read me");
}

// Files made and removed outside the program reach the open folders through a re-read in the
// background; the selection stays, and a re-read whose open folders changed meanwhile is dropped.
TEST_F(TreeView, AReReadFollowsTheDiskAndKeepsTheSelection) {
    click_row(1);  // opens src and selects it
    settle();
    ASSERT_EQ(t().rows.size(), 7u);  // docs/, src/ with a.rs b.rs c.rs, Cargo.toml, README.md
    nbtest::write_text(d / "src" / "new.rs", "");
    fs::remove(d / "Cargo.toml");
    tree.update(app, [](FileTree& x, ui::Context<FileTree>& cx) { refresh_tree(x, cx); });
    for (int i = 0; i < 2000 && *t().rows[5].name != "new.rs"; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    frame();
    std::vector<std::string> names;
    for (const auto& r : t().rows) names.push_back(*r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "src", "a.rs", "b.rs", "c.rs", "new.rs", "README.md"}));
    EXPECT_EQ(t().selected, p("src"));
    // Closed before the re-read lands: its rows are not brought back.
    nbtest::write_text(d / "src" / "later.rs", "");
    tree.update(app, [](FileTree& x, ui::Context<FileTree>& cx) { refresh_tree(x, cx); });
    click_row(1);  // closes src
    settle();
    for (int i = 0; i < 200; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    frame();
    EXPECT_EQ(t().rows.size(), 3u);
}

// Watched, the tree follows changes made outside the program in its root and in a folder opened
// after the watch began, with no call to re-read it.
TEST_F(TreeView, TheWatchFollowsTheRootAndTheOpenFolders) {
    tree.update(app, [](FileTree& x, ui::Context<FileTree>& cx) { watch_tree(x, cx); });
    ASSERT_TRUE(t().watch);
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& r : t().rows) out.push_back(*r.name);
        return out;
    };
    auto wait_for = [&](const std::vector<std::string>& want) {
        for (int i = 0; i < 5000 && names() != want; ++i) {
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(names(), want);
    };
    nbtest::write_text(d / "new.txt", "");
    fs::remove(d / "Cargo.toml");
    wait_for({"docs", "src", "new.txt", "README.md"});
    click_row(1);  // opens src
    settle();
    nbtest::write_text(d / "src" / "d.rs", "");
    wait_for({"docs", "src", "a.rs", "b.rs", "c.rs", "d.rs", "new.txt", "README.md"});
}

TEST_F(TreeView, ANameWithALineFeedStaysOnItsRow) {
    nbtest::write_text(d / "a\nb.txt", "");
    rebuild_tree(t());
    frame();
    std::optional<std::size_t> row;
    for (std::size_t i = 0; i < t().rows.size(); ++i)
        if (*t().rows[i].name == "a\nb.txt") row = i;
    ASSERT_TRUE(row);
    EXPECT_EQ(t().list_state.state().heights[*row], 28);
    // Every row's glyphs on one line inside its 28 px: their centres close together.
    std::map<int, std::pair<float, float>> centres;  // row → lowest and highest glyph centre
    for (const ui::MonochromeSprite* s : window->scene().all<ui::MonochromeSprite>()) {
        if (s->key.kind != ui::AtlasKey::Kind::Glyph) continue;
        const float y = s->bounds.origin.y + s->bounds.size.height / 2;
        auto [it, fresh] = centres.try_emplace(static_cast<int>(std::floor(y / 28)), y, y);
        it->second = {std::min(it->second.first, y), std::max(it->second.second, y)};
    }
    ASSERT_TRUE(centres.contains(static_cast<int>(*row)));
    for (const auto& [r, span] : centres) EXPECT_LT(span.second - span.first, 7) << "row " << r;
    // The rows after it keep their places.
    window->mouse_move(row_point(*row + 1));
    frame();
    EXPECT_TRUE(row_fill(28.0f * static_cast<float>(*row + 1)));
}

TEST(TreeMenuTexts, KeystrokesFromTheBindingTable) {
    // The item texts as the menu shows them, read through the same table.
    const char* actions[] = {"file_tree::CopyPath", "file_tree::CopyRelativePath", "file_tree::RevealInFinder",
                             "file_tree::Rename",   "file_tree::Trash",            "file_tree::Delete"};
    const char* labels[] = {"Ctrl+Alt+C", "Ctrl+Alt+Shift+C", "Ctrl+Alt+R", "F2", "Ctrl+Backspace", "Ctrl+Delete"};
    for (std::size_t i = 0; i < 6; ++i) {
        const shell::KeyBindingRow* row = shell::binding_for(actions[i]);
        ASSERT_TRUE(row);
        EXPECT_EQ(shell::keystroke_label(row->keystroke), labels[i]);
    }
}

}  // namespace
}  // namespace files
