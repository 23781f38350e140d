// The floor and the terminal card: their arithmetic as tables, then a real workspace (real
// project folders, probe shells on real ptys, the real terminal in the card) in a headless
// window on a fake clock, driven by simulated pointer input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/switcher/card.hpp"
#include "app/switcher/floor.hpp"
#include "app/workspace/workspace.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace workspace {
namespace {

namespace fs = std::filesystem;
using shell::Tab;

// Checks the arithmetic of the card's size and place, the floor's corners and the page slide on
// their own, then runs a workspace in a 1200 × 800 window and compares its state with measured
// bounds and the saved file. FloorTest::open() saves a state, builds the workspace from it,
// attaches the window and settles. Changes go through edit(), whose context can ask for a render,
// and the next frame or settle() makes them visible. The fake clock moves the springs of the card
// and the pages, so a test can stop halfway through an animation.
TEST(FloorCover, FollowsTheFloorWidthTheCardWidthAndItsPresence) {
    struct Case {
        // The free width is W − 24, a 12 px margin on each side. The card takes its share of that,
        // but at least 360 px and at most the whole free width; then one margin is added and the
        // sum divided by W. For 1000 and 0.36, 976 × 0.36 = 351.36 is raised to 360, and 372 /
        // 1000 = 0.372. The presence scales the result, so half shown gives 0.186.
        float W;
        shell::CardRect card;
        float shown;
        float want;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {0, {0.36f, 1}, 1, 0.36f},            // before the first layout: w × S
        {0, {0.36f, 1}, 0.5f, 0.18f},
        {-5, {0.5f, 1}, 1, 0.5f},
        {1000, {0.36f, 1}, 1, 0.372f},        // 351.36 raised to 360, + 12
        {1000, {0.36f, 1}, 0, 0},             // hidden
        {1000, {0.36f, 1}, 0.5f, 0.186f},     // follows the presence
        {1000, {0.8f, 1}, 1, (780.8f + 12) / 1000},
        {1000, {3.0f, 1}, 1, 0.988f},         // never wider than the free width
        {300, {0.1f, 1}, 1, 0.96f},           // the whole free width
        {10, {0.36f, 1}, 1, 1},               // clamped to the floor
        {1000, {nan, 1}, 1, 0.372f},          // fractions that are not usable count as the defaults
        {1000, {-1, 1}, 1, 0.372f},
        {1000, {0, 1}, 1, 0.372f},
        {0, {INFINITY, 1}, 1, 0.36f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << " " << c.card.w << " " << c.shown);
        EXPECT_NEAR(card_cover_for(c.W, c.card, c.shown), c.want, 1e-6f);
    }
    // Fractions that cannot be used fall back to 0.36 of the width and the full height, while
    // usable ones pass unchanged.
    EXPECT_EQ(card_fractions({nan, -2}), (shell::CardRect{0.36f, 1.0f}));
    EXPECT_EQ(card_fractions({0.5f, 0.25f}), (shell::CardRect{0.5f, 0.25f}));
}

TEST(FloorCover, SlideDirection) {
    // The new tab comes first. The result is 1 when it stands after the old one in the strip, so
    // that it enters from the right, and −1 when it stands before.
    EXPECT_EQ(slide_direction(Tab::Git, Tab::Files), 1);
    EXPECT_EQ(slide_direction(Tab::Files, Tab::Git), -1);
    EXPECT_EQ(slide_direction(Tab::Bees, Tab::Bees), 1);  // equal tabs
    EXPECT_EQ(slide_direction(Tab::Ranks, Tab::Game), 1);
    // A value outside the enum gets index 4, the last of the five tabs, so it cannot lead past the
    // strip.
    EXPECT_EQ(tab_index(static_cast<Tab>(9)), 4);
}

TEST(CardPlacement, RestMaximizedSmallFloorsAndTheEntrance) {
    struct Case {
        const char* name;
        // In order: the floor's size, the card's fractions, the maximized flag and its progress,
        // how far the card is open, the toggle's bounds, and reduced motion.
        CardInput in;
        float x, y, w, h, radius, opacity, drop, morph, border;
        // The final size follows the state the card is heading for and not the progress: half
        // maximized, it is already the full 1000 × 700. The terminal is laid out from it, which
        // keeps animations from resizing the grid.
        float final_w, final_h;
    };
    // Empty bounds mean that the toggle has not been measured. The card then fades in with a drop
    // at its resting place, and morph stays 0.
    const ui::Bounds none{};
    // With a toggle the box is mixed from these bounds to its target. Half open, x = (400 + 628) /
    // 2 = 514, y = (60 + 12) / 2 = 36 and the width is (120 + 360) / 2 = 240. If the card is
    // maximized as well, the target is the whole floor and x = (400 + 0) / 2 = 200.
    const ui::Bounds toggle{{400, 60}, {120, 28}};
    // Half maximized lies midway between the resting box and the floor: x = 628 / 2 = 314, width
    // (360 + 1000) / 2 = 680, radius 14 / 2 = 7. On the small floor the 360 px minimum does not
    // fit, so the card takes the free 300 − 24 = 276 px.
    const Case cases[] = {
        {"at rest", {{1000, 700}, {0.36f, 1}, false, 0, 1, toggle, false}, 628, 12, 360, 676, 14, 1, 0, 0, 1, 360, 676},
        {"maximized", {{1000, 700}, {0.36f, 1}, true, 1, 1, toggle, false}, 0, 0, 1000, 700, 0, 1, 0, 0, 0, 1000, 700},
        {"half maximized", {{1000, 700}, {0.36f, 1}, true, 0.5f, 1, none, false}, 314, 6, 680, 688, 7, 1, 0, 0, 0.5f, 1000, 700},
        {"small floor", {{300, 150}, {0.2f, 0.1f}, false, 0, 1, none, false}, 12, 12, 276, 126, 14, 1, 0, 0, 1, 276, 126},
        {"no toggle yet", {{1000, 700}, {0.36f, 1}, false, 0, 0.25f, none, false}, 628, 12, 360, 676, 14, 0.25f, 18, 0, 1, 360, 676},
        {"out of the toggle", {{1000, 700}, {0.36f, 1}, false, 0, 0.5f, toggle, false}, 514, 36, 240, 352, 12,
         std::sqrt(0.5f), 0, 0.5f, 1, 360, 676},
        {"reduced motion", {{1000, 700}, {0.36f, 1}, false, 0, 1, toggle, true}, 628, 12, 360, 676, 14, 1, 0, 0, 1, 360, 676},
        {"maximized while it opens", {{1000, 700}, {0.36f, 1}, true, 1, 0.5f, toggle, false}, 200, 30, 560, 364, 5,
         std::sqrt(0.5f), 0, 0.5f, 0.5f, 1000, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CardPlacement p = place_card(c.in);
        EXPECT_FLOAT_EQ(p.x, c.x);
        EXPECT_FLOAT_EQ(p.y, c.y);
        EXPECT_FLOAT_EQ(p.width, c.w);
        EXPECT_FLOAT_EQ(p.height, c.h);
        EXPECT_FLOAT_EQ(p.radius, c.radius);
        EXPECT_FLOAT_EQ(p.opacity, c.opacity);
        EXPECT_FLOAT_EQ(p.drop, c.drop);
        EXPECT_FLOAT_EQ(p.morph, c.morph);
        EXPECT_FLOAT_EQ(p.border_scale, c.border);
        EXPECT_FLOAT_EQ(p.final_width, c.final_w);
        EXPECT_FLOAT_EQ(p.final_height, c.final_h);
    }
}

struct Corners : ui::View<Corners> {
    ui::AnyElement render(ui::Window&, ui::Context<Corners>&) {
        return ui::canvas([](ui::Bounds b, ui::Window&, ui::PaintContext& paint) { paint_floor_corners(b, 1, paint); }).w(300).h(200);
    }
};

TEST(FloorCorners, FourCornersThenTheHairlineInPiecesPerTheme) {
    for (const char* look : {"light", "dark"}) {
        SCOPED_TRACE(look);
        // The variable overrides the appearance passed on the next line, so both rounds can pass
        // Light and still get their own theme.
        nbtest::ScopedEnv appearance("BEES_APPEARANCE", look);
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        ui::App app;
        ui::Window window(app, ui::WindowOptions{{400, 300}}, ui::AnyView(app.insert_entity(Corners{})));
        window.draw();
        auto paths = window.scene().all<ui::PathPrimitive>();
        // Four filled corners, then the hairline's four corners and four runs.
        ASSERT_EQ(paths.size(), 12u);
        // Each union starts from the first path of its group: paths[0] for the filled corners,
        // paths[4] for the hairline.
        ui::Bounds fill = paths[0]->path->bounds(), line = paths[4]->path->bounds();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const bool corner = i < 4;
            EXPECT_EQ(paths[i]->stroke, !corner) << i;
            EXPECT_EQ(paths[i]->color, shell::theme_color(corner ? 0 : 22)) << i;
            (corner ? fill : line) = (corner ? fill : line).united(paths[i]->path->bounds());
            if (corner) EXPECT_FLOAT_EQ(paths[i]->path->bounds().size.width, 14) << i;
            else EXPECT_FLOAT_EQ(paths[i]->stroke_width, 1) << i;
        }
        EXPECT_EQ(fill, (ui::Bounds{{0, 0}, {300, 200}}));
        // A 1 px stroke is centred on its path, so the path lies half a pixel inside the 300 × 200
        // canvas and measures 299 × 199.
        EXPECT_EQ(line, (ui::Bounds{{0.5f, 0.5f}, {299, 199}}));
        EXPECT_FLOAT_EQ(paths[4]->color.a, std::string(look) == "light" ? 0.08f : 0.07f);
    }
    // The resolved theme outlasts the app, so light is resolved again for the tests that follow.
    nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

// A window that only hands the page list its frames.
struct Blank : ui::View<Blank> {
    ui::AnyElement render(ui::Window&, ui::Context<Blank>&) { return ui::div(); }
};

TEST(FloorPages, TheSlideOfATabChange) {
    base::FakeClock clock;
    ui::App app(clock, 1);
    ui::Window window(app, {{200, 100}}, ui::AnyView(app.insert_entity(Blank{})));
    using Pages = std::vector<shell::Page<Tab>>;
    const ui::Instant now = app.now();
    // The list starts with a single page, fully present at 1 and with offset 0, as if Files had
    // been shown for a while.
    Pages pages{{shell::Spring::at(1, now), shell::Spring::at(0, now), Tab::Files}};
    auto tick = [&] { clock.advance_ms(16); };

    // Settled: one opaque page, nothing moves.
    window.draw();
    // The call steps the springs up to the app's present time and asks the window for another
    // frame while one of them moves. Its last argument is reduced motion.
    auto frames = step_pages(pages, Tab::Files, 1, window, false);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].presence, 1);
    EXPECT_EQ(frames[0].offset, 0);
    EXPECT_FALSE(window.needs_frame());

