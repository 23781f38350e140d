#include "ui/render/renderer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>

#include "ui/render/coverage.hpp"
#include "ui/render/flat_map.hpp"
#include "ui/render/shaders.hpp"

namespace ui {
namespace {

using Vec4 = std::array<float, 4>;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

Vec4 premultiplied(Hsla c, float opacity) {
    const Rgba r = c.to_rgba();
    const float a = clamp01(r.a * opacity);
    return {clamp01(r.r) * a, clamp01(r.g) * a, clamp01(r.b) * a, a};
}

Vec4 ltwh(const Bounds& b) { return {b.origin.x, b.origin.y, b.size.width, b.size.height}; }
Vec4 ltrb(const Bounds& b) { return {b.left(), b.top(), b.right(), b.bottom()}; }
Vec4 radii_of(const Corners& c) { return {c.top_left, c.top_right, c.bottom_right, c.bottom_left}; }

struct QuadInstance {
    Vec4 bounds, radii, border, border_color, fill, c0, c1, c2, c3, stops, mask_bounds, mask_radii;
};
enum class QuadVariant : std::uint8_t { Full, SolidBorder, Solid, Plain };

bool whole(float v) { return std::floor(v) == v; }
bool all_zero(const Vec4& v) { return v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0; }

// The variant of the quad shader that draws a quad with the least work. Device edges are worked
// out as the vertex shader does, so "on whole pixels" holds there too.
QuadVariant variant_of(const QuadInstance& q, float scale) {
    const int kind = static_cast<int>(q.fill[0] + 0.5f);
    if (kind > 1) return QuadVariant::Full;
    if (!all_zero(q.border)) return QuadVariant::SolidBorder;
    const float l = q.bounds[0] * scale, t = q.bounds[1] * scale;
    const float r = (q.bounds[0] + q.bounds[2]) * scale, b = (q.bounds[1] + q.bounds[3]) * scale;
    const Vec4& m = q.mask_bounds;
    const bool square = all_zero(q.radii) && all_zero(q.mask_radii);
    const bool on_pixels = whole(l) && whole(t) && whole(r) && whole(b) && whole(m[0] * scale) && whole(m[1] * scale) &&
                           whole(m[2] * scale) && whole(m[3] * scale);
    // Far out the coverage's sums lose the half pixel it needs; a mask without bounds (edges at
    // a billion) is far from every pixel either way.
    const bool unbounded = m[0] < -1e8f && m[1] < -1e8f && m[2] > 1e8f && m[3] > 1e8f;
    const bool near = std::max({std::abs(l), std::abs(t), std::abs(r), std::abs(b)}) < 1e6f &&
                      (unbounded || std::max({std::abs(m[0]), std::abs(m[1]), std::abs(m[2]), std::abs(m[3])}) * scale < 1e6f);
    return square && on_pixels && near ? QuadVariant::Plain : QuadVariant::Solid;
}
struct ShadowInstance {
    Vec4 shape, radii, color, params, box, box_radii, mask_bounds, mask_radii;
    Vec4 rows{};  // the piece of rows drawn (0 all; 1 above the band, 2 the band, 3 below) and the band's rows
};
enum class ShadowVariant : std::uint8_t { Full, Sharp, Square, Band };

// The rows of a rounded, blurred shadow where its cheaper band formula holds, in device pixels
// as the vertex shader works them out: rows whose pixel centres lie farther than the corner
// radius and three sigmas from the shape's top and bottom edges, so that none of the vertical
// samples reaches a corner. Empty when the band would be too thin to be worth a draw.
std::optional<std::pair<float, float>> band_rows(const ShadowInstance& in, float scale) {
    const float l = in.shape[0] * scale, t = in.shape[1] * scale;
    const float r = (in.shape[0] + in.shape[2]) * scale, b = (in.shape[1] + in.shape[3]) * scale;
    const float hx = std::max(r - l, 0.0f) * 0.5f, hy = std::max(b - t, 0.0f) * 0.5f;
    const float sigma = in.params[0] * scale;
    // Every corner rounded: a square corner takes the closed form, not the samples.
    const float least = std::min({in.radii[0], in.radii[1], in.radii[2], in.radii[3]}) * scale;
    const float most = std::max({in.radii[0], in.radii[1], in.radii[2], in.radii[3]}) * scale;
    if (!(least > 0) || !(hx > 0) || !(sigma >= 0.06f)) return std::nullopt;
    // A quarter pixel to spare, against the rounding of the GPU's sums.
    const float reach = hy - std::min(most, std::min(hx, hy)) - 3 * sigma - 0.25f, centre = (t + b) * 0.5f;
    if (!(reach > 0)) return std::nullopt;
    float y1 = std::ceil(centre - reach), y2 = std::floor(centre + reach);
    if (in.params[1] > 0.5f) {  // inset: the box is the area drawn
        y1 = std::max(y1, std::ceil(in.box[1] * scale));
        y2 = std::min(y2, std::floor((in.box[1] + in.box[3]) * scale));
    }
    if (y2 - y1 < 8 || std::max(std::abs(y1), std::abs(y2)) > 1e6f) return std::nullopt;
    return std::pair{y1, y2};
}
struct UnderlineInstance {
    Vec4 bounds, color, params, mask_bounds, mask_radii;
};
struct SpriteInstance {
    Vec4 bounds, uv, color, xform, xlate, radii, mask_bounds, mask_radii;
};

enum class Kind : std::uint8_t { Quads, Shadows, Underlines, Mono, Poly, Mesh, Particles, Blur, CachedShadow, GroupBegin, GroupEnd };

struct Command {
    Kind kind;
    std::uint32_t first = 0, count = 0;
    std::uint32_t page = 0;
};

struct MeshItem {
    const std::shared_ptr<const Mesh>* mesh;  // the scene's, alive while the frame is drawn
    Transform2D transform;
    float opacity;
    Vec4 mask_bounds, mask_radii;
};
struct ParticleItem {
    const std::shared_ptr<const ParticleBatch>* batch;
    Transform2D transform;
    float elapsed, opacity;
    bool light;
    Vec4 mask_bounds, mask_radii;
};
struct BlurItem {
    BackdropBlur blur;
    Vec4 mask_bounds, mask_radii;
};
// What a blurred shadow's coverage depends on, in device pixels: the shape's size, corners and
// blur, and where its corner falls against the pixel grid of the texture it is worked out into.
struct ShadowKey {
    float w, h, r0, r1, r2, r3, sigma, fx, fy;
    friend bool operator==(const ShadowKey&, const ShadowKey&) = default;
};

// A box of device pixels, top-left origin, right and bottom exclusive.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    std::int64_t area() const { return empty() ? 0 : std::int64_t(x1 - x0) * (y1 - y0); }
    Box unite(const Box& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    Box intersect(const Box& o) const {
        Box r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
        return r.empty() ? Box{} : r;
    }
    bool intersects(const Box& o) const { return !intersect(o).empty(); }
    bool contains(const Box& o) const { return o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1; }
    friend bool operator==(const Box&, const Box&) = default;
};

// The device pixels wholly inside a rounded, bordered box, short of its corners and border by a
// pixel more.
Box solid_inside(Bounds b, const Corners& r, const Edges& e, float scale) {
    const float l = b.left() + std::max({r.top_left, r.bottom_left, e.left}), t = b.top() + std::max({r.top_left, r.top_right, e.top});
    const float rt = b.right() - std::max({r.top_right, r.bottom_right, e.right});
    const float bt = b.bottom() - std::max({r.bottom_left, r.bottom_right, e.bottom});
    auto up = [scale](float v) { return static_cast<int>(std::ceil(std::clamp(v * scale, -1e7f, 1e7f))) + 1; };
    auto down = [scale](float v) { return static_cast<int>(std::floor(std::clamp(v * scale, -1e7f, 1e7f))) - 1; };
    return Box{up(l), up(t), down(rt), down(bt)};
}

struct CachedShadowItem {
    ShadowKey key;
    Vec4 area;          // device quad the shadow covers
    int x0, y0, w, h;   // the texture's device pixels
    Vec4 color, mask_bounds, mask_radii;
    Box hidden;         // device pixels the opaque box painted over it covers wholly
};

struct Tile {
    bool valid = false;
    std::uint16_t page = 0;
    std::uint16_t x = 0, y = 0, w = 0, h = 0;
    std::int16_t left = 0, top = 0;  // the bitmap against a glyph's pen (device pixels, top upward)
    float scale = 1;
};

// A glyph sprite is placed from its pen position when the scene gives one; otherwise its
// bounds are taken as the raster box.
template <class S>
std::optional<Point> pen_of(const S& s) {
    if constexpr (requires { s.origin; }) {
        if (s.key.kind == AtlasKey::Kind::Glyph) return s.origin;
    }
    return std::nullopt;
}

Bounds glyph_box(Point pen, const Tile& t, float scale) {
    const float x = std::floor(pen.x * scale) + t.left * t.scale, y = std::round(pen.y * scale) - t.top * t.scale;
    return {{x / scale, y / scale}, {t.w * t.scale / scale, t.h * t.scale / scale}};
}

// One texture atlas per pixel format, filled by shelves; pages are added as it fills.
class Atlas {
public:
    static constexpr int kSize = 1024;
    static constexpr std::size_t kMaxPages = 16;

    Atlas(GlApi& gl, bool color) : gl_(gl), color_(color) {}
    ~Atlas() {
        for (auto& p : pages_) gl_.DeleteTextures(1, &p.texture);
    }

    // The tile of a key, rasterising it through the source the first time.
    const Tile& get(const AtlasKey& key, SpriteSource* source, std::size_t& added) {
        auto [tile, inserted] = tiles_.try_emplace(key);
        if (!inserted) return *tile;
        if (!source) return *tile;
        auto raster = source->rasterize(key);
        if (!raster || raster->width <= 0 || raster->height <= 0 || raster->width > kSize - 2 || raster->height > kSize - 2)
            return *tile;
        std::vector<std::uint8_t> converted;
        const std::uint8_t* pixels = raster->pixels.data();
        const std::size_t n = static_cast<std::size_t>(raster->width) * raster->height;
        if (raster->pixels.size() < n * (raster->color ? 4 : 1)) return *tile;
        if (color_ && !raster->color) {
            // An alpha tile asked for in colour: white at that coverage.
            converted.resize(n * 4);
            for (std::size_t i = 0; i < n; ++i) std::memset(&converted[i * 4], raster->pixels[i], 4);
            pixels = converted.data();
        } else if (!color_ && raster->color) {
            converted.resize(n);
            for (std::size_t i = 0; i < n; ++i) converted[i] = raster->pixels[i * 4 + 3];
            pixels = converted.data();
        }
        Tile t;
        if (!place(raster->width, raster->height, t)) return *tile;
        gl_.BindTexture(GL_TEXTURE_2D, pages_[t.page].texture);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.TexSubImage2D(GL_TEXTURE_2D, 0, t.x, t.y, t.w, t.h, color_ ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, pixels);
        t.valid = true;
        t.left = static_cast<std::int16_t>(std::clamp(raster->left, -32000, 32000));
        t.top = static_cast<std::int16_t>(std::clamp(raster->top, -32000, 32000));
        t.scale = raster->scale > 0 ? raster->scale : 1;
        *tile = t;
        ++added;
        return *tile;
    }

    // The tile of a coverage mask the renderer made itself (a path's), by its own key; `make`
    // gives its w x h bytes the first time.
    template <class Make>
    const Tile& get_mask(std::uint64_t key, int w, int h, Make make, std::size_t& added) {
        auto [it, inserted] = masks_.try_emplace(key);
        Tile& tile = it->second;
        if (!inserted || w <= 0 || h <= 0 || w > kSize - 2 || h > kSize - 2) return tile;
        Tile t;
        if (!place(w, h, t)) return tile;
        const std::vector<std::uint8_t> pixels = make();
        gl_.BindTexture(GL_TEXTURE_2D, pages_[t.page].texture);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.TexSubImage2D(GL_TEXTURE_2D, 0, t.x, t.y, t.w, t.h, color_ ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, pixels.data());
        t.valid = true;
        tile = t;
        ++added;
        return tile;
    }

    GLuint texture(std::uint16_t page) const { return pages_[page].texture; }

    // After a frame that found every page full, the atlas starts over (tiles are made again
    // as they are met); within a frame tiles never move, since instances point at them.
    // True when it started over.
    bool start_frame() {
        if (!overflowed_) return false;
        clear();
        return true;
    }
    void clear() {
        for (auto& p : pages_) gl_.DeleteTextures(1, &p.texture);
        pages_.clear();
        tiles_ = {};
        masks_.clear();
        overflowed_ = false;
    }
    std::size_t tile_count() const {
        std::size_t n = 0;
        tiles_.for_each([&](const AtlasKey&, const Tile& t) { n += t.valid; });
        for (const auto& [key, t] : masks_) n += t.valid;
        return n;
    }

private:
    struct Shelf {
        int y, height, x;
    };
    struct Page {
        GLuint texture = 0;
        std::vector<Shelf> shelves;
        int bottom = 0;
    };

    bool place(int w, int h, Tile& out) {
        const int pw = w + 1, ph = h + 1;  // one texel apart so filtering never bleeds
        for (std::size_t pi = 0; pi < pages_.size(); ++pi)
            if (place_in(pages_[pi], pw, ph, out)) {
                out.page = static_cast<std::uint16_t>(pi);
                out.w = static_cast<std::uint16_t>(w), out.h = static_cast<std::uint16_t>(h);
                return true;
            }
        if (pages_.size() >= kMaxPages) {
            overflowed_ = true;
            return false;
        }
        Page page;
        gl_.GenTextures(1, &page.texture);
        gl_.BindTexture(GL_TEXTURE_2D, page.texture);
        gl_.TexImage2D(GL_TEXTURE_2D, 0, color_ ? GL_RGBA8 : GL_R8, kSize, kSize, 0, color_ ? GL_RGBA : GL_RED,
                       GL_UNSIGNED_BYTE, nullptr);
        std::vector<std::uint8_t> zero(static_cast<std::size_t>(kSize) * kSize * (color_ ? 4 : 1), 0);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSize, kSize, color_ ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, zero.data());
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        pages_.push_back(std::move(page));
        if (!place_in(pages_.back(), pw, ph, out)) return false;
        out.page = static_cast<std::uint16_t>(pages_.size() - 1);
        out.w = static_cast<std::uint16_t>(w), out.h = static_cast<std::uint16_t>(h);
        return true;
    }

    static bool place_in(Page& page, int w, int h, Tile& out) {
        for (Shelf& s : page.shelves)
            if (h <= s.height && h * 4 >= s.height * 3 && s.x + w <= kSize) {
                out.x = static_cast<std::uint16_t>(s.x), out.y = static_cast<std::uint16_t>(s.y);
                s.x += w;
                return true;
            }
        if (page.bottom + h > kSize || w > kSize) return false;
        page.shelves.push_back({page.bottom, h, w});
        out.x = 0, out.y = static_cast<std::uint16_t>(page.bottom);
        page.bottom += h;
        return true;
    }

