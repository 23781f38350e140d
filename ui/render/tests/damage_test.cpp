// Partial redraw held against the full redraw: scripted changes to one screen-like scene (hover,
// typing into a terminal, a scrolled list, a toast in and out, a modal over the page, an animated
// frame, a resize, then one property at a time changed in place: a colour, a clip, a group's
// opacity or members, a path's points, a mesh, an image, the sprites' source), each frame drawn
// by a renderer that redraws only what changed and by one that draws every frame whole; the two
// must agree on every pixel, and the partial one must have drawn no more than the change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "ui/qt/offscreen.hpp"
#include "ui/qt/sprites.hpp"
#include "ui/render/simple_text.hpp"
#include "ui/render/tests/support/gl_test.hpp"

namespace ui {
namespace {

using test::first_difference;

constexpr const char* kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><path d="M12 2l3 7h7l-5.5 4.5 2 7.5-6.5-4.5-6.5 4.5 2-7.5L2 9h7z"/></svg>)";
constexpr const char* kDisc =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="9" fill="#c0392b"/></svg>)";

struct Env {
    GlyphRasterizer glyphs;
    qt::QtSpriteSource sprites{&glyphs};
    // Another source, whose icon 100 is another picture: handed over, the atlases start again.
    qt::QtSpriteSource other_sprites{&glyphs};
    std::shared_ptr<const Mesh> mesh, other_mesh;
    std::shared_ptr<const ParticleBatch> burst;
    Env() {
        (void)glyphs.register_font(1, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        (void)glyphs.register_font(2, "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
        sprites.add_asset(100, kIcon);
        sprites.add_asset(101, kDisc);
        other_sprites.add_asset(100, kDisc);
        other_sprites.add_asset(101, kIcon);
        mesh = *Mesh::create({{0, 0}, {60, 10}, {20, 50}}, {{{0.8f, 0.2f, 0.1f, 0.8f}}, {{0.1f, 0.6f, 0.2f, 1}}, {{0.1f, 0.2f, 0.7f, 1}}},
                             {0, 1, 2});
        // The same corners, other colours.
        other_mesh = *Mesh::create({{0, 0}, {60, 10}, {20, 50}}, {{{0.1f, 0.2f, 0.8f, 1}}, {{0.8f, 0.6f, 0.2f, 1}}, {{0.1f, 0.7f, 0.2f, 0.8f}}},
                                   {0, 1, 2});
        std::vector<Particle> ps;
        for (int i = 0; i < 24; ++i) {
            const float a = static_cast<float>(i) * 2 * std::numbers::pi_v<float> / 24;
            Particle p{};
            p.x = 0, p.y = 0, p.vx = std::cos(a) * 90, p.vy = std::sin(a) * 90;
            p.life = 0.8f, p.trail = 0.08f, p.width = 2, p.drag = 2;
            p.red = 0.9f, p.green = 0.5f, p.blue = 0.1f, p.alpha = 1;
            ps.push_back(p);
        }
        burst = ParticleBatch::create(std::move(ps));
    }
};

Env& env() {
    static Env e;
    return e;
}

// What the scripted frames change.
struct State {
    Size size{480, 320};
    int hover = -1;             // the sidebar row under the pointer
    std::string prompt = "$ ";  // the terminal's last line
    bool caret = true;
    float scroll = 0;  // of the list
    float toast = 0;   // 0 out of sight, 1 fully in
    bool modal = false;
    float elapsed = -1;  // the burst's time; below 0 none is drawn
    bool frosted = false;        // a frosted bar over the terminal's first lines
    std::string first = "ok";    // what the terminal's first line says
    std::string label;           // drawn over the frosted bar
    // Changes in place, each of one property of something whose box stays put.
    Hsla row_fill = rgb(0xf3f1ec);   // the list's odd rows
    Hsla row_text = rgb(0x2b2a27);   // the list's fourth item
    float clip_inset = 0;            // the list's clip, its content where it was
    float badge = 1;                 // the opacity of a badge alone in its group
    bool badge_dot = false;          // a second member of the badge's group, beside it
    float toast_opacity = 0.9f;      // the opacity of the toast's group of two
    bool toast_icon = false;         // a third member of the toast's group
    float star_pinch = 0;            // the star's inner corners pulled in, its outer ones still
    bool other_mesh = false;         // the mesh, another of the same corners
    std::uint64_t card_icon = 100;   // the card's image
    bool other_source = false;       // the sprites from another source
    float dot = 40;                  // the top of a dot beneath the card
    float dot_x = 160;               // and its left
};

Quad quad(Bounds b, Fill f, Corners r = {}, Edges border = {}, Hsla border_color = {}) {
    return Quad{b, r, std::move(f), border, border_color, 1};
}

void text(Scene& s, std::uint64_t font, std::string_view t, Point at, float size, Hsla color) {
    const std::uint64_t fonts[] = {font};
    paint_line(s, env().glyphs, fonts, t, at, size, 1, color);
}

Scene page(const State& st) {
    Scene s;
    const float w = st.size.width, h = st.size.height;
    s.insert(quad({{0, 0}, st.size}, rgb(0xf6f4f0)));
    // Sidebar rows, one hovered.
    s.insert(quad({{0, 0}, {120, h}}, rgb(0xebe7e0), {}, Edges{0, 1, 0, 0}, rgb(0xd0cbc2)));
    for (int i = 0; i < 8; ++i) {
        const Bounds row{{6, 8 + 26.0f * i}, {108, 22}};
        if (i == st.hover) s.insert(quad(row, rgba(0x3a81d733), Corners::all(5)));
        PolychromeSprite icon;
        icon.bounds = {{row.left() + 4, row.top() + 3}, {16, 16}};
        icon.key = {AtlasKey::Kind::Svg, 100, 0, 16, 0, 0};
        s.insert(icon);
        text(s, 1, "Project " + std::to_string(i + 1), {row.left() + 24, row.top() + 3}, 12, rgb(0x1e1d1a));
    }
    // A card with a soft shadow and a star.
    const Bounds card{{136, 12}, {150, 90}};
    s.insert(quad({{st.dot_x, st.dot}, {8, 8}}, rgb(0xc0392b)));
    Shadow sh;
    sh.bounds = card, sh.radii = Corners::all(10), sh.color = rgba(0x1a150f30), sh.offset = {0, 6}, sh.blur = 18;
    s.insert(sh);
    s.insert(quad(card, rgb(0xffffff), Corners::all(10), Edges::all(1), rgb(0xe0dbd2)));
    auto star = std::make_shared<Path>();
    const float in = st.star_pinch;
    star->move_to({170, 30}).line_to({176 - in, 46 + in}).line_to({192, 46}).line_to({179 - in, 56}).line_to({184, 72});
    star->line_to({170, 62 - in}).line_to({156, 72}).line_to({161 + in, 56}).line_to({148, 46}).line_to({164 + in, 46 + in}).close();
    s.insert(PathPrimitive{star, rgb(0xdb9a0d), false, 1, {}});
    s.insert(MeshPrimitive{st.other_mesh ? env().other_mesh : env().mesh, Transform2D::translation(210, 30), 1});
    PolychromeSprite image;
    image.bounds = {{262, 80}, {18, 18}}, image.key = {AtlasKey::Kind::Svg, st.card_icon, 0, 18, 0, 0};
    s.insert(image);
    s.push_opacity(st.badge);
    s.insert(quad({{140, 84}, {30, 12}}, rgb(0x3a81d7), Corners::all(6)));
    if (st.badge_dot) s.insert(quad({{174, 86}, {8, 8}}, rgb(0xdb9a0d), Corners::all(4)));
    s.pop_opacity();
    // A scrolled list under its own clip.
    const Bounds list{{136, 116}, {150, h - 128}};
    s.push_mask({Bounds::from_ltrb(list.left() + st.clip_inset, list.top() + st.clip_inset, list.right() - st.clip_inset,
                                   list.bottom() - st.clip_inset),
                 Corners::all(6)});
    s.insert(quad(list, rgb(0xffffff)));
    for (int i = 0; i < 40; ++i) {
        const float y = list.top() + 4 + 20.0f * i - st.scroll;
        if (y > list.bottom() || y + 20 < list.top()) continue;
        if (i % 2) s.insert(quad({{list.left(), y}, {list.size.width, 20}}, st.row_fill));
        text(s, 1, "item " + std::to_string(i), {list.left() + 8, y + 3}, 12, i == 3 ? st.row_text : rgb(0x2b2a27));
        Underline u;
        u.bounds = {{list.left() + 8, y + 17}, {30, 1}}, u.color = rgb(0x3a81d7), u.wavy = i % 5 == 0;
        s.insert(u);
    }
    s.pop_mask();
    // A terminal: dark box, monospace lines, a caret.
    const Bounds term{{300, 12}, {w - 312, h - 24}};
    s.push_mask({term, {}});
    s.insert(quad(term, rgb(0x1e1d1a), Corners::all(4)));
    for (int i = 0; i < 12; ++i)
        text(s, 2, "line " + std::to_string(i) + ": " + (i == 0 ? st.first : "ok"), {term.left() + 6, term.top() + 6 + 16.0f * i}, 12,
             rgb(0xd8d4cc));
    const Point last{term.left() + 6, term.top() + 6 + 16.0f * 12};
    text(s, 2, st.prompt, last, 12, rgb(0xf0ede6));
    if (st.caret) s.insert(quad({{last.x + 7.2f * static_cast<float>(st.prompt.size()), last.y}, {7, 15}}, rgb(0xf0ede6)));
    if (st.frosted) {
        const Bounds bar{{term.left() + 20, term.top() + 2}, {120, 30}};
        s.insert(BackdropBlur{bar, Corners::all(6), 3, {}});
        s.insert(quad(bar, rgba(0xffffff20), Corners::all(6)));
        if (!st.label.empty()) text(s, 1, st.label, {bar.left() + 8, bar.top() + 8}, 12, rgb(0xffffff));
    }
    s.pop_mask();
    if (st.elapsed >= 0)
        s.insert(ParticlesPrimitive{env().burst, Transform2D::translation(210, 200), st.elapsed, 1, true});
    // The toast slides in from the bottom right, its members faded together.
    if (st.toast > 0) {
        const Bounds t{{w - 200, h - 56 * st.toast}, {180, 44}};
        s.push_layer(1);
        Shadow ts;
        ts.bounds = t, ts.radii = Corners::all(8), ts.color = rgba(0x00000040), ts.offset = {0, 4}, ts.blur = 12;
        s.insert(ts);
        s.push_opacity(st.toast_opacity);
        s.insert(quad(t, rgb(0x2b2a27), Corners::all(8)));
        text(s, 1, "Saved", {t.left() + 12, t.top() + 14}, 13, rgb(0xffffff));
        if (st.toast_icon) {
            PolychromeSprite icon;
            icon.bounds = {{t.right() - 30, t.top() + 12}, {18, 18}}, icon.key = {AtlasKey::Kind::Svg, 101, 0, 18, 0, 0};
            s.insert(icon);
        }
        s.pop_opacity();
        s.pop_layer();
    }
    // The modal: the page blurred (wide enough to be worked out at half resolution) and dimmed
    // beneath a dialog.
    if (st.modal) {
        s.push_layer(2);
        s.insert(BackdropBlur{{{0, 0}, st.size}, {}, 8, {}});
        s.insert(quad({{0, 0}, st.size}, rgba(0x00000040)));
        const Bounds dlg{{w / 2 - 110, h / 2 - 60}, {220, 120}};
        s.insert(quad(dlg, rgb(0xffffff), Corners::all(12)));
        text(s, 1, "Discard changes?", {dlg.left() + 16, dlg.top() + 16}, 14, rgb(0x1e1d1a));
        s.pop_layer();
    }
    s.finish();
    return s;
}

struct Renderers {
    std::unique_ptr<qt::OffscreenRenderer> partial, full;
    Renderers() {
        partial = std::move(*qt::OffscreenRenderer::create(Renderer::Options{}));
        Renderer::Options reference;
        reference.full_redraw = true;
        full = std::move(*qt::OffscreenRenderer::create(reference));
        partial->renderer().set_sprite_source(&env().sprites);
        full->renderer().set_sprite_source(&env().sprites);
    }
};

struct Step {
    const char* what;
    State state;
    double most;  // the largest share of the window the partial frame may redraw
    int blurs = -1;  // how many blurs the partial frame must work out again, when it matters
    int boxes = -1;  // how many boxes it must redraw, when it matters
    int parts = -1;  // how many kept blurs it must work out again over a part of their region alone
};

TEST(PartialRedraw, EveryFrameOfAScriptEqualsTheFullRedraw) {
    Renderers r;
    const Rgba clear{1, 1, 1, 1};
    State s;
    std::vector<Step> steps;
    auto then = [&](const char* what, double most, auto change, int blurs = -1, int boxes = -1, int parts = -1) {
        change(s);
        steps.push_back({what, s, most, blurs, boxes, parts});
    };
    then("first frame", 1.0, [](State&) {});
    then("nothing changed", 0.0, [](State&) {});
    then("hover a row", 0.02, [](State& x) { x.hover = 2; });
    then("hover the next row", 0.045, [](State& x) { x.hover = 3; });
    then("caret off", 0.002, [](State& x) { x.caret = false; });
    then("caret on", 0.002, [](State& x) { x.caret = true; });
    for (const char* typed : {"$ l", "$ ls", "$ ls -", "$ ls -l"})
        then("typing", 0.004, [typed](State& x) { x.prompt = typed; });
    then("scroll the list", 0.2, [](State& x) { x.scroll = 13; });
    then("scroll further", 0.2, [](State& x) { x.scroll = 47.5f; });
    for (float t : {0.25f, 0.6f, 1.0f}) then("toast slides in", 0.11, [t](State& x) { x.toast = t; });
    then("hover under the toast", 0.045, [](State& x) { x.hover = 4; });
    then("toast slides out", 0.11, [](State& x) { x.toast = 0.3f; });
    then("toast gone", 0.055, [](State& x) { x.toast = 0; });
    for (float t : {0.05f, 0.2f, 0.45f}) then("animated frame", 0.055, [t](State& x) { x.elapsed = t; });
    then("animation over", 0.055, [](State& x) { x.elapsed = -1; });
    then("hover and caret far apart at once", 0.065, [](State& x) { x.hover = 6, x.caret = false; }, -1, 2);
    then("caret back", 0.002, [](State& x) { x.caret = true; });
    then("a frosted bar appears", 0.05, [](State& x) { x.frosted = true; }, 1);
    // Only the part of a blur that a change beneath reaches is worked out again.
    then("text changes under the frosted bar", 0.05, [](State& x) { x.first = "changed"; }, 0, -1, 1);
    // What is drawn over a blur leaves what lies beneath it, and so its result, as it was.
    then("a label appears over the frosted bar", 0.004, [](State& x) { x.label = "Build"; }, 0);
    then("the label over the frosted bar changes", 0.002, [](State& x) { x.label = "Built"; }, 0);
    then("the caret blinks beside the frosted bar", 0.002, [](State& x) { x.caret = false; }, 0);
    then("a change away from the frosted bar", 0.045, [](State& x) { x.hover = 1; }, 0);
    then("text changes under the labelled bar", 0.05, [](State& x) { x.first = "again"; }, 0, -1, 1);
    then("the frosted bar goes", 0.035, [](State& x) { x.frosted = false; });
    then("modal opens", 1.0, [](State& x) { x.modal = true; });
    then("caret under the modal", 1.0, [](State& x) { x.caret = true; }, 0, -1, 1);
    then("the rows under the modal", 1.0, [](State& x) { x.row_fill = rgb(0xe4ecf7); }, -1, -1, 1);
    then("and back", 1.0, [](State& x) { x.row_fill = rgb(0xf3f1ec); }, -1, -1, 1);
    then("resize under the modal", 1.0, [](State& x) { x.size = {500, 310}; }, 1, -1, 0);
    then("nothing changed under the modal", 0.0, [](State&) {});
    then("modal closes", 1.0, [](State& x) { x.modal = false; });
    then("resize", 1.0, [](State& x) { x.size = {520, 300}; });
    then("hover after the resize", 0.045, [](State& x) { x.hover = 0; });
    then("type after the resize", 0.004, [](State& x) { x.prompt = "$ ls -la"; });
    // A drag of the window's corner: a few pixels a step, then past the frame buffer's storage and back.
    for (Size to : {Size{523, 302}, Size{531, 307}, Size{700, 430}, Size{516, 297}, Size{520, 300}})
        then("dragged to another size", 1.0, [to](State& x) { x.size = to; });
    then("hover after the drag", 0.065, [](State& x) { x.hover = 2; });
    then("hover back", 0.065, [](State& x) { x.hover = 0; });
    // One property at a time, in place: nothing moves, nothing comes or goes.
    then("the rows' background", 0.16, [](State& x) { x.row_fill = rgb(0xe4ecf7); });
    then("a row's text colour", 0.005, [](State& x) { x.row_text = rgb(0xc0392b); });
    then("the list's clip shrinks", 0.19, [](State& x) { x.clip_inset = 3; });
    then("a badge alone in its group fades", 0.005, [](State& x) { x.badge = 0.5f; });
    then("the badge's group gains a member", 0.005, [](State& x) { x.badge_dot = true; });
    then("the star's inner corners move", 0.018, [](State& x) { x.star_pinch = 2; });
    then("another mesh of the same corners", 0.028, [](State& x) { x.other_mesh = true; });
    then("another image in the same box", 0.004, [](State& x) { x.card_icon = 101; });
    then("the toast comes in", 0.11, [](State& x) { x.toast = 1; });
    then("the toast's group fades", 0.065, [](State& x) { x.toast_opacity = 0.6f; });
    then("the toast's group gains a member", 0.065, [](State& x) { x.toast_icon = true; });
    // What an opaque card hides is not drawn again: only the part of a change that leaves it.
    then("a dot moves beneath the card", 0.0, [](State& x) { x.dot = 60; });
    then("the dot moves partly out from under the card", 0.002, [](State& x) { x.dot = 98; });
    then("the dot moves back beneath it", 0.002, [](State& x) { x.dot = 50; });
    // Between its top and bottom corners the card hides all beneath it out to its border.
    then("the dot moves beneath the card's side, between its corners", 0.0, [](State& x) { x.dot_x = 140; });
    then("the sprites come from another source", 1.0, [](State& x) { x.other_source = true; });
    then("and back", 1.0, [](State& x) { x.other_source = false; });

    bool other_source = false;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.state.other_source != other_source) {
            other_source = step.state.other_source;
            for (auto* q : {r.partial.get(), r.full.get()}) q->renderer().set_sprite_source(other_source ? &env().other_sprites : &env().sprites);
        }
        const Scene scene = page(step.state);
        auto a = r.partial->render(scene, step.state.size, 1, clear);
        auto b = r.full->render(scene, step.state.size, 1, clear);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(first_difference(*a, *b), "");
        const RenderStats& st = r.partial->renderer().stats();
        EXPECT_EQ(st.gl_error, 0u);
        const double window = static_cast<double>(step.state.size.width * step.state.size.height);
        EXPECT_LE(static_cast<double>(st.pixels_drawn), step.most * window) << st.pixels_drawn << " pixels redrawn";
        EXPECT_EQ(st.presented, st.pixels_drawn > 0);
        if (step.boxes >= 0) {
            EXPECT_EQ(st.damage_boxes, static_cast<std::size_t>(step.boxes));
        }
        if (step.blurs >= 0) {
            EXPECT_EQ(st.blurs_worked_out, static_cast<std::size_t>(step.blurs));
        }
        if (step.parts >= 0) {
            EXPECT_EQ(st.blur_parts_worked_out, static_cast<std::size_t>(step.parts));
        }
        EXPECT_EQ(r.full->renderer().stats().pixels_drawn, static_cast<std::uint64_t>(window));
    }
}

