#pragma once
// One row of the user menu under the chip: icon, label cut with "…", an optional key hint at the
// right end; a click hands the row's action code to the chip, and does nothing once it is gone.
#include <cstdint>
#include <optional>
#include <string>

#include "ui/app/app.hpp"
#include "ui/element/element.hpp"

namespace feed {
class Chip;
}

namespace account_views {

// `icon` indexes the shared icon table.
ui::Div render_user_menu(std::uint64_t index, std::uint8_t icon, std::string label, std::optional<std::string> hint,
                         std::uint8_t action, ui::Context<feed::Chip>& cx);

}  // namespace account_views