    GlApi& gl_;
    bool color_;
    bool overflowed_ = false;
    std::vector<Page> pages_;
    detail::KeyMap<Tile> tiles_;
    std::unordered_map<std::uint64_t, Tile> masks_;
};

struct Program {
    GLuint id = 0;
    GLint viewport = -1, scale = -1;
    std::unordered_map<std::string, GLint> uniforms;
    GLint u(GlApi& gl, const char* name) {
        auto it = uniforms.find(name);
        if (it != uniforms.end()) return it->second;
        GLint loc = gl.GetUniformLocation(id, name);
        uniforms.emplace(name, loc);
        return loc;
    }
};

base::Result<GLuint> compile(GlApi& gl, GLenum type, const char* common, const char* defines, const char* body) {
    GLuint s = gl.CreateShader(type);
    const char* parts[] = {common, defines, body};
    gl.ShaderSource(s, 3, parts, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl.GetShaderInfoLog(s, sizeof log, nullptr, log);
        gl.DeleteShader(s);
        return base::fail("shader does not compile: {}", log);
    }
    return s;
}

base::Result<Program> link(GlApi& gl, const char* vs, const char* fs, const char* defines = "") {
    const auto v = NB_TRY(compile(gl, GL_VERTEX_SHADER, shaders::kVertexCommon, defines, vs));
    auto f = compile(gl, GL_FRAGMENT_SHADER, shaders::kFragmentCommon, defines, fs);
    if (!f) {
        gl.DeleteShader(v);
        return std::unexpected(f.error());
    }
    Program p;
    p.id = gl.CreateProgram();
    gl.AttachShader(p.id, v);
    gl.AttachShader(p.id, *f);
    gl.LinkProgram(p.id);
    gl.DeleteShader(v);
    gl.DeleteShader(*f);
    GLint ok = 0;
    gl.GetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl.GetProgramInfoLog(p.id, sizeof log, nullptr, log);
        gl.DeleteProgram(p.id);
        return base::fail("shader program does not link: {}", log);
    }
    p.viewport = gl.GetUniformLocation(p.id, "u_viewport");
    p.scale = gl.GetUniformLocation(p.id, "u_scale");
    return p;
}

// What a primitive is drawn from, folded into 64 bits: two primitives with the same hash draw
// the same pixels.
struct Hasher {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    void add(std::uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
    }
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
        add(static_cast<std::uint64_t>(k.subpixel_x) << 8 | k.subpixel_y);
    }
    void add(const Fill& f) {
        add(static_cast<std::uint64_t>(f.kind));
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
        add(static_cast<std::uint64_t>(p.path->verbs().size()));
        for (Path::Verb v : p.path->verbs()) add(static_cast<std::uint64_t>(v));
        for (Point q : p.path->points()) add(q);
    }
    // Meshes and batches are immutable: their ids stand for their contents.
    void add(const MeshPrimitive& m) { add(m.mesh ? m.mesh->id() : 0), add(m.transform), add(m.opacity); }
    void add(const ParticlesPrimitive& p) {
        add(p.batch ? p.batch->id() : 0), add(p.transform), add(p.elapsed), add(p.opacity), add(p.light_theme);
    }
    void add(const BackdropBlur& b) {
        add(b.bounds), add(b.radii), add(b.radius), add(static_cast<std::uint64_t>(b.mask.axis)), add(b.mask.full), add(b.mask.none);
    }
};

// The boxes a frame redraws: few, since each is a pass over the frame's draw lists. A box
// joins the one it grows least when that costs little more than drawing both apart.
class Damage {
public:
    static constexpr std::size_t kMaxBoxes = 4;
    static constexpr std::int64_t kJoinSlack = 64 * 64;

    void clear() { boxes_.clear(); }
    const std::vector<Box>& boxes() const { return boxes_; }
    bool empty() const { return boxes_.empty(); }
    std::int64_t area() const {
        std::int64_t a = 0;
        for (const Box& b : boxes_) a += b.area();
        return a;
    }
    Box bounds() const {
        Box u;
        for (const Box& b : boxes_) u = u.unite(b);
        return u;
    }
    bool intersects(const Box& box) const {
        return std::any_of(boxes_.begin(), boxes_.end(), [&](const Box& b) { return b.intersects(box); });
    }
    void add(const Box& box) {
        if (box.empty()) return;
        if (!boxes_.empty() && boxes_.back().contains(box)) return;
        std::size_t best = boxes_.size();
        std::int64_t least = 0;
        for (std::size_t i = 0; i < boxes_.size(); ++i) {
            const std::int64_t growth = boxes_[i].unite(box).area() - boxes_[i].area() - box.area();
            if (best == boxes_.size() || growth < least) best = i, least = growth;
        }
        if (best < boxes_.size() && (least <= kJoinSlack || boxes_.size() >= kMaxBoxes)) {
            boxes_[best] = boxes_[best].unite(box);
            settle(best);
        } else {
            boxes_.push_back(box);
        }
    }
    void collapse() {
        const Box u = bounds();
        boxes_.clear();
        if (!u.empty()) boxes_.push_back(u);
    }

private:
    // A grown box swallows the ones it now overlaps, so their overlap is not drawn twice.
    void settle(std::size_t i) {
        for (bool again = true; again;) {
            again = false;
            for (std::size_t j = 0; j < boxes_.size(); ++j)
                if (j != i && boxes_[i].intersects(boxes_[j])) {
                    boxes_[i] = boxes_[i].unite(boxes_[j]);
                    boxes_.erase(boxes_.begin() + static_cast<std::ptrdiff_t>(j));
                    if (j < i) --i;
                    again = true;
                    break;
                }
        }
    }
    std::vector<Box> boxes_;
};

constexpr float kHuge = 1e8f;
bool is_unbounded(const Vec4& mask_bounds) {
    return mask_bounds[0] < -kHuge && mask_bounds[1] < -kHuge && mask_bounds[2] > kHuge && mask_bounds[3] > kHuge;
}

}  // namespace

struct Renderer::Impl {
    GlApi gl;
    Options options;
    SpriteSource* source = nullptr;
    std::uint64_t tiles_from = 0;  // the serial of the source the atlases' tiles came from
    RenderStats stats;
    std::uint64_t frame = 0;

    Program quad, shadow, underline, mono, poly, mesh, crisp_mesh, particle, blur, kept_blur, layer, cached_shadow;
    // The quad shader's cheaper variants, by QuadVariant.
    Program quad_solid_border, quad_solid, quad_plain;
    // The shadow shader's, by ShadowVariant.
    Program shadow_sharp, shadow_square, shadow_band;
    GLuint vao_quad = 0, vao_shadow = 0, vao_underline = 0, vao_sprite = 0, vao_empty = 0;
    GLuint vbo_quad = 0, vbo_shadow = 0, vbo_underline = 0, vbo_mono = 0, vbo_poly = 0, vbo_cache_shadow = 0;
    std::unique_ptr<Atlas> mono_atlas, poly_atlas;

