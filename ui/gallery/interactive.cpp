/*
 * Builds a page of interactive samples: handlers change the view's state and notify, and render
 * reads that state into a new element tree. The card functions attach the handlers through
 * cx.listener, which can bind a row index or a scroll strategy in front of the event. Typed text
 * takes another path: the input method talks to a FieldEditor shared by the view and the caret's
 * canvas, and the editor's changed hook notifies the view. Keyboard and menu commands arrive as
 * actions, set up by install_interactive_actions and handled on the root element.
 */
#include "ui/gallery/interactive.hpp"

#include <fmt/format.h>

#include "ui/overlay/overlay.hpp"
#include "ui/text_input/text_input.hpp"

namespace gallery {

using namespace ui;

namespace {

const Hsla kPage = rgb(0xf4f1ec), kCard = rgb(0xfffdfb), kLine = rgb(0xded6c9), kText = rgb(0x1e1d1a), kMuted = rgb(0x8e867b),
           kAccent = rgb(0xdb9a0d), kHover = rgb(0xf1e6cf), kPress = rgb(0xe2c98f), kBlue = rgb(0x3a81d7);

Div card(std::string title) {
    return div().flex_col().gap(8).p(12).bg(kCard).border(1, kLine).rounded(8).child(div().text_color(kMuted).child(std::move(title)));
}

// The hover and press closures capture nothing, as the colours are constants at namespace scope.
// Callers add the click handler or tooltip to the returned div.
Div button(std::string id, std::string label) {
    return div()
        .id(std::move(id))
        .px(12)
        .py(6)
        .rounded(6)
        .border(1, kLine)
        .bg(kCard)
        .cursor(Cursor::PointingHand)
        .hover([](auto s) { s.bg(kHover); })
        .active([](auto s) { s.bg(kPress); })
        .child(std::move(label));
}

}  // namespace

// The text field's editor: UTF-8 text, the caret at the end, and the input method's composition.
struct FieldEditor : InputHandler {
    // Holds committed text only; what is still being composed stays in composition until the input
    // method commits it.
    std::string text = "Type here";
    // Either nothing or a non-empty string: an empty composition is stored as no composition, so
    // testing the optional is enough.
    std::optional<std::string> composition;
    // Written by the caret's canvas each time it paints, and read back when the input method asks
    // for a position.
    Bounds caret;
    std::function<void()> changed;

    // An empty selection at the end of the text, counted in UTF-16 units as the interface expects,
    // not in bytes: "Type here" gives 9 to 9.
    std::optional<Utf16Selection> selected_text_range() override {
        const auto n = utf16_length(text);
        return Utf16Selection{{n, n}, false};
    }
    // The composition is treated as if it followed the committed text. With 9 units committed and
    // a composition of 2, the marked range is 9 to 11.
    std::optional<Utf16Range> marked_text_range() override {
        if (!composition) return std::nullopt;
        const auto n = utf16_length(text);
        return Utf16Range{n, n + utf16_length(*composition)};
    }
    std::optional<std::string> text_for_range(Utf16Range r, Utf16Range* adjusted) override {
        const auto n = utf16_length(text);
        // The end is clamped first and the start then to the end, so start <= end <= n holds and
        // the substr below cannot go out of range. Asking for 5 to 40 in "Type here" gives 5 to 9,
        // which is "here". The caller learns the clamped range through adjusted, which may be
        // null.
        r.end = std::min(r.end, n);
        r.start = std::min(r.start, r.end);
        if (adjusted) *adjusted = r;
        const auto b = utf8_offset_for_utf16(text, r.start), e = utf8_offset_for_utf16(text, r.end);
        return text.substr(b, e - b);
    }
    // Commits text. The range is not used: new text goes to the end, where the caret is. The
    // composition is dropped before the hook is called, so a redraw does not show the same
    // characters twice.
    void replace_text_in_range(std::optional<Utf16Range>, std::string_view t) override {
        composition.reset();
        text += t;
        if (changed) changed();
    }
    // Replaces the whole composition and leaves the committed text alone. Empty input ends the
    // composition.
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view t, std::optional<Utf16Range>) override {
        composition = t.empty() ? std::nullopt : std::optional<std::string>(t);
        if (changed) changed();
    }
    void unmark_text() override {
        composition.reset();
        if (changed) changed();
    }
    // Gives the caret's box whatever the range, as it was at the last paint.
    std::optional<Bounds> bounds_for_range(Utf16Range) override { return caret; }
};

