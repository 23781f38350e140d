// The chips table on the real paint pass: bursts, dealing, flips, the wheel, the records handed to
// the board painter, and the recorded streams replayed through the Game View with chips on screen.
#include "app/games/chips/chips.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>

#include "app/game_view/tests/support/replay.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace games {
namespace {

namespace rules = world::games;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr Nanos kMs = 1'000'000;

struct Dark {
    explicit Dark(bool on) { shell::resolve_dark_mode(on ? ui::Window::Appearance::Dark : ui::Window::Appearance::Light); }
    ~Dark() { shell::resolve_dark_mode(ui::Window::Appearance::Light); }
};

// A Chips state on a fake clock with its cues recorded, painted without a window.
struct Table {
    base::FakeClock clock{1'800'000'000'000};
    std::vector<std::uint64_t> cues;
    Chips chips{game_view::GameContext{&clock, game_view::SoundPort{[this](std::uint64_t c) { cues.push_back(c); }, {}, {}, {}}}};
    world::Mind log;
    game_view::EffectList effects;
    ui::Bounds bounds{{0, 0}, {1200, 700}};
    std::uint64_t seq = 0;
    bool wants = false;

    Nanos now() const { return static_cast<Nanos>(clock.steady_ns()); }
    void advance(double s) { clock.advance_ns(static_cast<std::uint64_t>(std::llround(s * 1e9))); }
    void tools(std::size_t n) {
        while (log.tools.size() < n) {
            world::ToolStats t;
            t.name = fmt::format("Tool{}", log.tools.size());
            log.tools.push_back(t);
        }
    }
    std::pair<ChipsLayout, ChipsView> paint(const game_view::GameFrame& f) { return chips.paint_pass(bounds, log, f, effects, now(), false, wants); }
    game_view::GameFrame idle_frame() const {
        game_view::GameFrame f;
        f.progress = 0.5f;  // a call still playing: no idle bank unless a test wants one
        return f;
    }
    // A new current event: a call of `tool` at `slot`.
    game_view::GameFrame call(std::string tool, std::size_t slot, std::uint32_t count = 1, std::uint8_t kind = 3) {
        tools(slot + 1);
        feed::CallEntry e;
        e.tool = std::move(tool);
        e.tool_index = slot;
        e.kind = kind;
        e.count = count;
        e.target = "src/main.cpp";
        game_view::GameFrame f;
        f.last_key = slot;
        f.event = game_view::FrameEvent{++seq, e};
        f.since = 0;
        f.progress = 0;
        return f;
    }
    game_view::GameFrame tokens(std::uint64_t thinking, std::uint64_t output) {
        feed::CallEntry e;
        e.tokens = true;
        e.thinking = thinking;
        e.output = output;
        game_view::GameFrame f;
        f.event = game_view::FrameEvent{++seq, e};
        f.since = 0;
        f.progress = 0;
        return f;
    }
    std::size_t bursts_of(std::size_t n) const {
        return static_cast<std::size_t>(std::ranges::count_if(effects, [&](const game_view::GameFx& fx) { return fx.burst->particles().size() == n; }));
    }
};

const CardView* view_of(const ChipsView& v, std::uint64_t slot) {
    for (const CardView& c : v.cards)
        if (c.slot == slot) return &c;
    return nullptr;
}

TEST(ChipsBursts, RadialAndAimed) {
    rules::GameRng rng;
    auto empty = radial_burst(rng, 0, 0, 0, 260, 35, 0);
    EXPECT_TRUE(empty->particles().empty());
    EXPECT_EQ(empty->lifetime(), 0.0f);
    EXPECT_EQ(rng.state, rules::GameRng::kSeed);

    // The same generator state gives the same burst; the next one differs.
    rules::GameRng a, b;
    const auto first = radial_burst(a, 100, 50, 1000, 260, 35, 0.2f);
    const auto again = radial_burst(b, 100, 50, 1000, 260, 35, 0.2f);
    const auto next = radial_burst(a, 100, 50, 1000, 260, 35, 0.2f);
    ASSERT_EQ(first->particles().size(), 1000u);
    int wide = 0;
    for (std::size_t i = 0; i < 1000; ++i) {
        const ui::Particle& p = first->particles()[i];
        EXPECT_EQ(std::memcmp(&p, &again->particles()[i], sizeof p), 0);
        EXPECT_EQ(p.x, 100.0f);
        EXPECT_EQ(p.y, 50.0f);
        const float speed = std::hypot(p.vx, p.vy);
        EXPECT_LT(speed, 390.0f);
        EXPECT_GE(speed, 129.9f);
        // Under drag 3 for at most a second.
        EXPECT_LT(speed * (1 - std::exp(-3 * p.life)) / 3, 123.5f);
        EXPECT_GE(p.delay, 0.2f);
        EXPECT_LT(p.delay, 0.28f);
        EXPECT_GE(p.life, 0.5f);
        EXPECT_LT(p.life, 1.0f);
        if (p.width == 1.8f) {
            ++wide;
            EXPECT_EQ(p.halo, 5.0f);
        } else {
            EXPECT_EQ(p.width, 1.0f);
            EXPECT_EQ(p.halo, 0.0f);
        }
        EXPECT_GE(p.alpha, 0.55f);
        EXPECT_LT(p.alpha, 0.9f);
    }
    EXPECT_EQ(wide, 258);  // the third draw of each seven above 0.75, for the fixed seed: about a quarter
    EXPECT_NE(std::memcmp(&first->particles()[0], &next->particles()[0], sizeof(ui::Particle)), 0);
    {
        const Dark dark(true);
        rules::GameRng d;
        const auto burst = radial_burst(d, 0, 0, 1000, 260, 35, 0);
        for (const ui::Particle& p : burst->particles()) {
            EXPECT_GE(p.alpha, 0.7f);
            EXPECT_LT(p.alpha, 1.0f);
        }
    }

    rules::GameRng c;
    const auto aimed = aimed_burst(c, 300, 200, 112, 156, 80, 40, 1000, 4, 0.316f);
    int big = 0;
    for (const ui::Particle& p : aimed->particles()) {
        EXPECT_LE(std::abs(p.x - 300), 56.0f);
        EXPECT_LE(std::abs(p.y - 200), 78.0f);
        // Under drag 4.5 each glides to its aim point and stops there.
        EXPECT_LE(std::abs(p.x + p.vx / 4.5f - 80), 15.001f);
        EXPECT_LE(std::abs(p.y + p.vy / 4.5f - 40), 9.001f);
        EXPECT_EQ(p.drag, 4.5f);
        EXPECT_GE(p.delay, 0.316f);
        EXPECT_LT(p.delay, 0.536f);
        if (p.width == 1.8f && p.halo >= 4) ++big;
    }
    EXPECT_EQ(big, 296);  // the fifth draw of each ten above 0.7, for the fixed seed: about 30 %
}

TEST(ChipsPaintPass, LayoutAndWheel) {
    EXPECT_FLOAT_EQ(wheel_span(0), 2 * kPi / 3);
    EXPECT_FLOAT_EQ(wheel_span(8), 2 * kPi / 3);
    EXPECT_FLOAT_EQ(wheel_pitch(5), 2 * kPi / 3 / 8);
    EXPECT_FLOAT_EQ(wheel_span(30), 2 * kPi);
    EXPECT_NEAR(wheel_pitch(30), 12 * kPi / 180, 1e-6);

    game_view::GameFrame f;
    const ChipsLayout big = chips_layout({{0, 0}, {1200, 700}}, f);
    EXPECT_FLOAT_EQ(big.card_w, 112);
    EXPECT_FLOAT_EQ(big.card_h, 156);
    EXPECT_FLOAT_EQ(big.card_y, big.hand_y);
    f.top_inset = 40;
    f.bottom_inset = 200;  // H' = 460 < 460.8
    f.side_share = 0.25f;
    const ChipsLayout short_one = chips_layout({{10, 20}, {1200, 700}}, f);
    EXPECT_FLOAT_EQ(short_one.card_w, 112 * 0.72f);
    EXPECT_FLOAT_EQ(short_one.card_h, 156 * 0.72f);
    EXPECT_FLOAT_EQ(short_one.top, 60);
    EXPECT_FLOAT_EQ(short_one.bottom, 520);
    EXPECT_FLOAT_EQ(short_one.right, 910);
    EXPECT_FLOAT_EQ(short_one.wheel_radius, 483);
    EXPECT_FLOAT_EQ(short_one.wheel_edge_x, 10 + 40 + 153);
    EXPECT_FLOAT_EQ(short_one.wheel_inner, 483 - 153);
    // A zero-sized canvas gives finite numbers.
    const ChipsLayout none = chips_layout({{0, 0}, {0, 0}}, game_view::GameFrame{});
    for (float v : {none.hand_x0, none.hand_x1, none.pot_x, none.pot_y, none.pot_w, none.card_y}) EXPECT_TRUE(std::isfinite(v));
}

// The board's parts and the held card at rest inside the stage and off each other and the wheel's
// pointer; the held card is lifted out of the row and may stand over it.
void expect_apart(const ChipsLayout& l, const std::string& what) {
    const ChipsParts p = chips_parts(l);
    const std::pair<std::string_view, std::optional<ui::Bounds>> parts[] = {{"hand", p.hand}, {"score", p.score},   {"chips", p.chips},
                                                                            {"mult", p.mult}, {"number", p.number}, {"deck", p.deck},
                                                                            {"row", p.row},   {"held", p.held}};
    for (const auto& [name, b] : parts) {
        if (!b) continue;
        EXPECT_GE(b->left(), l.left) << what << " " << name;
        EXPECT_GE(b->top(), l.top) << what << " " << name;
        EXPECT_LE(b->right(), l.right) << what << " " << name;
        EXPECT_LE(b->bottom(), l.bottom) << what << " " << name;
        if (p.wheel && name != "row") EXPECT_TRUE(b->intersect(*p.wheel).is_empty()) << what << " " << name << " on the pointer";
    }
    for (std::size_t i = 0; i < std::size(parts); ++i)
        for (std::size_t j = i + 1; j < std::size(parts); ++j)
            if (parts[i].second && parts[j].second && !(parts[i].first == "row" && parts[j].first == "held"))
                EXPECT_TRUE(parts[i].second->intersect(*parts[j].second).is_empty()) << what << ": " << parts[i].first << " on " << parts[j].first;
}

// From the smallest stage up, the board's parts and the held card at rest stay inside the stage and
// off each other; what a small stage leaves out goes in the order of least use.
TEST(ChipsPaintPass, PartsStayApartAtEverySize) {
    struct Case {
        float w, h;
        bool score, boxes, cards, held;
    };
    const Case cases[] = {
        {164, 37, true, false, false, false},  // the smallest window beside the card
        {120, 20, false, false, false, false}, {250, 60, true, false, false, false}, {300, 140, true, true, false, false},
        {346, 255, true, true, true, true},    // the 982 px window beside the card
        {400, 120, true, true, false, false}, {640, 140, true, true, true, true},   {508, 330, true, true, true, true},
        {1000, 90, true, false, false, false},  {200, 400, true, true, true, true},   {700, 400, true, true, true, true},
        {880, 460, true, true, true, true},   {1280, 640, true, true, true, true},  {2400, 1300, true, true, true, true},
    };
    for (const Case& c : cases) {
        const std::string what = fmt::format("{} x {}", c.w, c.h);
        game_view::GameFrame f;
        f.top_inset = 50;
        f.bottom_inset = 30;
        const ChipsLayout l = chips_layout({{10, 0}, {c.w, c.h + 80}}, f);
        const ChipsParts p = chips_parts(l);
        EXPECT_EQ(p.score.has_value(), c.score) << what;
        EXPECT_EQ(p.chips.has_value(), c.boxes) << what;
        EXPECT_EQ(p.mult.has_value(), c.boxes) << what;
        EXPECT_EQ(p.row.has_value() || p.held.has_value(), c.cards) << what;
        EXPECT_EQ(p.held.has_value(), c.held) << what;
        expect_apart(l, what);
        // The held card is never larger than it rises at full size, nor smaller than a resting card.
        EXPECT_LE(l.held_scale, 1.3f + 1e-4f) << what;
        EXPECT_GE(l.held_scale, 1 - 1e-4f) << what;
        EXPECT_GE(l.card_h, 0.6f * 156 - 1e-3f) << what;
    }
    // A stage of full height keeps the full layout: cards of full size, the held card raised by 1.3.
    const ChipsLayout big = chips_layout({{0, 0}, {1200, 700}}, game_view::GameFrame{});
    EXPECT_FLOAT_EQ(big.card_h, 156);
    EXPECT_FLOAT_EQ(big.held_scale, 1.3f);
    EXPECT_TRUE(big.deck && big.row && big.lifts && big.boxes && big.hand_number);
}

TEST(ChipsPaintPass, DealingFlyInAndTheFirstPaint) {
    Table t;
    t.tools(3);
    auto [layout, v] = t.paint(t.idle_frame());
    // The first paint: every card simply there, no cue, no burst.
    ASSERT_EQ(v.cards.size(), 3u);
    EXPECT_TRUE(t.cues.empty());
    EXPECT_TRUE(t.effects.empty());
    for (const ChipCard& c : t.chips.cards()) EXPECT_FALSE(c.appear_at);
    EXPECT_FALSE(v.new_slot);
    for (const CardView& c : v.cards) EXPECT_EQ(c.face, 0);

    // Three new tools in one paint come 0.09 s apart from the deck.
    t.advance(0.1);
    t.tools(6);
    const Nanos dealt = t.now();
    std::tie(layout, v) = t.paint(t.idle_frame());
    EXPECT_EQ(t.cues, (std::vector<std::uint64_t>{3, 3, 3}));
    EXPECT_EQ(t.bursts_of(36), 3u);
    ASSERT_TRUE(v.new_slot);
    EXPECT_EQ(v.new_slot->slot, 5u);
    for (std::size_t i = 3; i < 6; ++i) EXPECT_EQ(*t.chips.cards()[i].appear_at, dealt + static_cast<Nanos>(i - 3) * 90 * kMs);
    ASSERT_TRUE(view_of(v, 3));
    EXPECT_FALSE(view_of(v, 4));
    EXPECT_FALSE(view_of(v, 5));
    const CardView start = *view_of(v, 3);
    EXPECT_FLOAT_EQ(start.x, layout.deck_x);
    EXPECT_FLOAT_EQ(start.tilt, -0.35f);
    EXPECT_EQ(start.face, 2);
    EXPECT_EQ(start.lift, 0.5f);
    EXPECT_TRUE(t.wants);
    EXPECT_TRUE(t.chips.update(0.016f, t.log, t.idle_frame()));
    t.advance(0.09);
    std::tie(layout, v) = t.paint(t.idle_frame());
    ASSERT_TRUE(view_of(v, 4));
    EXPECT_EQ(view_of(v, 4)->face, 2);
    EXPECT_FALSE(view_of(v, 5));
    // Past the half turn the card shows its face.
    t.advance(0.3);
    std::tie(layout, v) = t.paint(t.idle_frame());
    EXPECT_EQ(view_of(v, 3)->face, 0);
    EXPECT_EQ(view_of(v, 3)->squash, std::max(std::abs(std::cos(shell::ease(0.78f) * kPi)), 0.02f));
    EXPECT_TRUE(view_of(v, 5));
    // After 0.5 s it rests in the row.
    t.advance(0.5);
    std::tie(layout, v) = t.paint(t.idle_frame());
    for (const CardView& c : v.cards) {
        EXPECT_EQ(c.lift, 0.0f);
        EXPECT_EQ(c.face, 0);
        EXPECT_EQ(c.tilt, 0.0f);
    }
    // The new-tool mark goes after 2.4 s.
    t.advance(2.0);
    EXPECT_FALSE(t.chips.update(0.016f, t.log, t.idle_frame()));
    EXPECT_FALSE(t.chips.hand().new_slot_at);
}

TEST(ChipsPaintPass, FlipsOfTheHeldCardAndTheOneBefore) {
    Table t;
    t.tools(3);
    t.paint(t.idle_frame());
    t.advance(0.1);
    auto [layout, v] = t.paint(t.call("Grep", 1));
    const ChipCard& one = t.chips.cards()[1];
    EXPECT_EQ(one.flip_from, 0.0f);
    EXPECT_EQ(one.flip_to, 1.0f);
    EXPECT_FLOAT_EQ(one.flip_delay, 0.16f);
    EXPECT_EQ(t.cues, (std::vector<std::uint64_t>{4, 5}));
    ASSERT_TRUE(v.last_play);
    EXPECT_EQ(v.last_play->slot, 1u);
    EXPECT_EQ(v.last_play->seq, 1u);
    EXPECT_EQ(v.last_play->chips_gain, 10u);
    EXPECT_EQ(v.last_play->target, "src/main.cpp");
    EXPECT_TRUE(view_of(v, 1)->held);
    t.advance(0.5);
    std::tie(layout, v) = t.paint(t.idle_frame());
    // The held card is drawn last and has flown toward the pot.
    EXPECT_TRUE(v.cards.back().held);
    EXPECT_EQ(v.cards.back().slot, 1u);
    EXPECT_NEAR(v.cards.back().x, layout.pot_x, 0.1f * std::abs(layout.pot_x - view_of(v, 0)->x));
    EXPECT_EQ(v.cards.back().face, 1);  // turned over
    EXPECT_GT(v.cards.back().lift, 0.9f);
    // The held tool again: a full extra turn with no delay.
    t.advance(0.2);
    game_view::GameFrame again = t.call("Grep", 1);
    std::tie(layout, v) = t.paint(again);
    EXPECT_EQ(one.flip_from, 1.0f);
    EXPECT_EQ(one.flip_to, 3.0f);
    EXPECT_EQ(one.flip_delay, 0.0f);
    // Another tool mid-turn: the held card finishes at the next even half turn.
    t.advance(0.1);
    const float mid = Chips::flip_at(one, t.now());
    ASSERT_GT(mid, 1.0f);
    ASSERT_LT(mid, 3.0f);
    std::tie(layout, v) = t.paint(t.call("Bash", 2));
    EXPECT_FLOAT_EQ(one.flip_from, mid);
    EXPECT_EQ(one.flip_to, 2.0f * std::ceil(mid / 2));
    EXPECT_EQ(one.flip_delay, 0.0f);
    const ChipCard& two = t.chips.cards()[2];
    EXPECT_EQ(two.flip_to, 1.0f);
    // An event more than a second old scores without its cues.
    t.cues.clear();
    t.advance(0.1);
    game_view::GameFrame old = t.call("Read", 0);
    old.since = 1.5f;
    t.paint(old);
    EXPECT_TRUE(t.cues.empty());
    EXPECT_EQ(t.chips.hand().hand_calls, 4u);
}

TEST(ChipsPaintPass, ScoringBurstsAndBanks) {
    Table t;
    t.tools(2);
    t.paint(t.idle_frame());
    // Grey chips when output passes thinking, amber otherwise.
    auto colour_is = [](const ui::Particle& p, int token) {
        const ui::Rgba c = shell::theme_color(token).to_rgba();
        return std::abs(p.red / p.alpha - c.r) < 0.01f && std::abs(p.green / p.alpha - c.g) < 0.01f;
    };
    t.advance(0.1);
    t.paint(t.tokens(100, 900));  // 20 chips: 30 particles
    ASSERT_EQ(t.effects.size(), 1u);
    EXPECT_EQ(t.effects.back().burst->particles().size(), 30u);
    EXPECT_TRUE(colour_is(t.effects.back().burst->particles()[0], 13));
    t.advance(0.1);
    t.paint(t.tokens(900, 100));
    EXPECT_TRUE(colour_is(t.effects.back().burst->particles()[0], 37));
    // A call: flights to the chips and MULT counters and a burst at the pot.
    t.advance(0.1);
    t.effects.clear();
    t.paint(t.call("Task", 0, 3, 4));  // 90 chips, MULT + 3
    ASSERT_EQ(t.effects.size(), 3u);
    EXPECT_EQ(t.effects[0].burst->particles().size(), 40u);
    EXPECT_EQ(t.effects[1].burst->particles().size(), 36u);
    EXPECT_EQ(t.effects[2].burst->particles().size(), 22u);
    for (const game_view::GameFx& fx : t.effects) EXPECT_EQ(fx.mode, 2);
    // Seen events are not scored twice.
    const game_view::GameFrame same = [&] {
        game_view::GameFrame f = t.call("Task", 0, 3, 4);
        f.event.seq = t.seq - 1;
        --t.seq;
        return f;
    }();
    t.advance(0.1);
    t.paint(same);
    EXPECT_EQ(t.chips.hand().hand_calls, 3u);
    // Five more fill the hand; the ninth banks the eight first.
    for (int i = 0; i < 5; ++i) {
        t.advance(0.1);
        t.paint(t.call("Read", 1));
    }
    EXPECT_EQ(t.chips.hand().hand_calls, 8u);
    EXPECT_EQ(t.chips.hand().hands, 0u);
    const std::uint64_t product = std::uint64_t{t.chips.hand().chips} * t.chips.hand().mult;
    t.effects.clear();
    t.cues.clear();
    t.advance(0.1);
    auto [layout, v] = t.paint(t.call("Read", 1));
    EXPECT_EQ(t.chips.hand().hands, 1u);
    EXPECT_EQ(t.chips.hand().score, product);
    EXPECT_EQ(t.cues, (std::vector<std::uint64_t>{6, 4, 5}));
    ASSERT_TRUE(v.bank);
    EXPECT_EQ(v.bank->banked, product);
    EXPECT_FLOAT_EQ(v.bank->wobble, 0.308f);
    EXPECT_EQ(t.bursts_of(90), 1u);
    EXPECT_EQ(t.bursts_of(40), 1u);
    for (int i = 0; i < 5; ++i) {
        t.advance(0.1);
        t.paint(t.idle_frame());
    }
    EXPECT_EQ(t.bursts_of(90), 1u);  // thrown once
    // Left idle with an empty queue and the call played out: banked 0.45 s later.
    game_view::GameFrame idle;
    idle.progress = 1;
    t.cues.clear();
    t.paint(idle);
    t.advance(0.44);
    t.paint(idle);
    EXPECT_EQ(t.chips.hand().hands, 1u);
    t.advance(0.02);
    std::tie(layout, v) = t.paint(idle);
    EXPECT_EQ(t.chips.hand().hands, 2u);
    EXPECT_EQ(t.cues, std::vector<std::uint64_t>{6});
    EXPECT_EQ(t.chips.hand().hand_calls, 0u);
    EXPECT_FALSE(v.last_play);
    // Nothing in hand: idle frames bank nothing more.
    t.advance(1.0);
    t.paint(idle);
    EXPECT_EQ(t.chips.hand().hands, 2u);
}

TEST(ChipsPaintPass, ViewsSortedByLiftStable) {
    Table t;
    t.tools(6);
    t.paint(t.idle_frame());
    t.advance(0.1);
    auto [layout, v] = t.paint(t.call("Edit", 2));
    t.advance(0.05);
    std::tie(layout, v) = t.paint(t.idle_frame());
    ASSERT_EQ(v.cards.size(), 6u);
    for (std::size_t i = 1; i < v.cards.size(); ++i) EXPECT_LE(v.cards[i - 1].lift, v.cards[i].lift);
    // Resting cards keep their slot order.
    std::vector<std::uint64_t> order;
    for (const CardView& c : v.cards) order.push_back(c.slot);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{0, 1, 3, 4, 5, 2}));
    // The row is centred and climbs toward its middle.
    EXPECT_LT(view_of(v, 0)->x, view_of(v, 1)->x);
    EXPECT_LT(view_of(v, 3)->y, view_of(v, 0)->y);
}

