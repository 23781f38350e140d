#pragma once
// Shared by the GPU tests: one offscreen renderer per test program, golden-image comparison.
#include <functional>
#include <memory>
#include <string>

#include "ui/qt/offscreen.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/render/renderer.hpp"

namespace ui::test {

// The first pixel where two pictures differ, as text; empty when they are the same.
std::string first_difference(const Pixmap& a, const Pixmap& b);

// The process's offscreen renderer (created on first use); fails the test when GL is missing.
qt::OffscreenRenderer& offscreen();

// Compares with the PNG under ui/render/tests/golden/<name>.png: every channel within
// `tolerance` on all but `outliers` pixels. On a mismatch (or a missing file) the actual image
// is written beside the expected one's name in the build folder and the message says where.
// NB_UPDATE_GOLDEN=1 rewrites the golden file instead.
// `folder` is relative to the source tree.
::testing::AssertionResult matches_golden(const Pixmap& actual, const std::string& name, int tolerance = 3,
                                          std::size_t outliers = 0, const std::string& folder = "ui/render/tests/golden");

// How a picture is held against its golden file (see matches_golden).
struct GoldenCompare {
    int tolerance = 3;
    std::size_t outliers = 0;
    std::string folder = "ui/render/tests/golden";
    // Run over the scene of every picture held against its golden (e.g. a contrast floor).
    std::function<::testing::AssertionResult(const Scene&)> scene_check;
};

// A toolkit window on the Qt host (never shown) at a fixed logical size, for golden pictures:
// the picture is the window's last scene, drawn offscreen at scale 1 with the window's sprites.
class GoldenWindow {
public:
    GoldenWindow(App& app, AnyView root, Size size, std::string title, GoldenCompare compare = {});
    ui::Window& window() { return host_->window(); }
    qt::ToolkitWindow& host() { return *host_; }
    // The window and its pictures at a new size.
    void resize(Size size);
    // The window's last scene as the picture is taken.
    base::Result<Pixmap> picture() const;
    ::testing::AssertionResult matches(const std::string& name) const;

private:
    Size size_;
    GoldenCompare compare_;
    std::unique_ptr<qt::ToolkitWindow> host_;
};

// Straight-alpha channel values of a pixel, 0..255.
struct Rgba8 {
    int r, g, b, a;
};
Rgba8 pixel(const Pixmap& p, int x, int y);

}  // namespace ui::test
