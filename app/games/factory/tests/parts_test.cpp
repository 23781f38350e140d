// The factory's drawing parts appended into a GameMesh and compared quad by quad, corners to
// 0.001 px and premultiplied colours, in both themes; the tread meshes of real belt layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "app/games/factory/arm.hpp"
#include "app/games/factory/caption.hpp"
#include "app/games/factory/parcel.hpp"
#include "app/games/factory/parts.hpp"
#include "app/games/factory/treads.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace games {
namespace {

namespace wg = world::games;
constexpr float kPi = std::numbers::pi_v<float>;

void set_theme(const char* appearance) {
    nbtest::ScopedEnv env("BEES_APPEARANCE", appearance);
    shell::resolve_dark_mode(ui::Window::Appearance::Light);
}

struct ThemeTest : ::testing::Test {
    void SetUp() override { set_theme("light"); }
    void TearDown() override { set_theme("light"); }
};

std::size_t quads(const game_view::GameMesh& m) { return m.indices.size() / 6; }

// Corners of quad `q`, in order round it, from its two triangles (a, b, c) and (a, c, d); quads
// of a polyline share their joints with the next.
std::vector<ui::Point> corners(const game_view::GameMesh& m, std::size_t q) {
    const std::uint32_t* t = &m.indices[6 * q];
    return {m.positions[t[0]], m.positions[t[1]], m.positions[t[2]], m.positions[t[5]]};
}

void expect_quad(const game_view::GameMesh& m, std::size_t q, std::vector<ui::Point> want, const char* what) {
    ASSERT_LT(q, quads(m)) << what;
    const auto got = corners(m, q);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-3) << what << " corner " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-3) << what << " corner " << i;
    }
}

void expect_colour(game_view::MeshColor got, game_view::MeshColor want, const char* what) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " channel " << i;
}

float area(const game_view::GameMesh& m, std::size_t q) {
    const auto p = corners(m, q);
    float a = 0;
    for (int i = 0; i < 4; ++i) a += p[i].x * p[(i + 1) % 4].y - p[(i + 1) % 4].x * p[i].y;
    return std::abs(a) / 2;
}

// The centre line of a 1-px line quad.
std::pair<ui::Point, ui::Point> centre_line(const game_view::GameMesh& m, std::size_t q) {
    const auto p = corners(m, q);
    return {{(p[0].x + p[3].x) / 2, (p[0].y + p[3].y) / 2}, {(p[1].x + p[2].x) / 2, (p[1].y + p[2].y) / 2}};
}

using PartsTest = ThemeTest;

TEST_F(PartsTest, StrokeEllipseSegments) {
    struct Case {
        float start, end;
        std::size_t quads;
    };
    const Case cases[] = {{1, 1, 1}, {0, 2 * kPi, 32}, {0, 2 * kPi + 0.01f, 33}, {0, kPi, 16}, {2 * kPi, 0, 32}, {kPi, -0.01f, 17},
                          {0, std::nanf(""), 1}, {0, INFINITY, 1}};
    for (const Case& c : cases) {
        game_view::GameMesh m;
        stroke_ellipse(m, 0, 0, 10, 10, c.start, c.end, 2, palette(kOutline));
        EXPECT_EQ(quads(m), c.quads) << c.start << " to " << c.end;
    }
    // Start = end: one quad of no area.
    game_view::GameMesh dot;
    stroke_ellipse(dot, 5, 5, 10, 10, 1, 1, 2, palette(kOutline));
    EXPECT_NEAR(area(dot, 0), 0, 1e-6);
    // Backwards: the same points in the other order.
    game_view::GameMesh fwd, back;
    stroke_ellipse(fwd, 0, 0, 20, 10, 0, kPi, 2, palette(kOutline));
    stroke_ellipse(back, 0, 0, 20, 10, kPi, 0, 2, palette(kOutline));
    ASSERT_EQ(quads(fwd), quads(back));
    const auto f0 = centre_line(fwd, 0), b_last = centre_line(back, quads(back) - 1);
    EXPECT_NEAR(f0.first.x, b_last.second.x, 1e-3);
    EXPECT_NEAR(f0.first.y, b_last.second.y, 1e-3);
    // rx != ry: every segment as wide as asked, across its own direction, and each joins the next
    // at the same two corners, so no seam or gap opens between them.
    game_view::GameMesh wide;
    stroke_ellipse(wide, 0, 0, 40, 10, 0, 2 * kPi, 3, palette(kOutline));
    ASSERT_EQ(wide.positions.size(), 2 * quads(wide));
    for (std::size_t q = 0; q < quads(wide); ++q) {
        const auto p = corners(wide, q);
        const auto [a, b] = centre_line(wide, q);
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        for (const ui::Point c : p) EXPECT_NEAR(std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / len, 1.5f, 1e-3) << q;
        const auto next = corners(wide, (q + 1) % quads(wide));
        EXPECT_EQ(p[1], next[0]) << q;
        EXPECT_EQ(p[2], next[3]) << q;
    }
}

