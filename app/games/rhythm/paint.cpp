/*
 * Lays out the rhythm stage, paints it and drives the game's frame-by-frame state. Rhythm::update
 * feeds the current event to the rules; Rhythm::paint steps the springs and the dial, fills view_
 * from the rules, pushes particle effects and hands over to paint_stage, which draws back to
 * front. Shapes fixed by layout, lane count, slot count, log size and theme live in cached meshes;
 * notes, beat lines and glows are rebuilt at every paint. Lanes are placed through arc_point,
 * horizon_point and lane_point, which the labels share. view_.frame borrows the caller's frame and
 * is cleared before paint returns.
 */
#include "app/games/rhythm/paint.hpp"

#include "app/games/rhythm/stage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "app/game_kit/label.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

namespace games::rhythm {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

using game_view::MeshColor;
using world::games::Grade;

// Alpha is scaled together with the colour channels, so a factor below 1 fades the whole colour.
game_view::MeshColor scaled(game_view::MeshColor c, float k) { return {c[0] * k, c[1] * k, c[2] * k, c[3] * k}; }

// The burst colour of a call class.
int class_token(std::uint8_t cls) {
    switch (cls) {
        case 0: return 35;
        case 3: return 37;
        default: return 4;
    }
}

// A time at or after `now` gives 0 instead of a wrapped unsigned difference. The division is done
// in double, and only the short result is narrowed to float.
float seconds_between(ui::Instant now, std::uint64_t then_ns) {
    const auto n = static_cast<std::uint64_t>(now.count());
    return n > then_ns ? static_cast<float>(static_cast<double>(n - then_ns) / kNsPerSecond) : 0.0f;
}

// Sets position, velocity and colour only; delay, life, width, trail and the rest are up to the
// caller.
ui::Particle particle(ui::Point pos, ui::Point vel, MeshColor colour) {
    ui::Particle p;
    p.x = pos.x;
    p.y = pos.y;
    p.vx = vel.x;
    p.vy = vel.y;
    p.red = colour[0];
    p.green = colour[1];
    p.blue = colour[2];
    p.alpha = colour[3];
    return p;
}

}  // namespace

// ---- Layout ----------------------------------------------------------------------------------

StageCircle stage_circle(ui::Bounds bounds, const game_view::GameFrame& frame) {
    StageCircle c;
    c.W = (1 - frame.side_share) * bounds.size.width;
    c.H = std::max(bounds.size.height - frame.top_inset - frame.bottom_inset, 0.0f);
    c.top = bounds.origin.y + frame.top_inset;
    // A height of 600 gives R = 204. At 150 the lower limit would give 110, more than the stage
    // can hold, so the cap of half the height brings it to 75.
    c.R = std::min(std::clamp(0.34f * c.H, 110.0f, 320.0f), 0.5f * c.H);
    // Below 8 px the circle's radius divides by almost nothing; such a stage shows its paper only.
    c.drawable = c.R >= 8 && std::isfinite(c.W) && c.W >= 0 && std::isfinite(c.H);
    if (!c.drawable) return c;
    const float half = 0.56f * c.W;
    // The radius of a circle that rises R above a chord 0.56 W to either side: (half² + R²) / 2R.
    // For W = 1000 and R = 204 that is about 871. The second term keeps D at 1.25 R or more on
    // narrow stages, so the centre lies below the stage's bottom edge.
    c.D = std::max((half * half + c.R * c.R) / (2 * c.R), c.R / 0.8f);
    c.center = {bounds.origin.x + c.W / 2, c.top + c.H - c.R + c.D};
    return c;
}

RhythmView stage_view(ui::Bounds bounds, const StageCircle& c, float lanes) {
    RhythmView v;
    v.left = bounds.origin.x;
    v.top = c.top;
    v.bottom = c.top + c.H;
    v.width = c.W;
    v.lanes = lanes;
    // The radius is not set for an undrawable circle, and paint_stage takes a radius that is not
    // above zero as its sign to stop after the paper.
    if (!c.drawable) return v;
    v.center = c.center;
    v.radius = c.D;
    v.inner_radius = c.D - std::clamp(0.36f * c.R, 56.0f, 96.0f);
    // The lane arc runs 30 px outside the disc. The same D + 30 appears in lane_sweep,
    // Rhythm::burst and lane_trails; change them together or the effects leave the lanes.
    v.lane_radius = c.D + 30;
    v.apex_y = c.center.y - c.D;
    v.band_y = c.top + 0.15f * c.H;
    v.span = std::max(0.46f * c.W, 160.0f);
    v.sweep = lane_sweep(lanes, v.span, c.D);
    return v;
}

// The angle of an arc that grows 92 px a lane until it fills `span`. With span 460 and D 870,
// three lanes take 276 px or 0.31 rad; from five lanes on it stays at 460 px and the lanes get
// narrower.
float lane_sweep(float lanes, float span, float D) { return std::min(92 * lanes, span) / (D + 30); }

