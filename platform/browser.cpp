#include "platform/browser.hpp"

#include <chrono>
#include <cstring>
#include <thread>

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
    // xdg-open that finds no browser fails at once; one that found a browser may wait for it to
    // end, so a while without an answer counts as started.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        auto status = child->try_wait();
        if (!status) break;
        if (*status) {
            if ((*status)->success()) return std::nullopt;
            return "xdg-open failed (" + (*status)->text() + ")";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child->detach();
    return std::nullopt;
}

}  // namespace platform
