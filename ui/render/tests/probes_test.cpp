// Pixel probes where the exact value is known, and the renderer's reuse of uploads and tiles.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <algorithm>

#include "ui/render/simple_text.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace ui {
namespace {

using test::offscreen;
using test::pixel;

constexpr Rgba kWhite{1, 1, 1, 1};

Pixmap render(const Scene& scene, Size size, float scale = 1) {
    auto px = offscreen().render(scene, size, scale, kWhite);
    EXPECT_TRUE(px) << px.error().to_string();
    return px ? std::move(*px) : Pixmap{};
}

TEST(Probes, SolidQuadCentreHasItsColourAtEveryScale) {
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        Scene scene;
        scene.insert(Quad{Bounds{{10, 10}, {40, 30}}, Corners::all(6), Fill(rgb(0x3a81d7)), {}, {}, 1});
        scene.finish();
        const Pixmap px = render(scene, {64, 64}, scale);
        const auto c = pixel(px, static_cast<int>(30 * scale), static_cast<int>(25 * scale));
        EXPECT_EQ(c.r, 0x3a) << scale;
        EXPECT_EQ(c.g, 0x81) << scale;
        EXPECT_EQ(c.b, 0xd7) << scale;
        const auto outside = pixel(px, static_cast<int>(5 * scale), static_cast<int>(5 * scale));
        EXPECT_EQ(outside.g, 255) << scale;
        // The rounded corner leaves its very corner pixel unpainted.
        const auto corner = pixel(px, static_cast<int>(10 * scale), static_cast<int>(10 * scale));
        EXPECT_GT(corner.g, 200) << scale;
    }
}

TEST(Probes, TouchingBoxesAtFractionalEdgesLeaveNoSeam) {
    for (float scale : {1.0f, 1.25f}) {
        Scene scene;
        // Ten strips of one translucent colour, as the edge fades stack them.
        for (int i = 0; i < 10; ++i)
            scene.insert(Quad{Bounds{{0, 2.4f * i}, {20, 2.4f}}, {}, Fill(rgba(0x00000080)), {}, {}, 1});
        scene.finish();
        const Pixmap px = render(scene, {20, 24}, scale);
        const int want = pixel(px, 10, 1).g;
        for (int y = 0; y < static_cast<int>(24 * scale); ++y) ASSERT_NEAR(pixel(px, 10, y).g, want, 1) << scale << " row " << y;
    }
}

TEST(Probes, BorderPaintsOverTheFillInsideTheBox) {
    Scene scene;
    Quad q{Bounds{{8, 8}, {48, 48}}, {}, Fill(rgb(0xffffff)), Edges{2, 4, 6, 8}, rgb(0xdc2627), 1};
    scene.insert(q);
    scene.finish();
    const Pixmap px = render(scene, {64, 64});
    // Inside each border band: red; inside the content box: white.
    for (auto [x, y] : {std::pair{30, 9}, {53, 30}, {30, 52}, {12, 30}}) {
        const auto c = pixel(px, x, y);
        EXPECT_EQ(c.r, 0xdc) << x << "," << y;
        EXPECT_EQ(c.g, 0x26) << x << "," << y;
    }
    EXPECT_EQ(pixel(px, 30, 30).g, 255);
    EXPECT_EQ(pixel(px, 30, 11).g, 255);  // the top border is 2 px: rows 8 and 9
}

// The blurred coverage of a sharp box: the Gaussian (sigma = blur / 2) integrated over it.
double box_blur(double x, double y, double l, double t, double r, double b, double sigma) {
    const double k = 1.0 / (sigma * std::sqrt(2.0));
    const double ix = 0.5 * (std::erf((x - l) * k) - std::erf((x - r) * k));
    const double iy = 0.5 * (std::erf((y - t) * k) - std::erf((y - b) * k));
    return ix * iy;
}

TEST(Probes, ShadowFalloffFollowsTheGaussianOfItsBox) {
    Scene scene;
    Shadow s;
    s.bounds = {{50, 40}, {40, 40}};
    s.color = rgba(0x000000ff);
    s.blur = 20;
    s.offset = {4, 6};
    s.spread = 2;
    scene.insert(s);
    scene.finish();
    const Pixmap px = render(scene, {140, 130});
    // The shape: the box moved by the offset and grown by the spread.
    const double l = 52, t = 44, r = 96, b = 88, sigma = 10;
    for (int x = 20; x <= 110; x += 6)
        for (int y : {30, 66, 100}) {
            const double alpha = box_blur(x + 0.5, y + 0.5, l, t, r, b, sigma);
            const double expected = 255.0 * (1 - alpha);
            EXPECT_NEAR(pixel(px, x, y).g, expected, 1.6) << x << "," << y;
        }
}

TEST(Probes, InsetShadowDarkensOnlyInsideTheBox) {
    Scene scene;
    Shadow s;
    s.bounds = {{20, 20}, {60, 60}};
    s.color = rgba(0x000000ff);
    s.blur = 8;
    s.inset = true;
    s.offset = {0, 0};
    s.spread = 4;
    scene.insert(s);
    scene.finish();
    const Pixmap px = render(scene, {100, 100});
    EXPECT_EQ(pixel(px, 10, 50).g, 255);  // outside the box
    EXPECT_LT(pixel(px, 21, 50).g, 90);   // at the inner edge: dark
    EXPECT_EQ(pixel(px, 50, 50).g, 255);  // the middle stays clear
    // Against the formula: one minus the blurred coverage of the inset shape.
    for (int x = 22; x < 50; x += 3) {
        const double alpha = 1 - box_blur(x + 0.5, 50.5, 24, 24, 76, 76, 4);
        EXPECT_NEAR(pixel(px, x, 50).g, 255 * (1 - alpha), 1.6) << x;
    }
}