std::optional<StageEvent> stage_event(const game_view::GameFrame& frame) {
    const auto& e = frame.event.entry;
    // An entry that carries tokens is output, not a tool call, so it has no lane, glow or flying
    // note.
    if (!e || e->tokens) return std::nullopt;
    StageEvent s;
    s.name = e->tool;
    s.target = e->target;
    s.slot = e->tool_index;
    s.calls = e->count;
    s.retargets = e->retargets;
    s.cls = world::games::call_class(e->writes, e->tool, e->kind);
    return s;
}

float stage_fade(const game_view::GameFrame& frame, const std::optional<StageEvent>& event) {
    if (!event) return 0;
    const float u = std::clamp(frame.since / 0.45f, 0.0f, 1.0f);
    // std::clamp lets NaN through, so a NaN time is treated as a finished fade here.
    return 1 - shell::ease(std::isnan(u) ? 1.0f : u);
}

// Rounding to whole numbers keeps sub-pixel changes of the layout from rebuilding meshes;
// saturation keeps huge values from overflowing the key.
std::int32_t round_key(float v) { return world::games::saturate_i32(std::round(static_cast<double>(v))); }

// The lane arc's radius follows from the disc's, and the sweep from radius, span and lane count,
// so neither has an entry here. A mesh builder that starts to read another view field needs that
// field in its keys, or it will show a stale shape.
MeshCache::Layout layout_key(const RhythmView& v) {
    return {round_key(v.center.x), round_key(v.center.y), round_key(v.radius), round_key(v.inner_radius), round_key(v.band_y),
            round_key(v.span)};
}

std::array<std::int64_t, 7> extra_keys(const RhythmView& v, std::uint64_t revision) {
    const auto clamp_u64 = [](std::uint64_t n) {
        return static_cast<std::int64_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::int64_t>::max()));
    };
    // Steps of 1/200 lane: 3.5 lanes give 700. While the lane spring moves, the meshes keyed on it
    // are rebuilt as it passes such steps, and they rest once it settles.
    const std::int64_t lanes = round_key(200 * v.lanes);
    // The order is a contract with paint_stage, which reads by index: disc, slot, rail, map,
    // highway, rim, flash. The rail depends on nothing beyond layout and theme, hence its constant
    // 0.
    return {clamp_u64(v.ticks), clamp_u64(v.ticks), 0, clamp_u64(revision), lanes, lanes, lanes};
}

bool cache_stale(const MeshCache& c, const MeshCache::Layout& layout, std::int64_t extra, bool dark) {
    // Theme 2 stands for neither light (0) nor dark (1), so such a cache counts as stale whatever
    // its other keys say.
    return c.theme == 2 || c.layout != layout || c.extra != extra || c.theme != (dark ? 1 : 0);
}

// ---- Lane model ------------------------------------------------------------------------------

float depth_of(float u) { return 4.2f * u / (3.2f * u + 1); }

// `t` runs from 0 at the left end to 1 at the right; the arc is centred on straight up, -π/2,
// since y grows downwards.
ui::Point arc_point(const RhythmView& v, float t) {
    const float a0 = -kPi / 2 - v.sweep / 2;
    return polar(v.center, v.lane_radius, a0 + v.sweep * t);
}

ui::Point horizon_point(const RhythmView& v, float t) {
    const float wl = v.sweep * v.lane_radius * 0.34f;
    return {v.center.x - wl / 2 + wl * t, v.band_y};
}

// A straight blend from the arc (depth 0) to the horizon (depth 1). Callers bend time into depth
// with depth_of first: 0 and 1 stay put while 0.5 becomes 0.81, so things far off seem to move
// slowly.
ui::Point lane_point(const RhythmView& v, float t, float depth) {
    const ui::Point a = arc_point(v, t);
    return a + (horizon_point(v, t) - a) * depth;
}

