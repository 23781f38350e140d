#pragma once
// Showing a file or folder in the desktop's file manager. The platform host installs the real
// service beside the clipboard; without one (headless tests) every call is recorded instead.
#include <functional>
#include <string>
#include <vector>

namespace ui {

class App;

// `failed` runs on the UI thread when nothing could show the path (no file manager answered and
// the desktop has no handler for the folder); a headless call never fails.
void reveal_path(App& app, const std::string& path, std::function<void()> failed = {});
// The service calls `failed` at most once, from any thread.
using RevealService = std::function<void(const std::string& path, std::function<void()> failed)>;
void set_reveal_service(App& app, RevealService service);
// What reveal_path was asked while no service was installed, oldest first.
const std::vector<std::string>& recorded_reveals(App& app);

}  // namespace ui
