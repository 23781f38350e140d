#pragma once
// Opening a URL in the user's default browser: `xdg-open` with the URL, waited for a few seconds
// at most, so one that finds no browser is reported.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// None when the opener was started (and did not fail within its first seconds), else why not.
// Blocks for up to 3 s: not for the UI thread.
std::optional<std::string> open_url(std::string_view url);

}  // namespace platform
