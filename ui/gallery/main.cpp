// The toolkit gallery: every primitive the renderer draws, the light theme on the left and the
// dark one on the right. Animations (the particle burst, the dial) run for a few seconds after
// start and after a press of "a"; then the window rests and draws nothing until asked.
// With --page elements it shows the toolkit's elements and styles instead, built as views build them.
// With --page interactive, buttons, a text field, a long list, a popover, drags, menus and a tooltip.
// The desktop program's own widgets have a gallery of their own beside the program (app/launch).
//   ui_gallery [--page primitives|elements|interactive] [--theme light|dark|both] [--frames-to-stdout]
#include <QGuiApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

#include "ui/qt/event_loop.hpp"
#include "ui/qt/offscreen.hpp"
#include "ui/qt/sprites.hpp"
#include "ui/qt/toolkit_window.hpp"
#include "ui/gallery/elements.hpp"
#include "ui/gallery/interactive.hpp"
#include "ui/qt/window.hpp"
#include "ui/render/simple_text.hpp"

namespace {

using namespace ui;
constexpr float kPi = std::numbers::pi_v<float>;

// One theme's colours. `dark` does more than label the set: it picks the dial and burst, indexes
// the burst centres, and changes particle alpha and halo. The two constants below fill the fields
// by position, so a field added in the middle shifts every value after it.
struct Palette {
    bool dark;
    Hsla page, card, card_low, line, text, muted, accent, green, amber, red, blue;
    Hsla shadow;
};

const Palette kLight{false,          rgb(0xf4f1ec), rgb(0xfffdfb), rgb(0xf9f6f1), rgb(0xded6c9), rgb(0x1e1d1a),
                     rgb(0x8e867b),  rgb(0xdb9a0d), rgb(0x2a9b4f), rgb(0xdb9a0d), rgb(0xdc2627), rgb(0x3a81d7),
                     rgba(0x1a150f1a)};
const Palette kDark{true,          rgb(0x171614), rgb(0x1e1d1a), rgb(0x262420), rgb(0x403d37), rgb(0xeeeae4),
                    rgb(0x7c776f), rgb(0xffcb70), rgb(0x2a9b4f), rgb(0xdb9a0d), rgb(0xdc2627), rgb(0x3a81d7),
                    rgba(0x00000080)};

// Small line icons drawn for the gallery (24 × 24 view boxes).
constexpr const char* kIcons[] = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/></svg>)",
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M4 17l6-6-6-6M12 19h8"/></svg>)",
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round"><circle cx="11" cy="11" r="7"/><path d="M20 20l-4-4"/></svg>)",
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><circle cx="12" cy="12" r="9"/><path d="M8 12l3 3 5-6"/></svg>)",
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M13 2L4 14h7l-1 8 9-12h-7z"/></svg>)",
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 2l2.2 6.8H21l-5.5 4 2.1 6.7L12 15.4l-5.6 4.1 2.1-6.7L3 8.8h6.8z"/></svg>)",
};

// A colourful image made once, standing in for an avatar.
std::string avatar_png() {
    // Four bytes per pixel, row by row: pixel (x, y) starts at (y * 64 + x) * 4, so the buffer
    // holds 16,384 bytes.
    Pixmap p;
    p.width = p.height = 64;
    p.rgba.resize(64 * 64 * 4);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* px = &p.rgba[(y * 64 + x) * 4];
            // The head is a circle of radius 12 about (32, 24). The body is one of radius 26
            // centred on y = 64, just past the last row, so only its upper half shows, as
            // shoulders.
            const float d = std::hypot(x - 32.0f, y - 24.0f);
            const bool face = d < 12, body = std::hypot(x - 32.0f, y - 64.0f) < 26;
            // The background stays within a byte: red ends at 60 + 63 * 2 = 186 and green at 120 +
            // 63 = 183. A larger image would need smaller factors.
            px[0] = static_cast<std::uint8_t>(face || body ? 250 : 60 + x * 2);
            px[1] = static_cast<std::uint8_t>(face || body ? 200 : 120 + y);
            px[2] = static_cast<std::uint8_t>(face || body ? 150 : 200);
            px[3] = 255;
        }
    // `save_png` writes to a path while `add_asset` is given the encoded bytes, so the picture
    // goes out to a file and is read back.
    const std::string path = "/tmp/nb-gallery-avatar.png";
    (void)qt::save_png(p, path);
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string bytes;
    // If the file can't be opened the function returns an empty string rather than failing.
    if (f) {
        char buf[4096];
        // Appending by count keeps the zero bytes that PNG data contains, and takes only what a
        // short last read delivered.
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    std::remove(path.c_str());
    return bytes;
}