TEST_F(PartsTest, ArmRodBands) {
    game_view::GameMesh m;
    arm_rod(m, 0, 0, 10, 0, 10);
    ASSERT_EQ(quads(m), 5u);
    expect_quad(m, 0, {{0, -5}, {10, -5}, {10, -3}, {0, -3}}, "highlight");
    expect_quad(m, 1, {{0, -3}, {10, -3}, {10, 2.5f}, {0, 2.5f}}, "body");
    expect_quad(m, 2, {{0, 2.5f}, {10, 2.5f}, {10, 5}, {0, 5}}, "shade");
    expect_quad(m, 3, {{0, -4.5f}, {10, -4.5f}, {10, -5.5f}, {0, -5.5f}}, "upper line");
    expect_quad(m, 4, {{0, 5.5f}, {10, 5.5f}, {10, 4.5f}, {0, 4.5f}}, "lower line");
    expect_colour(m.colours[0], palette(kEdgeHighlight), "highlight");
    expect_colour(m.colours[4], palette(kMidMetal), "body");
    expect_colour(m.colours[8], palette(kDarkMetal), "shade");
    expect_colour(m.colours[12], palette(kOutline), "line");
    // The highlight's middle: above the rod both ways; right of an upward rod, left of a downward one.
    struct Case {
        float x0, y0, x1, y1;
        float hx, hy;  // the side the highlight lies on
    };
    const Case cases[] = {{0, 0, 10, 0, 0, -1}, {10, 0, 0, 0, 0, -1}, {0, 0, 10, 4, 0, -1}, {10, 4, 0, 0, 0, -1},
                          {0, 10, 0, 0, 1, 0},  {0, 0, 0, 10, -1, 0}};
    for (const Case& c : cases) {
        game_view::GameMesh r;
        arm_rod(r, c.x0, c.y0, c.x1, c.y1, 4);
        const auto p = corners(r, 0);
        const float mx = (p[0].x + p[1].x + p[2].x + p[3].x) / 4 - (c.x0 + c.x1) / 2;
        const float my = (p[0].y + p[1].y + p[2].y + p[3].y) / 4 - (c.y0 + c.y1) / 2;
        if (c.hy < 0) {
            EXPECT_LT(my, 0) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        } else if (c.hx > 0) {
            EXPECT_GT(mx, 0) << "upward";
        } else {
            EXPECT_LT(mx, 0) << "downward";
        }
    }
    game_view::GameMesh zero;
    arm_rod(zero, 3, 3, 3, 3, 8);
    ASSERT_EQ(quads(zero), 5u);
    for (std::size_t q = 0; q < 5; ++q) EXPECT_NEAR(area(zero, q), 0, 1e-6);
}

