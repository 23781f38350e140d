#pragma once
// What makes an element interactive beyond hover and click: listeners in both phases, key
// contexts, focus, actions, drags, tooltips and scrolling. Divs carry one of these on demand
// and get the builder methods below.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "ui/focus/focus.hpp"
#include "ui/input/input.hpp"
#include "ui/keymap/keymap.hpp"
#include "ui/style/style.hpp"

namespace ui {

class Window;
class App;
class AnyElement;

struct MouseDownEvent {
    MouseButton button = MouseButton::Left;
    Point position;
    Modifiers modifiers;
    int click_count = 1;
};
struct MouseUpEvent {
    MouseButton button = MouseButton::Left;
    Point position;
    Modifiers modifiers;
    int click_count = 1;
};
struct ClickEvent {
    MouseDownEvent down;
    MouseUpEvent up;
    // Made with Enter or Space on a focused element; never part of a double click.
    bool keyboard = false;
};

// The pointer moved while a drag of payload type T is under way.
template <class T>
struct DragMoveEvent {
    const T& payload;
    Point position;
    Bounds bounds;  // of the element listening
};

// Scroll offset and extents of a scroll container, shared between the view and the element.
// Offsets are zero or negative: how far the content has moved up and left.
class ScrollHandle {
public:
    ScrollHandle() : state_(std::make_shared<State>()) {}
    Point offset() const { return state_->offset; }
    void set_offset(Point p);
    Bounds bounds() const { return state_->bounds; }
    Size content_size() const { return state_->content; }
    Point max_offset() const;  // the most negative offset, as positive numbers
    // Scrolls so that the child with this index is inside the viewport (as little as needed);
    // with `part` (relative to the child's origin) only that part of it.
    void scroll_to_item(std::size_t index, std::optional<Bounds> part = std::nullopt);
    std::size_t child_count() const { return state_->children.size(); }
    std::optional<Bounds> child_bounds(std::size_t index) const;  // relative to the content origin
    friend bool operator==(const ScrollHandle&, const ScrollHandle&) = default;

    // ---- kept by the window ----
    struct State {
        Point offset;
        Bounds bounds;
        Size content;
        std::vector<Bounds> children;
        std::optional<std::size_t> pending_child;
        std::optional<Bounds> pending_part;
    };
    State& state() const { return *state_; }

private:
    std::shared_ptr<State> state_;
};

struct Interactivity {
    template <class E>
    using Listener = std::function<void(const E&, Window&, App&)>;
    template <class E>
    struct Phased {
        DispatchPhase phase;
        Listener<E> fn;
        std::optional<MouseButton> button;
    };
    struct ActionListener {
        std::type_index type;
        DispatchPhase phase;
        std::function<void(const Action&, Window&, App&)> fn;
    };
    struct DragMoveListener {
        std::type_index type;
        std::function<void(const std::any&, Point, Bounds, Window&, App&)> fn;
    };
    struct DropListener {
        std::type_index type;
        std::function<void(const std::any&, Window&, App&)> fn;
    };
    struct GroupStyle {
        std::string group;
        std::function<void(Style&)> apply;
    };

