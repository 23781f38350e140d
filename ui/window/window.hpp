#pragma once
// A window: the frame cycle (render the root view → request layout → compute layout → prepaint
// → paint) into a Scene, per-element state, animation-frame requests and basic pointer input.
// Without a platform host it is headless: tests and benchmarks drive it directly.
//
// Frame state is scoped: an element wraps what it does for its children in
// `window.with_element_id(id, [&] { … })`, `with_text_style(…)` or `with_content_mask(…)`, which
// restore the state when the function returns. Members that belong to one phase of the frame
// (`insert_hitbox`, `insert_scroll_target`, `defer_draw` in prepaint; `handle_input` in paint)
// check it and abort with file:line when called outside it. In debug builds an element with click
// listeners must have an id, since without one its press is keyed by paint order and a click
// lands on whatever is drawn there when the button comes up.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/badge.hpp"
#include "base/verify.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/layout/layout.hpp"
#include "ui/scene/scene.hpp"
#include "ui/text/text.hpp"
#include "ui/text_input/text_input.hpp"
#include "ui/window/frame_log.hpp"

namespace ui {

struct WindowOptions {
    Size size{800, 600};
    float scale_factor = 1;
    std::string title;
    WindowOptions() = default;
    WindowOptions(Size s, float scale = 1, std::string t = {}) : size(s), scale_factor(scale), title(std::move(t)) {}
};

// Runs `end` when the scope closes, however it closes.
template <class F>
struct Scoped {
    F end;
    ~Scoped() { end(); }
};
template <class F>
Scoped(F) -> Scoped<F>;

// What canvases and custom painters paint with.
class PaintContext {
public:
    explicit PaintContext(Window& w) : window_(w) {}
    Scene& scene();
    void quad(const Quad& q);
    void quad(Bounds bounds, Fill fill, Corners radii = {}, Edges border = {}, Hsla border_color = {});
    void shadow(Bounds bounds, Corners radii, const BoxShadow& s);
    void underline(Bounds bounds, Hsla color, bool wavy = false);
    void mesh(std::shared_ptr<const Mesh> mesh, Transform2D transform = {}, float opacity = 1);
    void particles(std::shared_ptr<const ParticleBatch> batch, Transform2D transform, float elapsed, float opacity, bool light_theme);
    void path(std::shared_ptr<const Path> path, Hsla color, bool stroke = false, float width = 1, Transform2D transform = {});
    void backdrop_blur(Bounds bounds, Corners radii, float radius, BlurMask mask = {});
    void sprite(const MonochromeSprite& s);
    void sprite(const PolychromeSprite& s);
    // An asset of the App's source as a tinted sprite over `box`, under `transform`, rasterised at
    // the box's device width; nothing when the source has no such path.
    void svg(const std::string& asset, Bounds box, Transform2D transform, Hsla colour);
    // One shaped line with its baseline placed for `line_height` at `origin` (top left of the line box).
    void text_line(const ShapedLine& line, Point origin, float line_height, float x_from = 0, float x_to = 1e30f,
                   std::size_t index_from = 0, std::size_t index_to = SIZE_MAX);
    void push_opacity(float opacity);
    void pop_opacity();
    // Paints what `f()` paints clipped to `mask` (or at `opacity`).
    template <class F>
    void with_mask(const ContentMask& mask, F&& f) {
        push_mask(mask);
        Scoped end{[this] { pop_mask(); }};
        f();
    }
    template <class F>
    void with_opacity(float opacity, F&& f) {
        push_opacity(opacity);
        Scoped end{[this] { pop_opacity(); }};
        f();
    }
    void request_animation_frame();

private:
    // Only in pairs, which `with_mask` keeps.
    void push_mask(const ContentMask& mask);
    void pop_mask();

    Window& window_;
};

class Window {
public:
    enum class DrawPhase : std::uint8_t { None, Layout, Prepaint, Paint };

    Window(App& app, WindowOptions options, AnyView root);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    App& app() { return app_; }
    const AnyView& root_view() const { return root_; }
    Size viewport_size() const { return size_; }
    void resize(Size size);
    float scale_factor() const { return scale_factor_; }
    // The window moved to a screen of another scale: every view renders again, so text is laid
    // out anew and glyphs, icons and images are rasterised for the new resolution.
    void set_scale_factor(float scale);
    TextSystem& text_system() { return *text_; }

