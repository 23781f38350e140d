/*
 * Moves focus among a panel and the two elements inside it, through handles, clicks and
 * next/previous steps. The fixture owns the handles and its view attaches them to elements at each
 * render. It draws once before every test, so there are painted elements to click and step
 * through.
 */
#include <gtest/gtest.h>

#include "ui/window/window.hpp"

namespace ui {
namespace {

struct Scene : View<Scene> {
    std::function<AnyElement(Window&)> build;
    AnyElement render(Window& w, Context<Scene>&) { return build(w); }
};

struct FocusTest : ::testing::Test {
    base::FakeClock clock;
    App app{clock, 1};
    FocusHandle panel, a, b;
    std::unique_ptr<Window> window;
    void SetUp() override {
        window = std::make_unique<Window>(app, WindowOptions{{300, 100}}, app.insert_entity(Scene{{}, [this](Window&) {
            // In the 300 px window, a covers x 0 to 100, b covers 100 to 200, and the rest is bare
            // panel.
            return AnyElement(div().id("panel").track_focus(panel).size_full().flex_row().child(div().id("a").track_focus(a).w(100).h(100))
                .child(div().id("b").track_focus(b).w(100).h(100)));
        }}));
        window->draw();
    }
};

TEST_F(FocusTest, FocusMovesWithNoticesInAndOut) {
    std::vector<std::string> log;
    auto s1 = window->on_focus_in(a, [&](Window&, App&) { log.push_back("a in"); });
    auto s2 = window->on_focus_out(a, [&](Window&, App&) { log.push_back("a out"); });
    auto s3 = window->on_focus_in(b, [&](Window&, App&) { log.push_back("b in"); });
    a.focus(*window);
    EXPECT_TRUE(a.is_focused(*window));
    // True for an ancestor of the focused element, while is_focused asks for the very element.
    EXPECT_TRUE(panel.contains_focused(*window));
    EXPECT_FALSE(panel.is_focused(*window));
    b.focus(*window);
    b.focus(*window);  // no second notice
    EXPECT_FALSE(a.is_focused(*window));
    // The element losing focus is told before the one gaining it.
    EXPECT_EQ(log, (std::vector<std::string>{"a in", "a out", "b in"}));
    // A dropped subscription hears nothing more.
    s3 = Subscription();
    a.focus(*window);
    window->blur();
    EXPECT_FALSE(window->focused());
    EXPECT_EQ(log, (std::vector<std::string>{"a in", "a out", "b in", "a in", "a out"}));
}

TEST_F(FocusTest, PressingAFocusableElementFocusesTheInnermost) {
    window->click({150, 50});
    EXPECT_TRUE(b.is_focused(*window));
    // Beyond both children, so the press falls to the panel.
    window->click({250, 50});
    EXPECT_TRUE(panel.is_focused(*window));
}

TEST_F(FocusTest, FocusNextAndPrevFollowPaintOrderAndWrap) {
    // With nothing focused, stepping starts at the first element painted: the panel, ahead of its
    // children.
    window->focus_next();
    EXPECT_TRUE(panel.is_focused(*window));
    window->focus_next();
    EXPECT_TRUE(a.is_focused(*window));
    // From a, two steps reach b and then wrap to the panel.
    window->focus_next();
    window->focus_next();
    EXPECT_TRUE(panel.is_focused(*window));
    window->focus_prev();
    EXPECT_TRUE(b.is_focused(*window));
}

}  // namespace
}  // namespace ui
