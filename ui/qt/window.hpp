#pragma once
// The Qt host of one toolkit window: a top-level QWindow with an OpenGL 3.3 surface drawn by our
// renderer. Frames are produced only when asked for (an animation-frame request, an expose or a
// resize), and no closer together than the inactive-window interval while another window is active.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "base/error.hpp"
#include "ui/element/element.hpp"
#include "ui/render/renderer.hpp"
#include "ui/scene/scene.hpp"

namespace ui::qt {

// Raw input as the window receives it, positions in logical pixels; dispatch to elements
// (hit testing, click counts, focus, the keymap) happens in the toolkit.
struct MouseDown {
    Point position;
    MouseButton button = MouseButton::Left;
    Modifiers modifiers;
    std::uint64_t time_ms = 0;  // the platform's time of the press; 0 when it gives none
};
struct MouseUp {
    Point position;
    MouseButton button = MouseButton::Left;
    Modifiers modifiers;
};
struct MouseMove {
    Point position;
    std::optional<MouseButton> pressed;  // the one held (left before middle before right)
    Modifiers modifiers;
};
struct MouseExit {};
struct ScrollWheel {
    Point position;
    Point delta;          // logical pixels, or lines when `lines` is set
    bool lines = false;
    Modifiers modifiers;
    ScrollPhase phase = ScrollPhase::Moved;
};
// `key` in the keymap's words: "a", "1", "enter", "escape", "tab", "backspace", "delete",
// "left", "up", "pageup", "home", "space", "f5", ...; `text` is what the key types, if anything.
struct KeyDown {
    std::string key;
    std::string text;
    bool repeat = false;
    Modifiers modifiers;
};
struct KeyUp {
    std::string key;
    Modifiers modifiers;
};
struct ModifiersChanged {
    Modifiers modifiers;
};
using InputEvent = std::variant<MouseDown, MouseUp, MouseMove, MouseExit, ScrollWheel, KeyDown, KeyUp, ModifiersChanged>;

struct FrameInfo {
    Size size;          // logical pixels
    float scale = 1;    // device pixels per logical pixel, fractional scales included
    bool active = true;
    std::uint64_t number = 0;
    std::chrono::steady_clock::time_point time;
};

class WindowClient {
public:
    virtual ~WindowClient() = default;
    // Paints the frame into the (cleared) scene.
    virtual void paint(Scene& scene, const FrameInfo& frame) = 0;
    // A client that keeps its own scene returns it here instead (paint is then not called).
    virtual const Scene* painted_scene(const FrameInfo&) { return nullptr; }
    // The pointer shape to show, asked after every frame and input event.
    virtual Cursor cursor() { return Cursor::Default; }
    virtual void input(const InputEvent&) {}
    virtual void resized(Size, float /*scale*/) {}
    virtual void activation_changed(bool /*active*/) {}
    // The user asked to close the window; returning true lets it close.
    virtual bool should_close() { return true; }
    // A timed window's frame is on screen; `submit` is the renderer's drawing and the buffer swap,
    // `pixels` the device pixels it redrew (0 when nothing changed and nothing was presented).
    virtual void frame_drawn(const FrameInfo&, std::chrono::nanoseconds /*submit*/, std::uint64_t /*pixels*/) {}
    // Every frame drawn is on screen (or changed nothing and was not presented).
    virtual void frame_done() {}
    // Asked before a frame that was requested is drawn: false leaves it out (the window is
    // drawn whole all the same after it lost its pixels).
    virtual bool wants_frame() { return true; }
    // Frames stopped drawing (`error` says why; the host shows it in the title and tries again),
    // or draw again (`error` empty).
    virtual void drawing_failed(const std::optional<base::Error>& /*error*/) {}
};

struct WindowOptions {
    std::string title;
    Size size{800, 600};   // logical pixels
    bool centered = true;  // on the primary display
    // While the window is not the active one, frames are at least this far apart (0 = no limit).
    std::chrono::nanoseconds inactive_frame_interval{0};
    Rgba clear{1, 1, 1, 1};
    // Each frame's submit is timed and reported to the client's frame_drawn (the frame log).
    bool timed = false;
};

// The primary display's available size in logical pixels.
Size primary_display_size();

class HostWindow {
public:
    // Needs a QGuiApplication (ensure_gui_app() or the program's own).
    HostWindow(WindowClient& client, WindowOptions options);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    void show();
    void set_title(const std::string& title);
    std::string title() const;
    // Raises the window and asks the window manager to give it the focus.
    void bring_to_front();
    // Asks for one more frame; repeated requests before it is drawn collapse into one.
    void request_animation_frame();
    void set_inactive_frame_interval(std::chrono::nanoseconds interval);
    void set_clear_color(Rgba clear);

    Size size() const;
    float scale_factor() const;
    bool is_active() const;
    bool is_visible() const;
    std::uint64_t frames_drawn() const;
    // Expose events received (the display asking for the window to be drawn again).
    std::uint64_t exposes() const;
    // The failure of the GL set-up, if the window could not draw.
    const std::optional<base::Error>& gl_error() const;
    // Why the last frame failed to draw, while frames fail (retried with a growing pause, at most
    // 2 s, and at once on an expose or a resize).
    const std::optional<base::Error>& draw_error() const;
    Renderer* renderer();
    // The QWindow, for embedding and tests.
    void* native() const;

private:
    class Surface;
    std::unique_ptr<Surface> surface_;
};

}  // namespace ui::qt
