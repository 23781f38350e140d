// The factory's rules without a window: the easing curve they share with the shell, the
// projection, size and shape rules, the arm's pose, the belt layout and its points, and `update`
// stepped frame by frame on fixed time steps.
#include "world/games/factory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "world/ease.hpp"

namespace world::games {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// One frame at 60 per second, so 60 frames in the tests below stand for one second.
constexpr float kDt = 1.0f / 60;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The curve is steep at first: half the input already gives 0.931 of the way. Inputs outside 0 to
// 1 stick to the ends.
TEST(Ease, FollowsItsCurve) {
    const std::pair<float, float> cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 1}, {0.25f, 0.617f}, {0.5f, 0.931f}};
    for (const auto& [x, y] : cases) EXPECT_NEAR(ease(x), y, 1e-3) << x;
    // The arm's pose is built from this curve, so a NaN has to end here and not travel on into the
    // coordinates.
    EXPECT_EQ(ease(kNaN), 0);
    float last = 0;
    for (int i = 1; i <= 100; ++i) {
        const float y = ease(i / 100.0f);
        EXPECT_GE(y, last);
        last = y;
    }
}

TEST(FactoryProjection, WorkedExamplesAndConstants) {
    // Compared as bits, so that even a change in the last place of a constant fails.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kIsoAcross), 0x3F3504F3u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kIsoDepth), 0x3EB504F3u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kIsoHeight), 0xBF5DB424u);
    // Kept as plain variables because the projections are made once and then read them anew; later
    // steps change s, dx and dy and expect the existing functions to follow.
    float s = 40, dx = 2, dy = 1;
    const auto plain = iso_project(s);
    const auto at = iso_project_at(s, dx, dy);
    struct Case {
        bool offset;
        float x, y, z, sx, sy;
    };
    // At scale 40, across is (x - y) × 28.284 and down is (x + y) × 14.142 - z × 34.641. For
    // (0.65, 0.65, 0.18) that is 18.385 - 6.235 = 12.149. The offset of the last case is added
    // before projecting: (0.5, -0.5) becomes (2.5, 0.5).
    const Case cases[] = {
        {false, 1, 0, 0, 28.28427f, 14.14214f},          {false, 0, 1, 0, -28.28427f, 14.14214f},
        {false, 0, 0, 1, 0, -34.6412f},                  {false, 0.65f, -0.65f, 0, 36.76955f, 0},
        {false, 0.65f, 0.65f, 0.18f, 0, 12.14936f},      {true, 0.5f, -0.5f, 0, 56.56854f, 42.42641f},
    };
    for (const Case& c : cases) {
        const IsoOffset o = c.offset ? at(c.x, c.y, c.z) : plain(c.x, c.y, c.z);
        EXPECT_NEAR(o.x, c.sx, 5e-5) << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(o.y, c.sy, 5e-5) << c.x << " " << c.y << " " << c.z;
    }
    // The origin stays put; scale 0 collapses, a negative scale mirrors through the origin.
    for (float scale : {0.0f, 40.0f, -40.0f, 1e6f}) {
        s = scale;
        EXPECT_EQ(plain(0, 0, 0).x, 0);
        EXPECT_EQ(plain(0, 0, 0).y, 0);
    }
    s = 0;
    EXPECT_EQ(plain(3, -2, 5).x, 0);
    EXPECT_EQ(plain(3, -2, 5).y, 0);
    s = -40;
    EXPECT_NEAR(plain(1, 0, 0).x, -28.28427f, 5e-5);
    EXPECT_NEAR(plain(1, 0, 0).y, -14.14214f, 5e-5);
    // Without an offset the two agree to the bit, on any point.
    s = 37.5f, dx = 0, dy = 0;
    for (const Case& c : cases) {
        // Comparing bits also tells 0 from -0, which == would let pass.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(at(c.x, c.y, c.z).x), std::bit_cast<std::uint32_t>(plain(c.x, c.y, c.z).x));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(at(c.x, c.y, c.z).y), std::bit_cast<std::uint32_t>(plain(c.x, c.y, c.z).y));
    }
    // x = y lies on X = 0; x + y = 0 on the floor lies on Y = 0.
    EXPECT_EQ(plain(1.3f, 1.3f, 0.7f).x, 0);
    EXPECT_EQ(plain(1.3f, -1.3f, 0).y, 0);
    // The scale is read at each call.
    s = 10;
    const float first = plain(1, 0, 0).x;
    s = 20;
    EXPECT_FLOAT_EQ(plain(1, 0, 0).x, 2 * first);
}

