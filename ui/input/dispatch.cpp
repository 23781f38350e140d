// Input dispatch of the window: pointer events along the hit path in capture and bubble phase,
// keys and actions along the focus path, drags, scrolling, focus, text input and tooltips.
#include <algorithm>
#include <cmath>

#include "ui/input/window_input.hpp"
#include "ui/list/list.hpp"
#include "ui/overlay/overlay.hpp"
#include "ui/overlay/prompt.hpp"

namespace ui {
namespace {

using namespace std::chrono_literals;

// Both limits include their end value and are measured from the previous press, not from the first
// of the series, so quick presses in place count on to 3, 4 and further.
constexpr Duration kDoubleClickTime = 500ms;
constexpr float kDoubleClickDistance = 4;
// A drag needs strictly more than this distance; a press that moves exactly this far is still a
// click.
constexpr float kDragThreshold = 3;
constexpr Duration kTooltipDelay = 500ms;
constexpr float kWheelLine = 20;
// A high base so that the tooltip sorts above layers with ordinary priorities. The drag preview
// adds 1 and the prompt adds 2, which puts the prompt on top of both.
constexpr int kTooltipPriority = 1 << 20;

// Decides which divs get an entry in the node tree that keys and actions follow. Divs without one
// are skipped, and their descendants hang from the nearest ancestor that has one.
// begin_div_prepaint and end_div_prepaint both ask, so the answer must not change between the two
// calls or the stack of open nodes loses its pairing.
bool wants_node(const Interactivity* i) {
    return i && (i->key_context || i->focus || i->claims_key || !i->key_down.empty() || !i->key_up.empty() || !i->actions.empty() ||
                 !i->modifiers_changed.empty());
}

bool clips(const Style& s) { return s.overflow_x != Overflow::Visible || s.overflow_y != Overflow::Visible; }
bool scrolls(const Style& s) { return s.overflow_x == Overflow::Scroll || s.overflow_y == Overflow::Scroll; }

// Node indices from the outermost element down to the focused one. Parents are followed upwards
// until UINT32_MAX, which marks a root, and the result is then reversed. It is empty when nothing
// is focused, and also when the focused handle was not on any div of the last frame.
std::vector<std::uint32_t> focus_path(const Window::InputState& in) {
    std::vector<std::uint32_t> path;
    if (!in.focused) return path;
    auto it = in.focus_nodes.find(*in.focused);
    if (it == in.focus_nodes.end()) return path;
    for (std::uint32_t n = it->second; n != UINT32_MAX; n = in.nodes[n].parent) path.push_back(n);
    std::reverse(path.begin(), path.end());
    return path;
}

// Keys and actions with nothing focused still reach the window's outermost element, so its
// bindings (settings, new window, quit) work in a window without a focused field. Only an
// element that holds every other one counts: keys never go to one pane of several.
std::vector<std::uint32_t> dispatch_path(const Window::InputState& in) {
    auto path = focus_path(in);
    if (!path.empty() || in.nodes.empty()) return path;
    // Node 0 is opened first and so has no parent. A second node without one means there are
    // several roots and the path stays empty: a root with two panes inside gives {0}, two panes
    // side by side give {}.
    for (std::size_t n = 1; n < in.nodes.size(); ++n)
        if (in.nodes[n].parent == UINT32_MAX) return path;
    path.push_back(0);
    return path;
}

}  // namespace

// ---- scroll handle ----

void ScrollHandle::set_offset(Point p) { state_->offset = p; }

// How far the content can move on each axis, zero when it fits. Offsets run the other way, from
// -max to 0: content 500 high in a box of 200 gives a maximum of 300 and offsets from -300 to 0.
Point ScrollHandle::max_offset() const {
    const State& s = *state_;
    return {std::max(0.0f, s.content.width - s.bounds.size.width), std::max(0.0f, s.content.height - s.bounds.size.height)};
}

// Only notes the wish; the container's next begin_div_prepaint carries it out, once the children
// have boxes. A second call before that replaces the first. The part is relative to the child's
// own origin. No frame is requested here.
void ScrollHandle::scroll_to_item(std::size_t index, std::optional<Bounds> part) {
    state_->pending_child = index;
    state_->pending_part = part;
}

// The box is from the container's last prepaint, relative to its border box and without its own
// scroll offset applied. An index that frame did not have gives nullopt.
std::optional<Bounds> ScrollHandle::child_bounds(std::size_t index) const {
    if (index >= state_->children.size()) return std::nullopt;
    return state_->children[index];
}

// ---- focus handle ----

void FocusHandle::focus(Window& window) const { window.focus(*this); }
// Both queries end up in Window::focused(), so asking while a view is being built also makes that
// view rebuild when the focus moves.
bool FocusHandle::is_focused(const Window& window) const { return window.focused() == id_; }
bool FocusHandle::contains_focused(const Window& window) const { return window.focus_contains(id_); }

// ---- frame registration ----

void Window::begin_input_frame() {
    // Drops what the previous frame registered, so window listeners, hitbox groups and scroll
    // targets have to be registered again in each frame. The focus, a running drag, the tooltip's
    // timing, the prompt and the focus listeners are not touched and carry over.
    InputState& in = *input_;
    in.nodes.clear();
    in.open_nodes.clear();
    in.focus_nodes.clear();
    in.focus_order.clear();
    in.open_groups.clear();
    in.group_hitboxes.clear();
    in.clips.clear();
    in.scroll_targets.clear();
    in.layers.clear();
    in.painted_layers.clear();
    in.window_moves.clear();
    in.window_ups.clear();
    in.window_moves_capture.clear();
    in.window_ups_capture.clear();
    in.window_keys.clear();
    in.handler.reset();
    in.handler_focus = 0;
    // Remembers which focus this frame is built for; catch_up_with_focus compares it with the
    // current one to see whether the node tree is out of date.
    in.drawn_focus = in.focused;
    // These own the elements that layers and painted_layers point to, so both lists are emptied
    // before the owners go.
    in.floating.clear();
    in.saved_offsets.clear();
}

Bounds Window::clip_hitbox(Bounds b) const { return input_->clips.empty() ? b : b.intersect(input_->clips.back()); }

void Window::push_hitbox_clip(Bounds b) {
    auto& c = input_->clips;
    // Each entry is already cut by the ones below it, so the top alone is the complete clip and
    // clip_hitbox need not look further down.
    c.push_back(c.empty() ? b : b.intersect(c.back()));
}

void Window::pop_hitbox_clip() {
    if (!input_->clips.empty()) input_->clips.pop_back();
}

// Opens the scopes a div's children are prepainted in: its node, its hover group, its clip and its
// scroll offset. end_div_prepaint closes them, so the two calls must enclose the children and nest
// like the elements do.
void Window::begin_div_prepaint(base::Badge<Div>, Div& div, Bounds bounds) {
    InputState& in = *input_;
    // Null for a div without interactivity. wants_node is false for null, which is why the block
    // below can use i without a test.
    Interactivity* i = div.find_interactivity({}) ? &div.interactivity() : nullptr;
    if (wants_node(div.find_interactivity({}))) {
        const auto index = static_cast<std::uint32_t>(in.nodes.size());
        in.nodes.push_back({in.open_nodes.empty() ? UINT32_MAX : in.open_nodes.back(), &div, bounds});
        in.open_nodes.push_back(index);
        if (i->focus) {
            // Filled in prepaint order, which thereby becomes the Tab order of focus_next and
            // focus_prev. Both containers are filled together, so each id in the order has a node
            // to look up.
            in.focus_nodes[i->focus->id()] = index;
            in.focus_order.push_back(i->focus->id());
        }
    }
    // end_div_prepaint repeats this condition before it pops; the two have to stay alike.
    if (i && i->group && div.hitbox() != UINT32_MAX) in.open_groups.push_back({*i->group, div.hitbox()});
    if (i && !i->group_hover.empty()) {
        // Gets one slot for each group_hover entry, in the same order, because apply_group_hover
        // pairs them by index. A group that is not open therefore still takes a slot, holding
        // UINT32_MAX. The search runs from the innermost open group outwards, so of two nested
        // groups with one name the nearer wins, and the div's own group can match.
        auto& hb = in.group_hitboxes[i];
        for (const auto& g : i->group_hover) {
            std::uint32_t found = UINT32_MAX;
            for (auto it = in.open_groups.rbegin(); it != in.open_groups.rend(); ++it)
                if (it->first == g.group) {
                    found = it->second;
                    break;
                }
            hb.push_back(found);
        }
    }
    const Style& s = div.style();
    // Children are cut to the area inside the borders. A scroller's own wheel target is registered
    // after this push and so leaves out the borders as well.
    if (clips(s)) push_hitbox_clip(bounds.inset(s.border_widths));
    if (!scrolls(s)) return;
    // A handle set on the div wins; otherwise one is kept in the element state under the div's id,
    // so the offset lasts across frames. A div with neither has just this local handle.
    ScrollHandle handle;
    if (i && i->scroll) handle = *i->scroll;
    else if (div.element_id()) handle = element_state<ScrollHandle>(ElementId("scroll"), [] { return ScrollHandle(); });
    ScrollHandle::State& st = handle.state();
    // Extents from the children's boxes, relative to the container's border box.
    const Point origin = bounds.origin - element_offset_;
    st.bounds = bounds;
    st.children.clear();
    Size content;
    for (const AnyElement& c : div.child_elements()) {
        // Children's boxes come from the layout, while bounds carries the offset of outer
        // scrollers. Taking element_offset_ out of the origin above keeps that offset out of the
        // stored boxes.
        Bounds b = layout_.absolute_bounds(c.layout_id());
        b.origin = b.origin - origin;
        st.children.push_back(b);
        // Extents count from the container's top left corner, so the space before the first child
        // is included, while anything left of or above that corner does not enlarge the content.
        content.width = std::max(content.width, b.right());
        content.height = std::max(content.height, b.bottom());
    }
    st.content = content;
    const Bounds inner = bounds.inset(s.border_widths);
    if (st.pending_child && *st.pending_child < st.children.size()) {
        // Moves the offset to bring the child, or the given part of it, into view. Boxes are
        // relative to the border box but the visible length is that of the inner box, so the
        // border is subtracted from the item's start.
        Bounds c = st.children[*st.pending_child];
        if (st.pending_part) c = Bounds{c.origin + st.pending_part->origin, st.pending_part->size};
        if (s.overflow_y == Overflow::Scroll)
            st.offset.y = scroll_offset_for_item(st.offset.y, inner.size.height, c.top() - s.border_widths.top, c.size.height,
                                                 ScrollStrategy::Nearest, false);
        if (s.overflow_x == Overflow::Scroll)
            st.offset.x = scroll_offset_for_item(st.offset.x, inner.size.width, c.left() - s.border_widths.left, c.size.width,
                                                 ScrollStrategy::Nearest, false);
    }
    // Cleared even when the index was out of range, so a request lasts for one prepaint and cannot
    // fire later when the list has grown.
    st.pending_child.reset();
    st.pending_part.reset();
    // Runs after the pending request and in each frame, so an offset that went too far, or content
    // that has shrunk, is pulled back into range. An axis that does not scroll is held at 0.
    const Point max = handle.max_offset();
    st.offset.x = s.overflow_x == Overflow::Scroll ? std::clamp(st.offset.x, -max.x, 0.0f) : 0.0f;
    st.offset.y = s.overflow_y == Overflow::Scroll ? std::clamp(st.offset.y, -max.y, 0.0f) : 0.0f;
    const bool sx = s.overflow_x == Overflow::Scroll, sy = s.overflow_y == Overflow::Scroll;
    insert_scroll_target(bounds, [handle, sx, sy](const ScrollWheelEvent& e, Window& w, App&) {
        auto& state = handle.state();
        // The limit is read when the event arrives, not when the target was registered, as the
        // content may have been measured again since.
        const Point d = e.delta.to_pixels(kWheelLine), max = handle.max_offset();
        const Point before = state.offset;
        if (sy) state.offset.y = std::clamp(state.offset.y + d.y, -max.y, 0.0f);
        if (sx) state.offset.x = std::clamp(state.offset.x + d.x, -max.x, 0.0f);
        // Returning false tells scroll_wheel to try the next scroller outwards. At offset -300
        // with a maximum of 300, a delta of -20 is clamped back to -300, nothing changes, and the
        // outer list moves instead.
        if (state.offset == before) return false;
        w.refresh();
        return true;
    });
    // Offsets add up through nested scrollers. The old sum is kept whole and put back afterwards,
    // which leaves no rounding error and does not depend on the handle's offset staying the same
    // while the children are prepainted.
    in.saved_offsets.push_back(element_offset_);
    element_offset_ = element_offset_ + st.offset;
}

// Undoes begin_div_prepaint in reverse order, under the same conditions. A pop that runs without
// its push would take away a scope that belongs to an ancestor.
void Window::end_div_prepaint(base::Badge<Div>, Div& div, Bounds) {
    InputState& in = *input_;
    const Interactivity* i = div.find_interactivity({});
    const Style& s = div.style();
    if (scrolls(s) && !in.saved_offsets.empty()) {
        element_offset_ = in.saved_offsets.back();
        in.saved_offsets.pop_back();
    }
    if (clips(s)) pop_hitbox_clip();
    if (i && i->group && div.hitbox() != UINT32_MAX && !in.open_groups.empty()) in.open_groups.pop_back();
    if (wants_node(div.find_interactivity({})) && !in.open_nodes.empty()) in.open_nodes.pop_back();
}

// Looks up the slots begin_div_prepaint stored under this Interactivity's address. One hovered
// group is enough; a div that refers to no group has no entry and gives false.
bool Window::group_hovered(base::Badge<Div>, const Interactivity& i) const {
    auto it = input_->group_hitboxes.find(&i);
    if (it == input_->group_hitboxes.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](std::uint32_t h) { return is_hovered(h); });
}

