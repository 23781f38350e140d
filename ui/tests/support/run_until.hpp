#pragma once
// For tests whose work finishes on the pool or in another process: runs what is ready on the UI
// thread, a short pause between turns, until a condition holds.
#include <chrono>
#include <thread>

#include "ui/app/app.hpp"

namespace uitest {

// True once `done` holds; false when `limit` passed first.
template <class P>
bool run_until(ui::App& app, P done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        app.foreground().run_ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace uitest