// At a fractional scale boxes, glyphs and clips land between pixels; the damage must still hold
// every pixel that changed.
TEST(PartialRedraw, AFractionalScaleRedrawsTheSamePixelsAsTheFullRedraw) {
    Renderers r;
    const Rgba clear{1, 1, 1, 1};
    State s;
    std::vector<State> frames;
    frames.push_back(s);
    s.hover = 5, frames.push_back(s);
    s.prompt = "$ make", frames.push_back(s);
    s.scroll = 7.25f, frames.push_back(s);
    s.toast = 0.5f, frames.push_back(s);
    s.modal = true, frames.push_back(s);
    s.modal = false, s.toast = 0, frames.push_back(s);
    for (const State& f : frames) {
        const Scene scene = page(f);
        auto a = r.partial->render(scene, f.size, 1.5f, clear);
        auto b = r.full->render(scene, f.size, 1.5f, clear);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(first_difference(*a, *b), "");
    }
}

TEST(PartialRedraw, AnUnchangedSceneDrawsAndPresentsNothing) {
    Renderers r;
    const State s;
    const Scene scene = page(s);
    auto first = r.partial->render(scene, s.size, 1, {1, 1, 1, 1});
    ASSERT_TRUE(first);
    EXPECT_TRUE(r.partial->renderer().stats().presented);
    // The same primitives painted again into a new scene.
    const Scene again = page(s);
    auto second = r.partial->render(again, s.size, 1, {1, 1, 1, 1});
    ASSERT_TRUE(second);
    const RenderStats& st = r.partial->renderer().stats();
    EXPECT_FALSE(st.presented);
    EXPECT_EQ(st.pixels_drawn, 0u);
    EXPECT_EQ(st.draw_calls, 0u);
    EXPECT_EQ(first_difference(*first, *second), "");
    // Another clear colour, or a target whose pixels were lost, draws everything again.
    ASSERT_TRUE(r.partial->render(again, s.size, 1, {0, 0, 0, 1}));
    EXPECT_EQ(r.partial->renderer().stats().pixels_drawn, static_cast<std::uint64_t>(s.size.width * s.size.height));
    r.partial->renderer().invalidate();
    ASSERT_TRUE(r.partial->render(again, s.size, 1, {0, 0, 0, 1}));
    EXPECT_EQ(r.partial->renderer().stats().pixels_drawn, static_cast<std::uint64_t>(s.size.width * s.size.height));
}

