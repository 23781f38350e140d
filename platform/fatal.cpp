/*
 * Writes one line to standard error and aborts.
 */
#include "platform/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform {

void fatal(const char* file, int line, std::string_view message) {
    // The precision bounds the read, since a string_view need not end in NUL.
    std::fprintf(stderr, "%s:%d: %.*s\n", file, line, static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace platform