TEST(ChipsUpdate, AnswersWhileSomethingMoves) {
    Table t;
    EXPECT_FALSE(t.chips.update(0.016f, t.log, t.idle_frame()));  // nothing pending
    t.tools(2);
    t.paint(t.idle_frame());
    EXPECT_FALSE(t.chips.update(0.016f, t.log, t.idle_frame()));
    t.advance(0.1);
    t.paint(t.call("Read", 0));
    EXPECT_TRUE(t.chips.update(0.016f, t.log, t.idle_frame()));
    // Long after, with everything settled, a hand in play still keeps the game awake.
    for (int i = 0; i < 300; ++i) {
        t.advance(0.016);
        t.paint(t.idle_frame());
        t.chips.update(0.016f, t.log, t.idle_frame());
    }
    EXPECT_EQ(t.chips.hand().hand_calls, 1u);
    EXPECT_EQ(t.chips.hand().shown_chips, 10.0f);
    EXPECT_TRUE(t.chips.update(0.016f, t.log, t.idle_frame()));
    game_view::GameFrame idle;
    idle.progress = 1;
    t.paint(idle);
    t.advance(0.5);
    t.paint(idle);
    EXPECT_EQ(t.chips.hand().hands, 1u);
    // The score holds for 0.35 s, then eases up and snaps.
    EXPECT_TRUE(t.chips.update(0.016f, t.log, idle));
    EXPECT_EQ(t.chips.hand().shown_score, 0.0);
    t.advance(0.4);
    EXPECT_TRUE(t.chips.update(0.016f, t.log, idle));
    EXPECT_GT(t.chips.hand().shown_score, 0.0);
    for (int i = 0; i < 200; ++i) {
        t.advance(0.016);
        t.chips.update(0.016f, t.log, idle);
    }
    EXPECT_EQ(t.chips.hand().shown_score, 10.0);
    EXPECT_FALSE(t.chips.update(0.016f, t.log, idle));
}