void Window::apply_group_hover(base::Badge<Div>, const Interactivity& i, Style& s) const {
    auto it = input_->group_hitboxes.find(&i);
    if (it == input_->group_hitboxes.end()) return;
    // Refinements are applied in the order they were declared, so where two hovered groups set the
    // same property the later one wins.
    for (std::size_t k = 0; k < it->second.size() && k < i.group_hover.size(); ++k)
        if (is_hovered(it->second[k])) i.group_hover[k].apply(s);
}

void Window::insert_scroll_target(Bounds bounds, std::function<bool(const ScrollWheelEvent&, Window&, App&)> fn) {
    check_phase(DrawPhase::Prepaint, "insert_scroll_target");
    // Inside an inert subtree nothing is registered, so the wheel goes to a scroller behind it.
    if (inert_depth_ > 0) return;
    input_->scroll_targets.push_back({clip_hitbox(bounds), std::move(fn)});
}

void Window::defer_draw(AnyElement* element, Point offset, int priority) {
    check_phase(DrawPhase::Prepaint, "defer_draw");
    auto& l = input_->layers;
    const std::uint32_t parent = input_->open_nodes.empty() ? UINT32_MAX : input_->open_nodes.back();
    // The element is kept as a bare pointer and has to live until end_input_paint has drawn it.
    // The open node and the inert state are stored because both scopes are closed by the time the
    // layer is prepainted.
    l.push_back({element, offset, priority, l.size() + input_->painted_layers.size(), parent, inert_depth_ > 0});
}

