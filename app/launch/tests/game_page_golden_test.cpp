// The Game View page after 600 frames of the steady stream (light and dark, with and without the
// workspace's card over the right quarter), its detail panel in three languages, each of the
// four expanded section bodies alone in a 900 × 600 box, the overlay on each section, the page
// beside the card in the default window and a narrow one, and the connect prompt of a failed
// connect and of a hook still to be trusted, over Westworld.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "app/game_view/detail.hpp"
#include "app/game_view/game_view.hpp"
#include "app/game_view/page.hpp"
#include "app/game_view/tests/support/glyphs.hpp"
#include "app/game_view/tests/support/replay.hpp"
#include "app/launch/tests/support/game_golden.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/terminal/terminal.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"

namespace game_view {
namespace {

using Look = launchtest::GameLook;

// The steady stream played into a page shown by the host's window, over empty games.
struct HostedReplay {
    ui::qt::ToolkitWindow* host = nullptr;
    std::unique_ptr<testing::Replay> replay;
    explicit HostedReplay(ui::Size size, bool with_games = false) {
        ui::qt::ensure_gui_app();
        replay = std::make_unique<testing::Replay>(
            "steady", size, shell::program_assets(), [this](ui::App& app, const ui::Entity<GameView>& game, ui::Size s) {
                ui::qt::WindowOptions o;
                o.title = "game";
                o.size = s;
                auto w = std::make_shared<ui::qt::ToolkitWindow>(app, game, o);
                host = w.get();
                w->window().resize(s);
                return testing::Replay::Host{w, &w->window()};
            });
        if (with_games) return;
        // The page alone: the games have goldens of their own.
        auto games = replay->view().games()->borrow_mut();
        for (auto* g : {&games->westworld, &games->factory, &games->chips, &games->rhythm, &games->loom})
            *g = std::make_unique<PlaceholderGame>();
    }
    ::testing::AssertionResult matches(const std::string& name, ui::Size size) {
        ui::Window& w = replay->window();
        for (int i = 0; i < 10 && w.needs_frame(); ++i) {
            replay->app().foreground().run_until_idle();
            w.draw();
        }
        w.draw();
        return launchtest::matches_game_golden(*host, size, name, 120);
    }
};

class GamePageGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(GamePageGolden, SteadyStreamAtFrame600) {
    const std::string appearance = GetParam();
    Look look(appearance);
    constexpr ui::Size kSize{1280, 720};
    for (float side : {0.0f, 0.25f}) {
        HostedReplay h(kSize);
        shell::set_current_game_mode(shell::GameMode::Chips);
        h.replay->run(600);
        h.replay->game().update(h.replay->app(), [&](GameView& g, ui::Context<GameView>& cx) { g.set_card_cover(side, cx); });
        EXPECT_TRUE(h.matches(fmt::format("game_page_{}{}", appearance, side > 0 ? "_side" : ""), kSize));
    }
}

TEST_P(GamePageGolden, SectionBodies) {
    const std::string appearance = GetParam();
    Look look(appearance);
    constexpr ui::Size kSize{900, 600};
    const char* names[] = {"stream", "rate", "files", "grid"};
    HostedReplay source(kSize);
    source.replay->run(600);
    const std::shared_ptr<const world::Mind> log = source.replay->feed().read(source.replay->app()).log;
    const std::uint64_t now = source.replay->clock().now_ms();
    for (std::uint8_t s = 0; s < 4; ++s) {
        ui::qt::ensure_gui_app();
        base::FakeClock clock(now);
        ui::App app(clock, 0, shell::program_assets());
        struct Box : ui::View<Box> {
            DetailSection section;
            std::shared_ptr<const world::Mind> log;
            std::uint64_t now;
            ui::AnyElement render(ui::Window& w, ui::Context<Box>&) {
                return ui::AnyElement(ui::div()
                                          .size_full()
                                          .flex()
                                          .flex_col()
                                          .p(20)
                                          .bg(shell::theme_color(2))
                                          .text_color(shell::theme_color(4))
                                          .font(shell::ui_font())
                                          .text_size(shell::current_appearance().ui_font.size * 0.75f)
                                          .child(detail_body(section, log, now, w)));
            }
        };
        auto box = app.insert_entity(Box{{}, static_cast<DetailSection>(s), log, now});
        auto window = launchtest::game_window(app, box, kSize, "body", 120);
        window.window().draw();
        EXPECT_TRUE(window.matches(fmt::format("game_body_{}_{}", names[s], appearance)));
    }
}

TEST_P(GamePageGolden, DetailOverlayOpenAndHalfway) {
    const std::string appearance = GetParam();
    Look look(appearance);
    constexpr ui::Size kSize{1280, 720};
    for (bool half : {false, true}) {
        HostedReplay h(kSize);
        h.replay->run(600);
        ui::Window& w = h.replay->window();
        auto button = w.element_bounds("detail-stream");
        ASSERT_TRUE(button);
        if (half) shell::set_reduced_motion(h.replay->app(), false);
        w.click({button->origin.x + 7, button->origin.y + 7});
        h.replay->app().foreground().run_until_idle();
        w.draw();
        if (half) {
            // The progress at which the eased opening is halfway.
            float lo = 0, hi = 1;
            for (int i = 0; i < 40; ++i) (shell::ease((lo + hi) / 2) < 0.5f ? lo : hi) = (lo + hi) / 2;
            h.replay->clock().advance_ns(static_cast<std::uint64_t>(lo * detail_duration(0) * 1e9));
            w.draw();
            EXPECT_TRUE(launchtest::matches_game_golden(*h.host, kSize, "game_overlay_half_" + appearance, 120));
            shell::set_reduced_motion(h.replay->app(), true);
        } else {
            EXPECT_TRUE(h.matches("game_overlay_stream_" + appearance, kSize));
        }
    }
}

TEST_P(GamePageGolden, DetailOverlayOnEachSection) {
    const std::string appearance = GetParam();
    Look look(appearance);
    constexpr ui::Size kSize{1280, 720};
    HostedReplay h(kSize);
    h.replay->run(600);
    ui::Window& w = h.replay->window();
    for (const char* section : {"rate", "files", "grid"}) {
        auto button = w.element_bounds(fmt::format("detail-{}", section));
        ASSERT_TRUE(button) << section;
        w.click({button->origin.x + 7, button->origin.y + 7});
        EXPECT_TRUE(h.matches(fmt::format("game_overlay_{}_{}", section, appearance), kSize));
        w.key_down(*ui::Keystroke::parse("escape"));
        h.replay->app().foreground().run_until_idle();
        w.draw();
        ASSERT_EQ(h.replay->view().detail().section, kNoSection);
    }
}

// A stand-in for the coding CLI, run as the terminal's shell: the terminal's program record names
// it while it sleeps. The Game View watches that terminal as the workspace has it do.
ui::Entity<terminal::Terminal> run_cli(HostedReplay& h, const std::string& id) {
    const std::filesystem::path script = std::filesystem::path(std::getenv("HOME")) / "stand-ins" / id;
    std::filesystem::create_directories(script.parent_path());
    nbtest::write_text(script, "#!/bin/sh\necho ready\nsleep 100\n");
    ::chmod(script.c_str(), 0755);
    ui::App& app = h.replay->app();
    auto t = terminal::open_terminal(app, {.folder = h.replay->project(), .hive = h.replay->project() / "hive",
                                           .setting = fmt::format("/bin/sh -c 'exec {}'", script.string())});
    EXPECT_TRUE(t) << t.error().to_string();
    h.replay->game().update(app, [&](GameView& g, ui::Context<GameView>& cx) { g.track_terminal(*t, cx); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (h.replay->view().seen_cli() != id && std::chrono::steady_clock::now() < deadline) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The record is looked for at most once a second of the app's clock.
        h.replay->clock().advance_ms(1000);
    }
    EXPECT_EQ(h.replay->view().seen_cli(), id);
    // The hook is installed on the pool; its result is taken in by the UI thread.
    while (h.replay->view().connecting() > 0 && std::chrono::steady_clock::now() < deadline) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(h.replay->view().connecting(), 0);
    return std::move(*t);
}

// A stand-in for the console program at bin/bees, for the hook to name.
void install_bees() {
    std::filesystem::create_directories(hive::bin_dir());
    nbtest::write_text(hive::bin_dir() / "bees", "#!/bin/sh\nexit 0\n");
    ::chmod((hive::bin_dir() / "bees").c_str(), 0755);
}

// The prompt's text stands on one opaque box of the panel surface, whatever the game draws below.
void expect_prompt_on_the_panel_surface(ui::Window& w, const std::string& what) {
    const auto prompt = w.element_bounds("game-connect-prompt-row");
    ASSERT_TRUE(prompt) << what;
    std::vector<testing::GlyphBox> text;
    for (const auto& g : testing::glyph_boxes(w))
        if (g.left >= prompt->left() && g.right <= prompt->left() + prompt->size.width && g.top >= prompt->top() &&
            g.bottom <= prompt->top() + prompt->size.height)
            text.push_back(g);
    ASSERT_FALSE(text.empty()) << what;
    const ui::Hsla surface = shell::theme_color(2);
    bool found = false;
    for (const auto* q : w.scene().all<ui::Quad>()) {
        if (q->fill.kind != ui::Fill::Kind::Solid || q->fill.color != surface || !(surface.a >= 1)) continue;
        const ui::Bounds& b = q->bounds;
        found = found || std::ranges::all_of(text, [&](const testing::GlyphBox& g) {
                    return g.left >= b.left() && g.right <= b.left() + b.size.width && g.top >= b.top() && g.bottom <= b.top() + b.size.height;
                });
    }
    EXPECT_TRUE(found) << what;
}

TEST_P(GamePageGolden, ConnectPromptFailedAndTrust) {
    const std::string appearance = GetParam();
    Look look(appearance);
    constexpr ui::Size kSize{1280, 720};
    {
        // Claude Code's settings hold an array: the connect fails and the prompt offers "Connect".
        HostedReplay h(kSize, true);  // over a real game, which the prompt must read over
        install_bees();
        const auto settings = std::filesystem::path(std::getenv("HOME")) / ".claude" / "settings.json";
        std::filesystem::create_directories(settings.parent_path());
        nbtest::write_text(settings, "[1]");
        auto term = run_cli(h, "claude");
        ASSERT_EQ(h.replay->view().connections().size(), 1u);
        ASSERT_TRUE(h.replay->view().connections()[0].error);
        EXPECT_EQ(*h.replay->view().connections()[0].error,
                  "~/.claude/settings.json: Claude settings must be a JSON object; it was left as it is");
        h.replay->run(600);
        ASSERT_EQ(h.replay->view().prompted_connection(), &h.replay->view().connections()[0]);
        ASSERT_TRUE(h.replay->window().element_bounds("game-connect-retry"));
        EXPECT_TRUE(h.matches("game_prompt_failed_" + appearance, kSize));
        expect_prompt_on_the_panel_surface(h.replay->window(), "failed");
    }
    {
        // Codex CLI connected; the feed follows Claude Code, so the hook still has to be trusted.
        HostedReplay h(kSize, true);  // over a real game, which the prompt must read over
        install_bees();
        auto term = run_cli(h, "codex");
        ASSERT_EQ(h.replay->view().connections().size(), 1u);
        EXPECT_FALSE(h.replay->view().connections()[0].error);
        EXPECT_TRUE(h.replay->view().connections()[0].needs_trust);
        h.replay->run(600);
        ASSERT_EQ(h.replay->view().prompted_connection(), &h.replay->view().connections()[0]);
        EXPECT_FALSE(h.replay->window().element_bounds("game-connect-retry"));
        EXPECT_TRUE(h.matches("game_prompt_trust_" + appearance, kSize));
        expect_prompt_on_the_panel_surface(h.replay->window(), "trust");
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, GamePageGolden, ::testing::Values("light", "dark"));

// The Game View beside the open terminal card, with each game: as the default window gives it
// (1152 × 778: the floor 880 × 714, the card over 42 % of it), as a 982 px window gives it, and
// as an 800 × 600 window gives it, where the card at its least width leaves the page 164 px. The
// counters and sections wrap into the room the card leaves, and no label lies on another.
void beside_the_card(const std::string& appearance) {
    Look look(appearance);
    const struct {
        const char* name;
        ui::Size size;
        float side;
    } cases[] = {{"default", {880, 714}, 0.4227f}, {"982", {718, 714}, 0.5181f}, {"smallest", {536, 536}, 0.6940f}};
    const char* games[] = {"westworld", "factory", "chips", "rhythm", "loom"};
    for (const auto& c : cases) {
        for (std::size_t game = 0; game < kModeTabs.size(); ++game) {
            const std::string what = fmt::format("{} {}", c.name, games[game]);
            HostedReplay h(c.size, true);
            shell::set_current_game_mode(kModeTabs[game].mode);
            h.replay->run(600);
            h.replay->game().update(h.replay->app(), [&](GameView& g, ui::Context<GameView>& cx) { g.set_card_cover(c.side, cx); });
            EXPECT_TRUE(h.matches(fmt::format("game_page_{}_{}_{}", c.name, games[game], appearance), c.size)) << what;
            // Every section, counter and mode tab ends left of the card.
            ui::Window& w = h.replay->window();
            const float room = c.size.width * (1 - c.side);
            for (std::size_t i = 0; i < 5; ++i) {
                const auto tab = w.element_bounds(ui::ElementId("game-mode", i));
                ASSERT_TRUE(tab) << what << " tab " << i;
                EXPECT_LE(tab->origin.x + tab->size.width, room) << what << " tab " << i;
                EXPECT_GE(tab->origin.x, 0) << what << " tab " << i;
            }
            for (const char* id : {"detail-stream", "detail-rate", "detail-files", "detail-grid"}) {
                const auto b = w.element_bounds(id);
                ASSERT_TRUE(b) << what << " " << id;
                EXPECT_LE(b->origin.x + b->size.width, room - 12) << what << " " << id;
            }
            // No text of the page or the game lies under the card, and none that shows lies on
            // another line of text.
            const auto glyphs = testing::glyph_boxes(w);
            ASSERT_FALSE(glyphs.empty());
            const float page_top = c.size.height - *h.replay->view().bottom_inset();
            for (const auto& g : glyphs) EXPECT_LE(g.right, room) << what << " a glyph at " << g.left << ", " << g.top;
            // Factory's caption stands in the floor's corner above the panel, where it shows
            // (the floor taken from the panel's height after it wrapped beside the card).
            if (kModeTabs[game].mode == shell::GameMode::Factory && c.size.height >= 700)
                EXPECT_TRUE(std::ranges::any_of(glyphs, [&](const auto& g) { return std::abs(g.left - 28) < 0.5f && g.bottom <= page_top; }))
                    << what << ": no caption above the panel";
            for (const auto& [a, b] : testing::overlapping_glyphs(w))
                ADD_FAILURE() << what << ": a glyph at " << a.left << ", " << a.top << " lies on one at " << b.left << ", " << b.top;
        }
    }
    shell::set_current_game_mode(shell::GameMode::Westworld);
}

// In both orders: a picture owes nothing to what was drawn before it at another size (a light
// one drawn right after a dark one once picked up dark pixels at its top right edge).
TEST(GamePageNarrowGolden, BesideTheCard) {
    for (const auto& order : {std::array{"light", "dark"}, std::array{"dark", "light"}}) {
        SCOPED_TRACE(fmt::format("{} first", order[0]));
        for (const char* appearance : order) beside_the_card(appearance);
    }
}

TEST(GamePanelGolden, ThreeLanguages) {
    constexpr ui::Size kSize{1280, 320};
    const char* names[] = {"en", "zh", "ja"};
    for (std::uint8_t lang = 0; lang < 3; ++lang) {
        Look look("light", lang);
        HostedReplay h(kSize);
        h.replay->run(600);
        EXPECT_TRUE(h.matches(fmt::format("game_panel_{}", names[lang]), kSize));
    }
}

}  // namespace
}  // namespace game_view
