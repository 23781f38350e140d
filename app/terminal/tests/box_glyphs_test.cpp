// Box-drawing and block characters as geometry: which cell edges each glyph reaches (so lines join
// the next cell's at any line height), the blocks' fractions, and that nothing leaves the cell.
#include <gtest/gtest.h>

#include <string>

#include "app/terminal/box_glyphs.hpp"

namespace terminal {
namespace {

// Which edges the glyph's rectangles touch: "u", "r", "d", "l" in that order.
std::string edges(char32_t c, ui::Size cell) {
    // An edge counts as reached when a rectangle runs up to it or past it, so one rectangle can
    // set two opposite flags. A glyph without rectangles leaves all four false and gives the empty
    // text.
    bool up = false, right = false, down = false, left = false;
    for (const BoxRect& r : box_glyph_rects(c, cell)) {
        up |= r.bounds.top() <= 0;
        right |= r.bounds.right() >= cell.width;
        down |= r.bounds.bottom() >= cell.height;
        left |= r.bounds.left() <= 0;
    }
    // The letters always come out in this order, so an expected text must be written the same way:
    // ┐ is "dl", never "ld".
    return std::string(up ? "u" : "") + (right ? "r" : "") + (down ? "d" : "") + (left ? "l" : "");
}

// Is the point covered by one of the glyph's rectangles?
bool covered(char32_t c, ui::Size cell, ui::Point p) {
    // Left and top belong to a rectangle, right and bottom do not. A point on the border of two
    // touching rectangles therefore counts for the later one alone, and a rectangle's own top left
    // corner is covered.
    for (const BoxRect& r : box_glyph_rects(c, cell))
        if (p.x >= r.bounds.left() && p.x < r.bounds.right() && p.y >= r.bounds.top() && p.y < r.bounds.bottom()) return true;
    return false;
}

// Cells of the default line height (14 px at 1.618) and of tight and loose ones.
constexpr ui::Size kCells[] = {{8.4f, 22.5f}, {8.4f, 14}, {7, 30}, {16.8f, 45}};

TEST(BoxGlyphs, LinesReachTheEdgesOfTheirArms) {
    // The dashed ┄ and ┆ expect the empty text, since none of their rectangles may touch an edge.
    // The half lines ╴ ╵ ╶ ╷ touch one edge only, and the mixed-weight ╼ and ╿ still touch both.
    struct Case {
        char32_t c;
        const char* edges;
    } cases[] = {
        {U'─', "rl"}, {U'━', "rl"}, {U'│', "ud"}, {U'┃', "ud"}, {U'┌', "rd"}, {U'┐', "dl"}, {U'└', "ur"},
        {U'┘', "ul"}, {U'├', "urd"}, {U'┤', "udl"}, {U'┬', "rdl"}, {U'┴', "url"}, {U'┼', "urdl"},
        {U'╋', "urdl"}, {U'┝', "urd"}, {U'═', "rl"}, {U'║', "ud"}, {U'╔', "rd"}, {U'╝', "ul"},
        {U'╠', "urd"}, {U'╬', "urdl"}, {U'╒', "rd"}, {U'╖', "dl"}, {U'╴', "l"}, {U'╵', "u"}, {U'╶', "r"},
        {U'╷', "d"}, {U'╼', "rl"}, {U'╿', "ud"}, {U'┄', ""}, {U'┆', ""},
    };
    for (ui::Size cell : kCells)
        for (const auto& c : cases)
            EXPECT_EQ(edges(c.c, cell), c.edges) << std::hex << std::uint32_t(c.c) << " in " << cell.width << "x" << cell.height;
}

TEST(BoxGlyphs, LinesMeetAtTheCentreAndDoubleLinesKeepTheirGap) {
    for (ui::Size cell : kCells) {
        // The stroke width depends on the cell, so it is taken anew for each size and serves as
        // the measure for the corner check below.
        const float t = box_stroke_width(cell);
        // A corner is one connected stroke: its arms overlap where they meet.
        for (char32_t c : {U'┌', U'┘', U'┼', U'┏', U'╋'}) {
            const auto rects = box_glyph_rects(c, cell);
            // Fewer than two rectangles would leave the loop below with nothing to compare, and it
            // would pass without testing.
            ASSERT_GE(rects.size(), 2u);
            for (std::size_t i = 1; i < rects.size(); ++i) {
                const ui::Bounds& a = rects[0].bounds;
                const ui::Bounds& b = rects[i].bounds;
                // The comparisons include equality, so arms that merely touch pass as well. Each
                // arm is held against the first rectangle only, which is enough because the arms
                // of these glyphs share the centre.
                EXPECT_TRUE(a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom())
                    << std::hex << std::uint32_t(c);
            }
        }
        // ═: two lines across the whole cell with a clear gap between them.
        const auto dbl = box_glyph_rects(U'═', cell);
        // The checks rely on the order of the four rectangles: the first two have to be one piece
        // of each parallel line. Were they two pieces of the same line, the middle computed next
        // would lie on that line and be covered.
        ASSERT_EQ(dbl.size(), 4u);
        const float mid = (dbl[0].bounds.bottom() + dbl[1].bounds.top()) / 2;
        EXPECT_FALSE(covered(U'═', cell, {cell.width / 2, mid}));
        const auto vdbl = box_glyph_rects(U'║', cell);
        ASSERT_EQ(vdbl.size(), 4u);
        EXPECT_FALSE(covered(U'║', cell, {(vdbl[0].bounds.right() + vdbl[1].bounds.left()) / 2, cell.height / 2}));
        // ╔: the inside of the corner stays open, its outside is closed.
        const auto corner = box_glyph_rects(U'╔', cell);
        // Starting from the far edges, the loop finds the smallest left and top, which is the
        // outer corner of ╔ wherever the glyph places it.
        float outer_left = cell.width, outer_top = cell.height;
        for (const BoxRect& r : corner) outer_left = std::min(outer_left, r.bounds.left()), outer_top = std::min(outer_top, r.bounds.top());
        EXPECT_TRUE(covered(U'╔', cell, {outer_left, outer_top}));
        // One and a half strokes inwards on both axes has to land in the gap, beyond the outer
        // line and before the inner one.
        EXPECT_FALSE(covered(U'╔', cell, {outer_left + 1.5f * t, outer_top + 1.5f * t}));
    }
}

TEST(BoxGlyphs, BlocksFillTheirFractionOfTheCell) {
    // A width of 8 and a height of 24 divide evenly by eight, so each fraction is a whole number
    // and can be compared exactly. The lower eighth ▁ is 24 / 8 = 3 high and starts at 24 - 3 =
    // 21.
    const ui::Size cell{8, 24};
    // Each rectangle is an origin, a size and a strength. Shades cover the whole cell at a lower
    // strength, ░ at 0.25. The order counts too: ▟ lists upper right, lower left, lower right.
    struct Case {
        char32_t c;
        std::vector<BoxRect> rects;
    } cases[] = {
        {U'█', {{{{0, 0}, {8, 24}}, 1}}},
        {U'▀', {{{{0, 0}, {8, 12}}, 1}}},
        {U'▄', {{{{0, 12}, {8, 12}}, 1}}},
        {U'▁', {{{{0, 21}, {8, 3}}, 1}}},
        {U'▏', {{{{0, 0}, {1, 24}}, 1}}},
        {U'▐', {{{{4, 0}, {4, 24}}, 1}}},
        {U'▕', {{{{7, 0}, {1, 24}}, 1}}},
        {U'▔', {{{{0, 0}, {8, 3}}, 1}}},
        {U'░', {{{{0, 0}, {8, 24}}, 0.25f}}},
        {U'▓', {{{{0, 0}, {8, 24}}, 0.75f}}},
        {U'▖', {{{{0, 12}, {4, 12}}, 1}}},
        {U'▚', {{{{0, 0}, {4, 12}}, 1}, {{{4, 12}, {4, 12}}, 1}}},
        {U'▟', {{{{4, 0}, {4, 12}}, 1}, {{{0, 12}, {4, 12}}, 1}, {{{4, 12}, {4, 12}}, 1}}},
    };
    for (const auto& c : cases) EXPECT_EQ(box_glyph_rects(c.c, cell), c.rects) << std::hex << std::uint32_t(c.c);
}

TEST(BoxGlyphs, EveryGlyphStaysInsideItsCell) {
    for (ui::Size cell : kCells)
        for (char32_t c = 0x2500; c <= 0x259F; ++c) {
            ASSERT_TRUE(is_box_glyph(c));
            const auto rects = box_glyph_rects(c, cell);
            const auto path = box_glyph_path(c, cell);
            // Exactly one form must exist: a glyph has rectangles and no path, or a path and no
            // rectangles. Having both or neither fails.
            EXPECT_NE(rects.empty(), path == nullptr) << std::hex << std::uint32_t(c);
            for (const BoxRect& r : rects) {
                EXPECT_GE(r.bounds.left(), 0) << std::hex << std::uint32_t(c);
                EXPECT_GE(r.bounds.top(), 0) << std::hex << std::uint32_t(c);
                EXPECT_LE(r.bounds.right(), cell.width) << std::hex << std::uint32_t(c);
                EXPECT_LE(r.bounds.bottom(), cell.height) << std::hex << std::uint32_t(c);
            }
            if (path) {
                const ui::Bounds b = path->bounds();
                // Some glyphs are a path only, which the rectangle loop above does not see, so
                // their bounds are checked here.
                EXPECT_TRUE(b.left() >= 0 && b.top() >= 0 && b.right() <= cell.width && b.bottom() <= cell.height)
                    << std::hex << std::uint32_t(c);
            }
        }
    // These are the code points directly before and after the tested range, so a range check that
    // is off by one shows up here.
    EXPECT_FALSE(is_box_glyph(0x24FF));
    EXPECT_FALSE(is_box_glyph(0x25A0));
    // A character that is no box glyph and a cell without width both give an empty list.
    EXPECT_TRUE(box_glyph_rects(U'x', {8, 16}).empty());
    EXPECT_TRUE(box_glyph_rects(U'─', {0, 16}).empty());
}

}  // namespace
}  // namespace terminal
