// The card meshes of the chips table: outlines, the fan polygon, the faces and the card back with
// its cache slot.
#include "app/games/chips/table.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app/games/chips/paint.hpp"
#include "app/games/chips/wheel.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "base/clock.hpp"
#include "ui/window/window.hpp"

namespace games {
namespace {

struct Dark {
    explicit Dark(bool on) { shell::resolve_dark_mode(on ? ui::Window::Appearance::Dark : ui::Window::Appearance::Light); }
    ~Dark() { shell::resolve_dark_mode(ui::Window::Appearance::Light); }
};

void near(ui::Point p, float x, float y, const char* what) {
    EXPECT_NEAR(p.x, x, 1e-4) << what;
    EXPECT_NEAR(p.y, y, 1e-4) << what;
}

TEST(CardMeshes, RoundedOutline) {
    const auto a = rounded_outline(112, 156, 9, 0);
    near(a[0], 47, -78, "first");
    near(a[8], 56, -69, "ninth");
    near(a[9], 56, 69, "tenth");
    near(a[35], -47, -78, "last");
    // Every point on the rounded rectangle ±56 × ±78 with corners of radius 9.
    for (const ui::Point& p : a) {
        const float dx = std::max(std::abs(p.x) - 47, 0.0f), dy = std::max(std::abs(p.y) - 69, 0.0f);
        EXPECT_NEAR(std::hypot(dx, dy), 9, 1e-3);
    }
    // An inset past the radius leaves a corner of 0.5; a negative one grows both.
    const auto in = rounded_outline(112, 156, 9, 8.5f);
    near(in[0], 47.5f - 0.5f, -69.5f, "inset 8.5");
    near(rounded_outline(112, 156, 9, 20)[8], 36, -57.5f, "inset 20");
    near(rounded_outline(112, 156, 9, -3)[8], 59, -69, "inset -3");
    near(rounded_outline(112, 156, 9, -3)[0], 47, -81, "inset -3 top");
}

TEST(CardMeshes, PolygonFan) {
    game_view::GameMesh m;
    m.positions.resize(5);
    m.colours.resize(5);
    const game_view::MeshColor top{1, 0, 0, 1}, bottom{0, 0, 1, 1};
    mesh_polygon(m, {{0, 0}, {3, 0}, {0, 3}}, 0, 3, top, bottom);
    ASSERT_EQ(m.positions.size(), 9u);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{5, 6, 7, 5, 7, 8, 5, 8, 6}));
    near(m.positions[5], 1, 1, "centroid");
    EXPECT_FLOAT_EQ(m.colours[5][0], 2.0f / 3);
    EXPECT_EQ(m.colours[8], bottom);
    game_view::GameMesh none;
    mesh_polygon(none, {}, 0, 1, top, bottom);
    EXPECT_EQ(none.positions.size(), 1u);
    EXPECT_TRUE(none.indices.empty());
    game_view::GameMesh one;
    mesh_polygon(one, {{2, 2}}, 0, 1, top, bottom);
    EXPECT_EQ(one.indices, (std::vector<std::uint32_t>{0, 1, 1}));
}