// The shader's blurred rounded box, in doubles: the Gaussian sampled eight times across three
// sigmas vertically, each sample's row of the rounded shape integrated horizontally.
double rounded_blur(double x, double y, double l, double t, double r, double b, double radius, double sigma) {
    const double hx = (r - l) / 2, hy = (b - t) / 2, dx = x - (l + r) / 2, dy = y - (t + b) / 2;
    const double k = 1.0 / (sigma * std::sqrt(2.0));
    const double c = std::min(radius, std::min(hx, hy));
    const double low = dy - hy, high = dy + hy;
    const double start = std::clamp(-3 * sigma, low, high), end = std::clamp(3 * sigma, low, high);
    const double step = (end - start) / 8;
    double alpha = 0;
    for (int i = 0; i < 8; ++i) {
        const double s = start + step * (i + 0.5);
        const double delta = std::min(hy - c - std::abs(dy - s), 0.0);
        const double curved = hx - c + std::sqrt(std::max(0.0, c * c - delta * delta));
        const double along = 0.5 * (std::erf((dx + curved) * k) - std::erf((dx - curved) * k));
        alpha += along * std::exp(-s * s / (2 * sigma * sigma)) / (std::sqrt(2 * std::numbers::pi) * sigma) * step;
    }
    return alpha;
}

double rounded_coverage(double x, double y, double l, double t, double r, double b, double radius) {
    const double hx = (r - l) / 2, hy = (b - t) / 2, c = std::min(radius, std::min(hx, hy));
    const double qx = std::abs(x - (l + r) / 2) - hx + c, qy = std::abs(y - (t + b) / 2) - hy + c;
    const double sdf = std::min(std::max(qx, qy), 0.0) + std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) - c;
    return std::clamp(0.5 - sdf, 0.0, 1.0);
}

Shadow black_shadow(Bounds b, Corners r, float blur, float spread, Point offset, bool inset) {
    Shadow s;
    s.bounds = b, s.radii = r, s.color = rgba(0x000000ff), s.blur = blur, s.spread = spread, s.offset = offset, s.inset = inset;
    return s;
}

// Every pixel where `alpha` gives the shadow's coverage (in device pixels, at the pixel's centre)
// is white darkened by it, within one 8-bit step; the first one off is told.
void expect_every_pixel(const Pixmap& px, float scale, const std::function<std::optional<double>(double, double)>& alpha) {
    int checked = 0;
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x) {
            const std::optional<double> a = alpha(x + 0.5, y + 0.5);
            if (!a) continue;
            const int d = std::abs(int(pixel(px, x, y).g) - static_cast<int>(std::lround(255 * (1 - *a))));
            ++checked;
            if (d > 1) {
                ADD_FAILURE() << "pixel " << x << "," << y << " at scale " << scale << " is off by " << d;
                return;
            }
        }
    EXPECT_GT(checked, 0);
}

TEST(Probes, RoundedShadowDrawnInPiecesMatchesItsSampledFormulaOnEveryPixel) {
    // A rounded shadow's middle rows take a cheaper formula than its top and bottom rows; the
    // seams between them, and the band's own rows, must keep the one formula's values.
    for (float scale : {1.0f, 1.5f}) {
        Scene scene;
        scene.insert(black_shadow({{30, 24}, {60, 90}}, Corners::all(12), 16, 0, {0, 4}, false));
        scene.insert(black_shadow({{20, 150}, {80, 70}}, Corners::all(10), 10, 2, {}, true));
        // Without blur: the shape's own edge.
        scene.insert(black_shadow({{112, 20}, {20, 60}}, Corners::all(6), 0, 0, {0, 1}, true));
        scene.finish();
        const double s = scale;
        expect_every_pixel(render(scene, {140, 240}, scale), scale, [s](double cx, double cy) -> std::optional<double> {
            if (cy < 140 * s && cx < 110 * s) return rounded_blur(cx, cy, 30 * s, 28 * s, 90 * s, 118 * s, 12 * s, 8 * s);
            if (cy >= 140 * s && cx < 110 * s)
                return rounded_coverage(cx, cy, 20 * s, 150 * s, 100 * s, 220 * s, 10 * s) *
                       (1 - rounded_blur(cx, cy, 22 * s, 152 * s, 98 * s, 218 * s, 8 * s, 5 * s));
            if (cx >= 110 * s && cy < 100 * s)
                return rounded_coverage(cx, cy, 112 * s, 20 * s, 132 * s, 80 * s, 6 * s) *
                       (1 - rounded_coverage(cx, cy, 112 * s, 21 * s, 132 * s, 81 * s, 6 * s));
            return std::nullopt;
        });
    }
}

