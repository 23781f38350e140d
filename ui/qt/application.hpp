#pragma once
// A toolkit application on the Qt event loop: the QGuiApplication (given only the program's
// name), the foreground executor on its loop, and the windows the application opens. The loop
// ends with App::quit, not when the last window closes: a closed window is dropped, and the
// app's window-closed observers decide.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/qt/toolkit_window.hpp"

namespace ui::qt {

struct ApplicationOptions {
    std::string program_name;      // argv[0]
    std::string desktop_file_name;  // the application id
    // Printed (with a line feed) instead of Qt's abort when no display can be reached; the
    // process then exits with status 1.
    std::string no_display_message = "cannot open the window";
};

class QtApplication {
public:
    QtApplication(App& app, ApplicationOptions options);
    ~QtApplication();
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

    // Opens and shows a window centred on the primary display; it lives until it is closed.
    ToolkitWindow& open_window(AnyView root, WindowOptions options);
    const std::vector<std::unique_ptr<ToolkitWindow>>& windows() const { return windows_; }
    // Runs `launched` on the loop's first turn, then the loop until the app quits; gives the
    // exit status (the one given to `exit`, else 0).
    int run(std::function<void()> launched);
    void exit(int status);

private:
    void drop(ToolkitWindow* w);

    App& app_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<std::unique_ptr<ToolkitWindow>> windows_;
    Subscription quit_;
    int status_ = 0;
};

}  // namespace ui::qt