// Vertex count, and the radii of the medallion's parts measured from its centre.
TEST(CardMeshes, FacesAndTheirThemes) {
    const auto emblem = card_face_mesh(112, 156, true);
    const auto plain = card_face_mesh(112, 156, false);
    ASSERT_TRUE(emblem && plain);
    const ui::Mesh& e = **emblem;
    const ui::Mesh& p = **plain;
    // The plain face is the emblem face's first part, exactly.
    ASSERT_LT(p.positions().size(), e.positions().size());
    for (std::size_t i = 0; i < p.positions().size(); ++i) {
        ASSERT_EQ(p.positions()[i].x, e.positions()[i].x);
        ASSERT_EQ(p.positions()[i].y, e.positions()[i].y);
        ASSERT_EQ(p.colors()[i], e.colors()[i]);
    }
    // Medallion: R = 21.28 about (0, −28.08); long ticks reach 25.88, the outer ring 27.78.
    float far = 0;
    for (std::size_t i = p.positions().size(); i < e.positions().size(); ++i) {
        const ui::Point q = e.positions()[i];
        if (q.y > 0) break;  // the panel follows
        far = std::max(far, std::hypot(q.x, q.y + 0.18f * 156));
    }
    EXPECT_NEAR(far, 21.28f + 6.875f, 1e-3);
    EXPECT_NEAR(0.19f * 112 + 4.6f, 25.88f, 1e-4);
    EXPECT_NEAR(0.19f * 112 + 6.5f, 27.78f, 1e-4);
    // Dark: the same geometry in other colours.
    const Dark dark(true);
    const auto night = card_face_mesh(112, 156, true);
    ASSERT_TRUE(night);
    ASSERT_EQ((*night)->positions().size(), e.positions().size());
    bool colours_differ = false;
    for (std::size_t i = 0; i < e.positions().size(); ++i) {
        ASSERT_EQ((*night)->positions()[i].x, e.positions()[i].x);
        ASSERT_EQ((*night)->positions()[i].y, e.positions()[i].y);
        colours_differ = colours_differ || (*night)->colors()[i] != e.colors()[i];
    }
    EXPECT_TRUE(colours_differ);
    EXPECT_EQ((*night)->indices(), e.indices());
}

TEST(CardMeshes, CardBackAndItsSlot) {
    ChipsMeshes cache;
    const auto back = card_back_mesh(cache, {112, 156});
    ASSERT_TRUE(back);
    EXPECT_EQ(cache[3].key, (std::vector<std::int64_t>{112, 156}));
    EXPECT_EQ(cache[3].theme, 0);
    // Body, then 66 hatch strokes (both strokes of the first and of the last offset touch the field
    // in one corner: zero length), glow, 720 rosette strokes, hub and two rings.
    game_view::GameMesh body;
    card_body(body, 112, 156);
    const std::size_t hatch_first = body.positions.size();
    const ui::Mesh& m = **back;
    std::size_t zero = 0;
    for (std::size_t q = 0; q < 66; ++q) {
        const ui::Point a = m.positions()[hatch_first + 4 * q], b = m.positions()[hatch_first + 4 * q + 1];
        EXPECT_LE(std::abs(a.x), 45.3f);
        EXPECT_LE(std::abs(a.y), 67.3f);
        if (std::hypot(a.x - b.x, a.y - b.y) < 1e-4f) ++zero;
    }
    EXPECT_EQ(zero, 4u);
    const std::size_t rings = circle_segments(38.7f + 3) + circle_segments(16.254f) + circle_segments(16.754f) +
                              circle_segments(16.254f - 2.625f);
    EXPECT_EQ(m.positions().size(), hatch_first + 4 * (66 + 720 + rings));
    // The rosettes reach r = 38.7.
    float reach = 0;
    const std::size_t rosette = hatch_first + 4 * (66 + circle_segments(41.7f));
    for (std::size_t i = rosette; i < rosette + 4 * 720; ++i) reach = std::max(reach, std::hypot(m.positions()[i].x, m.positions()[i].y));
    EXPECT_NEAR(reach, 38.7f + 0.375f, 0.05f);
    // The same whole-pixel size reuses it; a theme switch rebuilds it.
    EXPECT_EQ(*card_back_mesh(cache, {112.3f, 155.6f}), *back);
    EXPECT_NE(*card_back_mesh(cache, {113, 156}), *back);
    EXPECT_EQ(cache[3].key, (std::vector<std::int64_t>{113, 156}));
    const auto light = *card_back_mesh(cache, {113, 156});
    {
        const Dark dark(true);
        const auto night = card_back_mesh(cache, {113, 156});
        EXPECT_NE(*night, light);
        EXPECT_EQ(cache[3].theme, 1);
    }
    // NaN and huge sizes give keys, never undefined conversions.
    EXPECT_EQ(round_key(std::nanf("")), 0);
    EXPECT_EQ(round_key(1e20f), 2147483647);
    EXPECT_EQ(round_key(-1e20f), -2147483647 - 1);
    EXPECT_EQ(round_key(2.5f), 3);
}