    // Files → git: git enters from the right, transparent; files leaves and is drawn first.
    frames = step_pages(pages, Tab::Git, slide_direction(Tab::Git, Tab::Files), window, false);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].value, Tab::Files);
    EXPECT_FALSE(frames[0].current);
    EXPECT_EQ(frames[1].value, Tab::Git);
    EXPECT_EQ(frames[1].presence, 0);
    // An offset of 1 puts the entering page on the right-hand side, and it moves from there to 0.
    EXPECT_EQ(frames[1].offset, 1);
    EXPECT_TRUE(window.needs_frame());
    // Three steps of 16 ms leave both pages in the middle of the slide, which the change of
    // direction below needs.
    for (int i = 0; i < 3; ++i) {
        tick();
        frames = step_pages(pages, Tab::Git, 1, window, false);
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_LT(frames[0].offset, 0);  // files moves left
    EXPECT_LT(frames[0].presence, 1);

    // Back to files mid-fade: the same page turns round, git now leaves to the right.
    frames = step_pages(pages, Tab::Files, slide_direction(Tab::Files, Tab::Git), window, false);
    // Files was still in the list, so it is used again; a second Files page would make three.
    EXPECT_EQ(pages.size(), 2u);
    ASSERT_EQ(frames.size(), 2u);
    // The current page comes last whatever its place in the list, so it is drawn over the leaving
    // one.
    EXPECT_EQ(frames[0].value, Tab::Git);
    EXPECT_EQ(frames[1].value, Tab::Files);
    // The leaving page is dropped in the frame its opacity snaps to 0.
    for (int i = 0; i < 200 && pages.size() > 1; ++i) {
        tick();
        frames = step_pages(pages, Tab::Files, -1, window, false);
    }
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].value, Tab::Files);

    // Reduced motion: the switch happens in one frame.
    frames = step_pages(pages, Tab::Bees, 1, window, true);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].value, Tab::Bees);
    EXPECT_EQ(frames[0].presence, 1);
    EXPECT_EQ(frames[0].offset, 0);
}