// The state as text for the replay dumps: the hand, the cards' springs and flips, and the records
// the painter got last.
struct Seen {
    ChipsLayout layout;
    ChipsView view;
    std::uint64_t paints = 0;
};

std::string dump_chips(const Chips& c, const Seen& seen, Nanos now) {
    const rules::ChipsHand& h = c.hand();
    std::string out = fmt::format("chips {} mult {} calls {} score {} hands {} banked {} {}x{} shown {:.2f} {:.2f} {:.2f} seen {} rng {:#x}\n",
                                  h.chips, h.mult, h.hand_calls, h.score, h.hands, h.banked, h.banked_chips, h.banked_mult, h.shown_chips,
                                  h.shown_mult, h.shown_score, c.seen_event(), c.rng().state);
    out += fmt::format("wheel {:.4f} target {:.4f} velocity {:.4f}\n", c.wheel_angle(), c.wheel().target, c.wheel().velocity);
    for (std::size_t i = 0; i < c.cards().size(); ++i) {
        const ChipCard& k = c.cards()[i];
        out += fmt::format("card {} x {:.2f}/{:.2f} lift {:.3f}/{:.1f} flip {:.3f} ({:.1f} to {:.1f})\n", i, k.x.position, k.x.target,
                           k.lift.position, k.lift.target, Chips::flip_at(k, now), k.flip_from, k.flip_to);
    }
    const ChipsView& v = seen.view;
    out += fmt::format("painted {} key {} score {:.2f} chips {:.2f} mult {:.2f} queue {} bank {} new {} play {}\n", seen.paints,
                       v.last_tool_slot ? fmt::format("{}", *v.last_tool_slot) : "-", v.shown_score, v.shown_chips, v.shown_mult,
                       v.queue_len, v.bank ? fmt::format("{}@{:.2f}", v.bank->banked, v.bank->since) : "-",
                       v.new_slot ? fmt::format("{}@{:.2f}", v.new_slot->slot, v.new_slot->since) : "-",
                       v.last_play ? fmt::format("#{} {}+{}", v.last_play->seq, v.last_play->chips_gain, v.last_play->mult_gain) : "-");
    for (const CardView& k : v.cards)
        out += fmt::format("  view {} ({:.1f}, {:.1f}) tilt {:.3f} scale {:.3f} squash {:.3f} lift {:.3f} face {}{}\n", k.slot, k.x, k.y,
                           k.tilt, k.scale, k.squash, k.lift, k.face, k.held ? " held" : "");
    return out;
}