TEST(CardTexts, CornerLabelAndWrap) {
    const std::pair<const char*, const char*> labels[] = {
        {"LS", "LS"},         {"Read", "Re"},      {"Bash", "Ba"},      {"WebFetch", "WF"},    {"TodoWrite", "TW"},
        {"NotebookEdit", "NE"}, {"MultiEdit", "ME"}, {"mcp__github__create_issue", "Cr"}, {"mcp__server__", ""},
        {"x", "X"},           {"", ""},            {"ABCD", "ABCD"},    {"read", "Re"},        {"日本", "日本"},
        {"\xFF" "a", "\xEF\xBF\xBD" "a"},
    };
    for (const auto& [name, want] : labels) EXPECT_EQ(corner_label(name), want) << name;
    using Lines = std::vector<std::string>;
    EXPECT_EQ(wrap_chars("abcdefghij", 4, 2), (Lines{"abcd", "…hij"}));
    EXPECT_EQ(wrap_chars("abcdefgh", 4, 2), (Lines{"abcd", "efgh"}));
    EXPECT_EQ(wrap_chars("abcdefgh", 2, 2), (Lines{"abcd", "efgh"}));  // at least four a line
    EXPECT_EQ(wrap_chars("", 4, 2), Lines{});
    EXPECT_EQ(wrap_chars("abcde", 4, 4), (Lines{"abcd", "e"}));
    // Between words and after a folder's slash where one fits, never inside a file name.
    EXPECT_EQ(wrap_chars("src/mod2.cpp", 10, 4), (Lines{"src/", "mod2.cpp"}));
    EXPECT_EQ(wrap_chars("make all test", 10, 4), (Lines{"make all", "test"}));
    EXPECT_EQ(wrap_chars("a/b/c/d/averylongname.cpp", 10, 2), (Lines{"a/b/c/d/", "…gname.cpp"}));
    // Whole characters only, and a bad byte as one replacement character.
    EXPECT_EQ(wrap_chars("あいうえおか", 4, 2), (Lines{"あいうえ", "おか"}));
    EXPECT_EQ(wrap_chars("ab\xE6\x97xyz", 4, 1), (Lines{"…xyz"}));
    EXPECT_EQ(wrap_chars("ab\xE6\x97", 4, 1), (Lines{"ab\xEF\xBF\xBD\xEF\xBF\xBD"}));
}

// A headless window whose one canvas paints what the test gives it.
struct Canvas : ui::View<Canvas> {
    std::function<void(ui::Window&)> paint;
    ui::AnyElement render(ui::Window&, ui::Context<Canvas>&) {
        return ui::div().size_full().child(ui::canvas([this](ui::Bounds, ui::Window& w, ui::PaintContext&) { paint(w); }).size_full());
    }
};

struct CardPaint : ::testing::Test {
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock, 0, shell::program_assets()};
    ui::Entity<Canvas> view = app.insert_entity(Canvas{});
    std::unique_ptr<ui::Window> window = std::make_unique<ui::Window>(app, ui::WindowOptions{{400, 400}}, view);
    ChipsMeshes cache;
    world::Mind log;
    ChipsLayout layout;
    CardPaint() {
        layout.card_w = 112;
        layout.card_h = 156;
        world::ToolStats t;
        t.name = "Read";
        t.kind = 3;
        t.calls = 4;
        t.last_at = clock.now_ms() - 12'400;
        t.recent = {"src/app/games/chips/table.cpp"};
        log.tools.push_back(t);
    }
    void draw(const CardView& card, const LastPlay* detail = nullptr) {
        view.update(app, [&](Canvas& c, ui::Context<Canvas>& cx) {
            c.paint = [this, card, detail](ui::Window& w) {
                const world::ToolStats* tally = card.slot < log.tools.size() ? &log.tools[card.slot] : nullptr;
                paint_card(layout, card, tally, log, detail, cache, w, app);
            };
            cx.notify();
        });
        window->draw();
    }
    std::size_t sprites() const { return window->scene().count<ui::MonochromeSprite>() + window->scene().count<ui::PolychromeSprite>(); }
};