// Draws one note and returns its middle, which build_moving uses to join notes that start
// together. `d` is the depth of the near edge; `scale` changes the note's length along the lane,
// not its width.
ui::Point draw_queue_note(game_view::GameMesh& mesh, const RhythmView& v, const NoteGlyph& note, float d, float alpha, float scale) {
    const float lanes = std::max(v.lanes, 1.0f);
    const float t0 = std::clamp(static_cast<float>(note.slot) / lanes, 0.0f, 1.0f);
    const float t1 = std::clamp((static_cast<float>(note.slot) + 1) / lanes, 0.0f, 1.0f);
    const ui::Point a0 = arc_point(v, t0), a1 = arc_point(v, t1), l0 = horizon_point(v, t0), l1 = horizon_point(v, t1);
    // Maps a place in the lane to the stage: `f` goes across from the left edge to the right, `e`
    // is the depth. The shapes below are given in these terms, so they narrow with the lane.
    const auto at = [&](float f, float e) {
        const ui::Point el = a0 + (l0 - a0) * e, er = a1 + (l1 - a1) * e;
        return el + (er - el) * f;
    };
    const float s = 12 * scale * (1 - 0.7f * d);
    const ui::Point mid_arc = (a0 + a1) * 0.5f, mid_horizon = (l0 + l1) * 0.5f;
    const float len = std::hypot(mid_horizon.x - mid_arc.x, mid_horizon.y - mid_arc.y);
    // Turns the length in pixels into a share of the depth: 12 px on a lane 400 px long is 0.03.
    // The floor of 1 avoids a division by zero when arc and horizon meet.
    const float k = s / std::max(len, 1.0f);
    if (note.calls >= 2) {
        // The tail behind a repeated call grows by 1.4 note lengths a call and stops at eight: 3
        // calls give 4.2 lengths, 8 or more give 11.2. It starts at the note's far edge and fades
        // to clear.
        const float m = static_cast<float>(std::min<std::uint32_t>(note.calls, 8)) * 1.4f * k;
        const MeshColor near = token(class_token(note.cls), 0.4f * alpha);
        game_view::mesh_quad(mesh, {at(0.42f, d + k), at(0.58f, d + k), at(0.56f, d + k + m), at(0.44f, d + k + m)}, {near, near, kClear, kClear});
    }
    const std::array<ui::Point, 4> body{at(0.1f, d), at(0.9f, d), at(0.9f, d + k), at(0.1f, d + k)};
    const auto fill = [&](MeshColor c) { game_view::mesh_quad(mesh, body, {c, c, c, c}); };
    // The classes differ in outline or inner mark as well as in fill: plain outlines for 0 and 1,
    // an arrowhead for 2, a diamond for the rest.
    switch (note.cls) {
        case 0:
            fill(pair(kAmber, kAmber, alpha));
            game_view::mesh_quad_outline(mesh, body, 1, pair(kGoldL, kGoldD, alpha));
            break;
        case 1:
            fill(pair(kLaneAL, kLaneAD, alpha * 0.9f));
            game_view::mesh_quad_outline(mesh, body, 1.3f, pair(kInkL, kInkD, alpha * 0.85f));
            break;
        case 2: {
            fill(pair(kInkL, kInkD, alpha));
            const MeshColor c = pair(kPaperL, kPaperD, alpha);
            const ui::Point tip = at(0.532f, d + 0.5f * k);
            mesh_line(mesh, at(0.452f, d + 0.22f * k), tip, 1.3f, c, c);
            mesh_line(mesh, tip, at(0.452f, d + 0.78f * k), 1.3f, c, c);
            break;
        }
        default: {
            fill(pair(kLaneBL, kLaneBD, alpha * 0.95f));
            const MeshColor c = pair(kGoldL, kGoldD, alpha);
            game_view::mesh_quad_outline(mesh, body, 1.2f, c);
            game_view::mesh_quad(mesh, {at(0.5f, d + 0.15f * k), at(0.532f, d + 0.5f * k), at(0.5f, d + 0.85f * k), at(0.468f, d + 0.5f * k)},
                            {c, c, c, c});
            break;
        }
    }
    return at(0.5f, d + k / 2);
}

// Bright at the arc and clear at the horizon. While the lane spring grows, the newest lane is cut
// at the arc's end: with 3.4 lanes, slot 3 covers 0.88 to 1, and slot 4 collapses to no width.
void fill_lane(const RhythmView& v, game_view::GameMesh& mesh, std::uint64_t slot, float alpha) {
    const float lanes = std::max(v.lanes, 1.0f);
    const float t0 = std::min(static_cast<float>(slot) / lanes, 1.0f);
    const float t1 = std::min((static_cast<float>(slot) + 1) / lanes, 1.0f);
    const MeshColor glow = pair(kAmber, kAmber, alpha);
    game_view::mesh_quad(mesh, {arc_point(v, t1), arc_point(v, t0), horizon_point(v, t0), horizon_point(v, t1)}, {glow, glow, kClear, kClear});
}

void draw_label_pill(const RhythmView& v, ui::Window& window, float top, float width, float height) {
    const ui::Hsla fill = shell::dark_mode() ? shell::hsla_of_rgb(0x0f0e0c, 0.92f) : shell::hsla_of_rgb(0xfcfaf6, 0.92f);
    const ui::Hsla border = shell::dark_mode() ? shell::hsla_of_rgb(0x403d37, 1) : shell::hsla_of_rgb(0xded6c9, 1);
    window.paint().quad(ui::Bounds{{v.center.x - width / 2, top}, {width, height}}, fill, ui::Corners::all(4), ui::Edges::all(1), border);
}

// ---- Highway ---------------------------------------------------------------------------------

namespace {

// Expects v.lanes above zero; Rhythm::paint passes at least 1. The clamp ends a partly grown last
// lane at the arc's end: boundary 4 of 3.4 lanes becomes 1.
float lane_t(const RhythmView& v, int j) { return std::clamp(static_cast<float>(j) / v.lanes, 0.0f, 1.0f); }

}  // namespace

