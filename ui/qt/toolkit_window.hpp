#pragma once
// A toolkit window (ui::Window with its root view) shown in a Qt host window: the host draws the
// window's frames through the renderer, feeds it pointer input and asks for frames only while
// the window wants them.
#include <functional>
#include <memory>

#include "ui/qt/input.hpp"
#include "ui/qt/services.hpp"
#include "ui/qt/sprites.hpp"
#include "ui/qt/window.hpp"
#include "ui/window/window.hpp"

namespace ui::qt {

class ToolkitWindow final : public WindowClient {
public:
    // Needs a QGuiApplication. The window is created at the host's scale factor.
    ToolkitWindow(App& app, AnyView root, qt::WindowOptions options);
    ~ToolkitWindow() override;

    void show();
    ui::Window& window() { return *window_; }
    HostWindow& host() { return *host_; }
    GlyphRasterizer& glyphs() { return glyphs_; }
    QtSpriteSource& sprites() { return sprites_; }
    // Asks for a frame when the window wants one; runs after every input event and every
    // notification of the app (a task that changed a model, a timer).
    void wake();

    void paint(Scene&, const FrameInfo&) override {}
    const Scene* painted_scene(const FrameInfo& frame) override;
    void input(const InputEvent& e) override;
    void resized(Size size, float scale) override;
    void activation_changed(bool active) override;
    Cursor cursor() override;
    bool should_close() override;
    void frame_drawn(const FrameInfo& frame, std::chrono::nanoseconds submit, std::uint64_t pixels) override;
    void frame_done() override { window_->frame_done(); }
    bool wants_frame() override { return window_->frame_still_wanted(); }
    // Runs on the UI thread's next turn after the user closed the window (the host has hidden it).
    void on_closed(std::function<void()> fn) { closed_ = std::move(fn); }

private:
    GlyphRasterizer glyphs_;
    QtSpriteSource sprites_{&glyphs_};
    std::unique_ptr<HostWindow> host_;
    std::unique_ptr<ui::Window> window_;
    std::unique_ptr<InputMethodBridge> ime_;
    std::unique_ptr<WindowServices> services_;
    Subscription notified_;
    std::function<void()> closed_;
    // The frame log (NB_FRAME_LOG), shared by every window of the process; null without it.
    std::shared_ptr<FrameLog> log_;
    std::uint64_t number_ = 0;
    // Input handled since the last frame, when the frame log times it.
    std::chrono::nanoseconds events_{};
};

}  // namespace ui::qt
