/*
 * Keeps a window's open prompt and builds the card that shows it. Window::prompt stores the prompt
 * and the focused button in the window's input state, prompt_element draws from such values, and a
 * click on a button goes to answer_prompt, which closes the prompt and runs its callback. Colours
 * come from a function the app may set, or from the defaults.
 */
#include "ui/overlay/prompt.hpp"

#include <algorithm>

#include "ui/app/app.hpp"
#include "ui/input/window_input.hpp"

namespace ui {

namespace {
struct PromptLookSource {
    std::function<PromptLook()> look;
};
}  // namespace

PromptLook default_prompt_look() {
    // Filled by position, so the values must keep the order of PromptLook's fields.
    return {rgb(0xfffdfb), rgb(0xded6c9), rgb(0x1e1d1a), rgb(0x6e675d), rgb(0xf1e6cf), rgba(0x0000004d)};
}

void set_prompt_look(App& app, std::function<PromptLook()> look) { app.set_global(PromptLookSource{std::move(look)}); }

PromptLook prompt_look(App& app) {
    // Asks the function on each call, so its colours may change between calls. An empty function
    // falls back to the defaults.
    if (const auto* s = app.try_global<PromptLookSource>(); s && s->look) return s->look();
    return default_prompt_look();
}

AnyElement prompt_element(const Window::Prompt& prompt, std::size_t focused, Size viewport, const PromptLook& look) {
    // Copies, because the hover callback runs after this call and must not refer to look.
    const Hsla card = look.card, line = look.line, text = look.text, muted = look.muted, hover = look.hover;
    // The level marks the card's top edge and the button Enter presses.
    const Hsla level = prompt.level == Window::Prompt::Level::Critical  ? rgb(0xc93c37)
                       : prompt.level == Window::Prompt::Level::Warning ? rgb(0xd08a1e)
                                                                        : rgb(0x8a7f70);
    auto buttons = div().flex_row().justify_end().gap(8);
    // The index serves as the element id, the focus test and the answer, so all three follow the
    // order of prompt.buttons.
    for (std::size_t i = 0; i < prompt.buttons.size(); ++i)
        buttons.child(div()
                          .id(ElementId("prompt-button", i))
                          .px(14)
                          .py(6)
                          .rounded(6)
                          .border(i == focused ? 2.0f : 1.0f, i == focused ? level : line)
                          .bg(card)
                          .cursor(Cursor::PointingHand)
                          .hover([hover](auto s) { s.bg(hover); })
                          .on_click([i](const ClickEvent&, Window& w, App&) { w.answer_prompt(i); })
                          .child(prompt.buttons[i]));
    auto box = div().flex_col().gap(10).p(18).w(360).bg(card).border(1, line).rounded(10).text_color(text);
    // An Info prompt has no strip, though its focused button still takes the level colour.
    if (prompt.level != Window::Prompt::Level::Info) box.child(div().h(3).w_full().rounded(2).bg(level));
    box.child(div().child(prompt.title));
    if (!prompt.detail.empty()) box.child(div().text_color(muted).child(prompt.detail));
    box.child(std::move(buttons));
    return div()
        .id("prompt")
        .w(viewport.width)
        .h(viewport.height)
        .flex_row()
        .items_center()
        .justify_center()
        .bg(look.backdrop)
        // The backdrop keeps every press from what lies below.
        .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
        .on_mouse_down(MouseButton::Right, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
        .on_scroll_wheel([](const ScrollWheelEvent&, Window& w, App&) { w.stop_propagation(); })
        .child(std::move(box));
}

void Window::prompt(Prompt p) {
    // Worked out before p is moved from. With 3 buttons a default of 5 becomes 2; with none the
    // focus is 0, since size() - 1 would wrap around.
    input_->prompt_focus = p.buttons.empty() ? 0 : std::min(p.default_button, p.buttons.size() - 1);
    input_->prompt = std::move(p);
    refresh();
}

std::size_t Window::prompt_focus() const { return input_->prompt_focus; }

bool Window::has_prompt() const { return input_->prompt.has_value(); }

// The pointer holds only until the prompt is answered or replaced.
const Window::Prompt* Window::open_prompt() const { return input_->prompt ? &*input_->prompt : nullptr; }

void Window::answer_prompt(std::size_t button) {
    if (!input_->prompt) return;
    // Taken out and cleared before the callback runs, so a callback that opens another prompt does
    // not have it wiped, and a second answer finds nothing to do.
    Prompt p = std::move(*input_->prompt);
    input_->prompt.reset();
    refresh();
    if (p.answer) app_.update([&] { p.answer(button, *this, app_); });
}

}  // namespace ui