std::filesystem::path dump_file(const std::string& name) {
    return std::filesystem::path(NB_SOURCE_DIR) / "app" / "games" / "chips" / "tests" / "replay" / (name + ".dump");
}

::testing::AssertionResult matches_dump(const std::string& name, const std::string& actual) {
    const auto file = dump_file(name);
    if (const char* u = std::getenv("NB_UPDATE_GOLDEN"); u && std::string(u) == "1") {
        std::filesystem::create_directories(file.parent_path());
        nbtest::write_text(file, actual);
        return ::testing::AssertionSuccess();
    }
    if (!std::filesystem::exists(file)) return ::testing::AssertionFailure() << file << " is missing; NB_UPDATE_GOLDEN=1 writes it";
    const std::string expected = nbtest::read_text(file);
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "differs from " << file << ":\n--- expected\n" << expected << "--- actual\n" << actual;
}

// A replay with chips on screen from its first frame, springs and the wheel moving.
struct ChipsReplay {
    game_view::testing::Replay r;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    std::string out;

    explicit ChipsReplay(const std::string& stream) : r(stream) {
        shell::set_reduced_motion(r.app(), false);
        shell::set_current_game_mode(shell::GameMode::Chips);
        {
            auto games = r.view().games()->borrow_mut();
            chips(*games).set_board_painter([s = seen](ui::Bounds, ChipsMeshes&, const ChipsLayout& l, const world::Mind&,
                                                       const ChipsView& v, ui::App&, const game_view::EffectList&, ui::Window&) {
                s->layout = l;
                s->view = v;
                ++s->paints;
            });
        }
        r.window().draw();
    }
    ~ChipsReplay() { shell::set_current_game_mode(shell::GameMode::Westworld); }
    static Chips& chips(game_view::Games& g) { return dynamic_cast<Chips&>(*g.chips); }
    const Chips& state() {
        auto games = r.view().games()->borrow_mut();
        return chips(*games);
    }
    // Runs up to each frame and notes the state there.
    void run_to(std::initializer_list<std::uint64_t> frames) {
        for (std::uint64_t f : frames) {
            r.run(f - r.frame());
            auto games = r.view().games()->borrow_mut();
            out += fmt::format("-- frame {}\n", r.frame());
            out += dump_chips(chips(*games), *seen, static_cast<Nanos>(r.clock().steady_ns()));
        }
    }
    std::string cues() const {
        std::string s = "cues";
        for (std::uint64_t c : r.cues())
            if (c < 16) s += fmt::format(" {}", c);
        return s + "\n";
    }
};