// An inset shadow shows only near its box's edges, and only the ring round its clear middle is
// drawn: every pixel, the middle's and the seams between the pieces', keeps the one formula's value.
TEST(Probes, AnInsetShadowDrawnRoundItsClearMiddleMatchesItsFormulaOnEveryPixel) {
    for (float scale : {1.0f, 1.5f}) {
        Scene scene;
        // Rounded, without blur: a line along the box's lower edge; square and blurred.
        scene.insert(black_shadow({{10, 10}, {120, 100}}, Corners::all(8), 0, 0, {0, -1}, true));
        scene.insert(black_shadow({{150, 10}, {110, 100}}, {}, 6, 2, {2, 0}, true));
        scene.finish();
        const double s = scale;
        expect_every_pixel(render(scene, {270, 120}, scale), scale, [s](double cx, double cy) -> std::optional<double> {
            if (cx < 140 * s)
                return rounded_coverage(cx, cy, 10 * s, 10 * s, 130 * s, 110 * s, 8 * s) *
                       (1 - rounded_coverage(cx, cy, 10 * s, 9 * s, 130 * s, 109 * s, 8 * s));
            const bool inside = cx >= 150 * s && cx < 260 * s && cy >= 10 * s && cy < 110 * s;
            return inside ? 1 - box_blur(cx, cy, 154 * s, 12 * s, 260 * s, 108 * s, 3 * s) : 0.0;
        });
    }
}

TEST(Probes, OklabGradientMatchesTheColourModelAlongItsLine) {
    for (ColorSpace space : {ColorSpace::Oklab, ColorSpace::Srgb}) {
        const LinearGradient g = linear_gradient(90, {rgb(0xff0000), 0}, {rgb(0x0000ff), 1}, space);
        Scene scene;
        scene.insert(Quad{Bounds{{0, 0}, {200, 10}}, {}, Fill(g), {}, {}, 1});
        scene.finish();
        const Pixmap px = render(scene, {200, 10});
        for (int x : {0, 37, 99, 100, 150, 199}) {
            const Rgba want = g.sample((x + 0.5f) / 200.0f);
            const auto got = pixel(px, x, 5);
            EXPECT_NEAR(got.r, want.r * 255, 1.5) << x;
            EXPECT_NEAR(got.g, want.g * 255, 1.5) << x;
            EXPECT_NEAR(got.b, want.b * 255, 1.5) << x;
        }
    }
    // The two spaces really differ at the midpoint: Oklab keeps it from going muddy.
    const Rgba mid_oklab = linear_gradient(90, {rgb(0xff0000), 0}, {rgb(0x0000ff), 1}, ColorSpace::Oklab).sample(0.5f);
    EXPECT_GT(std::abs(mid_oklab.g - 0.0f) + std::abs(mid_oklab.r - 0.5f), 0.05f);
}

TEST(Probes, ParticlesFollowTheReferenceMotionAndFade) {
    Particle p{};
    p.x = 20, p.y = 40, p.vx = 100, p.vy = 0;
    p.life = 1, p.trail = 0.2f, p.width = 6;
    p.red = 0, p.green = 0, p.blue = 1, p.alpha = 1;
    auto batch = ParticleBatch::create({p});
    for (float elapsed : {0.5f, 0.8f}) {
        Scene scene;
        scene.insert(ParticlesPrimitive{batch, {}, elapsed, 1, true});
        scene.finish();
        const Pixmap px = render(scene, {140, 80});
        const auto segs = batch->segments(elapsed, 1);
        ASSERT_EQ(segs.size(), 1u);
        const ParticleSegment& s = segs[0];
        const int mid = static_cast<int>((s.tail.x + s.head.x) / 2);
        EXPECT_NEAR(pixel(px, mid, 40).r, 255 * (1 - s.color.a), 2) << elapsed;
        EXPECT_EQ(pixel(px, static_cast<int>(s.tail.x) - 3, 40).r, 255) << elapsed;
        EXPECT_EQ(pixel(px, static_cast<int>(s.head.x) + 3, 40).r, 255) << elapsed;
        EXPECT_EQ(pixel(px, mid, 40 + 6).r, 255) << elapsed;  // the streak is 6 px wide
    }
    // Before its delay and after its life nothing is drawn.
    for (float elapsed : {-0.1f, 1.01f}) {
        Scene scene;
        scene.insert(ParticlesPrimitive{batch, {}, elapsed, 1, true});
        scene.finish();
        const Pixmap px = render(scene, {140, 80});
        for (int x = 0; x < 140; x += 4) ASSERT_EQ(pixel(px, x, 40).r, 255) << elapsed << " at " << x;
    }
}

TEST(Probes, ContentMaskClipsToItsRoundedBox) {
    Scene scene;
    scene.push_mask({Bounds{{10, 10}, {40, 40}}, Corners::all(20)});
    scene.insert(Quad{Bounds{{0, 0}, {60, 30}}, {}, Fill(rgb(0x000000)), {}, {}, 1});
    // A particle streak and a mesh across the lower half are cut by the same rounded mask.
    Particle streak{};
    streak.x = 0, streak.y = 40, streak.vx = 60, streak.life = 2, streak.trail = 1, streak.width = 4;
    streak.red = 1, streak.alpha = 1;
    scene.insert(ParticlesPrimitive{ParticleBatch::create({streak}), {}, 1, 1, true});
    auto bar = Mesh::create({{0, 46}, {60, 46}, {60, 50}, {0, 50}}, std::vector<Mesh::Color>(4, {0, 0, 1, 1}), {0, 1, 2, 0, 2, 3});
    scene.insert(MeshPrimitive{*bar, {}, 1});
    scene.pop_mask();
    scene.finish();
    const Pixmap px = render(scene, {60, 60});
    EXPECT_EQ(pixel(px, 30, 20).g, 0);    // inside the circle
    EXPECT_EQ(pixel(px, 12, 12).g, 255);  // the box corner lies outside the rounding
    EXPECT_EQ(pixel(px, 5, 20).g, 255);   // outside the mask
    EXPECT_EQ(pixel(px, 30, 40).g, 0);    // the streak inside
    EXPECT_EQ(pixel(px, 30, 40).r, 255);
    EXPECT_EQ(pixel(px, 11, 40).g, 255);  // its part beyond the rounded edge is cut
    EXPECT_EQ(pixel(px, 30, 48).b, 255);  // the mesh inside
    EXPECT_EQ(pixel(px, 30, 48).r, 0);
    EXPECT_EQ(pixel(px, 14, 48).r, 255);  // and cut beyond the rounding
}