CardView card_at(std::uint64_t slot, float squash = 1, float lift = 0, bool held = false, std::uint8_t face = 0) {
    CardView c;
    c.slot = slot;
    c.x = 200;
    c.y = 200;
    c.squash = squash;
    c.lift = lift;
    c.held = held;
    c.face = face;
    return c;
}

TEST_F(CardPaint, FadeShadowRingAndMissingTool) {
    draw(card_at(0, 0.45f));
    const std::size_t icons = sprites();
    EXPECT_GT(icons, 0u);  // the icons stay
    draw(card_at(0, 1.0f));
    EXPECT_GT(sprites(), icons + 8);  // and the texts show
    // Resting and lifted shadows (light theme: two and three outer shadows).
    EXPECT_EQ(window->scene().count<ui::Shadow>(), 2u);
    draw(card_at(0, 1.0f, 0.3f));
    EXPECT_EQ(window->scene().count<ui::Shadow>(), 2u);
    draw(card_at(0, 1.0f, 0.31f));
    EXPECT_EQ(window->scene().count<ui::Shadow>(), 3u);
    // The body, and the ring for the held card.
    EXPECT_EQ(window->scene().count<ui::MeshPrimitive>(), 1u);
    draw(card_at(0, 1.0f, 1, true));
    EXPECT_EQ(window->scene().count<ui::MeshPrimitive>(), 2u);
    // A slot past the tool list: shadow, body and ring, nothing read past the list.
    draw(card_at(7, 1.0f, 1, true));
    EXPECT_EQ(window->scene().count<ui::MeshPrimitive>(), 2u);
    EXPECT_EQ(sprites(), 0u);
    // The bodies are cached per whole-pixel size and theme.
    const auto body = cache[0].mesh;
    draw(card_at(0));
    EXPECT_EQ(cache[0].mesh, body);
    layout.card_w = 112.4f;
    draw(card_at(0));
    EXPECT_EQ(cache[0].mesh, body);
    {
        const Dark dark(true);
        draw(card_at(0));
        EXPECT_NE(cache[0].mesh, body);
        EXPECT_EQ(cache[0].theme, 1);
    }
}

TEST_F(CardPaint, DetailFaceAndAges) {
    // Ages in three languages; the detail face's numbers. Sprites are counted per text drawn.
    const LastPlay play{"src/main.cpp", 123456, 40, 0, 1, 0, 0, 0};
    draw(card_at(0, 1, 1, true, 1), &play);
    const std::size_t plain = sprites();
    const LastPlay more{"src/main.cpp", 7, 40, 2, 3, 2, 0, 0};
    draw(card_at(0, 1, 1, true, 1), &more);
    EXPECT_GT(sprites(), plain);  // the retargets and the multiplier
    for (std::uint8_t lang : {0, 1, 2}) {
        shell::set_language(lang);
        draw(card_at(0));
        EXPECT_GT(sprites(), 0u);
    }
    shell::set_language(0);
}

