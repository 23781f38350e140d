// The controls in their states, light and dark, read from the styles they build and the
// primitives they paint, with simulated hover and presses and the fake clock for the springs.
#include "app/widgets/buttons.hpp"

#include <gtest/gtest.h>

#include <array>

#include "app/shell/motion.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/tests/harness.hpp"

namespace widgets {
namespace {

using shell::theme_color;
using shell::theme_shadows;
using testing::Harness;
using testing::near;
using testing::Theme;

// The style a builder gave its element in the last render.
struct Seen {
    ui::Style style;
    ControlSnapshot control;
};

// The button is built inside the render callback and its style is copied out before the element is
// handed over, so the checks read what the latest frame was built with.
TEST(NavButton, RestSelectedAndTheDarkLine) {
    for (bool dark : {false, true}) {
        Theme theme(dark);
        bool selected = false;
        Seen seen;
        // The callback captures selected by reference, so a later change to it takes effect at the
        // next redraw.
        Harness h([&](ui::Window& w, ui::App& app) {
            ui::Div d = nav_button("pref-nav", 3, selected, w, app).child("General");
            seen.style = d.style();
            return ui::AnyElement(std::move(d));
        });
        h.draw();
        EXPECT_TRUE(seen.style.background.is_none()) << dark;
        EXPECT_TRUE(near(*seen.style.text.color, theme_color(7))) << dark;
        EXPECT_TRUE(seen.style.box_shadow.empty());
        EXPECT_EQ(*seen.style.shape, 2.0f);
        EXPECT_FLOAT_EQ(seen.style.corner_radii.top_left, 10.619469f);
        EXPECT_EQ(seen.style.size.height, ui::px(28));

        selected = true;
        // This redraw only gives the springs their new target. After a second on the clock, the
        // next one reads the colours at rest.
        h.redraw();
        h.advance(1.0);
        h.redraw();
        EXPECT_TRUE(near(seen.style.background.color, theme_color(29))) << dark;
        EXPECT_TRUE(near(*seen.style.text.color, theme_color(4))) << dark;
        // Level 8 is an inset line in the dark theme and empty in the light one.
        EXPECT_EQ(seen.style.box_shadow, theme_shadows(8)) << dark;
        EXPECT_EQ(seen.style.box_shadow.empty(), !dark);
    }
}

TEST(TabButton, ActiveAndHoveredInactive) {
    for (bool dark : {false, true}) {
        Theme theme(dark);
        Seen active, idle;
        Harness h([&](ui::Window& w, ui::App& app) {
            ui::Div a = tab_button("tab-files", true, w, app).w(80).child("Files");
            ui::Div b = tab_button("tab-git", false, w, app).w(80).child("Git");
            active.style = a.style();
            idle.style = b.style();
            return ui::AnyElement(ui::div().flex_row().child(std::move(a)).child(std::move(b)));
        });
        h.draw();
        EXPECT_TRUE(near(*active.style.text.color, theme_color(4)));
        EXPECT_TRUE(near(active.style.background.color, theme_color(32)));
        EXPECT_EQ(active.style.text.weight, strong_weight());
        // Only the number of shadows is compared here, not their offsets or colours.
        EXPECT_EQ(active.style.box_shadow.size(), theme_shadows(1).size());
        EXPECT_TRUE(near(*idle.style.text.color, theme_color(13)));
        EXPECT_TRUE(idle.style.background.is_none());
        // The idle tab sets no weight at all, and the same must hold once it is hovered.
        EXPECT_FALSE(idle.style.text.weight);

        // Hovering the inactive one moves only its text colour, over the Short pace.
        h.window->mouse_move({120, 12});
        // The point x = 120 is the middle of the second tab, which spans 80 to 160. This draw sees
        // the pointer there and starts the spring; only time that passes after it moves the
        // colour.
        h.draw();
        h.advance(0.03);
        h.draw();
        // Copied 0.03 s into the change, when the colour must have left colour 13 without having
        // reached colour 4. That rules out both a spring that stands still and one that jumps.
        const ui::Hsla midway = *idle.style.text.color;
        EXPECT_FALSE(near(midway, theme_color(13)));
        EXPECT_FALSE(near(midway, theme_color(4)));
        h.advance(1.0);
        h.draw();
        EXPECT_TRUE(near(*idle.style.text.color, theme_color(4)));
        EXPECT_TRUE(idle.style.background.is_none());
        EXPECT_FALSE(idle.style.text.weight);
        EXPECT_TRUE(idle.style.box_shadow.empty());
    }
}

// The tab look under any id: each entry of a list keeps its own springs.
TEST(HoverButton, TheTabLookUnderAnIndexedId) {
    Theme theme(false);
    Seen first, second;
    Harness h([&](ui::Window& w, ui::App& app) {
        // The two ids share the name "mode" and differ only by index, as the entries of a list
        // would.
        ui::Div a = hover_button(ui::ElementId("mode", 1), true, w, app).w(80).child("Source");
        ui::Div b = hover_button(ui::ElementId("mode", 2), false, w, app).w(80).child("Preview");
        first.style = a.style();
        second.style = b.style();
        return ui::AnyElement(ui::div().flex_row().child(std::move(a)).child(std::move(b)));
    });
    h.draw();
    EXPECT_TRUE(near(first.style.background.color, theme_color(32)));
    EXPECT_TRUE(near(*first.style.text.color, theme_color(4)));
    EXPECT_TRUE(second.style.background.is_none());
    EXPECT_EQ(second.style.size.height, ui::px(24));
    h.window->mouse_move({120, 12});
    // Time that passes before the draw moves nothing, as the hover target is set by that draw. The
    // second advance, after it, brings the spring to rest.
    h.advance(1.0);
    h.draw();
    h.advance(1.0);
    h.draw();
    EXPECT_TRUE(near(*second.style.text.color, theme_color(4)));
    // The first entry is not hovered, so its selected fill must be untouched by its neighbour's
    // change.
    EXPECT_TRUE(near(first.style.background.color, theme_color(32)));
}

TEST(IconButton, HoverAndPressedFills) {
    for (bool dark : {false, true}) {
        Theme theme(dark);
        Harness h([&](ui::Window& w, ui::App& app) { return ui::AnyElement(icon_button("pref-close", 7, 15, w, app)); });
        h.draw();
        // Reads the current scene at each call, so a draw has to come first. The list is empty
        // when no quad was painted, and index 0 exists only once the button has a fill.
        auto fills = [&] {
            std::vector<ui::Fill> out;
            for (const ui::Quad* q : h.scene().all<ui::Quad>()) out.push_back(q->fill);
            return out;
        };
        EXPECT_TRUE(fills().empty());  // at rest: transparent
        auto icons = h.scene().all<ui::MonochromeSprite>();
        ASSERT_EQ(icons.size(), 0u);  // no asset source in this app: the icon paints nothing
        // The middle of the button, which is 24 wide.
        h.window->mouse_move({12, 12});
        h.draw();
        h.advance(1.0);
        h.draw();
        EXPECT_TRUE(near(fills()[0].color, theme_color(17))) << dark;
        // No time is advanced between this press and its check: the pressed fill shows in the next
        // frame, whereas the hover fill above was given a second to settle.
        h.window->mouse_down({12, 12});
        h.draw();
        EXPECT_TRUE(near(fills()[0].color, theme_color(18))) << dark;
        EXPECT_EQ(h.scene().all<ui::Quad>()[0]->shape, 2.0f);
        EXPECT_EQ(h.scene().all<ui::Quad>()[0]->bounds.size.width, 24);
    }
}

TEST(TextButtons, QuietEqualsSecondaryAndTheAccentLook) {
    for (bool dark : {false, true}) {
        Theme theme(dark);
        // The harness renders an empty element; the styles below are read straight from the
        // builders, outside its callback.
        Harness h([&](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
        h.draw();
        ui::Style quiet = text_button("ranks-retry", true).style();
        ui::Style secondary = secondary_button("pref-connect", 2).style();
        ui::Style field = field_box("field").style();
        // Compares the look field by field, since whole styles may differ in other ways. One side
        // or corner stands for the rest, such as the top left radius for all four.
        auto same_look = [](const ui::Style& a, const ui::Style& b) {
            return a.background == b.background && a.text.color == b.text.color && a.text.size == b.text.size &&
                   a.text.weight == b.text.weight && a.border_widths.top == b.border_widths.top &&
                   a.border_widths.left == b.border_widths.left && a.border_color == b.border_color &&
                   a.box_shadow == b.box_shadow && a.corner_radii.top_left == b.corner_radii.top_left &&
                   a.shape == b.shape && a.size.height == b.size.height && a.padding.left == b.padding.left &&
                   a.cursor == b.cursor;
        };
        // Three builders must agree on this look, so a change to the quiet button, the secondary
        // button or the field box has to be made in all of them.
        EXPECT_TRUE(same_look(quiet, secondary));
        EXPECT_TRUE(same_look(quiet, field));
        EXPECT_TRUE(near(quiet.background.color, theme_color(9)));
        EXPECT_TRUE(near(*quiet.text.color, theme_color(4)));
        EXPECT_EQ(quiet.border_widths.top, 1);
        EXPECT_TRUE(near(quiet.border_color, dark ? ui::rgb(0xf8f5f1).with_alpha(0.12f) : ui::rgb(0x1a150f).with_alpha(0.14f)));
        EXPECT_EQ(quiet.box_shadow, theme_shadows(1));
        ui::Style accent = text_button("welcome-add", false).style();
        EXPECT_TRUE(near(accent.background.color, theme_color(4)));
        EXPECT_TRUE(near(*accent.text.color, theme_color(8)));
        // Unlike the quiet look, the accent one has no border and takes its shadows from level 2,
        // not level 1.
        EXPECT_EQ(accent.border_widths.top, 0);
        EXPECT_EQ(accent.box_shadow, theme_shadows(2));
        // The shared base of the 28-px family.
        ui::Style row = padded_row("row").style();
        for (const ui::Style* s : {&row, &quiet, &accent}) {
            EXPECT_EQ(s->size.height, ui::px(28));
            EXPECT_EQ(s->padding.left, ui::px(12));
            EXPECT_EQ(s->gap.width, 6);
            EXPECT_FLOAT_EQ(s->corner_radii.bottom_right, 17.699115f);
            EXPECT_EQ(s->shape, 2.0f);
            EXPECT_EQ(s->flex_shrink, 0);
            EXPECT_EQ(s->cursor, ui::Cursor::PointingHand);
            // The text follows the interface font size: 16 would give 14.
            EXPECT_FLOAT_EQ(*s->text.size, shell::current_appearance().ui_font.size * 0.875f);
            EXPECT_EQ(s->text.weight, strong_weight());
        }
        // The shared base leaves fill and text colour unset, so a plain row brings no colours of
        // its own.
        EXPECT_TRUE(row.background.is_none());
        EXPECT_FALSE(row.text.color);
    }
}

TEST(TextButtons, HoverAndPressedAreStaticOverrides) {
    Theme theme(false);
    Harness h([&](ui::Window&, ui::App&) { return ui::AnyElement(text_button("welcome-add", false).w(100)); });
    h.draw();
    // Takes the first quad of the latest frame as the button's background. A quad painted before
    // it would shift the index and make the checks read the wrong fill.
    auto fill = [&] { return h.scene().all<ui::Quad>()[0]->fill.color; };
    EXPECT_TRUE(near(fill(), theme_color(4)));
    h.window->mouse_move({50, 14});
    h.draw();
    EXPECT_TRUE(near(fill(), theme_color(6)));  // at once: no spring
    h.window->mouse_down({50, 14});
    h.draw();
    // As with hover, the new fill is there in the first frame after the press, without any advance
    // of the clock.
    EXPECT_TRUE(near(fill(), theme_color(7)));
}

TEST(ModalDialog, OpenAmountsAndWhichPressesClose) {
    for (bool dark : {false, true}) {
        Theme theme(dark);
        // The callback reads this by reference: the test sets the amount and redraws, and the
        // dialog is drawn at exactly that amount.
        float open = 0;
        int closed = 0;
        Harness h([&](ui::Window&, ui::App&) {
            return modal_dialog("login-scrim", open, false, 2, [&](const ui::MouseDownEvent&, ui::Window&, ui::App&) { ++closed; },
                                ui::div().w(100).h(50));
        });
        h.draw();
        EXPECT_TRUE(h.scene().all<ui::Quad>().empty());  // a transparent scrim and an invisible card
        open = 0.5f;
        h.redraw();
        // The quads come in paint order, the scrim first and the card over it.
        auto quads = h.scene().all<ui::Quad>();
        ASSERT_GE(quads.size(), 2u);
        EXPECT_EQ(quads[0]->bounds.size.width, 400);  // the scrim
        // The scrim's opacity scales with the open amount. Half open, 0.55 becomes 0.275 in the
        // dark theme and 0.28 becomes 0.14 in the light one.
        EXPECT_NEAR(quads[0]->fill.color.a, (dark ? 0.55f : 0.28f) * 0.5f, 1e-4);
        // The card of 100 by 50 is centred in a window of 400 by 300, so it rests at x = 150 and y
        // = 125. Half open it is drawn (1 - 0.5) × 4 = 2 lower, at 127.
        EXPECT_FLOAT_EQ(quads[1]->bounds.origin.y, 125 + 2);  // the card, (1 - p) × 4 lower
        EXPECT_FLOAT_EQ(quads[1]->bounds.origin.x, 150);

        open = 1;
        h.redraw();
        // Fetched again, because the earlier list describes the half-open frame.
        quads = h.scene().all<ui::Quad>();
        EXPECT_TRUE(near(quads[0]->fill.color, dark ? ui::rgb(0x000000).with_alpha(0.55f) : ui::rgb(0x1a150f).with_alpha(0.28f)));
        EXPECT_FLOAT_EQ(quads[1]->bounds.origin.y, 125);
        EXPECT_TRUE(near(quads[1]->fill.color, theme_color(2)));
        EXPECT_FLOAT_EQ(quads[1]->radii.top_left, 24.778761f);
        EXPECT_EQ(quads[1]->shape, 2.0f);
        // The overlay's inset shadows of level 4 lie over the card.
        std::size_t inset = 0;
        // Each inset flag adds 0 or 1, so the sum is the number of inset shadows in the whole
        // scene. It must equal the number in level 4, which means no other inset shadow may be
        // painted.
        for (const ui::Shadow* s : h.scene().all<ui::Shadow>()) inset += s->inset;
        std::size_t want = 0;
        for (const auto& s : theme_shadows(4)) want += s.inset;
        EXPECT_EQ(inset, want);

        // The card covers x 150 to 250 and y 125 to 175, so this is its centre, and a press there
        // must not reach the close handler of the scrim.
        h.window->click({200, 150});  // on the card
        EXPECT_EQ(closed, 0);
        // The same spot on the scrim is tried with both buttons: the right one must leave the
        // count at 0, and the left one must raise it by exactly one.
        h.window->click({10, 10}, ui::MouseButton::Right);
        EXPECT_EQ(closed, 0);
        h.window->click({10, 10});
        EXPECT_EQ(closed, 1);
    }
}

// A click on a button beneath the dialog, and on the spot of the card's own button: while open
// the dialog takes both; once closing, the fading dialog takes neither and the one beneath fires.
TEST(ModalDialog, OnItsWayOutItLetsClicksThrough) {
    Theme theme(false);
    // The close handler only counts. The test sets closing itself, standing in for the owner of
    // the dialog, who decides when it goes.
    bool closing = false;
    int closed = 0, beneath = 0, inside = 0;
    Harness h([&](ui::Window&, ui::App&) {
        // The inner button fills the card, so a click on the card's centre lands on it.
        ui::Div card = ui::div().w(100).h(50).child(
            ui::div().id("inside").size_full().on_click([&](const ui::ClickEvent&, ui::Window&, ui::App&) { ++inside; }));
        // The dialog is added after the button beneath and so lies over it. The point 10, 10 is
        // inside both, which makes it show which of them takes the click.
        return ui::AnyElement(
            ui::div()
                .size_full()
                .relative_position()
                .child(ui::div().id("beneath").w(40).h(40).on_click([&](const ui::ClickEvent&, ui::Window&, ui::App&) { ++beneath; }))
                .child(modal_dialog("login-scrim", closing ? 0.6f : 1.0f, closing, 2,
                                    [&](const ui::MouseDownEvent&, ui::Window&, ui::App&) { ++closed; }, std::move(card))));
    });
    // Beneath, then on the card's button: what each of the three has taken since the start.
    auto click_both = [&] {
        h.window->click({10, 10});
        h.window->click({200, 150});
        return std::array{beneath, closed, inside};
    };
    h.draw();
    // While open, the corner click goes to the scrim and not to the button beneath, and the click
    // on the card reaches its own button without closing: 0, 1, 1.
    EXPECT_EQ(click_both(), (std::array{0, 1, 1}));
    closing = true;
    h.redraw();
    // The counts run on from the first round, so only the first may grow. A dialog that still took
    // clicks would raise one of the other two.
    EXPECT_EQ(click_both(), (std::array{1, 1, 1}));
}

// The element must be a ui::Div, as the static_cast does not check it. A child of another type
// gives a null entry, so positions still match the children. The pointers refer into the element's
// own tree, so it has to outlive them.
std::vector<const ui::Div*> kids(const ui::AnyElement& e) {
    std::vector<const ui::Div*> out;
    for (const auto& c : static_cast<const ui::Div*>(e.get())->child_elements())
        out.push_back(dynamic_cast<const ui::Div*>(c.get()));
    return out;
}

TEST(SettingLine, DescriptionAndDimmedTitle) {
    for (bool dark : {false, true}) {
        Theme theme(dark);
        Harness h([&](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
        h.draw();
        // An empty description must leave its element out altogether, not add an empty one, so the
        // left column has one child here and two when there is a description.
        ui::AnyElement plain = setting_line("Font size", "", ui::div().w(10));
        ui::AnyElement described = setting_line("Font size", "ui_font_size", ui::div().w(10));
        ui::AnyElement dim = dim_setting_line("Sound", "Off", ui::div().w(10));
        ASSERT_EQ(kids(plain).size(), 2u);
        EXPECT_EQ(kids(plain)[0]->child_elements().size(), 1u);  // the title only
        EXPECT_EQ(kids(described)[0]->child_elements().size(), 2u);
        const ui::Div* title = dynamic_cast<const ui::Div*>(kids(described)[0]->child_elements()[0].get());
        EXPECT_TRUE(near(*title->style().text.color, theme_color(4)));
        EXPECT_EQ(title->style().text.weight, strong_weight());
        // The dimmed title differs in two ways: a fainter colour and no weight of its own.
        const ui::Div* dim_title = dynamic_cast<const ui::Div*>(kids(dim)[0]->child_elements()[0].get());
        EXPECT_TRUE(near(*dim_title->style().text.color, theme_color(13)));
        EXPECT_FALSE(dim_title->style().text.weight);
        const ui::Div* right = kids(plain)[1];
        // The right column is at least 240 wide even around a control of 10, and it does not
        // shrink, so a narrow row takes the space from the title side.
        EXPECT_EQ(right->style().min_size.width, ui::px(240));
        EXPECT_EQ(right->style().flex_shrink, 0);
        const ui::Style& row = static_cast<const ui::Div*>(plain.get())->style();
        EXPECT_EQ(row.min_size.height, ui::px(48));
        EXPECT_EQ(row.gap.width, 16);
        // The stacked form also leaves an empty description out.
        ui::AnyElement stacked = stacked_setting("Shell", "", ui::div().w(10));
        EXPECT_EQ(kids(stacked).size(), 2u);
        EXPECT_EQ(kids(stacked)[0]->child_elements().size(), 1u);
    }
}

TEST(ControlState, SpringsStartRestAndJumpUnderReducedMotion) {
    Theme theme(false);
    bool active = true;
    ControlSnapshot seen;
    // The snapshot is taken first and then handed to track_hover for an element with the same id,
    // "c". The outer variable keeps the values of the latest frame for the checks.
    Harness h([&](ui::Window& w, ui::App& app) {
        seen = control_state("c", active, w, app);
        return ui::AnyElement(track_hover(ui::div().id("c").w(50).h(20), seen, w));
    });
    h.draw();
    EXPECT_EQ(seen.active, 1.0f);  // drawn active first: fully active at once
    EXPECT_EQ(seen.hover, 0.0f);
    EXPECT_FALSE(h.window->needs_frame());

    active = false;
    h.redraw();  // the step that changes the target
    // The frame that changes the target still shows the old value, but it has to ask for another
    // frame, or the spring would never move.
    EXPECT_EQ(seen.active, 1.0f);
    EXPECT_TRUE(h.window->needs_frame());
    // After 0.05 s the value must lie strictly between the two ends, which shows that it moves
    // gradually.
    h.advance(0.05);
    h.draw();
    EXPECT_GT(seen.active, 0.0f);
    EXPECT_LT(seen.active, 1.0f);
    h.advance(0.1);  // 0.15 s after the change
    h.draw();
    EXPECT_EQ(seen.active, 0.0f);
    EXPECT_FALSE(h.window->needs_frame());  // at rest: no more frames

    // Entering and leaving again before the spring rests turns it back without a jump.
    h.window->mouse_move({10, 10});
    h.draw();
    h.advance(0.03);
    h.draw();
    // Keeps the value reached on the way in, to compare it with the one just after the pointer
    // leaves.
    const float in = seen.hover;
    EXPECT_GT(in, 0.0f);
    h.window->mouse_move({300, 200});
    h.draw();
    // The clock does not move between the two readings, so only the target has turned and the
    // value may hardly differ.
    EXPECT_NEAR(seen.hover, in, 0.05f);
    h.advance(1.0);
    h.draw();
    EXPECT_EQ(seen.hover, 0.0f);

    shell::set_reduced_motion(h.app, true);
    active = true;
    h.window->mouse_move({10, 10});
    // With reduced motion the values must reach their ends without any advance of the clock:
    // active is checked after one redraw, hover after a second.
    h.redraw();
    EXPECT_EQ(seen.active, 1.0f);
    h.redraw();
    EXPECT_EQ(seen.hover, 1.0f);
    EXPECT_FALSE(h.window->needs_frame());
}

TEST(SmallAndValueText, SizesAndColours) {
    Theme theme(true);
    Harness h([&](ui::Window&, ui::App&) { return ui::AnyElement(ui::div()); });
    // Both sizes are fractions of the interface font size: at 16, small text would be 12 and value
    // text 14.
    const float size = shell::current_appearance().ui_font.size;
    const ui::Style small = small_text("3 files").style();
    EXPECT_FLOAT_EQ(*small.text.size, size * 0.75f);
    EXPECT_TRUE(near(*small.text.color, theme_color(14)));
    EXPECT_EQ(small.padding.left, ui::px(4));
    const ui::Style value = value_text("12").style();
    EXPECT_FLOAT_EQ(*value.text.size, size * 0.875f);
    EXPECT_TRUE(near(*value.text.color, theme_color(13)));
}

}  // namespace
}  // namespace widgets
