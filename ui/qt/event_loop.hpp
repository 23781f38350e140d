#pragma once
// The toolkit's foreground executor driven by the Qt event loop: queued jobs and due timers run
// on the UI thread as Qt events, woken from any thread, without polling.
#include <memory>

#include "ui/app/app.hpp"

namespace ui::qt {

class QtForeground {
public:
    // Needs a QGuiApplication; call on the UI thread. Lives as long as the app uses the loop.
    explicit QtForeground(App& app);
    ~QtForeground();
    QtForeground(const QtForeground&) = delete;
    QtForeground& operator=(const QtForeground&) = delete;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace ui::qt