void Window::on_window_mouse_move(std::function<void(const MouseMoveEvent&, Window&, App&)> fn, DispatchPhase phase) {
    (phase == DispatchPhase::Capture ? input_->window_moves_capture : input_->window_moves).push_back(std::move(fn));
}

void Window::on_window_key_down(std::function<void(const KeyDownEvent&, Window&, App&)> fn) {
    // Lasts for one frame, as do the mouse listeners around it: whoever wants to keep hearing
    // registers again in the next one.
    input_->window_keys.push_back(std::move(fn));
}

void Window::on_window_mouse_up(std::function<void(const MouseUpEvent&, Window&, App&)> fn, DispatchPhase phase) {
    (phase == DispatchPhase::Capture ? input_->window_ups_capture : input_->window_ups).push_back(std::move(fn));
}

// Runs once the main tree is prepainted: adds tooltip, prompt and drag preview as layers, then
// prepaints all deferred layers. The clips are dropped first, so a layer opened inside a scroller
// is not cut to it.
void Window::end_input_prepaint() {
    InputState& in = *input_;
    in.clips.clear();
    auto float_at = [&](AnyElement e, Point at, int priority, float margin = 8) {
        // Held through a unique_ptr so that the pointer stored in the layer stays valid when the
        // floating list grows.
        auto holder = std::make_unique<AnyElement>(AnyElement(anchored().position(at).snap_margin(margin).child(std::move(e))));
        holder->request_layout(*this, app_);
        in.layers.push_back({holder.get(), {}, priority, SIZE_MAX});
        in.floating.push_back(std::move(holder));
    };
    // The tooltip once the pointer has rested long enough; the drag preview under the pointer.
    if (in.tooltip_key && in.tooltip_build && in.tooltip_since && !in.tooltip_shown && app_.now() - *in.tooltip_since >= kTooltipDelay)
        in.tooltip_shown = true;
    // The test above goes by elapsed time; the timer merely makes sure a frame comes. Once shown,
    // the tooltip is built again in each frame, 20 pixels below where the pointer entered the
    // element.
    if (in.tooltip_shown && in.tooltip_build) {
        if (AnyElement t = in.tooltip_build(*this, app_)) float_at(std::move(t), in.tooltip_at + Point{0, 20}, kTooltipPriority);
    }
    if (in.prompt)
        float_at(prompt_element(*in.prompt, in.prompt_focus, viewport_size(), prompt_look(app_)), {0, 0}, kTooltipPriority + 2, 0);
    if (in.drag && in.drag->active && in.drag->preview) {
        if (AnyElement p = in.drag->preview(in.drag->payload, mouse_, *this, app_)) float_at(std::move(p), mouse_, kTooltipPriority + 1);
    }
    // Prepainting a layer may defer others, for example a menu that opens a submenu. Those collect
    // in the emptied list and form the next batch, so they lie above this one whatever their
    // priority. Moving the batch out first keeps the loop valid while the list is filled again.
    while (!in.layers.empty()) {
        auto batch = std::move(in.layers);
        in.layers.clear();
        // Stable, so layers of equal priority stay in the order they were deferred, the later on
        // top.
        std::stable_sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a.priority < b.priority; });
        for (const auto& l : batch) {
            element_offset_ = l.offset;
            // Opening the parent node again hangs the layer's nodes below the element that
            // deferred it, so a key pressed in a popup also reaches the actions and key contexts
            // of that element.
            if (l.parent != UINT32_MAX) in.open_nodes.push_back(l.parent);
            // Adds 1 or 0, so a layer deferred from an inert subtree is inert too.
            inert_depth_ += l.inert;
            l.element->prepaint(*this, app_);
            inert_depth_ -= l.inert;
            if (l.parent != UINT32_MAX) in.open_nodes.pop_back();
            // Collects the final order over all batches, which end_input_paint then draws from
            // bottom to top.
            in.painted_layers.push_back(l);
        }
    }
    element_offset_ = {};
}