// Builds 90 particles that all start at `c`. The generator has a fixed seed and each particle
// draws seven numbers in either theme, so both bursts share directions, speeds and timings and
// differ in colour, alpha and halo. The centre is baked into the particles; a moved centre needs a
// new batch.
std::shared_ptr<const ParticleBatch> make_burst(Point c, const Palette& pal) {
    std::vector<Particle> ps;
    // The xorshift state must not start at zero, because shifts and xors would then give zero
    // forever.
    std::uint32_t x = 0x9e3779b9u;
    auto u = [&] {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        // Yields 0 to 0.9999 in steps of 0.0001, never 1, so the upper end of each range below is
        // not quite reached.
        return static_cast<float>(x % 10000) / 10000.0f;
    };
    for (int i = 0; i < 90; ++i) {
        const float a = u() * 2 * kPi, speed = 80 + 260 * u();
        const Rgba col = (i % 3 == 0 ? pal.amber : (i % 3 == 1 ? pal.blue : pal.red)).to_rgba();
        // Only one branch runs, so one number is drawn whichever theme it is. A second draw in one
        // branch would make the two bursts drift apart.
        const float alpha = pal.dark ? 0.7f + 0.3f * u() : 0.55f + 0.35f * u();
        Particle p{};
        p.x = c.x, p.y = c.y, p.vx = std::cos(a) * speed, p.vy = std::sin(a) * speed;
        // Delay stays under 0.15 s and life under 1.3 s, so each particle is over within 1.45 s of
        // the burst's start.
        p.delay = 0.15f * u(), p.life = 0.7f + 0.6f * u(), p.trail = 0.06f + 0.05f * u(), p.width = 1 + 1.5f * u();
        // Colour channels are stored already multiplied by alpha, so changing the alpha alone
        // would leave them too bright or too dim.
        p.red = col.r * alpha, p.green = col.g * alpha, p.blue = col.b * alpha, p.alpha = alpha;
        p.drag = 2.4f, p.halo = pal.dark ? 4 : 0;
        ps.push_back(p);
    }
    return ParticleBatch::create(std::move(ps));
}

