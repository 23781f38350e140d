// The dashboard header in a headless window over a real workspace: real `state.json` in a
// temporary data directory, real project folders and probe shells on real ptys; clicks on the
// measured elements, frames driven by the fake clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <iostream>
#include <filesystem>
#include <limits>

#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "app/switcher/dashboard.hpp"
#include "app/workspace/workspace.hpp"
#include "base/clock.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace switcher {
namespace {

namespace fs = std::filesystem;
using workspace::Workspace;

TEST(TitleRoomRules, LimitAndOverflowFollowTheTotalOrder) {
    struct Row {
        TitleRoom room;
        std::optional<float> limit;
        bool overflow;
    } rows[] = {
        {{0, 0, 0, 0}, std::nullopt, false},            // the first frame
        {{8, 308, 120, 200}, 300 * 0.6f, false},        // a title that fits
        {{8, 308, 200.5f, 200}, 300 * 0.6f, false},     // half a pixel over: no fade
        {{8, 308, 200.6f, 200}, 300 * 0.6f, true},      // more: the fade
        {{50, 50, 0, 0}, std::nullopt, false},          // no room
        {{0, -0.0f, 0, 0}, std::nullopt, false},        // −0.0 is not greater than 0
        {{100, 40, 0, 0}, std::nullopt, false},         // negative room
    };
    for (const Row& r : rows) {
        EXPECT_EQ(title_pill_limit(r.room), r.limit) << r.room.room_left << " " << r.room.tabs_left;
        EXPECT_EQ(title_overflows(r.room), r.overflow) << r.room.title_width << " " << r.room.clip_width;
    }
}

class DashboardTest : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-dashboard"};
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock, 2};
    std::unique_ptr<ui::Window> window;
    ui::Entity<Workspace> ws;
    std::vector<fs::path> folders;

    void SetUp() override {
        for (const char* name : {"alpha", "beta"}) {
            folders.push_back(work / name);
            fs::create_directories(folders.back());
        }
        fs::path probe = work / "probe";
        nbtest::write_text(probe, "#!/bin/sh\nexec sleep 600\n");
        ::chmod(probe.c_str(), 0755);
        std::optional<std::string> error;
        std::string_view key[] = {"terminal", "shell", "program"};
        shell::write_setting(error, key, base::Json(probe.string()), ui::Window::Appearance::Light, app);
        ASSERT_FALSE(error) << *error;
    }
    void TearDown() override {
        window.reset();
        ws = {};
        shell::set_language(0);
    }
    // Two projects, the second active with `panes` terminals.
    void open(std::size_t panes, std::string title = {}) {
        shell::State s;
        for (std::size_t i = 0; i < folders.size(); ++i) {
            shell::ProjectState p;
            p.root = folders[i].string();
            if (i == 1)
                for (std::size_t k = 0; k < panes; ++k) p.panes.push_back("beta-pane-" + std::to_string(k));
            s.projects.push_back(std::move(p));
        }
        if (!title.empty() && s.projects.size() > 1) s.projects[1].names["beta-pane-0"] = title;
        s.active = 1;
        s.tab = shell::Tab::Game;
        shell::save_state(s);
        ws = app.new_entity<Workspace>([](ui::Context<Workspace>& cx) { return Workspace(cx); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1400, 700}}, ui::AnyView(ws));
        ws.update(app, [&](Workspace& w, ui::Context<Workspace>& cx) { w.attach(*window, cx); });
    }
    const Workspace& w() { return ws.read(app); }
    void frame() {
        clock.advance_ms(16);
        window->draw();
        app.foreground().run_ready();
    }
    void settle() {
        for (int i = 0; i < 200 && window->needs_frame(); ++i) frame();
    }
    ui::Point centre(const char* id) {
        const std::optional<ui::Bounds> b = window->element_bounds(id);
        EXPECT_TRUE(b) << id;
        if (!b) return {};
        return {b->left() + b->size.width / 2, b->top() + b->size.height / 2};
    }
    // A click with a frame between press and release; two in a row make a double click.
    void click(ui::Point at) {
        window->mouse_down(at);
        frame();
        window->mouse_up(at);
        frame();
    }
    shell::State saved() { return *shell::parse_state(nbtest::read_text(hive::state_path())); }
};

