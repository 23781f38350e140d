#pragma once
// Opening a URL in the user's default browser: `xdg-open` with the URL, not waited for.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// None when the opener was started, else the system's text of why it could not be.
std::optional<std::string> open_url(std::string_view url);

}  // namespace platform
