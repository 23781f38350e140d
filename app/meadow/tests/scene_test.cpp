// The scene painter: its camera, the bees' flights and the hover sprite as pure functions, and
// one paint into a headless window's scene.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/meadow/scene.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"
#include "world/hash.hpp"

namespace meadow {
namespace {

// Checks the pure geometry of the scene first, then compares one painted window against that same
// geometry. Flights are measured in cells of 16 sprite pixels, and place_camera maps those pixels
// into the window. The painting tests build their input with five_bees and pass it to paint, which
// hosts a Canvas in a window and draws it. Because the input holds its bounds and ground cache
// through shared pointers, a test that keeps a copy of the pointer can read what the paint wrote.
// Clocks are fake, so the hover sprite stands at a known height.
TEST(MeadowScene, Camera) {
    struct Case {
        float w, h, f, s;
        float g, left, top;
        world::CellRect visible;
    };
    // Each row centres sprite pixel (112, 12) in the uncovered part of the window. Row one: 112 -
    // 1280 / 2 = -528 and 12 - 720 / 2 = -348. A cover of 0.36 leaves 819.2, so 112 - 409.6 rounds
    // to -298. The visible cells still span the full width, covered part included: -298 / 16
    // floors to -19 and (-298 + 1280) / 16 rounds up to 62, so the far edges are exclusive.
    const Case cases[] = {
        {1280, 720, 0, 1, 1, -528, -348, {-33, -22, 47, 24}},
        {1280, 720, 0, 2, 1.5f, -315, -228, {-20, -15, 34, 16}},
        {1280, 720, 0.36f, 1, 1, -298, -348, {-19, -22, 62, 24}},
        {1280, 720, 0.36f, 2, 1, -298, -348, {-19, -22, 62, 24}},
        {1280, 720, 0, 1.25f, 1.6f, -288, -213, {-18, -14, 32, 15}},
        {1920, 1080, 0, 1, 2, -368, -258, {-23, -17, 37, 18}},
        {1280, 0, 0, 2, 0.5f, -1168, 12, {-73, 0, 87, 1}},          // height 0: g = 1 / s
        {1280, 720, NAN, 1, 1, -528, -348, {-33, -22, 47, 24}},        // a cover that is not a number counts as 0
        {1280, 720, INFINITY, 1, 1, -528, -348, {-33, -22, 47, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " f " << c.f << " s " << c.s);
        const Camera cam = place_camera(c.w, c.h, c.f, c.s);
        EXPECT_FLOAT_EQ(cam.g, c.g);
        EXPECT_EQ(cam.left, c.left);
        EXPECT_EQ(cam.top, c.top);
        EXPECT_TRUE(cam.visible == c.visible) << cam.visible.x0 << " " << cam.visible.y0 << " " << cam.visible.x1 << " " << cam.visible.y1;
        // One sprite pixel is a whole number of device pixels.
        EXPECT_FLOAT_EQ(cam.g * c.s, std::round(cam.g * c.s));
    }
}

TEST(MeadowScene, WorkedExampleAndTheFan) {
    const Flight alpha = flight_of("alpha", 0);
    EXPECT_EQ(alpha.hash, 0x5D8B6DABu);
    EXPECT_NEAR(alpha.angle, 3.9567f, 1e-4f);
    EXPECT_NEAR(alpha.reach, 1.328f, 1e-5f);
    EXPECT_NEAR(alpha.end.x, 12.5892f, 1e-4f);
    EXPECT_NEAR(alpha.end.y, -0.2732f, 1e-4f);
    EXPECT_EQ(alpha.phase, 195);
    // The control point lies midway between start and end in x: (1.7 + 12.5892) / 2 = 7.1446.
    EXPECT_NEAR(alpha.control.x, 7.1446f, 1e-4f);
    EXPECT_NEAR(alpha.control.y, 0.0634f, 1e-4f);
    const ui::Point half = flight_at(alpha, 0.5f);
    EXPECT_NEAR(half.x, 7.1446f, 1e-4f);
    EXPECT_NEAR(half.y, -0.0434f, 1e-4f);
    EXPECT_EQ(std::round(half.x * 16), 114);
    EXPECT_EQ(std::round(half.y * 16), -1);
    // The position in cells times 16 rounds to (114, -1), and the sprite's corner is 8 pixels left
    // of and above that. Tick 0 adds no flap here because alpha's hash is odd.
    EXPECT_EQ(bee_top_left(alpha, 0.5f, BeeState::Flying, 0), (ui::Point{106, -9}));
    const ui::Point start = flight_at(alpha, 0);
    EXPECT_FLOAT_EQ(start.x, 1.7f);
    EXPECT_NEAR(start.y, 0.6322f, 1e-4f);
    // An empty name is valid input: its hash is the 32-bit FNV-1a offset basis, as no byte is
    // mixed in.
    const Flight empty = flight_of("", 0);
    EXPECT_EQ(empty.hash, 0x811C9DC5u);
    EXPECT_EQ(empty.phase, 353);
    // Bees are fanned out by index in steps of 1.6 cells, alternating sides, with index 0 going
    // straight.
    const float sides[] = {0, -1.6f, 1.6f, -3.2f, 3.2f};
    for (std::uint64_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(flight_of("alpha", i).side, sides[i]) << i;
    // The sideways offset is added to the control point's y, so a higher index bends the path
    // further.
    EXPECT_FLOAT_EQ(flight_of("alpha", 3).control.y, alpha.control.y - 3.2f);
}

TEST(MeadowScene, TrailsFlappingAndReturnedBees) {
    const Flight alpha = flight_of("alpha", 0);
    EXPECT_TRUE(trail_dots(alpha, 0).empty());
    // A dot shows only once the bee is about 0.04 of progress past it. The first dot sits at 0.03,
    // so it appears around 0.07, which these two checks bracket.
    EXPECT_TRUE(trail_dots(alpha, 0.069f).empty());
    EXPECT_EQ(trail_dots(alpha, 0.071f).size(), 1u);
    const auto dots = trail_dots(alpha, 0.5f);
    // Dots are 0.03 apart: the fifteenth at 0.45 is far enough behind 0.5, while the next at 0.48
    // is not.
    ASSERT_EQ(dots.size(), 15u);  // P = 0.03 .. 0.45
    const ui::Point p03 = flight_at(alpha, 0.03f);
    // The corner is one pixel up and left of the rounded point, which centres a dot two pixels
    // wide.
    EXPECT_EQ(dots[0], (ui::Point{std::round(p03.x * 16) - 1, std::round(p03.y * 16) - 1}));
    // Flying: up a pixel when hash + tick is even; alpha's hash is odd.
    const ui::Point odd = bee_top_left(alpha, 0.5f, BeeState::Flying, 0), even = bee_top_left(alpha, 0.5f, BeeState::Flying, 1);
    EXPECT_EQ(even.x, odd.x);
    EXPECT_EQ(even.y, odd.y - 1);
    // Lost and returned bees do not flap.
    EXPECT_EQ(bee_top_left(alpha, 0.5f, BeeState::Lost, 1), odd);
    const ui::Point home0 = bee_top_left(alpha, 1, BeeState::Returned, 0), home1 = bee_top_left(alpha, 1, BeeState::Returned, 1);
    EXPECT_EQ(home0, home1);
    // A returned bee rests 0.4 cells below the end of its flight: x is round(201.43) - 8 = 193 and
    // y is round(2.03) - 15 = -13.
    EXPECT_EQ(home0, (ui::Point{std::round(alpha.end.x * 16) - 8, std::round((alpha.end.y + 0.4f) * 16) - 15}));
    EXPECT_EQ(badge_top_left(alpha, 0.5f), (ui::Point{120, -13}));  // up and to the right
}

TEST(MeadowScene, HoverBobsWithTheWallClock) {
    base::FakeClock clock(0);
    EXPECT_EQ(hover_offset(clock), -1);
    // Before 1970 the system clock's milliseconds wrap around; the sprite stays as at the epoch.
    for (std::int64_t before : {std::int64_t{-1}, std::int64_t{-300}, std::int64_t{-1'000'000'000'000}}) {
        // The cast turns -300 into 2^64 - 300, whose remainder by the 1200 ms period is 916. Used
        // directly, that would give -2 instead of the -1 expected at the epoch.
        clock.set_now_ms(static_cast<std::uint64_t>(before));
        EXPECT_EQ(hover_offset(clock), -1) << before;
    }
    std::set<int> seen;
    // The range covers 1200 consecutive milliseconds, one whole period, so every phase occurs
    // wherever it starts.
    for (std::uint64_t ms = 1'700'000'000'000; ms < 1'700'000'001'200; ++ms) {
        clock.set_now_ms(ms);
        seen.insert(hover_offset(clock));
    }
    EXPECT_EQ(seen, (std::set<int>{-2, -1, 0}));
}

struct Canvas : ui::View<Canvas> {
    SceneInput input;
    // Sets the canvas height apart from the window's, so a test can lay out a canvas of height
    // zero in a window of normal size.
    float height = 720;
    ui::AnyElement render(ui::Window&, ui::Context<Canvas>&) {
        return ui::div().size_full().child(
            ui::canvas([this](ui::Bounds b, ui::Window& w, ui::PaintContext&) { paint_meadow_scene(input, b, w); }).w_full().h(height));
    }
};

struct Painted {
    // Declared before the window, which is built on a reference to it: members are destroyed in
    // reverse order, so the window goes first. Moving a Painted leaves the app at its address.
    std::unique_ptr<ui::App> app;
    std::unique_ptr<ui::Window> window;
};

Painted paint(SceneInput input, float scale, float height = 720) {
    Painted p;
    p.app = std::make_unique<ui::App>(base::system_clock(), 1);
    Canvas c;
    c.input = std::move(input);
    c.height = height;
    p.window = std::make_unique<ui::Window>(*p.app, ui::WindowOptions{{1280, 720}, scale}, ui::AnyView(p.app->insert_entity(std::move(c))));
    // Drawing runs the canvas callback, so the scene and the shared bounds can be read once this
    // returns.
    p.window->draw();
    return p;
}

SceneInput five_bees(const base::Clock& clock) {
    SceneInput in;
    // Between them the bees cover progress 0, two points in mid-flight, a returned bee and a lost
    // one. The indices differ, so each takes its own side of the fan.
    in.bees = {{"alpha", 0, 0, BeeState::Flying},
               {"bravo", 1, 0.3f, BeeState::Flying},
               {"charlie", 2, 0.7f, BeeState::Flying},
               {"delta", 3, 1, BeeState::Returned},
               {"echo", 4, 0.5f, BeeState::Lost}};
    in.bounds = std::make_shared<SceneBounds>();
    in.world = std::make_shared<const world::World>(world::world_for_path("abc"));
    in.ground = std::make_shared<GroundCache>();
    // Only the address is kept, so the caller's clock must outlive every draw that uses this
    // input.
    in.clock = &clock;
    return in;
}

TEST(MeadowScene, PaintsGroundHiveHoverBeesAndTrails) {
    base::FakeClock clock(1'700'000'000'100);  // m = 900: b = round((sin(3pi/2) * 0.06 - 0.06) * 16) = -2
    ASSERT_EQ(hover_offset(clock), -2);
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        SceneInput in = five_bees(clock);
        auto cache = in.ground;
        auto bounds = in.bounds;
        // Passing a copy leaves the local input usable for the expectations below, while both
        // copies share one cache and one bounds object.
        Painted p = paint(in, scale);
        const ui::Scene& scene = p.window->scene();
        EXPECT_TRUE(bounds->present);
        EXPECT_EQ(bounds->width, 1280);
        EXPECT_EQ(bounds->height, 720);
        const Camera cam = place_camera(1280, 720, 0, scale);
        // The paint found the cache empty and built the visible cells.
        ASSERT_TRUE(cache->present);
        EXPECT_TRUE(rect_contains(cache->rect, cam.visible));
        const auto meshes = scene.all<ui::MeshPrimitive>();
        ASSERT_EQ(meshes.size(), 1u);
        EXPECT_EQ(meshes[0]->mesh, cache->mesh);
        // Mesh coordinates start at the cached rectangle's corner, not at cell (0, 0), so the
        // translation adds 16 pixels per cell of that corner before taking off the camera's.
        EXPECT_EQ(meshes[0]->transform, (ui::Transform2D{cam.g, 0, 0, cam.g, (16.0f * cache->rect.x0 - cam.left) * cam.g,
                                                         (16.0f * cache->rect.y0 - cam.top) * cam.g}));
        EXPECT_EQ(meshes[0]->opacity, 1);

        // Then the hive, the hover sprite two pixels up, and per bee its trail, itself and a lost one's badge.
        std::vector<const ui::Quad*> quads = scene.all<ui::Quad>();
        std::size_t at = 0;
        // Consumes one quad per sprite run and advances the shared index, so the calls below must
        // follow paint order exactly. A failed ASSERT leaves only this lambda, not the whole test.
        auto expect_sprite = [&](const Sprite& s, ui::Point top_left, widgets::SpriteLook look) {
            for (const SpriteRun& r : s.runs) {
                ASSERT_LT(at, quads.size());
                const ui::Quad& q = *quads[at++];
                EXPECT_EQ(q.bounds.origin, (ui::Point{(top_left.x + r.x - cam.left) * cam.g, (top_left.y + r.y - cam.top) * cam.g}));
                EXPECT_EQ(q.bounds.size, (ui::Size{r.w * cam.g, r.h * cam.g}));
                EXPECT_EQ(q.fill.color, ui::rgb(widgets::sprite_color(r.rgb, look)));
            }
        };
        expect_sprite(sprites::hive(), {0, 0}, widgets::SpriteLook::natural());
        expect_sprite(sprites::hover(), {0, -18}, widgets::SpriteLook::natural());
        std::size_t trail_quads = 0;
        for (const MeadowBee& b : in.bees) {
            const Flight f = flight_of(b.name, b.index);
            // A returned bee is given no trail, even though its progress of 1 would yield dots.
            const auto dots = b.state == BeeState::Returned ? std::vector<ui::Point>{} : trail_dots(f, b.progress);
            for (ui::Point d : dots) {
                ASSERT_LT(at, quads.size());
                const ui::Quad& q = *quads[at++];
                EXPECT_EQ(q.bounds.origin, (ui::Point{(d.x - cam.left) * cam.g, (d.y - cam.top) * cam.g}));
                EXPECT_EQ(q.bounds.size, (ui::Size{2 * cam.g, 2 * cam.g}));
                EXPECT_EQ(q.fill.color, ui::rgb(0xFCFCFC));
                ++trail_quads;
            }
            const bool lost = b.state == BeeState::Lost;
            expect_sprite(sprites::bee(), bee_top_left(f, b.progress, b.state, 0),
                          lost ? widgets::SpriteLook::greyed() : widgets::SpriteLook::natural());
            if (lost) expect_sprite(sprites::lost_badge(), badge_top_left(f, b.progress), widgets::SpriteLook::natural());
        }
        // Every quad must have been matched, so anything extra in the scene fails here.
        EXPECT_EQ(at, quads.size());
        // None at progress 0 or for the returned bee; 8 at 0.3, 15 for the lost one at 0.5.
        EXPECT_EQ(trail_quads, 8u + trail_dots(flight_of("charlie", 2), 0.7f).size() + 15u);
        // Everything is clipped to the canvas.
        for (const ui::Primitive& prim : scene.primitives())
            EXPECT_EQ(prim.mask.bounds, (ui::Bounds{{0, 0}, {1280, 720}}));
    }
}

TEST(MeadowScene, ACanvasOfHeightZeroDrawsNothing) {
    base::FakeClock clock(0);
    SceneInput in = five_bees(clock);
    auto bounds = in.bounds;
    Painted p = paint(in, 2, 0);
    // The bounds are recorded even when there is no area to paint.
    EXPECT_TRUE(bounds->present);
    EXPECT_EQ(bounds->height, 0);
    EXPECT_EQ(p.window->scene().size(), 0u);
}

TEST(MeadowScene, AWideWindowGrowsTheDefaultGroundOnce) {
    base::FakeClock clock(0);
    SceneInput in = five_bees(clock);
    // Marks the cache as filled with the default rectangle, so the paint has to extend an existing
    // ground instead of starting from an empty one.
    in.ground->present = true;
    in.ground->rect = kDefaultGroundRect;
    auto cache = in.ground;
    Painted p = paint(in, 1);
    // x reaches -33 at 1280 x 720: the union with the default rectangle, built once.
    EXPECT_EQ(cache->rect, (world::CellRect{-48, -32, 80, 39}));
    const auto mesh = cache->mesh;
    p.window->refresh();
    // The second draw needs the same cells, {-33, -22, 47, 24}, which lie inside the grown
    // rectangle, so the mesh must be kept.
    p.window->draw();
    EXPECT_EQ(cache->mesh, mesh);
}

}  // namespace
}  // namespace meadow
