// Single chips cards at twice their size on the Game View's floor: the emblem face, the plain face,
// the held card's latest call, the card back with its brand mark and a card mid-flip; light and
// dark.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>

#include "app/game_view/game_view.hpp"
#include "app/game_kit/label.hpp"
#include "app/games/chips/chips.hpp"
#include "app/games/chips/table.hpp"
#include "app/launch/tests/support/game_golden.hpp"

namespace games {
namespace {

// Replaces the chips game in a Game View with one of two substitutes and compares the window with
// golden images. Cards paints five hand-placed cards from a small log of its own and never
// animates. Table wraps a real Chips game and plays a scripted run of calls into it from within
// paint. Both ignore the mind and frame the view passes in, and take their times from the view's
// fake clock.
constexpr ui::Size kSize{1240, 420};

struct Cards final : game_view::Minigame {
    world::Mind log;
    ChipsMeshes cache;
    explicit Cards(std::uint64_t now_ms) {
        const char* names[] = {"Read", "Edit", "Bash"};
        for (int i = 0; i < 3; ++i) {
            world::ToolStats t;
            t.name = names[i];
            // Read, Edit and Bash get kinds 3, 0 and 1, and the next line gives them 3, 8 and 13
            // calls.
            t.kind = static_cast<std::uint8_t>(i == 0 ? 3 : i == 1 ? 0 : 1);
            t.calls = static_cast<std::uint32_t>(3 + 5 * i);
            t.last_at = now_ms - 12'400;
            t.recent = {i == 2 ? "cmake --build build/asan -j 3 --target app_games_chips_table_test" : "src/app/games/chips/table.cpp"};
            log.tools.push_back(t);
        }
        // Calls of the first tool over the last six minutes, for its rate strip.
        for (int k = 0; k < 14; ++k) {
            world::FeedEvent e;
            e.tool = "Read";
            // The squared step crowds the calls towards now, newest first: k = 1 lies 1.8 s back,
            // k = 13 lies 304.2 s back.
            e.at = now_ms - static_cast<std::uint64_t>(k * k * 1800);
            log.events.push_back(e);
        }
    }
    bool update(float, const world::Mind&, const game_view::GameFrame&) override { return false; }
    void paint(ui::Bounds b, const world::Mind&, const game_view::GameFrame&, game_view::EffectList&, ui::Window& w, ui::App& app) override {
        ChipsLayout layout;
        // At scale 2 a card covers 224 by 312, and the cards below are placed 240 apart, which
        // leaves 16 between neighbours.
        layout.card_w = 112;
        layout.card_h = 156;
        const float y = b.origin.y + 200;
        auto card = [&](float x, std::uint64_t slot, std::uint8_t face, bool held, float squash, float tilt) {
            CardView c;
            c.slot = slot;
            c.x = b.origin.x + x;
            c.y = y;
            c.scale = 2;
            c.squash = squash;
            c.face = face;
            c.held = held;
            // Nothing animates the lift here, so a held card is given its full value at once.
            c.lift = held ? 1 : 0;
            c.tilt = tilt;
            return c;
        };
        // Passed only with the held card; the other paint_card calls get a null play.
        const LastPlay play{"src/app/games/chips/chips.cpp", 1234567, 75, 3, 3, 2, 0, 1};
        paint_card(layout, card(130, 0, 0, false, 1, 0), &log.tools[0], log, nullptr, cache, w, app);
        paint_card(layout, card(370, 2, 1, false, 1, 0), &log.tools[2], log, nullptr, cache, w, app);
        paint_card(layout, card(610, 1, 1, true, 1, 0), &log.tools[1], log, &play, cache, w, app);
        // The back, as the draw pile paints it.
        const CardView back = card(850, 9, 0, false, 1, 0);
        paint_card(layout, back, nullptr, log, nullptr, cache, w, app);
        if (auto mesh = card_back_mesh(cache, {112, 156}))
            w.paint().mesh(*mesh, ui::Transform2D::translation(back.x, back.y).then_after(ui::Transform2D::scaling(2, 2)));
        // Painted after the mesh so the mark lies on top of it, with the same position and scale
        // of 2.
        game_view::paint_brand_mark({112, 156}, {back.x, back.y}, 0, 2, 1, w, app);
        // Mid-flip, turned a little.
        paint_card(layout, card(1090, 0, 0, false, 0.6f, -0.12f), &log.tools[0], log, nullptr, cache, w, app);
    }
};

class ChipsCardGolden : public ::testing::TestWithParam<const char*> {};

TEST_P(ChipsCardGolden, FacesBackAndFlip) {
    const std::string appearance = GetParam();
    const launchtest::GameLook look(appearance, 0, shell::GameMode::Chips);
    launchtest::LoneGameView g(true);
    (*g.view.read(g.app).games()->borrow_mut()).chips = std::make_unique<Cards>(g.clock.now_ms());
    // Has to follow the swap above, so that the window shows Cards and not the view's own game.
    const auto window = launchtest::game_window(g.app, g.view, kSize, "chips", 60);
    EXPECT_TRUE(window.matches("chips_cards_" + appearance));
}

// Without a naming function the cases are numbered: /0 is light and /1 is dark.
INSTANTIATE_TEST_SUITE_P(Themes, ChipsCardGolden, ::testing::Values("light", "dark"));

// A real chips table on its own log: 30 tools, files edited, calls played until a hand is held and
// 40 events wait; the clock stops at the chosen moment.
struct Table final : game_view::Minigame {
    // A reference to the view's own clock, which paint moves forward; the game below is given the
    // same clock.
    base::FakeClock& clock;
    world::Mind log;
    Chips chips;
    int script = 0;  // 0 a busy board, 1 just after a bank
    Table(base::FakeClock& c, int which) : clock(c), chips(game_view::GameContext{&c, {}}), script(which) {
        for (int i = 0; i < 30; ++i) {
            world::ToolStats t;
            // Six fixed names come first, then generated ones from mcp__fs__tool6 to
            // mcp__fs__tool29.
            t.name = i < 6 ? std::string(std::array{"Read", "Edit", "Bash", "Grep", "Task", "WebFetch"}[i]) : fmt::format("mcp__fs__tool{}", i);
            t.kind = static_cast<std::uint8_t>(i % 7);
            t.calls = static_cast<std::uint32_t>(1 + i % 5);
            t.last_at = c.now_ms() - 1000 * static_cast<std::uint64_t>(i);
            // For example, i = 5 gives src/module1/file5.cpp.
            t.recent = {fmt::format("src/module{}/file{}.cpp", i % 4, i)};
            log.tools.push_back(t);
        }
        for (int i = 0; i < 14; ++i) {
            world::Place p;
            p.path = i == 3 ? "src/ui/board_painter_module.md" : fmt::format("src/app/part{}.cpp", i);
            p.writes = 1;
            p.last_at = c.now_ms() - 900 * static_cast<std::uint64_t>(i);
            log.places.push_back(p);
        }
    }
    // The game is fed this struct's log in place of the view's mind; paint must use the same one,
    // or the two would disagree about the tools.
    bool update(float dt, const world::Mind&, const game_view::GameFrame& f) override { return chips.update(dt, log, f); }
    // The whole script plays inside one paint call, and again on the next. A pass moves the clock
    // by 3 * 400 + 700 = 1900 ms for the busy board, or 9 * 400 + 300 = 3900 ms for the bank.
    void paint(ui::Bounds b, const world::Mind&, const game_view::GameFrame&, game_view::EffectList& effects, ui::Window& w, ui::App& app) override {
        game_view::GameFrame f;
        f.progress = 0.5f;
        chips.paint(b, log, f, effects, w, app);  // the first paint deals every card
        std::uint64_t seq = 0;
        const int calls = script == 0 ? 3 : 8;
        // The busy board plays three calls. The bank plays nine, going through tools 0 to 4 and
        // then 0 to 3 again.
        for (int i = 0; i < calls + (script == 1 ? 1 : 0); ++i) {
            // Matches the 0.4 s handed to update below, so clock times and animation steps advance
            // together.
            clock.advance_ms(400);
            feed::CallEntry e;
            e.tool = log.tools[static_cast<std::size_t>(i % 5)].name;
            e.tool_index = static_cast<std::size_t>(i % 5);
            e.kind = 3;
            e.count = static_cast<std::uint32_t>(1 + i % 2);
            e.target = "src/app/games/chips/board.cpp";
            f.last_key = e.tool_index;
            // The number rises before use, so the first event is 1 and each later call in the pass
            // counts as a new event.
            f.event = game_view::FrameEvent{++seq, e};
            f.since = 0;
            // The frame is reused between calls, so the 0.5 set for the dealing paint has to be
            // overwritten.
            f.progress = 0;
            f.backlog = script == 0 ? 40 : 2;
            chips.update(0.4f, log, f);
            chips.paint(b, log, f, effects, w, app);
        }
        // The closing step moves the clock much further than the 0.05 s update is told of, and f
        // still carries the last call under its old number.
        clock.advance_ms(script == 0 ? 700 : 300);
        chips.update(0.05f, log, f);
        chips.paint(b, log, f, effects, w, app);
    }
};

class ChipsBoardGolden : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(ChipsBoardGolden, Board) {
    const std::string appearance = std::get<0>(GetParam());
    const int which = std::get<1>(GetParam());
    const launchtest::GameLook look(appearance, 0, shell::GameMode::Chips);
    launchtest::LoneGameView g(false);
    (*g.view.read(g.app).games()->borrow_mut()).chips = std::make_unique<Table>(g.clock, which);
    const auto window = launchtest::game_window(g.app, g.view, {1100, 640}, "chips", 60);
    EXPECT_TRUE(window.matches(fmt::format("chips_board_{}_{}", which == 0 ? "busy" : "bank", appearance)));
}

// Two appearances times two scripts give four goldens, such as chips_board_bank_dark for "dark"
// with 1.
INSTANTIATE_TEST_SUITE_P(Themes, ChipsBoardGolden,
                         ::testing::Combine(::testing::Values("light", "dark"), ::testing::Values(0, 1)));

}  // namespace
}  // namespace games