TEST_F(PartsTest, JointDiscWedgesAndRing) {
    game_view::GameMesh m;
    joint_disc(m, 100, 50, 10);
    ASSERT_EQ(quads(m), 64u);
    expect_quad(m, 0, {{100, 50}, {100, 50}, {109.808f, 51.951f}, {110, 50}}, "first wedge");
    expect_quad(m, 31, {{100, 50}, {100, 50}, {110, 50}, {109.808f, 48.049f}}, "last wedge");
    expect_colour(m.colours[0], palette(kLightMetal), "middle");
    expect_colour(m.colours[2], palette(kDarkMetal), "rim");
    expect_colour(m.colours[4 * 32], palette(kOutline), "ring");
    game_view::GameMesh none;
    joint_disc(none, 0, 0, 0);
    ASSERT_EQ(quads(none), 64u);
    for (std::size_t q = 0; q < 64; ++q) EXPECT_NEAR(area(none, q), 0, 1e-6) << q;
    // The outline by theme: #3a342c at 0.55 in the light, black at 0.7 in the dark.
    const float a = 0.55f;
    expect_colour(m.colours[4 * 32], {58 / 255.0f * a, 52 / 255.0f * a, 44 / 255.0f * a, a}, "light outline");
    set_theme("dark");
    game_view::GameMesh dark;
    joint_disc(dark, 100, 50, 10);
    expect_colour(dark.colours[4 * 32], {0, 0, 0, 0.7f}, "dark outline");
}

TEST_F(PartsTest, IsoBoxFaces) {
    const IsoView view{0, 0, 10};
    game_view::GameMesh m;
    iso_box(m, view, {0, 0, 0}, {2, 2, 1}, 0);
    ASSERT_EQ(quads(m), 5u);
    expect_quad(m, 0, {{14.142f, -8.660f}, {0, -1.589f}, {0, 7.071f}, {14.142f, 0}}, "face 0");
    expect_quad(m, 1, {{0, -1.589f}, {-14.142f, -8.660f}, {-14.142f, 0}, {0, 7.071f}}, "face 1");
    expect_quad(m, 2, {{0, -15.731f}, {14.142f, -8.660f}, {0, -1.589f}, {-14.142f, -8.660f}}, "top");
    const auto l0 = centre_line(m, 3), l1 = centre_line(m, 4);
    EXPECT_NEAR(l0.first.x, 14.142f, 1e-3);
    EXPECT_NEAR(l0.second.y, -1.589f, 1e-3);
    EXPECT_NEAR(l1.second.x, -14.142f, 1e-3);
    const game_view::MeshColor dark = palette(kDarkMetal), mid = palette(kMidMetal), light = palette(kLightMetal);
    auto foot = [](game_view::MeshColor c) { return game_view::MeshColor{c[0] * 0.86f, c[1] * 0.86f, c[2] * 0.86f, 1}; };
    expect_colour(m.colours[0], dark, "face 0 top");
    expect_colour(m.colours[2], foot(dark), "face 0 foot");
    expect_colour(m.colours[4], mid, "face 1 top");
    expect_colour(m.colours[7], foot(mid), "face 1 foot");
    expect_colour(m.colours[8], light, "top");
    expect_colour(m.colours[12], palette(kEdgeHighlight), "highlight");
    // Yaw 0.3: faces 0 and 1, part way from dark to mid metal.
    game_view::GameMesh turned;
    iso_box(turned, view, {0, 0, 0}, {2, 2, 1}, 0.3f);
    ASSERT_EQ(quads(turned), 5u);
    auto mix = [](game_view::MeshColor a, game_view::MeshColor b, float t) {
        return game_view::MeshColor{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, 1};
    };
    const float l_face0 = 0.25f * std::cos(0.3f) + 0.55f * std::sin(0.3f), l_face1 = -0.25f * std::sin(0.3f) + 0.55f * std::cos(0.3f);
    EXPECT_NEAR(l_face0, 0.4014f, 1e-4);
    EXPECT_NEAR(l_face1, 0.4516f, 1e-4);
    expect_colour(turned.colours[0], mix(dark, mid, 0.5046f), "yaw 0.3 face 0");
    expect_colour(turned.colours[4], mix(dark, mid, 0.6719f), "yaw 0.3 face 1");
    // A half turn gives the same picture.
    game_view::GameMesh half;
    iso_box(half, view, {0, 0, 0}, {2, 2, 1}, kPi);
    ASSERT_EQ(quads(half), 5u);
    for (std::size_t q = 0; q < 2; ++q) {
        const auto a = corners(m, q), b = corners(half, q);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(a[i].x, b[i].x, 1e-3) << q;
            EXPECT_NEAR(a[i].y, b[i].y, 1e-3) << q;
        }
        expect_colour(half.colours[4 * q], m.colours[4 * q], "half turn");
    }
    // Flat: zero-height sides, the top and the highlights at the bottom height.
    game_view::GameMesh flat;
    iso_box(flat, view, {0, 0, 0.5f}, {2, 2, 0}, 0);
    ASSERT_EQ(quads(flat), 5u);
    EXPECT_NEAR(area(flat, 0), 0, 1e-4);
    EXPECT_NEAR(corners(flat, 2)[0].y, -0.5f * 0.86603f * 10 - 1 * 0.35355338f * 10 * 0 + (-1 + -1) * 0.35355338f * 10, 1e-3);
    // No side is ever as light as the top: the lightest is 0.216 of the way to light metal.
    float lightest = 0;
    for (float yaw = 0; yaw < 2 * kPi; yaw += 0.001f) {
        const float l = 0.25f * std::cos(yaw) + 0.55f * std::sin(yaw);
        if (l >= 0.55f) lightest = std::max(lightest, std::min((l - 0.55f) * 4, 1.0f));
    }
    EXPECT_NEAR(lightest, 0.216f, 2e-3);
}

