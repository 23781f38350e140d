#pragma once
// What painting produces: primitives in paint order, each with the content mask, layer and
// opacity group it was painted under. The renderer draws a Scene; tests inspect it.
#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "ui/color/color.hpp"
#include "ui/geometry/geometry.hpp"

namespace ui {

// A clip region: a box with optional rounded corners (overflow hidden on a rounded box).
struct ContentMask {
    Bounds bounds{{-1e9f, -1e9f}, {2e9f, 2e9f}};
    Corners radii;
    ContentMask intersect(const ContentMask& inner) const;
    friend bool operator==(const ContentMask&, const ContentMask&) = default;
};

struct Quad {
    Bounds bounds;
    Corners radii;
    Fill fill;
    Edges border_widths;
    Hsla border_color;
    float shape = 1;  // corner shape factor, 1 = circular; the renderer may ignore it
};

// A blurred box shadow of the box `bounds`; the shadow box itself is the box moved by
// `offset` and grown by `spread` (which may be negative). Inset shadows fall inside the box.
struct Shadow {
    Bounds bounds;
    Corners radii;
    Hsla color;
    Point offset;
    float blur = 0;
    float spread = 0;
    bool inset = false;
    float shape = 1;
    // The box the shadow's shape occupies before blurring.
    Bounds shadow_bounds() const;
    Corners shadow_radii() const;
};

struct Underline {
    Bounds bounds;  // origin at the line's top left, height = thickness
    Hsla color;
    bool wavy = false;
};

// What an atlas tile holds: a glyph of a font at a size and subpixel offset, or a rasterised
// asset (SVG or image) at a size.
struct AtlasKey {
    enum class Kind : std::uint8_t { Glyph, Svg, Image };
    Kind kind = Kind::Glyph;
    std::uint64_t source = 0;  // font id, or the asset's id
    std::uint32_t glyph = 0;
    float size = 0;  // font size in device pixels, or the raster width
    std::uint8_t subpixel_x = 0, subpixel_y = 0;
    friend bool operator==(const AtlasKey&, const AtlasKey&) = default;
};

// An alpha-only sprite painted in one colour (glyphs, tinted icons). For a glyph, `origin` is
// its pen position on the baseline and `bounds` the line box it sits in; the renderer places the
// rasterised glyph from the origin.
struct MonochromeSprite {
    Bounds bounds;
    AtlasKey key;
    Hsla color;
    Transform2D transform;
    Point origin;
};

// A sprite in its own colours (images, colour glyphs).
struct PolychromeSprite {
    Bounds bounds;
    AtlasKey key;
    Point origin;
    Corners radii;
    bool grayscale = false;
    float opacity = 1;
};

// A path of move/line/cubic/close commands, filled (even-odd) or stroked (butt caps, miter
// joins with limit 4).
class Path {
public:
    enum class Verb : std::uint8_t { Move, Line, Cubic, Close };
    static constexpr float kTolerance = 0.1f;
    static constexpr float kMiterLimit = 4.0f;

    Path& move_to(Point p);
    Path& line_to(Point p);
    Path& cubic_to(Point c1, Point c2, Point p);
    Path& close();