class FloorTest : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-floor"};
    // Declared before the app, which takes its time from it; members are destroyed in reverse
    // order, so the clock outlives the app.
    base::FakeClock clock;
    ui::App app{clock, 2};
    std::unique_ptr<ui::Window> window;
    ui::Entity<Workspace> ws;
    std::vector<fs::path> folders;

    void SetUp() override {
        for (const char* name : {"alpha", "beta", "gamma"}) {
            folders.push_back(work / name);
            fs::create_directories(folders.back());
        }
        fs::path probe = work / "probe";
        // A shell that only sleeps keeps each terminal alive and silent, so no output causes a
        // render that a test did not ask for. With exec the script becomes the sleep itself and
        // leaves no child behind.
        nbtest::write_text(probe, "#!/bin/sh\nexec sleep 600\n");
        ::chmod(probe.c_str(), 0755);
        std::optional<std::string> error;
        std::string_view key[] = {"terminal", "shell", "program"};
        // Has to be written before open(), which starts the terminals with this program.
        shell::write_setting(error, key, base::Json(probe.string()), ui::Window::Appearance::Light, app);
        ASSERT_FALSE(error) << *error;
    }
    void TearDown() override {
        // The window shows the workspace, so it is released first, then the entity, both while the
        // app still exists.
        window.reset();
        ws = {};
    }
    // Adds the first `projects` folders, at most three, to the state it is given, so a caller can
    // preset the card or the active index.
    void open(std::size_t projects, shell::State s = {}) {
        for (std::size_t i = 0; i < projects; ++i) {
            shell::ProjectState p;
            p.root = folders[i].string();
            s.projects.push_back(std::move(p));
        }
        shell::save_state(s);
        ws = app.new_entity<Workspace>([](ui::Context<Workspace>& cx) { return Workspace(cx); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1200, 800}}, ui::AnyView(ws));
        // The workspace is built before there is a window, so it is joined to it in a separate
        // step once both exist.
        ws.update(app, [&](Workspace& w, ui::Context<Workspace>& cx) { w.attach(*window, cx); });
        settle();
    }
    // Serves for reading; changes that must reach the screen go through edit().
    Workspace& w() { return const_cast<Workspace&>(ws.read(app)); }
    template <class F>
    void edit(F fn) {
        ws.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) { fn(self, cx); });
    }
    void frame() {
        // Work already queued runs first so that the drawing sees it, and the second run picks up
        // what the drawing deferred, such as measured sizes. The clock does not move here.
        app.foreground().run_ready();
        window->draw();
        app.foreground().run_ready();
    }
    // Frames 16 ms apart until nothing asks for another.
    int settle() {
        int n = 0;
        frame();
        // At most 500 steps, or 8 s of fake time. The count returned tells a test whether anything
        // was animated at all.
        while (window->needs_frame() && n < 500) {
            clock.advance_ms(16);
            frame();
            ++n;
        }
        return n;
    }
    const Project& project(std::size_t i = 0) { return w().projects[i].read(app); }
    const TerminalSlot& slot() { return project(w().active).slots[project(w().active).active_slot]; }
    std::optional<ui::Bounds> bounds(const char* id) { return window->element_bounds(id); }
    // No file gives nullopt, so a test can delete the file and see later whether something wrote
    // it again.
    std::optional<shell::State> saved() {
        if (!fs::exists(hive::state_path())) return std::nullopt;
        return shell::parse_state(nbtest::read_text(hive::state_path()));
    }
};