TEST_F(PartsTest, BoxEdgesLines) {
    struct Recorder {
        std::vector<wg::Vec3>* calls;
        wg::IsoOffset operator()(float x, float y, float z) const {
            calls->push_back({x, y, z});
            return wg::iso_offset(x, y, z, 10);
        }
    };
    std::vector<wg::Vec3> calls;
    game_view::GameMesh m;
    box_edges(m, 1, 1, 1, Recorder{&calls});
    ASSERT_EQ(quads(m), 9u);
    const std::pair<ui::Point, ui::Point> want[9] = {
        {{7.071f, -8.660f}, {0, -5.125f}},     {{-7.071f, -8.660f}, {0, -5.125f}}, {{0, 3.536f}, {0, -5.125f}},
        {{0, -12.196f}, {7.071f, -8.660f}},    {{7.071f, -8.660f}, {7.071f, 0}},   {{7.071f, 0}, {0, 3.536f}},
        {{0, 3.536f}, {-7.071f, 0}},           {{-7.071f, 0}, {-7.071f, -8.660f}}, {{-7.071f, -8.660f}, {0, -12.196f}},
    };
    for (std::size_t q = 0; q < 9; ++q) {
        const auto [a, b] = centre_line(m, q);
        EXPECT_NEAR(a.x, want[q].first.x, 1e-3) << q;
        EXPECT_NEAR(a.y, want[q].first.y, 1e-3) << q;
        EXPECT_NEAR(b.x, want[q].second.x, 1e-3) << q;
        EXPECT_NEAR(b.y, want[q].second.y, 1e-3) << q;
        // 1 px wide: every corner half a pixel off the centre line (the ring's mitred ones too).
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        for (const ui::Point c : corners(m, q))
            EXPECT_NEAR(std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / len, 0.5f, 1e-3) << q;
    }
    // The hidden back corner is never asked for.
    for (const wg::Vec3& c : calls) EXPECT_FALSE(c.x < 0 && c.y < 0 && c.z == 0);
    // Light theme: white highlights at 0.9 and 0.45, the outline #3a342c at 0.55.
    expect_colour(m.colours[0], {0.9f, 0.9f, 0.9f, 0.9f}, "edge");
    expect_colour(m.colours[8], {0.45f, 0.45f, 0.45f, 0.45f}, "faint");
    const float a = 0.55f;
    expect_colour(m.colours[12], {58 / 255.0f * a, 52 / 255.0f * a, 44 / 255.0f * a, a}, "outline");
    // The world's projections serve as they are.
    float s = 10, dx = 0, dy = 0;
    game_view::GameMesh plain, at;
    box_edges(plain, 1, 1, 1, wg::iso_project(s));
    box_edges(at, 1, 1, 1, wg::iso_project_at(s, dx, dy));
    EXPECT_EQ(plain.positions.size(), at.positions.size());
    for (std::size_t i = 0; i < plain.positions.size(); ++i) EXPECT_EQ(plain.positions[i].x, at.positions[i].x);
}