void build_highway(game_view::GameMesh& mesh, const RhythmView& v) {
    const int m = segments(v.lanes);
    for (int j = 0; j < m; ++j) {
        const float ta = lane_t(v, j), tb = lane_t(v, j + 1);
        const MeshColor c = j % 2 == 0 ? pair(kLaneAL, kLaneAD, 0.8f) : pair(kLaneBL, kLaneBD, 0.6f);
        const MeshColor far = scaled(c, 0.12f);
        game_view::mesh_quad(mesh, {arc_point(v, ta), arc_point(v, tb), horizon_point(v, tb), horizon_point(v, ta)}, {c, c, far, far});
    }
    const MeshColor rule = pair(kRuleL, kRuleD, 1);
    // One more line than there are lanes, since both outer edges get one. They come after the
    // fills so that the fills do not cover them.
    for (int i = 0; i <= m; ++i) {
        const float t = lane_t(v, i);
        mesh_line(mesh, arc_point(v, t), horizon_point(v, t), 1, rule, scaled(rule, 0.12f));
    }
    const float cx = v.center.x;
    const MeshColor mid = pair(kRuleL, kRuleD, 0.9f);
    // Two halves, because a line blends between just two end colours and this one must be
    // strongest in the middle and clear at both ends.
    mesh_line(mesh, {cx - 0.6f * v.span, v.band_y}, {cx, v.band_y}, 0.75f, kClear, mid);
    mesh_line(mesh, {cx, v.band_y}, {cx + 0.6f * v.span, v.band_y}, 0.75f, mid, kClear);
    const MeshColor amber = pair(kAmber, kAmber, 1);
    game_view::mesh_quad(mesh, {ui::Point{cx, v.band_y - 3}, {cx + 3, v.band_y}, {cx, v.band_y + 3}, {cx - 3, v.band_y}},
                    {amber, amber, amber, amber});
}

// The order is the stacking: lane glows lowest, then beat lines, queued notes, and the note being
// played on top. Without a frame it assumes no pulse, full progress and no note in flight.
void build_moving(game_view::GameMesh& mesh, const RhythmView& v, const std::optional<StageEvent>& event, float fade) {
    for (const NoteView& n : v.lane_notes) fill_lane(v, mesh, n.slot, 0.3f * (1 - n.age));
    if (event) fill_lane(v, mesh, event->slot, 0.32f * fade);
    const float pulse = v.frame ? v.frame->pulse : 0;
    const float progress = v.frame ? v.frame->progress : 1;
    const int m = segments(v.lanes);
    for (int k = 0; k < 6; ++k) {
        // Six lines a sixth apart, moving towards the arc as the beat grows. fmod keeps the sign,
        // so k = 1 at beat 0.5 gives -0.33, which the next line wraps to 0.67.
        float p = std::fmod(static_cast<float>(k) / 6 - v.beat, 1.0f);
        if (p < 0) p += 1;
        const float d = depth_of(p);
        // The floor keeps pow from a negative base, which would give NaN.
        const float alpha = std::pow(std::max(1 - d, 0.0f), 1.3f) * (0.25f + 0.5f * pulse);
        const MeshColor c = token(pulse > 0.45f ? 35 : 21, alpha);
        // Drawn lane by lane, so near the arc the line bends at the lane edges instead of cutting
        // straight across.
        for (int j = 0; j < m; ++j) mesh_line(mesh, lane_point(v, lane_t(v, j), d), lane_point(v, lane_t(v, j + 1), d), 1, c, c);
    }
    std::optional<ui::Point> prev_point;
    float prev_alpha = 0;
    const QueueItem* prev = nullptr;
    for (std::size_t i = 0; i < v.queue.size(); ++i) {
        const QueueItem& item = v.queue[i];
        const float dist = (static_cast<float>(i) + 1 - progress) * 0.16f;
        // The distance grows with the index, so the first note past the horizon ends the loop. At
        // progress 1 the seventh note stands at 0.96 and the eighth, at 1.12, is left out.
        if (dist > 1) break;
        // Notes fade in over the last 0.15 before the horizon, so they do not pop up there.
        const float a = std::clamp((1 - dist) / 0.15f, 0.0f, 1.0f);
        const float d = depth_of(std::max(dist, 0.0f));
        const ui::Point at = draw_queue_note(mesh, v, {item.slot, item.calls, item.cls}, d, a, 1);
        // Joins neighbours in the queue that lie in different lanes and start at most 150 ms
        // apart. The smaller start is taken from the larger, because the order is not assumed and
        // an unsigned difference would wrap.
        if (prev && prev->slot != item.slot &&
            (prev->start_ms > item.start_ms ? prev->start_ms - item.start_ms : item.start_ms - prev->start_ms) <= 150) {
            const MeshColor c = pair(kAmber, kAmber, 0.55f * std::min(prev_alpha, a));
            mesh_line(mesh, *prev_point, at, 1, c, c);
        }
        prev = &item;
        prev_point = at;
        prev_alpha = a;
    }
    const float since = v.frame ? v.frame->since : 1;
    if (event && since < 0.22f) {
        // For the first 0.22 s the started call stays at the arc, grows to 1.8 times its length
        // and fades out, taking over from its queued note.
        const float t = std::max(since, 0.0f) / 0.22f;
        draw_queue_note(mesh, v, {event->slot, event->calls, event->cls}, 0, 1 - t, 1 + 0.8f * t);
    }
}

