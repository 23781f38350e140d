#include "platform/browser.hpp"

#include <cstring>

#include "platform/process.hpp"

namespace platform {

std::optional<std::string> open_url(std::string_view url) {
    Command c;
    c.program = "xdg-open";
    c.args = {std::string(url)};
    c.env = current_environment();
    SpawnOptions o;
    o.err = Stdio::inherit();
    auto child = spawn(c, std::move(o));
    if (!child) return std::string(std::strerror(child.error().code));
    child->detach();
    return std::nullopt;
}

}  // namespace platform
