#pragma once
// Qt's raw input and input methods into a toolkit window's dispatch.
#include <memory>

#include "ui/qt/window.hpp"
#include "ui/window/window.hpp"

class QWindow;

namespace ui::qt {

// Feeds one raw event of the host window into the toolkit window.
void dispatch_input(ui::Window& window, const InputEvent& event);

// Answers Qt's input-method queries from the focused editor of `window` and hands compositions
// and commits to it (ranges in UTF-16, as both sides count them).
class InputMethodBridge {
public:
    InputMethodBridge(ui::Window& window, QWindow* host);
    ~InputMethodBridge();
    InputMethodBridge(const InputMethodBridge&) = delete;
    InputMethodBridge& operator=(const InputMethodBridge&) = delete;
    // Tells the platform that the focused editor or its caret may have changed.
    void update();

private:
    class Filter;
    std::unique_ptr<Filter> filter_;
};

}  // namespace ui::qt
