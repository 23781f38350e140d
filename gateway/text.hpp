#pragma once
// Small text helpers of the gateway: Unicode white space, ASCII case, control-character escaping.
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"

namespace gateway {

// Removes leading and trailing Unicode white space (White_Space property) from UTF-8 text.
std::string_view trim_ws(std::string_view text);
// Splits at runs of Unicode white space, ignoring it at both ends.
std::vector<std::string_view> split_ws(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view bytes);

using base::iequals_ascii;
using base::lower_ascii;

// Control characters (and DEL) as \xNN, so a logged line stays one line and cannot steer a terminal.
std::string escape_controls(std::string_view text);

}  // namespace gateway
