/*
 * Collects what painting produces into a list of primitives and does the geometry behind them.
 * While painting, stacks of masks, opacity groups and layers hold the current state; insert()
 * copies their tops into each primitive it keeps, and finish() then orders the list by layer.
 * Paths, meshes and particle batches are prepared separately: curves become polylines, mesh data
 * is validated, and particle positions are computed from elapsed time alone.
 */
#include "ui/scene/scene.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace ui {
namespace {

// Ids start at 1, so none equals the 0 that id_ holds by default. Meshes and particle batches draw
// from the same counter and never share a number. Relaxed order is enough because only uniqueness
// matters.
std::uint64_t next_resource_id() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

float length(Point p) { return std::sqrt(p.x * p.x + p.y * p.y); }

}  // namespace

ContentMask ContentMask::intersect(const ContentMask& inner) const {
    ContentMask out;
    out.bounds = bounds.intersect(inner.bounds);
    // The rounding of whichever mask is tighter; nested rounded clips keep the inner shape.
    const bool inner_is_tighter = inner.bounds.size.width * inner.bounds.size.height <=
                                  bounds.size.width * bounds.size.height;
    // Areas are compared before intersecting, and a tie goes to the inner mask. With an outer
    // 100x50 box and an inner 40x40 one, 1600 <= 5000 selects the inner radii.
    out.radii = inner_is_tighter ? inner.radii : radii;
    return out;
}

Bounds Shadow::shadow_bounds() const {
    // Spread works inwards for an inset shadow: a 100x100 box with spread 4 gives 92x92 here, but
    // 108x108 for an outer shadow.
    if (inset) return bounds.translated(offset).inset(Edges::all(spread));
    return bounds.translated(offset).outset(spread);
}

Corners Shadow::shadow_radii() const {
    const float d = inset ? -spread : spread;
    // Radii follow the box's spread: 8 with spread 4 becomes 12 outside or 4 inset. The clamp
    // stops a small radius from going negative.
    auto grow = [&](float r) { return std::max(0.0f, r + d); };
    return {grow(radii.top_left), grow(radii.top_right), grow(radii.bottom_right), grow(radii.bottom_left)};
}

// Verbs and points are separate streams. Move and Line own one point each, Cubic three and Close
// none; flatten() walks the points by these counts, so a builder must append exactly that many.
Path& Path::move_to(Point p) {
    verbs_.push_back(Verb::Move);
    points_.push_back(p);
    return *this;
}
Path& Path::line_to(Point p) {
    verbs_.push_back(Verb::Line);
    points_.push_back(p);
    return *this;
}
Path& Path::cubic_to(Point c1, Point c2, Point p) {
    verbs_.push_back(Verb::Cubic);
    points_.insert(points_.end(), {c1, c2, p});
    return *this;
}
Path& Path::close() {
    verbs_.push_back(Verb::Close);
    return *this;
}

std::vector<Path::Polyline> Path::flatten(float tolerance) const {
    std::vector<Polyline> out;
    // Keeps the division in the segment count finite when the tolerance is zero or negative.
    tolerance = std::max(tolerance, 1e-4f);
    std::size_t pi = 0;
    Point start{}, cur{};
    // Returns the polyline being drawn, opening one at `cur` when there is none or the last is
    // closed. It also moves `start`, so that a later Close returns to the right point.
    auto current = [&]() -> Polyline& {
        if (out.empty() || out.back().closed) {
            out.push_back({{cur}, false});
            start = cur;
        }
        return out.back();
    };
    for (Verb v : verbs_) {
        switch (v) {
            case Verb::Move:
                cur = start = points_[pi++];
                out.push_back({{cur}, false});
                break;
            case Verb::Line:
                cur = points_[pi++];
                current().points.push_back(cur);
                break;
            case Verb::Cubic: {
                const Point p0 = cur, p1 = points_[pi], p2 = points_[pi + 1], p3 = points_[pi + 2];
                pi += 3;
                // Must come before `cur` moves to p3, so that a newly opened polyline begins where
                // the curve does.
                Polyline& line = current();
                // Wang's bound on the segment count of a cubic for the given flatness.
                const float dd = std::max(length(p0 - p1 * 2 + p2), length(p1 - p2 * 2 + p3));
                // With dd = 40 and tolerance 0.1, sqrt(300) is about 17.3, giving 18 segments. A
                // cubic whose second differences are zero gets one, and 1000 caps the cost of huge
                // curves.
                const int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75f * dd / tolerance))), 1, 1000);
                // Starts at 1 because p0 already belongs to the polyline; the last step has t = 1
                // and lands on p3.
                for (int i = 1; i <= n; ++i) {
                    const float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
                    line.points.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t));
                }
                cur = p3;
                break;
            }
            case Verb::Close:
                // Closing sets a flag without repeating the start point. A Close with nothing open
                // is ignored.
                if (!out.empty() && !out.back().closed) {
                    out.back().closed = true;
                    cur = start;
                }
                break;
        }
    }
    return out;
}