// Registers the actions, binds their keys and hands back the menus. The menus are only returned,
// not installed, so the caller has to pass them on. Each menus.back() means the menu pushed last,
// so the items must follow their own menu.
std::vector<Menu> install_interactive_actions(App& app) {
    auto& reg = action_registry(app);
    reg.register_action<Increment>();
    reg.register_action<ResetCount>();
    reg.register_action<JumpToMiddle>();
    keymap(app).add(KeyBinding::of<Increment>("secondary-i"));
    keymap(app).add(KeyBinding::of<ResetCount>("secondary-r"));
    keymap(app).add(KeyBinding::of<JumpToMiddle>("secondary-m"));
    std::vector<Menu> menus;
    menus.push_back(Menu{"Counter", {}});
    menus.back().items.push_back(MenuItem::of("Increment", std::make_unique<Increment>()));
    menus.back().items.push_back(MenuItem::separator());
    menus.back().items.push_back(MenuItem::of("Reset", std::make_unique<ResetCount>()));
    menus.push_back(Menu{"List", {}});
    menus.back().items.push_back(MenuItem::of("Jump to Row 50,000", std::make_unique<JumpToMiddle>()));
    return menus;
}

// The view owns the editor and the editor owns the hook, so the hook holds the view weakly; a
// strong handle would make a cycle that keeps all three alive. The App is held as a plain pointer
// and has to outlive the editor.
Interactive::Interactive(Context<Interactive>& cx) : editor(std::make_shared<FieldEditor>()) {
    // Set once: the editor outlives every frame, so its hook is no per-render closure.
    editor->changed = [weak = cx.weak_entity(), app = &cx.app()] {
        weak.update(*app, [](Interactive&, Context<Interactive>& c) { c.notify(); });
    };
}

// ---- what the page's elements do ----

void Interactive::increment(const ClickEvent&, Window&, Cx& cx) {
    ++count;
    cx.notify();
}

void Interactive::ask(const ClickEvent&, Window& window, Cx& cx) {
    // The order of the answers matters: the index of the chosen one is passed to answered, which
    // takes 0 as Keep and anything else as Discard.
    window.prompt({"Keep the changes?", "A modal prompt: Enter picks the first answer, Escape the last.", {"Keep", "Discard"},
                   cx.listener(&Interactive::answered)});
}

void Interactive::answered(std::size_t button, Window&, Cx& cx) {
    last_action = button == 0 ? "prompt: Keep" : "prompt: Discard";
    cx.notify();
}

void Interactive::toggle_popover(const ClickEvent&, Window&, Cx& cx) {
    popover = !popover;
    cx.notify();
}

void Interactive::close_popover(const MouseDownEvent&, Window&, Cx& cx) {
    popover = false;
    cx.notify();
}

void Interactive::field_key(const KeyDownEvent& event, Window& window, Cx& cx) {
    std::string& text = editor->text;
    // While a composition is active, backspace is not applied to the committed text. Only a key
    // that was used here stops propagating; others travel on.
    if (event.keystroke.key == "backspace" && !editor->composition && !text.empty()) {
        // Steps back over UTF-8 continuation bytes to remove one whole code point. For "aé" (61 C3
        // A9) n starts at 2, skips A9 and stops at 1 on C3, which leaves "a".
        std::size_t n = text.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        text.resize(n);
        window.stop_propagation();
    }
    cx.notify();
}

void Interactive::scroll_list(ScrollStrategy strategy, const ClickEvent&, Window&, Cx& cx) {
    // Rows are labelled from 1, so index 776 is the "Row 777" named on the buttons.
    list_scroll.scroll_to_item(776, strategy);
    cx.notify();
}

void Interactive::drag_over(std::size_t row, const DragMoveEvent<RowDrag>& event, Window&, Cx& cx) {
    // A move is ignored unless the pointer is inside this row's own bounds. The second test avoids
    // a redraw for each movement within the row that is already marked; an empty drop_target
    // equals no row.
    if (!event.bounds.contains(event.position) || drop_target == row) return;
    drop_target = row;
    cx.notify();
}

