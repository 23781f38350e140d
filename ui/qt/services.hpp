#pragma once
// Platform services through Qt: the system clipboard, opening URLs with the desktop's handler
// and the light/dark appearance.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "ui/app/app.hpp"
#include "ui/window/window.hpp"

class QWindow;

namespace ui::qt {

enum class Appearance { Light, Dark };

// Installs the system clipboard as the application's clipboard, the file manager as its reveal
// service and the desktop's chooser as its folder prompt. Needs a QGuiApplication (a QApplication
// for the last folder chooser, Qt's own dialog).
void install_services(App& app);

// org.freedesktop.FileManager1.ShowItems on the session bus with the path as a file:// URI; when
// no file manager answers, xdg-open on the containing folder.
void reveal_in_file_manager(const std::string& path);

// Opens a http(s) or file URL with the desktop's handler; other schemes are refused.
base::Result<void> open_url(const std::string& url);

// The desktop's "enable-animations" setting through the portal; nothing when no portal answers.
std::optional<bool> system_animations_enabled();

// "light" or "dark" in BEES_APPEARANCE wins; otherwise the palette of the desktop.
Appearance system_appearance();

// Asks the user for a folder without blocking: the desktop portal's FileChooser when one answers
// on the session bus, else zenity or kdialog, else Qt's own dialog (in a QApplication). `done`
// runs on the UI thread with the folder, nullopt when the user cancelled, or the error. `title`
// names the chooser's window; it opens in `start_dir` when that is given.
void pick_folder(App& app, std::string start_dir, std::function<void(base::Result<std::optional<std::string>>)> done,
                 std::string title = {});

// Gives a toolkit window its appearance (kept up to date when the desktop's changes) and its
// window controls: moving the window by a custom title bar, and zooming it on a double click.
class WindowServices {
public:
    WindowServices(ui::Window& window, QWindow* host);
    ~WindowServices();
    WindowServices(const WindowServices&) = delete;
    WindowServices& operator=(const WindowServices&) = delete;

private:
    class Filter;
    std::unique_ptr<Filter> filter_;
};

}  // namespace ui::qt
