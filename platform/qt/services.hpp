#pragma once
// Platform services through Qt: the system clipboard, opening URLs with the desktop's handler
// and the light/dark appearance.
#include <string>

#include "hive/error.hpp"
#include "ui/app/app.hpp"

namespace ui::qt {

enum class Appearance { Light, Dark };

// Installs the system clipboard as the application's clipboard. Needs a QGuiApplication.
void install_services(App& app);

// Opens a http(s) or file URL with the desktop's handler; other schemes are refused.
hive::Result<void> open_url(const std::string& url);

// "light" or "dark" in BEES_APPEARANCE wins; otherwise the palette of the desktop.
Appearance system_appearance();

}  // namespace ui::qt