// ---- The stage -------------------------------------------------------------------------------

void paint_stage(ui::Bounds bounds, const world::Mind& log, const RhythmView& view, StageCache& cache, const game_view::EffectList& effects,
                 ui::Window& window, ui::App& app) {
    ui::PaintContext& paint = window.paint();
    const bool dark = shell::dark_mode();
    // 1. The paper.
    paint.quad(bounds, pair_hsla(kPaperL, kPaperD, 1));
    // Everything below reads the frame and divides or scales by the geometry, so a view without
    // either ends with the paper.
    if (!view.frame || !(view.radius > 0)) return;
    const std::optional<StageEvent> event = stage_event(*view.frame);
    const float fade = stage_fade(*view.frame, event);
    const MeshCache::Layout layout = layout_key(view);
    const auto extra = extra_keys(view, log.events_total);
    const ui::Transform2D stage = ui::Transform2D::translation(view.center.x, view.center.y);
    // Disc and slot meshes are turned about the circle's centre when painted, so a moving dial
    // costs a new transform and not a rebuild.
    const auto turned = [&](float angle) { return stage.then_after(ui::Transform2D::rotation(angle)); };
    // 2-4. Equaliser, path map, ping.
    paint_equaliser(view, window);
    // Keyed on the log's event total, so the map is rebuilt when the log grows. The highway and
    // map are painted with no transform, in stage coordinates, and need the centre in their layout
    // key.
    if (const auto& mesh = refresh_cache(cache.map_mesh, layout, extra[3], dark, [&](game_view::GameMesh& m) { build_map(m, view, log); }))
        paint.mesh(mesh);
    if (event && fade > 0) paint_ping(view, log, *event, fade, window);
    // 5. The highway.
    if (const auto& mesh = refresh_cache(cache.highway_mesh, layout, extra[4], dark, [&](game_view::GameMesh& m) { build_highway(m, view); }))
        paint.mesh(mesh);
    // 6. What moves on it.
    game_view::GameMesh moving;
    build_moving(moving, view, event, fade);
    if (auto mesh = game_view::finish_mesh(std::move(moving))) paint.mesh(*mesh);
    // 7-9. The turntable under it.
    paint_hub_glow(view, window);
    if (const auto& mesh = refresh_cache(cache.disc_mesh, layout, extra[0], dark, [&](game_view::GameMesh& m) { build_disc(m, view); }))
        paint.mesh(mesh, turned(view.dial_angle));
    if (view.frame->last_key) {
        // One slot mesh serves all slots: it is turned by the key's share of the circle plus the
        // dial. Key 13 with 10 slots wraps to slot 3, the same wrap that Rhythm::paint uses for
        // the dial's target.
        const float at = 2 * std::numbers::pi_v<float> * static_cast<float>(*view.frame->last_key % std::max<std::uint64_t>(view.ticks, 1)) /
                             static_cast<float>(std::max<std::uint64_t>(view.ticks, 1)) +
                         view.dial_angle;
        if (const auto& mesh = refresh_cache(cache.slot_mesh, layout, extra[1], dark, [&](game_view::GameMesh& m) { build_slot(m, view); }))
            paint.mesh(mesh, turned(at));
    }
    // 10-13. The rims, the flash while a call starts, the call's lane.
    if (const auto& mesh = refresh_cache(cache.rail_mesh, layout, extra[2], dark, [&](game_view::GameMesh& m) { build_rail(m, view); }))
        paint.mesh(mesh, stage);
    if (const auto& mesh = refresh_cache(cache.rim_mesh, layout, extra[5], dark, [&](game_view::GameMesh& m) { build_rim(m, view); }))
        paint.mesh(mesh);
    // The flash is cached at full strength and dimmed by the opacity given to the paint call, so
    // its fade does not touch the cache.
    if (fade > 0)
        if (const auto& mesh = refresh_cache(cache.flash_mesh, layout, extra[6], dark, [&](game_view::GameMesh& m) { build_flash(m, view); }))
            paint.mesh(mesh, {}, fade);
    if (event) paint_lane_glow(view, *event, fade, window);
    // 14. The bursts of this game only.
    game_view::paint_effects(effects, kRhythmFx, paint, app.now(), !dark);
    // 15-18. Labels and texts.
    const StageTexts texts = stage_texts(view, log, event, window);
    draw_pieces(window, texts.disc);
    draw_pieces(window, texts.lanes);
    draw_pieces(window, queue_badges(view));
    draw_pieces(window, unlock_banners(view, log));
    draw_pieces(window, texts.word);
    draw_pieces(window, texts.score);
    if (const auto& c = texts.caption) {
        // The pill has to come before its texts, or it would cover them.
        draw_label_pill(view, window, c->top, c->width, c->height);
        draw_pieces(window, c->texts);
    }
}

