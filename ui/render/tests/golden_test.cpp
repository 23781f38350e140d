// Golden images of small scenes, one per kind of primitive; compared with a tolerance.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <functional>
#include <numbers>

#include "ui/qt/sprites.hpp"
#include "ui/render/simple_text.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace ui {
namespace {

// The outline is filled across the middle of its 24-unit view box: the centre of a 40 by 40
// drawing, pixel (20, 20), falls on (12, 12), inside the star. The atlas test reads that pixel, so
// an icon with a hole there would break it.
constexpr const char* kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 2l3 7h7l-5.5 4.5 2 7.5-6.5-4.5-6.5 4.5 2-7.5L2 9h7z"/></svg>)";

// What the sprite cases draw from: fonts 1 and 2, the icon as asset 100 and a PNG as asset 200.
// The keys in the cases below name these numbers, so the two must change together. `sprites` is
// built with a pointer to `glyphs`, which must therefore stay declared first: members are built in
// that order and destroyed in reverse.
struct Env {
    GlyphRasterizer glyphs;
    qt::QtSpriteSource sprites{&glyphs};
    // The results of registering are dropped, so a font that could not be registered is not
    // reported here.
    Env() {
        (void)glyphs.register_font(1, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        (void)glyphs.register_font(2, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2);
        sprites.add_asset(100, kIcon);
        // A small photo-like image: a colour ramp with a dark disc.
        QImage img(32, 32, QImage::Format_RGBA8888);
        // The largest channel value is 31 * 8 = 248, within the 0 to 255 that QColor takes.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) img.setPixelColor(x, y, QColor(x * 8, y * 8, 160));
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(30, 30, 30));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(16, 16), 7, 7);
        // The painter lives until the constructor returns, so painting is ended by hand before the
        // image is encoded.
        p.end();
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        // The string is made from the array's length, so the zero bytes within a PNG do not cut it
        // short.
        sprites.add_asset(200, png.toStdString());
    }
};

// Built on the first call and then kept for the whole run, so no font is loaded during static
// initialisation. The cases may name env() freely, since their paint functions run only inside a
// test.
Env& env() {
    static Env e;
    return e;
}

MonochromeSprite mono(Bounds b, AtlasKey key, Hsla color, Transform2D transform) {
    MonochromeSprite s;
    s.bounds = b, s.key = key, s.color = color, s.transform = transform;
    return s;
}

PolychromeSprite poly(Bounds b, AtlasKey key, Corners radii, bool grayscale, float opacity) {
    PolychromeSprite s;
    s.bounds = b, s.key = key, s.radii = radii, s.grayscale = grayscale, s.opacity = opacity;
    return s;
}

Quad quad(Bounds b, Fill f, Corners r = {}, Edges border = {}, Hsla border_color = {}) {
    return Quad{b, r, std::move(f), border, border_color, 1};
}

Shadow shadow(Bounds b, Corners r, Hsla c, Point offset, float blur, float spread, bool inset = false) {
    Shadow s;
    s.bounds = b, s.radii = r, s.color = c, s.offset = offset, s.blur = blur, s.spread = spread, s.inset = inset;
    return s;
}

// The same 48 particles on every call, as the generator starts from a fixed seed. The early and
// late cases thus show one burst at 0.15 and 0.55: both times are past the longest delay (under
// 0.1) and short of the shortest life (0.6).
std::shared_ptr<const ParticleBatch> burst() {
    std::vector<Particle> ps;
    std::uint32_t x = 0x9e3779b9u;
    auto draw = [&] {
        // A xorshift step; the state must not start at zero, since it would then stay zero. Each
        // particle takes six draws in a fixed order, so adding, dropping or moving one changes
        // every value after it and with them both golden images.
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        // Gives 0 up to 0.9999, never 1: a remainder of 2500 gives 0.25.
        return static_cast<float>(x % 10000) / 10000.0f;
    };
    for (int i = 0; i < 48; ++i) {
        const float a = draw() * 2 * std::numbers::pi_v<float>, speed = 60 + 160 * draw();
        Particle p{};
        p.x = 80, p.y = 50;
        p.vx = std::cos(a) * speed, p.vy = std::sin(a) * speed;
        p.delay = 0.1f * draw(), p.life = 0.6f + 0.4f * draw(), p.trail = 0.08f, p.width = 1 + 2 * draw();
        const float alpha = 0.6f + 0.4f * draw();
        const bool warm = i % 2 == 0;
        // Colours are stored multiplied by alpha: a warm particle of alpha 0.8 has red 0.95 * 0.8
        // = 0.76.
        p.red = (warm ? 0.95f : 0.2f) * alpha, p.green = (warm ? 0.6f : 0.5f) * alpha, p.blue = (warm ? 0.1f : 0.95f) * alpha;
        p.alpha = alpha, p.drag = 2.2f;
        ps.push_back(p);
    }
    return ParticleBatch::create(std::move(ps));
}