// A ring segment cut into pieces whose chords stay within 0.25 px of the circle.
void mesh_arc(std::vector<Point>& pos, std::vector<Mesh::Color>& col, std::vector<std::uint32_t>& idx, float inner,
              float outer, float start, float end, Mesh::Color ci, Mesh::Color co) {
    // A radius of at least 1 keeps the argument of `acos` below at 0.75 or more, inside its
    // domain, even for a tiny or zero `outer`.
    const float r = std::max(outer, 1.0f);
    // A chord spanning angle s strays r * (1 - cos(s / 2)) from its circle; setting that to 0.25
    // and solving for s gives this step. For r = 52 it is about 0.196 rad, so a dial segment of
    // 0.705 rad takes four pieces. The lower bound caps the piece count for huge radii.
    const float step = std::max(2 * std::acos(1 - 0.25f / r), 0.001f);
    // At least one piece, so an empty sweep yields a flat quad instead of a division by zero
    // below. `abs` lets the arc run backwards.
    const int n = std::max(1, static_cast<int>(std::ceil(std::abs(end - start) / step)));
    for (int i = 0; i < n; ++i) {
        // One piece's `t1` is computed by the same formula as the next one's `t0`, so neighbouring
        // edges coincide and leave no crack.
        const float t0 = start + i * (end - start) / n, t1 = start + (i + 1) * (end - start) / n;
        // Read before the insert: the indices are relative to what the buffers already hold, which
        // lets several arcs share one mesh.
        const auto b = static_cast<std::uint32_t>(pos.size());
        // Corner order is inner, inner, outer, outer, and the colours below follow it. With
        // `inner` = 0 the first two corners meet at the centre, one triangle of each pair has no
        // area, and the pieces form a filled disc.
        pos.insert(pos.end(), {{inner * std::cos(t0), inner * std::sin(t0)}, {inner * std::cos(t1), inner * std::sin(t1)},
                               {outer * std::cos(t1), outer * std::sin(t1)}, {outer * std::cos(t0), outer * std::sin(t0)}});
        col.insert(col.end(), {ci, ci, co, co});
        idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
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

// The colour's own alpha and `a` multiply together, and the channels are scaled by the product. An
// opaque colour with a = 0.35 gives alpha 0.35 and channels at 35 %.
Mesh::Color premul(Hsla c, float a = 1) {
    const Rgba r = c.to_rgba();
    const float al = r.a * a;
    return {r.r * al, r.g * al, r.b * al, al};
}

// Builds the ring, the hub and the needle around the origin, so that `meshes` can turn and scale
// the dial in place before moving it. The needle overlaps the other two and therefore comes last
// in the index order.
std::shared_ptr<const Mesh> make_dial(const Palette& pal) {
    std::vector<Point> pos;
    std::vector<Mesh::Color> col;
    std::vector<std::uint32_t> idx;
    const int slot_count = 8;
    for (int i = 0; i < slot_count; ++i) {
        // Each of the eight slots spans 2π / 8 = 0.785 rad and loses 0.04 at both ends, which
        // leaves a gap of 0.08 rad between neighbours.
        const float a0 = 2 * kPi * i / slot_count + 0.04f, a1 = 2 * kPi * (i + 1) / slot_count - 0.04f;
        const Hsla c = i % 4 == 0 ? pal.amber : (i % 4 == 1 ? pal.blue : (i % 4 == 2 ? pal.green : pal.red));
        mesh_arc(pos, col, idx, 34, 52, a0, a1, premul(c, 0.35f), premul(c, 1));
    }
    // An inner radius of 0 makes this a disc, shaded from `card_low` at the centre to `line` at
    // the rim; at radius 26 it takes 23 pieces.
    mesh_arc(pos, col, idx, 0, 26, 0, 2 * kPi, premul(pal.card_low), premul(pal.line));
    // The needle.
    const auto b = static_cast<std::uint32_t>(pos.size());
    // A thin kite along the x axis. Its tip at 56 reaches 4 past the ring's outer radius of 52.
    pos.insert(pos.end(), {{-3, 0}, {0, -3}, {56, 0}, {0, 3}});
    const Mesh::Color n = premul(pal.text);
    col.insert(col.end(), {n, n, n, n});
    idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    // The result is dereferenced without a check, so the buffers must stay consistent: one colour
    // per position and every index below the number of positions.
    return *Mesh::create(std::move(pos), std::move(col), std::move(idx));
}

// Client of the window for the primitives page. Each paint rebuilds the whole scene from the
// elapsed time, while fonts, sprites, dials and bursts are kept between frames. Input only changes
// the state and asks for a frame; drawing happens in `paint` alone.
class Gallery final : public qt::WindowClient {
public:
    enum class Theme { Light, Dark, Both };

    // The font ids registered here are the ones `text` and its callers pass: 1 for plain text, 2
    // as the fallback for Chinese and Japanese, 3 for bold and 4 for monospace. Changing an id
    // means changing those calls too.
    explicit Gallery(Theme theme) : theme_(theme) {
        (void)glyphs_.register_font(1, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        (void)glyphs_.register_font(2, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2);
        (void)glyphs_.register_font(3, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
        (void)glyphs_.register_font(4, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
        // Icons take ids from 100 up and the avatar takes 200. `icons` rebuilds the same numbers
        // in its atlas keys, so both places must agree.
        for (std::size_t i = 0; i < std::size(kIcons); ++i) sprites_.add_asset(100 + i, kIcons[i]);
        sprites_.add_asset(200, avatar_png());
        light_dial_ = make_dial(kLight);
        dark_dial_ = make_dial(kDark);
        // Taken after the assets are made, so the time spent on them does not eat into the
        // animation.
        start_ = std::chrono::steady_clock::now();
    }

    // The window's constructor needs the client, so the client learns of its window only
    // afterwards. Until then `window_` is null, which is why its uses are guarded. The pointer
    // does not own the window.
    void attach(qt::HostWindow* window) { window_ = window; }

    void paint(Scene& scene, const qt::FrameInfo& frame) override {
        // Must come before any drawing: `text` and `icons` use it to size glyphs and sprites in
        // device pixels.
        scale_ = frame.scale;
        // Done on every paint, so whichever renderer the window has at that moment draws with this
        // gallery's sprites.
        if (window_ && window_->renderer()) window_->renderer()->set_sprite_source(&sprites_);
        const float t = std::chrono::duration<float>(frame.time - start_).count();
        const float w = frame.size.width, h = frame.size.height;
        switch (theme_) {
            case Theme::Light: column(scene, kLight, {{0, 0}, {w, h}}, t); break;
            case Theme::Dark: column(scene, kDark, {{0, 0}, {w, h}}, t); break;
            case Theme::Both:
                column(scene, kLight, {{0, 0}, {w / 2, h}}, t);
                // The width is what the left half leaves over, so the two columns meet and
                // together fill the window.
                column(scene, kDark, {{w / 2, 0}, {w - w / 2, h}}, t);
                break;
        }
        ++frames_;
        // Each paint asks for the next one until four seconds have passed. The first paint after
        // that draws the resting poses and asks for nothing, which ends the chain until a key or
        // the window calls for a frame.
        if (t < kAnimationSeconds && window_) window_->request_animation_frame();
        // Flushed line by line, because output to a pipe is otherwise held back until the buffer
        // fills.
        if (print_frames_) std::printf("frame %llu\n", static_cast<unsigned long long>(frames_)), std::fflush(stdout);
    }

    void input(const qt::InputEvent& e) override {
        if (auto* k = std::get_if<qt::KeyDown>(&e)) {
            if (k->key == "a") restart();
            if (k->key == "t") {
                // Cycles Both, Light, Dark and back to Both. The request that follows is needed
                // because a resting window would not show the change by itself.
                theme_ = theme_ == Theme::Both ? Theme::Light : (theme_ == Theme::Light ? Theme::Dark : Theme::Both);
                if (window_) window_->request_animation_frame();
            }
            if (k->key == "escape" || k->key == "q") QGuiApplication::quit();
        }
    }

    // Both steps are needed: the new start time puts `t` back near zero, and the request wakes a
    // window that has stopped painting.
    void restart() {
        start_ = std::chrono::steady_clock::now();
        if (window_) window_->request_animation_frame();
    }

    bool print_frames_ = false;

private:
    // Shared by `paint`, which stops asking for frames at this time, and by `meshes` and
    // `particles`, which switch to a still pose at the same moment. Separate values could freeze
    // them in mid-motion.
    static constexpr float kAnimationSeconds = 4.0f;

    // Draws one line and returns its width, which `texts` uses to size its underlines. The
    // requested font comes first and fonts 1 and 2 stand behind it for glyphs it lacks.
    float text(Scene& s, std::string_view str, Point at, float size, Hsla color, std::uint64_t font = 1) {
        const std::uint64_t fonts[] = {font, 1, 2};
        return paint_line(s, glyphs_, fonts, str, at, size, scale_, color);
    }

    // A titled card; returns the content box.
    Bounds card(Scene& s, const Palette& pal, Bounds b, std::string_view title) {
        // The shadow goes in before the card's quad, which then covers the part lying under the
        // card.
        Shadow rest;
        rest.bounds = b, rest.radii = Corners::all(10.619469f), rest.color = pal.shadow, rest.offset = {0, 2}, rest.blur = 8;
        s.insert(rest);
        s.insert(Quad{b, Corners::all(10.619469f), Fill(pal.card), Edges::all(1), pal.line.with_alpha_scaled(0.8f), 1});
        text(s, title, {b.left() + 12, b.top() + 8}, 11, pal.muted, 3);
        // Leaves 12 at the sides, 28 above for the title and 10 below: a 300 × 140 card has a 276
        // × 102 content box.
        return Bounds::from_ltrb(b.left() + 12, b.top() + 28, b.right() - 12, b.bottom() - 10);
    }

    void column(Scene& s, const Palette& pal, Bounds area, float t) {
        // Keeps a column's drawing out of its neighbour when both themes share the window. The pop
        // at the end of this method must match it.
        s.push_mask({area, {}});
        s.insert(Quad{area, {}, Fill(pal.page), {}, {}, 1});
        const float x0 = area.left() + 16, y0 = area.top() + 12;
        text(s, pal.dark ? "Gallery — dark" : "Gallery — light", {x0, y0}, 18, pal.text, 3);
        text(s, "quads · shadows · gradients · text · icons · paths · meshes · particles · masks · blur", {x0, y0 + 26}, 11,
             pal.muted);
        const float gap = 12;
        const float cw = (area.size.width - 32 - gap) / 2;
        const float top = y0 + 50;
        // What remains after the heading, a bottom margin of 12 and four gaps is split among five
        // rows. A window 960 high gives (960 - 62 - 12 - 48) / 5 = 167.6. Another row means
        // changing both the 4 and the 5.
        const float ch = (area.bottom() - top - 12 - 4 * gap) / 5;
        auto cell = [&](int col, int row) { return Bounds{{x0 + col * (cw + gap), top + row * (ch + gap)}, {cw, ch}}; };
        // `card` is an argument, so it runs first: frame and title enter the scene before the
        // content drawn on top of them. The other cells work alike.
        quads(s, pal, card(s, pal, cell(0, 0), "QUADS AND BORDERS"));
        shadows(s, pal, card(s, pal, cell(1, 0), "SHADOWS"));
        gradients(s, pal, card(s, pal, cell(0, 1), "GRADIENTS (SRGB / OKLAB)"));
        texts(s, pal, card(s, pal, cell(1, 1), "TEXT"));
        icons(s, pal, card(s, pal, cell(0, 2), "ICONS AND IMAGES"));
        paths(s, pal, card(s, pal, cell(1, 2), "PATHS"));
        meshes(s, pal, card(s, pal, cell(0, 3), "MESHES"), t);
        particles(s, pal, card(s, pal, cell(1, 3), "PARTICLES"), t);
        masks(s, pal, card(s, pal, cell(0, 4), "MASKS AND OPACITY GROUPS"));
        blur(s, pal, card(s, pal, cell(1, 4), "BACKDROP BLUR AND EDGE FADE"));
        s.pop_mask();
    }

    void quads(Scene& s, const Palette& p, Bounds b) {
        // Five swatches and four gaps of 10 fill the width, up to 70 per swatch; a content box 340
        // wide gives (340 - 40) / 5 = 60.
        const float w = std::min(70.0f, (b.size.width - 40) / 5), h = std::min(b.size.height, 56.0f);
        float x = b.left();
        s.insert(Quad{{{x, b.top()}, {w, h}}, Corners::all(7.079646f), Fill(p.blue), {}, {}, 1});
        x += w + 10;
        s.insert(Quad{{{x, b.top()}, {w, h}}, Corners{0, 16, 4, 24}, Fill(p.card_low), Edges::all(2), p.green, 1});
        x += w + 10;
        s.insert(Quad{{{x, b.top()}, {w, h}}, Corners::all(9999), Fill(p.amber.with_alpha(0.5f)), Edges{1, 3, 5, 7}, p.text, 1});
        x += w + 10;
        s.insert(Quad{{{x, b.top()}, {w, h}}, Corners::all(4), Fill(), Edges::all(1.5f), p.red, 1});
        x += w + 10;
        s.insert(Quad{{{x, b.top()}, {w, h}}, Corners::all(7), Fill(p.text.with_alpha(0.08f)), Edges{0, 0, 2, 0}, p.accent, 1});
        s.insert(Quad{{{b.left(), b.top() + h + 8}, {b.size.width, 0.5f}}, {}, Fill(p.line), {}, {}, 1});
    }

    void shadows(Scene& s, const Palette& p, Bounds b) {
        const float w = std::min(90.0f, (b.size.width - 40) / 3), h = std::min(b.size.height - 12, 60.0f);
        auto sh = [&](Bounds box, Hsla c, Point off, float blur, float spread, bool inset = false) {
            Shadow x;
            x.bounds = box, x.radii = Corners::all(9), x.color = c, x.offset = off, x.blur = blur, x.spread = spread;
            x.inset = inset;
            s.insert(x);
        };
        Bounds a{{b.left() + 4, b.top() + 2}, {w, h}};
        // Three shadows of growing offset and blur are stacked to give one soft shadow, all before
        // the quad that hides their middle.
        sh(a, p.shadow, {0, 1}, 3, 0);
        sh(a, p.shadow, {0, 4}, 12, -2);
        sh(a, p.shadow.with_alpha_scaled(1.5f), {0, 16}, 32, -8);
        s.insert(Quad{a, Corners::all(9), Fill(p.card), {}, {}, 1});
        Bounds c{{a.right() + 20, a.top()}, {w, h}};
        s.insert(Quad{c, Corners::all(9), Fill(p.card_low), {}, {}, 1});
        // An inset shadow falls inside its box, so it follows the quad here; inserted earlier it
        // would be covered by the fill.
        sh(c, rgba(0x00000060), {0, 2}, 8, 0, true);
        Bounds d{{c.right() + 20, a.top()}, {w, h}};
        sh(d, p.accent.with_alpha(0.8f), {0, 0}, 18, 2);
        s.insert(Quad{d, Corners::all(9999), Fill(p.card), Edges::all(1), p.accent, 1});
    }

    void gradients(Scene& s, const Palette& p, Bounds b) {
        const float h = (b.size.height - 8) / 3;
        const float w = (b.size.width - 8) / 2;
        // This bar and the next share colours and angle and differ only in colour space, so the
        // two blends can be compared side by side.
        s.insert(Quad{{{b.left(), b.top()}, {w, h}}, Corners::all(4),
                      Fill(linear_gradient(90, {p.red, 0}, {p.blue, 1}, ColorSpace::Srgb)), {}, {}, 1});
        s.insert(Quad{{{b.left() + w + 8, b.top()}, {w, h}}, Corners::all(4),
                      Fill(linear_gradient(90, {p.red, 0}, {p.blue, 1}, ColorSpace::Oklab)), {}, {}, 1});
        s.insert(Quad{{{b.left(), b.top() + h + 4}, {w, h}}, Corners::all(4),
                      Fill(linear_gradient(135, {p.amber, 0}, {p.green, 1}, ColorSpace::Oklab)), {}, {}, 1});
        LinearGradient three{0, {{p.card, 0}, {p.accent, 0.5f}, {p.text, 1}}, ColorSpace::Oklab};
        s.insert(Quad{{{b.left() + w + 8, b.top() + h + 4}, {w, h}}, Corners::all(9999), Fill(three), {}, {}, 1});
        // The stepped fade ramp of the edge fades: ten Oklab segments of one colour.
        const float ramp[] = {1.0f, 0.983f, 0.941f, 0.847f, 0.689f, 0.483f, 0.286f, 0.136f, 0.053f, 0.027f, 0.0f};
        const float seg = b.size.width / 10, y = b.top() + 2 * h + 8;
        // Eleven ramp values make ten segments. Each ends on the alpha the next one starts with,
        // so no step shows: the first runs from 0.75 to 0.983 * 0.75 = 0.737.
        for (int i = 0; i < 10; ++i)
            s.insert(Quad{{{b.left() + seg * i, y}, {seg, h - 4}}, {},
                          Fill(linear_gradient(90, {p.text.with_alpha(ramp[i] * 0.75f), 0}, {p.text.with_alpha(ramp[i + 1] * 0.75f), 1},
                                               ColorSpace::Oklab)),
                          {}, {}, 1});
    }

    void texts(Scene& s, const Palette& p, Bounds b) {
        float y = b.top();
        const float lw = text(s, "Bees fly: 42 calls, 3 bees out", {b.left(), y}, 14, p.text);
        s.insert(Underline{{{b.left(), y + 14.5f}, {lw, 1}}, p.text, false});
        y += 20;
        const float sw = text(s, "Пчёлы летят — Ωμέγα — struck", {b.left(), y}, 13, p.blue);
        s.insert(Underline{{{b.left(), y + 8.5f}, {sw, 1}}, p.blue, false});  // strikethrough
        y += 19;
        // DejaVu Sans has no Chinese or Japanese glyphs, so this line depends on font 2 in the
        // fallback list.
        const float cw = text(s, "蜜蜂在飞 ミツバチが飛ぶ", {b.left(), y}, 13, p.red);
        s.insert(Underline{{{b.left(), y + 17.5f}, {cw, 1.2f}}, p.red, true});
        y += 24;
        text(s, "fn main() { println!(\"hive\"); }", {b.left(), y}, 12, p.muted, 4);
        text(s, "Bold 11", {b.right() - 60, b.top()}, 11, p.accent, 3);
    }

    void icons(Scene& s, const Palette& p, Bounds b) {
        // One tint per entry of `kIcons`: the loop below runs over the icons and indexes this
        // array, so a new icon needs a new tint.
        const Hsla tints[] = {p.text, p.blue, p.green, p.amber, p.red, p.accent};
        const float size = 22;
        for (std::size_t i = 0; i < std::size(kIcons); ++i) {
            const Bounds box{{b.left() + i * 34.0f, b.top() + 4}, {size, size}};
            // The size in the key is in device pixels, 22 * 1.5 = 33 at a scale of 1.5, so an icon
            // gets its own raster for each scale instead of a stretched one.
            AtlasKey key{AtlasKey::Kind::Svg, 100 + i, 0, size * scale_, 0, 0};
            s.insert(mono(box, key, tints[i], {}));
        }
        // An icon turned and scaled about its centre.
        const Point c{b.left() + 17, b.top() + 52};
        // The argument of `then_after` acts on a point before what stands to its left. Read from
        // the bottom up: move the centre to the origin, scale, turn, move back. In another order
        // the icon would swing around the window's origin.
        const Transform2D m = Transform2D::translation(c.x, c.y)
                                  .then_after(Transform2D::rotation(kPi / 7))
                                  .then_after(Transform2D::scaling(1.3f, 1.3f))
                                  .then_after(Transform2D::translation(-c.x, -c.y));
        s.insert(mono({{c.x - 11, c.y - 11}, {22, 22}}, {AtlasKey::Kind::Svg, 105, 0, 22 * scale_, 0, 0}, p.accent, m));
        // The same key serves every avatar below, whatever its drawn size, rounding or opacity, so
        // they share one raster.
        const AtlasKey img{AtlasKey::Kind::Image, 200, 0, 40 * scale_, 0, 0};
        const float ix = b.left() + 48, iy = b.top() + 34;
        s.insert(poly({{ix, iy}, {36, 36}}, img, Corners::all(18), false, 1));
        s.insert(poly({{ix + 44, iy}, {36, 36}}, img, Corners::all(7), false, 1));
        s.insert(poly({{ix + 88, iy}, {36, 36}}, img, Corners::all(7), true, 0.6f));
        // A facepile: rounded images with a ring in the card colour.
        for (int i = 0; i < 4; ++i) {
            // Faces are 26 wide and 20 apart, so each overlaps the last by 6. The backing disc, 2
            // larger all round, goes in before its own face and after the previous one, cutting
            // the visible ring into it.
            const Bounds f{{ix + 140 + i * 20.0f, iy + 6}, {26, 26}};
            s.insert(Quad{f.outset(2), Corners::all(9999), Fill(p.card), {}, {}, 1});
            s.insert(poly(f, img, Corners::all(13), i == 3, 1));
        }
    }

    void paths(Scene& s, const Palette& p, Bounds b) {
        const float cy = b.top() + b.size.height / 2;
        auto star = std::make_shared<Path>();
        for (int i = 0; i < 5; ++i) {
            // Starts at the top, since y grows downwards, and advances 144° each time. That skips
            // every other point of the pentagon, so five lines draw a star in one stroke.
            const float a = -kPi / 2 + i * 4 * kPi / 5;
            const Point q{b.left() + 34 + 30 * std::cos(a), cy + 30 * std::sin(a)};
            if (i == 0) star->move_to(q);
            else star->line_to(q);
        }
        star->close();
        s.insert(PathPrimitive{star, p.amber, false, 1, {}});
        // The card frame: a rounded rectangle filled, then stroked half a border inside.
        auto frame = std::make_shared<Path>();
        const Bounds f{{b.left() + 80, b.top() + 4}, {90, b.size.height - 8}};
        // 0.5523 is the usual factor for approximating a quarter circle with one cubic curve; for
        // r = 14 the control points lie 7.73 along the tangents.
        const float r = 14, k = 0.5523f * r;
        frame->move_to({f.left() + r, f.top()})
            .line_to({f.right() - r, f.top()})
            .cubic_to({f.right() - r + k, f.top()}, {f.right(), f.top() + r - k}, {f.right(), f.top() + r})
            .line_to({f.right(), f.bottom() - r})
            .cubic_to({f.right(), f.bottom() - r + k}, {f.right() - r + k, f.bottom()}, {f.right() - r, f.bottom()})
            .line_to({f.left() + r, f.bottom()})
            .cubic_to({f.left() + r - k, f.bottom()}, {f.left(), f.bottom() - r + k}, {f.left(), f.bottom() - r})
            .line_to({f.left(), f.top() + r})
            .cubic_to({f.left(), f.top() + r - k}, {f.left() + r - k, f.top()}, {f.left() + r, f.top()})
            .close();
        s.insert(PathPrimitive{frame, p.card_low, false, 1, {}});
        s.insert(PathPrimitive{frame, p.text.with_alpha(p.dark ? 0.07f * 4 : 0.08f * 4), true, 1, {}});
        auto zig = std::make_shared<Path>();
        const float zx = f.right() + 14;
        zig->move_to({zx, cy + 20}).line_to({zx + 16, cy - 18}).line_to({zx + 32, cy + 20}).line_to({zx + 48, cy - 18});
        zig->cubic_to({zx + 60, cy - 40}, {zx + 80, cy + 40}, {zx + 96, cy});
        s.insert(PathPrimitive{zig, p.blue, true, 3, {}});
        auto hair = std::make_shared<Path>();
        hair->move_to({zx, cy + 30}).line_to({zx + 100, cy + 26});
        s.insert(PathPrimitive{hair, p.text, true, 0.5f, {}});
    }

    void meshes(Scene& s, const Palette& p, Bounds b, float t) {
        const auto& dial = p.dark ? dark_dial_ : light_dial_;
        // Stops at 4 * 0.8 = 3.2 rad, about 183°, so every paint after the animation shows the
        // dial in the same position.
        const float turn = std::min(t, kAnimationSeconds) * 0.8f;
        const Point c{b.left() + 60, b.top() + b.size.height / 2};
        // The rotation acts first, about the mesh's own origin, and the translation then places
        // the dial. Swapped, the dial would circle the origin.
        s.insert(MeshPrimitive{dial, Transform2D::translation(c.x, c.y).then_after(Transform2D::rotation(turn)), 1});
        s.insert(MeshPrimitive{dial, Transform2D::translation(c.x + 140, c.y).then_after(Transform2D::scaling(0.7f, 0.7f)), 0.5f});
        text(s, "one mesh, uploaded once, two transforms", {b.left() + 250, c.y - 8}, 11, p.muted);
    }

    void particles(Scene& s, const Palette& p, Bounds b, float t) {
        const Point c = b.center();
        auto& burst = p.dark ? dark_burst_ : light_burst_;
        // The particles carry their start position, so the batch is rebuilt when its centre moves,
        // as after a resize or a change of theme layout. Light and dark have separate caches,
        // since one shared cache would be rebuilt for each column in every frame. `p.dark` serves
        // as index 0 or 1.
        if (!burst || burst_center_[p.dark] != c) burst = make_burst(c, p), burst_center_[p.dark] = c;
        s.push_mask({b, {}});
        const float cycle = burst->lifetime();
        // The burst repeats while the animation runs and then holds at 45 % of its cycle, where
        // particles are still in flight. With a cycle of 1.4 s, t = 3 gives 0.2 s and the resting
        // pose 0.63 s. The cycle must be above zero for `fmod`.
        const float e = t < kAnimationSeconds ? std::fmod(t, cycle) : cycle * 0.45f;
        s.insert(ParticlesPrimitive{burst, {}, e, 1, !p.dark});
        s.pop_mask();
    }

    void masks(Scene& s, const Palette& p, Bounds b) {
        const Bounds m{b.origin, {b.size.width * 0.45f, b.size.height}};
        s.push_mask({m, Corners::all(16)});
        for (int i = 0; i < 8; ++i)
            s.insert(Quad{{{m.left() - 10, m.top() + i * 12.0f}, {m.size.width + 20, 6}}, {}, Fill(i % 2 ? p.blue : p.green), {}, {}, 1});
        // A second mask inside the first, shifted right by 30 at the same width so that it runs
        // past the outer edge. The red quad covers all of `m`; what is seen of it is what the
        // masks let through.
        s.push_mask({{{m.left() + 30, m.top() + 20}, {m.size.width, 30}}, {}});
        s.insert(Quad{m, {}, Fill(p.red.with_alpha(0.5f)), {}, {}, 1});
        s.pop_mask();
        s.pop_mask();
        const float gx = b.left() + b.size.width * 0.55f;
        // Both shapes are opaque in themselves, so their overlap shows whether the 50 % applies to
        // the group as a whole or to each shape.
        s.push_opacity(0.5f);
        s.insert(Quad{{{gx, b.top()}, {60, 50}}, Corners::all(6), Fill(p.text), {}, {}, 1});
        s.insert(Quad{{{gx + 30, b.top() + 16}, {50, 50}}, Corners::all(25), Fill(p.amber), {}, {}, 1});
        s.pop_opacity();
        text(s, "group at 50 %", {gx, b.bottom() - 14}, 10, p.muted);
    }

    void blur(Scene& s, const Palette& p, Bounds b) {
        s.push_mask({b, Corners::all(6)});
        const Hsla cols[] = {p.red, p.text, p.blue, p.amber};
        for (int i = 0; i * 8 < b.size.width; ++i)
            s.insert(Quad{{{b.left() + i * 8.0f, b.top()}, {4, b.size.height}}, {}, Fill(cols[i % 4]), {}, {}, 1});
        text(s, "scrolling content under a fade", {b.left() + 8, b.top() + b.size.height * 0.45f}, 13, p.text, 3);
        // The bottom edge fade: six blur layers, the strongest nearest the edge, then the ramp.
        const float len = std::min(40.0f, b.size.height * 0.6f);
        const Bounds strip{{b.left(), b.bottom() - len}, {b.size.width, len}};
        // Each row holds a blur radius, then the heights, as fractions of `len` from the bottom
        // edge, where the layer's mask band ends and where the layer begins. A row's last value is
        // the previous row's middle one, so the bands join without gaps.
        const float layers[6][3] = {{1.0f, 0.6796f, 1.0f},    {1.7321f, 0.576f, 0.6796f}, {2.2361f, 0.4917f, 0.576f},
                                    {2.6458f, 0.4108f, 0.4917f}, {3.0f, 0.3086f, 0.4108f}, {3.3166f, 0.0f, 0.3086f}};
        for (auto& l : layers) {
            const float hgt = l[2] * len;
            // Every layer reaches down to the bottom edge, so they pile up there. The mask start
            // is converted from a fraction of the strip to one of the layer: for the second row 1
            // - 0.576 / 0.6796 = 0.152, with a layer 27.2 high when `len` is 40.
            const Bounds lb{{strip.left(), strip.bottom() - hgt}, {strip.size.width, hgt}};
            s.insert(BackdropBlur{lb, {}, l[0], {BlurMask::Axis::Vertical, 1 - l[1] / l[2], 0.0f}});
        }
        const float ramp[] = {1.0f, 0.983f, 0.941f, 0.847f, 0.689f, 0.483f, 0.286f, 0.136f, 0.053f, 0.027f, 0.0f};
        const Hsla fade = p.card.with_alpha_scaled(0.75f);
        // Segments are stacked upwards from the bottom edge, where the ramp is 1, with the
        // gradient running upwards too. They follow the blur layers so that the card colour lies
        // over the blurred content and isn't blurred itself.
        for (int i = 0; i < 10; ++i) {
            const float seg = len / 10;
            s.insert(Quad{{{strip.left(), strip.bottom() - seg * (i + 1)}, {strip.size.width, seg}}, {},
                          Fill(linear_gradient(0, {fade.with_alpha(ramp[i] * fade.a), 0}, {fade.with_alpha(ramp[i + 1] * fade.a), 1},
                                               ColorSpace::Oklab)),
                          {}, {}, 1});
        }
        // A frosted panel over the top.
        const Bounds panel{{b.left() + b.size.width * 0.55f, b.top() + 6}, {b.size.width * 0.4f, b.size.height * 0.4f}};
        // The blur takes in what is already in the scene, so it precedes the translucent quad that
        // tints it.
        s.insert(BackdropBlur{panel, Corners::all(10), 6, {}});
        s.insert(Quad{panel, Corners::all(10), Fill(p.card.with_alpha(0.35f)), Edges::all(1), p.card.with_alpha(0.6f), 1});
        s.pop_mask();
    }

    Theme theme_;
    qt::HostWindow* window_ = nullptr;
    GlyphRasterizer glyphs_;
    // Holds the address of `glyphs_`, which must stay declared above it: members are built in
    // order and destroyed in reverse.
    qt::QtSpriteSource sprites_{&glyphs_};
    std::shared_ptr<const Mesh> light_dial_, dark_dial_;
    std::shared_ptr<const ParticleBatch> light_burst_, dark_burst_;
    // Where each cached burst was built, indexed by `Palette::dark`; meaningful only once that
    // burst exists.
    Point burst_center_[2];
    std::chrono::steady_clock::time_point start_;
    std::uint64_t frames_ = 0;
    float scale_ = 1;
};

}  // namespace

int main(int argc, char** argv) {
    // Qt requires this before the application object is constructed. PassThrough keeps fractional
    // scale factors such as 1.5 instead of rounding them.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QGuiApplication app(argc, argv);
    Gallery::Theme theme = Gallery::Theme::Both;
    bool print_frames = false;
    bool elements = false, interactive = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--page" && i + 1 < argc) {
            // The value is consumed here, so the loop doesn't see it as an option. An unknown page
            // clears both flags and leads to the primitives page; when the option is repeated, the
            // last one counts.
            const std::string page = argv[++i];
            elements = page == "elements";
            interactive = page == "interactive";
        }
        if (a == "--theme" && i + 1 < argc) {
            const std::string v = argv[++i];
            // Any value other than "light" or "dark" means both.
            theme = v == "light" ? Gallery::Theme::Light : (v == "dark" ? Gallery::Theme::Dark : Gallery::Theme::Both);
        } else if (a == "--frames-to-stdout") {
            print_frames = true;
        }
    }
    const Size display = qt::primary_display_size();
    if (interactive) {
        // Declaration order matters in this block: the window comes last, so it is destroyed
        // before the view, the loop and the app it uses.
        App ui_app;
        qt::QtForeground loop(ui_app);
        auto menus = ui_app.insert_entity(ui::MenuBar(gallery::install_interactive_actions(ui_app)));
        // Built through a callback because the page's constructor needs its own entity's context.
        // The menu bar is set before the page is handed over, so the first render already has it.
        auto view = ui_app.new_entity<gallery::Interactive>([&](ui::Context<gallery::Interactive>& cx) {
            gallery::Interactive page(cx);
            page.menu_bar = menus;
            return page;
        });
        qt::WindowOptions options;
        options.title = "NuvrinCode UI gallery: interactive";
        options.size = {std::min(1100.0f, display.width * 0.96f), std::min(560.0f, display.height * 0.94f)};
        qt::ToolkitWindow window(ui_app, view, options);
        window.show();
        window.host().bring_to_front();
        return app.exec();
    }
    if (elements) {
        App ui_app;
        qt::QtForeground loop(ui_app);
        auto view = ui_app.insert_entity(gallery::Elements{});
        qt::WindowOptions options;
        options.title = "NuvrinCode UI gallery: elements";
        options.size = {std::min(1400.0f, display.width * 0.96f), std::min(760.0f, display.height * 0.94f)};
        // 33.333 ms between frames, about 30 a second, while the window is inactive.
        options.inactive_frame_interval = std::chrono::nanoseconds(33'333'000);
        qt::ToolkitWindow window(ui_app, view, options);
        window.show();
        window.host().bring_to_front();
        return app.exec();
    }
    // Declared before the window, which refers to it as its client, and so outlives it. The theme
    // and frame-printing options take effect only on this page.
    Gallery gallery(theme);
    gallery.print_frames_ = print_frames;
    qt::WindowOptions options;
    options.title = "NuvrinCode UI gallery";
    // The preferred size, unless the display is too small: on a 1280 × 720 display the window
    // becomes 1228.8 × 676.8.
    options.size = {std::min(1560.0f, display.width * 0.96f), std::min(960.0f, display.height * 0.94f)};
    options.inactive_frame_interval = std::chrono::nanoseconds(33'333'000);
    options.clear = {0.5f, 0.5f, 0.5f, 1};
    qt::HostWindow window(gallery, options);
    // Must precede the first paint, which needs the pointer to set the sprite source and keep the
    // animation going.
    gallery.attach(&window);
    window.show();
    window.bring_to_front();
    const int rc = app.exec();
    // Looked at once the event loop has ended; a graphics error turns even a normal quit into exit
    // code 1.
    if (auto& e = window.gl_error()) {
        std::fprintf(stderr, "ui_gallery: %s\n", e->to_string().c_str());
        return 1;
    }
    return rc;
}