// ---- The game --------------------------------------------------------------------------------

Rhythm::Rhythm(const game_view::GameContext& context) : context_(context) {
    // The callback holds `this`, so a copied or moved Rhythm would still send cues through the old
    // object.
    cue_ = [this](std::uint32_t c) { context_.sound.send_cue(c); };
    const ui::Instant now{static_cast<std::int64_t>(context_.clock->steady_ns())};
    // Placeholder values; the first paint replaces both springs with the real counts.
    lane_spring_ = shell::Spring::at(1, now);
    token_spring_ = shell::Spring::at(0, now);
}

// Advances the rules by `dt` and returns true while there is still something to animate: the rules
// ask for it, the dial has not come to rest, unlock notes are alive, or the event is younger than
// 0.8 s.
bool Rhythm::update(float dt, const world::Mind& log, const game_view::GameFrame& frame) {
    world::games::RhythmInput in;
    const auto& e = frame.event.entry;
    if (e) {
        in.kind = e->tokens ? world::games::RhythmInput::Kind::Output : world::games::RhythmInput::Kind::Tool;
        in.seq = frame.event.seq;
        in.tool = e->tool;
        in.target = e->target;
        in.thinking = e->thinking;
        in.output = e->output;
    }
    in.out_total = frame.out_total;
    in.since = frame.since;
    in.progress = frame.progress;
    in.pulse = frame.pulse;
    if (world::games::rhythm_update(rules_, dt, log, in, context_.clock->steady_ns(), context_.clock->now_ms(), cue_)) return true;
    // The dial itself is moved in paint; here its state is just read, so that a turn in progress
    // is carried to its end.
    if (dial_.velocity != 0 || dial_.shown != dial_.target) return true;
    if (!e) return !rules_.notes.empty();
    return !rules_.notes.empty() || frame.since < 0.8f;
}

void Rhythm::paint(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window,
                   ui::App& app) {
    const ui::Instant now = app.now();
    const bool reduced = shell::reduced_motion(app);
    const std::uint64_t tool_count = log.tools.size();
    const float lane_target = static_cast<float>(std::max<std::uint64_t>(tool_count, 1));
    // 1. The scene's circle.
    const StageCircle c = stage_circle(bounds, frame);
    // 2. The first paint shows the real counts at once.
    if (!painted_) {
        painted_ = true;
        lane_spring_ = shell::Spring::at(lane_target, now);
        token_spring_ = shell::Spring::at(static_cast<float>(rules_.token_total), now);
    }
    // 3. Springs.
    const float lanes = std::max(shell::spring_step(lane_spring_, lane_target, window, reduced), 1.0f);
    const float shown_tokens = shell::spring_step(token_spring_, static_cast<float>(rules_.token_total), window, reduced);
    // 5. The turntable turns the latest tool's slot up.
    const std::uint64_t ticks = std::max<std::uint64_t>(tool_count, 10);
    const float step = 2 * kPi / static_cast<float>(ticks);
    // Turning the disc back by the slot's own angle brings that slot to the top: key 3 of 10 gives
    // -π/2 - 3 × 0.628. Before the first call slot 0 is up.
    const float target = frame.last_key ? -kPi / 2 - step * static_cast<float>(*frame.last_key % ticks) : -kPi / 2;
    const float dial_angle = game_view::follow_angle(dial_, target, step, window, app);

    // A fresh view replaces the old one, so last paint's lane notes and queue are gone. It must be
    // set before burst runs, which reads the sweep and lane count from it.
    view_ = stage_view(bounds, c, lanes);
    view_.frame = &frame;
    view_.ticks = ticks;
    view_.tokens = world::games::saturate_u64(std::round(static_cast<double>(shown_tokens)));
    view_.dial_angle = dial_angle;
    if (!c.drawable) {
        // 6, 7. Nothing fits: the event counts as painted and the fresh lanes as shown.
        if (frame.event.entry && frame.event.seq != painted_event_) painted_event_ = frame.event.seq;
        // Dropped here so that they do not pile up and release a crowd of trails when the stage
        // becomes large enough again.
        rules_.fresh_slots.clear();
        paint_stage(bounds, log, view_, cache_, effects, window, app);
        view_.frame = nullptr;
        return;
    }
    // 6. A burst for a new event.
    if (frame.event.entry && frame.event.seq != painted_event_) {
        // Paint runs many times during one event; remembering its sequence number limits the event
        // to one burst.
        painted_event_ = frame.event.seq;
        burst(c, frame, effects, now);
    }
    // 7. A trail down each new lane, for the newest 96 at most: the list keeps no more.
    lane_trails(c, tool_count, view_.band_y, view_.span, effects, now);
    // 8. The waiting calls.
    view_.queue = world::games::queue_runs(log, frame.backlog);
    // 9. The rest of the view.
    view_.lane_notes.reserve(rules_.notes.size());
    for (const auto& n : rules_.notes)
        view_.lane_notes.push_back({n.slot, seconds_between(now, n.born) / static_cast<float>(world::games::kRhythmNoteLife)});
    view_.judgement = rules_.judgement;
    view_.think_meter = rules_.think_meter;
    view_.out_meter = rules_.out_meter;
    view_.combo = world::games::shown_combo(rules_, static_cast<std::uint64_t>(now.count()));
    view_.max_combo = rules_.max_combo;
    view_.bpm = world::games::rhythm_bpm(rules_);
    view_.beat = rules_.beat;
    view_.clock = rules_.clock;
    // 10. The stage, inside the bounds (the caller's mask already holds them).
    window.paint().with_mask(ui::ContentMask{bounds, {}}, [&] { paint_stage(bounds, log, view_, cache_, effects, window, app); });
    // The frame belongs to the caller, so the pointer must not outlive this call. The rest of
    // view_ stays, and dump reads the queue from it.
    view_.frame = nullptr;
}