// An exposed window keeps no pixels, but the frame kept has them: it is presented whole, and only
// what changed meanwhile is drawn.
TEST(PartialRedraw, ATargetThatLostItsPixelsGetsTheKeptFrameWholeDrawingOnlyWhatChanged) {
    using Into = qt::OffscreenRenderer::Into;
    const Rgba clear{1, 1, 1, 1}, junk{1, 0, 1, 1};
    for (Into into : {Into::Copy, Into::Changes, Into::Kept}) {
        SCOPED_TRACE(into == Into::Kept ? "drawn straight into the target" : into == Into::Changes ? "changes copied" : "copied whole");
        Renderers r;
        State s;
        auto first = r.partial->render(page(s), s.size, 1, clear, into);
        ASSERT_TRUE(first);
        const auto whole = static_cast<std::uint64_t>(s.size.width * s.size.height);
        const std::vector<DeviceRect> window{{0, 0, static_cast<int>(s.size.width), static_cast<int>(s.size.height)}};

        r.partial->lose_pixels(junk);
        auto again = r.partial->render(page(s), s.size, 1, clear, into);
        ASSERT_TRUE(again);
        const RenderStats& st = r.partial->renderer().stats();
        EXPECT_TRUE(st.presented);
        EXPECT_EQ(st.pixels_drawn, 0u);
        EXPECT_EQ(st.gl_error, 0u);
        EXPECT_EQ(r.partial->renderer().changed(), window);
        EXPECT_EQ(first_difference(*first, *again), "");

        s.prompt = "$ ls";
        r.partial->lose_pixels(junk);
        auto changed = r.partial->render(page(s), s.size, 1, clear, into);
        ASSERT_TRUE(changed);
        EXPECT_GT(r.partial->renderer().stats().pixels_drawn, 0u);
        EXPECT_LT(r.partial->renderer().stats().pixels_drawn, whole / 4);
        EXPECT_EQ(r.partial->renderer().changed(), window);
        auto full = r.full->render(page(s), s.size, 1, clear);
        ASSERT_TRUE(full);
        EXPECT_EQ(first_difference(*changed, *full), "");

        // Told nothing, the next frame presents nothing again.
        ASSERT_TRUE(r.partial->render(page(s), s.size, 1, clear, into));
        EXPECT_FALSE(r.partial->renderer().stats().presented);
    }
}

