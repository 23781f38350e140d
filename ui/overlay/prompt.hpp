#pragma once
// The modal prompt's element: a backdrop over the whole window that takes every press, and a
// card with the title, the detail and one button per answer.
#include <functional>

#include "ui/window/window.hpp"

namespace ui {

// The prompt's colours. The application gives its theme's, so a prompt follows a dark theme.
struct PromptLook {
    Hsla card, line, text, muted, hover, backdrop;
};
// The toolkit's own look: a light card.
PromptLook default_prompt_look();
// Asked at every frame that shows a prompt; unset, the default look.
void set_prompt_look(App& app, std::function<PromptLook()> look);
PromptLook prompt_look(App& app);

// `focused` is the button drawn as the one Enter presses.
AnyElement prompt_element(const Window::Prompt& prompt, std::size_t focused, Size viewport,
                          const PromptLook& look = default_prompt_look());

}  // namespace ui