// Boxes the control points too. A cubic stays within their hull, so the result may be larger than
// the curve but not smaller. Stroke width is not included.
Bounds Path::bounds() const {
    if (points_.empty()) return {};
    float l = points_[0].x, t = points_[0].y, r = l, b = t;
    for (Point p : points_) {
        l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
    }
    return Bounds::from_ltrb(l, t, r, b);
}

base::Result<std::shared_ptr<const Mesh>> Mesh::create(std::vector<Point> positions, std::vector<Color> colors,
                                                       std::vector<std::uint32_t> indices, bool kept) {
    if (colors.size() != positions.size())
        return base::fail("mesh has {} colours for {} vertices", colors.size(), positions.size());
    if (indices.size() % 3 != 0) return base::fail("mesh index count {} is not a multiple of 3", indices.size());
    // Checked once here, so users of the immutable mesh can index its vertices without checking
    // again.
    for (std::uint32_t i : indices)
        if (i >= positions.size()) return base::fail("mesh index {} out of range for {} vertices", i, positions.size());
    std::shared_ptr<Mesh> m(new Mesh());
    m->id_ = next_resource_id();
    m->kept_ = kept;
    m->positions_ = std::move(positions);
    m->colors_ = std::move(colors);
    m->indices_ = std::move(indices);
    return std::shared_ptr<const Mesh>(std::move(m));
}

namespace {
// Distance covered in time t per unit of starting velocity, when speed decays as exp(-drag * t).
// With drag 2 and t = 0.5 it is about 0.316, against 0.5 without drag. The plain branch avoids
// dividing by zero.
float displacement(float t, float drag) { return drag > 0 ? (1 - std::exp(-drag * t)) / drag : t; }
}  // namespace

std::shared_ptr<const ParticleBatch> ParticleBatch::create(std::vector<Particle> particles) {
    std::shared_ptr<ParticleBatch> b(new ParticleBatch());
    b->id_ = next_resource_id();
    float life = 0;
    bool any = false;
    float l = 0, t = 0, r = 0, bo = 0;
    for (const Particle& p : particles) {
        life = std::max(life, p.delay + p.life);
        // Both axes scale by the same factor, so a particle moves along a straight line and its
        // start and end points bound the whole flight. For x = 10, vx = 20, life 1, no drag, width
        // 2 and no halo, the box spans 7 to 33 across.
        const float g = displacement(p.life, p.drag);
        const float ex = p.x + p.vx * g, ey = p.y + p.vy * g;
        const float grow = std::max(p.width, p.halo) + 1;
        const float pl = std::min(p.x, ex) - grow, pt = std::min(p.y, ey) - grow;
        const float pr = std::max(p.x, ex) + grow, pb = std::max(p.y, ey) + grow;
        // The first particle sets the box outright; merging it with the zeros would pull the
        // origin in.
        if (!any) {
            l = pl, t = pt, r = pr, bo = pb, any = true;
        } else {
            l = std::min(l, pl), t = std::min(t, pt), r = std::max(r, pr), bo = std::max(bo, pb);
        }
    }
    b->lifetime_ = std::max(life, 0.0f);
    b->bounds_ = any ? Bounds::from_ltrb(l, t, r, bo) : Bounds{};
    b->particles_ = std::move(particles);
    return b;
}