    // Runs one whole frame; the scene then holds what it painted.
    void draw();
    // Like draw; at a size or scale it has not drawn at, what the frame deferred runs at once
    // and, while that or the frame itself notified a view, the frame is drawn again (twice at
    // most): a room measured in prepaint and handed on would otherwise show a frame laid out for
    // the old size.
    void draw_settled();
    // Where the frame being drawn is: layout (rendering views and requesting layout), prepaint or paint.
    DrawPhase phase() const { return phase_; }
    const Scene& scene() const { return scene_; }
    std::uint64_t frame_count() const { return frames_; }
    // Times the phases of every frame from now on (the frame log's figures); off, nothing is timed.
    void set_frame_timing(bool on) { timing_ = on; }
    // Where the last timed frame's time went: render, layout, paint, and in `events` the updates
    // it flushed (the host adds its own input and submit).
    const FrameTimes& frame_times() const { return frame_times_; }
    // Whether a frame is wanted: something was notified, the pointer changed what it is over, or
    // an animation asked for one and is not waiting for input to be shown first.
    bool needs_frame() const { return dirty_ || (animation_requested_ && !animations_held()); }
    // Asks for another frame; the view being drawn renders again in it.
    void request_animation_frame();
    // Input first (see `kInputHold`): off until the host turns it on, where a frame costs enough
    // that input waits for animations otherwise.
    void set_input_first(bool on) { input_first_ = on; }
    // The host: the frame last drawn is on screen (or changed nothing), for what an animation
    // frame costs up to the screen.
    void frame_done();
    // The host, about to draw the frame it was asked for: whether one is still wanted (the
    // animations may have come to wait for input meanwhile); if not, the window asks again when
    // it is.
    bool frame_still_wanted();
    void refresh() {
        dirty_ = true;
        wake();
    }
    // Like refresh, and every view renders again instead of reusing its last tree.
    void refresh_all();
    // The host's hook: called when the window goes from needing no frame to needing one.
    void on_frame_requested(std::function<void()> fn) { frame_requested_ = std::move(fn); }
    // Runs `fn` on the window's next turn, unless the window is gone by then.
    void defer(std::function<void(Window&, App&)> fn);
    // Runs now what was deferred and has not run yet, in order; whether anything ran.
    bool run_deferred();

    // The view whose render or elements run now (0 outside any); state that changes between
    // frames notifies it to be drawn again.
    EntityId current_view() const { return view_stack_.empty() ? 0 : view_stack_.back(); }

    // Views rendered in the last frame, and how often each was rendered in all.
    std::uint64_t render_count(EntityId view) const;

    // ---- used by elements during a frame ----
    LayoutEngine& layout_engine() { return layout_; }
    // In window coordinates, moved by the scroll offsets of the containers being prepainted.
    Bounds layout_bounds(LayoutId id) const {
        Bounds b = layout_.absolute_bounds(id);
        b.origin = b.origin + element_offset_;
        return b;
    }
    Point element_offset() const { return element_offset_; }
    void set_element_offset(Point p) { element_offset_ = p; }
    Scene& scene_mut() { return scene_; }
    PaintContext& paint() { return paint_; }

    // Runs `f()` with `id` appended to the id path that keys element state and hitboxes.
    template <class F>
    decltype(auto) with_element_id(const ElementId& id, F&& f) {
        push_element_id(id);
        Scoped end{[this] { pop_element_id(); }};
        return f();
    }
    // The same, when there is an id.
    template <class F>
    decltype(auto) with_element_id(const ElementId* id, F&& f) {
        if (!id) return f();
        return with_element_id(*id, std::forward<F>(f));
    }
    // State of the element `id` under the current id path, carried from the last frame that
    // drew it; created by `init()` the first time.
    template <class S, class Init>
    S& element_state(const ElementId& id, Init init);
    template <class S>
    S* find_element_state(const ElementId& id);

    const TextStyle& text_style() const { return text_styles_.back(); }
    // Runs `f()` with the text style refined by `r`, for the text laid out meanwhile.
    template <class F>
    decltype(auto) with_text_style(const TextStyleRefinement& r, F&& f) {
        push_text_style(r);
        Scoped end{[this] { pop_text_style(); }};
        return f();
    }
    // Runs `f()` clipped to `mask`: in prepaint the hitboxes and scroll targets inserted meanwhile
    // are cut to its bounds, in paint what is painted is masked.
    template <class F>
    decltype(auto) with_content_mask(const ContentMask& mask, F&& f) {
        NB_VERIFY(phase_ == DrawPhase::Prepaint || phase_ == DrawPhase::Paint, "ui: a content mask outside prepaint and paint");
        const bool prepaint = phase_ == DrawPhase::Prepaint;
        if (prepaint) push_hitbox_clip(mask.bounds);
        else scene_.push_mask(mask);
        Scoped end{[this, prepaint] {
            if (prepaint) pop_hitbox_clip();
            else scene_.pop_mask();
        }};
        return f();
    }