// The copies beneath blurs run ahead between frames, from where frames are drawn and from a
// layer's kind of texture: a piece at a time, and after them every frame is as it would have been.
TEST(PartialRedraw, WorkDoneAheadBetweenFramesLeavesThemAsTheyWere) {
    using Into = qt::OffscreenRenderer::Into;
    for (Into into : {Into::Copy, Into::Kept}) {
        SCOPED_TRACE(into == Into::Kept ? "drawn straight into the target" : "copied to the target");
        Renderers r;
        EXPECT_FALSE(r.partial->renderer().warm_up()) << "nothing to work ahead from before a frame";
        const Rgba clear{1, 1, 1, 1};
        State s;
        s.frosted = true;
        std::vector<State> frames{s};
        s.toast = 0.6f, frames.push_back(s);
        s.modal = true, frames.push_back(s);
        s.prompt = "$ ls", frames.push_back(s);
        s.modal = false, s.toast = 0, frames.push_back(s);
        int pieces = 0;
        for (const State& f : frames) {
            const Scene scene = page(f);
            auto a = r.partial->render(scene, f.size, 1, clear, into);
            ASSERT_TRUE(a);
            // Between two frames, with the context as the last one left it.
            if (pieces == 0)
                while (r.partial->renderer().warm_up()) ++pieces;
            auto b = r.full->render(scene, f.size, 1, clear);
            ASSERT_TRUE(b);
            EXPECT_EQ(first_difference(*a, *b), "");
            EXPECT_EQ(r.partial->renderer().stats().gl_error, 0u);
        }
        EXPECT_EQ(pieces, 3) << "the last piece says none is left";
        EXPECT_FALSE(r.partial->renderer().warm_up());
    }
}