void Interactive::drop_row(std::size_t row, const RowDrag& drag, Window&, Cx& cx) {
    // The dragged index was recorded when the row was built, so it is checked against the current
    // list. Dropping a row on itself changes nothing but still clears the marker below.
    if (drag.index < rows.size() && row < rows.size() && drag.index != row) {
        // Taken out before the erase, which shifts the later rows down. The insert uses the
        // shortened list, so the row ends up at exactly the index it was dropped on: in A B C D,
        // dragging A onto C gives B C A D, and dragging D onto B gives A D B C.
        std::string moved = rows[drag.index];
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(drag.index));
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(row), std::move(moved));
    }
    drop_target.reset();
    cx.notify();
}

void Interactive::increment_action(const Increment&, Window&, Cx& cx) {
    ++count;
    last_action = "gallery::Increment";
    cx.notify();
}

void Interactive::reset_action(const ResetCount&, Window&, Cx& cx) {
    count = 0;
    last_action = "gallery::ResetCount";
    cx.notify();
}

void Interactive::jump_action(const JumpToMiddle&, Window&, Cx& cx) {
    // Zero-based, so this is the row the menu calls 50,000.
    list_scroll.scroll_to_item(49999, ScrollStrategy::Center);
    last_action = "gallery::JumpToMiddle";
    cx.notify();
}

// ---- the page ----

namespace {

AnyElement tooltip_view(Window&, App&) {
    return div().px(8).py(4).bg(kText).text_color(kCard).rounded(4).child("A tooltip built from a view");
}

// Drawn from the payload alone, so the preview does not need to look at the view's rows.
AnyElement drag_preview(const RowDrag& drag, Point, Window&, App&) {
    return div().px(10).py(6).bg(kCard).border(1, kAccent).rounded(4).opacity(0.9f).child(drag.label);
}

// Called by the list with the half-open range of rows it needs, so the cost follows what is
// visible and not the 100,000 rows. Ids and striping use the absolute index, which keeps a row's
// id and colour the same while scrolling.
std::vector<AnyElement> list_rows(ItemRange range, Window&, App&) {
    std::vector<AnyElement> out;
    for (std::size_t i = range.start; i < range.end; ++i)
        out.push_back(div()
                          .id(ElementId("row", i))
                          .h(24)
                          .px(8)
                          .flex_row()
                          .items_center()
                          .bg(i % 2 ? kCard : kPage)
                          .hover([](auto s) { s.bg(kHover); })
                          .child(fmt::format("Row {}", i + 1)));
    return out;
}

}  // namespace

// The bar is added only once menu_bar is set; without it the row still shows the last action.
Div Interactive::menu_row() {
    return div()
        .flex_row()
        .items_center()
        .bg(kCard)
        .border(1, kLine)
        .pr(8)
        .when_some(menu_bar, [](Div& d, const Entity<MenuBar>& bar) { d.child(div().flex_1().child(view(bar))); })
        .child(div().text_color(kMuted).child(last_action.empty() ? std::string("No action yet") : "Last action: " + last_action));
}

Div Interactive::buttons_card(Cx& cx) {
    // Captures by reference, so it may only be called while this function is running. Wrapping
    // button and popover in one column below makes the popover a sibling that follows its button,
    // which is the place it is anchored to.
    auto popover_layer = [&](Div& d) {
        d.child(deferred(anchored().offset({0, 6}).child(div()
                                                             .id("popover")
                                                             .flex_col()
                                                             .gap(6)
                                                             .p(12)
                                                             .w(220)
                                                             .bg(kCard)
                                                             .border(1, kAccent)
                                                             .rounded(8)
                                                             .on_mouse_down_out(cx.listener(&Interactive::close_popover))
                                                             .child("A popover anchored to its button")
                                                             .child(div().text_color(kMuted).child("Press outside to close"))))
                    .with_priority(5));
    };
    return card("Buttons").child(
        div()
            .flex_row()
            .gap(8)
            .items_center()
            .child(button("plus", fmt::format("Clicked {} times", count)).on_click(cx.listener(&Interactive::increment)))
            .child(button("ask", "Ask").on_click(cx.listener(&Interactive::ask)))
            .child(button("tip", "Hover for a tooltip").tooltip(tooltip_view))
            .child(div()
                       .flex_col()
                       .child(button("pop", popover ? "Close popover" : "Open popover").on_click(cx.listener(&Interactive::toggle_popover)))
                       .when(popover, popover_layer)));
}

