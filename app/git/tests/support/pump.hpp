#pragma once
// For the tests of views whose loads finish on the pool: runs the UI thread's work until a
// condition holds, or until a window is at rest.
#include <chrono>
#include <thread>

#include "ui/app/app.hpp"
#include "ui/window/window.hpp"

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

// Draws `window` and runs the UI thread's work until the window asks for no more frames, 20
// turns at the most.
inline void settle(ui::Window& window, ui::App& app) {
    int frames = 0;
    do {
        window.draw();
        app.foreground().run_until_idle();
    } while (window.needs_frame() && ++frames < 20);
}

}  // namespace git_ui::testing