TEST(Probes, SquareBoxOnWholePixelsFillsExactlyItsPixelsInsideItsMask) {
    // Square boxes on whole pixels are drawn by a cheaper shader; their edges must land where
    // the full one puts them, inside and outside a square mask, at whole and fractional scales.
    for (float scale : {1.0f, 1.25f, 2.0f}) {
        Scene scene;
        scene.insert(Quad{Bounds{{8, 8}, {24, 16}}, {}, Fill(rgb(0x000000)), {}, {}, 1});
        scene.push_mask({Bounds{{36, 8}, {12, 40}}, {}});
        scene.insert(Quad{Bounds{{32, 12}, {24, 24}}, {}, Fill(rgba(0x00000080)), {}, {}, 1});
        scene.pop_mask();
        scene.finish();
        const Pixmap px = render(scene, {64, 64}, scale);
        auto at = [&](float x, float y) {
            return pixel(px, static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale))).g;
        };
        const float in = 0.5f / scale, out = 0.5f / scale;  // half a device pixel inside, or outside
        EXPECT_EQ(at(8 + in, 8 + in), 0) << scale;
        EXPECT_EQ(at(32 - in, 24 - in), 0) << scale;
        EXPECT_EQ(at(8 - out, 16), 255) << scale;
        EXPECT_EQ(at(32 + out, 16), 255) << scale;
        EXPECT_EQ(at(20, 24 + out), 255) << scale;
        // The translucent box shows only within the mask, at one level throughout.
        const int half = at(42, 20);
        EXPECT_NEAR(half, 127, 1) << scale;
        EXPECT_EQ(at(36 + in, 12 + in), half) << scale;
        EXPECT_EQ(at(48 - in, 36 - in), half) << scale;
        EXPECT_EQ(at(36 - out, 20), 255) << scale;
        EXPECT_EQ(at(48 + out, 20), 255) << scale;
        EXPECT_EQ(at(42, 36 + out), 255) << scale;
    }
}

// A mask whose edges fall between pixels: a box on whole pixels wholly inside it keeps its
// exact edges (the cheaper shader draws it), one crossing an edge is faded by the pixel's share.
TEST(Probes, AMaskBetweenPixelsClipsOnlyTheBoxesItCrosses) {
    Scene scene;
    scene.push_mask({Bounds{{10.4f, 8.6f}, {40, 30}}, {}});
    scene.insert(Quad{Bounds{{12, 12}, {20, 18}}, {}, Fill(rgb(0x000000)), {}, {}, 1});
    scene.insert(Quad{Bounds{{36, 4}, {8, 14}}, {}, Fill(rgb(0x000000)), {}, {}, 1});
    scene.insert(Quad{Bounds{{44, 24}, {10, 6}}, {}, Fill(rgb(0x000000)), {}, {}, 1});
    scene.pop_mask();
    scene.finish();
    const Pixmap px = render(scene, {64, 48});
    auto g = [&](int x, int y) { return static_cast<int>(pixel(px, x, y).g); };
    struct Probe {
        int x, y, level;
    };
    // Pixel centres 0.4 px inside the mask's top (8.6) and right (50.4) edges: 40 % covered.
    for (const Probe p : {Probe{12, 12, 0}, Probe{31, 29, 0}, Probe{11, 20, 255}, Probe{32, 20, 255}, Probe{20, 30, 255},
                          Probe{40, 9, 0}, Probe{40, 8, 153}, Probe{40, 7, 255}, Probe{49, 26, 0}, Probe{50, 26, 153},
                          Probe{51, 26, 255}}) {
        EXPECT_NEAR(g(p.x, p.y), p.level, 1) << p.x << ", " << p.y;
    }
}

TEST(Probes, ABigPathMaskDrawsEveryPixelItCoversAndNoOther) {
    // Too big for the atlas, so drawn in parts; the ring's right and bottom sides fall in the
    // mask's last, partly filled cells.
    for (float scale : {1.0f, 2.0f}) {
        auto ring = std::make_shared<Path>();
        ring->move_to({5, 5}).line_to({322, 5}).line_to({322, 263}).line_to({5, 263}).close();
        ring->move_to({7, 7}).line_to({320, 7}).line_to({320, 261}).line_to({7, 261}).close();
        Scene scene;
        scene.insert(PathPrimitive{ring, rgb(0x000000), false, 1, {}});
        scene.finish();
        offscreen().renderer().invalidate();
        const Pixmap px = render(scene, {330, 270}, scale);
        int wrong = 0;
        for (int y = 0; y < px.height; ++y)
            for (int x = 0; x < px.width; ++x) {
                const float fx = (static_cast<float>(x) + 0.5f) / scale, fy = (static_cast<float>(y) + 0.5f) / scale;
                const bool outer = fx > 5 && fx < 322 && fy > 5 && fy < 263, inner = fx > 7 && fx < 320 && fy > 7 && fy < 261;
                if (pixel(px, x, y).g != (outer && !inner ? 0 : 255) && ++wrong < 5) {
                    ADD_FAILURE() << scale << ": pixel " << x << ", " << y;
                }
            }
        EXPECT_EQ(wrong, 0) << scale;
    }
}

