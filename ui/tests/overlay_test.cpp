/*
 * Tests what a window lays over its normal content: anchored and deferred elements, tooltips and
 * prompts. The fixture opens a 400 by 300 window on a Scene, and the tests then send it pointer
 * and key input, move a fake clock, draw again and look for quads in the scene. Most elements
 * carry a distinctive width, which is how a test finds them after painting. Input and clock
 * changes show in the scene only after another draw().
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/overlay/overlay.hpp"
#include "ui/overlay/prompt.hpp"
#include "ui/window/window.hpp"

namespace ui {
namespace {

struct Scene : View<Scene> {
    std::function<AnyElement(Window&)> build;
    AnyElement render(Window& w, Context<Scene>&) { return build(w); }
};

// Members are destroyed in reverse order, so the window goes before the app it refers to, and the
// app before its clock.
struct OverlayTest : ::testing::Test {
    base::FakeClock clock;
    App app{clock, 1};
    std::unique_ptr<Window> window;
    // Draws once before returning, so the scene can be read and input sent straight away. A second
    // call replaces the window but keeps the same app.
    void show(std::function<AnyElement(Window&)> build) {
        window = std::make_unique<Window>(app, WindowOptions{{400, 300}}, app.insert_entity(Scene{{}, std::move(build)}));
        window->draw();
    }
    // Compares floats exactly, which works because the tests ask for whole-pixel widths.
    std::vector<Bounds> quads_of_width(float w) const {
        std::vector<Bounds> out;
        for (const Quad* q : window->scene().all<Quad>())
            if (q->bounds.size.width == w) out.push_back(q->bounds);
        return out;
    }
};

TEST_F(OverlayTest, AnchoredTakesItsContentSizeAndStaysAMarginInside) {
    struct Case {
        Point at;
        Corner corner;
        Point expected;
    };
    // The corner named is the one placed at the point. With an 80 by 40 box, BottomRight at (100,
    // 100) puts the origin at (20, 60). At (2, 2) it would be (-78, -38), so the box is pushed to
    // the margin of 8 on both axes.
    const Case cases[] = {
        {{100, 100}, Corner::TopLeft, {100, 100}},
        {{100, 100}, Corner::BottomRight, {20, 60}},
        {{390, 290}, Corner::TopLeft, {312, 252}},  // pushed back inside: 400 - 8 - 80, 300 - 8 - 40
        {{2, 2}, Corner::BottomRight, {8, 8}},
    };
    for (const Case& c : cases) {
        show([&](Window&) {
            return AnyElement(div().size_full().child(
                anchored().position(c.at).anchor(c.corner).child(div().w(80).h(40).bg(black()))));
        });
        auto q = quads_of_width(80);
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0].origin, c.expected) << c.at.x << "," << c.at.y;
    }
}

TEST_F(OverlayTest, AnchoredWithoutAPositionOpensBelowTheElementBeforeIt) {
    show([&](Window&) {
        auto holder = div().flex_col().child(div().w(70).h(30).bg(black()));
        holder.child(deferred(AnyElement(anchored().offset({0, 4}).child(div().w(240).h(20).bg(black())))));
        return AnyElement(div().flex_col().size_full().child(div().flex_row().px(8).py(4).child(std::move(holder))));
    });
    auto q = quads_of_width(240);
    ASSERT_EQ(q.size(), 1u);
    // x is the row's padding of 8. y is the padding of 4, plus 30 for the element before it, plus
    // the offset of 4: 38.
    EXPECT_EQ(q[0].origin, (Point{8, 38}));
}

TEST_F(OverlayTest, DeferredLayersPaintAboveAndTakeThePointerFirst) {
    std::vector<std::string> clicks;
    show([&](Window&) {
        // The returned handler outlives this helper's call, so it copies the label; clicks belongs
        // to the test and is taken by reference.
        auto note = [&](std::string s) { return [&clicks, s](const ClickEvent&, Window&, App&) { clicks.push_back(s); }; };
        return AnyElement(
            div()
                .size_full()
                .child(deferred(div().id("high").absolute().top(0).left(0).w(60).h(60).bg(black()).on_click(note("high"))).with_priority(2))
                .child(deferred(div().id("low").absolute().top(0).left(0).w(70).h(70).bg(black()).on_click(note("low"))).with_priority(1))
                .child(div().id("base").absolute().top(0).left(0).w(90).h(90).bg(black()).on_click(note("base"))));
    });
    // Paint order: base, then priority 1, then priority 2.
    std::vector<float> widths;
    for (const Quad* q : window->scene().all<Quad>()) widths.push_back(q->bounds.size.width);
    ASSERT_GE(widths.size(), 3u);
    // The children were added as high, low, base, so this order can only come from deferral and
    // priority.
    EXPECT_EQ(std::vector<float>(widths.end() - 3, widths.end()), (std::vector<float>{90, 70, 60}));
    window->click({10, 10});
    // (65, 65) lies outside the 60-wide layer but inside the 70-wide one, and (80, 80) is inside
    // the base alone.
    window->click({65, 65});
    window->click({80, 80});
    EXPECT_EQ(clicks, (std::vector<std::string>{"high", "low", "base"}));
}

TEST_F(OverlayTest, TooltipAppearsAfterItsDelayAndGoesWhenThePointerLeaves) {
    show([&](Window&) {
        return AnyElement(div().size_full().child(div().id("button").w(100).h(30).tooltip([](Window&, App&) {
            return AnyElement(div().w(77).h(20).bg(black()).child("Tip"));
        })));
    });
    window->mouse_move({50, 15});
    window->draw();
    EXPECT_TRUE(quads_of_width(77).empty());
    // One millisecond short of the 500 ms delay; the next step of 1 ms lands exactly on it.
    clock.advance_ms(499);
    app.foreground().run_ready();
    window->draw();
    EXPECT_TRUE(quads_of_width(77).empty());
    clock.advance_ms(1);
    // Runs what the new time has made due. Without it the delay's end would not be handled before
    // the check.
    app.foreground().run_ready();
    EXPECT_TRUE(window->needs_frame());  // the delay's end asks for a frame
    window->draw();
    auto tip = quads_of_width(77);
    ASSERT_EQ(tip.size(), 1u);
    EXPECT_GE(tip[0].top(), 30);  // below the pointer
    // Outside the 100 by 30 button, so the hover ends.
    window->mouse_move({200, 200});
    window->draw();
    EXPECT_TRUE(quads_of_width(77).empty());
}

TEST_F(OverlayTest, PressingHidesTheTooltip) {
    show([&](Window&) {
        return AnyElement(div().size_full().child(div().id("button").w(100).h(30).tooltip([](Window&, App&) {
            return AnyElement(div().w(77).h(20).bg(black()));
        })));
    });
    window->mouse_move({50, 15});
    // Well past the delay, so that the tooltip is known to be up before the press.
    clock.advance_ms(600);
    app.foreground().run_ready();
    window->draw();
    ASSERT_EQ(quads_of_width(77).size(), 1u);
    window->mouse_down({50, 15});
    window->draw();
    EXPECT_TRUE(quads_of_width(77).empty());
}

TEST_F(OverlayTest, PromptTakesAllInputUntilAnswered) {
    int below = 0;
    show([&](Window&) {
        return AnyElement(div().id("below").size_full().on_click([&](const ClickEvent&, Window&, App&) { ++below; }));
    });
    std::vector<std::size_t> answers;
    // Each prompt is answered before the next one is asked, so answers grows by one per round.
    auto ask = [&] {
        window->prompt({"Delete the file?", "It goes for good.", {"Delete", "Cancel"},
                        [&](std::size_t i, Window&, App&) { answers.push_back(i); }});
        window->draw();
    };
    ask();
    EXPECT_TRUE(window->has_prompt());
    // The click neither reaches the element below nor answers the prompt, which is still open for
    // Escape on the next step.
    window->click({5, 5});  // on the backdrop
    EXPECT_EQ(below, 0);
    window->key_down(*Keystroke::parse("escape"));
    ask();
    window->key_down(*Keystroke::parse("enter"));
    ask();
    // The buttons sit at the right end of the card in the middle of the window.
    std::vector<Bounds> buttons;
    // Buttons are recognised by shape alone: between 20 and 40 high and less than 120 wide. A
    // change to the prompt's layout may need these bounds changed too.
    for (const Quad* q : window->scene().all<Quad>())
        if (q->bounds.size.height > 20 && q->bounds.size.height < 40 && q->bounds.size.width < 120) buttons.push_back(q->bounds);
    ASSERT_EQ(buttons.size(), 2u);
    window->click(buttons[1].center());
    // Escape gives the last button, 1. Enter gives 0, as no default was set. The click on the
    // second button gives 1.
    EXPECT_EQ(answers, (std::vector<std::size_t>{1, 0, 1}));
    EXPECT_FALSE(window->has_prompt());
    window->draw();
    // The same point as the backdrop click: now that the prompt is gone, it reaches the element
    // below.
    window->click({5, 5});
    EXPECT_EQ(below, 1);
}

TEST_F(OverlayTest, EnterPicksThePromptsDefaultButtonAndTheLevelShows) {
    show([&](Window&) { return AnyElement(div().id("below").size_full()); });
    std::vector<std::size_t> answers;
    Window::Prompt p{"Delete \"x\" permanently?", "This can't be undone.", {"Delete", "Cancel"},
                     [&](std::size_t i, Window&, App&) { answers.push_back(i); }};
    p.level = Window::Prompt::Level::Warning;
    p.default_button = 1;
    window->prompt(p);
    window->draw();
    // The warning mark: a thin bar across the card.
    bool mark = false;
    for (const Quad* q : window->scene().all<Quad>()) mark = mark || (q->bounds.size.height == 3 && q->bounds.size.width > 200);
    EXPECT_TRUE(mark);
    window->key_down(*Keystroke::parse("enter"));
    // With two buttons the valid indexes are 0 and 1, so 7 must end up as 1 and the answer must
    // never be 7.
    p.default_button = 7;  // out of range: the last button
    window->prompt(p);
    window->draw();
    window->key_down(*Keystroke::parse("enter"));
    EXPECT_EQ(answers, (std::vector<std::size_t>{1, 1}));
}

// The buttons from the keyboard: Tab and Shift+Tab go round them, the arrows along the row to its
// ends, Enter or Space press the focused one, Escape the last (Cancel) wherever the focus is. The
// focus shows as the default button does before any key.
TEST_F(OverlayTest, ThePromptsButtonsAreReachedFromTheKeyboard) {
    show([&](Window&) { return AnyElement(div().id("below").size_full()); });
    // Keys are pressed in order, and answer is the index of the button expected to be chosen.
    // Focus starts on 1, so one Tab wraps to 0 and a second returns to 1. Left stops at 0 and
    // Right at 1; Up acts like Left, and Down like Right. Escape gives 1 even after Left has moved
    // the focus to 0.
    struct Case {
        std::vector<const char*> keys;
        std::size_t answer;
    } cases[] = {
        {{"enter"}, 1},
        {{"space"}, 1},
        {{"tab", "enter"}, 0},
        {{"tab", "tab", "enter"}, 1},
        {{"shift-tab", "space"}, 0},
        {{"left", "enter"}, 0},
        {{"up", "left", "enter"}, 0},
        {{"right", "enter"}, 1},
        {{"left", "down", "enter"}, 1},
        {{"left", "escape"}, 1},
        {{"ctrl-tab", "a", "enter"}, 1},  // other keys move nothing
    };
    // The two buttons' border widths, left to right.
    auto borders = [&] {
        std::vector<std::pair<float, float>> out;
        for (const Quad* q : window->scene().all<Quad>())
            if (q->bounds.size.height > 20 && q->bounds.size.height < 40 && q->bounds.size.width < 120)
                out.emplace_back(q->bounds.origin.x, q->border_widths.top);
        // Pairs sort by x first, so the result runs left to right whatever order the buttons were
        // painted in.
        std::sort(out.begin(), out.end());
        std::vector<float> widths;
        for (const auto& [x, w] : out) widths.push_back(w);
        return widths;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.front());
        std::vector<std::size_t> answers;
        Window::Prompt p{"Close this terminal?", "", {"Close", "Cancel"}, [&](std::size_t i, Window&, App&) { answers.push_back(i); }};
        p.default_button = 1;
        window->prompt(p);
        window->draw();
        // The thicker border, 2, marks the focused button, so a new prompt starts with the second
        // one focused.
        EXPECT_EQ(borders(), (std::vector<float>{1, 2}));
        for (const char* key : c.keys) {
            // An answer closes the prompt, and the calls below need one that is open.
            if (!answers.empty()) break;
            ASSERT_TRUE(window->has_prompt());
            const std::size_t before = window->prompt_focus();
            window->key_down(*Keystroke::parse(key));
            window->draw();
            // Checks the borders only when the key moved the focus. Keys that answer or move
            // nothing are judged by the final answer instead.
            if (window->has_prompt() && window->prompt_focus() != before)
                EXPECT_EQ(borders(), window->prompt_focus() == 0 ? (std::vector<float>{2, 1}) : (std::vector<float>{1, 2})) << key;
        }
        // The braces make a one-element vector, so a second answer from the same prompt would fail
        // as well.
        EXPECT_EQ(answers, std::vector<std::size_t>{c.answer});
        EXPECT_FALSE(window->has_prompt());
    }
}

TEST_F(OverlayTest, PromptsTakeTheApplicationsLook) {
    show([&](Window&) { return AnyElement(div().id("below").size_full()); });
    // Finds the card by its width of 360. The empty result lets the ASSERT below stop the test
    // before anything is dereferenced.
    auto card_fill = [&]() -> std::optional<Hsla> {
        for (const Quad* q : window->scene().all<Quad>())
            if (q->bounds.size.width == 360) return q->fill.color;
        return std::nullopt;
    };
    window->prompt({"Quit?", "", {"Quit", "Cancel"}, nullptr});
    window->draw();
    ASSERT_TRUE(card_fill());
    EXPECT_EQ(*card_fill(), default_prompt_look().card);
    // Asked again at each frame: a theme changed while the prompt is open shows at once.
    PromptLook dark = default_prompt_look();
    dark.card = rgb(0x1e1d1a);
    // Holds dark by reference, so dark has to live through the last draw that asks for the look.
    set_prompt_look(app, [&] { return dark; });
    // The prompt is not opened again: the same one is repainted, which shows that its look was not
    // fixed when it opened.
    window->refresh();
    window->draw();
    EXPECT_EQ(*card_fill(), rgb(0x1e1d1a));
}

}  // namespace
}  // namespace ui