    std::vector<Phased<MouseDownEvent>> mouse_down, mouse_down_out;
    std::vector<Phased<MouseUpEvent>> mouse_up;
    std::vector<Phased<MouseMoveEvent>> mouse_move;
    std::vector<Phased<ScrollWheelEvent>> scroll_wheel;
    std::vector<Phased<KeyDownEvent>> key_down;
    std::vector<Phased<KeyUpEvent>> key_up;
    std::vector<Listener<ModifiersChangedEvent>> modifiers_changed;
    std::vector<ActionListener> actions;
    std::optional<std::string> key_context;
    // Keystrokes this element edits with itself: while it is on the focus path, bindings of key
    // contexts outside it do not fire for them (global bindings still do).
    std::function<bool(const Keystroke&)> claims_key;
    std::optional<FocusHandle> focus;
    std::optional<std::string> group;
    std::vector<GroupStyle> group_hover;
    std::optional<std::any> drag;  // the payload
    std::function<AnyElement(const std::any&, Point, Window&, App&)> drag_preview;
    std::vector<DragMoveListener> drag_move;
    std::vector<DropListener> drop;
    std::function<AnyElement(Window&, App&)> tooltip;
    std::optional<ScrollHandle> scroll;
};

// Builder methods for any element that keeps an `Interactivity` (D::interactivity()).
template <class D>
class Interactive {
public:
    D& capture_mouse_down(MouseButton b, Interactivity::Listener<MouseDownEvent> l) & {
        return add(&Interactivity::mouse_down, DispatchPhase::Capture, std::move(l), b);
    }
    [[nodiscard]] D capture_mouse_down(MouseButton b, Interactivity::Listener<MouseDownEvent> l) && { return std::move(this->capture_mouse_down(std::move(b), std::move(l))); }
    D& on_mouse_up(MouseButton b, Interactivity::Listener<MouseUpEvent> l) & {
        return add(&Interactivity::mouse_up, DispatchPhase::Bubble, std::move(l), b);
    }
    [[nodiscard]] D on_mouse_up(MouseButton b, Interactivity::Listener<MouseUpEvent> l) && { return std::move(this->on_mouse_up(std::move(b), std::move(l))); }
    D& capture_mouse_up(MouseButton b, Interactivity::Listener<MouseUpEvent> l) & {
        return add(&Interactivity::mouse_up, DispatchPhase::Capture, std::move(l), b);
    }
    [[nodiscard]] D capture_mouse_up(MouseButton b, Interactivity::Listener<MouseUpEvent> l) && { return std::move(this->capture_mouse_up(std::move(b), std::move(l))); }
    D& on_mouse_move(Interactivity::Listener<MouseMoveEvent> l) & {
        return add(&Interactivity::mouse_move, DispatchPhase::Bubble, std::move(l));
    }
    [[nodiscard]] D on_mouse_move(Interactivity::Listener<MouseMoveEvent> l) && { return std::move(this->on_mouse_move(std::move(l))); }
    D& capture_mouse_move(Interactivity::Listener<MouseMoveEvent> l) & {
        return add(&Interactivity::mouse_move, DispatchPhase::Capture, std::move(l));
    }
    [[nodiscard]] D capture_mouse_move(Interactivity::Listener<MouseMoveEvent> l) && { return std::move(this->capture_mouse_move(std::move(l))); }
    // A press anywhere outside this element (any button).
    D& on_mouse_down_out(Interactivity::Listener<MouseDownEvent> l, DispatchPhase phase = DispatchPhase::Bubble) & {
        return add(&Interactivity::mouse_down_out, phase, std::move(l));
    }
    [[nodiscard]] D on_mouse_down_out(Interactivity::Listener<MouseDownEvent> l, DispatchPhase phase = DispatchPhase::Bubble) && { return std::move(this->on_mouse_down_out(std::move(l), std::move(phase))); }
    D& on_scroll_wheel(Interactivity::Listener<ScrollWheelEvent> l) & {
        return add(&Interactivity::scroll_wheel, DispatchPhase::Bubble, std::move(l));
    }
    [[nodiscard]] D on_scroll_wheel(Interactivity::Listener<ScrollWheelEvent> l) && { return std::move(this->on_scroll_wheel(std::move(l))); }
    D& on_key_down(Interactivity::Listener<KeyDownEvent> l) & { return add(&Interactivity::key_down, DispatchPhase::Bubble, std::move(l)); }
    [[nodiscard]] D on_key_down(Interactivity::Listener<KeyDownEvent> l) && { return std::move(this->on_key_down(std::move(l))); }
    D& capture_key_down(Interactivity::Listener<KeyDownEvent> l) & {
        return add(&Interactivity::key_down, DispatchPhase::Capture, std::move(l));
    }
    [[nodiscard]] D capture_key_down(Interactivity::Listener<KeyDownEvent> l) && { return std::move(this->capture_key_down(std::move(l))); }
    D& on_key_up(Interactivity::Listener<KeyUpEvent> l) & { return add(&Interactivity::key_up, DispatchPhase::Bubble, std::move(l)); }
    [[nodiscard]] D on_key_up(Interactivity::Listener<KeyUpEvent> l) && { return std::move(this->on_key_up(std::move(l))); }
    D& capture_key_up(Interactivity::Listener<KeyUpEvent> l) & { return add(&Interactivity::key_up, DispatchPhase::Capture, std::move(l)); }
    [[nodiscard]] D capture_key_up(Interactivity::Listener<KeyUpEvent> l) && { return std::move(this->capture_key_up(std::move(l))); }
    D& on_modifiers_changed(Interactivity::Listener<ModifiersChangedEvent> l) & {
        self().interactivity().modifiers_changed.push_back(std::move(l));
        return self();
    }
    [[nodiscard]] D on_modifiers_changed(Interactivity::Listener<ModifiersChangedEvent> l) && { return std::move(this->on_modifiers_changed(std::move(l))); }
    // Handling an action ends its dispatch unless the handler calls `window.propagate()`.
    template <class A, class F>
    D& on_action(F f, DispatchPhase phase = DispatchPhase::Bubble) & {
        self().interactivity().actions.push_back(
            {typeid(A), phase, [f = std::move(f)](const Action& a, Window& w, App& app) { f(static_cast<const A&>(a), w, app); }});
        return self();
    }
    template <class A, class F>
    [[nodiscard]] D on_action(F f, DispatchPhase phase = DispatchPhase::Bubble) && { return std::move(this->template on_action<A, F>(std::move(f), std::move(phase))); }
    template <class A, class F>
    D& capture_action(F f) & {
        return on_action<A>(std::move(f), DispatchPhase::Capture);
    }
    template <class A, class F>
    [[nodiscard]] D capture_action(F f) && { return std::move(this->template capture_action<A, F>(std::move(f))); }
    D& key_context(std::string context) & {
        self().interactivity().key_context = std::move(context);
        return self();
    }
    [[nodiscard]] D key_context(std::string context) && { return std::move(this->key_context(std::move(context))); }
    D& claim_keys(std::function<bool(const Keystroke&)> claims) & {
        self().interactivity().claims_key = std::move(claims);
        return self();
    }
    [[nodiscard]] D claim_keys(std::function<bool(const Keystroke&)> claims) && { return std::move(this->claim_keys(std::move(claims))); }
    D& track_focus(const FocusHandle& h) & {
        self().interactivity().focus = h;
        return self();
    }
    [[nodiscard]] D track_focus(const FocusHandle& h) && { return std::move(this->track_focus(std::move(h))); }
    D& track_scroll(const ScrollHandle& h) & {
        self().interactivity().scroll = h;
        return self();
    }
    [[nodiscard]] D track_scroll(const ScrollHandle& h) && { return std::move(this->track_scroll(std::move(h))); }
    // Names a hover group: descendants styled with `group_hover` react to the pointer over this.
    D& group(std::string name) & {
        self().interactivity().group = std::move(name);
        return self();
    }
    [[nodiscard]] D group(std::string name) && { return std::move(this->group(std::move(name))); }
    template <class F>
    D& group_hover(std::string name, F f) & {
        self().interactivity().group_hover.push_back({std::move(name), [f = std::move(f)](Style& s) { f(StyleEdit(s)); }});
        return self();
    }
    template <class F>
    [[nodiscard]] D group_hover(std::string name, F f) && { return std::move(this->template group_hover<F>(std::move(name), std::move(f))); }
    // Starts a drag carrying `payload` when the pointer moves with the button held; the
    // preview, if given, follows the pointer in a deferred layer.
    template <class T, class Preview>
    D& on_drag(T payload, Preview preview) & {
        auto& i = self().interactivity();
        i.drag = std::any(std::move(payload));
        i.drag_preview = [preview = std::move(preview)](const std::any& p, Point at, Window& w, App& app) {
            return preview(*std::any_cast<T>(&p), at, w, app);
        };
        return self();
    }
    template <class T, class Preview>
    [[nodiscard]] D on_drag(T payload, Preview preview) && { return std::move(this->template on_drag<T, Preview>(std::move(payload), std::move(preview))); }
    template <class T>
    D& on_drag(T payload) & {
        self().interactivity().drag = std::any(std::move(payload));
        return self();
    }
    template <class T>
    [[nodiscard]] D on_drag(T payload) && { return std::move(this->template on_drag<T>(std::move(payload))); }
    template <class T, class F>
    D& on_drag_move(F f) & {
        self().interactivity().drag_move.push_back(
            {typeid(T), [f = std::move(f)](const std::any& p, Point at, Bounds b, Window& w, App& app) {
                 f(DragMoveEvent<T>{*std::any_cast<T>(&p), at, b}, w, app);
             }});
        return self();
    }
    template <class T, class F>
    [[nodiscard]] D on_drag_move(F f) && { return std::move(this->template on_drag_move<T, F>(std::move(f))); }
    template <class T, class F>
    D& on_drop(F f) & {
        self().interactivity().drop.push_back(
            {typeid(T), [f = std::move(f)](const std::any& p, Window& w, App& app) { f(*std::any_cast<T>(&p), w, app); }});
        return self();
    }
    template <class T, class F>
    [[nodiscard]] D on_drop(F f) && { return std::move(this->template on_drop<T, F>(std::move(f))); }
    // Shown after the pointer rests on the element; the toolkit places it near the pointer.
    D& tooltip(std::function<AnyElement(Window&, App&)> build) & {
        self().interactivity().tooltip = std::move(build);
        return self();
    }
    [[nodiscard]] D tooltip(std::function<AnyElement(Window&, App&)> build) && { return std::move(this->tooltip(std::move(build))); }

private:
    D& self() { return static_cast<D&>(*this); }
    template <class E>
    D& add(std::vector<Interactivity::Phased<E>> Interactivity::*list, DispatchPhase phase, Interactivity::Listener<E> l,
           std::optional<MouseButton> b = std::nullopt) {
        (self().interactivity().*list).push_back({phase, std::move(l), b});
        return self();
    }
};

}  // namespace ui