struct GoldenCase {
    // Serves as the golden image's name and as the test's suffix, so it must be unique and hold
    // only letters, digits and underscores.
    const char* name;
    Size size;
    float scale;
    Rgba clear;
    // Only fills the scene; the test calls finish() itself. Masks and opacities pushed here are
    // popped here too.
    std::function<void(Scene&)> paint;
};

const GoldenCase kCases[] = {
    {"quads_borders", {160, 100}, 1, {0.96f, 0.95f, 0.93f, 1},
     [](Scene& s) {
         s.insert(quad({{8, 8}, {44, 36}}, rgb(0x3a81d7), Corners::all(8)));
         s.insert(quad({{60, 8}, {44, 36}}, rgb(0xffffff), Corners{0, 14, 4, 20}, Edges::all(2), rgb(0x2a9b4f)));
         // The radius is far beyond 18, half the shorter side, so this covers how oversized
         // corners are limited, together with a border of four different widths.
         s.insert(quad({{112, 8}, {40, 36}}, rgba(0xdb9a0d80), Corners::all(9999), Edges{1, 3, 5, 7}, rgb(0x1e1d1a)));
         s.insert(quad({{8, 52}, {60, 40}}, rgba(0xffffffcc), Corners::all(10.619469f), Edges::all(1), rgba(0x00000014)));
         // Overlaps the quad before it from (20, 60) to (68, 90). Both are translucent, so the
         // image depends on their order.
         s.insert(quad({{20, 60}, {60, 30}}, rgba(0xdc262699), Corners::all(4)));
         s.insert(quad({{90, 52}, {62, 0.5f}}, rgb(0x000000)));  // a hairline quad
         s.insert(quad({{90, 60}, {62, 30}}, Fill{}, Corners::all(6), Edges::all(1.5f), rgb(0x3a81d7)));
     }},
    {"shadows", {160, 110}, 1, {0.98f, 0.97f, 0.96f, 1},
     [](Scene& s) {
         const Bounds a{{16, 16}, {56, 40}}, b{{92, 16}, {52, 40}}, c{{30, 66}, {100, 32}};
         s.insert(shadow(a, Corners::all(9), rgba(0x1a150f14), {0, 1}, 3, 0));
         s.insert(shadow(a, Corners::all(9), rgba(0x1a150f1a), {0, 16}, 32, -8));
         s.insert(quad(a, rgb(0xfffdfb), Corners::all(9)));
         s.insert(shadow(b, {}, rgba(0x00000080), {4, 4}, 12, 0));
         s.insert(quad(b, rgb(0xfffdfb)));
         s.insert(quad(c, rgb(0xf1ece4), Corners::all(16)));
         // An inset shadow falls on its box, so it follows the opaque quad; the outer shadows
         // above go before theirs, which would otherwise be painted over.
         s.insert(shadow(c, Corners::all(16), rgba(0x0000004d), {0, 2}, 6, 0, true));
     }},
    {"gradients", {160, 100}, 1, {1, 1, 1, 1},
     [](Scene& s) {
         s.insert(quad({{4, 4}, {74, 28}}, linear_gradient(90, {rgb(0xff0000), 0}, {rgb(0x0000ff), 1}, ColorSpace::Srgb)));
         // The same stops and angle as the quad to its left, so only the colour space differs
         // between the two.
         s.insert(quad({{82, 4}, {74, 28}}, linear_gradient(90, {rgb(0xff0000), 0}, {rgb(0x0000ff), 1}, ColorSpace::Oklab)));
         // Both stops share one colour and differ in alpha alone, so the fade should show no other
         // hue.
         s.insert(quad({{4, 36}, {48, 60}}, linear_gradient(180, {rgb(0x2a9b4f), 0}, {rgba(0x2a9b4f00), 1}, ColorSpace::Oklab),
                       Corners::all(8)));
         s.insert(quad({{56, 36}, {48, 60}}, linear_gradient(45, {rgb(0xdb9a0d), 0.2f}, {rgb(0x3a81d7), 0.8f}, ColorSpace::Oklab)));
         LinearGradient three{0, {{rgb(0xffffff), 0}, {rgb(0xdc2627), 0.5f}, {rgb(0x1e1d1a), 1}}, ColorSpace::Oklab};
         s.insert(quad({{108, 36}, {48, 60}}, three, Corners::all(24), Edges::all(1), rgb(0x1e1d1a)));
     }},
    {"text_scripts", {200, 84}, 1.5f, {1, 1, 1, 1},
     [](Scene& s) {
         // The ids from Env. The Chinese and Japanese line needs the second font, as DejaVu Sans
         // lacks those glyphs.
         const std::uint64_t fonts[] = {1, 2};
         paint_line(s, env().glyphs, fonts, "Bees fly: 42 calls", {6, 4}, 14, 1.5f, rgb(0x1e1d1a));
         paint_line(s, env().glyphs, fonts, "Пчёлы летят — Ωμέγα", {6, 28}, 14, 1.5f, rgb(0x3a81d7));
         paint_line(s, env().glyphs, fonts, "蜜蜂在飞 ミツバチ", {6, 52}, 14, 1.5f, rgb(0xdc2627));
         s.insert(Underline{{{6, 22}, {120, 1}}, rgb(0x1e1d1a), false});
         s.insert(Underline{{{130, 46}, {60, 1.5f}}, rgb(0xdc2627), true});
     }},
    {"icons_images", {160, 64}, 1, {0.95f, 0.95f, 0.95f, 1},
     [](Scene& s) {
         const AtlasKey icon{AtlasKey::Kind::Svg, 100, 0, 24, 0, 0};
         s.insert(mono({{8, 8}, {24, 24}}, icon, rgb(0x1e1d1a), {}));
         s.insert(mono({{40, 8}, {24, 24}}, icon, rgb(0xdb9a0d), {}));
         // Turned by 30° about its centre.
         const Point c{84, 20};
         // The rightmost transform acts first: the centre (84, 20) goes to the origin, the turn
         // happens there, and the centre is moved back. In another order the icon would swing away
         // from its box.
         const Transform2D turn = Transform2D::translation(c.x, c.y)
                                      .then_after(Transform2D::rotation(std::numbers::pi_v<float> / 6))
                                      .then_after(Transform2D::translation(-c.x, -c.y));
         s.insert(mono({{72, 8}, {24, 24}}, icon, rgb(0x3a81d7), turn));
         const AtlasKey large{AtlasKey::Kind::Svg, 100, 0, 40, 0, 0};
         s.insert(mono({{110, 4}, {40, 40}}, large, rgb(0x2a9b4f), {}));
         // The key asks for the asset at its own 32 pixels while the boxes are 24 wide, so the
         // image is drawn scaled down.
         const AtlasKey img{AtlasKey::Kind::Image, 200, 0, 32, 0, 0};
         s.insert(poly({{8, 36}, {24, 24}}, img, {}, false, 1));
         s.insert(poly({{40, 36}, {24, 24}}, img, Corners::all(12), false, 1));
         s.insert(poly({{72, 36}, {24, 24}}, img, Corners::all(4), true, 0.6f));
     }},
    {"meshes_paths", {160, 100}, 1, {1, 1, 1, 1},
     [](Scene& s) {
         // A ring of 24 quads, colour blending from the inner to the outer edge.
         std::vector<Point> pos;
         std::vector<Mesh::Color> col;
         std::vector<std::uint32_t> idx;
         const int n = 24;
         for (int i = 0; i < n; ++i) {
             const float t0 = 2 * std::numbers::pi_v<float> * i / n, t1 = 2 * std::numbers::pi_v<float> * (i + 1) / n;
             // Taken before the corners are added, as the index of this segment's first one.
             // Segments share no vertices: the second starts at 4 and its triangles are 4, 5, 6
             // and 4, 6, 7.
             const auto b = static_cast<std::uint32_t>(pos.size());
             pos.insert(pos.end(), {{14 * std::cos(t0), 14 * std::sin(t0)}, {14 * std::cos(t1), 14 * std::sin(t1)},
                                    {30 * std::cos(t1), 30 * std::sin(t1)}, {30 * std::cos(t0), 30 * std::sin(t0)}});
             // The outer colour is multiplied by its alpha of 0.5. Colours are added in the order
             // of the corners: two inner, then two outer.
             const Mesh::Color inner{0.86f, 0.15f, 0.15f, 1}, outer{0.23f * 0.5f, 0.51f * 0.5f, 0.84f * 0.5f, 0.5f};
             col.insert(col.end(), {inner, inner, outer, outer});
             idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
         }
         auto ring = Mesh::create(pos, col, idx);
         s.insert(MeshPrimitive{*ring, Transform2D::translation(40, 40), 1});
         // Scaled first, then moved: the outer radius of 30 becomes 42 by 13.5 about (40, 82), so
         // the ring runs 2 units off the left edge.
         s.insert(MeshPrimitive{*ring, Transform2D::translation(40, 82).then_after(Transform2D::scaling(1.4f, 0.45f)), 0.6f});
         // An even-odd star and stroked lines.
         auto star = std::make_shared<Path>();
         for (int i = 0; i < 5; ++i) {
             // Steps of 144° join every second point, so the outline crosses itself. The middle is
             // wound twice, which the even-odd rule leaves empty and a nonzero rule would fill.
             const float a = -std::numbers::pi_v<float> / 2 + i * 4 * std::numbers::pi_v<float> / 5;
             const Point p{110 + 26 * std::cos(a), 34 + 26 * std::sin(a)};
             if (i == 0) star->move_to(p);
             else star->line_to(p);
         }
         star->close();
         s.insert(PathPrimitive{star, rgb(0xdb9a0d), false, 1, {}});
         auto zig = std::make_shared<Path>();
         zig->move_to({84, 90}).line_to({98, 70}).line_to({112, 90}).line_to({126, 72}).cubic_to({136, 60}, {150, 96}, {156, 70});
         s.insert(PathPrimitive{zig, rgb(0x1e1d1a), true, 3, {}});
         auto hair = std::make_shared<Path>();
         hair->move_to({84, 96}).line_to({156, 94});
         // Thinner than a pixel at scale 1 and slightly sloped, so it shows only through partial
         // coverage.
         s.insert(PathPrimitive{hair, rgb(0x1e1d1a), true, 0.5f, {}});
     }},
    {"particles_early", {160, 100}, 1, {0.1f, 0.1f, 0.12f, 1},
     [](Scene& s) { s.insert(ParticlesPrimitive{burst(), {}, 0.15f, 1, false}); }},
    {"particles_late", {160, 100}, 1, {1, 1, 1, 1},
     [](Scene& s) { s.insert(ParticlesPrimitive{burst(), {}, 0.55f, 1, true}); }},
    {"masks_groups", {160, 100}, 1, {1, 1, 1, 1},
     [](Scene& s) {
         s.push_mask({{{10, 10}, {70, 80}}, Corners::all(18)});
         // The stripes start at 8, 24 and so on to 88, so the mask from 10 to 90 cuts into the
         // first and the last.
         for (int i = 0; i < 6; ++i) s.insert(quad({{0, 8.0f + 16 * i}, {100, 8}}, rgb(i % 2 ? 0x3a81d7 : 0x2a9b4f)));
         // Reaches to x = 110, past the outer mask's edge at 80: a nested mask that replaced the
         // outer one would let red show there.
         s.push_mask({{{30, 30}, {80, 30}}, {}});
         s.insert(quad({{0, 0}, {160, 100}}, rgba(0xdc262680)));
         s.pop_mask();
         s.pop_mask();
         // The two quads overlap and fade as one: the orange hides the dark quad first, then the
         // result is halved. Fading each alone would let the dark one show through.
         s.push_opacity(0.5f);
         s.insert(quad({{96, 20}, {50, 50}}, rgb(0x1e1d1a), Corners::all(6)));
         s.insert(quad({{110, 34}, {40, 40}}, rgb(0xdb9a0d), Corners::all(20)));
         s.pop_opacity();
     }},
    {"backdrop_blur", {160, 100}, 1, {1, 1, 1, 1},
     [](Scene& s) {
         // A blur reads what was inserted before it, so the stripes come first.
         for (int i = 0; i < 16; ++i) s.insert(quad({{10.0f * i, 0}, {5, 100}}, rgb(i % 3 == 0 ? 0xdc2627 : (i % 3 == 1 ? 0x1e1d1a : 0x3a81d7))));
         BackdropBlur top{{{0, 0}, {160, 30}}, {}, 4, {BlurMask::Axis::Vertical, 0.3f, 1.0f}};
         s.insert(top);
         BackdropBlur card{{{20, 50}, {120, 40}}, Corners::all(12), 6, {}};
         s.insert(card);
         // Inserted after the blur with the same box and corners, so it tints the blurred stripes
         // and is not blurred itself.
         s.insert(quad({{20, 50}, {120, 40}}, rgba(0xffffff55), Corners::all(12), Edges::all(1), rgba(0xffffff99)));
     }},
};