TEST_F(PartsTest, TreadsByPhase) {
    const wg::BeltLayout belt = wg::belt_layout({0, 0, 900, 600});
    std::size_t marks0 = 0;
    for (std::uint32_t phase = 0; phase < 8; ++phase) {
        const auto mesh = belt_treads(belt, phase);
        ASSERT_TRUE(mesh) << phase;
        const std::size_t marks = (*mesh)->indices().size() / 12;
        const float first = static_cast<float>(phase) * 0.125f * 0.34f;
        // Marks from the phase offset every 0.34 up to 0.79 before the end.
        const float limit = belt.total_length - 0.79f;
        EXPECT_NEAR(static_cast<float>(marks), std::ceil((limit - first) / 0.34f), 1) << phase;
        if (phase == 0) marks0 = marks;
        EXPECT_LE(marks, marks0) << phase;
        // The first chevron's tip lies 0.14 ahead of the phase offset, along the first row (+x).
        const auto& p = (*mesh)->positions();
        const wg::IsoOffset tip = wg::iso_offset(-1.1f + first + 0.14f, 0, wg::kBeltTop, belt.scale);
        EXPECT_NEAR((p[1].x + p[2].x) / 2, tip.x, 1e-3) << phase;
        EXPECT_NEAR((p[1].y + p[2].y) / 2, tip.y, 1e-3) << phase;
        expect_colour((*mesh)->colors().front(), palette(82), "tread");
    }
    EXPECT_NEAR(static_cast<float>(7) * 0.125f * 0.34f, 0.2975f, 1e-6);
    // Every chevron points along travel, also on arcs and on the rows that run back: its tip
    // is 0.14 ahead of the middle of its two arms.
    const auto mesh = *belt_treads(belt, 3);
    const auto& p = mesh->positions();
    for (std::size_t k = 0; k + 8 <= p.size(); k += 8) {
        const ui::Point a{(p[k].x + p[k + 3].x) / 2, (p[k].y + p[k + 3].y) / 2};
        const ui::Point b{(p[k + 4].x + p[k + 7].x) / 2, (p[k + 4].y + p[k + 7].y) / 2};
        const ui::Point tip{(p[k + 1].x + p[k + 2].x) / 2, (p[k + 1].y + p[k + 2].y) / 2};
        const float s = 3 * 0.125f * 0.34f + 0.34f * static_cast<float>(k / 8);
        const wg::BeltPoint at = wg::belt_point(belt, s);
        const wg::IsoOffset want = wg::iso_offset(at.x + 0.14f * at.dx, at.y + 0.14f * at.dy, wg::kBeltTop, belt.scale);
        ASSERT_NEAR(tip.x, want.x, 0.05f) << k / 8;
        ASSERT_NEAR(tip.y, want.y, 0.05f) << k / 8;
        const wg::IsoOffset mid = wg::iso_offset(at.x, at.y, wg::kBeltTop, belt.scale);
        EXPECT_NEAR((a.x + b.x) / 2, mid.x, 0.05f);
        EXPECT_NEAR((a.y + b.y) / 2, mid.y, 0.05f);
    }
    // The last mark stays more than 0.79 before the end.
    const std::size_t last = p.size() / 8 - 1;
    EXPECT_LT(3 * 0.125f * 0.34f + 0.34f * static_cast<float>(last), belt.total_length - 0.79f);
    // Too short a belt has no mark for a phase; the list the painter keeps is then shorter.
    wg::BeltLayout tiny;
    tiny.scale = 20;
    tiny.segments.push_back({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    tiny.total_length = 0.79f + 0.1f;
    std::vector<std::shared_ptr<const ui::Mesh>> kept;
    for (std::uint32_t phase = 0; phase < 8; ++phase)
        if (auto mesh = belt_treads(tiny, phase)) kept.push_back(*mesh);
    EXPECT_EQ(kept.size(), 3u);  // offsets 0, 0.0425 and 0.085 are below 0.1
    tiny.total_length = 0.78f;
    EXPECT_FALSE(belt_treads(tiny, 0));
    EXPECT_FALSE(belt_treads(wg::BeltLayout{}, 0));
}


TEST_F(PartsTest, ParcelLooksAndTheirCache) {
    // Stripes per folded repeat: 1 -> 0, 2 -> 1, 9 -> 3 (0 counts as 1).
    const std::pair<std::uint32_t, std::uint32_t> stripes[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {9, 3}};
    for (const auto& [calls, n] : stripes) EXPECT_EQ(parcel_stripes(calls), n) << calls;
    // Faces, top, tape, two strips per stripe, the label and its outline, then nine edges.
    for (std::uint32_t n = 0; n <= 3; ++n) {
        const game_view::GameMesh m = build_parcel_mesh({5, 1, n, 1, false}, 40);
        EXPECT_EQ(quads(m), 5 + 2 * n + 1 + 4 + 9) << n;
    }
    // The flag turns the tape amber; the top's back corner is 6 % lighter.
    const game_view::GameMesh plain = build_parcel_mesh({0, 0, 0, 0, false}, 40), flagged = build_parcel_mesh({0, 0, 0, 1, false}, 40);
    expect_colour(flagged.colours[12], {248 / 255.0f, 186 / 255.0f, 63 / 255.0f, 1}, "flag tape");
    expect_colour(plain.colours[12], {142 / 255.0f, 134 / 255.0f, 123 / 255.0f, 1}, "tape");
    EXPECT_NEAR(plain.colours[8][0], 237 / 255.0f + (1 - 237 / 255.0f) * 0.06f, 1e-5);
    // Cached per look; a new scale empties the cache and builds only what is asked for.
    ParcelCache cache;
    const ParcelLook a{0, 0, 0, 0, false}, b{5, 2, 3, 1, false};
    const auto first = parcel_mesh(cache, a, 40);
    EXPECT_EQ(parcel_mesh(cache, a, 40), first);
    parcel_mesh(cache, b, 40);
    EXPECT_EQ(cache.builds, 2u);
    EXPECT_EQ(cache.meshes.size(), 2u);
    parcel_mesh(cache, a, 41);
    EXPECT_EQ(cache.meshes.size(), 1u);
    EXPECT_EQ(cache.builds, 3u);
    parcel_mesh(cache, a, std::nanf(""));
    parcel_mesh(cache, a, std::nanf(""));
    EXPECT_EQ(cache.builds, 5u);  // NaN never equals itself: no stale mesh is kept
    // The icon: left out at s = 10 for every look, shown at 40 for the big ones.
    for (std::uint64_t tier = 0; tier < 6; ++tier)
        for (std::uint64_t shape = 0; shape < 3; ++shape) EXPECT_LT(parcel_icon_px(tier, shape, 10), 8) << tier << " " << shape;
    EXPECT_GE(parcel_icon_px(5, 0, 40), 8);
}

TEST_F(PartsTest, ParcelSquash) {
    wg::Factory f;
    f.clock = 10;
    wg::Parcel p;
    p.state = wg::ParcelState::OnBelt;
    p.grown_from = wg::size_factor(0);
    // 30 ms after a landing with bounce 1: about 13 % flatter and 15 % wider.
    p.bump_at = 10 - 0.03f;
    p.bump = 1;
    const float b = std::clamp(std::cos(0.24f * kPi) * std::exp(-0.03f / 0.11f) * 0.24f, -0.25f, 0.3f);
    EXPECT_NEAR(b, 0.1332f, 1e-4);
    Squash s = parcel_squash(f, p);
    EXPECT_NEAR(s.sy, 1 - b, 1e-5);
    EXPECT_NEAR(s.sx, 1 / (1 - b), 1e-5);
    // Long after: square again.
    p.bump_at = 0;
    s = parcel_squash(f, p);
    EXPECT_FLOAT_EQ(s.sx, 1);
    EXPECT_FLOAT_EQ(s.sy, 1);
    // Just printed, progress 0: a tenth of its height, 1.15 times its width.
    p.state = wg::ParcelState::Waiting;
    f.arm_progress = 0;
    s = parcel_squash(f, p);
    EXPECT_NEAR(s.sy, 0.1f, 1e-5);
    EXPECT_NEAR(s.sx, 1.15f, 1e-5);
    // Docked: grows to 1.12 over 0.14 s.
    p.state = wg::ParcelState::Arrived;
    p.fall_height = 10 - 0.5f;
    s = parcel_squash(f, p);
    EXPECT_NEAR(s.sx, 1.12f, 1e-5);
    EXPECT_NEAR(s.sy, 1.12f, 1e-5);
    // Carried: narrowed by the grip, lifted by the carry.
    p.state = wg::ParcelState::Carried;
    f.arm_grip_closed = 1;
    f.arm_carry = 0.5f;
    s = parcel_squash(f, p);
    EXPECT_NEAR(s.sx, 0.94f, 1e-5);
    EXPECT_NEAR(s.sy, 1.06f, 1e-5);
    // A growth starts from the old size and settles at the new one.
    p.state = wg::ParcelState::OnBelt;
    p.tier = 2;
    p.grown_from = wg::size_factor(0);
    p.grown_at = 10;
    s = parcel_squash(f, p);
    EXPECT_NEAR(s.sx, wg::size_factor(0) / wg::size_factor(2), 1e-5);
    f.clock = 12;
    s = parcel_squash(f, p);
    EXPECT_NEAR(s.sx, 1, 1e-5);
}

TEST(FactoryArm, PoseFromTheHead) {
    // At rest the arm points along +y; straight above the pivot the yaw is atan2(0, 0) = 0.
    const ArmFrame rest = solve_arm({wg::kDropX, wg::kDropY, wg::kTravelZ}, 0.5f);
    EXPECT_NEAR(rest.yaw, kPi / 2, 1e-6);
    EXPECT_NEAR(rest.elbow.x, wg::kPivotX, 1e-5);
    EXPECT_GT(rest.elbow.y, wg::kPivotY);
    EXPECT_EQ(solve_arm({wg::kPivotX, wg::kPivotY, 1}, 0.5f).yaw, 0);
    // Within reach both links keep their lengths.
    for (const wg::Vec3 head : {wg::Vec3{wg::kDropX, wg::kDropY, wg::kTravelZ}, wg::Vec3{wg::kPickX, wg::kPickY, 0.5f}, wg::Vec3{-0.55f, -0.9f, 0.3f}}) {
        const ArmFrame a = solve_arm(head, 0.5f);
        auto dist = [](wg::Vec3 p, wg::Vec3 q) { return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z)); };
        EXPECT_NEAR(dist(a.shoulder, a.elbow), 1.3f, 1e-4) << head.x;
        EXPECT_NEAR(dist(a.elbow, a.wrist), 1.2f, 1e-3) << head.x;
        EXPECT_GT(a.elbow.z, std::min(a.shoulder.z, a.wrist.z)) << "elbow up";
    }
    // Beyond reach, and on the pivot itself: finite, the forearm stretched to the true wrist.
    for (const wg::Vec3 head : {wg::Vec3{20, 20, 10}, wg::Vec3{wg::kPivotX, wg::kPivotY, 0.52f}, wg::Vec3{0, 0, -50}}) {
        const ArmFrame a = solve_arm(head, 0.5f);
        EXPECT_TRUE(std::isfinite(a.elbow.x) && std::isfinite(a.elbow.y) && std::isfinite(a.elbow.z)) << head.x;
        EXPECT_FLOAT_EQ(a.wrist.z, head.z + 0.28f);
    }
    // The fingers straddle the head across the yaw; the far one has the smaller x + y.
    const ArmFrame a = solve_arm({wg::kDropX, wg::kDropY, wg::kTravelZ}, 0.5f);
    EXPECT_LE(a.far_finger.x + a.far_finger.y, a.near_finger.x + a.near_finger.y);
    EXPECT_NEAR(std::hypot(a.far_finger.x - a.near_finger.x, a.far_finger.y - a.near_finger.y), 0.55f, 1e-5);
    EXPECT_FLOAT_EQ(a.far_finger.z, wg::kTravelZ - 0.2f);
}