TEST_F(DashboardTest, TabsSwitchPagesAndRanksHidesTheCardUntilAnotherTab) {
    open(1);
    frame();
    frame();
    ASSERT_TRUE(w().card_shown);
    click(centre("tab-git"));
    EXPECT_EQ(w().tab, shell::Tab::Git);
    EXPECT_EQ(saved().tab, shell::Tab::Git);
    // The tab already shown: shown again, nothing slides.
    const shell::Tab previous = w().previous_tab;
    click(centre("tab-git"));
    EXPECT_EQ(w().tab, shell::Tab::Git);
    EXPECT_EQ(w().previous_tab, previous);
    clock.advance_ms(2000);
    click(centre("tab-ranks"));
    EXPECT_EQ(w().tab, shell::Tab::Ranks);
    EXPECT_FALSE(w().card_shown);
    click(centre("tab-files"));
    EXPECT_EQ(w().tab, shell::Tab::Files);
    EXPECT_TRUE(w().card_shown);
}

TEST_F(DashboardTest, TerminalToggleFoldsTheCardAndItsBoundsAreTheAnchor) {
    open(1);
    frame();
    frame();
    const ui::Bounds anchor = *w().toggle_anchor;
    EXPECT_EQ(anchor.size.height, 24);
    EXPECT_EQ(window->element_bounds("toggle-terminal"), anchor);
    click(centre("toggle-terminal"));
    settle();
    EXPECT_FALSE(w().card_shown);
    EXPECT_TRUE(saved().card_folded);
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
    EXPECT_FALSE(saved().prefs.sound.music_on);
    click(centre("tab-files"));
    EXPECT_FALSE(saved().prefs.sound.music_on);
    EXPECT_TRUE(saved().prefs.sound.sfx_on);
    click(centre("dash-sfx"));
    EXPECT_FALSE(saved().prefs.sound.sfx_on);
    EXPECT_FALSE(saved().prefs.sound.music_on);
}

TEST_F(DashboardTest, ALongTitleFadesFromTheSecondFrameAndASteadyHeaderSettles) {
    open(1, std::string(400, 'w'));
    window->draw();
    app.foreground().run_ready();
    // The first frame measured; the second lays the pill out within 60 % of the room.
    frame();
    const std::optional<ui::Bounds> pill = window->element_bounds("dashboard-title");
    ASSERT_TRUE(pill);
    {
        const std::optional<ui::Bounds> tabs = window->element_bounds("tab-files");
        ASSERT_TRUE(tabs);
        EXPECT_LE(pill->size.width, (tabs->left() - 8) * 0.6f + 1);
    }
    settle();
    EXPECT_FALSE(window->needs_frame());
}

TEST_F(DashboardTest, ADoubleClickOnThePillRenamesFromTheDashboard) {
    open(2);
    frame();
    frame();
    const std::optional<ui::Bounds> room = window->element_bounds("dashboard-title");
    ASSERT_TRUE(room) << "the pill needs a hitbox for its click";
    const ui::Point pill{room->left() + 8, room->top() + room->size.height / 2};
    click(pill);
    EXPECT_FALSE(w().rename);
    clock.advance_ms(2000);
    click(pill);
    click(pill);
    ASSERT_TRUE(w().rename);
    EXPECT_TRUE(w().rename->from_dashboard);
    EXPECT_EQ(w().rename->hive_name, "beta-pane-0");
}

TEST_F(DashboardTest, WithoutATerminalTheFloorWelcomes) {
    folders.clear();
    open(0);
    frame();
    frame();
    EXPECT_FALSE(window->element_bounds("dashboard-title"));
    EXPECT_TRUE(window->element_bounds("welcome-add"));
}

}  // namespace
}  // namespace switcher