    // Hitboxes, registered in prepaint in paint order; UINT32_MAX (none) inside an inert box.
    std::uint32_t insert_hitbox(Bounds bounds, const HitboxOwner* owner);
    bool is_hovered(std::uint32_t hitbox) const;
    bool is_pressed(std::uint32_t hitbox) const;
    // Where the last frame put the first hitbox whose element has this id (tests drive clicks by it).
    std::optional<Bounds> element_bounds(const ElementId& id) const;
    std::optional<Cursor> cursor() const { return cursor_; }
    void set_cursor(Cursor c) { cursor_ = c; }

    // ---- pointer input (what the host, or a test, feeds in) ----
    Point mouse_position() const { return mouse_; }
    void mouse_move(Point p, Modifiers m = {});
    // `event_ms`: the platform's time of the press (0 when it has none). Clicks are counted by it,
    // so a program busy when the second press of a double click arrives still sees a double click.
    void mouse_down(Point p, MouseButton b = MouseButton::Left, Modifiers m = {}, std::uint64_t event_ms = 0);
    void mouse_up(Point p, MouseButton b = MouseButton::Left, Modifiers m = {});
    void click(Point p, MouseButton b = MouseButton::Left, Modifiers m = {}) {
        mouse_down(p, b, m);
        mouse_up(p, b, m);
    }
    void stop_propagation() { propagate_ = false; }
    // From an action handler: decline the action, so that it goes on to the next handler.
    void propagate() { propagate_ = true; }
    void mouse_move(Point p, std::optional<MouseButton> pressed, Modifiers m);
    void scroll_wheel(Point p, ScrollDelta delta, Modifiers m = {}, ScrollPhase phase = ScrollPhase::Moved);

    // ---- keyboard, focus and actions ----
    // Key bindings first, then key-down listeners, then typed text into the focused input handler.
    // A key (or input-method text) that comes after the focus moved but before the next frame
    // first draws that frame, so it reaches the element that now has the focus.
    void key_down(const Keystroke& k, bool is_held = false);
    void key_up(const Keystroke& k);
    void modifiers_changed(Modifiers m);
    Modifiers modifiers() const;
    // Along the focus path (capture then bubble), then the application's handlers; whether one took it.
    bool dispatch_action(const Action& action);
    void focus(const FocusHandle& handle);
    void blur();
    std::optional<FocusId> focused() const;
    bool focus_contains(FocusId outer) const;
    // To the next (or previous) focusable element in paint order.
    void focus_next();
    void focus_prev();
    Subscription on_focus_in(const FocusHandle& handle, std::function<void(Window&, App&)> fn);
    Subscription on_focus_out(const FocusHandle& handle, std::function<void(Window&, App&)> fn);
    // Key contexts from the root to the focused element.
    std::vector<std::string> context_stack() const;

    // ---- text input ----
    // Called in paint by the focused editor; kept until the next frame.
    void handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler);
    InputHandler* input_handler() const;
    // What the platform's input method sends (ranges in UTF-16).
    void ime_commit(std::string_view text, std::optional<Utf16Range> range = std::nullopt);
    void ime_preedit(std::string_view text, std::optional<Utf16Range> selected = std::nullopt);

