/*
 * Mixes the fields of scene values into one 64-bit state, with an overload for each type that
 * breaks it down into smaller ones until only integers remain. The state is read directly from h,
 * and a fresh Hasher is needed for each value. Order matters, so a field added to a scene type
 * must be added to its overload here, or a change in it goes unnoticed.
 */
#pragma once
// Folding what a primitive is drawn from into 64 bits (internal to the renderer): the damage
// tracker pairs primitives by it, the caches key shapes by it.
#include <bit>
#include <cstdint>

#include "ui/scene/scene.hpp"

namespace ui::detail {

// What a primitive is drawn from, folded into 64 bits: two primitives with the same hash draw
// the same pixels.
struct Hasher {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    void add(std::uint64_t v) {
        // The old state is shifted into the new value, so adding 1 then 2 differs from adding 2
        // then 1.
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    }
    // Hashes the bits, so 0.0 and -0.0 count as different although they compare equal.
    void add(float v) { add(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(v))); }
    void add(bool v) { add(static_cast<std::uint64_t>(v)); }
    void add(Point p) { add(p.x), add(p.y); }
    void add(const Bounds& b) { add(b.origin), add(b.size.width), add(b.size.height); }
    void add(const Corners& c) { add(c.top_left), add(c.top_right), add(c.bottom_right), add(c.bottom_left); }
    void add(const Edges& e) { add(e.top), add(e.right), add(e.bottom), add(e.left); }
    void add(Hsla c) { add(c.h), add(c.s), add(c.l), add(c.a); }
    void add(const Transform2D& m) { add(m.a), add(m.b), add(m.c), add(m.d), add(m.tx), add(m.ty); }
    void add(const AtlasKey& k) {
        add(static_cast<std::uint64_t>(k.kind)), add(k.source), add(static_cast<std::uint64_t>(k.glyph)), add(k.size);
        // Both offsets share one word: x 3 and y 2 give 3 * 256 + 2 = 770.
        add(static_cast<std::uint64_t>(k.subpixel_x) << 8 | k.subpixel_y);
    }
    void add(const Fill& f) {
        add(static_cast<std::uint64_t>(f.kind));
        // Only the fields the kind uses are added, so a leftover gradient on a solid fill does not
        // change its hash.
        if (f.kind == Fill::Kind::Solid) add(f.color);
        if (f.kind != Fill::Kind::Linear) return;
        add(f.gradient.angle), add(static_cast<std::uint64_t>(f.gradient.space)), add(static_cast<std::uint64_t>(f.gradient.stops.size()));
        for (const ColorStop& c : f.gradient.stops) add(c.color), add(c.position);
    }
    void add(const Quad& q) { add(q.bounds), add(q.radii), add(q.fill), add(q.border_widths), add(q.border_color), add(q.shape); }
    void add(const Shadow& s) {
        add(s.bounds), add(s.radii), add(s.color), add(s.offset), add(s.blur), add(s.spread), add(s.inset), add(s.shape);
    }
    void add(const Underline& u) { add(u.bounds), add(u.color), add(u.wavy); }
    void add(const MonochromeSprite& m) { add(m.bounds), add(m.key), add(m.color), add(m.transform), add(m.origin); }
    void add(const PolychromeSprite& p) { add(p.bounds), add(p.key), add(p.origin), add(p.radii), add(p.grayscale), add(p.opacity); }
    void add(const PathPrimitive& p) {
        add(p.color), add(p.stroke), add(p.stroke_width), add(p.transform);
        if (!p.path) return;
        // The counts keep verbs from being confused with the points that follow.
        add(static_cast<std::uint64_t>(p.path->verbs().size()));
        for (Path::Verb v : p.path->verbs()) add(static_cast<std::uint64_t>(v));
        for (Point q : p.path->points()) add(q);
    }
    // Meshes and batches are immutable: their ids stand for their contents.
    void add(const MeshPrimitive& m) { add(m.mesh ? m.mesh->id() : 0), add(m.transform), add(m.opacity); }
    void add(const ParticlesPrimitive& p) {
        // Elapsed time is included, so a running batch hashes differently as it advances.
        add(p.batch ? p.batch->id() : 0), add(p.transform), add(p.elapsed), add(p.opacity), add(p.light_theme);
    }
    void add(const BackdropBlur& b) {
        add(b.bounds), add(b.radii), add(b.radius), add(static_cast<std::uint64_t>(b.mask.axis)), add(b.mask.full), add(b.mask.none);
    }
};

}  // namespace ui::detail