TEST(FactoryRules, SizeTiersShapesAndSizes) {
    // Each limit is tested from both sides: the tiers begin at 0, 120, 312, 812, 2110 and 5484
    // tokens, and the last has no upper end.
    const std::pair<std::uint64_t, std::uint64_t> tiers[] = {{0, 0},    {119, 0},  {120, 1},  {311, 1},  {312, 2},
                                                             {811, 2},  {812, 3},  {2109, 3}, {2110, 4}, {5483, 4},
                                                             {5484, 5}, {1u << 30, 5}, {std::numeric_limits<std::uint64_t>::max(), 5}};
    for (const auto& [n, tier] : tiers) EXPECT_EQ(size_tier(n), tier) << n;
    // Tier 5, row 1: both caps, no cap on the height.
    const ParcelSize big = parcel_size(5, 1);
    EXPECT_FLOAT_EQ(big.w, 0.95f);
    EXPECT_NEAR(big.d, 0.684f, 1e-3);
    EXPECT_NEAR(big.h, 0.523f, 1e-3);
    EXPECT_FLOAT_EQ(parcel_size(5, 0).d, 0.805f);
    // The second argument picks a row of proportions; row 2 is 1.05 times as high as the tier's
    // factor, which is 0.38 for tier 0.
    EXPECT_FLOAT_EQ(parcel_size(0, 2).h, 0.38f * 1.05f);
    // The shape reads the joined bytes only; no bytes at all is the offset basis, row 1.
    EXPECT_EQ(parcel_shape("", ""), 0x811c9dc5u % 3);
    EXPECT_EQ(parcel_shape("", ""), 1u);
    const std::pair<std::string, std::string> splits[] = {{"Read", "/src/a.cpp"}, {"Rea", "d/src/a.cpp"}, {"Read/src/a.cpp", ""},
                                                          {"", "Read/src/a.cpp"}};
    // The split between tool and target leaves no mark in the hash, so all four pairs give one
    // shape.
    for (const auto& [tool, target] : splits) EXPECT_EQ(parcel_shape(tool, target), parcel_shape("Read", "/src/a.cpp")) << tool;
    // All three rows occur.
    bool seen[3] = {};
    // The row is used as an index here, so a value above 2 would write outside the array.
    for (int i = 0; i < 30; ++i) seen[parcel_shape("Bash", std::to_string(i))] = true;
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

// Traces one move by its progress: over to the pick point until 0.22, down until 0.32, up until
// 0.42, the swing until 0.74, down until 0.86, a short hold until 0.9, then the release and the
// way up.
TEST(FactoryRules, ArmPoseOverAMove) {
    const Vec3 rest{kDropX, kDropY, kTravelZ};
    const float h = 0.304f, d = 0.38f, pick_z = 0.14f;
    // An open grip is 0.16 wider than the parcel. The tip holds the parcel's top, so both low
    // points include its height h.
    const float open = 0.16f + d, top = pick_z + h, drop_z = kBeltTop + h + 0.04f;
    const float e5 = ease(0.5f);
    // The swing is checked in polar form around the pivot. It turns from 143.13 degrees to 90
    // while the radius shrinks from 1.75 to 1.65.
    const float r0 = std::hypot(kPickX - kPivotX, kPickY - kPivotY);
    const float a0 = std::atan2(kPickY - kPivotY, kPickX - kPivotX);
    EXPECT_NEAR(r0, 1.75f, 1e-5);
    EXPECT_NEAR(a0 * 180 / kPi, 143.13f, 1e-2);
    const float mid_r = 1.75f - 0.1f * e5, mid_a = a0 + (kPi / 2 - a0) * e5;
    struct Row {
        float p, x, y, z, grip, closed, carry;
    };
    // Rows halfway through a phase use e5, the eased half: 0.11 is half of 0.22, and 0.58 lies
    // midway between 0.42 and 0.74. The carry is the exception: it rises evenly, so 0.37 gives 0.5
    // and not 0.931.
    const Row rows[] = {
        {0, kDropX, kDropY, kTravelZ, open, 0, 0},
        {0.11f, kDropX + (kPickX - kDropX) * e5, kPickY * e5, kTravelZ, open, 0, 0},
        {0.22f, kPickX, kPickY, kTravelZ, open, 0, 0},
        {0.27f, kPickX, kPickY, kTravelZ + (top - kTravelZ) * e5, open, 0, 0},
        {0.32f, kPickX, kPickY, top, d, 1, 0},
        {0.37f, kPickX, kPickY, top + (kTravelZ - top) * e5, d, 1, 0.5f},
        {0.42f, kPickX, kPickY, kTravelZ, d, 1, 1},
        {0.58f, kPivotX + mid_r * std::cos(mid_a), kPivotY + mid_r * std::sin(mid_a), kTravelZ, d, 1, 1},
        {0.74f, kDropX, kDropY, kTravelZ, d, 1, 1},
        {0.8f, kDropX, kDropY, kTravelZ + (drop_z - kTravelZ) * e5, d, 1, 1},
        {0.86f, kDropX, kDropY, drop_z, d, 1, 1},
        {0.9f, kDropX, kDropY, drop_z, d, 1, 1},
        {0.95f, kDropX, kDropY, drop_z + (kTravelZ - drop_z) * e5, open, 0, 1},
        {1, kDropX, kDropY, kTravelZ, open, 0, 1},
    };
    for (const Row& r : rows) {
        const ArmPose pose = arm_pose(rest, r.p, h, d, pick_z);
        EXPECT_NEAR(pose.tip.x, r.x, 2e-3) << r.p;
        EXPECT_NEAR(pose.tip.y, r.y, 2e-3) << r.p;
        EXPECT_NEAR(pose.tip.z, r.z, 2e-3) << r.p;
        EXPECT_NEAR(pose.grip, r.grip, 2e-3) << r.p;
        EXPECT_NEAR(pose.grip_closed, r.closed, 2e-3) << r.p;
        EXPECT_NEAR(pose.carry, r.carry, 2e-3) << r.p;
    }
    // The swing ends where the drop point is, turning the short way.
    const ArmPose end = arm_pose(rest, 0.7399f, h, d, pick_z);
    EXPECT_NEAR(end.tip.x, kDropX, 1e-3);
    EXPECT_NEAR(end.tip.y, kDropY, 1e-3);
    // A NaN progress still gives a finite pose.
    const ArmPose nan = arm_pose(rest, kNaN, h, d, pick_z);
    EXPECT_TRUE(std::isfinite(nan.tip.z) && std::isfinite(nan.grip));
}

// Built by hand so that belt_point is tested apart from belt_layout. Each piece's last number is
// the distance at which it starts and has to equal the summed lengths before it.
BeltLayout hand_belt() {
    // A line out, a half turn to the right end, a line back: the second row runs backwards.
    BeltLayout b;
    b.segments.push_back({0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0});
    // An arc holds its radius, start and end angle and centre. From -90 to 90 degrees around (4,
    // 0.875) it leads from (4, 0) to (4, 1.75).
    BeltSegment right{1, 0, 0, 0, 0, 0.875f, -kPi / 2, kPi / 2, 4, 0.875f, 4};
    b.segments.push_back(right);
    const float back = 4 + kPi * 0.875f;
    b.segments.push_back({0, 4, 1.75f, 0, 1.75f, 0, 0, 0, 0, 0, back});
    // The angle falls from 270 to 90 degrees, passing 180 at x = -0.875, so this turn bulges to
    // the left.
    BeltSegment left{1, 0, 0, 0, 0, 0.875f, 3 * kPi / 2, kPi / 2, 0, 2.625f, back + 4};
    b.segments.push_back(left);
    b.total_length = back + 4 + kPi * 0.875f;
    return b;
}

TEST(FactoryBelt, PointsAlongLinesAndArcs) {
    const BeltLayout b = hand_belt();
    // The length of half a turn's arc, about 1.374; a whole turn is about 2.749, which puts the
    // start of the row back at 6.749.
    const float quarter = kPi / 2 * 0.875f;
    const float back = 4 + kPi * 0.875f;
    struct Case {
        float s, x, y, dx, dy;
    };
    const Case cases[] = {
        {2, 2, 0, 1, 0},                                  // a line
        {4 + quarter, 4.875f, 0.875f, 0, 1},              // the right turn, clockwise on screen
        {back + 1, 3, 1.75f, -1, 0},                      // the row back
        {back + 4 + quarter, -0.875f, 2.625f, 0, 1},      // the left turn, the other way round
        {-3, 0, 0, 1, 0},                                 // clamped to the start
        {1e9f, 0, 3.5f, 1, 0},                            // and to the end
        {kNaN, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        const BeltPoint p = belt_point(b, c.s);
        EXPECT_NEAR(p.x, c.x, 1e-4) << c.s;
        EXPECT_NEAR(p.y, c.y, 1e-4) << c.s;
        EXPECT_NEAR(p.dx, c.dx, 1e-4) << c.s;
        EXPECT_NEAR(p.dy, c.dy, 1e-4) << c.s;
    }
    // A layout without segments gives the origin with a unit direction along x, so callers can
    // still build a normal from it.
    const BeltPoint none = belt_point(BeltLayout{}, 5);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.y, 0);
    EXPECT_EQ(none.dx, 1);
    EXPECT_EQ(none.dy, 0);
}

TEST(FactoryBelt, ParcelPositionsBySlotAndState) {
    const BeltLayout b = hand_belt();
    Parcel p;
    p.state = ParcelState::OnBelt;
    p.belt_pos = 2;
    // Half the belt's width less half the parcel's depth and a margin of 0.03, held between 0 and
    // 0.14.
    const float off = std::clamp(0.5f - parcel_size(0, 0).d / 2 - 0.03f, 0.0f, 0.14f);
    // Odd slots ride on the left normal (-dy, dx), even ones on the other side.
    const std::pair<std::uint64_t, float> slots[] = {{0, 0}, {1, off}, {2, -off}, {9, off}};
    // Slot 0 rides in the middle. Slot 9 gets the same shift as slot 1, so only the parity counts
    // and many agents don't push parcels off the belt.
    for (const auto& [slot, y] : slots) {
        p.agent_slot = slot;
        const Vec3 at = parcel_position(p, b);
        EXPECT_NEAR(at.x, 2, 1e-5) << slot;
        EXPECT_NEAR(at.y, y, 1e-5) << slot;
        EXPECT_FLOAT_EQ(at.z, kBeltTop) << slot;
    }
    // A big parcel's depth leaves no room beside the middle.
    p.tier = 5;
    p.shape = 0;
    // Slot 9 from the loop still applies, so the shift is positive: 0.5 - 0.4025 - 0.03 = 0.0675,
    // below the cap of 0.14.
    EXPECT_NEAR(parcel_position(p, b).y, std::clamp(0.5f - 0.805f / 2 - 0.03f, 0.0f, 0.14f), 1e-5);
    p.state = ParcelState::Falling;
    p.fall_height = 0.5f;
    // The fall height counts from the belt's surface: 0.18 + 0.5.
    EXPECT_FLOAT_EQ(parcel_position(p, b).z, 0.68f);
    p.state = ParcelState::Carried;
    // A carried parcel stands where the arm put it; its belt position, still 2, plays no part.
    p.pos_x = -1, p.pos_y = -2, p.z = 0.7f;
    const Vec3 held = parcel_position(p, b);
    EXPECT_EQ(held.x, -1);
    EXPECT_EQ(held.y, -2);
    EXPECT_EQ(held.z, 0.7f);
}

TEST(FactoryBelt, LayoutsForWindowSizes) {
    struct Case {
        float w, h;
        std::uint64_t rows;
        float length;
        bool roomy;
    };
    const Case cases[] = {
        {320, 240, 3, 5, true},
        {900, 600, 5, 11, true},
        {1600, 1000, 7, 18, true},
        {4000, 2400, 7, 74.5f, true},
    };
    for (const Case& c : cases) {
        const BeltLayout b = belt_layout({0, 0, c.w, c.h});
        EXPECT_EQ(b.rows, c.rows) << c.w;
        EXPECT_FLOAT_EQ(b.row_length, c.length) << c.w;
        EXPECT_EQ(b.roomy, c.roomy) << c.w;
        EXPECT_LE(b.scale, 72) << c.w;
        EXPECT_GT(b.scale, 0) << c.w;
        // One straight piece per row and one turn between neighbouring rows: 3 rows make 5
        // segments.
        EXPECT_EQ(b.segments.size(), 2 * b.rows - 1) << c.w;
        // Each piece starts where the one before ends, and the belt ends on the far side.
        for (std::size_t i = 1; i < b.segments.size(); ++i) {
            // Samples a hair before and exactly at each seam; a gap or a wrong start distance
            // would show as a jump.
            const BeltPoint before = belt_point(b, b.segments[i].start_distance - 1e-3f);
            const BeltPoint after = belt_point(b, b.segments[i].start_distance);
            EXPECT_NEAR(before.x, after.x, 3e-3) << c.w << " " << i;
            EXPECT_NEAR(before.y, after.y, 3e-3) << c.w << " " << i;
        }
        const BeltPoint end = belt_point(b, b.total_length);
        // The row count is odd, so the last row runs forwards and the belt leaves on the right,
        // 0.7 past the row's end.
        EXPECT_NEAR(end.x, b.row_length + 0.7f, 1e-3) << c.w;
        EXPECT_NEAR(end.y, 1.75f * static_cast<float>(b.rows - 1), 1e-3) << c.w;
        // Ties the two ways of naming the landing place together: the arm lets go at (kDropX,
        // kDropY) and the parcel enters the belt at distance kLandAt.
        const BeltPoint drop = belt_point(b, kLandAt);
        EXPECT_NEAR(drop.x, kDropX, 1e-5);
        EXPECT_NEAR(drop.y, kDropY, 1e-5);
        // The scene's projected extent stays inside the area.
        EXPECT_GE(b.origin_x, b.area_x) << c.w;
    }
    // Widening steps the length by halves and switches rows at 6.3 and 9.45.
    std::uint64_t rows = 3;
    // The height is generous, so the width alone drives the choice; a row count that dropped back
    // while widening would make the belt flicker during a resize.
    for (float w = 300; w < 5000; w += 7) {
        const BeltLayout b = belt_layout({0, 0, w, 3000});
        EXPECT_EQ(b.row_length * 2, std::floor(b.row_length * 2)) << w;
        EXPECT_GE(b.rows, rows) << w;
        rows = b.rows;
        if (b.rows == 7) {
            EXPECT_GE(b.row_length, 9.45f - 1e-4f) << w;
        } else if (b.rows == 5) {
            EXPECT_GE(b.row_length, 6.3f - 1e-4f) << w;
        }
        EXPECT_LE(b.scale, 72) << w;
    }
    EXPECT_EQ(rows, 7u);
    for (float h = 100; h < 20000; h *= 1.3f)
        for (float w : {100.0f, 700.0f, 3000.0f, 20000.0f}) EXPECT_LE(belt_layout({0, 0, w, h}).scale, 72) << w << " x " << h;
    // Room begins at exactly 200 x 140 after the margins; the share and insets take their part.
    EXPECT_TRUE(belt_layout({0, 0, 256, 196}).roomy);
    // The margins take 56 from each side: 256 x 196 leaves exactly 200 x 140, and a tenth less is
    // already too small.
    EXPECT_FALSE(belt_layout({0, 0, 255.9f, 196}).roomy);
    EXPECT_FALSE(belt_layout({0, 0, 256, 195.9f}).roomy);
    // 512 × 0.49 is 250.88, and less the margins 194.88, under 200.
    EXPECT_FALSE(belt_layout({0, 0, 512, 196, 0.51f}).roomy);
    // 296 - 60 - 41 - 56 = 139, one short of the height needed.
    EXPECT_FALSE(belt_layout({0, 0, 256, 296, 0, 60, 41}).roomy);
    // The share comes off the right, so x moves by the margin of 28 alone, while y moves by the
    // top inset of 40 as well.
    const BeltLayout inset = belt_layout({10, 20, 900, 600, 0.25f, 40, 30});
    EXPECT_FLOAT_EQ(inset.area_x, 38);
    EXPECT_FLOAT_EQ(inset.area_y, 88);
    EXPECT_FLOAT_EQ(inset.area_w, 900 * 0.75f - 56);
    EXPECT_FLOAT_EQ(inset.area_h, 600 - 70 - 56);
    // Nothing usable still gives the small belt, all finite.
    const SceneBounds broken[] = {{0, 0, 0, 0}, {kNaN, kNaN, kNaN, kNaN}, {0, 0, kInf, kInf}, {0, 0, -50, -50}, {0, 0, 900, 600, kNaN}};
    // In the last case the share alone is NaN, on an otherwise good window.
    for (const SceneBounds& s : broken) {
        const BeltLayout b = belt_layout(s);
        EXPECT_EQ(b.rows, 3u);
        EXPECT_EQ(b.row_length, 5);
        EXPECT_FALSE(b.roomy);
        EXPECT_TRUE(std::isfinite(b.scale) && b.scale > 0);
        EXPECT_TRUE(std::isfinite(b.origin_x) && std::isfinite(b.origin_y) && std::isfinite(b.total_length));
    }
}

// Halves round away from zero. The limits matter because converting an out-of-range float to an
// integer is undefined in C++.
TEST(FactoryBelt, KeysRoundAndSaturate) {
    const std::pair<float, std::int32_t> cases[] = {{0, 0},        {2.5f, 3},    {-2.5f, -3},          {2.49f, 2},
                                                    {kNaN, 0},     {kInf, INT32_MAX}, {-kInf, INT32_MIN}, {3e9f, INT32_MAX},
                                                    {-3e9f, INT32_MIN}};
    for (const auto& [v, k] : cases) EXPECT_EQ(key_of(v), k) << v;
}

// A frame source for `update`: tool and output events with growing ids.
struct Frames {
    // One event is kept and changed in place, as a caller of `update` would do each frame. The
    // counters add up what single steps report, so tests can ask for totals afterwards.
    Factory f;
    FactoryEvent e;
    std::uint64_t lands = 0, deliveries = 0;
    bool animating = false;

    FactoryStep step(float dt = kDt) {
        const FactoryStep s = update(f, dt, e);
        lands += s.landed ? 1 : 0;
        deliveries += s.delivered;
        animating = s.animating;
        return s;
    }
    // Plays the event's first frame before returning, so the parcel already exists and any fall
    // has taken one step. The growing revision tells `update` that the log goes on; a smaller one
    // means a new log.
    void tool(std::string_view name = "Read", std::string_view target = "/a", float progress = 0) {
        e.event_id += 1;
        e.kind = FactoryEventKind::Tool;
        e.tool = name, e.target = target;
        e.progress = progress;
        e.seconds = 0;
        e.revision += 1;
        step();
    }
    // Leaves the progress and the revision as they were.
    void output(std::uint64_t think, std::uint64_t out) {
        e.event_id += 1;
        e.kind = FactoryEventKind::Output;
        e.think_tokens = think, e.out_tokens = out;
        e.seconds = 0;
        step();
    }
    // Runs the current event to its end over `frames` frames.
    void play(int frames) {
        // Taken before the loop, which overwrites e.progress. From 0 over 40 frames each step adds
        // 1/40, and the min keeps rounding from passing 1.
        const float from = e.progress;
        for (int i = 1; i <= frames; ++i) {
            e.progress = std::min(from + (1 - from) * static_cast<float>(i) / static_cast<float>(frames), 1.0f);
            e.seconds += kDt;
            step();
        }
    }
    // Ages the event without moving its progress.
    void idle(int frames) {
        for (int i = 0; i < frames; ++i) {
            e.seconds += kDt;
            step();
        }
    }
    // Looks parcels up by id, since their index shifts when earlier ones leave. A missing id is
    // reported but doesn't stop the test, and the fallback needs at least one parcel.
    Parcel& parcel(std::uint64_t id) {
        for (Parcel& p : f.parcels)
            if (p.id == id) return p;
        ADD_FAILURE() << "no parcel " << id;
        return f.parcels.front();
    }
};

TEST(FactoryUpdate, AToolEventAtItsEndDropsAtOnce) {
    Frames t;
    // Progress 1 on the first frame skips the whole arm move, so the parcel has to appear and be
    // let go in a single update.
    t.tool("Read", "/a", 1);
    ASSERT_EQ(t.f.parcels.size(), 1u);
    const Parcel& p = t.f.parcels[0];
    const float h = parcel_size(p.tier, p.shape).h;
    EXPECT_EQ(p.state, ParcelState::Falling);
    // Let go at travel height; the same frame's fall already took its first step.
    const float from = std::max(kTravelZ - h - kBeltTop, 0.0f);
    // The speed changes before the position: -30 × 1/60 = -0.5, and 1/60 of that lowers the parcel
    // by 0.0083 in its first frame.
    EXPECT_NEAR(p.fall_height, from + kDt * (-30 * kDt), 1e-5);
    EXPECT_FLOAT_EQ(t.f.arm_tip.x, kDropX);
    EXPECT_FLOAT_EQ(t.f.arm_tip.z, kTravelZ);
    EXPECT_FALSE(t.f.arm_parcel);
    // It lands within a few frames with one cue.
    t.idle(30);
    EXPECT_EQ(t.f.parcels[0].state, ParcelState::OnBelt);
    EXPECT_EQ(t.lands, 1u);
    EXPECT_GE(t.f.parcels[0].bump, 0.3f);
    EXPECT_LE(t.f.parcels[0].bump, 1.0f);
}

TEST(FactoryUpdate, GrabCarryAndDropFollowTheProgress) {
    Frames t;
    t.tool();
    const std::uint64_t id = t.f.parcels[0].id;
    EXPECT_EQ(t.parcel(id).state, ParcelState::Waiting);
    EXPECT_FLOAT_EQ(t.parcel(id).z, 0.14f);
    // The state changes exactly at 0.32, where the grip closes, and at 0.9, where arm_pose begins
    // to open it. The squeeze at 0.16 comes before the lift and leaves the parcel waiting.
    const std::pair<float, ParcelState> steps[] = {{0.1f, ParcelState::Waiting},  {0.16f, ParcelState::Waiting},
                                                   {0.31f, ParcelState::Waiting}, {0.32f, ParcelState::Carried},
                                                   {0.6f, ParcelState::Carried},  {0.89f, ParcelState::Carried},
                                                   {0.9f, ParcelState::Falling}};
    for (const auto& [progress, state] : steps) {
        t.e.progress = progress;
        t.step();
        EXPECT_EQ(t.parcel(id).state, state) << progress;
        if (progress == 0.16f) {
            EXPECT_TRUE(t.parcel(id).grabbed);
            EXPECT_FLOAT_EQ(t.parcel(id).bump, -0.5f);
            EXPECT_FLOAT_EQ(t.parcel(id).bump_at, t.f.clock);
        }
        if (state == ParcelState::Carried) {
            EXPECT_FLOAT_EQ(t.parcel(id).pos_x, t.f.arm_tip.x);
            // The parcel hangs below the tip by its own height, so its base is what z stores.
            EXPECT_FLOAT_EQ(t.parcel(id).z, t.f.arm_tip.z - t.f.arm_parcel_h);
        }
    }
    EXPECT_FALSE(t.f.arm_parcel);
    EXPECT_TRUE(t.animating);
}

TEST(FactoryUpdate, ANewToolEventInterruptsTheCarry) {
    Frames t;
    t.tool("Read", "/a");
    // In the middle of the swing, so the parcel hangs in the air when the next call comes.
    t.e.progress = 0.6f;
    t.step();
    const Vec3 hanging = t.f.arm_tip;
    const float z = t.f.parcels[0].z;
    t.tool("Edit", "/b");
    ASSERT_EQ(t.f.parcels.size(), 2u);
    EXPECT_EQ(t.f.parcels[0].state, ParcelState::Falling);
    // It falls from where it hung, less the first frame's 0.0083; nothing carries it on to the
    // drop point's height.
    EXPECT_NEAR(t.f.parcels[0].fall_height, z - kBeltTop + kDt * (-30 * kDt), 1e-5);
    EXPECT_EQ(t.f.arm_parcel, t.f.parcels[1].id);
    // The next move starts from where the arm was, not from rest.
    EXPECT_FLOAT_EQ(t.f.arm_from.x, hanging.x);
    EXPECT_FLOAT_EQ(t.f.arm_from.y, hanging.y);
    // The new move is at progress 0, so a tip anywhere else would be a visible jump.
    EXPECT_FLOAT_EQ(t.f.arm_tip.x, hanging.x);
}

TEST(FactoryUpdate, OutputDuringACarryDropsAndGrowsTheNewest) {
    Frames t;
    t.tool();
    t.e.progress = 0.5f;
    t.step();
    // An output event has no arm move, so `update` finishes the carry at once and puts the arm
    // back at rest with an empty grip.
    t.output(100, 300);
    const Parcel& p = t.f.parcels[0];
    EXPECT_EQ(p.state, ParcelState::Falling);
    EXPECT_FALSE(t.f.arm_parcel);
    EXPECT_FLOAT_EQ(t.f.arm_tip.x, kDropX);
    EXPECT_FLOAT_EQ(t.f.arm_tip.y, kDropY);
    EXPECT_FLOAT_EQ(t.f.arm_tip.z, kTravelZ);
    EXPECT_FLOAT_EQ(t.f.arm_grip, 0.5f);
    EXPECT_EQ(t.f.arm_carry, 0);
    // The dropped parcel is the newest not arrived: it takes the tokens and grows a tier.
    EXPECT_EQ(p.tokens, 400u);
    // 400 tokens lie between 312 and 811, hence tier 2 straight from tier 0, whose factor 0.38 is
    // where the growth starts.
    EXPECT_EQ(p.tier, 2u);
    EXPECT_FLOAT_EQ(p.grown_from, 0.38f);
    EXPECT_FLOAT_EQ(p.grown_at, t.f.clock);
    EXPECT_FLOAT_EQ(p.grow_kick, 0.08f);
    t.output(0, 5);
    // 405 tokens stay within tier 2, so the parcel gets the smaller kick.
    EXPECT_FLOAT_EQ(t.f.parcels[0].grow_kick, 0.032f);
    EXPECT_EQ(t.f.newest_parcel, p.id);
}

// Tokens that arrive before any parcel exists are held and go to the next one made, once: the
// store is empty afterwards.
TEST(FactoryUpdate, TokensWithoutAParcelWaitForTheNext) {
    Frames t;
    t.output(50, 100);
    EXPECT_EQ(t.f.pending_tokens, 150u);
    t.tool();
    EXPECT_EQ(t.f.pending_tokens, 0u);
    EXPECT_EQ(t.f.parcels[0].tokens, 150u);
    EXPECT_EQ(t.f.parcels[0].tier, 1u);
    // Equal to its own tier's factor, so it is born at full size and has no growth to play.
    EXPECT_FLOAT_EQ(t.f.parcels[0].grown_from, size_factor(1));
}

TEST(FactoryUpdate, ReducedMotionSkipsTheArmAndEffects) {
    Frames t;
    t.f.reduced_motion = true;
    t.f.belt = belt_layout({0, 0, 320, 240});
    // Even at progress 0 the parcel goes straight to its landing place; the arm takes no part.
    t.tool("Read", "/a", 0);
    ASSERT_EQ(t.f.parcels.size(), 1u);
    EXPECT_EQ(t.f.parcels[0].state, ParcelState::OnBelt);
    EXPECT_FLOAT_EQ(t.f.parcels[0].belt_pos, kLandAt);
    EXPECT_FALSE(t.f.arm_parcel);
    EXPECT_FLOAT_EQ(t.f.arm_tip.z, kTravelZ);
    t.tool("Edit", "/b", 0);
    // The one ahead made room at once, and the belt never runs.
    EXPECT_GT(t.f.parcels[0].belt_pos, kLandAt);
    EXPECT_FLOAT_EQ(t.f.parcels[1].belt_pos, kLandAt);
    // Two seconds without events: nothing may start moving on its own.
    t.idle(120);
    EXPECT_EQ(t.f.belt_speed, 0);
    EXPECT_FALSE(t.f.belt_running);
    EXPECT_FALSE(t.animating);
    // A full belt pushes the oldest out: delivered in the frame it arrives, with its cue only.
    for (int i = 0; i < 80; ++i) t.tool("Bash", std::to_string(i), 0);
    // The limit counts parcels still under way; here even arrived ones must not pile up, since the
    // layout exists and they are delivered at once.
    EXPECT_LE(t.f.parcels.size(), kMaxUnderWay);
    EXPECT_GT(t.deliveries, 0u);
    EXPECT_TRUE(t.f.sparks.empty() && t.f.ripples.empty() && t.f.glows.empty());
    EXPECT_FALSE(t.f.shake);
    // Nothing in this test empties the requests, so they match the deliveries one for one.
    EXPECT_EQ(t.f.burst_requests.size(), t.deliveries);
    for (const BurstRequest& r : t.f.burst_requests) EXPECT_TRUE(r.reduced);
    EXPECT_FALSE(t.animating);
}

TEST(FactoryUpdate, TheSeventyThirdParcelPushesTheOldestOut) {
    Frames t;
    t.f.reduced_motion = true;  // no belt yet: 60 long, arrivals held
    // Fills the belt to its limit exactly, which may not push anything out yet.
    for (int i = 0; i < 72; ++i) t.tool("Bash", std::to_string(i), 0);
    EXPECT_TRUE(std::ranges::none_of(t.f.parcels, [](const Parcel& p) { return p.state == ParcelState::Arrived; }));
    t.tool("Bash", "last", 0);
    ASSERT_EQ(t.f.parcels.size(), 73u);
    EXPECT_EQ(t.f.parcels[0].state, ParcelState::Arrived);
    // Being pushed out changes the state but not the position, so the parcel doesn't jump to the
    // belt's end.
    EXPECT_LT(t.f.parcels[0].belt_pos, 60);  // where it stood
    EXPECT_EQ(t.f.parcels[1].state, ParcelState::OnBelt);
    // Held without a layout, released by the first one.
    t.idle(30);
    EXPECT_EQ(t.f.parcels.size(), 73u);
    EXPECT_EQ(t.deliveries, 0u);
    t.f.belt = belt_layout({0, 0, 4000, 2400});
    t.idle(1);
    // One frame is enough, because the parcel has already waited out its arrival while held.
    EXPECT_EQ(t.deliveries, 1u);
    EXPECT_EQ(t.f.parcels.size(), 72u);
}

TEST(FactoryUpdate, WithoutALayoutTheBeltIsSixtyLong) {
    Frames t;
    t.e.pulse = 0.5f;  // activity keeps the belt running
    t.tool("Read", "/a", 1);
    // Forty seconds, enough to travel the 60 units and come to a stop there.
    t.idle(60 * 40);
    ASSERT_EQ(t.f.parcels.size(), 1u);
    EXPECT_EQ(t.f.parcels[0].state, ParcelState::Arrived);
    EXPECT_FLOAT_EQ(t.f.parcels[0].belt_pos, 60);
    EXPECT_EQ(t.deliveries, 0u);
    t.f.belt = belt_layout({0, 0, 900, 600});
    t.idle(1);
    // Delivered with its sparks, ripple, glow and burst request.
    EXPECT_EQ(t.deliveries, 1u);
    EXPECT_TRUE(t.f.parcels.empty());
    // 6 sparks plus 2 per tier, and this parcel is tier 0.
    EXPECT_EQ(t.f.sparks.size(), 6u);
    EXPECT_EQ(t.f.ripples.size(), 1u);
    EXPECT_EQ(t.f.glows.size(), 1u);
    EXPECT_FALSE(t.f.shake);
    ASSERT_EQ(t.f.burst_requests.size(), 1u);
    EXPECT_FALSE(t.f.burst_requests[0].reduced);
    // The effects burn out: glows first, then ripples, then sparks; then the game rests.
    t.idle(14);
    EXPECT_TRUE(t.f.glows.empty());
    EXPECT_EQ(t.f.ripples.size(), 1u);
    t.idle(8);
    EXPECT_TRUE(t.f.ripples.empty());
    EXPECT_FALSE(t.f.sparks.empty());
    t.idle(60);
    EXPECT_TRUE(t.f.sparks.empty());
    t.e.pulse = 0;
    t.idle(60);
    EXPECT_TRUE(t.animating);  // the belt still slows down
    t.idle(90);
    // Exactly 0, not merely small: the speed must snap to rest, or the game would ask for frames
    // without end.
    EXPECT_EQ(t.f.belt_speed, 0);
    EXPECT_FALSE(t.animating);
}

TEST(FactoryUpdate, BigDeliveriesShakeAndSparkMore) {
    for (std::uint64_t tier : {0u, 2u, 3u, 5u}) {
        Frames t;
        t.e.pulse = 0.5f;
        t.f.belt = belt_layout({0, 0, 320, 240});
        t.tool("Read", "/a", 1);
        // Set by hand, without tokens, so nothing but the delivery depends on the tier.
        t.f.parcels[0].tier = tier;
        t.idle(60 * 20);
        // Clears what came earlier, so the count below is the delivery's own: 6, 10, 12 and 16
        // sparks.
        t.f.sparks.clear();
        // Step to the delivery.
        for (int i = 0; i < 600 && t.deliveries == 0; ++i) t.idle(1);
        ASSERT_EQ(t.deliveries, 1u) << tier;
        EXPECT_EQ(t.f.sparks.size(), 6 + 2 * tier) << tier;
        EXPECT_EQ(t.f.shake.has_value(), tier > 2) << tier;
        if (tier > 2) {
            // The shake outlives 15 frames, a quarter of a second, and is over by 18.
            t.idle(15);
            EXPECT_TRUE(t.f.shake) << tier;
            t.idle(3);
            EXPECT_FALSE(t.f.shake) << tier;
        }
    }
}

TEST(FactoryUpdate, LandingsOfOldEventsAreSilent) {
    Frames t;
    t.tool("Read", "/a", 1);
    // Stepping without idle() keeps the age at 1.5 seconds through the whole fall. The parcel
    // still lands; just the cue is left out.
    t.e.seconds = 1.5f;
    for (int i = 0; i < 30; ++i) t.step();
    EXPECT_EQ(t.f.parcels[0].state, ParcelState::OnBelt);
    EXPECT_EQ(t.lands, 0u);
}

TEST(FactoryUpdate, ANewLogRestartsButIdsGoOn) {
    Frames t;
    t.f.belt = belt_layout({0, 0, 320, 240});
    // Gives the game pending tokens and, with the two calls after it, a parcel on its way and one
    // at the arm, so the restart has something to clear.
    t.output(10, 10);
    t.tool("Read", "/a", 0.5f);
    t.tool("Edit", "/b", 0.2f);
    // Moves the generator off its seed, so its return to the seed below can be told from never
    // having run.
    t.f.rng.next();
    ASSERT_EQ(t.f.next_parcel_id, 3u);
    const float clock = t.f.clock;
    ASSERT_GT(t.f.belt_speed, 0.05f);  // the belt runs for the two parcels: the restart must stop it
    // A revision below the last one seen marks the new log. The kind is cleared as well, so this
    // frame makes no parcel of its own.
    t.e.revision = 0;
    t.e.kind = FactoryEventKind::None;
    t.step();
    EXPECT_TRUE(t.f.parcels.empty());
    EXPECT_FALSE(t.f.arm_parcel);
    EXPECT_FALSE(t.f.newest_parcel);
    EXPECT_EQ(t.f.rng.state, GameRng::kSeed);
    EXPECT_EQ(t.f.belt_speed, 0);
    EXPECT_EQ(t.f.belt_backlog, 0);
    EXPECT_FALSE(t.f.belt_running);
    EXPECT_FLOAT_EQ(t.f.arm_tip.x, kDropX);
    EXPECT_FLOAT_EQ(t.f.arm_grip, 0.5f);
    EXPECT_GT(t.f.clock, clock);
    // The layout belongs to the window and not to the log, so it survives, as the clock does.
    EXPECT_TRUE(t.f.belt);
    EXPECT_EQ(t.f.seen_revision, 0u);
    t.tool("Grep", "x", 0);
    // Ids continue after 1 and 2, so an id remembered from the old log can't match a new parcel.
    EXPECT_EQ(t.f.parcels.at(0).id, 3u);
}

TEST(FactoryUpdate, AClockOfWeeksPlaysAsTheFirstDay) {
    // Frames from each call to its delivery, then to rest; a clock crossing its rebase mid-flight
    // may move an arrival by one frame.
    const auto play = [](float start) {
        // Plays four calls and returns five frame counts: one to each delivery and one until the
        // game rests.
        Frames t;
        t.f.clock = start;
        t.f.belt = belt_layout({0, 0, 320, 240});
        t.e.pulse = 0.5f;  // the music keeps the belt running
        std::vector<int> frames;
        for (std::uint64_t call = 1; call <= 4; ++call) {
            t.tool(call % 2 ? "Read" : "Edit", "/f", 0);
            t.play(40);
            int n = 0;
            // The bound ends the loop if a stuck clock keeps the parcel from arriving; the
            // delivery count below then fails.
            for (; n < 3000 && t.deliveries < call; ++n) t.idle(1);
            frames.push_back(n);
        }
        t.e.pulse = 0;
        int rest = 0;
        for (; rest < 2000 && t.animating; ++rest) t.idle(1);
        frames.push_back(rest);
        EXPECT_EQ(t.deliveries, 4u) << start;
        EXPECT_EQ(t.lands, 4u) << start;
        EXPECT_TRUE(t.f.parcels.empty()) << start;
        // Even a start at 1,814,400 has to come back to small numbers. Floats there are 0.125
        // apart, so adding 1/60 would change nothing and every timer would stand still.
        EXPECT_LT(t.f.clock, 600.0f) << start;
        return frames;
    };
    const std::vector<int> first_day = play(0);
    // Shows that the reference run really came to rest and didn't just use up its 2000 frames.
    ASSERT_LT(first_day.back(), 2000);
    for (const float start : {255.9f, 600'000.0f, 1'814'400.0f /* three weeks */}) {
        const std::vector<int> later = play(start);
        ASSERT_EQ(later.size(), first_day.size());
        for (std::size_t i = 0; i < later.size(); ++i) EXPECT_NEAR(later[i], first_day[i], 1) << start << " step " << i;
    }
}

TEST(FactoryUpdate, TenThousandCallsStayBounded) {
    Frames t;
    t.f.belt = belt_layout({0, 0, 900, 600});
    std::size_t most_parcels = 0, most_sparks = 0, most_ripples = 0, most_glows = 0;
    for (int i = 0; i < 10'000; ++i) {
        // A long queue and full pulse on every frame keep the belt under the greatest load.
        t.e.queue_len = 40;
        t.e.pulse = 1;
        t.tool(i % 2 ? "Read" : "Edit", "/f", 1);
        if (i % 3 == 0) t.output(0, 700);
        // The paint takes the bursts each frame.
        t.f.burst_requests.clear();
        // Arrived parcels don't count towards the limit, because they leave by a timer of their
        // own.
        const auto under_way = std::ranges::count_if(t.f.parcels, [](const Parcel& p) { return p.state != ParcelState::Arrived; });
        ASSERT_LE(static_cast<std::size_t>(under_way), kMaxUnderWay) << i;
        most_parcels = std::max(most_parcels, t.f.parcels.size());
        most_sparks = std::max(most_sparks, t.f.sparks.size());
        most_ripples = std::max(most_ripples, t.f.ripples.size());
        most_glows = std::max(most_glows, t.f.glows.size());
    }
    // Arrivals wait 0.14 s (9 frames) before they go; effects live under a second.
    EXPECT_LE(most_parcels, kMaxUnderWay + 10 * 2);
    EXPECT_LE(most_ripples, 2u * 22);
    EXPECT_LE(most_glows, 2u * 14);
    EXPECT_LE(most_sparks, 2u * 43 * 16);
    EXPECT_GT(t.deliveries, 9000u);
    // Every call made exactly one parcel, with ids from 1, however many were pushed out.
    EXPECT_EQ(t.f.next_parcel_id, 10'001u);
}

}  // namespace
}  // namespace world::games
