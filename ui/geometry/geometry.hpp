/*
 * Provides small float value types whose operations return new values and leave their operands as
 * they were. Bounds stores an origin and a size and derives its right and bottom edges on demand,
 * so code that works on edges goes back through from_ltrb. Edges shrink a Bounds through inset,
 * Corners fits its radii to a Size, and Transform2D maps a Point or composes with another
 * transform. Y grows downward: bottom lies one height below top. Equality compares floats exactly,
 * with no tolerance.
 */
#pragma once
// Points, sizes, boxes, edges, corners and 2x3 transforms in logical pixels.
#include <algorithm>
#include <cmath>

namespace ui {

struct Point {
    float x = 0, y = 0;
    friend constexpr Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Point operator*(Point a, float s) { return {a.x * s, a.y * s}; }
    friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
    float width = 0, height = 0;
    friend constexpr Size operator*(Size a, float s) { return {a.width * s, a.height * s}; }
    friend constexpr bool operator==(Size, Size) = default;
};

// Top, right, bottom, left, as CSS orders them.
struct Edges {
    float top = 0, right = 0, bottom = 0, left = 0;
    static constexpr Edges all(float v) { return {v, v, v, v}; }
    constexpr float horizontal() const { return left + right; }
    constexpr float vertical() const { return top + bottom; }
    constexpr bool is_zero() const { return top == 0 && right == 0 && bottom == 0 && left == 0; }
    friend constexpr bool operator==(const Edges&, const Edges&) = default;
};

struct Corners {
    float top_left = 0, top_right = 0, bottom_right = 0, bottom_left = 0;
    static constexpr Corners all(float r) { return {r, r, r, r}; }
    constexpr bool is_zero() const { return top_left == 0 && top_right == 0 && bottom_right == 0 && bottom_left == 0; }
    // Radii scaled down together, as CSS does, until no two on one side overlap.
    Corners clamped_to(Size s) const {
        // Negative radii become zero first, so they cannot hide an overlap by lowering the sum of
        // a pair.
        Corners c{std::max(0.0f, top_left), std::max(0.0f, top_right), std::max(0.0f, bottom_right), std::max(0.0f, bottom_left)};
        float f = 1;
        auto limit = [&](float side, float a, float b) {
            // Width 100 with top radii 80 and 120 gives f = 100 / 200 = 0.5, so they end as 40 and
            // 60. The a + b > 0 test prevents a division by zero, and a negative side counts as
            // zero.
            if (a + b > side && a + b > 0) f = std::min(f, std::max(0.0f, side) / (a + b));
        };
        limit(s.width, c.top_left, c.top_right);
        limit(s.width, c.bottom_left, c.bottom_right);
        limit(s.height, c.top_left, c.bottom_left);
        limit(s.height, c.top_right, c.bottom_right);
        // The tightest side sets one factor for all four radii, which keeps their proportions.
        if (f < 1) c = {c.top_left * f, c.top_right * f, c.bottom_right * f, c.bottom_left * f};
        return c;
    }
    friend constexpr bool operator==(const Corners&, const Corners&) = default;
};

struct Bounds {
    Point origin;
    Size size;

    // Edges are not put in order: r < l gives a negative width, which is_empty() reports as empty.
    static constexpr Bounds from_ltrb(float l, float t, float r, float b) { return {{l, t}, {r - l, b - t}}; }
    constexpr float left() const { return origin.x; }
    constexpr float top() const { return origin.y; }
    constexpr float right() const { return origin.x + size.width; }
    constexpr float bottom() const { return origin.y + size.height; }
    constexpr Point center() const { return {origin.x + size.width * 0.5f, origin.y + size.height * 0.5f}; }
    // Written as negated comparisons so that a NaN extent counts as empty too.
    constexpr bool is_empty() const { return !(size.width > 0) || !(size.height > 0); }
    // Half-open: a point on the right or bottom edge lies outside.
    constexpr bool contains(Point p) const { return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom(); }
    Bounds intersect(const Bounds& o) const {
        const float l = std::max(left(), o.left()), t = std::max(top(), o.top());
        const float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
        // Boxes that do not meet give a zero extent, not a negative one: x spans 0..10 and 20..30
        // give l = 20, r = 10, hence width 0 at x = 20.
        return from_ltrb(l, t, std::max(l, r), std::max(t, b));
    }
    // An empty box still counts with its origin: a default Bounds pulls the result out to (0, 0).
    Bounds united(const Bounds& o) const {
        return from_ltrb(std::min(left(), o.left()), std::min(top(), o.top()), std::max(right(), o.right()),
                         std::max(bottom(), o.bottom()));
    }
    // The size is not held at zero: a width of 10 with 8 on both sides becomes -6.
    constexpr Bounds inset(const Edges& e) const {
        return {{origin.x + e.left, origin.y + e.top}, {size.width - e.horizontal(), size.height - e.vertical()}};
    }
    constexpr Bounds outset(float d) const { return {{origin.x - d, origin.y - d}, {size.width + 2 * d, size.height + 2 * d}}; }
    constexpr Bounds translated(Point d) const { return {origin + d, size}; }
    friend constexpr bool operator==(const Bounds&, const Bounds&) = default;
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty (the CSS matrix(a, b, c, d, tx, ty) order).
struct Transform2D {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static constexpr Transform2D identity() { return {}; }
    static constexpr Transform2D translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static constexpr Transform2D scaling(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
    // A positive angle turns (1, 0) towards (0, 1), which is clockwise with y pointing down.
    static Transform2D rotation(float radians) {
        const float s = std::sin(radians), co = std::cos(radians);
        return {co, s, -s, co, 0, 0};
    }
    constexpr Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // This transform after `first`: (this ∘ first)(p) = this(first(p)).
    constexpr Transform2D then_after(const Transform2D& first) const {
        // Order matters: scaling(2, 2) after translation(10, 0) takes x = 1 to 22, the reverse
        // takes it to 12.
        return {a * first.a + c * first.b,           b * first.a + d * first.b,
                a * first.c + c * first.d,           b * first.c + d * first.d,
                a * first.tx + c * first.ty + tx,    b * first.tx + d * first.ty + ty};
    }
    constexpr bool is_identity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    friend constexpr bool operator==(const Transform2D&, const Transform2D&) = default;
};

}  // namespace ui