// Swapping the paint order of two overlapping primitives changes no primitive, only the order:
// their overlap must be drawn again.
TEST(PartialRedraw, AChangeOfOrderAloneIsDamage) {
    Renderers r;
    auto scene = [](bool red_on_top) {
        Scene s;
        s.insert(quad({{0, 0}, {200, 120}}, rgb(0xffffff)));
        const Quad red = quad({{20, 20}, {80, 60}}, rgb(0xdc2626)), blue = quad({{60, 40}, {80, 60}}, rgb(0x2563eb));
        if (red_on_top) s.insert(blue), s.insert(red);
        else s.insert(red), s.insert(blue);
        s.finish();
        return s;
    };
    for (bool top : {false, true, false}) {
        const Scene s = scene(top);
        auto a = r.partial->render(s, {200, 120}, 1, {1, 1, 1, 1});
        auto b = r.full->render(s, {200, 120}, 1, {1, 1, 1, 1});
        ASSERT_TRUE(a && b);
        EXPECT_EQ(first_difference(*a, *b), "");
        const auto centre = test::pixel(*a, 80, 60);
        EXPECT_EQ(centre.r > centre.b, top);
    }
}

// A rounded, blurred shadow is worked out once per shape and drawn from what was kept: moved by
// whole pixels it is not worked out again, and it matches the shadow summed on every pixel. The
// shadows of one box in one colour are worked out together, as one texture of their blended
// coverage; each shadow summed in turn rounds to 8 bits, so they match within a step for each.
TEST(ShadowShapes, AreWorkedOutOnceAndMatchTheShadowDrawnEachFrame) {
    Renderer::Options each;
    each.cache_shadows = false;
    auto summed = std::move(*qt::OffscreenRenderer::create(each));
    struct Case {
        const char* name;
        std::vector<std::uint32_t> colours;  // one shadow each, the blurs and spreads below in turn
        std::size_t textures;
        float width = 120;  // the card's: a wide one has a middle its shadows repeat
    };
    const Case cases[] = {{"one shadow", {0x1a150f40}, 1},
                          {"a stack in one colour", {0x1a150f40, 0x1a150f40, 0x1a150f40}, 1},
                          {"a stack of two colours", {0x1a150f40, 0x3a81d760, 0x3a81d760}, 2},
                          {"a stack on a wide card", {0x1a150f40, 0x1a150f40, 0x1a150f40}, 1, 330}};
    const std::pair<float, float> shapes[] = {{18.0f, 0.0f}, {32.0f, -8.0f}, {3.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto kept = std::move(*qt::OffscreenRenderer::create(Renderer::Options{}));
        auto scene = [&](float x, float y) {
            Scene s;
            s.insert(quad({{0, 0}, {c.width + 120, 160}}, rgb(0xf6f4f0)));
            for (std::size_t i = 0; i < c.colours.size(); ++i) {
                Shadow sh;
                sh.bounds = {{x, y}, {c.width, 70}}, sh.radii = Corners{10, 10, 4, 16}, sh.color = rgba(c.colours[i]);
                sh.offset = {0, 6}, sh.blur = shapes[i].first, sh.spread = shapes[i].second;
                s.insert(sh);
            }
            s.insert(quad({{x, y}, {c.width, 70}}, rgb(0xffffff), Corners{10, 10, 4, 16}));
            s.finish();
            return s;
        };
        const Size size{c.width + 120, 160};
        for (float scale : {1.0f, 1.5f}) {
            SCOPED_TRACE(scale);
            // Whole device pixels apart keeps the shapes; a quarter pixel is another shape.
            const float moved = 30 / scale;
            const std::pair<float, bool> frames[] = {{40, true}, {40 + moved, false}, {40 + moved + 0.25f, true}};
            for (auto [x, new_shape] : frames) {
                const Scene s = scene(x, 30 + (x > 40 ? moved : 0));
                auto a = kept->render(s, size, scale, {1, 1, 1, 1});
                auto b = summed->render(s, size, scale, {1, 1, 1, 1});
                ASSERT_TRUE(a && b);
                EXPECT_EQ(kept->renderer().stats().shadow_shapes, new_shape ? c.textures : 0) << x;
                int worst = 0;
                for (std::size_t i = 0; i < a->rgba.size(); ++i) worst = std::max(worst, std::abs(int(a->rgba[i]) - int(b->rgba[i])));
                EXPECT_LE(worst, static_cast<int>(c.colours.size())) << x;
            }
        }
    }
}

// A shadow's middle is kept once and repeated: a card grown or shrunk by whole pixels, as a live
// resize does, draws from the shape it kept and matches the shadow summed on every pixel, while a
// fraction of a pixel more is another shape, and a card too small to have a middle is kept whole.
TEST(ShadowShapes, ACardResizedByWholePixelsKeepsItsShape) {
    auto kept = std::move(*qt::OffscreenRenderer::create(Renderer::Options{}));
    Renderer::Options each;
    each.cache_shadows = false;
    auto summed = std::move(*qt::OffscreenRenderer::create(each));
    const Size window{480, 360};
    auto scene = [](Size card) {
        Scene s;
        s.insert(quad({{0, 0}, {480, 360}}, rgb(0xf6f4f0)));
        Shadow sh;
        sh.bounds = {{40, 30}, card}, sh.radii = Corners{10, 10, 4, 16}, sh.color = rgba(0x1a150f60);
        sh.offset = {0, 6}, sh.blur = 16;
        s.insert(sh);
        s.insert(quad({{40, 30}, card}, rgb(0xffffff), Corners{10, 10, 4, 16}));
        s.finish();
        return s;
    };
    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        struct Frame {
            Size card;
            std::size_t worked_out;
        };
        const float px = 1 / scale;
        const Frame frames[] = {
            {{200, 120}, 1},
            {{200 + 57 * px, 120}, 0},            // wider
            {{200 + 57 * px, 120 + 90 * px}, 0},  // and taller
            {{200 - 20 * px, 120 - 10 * px}, 0},  // smaller than the first
            {{200.25f, 120}, 1},                  // another fraction of a pixel
            {{50, 40}, 1},                        // no middle to leave out
        };
        for (const Frame& f : frames) {
            SCOPED_TRACE(testing::Message() << f.card.width << "x" << f.card.height);
            const Scene s = scene(f.card);
            auto a = kept->render(s, window, scale, {1, 1, 1, 1});
            auto b = summed->render(s, window, scale, {1, 1, 1, 1});
            ASSERT_TRUE(a && b);
            EXPECT_EQ(kept->renderer().stats().shadow_shapes, f.worked_out);
            int worst = 0;
            for (std::size_t i = 0; i < a->rgba.size(); ++i) worst = std::max(worst, std::abs(int(a->rgba[i]) - int(b->rgba[i])));
            EXPECT_LE(worst, 1);
        }
    }
}