TEST(ChipsReplay, SteadyBurstAndIdleStreams) {
    struct Case {
        const char* stream;
        std::initializer_list<std::uint64_t> frames;
    };
    const Case cases[] = {
        {"steady", {130, 300, 600, 900, 1200, 1560}},
        {"burst", {62, 120, 240, 480, 900, 1260}},
        {"idle", {60, 300, 890, 960, 1100}},
    };
    for (const Case& c : cases) {
        ChipsReplay cr(c.stream);
        cr.run_to(c.frames);
        const rules::ChipsHand& h = cr.state().hand();
        // Every bank reached the sound port, and its score is what was banked.
        const auto banks = std::ranges::count(cr.r.cues(), rules::kChipsBankCue);
        EXPECT_EQ(static_cast<std::uint64_t>(banks), h.hands) << c.stream;
        EXPECT_GT(h.hands, 0u) << c.stream;
        // A short stage: the cards no larger than the least full size, all apart.
        EXPECT_LE(cr.seen->layout.card_w, 112 * 0.72f) << c.stream;
        expect_apart(cr.seen->layout, c.stream);
        EXPECT_TRUE(matches_dump(c.stream, cr.out + cr.cues())) << c.stream;
    }
}

TEST(ChipsReplay, NothingScoredWhileHidden) {
    ChipsReplay cr("steady");
    cr.run_to({300});
    shell::set_current_game_mode(shell::GameMode::Factory);
    cr.r.run(90);  // the chips page has slid out
    const rules::ChipsHand before = cr.state().hand();
    const std::uint64_t paints = cr.seen->paints;
    const std::uint64_t seq_before = cr.r.view().current_seq();
    cr.r.run(510);
    EXPECT_EQ(cr.seen->paints, paints);
    EXPECT_GT(cr.r.view().current_seq(), seq_before + 2);  // events played meanwhile
    const rules::ChipsHand& hidden = cr.state().hand();
    EXPECT_EQ(hidden.hand_calls, before.hand_calls);
    EXPECT_EQ(hidden.score, before.score);
    EXPECT_EQ(hidden.hands, before.hands);
    // Back on screen: only the event current then is taken in.
    shell::set_current_game_mode(shell::GameMode::Chips);
    const std::uint64_t calls = hidden.hand_calls, hands = hidden.hands;
    cr.r.window().draw();
    const rules::ChipsHand& back = cr.state().hand();
    EXPECT_EQ(cr.state().seen_event(), cr.r.view().current_seq());
    EXPECT_TRUE(back.hand_calls == calls + 1 || (back.hands == hands + 1 && back.hand_calls == 1));
    cr.run_to({1200, 1560});
    EXPECT_TRUE(matches_dump("steady-hidden", cr.out + cr.cues()));
}

}  // namespace
}  // namespace games
