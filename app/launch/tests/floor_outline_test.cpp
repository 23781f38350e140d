// The floor's outline drawn in pieces on the offscreen renderer: its corners and its hairline cut
// on whole device pixels give the picture of the whole outlines, at any scale and placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app/switcher/card_frame.hpp"
#include "ui/render/tests/support/gl_test.hpp"
#include "ui/scene/scene.hpp"

namespace workspace {
namespace {

// The bounds and the rounded rectangle in one even-odd fill leave its corners.
std::shared_ptr<const ui::Path> corners_whole(ui::Bounds b, float radius) {
    // A point inside both outlines is crossed twice and stays empty; a point in a corner lies only
    // in the outer rectangle and is filled.
    auto inner = rounded_rect_path(b, radius);
    auto p = std::make_shared<ui::Path>();
    p->move_to(b.origin).line_to({b.right(), b.top()}).line_to({b.right(), b.bottom()}).line_to({b.left(), b.bottom()}).close();
    // The points lie in one flat list: a move or line uses one, a cubic three and a close none.
    // The index must advance by just that, or later verbs read the wrong points.
    std::size_t at = 0;
    const auto& pt = inner->points();
    for (ui::Path::Verb v : inner->verbs()) {
        switch (v) {
            case ui::Path::Verb::Move: p->move_to(pt[at++]); break;
            case ui::Path::Verb::Line: p->line_to(pt[at++]); break;
            case ui::Path::Verb::Cubic:
                p->cubic_to(pt[at], pt[at + 1], pt[at + 2]);
                at += 3;
                break;
            case ui::Path::Verb::Close: p->close(); break;
        }
    }
    return p;
}

TEST(FloorOutline, PiecesOnWholePixelsDrawWhatTheWholeOutlinesDraw) {
    // Fractional origins and scales put edges between device pixels: 3.3 at scale 1.5 lands on
    // 4.95. The last case, 30 by 28 with radius 14, leaves straight runs of just 2 and 0.
    struct Case {
        ui::Bounds bounds;
        float radius, scale;
    } cases[] = {
        {{{0, 0}, {300, 200}}, 14, 1},          {{{0.5f, 0.5f}, {299, 199}}, 14, 1},   {{{3.3f, 7.7f}, {250.4f, 161.2f}}, 14, 1.5f},
        {{{10.25f, 4}, {213.3f, 97.9f}}, 14, 2}, {{{2, 2}, {40, 30}}, 14, 1.25f},        {{{5, 5}, {30, 28}}, 14, 1},  // runs too short: whole
    };
    // The line is translucent, so pieces that overlap would show as a darker spot and a gap as a
    // lighter one.
    const ui::Hsla fill = ui::rgb(0x20242c), line = ui::rgba(0x101820c0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bounds.origin.x << "," << c.bounds.origin.y << " " << c.bounds.size.width << "x"
                                        << c.bounds.size.height << " at " << c.scale);
        // A stroke one unit wide, centred half a unit inside the bounds, covers exactly their
        // outermost unit.
        const ui::Bounds inset{{c.bounds.origin.x + 0.5f, c.bounds.origin.y + 0.5f}, {c.bounds.size.width - 1, c.bounds.size.height - 1}};
        // Both variants share the background, colours and drawing order, so a difference can come
        // only from how the shapes are cut.
        auto scene = [&](bool pieces) {
            ui::Scene s;
            s.insert(ui::Quad{{{0, 0}, {320, 220}}, {}, ui::rgb(0xf6f4f0), {}, {}, 1});
            if (pieces) {
                for (auto& p : rounded_rect_corners(c.bounds, c.radius)) s.insert(ui::PathPrimitive{p, fill, false, 1, {}});
                // Only the outline takes the scale, since its cuts must fall on device pixels.
                for (auto& p : rounded_rect_outline(inset, c.radius, c.scale)) s.insert(ui::PathPrimitive{p, line, true, 1, {}});
            } else {
                s.insert(ui::PathPrimitive{corners_whole(c.bounds, c.radius), fill, false, 1, {}});
                s.insert(ui::PathPrimitive{rounded_rect_path(inset, c.radius), line, true, 1, {}});
            }
            s.finish();
            return s;
        };
        auto& r = ui::test::offscreen();
        // Equal size and scale for both renders let the buffers be compared byte by byte.
        auto whole = r.render(scene(false), {320, 220}, c.scale, {1, 1, 1, 1});
        auto cut = r.render(scene(true), {320, 220}, c.scale, {1, 1, 1, 1});
        ASSERT_TRUE(whole && cut);
        int worst = 0;
        for (std::size_t i = 0; i < whole->rgba.size(); ++i) worst = std::max(worst, std::abs(int(whole->rgba[i]) - int(cut->rgba[i])));
        // One step out of 255 per channel is allowed, alpha included.
        EXPECT_LE(worst, 1);
        int shown = 0;
        // Prints up to 12 differing pixels to help locate a failure. Pixels take four bytes: at
        // width 320, byte 5160 is pixel 1290, so x=10 and y=4. The difference covers red, green
        // and blue, but the printed values are red alone.
        for (std::size_t i = 0; i < whole->rgba.size() && shown < 12; i += 4) {
            int d = 0;
            for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(int(whole->rgba[i + k]) - int(cut->rgba[i + k])));
            if (d > 1) { ++shown; std::printf("DIFF x=%zu y=%zu whole=%d cut=%d\n", (i / 4) % whole->width, (i / 4) / whole->width, whole->rgba[i], cut->rgba[i]); }
        }
    }
}

}  // namespace
}  // namespace workspace