void Window::end_input_paint() {
    for (const auto& l : input_->painted_layers) l.element->paint(*this, app_);
}

// ---- pointer ----

void Window::update_tooltip() {
    InputState& in = *input_;
    std::uint64_t key = 0;
    const Interactivity* owner = nullptr;
    // Runs from the innermost element outwards, so the nearest one with a tooltip wins. Key 0
    // stands for none.
    for (std::uint32_t h : hits(mouse_)) {
        const Interactivity* i = hitboxes_[h].owner->find_interactivity({});
        if (i && i->tooltip) {
            key = hitboxes_[h].key;
            owner = i;
            break;
        }
    }
    // Moving inside one element does not restart the delay. It also keeps a tooltip away after a
    // press: mouse_down leaves the key as it is but clears the start time, so nothing restarts the
    // delay until the key changes.
    if (key == in.tooltip_key) return;
    if (in.tooltip_timer) *in.tooltip_timer = true;
    if (in.tooltip_shown) refresh();
    in.tooltip_key = key;
    in.tooltip_shown = false;
    in.tooltip_build = owner ? owner->tooltip : nullptr;
    in.tooltip_since.reset();
    in.tooltip_timer.reset();
    if (!key) return;
    in.tooltip_since = app_.now();
    in.tooltip_at = mouse_;
    std::weak_ptr<bool> alive = alive_;
    // Only asks for a frame; end_input_prepaint decides whether a tooltip appears, so a timer that
    // fires for an element already left costs at most a redraw. The weak pointer covers a window
    // that is gone by then.
    in.tooltip_timer = app_.foreground().post_after(kTooltipDelay, [this, alive] {
        if (!alive.expired()) refresh();
    });
}

void Window::mouse_move(Point p, Modifiers m) { mouse_move(p, down_ ? std::optional(down_->button) : std::nullopt, m); }

void Window::mouse_move(Point p, std::optional<MouseButton> pressed, Modifiers m) {
    InputState& in = *input_;
    mouse_ = p;
    update_hover();
    update_tooltip();
    const MouseMoveEvent ev{p, pressed, m};
    // mouse_down only prepares a drag; it becomes active here. A move by (2, 2) is 2.83 pixels and
    // stays a press, (3, 3) is 4.24 and starts it.
    if (in.drag && !in.drag->active && pressed == MouseButton::Left) {
        const Point d = p - in.drag->start;
        if (std::hypot(d.x, d.y) > kDragThreshold) {
            in.drag->active = true;
            pressed_.clear();
        }
    }
    // Innermost element first: the capture loops below walk it backwards, the bubble loops
    // forwards.
    const auto path = hits(p);
    app_.update([&] {
        if (in.drag && in.drag->active) {
            const std::type_index type = in.drag->payload.type();
            // Each hitbox whose element listens for this payload type hears the move, even with
            // the pointer elsewhere, and gets its own bounds to compare with. The frame requested
            // afterwards lets the preview follow the pointer. Ordinary move listeners still run.
            for (const Hitbox& h : hitboxes_) {
                const Interactivity* i = h.owner->find_interactivity({});
                if (!i) continue;
                for (const auto& l : i->drag_move)
                    if (l.type == type) l.fn(in.drag->payload, p, h.bounds, *this, app_);
            }
            refresh();
        }
        propagate_ = true;
        // Iterates over a copy, as a listener may change the list. All of these run; if one stops
        // the event, the elements do not hear it.
        const auto early_moves = in.window_moves_capture;
        for (const auto& fn : early_moves) fn(ev, *this, app_);
        for (auto it = path.rbegin(); it != path.rend() && propagate_; ++it)
            if (const Interactivity* i = hitboxes_[*it].owner->find_interactivity({}))
                for (const auto& l : i->mouse_move)
                    if (l.phase == DispatchPhase::Capture && propagate_) l.fn(ev, *this, app_);
        for (auto it = path.begin(); it != path.end() && propagate_; ++it)
            if (const Interactivity* i = hitboxes_[*it].owner->find_interactivity({}))
                for (const auto& l : i->mouse_move)
                    if (l.phase == DispatchPhase::Bubble && propagate_) l.fn(ev, *this, app_);
        // These run even when an element stopped the event, so code that tracks the pointer across
        // the window misses no move.
        const auto moves = in.window_moves;
        for (const auto& fn : moves) fn(ev, *this, app_);
    });
}

