#pragma once
// The window's input state: what the frame registered for dispatch, and what lasts across frames.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/window/window.hpp"

namespace ui {

struct Window::InputState {
    // ---- rebuilt every frame ----
    struct Node {
        std::uint32_t parent;
        Div* div;
        Bounds bounds;
    };
    std::vector<Node> nodes;  // divs with key contexts, focus or keyboard listeners, parents first
    std::vector<std::uint32_t> open_nodes;
    std::unordered_map<FocusId, std::uint32_t> focus_nodes;
    std::vector<FocusId> focus_order;
    std::vector<std::pair<std::string, std::uint32_t>> open_groups;  // name, hitbox
    std::unordered_map<const Interactivity*, std::vector<std::uint32_t>> group_hitboxes;
    std::vector<Bounds> clips;
    struct ScrollTarget {
        Bounds bounds;
        std::function<bool(const ScrollWheelEvent&, Window&, App&)> fn;
    };
    std::vector<ScrollTarget> scroll_targets;
    struct Layer {
        AnyElement* element;
        Point offset;
        int priority;
        std::size_t order;
        // The dispatch node it was deferred from: key contexts, actions and keys still pass
        // through its ancestors.
        std::uint32_t parent = UINT32_MAX;
        bool inert = false;  // deferred from inside an inert box
    };
    std::vector<Layer> layers, painted_layers;
    std::vector<std::function<void(const MouseMoveEvent&, Window&, App&)>> window_moves;
    std::vector<std::function<void(const MouseUpEvent&, Window&, App&)>> window_ups;
    std::vector<std::function<void(const MouseMoveEvent&, Window&, App&)>> window_moves_capture;
    std::vector<std::function<void(const MouseUpEvent&, Window&, App&)>> window_ups_capture;
    std::vector<std::function<void(const KeyDownEvent&, Window&, App&)>> window_keys;
    std::shared_ptr<InputHandler> handler;
    FocusId handler_focus = 0;
    std::optional<FocusId> drawn_focus;  // the focus this frame's dispatch tree and handler were built for
    std::vector<std::unique_ptr<AnyElement>> floating;  // tooltip and drag preview of this frame
    std::vector<Point> saved_offsets;

    // ---- kept across frames ----
    std::optional<FocusId> focused;
    std::unordered_set<EntityId> focus_readers;  // views whose last build looked at the focus
    struct FocusListener {
        FocusId id;
        bool in;
        std::function<void(Window&, App&)> fn;
        std::uint64_t serial;
    };
    std::vector<FocusListener> focus_listeners;
    std::uint64_t next_serial = 0;
    Modifiers modifiers;
    // click counting
    std::optional<Instant> last_down_at;
    std::uint64_t last_down_event_ms = 0;  // the platform's time of that press, 0 when unknown
    Point last_down_pos;
    MouseButton last_button = MouseButton::Left;
    int click_count = 0;
    // drags
    struct Drag {
        std::any payload;
        std::function<AnyElement(const std::any&, Point, Window&, App&)> preview;
        Point start;
        bool active = false;
    };
    std::optional<Drag> drag;
    // window state
    bool active = true;
    Window::Appearance appearance = Window::Appearance::Light;
    Window::Controls controls;
    struct StateListener {
        std::uint64_t serial;
        std::function<void(bool, Window&, App&)> activation;
        std::function<void(Window::Appearance, Window&, App&)> appearance;
    };
    std::vector<StateListener> state_listeners;
    std::vector<std::pair<std::uint64_t, std::function<bool(Window&, App&)>>> close_listeners;
    std::optional<Window::Prompt> prompt;
    std::size_t prompt_focus = 0;  // the button Enter and Space press; the default one at first
    // tooltips
    std::uint64_t tooltip_key = 0;
    std::function<AnyElement(Window&, App&)> tooltip_build;
    std::optional<Instant> tooltip_since;
    Point tooltip_at;
    bool tooltip_shown = false;
    std::shared_ptr<bool> tooltip_timer;
};

}  // namespace ui