// A path far larger than any mask kept whole (here 8000 px square, 64 M texels) is worked out
// for what the target shows: it looks as a small path with the same edges inside the target.
TEST(Probes, AHugePathIsDrawnAsTheSameEdgesInsideTheTarget) {
    auto path = [](std::initializer_list<Point> points) {
        auto p = std::make_shared<Path>();
        bool first = true;
        for (Point q : points) first ? (p->move_to(q), first = false) : (p->line_to(q), false);
        p->close();
        return p;
    };
    struct Case {
        const char* what;
        std::shared_ptr<Path> huge, small;
        bool stroke;
    };
    const Case cases[] = {
        {"a fill", path({{-3000, -3000}, {3100.5f, -3000}, {-3000, 3100.5f}}), path({{-10, -10}, {110.5f, -10}, {-10, 110.5f}}), false},
        {"an outline", path({{20.5f, 20.5f}, {7000, 20.5f}, {7000, 7000}, {20.5f, 7000}}),
         path({{20.5f, 20.5f}, {200, 20.5f}, {200, 200}, {20.5f, 200}}), true},
    };
    for (const Case& c : cases) {
        Pixmap pictures[2];
        for (int i = 0; i < 2; ++i) {
            Scene scene;
            scene.insert(PathPrimitive{i ? c.small : c.huge, rgb(0x000000), c.stroke, 3, {}});
            scene.finish();
            pictures[i] = render(scene, {128, 128});
        }
        EXPECT_EQ(pixel(pictures[0], 30, 30).g, c.stroke ? 255 : 0) << c.what;
        int worst = 0;
        for (std::size_t i = 0; i < pictures[0].rgba.size(); ++i)
            worst = std::max(worst, std::abs(int(pictures[0].rgba[i]) - int(pictures[1].rgba[i])));
        EXPECT_LE(worst, 1) << c.what;
    }
}

TEST(Probes, AShadowBeneathItsOpaqueBoxLooksTheSameDrawnOnlyRoundIt) {
    // The same shadows and box, once as an element paints them (its shadows, then its box), once
    // with a dot elsewhere painted between them, which leaves the shadows drawn whole: the pixels
    // must agree.
    struct Case {
        const char* name;
        Fill fill;
        Edges border;
        Hsla border_color;
        bool masked;
        float scale;
    };
    const Case cases[] = {
        {"opaque", Fill(rgb(0xfdfbf7)), {}, {}, false, 1},
        {"opaque, translucent border", Fill(rgb(0xfdfbf7)), Edges::all(3), rgba(0x1a150f40), false, 1.5f},
        {"opaque, under a rounded clip", Fill(rgb(0x2f6fd0)), {}, {}, true, 2},
        {"translucent", Fill(rgba(0xfdfbf780)), {}, {}, false, 1},
    };
    for (const Case& c : cases) {
        auto scene = [&](bool apart) {
            Scene sc;
            sc.insert(Quad{Bounds{{0, 0}, {200, 160}}, {}, Fill(rgb(0x8a5a2b)), {}, {}, 1});
            const Quad dot{Bounds{{0, 0}, {1, 1}}, {}, Fill(rgb(0x000000)), {}, {}, 1};
            if (!apart) sc.insert(dot);
            const ContentMask clip{Bounds{{30, 20}, {120, 110}}, Corners::all(18)};
            if (c.masked) sc.push_mask(clip);
            const Bounds box{{24, 18}, {140, 104}};
            for (auto [blur, alpha] : {std::pair{24.0f, 0x30u}, std::pair{6.0f, 0x50u}}) {
                Shadow sh;
                sh.bounds = box;
                sh.radii = Corners::all(14);
                sh.color = rgba(alpha);
                sh.blur = blur;
                sh.offset = {0, 4};
                sc.insert(sh);
            }
            if (apart) {
                if (c.masked) sc.pop_mask();
                sc.insert(dot);
                if (c.masked) sc.push_mask(clip);
            }
            sc.insert(Quad{box, Corners::all(14), c.fill, c.border, c.border_color, 1});
            if (c.masked) sc.pop_mask();
            sc.finish();
            return sc;
        };
        // Each drawn whole, not as the change from the last.
        offscreen().renderer().invalidate();
        const Pixmap ring = render(scene(false), {200, 160}, c.scale);
        const std::size_t ring_calls = offscreen().renderer().stats().draw_calls;
        offscreen().renderer().invalidate();
        const Pixmap whole = render(scene(true), {200, 160}, c.scale);
        const std::size_t whole_calls = offscreen().renderer().stats().draw_calls;
        EXPECT_EQ(test::first_difference(ring, whole), "") << c.name;
        // An opaque box leaves only the ring of its shadows to draw, in bands.
        if (c.fill.color.a >= 1) {
            EXPECT_GT(ring_calls, whole_calls) << c.name;
        }
    }
}