void Window::mouse_down(Point p, MouseButton b, Modifiers m, std::uint64_t event_ms) {
    note_input();
    InputState& in = *input_;
    mouse_ = p;
    update_hover();
    // Pressing hides a tooltip until the pointer leaves the element.
    if (in.tooltip_shown) refresh();
    in.tooltip_shown = false;
    in.tooltip_since.reset();
    const Instant now = app_.now();
    const Point d = p - in.last_down_pos;
    // The platform's own times when both presses have one: they do not stretch while we are busy.
    const bool timed = event_ms != 0 && in.last_down_event_ms != 0 && event_ms >= in.last_down_event_ms;
    // Duration::max() makes the first press count as single. Presses stamped 1000 and 1400 are
    // 400ms apart and make a double click even if we handled them 700ms apart. Stamps that are
    // missing or run backwards fall back to our own clock.
    const auto since = in.last_down_at ? (timed ? std::chrono::duration_cast<Duration>(std::chrono::milliseconds(event_ms - in.last_down_event_ms))
                                                : now - *in.last_down_at)
                                       : Duration::max();
    if (in.last_down_at && b == in.last_button && since <= kDoubleClickTime && std::hypot(d.x, d.y) <= kDoubleClickDistance)
        ++in.click_count;
    else
        in.click_count = 1;
    in.last_down_at = now;
    in.last_down_event_ms = event_ms;
    in.last_down_pos = p;
    in.last_button = b;
    const auto path = hits(p);
    // Kept until mouse_up, which builds the click from it. Listeners get the copy below, which
    // stays the same if one of them changes down_.
    down_ = MouseDownEvent{b, p, m, in.click_count};
    const MouseDownEvent ev = *down_;
    pressed_.clear();
    // Stores keys, not indices: a frame between press and release rebuilds the hitboxes, and
    // mouse_up finds the elements again by key.
    for (std::uint32_t i : path) pressed_.push_back(hitboxes_[i].key);
    dirty_ = true;
    wake();
    in.drag.reset();
    // The innermost focusable element under the pointer takes the focus; the innermost
    // draggable one may start a drag.
    std::optional<FocusHandle> focus;
    for (std::uint32_t i : path) {
        const Interactivity* it = hitboxes_[i].owner->find_interactivity({});
        if (!it) continue;
        if (!focus && it->focus) focus = it->focus;
        // Not active yet; mouse_move turns it on past the threshold, and mouse_up discards it
        // otherwise.
        if (!in.drag && it->drag && b == MouseButton::Left) in.drag = InputState::Drag{*it->drag, it->drag_preview, p, false};
    }
    // Comes before the press listeners, so they see the new focus and can still move it. A press
    // on nothing focusable leaves the focus where it was.
    if (focus) this->focus(*focus);
    app_.update([&] {
        // Tells elements whose box does not contain the point, for example to close a menu. It
        // goes by the box alone: an element covered by another at this point does not count as
        // pressed outside. Stopping the event has no effect here.
        auto outside = [&](DispatchPhase phase) {
            for (const Hitbox& h : hitboxes_) {
                if (h.bounds.contains(p)) continue;
                if (const Interactivity* i = h.owner->find_interactivity({}))
                    for (const auto& l : i->mouse_down_out)
                        if (l.phase == phase) l.fn(ev, *this, app_);
            }
        };
        propagate_ = true;
        outside(DispatchPhase::Capture);
        for (auto it = path.rbegin(); it != path.rend() && propagate_; ++it)
            if (const Interactivity* i = hitboxes_[*it].owner->find_interactivity({}))
                for (const auto& l : i->mouse_down)
                    if (l.phase == DispatchPhase::Capture && l.button == b && propagate_) l.fn(ev, *this, app_);
        for (auto it = path.begin(); it != path.end() && propagate_; ++it) {
            const HitboxOwner* owner = hitboxes_[*it].owner;
            // Plain listeners of an element run before its phased ones; either can stop the rest.
            for (const auto& [button, fn] : owner->mouse_down_listeners({}))
                if (button == b && propagate_) fn(ev, *this, app_);
            if (const Interactivity* i = owner->find_interactivity({}))
                for (const auto& l : i->mouse_down)
                    if (l.phase == DispatchPhase::Bubble && l.button == b && propagate_) l.fn(ev, *this, app_);
        }
        propagate_ = true;
        outside(DispatchPhase::Bubble);
    });
}

void Window::mouse_up(Point p, MouseButton b, Modifiers m) {
    note_input();
    InputState& in = *input_;
    mouse_ = p;
    const auto path = hits(p);
    // The press state is copied out and cleared before any listener runs, so a listener already
    // sees the button as released.
    const std::optional<MouseDownEvent> down = down_;
    const std::vector<std::uint64_t> pressed = pressed_;
    down_.reset();
    pressed_.clear();
    dirty_ = true;
    wake();
    std::optional<InputState::Drag> drag;
    // Only the left button ends a drag; releasing another one leaves it running.
    if (b == MouseButton::Left) drag = std::exchange(in.drag, std::nullopt);
    const MouseUpEvent ev{b, p, m, down ? down->click_count : 1};
    app_.update([&] {
        propagate_ = true;
        const auto early_ups = in.window_ups_capture;
        for (const auto& fn : early_ups) fn(ev, *this, app_);
        for (auto it = path.rbegin(); it != path.rend() && propagate_; ++it)
            if (const Interactivity* i = hitboxes_[*it].owner->find_interactivity({}))
                for (const auto& l : i->mouse_up)
                    if (l.phase == DispatchPhase::Capture && l.button == b && propagate_) l.fn(ev, *this, app_);
        for (auto it = path.begin(); it != path.end() && propagate_; ++it)
            if (const Interactivity* i = hitboxes_[*it].owner->find_interactivity({}))
                for (const auto& l : i->mouse_up)
                    if (l.phase == DispatchPhase::Bubble && l.button == b && propagate_) l.fn(ev, *this, app_);
        // Heard even when an element stopped the release, so something begun on a press can be
        // ended wherever the pointer is let go.
        const auto ups = in.window_ups;
        for (const auto& fn : ups) fn(ev, *this, app_);
        if (drag && drag->active) {
            // A drop goes to the innermost element under the pointer that takes the payload's type.
            const std::type_index type = drag->payload.type();
            // All matching listeners of the element that takes the drop run, but its ancestors
            // hear nothing. Whether the release was stopped plays no part.
            for (std::uint32_t h : path) {
                const Interactivity* i = hitboxes_[h].owner->find_interactivity({});
                bool taken = false;
                if (i)
                    for (const auto& l : i->drop)
                        if (l.type == type) l.fn(drag->payload, *this, app_), taken = true;
                if (taken) break;
            }
            return;  // a drag is no click
        }
        // No click without a press, or when the latest press was made with a different button.
        if (!down || down->button != b) return;
        const ClickEvent click{*down, ev, false};
        propagate_ = true;
        // A click needs the element under both press and release: pressing one button and
        // releasing on its neighbour clicks neither, but a common parent still gets it. The flag
        // was reset above, so stopping the release does not suppress the click.
        for (std::uint32_t i : path) {
            if (std::find(pressed.begin(), pressed.end(), hitboxes_[i].key) == pressed.end()) continue;
            for (const auto& fn : hitboxes_[i].owner->click_listeners({}))
                if (propagate_) fn(click, *this, app_);
            if (!propagate_) break;
        }
    });
}