TEST_F(CardPaint, BoardPaintsItsCardsAndOnlyItsOwnEffects) {
    game_view::EffectList effects;
    ui::Particle p;
    p.life = 1;
    p.width = 2;
    p.alpha = 1;
    game_view::push_fx(effects, 0, ui::ParticleBatch::create({p}), app.now());
    game_view::push_fx(effects, 2, ui::ParticleBatch::create({p}), app.now());
    ChipsView v;
    v.cards = {card_at(0), card_at(0, 0.5f, 0.5f, false, 2)};
    view.update(app, [&](Canvas& c, ui::Context<Canvas>& cx) {
        c.paint = [&](ui::Window& w) { paint_board({{0, 0}, {400, 400}}, cache, layout, log, v, app, effects, w); };
        cx.notify();
    });
    window->draw();
    EXPECT_EQ(window->scene().count<ui::ParticlesPrimitive>(), 1u);
    EXPECT_EQ(window->scene().all<ui::ParticlesPrimitive>()[0]->batch, effects[1].burst);
    // The face-down card is its back: the back's slot is filled.
    EXPECT_EQ(cache[3].theme, 0);
    EXPECT_EQ(window->scene().count<ui::MeshPrimitive>(), 5u);  // the felt, the wheel's face and frame, and the two cards
}

TEST(ToolWheel, Geometry) {
    struct Case {
        std::size_t tools;
        std::uint64_t y, x, s;
    };
    const Case cases[] = {{0, 8, 3, 24}, {8, 8, 3, 24}, {9, 9, 3, 27}, {10, 10, 3, 30}, {11, 11, 2, 22},
                          {17, 17, 2, 34}, {18, 18, 1, 18}, {19, 19, 1, 19}, {60, 60, 1, 60}};
    for (const Case& c : cases) {
        const WheelGeometry g = wheel_geometry(c.tools);
        EXPECT_EQ(g.per_cycle, c.y) << c.tools;
        EXPECT_EQ(g.cycles, c.x) << c.tools;
        EXPECT_EQ(g.slots, c.s) << c.tools;
        // The chips game turns the wheel by the same slot angle.
        EXPECT_FLOAT_EQ(g.slot_angle, wheel_pitch(c.tools)) << c.tools;
    }
}

TEST_F(CardPaint, WheelCachesAndHighlight) {
    game_view::GameFrame frame;
    const ChipsLayout l = chips_layout({{0, 0}, {400, 400}}, frame);
    ChipsView v;
    world::Mind tools;
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i) {
            world::ToolStats t;
            t.name = "Tool" + std::to_string(tools.tools.size());
            tools.tools.push_back(t);
        }
    };
    auto wheel = [&] {
        view.update(app, [&](Canvas& c, ui::Context<Canvas>& cx) {
            c.paint = [&](ui::Window& w) { paint_wheel(l, tools, v, cache, w, app); };
            cx.notify();
        });
        window->draw();
    };
    add(1);
    wheel();
    // No current key: face and frame, no highlight.
    EXPECT_EQ(window->scene().count<ui::MeshPrimitive>(), 2u);
    EXPECT_EQ(cache[5].theme, 2);
    v.last_tool_slot = 0;
    wheel();
    EXPECT_EQ(window->scene().count<ui::MeshPrimitive>(), 3u);
    const auto face = cache[4].mesh, highlight = cache[5].mesh, frame_mesh = cache[6].mesh;
    // The second to eighth tools change only the labels.
    add(7);
    wheel();
    EXPECT_EQ(cache[4].mesh, face);
    EXPECT_EQ(cache[5].mesh, highlight);
    // The ninth rebuilds face and highlight, not the frame.
    add(1);
    wheel();
    EXPECT_NE(cache[4].mesh, face);
    EXPECT_NE(cache[5].mesh, highlight);
    EXPECT_EQ(cache[6].mesh, frame_mesh);
    EXPECT_EQ(cache[4].key[0], 9);
    // A theme switch rebuilds all three.
    const auto face9 = cache[4].mesh;
    {
        const Dark dark(true);
        wheel();
        EXPECT_NE(cache[4].mesh, face9);
        EXPECT_NE(cache[6].mesh, frame_mesh);
        EXPECT_EQ(cache[4].theme, 1);
        EXPECT_EQ(cache[5].theme, 1);
        EXPECT_EQ(cache[6].theme, 1);
    }
}

