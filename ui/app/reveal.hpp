#pragma once
// Showing a file or folder in the desktop's file manager. The platform host installs the real
// service beside the clipboard; without one (headless tests) every call is recorded instead.
#include <functional>
#include <string>
#include <vector>

namespace ui {

class App;

void reveal_path(App& app, const std::string& path);
void set_reveal_service(App& app, std::function<void(const std::string& path)> service);
// What reveal_path was asked while no service was installed, oldest first.
const std::vector<std::string>& recorded_reveals(App& app);

}  // namespace ui