void Window::scroll_wheel(Point p, ScrollDelta delta, Modifiers m, ScrollPhase phase) {
    note_input();
    InputState& in = *input_;
    mouse_ = p;
    const ScrollWheelEvent ev{p, delta, m, phase};
    const auto path = hits(p);
    app_.update([&] {
        // Element listeners come first; one that stops the event also keeps the scrollers still.
        propagate_ = true;
        for (auto it = path.begin(); it != path.end() && propagate_; ++it)
            if (const Interactivity* i = hitboxes_[*it].owner->find_interactivity({}))
                for (const auto& l : i->scroll_wheel)
                    if (propagate_) l.fn(ev, *this, app_);
        if (!propagate_) return;
        // The innermost scroller under the pointer that can still move takes it.
        const auto targets = in.scroll_targets;
        // Containers register before their children and deferred layers last, so walking backwards
        // meets the innermost and topmost scroller first. One that is already at its end returns
        // false and passes the wheel outwards.
        for (auto it = targets.rbegin(); it != targets.rend(); ++it)
            if (it->bounds.contains(p) && it->fn(ev, *this, app_)) break;
    });
    update_hover();
}

// A press on a draggable element that has not passed the threshold does not count yet.
bool Window::has_active_drag() const { return input_->drag && input_->drag->active; }
const std::any* Window::active_drag() const { return has_active_drag() ? &input_->drag->payload : nullptr; }

// ---- focus ----

std::optional<FocusId> Window::focused() const {
    // A view that looks at the focus while it is built draws it: it is built again when the focus moves.
    if (!view_stack_.empty()) input_->focus_readers.insert(view_stack_.back());
    return input_->focused;
}

// True for the focused handle itself, or when its node lies on the path to the focus. Apart from
// that first test it goes by the last frame's nodes, so a handle that was not drawn contains
// nothing.
bool Window::focus_contains(FocusId outer) const {
    if (focused() == outer) return true;
    auto it = input_->focus_nodes.find(outer);
    if (it == input_->focus_nodes.end()) return false;
    for (std::uint32_t n : focus_path(*input_))
        if (n == it->second) return true;
    return false;
}

void Window::focus(const FocusHandle& handle) {
    InputState& in = *input_;
    if (in.focused == handle.id()) return;
    const std::optional<FocusId> old = in.focused;
    in.focused = handle.id();
    for (EntityId id : in.focus_readers) dirty_views_.insert(id);
    refresh();
    // Works on a copy because a listener may subscribe or unsubscribe. The new focus is already
    // set, so even the focus-out listeners, which run first, see the new handle when they ask.
    const auto listeners = in.focus_listeners;
    app_.update([&] {
        for (const auto& l : listeners)
            if (!l.in && old == l.id) l.fn(*this, app_);
        for (const auto& l : listeners)
            if (l.in && l.id == handle.id()) l.fn(*this, app_);
    });
}

void Window::blur() {
    InputState& in = *input_;
    if (!in.focused) return;
    const FocusId old = *in.focused;
    in.focused.reset();
    for (EntityId id : in.focus_readers) dirty_views_.insert(id);
    refresh();
    // Only focus-out listeners run, as no other handle gains the focus.
    const auto listeners = in.focus_listeners;
    app_.update([&] {
        for (const auto& l : listeners)
            if (!l.in && l.id == old) l.fn(*this, app_);
    });
}

void Window::focus_next() {
    const auto& order = input_->focus_order;
    if (order.empty()) return;
    auto it = input_->focused ? std::find(order.begin(), order.end(), *input_->focused) : order.end();
    // Wraps round: with three entries, index 2 leads to (2 + 1) % 3 = 0. With nothing focused, or
    // a focus that is not in the last frame, it starts at the first.
    const std::size_t next = it == order.end() ? 0 : (static_cast<std::size_t>(it - order.begin()) + 1) % order.size();
    FocusHandle h = *input_->nodes[input_->focus_nodes.at(order[next])].div->interactivity().focus;
    focus(h);
}

void Window::focus_prev() {
    const auto& order = input_->focus_order;
    if (order.empty()) return;
    auto it = input_->focused ? std::find(order.begin(), order.end(), *input_->focused) : order.end();
    // Starting from 0 when nothing is found makes the step back land on the last entry: (0 + 3 -
    // 1) % 3 = 2. Adding the size first keeps the unsigned value from going below zero.
    const std::size_t at = it == order.end() ? 0 : static_cast<std::size_t>(it - order.begin());
    const std::size_t prev = (at + order.size() - 1) % order.size();
    FocusHandle h = *input_->nodes[input_->focus_nodes.at(order[prev])].div->interactivity().focus;
    focus(h);
}