TEST_F(FloorTest, WithoutATerminalTheWelcomeStandsAloneAndNothingIsStepped) {
    // The first round has no projects, the second has two but an active index past the end;
    // neither has a terminal to show.
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        shell::State s;
        if (variant == 1) s.active = 7;  // past the list
        open(variant == 0 ? 0 : 2, s);
        // Set once more on the live workspace, whatever loading made of the saved index.
        if (variant == 1) edit([](Workspace& self, auto&) { self.active = 7; });
        edit([](Workspace& self, auto& cx) {
            // A hidden card would normally send the spring towards 0 and the cover with it. The
            // arbitrary 0.25 and the spring's unchanged time show that the render stepped neither.
            self.card_shown = false;
            self.card_cover = 0.25f;
            cx.notify();
        });
        const shell::Spring before = w().card_open;
        clock.advance_ms(100);
        frame();
        EXPECT_FALSE(bounds("terminal-card"));
        EXPECT_FALSE(bounds("card-header"));
        EXPECT_EQ(w().card_open.position, before.position);
        EXPECT_EQ(w().card_open.last, before.last);
        EXPECT_EQ(w().card_cover, 0.25f);
        if (variant == 0) {
            EXPECT_FALSE(window->needs_frame());
        }
        window.reset();
        ws = {};
    }
}

