#pragma once
// The sign-in's browser opener for the running program: the waiting sign-in worker hands the URL
// to the UI thread (the desktop's URL services belong to it), which opens it and hands back the
// outcome. None on success, else the text the sign-in reports after "cannot open the browser: ".
#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "ui/app/app.hpp"

namespace account_views {

using UrlOpen = std::function<base::Result<void>(const std::string& url)>;

// Callable from any thread but the UI thread, which must keep running its queue.
std::function<std::optional<std::string>(const std::string& url)> ui_thread_opener(ui::App& app, UrlOpen open);

}  // namespace account_views