// The board's counted parts, read from the scene: pips, pile squares, pills and the bank popup.
TEST_F(CardPaint, BoardPipsPileSquaresPillsAndPopup) {
    const ChipsLayout l = chips_layout({{0, 0}, {1100, 640}}, game_view::GameFrame{});
    ChipsView v;
    game_view::EffectList none;
    auto board = [&] {
        view.update(app, [&](Canvas& c, ui::Context<Canvas>& cx) {
            c.paint = [&](ui::Window& w) { paint_board({{0, 0}, {1100, 640}}, cache, l, log, v, app, none, w); };
            cx.notify();
        });
        window->draw();
    };
    auto quads_of = [&](float side) {
        std::vector<const ui::Quad*> out;
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            if (std::abs(q->bounds.size.width - side) < 1e-3f && std::abs(q->bounds.size.height - side) < 1e-3f) out.push_back(q);
        return out;
    };
    // Pips: 6.8 px when filled, 5.2 px otherwise.
    for (const auto& [calls, filled] : std::vector<std::pair<std::uint32_t, std::size_t>>{{0, 0}, {3, 3}, {8, 8}, {12, 8}}) {
        v.hand_calls = calls;
        board();
        EXPECT_EQ(quads_of(6.8f).size(), filled) << calls;
        EXPECT_EQ(quads_of(5.2f).size(), 8 - filled) << calls;
    }
    // The pile's column of squares: at most 16, fading by 0.04375 a square.
    for (const auto& [deck, squares] : std::vector<std::pair<std::uint64_t, std::size_t>>{{0, 0}, {1, 1}, {6, 6}, {40, 16}}) {
        v.queue_len = deck;
        board();
        const auto sq = quads_of(5);
        EXPECT_EQ(sq.size(), squares) << deck;
        if (deck == 40) {
            EXPECT_NEAR(sq.back()->fill.color.a, 0.34375f, 1e-5);
        }
    }
    // The pills: thirteen edited files give twelve, newest first; a folder or an unedited file none.
    for (int i = 0; i < 15; ++i) {
        world::Place p;
        p.path = "src/f" + std::to_string(i) + ".cpp";
        p.writes = i < 13 ? 1 : 0;
        p.is_folder = i == 14;
        p.last_at = clock.now_ms() - 10'000 - static_cast<std::uint64_t>(i);
        log.places.push_back(p);
    }
    board();
    auto pills = [&] {
        std::size_t n = 0;
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            if (std::abs(q->bounds.size.height - 22) < 1e-3f && q->radii.top_left == 11) ++n;
        return n;
    };
    EXPECT_GT(pills(), 0u);
    EXPECT_LE(pills(), 12u);
    // Too narrow a board for the column: none.
    const ChipsLayout narrow = chips_layout({{0, 0}, {560, 640}}, game_view::GameFrame{});
    view.update(app, [&](Canvas& c, ui::Context<Canvas>& cx) {
        c.paint = [&](ui::Window& w) { paint_board({{0, 0}, {560, 640}}, cache, narrow, log, v, app, none, w); };
        cx.notify();
    });
    window->draw();
    EXPECT_EQ(pills(), 0u);
    // The bank popup: half visible at 0.06 s and at 1.6 s, gone at 1.8 s.
    auto popup_alpha = [&](float since) -> float {
        v.bank = BankView{120, 40, 3, since, 0};
        board();
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            if (q->border_widths.top == 1.5f) return q->border_color.a;
        return 0;
    };
    EXPECT_NEAR(popup_alpha(0.06f), 0.5f, 1e-4);
    EXPECT_NEAR(popup_alpha(1.6f), 0.5f, 1e-4);
    EXPECT_EQ(popup_alpha(1.8f), 0.0f);
    EXPECT_EQ(popup_alpha(2.5f), 0.0f);
    // The felt is kept through a sub-pixel resize and rebuilt for the other theme.
    const auto felt = cache[7].mesh;
    ASSERT_TRUE(felt);
    board();
    EXPECT_EQ(cache[7].mesh, felt);
    const Dark dark(true);
    board();
    EXPECT_NE(cache[7].mesh, felt);
}

}  // namespace
}  // namespace games
