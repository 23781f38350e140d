#pragma once
// Elements that float above the frame: deferred layers painted after everything else (higher
// priorities on top) and anchored overlays sized by their content and kept inside the window.
#include <memory>
#include <optional>

#include "ui/element/element.hpp"

namespace ui {

// Prepaints and paints its child after the rest of the frame, so it lies above it and takes
// the pointer first.
class Deferred : public Element {
public:
    explicit Deferred(AnyElement child) : child_(std::move(child)) {}
    Deferred&& with_priority(int p) {
        priority_ = p;
        return std::move(*this);
    }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds, Window&, App&) override {}

private:
    AnyElement child_;
    int priority_ = 0;
};

Deferred deferred(AnyElement child);

enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

// An empty box in its parent's flow; its child gets its content size and is placed with the chosen
// corner at the anchor point (the element's own place, or a given window position), moved as
// needed to stay `margin` inside the window.
class Anchored : public Element {
public:
    Anchored&& position(Point p) {
        position_ = p;
        return std::move(*this);
    }
    Anchored&& anchor(Corner c) {
        corner_ = c;
        return std::move(*this);
    }
    Anchored&& offset(Point d) {
        offset_ = d;
        return std::move(*this);
    }
    Anchored&& snap_margin(float m) {
        margin_ = m;
        return std::move(*this);
    }
    Anchored&& child(AnyElement e) {
        child_ = std::move(e);
        return std::move(*this);
    }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    // Where the child went in the last frame.
    Bounds child_bounds() const { return placed_; }

private:
    std::optional<Point> position_;
    Point offset_;
    Corner corner_ = Corner::TopLeft;
    float margin_ = 8;
    AnyElement child_;
    std::unique_ptr<Style> self_style_, root_style_;
    LayoutId root_ = 0, child_layout_ = 0;
    Bounds placed_;
};

Anchored anchored();

// The corner point of `b` for an anchor corner.
Point corner_of(Bounds b, Corner c);

}  // namespace ui