TEST(Probes, OpacityGroupFadesItsMembersTogether) {
    Scene scene;
    scene.push_opacity(0.5f);
    scene.insert(Quad{Bounds{{0, 0}, {40, 40}}, {}, Fill(rgb(0x000000)), {}, {}, 1});
    scene.insert(Quad{Bounds{{20, 0}, {40, 40}}, {}, Fill(rgb(0x0000ff)), {}, {}, 1});
    scene.pop_opacity();
    scene.push_opacity(0.5f);
    scene.insert(Quad{Bounds{{0, 50}, {40, 10}}, {}, Fill(rgb(0x000000)), {}, {}, 1});
    scene.pop_opacity();
    scene.finish();
    const Pixmap px = render(scene, {64, 64});
    // Where the members overlap only the upper one shows, faded as a whole.
    const auto overlap = pixel(px, 30, 20);
    EXPECT_NEAR(overlap.r, 128, 1);
    EXPECT_NEAR(overlap.g, 128, 1);
    EXPECT_EQ(overlap.b, 255);
    EXPECT_NEAR(pixel(px, 10, 20).r, 128, 1);
    // A group of one primitive is simply that primitive faded.
    EXPECT_NEAR(pixel(px, 10, 55).r, 128, 1);
}

// Far from the origin of a large window, nested: each layer holds only its group's pixels.
TEST(Probes, OpacityLayersAreTheSizeOfTheirGroupsWherever) {
    Scene scene;
    scene.push_opacity(0.5f);
    scene.insert(Quad{Bounds{{900, 700}, {40, 40}}, {}, Fill(rgb(0x000000)), {}, {}, 1});
    scene.push_opacity(0.5f);
    scene.insert(Quad{Bounds{{920, 700}, {40, 40}}, {}, Fill(rgb(0x0000ff)), {}, {}, 1});
    scene.insert(Quad{Bounds{{930, 700}, {10, 40}}, {}, Fill(rgb(0x0000ff)), {}, {}, 1});
    scene.pop_opacity();
    scene.pop_opacity();
    scene.finish();
    const Pixmap px = render(scene, {1200, 900});
    EXPECT_NEAR(pixel(px, 910, 720).r, 128, 1);
    // The inner group half over the outer's black, then the whole at half over white.
    const auto over_black = pixel(px, 935, 720), alone = pixel(px, 950, 720);
    EXPECT_NEAR(over_black.r, 128, 2);
    EXPECT_NEAR(over_black.b, 191, 2);
    EXPECT_NEAR(alone.r, 191, 2);
    EXPECT_EQ(alone.b, 255);
    EXPECT_EQ(pixel(px, 899, 720).r, 255);
    EXPECT_EQ(pixel(px, 961, 720).b, 255);
    EXPECT_LE(offscreen().renderer().stats().layer_texels, 2u * 128 * 128);
}

TEST(Probes, MeshIsUploadedOnceAndDrawnWithItsTransform) {
    auto mesh = Mesh::create({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}},
                             {0, 1, 2, 0, 2, 3});
    ASSERT_TRUE(mesh);
    auto& r = offscreen().renderer();
    for (int frame = 0; frame < 3; ++frame) {
        Scene scene;
        scene.insert(MeshPrimitive{*mesh, Transform2D::translation(30, 10), 0.5f});
        scene.finish();
        const Pixmap px = render(scene, {64, 40});
        EXPECT_EQ(r.stats().mesh_uploads, frame == 0 ? 1u : 0u);
        const auto c = pixel(px, 40, 20);
        EXPECT_EQ(c.r, 255);
        EXPECT_NEAR(c.g, 128, 1);  // half opacity over white
        EXPECT_EQ(pixel(px, 20, 20).g, 255);
    }
}

// A page that builds its meshes again each time it is shown leaves nothing behind on the GPU:
// a mesh that no longer exists is let go at the next eviction, however few frames came since,
// while one still held stays uploaded for the next time it is drawn.
TEST(Probes, AMeshNoLongerHeldIsLetGoWithoutWaitingForFrames) {
    auto& r = offscreen().renderer();
    r.evict_unused(0);
    const std::size_t before = r.uploaded_meshes();
    auto square = [](float side) {
        const Mesh::Color red{1, 0, 0, 1};
        return *Mesh::create({{0, 0}, {side, 0}, {side, side}, {0, side}}, {red, red, red, red}, {0, 1, 2, 0, 2, 3});
    };
    std::shared_ptr<const Mesh> kept = square(8);
    for (int visit = 0; visit < 30; ++visit) {
        {
            Scene scene;
            scene.insert(MeshPrimitive{kept, Transform2D::translation(2, 2), 1});
            scene.insert(MeshPrimitive{square(10 + static_cast<float>(visit)), Transform2D::translation(20, 2), 1});
            scene.finish();
            (void)render(scene, {64, 40});
        }
        r.evict_unused(600);
        EXPECT_EQ(r.uploaded_meshes(), before + 1) << "visit " << visit;
    }
    // The one still held is drawn again without a new upload.
    {
        Scene scene;
        scene.insert(MeshPrimitive{kept, Transform2D::translation(2, 2), 1});
        scene.finish();
        (void)render(scene, {64, 40});
        EXPECT_EQ(r.stats().mesh_uploads, 0u);
    }
    kept.reset();
    r.evict_unused(600);
    EXPECT_EQ(r.uploaded_meshes(), before);
}

