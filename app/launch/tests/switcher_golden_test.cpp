// The terminal switcher in a real window over two projects (one header each, the second row
// highlighted, a long name cut, the hint), and the whole window with a toast over the settings
// modal; light and dark, English and Japanese. Reduced motion keeps everything at rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/launch/tests/support/golden.hpp"
#include "app/launch/tests/support/workspace_golden.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/switcher/switcher.hpp"
#include "app/workspace/tests/support/workspace_fixture.hpp"
#include "app/workspace/workspace.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"

namespace switcher {
namespace {

namespace fs = std::filesystem;
using workspace::Workspace;

// `name` only labels the test and its golden, while `lang` is what GoldenLook receives. Nothing
// ties the two together, so a new case must pair them by hand, as "en" goes with 0 and "ja" with
// 2.
struct Case {
    const char* name;
    std::uint8_t lang;
    const char* appearance;
};

// The part of `px` inside `r` (device pixels at scale 1).
ui::Pixmap crop(const ui::Pixmap& px, int x, int y, int w, int h) {
    // Nothing is clamped: the whole rectangle has to lie inside `px`, and `w` and `h` must not be
    // negative. Rows are copied one at a time because the source rows are wider than the cut; row
    // `j` comes from `y + j` and lands at byte `j * w * 4`.
    ui::Pixmap out;
    out.width = w;
    out.height = h;
    out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (int j = 0; j < h; ++j)
        std::copy_n(px.at(x, y + j), static_cast<std::size_t>(w) * 4, &out.rgba[static_cast<std::size_t>(j) * w * 4]);
    return out;
}

// Compares the first three bytes and leaves alpha out. Each channel may differ by 2 on its own, so
// 40 against 42 still matches and 40 against 43 does not.
bool same(const std::uint8_t* a, const std::uint8_t* b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 2) return false;
    return true;
}

class SwitcherGolden : public ::testing::TestWithParam<Case> {};

TEST_P(SwitcherGolden, TwoProjectsWithHeadersAndTheHint) {
    const Case c = GetParam();
    constexpr ui::Size kSize{1100, 560};
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    nbtest::TempDir work{"nb-switcher-golden"};
    launchtest::GoldenLook look(c.appearance, c.lang);
    ui::App app(base::system_clock(), 2, shell::program_assets());
    ui::keymap(app).add(shell::default_keymap());
    shell::set_reduced_motion(app, true);
    workspace::testing::set_terminal_shell(app, workspace::testing::write_probe_shell(work.path()).string());
    shell::State s;
    // The folders are made before the state names them as project roots.
    for (const char* name : {"hive-engine", "meadow"}) {
        fs::create_directories(work / name);
        shell::ProjectState p;
        p.root = (work / name).string();
        s.projects.push_back(std::move(p));
    }
    // Three panes here and one below make four switcher rows, numbered 0 to 3 across both
    // projects. Only two panes get an entry in `names`; the long one is there to be cut.
    s.projects[0].panes = {"engine-1", "engine-2", "engine-3"};
    s.projects[0].names["engine-2"] = "refactor the scheduler so that no bee ever starves in the queue again";
    s.projects[0].names["engine-3"] = "release notes";
    s.projects[1].panes = {"meadow-1"};
    // Has to come before workspace_golden, which builds its workspace from the saved state.
    shell::save_state(s);

    auto [ws, window] = launchtest::workspace_golden(app, kSize, "switcher", 30);
    ui::Window& w = window.window();
    auto turn = [&] { launchtest::turn(app, w); };
    turn();
    // Alt is reported as held and is not released before the picture, because the release would
    // pick the highlighted row and end the switch.
    ui::Modifiers alt;
    alt.alt = true;
    w.modifiers_changed(alt);
    w.dispatch_action(shell::actions::workspace::NextTerminal{});
    turn();
    // The highlight counts from zero, so 1 is the second row. Checking it here separates a
    // switcher that did not open as expected from a mere difference in pixels.
    ASSERT_EQ(ws.read(app).switcher_state.highlight, 1u);

    // The panel's inside, clear of its rounded corners: its rows give the sides, the panel's colour
    // in the hint's right padding the top and bottom.
    const auto first = w.element_bounds(ui::ElementId("switch", 0));
    const auto last = w.element_bounds(ui::ElementId("switch", 3));
    ASSERT_TRUE(first && last);
    auto px = window.picture();
    ASSERT_TRUE(px) << px.error().to_string();
    const int left = static_cast<int>(first->left()) - 1, right = static_cast<int>(first->right()) + 1;
    const int probe_x = right - 3;  // in the hint's padding, where no text reaches
    // Walks down while the next pixel still has the panel's colour. If the last row ends at 300,
    // the walk starts at 309; if the colour lasts through 330, `bottom` stops at 330. The start
    // must already be past the hint's border, or the walk would end on that line.
    int bottom = static_cast<int>(last->bottom()) + 9;  // past the hint's top border
    // Every step compares with this one pixel and not with its neighbour, so the tolerance in
    // same() cannot add up along the walk.
    const std::uint8_t* panel = px->at(probe_x, bottom);
    while (bottom + 1 < px->height && same(px->at(probe_x, bottom + 1), panel)) ++bottom;
    // The same walk upwards from just above the first row. `top` ends on the last matching line,
    // which the cut includes, while the line at `bottom` is left out because the height is `bottom
    // - top`.
    int top = static_cast<int>(first->top()) - 2;
    while (top > 0 && same(px->at(probe_x, top - 1), panel)) --top;
    const std::string suffix = std::string(c.name) + "_" + c.appearance;
    EXPECT_TRUE(ui::test::matches_golden(crop(*px, left, top, right - left, bottom - top), "switcher_" + suffix, 3, 30,
                                         "app/launch/tests/golden"));
}

// The generated names may hold only letters, digits and underscores and must be unique, so
// language and appearance are joined, as in "ja_dark".
INSTANTIATE_TEST_SUITE_P(Looks, SwitcherGolden,
                         ::testing::Values(Case{"en", 0, "light"}, Case{"en", 0, "dark"}, Case{"ja", 2, "light"},
                                           Case{"ja", 2, "dark"}),
                         [](const auto& info) { return std::string(info.param.name) + "_" + info.param.appearance; });

// The root's layers: a toast stays above the settings modal.
class RootGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(RootGolden, AToastOverTheSettingsModal) {
    const std::string appearance = GetParam();
    constexpr ui::Size kSize{1000, 640};
    ui::qt::ensure_gui_app();
    nbtest::TempEnv env;
    launchtest::GoldenLook look(appearance, 0);
    nbtest::ScopedEnv quiet("BEES_QUIET_LAUNCH", "1");
    ui::App app(base::system_clock(), 0, shell::program_assets());
    // Empty until start_golden_shell fills it. Being declared after `app`, it is destroyed first,
    // so the window does not outlive the app it belongs to.
    std::optional<ui::test::GoldenWindow> window;
    ASSERT_TRUE(launchtest::start_golden_shell(app, window, kSize));
    shell::set_reduced_motion(app, true);
    ui::Window& w = window->window();
    w.draw();
    ASSERT_TRUE(w.dispatch_action(shell::actions::workspace::OpenSettings{}));
    shell::push_toast(app, shell::with_body(shell::new_toast(shell::ToastKind::Success, "Claude Code detected"),
                                            "Game View is watching this terminal now."));
    // Work queued by one frame is run in the next round, and each round ends with a draw, so the
    // picture is compared after a frame that follows the last run of the queue.
    for (int i = 0; i < 3; ++i) {
        app.foreground().run_until_idle();
        w.draw();
    }
    EXPECT_TRUE(window->matches("root_toast_over_settings_" + appearance));
}

INSTANTIATE_TEST_SUITE_P(Looks, RootGolden, ::testing::Values("light", "dark"), [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace switcher
