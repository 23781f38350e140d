#include <gtest/gtest.h>

#include "ui/list/list.hpp"
#include "ui/window/window.hpp"

namespace ui {
namespace {

struct Scene : View<Scene> {
    std::function<AnyElement(Window&)> build;
    AnyElement render(Window& w, Context<Scene>&) { return build(w); }
};

TEST(ScrollStrategy, PlacesTheItemAsAsked) {
    // viewport 100 px at offset -200 (showing 200..300); item 20 px high
    struct Case {
        float top;
        ScrollStrategy strategy;
        bool strict;
        float expected;
    };
    const Case cases[] = {
        {250, ScrollStrategy::Top, false, -200},     // visible: stays
        {250, ScrollStrategy::Top, true, -250},      // strict: moves anyway
        {250, ScrollStrategy::Center, true, -210},
        {250, ScrollStrategy::Bottom, true, -170},
        {250, ScrollStrategy::Nearest, true, -200},  // nearest never moves a visible row
        {400, ScrollStrategy::Top, false, -400},
        {400, ScrollStrategy::Center, false, -360},
        {400, ScrollStrategy::Bottom, false, -320},
        {400, ScrollStrategy::Nearest, false, -320},  // below: to the bottom edge
        {50, ScrollStrategy::Nearest, false, -50},    // above: to the top edge
        {290, ScrollStrategy::Nearest, false, -210},  // partly visible at the bottom
    };
    for (const Case& c : cases)
        EXPECT_EQ(scroll_offset_for_item(-200, 100, c.top, 20, c.strategy, c.strict), c.expected)
            << c.top << " " << static_cast<int>(c.strategy) << " " << c.strict;
}

struct ListTest : ::testing::Test {
    base::FakeClock clock;
    App app{clock, 1};
    UniformListScrollHandle handle;
    std::vector<ItemRange> built;
    std::unique_ptr<Window> window;