TEST(Probes, PaintingTheSameTextAgainAddsNoGlyph) {
    GlyphRasterizer glyphs;
    ASSERT_TRUE(glyphs.register_font(1, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    auto& r = offscreen().renderer();
    r.set_sprite_source(&glyphs);
    const std::uint64_t fonts[] = {1};
    std::size_t tiles_after_first = 0;
    for (int frame = 0; frame < 2; ++frame) {
        Scene scene;
        paint_line(scene, glyphs, fonts, "Hello, hive", {4, 4}, 14, 1, rgb(0x000000));
        paint_line(scene, glyphs, fonts, "Hello, hive", {4, 24}, 14, 1, rgb(0x000000));
        scene.finish();
        (void)render(scene, {120, 48});
        if (frame == 0) {
            tiles_after_first = r.atlas_tiles();
            EXPECT_GT(r.stats().tiles_added, 0u);
        } else {
            EXPECT_EQ(r.stats().tiles_added, 0u);
            EXPECT_EQ(r.atlas_tiles(), tiles_after_first);
        }
    }
    r.set_sprite_source(nullptr);
}

TEST(Probes, DegenerateInputIsSkippedWithoutGlErrors) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Scene scene;
    scene.insert(Quad{Bounds{{nan, 0}, {10, 10}}, {}, Fill(rgb(0x000000)), {}, {}, 1});
    scene.insert(Quad{Bounds{{0, 0}, {inf, 10}}, {}, Fill(rgb(0x000000)), {}, {}, 1});
    scene.insert(Quad{Bounds{{0, 0}, {20, 20}}, Corners::all(nan), Fill(rgb(0x000000)), {}, {}, 1});
    scene.insert(Quad{Bounds{{0, 0}, {20, 20}}, Corners::all(-5), Fill(), Edges::all(nan), rgb(0x000000), 1});
    Shadow s;
    s.bounds = {{10, 10}, {10, 10}}, s.color = rgb(0x000000), s.blur = nan;
    scene.insert(s);
    auto bad_path = std::make_shared<Path>();
    bad_path->move_to({0, 0}).cubic_to({nan, 1}, {2, 2}, {3, 3}).close();
    scene.insert(PathPrimitive{bad_path, rgb(0x000000), false, 1, {}});
    scene.insert(PathPrimitive{std::make_shared<Path>(), rgb(0x000000), true, 2, {}});
    auto one_point = std::make_shared<Path>();
    one_point->move_to({5, 5});
    scene.insert(PathPrimitive{one_point, rgb(0x000000), true, 2, {}});
    scene.insert(MeshPrimitive{*Mesh::create({}, {}, {}), {}, 1});
    scene.insert(MeshPrimitive{*Mesh::create({{0, 0}, {9, 0}, {0, 9}}, {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}, {0, 1, 2}),
                               Transform2D{nan, 0, 0, 1, 0, 0}, 1});
    Particle p{};
    p.life = 0, p.alpha = 1, p.width = 3;
    scene.insert(ParticlesPrimitive{ParticleBatch::create({p}), {}, nan, 1, true});
    scene.insert(ParticlesPrimitive{ParticleBatch::create({}), {}, 0, 1, true});
    MonochromeSprite unknown;
    unknown.bounds = {{0, 0}, {10, 10}}, unknown.key = {AtlasKey::Kind::Glyph, 999, 1, 12, 0, 0}, unknown.color = rgb(0);
    scene.insert(unknown);
    scene.insert(BackdropBlur{{{0, 0}, {30, 30}}, {}, 1e9f, {}});
    scene.insert(BackdropBlur{{{0, 0}, {30, 30}}, {}, nan, {}});
    scene.finish();
    const Pixmap px = render(scene, {32, 32});
    EXPECT_EQ(offscreen().renderer().stats().gl_error, 0u);
    for (int y = 0; y < 32; y += 3)
        for (int x = 0; x < 32; x += 3) ASSERT_EQ(pixel(px, x, y).g, 255) << x << "," << y;
}

// A frame buffer the driver cannot give (past its largest size) is a failed frame, not one that
// changed nothing; the next frame that can be drawn is drawn and presented whole.
TEST(Probes, AFrameBufferThatCannotBeHadIsReportedAsAFailure) {
    Scene scene;
    scene.insert(Quad{Bounds{{4, 4}, {20, 20}}, {}, Fill(rgb(0x3a81d7)), {}, {}, 1});
    scene.finish();
    render(scene, {32, 32});
    Renderer& r = offscreen().renderer();
    r.draw(scene, {0, 1 << 20, 1 << 20, 1}, kWhite);
    EXPECT_NE(r.stats().gl_error, 0u);
    EXPECT_FALSE(r.stats().presented);
    ASSERT_TRUE(r.frame_error());
    EXPECT_NE(r.frame_error()->message().find("frame buffer"), std::string::npos) << r.frame_error()->message();
    const Pixmap px = render(scene, {32, 32});
    EXPECT_EQ(r.stats().gl_error, 0u);
    EXPECT_FALSE(r.frame_error());
    EXPECT_TRUE(r.stats().presented);
    EXPECT_EQ(r.stats().pixels_drawn, 32u * 32);
    EXPECT_EQ(pixel(px, 10, 10).b, 0xd7);
}

// A target that keeps its pixels takes only the boxes that changed, copied into it or drawn
// straight into it: a caret's frame touches the caret, not the window, and the target then shows
// what a whole redraw would.
TEST(Probes, ATargetThatKeepsItsPixelsTakesOnlyWhatChanged) {
    auto scene_with = [](Hsla caret) {
        Scene scene;
        scene.insert(Quad{Bounds{{0, 0}, {200, 120}}, {}, Fill(rgb(0x1f2430)), {}, {}, 1});
        scene.insert(Quad{Bounds{{20, 20}, {120, 16}}, Corners::all(3), Fill(rgb(0x3a81d7)), {}, {}, 1});
        scene.insert(Quad{Bounds{{150, 60}, {2, 18}}, {}, Fill(caret), {}, {}, 1});
        scene.finish();
        return scene;
    };
    const Scene on = scene_with(rgb(0xf0f0f0)), off = scene_with(rgb(0x1f2430));
    auto& gl = offscreen();
    using Into = qt::OffscreenRenderer::Into;
    for (Into into : {Into::Changes, Into::Kept}) {
        SCOPED_TRACE(into == Into::Kept ? "kept in the target" : "changes copied");
        ASSERT_TRUE(gl.render(on, {200, 120}, 1, kWhite, into));
        // The first frame into the target is drawn whole.
        const std::vector<DeviceRect> whole{{0, 0, 200, 120}};
        EXPECT_EQ(gl.renderer().changed(), whole);
        for (const Scene* s : {&off, &on, &off}) {
            auto partial = gl.render(*s, {200, 120}, 1, kWhite, into);
            ASSERT_TRUE(partial);
            const std::vector<DeviceRect> changed = gl.renderer().changed();
            ASSERT_FALSE(changed.empty());
            std::int64_t area = 0;
            for (const DeviceRect& r : changed) {
                area += std::int64_t(r.width) * r.height;
                EXPECT_TRUE(r.x <= 150 && r.x + r.width >= 152 && r.y <= 60 && r.y + r.height >= 78) << r.x << "," << r.y;
            }
            EXPECT_LE(area, 8 * 24);
            gl.renderer().invalidate();
            const Pixmap full = render(*s, {200, 120});
            EXPECT_EQ(test::first_difference(*partial, full), "");
            // Back to how the loop draws, over the same picture.
            gl.renderer().invalidate();
            ASSERT_TRUE(gl.render(*s, {200, 120}, 1, kWhite, into));
        }
    }
}

// The blur's scratch textures outlive a frame and only grow: a small blur after a large one (a
// smaller window, a later test) reads its own copy only, never what the large one left beyond it.
TEST(Probes, ABackdropBlurReadsNothingALargerOneLeftBehind) {
    Scene large;
    large.insert(Quad{Bounds{{0, 0}, {200, 200}}, {}, Fill(rgb(0xdc2627)), {}, {}, 1});
    large.insert(BackdropBlur{{{0, 0}, {200, 200}}, {}, 6, {}});
    large.finish();
    EXPECT_EQ(pixel(render(large, {200, 200}), 100, 100).g, 0x26);
    // White under a blur stays white to its last row and column, where the copy ends.
    Scene small;
    small.insert(BackdropBlur{{{0, 0}, {100, 100}}, {}, 6, {}});
    small.finish();
    const Pixmap px = render(small, {100, 100});
    for (int i = 0; i < 100; i += 3) {
        ASSERT_EQ(pixel(px, 99, i).g, 255) << "right column, row " << i;
        ASSERT_EQ(pixel(px, i, 99).g, 255) << "bottom row, column " << i;
        ASSERT_EQ(pixel(px, 99 - i / 10, 99 - i / 10).g, 255) << "near the corner, " << i;
    }
}

TEST(Probes, ALayerFadedBelowHalfAStepIsLeftOutAndChangesNoPixel) {
    // Two overlapping black boxes and a blur in one faded group over white: at 1/600 each channel
    // the layer would add rounds to 0, so nothing of it is drawn and every pixel stays white; at
    // 1/400 it is drawn and darkens the boxes by one step.
    auto scene_at = [](std::optional<float> fade) {
        Scene s;
        s.insert(Quad{Bounds{{0, 0}, {64, 64}}, {}, Fill(rgb(0xffffff)), {}, {}, 1});
        if (fade) {
            s.push_opacity(*fade);
            s.insert(Quad{Bounds{{8, 8}, {32, 32}}, {}, Fill(rgb(0x000000)), {}, {}, 1});
            s.insert(Quad{Bounds{{24, 24}, {32, 32}}, {}, Fill(rgb(0x000000)), {}, {}, 1});
            s.insert(BackdropBlur{{{4, 4}, {40, 40}}, {}, 6, {}});
            s.pop_opacity();
        }
        s.finish();
        return s;
    };
    const Pixmap white = render(scene_at(std::nullopt), {64, 64});
    const Pixmap unseen = render(scene_at(1.0f / 600), {64, 64});
    EXPECT_EQ(offscreen().renderer().stats().primitives, 1u);
    EXPECT_EQ(test::first_difference(unseen, white), "");
    render(scene_at(1.0f / 400), {64, 64});
    EXPECT_EQ(offscreen().renderer().stats().primitives, 4u);
    EXPECT_EQ(pixel(render(scene_at(1.0f / 400), {64, 64}), 30, 30).g, 254);
}

TEST(Probes, MeshBuilderRejectsInconsistentData) {
    struct Case {
        const char* name;
        std::size_t colours;
        std::vector<std::uint32_t> indices;
        const char* message;
    };
    const Case cases[] = {
        {"colour count", 2, {0, 1, 2}, "mesh has 2 colours for 3 vertices"},
        {"index range", 3, {0, 1, 3}, "mesh index 3 out of range for 3 vertices"},
        {"triangles", 3, {0, 1}, "mesh index count 2 is not a multiple of 3"},
    };
    for (const Case& c : cases) {
        auto m = Mesh::create({{0, 0}, {1, 0}, {0, 1}}, std::vector<Mesh::Color>(c.colours, {0, 0, 0, 1}), c.indices);
        ASSERT_FALSE(m) << c.name;
        EXPECT_EQ(m.error().to_string(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace ui
