#pragma once
// What the desktop program's frame benchmarks share: a view built by a function, a data folder
// of their own, a terminal shell that only sleeps, a credential store that keeps nothing, and the
// count of frames a window at rest still asks for.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/settings.hpp"
#include "base/json.hpp"
#include "platform/credentials.hpp"
#include "ui/app/app.hpp"
#include "ui/window/window.hpp"

namespace benchsupport {

struct Screen : ui::View<Screen> {
    std::function<ui::AnyElement(ui::Window&, ui::App&)> build;
    ui::AnyElement render(ui::Window& w, ui::Context<Screen>& cx) { return build(w, cx); }
};

// A fresh folder under the temp directory, made once per process, with HOME (its "home"),
// BEES_HOME and XDG_CONFIG_HOME inside it: a benchmark never reads or writes the user's files.
inline const std::filesystem::path& bench_home(std::string_view name) {
    static const std::filesystem::path d = [&] {
        const auto p = std::filesystem::temp_directory_path() / ("nb-bench-" + std::string(name) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p / "home");
        ::setenv("HOME", (p / "home").c_str(), 1);
        ::setenv("BEES_HOME", (p / "home" / ".nuvrin-bees").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (p / "config").c_str(), 1);
        return p;
    }();
    return d;
}

// `dir`/probe, a shell that only sleeps, made the terminal shell of `app`.
inline void use_probe_shell(ui::App& app, const std::filesystem::path& dir) {
    const std::filesystem::path probe = dir / "probe";
    std::ofstream(probe) << "#!/bin/sh\nexec sleep 600\n";
    ::chmod(probe.c_str(), 0755);
    std::optional<std::string> error;
    std::string_view key[] = {"terminal", "shell", "program"};
    shell::write_setting(error, key, base::Json(probe.string()), ui::Window::Appearance::Light, app);
}

// Keeps nothing: no session is remembered and nothing is uploaded.
class NoSecrets final : public platform::CredentialStore {
public:
    platform::CredentialResult<std::string> get(std::string_view, std::string_view) override { return none(); }
    platform::CredentialResult<void> set(std::string_view, std::string_view, std::string_view) override { return {}; }
    platform::CredentialResult<void> remove(std::string_view, std::string_view) override { return none(); }

private:
    static std::unexpected<platform::CredentialError> none() {
        return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::NotFound, "not found"});
    }
};

// Of ten chances, the frames the window still asked for after the measured ones (0 at rest);
// with `app`, the UI thread's work runs after each.
inline int idle_frames(ui::Window& w, ui::App* app = nullptr) {
    int idle = 0;
    for (int i = 0; i < 10; ++i)
        if (w.needs_frame()) {
            ++idle;
            w.draw();
            if (app) app->foreground().run_ready();
        }
    return idle;
}

}  // namespace benchsupport