Div Interactive::text_card(Window& window, Cx& cx) {
    const bool focused = field_focus.is_focused(window);
    const std::string& shown = editor->text;
    // The closure runs at paint time, after this function has returned, so it holds its own copies
    // of the shared editor pointer and the focus handle. The box is stored and the handler
    // registered even when the field is not focused; only the bar itself depends on focus.
    auto caret = canvas([ed = editor, focus = field_focus, focused](Bounds b, Window& w, PaintContext& p) {
                     ed->caret = b;
                     w.handle_input(focus, ed);
                     if (focused) p.quad(b, Fill(kBlue));
                 })
                     .w(2)
                     .h(18);
    // The children run in reading order: committed text, underlined composition, caret. The
    // caret's canvas therefore ends up just behind the last character. Empty text is replaced by a
    // space so that the child still contains a line of text.
    auto field = div()
                     .id("field")
                     .track_focus(field_focus)
                     .key_context("TextField")
                     .flex_row()
                     .items_center()
                     .h(32)
                     .px(8)
                     .w(360)
                     .rounded(6)
                     .border(focused ? 2.0f : 1.0f, focused ? kBlue : kLine)
                     .bg(kCard)
                     .cursor(Cursor::IBeam)
                     .on_key_down(cx.listener(&Interactive::field_key))
                     .child(div().child(shown.empty() ? std::string(" ") : shown))
                     .when_some(editor->composition,
                                [](Div& d, const std::string& c) { d.child(div().underline().text_color(kBlue).child(c)); })
                     .child(std::move(caret));
    return card("Text field (click, then type; input methods compose here)").child(std::move(field));
}

Div Interactive::list_card(Cx& cx) {
    auto strategies = div().flex_row().gap(6);
    const std::pair<const char*, ScrollStrategy> kinds[] = {
        {"Top", ScrollStrategy::Top}, {"Center", ScrollStrategy::Center}, {"Bottom", ScrollStrategy::Bottom}, {"Nearest", ScrollStrategy::Nearest}};
    // The strategy is bound into the listener and becomes the first argument of scroll_list, so
    // one handler serves all four buttons.
    for (const auto& [name, strategy] : kinds)
        strategies.child(button(std::string("to-") + name, fmt::format("Row 777: {}", name))
                             .on_click(cx.listener(&Interactive::scroll_list, strategy)));
    // The list is 240 high and its rows 24, so about ten are visible at a time. The buttons and
    // jump_action move it through the shared list_scroll handle.
    return card("100,000 rows (only the visible ones are built)")
        .w(360)
        .child(std::move(strategies))
        .child(div().border(1, kLine).child(uniform_list("rows", 100000, list_rows).track_scroll(list_scroll).h(240).w_full()));
}

Div Interactive::reorder_card(Cx& cx) {
    auto reorder = card("Drag rows to reorder").w(260);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool target = drop_target == i;
        // The index i is both the drag payload and the bound argument of the two handlers: the
        // payload tells where a row came from, the bound value which row it is over. Both are
        // positions, not identities, so they hold only until the order changes and have to be
        // rebuilt after a drop.
        reorder.child(div()
                          .id(ElementId("drag", i))
                          .h(30)
                          .px(10)
                          .flex_row()
                          .items_center()
                          .rounded(4)
                          .bg(target ? kHover : kPage)
                          .border(1, target ? kAccent : kLine)
                          .cursor(Cursor::OpenHand)
                          .on_drag(RowDrag{i, rows[i]}, drag_preview)
                          .on_drag_move<RowDrag>(cx.listener(&Interactive::drag_over, i))
                          .on_drop<RowDrag>(cx.listener(&Interactive::drop_row, i))
                          .child(rows[i]));
    }
    return reorder;
}

// The action handlers sit on the root because actions travel along the element path to the focused
// element; from here they are also reached while the text field inside has the focus.
AnyElement Interactive::render(Window& window, Context<Interactive>& cx) {
    return div()
        .id("interactive")
        .track_focus(root_focus)
        .key_context("Gallery")
        .on_action<Increment>(cx.listener(&Interactive::increment_action))
        .on_action<ResetCount>(cx.listener(&Interactive::reset_action))
        .on_action<JumpToMiddle>(cx.listener(&Interactive::jump_action))
        .size_full()
        .flex_col()
        .bg(kPage)
        .text_color(kText)
        .text_size(14)
        .child(menu_row())
        .child(div()
                   .flex_row()
                   .gap(16)
                   .p(16)
                   .child(div().flex_col().gap(16).child(buttons_card(cx)).child(text_card(window, cx)))
                   .child(list_card(cx))
                   .child(reorder_card(cx)));
}

}  // namespace gallery