// Needs an event entry, since it is dereferenced unchecked; the caller tests for it. Output sprays
// along the top of the disc, a tool call bursts from its lane.
void Rhythm::burst(const StageCircle& c, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Instant now) {
    const bool dark = shell::dark_mode();
    const feed::CallEntry& e = *frame.event.entry;
    std::vector<ui::Particle> ps;
    if (e.tokens) {
        // The sum stops at the largest value instead of wrapping round to a small one.
        const std::uint64_t sum = e.thinking > UINT64_MAX - e.output ? UINT64_MAX : e.thinking + e.output;
        // One particle for 50 tokens, within limits: 3000 tokens give 60, 500 give 24 and 20000
        // give 180.
        const std::size_t n = static_cast<std::size_t>(std::clamp<std::uint64_t>(sum / 50, 24, 180));
        const int tok = e.thinking < e.output ? 13 : 37;
        // Half the spray's angle. W = 1000 and D = 871 give 0.55 rad to either side of straight
        // up; the cap keeps a small disc from spraying downwards.
        const float spread = std::min(0.48f * c.W / c.D, 1.2f);
        ps.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const float th = -kPi / 2 + (rng_.unit() - 0.5f) * 2 * spread;
            // The random draws stand in separate statements, which fixes their order. Swapping
            // them changes the picture for a given generator state.
            const float speed = 90 + 300 * rng_.unit();
            const float ua = rng_.unit();
            const float alpha = dark ? 0.40f * ua + 0.45f : 0.35f * ua + 0.35f;
            const float delay = 0.25f * rng_.unit();
            const float life = 0.6f + 0.6f * rng_.unit();
            const float size = 0.7f + 0.5f * rng_.unit();
            ui::Particle p = particle(polar(c.center, c.D + 14, th), {speed * std::cos(th), speed * std::sin(th)}, token(tok, alpha));
            p.delay = delay;
            p.life = life;
            p.width = size;
            p.trail = 0.08f;
            p.drag = 2.2f;
            ps.push_back(p);
        }
    } else {
        const float a0 = -kPi / 2 - view_.sweep / 2;
        // The middle of the call's lane, held to the arc's end while that lane is still growing
        // in.
        const float phi = a0 + std::min((static_cast<float>(e.tool_index) + 0.5f) / view_.lanes, 1.0f) * view_.sweep;
        const ui::Point hit = polar(c.center, c.D + 30, phi);
        // A single call gives 32 particles; eight or more give 74.
        const std::size_t n = std::min<std::uint32_t>(e.count, 8) * 6 + 26;
        const int base = class_token(world::games::call_class(e.writes, e.tool, e.kind));
        const bool perfect = rules_.judgement == Grade::Perfect;
        ps.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            float th = 0, speed = 0;
            // Every fourth particle flies sideways along the arc, within 0.2 rad of the tangent;
            // the others fan outwards, up to 0.55 rad from the lane's direction.
            if (i % 4 == 0) {
                const float side = rng_.unit() > 0.5f ? kPi / 2 : -kPi / 2;
                th = phi + side + (rng_.unit() - 0.5f) * 0.4f;
                speed = 140 + 260 * rng_.unit();
            } else {
                th = phi + (rng_.unit() - 0.5f) * 1.1f;
                speed = 220 + 560 * rng_.unit();
            }
            // The extra draw happens only on a perfect hit, so the judgement also shifts the
            // random values that follow.
            const bool sparkle = perfect && rng_.unit() > 0.6f;
            const float ua = rng_.unit();
            const float alpha = dark ? 0.4f * ua + 0.6f : 0.4f * ua + 0.5f;
            const float delay = 0.06f * rng_.unit();
            const float life = 0.45f + 0.45f * rng_.unit();
            const float trail = 0.05f + 0.05f * rng_.unit();
            const float us = rng_.unit();
            MeshColor col = token(sparkle ? 37 : base, alpha);
            if (!dark) col = scaled(col, 0.9f);
            ui::Particle p = particle(polar(hit, 4, th), {speed * std::cos(th), speed * std::sin(th)}, col);
            p.delay = delay;
            p.life = life;
            p.trail = trail;
            p.width = sparkle ? 1.8f : 0.8f + 0.6f * us;
            p.halo = sparkle ? 4 + 3 * us : 0;
            p.drag = 3.5f;
            p.reserved0 = dark ? 0.9f : 0.35f;
            ps.push_back(p);
        }
    }
    // The tag is what paint_stage filters by when it paints the shared effect list.
    game_view::push_fx(effects, kRhythmFx, ui::ParticleBatch::create(std::move(ps)), now);
}

