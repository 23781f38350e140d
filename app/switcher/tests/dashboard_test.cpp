// The dashboard header in a headless window over a real workspace: real `state.json` in a
// temporary data directory, real project folders and probe shells on real ptys; clicks on the
// measured elements, frames driven by the fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <filesystem>
#include <limits>
#include <thread>

#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/switcher/dashboard.hpp"
#include "app/terminal/terminal.hpp"
#include "app/update/update.hpp"
#include "app/workspace/tests/support/workspace_fixture.hpp"
#include "app/workspace/workspace.hpp"
#include "ui/app/folder_prompt.hpp"
#include "base/clock.hpp"
#include "hive/paths.hpp"

namespace switcher {
namespace {

namespace fs = std::filesystem;
using workspace::Workspace;

// Checks the header's width rules and update tips as plain tables, then drives a whole workspace
// with clicks and keys and reads back its state, the saved file and the drawn scene. A test calls
// open(), which saves a state before the fixture brings up the window; settle() then draws frames
// until measurements and animations stop asking for more. Only then are bounds and colours steady
// enough to compare. The fake clock times the pops and fades, so tests advance it to finish an
// animation or to keep two clicks apart.
TEST(TitleRoomRules, LimitAndOverflowFollowTheTotalOrder) {
    // The limit is tabs_left − room_left when that is above zero: 308 − 8 = 300, while 50 − 50 = 0
    // and 40 − 100 = −60 give none. Overflow compares title_width with clip_width and tolerates
    // half a pixel, so 200.5 against 200 fits and 200.6 does not.
    struct Row {
        TitleRoom room;
        std::optional<float> limit;
        bool overflow;
    } rows[] = {
        {{0, 0, 0, 0}, std::nullopt, false},            // the first frame
        {{8, 308, 120, 200}, 300.f, false},        // a title that fits
        {{8, 308, 200.5f, 200}, 300.f, false},     // half a pixel over: no fade
        {{8, 308, 200.6f, 200}, 300.f, true},      // more: the fade
        {{50, 50, 0, 0}, std::nullopt, false},          // no room
        {{0, -0.0f, 0, 0}, std::nullopt, false},        // −0.0 is not greater than 0
        {{100, 40, 0, 0}, std::nullopt, false},         // negative room
    };
    for (const Row& r : rows) {
        EXPECT_EQ(title_pill_limit(r.room), r.limit) << r.room.room_left << " " << r.room.tabs_left;
        EXPECT_EQ(title_overflows(r.room), r.overflow) << r.room.title_width << " " << r.room.clip_width;
    }
}

TEST(TitleRoomRules, TheKeyHintGivesWayBeforeTheTitleAndTheChoiceSettles) {
    // The last two values are the hint's measured width and whether it is shown now. The choice
    // must hold once the layout has reacted to it, or the hint would flip on and off from frame to
    // frame. A room of 104 − 8 = 96 px is less than the title's 74 plus the hint's 90, so the hint
    // stays hidden; 300 − 8 = 292 px has space for both and brings it back.
    struct Row {
        TitleRoom room;
        bool shown;
    } rows[] = {
        {{8, 308, 120, 200, 0, true}, true},     // the hint not measured yet
        {{8, 178, 74, 74, 90, true}, true},      // the default window: room for both
        {{8, 8, 74, 0, 90, true}, false},        // squeezed to nothing: the hint goes
        {{8, 104, 74, 60, 90, false}, false},    // without it the room stays as it was: no flip back
        {{8, 300, 74, 74, 90, false}, true},     // a wider window brings it back
        {{8, 150, 400, 100, 90, true}, true},    // a long title only needs its start beside the hint
        {{8, 110, 400, 100, 90, true}, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(shows_toggle_hint(r.room), r.shown) << r.room.tabs_left - r.room.room_left << " " << r.room.hint_shown;
}

TEST(TitleRoomRules, AMeasurementIsStoredOnlyWhenItChangesAndNeverAsNaN) {
    // NaN is unequal even to itself, so a stored NaN would look like a change in each frame and
    // defer one render after another. Stored as 0, the same measurement compares equal next time.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const TitleRoom stored{8, 308, 120, 200};
    // Each row measures one field against the stored record: 8 over 8 changes nothing, 310 over
    // 308 is stored, and NaN or either infinity becomes 0.
    struct Row {
        RoomField field;
        float value;
        std::optional<float> stored_as;  // none: nothing deferred
    } rows[] = {
        {&TitleRoom::room_left, 8, std::nullopt},
        {&TitleRoom::tabs_left, 310, 310},
        {&TitleRoom::title_width, nan, 0},
        {&TitleRoom::clip_width, inf, 0},
        {&TitleRoom::clip_width, -inf, 0},
    };
    for (const Row& r : rows) {
        const std::optional<TitleRoom> next = measured_room(stored, r.field, r.value);
        ASSERT_EQ(next.has_value(), r.stored_as.has_value()) << r.value;
        if (!next) continue;
        EXPECT_EQ((*next).*r.field, *r.stored_as);
        // The next frame measures the same again: settled.
        EXPECT_FALSE(measured_room(*next, r.field, r.value)) << r.value;
    }
    // A NaN that reached the record some other way is replaced once, then left alone.
    TitleRoom broken = stored;
    broken.title_width = nan;
    const std::optional<TitleRoom> fixed = measured_room(broken, &TitleRoom::title_width, nan);
    ASSERT_TRUE(fixed);
    // The stored width is 0 by now and the NaN is read as 0 too, so nothing more is deferred.
    EXPECT_FALSE(measured_room(*fixed, &TitleRoom::title_width, nan));
}

TEST(UpdateTip, DownloadOrRestartInEachLanguage) {
    // The languages 0, 1 and 2 are English, Chinese and Japanese. An update that is not staged
    // offers a download, a staged one a restart.
    struct Row {
        std::uint8_t lang;
        bool staged;
        const char* text;
    } rows[] = {
        {0, false, "Download NuvrinCode 0.2.0"}, {0, true, "Update to 0.2.0 and restart"},
        {1, false, "下载 NuvrinCode 0.2.0"},     {1, true, "更新到 0.2.0 并重启"},
        {2, false, "NuvrinCode0.2.0をダウンロード"}, {2, true, "0.2.0にアップデートして再起動"},
    };
    for (const Row& r : rows) {
        shell::set_language(r.lang);
        EXPECT_EQ(update_tip("0.2.0", r.staged), r.text);
    }
    // The language is not tied to an app and outlasts this test, so English is set again for the
    // tests that follow.
    shell::set_language(0);
}

class DashboardTest : public workspace::testing::WorkspaceFixture {
protected:
    DashboardTest() : WorkspaceFixture({.temp_name = "nb-dashboard", .folders = {"alpha", "beta"}, .fake_clock = true, .program_assets = true}) {}
    // Two projects, the second active with `panes` terminals.
    void open(std::size_t panes, std::string title = {}, ui::Size size = {1400, 700}) {
        shell::State s = folder_projects();
        for (std::size_t k = 0; k < panes; ++k) s.projects[1].panes.push_back("beta-pane-" + std::to_string(k));
        // With a title, each pane of beta gets the same custom name, which lets two terminals
        // share one title.
        if (!title.empty())
            for (const std::string& pane : s.projects[1].panes) s.projects[1].names[pane] = title;
        // Index 1 is beta, so the terminal in the header is beta-pane-0 and its saved name sits
        // under projects[1].
        s.active = 1;
        s.tab = shell::Tab::Game;
        // The state has to be on disk before the fixture opens, because the workspace takes its
        // projects from there.
        shell::save_state(s);
        WorkspaceFixture::open(size);
    }
    // Stops after 200 frames even if the window still wants more, so a test about a steady header
    // has to check needs_frame() itself afterwards.
    void settle() {
        for (int i = 0; i < 200 && window->needs_frame(); ++i) frame();
    }
};

TEST_F(DashboardTest, TabsSwitchPagesAndRanksHidesTheCardUntilAnotherTab) {
    open(1);
    frame();
    frame();
    ASSERT_TRUE(w().card_shown);
    click(centre("tab-git"));
    EXPECT_EQ(w().tab, shell::Tab::Git);
    EXPECT_EQ(saved()->tab, shell::Tab::Git);
    // The tab already shown: shown again, nothing slides.
    const shell::Tab previous = w().previous_tab;
    click(centre("tab-git"));
    EXPECT_EQ(w().tab, shell::Tab::Git);
    // A repeated click must not replace previous_tab with Git itself; it stays what the first
    // click left.
    EXPECT_EQ(w().previous_tab, previous);
    // Keeps the next click from being counted together with the last one.
    clock.advance_ms(2000);
    click(centre("tab-ranks"));
    EXPECT_EQ(w().tab, shell::Tab::Ranks);
    EXPECT_FALSE(w().card_shown);
    click(centre("tab-files"));
    EXPECT_EQ(w().tab, shell::Tab::Files);
    // Ranks had hidden the card, not the user's fold, so leaving Ranks brings it back.
    EXPECT_TRUE(w().card_shown);
}

TEST_F(DashboardTest, TerminalToggleFoldsTheCardAndItsBoundsAreTheAnchor) {
    open(1);
    frame();
    frame();
    // The anchor is known only once the header has been drawn, hence the frames before this read.
    // The card folds into this rectangle and grows out of it.
    const ui::Bounds anchor = *w().toggle_anchor;
    EXPECT_EQ(anchor.size.height, 24);
    EXPECT_EQ(window->element_bounds("toggle-terminal"), anchor);
    click(centre("toggle-terminal"));
    settle();
    EXPECT_FALSE(w().card_shown);
    // The file stores the fold, the opposite of card_shown, so it holds true while the card is
    // hidden.
    EXPECT_TRUE(saved()->card_folded);
    click(centre("toggle-terminal"));
    settle();
    EXPECT_TRUE(w().card_shown);
}

TEST_F(DashboardTest, MusicToggleSurvivesATabSwitch) {
    open(1);
    frame();
    frame();
    EXPECT_TRUE(shell::current_prefs(app).sound.music_on);
    click(centre("dash-music"));
    EXPECT_FALSE(shell::current_prefs(app).sound.music_on);
    EXPECT_FALSE(saved()->prefs.sound.music_on);
    click(centre("tab-files"));
    // Changing the tab saves the state again, and that write has to carry the new sound setting
    // instead of bringing back the one loaded at the start.
    EXPECT_FALSE(saved()->prefs.sound.music_on);
    EXPECT_TRUE(saved()->prefs.sound.sfx_on);
    click(centre("dash-sfx"));
    EXPECT_FALSE(saved()->prefs.sound.sfx_on);
    EXPECT_FALSE(saved()->prefs.sound.music_on);
}

TEST_F(DashboardTest, ALongTitleFadesFromTheSecondFrameAndASteadyHeaderSettles) {
    open(1, std::string(400, 'w'));
    // Drawn by hand to keep the first frame apart from the second; run_ready() then carries out
    // the deferred update that stores what the frame measured.
    window->draw();
    app.foreground().run_ready();
    // The first frame measured; the second lays the pill out within 60 % of the room.
    frame();
    const std::optional<ui::Bounds> pill = window->element_bounds("dashboard-title");
    ASSERT_TRUE(pill);
    {
        const std::optional<ui::Bounds> tabs = window->element_bounds("tab-files");
        ASSERT_TRUE(tabs);
        // The room starts at x = 8. With the tabs at 508, for example, the pill could take (508 −
        // 8) × 0.6 = 300 px, and one more pixel is tolerated.
        EXPECT_LE(pill->size.width, (tabs->left() - 8) * 0.6f + 1);
    }
    settle();
    // settle() also returns at its frame limit, so this line is what shows that measuring and
    // layout reach a fixed point.
    EXPECT_FALSE(window->needs_frame());
}

TEST_F(DashboardTest, ADoubleClickOnThePillRenamesFromTheDashboard) {
    open(2);
    frame();
    frame();
    const std::optional<ui::Bounds> room = window->element_bounds("dashboard-title");
    ASSERT_TRUE(room) << "the pill needs a hitbox for its click";
    // A point near the pill's left end and halfway down hits it however short the title is.
    const ui::Point pill{room->left() + 8, room->top() + room->size.height / 2};
    click(pill);
    EXPECT_FALSE(w().rename);
    // Without this gap the single click above could pair with the first of the next two.
    clock.advance_ms(2000);
    click(pill);
    click(pill);
    ASSERT_TRUE(w().rename);
    // The flag tells the header to show the name field itself; a rename started in the rail leaves
    // it false.
    EXPECT_TRUE(w().rename->from_dashboard);
    EXPECT_EQ(w().rename->hive_name, "beta-pane-0");
}

TEST_F(DashboardTest, WithoutATerminalTheFloorWelcomes) {
    // Without folders the saved state has no project. Zero panes and an empty title keep open()
    // from indexing projects[1], and the active index it saves then points past the list.
    folders.clear();
    open(0);
    frame();
    frame();
    EXPECT_FALSE(window->element_bounds("dashboard-title"));
    EXPECT_TRUE(window->element_bounds("welcome-add"));
}

TEST_F(DashboardTest, ASteadyHeaderRendersTheWorkspaceOncePerFrame) {
    // A title this long keeps the width limit and the fade at work, which is where a measurement
    // could feed back into the layout and never come to rest.
    open(1, std::string(400, 'w'));
    settle();
    ASSERT_FALSE(window->needs_frame());
    const std::optional<ui::Bounds> pill = window->element_bounds("dashboard-title");
    ASSERT_TRUE(pill);
    for (int i = 0; i < 5; ++i) {
        // Counted anew in each round, so one extra render in a single frame is enough to fail.
        const std::uint64_t renders = window->render_count(ws.id());
        app.notify(ws.id());
        frame();
        // No measurement changed, so nothing was deferred that renders it again.
        EXPECT_EQ(window->render_count(ws.id()), renders + 1);
        EXPECT_FALSE(window->needs_frame());
        EXPECT_EQ(window->element_bounds("dashboard-title"), pill);
    }
}

// Below the width where everything fits, the title gives way: neither it nor the right cluster
// ever covers the tabs.
TEST_F(DashboardTest, ANarrowWindowNeverLaysTheSidesOverTheTabs) {
    for (float width : {1400.f, 1100.f, 1000.f, 900.f}) {
        SCOPED_TRACE(width);
        open(1, std::string(200, 'w'), {width, 700});
        settle();
        const std::optional<ui::Bounds> first = window->element_bounds("tab-files");
        const std::optional<ui::Bounds> last = window->element_bounds("tab-ranks");
        const std::optional<ui::Bounds> toggle = window->element_bounds("toggle-terminal");
        const std::optional<ui::Bounds> pill = window->element_bounds("dashboard-title");
        ASSERT_TRUE(first && last && toggle && pill);
        // The right cluster keeps at least 8 px from the last tab, while the pill on the other
        // side may reach up to the first.
        EXPECT_GE(toggle->left(), last->left() + last->size.width + 8);
        EXPECT_LE(pill->left() + pill->size.width, first->left());
        // The window shows the workspace, so it goes before the entity is released, and both are
        // gone when open() builds the next pair.
        window.reset();
        ws = {};
    }
}

// The least opacity of the glyphs drawn inside `b` (1 when none).
float glyph_opacity_in(const ui::Scene& scene, ui::Bounds b) {
    float least = 1;
    // A glyph is matched by its left edge and horizontally only, so the height of the box plays no
    // part.
    for (const ui::Primitive& p : scene.primitives())
        if (const auto* g = std::get_if<ui::MonochromeSprite>(&p.data))
            if (g->bounds.origin.x >= b.left() && g->bounds.origin.x < b.left() + b.size.width) least = std::min(least, p.opacity);
    return least;
}

// The rename field's frame in the header: the one quad there bordered in token 25.
std::optional<ui::Bounds> field_frame_in_header(const ui::Scene& scene) {
    // Only quads that begin within the header's height are considered, so the same frame drawn
    // lower in the window does not count.
    for (const ui::Quad* q : scene.all<ui::Quad>())
        if (q->bounds.top() < kDashboardHeight && q->border_widths.left == 1 && q->border_color == shell::theme_color(25))
            return q->bounds;
    return std::nullopt;
}

TEST_F(DashboardTest, RenamingFromThePillNamesTheTerminalAndPopsTheNewTitleIn) {
    open(2);
    settle();
    const ui::Bounds before = *window->element_bounds("dashboard-title");
    const ui::Bounds tabs = *window->element_bounds("tab-files");
    const ui::Point on_text{before.left() + before.size.width - 10, before.top() + before.size.height / 2};
    click(on_text);
    click(on_text);
    ASSERT_TRUE(w().rename && w().rename->from_dashboard);
    // The field gets its width from measurements as the title does, so the frames must run out
    // before it is compared.
    settle();
    // The field's frame fills the room up to the header's gap before the tab strip.
    const std::optional<ui::Bounds> frame_box = field_frame_in_header(window->scene());
    ASSERT_TRUE(frame_box);
    const ui::Bounds renaming = *frame_box;
    EXPECT_EQ(renaming.left(), before.left());
    EXPECT_LE(renaming.left() + renaming.size.width, tabs.left() - 8);
    EXPECT_NEAR(renaming.size.width, tabs.left() - before.left() - 8, 6.0f);  // the strip's edge and padding
    EXPECT_GT(renaming.size.width, before.size.width);
    // Selecting everything first makes the typed letters replace the old name instead of extending
    // it; Enter then commits.
    window->key_down(*ui::Keystroke::parse("secondary-a"));
    for (const char* ch : {"b", "u", "i", "l", "d"}) window->key_down(ui::Keystroke{{}, ch, ch});
    window->key_down(*ui::Keystroke::parse("enter"));
    frame();
    EXPECT_FALSE(w().rename);
    // The new name has to reach both the slot in memory and the saved file, where it is keyed by
    // the pane's name.
    const auto& slot = w().projects[1].read(app).slots[0];
    EXPECT_EQ(slot.custom_name, "build");
    EXPECT_EQ(saved()->projects[1].names["beta-pane-0"], "build");
    // Back in normal mode, the title pops in again.
    const ui::Bounds after = *window->element_bounds("dashboard-title");
    EXPECT_LT(after.size.width, renaming.size.width);
    frame();  // 16 ms into the pop
    EXPECT_LT(glyph_opacity_in(window->scene(), after), 1.0f);
    // 400 ms carry the pop to its end, after which the glyphs must be fully opaque again.
    clock.advance_ms(400);
    settle();
    EXPECT_EQ(glyph_opacity_in(window->scene(), *window->element_bounds("dashboard-title")), 1.0f);
}

TEST_F(DashboardTest, AnotherTerminalWithTheSameTitlePopsIn) {
    open(2, "same");
    settle();
    // The identity is built from the project index and the pane name, not from the title, so two
    // terminals both called "same" still differ and the pop plays again.
    EXPECT_EQ(title_identity(w(), app), "title-1-beta-pane-0");
    ws.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) { workspace::select_terminal(self, 1, 1, *window, cx); });
    frame();
    frame();
    EXPECT_EQ(title_identity(w(), app), "title-1-beta-pane-1");
    const ui::Bounds pill = *window->element_bounds("dashboard-title");
    EXPECT_LT(glyph_opacity_in(window->scene(), pill), 1.0f);
    clock.advance_ms(400);
    settle();
    EXPECT_EQ(glyph_opacity_in(window->scene(), pill), 1.0f);
}

TEST_F(DashboardTest, ARenameFromTheRailLeavesThePillAlone) {
    open(2);
    settle();
    const ui::Bounds before = *window->element_bounds("dashboard-title");
    // The false argument says that the rename did not start in the dashboard, so the header keeps
    // its title and draws no field.
    ws.update(app, [&](Workspace& self, ui::Context<Workspace>& cx) { workspace::start_rename(self, 1, 0, false, *window, cx); });
    settle();
    ASSERT_TRUE(w().rename);
    EXPECT_EQ(window->element_bounds("dashboard-title"), before);
    EXPECT_FALSE(field_frame_in_header(window->scene()));
}

// The colours of the glyphs and icons drawn inside `b`, left to right.
std::vector<ui::Hsla> sprite_colours_in(const ui::Scene& scene, ui::Bounds b) {
    std::vector<std::pair<float, ui::Hsla>> found;
    for (const ui::MonochromeSprite* g : scene.all<ui::MonochromeSprite>()) {
        // A sprite belongs to the box that holds its centre, with the left and top edges counted
        // in and the right and bottom left out. One that overhangs its box is therefore still
        // found, and it never counts for two neighbours.
        const ui::Point c{g->bounds.left() + g->bounds.size.width / 2, g->bounds.top() + g->bounds.size.height / 2};
        if (c.x >= b.left() && c.x < b.left() + b.size.width && c.y >= b.top() && c.y < b.top() + b.size.height)
            found.push_back({g->bounds.left(), g->color});
    }
    // Paint order need not follow position, so sorting by the left edge is what lets callers rely
    // on first, second and last.
    std::ranges::sort(found, {}, &std::pair<float, ui::Hsla>::first);
    std::vector<ui::Hsla> out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
}

bool near(ui::Hsla a, ui::Hsla b) {
    // Different hues describe the same grey when the saturation is 0, so colours are compared as
    // RGBA, each channel to within 0.002.
    const ui::Rgba x = a.to_rgba(), y = b.to_rgba();
    return std::abs(x.r - y.r) < 2e-3f && std::abs(x.g - y.g) < 2e-3f && std::abs(x.b - y.b) < 2e-3f && std::abs(x.a - y.a) < 2e-3f;
}

// The fill of the quad drawn exactly over `b`, if one is.
std::optional<ui::Hsla> fill_over(const ui::Scene& scene, ui::Bounds b) {
    // The match is exact, so `b` has to come from the same layout as the scene.
    for (const ui::Quad* q : scene.all<ui::Quad>())
        if (q->bounds == b) return q->fill.color;
    return std::nullopt;
}

TEST_F(DashboardTest, TabIconsTakeTheTextColourOnlyWhenSelected) {
    open(1);
    settle();
    for (const char* id : {"tab-files", "tab-game", "tab-bees", "tab-git", "tab-ranks"}) {
        // open() starts on the Game tab, so its icon alone is expected in token 4 and the others
        // in token 15.
        const bool selected = std::string_view(id) == "tab-game";
        const std::vector<ui::Hsla> colours = sprite_colours_in(window->scene(), *window->element_bounds(id));
        ASSERT_FALSE(colours.empty()) << id;
        EXPECT_TRUE(near(colours.front(), shell::theme_color(selected ? 4 : 15))) << id;
    }
}

TEST_F(DashboardTest, TheToggleRowShowsTheCardState) {
    open(1);
    // Parks the pointer near the bottom-left corner, so that no hover fill colours the row.
    window->mouse_move({2, 690});
    settle();
    const ui::Bounds row = *window->element_bounds("toggle-terminal");
    // Shown: full token 17 and the label in the text colour (icon, label, hint in that order).
    EXPECT_TRUE(near(*fill_over(window->scene(), row), shell::theme_color(17)));
    std::vector<ui::Hsla> colours = sprite_colours_in(window->scene(), row);
    // At least one sprite each for icon, label and hint: front() is the icon, [1] the label's
    // first glyph and back() the hint's last.
    ASSERT_GE(colours.size(), 3u);
    EXPECT_TRUE(near(colours.front(), shell::theme_color(14)));
    EXPECT_TRUE(near(colours[1], shell::theme_color(4)));
    EXPECT_TRUE(near(colours.back(), shell::theme_color(14)));
    // Folded and not hovered: no fill, the muted label.
    edit([&](Workspace& self, auto& cx) { workspace::toggle_card(self, *window, cx); });
    clock.advance_ms(1000);
    settle();
    EXPECT_FALSE(fill_over(window->scene(), row));
    colours = sprite_colours_in(window->scene(), row);
    ASSERT_GE(colours.size(), 3u);
    EXPECT_TRUE(near(colours[1], shell::theme_color(13)));
    // Hovered: token 18.
    window->mouse_move({row.left() + 4, row.top() + 4});
    clock.advance_ms(1000);
    settle();
    EXPECT_TRUE(near(*fill_over(window->scene(), row), shell::theme_color(18)));
}

TEST_F(DashboardTest, BothSoundsStartOnAndAClickDimsItsIcon) {
    open(1);
    settle();
    for (const char* id : {"dash-music", "dash-sfx"}) {
        const std::vector<ui::Hsla> colours = sprite_colours_in(window->scene(), *window->element_bounds(id));
        ASSERT_EQ(colours.size(), 1u) << id;
        EXPECT_TRUE(near(colours[0], shell::theme_color(15))) << id;
    }
    click(centre("dash-music"));
    // The click left the pointer on the button; moved away, the icon shows its off colour, token
    // 16, without any hover.
    window->mouse_move({2, 690});
    settle();
    EXPECT_TRUE(near(sprite_colours_in(window->scene(), *window->element_bounds("dash-music"))[0], shell::theme_color(16)));
    EXPECT_TRUE(near(sprite_colours_in(window->scene(), *window->element_bounds("dash-sfx"))[0], shell::theme_color(15)));
}

TEST_F(DashboardTest, TheWelcomeButtonAsksForAFolder) {
    std::function<void(ui::FolderAnswer)> pending;
    // Takes the place of the platform's folder dialog and keeps the callback, so the test decides
    // when the answer comes and what it is.
    ui::set_folder_chooser(app, [&](ui::FolderPrompt, std::function<void(ui::FolderAnswer)> done) { pending = std::move(done); });
    // A state without projects is what makes the welcome button appear.
    shell::save_state(shell::State{});
    WorkspaceFixture::open({1400, 700});
    settle();
    click(centre("welcome-add"));
    ASSERT_TRUE(pending);
    pending(std::vector<std::string>{folders[0].string()});
    settle();
    ASSERT_EQ(w().projects.size(), 1u);
    EXPECT_FALSE(window->element_bounds("welcome-add"));
}

class UpdateButtonTest : public DashboardTest {
protected:
    // Puts an update into the app's globals as if it had been found. The folder in `Ready` stays
    // empty when only a download is on offer.
    void keep(bool staged) {
        updater::KeptReady k;
        // Nowhere a release was staged: installing fails, which shows that the action ran.
        k.ready = update::Ready{"0.2.0", staged ? fs::path(work / "nowhere" / "0.2.0") : fs::path()};
        k.staged = staged;
        app.set_global(std::move(k));
    }
    // A program in the foreground of the active terminal's interactive shell.
    void run_sleep() {
        const auto& project = w().projects[w().active].read(app);
        const auto& term = project.slots[project.active_slot].terminal;
        // A carriage return is what the Enter key sends to a terminal, so the shell runs the line.
        term.update(app, [](terminal::Terminal& t, ui::Context<terminal::Terminal>& cx) { t.write_to_pty("sleep 60\r", cx); });
        // The shell is a real process that the fake clock cannot hurry, so this polls in real
        // time, up to 1000 × 10 ms = 10 s, and runs the queued work between looks.
        bool busy = false;
        for (int i = 0; i < 1000 && !busy; ++i) {
            app.foreground().run_ready();
            busy = terminal::foreground_job_name(term.read(app)) == "sleep";
            if (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(busy);
    }
    std::vector<std::string> toast_titles() {
        std::vector<std::string> out;
        for (const auto& t : shell::toast_list(app).items) out.push_back(*t.title);
        return out;
    }
};

TEST_F(UpdateButtonTest, AbsentUntilAnUpdateIsKept) {
    open(1);
    settle();
    EXPECT_FALSE(window->element_bounds("update-ready"));
    keep(true);
    // Asks for the render in which the button can first appear.
    app.notify(ws.id());
    settle();
    const std::optional<ui::Bounds> b = window->element_bounds("update-ready");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->size, (ui::Size{24, 24}));
}

TEST_F(UpdateButtonTest, ADownloadOnlyUpdateAsksNothingEvenWhileAProgramRuns) {
    // run_sleep() needs a shell that reads commands, and it has to be set before open() starts the
    // terminals. The flags skip the start-up files, so the machine's own configuration cannot
    // interfere.
    set_shell("/bin/bash --norc --noprofile");
    open(1);
    keep(false);
    settle();
    run_sleep();
    ::testing::internal::CaptureStderr();
    click(centre("update-ready"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Nothing is staged, so no restart would stop the running program and there is nothing to ask
    // about.
    EXPECT_FALSE(window->has_prompt());
    EXPECT_EQ(err, "nuvrin-bees: cannot install 0.2.0: the update is not downloaded yet\n");
    // A failed install drops the kept update, and with it the button disappears at the next
    // render.
    EXPECT_EQ(updater::kept_ready(app), nullptr);
    EXPECT_EQ(toast_titles(), (std::vector<std::string>{"Update failed"}));
    settle();
    EXPECT_FALSE(window->element_bounds("update-ready"));
}

TEST_F(UpdateButtonTest, AStagedUpdateAsksFirstWhileAProgramRuns) {
    set_shell("/bin/bash --norc --noprofile");
    open(1);
    keep(true);
    settle();
    run_sleep();
    shell::set_language(2);
    app.notify(ws.id());
    settle();
    click(centre("update-ready"));
    const ui::Window::Prompt* p = window->open_prompt();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->title, "アップデートして再起動しますか？");
    EXPECT_EQ(p->detail, "ターミナルで実行中のプログラムは停止されます。");
    EXPECT_EQ(p->buttons, (std::vector<std::string>{"アップデート", "キャンセル"}));
    // The default is the second button, cancel, so confirming without reading leaves the program
    // running.
    EXPECT_EQ(p->default_button, 1u);
    window->answer_prompt(1);
    app.foreground().run_ready();
    // Cancelling keeps the update, so the button is still there for the second attempt below.
    EXPECT_NE(updater::kept_ready(app), nullptr);
    EXPECT_TRUE(toast_titles().empty());

    settle();
    clock.advance_ms(2000);
    click(centre("update-ready"));
    ASSERT_TRUE(window->has_prompt());
    ::testing::internal::CaptureStderr();
    window->answer_prompt(0);
    app.foreground().run_ready();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Only the fixed start of the message is compared; the cause that follows is left open.
    EXPECT_TRUE(err.starts_with("nuvrin-bees: cannot install 0.2.0: ")) << err;
    EXPECT_EQ(updater::kept_ready(app), nullptr);
    EXPECT_EQ(toast_titles(), (std::vector<std::string>{"アップデートに失敗しました"}));
}

TEST_F(UpdateButtonTest, AStagedUpdateWithIdleShellsRunsAtOnce) {
    // Neither shell has a job in the foreground, so even a staged update goes ahead without a
    // question.
    open(2);
    keep(true);
    settle();
    ::testing::internal::CaptureStderr();
    click(centre("update-ready"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(window->has_prompt());
    EXPECT_TRUE(err.starts_with("nuvrin-bees: cannot install 0.2.0: ")) << err;
    EXPECT_EQ(updater::kept_ready(app), nullptr);
}

}  // namespace
}  // namespace switcher