TEST(Atlas, StartsOverAfterAFrameThatFoundItFull) {
    auto& r = test::offscreen().renderer();
    r.set_sprite_source(&env().sprites);
    // The size is part of the key, so each `i` is a tile of its own, though all come from one
    // asset.
    auto big = [](int i) { return AtlasKey{AtlasKey::Kind::Svg, 100, 0, 1000.0f + i, 0, 0}; };
    Scene full;
    for (int i = 0; i < 17; ++i) full.insert(mono({{0, 0}, {40, 40}}, big(i), rgb(0x000000), {}));
    full.finish();
    ASSERT_TRUE(test::offscreen().render(full, {40, 40}, 1, {1, 1, 1, 1}));
    const std::size_t held = r.atlas_tiles();
    EXPECT_LT(held, 17u);  // pages ran out: some icons missed this frame
    // The next frame starts over and draws the one that did not fit.
    Scene next;
    next.insert(mono({{0, 0}, {40, 40}}, big(16), rgb(0x000000), {}));
    next.finish();
    auto px = test::offscreen().render(next, {40, 40}, 1, {1, 1, 1, 1});
    r.set_sprite_source(nullptr);
    ASSERT_TRUE(px);
    EXPECT_LE(r.atlas_tiles(), 2u);
    // One tile added means the icon was rasterised in this frame, not found in what the full atlas
    // had kept.
    EXPECT_EQ(r.stats().tiles_added, 1u);
    EXPECT_LT(test::pixel(*px, 20, 20).g, 128);  // the star's middle is painted
}

