// The exact-area rasterizer behind path masks: pixel coverage of outlines against worked-out areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "ui/render/coverage.hpp"

namespace ui::detail {
namespace {

// The modulo joins the last point back to the first. The order of the points sets the direction of
// winding, which the non-zero cases depend on.
void polygon(Coverage& c, const std::vector<Point>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) c.line(p[i], p[(i + 1) % p.size()]);
}

float at(const std::vector<std::uint8_t>& m, int w, int x, int y) { return static_cast<float>(m[static_cast<std::size_t>(y) * w + x]) / 255; }

TEST(Coverage, PixelsHoldTheAreaOfTheOutlineOverThem) {
    struct Probe {
        int x, y;
        float want;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<Point>> outlines;
        bool even_odd;
        std::vector<Probe> probes;
    };
    // Set half a pixel in, so side pixels are half covered and corner pixels 0.5 x 0.5 = 0.25.
    const std::vector<Point> square{{0.5f, 0.5f}, {7.5f, 0.5f}, {7.5f, 7.5f}, {0.5f, 7.5f}};
    const std::vector<Point> inner{{2, 2}, {6, 2}, {6, 6}, {2, 6}};
    // Against square this winds the other way, so the middle sums to 1 - 1 = 0 and is empty under
    // non-zero. With inner it sums to 2: filled under non-zero, empty under even-odd.
    const std::vector<Point> inner_reversed{{2, 2}, {2, 6}, {6, 6}, {6, 2}};
    const Case cases[] = {
        {"half pixels at the sides of a box", {{{1.5f, 1}, {3.5f, 1}, {3.5f, 3}, {1.5f, 3}}}, false,
         {{1, 1, 0.5f}, {2, 2, 1}, {3, 1, 0.5f}, {0, 1, 0}, {4, 2, 0}, {2, 0, 0}}},
        {"a diagonal halves the pixels it crosses corner to corner", {{{0, 0}, {8, 0}, {0, 8}}}, false,
         {{0, 0, 1}, {3, 4, 0.5f}, {5, 2, 0.5f}, {4, 4, 0}, {7, 7, 0}}},
        {"a box reaching past the left edge", {{{-3, 0}, {2, 0}, {2, 2}, {-3, 2}}}, false, {{0, 0, 1}, {1, 1, 1}, {2, 1, 0}}},
        {"nested the same way round: non-zero fills the hole", {square, inner}, false, {{3, 3, 1}, {0, 0, 0.25f}, {0, 3, 0.5f}, {1, 1, 1}}},
        {"nested the same way round: even-odd leaves it empty", {square, inner}, true, {{3, 3, 0}, {0, 3, 0.5f}, {1, 1, 1}}},
        {"nested the other way round: a hole either way", {square, inner_reversed}, false, {{3, 3, 0}, {0, 3, 0.5f}, {1, 1, 1}}},
    };
    for (const Case& c : cases) {
        Coverage cov(8, 8);
        for (const auto& o : c.outlines) polygon(cov, o);
        const auto m = cov.resolve(c.even_odd);
        // One level of tolerance is needed because a byte cannot hold 0.5: the nearest values are
        // 127/255 and 128/255.
        for (const Probe& p : c.probes) EXPECT_NEAR(at(m, 8, p.x, p.y), p.want, 1.0f / 255) << c.what << " at " << p.x << ", " << p.y;
    }
}

TEST(Coverage, ASlantedShapeSumsToItsArea) {
    Coverage cov(40, 30);
    // A quadrilateral of area 437.5, every edge slanted, crossing many columns per row.
    polygon(cov, {{3.3f, 2.1f}, {36.7f, 6.4f}, {30.2f, 27.9f}, {5.1f, 21.3f}});
    // The shoelace formula, half the sum of the corners' cross products, comes to about 608
    // pixels, so the check below allows about 6.
    const double area = 0.5 * std::abs((3.3 * 6.4 - 36.7 * 2.1) + (36.7 * 27.9 - 30.2 * 6.4) + (30.2 * 21.3 - 5.1 * 27.9) + (5.1 * 2.1 - 3.3 * 21.3));
    // The outline does not cross itself, so both rules must agree. Resolving twice from one
    // Coverage also requires that resolve leave the collected edges intact.
    for (bool even_odd : {false, true}) {
        const auto m = cov.resolve(even_odd);
        const double sum = std::accumulate(m.begin(), m.end(), 0.0) / 255;
        EXPECT_NEAR(sum, area, 0.01 * area) << even_odd;
        // Far inside and far outside.
        EXPECT_EQ(m[15 * 40 + 20], 255);
        EXPECT_EQ(m[1 * 40 + 39], 0);
    }
}

// The sum over a raster against the area of what lies within it: slanted edges that run past its
// sides, and outlines laid over each other, which even-odd cancels.
TEST(Coverage, ShapesSumToTheirAreaWithinTheRaster) {
    struct Case {
        const char* what;
        std::vector<std::vector<Point>> outlines;
        bool even_odd;
        double area;
    };
    const std::vector<Point> square{{0.5f, 0.5f}, {6.5f, 0.5f}, {6.5f, 6.5f}, {0.5f, 6.5f}};
    const std::vector<Point> shifted{{0.75f, 0.75f}, {6.75f, 0.75f}, {6.75f, 6.75f}, {0.75f, 6.75f}};
    const std::vector<Point> slanted{{1.3f, 0.7f}, {7.1f, 2.2f}, {3.4f, 7.6f}};
    // Areas count only what lies within the 8 x 8 raster. The edge past the left side enters at
    // (0, 4) and leaves a triangle of 4 x 4 / 2 = 8. The one past both sides leaves 32/3 above y =
    // 4 and a full 32 below. The moved square overlaps itself over 5.75 x 5.75, which even-odd
    // removes from both copies.
    const Case cases[] = {
        {"a slanted edge past the left side", {{{-4, 0}, {4, 8}, {-4, 8}}}, false, 8},
        {"a slanted edge past the right side", {{{12, 0}, {4, 8}, {12, 8}}}, false, 8},
        {"a slanted edge past both sides", {{{-4, 0}, {20, 8}, {-4, 8}}}, false, 128.0 / 3},
        {"a slanted edge past the left side, even-odd", {{{-4, 0}, {4, 8}, {-4, 8}}}, true, 8},
        {"the same square twice, even-odd", {square, square}, true, 0},
        {"the same slanted triangle twice, even-odd", {slanted, slanted}, true, 0},
        {"a square over itself moved a quarter pixel, even-odd", {square, shifted}, true, 72 - 2 * 5.75 * 5.75},
    };
    for (const Case& c : cases) {
        Coverage cov(8, 8);
        for (const auto& o : c.outlines) polygon(cov, o);
        // Rounding errs by at most half a level in each of the 64 pixels, so the sum may be off by
        // about 0.125.
        const auto m = cov.resolve(c.even_odd);
        // Each pixel is rounded to a 255th.
        EXPECT_NEAR(std::accumulate(m.begin(), m.end(), 0.0) / 255, c.area, 64 * 0.5 / 255) << c.what;
    }
    // No ring where the two copies' edges meet: every pixel is empty.
    Coverage twice(8, 8);
    // The sum above could hide a faint ring within its tolerance, so here each pixel must be
    // exactly 0.
    polygon(twice, square), polygon(twice, square);
    for (const std::uint8_t v : twice.resolve(true)) EXPECT_EQ(v, 0);
}

// Outlines that cross themselves, even-odd, against the parity taken at 16 x 16 points a pixel:
// a pentagram (its centre empty) and a scribble of 60 edges (many crossing in every row).
TEST(Coverage, CrossingOutlinesMatchTheirSampledEvenOddCoverage) {
    std::vector<Point> pentagram;
    for (int i = 0; i < 5; ++i) {
        // Steps of two around five points visit 0, 2, 4, 1, 3, which draws the star in one closed
        // stroke and winds twice about its centre.
        const float a = static_cast<float>(i * 2 % 5) * 2 * 3.14159265f / 5;
        pentagram.push_back({20 + 18 * std::sin(a), 20 - 18 * std::cos(a)});
    }
    std::vector<Point> scribble;
    std::uint32_t seed = 7;
    // The fixed seed gives the same scribble on each run. Values span -4 to 44, so edges also run
    // past all four sides of the 40 pixel raster. The braces around the two calls fix their order:
    // x is drawn before y.
    auto next = [&] { return static_cast<float>((seed = seed * 1103515245u + 12345u) >> 16 & 0x7fff) / 32767.0f * 48 - 4; };
    for (int i = 0; i < 60; ++i) scribble.push_back({next(), next()});
    for (const auto* outline : {&pentagram, &scribble}) {
        const std::vector<Point>& p = *outline;
        Coverage cov(40, 40);
        polygon(cov, p);
        const auto m = cov.resolve(true);
        float worst = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                int odd = 0;
                for (int s = 0; s < 256; ++s) {
                    // Samples sit in the middle of a 16 x 16 grid of cells: s = 17 is column 1,
                    // row 1, at 1.5/16 = 0.094 into the pixel both ways.
                    const float px = x + (static_cast<float>(s % 16) + 0.5f) / 16, py = y + (static_cast<float>(s / 16) + 0.5f) / 16;
                    bool in = false;
                    for (std::size_t i = 0; i < p.size(); ++i) {
                        const Point a = p[i], b = p[(i + 1) % p.size()];
                        // Counts crossings to the right of the sample. Comparing with > at both
                        // ends counts a corner passed by two edges once, and skips flat edges
                        // before the division by b.y - a.y could be by zero.
                        if ((a.y > py) != (b.y > py) && a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y) > px) in = !in;
                    }
                    odd += in;
                }
                worst = std::max(worst, std::abs(at(m, 40, x, y) - static_cast<float>(odd) / 256));
            }
        // The sampled value is itself an estimate, so the bound is looser than one level: 0.08 is
        // about 20 of the 256 samples.
        EXPECT_LT(worst, 0.08f) << p.size() << " edges";
    }
    Coverage star(40, 40);
    polygon(star, pentagram);
    // The inner pentagon reaches well past this pixel, so the two windings there must cancel to
    // exactly 0, with no sampling involved.
    EXPECT_EQ(star.resolve(true)[20 * 40 + 20], 0);
}

TEST(Coverage, NonFiniteAndFlatEdgesAddNothing) {
    Coverage cov(4, 4);
    // A flat edge spans no height, so it bounds no area in any row.
    cov.line({0, 1}, {4, 1});
    // An edge with an infinite end must be dropped whole; merely cutting it at the raster's bottom
    // would leave coverage beside x = 1.
    cov.line({1, 0}, {1, std::numeric_limits<float>::infinity()});
    cov.line({std::numeric_limits<float>::quiet_NaN(), 0}, {2, 4});
    for (const std::uint8_t v : cov.resolve(false)) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace ui::detail
