// Edge fades: which strips a scrolling list gets, the blur layers' boxes and masks, and the ramp.
#include "app/edge/edge.hpp"

#include <gtest/gtest.h>

#include "app/widgets/tests/harness.hpp"

namespace edge {
namespace {

using widgets::testing::Harness;

// The cast is unchecked: use it only where the child is known to be a Div, which the canvas inside
// a blur holder is not. The result belongs to `d`, so the parent must outlive it.
const ui::Div& kid(const ui::Div& d, std::size_t i) { return *static_cast<const ui::Div*>(d.child_elements()[i].get()); }

TEST(ScrollFades, AStripAtEachEdgeThatCanStillScroll) {
    const ui::Hsla c = ui::rgb(0xfffdfb);
    // The cases cover both sides of the cap: 10 and 5 pass through, 300, 30 and 24.5 are cut to
    // 24, and zero or a negative distance gives no strip at all.
    struct Case {
        float above, below;
        std::vector<float> lengths;
    } cases[] = {{0, 0, {}}, {10, 0, {10}}, {300, 0, {24}}, {0, 5, {5}}, {30, 24.5f, {24, 24}}, {-3, 0, {}}};
    for (const Case& k : cases) {
        const ui::Div o = scroll_fades(c, k.above, k.below);
        EXPECT_EQ(o.style().position, ui::Position::Absolute);
        // This must stop the test on a mismatch, since the loop below indexes the children by the
        // expected count.
        ASSERT_EQ(o.child_elements().size(), k.lengths.size()) << k.above << " " << k.below;
        for (std::size_t i = 0; i < k.lengths.size(); ++i) EXPECT_EQ(kid(o, i).style().size.height, ui::px(k.lengths[i]));
    }
    // Only the bottom edge at the top of the content; the top one comes first otherwise.
    const ui::Div both = scroll_fades(c, 8, 8);
    // Each strip is pinned to its own edge, which is how the two are told apart here.
    EXPECT_EQ(kid(both, 0).style().inset.top, ui::px(0));
    EXPECT_EQ(kid(both, 1).style().inset.bottom, ui::px(0));
}

TEST(FadeRamp, TenOklabSegmentsFromTheEdgeInward) {
    const auto segments = fade_ramp(ui::rgb(0x202020), 180);
    ASSERT_EQ(segments.size(), 10u);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const ui::Fill& f = segments[i].style().background;
        ASSERT_EQ(f.kind, ui::Fill::Kind::Linear);
        EXPECT_EQ(f.gradient.space, ui::ColorSpace::Oklab);
        // The colour is opaque, so the stop's alpha is the ramp value itself; a translucent colour
        // would scale it.
        EXPECT_FLOAT_EQ(f.gradient.stops.front().color.a, kRamp[i]);
        EXPECT_FLOAT_EQ(f.gradient.stops.back().color.a, kRamp[i + 1]);
        EXPECT_EQ(segments[i].style().flex_grow, 1);
    }
    const auto across = fade_ramp_across(ui::rgb(0x202020));
    EXPECT_EQ(across[0].style().background.gradient.angle, 270);
    // edge_fade lays the strip colour at 0.75: strongest at the edge, gone at the inner end.
    const ui::Div strip = edge_fade(ui::rgb(0x202020), 24, FadeEdge::Bottom);
    // Child 0 of a strip is the blur stack and child 1 the ramp.
    const ui::Div& ramp = kid(strip, 1);
    EXPECT_EQ(ramp.style().flex_direction, ui::FlexDirection::ColumnReverse);
    // Segment 0 starts at 0.75 * 1.0, and the reversed column puts it at the bottom edge.
    EXPECT_FLOAT_EQ(kid(ramp, 0).style().background.gradient.stops.front().color.a, 0.75f);
    EXPECT_FLOAT_EQ(kid(ramp, 9).style().background.gradient.stops.back().color.a, 0.0f);
    EXPECT_EQ(kid(ramp, 0).style().background.gradient.angle, 0);
    EXPECT_EQ(kid(kid(edge_fade(ui::rgb(0x202020), 24, FadeEdge::Top), 1), 0).style().background.gradient.angle, 180);
    // A transparent colour still blurs.
    EXPECT_EQ(kid(edge_fade(ui::transparent(), 24, FadeEdge::Top), 0).child_elements().size(), 6u);
}

TEST(EdgeBlur, SixLayersWithTheirMasksOverAList) {
    Harness h([](ui::Window&, ui::App&) {
        return ui::AnyElement(ui::div().relative_position().w(200).h(100).child(scroll_fades(ui::rgb(0xffffff), 300, 12)));
    });
    // The blurs are issued by canvas callbacks, so the scene holds none until a draw has painted
    // them.
    h.draw();
    auto blurs = h.scene().all<ui::BackdropBlur>();
    // Two strips of six layers: 300 is capped to a 24 px strip at the top, 12 stays 12 at the
    // bottom. The top strip is added first, so its blurs are 0 to 5 and the bottom's 6 to 11.
    ASSERT_EQ(blurs.size(), 12u);
    for (std::size_t i = 0; i < 6; ++i) {
        const BlurLayer& l = kBlurLayers[i];
        const ui::BackdropBlur& top = *blurs[i];
        EXPECT_FLOAT_EQ(top.radius, l.radius);
        EXPECT_EQ(top.bounds.origin.y, 0);
        // Heights are fractions of the strip, so the second layer is 24 * 0.6796, about 16.3 px.
        EXPECT_NEAR(top.bounds.size.height, 24 * l.outer, 1e-3);
        EXPECT_EQ(top.bounds.size.width, 200);
        EXPECT_EQ(top.mask.axis, ui::BlurMask::Axis::Vertical);
        EXPECT_FLOAT_EQ(top.mask.full, l.inner / l.outer);
        EXPECT_FLOAT_EQ(top.mask.none, 1.0f);
        const ui::BackdropBlur& bottom = *blurs[6 + i];
        EXPECT_NEAR(bottom.bounds.bottom(), 100, 1e-3);
        EXPECT_NEAR(bottom.bounds.size.height, 12 * l.outer, 1e-3);
        // Mirrored from the top: for the first layer, full strength begins at 1 - 0.6796 = 0.3204
        // of the box and lasts to its lower end.
        EXPECT_FLOAT_EQ(bottom.mask.full, 1 - l.inner / l.outer);
        EXPECT_FLOAT_EQ(bottom.mask.none, 0.0f);
    }
}

TEST(EdgeBlur, ALayerTableOfItsOwn) {
    // Bands that stop short of the strip's inner end: nothing is blurred beyond 0.5.
    static constexpr BlurLayer kTable[] = {{4.0f, 0.25f, 0.5f}, {8.0f, 0.0f, 0.25f}, {2.0f, 0.0f, 0.0f}};
    Harness h([](ui::Window&, ui::App&) {
        // Without edge_fade around it, the stack fills the whole 100 px box, which therefore acts
        // as the strip.
        return ui::AnyElement(ui::div().relative_position().w(200).h(100).child(edge_blur(FadeEdge::Bottom, kTable)));
    });
    h.draw();
    auto blurs = h.scene().all<ui::BackdropBlur>();
    ASSERT_EQ(blurs.size(), 2u);  // a band of no height is left out
    EXPECT_FLOAT_EQ(blurs[0]->radius, 4.0f);
    // An outer of 0.5 makes a 50 px box resting on the bottom, from y 50 to 100.
    EXPECT_NEAR(blurs[0]->bounds.origin.y, 50, 1e-3);
    EXPECT_NEAR(blurs[0]->bounds.size.height, 50, 1e-3);
    // 1 - 0.25 / 0.5: the lower half of the box is at full strength.
    EXPECT_FLOAT_EQ(blurs[0]->mask.full, 0.5f);
    EXPECT_FLOAT_EQ(blurs[1]->radius, 8.0f);
    EXPECT_NEAR(blurs[1]->bounds.size.height, 25, 1e-3);
    // With inner at 0 the split is 0, so the mirrored mask reaches full strength only at the very
    // edge.
    EXPECT_FLOAT_EQ(blurs[1]->mask.full, 1.0f);
    EXPECT_EQ(edge_blur(FadeEdge::Top).child_elements().size(), kBlurLayers.size());  // the lists' six by default
}

}  // namespace
}  // namespace edge