// A kept mesh is drawn once into a picture and laid back from it: every frame, with small things
// moving over it, equals the full redraw exactly and the same mesh drawn as triangles each time
// within one step of rounding (its smoothed edges are blended over nothing first), and only a
// new placement draws it again, leaving one picture held.
TEST(KeptMeshes, ArePicturedOnceAndMatchTheMeshDrawnEachFrame) {
    auto make = [](bool kept) {
        std::vector<Point> points;
        std::vector<Mesh::Color> colors;
        std::vector<std::uint32_t> indices;
        auto rect = [&](float l, float t, float r, float b, Mesh::Color c) {
            const auto first = static_cast<std::uint32_t>(points.size());
            points.insert(points.end(), {{l, t}, {r, t}, {r, b}, {l, b}});
            colors.insert(colors.end(), 4, c);
            indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        };
        rect(0, 0, 200, 120, {0.1f, 0.1f, 0.2f, 1});
        for (int i = 0; i < 12; ++i) {
            const float x = static_cast<float>(i * 15);
            rect(x, 20 + x / 4, x + 40, 90, {0.3f * 0.5f, 0.2f * 0.5f, 0.6f * 0.5f, 0.5f});
        }
        // A slanted edge, smoothed over the ground.
        const auto first = static_cast<std::uint32_t>(points.size());
        points.insert(points.end(), {{10, 110}, {190, 70}, {150, 115}});
        colors.insert(colors.end(), 3, {0.5f, 0.4f, 0.1f, 0.9f});
        indices.insert(indices.end(), {first, first + 1, first + 2});
        return *Mesh::create(std::move(points), std::move(colors), std::move(indices), kept);
    };
    const std::shared_ptr<const Mesh> kept = make(true), drawn = make(false);
    auto scene = [](const std::shared_ptr<const Mesh>& m, float dx, int frame) {
        Scene s;
        s.insert(quad({{0, 0}, {240, 160}}, rgb(0xf6f4f0)));
        s.push_mask(ContentMask{{{12, 10}, {200, 130}}, {}});
        // Beneath the mesh's opaque ground, changing every frame: once the picture is known to
        // hide it, a pass over it draws from the picture up.
        s.insert(quad({{60, 50}, {20, 20}}, frame % 2 ? rgb(0xc0392b) : rgb(0x2980b9)));
        MeshPrimitive mp;
        mp.mesh = m, mp.transform = Transform2D::translation(12 + dx, 10);
        s.insert(mp);
        const float x = static_cast<float>(20 + 9 * frame);
        s.insert(quad({{x, 40}, {10, 30}}, rgba(0xffd27a60)));
        s.insert(quad({{150 - x / 2, 70}, {6, 6}}, rgb(0xff6fb5)));
        s.pop_mask();
        s.finish();
        return s;
    };
    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        auto pictured = std::move(*qt::OffscreenRenderer::create(Renderer::Options{}));
        auto triangles = std::move(*qt::OffscreenRenderer::create(Renderer::Options{}));
        Renderer::Options whole;
        whole.full_redraw = true;
        auto reference = std::move(*qt::OffscreenRenderer::create(whole));
        struct Frame {
            float dx;
            std::size_t made;
        };
        const Frame frames[] = {{0, 1}, {0, 0}, {0, 0}, {4, 1}, {4, 0}};
        for (int i = 0; i < 5; ++i) {
            const Frame f = frames[i];
            auto a = pictured->render(scene(kept, f.dx, i), {240, 160}, scale, {1, 1, 1, 1});
            auto b = triangles->render(scene(drawn, f.dx, i), {240, 160}, scale, {1, 1, 1, 1});
            auto c = reference->render(scene(kept, f.dx, i), {240, 160}, scale, {1, 1, 1, 1});
            ASSERT_TRUE(a && b && c);
            const RenderStats& st = pictured->renderer().stats();
            EXPECT_EQ(st.gl_error, 0u);
            EXPECT_EQ(st.pictures_made, f.made) << "frame " << i;
            EXPECT_EQ(pictured->renderer().kept_pictures(), 1u) << "frame " << i;
            EXPECT_EQ(first_difference(*a, *c), "") << "frame " << i;
            int worst = 0;
            for (std::size_t k = 0; k < a->rgba.size(); ++k) worst = std::max(worst, std::abs(int(a->rgba[k]) - int(b->rgba[k])));
            EXPECT_LE(worst, 1) << "frame " << i;
        }
        // Once the mesh is no longer drawn its picture goes with the other unused resources.
        ASSERT_TRUE(pictured->render(scene(nullptr, 0, 0), {240, 160}, scale, {1, 1, 1, 1}));
        pictured->renderer().evict_unused(0);
        EXPECT_EQ(pictured->renderer().kept_pictures(), 0u);
    }
}