    void SetUp() override {
        window = std::make_unique<Window>(app, WindowOptions{{300, 200}}, app.insert_entity(Scene{{}, [this](Window&) {
            return AnyElement(div().size_full().flex_col().child(
                uniform_list("rows", 100000,
                             [this](ItemRange r, Window&, App&) {
                                 built.push_back(r);
                                 std::vector<AnyElement> rows;
                                 for (std::size_t i = r.start; i < r.end; ++i)
                                     rows.push_back(div().id(ElementId("row", i)).h(20).on_click([](const ClickEvent&, Window&, App&) {}));
                                 return rows;
                             })
                    .track_scroll(handle)
                    .h(100)));
        }}));
        window->draw();
    }
};

TEST_F(ListTest, BuildsOnlyTheVisibleRows) {
    EXPECT_EQ(handle.item_height(), 20);
    EXPECT_EQ(handle.visible_range(), (ItemRange{0, 5}));
    EXPECT_EQ(handle.content_height(), 2'000'000);
    for (const ItemRange& r : built) EXPECT_LE(r.size(), 5u);
}

TEST_F(ListTest, WheelScrollsByPixelsAndLinesAndStopsAtTheEnds) {
    window->scroll_wheel({10, 10}, ScrollDelta::pixels({0, -30}));
    window->draw();
    EXPECT_EQ(handle.offset(), -30);
    EXPECT_EQ(handle.visible_range(), (ItemRange{1, 7}));
    window->scroll_wheel({10, 10}, ScrollDelta::lines({0, -1}));
    EXPECT_EQ(handle.offset(), -50);
    window->scroll_wheel({10, 10}, ScrollDelta::lines({0, 100}));
    EXPECT_EQ(handle.offset(), 0);
    // Outside the list nothing scrolls.
    window->scroll_wheel({10, 150}, ScrollDelta::pixels({0, -30}));
    EXPECT_EQ(handle.offset(), 0);
}

TEST_F(ListTest, ScrollToItemIsAppliedAtTheNextLayout) {
    handle.scroll_to_item(500, ScrollStrategy::Top);
    EXPECT_EQ(handle.offset(), 0);
    window->draw();
    EXPECT_EQ(handle.offset(), -10000);
    EXPECT_EQ(handle.visible_range(), (ItemRange{500, 505}));
    handle.scroll_to_item(502, ScrollStrategy::Center);  // visible: stays
    window->draw();
    EXPECT_EQ(handle.offset(), -10000);
    handle.scroll_to_item_strict(510, ScrollStrategy::Center);
    window->draw();
    EXPECT_EQ(handle.offset(), -10160);
    handle.scroll_to_item(99999, ScrollStrategy::Nearest);
    window->draw();
    EXPECT_EQ(handle.offset(), -(2'000'000 - 100));
    EXPECT_EQ(handle.logical_top_item(), 99995u);
}

TEST_F(ListTest, APartlyScrolledRowPeeksIn) {
    window->scroll_wheel({10, 10}, ScrollDelta::pixels({0, -10}));
    window->draw();
    EXPECT_EQ(handle.visible_range(), (ItemRange{0, 6}));  // row 5 peeks in at the bottom
}

TEST(UniformListHits, ARowPeekingOutOfTheListTakesNoPressesOutsideIt) {
    base::FakeClock clock;
    App app{clock, 1};
    UniformListScrollHandle handle;
    std::vector<std::size_t> clicked;
    int below = 0;
    Window w(app, WindowOptions{{300, 300}}, app.insert_entity(Scene{{}, [&](Window&) {
        return AnyElement(div().size_full().flex_col().child(
            uniform_list("rows", 100,
                         [&](ItemRange r, Window&, App&) {
                             std::vector<AnyElement> rows;
                             for (std::size_t i = r.start; i < r.end; ++i)
                                 rows.push_back(div().id(ElementId("row", i)).h(20).on_click([&clicked, i](const ClickEvent&, Window&, App&) {
                                     clicked.push_back(i);
                                 }));
                             return rows;
                         })
                .track_scroll(handle)
                .h(100))
            .child(div().id("below").h(50).on_click([&](const ClickEvent&, Window&, App&) { ++below; })));
    }}));
    handle.set_offset(-10);  // row 5 spans 90..110, half of it below the list
    w.draw();
    w.click({10, 95});
    w.click({10, 105});
    EXPECT_EQ(clicked, (std::vector<std::size_t>{5}));
    EXPECT_EQ(below, 1);
}

TEST(ScrollContainer, WheelAndBringChildIntoView) {
    base::FakeClock clock;
    App app{clock, 1};
    ScrollHandle scroll;
    Window w(app, WindowOptions{{300, 300}}, app.insert_entity(Scene{{}, [&](Window&) {
        auto col = div().id("col").flex_col().h(100).w(100).overflow_y_scroll().track_scroll(scroll);
        for (int i = 0; i < 10; ++i) col.child(div().id(ElementId("c", i)).h(30).flex_shrink_0());
        return AnyElement(std::move(col));
    }}));
    w.draw();
    EXPECT_EQ(scroll.content_size().height, 300);
    EXPECT_EQ(scroll.max_offset().y, 200);
    w.scroll_wheel({50, 50}, ScrollDelta::pixels({0, -45}));
    w.draw();
    EXPECT_EQ(scroll.offset().y, -45);
    scroll.scroll_to_item(9);
    w.draw();
    EXPECT_EQ(scroll.offset().y, -200);
    scroll.scroll_to_item(0);
    w.draw();
    EXPECT_EQ(scroll.offset().y, 0);
    scroll.set_offset({0, -1000});
    w.draw();
    EXPECT_EQ(scroll.offset().y, -200);  // clamped to the extent
    // A part of a child: its own bounds, not the child's, come into view, as little as needed.
    scroll.set_offset({0, 0});
    w.draw();
    scroll.scroll_to_item(3, Bounds{{0, 20}, {100, 20}});  // 110..130 in the content
    w.draw();
    EXPECT_EQ(scroll.offset().y, -30);
    scroll.scroll_to_item(2, Bounds{{0, 0}, {100, 10}});  // 60..70: already in view
    w.draw();
    EXPECT_EQ(scroll.offset().y, -30);
    scroll.scroll_to_item(0);  // the next request without a part takes the whole child
    w.draw();
    EXPECT_EQ(scroll.offset().y, 0);
}

TEST(VariableList, BuildsRowsOfAnyHeightWithOverdraw) {
    base::FakeClock clock;
    App app{clock, 1};
    ListState state(1000, 50);
    Window w(app, WindowOptions{{300, 200}}, app.insert_entity(Scene{{}, [&](Window&) {
        return AnyElement(div().size_full().child(
            list(state, [](std::size_t i, Window&, App&) { return AnyElement(div().h(i % 2 ? 10.0f : 30.0f)); }).w(300).h(200)));
    }}));
    w.draw();
    // 200 px + 50 px of overdraw below: rows of 30 and 10 alternate, 40 px a pair.
    EXPECT_EQ(state.rendered_range(), (ItemRange{0, 13}));
    w.scroll_wheel({10, 10}, ScrollDelta::pixels({0, -400}));
    w.draw();
    EXPECT_EQ(state.offset(), 400);
    // Rows not yet measured count with the average height: the rows above 350 px are skipped,
    // and no more are built than fill the viewport and the overdraw.
    EXPECT_GT(state.rendered_range().start, 12u);
    EXPECT_LE(state.rendered_range().start, 20u);
    EXPECT_LE(state.rendered_range().size(), 16u);
}

TEST(VariableList, SpliceKeepsHeightsOutsideTheRangeAndTheOffset) {
    base::FakeClock clock;
    App app{clock, 1};
    ListState state(100, 0);
    Window w(app, WindowOptions{{300, 200}}, app.insert_entity(Scene{{}, [&](Window&) {
        return AnyElement(div().size_full().child(
            list(state, [](std::size_t, Window&, App&) { return AnyElement(div().h(20)); }).w(300).h(200)));
    }}));
    auto& h = state.state().heights;
    for (auto& x : h) x = 20;
    state.set_offset(100);
    w.draw();
    EXPECT_EQ(state.max_offset(), 100 * 20 - 200);
    struct Case {
        std::size_t start, removed, inserted, count;
    };
    for (Case c : {Case{10, 0, 5, 105}, Case{10, 5, 0, 100}, Case{98, 10, 1, 99}, Case{500, 3, 2, 101}}) {
        state.splice(c.start, c.removed, c.inserted);
        EXPECT_EQ(state.item_count(), c.count);
        EXPECT_EQ(state.offset(), 100);
        std::size_t unmeasured = 0;
        for (float x : h) unmeasured += x < 0;
        EXPECT_EQ(unmeasured, c.inserted) << c.start;
        for (auto& x : h) x = 20;
    }
    state.remeasure({2, 4});
    EXPECT_EQ(h[1], 20);
    EXPECT_LT(h[2], 0);
    EXPECT_LT(h[3], 0);
    EXPECT_EQ(h[4], 20);
    state.remeasure_all();
    for (float x : h) EXPECT_LT(x, 0);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// Rows 20 px high whose backgrounds tell where they were laid out; row 3 holds a 500 px box.
struct PaddedList : ::testing::Test {
    base::FakeClock clock;
    App app{clock, 1};
    UniformListScrollHandle handle;
    std::unique_ptr<Window> window;
    void open(bool sideways) {
        window = std::make_unique<Window>(app, WindowOptions{{300, 200}}, app.insert_entity(Scene{{}, [this, sideways](Window&) {
            auto rows = uniform_list("rows", 100,
                                     [](ItemRange r, Window&, App&) {
                                         std::vector<AnyElement> out;
                                         for (std::size_t i = r.start; i < r.end; ++i)
                                             out.push_back(div().h(20).bg(rgb(0x100000 + static_cast<std::uint32_t>(i))).child(
                                                 div().w(i == 3 ? 500 : 100).h(10)));
                                         return out;
                                     })
                            .track_scroll(handle)
                            .h(100)
                            .py(10)
                            .px(6);
            if (sideways) rows.with_width_from_item(3);
            return AnyElement(div().size_full().flex_col().child(std::move(rows)));
        }}));
        window->draw();
    }
    std::optional<Bounds> row(std::size_t i) const {
        for (const Quad* q : window->scene().all<Quad>())
            if (q->fill.color == rgb(0x100000 + static_cast<std::uint32_t>(i))) return q->bounds;
        return std::nullopt;
    }
};

TEST_F(PaddedList, RowsSitInsideThePaddingWhichScrollsWithThem) {
    open(false);
    ASSERT_TRUE(row(0));
    EXPECT_EQ(*row(0), (Bounds{{6, 10}, {288, 20}}));
    EXPECT_EQ(handle.content_height(), 100 * 20 + 20);
    EXPECT_EQ(handle.visible_range(), (ItemRange{0, 5}));  // 10 px of padding, then 90 px of rows
    // At the end the bottom padding shows below the last row.
    window->scroll_wheel({10, 10}, ScrollDelta::pixels({0, -1e6f}));
    window->draw();
    EXPECT_EQ(handle.offset(), 100 - 2020);
    ASSERT_TRUE(row(99));
    EXPECT_EQ(row(99)->bottom(), 90);
    // Scrolled to the top of a row, the row lies under the top padding's edge as asked.
    handle.scroll_to_item_strict(50, ScrollStrategy::Top);
    window->draw();
    ASSERT_TRUE(row(50));
    EXPECT_EQ(row(50)->top(), 10);
    EXPECT_EQ(handle.offset_x(), 0);
}

TEST_F(PaddedList, TakesItsWidthFromOneRowAndScrollsSideways) {
    open(true);
    EXPECT_EQ(handle.content_width(), 500 + 12);
    ASSERT_TRUE(row(0));
    EXPECT_EQ(row(0)->size.width, 500);  // every row as wide as the measured one
    window->scroll_wheel({10, 50}, ScrollDelta::pixels({-50, 0}));
    window->draw();
    EXPECT_EQ(handle.offset_x(), -50);
    EXPECT_EQ(row(0)->left(), 6 - 50);
    // Shift turns the wheel sideways; it stops where the row's end and the padding show.
    window->scroll_wheel({10, 50}, ScrollDelta::pixels({0, -1000}), Modifiers{.shift = true});
    window->draw();
    EXPECT_EQ(handle.offset_x(), 300 - 512);
    EXPECT_EQ(handle.offset(), 0);
    EXPECT_EQ(row(0)->right(), 300 - 6);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(ListPadding, RowsOfAnyHeightSitInsideThePadding) {
    base::FakeClock clock;
    App app{clock, 1};
    ListState state(50);
    Window w(app, WindowOptions{{300, 200}}, app.insert_entity(Scene{{}, [&](Window&) {
        return AnyElement(div().size_full().flex_col().child(
            list(state, [](std::size_t i, Window&, App&) { return AnyElement(div().h(20).bg(rgb(0x200000 + static_cast<std::uint32_t>(i)))); })
                .h(100)
                .p(8)));
    }}));
    w.draw();
    auto row = [&](std::uint32_t i) -> std::optional<Bounds> {
        for (const Quad* q : w.scene().all<Quad>())
            if (q->fill.color == rgb(0x200000 + i)) return q->bounds;
        return std::nullopt;
    };
    ASSERT_TRUE(row(0));
    EXPECT_EQ(*row(0), (Bounds{{8, 8}, {284, 20}}));
    w.scroll_wheel({10, 10}, ScrollDelta::pixels({0, -1e6f}));
    w.draw();
    EXPECT_EQ(state.offset(), 8 + 50 * 20 + 8 - 100);
    EXPECT_EQ(state.rendered_range(), (ItemRange{45, 50}));
    ASSERT_TRUE(row(49));
    EXPECT_EQ(row(49)->bottom(), 100 - 8);
}

// Rows are built while the list prepaints, after the layout pass in which its parents' text
// styles were applied: a row's text without a style of its own still takes the style of the
// list's place, as the same text beside the list does, for both kinds of list.
TEST(ListTextStyle, RowsTakeTheTextStyleOfTheListsPlace) {
    base::FakeClock clock;
    App app{clock, 1};
    const Hsla ink = rgb(0x3366cc);
    for (const bool uniform : {false, true}) {
        SCOPED_TRACE(uniform ? "uniform list" : "list");
        ListState state(3);
        UniformListScrollHandle handle;
        Window w(app, WindowOptions{{300, 300}}, app.insert_entity(Scene{{}, [&](Window&) {
            AnyElement rows = uniform ? AnyElement(uniform_list("rows", 3,
                                                                [](ItemRange r, Window&, App&) {
                                                                    std::vector<AnyElement> out;
                                                                    for (std::size_t i = r.start; i < r.end; ++i) out.push_back(AnyElement(text("Row")));
                                                                    return out;
                                                                })
                                                       .track_scroll(handle)
                                                       .h(200))
                                      : AnyElement(list(state, [](std::size_t, Window&, App&) { return AnyElement(text("Row")); }).h(200));
            return AnyElement(div()
                                  .size_full()
                                  .flex_col()
                                  .font_family("DejaVu Serif")
                                  .font_weight(700)
                                  .text_size(30)
                                  .text_color(ink)
                                  .child(div().h(50).child("Row"))
                                  .child(div().flex_col().child(std::move(rows))));
        }}));
        w.draw();
        // A row is one line of the inherited size (1.3 × 30 px), not of the window's 14 px.
        EXPECT_FLOAT_EQ(uniform ? handle.item_height() : state.state().heights[0], 39);
        // Every glyph of the rows is the same glyph of the same face and size, in the same ink,
        // as the text beside the list.
        std::vector<AtlasKey> beside, in_rows;
        std::size_t other_ink = 0;
        for (const MonochromeSprite* g : w.scene().all<MonochromeSprite>()) {
            other_ink += g->color != ink;
            AtlasKey k = g->key;
            k.subpixel_x = k.subpixel_y = 0;
            (g->origin.y < 50 ? beside : in_rows).push_back(k);
        }
        EXPECT_EQ(other_ink, 0u);
        ASSERT_EQ(beside.size(), 3u);
        std::vector<AtlasKey> three_rows;
        for (int k = 0; k < 3; ++k) three_rows.insert(three_rows.end(), beside.begin(), beside.end());
        EXPECT_EQ(in_rows, three_rows);
    }
}

}  // namespace
}  // namespace ui
