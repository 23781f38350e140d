#pragma once
// How a failed connect of a coding CLI is told, the same from Settings and from the Game View:
// one title, and the reason with every path under the home folder read from "~".
#include <string>
#include <string_view>

namespace shell {

// "Couldn't connect Claude Code", in the current language.
std::string connect_failed_title(std::string_view cli_name);

// Paths under the home folder written from "~", as a user writes them; the rest kept as it is.
std::string from_home(const std::string& text);

}  // namespace shell
