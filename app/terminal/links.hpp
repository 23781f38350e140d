#pragma once
// A link in the terminal's text: a URL for the desktop's opener, or a path for the project.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "term/selection.hpp"

namespace terminal {

struct UrlTarget {
    std::string url;
    friend bool operator==(const UrlTarget&, const UrlTarget&) = default;
};
struct PathTarget {
    std::string path;  // as written in the terminal
    std::optional<std::uint32_t> line;
    friend bool operator==(const PathTarget&, const PathTarget&) = default;
};
using LinkTarget = std::variant<UrlTarget, PathTarget>;

// First and last cell inclusive; negative lines are in the history.
struct Link {
    LinkTarget target;
    term::Point first, last;
    friend bool operator==(const Link&, const Link&) = default;
};

}  // namespace terminal