Subscription Window::on_focus_in(const FocusHandle& handle, std::function<void(Window&, App&)> fn) {
    // Functions cannot be compared, so the serial is what finds this listener again when the
    // subscription ends. The weak pointer lets the subscription outlive the window.
    const std::uint64_t serial = ++input_->next_serial;
    input_->focus_listeners.push_back({handle.id(), true, std::move(fn), serial});
    std::weak_ptr<bool> alive = alive_;
    return Subscription([this, alive, serial] {
        if (!alive.expired()) std::erase_if(input_->focus_listeners, [&](const auto& l) { return l.serial == serial; });
    });
}

Subscription Window::on_focus_out(const FocusHandle& handle, std::function<void(Window&, App&)> fn) {
    const std::uint64_t serial = ++input_->next_serial;
    input_->focus_listeners.push_back({handle.id(), false, std::move(fn), serial});
    std::weak_ptr<bool> alive = alive_;
    return Subscription([this, alive, serial] {
        if (!alive.expired()) std::erase_if(input_->focus_listeners, [&](const auto& l) { return l.serial == serial; });
    });
}

std::vector<std::string> Window::context_stack() const {
    // Outermost first. It follows the real focus path, so it is empty with nothing focused, where
    // key_down would still use the context of a single root.
    std::vector<std::string> out;
    for (std::uint32_t n : focus_path(*input_))
        if (const Interactivity* i = input_->nodes[n].div->find_interactivity({}); i && i->key_context) out.push_back(*i->key_context);
    return out;
}

// ---- keys and actions ----

Modifiers Window::modifiers() const { return input_->modifiers; }

bool Window::dispatch_action(const Action& action) {
    InputState& in = *input_;
    const auto path = dispatch_path(in);
    bool handled = false;
    app_.update([&] {
        auto run = [&](std::uint32_t n, DispatchPhase phase) {
            const Interactivity* i = in.nodes[n].div->find_interactivity({});
            if (!i) return;
            for (const auto& l : i->actions) {
                if (handled || l.phase != phase || l.type != action.type()) continue;
                // The reverse of other events: a listener counts as having handled the action
                // unless it sets the flag back to true to pass it on.
                propagate_ = false;
                l.fn(action, *this, app_);
                if (!propagate_) handled = true;
            }
        };
        for (auto it = path.begin(); it != path.end() && !handled; ++it) run(*it, DispatchPhase::Capture);
        for (auto it = path.rbegin(); it != path.rend() && !handled; ++it) run(*it, DispatchPhase::Bubble);
        // Actions no element took go to the application, looked up by name.
        if (!handled) handled = app_.dispatch_action(std::string(action.name()));
    });
    // A handled action leaves the flag false, so it is put back for the code that runs next.
    propagate_ = true;
    return handled;
}

// Events of one batch reach the window before its next frame: a click that opens a field and the
// key typed right after it. The last frame's focus path and input handler still belong to the old
// focus; without a fresh frame the key would go there, or nowhere.
void Window::catch_up_with_focus() {
    if (in_frame_ || input_->focused == input_->drawn_focus) return;
    draw();
    // That frame is not on the screen: the host still draws one.
    refresh();
}