// A mesh that reaches far past the window (a dial turned about a centre beside it, a field of
// squares) sends only the runs of its triangles that can show, a small share of its vertices,
// and draws the very pixels the full redraw draws from all of them.
TEST(MeshRuns, OnlyThoseThatCanShowAreDrawnAndThePixelsAreTheSame) {
    std::vector<Point> points;
    std::vector<Mesh::Color> colors;
    std::vector<std::uint32_t> indices;
    auto quad4 = [&](Point a, Point b, Point c, Point d, Mesh::Color col) {
        const auto first = static_cast<std::uint32_t>(points.size());
        points.insert(points.end(), {a, b, c, d});
        colors.insert(colors.end(), 4, col);
        indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    };
    constexpr float kTurn = 2 * std::numbers::pi_v<float>;
    auto polar = [](float r, float a) { return Point{r * std::cos(a), r * std::sin(a)}; };
    for (int k = 0; k < 1440; ++k) {
        const float a = static_cast<float>(k) * kTurn / 1440, w = (k % 5 ? 0.6f : 1.2f) / 700;
        quad4(polar(680, a - w), polar(700, a - w), polar(700, a + w), polar(680, a + w), {0.2f * 0.8f, 0.2f * 0.8f, 0.3f * 0.8f, 0.8f});
    }
    for (int k = 0; k < 360; ++k) {
        const float a0 = static_cast<float>(k) * kTurn / 360, a1 = static_cast<float>(k + 1) * kTurn / 360;
        const Mesh::Color c = k % 2 ? Mesh::Color{0.6f * 0.5f, 0.4f * 0.5f, 0.1f * 0.5f, 0.5f} : Mesh::Color{0.1f * 0.3f, 0.3f * 0.3f, 0.6f * 0.3f, 0.3f};
        quad4(polar(600, a0), polar(660, a0), polar(660, a1), polar(600, a1), c);
    }
    const std::shared_ptr<const Mesh> dial = *Mesh::create(points, colors, indices);
    points.clear(), colors.clear(), indices.clear();
    for (int y = 0; y < 1300; y += 20)
        for (int x = 0; x < 1400; x += 20) {
            const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
            quad4({fx, fy}, {fx + 4, fy}, {fx + 4, fy + 4}, {fx, fy + 4}, {0.5f * 0.7f, 0.1f * 0.7f, 0.2f * 0.7f, 0.7f});
        }
    const std::shared_ptr<const Mesh> field = *Mesh::create(points, colors, indices);
    auto scene = [&](Size size, float angle) {
        Scene s;
        s.insert(quad({{0, 0}, size}, rgb(0xf6f4f0)));
        MeshPrimitive squares;
        squares.mesh = field, squares.transform = Transform2D::translation(-7, -3);
        s.insert(squares);
        MeshPrimitive turned;
        turned.mesh = dial, turned.transform = Transform2D::translation(600, 620).then_after(Transform2D::rotation(angle));
        s.insert(turned);
        s.finish();
        return s;
    };
    const Size size{240, 160};
    Renderer::Options all;
    all.full_redraw = true;
    for (float scale : {1.0f, 1.5f}) {
        for (float angle : {0.0f, 0.37f, 1.9f}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " angle " << angle);
            auto window = std::move(*qt::OffscreenRenderer::create(Renderer::Options{}));
            auto reference = std::move(*qt::OffscreenRenderer::create(all));
            auto a = window->render(scene(size, angle), size, scale, {1, 1, 1, 1});
            auto b = reference->render(scene(size, angle), size, scale, {1, 1, 1, 1});
            ASSERT_TRUE(a && b);
            EXPECT_EQ(window->renderer().stats().gl_error, 0u);
            EXPECT_LT(window->renderer().stats().mesh_vertices * 5, reference->renderer().stats().mesh_vertices);
            EXPECT_EQ(first_difference(*a, *b), "");
        }
    }
}