    const std::vector<Verb>& verbs() const { return verbs_; }
    const std::vector<Point>& points() const { return points_; }
    bool empty() const { return verbs_.empty(); }
    // The path as polylines, curves cut so no chord strays more than `tolerance` from the curve.
    struct Polyline {
        std::vector<Point> points;
        bool closed = false;
    };
    std::vector<Polyline> flatten(float tolerance = kTolerance) const;
    Bounds bounds() const;

private:
    std::vector<Verb> verbs_;
    std::vector<Point> points_;
};

struct PathPrimitive {
    std::shared_ptr<const Path> path;
    Hsla color;
    bool stroke = false;
    float stroke_width = 1;
    Transform2D transform;
};

// A finished triangle mesh: immutable, shared and reused across frames; `id` lets a renderer
// keep it uploaded. A `kept` mesh is drawn once into a picture the renderer keeps and laid back
// as one textured quad: for a large still mesh with many overlapping triangles, such as a
// backdrop that moving things are redrawn over in part every frame.
class Mesh {
public:
    using Color = std::array<float, 4>;  // premultiplied r, g, b, a
    static base::Result<std::shared_ptr<const Mesh>> create(std::vector<Point> positions, std::vector<Color> colors,
                                                            std::vector<std::uint32_t> indices, bool kept = false);
    std::uint64_t id() const { return id_; }
    bool kept() const { return kept_; }
    const std::vector<Point>& positions() const { return positions_; }
    const std::vector<Color>& colors() const { return colors_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }

private:
    Mesh() = default;
    std::uint64_t id_ = 0;
    bool kept_ = false;
    std::vector<Point> positions_;
    std::vector<Color> colors_;
    std::vector<std::uint32_t> indices_;
};

struct MeshPrimitive {
    std::shared_ptr<const Mesh> mesh;
    Transform2D transform;
    float opacity = 1;
};

// One particle of a burst. Colour channels are premultiplied.
struct Particle {
    float x = 0, y = 0, vx = 0, vy = 0;
    float delay = 0, life = 0, trail = 0, width = 0;
    float red = 0, green = 0, blue = 0, alpha = 0;
    float drag = 0, halo = 0;
    float reserved0 = 0, reserved1 = 0;
};

// Where a particle is drawn at one moment: a streak from tail to head.
struct ParticleSegment {
    Point tail, head;
    float width = 0;
    Rgba color;  // straight alpha, the fades and opacity applied
};

class ParticleBatch {
public:
    static std::shared_ptr<const ParticleBatch> create(std::vector<Particle> particles);
    std::uint64_t id() const { return id_; }
    const std::vector<Particle>& particles() const { return particles_; }
    // The largest delay + life, at least 0.
    float lifetime() const { return lifetime_; }
    Bounds bounds() const { return bounds_; }
    // The segments drawn `elapsed` seconds after the burst's start, in particle order.
    std::vector<ParticleSegment> segments(float elapsed, float opacity) const;

private:
    ParticleBatch() = default;
    std::uint64_t id_ = 0;
    std::vector<Particle> particles_;
    float lifetime_ = 0;
    Bounds bounds_;
};

struct ParticlesPrimitive {
    std::shared_ptr<const ParticleBatch> batch;
    Transform2D transform;
    float elapsed = 0;
    float opacity = 1;
    bool light_theme = false;
};

// A linear mask along one axis: full strength at `full` and none at `none`, both fractions of the
// region's extent from its top (or left).
struct BlurMask {
    enum class Axis : std::uint8_t { None, Vertical, Horizontal };
    Axis axis = Axis::None;
    float full = 0, none = 1;
    friend bool operator==(const BlurMask&, const BlurMask&) = default;
};

// Blurs what lies painted beneath `bounds`.
struct BackdropBlur {
    Bounds bounds;
    Corners radii;
    float radius = 0;
    BlurMask mask;
};

using PrimitiveData = std::variant<Quad, Shadow, Underline, MonochromeSprite, PolychromeSprite, PathPrimitive,
                                   MeshPrimitive, ParticlesPrimitive, BackdropBlur>;

// An opacity group: its members are composited together and then faded by `opacity`.
struct OpacityGroup {
    std::uint32_t parent = 0;  // 0 = none; groups are numbered from 1
    float opacity = 1;
};

struct Primitive {
    PrimitiveData data;
    ContentMask mask;
    std::uint32_t layer = 0;
    std::uint32_t group = 0;  // innermost opacity group, 0 = none
    float opacity = 1;        // product of the enclosing groups' opacities
};

class Scene {
public:
    void clear();

    // Every primitive painted from here on is clipped to this mask intersected with the current one.
    void push_mask(const ContentMask& mask);
    void pop_mask();
    const ContentMask& mask() const { return masks_.back(); }

    void push_opacity(float opacity);
    void pop_opacity();

    // A later layer paints above everything of earlier ones, whenever it was painted.
    void push_layer(std::uint32_t layer);
    void pop_layer();

    // Adds a primitive unless it is fully clipped or invisible.
    void insert(PrimitiveData data);

    // Puts the primitives in paint order (by layer, then in the order painted).
    void finish();

    const std::vector<Primitive>& primitives() const { return primitives_; }
    const std::vector<OpacityGroup>& groups() const { return groups_; }
    std::size_t size() const { return primitives_.size(); }

    template <class T>
    std::vector<const T*> all() const {
        std::vector<const T*> out;
        for (const auto& p : primitives_)
            if (auto* v = std::get_if<T>(&p.data)) out.push_back(v);
        return out;
    }
    template <class T>
    std::size_t count() const {
        std::size_t n = 0;
        for (const auto& p : primitives_) n += std::holds_alternative<T>(p.data);
        return n;
    }

private:
    std::vector<Primitive> primitives_;
    std::vector<OpacityGroup> groups_;
    std::vector<ContentMask> masks_{ContentMask{}};
    std::vector<std::uint32_t> group_stack_{0};
    std::vector<float> opacity_stack_{1.0f};
    std::vector<std::uint32_t> layers_{0};
};

}  // namespace ui