    // ---- window-wide listeners and layers, registered during prepaint or paint for one frame ----
    // In the capture phase they run before any element hears the event (a gesture's release then
    // decides before the click it ends); in the bubble phase after the elements' own listeners.
    void on_window_mouse_move(std::function<void(const MouseMoveEvent&, Window&, App&)> fn,
                              DispatchPhase phase = DispatchPhase::Bubble);
    void on_window_mouse_up(std::function<void(const MouseUpEvent&, Window&, App&)> fn,
                            DispatchPhase phase = DispatchPhase::Bubble);
    // Hears every key press before the key bindings and the focus path, wherever the focus is
    // (an open menu's Escape); `stop_propagation` ends the press there.
    void on_window_key_down(std::function<void(const KeyDownEvent&, Window&, App&)> fn);
    // Prepaints and paints `element` after the rest of the frame, above it; higher priorities on top.
    void defer_draw(AnyElement* element, Point offset, int priority);
    // Called by elements that scroll: `fn` gets the wheel events over `bounds` that listeners left.
    void insert_scroll_target(Bounds bounds, std::function<bool(const ScrollWheelEvent&, Window&, App&)> fn);
    bool has_active_drag() const;
    const std::any* active_drag() const;
    // Hooks of div.
    void begin_div_prepaint(base::Badge<Div>, Div& div, Bounds bounds);
    void end_div_prepaint(base::Badge<Div>, Div& div, Bounds bounds);
    bool group_hovered(base::Badge<Div>, const Interactivity& i) const;
    void apply_group_hover(base::Badge<Div>, const Interactivity& i, Style& s) const;
    // ---- what the host reports, and the window controls it offers ----
    enum class Appearance : std::uint8_t { Light, Dark };
    void set_active(bool active);
    bool is_active() const;
    Subscription on_activation_changed(std::function<void(bool, Window&, App&)> fn);
    void set_appearance(Appearance a);
    Appearance appearance() const;
    Subscription on_appearance_changed(std::function<void(Appearance, Window&, App&)> fn);
    struct Controls {
        std::function<void()> start_move;  // the window follows the pointer until the button is released
        std::function<void()> zoom;        // what a double click on a title bar does
    };
    void set_controls(Controls c);
    // The user asked to close the window (its close button): every listener hears it, and one that
    // gives false keeps the window open. Whether it may close.
    bool request_close();
    Subscription on_close_requested(std::function<bool(Window&, App&)> fn);
    // From a custom title bar's listeners.
    void start_window_move();
    void title_bar_double_click();
    // A modal question drawn above everything: while it is open it takes all input. The focus
    // starts on `default_button`; Tab, Shift+Tab and the arrow keys move it between the buttons,
    // Enter or Space presses the focused one, Escape the last. `answer` gets the index of the
    // button chosen. The level shows in the prompt's look.
    struct Prompt {
        enum class Level : std::uint8_t { Info, Warning, Critical };
        std::string title;
        std::string detail;
        std::vector<std::string> buttons;
        std::function<void(std::size_t, Window&, App&)> answer;
        Level level = Level::Info;
        std::size_t default_button = 0;
    };
    void prompt(Prompt p);
    bool has_prompt() const;
    // The question on screen, if any.
    const Prompt* open_prompt() const;
    // The button that has the keyboard focus while a prompt is open.
    std::size_t prompt_focus() const;
    void answer_prompt(std::size_t button);
    struct InputState;

    // Used by view elements.
    AnyElement* render_view(base::Badge<ViewElement>, const AnyView& view, bool fresh = false) { return render_view(view, fresh); }
    void begin_view(base::Badge<ViewElement>, EntityId id) { view_stack_.push_back(id); }
    void end_view(base::Badge<ViewElement>) { view_stack_.pop_back(); }

private:
    AnyElement* render_view(const AnyView& view, bool fresh = false);
    void push_element_id(const ElementId& id);
    void pop_element_id();
    void push_text_style(const TextStyleRefinement& r);
    void pop_text_style();
    // Hitboxes inserted meanwhile are cut to these bounds (scrolled content).
    void push_hitbox_clip(Bounds b);
    void pop_hitbox_clip();
    void check_phase(DrawPhase want, const char* what) const;

    struct StateSlot {
        std::shared_ptr<void> value;
        std::type_index type = typeid(void);
        EntityId view = 0;
    };
    struct ViewCache {
        std::unique_ptr<AnyElement> tree;
        std::vector<EntityId> reads;
        std::vector<std::uint64_t> state_keys;  // element states the render used
        std::uint64_t frame = 0;
        std::uint64_t renders = 0;
    };
    struct Hitbox {
        Bounds bounds;
        const HitboxOwner* owner;
        std::uint64_t key;  // stable across frames for elements with an id
        std::vector<std::uint32_t> ancestors;
    };

    std::uint64_t state_key(const ElementId& id) const;
    StateSlot* take_state(std::uint64_t key, std::type_index type);
    void on_notify(EntityId id);
    std::vector<std::uint32_t> hits(Point p) const;
    void update_hover();
    void wake();
    // Each of `jobs` in its own update, in order.
    void run_jobs(std::vector<std::function<void(Window&, App&)>> jobs);

