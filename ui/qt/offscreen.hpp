#pragma once
// Offscreen OpenGL rendering of a scene into pixels (golden images, benchmarks), on a
// QOffscreenSurface with a 3.3 core context. Needs a QGuiApplication; ensure_gui_app() makes one.
#include <memory>
#include <string>

#include "base/error.hpp"
#include "ui/render/renderer.hpp"

namespace ui::qt {

// Creates the process's QGuiApplication when there is none yet (tests, benchmarks).
void ensure_gui_app();

class OffscreenRenderer {
public:
    static base::Result<std::unique_ptr<OffscreenRenderer>> create(Renderer::Options options);
    static base::Result<std::unique_ptr<OffscreenRenderer>> create() { return create(Renderer::Options{}); }
    ~OffscreenRenderer();

    Renderer& renderer();
    // How a draw reaches the target, which keeps its pixels while its size stays: copied whole,
    // only the boxes that changed copied (as into a window that is told them), or drawn straight
    // into the target, which keeps the frame itself.
    enum class Into { Copy, Changes, Kept };
    // Draws the scene into a target of the logical size at the scale and reads it back.
    base::Result<Pixmap> render(const Scene& scene, Size logical, float scale, Rgba clear, Into into = Into::Copy);
    // Draws without reading back (for timing submission); glFinish only when `wait` is set.
    base::Result<void> draw(const Scene& scene, Size logical, float scale, Rgba clear, bool wait, Into into = Into::Copy);
    // As a window's when it is exposed, the target's pixels are lost (filled with `junk`, unless
    // it keeps the frame itself) and the next draw is told so.
    void lose_pixels(Rgba junk);
    // The GL renderer string of the context (e.g. "llvmpipe").
    std::string gl_renderer() const;

private:
    struct Impl;
    explicit OffscreenRenderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// PNG files of premultiplied pixmaps (stored un-premultiplied, as PNG wants).
base::Result<void> save_png(const Pixmap& pixmap, const std::string& path);
base::Result<Pixmap> load_png(const std::string& path);

}  // namespace ui::qt
