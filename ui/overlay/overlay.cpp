/*
 * Places children outside the normal drawing order or position. A deferred child is laid out in
 * the flow, but prepaint hands it to the window to be drawn later. An anchored child gets a layout
 * tree of its own, which prepaint computes, positions against the viewport and shifts into place
 * through the window's element offset.
 */
#include "ui/overlay/overlay.hpp"

#include <algorithm>

#include "ui/window/window.hpp"

namespace ui {

Deferred deferred(AnyElement child) { return Deferred(std::move(child)); }

LayoutId Deferred::request_layout(Window& window, App& app) { return child_.request_layout(window, app); }

// The window gets a pointer to the child, so this element must stay alive and in place until the
// deferred draw. The current offset goes along for use then.
void Deferred::prepaint(Bounds, Window& window, App&) { window.defer_draw(&child_, window.element_offset(), priority_); }

Anchored anchored() { return Anchored(); }

Point corner_of(Bounds b, Corner c) {
    switch (c) {
        case Corner::TopLeft: return b.origin;
        case Corner::TopRight: return {b.right(), b.top()};
        case Corner::BottomLeft: return {b.left(), b.bottom()};
        case Corner::BottomRight: return {b.right(), b.bottom()};
    }
    return b.origin;
}

LayoutId Anchored::request_layout(Window& window, App& app) {
    if (!self_style_) {
        self_style_ = std::make_unique<Style>();
        // An empty box in the flow: its place is the anchor point (an absolute box would sit
        // at the start of its parent instead of after its siblings).
        self_style_->size = {px(0), px(0)};
        self_style_->flex_shrink = 0;
        root_style_ = std::make_unique<Style>();
        root_style_->flex_direction = FlexDirection::Row;
        root_style_->align_items = Align::FlexStart;
    }
    if (child_) {
        child_layout_ = child_.request_layout(window, app);
        // A separate root, not attached to the node returned below, so the child takes no room
        // among the siblings.
        root_ = window.layout_engine().add_node(*root_style_, std::span<const LayoutId>(&child_layout_, 1));
    }
    return window.layout_engine().add_node(*self_style_, {});
}

void Anchored::prepaint(Bounds bounds, Window& window, App& app) {
    if (!child_) return;
    LayoutEngine& layout = window.layout_engine();
    const Size viewport = window.viewport_size();
    layout.compute(root_, viewport);
    const Bounds laid = layout.absolute_bounds(child_layout_);
    const Size size = laid.size;
    Point at = (position_ ? *position_ : bounds.origin) + offset_;
    Point origin = at;
    // The origin is the top left, so other corners step back by the child's size: BottomRight at
    // (100, 50) with an 80 by 30 child starts at (20, 20).
    if (corner_ == Corner::TopRight || corner_ == Corner::BottomRight) origin.x -= size.width;
    if (corner_ == Corner::BottomLeft || corner_ == Corner::BottomRight) origin.y -= size.height;
    // Kept inside the window with the margin; a child larger than that sticks to the top left.
    origin.x = std::max(margin_, std::min(origin.x, viewport.width - margin_ - size.width));
    // The margin is applied last so that it wins. In a 600 high window with margin 8, a child 100
    // tall at 550 moves to 492; one 700 tall gets -108, then 8.
    origin.y = std::max(margin_, std::min(origin.y, viewport.height - margin_ - size.height));
    placed_ = {origin, size};
    const Point saved = window.element_offset();
    // Maps the child's place in its own tree to the chosen origin. The old offset is put back
    // afterwards for the elements that follow.
    window.set_element_offset(origin - laid.origin);
    child_.prepaint(window, app);
    window.set_element_offset(saved);
}

void Anchored::paint(Bounds, Window& window, App& app) {
    if (child_) child_.paint(window, app);
}

}  // namespace ui
