#pragma once
// The one way a program error ends the process: "file:line: message" on standard error, then abort.
// `NB_VERIFY` and `NB_UNREACHABLE` (base/verify.hpp) end here; code below base calls it directly.
#include <string_view>

namespace platform {

[[noreturn]] void fatal(const char* file, int line, std::string_view message);

}  // namespace platform