TEST_F(FloorTest, TheCardAtRestCoversItsShareAndTheInsetsFollow) {
    open(1);
    const Size2 floor = *w().floor_size;
    // The 360 px minimum and two 12 px margins need 384 px, so on a floor this wide the card's
    // smallest size fits.
    ASSERT_GT(floor.w, 400);
    const auto card = bounds("terminal-card");
    ASSERT_TRUE(card);
    // The anchor is the floor's origin in the window; subtracting it turns window coordinates into
    // floor coordinates.
    const Point2 origin = *w().card_anchor;
    EXPECT_FLOAT_EQ(card->origin.x - origin.x, floor.w - 12 - card->size.width);
    EXPECT_FLOAT_EQ(card->origin.y - origin.y, 12);
    EXPECT_FLOAT_EQ(card->size.height, floor.h - 24);
    // The cover is a share of the floor's width. The reader and the git view take it in pixels,
    // the meadow and the game view as the share itself.
    const float cover = card_cover_for(floor.w, w().card, 1);
    EXPECT_FLOAT_EQ(w().card_cover, cover);
    EXPECT_FLOAT_EQ(project().reader.read(app).right_inset, cover * floor.w);
    EXPECT_FLOAT_EQ(project().git.git_view.read(app).card_inset, cover * floor.w);
    EXPECT_FLOAT_EQ(slot().meadow.read(app).card_cover(), cover);
    EXPECT_FLOAT_EQ(slot().game_view.read(app).card_cover(), cover);
    EXPECT_FALSE(window->needs_frame());
    // The handles stand on the card's left edge, bottom edge and bottom-left corner (placed from
    // inside its 1-px border).
    const auto left = bounds("card-left"), bottom = bounds("card-bottom"), corner = bounds("card-corner");
    ASSERT_TRUE(left && bottom && corner);
    // The handle straddles the edge: it is placed from inside the 1 px border, hence + 1, and then
    // back by half its 6 px, hence − 3. The corner is 12 px wide and goes back 6.
    EXPECT_FLOAT_EQ(left->origin.x, card->origin.x + 1 - 3);
    EXPECT_FLOAT_EQ(left->size.width, 6);
    EXPECT_FLOAT_EQ(bottom->bottom(), card->bottom() - 1 + 3);
    EXPECT_FLOAT_EQ(corner->origin.x, card->origin.x + 1 - 6);
    EXPECT_FLOAT_EQ(corner->size.width, 12);

    // Hidden and at rest: no card, no cover, no insets.
    edit([](Workspace& self, auto& cx) { hide_card(self, cx); });
    settle();
    EXPECT_FALSE(bounds("terminal-card"));
    EXPECT_EQ(w().card_cover, 0);
    EXPECT_EQ(project().reader.read(app).right_inset, 0);
    EXPECT_EQ(slot().meadow.read(app).card_cover(), 0);
}

TEST_F(FloorTest, AnIdleTerminalIsNotRenderedAgainByTheWorkspaceOrAPageSlide) {
    open(1);
    const ui::EntityId term = slot().terminal.id();
    const std::uint64_t before = window->render_count(term);
    // Had the terminal never been drawn, an unchanged count would prove nothing.
    ASSERT_GE(before, 1u);
    const std::uint64_t workspace_before = window->render_count(ws.id());
    for (int i = 0; i < 100; ++i) {
        edit([](Workspace&, auto& cx) { cx.notify(); });
        frame();
    }
    // The workspace did render each time, so the terminal's unchanged count means that its earlier
    // drawing was used again.
    EXPECT_GE(window->render_count(ws.id()), workspace_before + 100);
    edit([](Workspace& self, auto& cx) { set_tab(self, Tab::Files, nullptr, cx); });
    // More than three steps show that the slide really played.
    EXPECT_GT(settle(), 3);
    EXPECT_EQ(window->render_count(term), before);
    // Maximizing keeps it too: its box took the final size at once.
    edit([](Workspace& self, auto& cx) { toggle_card_maximized(self, cx); });
    settle();
    EXPECT_EQ(window->render_count(term), before);
    // While the card comes in it is drawn every frame.
    edit([](Workspace& self, auto& cx) { hide_card(self, cx); });
    settle();
    edit([&](Workspace& self, auto& cx) { show_terminal_card(self, *window, cx); });
    const int frames = settle();
    EXPECT_GT(frames, 3);
    EXPECT_GE(window->render_count(term), before + 3);
}

