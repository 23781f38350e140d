#pragma once
// The error value shared by every module: a message plus the context it travelled through.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace base {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}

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

}  // namespace base

template <>
struct fmt::formatter<base::Error> : fmt::formatter<std::string_view> {
    auto format(const base::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
