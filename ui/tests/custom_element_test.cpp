// A custom element that owns a hitbox and reads the lines of the text element it wraps, as one
// that selects text does.
#include <gtest/gtest.h>

#include "ui/window/window.hpp"

namespace ui {
namespace {

// Lives in the test and is declared before the window, so the raw pointers that elements and
// listeners keep to it stay valid while the window exists.
struct Seen {
    std::vector<std::size_t> picks;
    std::vector<bool> hovers;
    bool hovered_in_paint = false;
    TextLayout lines;
};

class Picker : public Element, public HitboxOwner {
public:
    Picker(std::string s, Seen* seen) : text_(text(std::move(s))), seen_(seen) {
        // Taken before any layout has run. The handle shares its state with the text element, so
        // the lines appear in it once the window has drawn.
        seen->lines = text_.layout();
        // Captures the layout handle and seen, not `this`: the picker is built as a temporary and
        // handed to child(), so its address here need not be its final one.
        down_.push_back({MouseButton::Left, [lines = seen->lines, seen](const MouseDownEvent& e, Window&, App&) {
                             seen->picks.push_back(lines.index_for_position(e.position));
                         }});
        hover_ = [seen](const bool& in, Window&, App&) { seen->hovers.push_back(in); };
    }
    // Passes on the text's own layout node, so the bounds given to the picker are exactly those of
    // the text.
    LayoutId request_layout(Window& w, App& app) override { return text_.request_layout(w, app); }
    void prepaint(Bounds bounds, Window& w, App& app) override {
        // Registers the picker as owner, which is how its listeners belong to this area. The id is
        // needed in paint, so prepaint has to come first.
        hitbox_ = w.insert_hitbox(bounds, this);
        text_.prepaint(bounds, w, app);
    }
    void paint(Bounds bounds, Window& w, App& app) override {
        seen_->hovered_in_paint = w.is_hovered(hitbox_);
        text_.paint(bounds, w, app);
    }
    // Returned by reference, so the listeners have to live in a member and not be built here.
    const std::vector<std::pair<MouseButton, MouseDownListener>>& mouse_down_listeners(base::Badge<Window>) const override {
        return down_;
    }
    const HoverListener& hover_listener(base::Badge<Window>) const override { return hover_; }

private:
    Text text_;
    Seen* seen_;
    std::vector<std::pair<MouseButton, MouseDownListener>> down_;
    HoverListener hover_;
    std::uint32_t hitbox_ = UINT32_MAX;
};

struct Root : View<Root> {
    Seen* seen;
    // The padding puts the text at (10, 10), and items_start keeps it from being stretched, so the
    // hitbox stays the size of the text.
    AnyElement render(Window&, Context<Root>&) { return div().size_full().p(10).items_start().child(Picker("hello world", seen)); }
};

TEST(CustomElement, OwnsAHitboxAndHitTestsTheTextItWraps) {
    base::FakeClock clock;
    App app{clock, 1};
    auto ts = std::make_shared<TextSystem>();
    ASSERT_TRUE(ts->add_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").has_value());
    app.set_global(ts);
    Seen seen;
    Window w(app, WindowOptions{{300, 100}}, app.insert_entity(Root{{}, &seen}));
    w.draw();
    // The layout is empty until a draw fills it, and the position lookups below depend on it.
    ASSERT_FALSE(seen.lines.empty());
    EXPECT_EQ(seen.lines.bounds().origin, (Point{10, 10}));
    const Point third = seen.lines.position_for_index(3);
    EXPECT_GT(third.x, 10);
    EXPECT_EQ(third.y, 10);
    // Picks go to the nearest boundary between characters: half a pixel right of boundary 3 gives
    // 3, and half a pixel left of boundary 8 still gives 8.
    w.click(third + Point{0.5f, 5});
    w.click(seen.lines.position_for_index(8) + Point{-0.5f, 5});
    EXPECT_EQ(seen.picks, (std::vector<std::size_t>{3, 8}));
    // The pointer over it: hovered in paint, and told through its hover listener.
    w.draw();
    EXPECT_TRUE(seen.hovered_in_paint);
    w.mouse_move({290, 90});
    w.draw();
    EXPECT_FALSE(seen.hovered_in_paint);
    // One notice for each change: both clicks were over the text, yet entering is told once.
    EXPECT_EQ(seen.hovers, (std::vector<bool>{true, false}));
    // Outside the text nothing is picked.
    w.click({290, 90});
    EXPECT_EQ(seen.picks.size(), 2u);
}

// What a selectable piece reads off the shared layout: its text, the character under a point
// (nothing beside it), and the boxes of a range over two paragraphs, in window coordinates.
TEST(CustomElement, TheSharedLayoutGivesTextCharacterAndRangeBoxes) {
    base::FakeClock clock;
    App app{clock, 1};
    auto ts = std::make_shared<TextSystem>();
    ASSERT_TRUE(ts->add_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").has_value());
    app.set_global(ts);
    Seen seen;
    struct Two : View<Two> {
        Seen* seen;
        AnyElement render(Window&, Context<Two>&) {
            Text t = text("ab cd\nefg");
            // Has to precede the return, which moves t into the div.
            seen->lines = t.layout();
            return div().size_full().p(10).items_start().line_height(px(20)).child(std::move(t));
        }
    };
    Window w(app, WindowOptions{{300, 100}}, app.insert_entity(Two{{}, &seen}));
    w.draw();
    const TextLayout& l = seen.lines;
    EXPECT_EQ(l.text(), "ab cd\nefg");
    // The newline counts: 5 + 1 + 3. The second paragraph therefore starts at index 6, and 7 is
    // its "f".
    EXPECT_EQ(l.length(), 9u);
    const Point c = l.position_for_index(3);
    EXPECT_EQ(l.index_at_position(c + Point{1, 5}), 3u);
    EXPECT_EQ(l.index_at_position(l.position_for_index(7) + Point{1, 5}), 7u);
    EXPECT_FALSE(l.index_at_position({l.position_for_index(5).x + 30, c.y + 5}));  // beside the first line
    EXPECT_FALSE(l.index_at_position({c.x, c.y - 3}));                             // above the text
    // Covers "cd" (3 to 5) and "ef" (6 to 8); the newline between them adds no box of its own.
    const std::vector<Bounds> boxes = l.bounds_for_range(3, 8);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FLOAT_EQ(boxes[0].left(), c.x);
    EXPECT_FLOAT_EQ(boxes[0].top(), 10);
    EXPECT_FLOAT_EQ(boxes[0].right(), l.position_for_index(5).x);
    EXPECT_FLOAT_EQ(boxes[1].left(), 10);
    // One 20 px line below the padding: 10 + 20.
    EXPECT_FLOAT_EQ(boxes[1].top(), 30);
    EXPECT_FLOAT_EQ(boxes[1].right(), l.position_for_index(8).x);
}

}  // namespace
}  // namespace ui
