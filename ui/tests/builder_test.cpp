// The fluent builders in the ordinary ways they get used: chains assigned back to themselves,
// setters on named builders, and what may or may not copy.
#include <gtest/gtest.h>

#include <type_traits>

#include "ui/element/element.hpp"
#include "ui/list/list.hpp"

namespace ui {
namespace {

TEST(Builders, AChainAssignedBackToItsBuilderKeepsWhatItHad) {
    Div row = div().flex_row().shadow({BoxShadow{rgb(0), {0, 1}, 2, 0, false}});
    for (int i = 0; i < 5; ++i) row = std::move(row).child(div().w(static_cast<float>(i)));
    EXPECT_EQ(row.child_elements().size(), 5u);
    EXPECT_EQ(row.style().box_shadow.size(), 1u);
    EXPECT_EQ(row.style().flex_direction, FlexDirection::Row);
    // And a plain self-assignment leaves it as it was.
    Div& same = row;
    row = std::move(same);
    EXPECT_EQ(row.child_elements().size(), 5u);
}

TEST(Builders, SettersOnANamedBuilderChangeItInPlace) {
    Div b = div();
    b.px(4).bg(rgb(0x112233));  // lvalue setters return the builder itself
    EXPECT_EQ(b.style().padding.left, px(4));
    EXPECT_EQ(b.style().background.color, rgb(0x112233));
    static_assert(std::is_same_v<decltype(b.px(4)), Div&>);
    static_assert(std::is_same_v<decltype(std::move(b).px(4)), Div>);
    // `Div c = b.px(4)` would copy b, which a div cannot: it does not compile rather than empty b.
    static_assert(!std::is_copy_constructible_v<Div>);
    Div c = std::move(b).py(2);
    EXPECT_EQ(c.style().padding.left, px(4));
    EXPECT_EQ(c.style().padding.top, px(2));
}

// A chain on a temporary gives a value, so a reference bound to it keeps it alive; each step
// moves no more than a div's one pointer to its state.
TEST(Builders, AChainHeldByReferenceOutlivesItsStatement) {
    static_assert(std::is_same_v<decltype(div().px(1)), Div>);
    static_assert(std::is_same_v<decltype(div().px(1).on_click({})), Div>);
    static_assert(std::is_same_v<decltype(canvas([](Bounds, Window&, PaintContext&) {}).px(1)), Canvas>);
    static_assert(sizeof(Div) <= 4 * sizeof(void*));
    auto&& d = div().px(1).child(div().w(5)).child("label");
    EXPECT_EQ(d.style().padding.left, px(1));  // under AddressSanitizer a dangling d fails here
    ASSERT_EQ(d.child_elements().size(), 2u);
    auto&& c = canvas([](Bounds, Window&, PaintContext&) {}).py(3);
    EXPECT_EQ(c.style().padding.top, px(3));
}

TEST(Builders, ABuilderThatCanCopyCopiesFromAnLvalueChain) {
    Canvas b = canvas([](Bounds, Window&, PaintContext&) {});
    Canvas c = b.px(4);
    EXPECT_EQ(b.style().padding.left, px(4));  // b keeps what it had
    EXPECT_EQ(c.style().padding.left, px(4));
    UniformList list = uniform_list("rows", 3, [](ItemRange, Window&, App&) { return std::vector<AnyElement>{}; });
    list.h(100);
    static_assert(std::is_same_v<decltype(list.with_width_from_item(0)), UniformList&>);
    list = std::move(list).px(2);
    EXPECT_EQ(list.style().size.height, px(100));
    EXPECT_EQ(list.style().padding.left, px(2));
}

}  // namespace
}  // namespace ui
