#pragma once
// A real terminal on the Qt host: a test's script as its program, in a window of its own.
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/terminal/terminal.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/qt/tests/support/spin.hpp"
#include "ui/qt/toolkit_window.hpp"

namespace launchtest {

// A shell's start is slow beside a parallel run, so the terminal's waits are twice the host's.
inline bool spin_until(const std::function<bool()>& done, int limit_ms = 10000) { return ui::qt::spin_until(done, limit_ms); }

// A terminal in `work` whose program is `script`, written to `work`/program and made executable.
inline base::Result<ui::Entity<terminal::Terminal>> open_script_terminal(ui::App& app, const nbtest::TempDir& work, const std::string& script) {
    const std::filesystem::path program = work / "program";
    nbtest::write_text(program, script);
    ::chmod(program.c_str(), 0755);
    return terminal::open_terminal(app, {.folder = work.path(), .hive = work / "hive", .setting = program.string()});
}

// `view` in a shown window of `size`.
inline std::unique_ptr<ui::qt::ToolkitWindow> show_window(ui::App& app, ui::AnyView view, std::string title, ui::Size size) {
    ui::qt::WindowOptions o;
    o.title = std::move(title);
    o.size = size;
    auto tw = std::make_unique<ui::qt::ToolkitWindow>(app, std::move(view), o);
    tw->show();
    return tw;
}

}  // namespace launchtest
