/*
 * Picks a listed terminal's icon: the brand logo when an agent is named and a logo is found, else
 * the terminal glyph at the same size and grey.
 */
#include "app/workspace/agent_icon.hpp"

#include "app/shell/theme.hpp"
#include "app/widgets/containers.hpp"

namespace workspace {

ui::AnyElement agent_icon(const std::optional<std::string>& agent, float size, ui::App& app) {
    const ui::Hsla grey = shell::theme_color(14);
    if (agent)
        if (std::optional<ui::AnyElement> logo = widgets::brand_icon(*agent, size, grey, app)) return std::move(*logo);
    return ui::AnyElement(ui::svg("icons/terminal.svg").flex_none().w(size).h(size).text_color(grey));
}

}  // namespace workspace