    // The frame is drawn into our own framebuffer, kept between frames, then copied to the
    // target. Edges are smoothed by the shaders, so one sample a pixel is enough.
    GLuint fbo = 0, color_rb = 0;
    int fbo_w = 0, fbo_h = 0;
    // Opacity groups drawn apart: one offscreen layer per nesting depth, reused across frames and
    // only as large as the groups drawn into it have needed.
    struct Layer {
        GLuint fbo = 0, texture = 0;
        int w = 0, h = 0;
    };
    std::vector<Layer> layers;
    // A framebuffer being drawn into: a layer holds the window's pixels from (x, y) on, and
    // everything drawn keeps window coordinates, moved onto it by the viewport and the scissor.
    struct Target {
        GLuint fbo = 0;
        int x = 0, y = 0, h = 0;
        Box area;  // a layer's: what it was cleared to and holds
    };
    std::vector<Target> fbo_stack;  // innermost last
    std::vector<float> group_opacity;  // per GroupBegin/GroupEnd command: the group's opacity
    Target current() const { return fbo_stack.empty() ? Target{fbo, 0, 0, height, {}} : fbo_stack.back(); }
    GLuint current_fbo() const { return current().fbo; }
    void bind(const Target& t) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        gl.Viewport(-t.x, t.h + t.y - height, width, height);
    }
    // Backdrop blur scratch: a resolved copy of the region and the half-blurred pass.
    GLuint blur_fbo[2] = {0, 0}, blur_tex[2] = {0, 0};
    int blur_w = 0, blur_h = 0;

    struct GpuMesh {
        GLuint vao = 0, vbo = 0, ibo = 0;
        GLsizei count = 0;
        bool crisp = false;  // indexed corners and colours, drawn without fading any edge
        std::uint64_t last_frame = 0;
        // The mesh or batch uploaded: once it is gone its id can never be drawn again.
        std::weak_ptr<const void> owner;
    };
    std::unordered_map<std::uint64_t, GpuMesh> meshes, batches;

    // Per-frame lists.
    std::vector<Command> commands;
    std::vector<QuadInstance> quads;
    std::vector<QuadVariant> quad_variants;  // per quad: the cheapest program that draws it the same
    std::vector<ShadowInstance> shadows;
    std::vector<ShadowVariant> shadow_variants;  // per shadow piece, as quad_variants
    std::vector<UnderlineInstance> underlines;
    std::vector<SpriteInstance> monos, polys;
    std::vector<MeshItem> mesh_items;
    std::vector<ParticleItem> particle_items;
    std::vector<BlurItem> blur_items;
    std::vector<CachedShadowItem> cached_shadows;
    std::vector<std::uint32_t> item_of;  // for Mesh/Particles/Blur commands: their item index
    // Per entry of the lists above: the device box its primitive covers.
    std::vector<Box> quad_boxes, shadow_boxes, underline_boxes, mono_boxes, poly_boxes, mesh_boxes, particle_boxes,
        blur_boxes, cached_shadow_boxes;
    // Blurred shadow shapes worked out once and kept while they are drawn.
    struct ShadowTexture {
        ShadowKey key;
        GLuint texture = 0, fbo = 0;
        int w = 0, h = 0;
        std::uint64_t last_frame = 0;
    };
    std::unordered_map<std::uint64_t, std::vector<ShadowTexture>> shadow_textures;
    std::int64_t shadow_texels = 0;
    static constexpr std::int64_t kShadowTexels = 8 << 20;
    static std::uint64_t hash_key(const ShadowKey& k) {
        Hasher h;
        for (float v : {k.w, k.h, k.r0, k.r1, k.r2, k.r3, k.sigma, k.fx, k.fy}) h.add(v);
        return h.h;
    }
    ShadowTexture* find_shadow(const ShadowKey& k) {
        auto it = shadow_textures.find(hash_key(k));
        if (it == shadow_textures.end()) return nullptr;
        for (ShadowTexture& t : it->second)
            if (t.key == k) return &t;
        return nullptr;
    }
    void drop_shadows(std::uint64_t older_than) {
        for (auto it = shadow_textures.begin(); it != shadow_textures.end();) {
            auto& v = it->second;
            for (std::size_t i = 0; i < v.size();) {
                if (v[i].last_frame < older_than) {
                    release(v[i]);
                    v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
            it = v.empty() ? shadow_textures.erase(it) : std::next(it);
        }
    }
    void release(ShadowTexture& t) {
        gl.DeleteFramebuffers(1, &t.fbo);
        gl.DeleteTextures(1, &t.texture);
        shadow_texels -= std::int64_t(t.w) * t.h;
    }
    // Works out the coverage of every cached shadow the frame draws that is not kept yet.
    void prepare_shadows() {
        bool bound = false;
        for (const CachedShadowItem& item : cached_shadows) {
            if (ShadowTexture* t = find_shadow(item.key)) {
                t->last_frame = frame;
                continue;
            }
            // Past the budget the shapes not drawn this frame go first, then all older ones.
            if (shadow_texels + std::int64_t(item.w) * item.h > kShadowTexels) drop_shadows(frame);
            ShadowTexture t;
            t.key = item.key, t.w = item.w, t.h = item.h, t.last_frame = frame;
            gl.GenTextures(1, &t.texture);
            gl.BindTexture(GL_TEXTURE_2D, t.texture);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R16F, t.w, t.h, 0, GL_RED, GL_FLOAT, nullptr);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl.GenFramebuffers(1, &t.fbo);
            gl.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
            if (!bound) {
                gl.Disable(GL_SCISSOR_TEST);
                gl.Disable(GL_BLEND);
                bound = true;
            }
            gl.Viewport(0, 0, t.w, t.h);
            gl.ClearColor(0, 0, 0, 0);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            // The shadow shader in device units (scale 1), the shape moved onto the texture.
            const ShadowKey& k = item.key;
            ShadowInstance in{};
            in.shape = {k.fx, k.fy, k.w, k.h};
            in.radii = {k.r0, k.r1, k.r2, k.r3};
            in.color = {1, 1, 1, 1};
            in.params = {k.sigma, 0, 0, 0};
            in.mask_bounds = {-1e9f, -1e9f, 1e9f, 1e9f};
            gl.UseProgram(shadow.id);
            gl.Uniform2f(shadow.viewport, static_cast<float>(t.w), static_cast<float>(t.h));
            gl.Uniform1f(shadow.scale, 1.0f);
            gl.BindBuffer(GL_ARRAY_BUFFER, vbo_cache_shadow);
            gl.BufferData(GL_ARRAY_BUFFER, sizeof in, &in, GL_STREAM_DRAW);
            point_instances(vao_shadow, vbo_cache_shadow, sizeof(ShadowInstance), 9, 0);
            gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 1);
            shadow_texels += std::int64_t(t.w) * t.h;
            shadow_textures[hash_key(k)].push_back(t);
            ++stats.shadow_shapes;
        }
        if (bound) {
            gl.Enable(GL_BLEND);
            gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            gl.Viewport(0, 0, width, height);
        }
    }
    void draw_cached_shadow(const CachedShadowItem& item) {
        const ShadowTexture* t = find_shadow(item.key);
        if (!t) return;
        if (item.hidden.empty()) {
            scissor_to(item.mask_bounds);
            draw_cached_shadow_quad(item, *t);
            return;
        }
        // Only the ring round what the box will cover: up to four bands.
        const Box area{item.x0, item.y0, item.x0 + item.w, item.y0 + item.h};
        const Box& in = item.hidden;
        const Box limit = area.intersect(scissor_limit(item.mask_bounds));
        for (const Box& band : {Box{area.x0, area.y0, area.x1, in.y0}, Box{area.x0, in.y1, area.x1, area.y1},
                                Box{area.x0, in.y0, in.x0, in.y1}, Box{in.x1, in.y0, area.x1, in.y1}}) {
            const Box part = band.intersect(limit);
            if (part.empty()) continue;
            scissor_box(part);
            draw_cached_shadow_quad(item, *t);
        }
    }
    void draw_cached_shadow_quad(const CachedShadowItem& item, const ShadowTexture& t) {
        use(cached_shadow);
        gl.Uniform4f(cached_shadow.u(gl, "u_area"), item.area[0], item.area[1], item.area[2], item.area[3]);
        gl.Uniform2f(cached_shadow.u(gl, "u_origin"), static_cast<float>(item.x0), static_cast<float>(item.y0));
        gl.Uniform4f(cached_shadow.u(gl, "u_color"), item.color[0], item.color[1], item.color[2], item.color[3]);
        set_mask(cached_shadow, item.mask_bounds, item.mask_radii);
        gl.Uniform1i(cached_shadow.u(gl, "u_coverage"), 0);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, t.texture);
        gl.BindVertexArray(vao_empty);
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++stats.draw_calls;
    }
    // One pass's share of the lists: the entries whose boxes meet the pass's box, in order.
    struct PassLists {
        std::vector<Command> commands;
        std::vector<QuadInstance> quads;
        std::vector<QuadVariant> quad_variants;
        std::vector<ShadowInstance> shadows;
        std::vector<ShadowVariant> shadow_variants;
        std::vector<UnderlineInstance> underlines;
        std::vector<SpriteInstance> monos, polys;
    } pass;
    void swap_pass() {
        std::swap(commands, pass.commands), std::swap(quads, pass.quads), std::swap(quad_variants, pass.quad_variants);
        std::swap(shadows, pass.shadows), std::swap(shadow_variants, pass.shadow_variants);
        std::swap(underlines, pass.underlines), std::swap(monos, pass.monos), std::swap(polys, pass.polys);
    }
    // Software GL sets up every triangle sent, scissored away or not: a pass over a small box
    // sends only what meets it.
    void cull_to(const Box& box) {
        PassLists& o = pass;
        o.commands.clear(), o.quads.clear(), o.quad_variants.clear(), o.shadows.clear(), o.shadow_variants.clear();
        o.underlines.clear(), o.monos.clear(), o.polys.clear();
        auto put = [&](Kind kind, std::size_t index, std::uint32_t page) {
            const auto i = static_cast<std::uint32_t>(index);
            if (!o.commands.empty()) {
                Command& last = o.commands.back();
                if (last.kind == kind && last.page == page && kind <= Kind::Poly && last.first + last.count == i) {
                    ++last.count;
                    return;
                }
            }
            o.commands.push_back({kind, i, 1, page});
        };
        for (const Command& c : commands) {
            if (c.kind == Kind::GroupBegin || c.kind == Kind::GroupEnd) {
                o.commands.push_back(c);
                continue;
            }
            for (std::uint32_t i = c.first; i < c.first + c.count; ++i) {
                switch (c.kind) {
                    case Kind::Quads:
                        if (!quad_boxes[i].intersects(box)) break;
                        put(c.kind, o.quads.size(), c.page);
                        o.quads.push_back(quads[i]), o.quad_variants.push_back(quad_variants[i]);
                        break;
                    case Kind::Shadows:
                        if (!shadow_boxes[i].intersects(box)) break;
                        put(c.kind, o.shadows.size(), c.page);
                        o.shadows.push_back(shadows[i]), o.shadow_variants.push_back(shadow_variants[i]);
                        break;
                    case Kind::Underlines:
                        if (!underline_boxes[i].intersects(box)) break;
                        put(c.kind, o.underlines.size(), c.page);
                        o.underlines.push_back(underlines[i]);
                        break;
                    case Kind::Mono:
                        if (!mono_boxes[i].intersects(box)) break;
                        put(c.kind, o.monos.size(), c.page);
                        o.monos.push_back(monos[i]);
                        break;
                    case Kind::Poly:
                        if (!poly_boxes[i].intersects(box)) break;
                        put(c.kind, o.polys.size(), c.page);
                        o.polys.push_back(polys[i]);
                        break;
                    case Kind::Mesh:
                        if (mesh_boxes[i].intersects(box)) o.commands.push_back({c.kind, i, 1, 0});
                        break;
                    case Kind::Particles:
                        if (particle_boxes[i].intersects(box)) o.commands.push_back({c.kind, i, 1, 0});
                        break;
                    case Kind::Blur:
                        if (blur_boxes[i].intersects(box)) o.commands.push_back({c.kind, i, 1, 0});
                        break;
                    case Kind::CachedShadow:
                        if (cached_shadow_boxes[i].intersects(box)) o.commands.push_back({c.kind, i, 1, 0});
                        break;
                    case Kind::GroupBegin:
                    case Kind::GroupEnd:
                        break;
                }
            }
        }
    }

    int width = 0, height = 0;
    float scale = 1;

    // ---- damage ---------------------------------------------------------------------------
    // Each drawn primitive in paint order: what it is drawn from and the device box it covers.
    struct Drawn {
        std::uint64_t hash;
        Box box;
    };
    std::vector<Drawn> drawn, last_drawn;
    std::vector<std::uint64_t> prim_hash;  // per primitive of the scene: its own data
    std::vector<std::uint32_t> drawn_prim;  // per drawn entry: its primitive
    // Per backdrop blur item: the pixels it reads (empty when it draws nothing).
    std::vector<Box> blur_reach;
    // Per drawn entry: its blur item + 1, or 0 when it is no blur; the last frame's the same.
    std::vector<std::uint32_t> drawn_blur, last_drawn_blur;
    std::vector<std::uint32_t> partner;  // per drawn entry: the last frame's entry it pairs with, or n
    // A blur's result is kept between frames (the blurred pixels before its strength mask) and
    // drawn again as it is while nothing beneath it within its reach changed: a change drawn
    // over it no longer sends it back through the blur.
    struct KeptBlur {
        GLuint texture = 0, fbo = 0;
        int tex_w = 0, tex_h = 0;  // the texture's size
        Box box;                   // the device pixels it holds; empty when it holds nothing
    };
    std::vector<KeptBlur> kept_blurs, last_kept_blurs, spare_blurs;
    // The frame's blurs take what they draw from: the last frame's kept results, and spare
    // textures for the rest.
    void take_kept_blurs() {
        std::swap(last_kept_blurs, kept_blurs);
        kept_blurs.assign(blur_items.size(), {});
        for (std::size_t b = 0; b < blur_items.size() && b < blur_from_last.size(); ++b) {
            const std::int32_t from = blur_from_last[b];
            if (from < 0 || static_cast<std::size_t>(from) >= last_kept_blurs.size()) continue;
            kept_blurs[b] = std::exchange(last_kept_blurs[static_cast<std::size_t>(from)], KeptBlur{});
        }
        for (KeptBlur& k : last_kept_blurs)
            if (k.texture) k.box = {}, spare_blurs.push_back(k);
        last_kept_blurs.clear();
        while (spare_blurs.size() > 4) release(spare_blurs.back()), spare_blurs.pop_back();
    }
    void release(KeptBlur& k) {
        if (k.fbo) gl.DeleteFramebuffers(1, &k.fbo);
        if (k.texture) gl.DeleteTextures(1, &k.texture);
        k = {};
    }
    // A texture of at least w by h for a blur worked out again.
    void ready(KeptBlur& k, int w, int h) {
        if (!k.texture && !spare_blurs.empty()) k = spare_blurs.back(), spare_blurs.pop_back();
        if (!k.texture) {
            gl.GenTextures(1, &k.texture);
            gl.GenFramebuffers(1, &k.fbo);
        }
        if (k.tex_w < w || k.tex_h < h) {
            k.tex_w = std::max(w, k.tex_w), k.tex_h = std::max(h, k.tex_h);
            gl.BindTexture(GL_TEXTURE_2D, k.texture);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, k.tex_w, k.tex_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl.BindFramebuffer(GL_FRAMEBUFFER, k.fbo);
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, k.texture, 0);
        }
    }
    std::vector<std::int32_t> blur_from_last;  // per blur item: the last frame's kept blur it draws from, or -1
    Box cur_box, cur_mask;                  // the primitive being built: what it covers, its clip
    // What the kept frame was drawn for; anything else means a full redraw.
    bool kept = false;
    int kept_w = 0, kept_h = 0;
    float kept_scale = 0;
    Rgba kept_clear{};
    bool atlas_reset = false;
    Damage damage;
    // The box the pass being submitted is limited to (none in a full redraw).
    std::optional<Box> clip;
    // Pairing this frame's entries with the last one's: the last frame's, sorted by hash.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> by_hash;
    std::vector<std::uint32_t> cursor;
    std::vector<char> matched;

    ~Impl() {
        for (auto* m : {&meshes, &batches})
            for (auto& [id, g] : *m) release(g);
        GLuint vaos[] = {vao_quad, vao_shadow, vao_underline, vao_sprite, vao_empty};
        gl.DeleteVertexArrays(5, vaos);
        GLuint vbos[] = {vbo_quad, vbo_shadow, vbo_underline, vbo_mono, vbo_poly};
        gl.DeleteBuffers(5, vbos);
        for (BigMask& bm : big_masks) release(bm);
        for (auto& [key, v] : shadow_textures)
            for (ShadowTexture& t : v) release(t);
        if (vbo_cache_shadow) gl.DeleteBuffers(1, &vbo_cache_shadow);
        for (Program* p : {&quad, &shadow, &underline, &mono, &poly, &mesh, &crisp_mesh, &particle, &blur, &kept_blur, &layer, &cached_shadow,
                           &quad_solid_border, &quad_solid, &quad_plain, &shadow_sharp, &shadow_square, &shadow_band})
            gl.DeleteProgram(p->id);
        for (Layer& l : layers) release(l);
        if (fbo) gl.DeleteFramebuffers(1, &fbo);
        if (color_rb) gl.DeleteRenderbuffers(1, &color_rb);
        gl.DeleteFramebuffers(2, blur_fbo);
        gl.DeleteTextures(2, blur_tex);
        for (auto* v : {&kept_blurs, &last_kept_blurs, &spare_blurs})
            for (KeptBlur& k : *v) release(k);
        mono_atlas.reset();
        poly_atlas.reset();
    }

    void release(Layer& l) {
        gl.DeleteFramebuffers(1, &l.fbo);
        gl.DeleteTextures(1, &l.texture);
    }

    // Grows in steps of 128 pixels, never past the window.
    Layer& layer_at(std::size_t depth, int need_w, int need_h) {
        if (layers.size() <= depth) layers.resize(depth + 1);
        Layer& l = layers[depth];
        if (l.fbo && l.w >= need_w && l.h >= need_h && l.w <= width && l.h <= height) return l;
        if (!l.fbo) {
            gl.GenFramebuffers(1, &l.fbo);
            gl.GenTextures(1, &l.texture);
        }
        auto step = [](int v, int most) { return std::min(std::max((v + 127) / 128 * 128, 128), std::max(most, 1)); };
        const int w = step(std::max(need_w, l.w <= width ? l.w : 0), width), h = step(std::max(need_h, l.h <= height ? l.h : 0), height);
        gl.BindTexture(GL_TEXTURE_2D, l.texture);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.BindFramebuffer(GL_FRAMEBUFFER, l.fbo);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, l.texture, 0);
        l.w = w, l.h = h;
        return l;
    }

    // A layer is cleared, drawn and composited only within its run's box (and the pass's).
    std::vector<std::optional<Box>> clip_stack;
    std::vector<Box> group_boxes;
    std::vector<char> group_skipped;
    void begin_group(const Box& run) {
        clip_stack.push_back(clip);
        group_boxes.push_back(run);
        if (clip) clip = clip->intersect(Box{run.x0 - 2, run.y0 - 2, run.x1 + 2, run.y1 + 2});
        // What the layer holds: the run within the pass and the window.
        const Box area = (clip ? *clip : Box{run.x0 - 2, run.y0 - 2, run.x1 + 2, run.y1 + 2}).intersect(Box{0, 0, width, height});
        // A group wholly outside the pass draws nothing: no layer is touched.
        group_skipped.push_back(area.empty());
        if (group_skipped.back()) {
            fbo_stack.push_back(current());
            return;
        }
        Layer& l = layer_at(fbo_stack.size(), area.x1 - area.x0, area.y1 - area.y0);
        fbo_stack.push_back(Target{l.fbo, area.x0, area.y0, l.h, area});
        bind(fbo_stack.back());
        scissor_box(area);
        gl.ClearColor(0, 0, 0, 0);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    }

    void end_group(float opacity) {
        if (fbo_stack.empty()) return;
        const bool skipped = !group_skipped.empty() && group_skipped.back();
        if (!group_skipped.empty()) group_skipped.pop_back();
        if (skipped) {
            fbo_stack.pop_back();
            if (!group_boxes.empty()) group_boxes.pop_back();
            if (!clip_stack.empty()) clip = clip_stack.back(), clip_stack.pop_back();
            return;
        }
        Layer& l = layers[fbo_stack.size() - 1];
        const Target drawn = fbo_stack.back();
        fbo_stack.pop_back();
        const Box area = drawn.area;
        // Composited within what was cleared.
        const Box run = group_boxes.empty() ? Box{} : group_boxes.back();
        if (!group_boxes.empty()) group_boxes.pop_back();
        bind(current());
        if (clip) scissor_box(clip->intersect(Box{run.x0 - 1, run.y0 - 1, run.x1 + 1, run.y1 + 1}));
        else scissor_clip();
        use(layer);
        gl.Uniform4f(layer.u(gl, "u_area"), static_cast<float>(area.x0), static_cast<float>(area.y0), static_cast<float>(area.x1),
                     static_cast<float>(area.y1));
        gl.Uniform4f(layer.u(gl, "u_source_area"), static_cast<float>(drawn.x), static_cast<float>(drawn.y), static_cast<float>(l.w),
                     static_cast<float>(l.h));
        gl.Uniform1f(layer.u(gl, "u_opacity"), opacity);
        gl.Uniform1i(layer.u(gl, "u_source"), 0);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, l.texture);
        gl.BindVertexArray(vao_empty);
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++stats.draw_calls;
        if (!clip_stack.empty()) clip = clip_stack.back(), clip_stack.pop_back();
    }

    void release(GpuMesh& g) {
        gl.DeleteVertexArrays(1, &g.vao);
        gl.DeleteBuffers(1, &g.vbo);
        if (g.ibo) gl.DeleteBuffers(1, &g.ibo);
    }

    base::Result<void> init() {
        struct P {
            Program* p;
            const char *vs, *fs;
        };
        for (P e : {P{&quad, shaders::kQuadVertex, shaders::kQuadFragment},
                    P{&shadow, shaders::kShadowVertex, shaders::kShadowFragment},
                    P{&underline, shaders::kUnderlineVertex, shaders::kUnderlineFragment},
                    P{&mono, shaders::kSpriteVertex, shaders::kMonoFragment},
                    P{&poly, shaders::kSpriteVertex, shaders::kPolyFragment},
                    P{&mesh, shaders::kMeshVertex, shaders::kMeshFragment},
                    P{&crisp_mesh, shaders::kCrispMeshVertex, shaders::kCrispMeshFragment},
                    P{&particle, shaders::kParticleVertex, shaders::kParticleFragment},
                    P{&blur, shaders::kBlurVertex, shaders::kBlurFragment},
                    P{&kept_blur, shaders::kBlurVertex, shaders::kKeptBlurFragment},
                    P{&layer, shaders::kBlurVertex, shaders::kLayerFragment},
                    P{&cached_shadow, shaders::kBlurVertex, shaders::kCachedShadowFragment}}) {
            *e.p = NB_TRY(link(gl, e.vs, e.fs));
        }
        quad_solid_border = NB_TRY(link(gl, shaders::kQuadVertex, shaders::kQuadFragment, "#define QUAD_SOLID\n"));
        quad_solid = NB_TRY(link(gl, shaders::kQuadVertex, shaders::kQuadFragment, "#define QUAD_SOLID\n#define QUAD_NO_BORDER\n"));
        quad_plain = NB_TRY(link(gl, shaders::kQuadVertex, shaders::kQuadFragment, "#define QUAD_PLAIN\n"));
        shadow_sharp = NB_TRY(link(gl, shaders::kShadowVertex, shaders::kShadowFragment, "#define SHADOW_SHARP\n"));
        shadow_square = NB_TRY(link(gl, shaders::kShadowVertex, shaders::kShadowFragment, "#define SHADOW_SQUARE\n"));
        shadow_band = NB_TRY(link(gl, shaders::kShadowVertex, shaders::kShadowFragment, "#define SHADOW_BAND\n"));
        GLuint vaos[5];
        gl.GenVertexArrays(5, vaos);
        vao_quad = vaos[0], vao_shadow = vaos[1], vao_underline = vaos[2], vao_sprite = vaos[3], vao_empty = vaos[4];
        GLuint vbos[5];
        gl.GenBuffers(5, vbos);
        vbo_quad = vbos[0], vbo_shadow = vbos[1], vbo_underline = vbos[2], vbo_mono = vbos[3], vbo_poly = vbos[4];
        for (GLuint vao : {vao_quad, vao_shadow, vao_underline, vao_sprite}) {
            gl.BindVertexArray(vao);
            for (GLuint i = 0; i < 12; ++i) gl.VertexAttribDivisor(i, 1);
        }
        gl.BindVertexArray(0);
        gl.GenBuffers(1, &vbo_cache_shadow);
        mono_atlas = std::make_unique<Atlas>(gl, false);
        poly_atlas = std::make_unique<Atlas>(gl, true);
        if (GLenum e = gl.GetError(); e != GL_NO_ERROR) return base::fail("OpenGL error {:#x} while setting up", e);
        return {};
    }

    base::Result<void> ensure_framebuffer(int w, int h) {
        if (fbo && w == fbo_w && h == fbo_h) return {};
        if (!fbo) {
            gl.GenFramebuffers(1, &fbo);
            gl.GenRenderbuffers(1, &color_rb);
        }
        gl.BindRenderbuffer(GL_RENDERBUFFER, color_rb);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_rb);
        if (GLenum s = gl.CheckFramebufferStatus(GL_FRAMEBUFFER); s != GL_FRAMEBUFFER_COMPLETE)
            return base::fail("frame buffer of {}x{} is incomplete ({:#x})", w, h, s);
        fbo_w = w, fbo_h = h;
        kept = false;
        return {};
    }


    void ensure_blur_targets(int w, int h) {
        if (blur_tex[0] && w <= blur_w && h <= blur_h) return;
        blur_w = std::max(w, blur_w), blur_h = std::max(h, blur_h);
        if (!blur_tex[0]) {
            gl.GenTextures(2, blur_tex);
            gl.GenFramebuffers(2, blur_fbo);
        }
        for (int i = 0; i < 2; ++i) {
            gl.BindTexture(GL_TEXTURE_2D, blur_tex[i]);
            gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, blur_w, blur_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl.BindFramebuffer(GL_FRAMEBUFFER, blur_fbo[i]);
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, blur_tex[i], 0);
        }
    }

    void push(Kind kind, std::uint32_t index, std::uint32_t page = 0) {
        if (!commands.empty()) {
            Command& last = commands.back();
            if (last.kind == kind && last.page == page && kind <= Kind::Poly && last.first + last.count == index) {
                ++last.count;
                return;
            }
        }
        commands.push_back({kind, index, 1, page});
    }

    // ---- building the frame -------------------------------------------------------------

    // Runs of glyphs share a colour, and runs of boxes a fill and a border colour: the last
    // two conversions are kept.
    struct Converted {
        Hsla color{-1, -1, -1, -1};
        float opacity = -1;
        Vec4 premul{};
    };
    Converted recent[2];
    std::uint8_t next_recent = 0;
    Vec4 color_of(Hsla c, float opacity) {
        for (const Converted& r : recent)
            if (r.color == c && r.opacity == opacity) return r.premul;
        Converted& r = recent[next_recent];
        next_recent ^= 1;
        r = {c, opacity, premultiplied(c, opacity)};
        return r.premul;
    }

    // Box edges land on device pixels, as browsers place them, so boxes that touch share an
    // edge without a seam; a box or border thinner than a pixel keeps one pixel.
    float snap(float v) const { return std::round(v * scale) / scale; }
    Bounds snapped(const Bounds& b) const {
        float l = snap(b.left()), t = snap(b.top()), r = snap(b.right()), bo = snap(b.bottom());
        if (r <= l && b.size.width > 0) r = l + 1 / scale;
        if (bo <= t && b.size.height > 0) bo = t + 1 / scale;
        return Bounds::from_ltrb(l, t, r, bo);
    }
    float snap_width(float w) const { return w > 0 ? std::max(1.0f, std::floor(w * scale + 0.001f)) / scale : 0.0f; }

    void add_quad(const Quad& q, const Primitive& p) {
        QuadInstance in;
        const Bounds b = snapped(q.bounds);
        // A box thinner than a pixel is drawn one pixel thick at the coverage it would have.
        const float thin = std::min(1.0f, q.bounds.size.width * scale) * std::min(1.0f, q.bounds.size.height * scale);
        const float saved_op = op;
        op *= std::max(thin, 0.0f);
        in.bounds = ltwh(b);
        in.radii = radii_of(q.radii.clamped_to(b.size));
        in.border = {snap_width(q.border_widths.top), snap_width(q.border_widths.right), snap_width(q.border_widths.bottom),
                     snap_width(q.border_widths.left)};
        in.border_color = color_of(q.border_color, op);
        in.fill = {0, 0, 0, 0};
        in.c0 = in.c1 = in.c2 = in.c3 = {0, 0, 0, 0};
        in.stops = {0, 1, 1, 1};
        const Fill& f = q.fill;
        if (f.kind == Fill::Kind::Solid) {
            in.fill[0] = 1;
            in.c0 = color_of(f.color, op);
        } else if (f.kind == Fill::Kind::Linear && !f.gradient.stops.empty()) {
            const LinearGradient& g = f.gradient;
            const bool oklab = g.space == ColorSpace::Oklab;
            std::array<std::pair<Rgba, float>, 4> stops;
            std::size_t n = std::min<std::size_t>(g.stops.size(), 4);
            if (g.stops.size() > 4) {
                // More stops than the shader takes: four samples of the real gradient.
                const float a = g.stops.front().position, b = g.stops.back().position;
                for (std::size_t i = 0; i < 4; ++i) {
                    const float t = a + (b - a) * static_cast<float>(i) / 3.0f;
                    stops[i] = {g.sample(t), t};
                }
            } else {
                for (std::size_t i = 0; i < n; ++i) stops[i] = {g.stops[i].color.to_rgba(), g.stops[i].position};
            }
            Vec4* cs[4] = {&in.c0, &in.c1, &in.c2, &in.c3};
            for (std::size_t i = 0; i < n; ++i) {
                Rgba c = stops[i].first;
                c.r = clamp01(c.r), c.g = clamp01(c.g), c.b = clamp01(c.b);
                const float a = clamp01(c.a * op);
                if (oklab) {
                    const Oklab o = to_oklab(c);
                    *cs[i] = {o.l * a, o.a * a, o.b * a, a};
                } else {
                    *cs[i] = {c.r * a, c.g * a, c.b * a, a};
                }
                in.stops[i] = stops[i].second;
            }
            in.fill = {oklab ? 3.0f : 2.0f, g.angle, static_cast<float>(n), 0};
        }
        in.mask_bounds = ltrb(p.mask.bounds);
        in.mask_radii = radii_of(p.mask.radii);
        op = saved_op;
        cover(b.left() * scale - 1, b.top() * scale - 1, b.right() * scale + 1, b.bottom() * scale + 1);
        push(Kind::Quads, static_cast<std::uint32_t>(quads.size()));
        quads.push_back(in), quad_boxes.push_back(cur_box);
        quad_variants.push_back(variant_of(in, scale));
    }

    void add_shadow(const Shadow& s, const Primitive& p) {
        ShadowInstance in;
        const Bounds shape = s.shadow_bounds();
        if (!s.inset && shape.is_empty() && !(s.blur > 0)) return;
        in.shape = ltwh(shape);
        in.radii = radii_of(s.shadow_radii());
        in.color = premultiplied(s.color, op);
        in.params = {std::max(s.blur, 0.0f) * 0.5f, s.inset ? 1.0f : 0.0f, 0, 0};
        in.box = ltwh(s.bounds);
        in.box_radii = radii_of(s.radii.clamped_to(s.bounds.size));
        in.mask_bounds = ltrb(p.mask.bounds);
        in.mask_radii = radii_of(p.mask.radii);
        const float sigma = in.params[0] * scale;
        const bool square = all_zero(in.radii);
        if (s.inset)
            cover(s.bounds.left() * scale - 1, s.bounds.top() * scale - 1, s.bounds.right() * scale + 1, s.bounds.bottom() * scale + 1);
        else
            cover(shape.left() * scale - 3 * sigma - 1, shape.top() * scale - 3 * sigma - 1, shape.right() * scale + 3 * sigma + 1,
                  shape.bottom() * scale + 3 * sigma + 1);
        if (sigma < 0.04f || (square && sigma >= 0.06f)) {
            push(Kind::Shadows, static_cast<std::uint32_t>(shadows.size()));
            shadows.push_back(in), shadow_boxes.push_back(cur_box);
            shadow_variants.push_back(sigma < 0.04f ? ShadowVariant::Sharp : ShadowVariant::Square);
            return;
        }
        if (!s.inset && options.cache_shadows) {
            // Rounded and blurred, the costliest: its coverage is worked out once per shape.
            const float l = shape.left() * scale, t = shape.top() * scale, r = shape.right() * scale, b = shape.bottom() * scale;
            const Vec4 area{l - 3 * sigma - 1, t - 3 * sigma - 1, r + 3 * sigma + 1, b + 3 * sigma + 1};
            const float fx0 = std::floor(area[0]), fy0 = std::floor(area[1]);
            const float fx1 = std::ceil(area[2]), fy1 = std::ceil(area[3]);
            if (std::max({std::abs(fx0), std::abs(fy0), std::abs(fx1), std::abs(fy1)}) < 1e6f && fx1 - fx0 <= 4096 && fy1 - fy0 <= 4096) {
                CachedShadowItem item;
                item.key = {r - l, b - t, in.radii[0] * scale, in.radii[1] * scale, in.radii[2] * scale, in.radii[3] * scale, sigma,
                            l - fx0, t - fy0};
                item.area = area;
                item.x0 = static_cast<int>(fx0), item.y0 = static_cast<int>(fy0);
                item.w = static_cast<int>(fx1 - fx0), item.h = static_cast<int>(fy1 - fy0);
                item.color = in.color, item.mask_bounds = in.mask_bounds, item.mask_radii = in.mask_radii;
                item.hidden = hidden_under_box(s, p);
                push(Kind::CachedShadow, static_cast<std::uint32_t>(cached_shadows.size()));
                cached_shadows.push_back(item), cached_shadow_boxes.push_back(cur_box);
                return;
            }
        }
        const auto band = band_rows(in, scale);
        if (!band) {
            push(Kind::Shadows, static_cast<std::uint32_t>(shadows.size()));
            shadows.push_back(in), shadow_boxes.push_back(cur_box);
            shadow_variants.push_back(ShadowVariant::Full);
            return;
        }
        // The pieces share whole rows, so each pixel is drawn by exactly one of them.
        for (float piece : {1.0f, 2.0f, 3.0f}) {
            in.rows = {piece, band->first, band->second, 0};
            push(Kind::Shadows, static_cast<std::uint32_t>(shadows.size()));
            shadows.push_back(in), shadow_boxes.push_back(cur_box);
            shadow_variants.push_back(piece == 2 ? ShadowVariant::Band : ShadowVariant::Full);
        }
    }

    // The device pixels of an outer shadow that its own box, painted next in one opaque colour
    // (only more of the box's outer shadows between), covers wholly, so drawing the shadow there
    // changes nothing: within the box's corners and border and the clip's, a pixel inside.
    Box hidden_under_box(const Shadow& s, const Primitive& p) const {
        if (!(op >= 1)) return {};
        for (std::size_t j = prim_index + 1; j < scene_prims.size(); ++j) {
            const Primitive& q = scene_prims[j];
            if (q.group != p.group || q.opacity != p.opacity || !(q.mask == p.mask)) return {};
            if (const auto* other = std::get_if<Shadow>(&q.data)) {
                if (other->inset || !(other->bounds == s.bounds)) return {};
                continue;
            }
            const auto* box = std::get_if<Quad>(&q.data);
            if (!box || !(box->bounds == s.bounds) || box->fill.kind != Fill::Kind::Solid || !(box->fill.color.a >= 1)) return {};
            Box hidden = solid_inside(box->bounds, box->radii, box->border_widths, scale);
            if (!is_unbounded(ltrb(p.mask.bounds))) hidden = hidden.intersect(solid_inside(p.mask.bounds, p.mask.radii, {}, scale));
            return hidden;
        }
        return {};
    }
    std::span<const Primitive> scene_prims;  // the frame's primitives, and the one being built
    std::size_t prim_index = 0;

    void add_underline(const Underline& u, const Primitive& p) {
        UnderlineInstance in;
        in.bounds = ltwh(u.bounds);
        in.color = premultiplied(u.color, op);
        in.params = {u.wavy ? 1.0f : 0.0f, 0, 0, 0};
        in.mask_bounds = ltrb(p.mask.bounds);
        in.mask_radii = radii_of(p.mask.radii);
        const float thick = std::max(u.bounds.size.height * scale, 1.0f), wave = u.wavy ? 1.5f * thick : 0.0f;
        cover(u.bounds.left() * scale - 1, u.bounds.top() * scale - wave - 1, u.bounds.right() * scale + 1,
              u.bounds.bottom() * scale + wave + 1);
        push(Kind::Underlines, static_cast<std::uint32_t>(underlines.size()));
        underlines.push_back(in), underline_boxes.push_back(cur_box);
    }

    static Vec4 uv_of(const Tile& t) {
        const float s = 1.0f / Atlas::kSize;
        return {t.x * s, t.y * s, (t.x + t.w) * s, (t.y + t.h) * s};
    }

    void add_mono(const MonochromeSprite& m, const Primitive& p) {
        const Tile& t = mono_atlas->get(m.key, source, stats.tiles_added);
        if (!t.valid) return;
        SpriteInstance in;
        const auto pen = pen_of(m);
        in.bounds = ltwh(pen ? glyph_box(*pen, t, scale) : m.bounds);
        in.uv = uv_of(t);
        in.color = color_of(m.color, op);
        in.xform = {m.transform.a, m.transform.b, m.transform.c, m.transform.d};
        in.xlate = {m.transform.tx, m.transform.ty, 0, 0};
        in.radii = {0, 0, 0, 0};
        in.mask_bounds = ltrb(p.mask.bounds);
        in.mask_radii = radii_of(p.mask.radii);
        {
            const Bounds& b = pen ? glyph_box(*pen, t, scale) : m.bounds;
            const Transform2D& x = m.transform;
            float l = 1e30f, tp = 1e30f, r = -1e30f, bo = -1e30f;
            for (Point c : {Point{b.left(), b.top()}, Point{b.right(), b.top()}, Point{b.left(), b.bottom()}, Point{b.right(), b.bottom()}}) {
                const float dx = (x.a * c.x + x.c * c.y + x.tx) * scale, dy = (x.b * c.x + x.d * c.y + x.ty) * scale;
                l = std::min(l, dx), tp = std::min(tp, dy), r = std::max(r, dx), bo = std::max(bo, dy);
            }
            cover(l, tp, r, bo);
        }
        push(Kind::Mono, static_cast<std::uint32_t>(monos.size()), t.page);
        monos.push_back(in), mono_boxes.push_back(cur_box);
    }

    void add_poly(const PolychromeSprite& s, const Primitive& p) {
        const Tile& t = poly_atlas->get(s.key, source, stats.tiles_added);
        if (!t.valid) return;
        SpriteInstance in;
        const auto pen = pen_of(s);
        const Bounds box = pen ? glyph_box(*pen, t, scale) : s.bounds;
        in.bounds = ltwh(box);
        in.uv = uv_of(t);
        in.color = {1, 1, 1, 1};
        in.xform = {1, 0, 0, 1};
        in.xlate = {0, 0, clamp01(s.opacity * op), s.grayscale ? 1.0f : 0.0f};
        in.radii = radii_of(s.radii.clamped_to(box.size));
        in.mask_bounds = ltrb(p.mask.bounds);
        in.mask_radii = radii_of(p.mask.radii);
        cover(box.left() * scale, box.top() * scale, box.right() * scale, box.bottom() * scale);
        push(Kind::Poly, static_cast<std::uint32_t>(polys.size()), t.page);
        polys.push_back(in), poly_boxes.push_back(cur_box);
    }

    // A path is drawn as its coverage, worked out exactly on the CPU from its outline (a fill,
    // even-odd) or from its stroke's pieces (each turned the same way, so where they overlap
    // they add up), kept by its shape against the pixel grid and drawn as an alpha sprite.
    void add_path(const PathPrimitive& pp, const Primitive& p) {
        if (!pp.path || pp.path->empty()) return;
        const Transform2D& m = pp.transform;
        // The tolerance holds in device pixels, however far the path is magnified.
        const float magnify = std::max(1.0f, scale * std::sqrt(std::abs(m.a * m.d - m.b * m.c)));
        const auto lines = pp.path->flatten(Path::kTolerance / magnify);
        path_edges.clear();
        auto dev = [&](Point q) { return m.apply(q) * scale; };
        float alpha_scale = 1;
        if (!pp.stroke) {
            for (const auto& line : lines) {
                if (line.points.size() < 3) continue;
                Point prev = dev(line.points.back());
                for (Point q : line.points) {
                    const Point cur = dev(q);
                    path_edges.push_back(prev), path_edges.push_back(cur);
                    prev = cur;
                }
            }
        } else {
            const float linear = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
            float width = pp.stroke_width * linear * scale;
            if (!(width > 0)) return;
            // Hairlines are drawn one pixel wide at the coverage their width would give.
            if (width < 1) alpha_scale = width, width = 1;
            path_tri.clear();
            stroke(lines, dev, width * 0.5f, [&](Point q) { path_tri.push_back(q); });
            for (std::size_t i = 0; i + 2 < path_tri.size(); i += 3) {
                Point a = path_tri[i], b = path_tri[i + 1], c = path_tri[i + 2];
                if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < 0) std::swap(b, c);
                for (auto [u, v] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) path_edges.push_back(u), path_edges.push_back(v);
            }
        }
        if (path_edges.empty()) return;
        float l = 1e30f, t = 1e30f, r = -1e30f, b = -1e30f;
        for (Point q : path_edges) l = std::min(l, q.x), t = std::min(t, q.y), r = std::max(r, q.x), b = std::max(b, q.y);
        // Far off the target nothing of it shows; its mask is only worked out for what could.
        const float lim = static_cast<float>(std::max(width, height)) * 4 + 4096;
        if (!(r > -lim && b > -lim && l < lim && t < lim)) return;
        const float ox = std::floor(std::max(l, -lim)) - 1, oy = std::floor(std::max(t, -lim)) - 1;
        const int w = static_cast<int>(std::ceil(std::min(r, lim)) - ox) + 1, h = static_cast<int>(std::ceil(std::min(b, lim)) - oy) + 1;
        if (w <= 0 || h <= 0) return;
        // The mask's key: its outline against the pixel grid, wherever on the target it lies.
        Hasher key;
        key.add(pp.stroke), key.add(static_cast<std::uint64_t>(w) << 32 | static_cast<std::uint32_t>(h));
        for (Point q : path_edges) key.add(Point{q.x - ox, q.y - oy});
        auto make = [&] {
            detail::Coverage cov(w, h);
            for (std::size_t i = 0; i + 1 < path_edges.size(); i += 2)
                cov.line({path_edges[i].x - ox, path_edges[i].y - oy}, {path_edges[i + 1].x - ox, path_edges[i + 1].y - oy});
            return cov.resolve(!pp.stroke);
        };
        std::uint32_t page = 0;
        Vec4 uv{};
        if (w <= kAtlasMask && h <= kAtlasMask) {
            const Tile& tile = mono_atlas->get_mask(key.h, w, h, make, stats.tiles_added);
            if (!tile.valid) return;
            page = tile.page, uv = uv_of(tile);
        }
        SpriteInstance in;
        in.color = premultiplied(pp.color, op * alpha_scale);
        in.xform = {1, 0, 0, 1};
        in.xlate = {0, 0, 0, 0};
        in.radii = {0, 0, 0, 0};
        in.mask_bounds = ltrb(p.mask.bounds);
        in.mask_radii = radii_of(p.mask.radii);
        // The mask's part x0..x1, y0..y1 (its pixels) at uv.
        auto piece = [&](int x0, int y0, int x1, int y1, Vec4 part_uv) {
            const float l = ox + static_cast<float>(x0), t = oy + static_cast<float>(y0);
            const float r = ox + static_cast<float>(x1), b = oy + static_cast<float>(y1);
            in.bounds = {l / scale, t / scale, static_cast<float>(x1 - x0) / scale, static_cast<float>(y1 - y0) / scale};
            in.uv = part_uv;
            cover(l, t, r, b);
            push(Kind::Mono, static_cast<std::uint32_t>(monos.size()), page);
            monos.push_back(in), mono_boxes.push_back(device_box(l, t, r, b).intersect(cur_mask));
        };
        if (w <= kAtlasMask && h <= kAtlasMask) {
            piece(0, 0, w, h, uv);
            return;
        }
        const std::size_t slot = big_mask(key.h, w, h, make);
        if (slot == kNoMask) return;
        page = static_cast<std::uint32_t>(kBigMaskPage + slot);
        // A big mask is mostly empty (an outline, a frame's corners): only its parts that cover
        // something are drawn.
        const float fw = static_cast<float>(w), fh = static_cast<float>(h);
        for (const Box& part : big_masks[slot].parts)
            piece(part.x0, part.y0, part.x1, part.y1,
                  {static_cast<float>(part.x0) / fw, static_cast<float>(part.y0) / fh, static_cast<float>(part.x1) / fw,
                   static_cast<float>(part.y1) / fh});
    }
    std::vector<Point> path_edges, path_tri;  // device-space edges (pairs of ends), stroke triangles

    // Masks too large for the atlas: one texture each, kept while they are drawn. A sprite
    // command's page past kBigMaskPage names one of them.
    static constexpr int kAtlasMask = 192;
    static constexpr std::uint32_t kBigMaskPage = 1u << 20;
    static constexpr std::size_t kNoMask = ~std::size_t{0};
    static constexpr std::int64_t kBigMaskTexels = 16 << 20;
    struct BigMask {
        std::uint64_t key = 0;
        GLuint texture = 0;
        int w = 0, h = 0;
        std::uint64_t last_frame = 0;
        std::vector<Box> parts;  // the rectangles of it that hold any coverage, in its pixels
    };
    // Runs of kMaskPart-square cells with any coverage, row by row; a run the same as one ending
    // just above it extends that one.
    static constexpr int kMaskPart = 16;
    static std::vector<Box> covered_parts(const std::vector<std::uint8_t>& pixels, int w, int h) {
        auto covered = [&](int x0, int y0, int y1) {
            const auto n = static_cast<std::size_t>(std::min(kMaskPart, w - x0));
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* at = &pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x0)];
                if (std::any_of(at, at + n, [](std::uint8_t v) { return v != 0; })) return true;
            }
            return false;
        };
        std::vector<Box> parts;
        std::vector<std::size_t> open, next_open;  // the parts that end at this row's top, then at its bottom
        const int cells = (w + kMaskPart - 1) / kMaskPart;
        for (int y0 = 0; y0 < h; y0 += kMaskPart) {
            const int y1 = std::min(y0 + kMaskPart, h);
            next_open.clear();
            int run = -1;
            for (int c = 0; c <= cells; ++c) {
                const int x0 = c * kMaskPart;
                const bool any = c < cells && covered(x0, y0, y1);
                if (any && run < 0) run = x0;
                if (any || run < 0) continue;
                const Box b{run, y0, std::min(x0, w), y1};
                run = -1;
                auto above = std::find_if(open.begin(), open.end(), [&](std::size_t i) { return parts[i].x0 == b.x0 && parts[i].x1 == b.x1; });
                if (above != open.end()) {
                    parts[*above].y1 = y1;
                    next_open.push_back(*above);
                } else {
                    next_open.push_back(parts.size());
                    parts.push_back(b);
                }
            }
            std::swap(open, next_open);
        }
        return parts;
    }
    std::vector<BigMask> big_masks;  // by slot; a slot with no texture is free
    std::unordered_map<std::uint64_t, std::size_t> big_mask_slots;
    std::int64_t big_mask_texels = 0;
    template <class Make>
    std::size_t big_mask(std::uint64_t key, int w, int h, Make make) {
        if (auto it = big_mask_slots.find(key); it != big_mask_slots.end()) {
            big_masks[it->second].last_frame = frame;
            return it->second;
        }
        if (static_cast<std::int64_t>(w) * h > kBigMaskTexels) return kNoMask;
        drop_big_masks(kBigMaskTexels - static_cast<std::int64_t>(w) * h);
        std::size_t slot = 0;
        while (slot < big_masks.size() && big_masks[slot].texture) ++slot;
        if (slot == big_masks.size()) big_masks.emplace_back();
        BigMask& bm = big_masks[slot];
        bm = {key, 0, w, h, frame, {}};
        const std::vector<std::uint8_t> pixels = make();
        bm.parts = covered_parts(pixels, w, h);
        gl.GenTextures(1, &bm.texture);
        gl.BindTexture(GL_TEXTURE_2D, bm.texture);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        big_mask_texels += static_cast<std::int64_t>(w) * h;
        big_mask_slots[key] = slot;
        ++stats.tiles_added;
        return slot;
    }
    // Drops masks not drawn this frame, oldest first, until at most `keep` texels are held.
    void drop_big_masks(std::int64_t keep) {
        while (big_mask_texels > keep) {
            std::size_t oldest = kNoMask;
            for (std::size_t i = 0; i < big_masks.size(); ++i)
                if (big_masks[i].texture && big_masks[i].last_frame < frame &&
                    (oldest == kNoMask || big_masks[i].last_frame < big_masks[oldest].last_frame))
                    oldest = i;
            if (oldest == kNoMask) return;
            release(big_masks[oldest]);
        }
    }
    void release(BigMask& bm) {
        if (!bm.texture) return;
        gl.DeleteTextures(1, &bm.texture);
        big_mask_texels -= static_cast<std::int64_t>(bm.w) * bm.h;
        big_mask_slots.erase(bm.key);
        bm = {};
    }
    GLuint sprite_texture(bool is_mono, std::uint32_t page) const {
        if (is_mono && page >= kBigMaskPage) return big_masks[page - kBigMaskPage].texture;
        return (is_mono ? mono_atlas : poly_atlas)->texture(static_cast<std::uint16_t>(page));
    }

    // Butt caps and miter joins (limit 4, beyond it a bevel), as triangles that may overlap.
    template <class Dev, class Emit>
    static void stroke(const std::vector<Path::Polyline>& lines, Dev dev, float hw, Emit emit) {
        for (const auto& line : lines) {
            std::vector<Point> pts;
            pts.reserve(line.points.size() + 1);
            for (Point q : line.points) {
                const Point d = dev(q);
                if (pts.empty() || std::abs(d.x - pts.back().x) + std::abs(d.y - pts.back().y) > 1e-4f) pts.push_back(d);
            }
            if (line.closed && pts.size() > 2 &&
                std::abs(pts.front().x - pts.back().x) + std::abs(pts.front().y - pts.back().y) <= 1e-4f)
                pts.pop_back();
            const std::size_t n = pts.size();
            if (n < 2) continue;
            const bool closed = line.closed && n > 2;
            const std::size_t segs = closed ? n : n - 1;
            auto normal = [&](std::size_t i) {
                const Point a = pts[i], b = pts[(i + 1) % n];
                const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
                return Point{-dy / len, dx / len};
            };
            for (std::size_t i = 0; i < segs; ++i) {
                const Point a = pts[i], b = pts[(i + 1) % n], nn = normal(i) * hw;
                emit(a + nn), emit(b + nn), emit(b - nn);
                emit(a + nn), emit(b - nn), emit(a - nn);
            }
            const std::size_t joins_from = closed ? 0 : 1, joins_to = closed ? n : n - 1;
            for (std::size_t j = joins_from; j < joins_to; ++j) {
                const std::size_t in = (j + segs - 1) % segs, out = j % segs;
                const Point n0 = normal(in), n1 = normal(out), pj = pts[j];
                const float cross = n0.x * n1.y - n0.y * n1.x;
                if (std::abs(cross) < 1e-6f && n0.x * n1.x + n0.y * n1.y > 0) continue;
                const float side = cross > 0 ? -1.0f : 1.0f;
                const Point e0 = pj + n0 * (hw * side), e1 = pj + n1 * (hw * side);
                Point mid{n0.x + n1.x, n0.y + n1.y};
                const float ml = std::sqrt(mid.x * mid.x + mid.y * mid.y);
                const float cos_half = ml * 0.5f;  // cosine of half the angle between the normals
                if (ml > 1e-6f && 1.0f / std::max(cos_half, 1e-6f) <= Path::kMiterLimit) {
                    const Point tip = pj + mid * (hw * side / (ml * cos_half));
                    emit(pj), emit(e0), emit(tip);
                    emit(pj), emit(tip), emit(e1);
                } else {
                    emit(pj), emit(e0), emit(e1);
                }
            }
        }
    }

    // Opacity groups with more than one member are drawn into a layer and composited at their
    // opacity, so overlapping members do not show through each other; a group of one primitive
    // just scales that primitive. A group split by paint order (layers) is composited per run.
    struct Run {
        std::uint32_t group;
        std::uint32_t members = 0;
    };
    std::vector<Run> runs;
    std::vector<std::uint32_t> run_stack, prim_runs_begin, prim_runs;

    bool any_layered = false;

    void plan_groups(const Scene& scene) {
        runs.clear(), run_stack.clear(), prim_runs_begin.clear(), prim_runs.clear();
        const auto& groups = scene.groups();
        any_layered = std::any_of(groups.begin(), groups.end(), [](const OpacityGroup& g) { return g.opacity < 1; });
        if (!any_layered) return;
        std::vector<std::uint32_t> chain;
        for (const Primitive& p : scene.primitives()) {
            chain.clear();
            for (std::uint32_t g = p.group; g != 0 && g <= groups.size(); g = groups[g - 1].parent)
                if (groups[g - 1].opacity < 1) chain.push_back(g);
            std::reverse(chain.begin(), chain.end());
            std::size_t keep = 0;
            while (keep < run_stack.size() && keep < chain.size() && runs[run_stack[keep]].group == chain[keep]) ++keep;
            run_stack.resize(keep);
            for (std::size_t i = keep; i < chain.size(); ++i) {
                run_stack.push_back(static_cast<std::uint32_t>(runs.size()));
                runs.push_back({chain[i], 0});
            }
            prim_runs_begin.push_back(static_cast<std::uint32_t>(prim_runs.size()));
            for (std::uint32_t r : run_stack) {
                ++runs[r].members;
                prim_runs.push_back(r);
            }
        }
        prim_runs_begin.push_back(static_cast<std::uint32_t>(prim_runs.size()));
    }

    void build(const Scene& scene) {
        commands.clear(), quads.clear(), quad_variants.clear(), shadows.clear(), shadow_variants.clear();
        underlines.clear(), monos.clear(), polys.clear();
        mesh_items.clear(), particle_items.clear(), blur_items.clear();
        cached_shadows.clear();
        item_of.clear(), group_opacity.clear();
        for (auto* b : {&quad_boxes, &shadow_boxes, &underline_boxes, &mono_boxes, &poly_boxes, &mesh_boxes,
                        &particle_boxes, &blur_boxes, &cached_shadow_boxes})
            b->clear();
        plan_groups(scene);
        const auto& groups = scene.groups();
        std::vector<std::uint32_t> open;  // layered runs currently open
        std::size_t index = 0;
        prim_hash.clear(), drawn.clear(), drawn_prim.clear(), drawn_blur.clear(), blur_reach.clear();
        run_box.assign(runs.size(), Box{});
        const Box window{0, 0, width, height};
        scene_prims = scene.primitives();
        for (const Primitive& prim : scene.primitives()) {
            const std::size_t i = index++;
            prim_index = i;
            prim_hash.push_back(hash_of(prim, groups));
            if (!(prim.opacity > 0)) continue;
            // Close the layers this primitive is not in, open the ones it is.
            float own = 1;
            std::size_t depth = 0;
            const std::uint32_t runs_from = any_layered ? prim_runs_begin[i] : 0, runs_to = any_layered ? prim_runs_begin[i + 1] : 0;
            for (std::uint32_t k = runs_from; k < runs_to; ++k) {
                const Run& run = runs[prim_runs[k]];
                if (run.members <= 1) {
                    own *= groups[run.group - 1].opacity;
                    continue;
                }
                if (depth < open.size() && open[depth] == prim_runs[k]) {
                    ++depth;
                    continue;
                }
                while (open.size() > depth) close_group(groups, runs[open.back()].group), open.pop_back();
                commands.push_back({Kind::GroupBegin, prim_runs[k], 0, 0});
                open.push_back(prim_runs[k]);
                ++depth;
            }
            while (open.size() > depth) close_group(groups, runs[open.back()].group), open.pop_back();
            const Primitive& p = prim;
            op = own;
            if (!finite(p.mask.bounds) || !finite(p.mask.radii) || !finite(p.opacity)) continue;
            cur_box = {};
            std::uint32_t blur_item = 0;
            cur_mask = is_unbounded(ltrb(p.mask.bounds)) ? window
                                                        : device_box(p.mask.bounds.left() * scale, p.mask.bounds.top() * scale,
                                                                     p.mask.bounds.right() * scale, p.mask.bounds.bottom() * scale);
            std::visit(
                [&](const auto& d) {
                    using T = std::decay_t<decltype(d)>;
                    if (!finite_data(d)) return;
                    if constexpr (std::is_same_v<T, Quad>) add_quad(d, p);
                    else if constexpr (std::is_same_v<T, Shadow>) add_shadow(d, p);
                    else if constexpr (std::is_same_v<T, Underline>) add_underline(d, p);
                    else if constexpr (std::is_same_v<T, MonochromeSprite>) add_mono(d, p);
                    else if constexpr (std::is_same_v<T, PolychromeSprite>) add_poly(d, p);
                    else if constexpr (std::is_same_v<T, PathPrimitive>) add_path(d, p);
                    else if constexpr (std::is_same_v<T, MeshPrimitive>) {
                        if (d.mesh && !d.mesh->indices().empty() && d.opacity * op > 0) {
                            cover_points(d.mesh->positions(), d.transform, 2);
                            push(Kind::Mesh, static_cast<std::uint32_t>(mesh_items.size()));
                            mesh_items.push_back({&d.mesh, d.transform, clamp01(d.opacity * op),
                                                  ltrb(p.mask.bounds), radii_of(p.mask.radii)});
                            mesh_boxes.push_back(cur_box);
                        }
                    } else if constexpr (std::is_same_v<T, ParticlesPrimitive>) {
                        if (d.batch && !d.batch->particles().empty() && d.opacity * op > 0) {
                            // The batch's bounds hold every particle's whole path; a streak reaches half its
                            // width and a pixel beyond it, at least a pixel wide however the transform squeezes it.
                            const Bounds pb = d.batch->bounds();
                            float widest = 0;
                            for (const Particle& q : d.batch->particles()) widest = std::max(widest, q.width);
                            const Transform2D& m = d.transform;
                            const float w = std::max(widest * std::sqrt(std::abs(m.a * m.d - m.b * m.c)) * scale, 1.0f);
                            cover_points({pb.origin, {pb.right(), pb.top()}, {pb.left(), pb.bottom()}, {pb.right(), pb.bottom()}},
                                         d.transform, w * 0.5f + 2);
                            push(Kind::Particles, static_cast<std::uint32_t>(particle_items.size()));
                            particle_items.push_back({&d.batch, d.transform, d.elapsed, clamp01(d.opacity * op),
                                                      d.light_theme, ltrb(p.mask.bounds), radii_of(p.mask.radii)});
                            particle_boxes.push_back(cur_box);
                        }
                    } else if constexpr (std::is_same_v<T, BackdropBlur>) {
                        if (d.radius > 0 && !d.bounds.is_empty()) {
                            cover_blur(d);
                            blur_item = static_cast<std::uint32_t>(blur_items.size()) + 1;
                            push(Kind::Blur, static_cast<std::uint32_t>(blur_items.size()));
                            blur_items.push_back({d, ltrb(p.mask.bounds), radii_of(p.mask.radii)});
                            blur_boxes.push_back(cur_box);
                        }
                    }
                },
                p.data);
            for (std::uint32_t k = runs_from; k < runs_to; ++k) run_box[prim_runs[k]] = run_box[prim_runs[k]].unite(cur_box);
            if (!cur_box.empty()) {
                drawn.push_back({0, cur_box});
                drawn_prim.push_back(static_cast<std::uint32_t>(i));
                drawn_blur.push_back(blur_item);
            }
            ++stats.primitives;
        }
        while (!open.empty()) close_group(groups, runs[open.back()].group), open.pop_back();
        finish_hashes(groups);
    }

    // What a primitive draws from, its own part: its data, clip and the opacities it is faded by.
    static std::uint64_t hash_of(const Primitive& p, const std::vector<OpacityGroup>& groups) {
        Hasher h;
        h.add(static_cast<std::uint64_t>(p.data.index()));
        h.add(p.mask.bounds), h.add(p.mask.radii), h.add(p.opacity);
        for (std::uint32_t g = p.group; g != 0 && g <= groups.size(); g = groups[g - 1].parent) h.add(groups[g - 1].opacity);
        std::visit([&](const auto& d) { h.add(d); }, p.data);
        return h.h;
    }

    // A member of a group drawn into a layer draws the same only while the whole run of the
    // layer does: its hash takes in every member's.
    std::vector<std::uint64_t> run_hash;
    std::vector<Box> run_box;  // per run: the device box its members cover
    void finish_hashes(const std::vector<OpacityGroup>& groups) {
        if (!any_layered) {
            for (std::size_t k = 0; k < drawn.size(); ++k) drawn[k].hash = prim_hash[drawn_prim[k]];
            return;
        }
        run_hash.assign(runs.size(), 0);
        for (std::size_t r = 0; r < runs.size(); ++r) {
            Hasher h;
            h.add(static_cast<std::uint64_t>(runs[r].members)), h.add(groups[runs[r].group - 1].opacity);
            run_hash[r] = h.h;
        }
        for (std::size_t i = 0; i + 1 < prim_runs_begin.size(); ++i)
            for (std::uint32_t k = prim_runs_begin[i]; k < prim_runs_begin[i + 1]; ++k) {
                Hasher h{run_hash[prim_runs[k]]};
                h.add(prim_hash[i]);
                run_hash[prim_runs[k]] = h.h;
            }
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            const std::uint32_t i = drawn_prim[k];
            Hasher h{prim_hash[i]};
            for (std::uint32_t r = prim_runs_begin[i]; r < prim_runs_begin[i + 1]; ++r) h.add(run_hash[prim_runs[r]]);
            drawn[k].hash = h.h;
        }
    }

    // Device pixels from l, t to r, b and one around them, within the target.
    Box device_box(float l, float t, float r, float b) const {
        const float w = static_cast<float>(width) + 2, hh = static_cast<float>(height) + 2;
        auto in = [](float v, float hi) { return std::clamp(v, -2.0f, hi); };
        const Box box{static_cast<int>(std::floor(in(l, w))) - 1, static_cast<int>(std::floor(in(t, hh))) - 1,
                      static_cast<int>(std::ceil(in(r, w))) + 1, static_cast<int>(std::ceil(in(b, hh))) + 1};
        return box.intersect({0, 0, width, height});
    }
    // The primitive being built draws within this device rectangle (and its clip).
    void cover(float l, float t, float r, float b) { cur_box = cur_box.unite(device_box(l, t, r, b).intersect(cur_mask)); }
    void cover_points(const std::vector<Point>& points, const Transform2D& m, float outset) {
        float l = 1e30f, t = 1e30f, r = -1e30f, b = -1e30f;
        for (Point q : points) {
            const Point d = m.apply(q) * scale;
            l = std::min(l, d.x), t = std::min(t, d.y), r = std::max(r, d.x), b = std::max(b, d.y);
        }
        if (l <= r && t <= b) cover(l - outset, t - outset, r + outset, b + outset);
    }
    // A backdrop blur draws its region and reads the pixels beneath it out to its reach.
    void cover_blur(const BackdropBlur& bb) {
        const float sigma = std::min(bb.radius * scale, 256.0f), reach = std::ceil(3 * sigma) + 1;
        Box region = device_box(bb.bounds.left() * scale, bb.bounds.top() * scale, bb.bounds.right() * scale, bb.bounds.bottom() * scale);
        region = region.intersect(cur_mask);
        if (region.empty()) {
            blur_reach.push_back({});
            return;
        }
        cur_box = cur_box.unite(region);
        const int g = static_cast<int>(reach) + 1;
        blur_reach.push_back(Box{region.x0 - g, region.y0 - g, region.x1 + g, region.y1 + g}.intersect(cur_mask));
    }

    // The boxes where this frame's drawn primitives differ from the last frame's. Entries are
    // paired in order (each with the next unpaired one of the same hash after the last pair),
    // so every pixel outside the boxes is covered by the same primitives in the same order as
    // before; the unpaired ones of either frame are the damage.
    void find_damage() {
        damage.clear();
        const std::size_t n = last_drawn.size();
        matched.assign(n, 0);
        partner.assign(drawn.size(), static_cast<std::uint32_t>(n));
        bool sorted = false;
        std::size_t next = 0;  // the last frame's entry after the last pair
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            const Drawn& d = drawn[k];
            std::size_t found = n;
            if (next < n && last_drawn[next].hash == d.hash) {
                found = next;
            } else {
                if (!sorted) {
                    by_hash.resize(n);
                    for (std::size_t j = 0; j < n; ++j) by_hash[j] = {last_drawn[j].hash, static_cast<std::uint32_t>(j)};
                    std::sort(by_hash.begin(), by_hash.end());
                    cursor.resize(n);
                    for (std::size_t j = 0; j < n; ++j) cursor[j] = static_cast<std::uint32_t>(j);
                    sorted = true;
                }
                auto lo = std::lower_bound(by_hash.begin(), by_hash.end(), std::pair<std::uint64_t, std::uint32_t>{d.hash, 0});
                if (lo != by_hash.end() && lo->first == d.hash) {
                    // Entries of one hash are in frame order; those before `next` can never pair.
                    std::uint32_t& c = cursor[static_cast<std::size_t>(lo - by_hash.begin())];
                    while (c < n && by_hash[c].first == d.hash && (by_hash[c].second < next || matched[by_hash[c].second])) ++c;
                    if (c < n && by_hash[c].first == d.hash) found = by_hash[c].second;
                }
            }
            if (found < n) {
                matched[found] = 1;
                partner[k] = static_cast<std::uint32_t>(found);
                next = found + 1;
            } else {
                damage.add(d.box);
            }
        }
        for (std::size_t j = 0; j < n; ++j)
            if (!matched[j]) damage.add(last_drawn[j].box);
        keep_blurs();
        if (damage.empty() || blur_reach.empty()) return;
        // A blur that must be worked out again reads pixels that must be drawn again first:
        // its whole reach joins one box drawn in a single pass.
        stale_reach.clear();
        for (std::size_t b = 0; b < blur_reach.size(); ++b)
            if (blur_from_last[b] < 0 && !blur_reach[b].empty()) stale_reach.push_back(blur_reach[b]);
        if (std::none_of(stale_reach.begin(), stale_reach.end(), [&](const Box& b) { return damage.intersects(b); })) return;
        damage.collapse();
        Box all = damage.bounds();
        for (bool grew = true; grew;) {
            grew = false;
            for (const Box& b : stale_reach)
                if (all.intersects(b) && !all.contains(b)) all = all.unite(b), grew = true;
        }
        damage.clear();
        damage.add(all);
    }

    // Which blurs draw from what they kept: those paired with one of the last frame that kept
    // its result, with no entry of either frame before them in paint order, unpaired or a blur
    // worked out again, within their reach. Pairs keep the order of both frames, so what lies
    // beneath such a blur is what lay beneath its partner.
    std::vector<Box> stale_reach, changed_before, removed_boxes;
    void keep_blurs() {
        blur_from_last.assign(blur_items.size(), -1);
        const std::size_t n = last_drawn.size();
        changed_before.clear();
        Box changed_all;
        std::size_t removed = 0;  // the last frame's entries before the partner, looked at so far
        Box removed_all;
        removed_boxes.clear();
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            if (const std::uint32_t b = drawn_blur[k]; b != 0) {
                const Box& reach = blur_reach[b - 1];
                const std::uint32_t p = partner[k];
                // Until take_kept_blurs, kept_blurs holds the last frame's.
                bool fresh = p < n && last_drawn_blur[p] != 0 && last_drawn_blur[p] - 1 < kept_blurs.size() &&
                             !kept_blurs[last_drawn_blur[p] - 1].box.empty();
                for (; fresh && removed < p; ++removed)
                    if (!matched[removed]) removed_boxes.push_back(last_drawn[removed].box), removed_all = removed_all.unite(last_drawn[removed].box);
                auto meets = [&](const std::vector<Box>& boxes, const Box& all) {
                    if (!all.intersects(reach)) return false;
                    return std::any_of(boxes.begin(), boxes.end(), [&](const Box& x) { return x.intersects(reach); });
                };
                if (fresh && !meets(changed_before, changed_all) && !meets(removed_boxes, removed_all))
                    blur_from_last[b - 1] = static_cast<std::int32_t>(last_drawn_blur[p] - 1);
                else
                    changed_before.push_back(drawn[k].box), changed_all = changed_all.unite(drawn[k].box);
            }
            if (partner[k] == n) changed_before.push_back(drawn[k].box), changed_all = changed_all.unite(drawn[k].box);
        }
    }

    // Primitives with coordinates that are not finite numbers are skipped rather than handed
    // to the GPU (where NaN coverage is undefined) or to path flattening.
    static bool finite(float v) { return std::isfinite(v); }
    static bool finite(Point p) { return finite(p.x) && finite(p.y); }
    static bool finite(const Bounds& b) { return finite(b.origin) && finite(b.size.width) && finite(b.size.height); }
    static bool finite(const Transform2D& m) {
        return finite(m.a) && finite(m.b) && finite(m.c) && finite(m.d) && finite(m.tx) && finite(m.ty);
    }
    static bool finite(const Corners& c) {
        return finite(c.top_left) && finite(c.top_right) && finite(c.bottom_right) && finite(c.bottom_left);
    }
    static bool finite(const Edges& e) { return finite(e.top) && finite(e.right) && finite(e.bottom) && finite(e.left); }
    static bool finite_data(const Quad& d) { return finite(d.bounds) && finite(d.radii) && finite(d.border_widths); }
    static bool finite_data(const Shadow& d) {
        return finite(d.bounds) && finite(d.radii) && finite(d.offset) && finite(d.blur) && finite(d.spread) && d.blur < 1e5f;
    }
    static bool finite_data(const Underline& d) { return finite(d.bounds); }
    static bool finite_data(const MonochromeSprite& d) { return finite(d.bounds) && finite(d.transform) && finite(d.origin); }
    static bool finite_data(const PolychromeSprite& d) { return finite(d.bounds) && finite(d.radii) && finite(d.origin); }
    static bool finite_data(const PathPrimitive& d) {
        if (!d.path || !finite(d.transform) || !finite(d.stroke_width)) return false;
        for (Point q : d.path->points())
            if (!finite(q)) return false;
        return true;
    }
    static bool finite_data(const MeshPrimitive& d) { return finite(d.transform) && finite(d.opacity); }
    static bool finite_data(const ParticlesPrimitive& d) { return finite(d.transform) && finite(d.elapsed) && finite(d.opacity); }
    static bool finite_data(const BackdropBlur& d) {
        return finite(d.bounds) && finite(d.radii) && finite(d.radius) && finite(d.mask.full) && finite(d.mask.none);
    }

    void close_group(const std::vector<OpacityGroup>& groups, std::uint32_t group) {
        commands.push_back({Kind::GroupEnd, static_cast<std::uint32_t>(group_opacity.size()), 0, 0});
        group_opacity.push_back(groups[group - 1].opacity);
    }
    float op = 1;  // the opacity the primitive is drawn with, groups drawn apart left out

    // ---- submitting ---------------------------------------------------------------------

    template <class T>
    void upload(GLuint vbo, const std::vector<T>& v) {
        if (v.empty()) return;
        gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(T)), v.data(), GL_STREAM_DRAW);
    }

    void point_instances(GLuint vao, GLuint vbo, std::size_t stride, int attribs, std::size_t first) {
        gl.BindVertexArray(vao);
        gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
        for (int i = 0; i < attribs; ++i) {
            gl.EnableVertexAttribArray(static_cast<GLuint>(i));
            gl.VertexAttribPointer(static_cast<GLuint>(i), 4, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                                   reinterpret_cast<const void*>(first * stride + static_cast<std::size_t>(i) * 16));
        }
    }

    // One instanced quad per box of a run: quads, shadows and underlines.
    void draw_boxes(Program& p, GLuint vao, GLuint vbo, std::size_t stride, int attribs, const Command& c) {
        scissor_clip();
        use(p);
        point_instances(vao, vbo, stride, attribs, c.first);
        gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(c.count));
    }

    // A run of quads, each stretch of one variant in one draw, in order.
    void draw_quads(const Command& c) {
        scissor_clip();
        for (std::uint32_t i = c.first, end = c.first + c.count; i < end;) {
            const QuadVariant v = quad_variants[i];
            std::uint32_t j = i + 1;
            while (j < end && quad_variants[j] == v) ++j;
            Program& p = v == QuadVariant::Plain         ? quad_plain
                         : v == QuadVariant::Solid       ? quad_solid
                         : v == QuadVariant::SolidBorder ? quad_solid_border
                                                         : quad;
            use(p);
            point_instances(vao_quad, vbo_quad, sizeof(QuadInstance), 12, i);
            gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(j - i));
            i = j;
        }
    }

    // A run of shadow pieces, each stretch of one variant in one draw, in order.
    void draw_shadows(const Command& c) {
        scissor_clip();
        for (std::uint32_t i = c.first, end = c.first + c.count; i < end;) {
            const ShadowVariant v = shadow_variants[i];
            std::uint32_t j = i + 1;
            while (j < end && shadow_variants[j] == v) ++j;
            Program& p = v == ShadowVariant::Sharp    ? shadow_sharp
                         : v == ShadowVariant::Square ? shadow_square
                         : v == ShadowVariant::Band   ? shadow_band
                                                      : shadow;
            use(p);
            point_instances(vao_shadow, vbo_shadow, sizeof(ShadowInstance), 9, i);
            gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(j - i));
            i = j;
        }
    }

    void use(Program& p) {
        gl.UseProgram(p.id);
        gl.Uniform2f(p.viewport, static_cast<float>(width), static_cast<float>(height));
        gl.Uniform1f(p.scale, scale);
    }

    void set_mask(Program& p, const Vec4& b, const Vec4& r) {
        gl.Uniform4f(p.u(gl, "u_mask_bounds"), b[0] * scale, b[1] * scale, b[2] * scale, b[3] * scale);
        gl.Uniform4f(p.u(gl, "u_mask_radii"), r[0] * scale, r[1] * scale, r[2] * scale, r[3] * scale);
    }

    void scissor_box(const Box& b) {
        const Target t = current();
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(b.x0 - t.x, t.h - (b.y1 - t.y), std::max(0, b.x1 - b.x0), std::max(0, b.y1 - b.y0));
    }
    // Limits fragments to the box of the pass (nothing in a full redraw).
    void scissor_clip() {
        if (clip) scissor_box(*clip);
        else gl.Disable(GL_SCISSOR_TEST);
    }
    // Limits fragments to the mask's box within the pass's; masks are applied per pixel as well.
    void scissor_to(const Vec4& mask) {
        if (is_unbounded(mask)) {
            scissor_clip();
            return;
        }
        scissor_box(scissor_limit(mask));
    }
    // The device pixels a primitive under `mask` may touch in this pass.
    Box scissor_limit(const Vec4& mask) const {
        Box box{0, 0, width, height};
        if (!is_unbounded(mask)) {
            const float l = std::clamp(mask[0] * scale, 0.0f, static_cast<float>(width));
            const float t = std::clamp(mask[1] * scale, 0.0f, static_cast<float>(height));
            const float r = std::clamp(mask[2] * scale, 0.0f, static_cast<float>(width));
            const float b = std::clamp(mask[3] * scale, 0.0f, static_cast<float>(height));
            box = {static_cast<int>(std::floor(l)), static_cast<int>(std::floor(t)), static_cast<int>(std::ceil(r)),
                   static_cast<int>(std::ceil(b))};
        }
        return clip ? box.intersect(*clip) : box;
    }

    void set_xform(Program& p, const Transform2D& m) {
        gl.Uniform4f(p.u(gl, "u_xform"), m.a, m.b, m.c, m.d);
        gl.Uniform2f(p.u(gl, "u_xlate"), m.tx, m.ty);
    }

    // A mesh is uploaded as separate triangles, each vertex holding its whole triangle and which
    // of its edges lie on the mesh's outline (used by one triangle only). Each outline edge gets a
    // band a pixel wide outside it, and the shader fades both by the distance to the edge, so the
    // outline is smooth while edges shared inside the mesh are neither faded nor drawn twice.
    GpuMesh& mesh_buffers(const std::shared_ptr<const Mesh>& shared) {
        const Mesh& m = *shared;
        auto [it, inserted] = meshes.try_emplace(m.id());
        GpuMesh& g = it->second;
        if (inserted) {
            g.owner = shared;
            const auto& pos = m.positions();
            const auto& idx = m.indices();
            auto at = [&](std::uint32_t i) { return i < pos.size() ? pos[i] : Point{}; };
            auto bits = [](Point q) { return std::pair{std::bit_cast<std::uint32_t>(q.x + 0.0f), std::bit_cast<std::uint32_t>(q.y + 0.0f)}; };
            struct EdgeHash {
                std::size_t operator()(const std::array<std::uint32_t, 4>& e) const {
                    Hasher h;
                    for (std::uint32_t v : e) h.add(static_cast<std::uint64_t>(v));
                    return static_cast<std::size_t>(h.h);
                }
            };
            auto edge_key = [&](Point a, Point b) {
                auto ka = bits(a), kb = bits(b);
                if (kb < ka) std::swap(ka, kb);
                return std::array<std::uint32_t, 4>{ka.first, ka.second, kb.first, kb.second};
            };
            std::unordered_map<std::array<std::uint32_t, 4>, std::uint32_t, EdgeHash> uses;
            uses.reserve(idx.size());
            for (std::size_t t = 0; t + 2 < idx.size(); t += 3)
                for (int k = 0; k < 3; ++k) ++uses[edge_key(at(idx[t + k]), at(idx[t + (k + 1) % 3]))];
            // Pixel art (every corner on a whole unit, every outline edge along an axis) is drawn
            // crisp: its edges fall on pixel edges, and bands round every run would cost several
            // times its own vertices.
            bool crisp = std::all_of(pos.begin(), pos.end(), [](Point q) { return q.x == std::floor(q.x) && q.y == std::floor(q.y); });
            for (std::size_t t = 0; crisp && t + 2 < idx.size(); t += 3)
                for (int k = 0; k < 3; ++k) {
                    const Point a = at(idx[t + k]), b = at(idx[t + (k + 1) % 3]);
                    if (a.x != b.x && a.y != b.y && uses[edge_key(a, b)] == 1) crisp = false;
                }
            // Floats per vertex as attributes 0, 1, ... in order.
            auto upload = [&](const std::vector<float>& data, std::initializer_list<int> sizes) {
                gl.GenVertexArrays(1, &g.vao);
                gl.GenBuffers(1, &g.vbo);
                gl.BindVertexArray(g.vao);
                gl.BindBuffer(GL_ARRAY_BUFFER, g.vbo);
                gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
                int floats = 0;
                for (int n : sizes) floats += n;
                std::size_t offset = 0;
                GLuint a = 0;
                for (int n : sizes) {
                    gl.EnableVertexAttribArray(a);
                    gl.VertexAttribPointer(a++, n, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(floats * sizeof(float)), reinterpret_cast<const void*>(offset));
                    offset += static_cast<std::size_t>(n) * sizeof(float);
                }
                return static_cast<GLsizei>(data.size() / static_cast<std::size_t>(floats));
            };
            auto colour = [&](std::uint32_t i) { return i < m.colors().size() ? m.colors()[i] : Mesh::Color{}; };
            std::vector<float> data;
            if (crisp) {
                data.reserve(pos.size() * 6);
                for (std::uint32_t i = 0; i < pos.size(); ++i) {
                    const Mesh::Color c = colour(i);
                    data.insert(data.end(), {pos[i].x, pos[i].y, c[0], c[1], c[2], c[3]});
                }
                upload(data, {2, 4});
                gl.GenBuffers(1, &g.ibo);
                gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
                gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(std::uint32_t)), idx.data(), GL_STATIC_DRAW);
                g.count = static_cast<GLsizei>(idx.size() / 3 * 3);
                g.crisp = true;
            } else {
                constexpr std::size_t kFloats = 20;  // three corners, three colours, this corner, the outline
                data.reserve(idx.size() / 3 * 3 * kFloats);
                for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
                    const Point q[3] = {at(idx[t]), at(idx[t + 1]), at(idx[t + 2])};
                    const Mesh::Color c[3] = {colour(idx[t]), colour(idx[t + 1]), colour(idx[t + 2])};
                    int outline = 0;
                    for (int k = 0; k < 3; ++k)
                        if (uses[edge_key(q[k], q[(k + 1) % 3])] == 1) outline |= 1 << k;
                    auto vertex = [&](int id) {
                        data.insert(data.end(), {q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y});
                        for (const Mesh::Color& cc : c) data.insert(data.end(), cc.begin(), cc.end());
                        data.insert(data.end(), {static_cast<float>(id), static_cast<float>(outline)});
                    };
                    for (int k = 0; k < 3; ++k) vertex(k);
                    for (int k = 0; k < 3; ++k)
                        if (outline & (1 << k))
                            for (int j : {0, 1, 2, 0, 2, 3}) vertex(3 + 4 * k + j);
                }
                g.count = upload(data, {2, 2, 2, 4, 4, 4, 2});
            }
            ++stats.mesh_uploads;
        }
        g.last_frame = frame;
        return g;
    }

    GpuMesh& batch_buffers(const std::shared_ptr<const ParticleBatch>& shared) {
        const ParticleBatch& b = *shared;
        auto [it, inserted] = batches.try_emplace(b.id());
        GpuMesh& g = it->second;
        if (inserted) {
            g.owner = shared;
            static_assert(sizeof(Particle) == 16 * sizeof(float));
            gl.GenVertexArrays(1, &g.vao);
            gl.GenBuffers(1, &g.vbo);
            gl.BindVertexArray(g.vao);
            gl.BindBuffer(GL_ARRAY_BUFFER, g.vbo);
            gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(b.particles().size() * sizeof(Particle)),
                          b.particles().data(), GL_STATIC_DRAW);
            for (GLuint i = 0; i < 4; ++i) {
                gl.EnableVertexAttribArray(i);
                gl.VertexAttribPointer(i, 4, GL_FLOAT, GL_FALSE, sizeof(Particle), reinterpret_cast<const void*>(i * 16));
                gl.VertexAttribDivisor(i, 1);
            }
            g.count = static_cast<GLsizei>(b.particles().size());
            ++stats.particle_uploads;
        }
        g.last_frame = frame;
        return g;
    }

    // The weights of a Gaussian of `sigma` over `reach` texels either side, as fetches: within 32
    // texels, neighbours are paired into one linear fetch between them weighted by both.
    void blur_taps(float sigma, float reach) {
        taps.clear();
        const float step = std::max(1.0f, reach / 32.0f);
        double total = 0;
        std::vector<std::pair<float, double>> w;
        for (float x = -reach; x <= reach; x += step) {
            const double v = std::exp(-(double(x) * x) / (2.0 * double(sigma) * sigma));
            w.push_back({x, v});
            total += v;
        }
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (step == 1.0f && i + 1 < w.size()) {
                const double sum = w[i].second + w[i + 1].second;
                taps.push_back(w[i].first + static_cast<float>(w[i + 1].second / sum));
                taps.push_back(static_cast<float>(sum / total));
                ++i;
            } else {
                taps.push_back(w[i].first);
                taps.push_back(static_cast<float>(w[i].second / total));
            }
        }
    }
    std::vector<float> taps;  // offset, weight
    static constexpr std::size_t kMaxTaps = 66;  // as the blur shader's u_taps

    void draw_blur(std::uint32_t index) {
        const BlurItem& item = blur_items[index];
        const BackdropBlur& bb = item.blur;
        const float sigma = std::min(bb.radius * scale, 256.0f);
        Bounds region = Bounds::from_ltrb(bb.bounds.left() * scale, bb.bounds.top() * scale, bb.bounds.right() * scale,
                                          bb.bounds.bottom() * scale);
        if (!is_unbounded(item.mask_bounds))
            region = region.intersect(Bounds::from_ltrb(item.mask_bounds[0] * scale, item.mask_bounds[1] * scale,
                                                        item.mask_bounds[2] * scale, item.mask_bounds[3] * scale));
        region = region.intersect(Bounds{{0, 0}, {static_cast<float>(width), static_cast<float>(height)}});
        if (region.is_empty()) return;
        const float reach = std::ceil(3 * sigma) + 1;
        // It reads beneath it within its clip: what the clip hides is not behind it.
        Bounds full{{0, 0}, {static_cast<float>(width), static_cast<float>(height)}};
        if (!is_unbounded(item.mask_bounds))
            full = full.intersect(Bounds::from_ltrb(item.mask_bounds[0] * scale, item.mask_bounds[1] * scale,
                                                    item.mask_bounds[2] * scale, item.mask_bounds[3] * scale));
        const Bounds e = region.outset(reach).intersect(full);
        const int ex = static_cast<int>(std::floor(e.left())), ey = static_cast<int>(std::floor(e.top()));
        const int ew = static_cast<int>(std::ceil(e.right())) - ex, eh = static_cast<int>(std::ceil(e.bottom())) - ey;
        if (ew <= 0 || eh <= 0) return;
        const Box rbox{static_cast<int>(std::floor(region.left())), static_cast<int>(std::floor(region.top())),
                       static_cast<int>(std::ceil(region.right())), static_cast<int>(std::ceil(region.bottom()))};
        if (clip && !clip->intersects(rbox)) return;
        KeptBlur& k = kept_blurs[index];
        const bool fresh = index < blur_from_last.size() && blur_from_last[index] >= 0 && k.box == rbox;
        gl.Disable(GL_SCISSOR_TEST);
        gl.BindVertexArray(vao_empty);
        gl.ActiveTexture(GL_TEXTURE0);
        if (!fresh) {
            const int kw = rbox.x1 - rbox.x0, kh = rbox.y1 - rbox.y0;
            ensure_blur_targets(ew, eh);
            ready(k, kw, kh);
            k.box = rbox;
            ++stats.blurs_worked_out;
            blur_taps(std::max(sigma, 0.01f), std::ceil(3.0f * std::max(sigma, 0.01f)));
            // Copy the region beneath into the first scratch texture.
            const Target src = current();
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, blur_fbo[0]);
            gl.BlitFramebuffer(ex - src.x, src.h - (ey - src.y) - eh, ex - src.x + ew, src.h - (ey - src.y), 0, 0, ew, eh, GL_COLOR_BUFFER_BIT,
                               GL_NEAREST);
            // Horizontal pass into the second.
            gl.BindFramebuffer(GL_FRAMEBUFFER, blur_fbo[1]);
            gl.Viewport(0, 0, ew, eh);
            gl.Disable(GL_BLEND);
            gl.UseProgram(blur.id);
            gl.Uniform2f(blur.viewport, static_cast<float>(ew), static_cast<float>(eh));
            gl.Uniform1f(blur.scale, scale);
            // The scratch textures may be larger than the region: texel coordinates are scaled to fit.
            const float sx = static_cast<float>(ew) / static_cast<float>(blur_w), sy = static_cast<float>(eh) / static_cast<float>(blur_h);
            gl.Uniform4f(blur.u(gl, "u_area"), 0, 0, static_cast<float>(ew), static_cast<float>(eh));
            gl.Uniform4f(blur.u(gl, "u_source_area"), 0, static_cast<float>(eh) - static_cast<float>(eh) / sy,
                         static_cast<float>(ew) / sx, static_cast<float>(eh) / sy);
            gl.Uniform2f(blur.u(gl, "u_direction"), 1.0f / static_cast<float>(blur_w), 0);
            // Both passes read only the copy: past its last texel the edge repeats, as at the frame's.
            gl.Uniform4f(blur.u(gl, "u_source_clamp"), 0.5f / static_cast<float>(blur_w), 0.5f / static_cast<float>(blur_h),
                         (static_cast<float>(ew) - 0.5f) / static_cast<float>(blur_w),
                         (static_cast<float>(eh) - 0.5f) / static_cast<float>(blur_h));
            const auto tap_count = static_cast<GLsizei>(std::min<std::size_t>(taps.size() / 2, kMaxTaps));
            gl.Uniform2fv(blur.u(gl, "u_taps"), tap_count, taps.data());
            gl.Uniform1i(blur.u(gl, "u_tap_count"), tap_count);
            gl.Uniform1i(blur.u(gl, "u_source"), 0);
            gl.BindTexture(GL_TEXTURE_2D, blur_tex[0]);
            gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            ++stats.draw_calls;
            // Vertical pass into what the blur keeps: its region, unmasked.
            gl.BindFramebuffer(GL_FRAMEBUFFER, k.fbo);
            gl.Viewport(0, 0, kw, kh);
            gl.Uniform2f(blur.viewport, static_cast<float>(kw), static_cast<float>(kh));
            gl.Uniform4f(blur.u(gl, "u_area"), 0, 0, static_cast<float>(kw), static_cast<float>(kh));
            gl.Uniform4f(blur.u(gl, "u_source_area"), static_cast<float>(ex - rbox.x0),
                         static_cast<float>(ey - rbox.y0) + static_cast<float>(eh) - static_cast<float>(eh) / sy,
                         static_cast<float>(ew) / sx, static_cast<float>(eh) / sy);
            gl.Uniform2f(blur.u(gl, "u_direction"), 0, 1.0f / static_cast<float>(blur_h));
            gl.BindTexture(GL_TEXTURE_2D, blur_tex[1]);
            gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            ++stats.draw_calls;
            gl.Enable(GL_BLEND);
        }
        // Laid over the frame under its strength and the masks.
        bind(current());
        scissor_clip();
        gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        use(kept_blur);
        const float kx = static_cast<float>(k.tex_w), ky = static_cast<float>(k.tex_h);
        gl.Uniform4f(kept_blur.u(gl, "u_area"), region.left(), region.top(), region.right(), region.bottom());
        gl.Uniform4f(kept_blur.u(gl, "u_source_area"), static_cast<float>(rbox.x0), static_cast<float>(rbox.y1) - ky, kx, ky);
        gl.Uniform4f(kept_blur.u(gl, "u_bounds"), bb.bounds.left() * scale, bb.bounds.top() * scale, bb.bounds.right() * scale,
                     bb.bounds.bottom() * scale);
        const Vec4 r = radii_of(bb.radii.clamped_to(bb.bounds.size));
        gl.Uniform4f(kept_blur.u(gl, "u_radii"), r[0] * scale, r[1] * scale, r[2] * scale, r[3] * scale);
        set_mask(kept_blur, item.mask_bounds, item.mask_radii);
        gl.Uniform4f(kept_blur.u(gl, "u_linear"), static_cast<float>(bb.mask.axis), bb.mask.full, bb.mask.none, 0);
        gl.Uniform1i(kept_blur.u(gl, "u_source"), 0);
        gl.BindTexture(GL_TEXTURE_2D, k.texture);
        gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        ++stats.draw_calls;
    }

    void upload_lists() {
        upload(vbo_quad, quads);
        upload(vbo_shadow, shadows);
        upload(vbo_underline, underlines);
        upload(vbo_mono, monos);
        upload(vbo_poly, polys);
    }

    // One pass over the frame's commands, limited to `clip` when there is one.
    void submit() {
        for (const Command& c : commands) {
            switch (c.kind) {
                case Kind::Quads:
                    draw_quads(c);
                    break;
                case Kind::Shadows:
                    draw_shadows(c);
                    break;
                case Kind::Underlines:
                    draw_boxes(underline, vao_underline, vbo_underline, sizeof(UnderlineInstance), 5, c);
                    break;
                case Kind::Mono:
                case Kind::Poly: {
                    scissor_clip();
                    const bool is_mono = c.kind == Kind::Mono;
                    Program& prog = is_mono ? mono : poly;
                    use(prog);
                    gl.Uniform1i(prog.u(gl, "u_atlas"), 0);
                    gl.ActiveTexture(GL_TEXTURE0);
                    gl.BindTexture(GL_TEXTURE_2D, sprite_texture(is_mono, c.page));
                    point_instances(vao_sprite, is_mono ? vbo_mono : vbo_poly, sizeof(SpriteInstance), 8, c.first);
                    gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(c.count));
                    break;
                }
                case Kind::Mesh:
                    for (std::uint32_t i = c.first; i < c.first + c.count; ++i) {
                        const MeshItem& m = mesh_items[i];
                        scissor_to(m.mask_bounds);
                        GpuMesh& g = mesh_buffers(*m.mesh);
                        Program& prog = g.crisp ? crisp_mesh : mesh;
                        use(prog);
                        set_xform(prog, m.transform);
                        gl.Uniform1f(prog.u(gl, "u_opacity"), m.opacity);
                        set_mask(prog, m.mask_bounds, m.mask_radii);
                        gl.BindVertexArray(g.vao);
                        if (g.crisp) gl.DrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
                        else gl.DrawArrays(GL_TRIANGLES, 0, g.count);
                        ++stats.draw_calls;
                    }
                    continue;
                case Kind::Particles:
                    for (std::uint32_t i = c.first; i < c.first + c.count; ++i) {
                        const ParticleItem& p = particle_items[i];
                        scissor_to(p.mask_bounds);
                        use(particle);
                        set_xform(particle, p.transform);
                        gl.Uniform1f(particle.u(gl, "u_elapsed"), p.elapsed);
                        gl.Uniform1f(particle.u(gl, "u_opacity"), p.opacity);
                        set_mask(particle, p.mask_bounds, p.mask_radii);
                        GpuMesh& g = batch_buffers(*p.batch);
                        gl.BindVertexArray(g.vao);
                        // Glowing streaks add up on dark backgrounds; on light ones they are laid over.
                        if (!p.light) gl.BlendFunc(GL_ONE, GL_ONE);
                        gl.DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, g.count);
                        gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
                        ++stats.draw_calls;
                    }
                    continue;
                case Kind::Blur:
                    for (std::uint32_t i = c.first; i < c.first + c.count; ++i) draw_blur(i);
                    continue;
                case Kind::CachedShadow:
                    for (std::uint32_t i = c.first; i < c.first + c.count; ++i) draw_cached_shadow(cached_shadows[i]);
                    continue;
                case Kind::GroupBegin:
                    begin_group(run_box[c.first]);
                    continue;
                case Kind::GroupEnd:
                    end_group(group_opacity[c.first]);
                    continue;
            }
            ++stats.draw_calls;
        }
        gl.Disable(GL_SCISSOR_TEST);
        gl.BindVertexArray(0);
    }
};

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Renderer::~Renderer() = default;

