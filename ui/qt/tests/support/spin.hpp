#pragma once
// Event-loop helpers for the tests of the Qt host: they run Qt's loop on the test's own thread
// until something has happened, or for a while.
#include <functional>

namespace ui::qt {

// Runs the event loop until `done` holds or the limit passes; true when it held.
bool spin_until(const std::function<bool()>& done, int limit_ms = 5000);

// Runs the event loop for `ms` milliseconds.
void spin_for(int ms);

}  // namespace ui::qt
