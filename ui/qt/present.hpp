#pragma once
// How a drawn frame reaches the window: only the rectangles that changed where the platform
// takes them (GLX_MESA_copy_sub_buffer copies them from the back buffer, which it leaves as it
// was; EGL's swap with damage tells the display which ones changed), else the whole back buffer
// swapped. NB_PRESENT=swap in the environment keeps to the whole swap.
#include <string>
#include <vector>

#include "ui/render/renderer.hpp"

class QOpenGLContext;
class QWindow;

namespace ui::qt {

class Presenter {
public:
    // Looks at what the context's platform offers; the context is current on `window`.
    void init(QOpenGLContext& context);
    // Whether the back buffer is never swapped, only copied from, so it keeps the frame between
    // draws and the renderer draws its damage straight into it.
    bool keeps_frame() const { return copy_sub_ != nullptr; }
    // Whether the frame about to be drawn may copy only its changes into the back buffer (the
    // back buffer still holds the last frame where those are not). A frame after the window
    // lost its pixels is copied and presented whole either way.
    bool changes_only();
    // Shows the frame: `changed` (device pixels from the top left) of a window `height` device
    // pixels high.
    void present(QOpenGLContext& context, QWindow& window, const std::vector<DeviceRect>& changed, int height);
    // "copy sub buffer", "swap with damage" or "swap": how frames are presented.
    std::string way() const;

private:
    using CopySubBuffer = void (*)(void* display, unsigned long drawable, int x, int y, int w, int h);
    using SwapWithDamage = unsigned (*)(void* display, void* surface, const int* rects, int n);
    using QuerySurface = unsigned (*)(void* display, void* surface, int attribute, int* value);
    CopySubBuffer copy_sub_ = nullptr;
    void* (*glx_display_)() = nullptr;
    unsigned long (*glx_drawable_)() = nullptr;
    SwapWithDamage swap_damage_ = nullptr;
    QuerySurface query_surface_ = nullptr;
    void* egl_display_ = nullptr;
    void* (*egl_current_surface_)(int) = nullptr;
    bool buffer_age_ = false;
    std::vector<int> rects_;
};

}  // namespace ui::qt
