#include "base/error.hpp"

#include <cstring>

namespace base {

std::string os_message(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

Error os_error(int err) { return Error(os_message(err)); }

}  // namespace base
