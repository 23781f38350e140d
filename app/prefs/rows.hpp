#pragma once
// The three builders every settings page is made of: a titled group of rows, a choice control
// (a track of option chips, one selected) and a stepper (minus, value, plus). They keep no
// state; pages build them afresh at every render from the live settings.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace prefs {

using Action = std::function<void(ui::Window&, ui::App&)>;

struct ChoiceOption {
    std::string label;  // already in the UI language
    bool selected = false;
    Action on_select;
};

// The title upper-cased (Unicode's full mapping) over a card that holds one block per row,
// every block after the first under a hairline.
ui::AnyElement settings_group(std::string_view title, std::vector<ui::AnyElement> rows);
// Chip i has the id (name, i); the track wraps when it is too narrow.
ui::Div choice_control(const char* name, std::vector<ChoiceOption> options, ui::Window& window, ui::App& app);
// A button without an action is disabled.
ui::Div stepper_control(const char* name, std::string value, Action decrement, Action increment);

// One stepper button: (name, 0) is "−", (name, 1) is "+". 30 wide.
ui::Div pref_control(const char* name, std::uint64_t index, std::string_view label, Action action);

// The full upper-case form of a text (scripts without case stay as they are).
std::string upper_text(std::string_view text);

}  // namespace prefs
