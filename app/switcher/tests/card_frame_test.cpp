// The card frame's primitives in a headless window: a fill, then a border inset by half its width.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "app/switcher/card_frame.hpp"
#include "ui/app/app.hpp"

namespace workspace {
namespace {

// Paints a card frame onto a 200 × 100 canvas in a headless window and checks the paths that land
// in the scene, then calls the path builder directly with rectangles it must refuse or adjust. The
// host's canvas callback captures its own copy of the frame, so painting does not depend on the
// view. Each case builds a new app and window, so no path carries over to the next.
struct Host : ui::View<Host> {
    CardFrame frame;
    ui::AnyElement render(ui::Window&, ui::Context<Host>&) {
        return ui::canvas([f = frame](ui::Bounds b, ui::Window&, ui::PaintContext& paint) { paint_card_frame(b, f, 1, paint); })
            .w(200)
            .h(100);
    }
};

TEST(CardFrame, FillThenInsetBorder) {
    struct Case {
        bool fill, border;
        std::size_t paths;
    } cases[] = {{true, true, 9}, {true, false, 1}, {false, true, 8}, {false, false, 0}};  // the border in 8 pieces
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths);
        ui::App app;
        auto host = app.new_entity<Host>([&](auto&) {
            Host h;
            h.frame = {c.border, 2, {0, 0, 0, 0.08f}, c.fill, {0, 0, 1, 1}, 14};
            return h;
        });
        ui::Window window(app, ui::WindowOptions{{400, 300}}, ui::AnyView(host));
        window.draw();
        auto paths = window.scene().all<ui::PathPrimitive>();
        ASSERT_EQ(paths.size(), c.paths);
        if (c.fill) {
            EXPECT_FALSE(paths[0]->stroke);
            const ui::Bounds b = paths[0]->path->bounds();
            EXPECT_FLOAT_EQ(b.size.width, 200);
            EXPECT_FLOAT_EQ(b.size.height, 100);
        }
        if (c.border) {
            std::optional<ui::Bounds> b;
            // With a fill, paths[0] is the fill and the border pieces start at index 1; without
            // one they start at 0.
            for (std::size_t i = c.fill ? 1 : 0; i < paths.size(); ++i) {
                const ui::PathPrimitive& p = *paths[i];
                EXPECT_TRUE(p.stroke);
                EXPECT_FLOAT_EQ(p.stroke_width, 2);
                EXPECT_FLOAT_EQ(p.color.a, 0.08f);
                b = b ? b->united(p.path->bounds()) : p.path->bounds();
            }
            ASSERT_TRUE(b);
            // A 2 px stroke is centred on its path, so the path runs 1 px inside the canvas: 200 −
            // 2 = 198 wide and 100 − 2 = 98 high.
            EXPECT_FLOAT_EQ(b->origin.x, 1);
            EXPECT_FLOAT_EQ(b->size.width, 198);
            EXPECT_FLOAT_EQ(b->size.height, 98);
        }
    }
}

TEST(CardFrame, PathsThatCannotBeBuiltAreSkipped) {
    EXPECT_FALSE(rounded_rect_path({{0, 0}, {0, 10}}, 4));
    EXPECT_FALSE(rounded_rect_path({{0, 0}, {10, -1}}, 4));
    EXPECT_FALSE(rounded_rect_path({{std::nanf(""), 0}, {10, 10}}, 4));
    // A radius beyond half the shorter side is cut to it.
    auto p = rounded_rect_path({{0, 0}, {20, 10}}, 40);
    ASSERT_TRUE(p);
    EXPECT_FLOAT_EQ(p->bounds().size.height, 10);
    // The radius of 40 is cut to 10 / 2 = 5, and the first point lies that far in from the left
    // edge.
    EXPECT_FLOAT_EQ(p->points().front().x, 5);
}

}  // namespace
}  // namespace workspace