    App& app_;
    AnyView root_;
    Size size_;
    float scale_factor_;
    std::shared_ptr<TextSystem> text_;
    LayoutEngine layout_;
    Scene scene_;
    PaintContext paint_{*this};
    std::uint64_t frames_ = 0;
    bool dirty_ = true;
    bool animation_requested_ = false;
    bool in_frame_ = false;
    // Input first: for a moment after a key, click or wheel that comes while animations run,
    // frames leave the views that asked for an animation frame as they were and give every
    // animation the time of the last frame that moved them, so the frame that shows the input
    // costs only the pixels the input changed, not a whole animation frame. While input keeps
    // coming, an animation frame is followed by a rest as long as it took, so the next key finds
    // the window free about half the time instead of in the middle of a frame. Never for long, so
    // the animations go on while input streams.
    static constexpr Duration kInputHold = std::chrono::milliseconds(24);
    static constexpr Duration kInputSpell = std::chrono::seconds(1);
    static constexpr Duration kLongestHold = std::chrono::milliseconds(100);
    std::unordered_set<EntityId> animation_views_;  // asked for an animation frame
    std::optional<Instant> last_input_;
    App::FrameMoment animation_moment_;  // of the last frame that moved the animations
    Instant animation_time() const { return Instant(static_cast<std::int64_t>(animation_moment_.steady_ns)); }
    // When the rest after the last frame that moved them ends: as long after it was on screen as
    // it took.
    Instant rest_end_{};
    bool animation_frame_ = false;  // the frame last drawn moved them
    std::shared_ptr<bool> hold_wake_;  // the wake queued for the end of the hold
    bool input_first_ = false;
    std::optional<Instant> hold_end() const;
    bool animations_held() const;
    void note_input();
    void wake_after_hold();
    DrawPhase phase_ = DrawPhase::None;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Subscription notify_sub_;
    std::vector<std::function<void(Window&, App&)>> deferred_;
    bool deferred_posted_ = false;  // a turn that runs `deferred_` is queued
    Size settled_size_{-1, -1};  // what draw_settled last drew at
    float settled_scale_ = 0;

    std::vector<std::uint64_t> id_path_;  // hashes, outermost first
    std::unordered_map<std::uint64_t, StateSlot> states_, previous_states_;
    std::vector<TextStyle> text_styles_;
    std::unordered_map<EntityId, ViewCache> views_;
    std::unordered_set<EntityId> dirty_views_, rendering_dirty_;
    std::vector<EntityId> view_stack_;

    std::vector<Hitbox> hitboxes_;
    std::vector<std::uint32_t> open_hitboxes_;  // stack during prepaint
    int inert_depth_ = 0;                        // inert boxes open during prepaint
    std::unordered_set<std::uint64_t> hovered_keys_;
    std::vector<std::uint64_t> pressed_;
    std::optional<MouseDownEvent> down_;
    Point mouse_{-1e9f, -1e9f};
    std::optional<Cursor> cursor_;
    bool propagate_ = true;
    Point element_offset_;
    std::unique_ptr<InputState> input_;
    void begin_input_frame();
    void end_input_prepaint();
    void end_input_paint();
    void catch_up_with_focus();
    void update_tooltip();
    Bounds clip_hitbox(Bounds b) const;
    std::function<void()> frame_requested_;
    bool wake_sent_ = false;
    bool timing_ = false;
    bool in_timed_render_ = false;
    FrameTimes frame_times_;
    std::chrono::nanoseconds render_time_{};  // of the phase being timed

    friend class Div;
};

template <class S, class Init>
S& Window::element_state(const ElementId& id, Init init) {
    const std::uint64_t key = state_key(id);
    if (StateSlot* slot = take_state(key, typeid(S))) return *static_cast<S*>(slot->value.get());
    StateSlot slot{std::make_shared<S>(init()), typeid(S), view_stack_.empty() ? 0 : view_stack_.back()};
    auto [it, inserted] = states_.emplace(key, std::move(slot));
    if (!view_stack_.empty()) views_[view_stack_.back()].state_keys.push_back(key);
    return *static_cast<S*>(it->second.value.get());
}

template <class S>
S* Window::find_element_state(const ElementId& id) {
    StateSlot* slot = take_state(state_key(id), typeid(S));
    return slot ? static_cast<S*>(slot->value.get()) : nullptr;
}

}  // namespace ui