TEST(FactoryCaption, TheNewestParcelOrTheWait) {
    wg::Factory f;
    EXPECT_TRUE(factory_waiting(f, 0));
    EXPECT_FALSE(factory_waiting(f, 1));
    EXPECT_FALSE(factory_caption(f));
    wg::Parcel p;
    p.id = 7;
    p.tool = "Read";
    p.target = "/a.cpp";
    f.parcels.push_back(p);
    EXPECT_FALSE(factory_waiting(f, 0));
    EXPECT_FALSE(factory_caption(f));  // no newest parcel named
    f.newest_parcel = 7;
    auto c = factory_caption(f);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->tool, "Read");
    EXPECT_EQ(c->repeats, "");
    EXPECT_EQ(c->retargets, "");
    EXPECT_EQ(c->id, "#7  ");
    EXPECT_EQ(c->tokens, " 0");
    // Folded calls and retargets; a long target keeps its end.
    f.parcels[0].calls = 3;
    f.parcels[0].retargets = 2;
    f.parcels[0].tokens = 1234;
    f.parcels[0].target.clear();
    for (int i = 0; i < 40; ++i) f.parcels[0].target += static_cast<char>('a' + i % 26);
    c = factory_caption(f);
    EXPECT_EQ(c->repeats, " \u00d73");
    EXPECT_EQ(c->retargets, " +2");
    EXPECT_EQ(c->target, "\u2026" + f.parcels[0].target.substr(5));
    EXPECT_EQ(c->tokens, " 1.2k");
    // Amber only while a growth that raised the tier is fresh.
    f.clock = 5;
    f.parcels[0].grown_at = 4.9f;
    f.parcels[0].grow_kick = 0.032f;
    EXPECT_FALSE(factory_caption(f)->grew);
    f.parcels[0].grow_kick = 0.08f;
    EXPECT_TRUE(factory_caption(f)->grew);
    f.clock = 5.2f;
    EXPECT_FALSE(factory_caption(f)->grew);
    for (std::uint64_t tier : {0u, 5u}) {
        f.parcels[0].tier = tier;
        EXPECT_EQ(factory_caption(f)->tier, tier);
    }
    // Shipped: no caption, though another parcel stays on the floor.
    wg::Parcel other;
    other.id = 8;
    f.parcels.push_back(other);
    f.parcels.erase(f.parcels.begin());
    EXPECT_FALSE(factory_caption(f));
    // The waiting text in the three languages.
    const std::pair<std::uint8_t, std::string_view> texts[] = {
        {0, "WAITING FOR THE FIRST PARCEL"}, {1, "\u7b49\u5f85\u7b2c\u4e00\u53ea\u7eb8\u7bb1"}, {2, "\u6700\u521d\u306e\u7bb1\u3092\u5f85\u6a5f\u4e2d"}};
    for (const auto& [lang, text] : texts) {
        shell::set_language(lang);
        EXPECT_EQ(shell::ui_text(kWaitingText), text) << int(lang);
    }
    shell::set_language(0);
}

}  // namespace
}  // namespace games