TEST_F(FloorTest, OnlyTheCardsFinalSizeReachesTheTerminal) {
    open(1);
    auto grid = [&] {
        const terminal::Terminal& t = slot().terminal.read(app);
        return std::pair{t.columns(), t.rows()};
    };
    const auto rest = grid();
    const float rest_width = bounds("terminal-card")->size.width;
    edit([](Workspace& self, auto& cx) { toggle_card_maximized(self, cx); });
    // This frame starts the animation; the one 16 ms later shows it under way.
    frame();
    clock.advance_ms(16);
    frame();
    // Mid-way the card stands between its corner and the whole floor, and the grid already has
    // the maximized size.
    const float mid_width = bounds("terminal-card")->size.width;
    EXPECT_GT(mid_width, rest_width);
    EXPECT_LT(mid_width, w().floor_size->w);
    const auto maximized = grid();
    EXPECT_GT(maximized.first, rest.first);
    settle();
    // Same as halfway, so the rest of the animation brought no further resize.
    EXPECT_EQ(grid(), maximized);
    EXPECT_FALSE(bounds("card-left"));  // no handles while maximized
    edit([](Workspace& self, auto& cx) { toggle_card_maximized(self, cx); });
    frame();
    // On the way back the resting size also applies from the first frame, while the card is still
    // large.
    EXPECT_EQ(grid(), rest);
    settle();
    EXPECT_EQ(grid(), rest);
    // Folding into the toggle and coming back out of it never resize the grid, not even in the
    // frames where the card is shorter than its header.
    for (bool shown : {false, true}) {
        edit([&](Workspace& self, auto& cx) {
            if (shown) show_terminal_card(self, *window, cx);
            else hide_card(self, cx);
        });
        // Stepped by hand instead of with settle(), so that the grid is checked in each frame on
        // the way.
        for (int i = 0; i < 200 && window->needs_frame(); ++i) {
            frame();
            EXPECT_EQ(grid(), rest) << (shown ? "opening" : "folding") << ", frame " << i;
            clock.advance_ms(16);
        }
    }
}

TEST_F(FloorTest, HeaderClicksAndButtons) {
    open(1);
    const auto header = bounds("card-header");
    ASSERT_TRUE(header);
    // The point has to hit the bare header and none of its buttons.
    const ui::Point at{header->origin.x + 60, header->origin.y + 18};
    window->click(at);
    settle();
    EXPECT_FALSE(w().card_maximized);
    // A double click maximizes, another restores.
    clock.advance_ms(1000);
    // The clock stands still between these two clicks, which makes them a double click.
    window->click(at);
    window->click(at);
    settle();
    EXPECT_TRUE(w().card_maximized);
    ASSERT_TRUE(saved());
    EXPECT_TRUE(saved()->card_maximized);
    clock.advance_ms(1000);
    // Maximizing moved the header, so its place is read again.
    const auto header2 = bounds("card-header");
    const ui::Point at2{header2->origin.x + 60, header2->origin.y + 18};
    window->click(at2);
    window->click(at2);
    settle();
    EXPECT_FALSE(w().card_maximized);
    // The maximize button maximizes once, also when clicked twice in a row.
    clock.advance_ms(1000);
    const auto max = bounds("maximize-terminal");
    ASSERT_TRUE(max);
    window->click(max->center());
    settle();
    EXPECT_TRUE(w().card_maximized);
    clock.advance_ms(1000);
    window->click(bounds("maximize-terminal")->center());
    settle();
    EXPECT_FALSE(w().card_maximized);
    // Fold: the card goes into the toggle; while it folds it takes no clicks.
    clock.advance_ms(1000);
    // Taken while the card is at rest, because the click on this spot comes when the card is
    // already folding.
    const auto close = bounds("close-terminal");
    window->click(bounds("fold-terminal")->center());
    // The state changes and is saved at once; only the drawing takes time to follow.
    EXPECT_FALSE(w().card_shown);
    EXPECT_TRUE(saved()->card_folded);
    frame();
    // Only 8 ms into the fold the card has hardly moved, so the close button's old centre should
    // still lie on it, under the cover that takes the click.
    clock.advance_ms(8);
    frame();
    ASSERT_TRUE(bounds("card-cover"));
    const ui::EntityId term = slot().terminal.id();
    window->click(close->center());
    frame();
    // The same terminal id means that the click did not reach the close button.
    EXPECT_EQ(slot().terminal.id(), term);
    settle();
    EXPECT_FALSE(bounds("terminal-card"));
    // Back with the toggle; the close button closes the terminal (a fresh one takes its place).
    edit([&](Workspace& self, auto& cx) { show_terminal_card(self, *window, cx); });
    settle();
    window->click(bounds("close-terminal")->center());
    settle();
    ASSERT_EQ(project().slots.size(), 1u);
    // The count alone would not show that anything closed, since a new terminal fills the place;
    // the new id does.
    EXPECT_NE(slot().terminal.id(), term);
}