base::Result<std::unique_ptr<Renderer>> Renderer::create(const GlGetProc& get_proc, Options options) {
    auto impl = std::make_unique<Impl>();
    NB_TRY(impl->gl.load(get_proc));
    impl->options = options;
    if (const char* full = std::getenv("NB_FULL_REDRAW"); full && std::string_view(full) == "1") impl->options.full_redraw = true;
    NB_TRY(impl->init());
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

void Renderer::set_sprite_source(SpriteSource* source) {
    Impl& d = *impl_;
    d.source = source;
    if (!source || source->serial() == d.tiles_from) return;
    if (d.tiles_from != 0) {
        if (d.mono_atlas) d.mono_atlas->clear();
        if (d.poly_atlas) d.poly_atlas->clear();
        d.atlas_reset = true;
    }
    d.tiles_from = source->serial();
}

void Renderer::draw(const Scene& scene, const RenderTarget& target, Rgba clear) {
    Impl& d = *impl_;
    GlApi& gl = d.gl;
    d.stats = {};
    ++d.frame;
    if (target.width <= 0 || target.height <= 0) return;
    if (!d.ensure_framebuffer(target.width, target.height)) return;
    d.width = target.width, d.height = target.height;
    d.scale = target.scale > 0 ? target.scale : 1;
    if (d.mono_atlas->start_frame()) d.atlas_reset = true;
    if (d.poly_atlas->start_frame()) d.atlas_reset = true;
    const auto t0 = std::chrono::steady_clock::now();
    d.build(scene);
    const auto t1 = std::chrono::steady_clock::now();

    const Box window{0, 0, d.width, d.height};
    const bool full = d.options.full_redraw || !d.kept || d.kept_w != d.width || d.kept_h != d.height ||
                      d.kept_scale != d.scale || !(d.kept_clear == clear) || d.atlas_reset;
    if (full) {
        d.damage.clear();
        d.damage.add(window);
    } else {
        d.find_damage();
        // Past half the window one pass over the boxes' bounds costs less than several.
        if (d.damage.area() * 2 > window.area()) d.damage.collapse();
    }
    if (full) d.blur_from_last.assign(d.blur_items.size(), -1);
    d.take_kept_blurs();
    std::swap(d.last_drawn, d.drawn);
    std::swap(d.last_drawn_blur, d.drawn_blur);
    d.kept = true, d.kept_w = d.width, d.kept_h = d.height, d.kept_scale = d.scale, d.kept_clear = clear;
    d.atlas_reset = false;
    d.stats.damage_boxes = d.damage.boxes().size();
    for (const auto& l : d.layers) d.stats.layer_texels += static_cast<std::uint64_t>(l.w) * static_cast<std::uint64_t>(l.h);
    d.stats.pixels_drawn = static_cast<std::uint64_t>(d.damage.area());
    if (d.damage.empty()) {
        d.stats.build_ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        return;
    }

    gl.BindFramebuffer(GL_FRAMEBUFFER, d.fbo);
    gl.Viewport(0, 0, d.width, d.height);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_STENCIL_TEST);
    gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    const float a = clamp01(clear.a);
    d.prepare_shadows();
    const bool whole = d.damage.boxes().size() == 1 && d.damage.boxes().front() == window;
    if (whole) d.upload_lists();
    for (const Box& box : d.damage.boxes()) {
        // The reference draws the way a frame always was drawn, with no scissor.
        if (d.options.full_redraw) d.clip.reset();
        else d.clip = box;
        if (!whole) {
            d.cull_to(box);
            d.swap_pass();
            d.upload_lists();
        }
        gl.BindFramebuffer(GL_FRAMEBUFFER, d.fbo);
        d.scissor_clip();
        gl.ClearColor(clamp01(clear.r) * a, clamp01(clear.g) * a, clamp01(clear.b) * a, a);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.Enable(GL_BLEND);
        gl.BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        d.fbo_stack.clear();
        d.clip_stack.clear(), d.group_boxes.clear(), d.group_skipped.clear();
        d.submit();
        if (!whole) d.swap_pass();
    }
    d.clip.reset();
    gl.Disable(GL_SCISSOR_TEST);

    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, d.fbo);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
    gl.BlitFramebuffer(0, 0, d.width, d.height, 0, 0, d.width, d.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    d.stats.presented = true;
    const auto t2 = std::chrono::steady_clock::now();
    d.stats.gl_error = gl.GetError();
    while (gl.GetError() != GL_NO_ERROR) {
    }
    // A frame that failed leaves nothing to build on.
    if (d.stats.gl_error != GL_NO_ERROR) d.kept = false;
    d.stats.build_ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    d.stats.submit_ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t2 - t1).count());
}

