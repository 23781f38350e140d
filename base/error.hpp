#pragma once
// The error value shared by every module: a message plus the context it travelled through, and
// `NB_TRY`, which passes a failed `Result` up unchanged.
//
//     auto root = NB_TRY(repo_root(cwd));   // the value, or return the error to our caller
//     NB_TRY(add_worktree(root, worktree, branch));
//
// `NB_TRY(expr)` evaluates `expr` (a `Result<T>`, a `platform::SysResult<T>` or any std::expected
// whose error converts to `Error`) once; on failure it returns `std::unexpected(error)` from the
// enclosing function (or lambda), else it yields the value moved out (nothing for `Result<void>`),
// so move-only values pass through. It is a statement expression, which g++ and clang accept.
// Where the error needs more context, use `context(expr, "…")` inside it.
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/fd.hpp"

namespace base {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}
    // A failed system call: "pipe2: Too many open files (os error 24)".
    Error(const platform::SysError& e) : message_(e.message()) {}

    // The innermost message, without context.
    const std::string& message() const { return message_; }
    // Context messages, innermost first.
    const std::vector<std::string>& context() const { return context_; }

    // Wraps the error in one more (outer) context message.
    Error& with_context(std::string outer) {
        context_.push_back(std::move(outer));
        return *this;
    }

    // The chain printed outermost first, joined by ": ".
    std::string to_string() const {
        std::string out;
        for (auto it = context_.rbegin(); it != context_.rend(); ++it) {
            out += *it;
            out += ": ";
        }
        out += message_;
        return out;
    }

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string message_;
    std::vector<std::string> context_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }

template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> f, Args&&... args) {
    return std::unexpected(Error(fmt::format(f, std::forward<Args>(args)...)));
}

// The system's message for an errno value ("No such file or directory (os error 2)").
std::string os_message(int err);
// An error from errno with the system's message, e.g. after a failed open.
Error os_error(int err);
inline std::unexpected<Error> fail_os(int err) { return std::unexpected(os_error(err)); }

// Adds an outer context message to a failed result; a success passes through.
template <class T>
Result<T> context(Result<T> r, std::string outer) {
    if (!r) r.error().with_context(std::move(outer));
    return r;
}
template <class T>
Result<T> context(platform::SysResult<T> r, std::string outer) {
    if (r) {
        if constexpr (std::is_void_v<T>) return {};
        else return std::move(*r);
    }
    Error e(r.error());
    e.with_context(std::move(outer));
    return std::unexpected(std::move(e));
}

namespace detail {
template <class R>
decltype(auto) try_value(R&& r) {
    if constexpr (std::is_void_v<typename std::remove_cvref_t<R>::value_type>) return;
    else return std::move(*r);
}
}  // namespace detail

}  // namespace base

#define NB_TRY(...)                                                                              \
    ({                                                                                           \
        auto&& nb_try_result_ = (__VA_ARGS__);                                                   \
        if (!nb_try_result_) [[unlikely]]                                                        \
            return ::std::unexpected(::std::move(nb_try_result_).error());                        \
        ::base::detail::try_value(nb_try_result_);                                               \
    })

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
    auto format(const base::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