TEST_F(FloorTest, ResizeDragsWriteOnceOnRelease) {
    open(1);
    const Size2 floor = *w().floor_size;
    const Point2 origin = *w().card_anchor;
    auto drag = [&](const char* id, ui::Point to) {
        const auto h = bounds(id);
        ASSERT_TRUE(h);
        const ui::Point from = h->center();
        window->mouse_down(from);
        // A small move first begins the drag, so that the jump to the target arrives as a drag
        // move.
        window->mouse_move({from.x + 5, from.y + 5}, ui::MouseButton::Left, {});
        frame();
        window->mouse_move(to, ui::MouseButton::Left, {});
        frame();
        // Released elsewhere in the window.
        window->mouse_up(to);
        settle();
    };
    // With the file gone, finding it again after a drag shows that the drag wrote it.
    fs::remove(hive::state_path());
    // The card's right edge stays at floor.w − 12, so a pointer 500 px to its left makes the card
    // 500 px wide. The state keeps that as a share of the free width, floor.w − 24.
    drag("card-left", {origin.x + floor.w - 12 - 500, origin.y + 100});
    EXPECT_NEAR(w().card.w, 500 / (floor.w - 24), 1e-4);
    EXPECT_FLOAT_EQ(w().card.h, 1);
    ASSERT_TRUE(saved());
    EXPECT_NEAR(saved()->card.w, 500 / (floor.w - 24), 1e-4);
    // Past the floor's left edge: 1. Past the minimum: 360 px.
    drag("card-left", {origin.x - 300, origin.y + 100});
    EXPECT_FLOAT_EQ(w().card.w, 1);
    drag("card-left", {origin.x + floor.w - 20, origin.y + 100});
    EXPECT_NEAR(w().card.w, 360 / (floor.w - 24), 1e-4);
    // The bottom keeps the width; the corner changes both.
    const float width = w().card.w;
    // The card's top stays 12 px below the floor's, so a pointer at 12 + 300 gives a height of 300
    // px.
    drag("card-bottom", {origin.x + 10, origin.y + 12 + 300});
    EXPECT_FLOAT_EQ(w().card.w, width);
    EXPECT_NEAR(w().card.h, 300 / (floor.h - 24), 1e-4);
    drag("card-corner", {origin.x + floor.w - 12 - 450, origin.y + 12 + 250});
    EXPECT_NEAR(w().card.w, 450 / (floor.w - 24), 1e-4);
    EXPECT_NEAR(w().card.h, 250 / (floor.h - 24), 1e-4);
    // A gesture that changed nothing writes nothing: the card at its smallest width and full
    // height, the corner pulled right and below the floor.
    edit([&](Workspace& self, auto& cx) {
        self.card = {360 / (floor.w - 24), 1};
        cx.notify();
    });
    settle();
    fs::remove(hive::state_path());
    const shell::CardRect smallest = w().card;
    drag("card-corner", {origin.x + floor.w - 5, origin.y + floor.h + 40});
    EXPECT_EQ(w().card, smallest);
    // The file was removed after the last settle(), so any write during the gesture would have
    // created it again.
    EXPECT_FALSE(fs::exists(hive::state_path()));
}

TEST_F(FloorTest, UnusableFractionsFromTheFileCountAsTheDefaults) {
    shell::State s;
    s.card = {std::nanf(""), -3};
    open(1, s);
    // The card is drawn at the default size.
    const auto card = bounds("terminal-card");
    ASSERT_TRUE(card);
    EXPECT_FLOAT_EQ(card->size.height, w().floor_size->h - 24);
    EXPECT_FLOAT_EQ(w().card_cover, card_cover_for(w().floor_size->w, {0.36f, 1}, 1));
    // A bottom drag keeps the default width, not the unusable one.
    edit([](Workspace& self, auto& cx) {
        // Set directly, so the drag starts from the unusable values themselves, whatever loading
        // the file made of them.
        self.card = {std::nanf(""), -3};
        // The floor here is 1000 × 800 with the pointer at y = 400. Below the 12 px margin that
        // leaves 400 − 12 = 388 px of the free 800 − 24 = 776, half of it.
        resize_card(self, CardEdge::Bottom, {{0, 0}, {1000, 800}}, {0, 400}, cx);
    });
    EXPECT_FLOAT_EQ(w().card.w, 0.36f);
    EXPECT_FLOAT_EQ(w().card.h, 388.f / 776);
}

TEST_F(FloorTest, AnotherTerminalReplaysTheEntranceTheFirstDrawingDoesNot) {
    open(2);
    // The first drawing only records which terminal is shown; the entrance already stands at its
    // end.
    EXPECT_EQ(w().card_entrance.position, 1);
    EXPECT_EQ(w().card_terminal, slot().terminal.id());
    edit([&](Workspace& self, auto& cx) { select_terminal(self, 1, 0, *window, cx); });
    frame();
    EXPECT_EQ(w().card_terminal, slot().terminal.id());
    // The change is noticed while drawing, where the active terminal differs from the recorded
    // one, and the entrance starts over from 0.
    EXPECT_EQ(w().card_entrance.position, 0);
    EXPECT_EQ(w().card_entrance.target, 1);
    EXPECT_TRUE(window->needs_frame());
    settle();
    EXPECT_EQ(w().card_entrance.position, 1);
    // Reduced motion: the content shows at once.
    shell::set_reduced_motion(app, true);
    edit([&](Workspace& self, auto& cx) { select_terminal(self, 0, 0, *window, cx); });
    frame();
    EXPECT_EQ(w().card_entrance.position, 1);
    shell::set_reduced_motion(app, false);
}

