#pragma once
// Golden pictures of the program's views: the look one is drawn in, and a window whose pictures
// are held against app/launch/tests/golden, alone or as the started program's main window.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/shell/desktop.hpp"
#include "app/start/start.hpp"
#include "app/shell/texts.hpp"
#include "app/launch/tests/support/contrast.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace launchtest {

// The appearance ("light" or "dark", through BEES_APPEARANCE) and the language of one picture;
// light and English again when it ends, however the test ends.
class GoldenLook {
public:
    GoldenLook(const std::string& appearance, std::uint8_t language) : appearance_("BEES_APPEARANCE", appearance) {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        shell::set_language(language);
    }
    ~GoldenLook() {
        shell::set_language(0);
        nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }
    GoldenLook(const GoldenLook&) = delete;
    GoldenLook& operator=(const GoldenLook&) = delete;

private:
    nbtest::ScopedEnv appearance_;
};

// Three channel steps and 60 pixels of give: text antialiasing differs a little between runs.
// Every picture's scene is held to the contrast floor too, in the theme it was drawn in.
inline ui::test::GoldenWindow golden_window(ui::App& app, ui::AnyView root, ui::Size size, std::string title,
                                            std::size_t outliers = 60) {
    return ui::test::GoldenWindow(app, std::move(root), size, std::move(title),
                                  {3, outliers, "app/launch/tests/golden", &meets_contrast_floor});
}

// Starts the program with a golden window of `size`, made in `window`, as its main window.
inline base::Result<> start_golden_shell(ui::App& app, std::optional<ui::test::GoldenWindow>& window, ui::Size size) {
    shell::ShellHost host;
    host.open_window = [&app, &window, size](ui::AnyView root, const shell::MainWindowOptions& o) -> ui::Window* {
        window.emplace(golden_window(app, std::move(root), size, o.title));
        return &window->window();
    };
    return shell::start_app(app, std::move(host));
}

}  // namespace launchtest
