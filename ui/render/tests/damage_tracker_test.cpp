// The damage tracker alone, without GL: what a primitive's hash takes in, and the boxes a frame
// redraws against the last one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "ui/render/damage.hpp"

namespace ui::detail {
namespace {

Quad box(Bounds b, Hsla fill) { return Quad{b, {}, Fill(fill), {}, {}, 1}; }

std::vector<std::uint64_t> hashes(const Scene& s) {
    std::vector<std::uint64_t> out;
    for (const Primitive& p : s.primitives()) out.push_back(primitive_hash(p, s.groups()));
    return out;
}

std::shared_ptr<Path> star(float pinch) {
    auto p = std::make_shared<Path>();
    p->move_to({10, 0}).line_to({12 - pinch, 8}).line_to({20, 8}).line_to({13, 13}).line_to({16, 20}).line_to({10, 16 - pinch});
    p->line_to({4, 20}).line_to({7, 13}).line_to({0, 8}).line_to({8 + pinch, 8}).close();
    return p;
}

// Each case paints a scene twice, the second time with one property changed in place (the box
// of what it changes stays put): some primitive's hash must differ.
TEST(PrimitiveHash, TakesInEveryPropertyOfWhatIsDrawn) {
    const auto mesh = *Mesh::create({{0, 0}, {9, 0}, {0, 9}}, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}, {0, 1, 2});
    const auto same_corners = *Mesh::create({{0, 0}, {9, 0}, {0, 9}}, {{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}}, {0, 1, 2});
    Particle particle{};
    particle.life = 1, particle.alpha = 1, particle.width = 2;
    const auto burst = ParticleBatch::create({particle});
    struct Case {
        const char* what;
        std::function<void(Scene&, bool)> paint;
    };
    const Case cases[] = {
        {"a box's fill", [](Scene& s, bool c) { s.insert(box({{0, 0}, {20, 10}}, c ? rgb(0x3a81d7) : rgb(0xf3f1ec))); }},
        {"a box's border colour",
         [](Scene& s, bool c) { s.insert(Quad{{{0, 0}, {20, 10}}, {}, Fill(rgb(0xffffff)), Edges::all(1), c ? rgb(0xff0000) : rgb(0), 1}); }},
        {"a box's corners", [](Scene& s, bool c) { s.insert(Quad{{{0, 0}, {20, 10}}, Corners::all(c ? 4 : 2), Fill(rgb(0)), {}, {}, 1}); }},
        {"a clip shrinking",
         [](Scene& s, bool c) {
             s.push_mask({{{0, 0}, {c ? 15.0f : 20.0f, 10}}, {}});
             s.insert(box({{0, 0}, {20, 10}}, rgb(0)));
             s.pop_mask();
         }},
        {"a clip's corners",
         [](Scene& s, bool c) {
             s.push_mask({{{0, 0}, {20, 10}}, Corners::all(c ? 5 : 0)});
             s.insert(box({{0, 0}, {20, 10}}, rgb(0)));
             s.pop_mask();
         }},
        {"a group fading",
         [](Scene& s, bool c) {
             s.push_opacity(c ? 0.5f : 0.8f);
             s.insert(box({{0, 0}, {20, 10}}, rgb(0)));
             s.pop_opacity();
         }},
        {"a group fading inside one that does not",
         [](Scene& s, bool c) {
             s.push_opacity(0.9f);
             s.push_opacity(c ? 0.5f : 0.8f);
             s.insert(box({{0, 0}, {20, 10}}, rgb(0)));
             s.pop_opacity();
             s.pop_opacity();
         }},
        // The same product of opacities, split otherwise between the groups (which a layer
        // drawn for either of them would show).
        {"two nested groups' opacities swapped",
         [](Scene& s, bool c) {
             s.push_opacity(c ? 0.8f : 0.5f);
             s.push_opacity(c ? 0.5f : 0.8f);
             s.insert(box({{0, 0}, {20, 10}}, rgb(0)));
             s.pop_opacity();
             s.pop_opacity();
         }},
        {"a glyph's colour",
         [](Scene& s, bool c) {
             MonochromeSprite g;
             g.bounds = {{0, 0}, {8, 12}}, g.key = {AtlasKey::Kind::Glyph, 1, 36, 12, 0, 0}, g.color = c ? rgb(0xc0392b) : rgb(0x2b2a27);
             s.insert(g);
         }},
        {"a path's points within its box", [](Scene& s, bool c) { s.insert(PathPrimitive{star(c ? 2 : 0), rgb(0xdb9a0d), false, 1, {}}); }},
        {"a path's stroke width", [](Scene& s, bool c) { s.insert(PathPrimitive{star(0), rgb(0xdb9a0d), true, c ? 2.0f : 1.0f, {}}); }},
        {"a mesh of the same corners", [&](Scene& s, bool c) { s.insert(MeshPrimitive{c ? same_corners : mesh, {}, 1}); }},
        {"an image in the same box",
         [](Scene& s, bool c) {
             PolychromeSprite i;
             i.bounds = {{0, 0}, {16, 16}}, i.key = {AtlasKey::Kind::Svg, c ? 101u : 100u, 0, 16, 0, 0};
             s.insert(i);
         }},
        {"a shadow's blur",
         [](Scene& s, bool c) {
             Shadow sh;
             sh.bounds = {{0, 0}, {20, 10}}, sh.color = rgba(0x00000040), sh.blur = c ? 8 : 6;
             s.insert(sh);
         }},
        {"an underline's wave",
         [](Scene& s, bool c) {
             Underline u;
             u.bounds = {{0, 9}, {20, 1}}, u.color = rgb(0x3a81d7), u.wavy = c;
             s.insert(u);
         }},
        {"particles' time", [&](Scene& s, bool c) { s.insert(ParticlesPrimitive{burst, {}, c ? 0.2f : 0.1f, 1, true}); }},
        {"a blur's strength", [](Scene& s, bool c) { s.insert(BackdropBlur{{{0, 0}, {20, 10}}, {}, c ? 4.0f : 3.0f, {}}); }},
    };
    for (const Case& c : cases) {
        Scene before, again, after;
        c.paint(before, false), c.paint(again, false), c.paint(after, true);
        before.finish(), again.finish(), after.finish();
        EXPECT_EQ(hashes(before), hashes(again)) << c.what;
        EXPECT_NE(hashes(before), hashes(after)) << c.what;
    }
}

// A frame told to the tracker: each primitive of the scene draws within its box from `boxes`.
void tell(DamageTracker& t, GroupRuns& runs, const Scene& s, const std::vector<Box>& boxes) {
    runs.plan(s);
    t.begin();
    for (std::size_t i = 0; i < s.primitives().size(); ++i) {
        t.add_primitive(primitive_hash(s.primitives()[i], s.groups()));
        t.add_drawn(boxes[i], 0);
    }
    t.finish(runs, s.groups());
}

std::vector<Box> damage_of(DamageTracker& t) {
    t.compare({});
    const std::vector<Box> out = t.damage().boxes();
    t.end();
    return out;
}

TEST(DamageTracker, RedrawsTheBoxesOfWhatChangedCameOrWent) {
    // Far enough apart that their boxes are not joined.
    const Box a{0, 0, 10, 10}, b{1000, 0, 1010, 10}, c{0, 1000, 10, 1010};
    const Quad qa = box({{0, 0}, {10, 10}}, rgb(0xff0000)), qb = box({{1000, 0}, {10, 10}}, rgb(0x00ff00)),
               qc = box({{0, 1000}, {10, 10}}, rgb(0x0000ff));
    struct Frame {
        const char* what;
        std::vector<Quad> quads;
        std::vector<Box> boxes, damage;
    };
    const Frame frames[] = {
        {"the first frame", {qa, qb}, {a, b}, {a, b}},
        {"the same again", {qa, qb}, {a, b}, {}},
        {"one more", {qa, qb, qc}, {a, b, c}, {c}},
        {"one gone", {qa, qc}, {a, c}, {b}},
        {"two swapped", {qc, qa}, {c, a}, {a}},
        {"one recoloured in place", {qc, box({{0, 0}, {10, 10}}, rgb(0x00ffff))}, {c, a}, {a}},
    };
    DamageTracker t;
    GroupRuns runs;
    for (const Frame& f : frames) {
        Scene s;
        for (const Quad& q : f.quads) s.insert(q);
        s.finish();
        tell(t, runs, s, f.boxes);
        EXPECT_EQ(damage_of(t), f.damage) << f.what;
    }
}

// A change beneath an unchanged opaque box shows only where it leaves the box: the part the box
// hides is no damage, a change over the box is, and so is one beneath it once a blur reads there.
TEST(DamageTracker, WhatAnOpaqueBoxHidesIsNoDamage) {
    const Box card{100, 0, 300, 200}, cover{110, 10, 290, 190};
    struct Frame {
        const char* what;
        Bounds dot;       // a box beneath the card
        Bounds mark;      // one over it
        bool blur;        // a blur between the two reads within the card
        std::vector<Box> damage;
    };
    const Bounds hidden{{150, 50}, {10, 10}}, moved{{170, 80}, {10, 10}}, edge{{280, 80}, {30, 10}}, over{{120, 20}, {10, 10}};
    const Frame frames[] = {
        {"the first frame", hidden, over, false, {}},
        {"the dot moves beneath the card", moved, over, false, {}},
        {"the dot moves out past the card's cover", edge, over, false, {{290, 80, 310, 90}}},
        {"the dot moves back beneath it", moved, over, false, {{290, 80, 310, 90}}},
        {"the mark over the card moves", moved, {{130, 20}, {10, 10}}, false, {{120, 20, 140, 30}}},
        // The blur's whole reach is drawn again before it is worked out.
        {"a blur now reads within the card", moved, {{130, 20}, {10, 10}}, true, {{140, 40, 200, 100}}},
        {"the dot moves beneath the card and the blur", hidden, {{130, 20}, {10, 10}}, true, {{140, 40, 200, 100}}},
    };
    DamageTracker t;
    GroupRuns runs;
    bool first = true;
    bool blur_before = false;
    for (const Frame& f : frames) {
        Scene s;
        s.insert(box(f.dot, rgb(0xff0000)));
        if (f.blur) s.insert(BackdropBlur{{{150, 50}, {40, 40}}, {}, 3, {}});
        s.insert(box({{100, 0}, {200, 200}}, rgb(0xffffff)));
        s.insert(box(f.mark, rgb(0x0000ff)));
        s.finish();
        runs.plan(s);
        t.begin();
        const auto to_box = [](Bounds b) {
            return Box{static_cast<int>(b.left()), static_cast<int>(b.top()), static_cast<int>(b.right()), static_cast<int>(b.bottom())};
        };
        std::size_t i = 0;
        t.add_primitive(primitive_hash(s.primitives()[i++], s.groups()));
        t.add_drawn(to_box(f.dot), 0);
        if (f.blur) {
            t.add_primitive(primitive_hash(s.primitives()[i++], s.groups()));
            t.add_blur({140, 40, 200, 100}, {150, 50, 190, 90}, 0);
            t.add_drawn({150, 50, 190, 90}, 1);
        }
        t.add_primitive(primitive_hash(s.primitives()[i++], s.groups()));
        t.add_drawn(card, 0, cover);
        t.add_primitive(primitive_hash(s.primitives()[i++], s.groups()));
        t.add_drawn(to_box(f.mark), 0);
        t.finish(runs, s.groups());
        if (first) {
            t.redraw_all({0, 0, 400, 300});
        } else {
            const char kept[] = {0};
            t.compare(blur_before ? std::span<const char>(kept) : std::span<const char>{});
            t.cut_hidden();
            EXPECT_EQ(t.damage().boxes(), f.damage) << f.what;
        }
        first = false;
        blur_before = f.blur;
        t.end();
    }
}

// Members drawn into one layer draw the same only while the whole run does: a group of one
// (scaled) that gains a member (now a layer) redraws the member it had.
TEST(DamageTracker, AGroupGainingAMemberRedrawsTheOnesItHad) {
    const Box a{0, 0, 10, 10}, b{1000, 0, 1010, 10};
    DamageTracker t;
    GroupRuns runs;
    for (bool two : {false, true}) {
        Scene s;
        s.push_opacity(0.5f);
        s.insert(box({{0, 0}, {10, 10}}, rgb(0xff0000)));
        if (two) s.insert(box({{1000, 0}, {10, 10}}, rgb(0x00ff00)));
        s.pop_opacity();
        s.finish();
        tell(t, runs, s, two ? std::vector<Box>{a, b} : std::vector<Box>{a});
        const auto damage = damage_of(t);
        if (two) {
            EXPECT_EQ(damage, (std::vector<Box>{a, b}));
        }
    }
}

// A blur draws what it kept while nothing beneath it within its reach changed.
TEST(DamageTracker, ABlurKeepsItsResultUntilWhatItReadsChanges) {
    const Box under{0, 0, 40, 40}, blur{10, 10, 30, 30}, reach{0, 0, 40, 40}, away{200, 0, 210, 10};
    struct Frame {
        const char* what;
        Hsla under_colour, away_colour;
        std::int32_t from_last;
    };
    const Frame frames[] = {
        {"the first frame", rgb(0xff0000), rgb(0), -1},
        {"a change away from it", rgb(0xff0000), rgb(0xffffff), 0},
        {"a change beneath it", rgb(0x00ff00), rgb(0xffffff), -1},
    };
    DamageTracker t;
    GroupRuns runs;
    bool first = true;
    for (const Frame& f : frames) {
        Scene s;
        s.insert(box({{0, 0}, {40, 40}}, f.under_colour));
        s.insert(BackdropBlur{{{10, 10}, {20, 20}}, {}, 3, {}});
        s.insert(box({{200, 0}, {10, 10}}, f.away_colour));
        s.finish();
        runs.plan(s);
        t.begin();
        const Box boxes[] = {under, blur, away};
        for (std::size_t i = 0; i < 3; ++i) {
            t.add_primitive(primitive_hash(s.primitives()[i], s.groups()));
            if (i == 1) t.add_blur(reach);
            t.add_drawn(boxes[i], i == 1 ? 1 : 0);
        }
        t.finish(runs, s.groups());
        const char kept[] = {1};
        if (first) t.redraw_all({0, 0, 300, 300});
        else t.compare(kept);
        first = false;
        ASSERT_EQ(t.blur_from_last().size(), 1u) << f.what;
        EXPECT_EQ(t.blur_from_last()[0], f.from_last) << f.what;
        t.end();
    }
}

// Two stacked blurs over a wide strip, the second over the first's lower half, with a box beneath
// both and one drawn over them: a change beneath works out again only the part of each region
// within its reach (the second's from the first's changed part), the whole region when the change
// reaches all of it, and nothing for a change beyond its reach or drawn over it.
TEST(DamageTracker, ABlurWorksOutAgainOnlyThePartAChangeBeneathReaches) {
    constexpr int kGrow = 10;
    const Box low{0, 0, 400, 40}, high{0, 20, 400, 40};
    const Box low_reach{0, 0, 410, 50}, high_reach{0, 10, 410, 50};
    struct Frame {
        const char* what;
        Bounds spot;        // a box beneath the blurs
        Hsla spot_colour;
        Hsla over_colour;   // of a box drawn over them
        std::int32_t low_from, high_from;
        Box low_part, high_part;
    };
    const Bounds left{{100, 5}, {10, 10}}, far{{500, 5}, {10, 10}}, wide{{0, 0}, {395, 40}};
    const Hsla red = rgb(0xff0000), green = rgb(0x00ff00), white = rgb(0xffffff);
    const Frame frames[] = {
        {"the first frame", left, red, white, -1, -1, {}, {}},
        {"nothing changed", left, red, white, 0, 1, {}, {}},
        {"a change beneath the first near its left", left, green, white, 0, 1, {90, 0, 120, 25}, {80, 20, 130, 35}},
        {"what was beneath moves away", far, green, white, 0, 1, {90, 0, 120, 25}, {80, 20, 130, 35}},
        {"a change beyond their reach", far, red, white, 0, 1, {}, {}},
        {"a change drawn over them", far, red, red, 0, 1, {}, {}},
        {"a change that reaches all of them", wide, green, red, -1, -1, {}, {}},
    };
    DamageTracker t;
    GroupRuns runs;
    bool first = true;
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        Scene s;
        s.insert(box(f.spot, f.spot_colour));
        s.insert(BackdropBlur{{{0, 0}, {400, 40}}, {}, 3, {}});
        s.insert(BackdropBlur{{{0, 20}, {400, 20}}, {}, 3, {}});
        s.insert(box({{300, 0}, {10, 10}}, f.over_colour));
        s.finish();
        runs.plan(s);
        t.begin();
        const Box spot{static_cast<int>(f.spot.left()), static_cast<int>(f.spot.top()), static_cast<int>(f.spot.right()),
                       static_cast<int>(f.spot.bottom())};
        const auto h = hashes(s);
        t.add_primitive(h[0]), t.add_drawn(spot, 0);
        t.add_primitive(h[1]), t.add_blur(low_reach, low, kGrow), t.add_drawn(low, 1);
        t.add_primitive(h[2]), t.add_blur(high_reach, high, kGrow), t.add_drawn(high, 2);
        t.add_primitive(h[3]), t.add_drawn({300, 0, 310, 10}, 0);
        t.finish(runs, s.groups());
        const char kept[] = {1, 1};
        if (first) t.redraw_all({0, 0, 600, 100});
        else t.compare(kept);
        first = false;
        ASSERT_EQ(t.blur_from_last().size(), 2u);
        EXPECT_EQ(t.blur_from_last()[0], f.low_from);
        EXPECT_EQ(t.blur_from_last()[1], f.high_from);
        EXPECT_EQ(t.blur_part()[0], f.low_part);
        EXPECT_EQ(t.blur_part()[1], f.high_part);
        // What a part reads beneath is drawn again before it is worked out.
        const Box reaches[] = {low_reach, high_reach};
        for (std::size_t b = 0; b < 2; ++b)
            if (!t.blur_part()[b].empty()) EXPECT_TRUE(t.damage().bounds().contains(t.blur_part()[b].outset(kGrow).intersect(reaches[b])));
        t.end();
    }
}

}  // namespace
}  // namespace ui::detail
