#include "ui/gallery/interactive.hpp"

#include <fmt/format.h>

#include "ui/overlay/overlay.hpp"
#include "ui/text_input/text_input.hpp"

namespace gallery {

using namespace ui;

namespace {

const Hsla kPage = rgb(0xf4f1ec), kCard = rgb(0xfffdfb), kLine = rgb(0xded6c9), kText = rgb(0x1e1d1a), kMuted = rgb(0x8e867b),
           kAccent = rgb(0xdb9a0d), kHover = rgb(0xf1e6cf), kPress = rgb(0xe2c98f), kBlue = rgb(0x3a81d7);

struct RowDrag {
    std::size_t index;
    std::string label;
};

Div card(std::string title) {
    return div().flex_col().gap(8).p(12).bg(kCard).border(1, kLine).rounded(8).child(div().text_color(kMuted).child(std::move(title)));
}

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
    std::string text = "Type here";
    std::optional<std::string> composition;
    Bounds caret;
    std::function<void()> changed;

    std::optional<Utf16Selection> selected_text_range() override {
        const auto n = utf16_length(text);
        return Utf16Selection{{n, n}, false};
    }
    std::optional<Utf16Range> marked_text_range() override {
        if (!composition) return std::nullopt;
        const auto n = utf16_length(text);
        return Utf16Range{n, n + utf16_length(*composition)};
    }
    std::optional<std::string> text_for_range(Utf16Range r, Utf16Range* adjusted) override {
        const auto n = utf16_length(text);
        r.end = std::min(r.end, n);
        r.start = std::min(r.start, r.end);
        if (adjusted) *adjusted = r;
        const auto b = utf8_offset_for_utf16(text, r.start), e = utf8_offset_for_utf16(text, r.end);
        return text.substr(b, e - b);
    }
    void replace_text_in_range(std::optional<Utf16Range>, std::string_view t) override {
        composition.reset();
        text += t;
        if (changed) changed();
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view t, std::optional<Utf16Range>) override {
        composition = t.empty() ? std::nullopt : std::optional<std::string>(t);
        if (changed) changed();
    }
    void unmark_text() override {
        composition.reset();
        if (changed) changed();
    }
    std::optional<Bounds> bounds_for_range(Utf16Range) override { return caret; }
};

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

Interactive::Interactive() : editor(std::make_shared<FieldEditor>()) {}

AnyElement Interactive::render(Window& window, Context<Interactive>& cx) {
    auto weak = cx.weak_entity();
    App& app = cx.app();
    editor->changed = [weak, &app] { weak.update(app, [](Interactive&, Context<Interactive>& c) { c.notify(); }); };
    auto update = [weak](auto fn) {
        return [weak, fn](const auto& event, Window& w, App& a) {
            weak.update(a, [&](Interactive& self, Context<Interactive>& c) {
                fn(self, event, w);
                c.notify();
            });
        };
    };

    // ---- menu bar ----
    auto bar = div().flex_row().items_center().bg(kCard).border(1, kLine).pr(8);
    if (menu_bar) bar.child(div().flex_1().child(view(*menu_bar)));
    bar.child(div().text_color(kMuted).child(last_action.empty() ? std::string("No action yet") : "Last action: " + last_action));

    // ---- buttons, tooltip and popover ----
    auto buttons = card("Buttons").child(
        div()
            .flex_row()
            .gap(8)
            .items_center()
            .child(button("plus", fmt::format("Clicked {} times", count))
                       .on_click(update([](Interactive& self, const ClickEvent&, Window&) { ++self.count; })))
            .child(button("ask", "Ask").on_click([weak](const ClickEvent&, Window& w, App&) {
                w.prompt({"Keep the changes?", "A modal prompt: Enter picks the first answer, Escape the last.", {"Keep", "Discard"},
                          [weak](std::size_t i, Window&, App& a) {
                              weak.update(a, [i](Interactive& self, Context<Interactive>& c) {
                                  self.last_action = i == 0 ? "prompt: Keep" : "prompt: Discard";
                                  c.notify();
                              });
                          }});
            }))
            .child(button("tip", "Hover for a tooltip").tooltip([](Window&, App&) {
                return AnyElement(div().px(8).py(4).bg(kText).text_color(kCard).rounded(4).child("A tooltip built from a view"));
            }))
            .child(div()
                       .flex_col()
                       .child(button("pop", popover ? "Close popover" : "Open popover")
                                  .on_click(update([](Interactive& self, const ClickEvent&, Window&) { self.popover = !self.popover; })))
                       .child(popover ? std::optional(deferred(AnyElement(anchored().offset({0, 6}).child(
                                                          div()
                                                              .id("popover")
                                                              .flex_col()
                                                              .gap(6)
                                                              .p(12)
                                                              .w(220)
                                                              .bg(kCard)
                                                              .border(1, kAccent)
                                                              .rounded(8)
                                                              .on_mouse_down_out(update([](Interactive& self, const MouseDownEvent& e, Window&) {
                                                                  (void)e;
                                                                  self.popover = false;
                                                              }))
                                                              .child("A popover anchored to its button")
                                                              .child(div().text_color(kMuted).child("Press outside to close")))))
                                                          .with_priority(5))
                                      : std::nullopt)));

    // ---- text field ----
    const bool focused = field_focus.is_focused(window);
    std::string shown = editor->text;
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
                     .on_key_down(update([](Interactive& self, const KeyDownEvent& e, Window& w) {
                         if (e.keystroke.key == "backspace" && !self.editor->composition && !self.editor->text.empty()) {
                             std::size_t n = self.editor->text.size() - 1;
                             while (n > 0 && (static_cast<unsigned char>(self.editor->text[n]) & 0xC0) == 0x80) --n;
                             self.editor->text.resize(n);
                             w.stop_propagation();
                         }
                     }))
                     .child(div().child(shown.empty() ? std::string(" ") : shown));
    if (editor->composition) field.child(div().underline().text_color(kBlue).child(*editor->composition));
    auto ed = editor;
    const FocusHandle ff = field_focus;
    field.child(canvas([ed, ff, focused](Bounds b, Window& w, PaintContext& p) {
                    ed->caret = b;
                    w.handle_input(ff, ed);
                    if (focused) p.quad(b, Fill(kBlue));
                })
                    .w(2)
                    .h(18));
    auto text_card = card("Text field (click, then type; input methods compose here)").child(std::move(field));

    // ---- uniform list ----
    auto big = uniform_list("rows", 100000,
                            [](ItemRange r, Window&, App&) {
                                std::vector<AnyElement> out;
                                for (std::size_t i = r.start; i < r.end; ++i)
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
                            })
                   .track_scroll(list_scroll)
                   .h(240)
                   .w_full();
    auto strategies = div().flex_row().gap(6);
    const std::pair<const char*, ScrollStrategy> kinds[] = {
        {"Top", ScrollStrategy::Top}, {"Center", ScrollStrategy::Center}, {"Bottom", ScrollStrategy::Bottom}, {"Nearest", ScrollStrategy::Nearest}};
    for (const auto& [name, strategy] : kinds) {
        const ScrollStrategy st = strategy;
        strategies.child(button(std::string("to-") + name, fmt::format("Row 777: {}", name))
                             .on_click(update([st](Interactive& self, const ClickEvent&, Window&) { self.list_scroll.scroll_to_item(776, st); })));
    }
    auto list_card = card("100,000 rows (only the visible ones are built)").w(360).child(std::move(strategies)).child(div().border(1, kLine).child(std::move(big)));

    // ---- drag to reorder ----
    auto reorder = card("Drag rows to reorder").w(260);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool target = drop_target == i;
        reorder.child(
            div()
                .id(ElementId("drag", i))
                .h(30)
                .px(10)
                .flex_row()
                .items_center()
                .rounded(4)
                .bg(target ? kHover : kPage)
                .border(1, target ? kAccent : kLine)
                .cursor(Cursor::OpenHand)
                .on_drag(RowDrag{i, rows[i]},
                         [](const RowDrag& d, Point, Window&, App&) {
                             return div().px(10).py(6).bg(kCard).border(1, kAccent).rounded(4).opacity(0.9f).child(d.label);
                         })
                .on_drag_move<RowDrag>([weak, i](const DragMoveEvent<RowDrag>& e, Window&, App& a) {
                    if (!e.bounds.contains(e.position)) return;
                    weak.update(a, [&](Interactive& self, Context<Interactive>& c) {
                        if (self.drop_target != i) self.drop_target = i, c.notify();
                    });
                })
                .on_drop<RowDrag>(update([i](Interactive& self, const RowDrag& d, Window&) {
                    if (d.index < self.rows.size() && i < self.rows.size() && d.index != i) {
                        std::string moved = self.rows[d.index];
                        self.rows.erase(self.rows.begin() + static_cast<std::ptrdiff_t>(d.index));
                        self.rows.insert(self.rows.begin() + static_cast<std::ptrdiff_t>(i), std::move(moved));
                    }
                    self.drop_target.reset();
                }))
                .child(rows[i]));
    }

    return div()
        .id("interactive")
        .track_focus(root_focus)
        .key_context("Gallery")
        .on_action<Increment>(update([](Interactive& self, const Increment&, Window&) {
            ++self.count;
            self.last_action = "gallery::Increment";
        }))
        .on_action<ResetCount>(update([](Interactive& self, const ResetCount&, Window&) {
            self.count = 0;
            self.last_action = "gallery::ResetCount";
        }))
        .on_action<JumpToMiddle>(update([](Interactive& self, const JumpToMiddle&, Window&) {
            self.list_scroll.scroll_to_item(49999, ScrollStrategy::Center);
            self.last_action = "gallery::JumpToMiddle";
        }))
        .size_full()
        .flex_col()
        .bg(kPage)
        .text_color(kText)
        .text_size(14)
        .child(std::move(bar))
        .child(div()
                   .flex_row()
                   .gap(16)
                   .p(16)
                   .child(div().flex_col().gap(16).child(std::move(buttons)).child(std::move(text_card)))
                   .child(std::move(list_card))
                   .child(std::move(reorder)));
}

}  // namespace gallery
