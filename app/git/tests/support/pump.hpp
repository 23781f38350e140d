#pragma once
// For the tests of views whose loads finish on the pool: runs the UI thread's work until a
// condition holds.
#include <chrono>
#include <thread>

#include "ui/app/app.hpp"

namespace git_ui::testing {

// Runs what is ready on the UI thread, a short pause between turns, until `done` holds; false
// once `limit` has passed.
template <class F>
bool pump(ui::App& app, F done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace git_ui::testing
