/*
 * Leaves the wording to the platform layer and wraps it in an Error.
 */
#include "base/error.hpp"

#include <cstring>

namespace base {

std::string os_message(int err) { return platform::os_message(err); }

Error os_error(int err) { return Error(os_message(err)); }

}  // namespace base