void Rhythm::lane_trails(const StageCircle& c, std::uint64_t tool_count, float band_y, float span, game_view::EffectList& effects,
                         ui::Instant now) {
    std::vector<std::uint64_t> fresh;
    // Swapping takes the slots out of the rules at once, so a new lane gets its trail a single
    // time.
    fresh.swap(rules_.fresh_slots);
    if (fresh.empty()) return;
    const bool dark = shell::dark_mode();
    // Uses the final tool count, not the spring's current value in view_: the particles aim for
    // where the lanes will come to rest.
    const float T = static_cast<float>(std::max<std::uint64_t>(tool_count, 1));
    const float sweep = std::min(92 * T, span) / (c.D + 30);
    const float a0 = -kPi / 2 - sweep / 2;
    const float ro = c.D + 30;
    const auto arc = [&](float t) { return polar(c.center, ro, a0 + sweep * t); };
    const auto horizon = [&](float t) { return ui::Point{c.center.x - 0.17f * ro * sweep + 0.34f * ro * sweep * t, band_y}; };
    const MeshColor amber = pair(kAmber, kAmber, dark ? 0.85f : 0.70f);
    // Skips from the front, where the older slots are: 100 fresh slots with a limit of 96 start at
    // index 4.
    const std::size_t from = fresh.size() > kMaxLaneTrails ? fresh.size() - kMaxLaneTrails : 0;
    for (std::size_t f = from; f < fresh.size(); ++f) {
        const float s = static_cast<float>(fresh[f]);
        const float t0 = std::min(s / T, 1.0f), t1 = std::min((s + 1) / T, 1.0f);
        const ui::Point A0 = arc(t0), A1 = arc(t1), Q0 = horizon(t0), Q1 = horizon(t1);
        std::vector<ui::Particle> ps;
        ps.reserve(40);
        for (int i = 0; i < 40; ++i) {
            const float t = 0.15f + 0.7f * rng_.unit();
            const float life = 0.45f + 0.3f * rng_.unit();
            const bool bright = rng_.unit() > 0.75f;
            const float delay = 0.5f * rng_.unit();
            // The same `t` is used on the horizon and on the arc, so a particle stays within its
            // lane; its range of 0.15 to 0.85 keeps it off the edges.
            const ui::Point pos = Q1 + (Q0 - Q1) * t;
            const ui::Point end = A1 + (A0 - A1) * t;
            // The whole way divided by the life, so the particle reaches the arc just as it
            // expires. No drag is set here, unlike in burst, as slowing down would leave it short.
            ui::Particle p = particle(pos, (end - pos) * (1 / life), amber);
            p.delay = delay;
            p.life = life;
            p.trail = 0.12f;
            p.width = bright ? 1.6f : 0.9f;
            p.halo = bright ? 4 : 0;
            p.reserved0 = dark ? 0.9f : 0.35f;
            ps.push_back(p);
        }
        game_view::push_fx(effects, kRhythmFx, ui::ParticleBatch::create(std::move(ps)), now);
    }
}

// Prints the state as text without changing it. Springs and dial appear as current/target; the
// queue length is that of the last paint, while the rules' values can be newer.
std::string Rhythm::dump() const {
    const auto& r = rules_;
    std::string out = fmt::format(
        "rhythm: started {} seen event {} tools {} tokens {} combo {} max {} beat {:.4f} clock {:.4f} think {:.4f} out {:.4f} hits {}\n",
        r.started ? 1 : 0, r.seen_event, r.seen_tools, r.token_total, r.combo, r.max_combo, r.beat, r.clock, r.think_meter, r.out_meter,
        r.hit_times.size());
    out += fmt::format("rhythm: judgement {} painted event {} rng {:#x} lanes {:.4f}/{:.4f} tokens {:.1f}/{:.1f} dial {:.4f}/{:.4f}\n",
                       r.judgement ? world::games::judgement_of(*r.judgement).text : std::string_view("none"), painted_event_,
                       rng_.state, lane_spring_.position, lane_spring_.target, token_spring_.position, token_spring_.target, dial_.shown,
                       dial_.target);
    out += "rhythm: notes";
    for (const auto& n : r.notes) out += fmt::format(" {}", n.slot);
    out += fmt::format(" queue {}\n", view_.queue.size());
    return out;
}

}  // namespace games::rhythm
