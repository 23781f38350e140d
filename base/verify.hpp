#pragma once
// Programming errors: a broken invariant ends the process with file:line and a message.
//
//     NB_VERIFY(index < rows.size(), "row {} of {}", index, rows.size());
//     NB_VERIFY(lib != nullptr);                  // the condition's text is the message
//     switch (state) { … }  NB_UNREACHABLE("state {}", int(state));
//
// Both print "file:line: message" (without a message: "check failed: <condition>") on standard error and abort (platform::fatal); they are checked
// in every build, since they guard against going on with state that is already wrong. Bad input
// from outside is never a programming error: it gets a `Result`.
#include <fmt/format.h>

#include "platform/fatal.hpp"

#define NB_VERIFY(cond, ...)                                                                    \
    do {                                                                                        \
        if (!(cond)) [[unlikely]]                                                               \
            ::platform::fatal(__FILE__, __LINE__,                                               \
                              ::base::detail::verify_message("check failed: " #cond __VA_OPT__(, ) __VA_ARGS__)); \
    } while (0)

#define NB_UNREACHABLE(...) \
    ::platform::fatal(__FILE__, __LINE__, ::base::detail::verify_message("unreachable" __VA_OPT__(, ) __VA_ARGS__))

namespace base::detail {

inline std::string verify_message(const char* what) { return what; }

template <class... Args>
std::string verify_message(const char*, fmt::format_string<Args...> f, Args&&... args) {
    return fmt::format(f, std::forward<Args>(args)...);
}

}  // namespace base::detail