// A key goes through these stages, and the first that consumes it ends it: an open prompt, window
// listeners, key bindings, listeners on the focus path, a click by Enter or Space, and last the
// text input. A change of modifiers is reported on the way, before the window listeners.
void Window::key_down(const Keystroke& k, bool is_held) {
    note_input();
    catch_up_with_focus();
    InputState& in = *input_;
    // An open prompt takes all keys, including those it has no use for, so nothing behind it
    // reacts.
    if (in.prompt) {
        const std::size_t n = in.prompt->buttons.size();
        if (n == 0) return;
        const bool plain = !k.modifiers.any();
        const bool back_tab = k.key == "tab" && k.modifiers == Modifiers{.shift = true};
        // Going n - 1 steps forward is one step back without an unsigned value below zero: with
        // three buttons, Shift+Tab from 0 gives (0 + 2) % 3 = 2, while Right from 2 stays at
        // min(3, 2) = 2. Escape answers with the last button.
        std::size_t& focus = in.prompt_focus;
        // Tab goes round; the arrows stop at the ends of the row.
        if ((k.key == "tab" && plain) || back_tab) focus = (focus + (back_tab ? n - 1 : 1)) % n;
        else if ((k.key == "right" || k.key == "down") && plain) focus = std::min(focus + 1, n - 1);
        else if ((k.key == "left" || k.key == "up") && plain) focus = focus > 0 ? focus - 1 : 0;
        else if ((k.key == "enter" || k.key == "space") && plain) answer_prompt(std::min(focus, n - 1));
        else if (k.key == "escape" && plain) answer_prompt(n - 1);
        else return;
        refresh();
        return;
    }
    // The key's own modifiers count if they differ from the last known ones, and listeners hear of
    // the change before the key itself.
    if (in.modifiers != k.modifiers) modifiers_changed(k.modifiers);
    if (!in.window_keys.empty()) {
        // The last registered (drawn on top) hears it first; one that stops it ends the key.
        const auto keys = in.window_keys;
        const KeyDownEvent ev{k, is_held};
        bool stopped = false;
        app_.update([&] {
            propagate_ = true;
            for (auto it = keys.rbegin(); it != keys.rend() && propagate_; ++it) (*it)(ev, *this, app_);
            stopped = !propagate_;
            propagate_ = true;
        });
        if (stopped) return;
    }
    // An element on the focus path that claims the keystroke hides the key contexts outside it.
    std::vector<std::string> contexts;
    {
        const auto along = dispatch_path(in);
        // The search runs from the inside out, so the innermost claim decides. With a path of
        // window, pane and editor where the editor claims the key, only the editor's context takes
        // part in matching; without a claim it stays 0 and all three do.
        std::size_t inner_from = 0;
        for (std::size_t j = along.size(); j-- > 0;)
            if (const Interactivity* i = in.nodes[along[j]].div->find_interactivity({}); i && i->claims_key && i->claims_key(k)) {
                inner_from = j;
                break;
            }
        for (std::size_t j = inner_from; j < along.size(); ++j)
            if (const Interactivity* i = in.nodes[along[j]].div->find_interactivity({}); i && i->key_context)
                contexts.push_back(*i->key_context);
    }
    if (const KeyBinding* b = keymap(app_).match(k, contexts)) {
        // Holds its own copy, as a listener may change the keymap while the action runs. If nobody
        // handles the action, the key goes on as an ordinary one and may still type text.
        const auto action = b->action->boxed_clone();
        if (dispatch_action(*action)) return;
    }
    const auto path = dispatch_path(in);
    // dispatch_path may fall back to the root element. This tells that case apart, so that Enter
    // or Space with nothing focused does not click the root.
    const bool has_focus = !focus_path(in).empty();
    const KeyDownEvent ev{k, is_held};
    bool stopped = false;
    app_.update([&] {
        propagate_ = true;
        for (auto it = path.begin(); it != path.end() && propagate_; ++it)
            if (const Interactivity* i = in.nodes[*it].div->find_interactivity({}))
                for (const auto& l : i->key_down)
                    if (l.phase == DispatchPhase::Capture && propagate_) l.fn(ev, *this, app_);
        for (auto it = path.rbegin(); it != path.rend() && propagate_; ++it)
            if (const Interactivity* i = in.nodes[*it].div->find_interactivity({}))
                for (const auto& l : i->key_down)
                    if (l.phase == DispatchPhase::Bubble && propagate_) l.fn(ev, *this, app_);
        stopped = !propagate_;
        propagate_ = true;
        if (stopped || !has_focus) return;
        // Enter or Space on a focused clickable element clicks it.
        const Div* focused = in.nodes[path.back()].div;
        if ((k.key == "enter" || k.key == "space") && !k.modifiers.any() && !focused->click_listeners({}).empty()) {
            // There is no pointer position, so the click reports the centre of the element's box.
            // Its last field is true here and false for pointer clicks.
            const Point c = in.nodes[path.back()].bounds.center();
            const ClickEvent click{MouseDownEvent{MouseButton::Left, c, k.modifiers, 1}, MouseUpEvent{MouseButton::Left, c, k.modifiers, 1}, true};
            in.last_down_at.reset();  // the next press starts a new count
            for (const auto& fn : focused->click_listeners({})) fn(click, *this, app_);
            stopped = true;
        }
    });
    // A key that was consumed or has clicked something must not type as well; without this, Space
    // on a button would also reach a text field.
    if (stopped) return;
    // Typed text goes to the focused editor.
    if (!k.key_char.empty() && !k.modifiers.control && !k.modifiers.platform)
        if (InputHandler* h = input_handler()) app_.update([&] { h->replace_text_in_range(std::nullopt, k.key_char); });
}

void Window::key_up(const Keystroke& k) {
    InputState& in = *input_;
    // Uses the focus as it is now, so if the key press moved the focus, the release goes to the
    // new element.
    const auto path = dispatch_path(in);
    const KeyUpEvent ev{k};
    app_.update([&] {
        propagate_ = true;
        for (auto it = path.begin(); it != path.end() && propagate_; ++it)
            if (const Interactivity* i = in.nodes[*it].div->find_interactivity({}))
                for (const auto& l : i->key_up)
                    if (l.phase == DispatchPhase::Capture && propagate_) l.fn(ev, *this, app_);
        for (auto it = path.rbegin(); it != path.rend() && propagate_; ++it)
            if (const Interactivity* i = in.nodes[*it].div->find_interactivity({}))
                for (const auto& l : i->key_up)
                    if (l.phase == DispatchPhase::Bubble && propagate_) l.fn(ev, *this, app_);
        propagate_ = true;
    });
}

void Window::modifiers_changed(Modifiers m) {
    InputState& in = *input_;
    if (in.modifiers == m) return;
    in.modifiers = m;
    const ModifiersChangedEvent ev{m};
    // Every element that listens hears it, focused or not.
    std::vector<Interactivity::Listener<ModifiersChangedEvent>> ls;
    // Collects copies before any listener runs, since one of them may cause a frame that clears
    // the nodes.
    for (const auto& n : in.nodes)
        if (const Interactivity* i = n.div->find_interactivity({}))
            for (const auto& l : i->modifiers_changed) ls.push_back(l);
    app_.update([&] {
        for (const auto& l : ls) l(ev, *this, app_);
    });
}

// ---- text input ----

void Window::handle_input(const FocusHandle& focus, std::shared_ptr<InputHandler> handler) {
    check_phase(DrawPhase::Paint, "handle_input");
    // Each editor can offer its handler while painting; only that of the focused one is kept.
    if (!focus.is_focused(*this)) return;
    input_->handler = std::move(handler);
    input_->handler_focus = focus.id();
}

InputHandler* Window::input_handler() const {
    const InputState& in = *input_;
    // The focus can move after the last paint. Comparing it with the focus the handler was
    // registered for gives null then, so text does not go into the field that was just left.
    return in.handler && in.focused == in.handler_focus ? in.handler.get() : nullptr;
}

void Window::ime_commit(std::string_view text, std::optional<Utf16Range> range) {
    note_input();
    // Must come before the handler is looked up, as a drawn frame may replace it. Without a
    // handler for the current focus the text is dropped.
    catch_up_with_focus();
    if (InputHandler* h = input_handler()) app_.update([&] { h->replace_text_in_range(range, text); });
}

void Window::ime_preedit(std::string_view text, std::optional<Utf16Range> selected) {
    catch_up_with_focus();
    // Passes no range of its own to replace and hands on the selection inside the composed text as
    // it came.
    if (InputHandler* h = input_handler()) app_.update([&] { h->replace_and_mark_text_in_range(std::nullopt, text, selected); });
}

}  // namespace ui