void Renderer::invalidate() { impl_->kept = false; }

Pixmap Renderer::read_pixels(const RenderTarget& target) {
    GlApi& gl = impl_->gl;
    Pixmap out;
    out.width = target.width, out.height = target.height;
    out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    std::vector<std::uint8_t> rows(out.rgba.size());
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, out.width, out.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    const std::size_t stride = static_cast<std::size_t>(out.width) * 4;
    for (int y = 0; y < out.height; ++y)
        std::memcpy(&out.rgba[static_cast<std::size_t>(y) * stride], &rows[static_cast<std::size_t>(out.height - 1 - y) * stride], stride);
    return out;
}

const RenderStats& Renderer::stats() const { return impl_->stats; }
std::size_t Renderer::atlas_tiles() const { return impl_->mono_atlas->tile_count() + impl_->poly_atlas->tile_count(); }
std::size_t Renderer::uploaded_meshes() const { return impl_->meshes.size(); }

void Renderer::evict_unused(std::uint64_t frames) {
    Impl& d = *impl_;
    if (d.frame > frames) d.drop_shadows(d.frame - frames);
    for (auto* m : {&d.meshes, &d.batches})
        for (auto it = m->begin(); it != m->end();) {
            if (it->second.owner.expired() || d.frame - it->second.last_frame > frames) {
                d.release(it->second);
                it = m->erase(it);
            } else {
                ++it;
            }
        }
}

}  // namespace ui