// A source whose every tile is one solid square of a fixed coverage.
class SolidSource final : public SpriteSource {
public:
    explicit SolidSource(std::uint8_t coverage) : coverage_(coverage) {}
    // Ignores the key, so two sources differ only in coverage and nothing in the key can tell
    // their tiles apart.
    std::optional<SpriteRaster> rasterize(const AtlasKey&) override {
        SpriteRaster r;
        r.width = r.height = 40;
        r.pixels.assign(40 * 40, coverage_);
        return r;
    }

private:
    std::uint8_t coverage_;
};

// Sources number their fonts on their own: the same key from another source is another tile.
TEST(Atlas, AnotherSourceDoesNotReuseTheLastOnesTiles) {
    auto& r = test::offscreen().renderer();
    Scene scene;
    scene.insert(mono({{0, 0}, {40, 40}}, AtlasKey{AtlasKey::Kind::Svg, 7, 0, 40, 0, 0}, rgb(0x000000), {}));
    scene.finish();
    // Detaches the source after each render, so the shared renderer holds no pointer to a local
    // one when the test ends. The result is the middle pixel's red: near 0 where black was
    // painted, near 255 where the white background stayed.
    auto drawn_with = [&](SpriteSource& source) {
        r.set_sprite_source(&source);
        auto px = test::offscreen().render(scene, {40, 40}, 1, {1, 1, 1, 1});
        r.set_sprite_source(nullptr);
        return px ? test::pixel(*px, 20, 20).r : -1;
    };
    SolidSource full(255), none(0);
    EXPECT_LT(drawn_with(full), 10);
    EXPECT_GT(drawn_with(none), 245);
    // Back to the first source after another was used: its earlier tile is gone, so it has to be
    // added again.
    EXPECT_LT(drawn_with(full), 10);
    // Handing the same source over again keeps its tiles.
    EXPECT_EQ(r.stats().tiles_added, 1u);
    EXPECT_LT(drawn_with(full), 10);
    // The count covers the last frame alone. Having been detached in between does not make the
    // source a new one.
    EXPECT_EQ(r.stats().tiles_added, 0u);
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of GoldenCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, MatchesItsImage) {
    const GoldenCase& c = GetParam();
    auto& r = test::offscreen().renderer();
    r.set_sprite_source(&env().sprites);
    Scene scene;
    c.paint(scene);
    scene.finish();
    auto px = test::offscreen().render(scene, c.size, c.scale, c.clear);
    // Done before the assertion, which leaves the test body when it fails and would skip this.
    r.set_sprite_source(nullptr);
    ASSERT_TRUE(px) << px.error().to_string();
    EXPECT_TRUE(test::matches_golden(*px, c.name, 3, 8));
}

INSTANTIATE_TEST_SUITE_P(Scenes, Golden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ui
