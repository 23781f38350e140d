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
    Deferred(Deferred&&) = default;
    Deferred(const Deferred&) = delete;  // builders do not copy: move with std::move(b).px(4), or change b in place with b.px(4);
    Deferred& operator=(const Deferred&) = delete;
    Deferred& operator=(Deferred&& o) noexcept { return self_safe_move(*this, std::move(o)); }  // x = std::move(x).f()

    Deferred& with_priority(int p) & {
        priority_ = p;
        return *this;
    }
    [[nodiscard]] Deferred with_priority(int p) && { return std::move(this->with_priority(std::move(p))); }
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
    Anchored() = default;
    Anchored(Anchored&&) = default;
    Anchored(const Anchored&) = delete;  // builders do not copy: move with std::move(b).px(4), or change b in place with b.px(4);
    Anchored& operator=(const Anchored&) = delete;
    Anchored& operator=(Anchored&& o) noexcept { return self_safe_move(*this, std::move(o)); }  // x = std::move(x).f()

    Anchored& position(Point p) & {
        position_ = p;
        return *this;
    }
    [[nodiscard]] Anchored position(Point p) && { return std::move(this->position(std::move(p))); }
    Anchored& anchor(Corner c) & {
        corner_ = c;
        return *this;
    }
    [[nodiscard]] Anchored anchor(Corner c) && { return std::move(this->anchor(std::move(c))); }
    Anchored& offset(Point d) & {
        offset_ = d;
        return *this;
    }
    [[nodiscard]] Anchored offset(Point d) && { return std::move(this->offset(std::move(d))); }
    Anchored& snap_margin(float m) & {
        margin_ = m;
        return *this;
    }
    [[nodiscard]] Anchored snap_margin(float m) && { return std::move(this->snap_margin(std::move(m))); }
    Anchored& child(AnyElement e) & {
        child_ = std::move(e);
        return *this;
    }
    [[nodiscard]] Anchored child(AnyElement e) && { return std::move(this->child(std::move(e))); }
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