TEST_F(FloorTest, CardPresenceAndClipping) {
    open(1);
    edit([](Workspace& self, auto& cx) { hide_card(self, cx); });
    settle();
    edit([&](Workspace& self, auto& cx) { show_terminal_card(self, *window, cx); });
    frame();
    clock.advance_ms(16);
    frame();
    // While it grows out of the toggle it is drawn and the floor does not clip it.
    EXPECT_GT(w().card_open.position, 0);
    EXPECT_LT(w().card_open.position, 1);
    EXPECT_TRUE(bounds("terminal-card"));
    settle();
    EXPECT_EQ(w().card_open.position, 1);
    // Reduced motion: shown and hidden in one frame.
    shell::set_reduced_motion(app, true);
    edit([](Workspace& self, auto& cx) { hide_card(self, cx); });
    frame();
    EXPECT_EQ(w().card_open.position, 0);
    EXPECT_FALSE(bounds("terminal-card"));
    shell::set_reduced_motion(app, false);
}

TEST_F(FloorTest, AHiddenCardsTerminalGivesUpTheKeyboardAndGetsItBack) {
    open(1);
    // Also true when the focus is on something inside the terminal.
    auto focused = [&] { return slot().terminal.read(app).focus_handle().contains_focused(*window); };
    settle();
    // Without the focus at the start, losing it below would prove nothing.
    ASSERT_TRUE(focused());
    // Folded, and hidden by Ranks: keys go to the window, not to the shell nobody sees.
    for (bool ranks : {false, true}) {
        edit([&](Workspace& self, auto& cx) {
            // The window is passed because moving the focus needs it; tests that look at the state
            // alone pass nullptr.
            if (ranks) set_tab(self, Tab::Ranks, window.get(), cx);
            else hide_card(self, cx);
        });
        frame();
        EXPECT_FALSE(focused()) << (ranks ? "ranks" : "folded");
        // The focus is cleared altogether, not handed to another element.
        EXPECT_FALSE(window->focused()) << (ranks ? "ranks" : "folded");
        edit([&](Workspace& self, auto& cx) {
            if (ranks) set_tab(self, Tab::Files, window.get(), cx);
            else show_terminal_card(self, *window, cx);
        });
        settle();
        EXPECT_TRUE(focused()) << (ranks ? "ranks" : "folded");
    }
}

TEST_F(FloorTest, ShowingTheCardOverRanksForgetsItWasHiddenByRanks) {
    open(1);
    edit([](Workspace& self, auto& cx) { set_tab(self, Tab::Ranks, nullptr, cx); });
    // The flag tells a card hidden by Ranks from one the user folded, so that leaving Ranks brings
    // back only the former.
    EXPECT_TRUE(w().card_hidden_by_ranks);
    edit([&](Workspace& self, auto& cx) { show_terminal_card(self, *window, cx); });
    EXPECT_TRUE(w().card_shown);
    EXPECT_FALSE(w().card_hidden_by_ranks);
    // Showing the card by hand is the user's own choice, so it is saved as not folded.
    EXPECT_FALSE(saved()->card_folded);
    edit([](Workspace& self, auto& cx) { set_tab(self, Tab::Git, nullptr, cx); });
    EXPECT_TRUE(w().card_shown);
}

TEST_F(FloorTest, SlotViewsComeProjectByProjectInSlotOrder) {
    open(3);
    edit([](Workspace& self, auto& cx) {
        // This leaves two slots in the first project, none in the second and one in the third:
        // three pairs, with the empty project simply passed over.
        self.projects[0].update(cx.app(), [](Project& p, ui::Context<Project>& pcx) { add_terminal(p, pcx); });
        self.projects[1].update(cx.app(), [](Project& p, auto&) { p.slots.clear(); });
    });
    const auto views = collect_slot_views(w(), app);
    ASSERT_EQ(views.size(), 3u);
    // Each pair holds the slot's meadow first and its game view second.
    EXPECT_EQ(views[0].first.id(), project(0).slots[0].meadow.id());
    EXPECT_EQ(views[1].first.id(), project(0).slots[1].meadow.id());
    EXPECT_EQ(views[1].second.id(), project(0).slots[1].game_view.id());
    EXPECT_EQ(views[2].second.id(), project(2).slots[0].game_view.id());
}

}  // namespace
}  // namespace workspace