// The viewport reaches past the target, less so for a target near the widest viewport GL takes:
// boxes at both ends of one still fall on their own pixels.
TEST(Viewport, ATargetNearTheWidestPlacesEveryBoxOnItsPixels) {
    auto r = std::move(*qt::OffscreenRenderer::create(Renderer::Options{}));
    for (const float width : {16000.0f, 1200.0f}) {
        SCOPED_TRACE(width);
        Scene s;
        s.insert(quad({{0, 0}, {width, 8}}, rgb(0xffffff)));
        s.insert(quad({{2, 2}, {3, 4}}, rgb(0x000000)));
        s.insert(quad({{width - 5, 2}, {3, 4}}, rgb(0x000000)));
        s.finish();
        auto px = r->render(s, {width, 8}, 1, {1, 1, 1, 1});
        ASSERT_TRUE(px);
        EXPECT_EQ(r->renderer().stats().gl_error, 0u);
        const int w = static_cast<int>(width);
        for (const int x : {1, 2, 4, 5, w - 6, w - 5, w - 3, w - 2})
            for (const int y : {1, 2, 5, 6}) {
                const bool inside = (x >= 2 && x < 5) || (x >= w - 5 && x < w - 2);
                const bool in_rows = y >= 2 && y < 6;
                EXPECT_EQ(int(px->at(x, y)[0]), inside && in_rows ? 0 : 255) << x << "," << y;
            }
    }
}

// The kept shapes hold at most 8 M texels. Making room drops the shapes drawn least recently,
// never one this frame draws; a frame whose own shapes pass the budget sums the rest on every
// pixel instead of keeping them.
TEST(ShadowShapes, TheBudgetDropsTheShapesDrawnLeastRecently) {
    auto r = std::move(*qt::OffscreenRenderer::create(Renderer::Options{}));
    // Three shapes of about 3 M texels each: two fit the budget, three do not. Their blur is wide
    // enough that no middle of theirs is left out of the texture.
    auto scene = [](std::initializer_list<int> shapes) {
        Scene s;
        s.insert(quad({{0, 0}, {64, 64}}, rgb(0xf6f4f0)));
        for (int i : shapes) {
            Shadow sh;
            sh.bounds = {{8, 8}, {990.0f + static_cast<float>(i), 990}}, sh.radii = Corners::all(8);
            sh.color = rgba(0x1a150f40), sh.blur = 244;
            s.insert(sh);
        }
        s.finish();
        return s;
    };
    struct Frame {
        std::initializer_list<int> shapes;
        std::size_t worked_out;
    };
    const Frame frames[] = {
        {{0, 1}, 2},     // both kept
        {{2, 0, 1}, 1},  // the new one first: the first stays kept, the last no longer fits and is summed
        {{2}, 0},
        {{1}, 1},        // room made by dropping the first, drawn longest ago
        {{2, 1}, 0},     // so the third is still kept
    };
    int n = 0;
    for (const Frame& f : frames) {
        ASSERT_TRUE(r->render(scene(f.shapes), {64, 64}, 1, {1, 1, 1, 1}));
        EXPECT_EQ(r->renderer().stats().shadow_shapes, f.worked_out) << "frame " << n;
        EXPECT_EQ(r->renderer().stats().gl_error, 0u);
        ++n;
    }
}

}  // namespace
}  // namespace ui
