#pragma once
// A headless window whose one view runs a builder each frame, on a fake clock, in the light or
// dark theme; settings come from an empty temporary home.
#include <cmath>
#include <functional>
#include <memory>

#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "base/clock.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/window.hpp"

namespace widgets::testing {

struct Probe : ui::View<Probe> {
    std::function<ui::AnyElement(ui::Window&, ui::App&)> build;
    ui::AnyElement render(ui::Window& w, ui::Context<Probe>& cx) { return build(w, cx); }
};

struct Theme {
    explicit Theme(bool dark) : env("BEES_APPEARANCE", dark ? "dark" : "light") {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }
    ~Theme() {
        nbtest::ScopedEnv light("BEES_APPEARANCE", "light");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }
    nbtest::ScopedEnv env;
};

struct Harness {
    explicit Harness(std::function<ui::AnyElement(ui::Window&, ui::App&)> build, ui::Size size = {400, 300},
                     ui::AssetSource assets = {})
        : app(clock, 0, std::move(assets)) {
        probe = app.insert_entity(Probe{{}, std::move(build)});
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{size}, probe);
    }
    void draw() { window->draw(); }
    // Redraws the view, as a change of state would.
    void redraw() {
        app.notify(probe.id());
        window->draw();
    }
    void advance(double seconds) { clock.advance_ns(static_cast<std::uint64_t>(seconds * 1e9)); }
    const ui::Scene& scene() const { return window->scene(); }

    nbtest::TempEnv env;
    base::FakeClock clock;
    ui::App app;
    ui::Entity<Probe> probe;
    std::unique_ptr<ui::Window> window;
};

inline bool near(ui::Hsla a, ui::Hsla b, float eps = 1e-4f) {
    const ui::Rgba x = a.to_rgba(), y = b.to_rgba();
    return std::abs(x.r * x.a - y.r * y.a) < eps && std::abs(x.g * x.a - y.g * y.a) < eps &&
           std::abs(x.b * x.a - y.b * y.a) < eps && std::abs(x.a - y.a) < eps;
}

}  // namespace widgets::testing