std::vector<ParticleSegment> ParticleBatch::segments(float elapsed, float opacity) const {
    std::vector<ParticleSegment> out;
    for (const Particle& p : particles_) {
        const float tau = elapsed - p.delay;
        // Written as negated tests so that NaN is skipped too. The alpha test also protects the
        // divisions by p.alpha below.
        if (!(tau >= 0 && tau <= p.life) || !(p.alpha > 0)) continue;
        const float u = tau / std::max(p.life, 0.001f);
        const float fade_in = std::min(u / 0.06f, 1.0f);
        // Opacity rises over the first 6% of life, holds until 55%, then falls linearly to zero:
        // at u = 0.775 the factor is 0.5.
        const float fade_out = u <= 0.55f ? 1.0f : 1 - (u - 0.55f) / 0.45f;
        const float a = p.alpha * fade_in * fade_out * opacity;
        if (!(a > 0)) continue;
        // The tail is where the head was `trail` seconds earlier, held at the launch point until
        // that much time has passed.
        const float gh = displacement(tau, p.drag), gt = displacement(std::max(tau - p.trail, 0.0f), p.drag);
        out.push_back({{p.x + p.vx * gt, p.y + p.vy * gt},
                       {p.x + p.vx * gh, p.y + p.vy * gh},
                       p.width,
                       {p.red / p.alpha, p.green / p.alpha, p.blue / p.alpha, a}});
    }
    return out;
}

void Scene::clear() {
    const std::size_t last = primitives_.size();
    primitives_.clear();
    primitives_.reserve(last);
    groups_.clear();
    // Each stack keeps one base entry, since painting reads back() without checking: the default
    // mask, no group, full opacity and layer 0.
    masks_.assign(1, ContentMask{});
    group_stack_.assign(1, 0);
    opacity_stack_.assign(1, 1.0f);
    layers_.assign(1, 0);
}

void Scene::push_mask(const ContentMask& mask) { masks_.push_back(masks_.back().intersect(mask)); }
void Scene::pop_mask() {
    // The base entry stays, so a surplus pop does nothing.
    if (masks_.size() > 1) masks_.pop_back();
}

void Scene::push_opacity(float opacity) {
    // The parent is read before the new group is pushed, and the size after appending is the
    // group's number. Nesting 0.4 inside 0.5 records groups {0, 0.5} and {1, 0.4}, with a running
    // opacity of 0.2. Popping leaves groups_ alone because primitives refer to it by number.
    groups_.push_back({group_stack_.back(), opacity});
    group_stack_.push_back(static_cast<std::uint32_t>(groups_.size()));
    opacity_stack_.push_back(opacity_stack_.back() * opacity);
}
void Scene::pop_opacity() {
    if (group_stack_.size() > 1) {
        group_stack_.pop_back();
        opacity_stack_.pop_back();
    }
}

void Scene::push_layer(std::uint32_t layer) { layers_.push_back(layer); }
void Scene::pop_layer() {
    if (layers_.size() > 1) layers_.pop_back();
}

void Scene::insert(PrimitiveData data) {
    const float opacity = opacity_stack_.back();
    if (!(opacity > 0)) return;
    const ContentMask& m = masks_.back();
    if (m.bounds.is_empty()) return;
    // Cheap culling for primitives whose extent is their bounds.
    const Bounds* extent = nullptr;
    if (auto* q = std::get_if<Quad>(&data)) {
        if (q->fill.is_none() && (q->border_widths.is_zero() || q->border_color.is_transparent())) return;
        extent = &q->bounds;
    } else if (auto* u = std::get_if<Underline>(&data)) {
        extent = &u->bounds;
    } else if (auto* s = std::get_if<MonochromeSprite>(&data)) {
        // A transform can move the sprite away from its bounds, so only an untransformed one is
        // culled by them.
        if (s->transform.is_identity()) extent = &s->bounds;
    } else if (auto* ps = std::get_if<PolychromeSprite>(&data)) {
        extent = &ps->bounds;
    } else if (auto* sh = std::get_if<Shadow>(&data)) {
        if (sh->color.is_transparent()) return;
    }
    // Shadows, paths, meshes, particles and backdrop blurs leave `extent` null and are kept even
    // outside the mask.
    if (extent && (extent->is_empty() || m.bounds.intersect(*extent).is_empty())) return;
    // The mask is copied, so later pops do not affect primitives already stored.
    primitives_.push_back({std::move(data), m, layers_.back(), group_stack_.back(), opacity});
}

void Scene::finish() {
    auto by_layer = [](const Primitive& a, const Primitive& b) { return a.layer < b.layer; };
    if (std::is_sorted(primitives_.begin(), primitives_.end(), by_layer)) return;
    // Stability keeps painting order within a layer: A, B, C on layers 0, 1, 0 become A, C, B.
    std::stable_sort(primitives_.begin(), primitives_.end(),
                     [](const Primitive& a, const Primitive& b) { return a.layer < b.layer; });
}

}  // namespace ui
