/*
 * Paints the loom and keeps its motion. Each paint takes the frame's event into the weave state,
 * steps the width and scroll springs, derives the layout from them, and then draws from back to
 * front: wheel, warp, cloth, bursts, beam, shuttle, marks. The free functions work out positions
 * and texts from their arguments, while the members share weave, layout and the mesh caches, so
 * layout must be set and scrolled before the painting steps run. Meshes are cached by a key and
 * the theme, and transforms place them each frame.
 */
#include "app/games/loom/frame.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "app/game_kit/label.hpp"
#include "app/games/common/fonts.hpp"
#include "app/games/loom/burst.hpp"
#include "app/games/loom/cloth.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "world/hash.hpp"
#include "ui/window/window.hpp"

namespace loom {

namespace wg = world::games;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

float finite_or_0(float v) { return std::isfinite(v) ? v : 0; }

// The damping is twice the square root of the stiffness at mass 1 (2 × 50.733 = 101.466), which is
// critical damping: from rest, the value reaches its goal without swinging past it. Change one
// constant and the other must follow.
shell::Spring loom_spring(float value, ui::Instant now) {
    shell::Spring s;
    s.last = now;
    s.position = s.target = value;
    s.velocity = 0;
    s.stiffness = 2573.841f;
    s.damping = 101.466f;
    s.mass = 1;
    s.tolerance = 0.001f;
    return s;
}

void place_at_rest(shell::Spring& s, float value, ui::Instant now) {
    s.position = s.target = value;
    s.velocity = 0;
    s.last = now;
}

float hypot2(ui::Point a, ui::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

ui::Bounds clip_height(float x, float y, float w, float h) { return {{x, y}, {std::max(w, 0.0f), std::max(h, 0.0f)}}; }

}  // namespace

// Works from the stage inwards: the play area without side share and insets, then the wheel, then
// the room the wheel leaves for the cloth. Non-finite inputs count as zero, so one bad inset can't
// spread through the geometry. The returned cloth origin is unscrolled; paint sets it again once
// the scroll is known.
LoomLayout loom_layout(ui::Bounds bounds, const game_view::GameFrame& frame, float warp_width) {
    LoomLayout l;
    const float ox = finite_or_0(bounds.origin.x), oy = finite_or_0(bounds.origin.y);
    const float w = finite_or_0(bounds.size.width), h = finite_or_0(bounds.size.height);
    l.bounds = {{ox, oy}, {w, h}};
    const float side = finite_or_0(frame.side_share), inset_top = finite_or_0(frame.top_inset), inset_bottom = finite_or_0(frame.bottom_inset);
    const float W = (1 - side) * w;
    const float top = oy + inset_top;
    const float H = std::max(h - inset_top - inset_bottom, 0.0f);
    // A circle through two points of the play area's edges, its centre up and to the left.
    const ui::Point A{ox + 0.3f * W, top}, B{ox, top + 0.55f * H};
    const float c = std::max(hypot2(B, A), 1.0f);
    float r0 = 1.05f * H > 0.55f * W || std::isnan(0.55f * W) ? 1.05f * H : 0.55f * W;
    r0 = std::max(r0, 380.0f);
    // A radius above half the chord makes a circle through both points possible. With c = 600 and
    // r0 = 380, lift is sqrt(380² - 300²), about 233, the distance of the centre from the chord's
    // midpoint along its normal.
    const float R = std::max(0.5f * c + 1, r0);
    const ui::Point n{-(B.y - A.y) / c, (B.x - A.x) / c};
    const float lift = std::sqrt(std::max(R * R - c * c / 4, 0.0f));
    const ui::Point C{(A.x + B.x) / 2 + lift * n.x, (A.y + B.y) / 2 + lift * n.y};
    l.wheel_center = C;
    l.wheel_radius = R;
    l.wheel_mid_angle = (std::atan2(A.y - C.y, A.x - C.x) + std::atan2(B.y - C.y, B.x - C.x)) / 2;
    l.corner_distance = hypot2({ox, top}, C);
    const float band = std::clamp(0.15f * R, 64.0f, 104.0f);
    l.wheel_inner_radius = R - band;
    const float dy = top + 24 - C.y;
    // L is how far a circle 34 pixels larger than the wheel reaches from the stage's left edge at
    // the height top + 24, plus a margin of 32. The inner max covers a circle that doesn't reach
    // that height.
    const float L = std::max(std::sqrt(std::max((R + 34) * (R + 34) - dy * dy, 0.0f)) + C.x + 32 - ox, 170.0f);
    const float cloth_w = std::max(W - L - 24, 120.0f);
    l.warp_width = finite_or_0(warp_width);
    // A warp narrower than 252 units, six tools of 42, is scaled as if it were that wide and then
    // centred: 504 pixels of room and 84 units give scale 2 and 168 pixels on either side. At 0.6
    // the scale stops shrinking, and a wider warp runs past the room.
    l.scale = std::clamp(cloth_w / std::max(l.warp_width, 252.0f), 0.6f, 2.0f);
    l.cloth_left = ox + L + std::max(cloth_w - l.warp_width * l.scale, 0.0f) / 2;
    l.beam_y = top + 60;
    l.cloth_top = top + 72;
    l.floor_y = top + H - 34;
    l.cloth_bottom = l.floor_y - 20;
    l.cloth_origin_y = l.cloth_top + 14;
    l.play_right = ox + W;
    l.play_left = ox;
    l.play_top = top;
    l.play_bottom = top + H;
    return l;
}

// Keeps the end of the newest pick 72% of the way down the cloth window, not counting its 14-pixel
// margin. With 500 pixels at scale 1 that is 360 units: cloth ending at 1000 scrolls by 640, cloth
// ending at 200 not at all.
float scroll_target(const LoomLayout& l, const std::vector<wg::Pick>& picks) {
    const float last_end = picks.empty() ? 0 : picks.back().start + picks.back().thickness;
    return std::max(last_end - 0.72f * (l.cloth_bottom - l.cloth_top - 14) / l.scale, 0.0f);
}

float shuttle_travel(float progress) { return shell::ease(std::min(progress / 0.8f, 1.0f)); }

float shuttle_opacity(float t) { return 1 - std::clamp((t - 0.85f) / 0.15f, 0.0f, 1.0f); }

std::uint64_t label_chars(float scale, float font_size) {
    return static_cast<std::uint64_t>(world::saturate<std::uint32_t>(std::floor(std::max((42 * scale - 6) / (0.62f * font_size), 0.0f))));
}

std::uint64_t spool_slots(float width) {
    return std::min<std::uint64_t>(world::saturate<std::uint32_t>(std::floor(width / 14)), 28);
}

// A single call shows no count, so one call without retargets gives an empty string; retargets
// alone begin with the two spaces of the separator.
std::string card_suffix(std::uint32_t calls, std::uint32_t retargets) {
    std::string out = calls >= 2 ? fmt::format("×{}", calls) : std::string();
    if (retargets != 0) out += "  " + shell::params_text(retargets);
    return out;
}

std::optional<float> card_y_of(const LoomLayout& l, const wg::Pick& newest, float u) {
    const float tx = l.bounds.origin.x + 20;
    const float yc = l.cloth_origin_y + (newest.start + newest.thickness / 2) * l.scale;
    const float dx = tx - l.wheel_center.x, outer = l.wheel_radius + 34;
    // Takes the lower point where the vertical line at tx crosses the enlarged wheel, and 14
    // pixels more, so the card starts below the wheel. A line that misses the circle falls back to
    // the centre's height.
    const float rim = std::abs(dx) < outer ? l.wheel_center.y + std::sqrt(outer * outer - dx * dx) + 14 : l.wheel_center.y + 14;
    const float card_y = std::min(std::max({yc, rim, l.cloth_top + 8}), l.cloth_bottom - 64);
    // A stage too short for the card's four lines leaves it out rather than lift it over the top inset.
    if (!(card_y - 10 >= l.play_top && card_y + 30 + 1.2f * u * 0.75f * 0.85f <= l.play_bottom)) return std::nullopt;
    return card_y;
}

// Shares card_y_of with paint_marks, so the area handed to the wheel matches the place where the
// card is painted.
std::optional<ui::Bounds> card_box(const LoomLayout& l, const wg::Pick& newest, float u) {
    const std::optional<float> y = card_y_of(l, newest, u);
    if (!y) return std::nullopt;
    return ui::Bounds::from_ltrb(l.play_left, *y - 10, std::max(l.cloth_left - 56, l.play_left), *y + 30 + 1.2f * u * 0.75f * 0.85f);
}

std::optional<wg::LoomEvent> loom_event(const game_view::GameFrame& frame) {
    if (!frame.event.entry) return std::nullopt;
    const feed::CallEntry& e = *frame.event.entry;
    wg::LoomEvent out;
    out.seq = frame.event.seq;
    out.tokens = e.tokens;
    out.tool = e.tool;
    out.target = e.target;
    out.tool_slot = e.tool_index;
    out.flag = e.writes;
    out.calls = e.count;
    out.thinking = e.thinking;
    out.output = e.output;
    out.since = frame.since;
    out.progress = frame.progress;
    return out;
}

Loom::Loom(const game_view::GameContext& context) : sound_(context.sound) {
    const ui::Instant now(context.clock->steady_ns());
    width_spring = loom_spring(wg::kToolUnits, now);
    scroll_spring = loom_spring(0, now);
}

// Advances the weave's energy, then reports whether something here still moves: the energy, the
// wheel, or the glow of an event younger than 1.6 s, the time paint_cloth takes to fade it.
bool Loom::update(float dt, const world::Mind&, const game_view::GameFrame& frame) {
    wg::step_energy(weave, dt);
    if (weave.energy > 0) return true;
    if (!(wheel.velocity == 0)) return true;  // a NaN counts as moving
    if (!(wheel.shown == wheel.target)) return true;
    return frame.event.entry.has_value() && frame.since < 1.6f;
}

void Loom::rebuild(MeshCache& cache, std::uint64_t key, bool dark, game_view::GameMesh mesh) {
    ++mesh_builds;
    cache.key = key;
    cache.mesh = game_view::finish_mesh(std::move(mesh));
    cache.theme = cache.mesh ? (dark ? 1 : 0) : kNoTheme;
}

void Loom::paint(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window,
                 ui::App& app) {
    ui::PaintContext& paint = window.paint();
    const bool dark = shell::dark_mode();
    const std::uint64_t tool_count = log.tools.size();
    // 1. The reset: a log that shrank is another log.
    if (wg::reset_cloth(weave, tool_count, log.events_total)) {
        chunk_meshes.clear();
        tip_mesh.clear();
        warp_mesh.clear();
    }
    // 2. The intake and its cues.
    wg::weave_event(weave, loom_event(frame), log, [this](std::uint64_t c) { sound_.send_cue(c); });
    // 3. Layout and motion.
    const ui::Instant now = app.now();
    const bool reduced = shell::reduced_motion(app);
    // Read before the flag is set: on a first paint the springs are placed without animating, and
    // throw_bursts holds back the arrival burst for tools already in the log.
    const bool was_started = weave.started;
    weave.started = true;
    // Width comes first: it sets the layout's scale, the scale sets the scroll goal, and the
    // scroll then shifts the layout's origin. In another order the cloth would use values of the
    // frame before.
    const float width_goal = static_cast<float>(std::max<std::uint64_t>(tool_count, 1)) * wg::kToolUnits;
    if (!was_started) place_at_rest(width_spring, width_goal, now);
    const float warp_width = shell::spring_step(width_spring, width_goal, window, reduced);
    layout = loom_layout(bounds, frame, warp_width);
    const float scroll_goal = scroll_target(layout, weave.picks);
    if (!was_started) place_at_rest(scroll_spring, scroll_goal, now);
    const float scroll = shell::spring_step(scroll_spring, scroll_goal, window, reduced);
    layout.cloth_origin_y = layout.cloth_top + 14 - scroll * layout.scale;
    // With 12 slots a slot is 30 degrees, and key 3 aims the wheel at the middle angle less 90
    // degrees. A key past the last slot wraps round.
    const std::uint64_t slots = std::max<std::uint64_t>(tool_count, 12);
    const float slot = 2 * kPi / static_cast<float>(slots);
    const std::uint64_t k = frame.last_key ? *frame.last_key % slots : 0;
    game_view::rein_angle(wheel);
    wheel_shown = game_view::follow_angle(wheel, layout.wheel_mid_angle - static_cast<float>(k) * slot, slot, window, app);
    // 4, 5. The arrival and shuttle-pass bursts.
    throw_bursts(was_started, tool_count, frame, effects, dark, app);
    // 6. Background.
    const ui::Bounds& b = layout.bounds;
    paint.quad(b, shell::hsla_of_rgb(dark ? 0x0F0E0C : 0xFCFAF6, 1));
    // 7. The slot wheel, clipped to the play area: nothing of it under what covers the insets.
    const ui::Bounds play = ui::Bounds::from_ltrb(layout.play_left, layout.play_top, layout.play_right, layout.play_bottom);
    // Its labels give way to the card where a short stage lifts the card against the wheel.
    const float u = shell::current_appearance().ui_font.size;
    const std::optional<ui::Bounds> card = frame.event.entry && !weave.picks.empty() ? card_box(layout, weave.picks.back(), u) : std::nullopt;
    paint.with_mask(ui::ContentMask{play, {}}, [&] { paint_wheel(wheel_meshes, layout, slots, wheel_shown, frame.last_key, log, window, app, card); });
    // 8, 9. Warp, then the cloth over it.
    paint_warp(paint, log, dark);
    const Shuttle shuttle = paint_cloth(paint, frame, dark);
    // 10. The loom's bursts.
    game_view::paint_effects(effects, kLoomEffects, paint, now, !dark);
    // 11 - 13. Beam, tool labels, shuttle.
    paint_beam(window, app, log, frame, dark);
    paint_shuttle(paint, shuttle, dark);
    // 14 - 17. Rulers, card, floor and queue, waiting text.
    paint_marks(window, app, frame, dark);
}

void Loom::throw_bursts(bool was_started, std::uint64_t tool_count, const game_view::GameFrame& frame, game_view::EffectList& effects, bool dark,
                        ui::App& app) {
    // Fires once however many tools came since the last paint, and for the newest of them.
    // seen_tools follows the count on each call, so a log that shrinks and grows again can fire
    // again.
    if (was_started && tool_count > weave.seen_tools) {
        auto ps = arrival_burst(weave.rng, layout, tool_count, dark);
        game_view::push_fx(effects, kLoomEffects, ui::ParticleBatch::create(std::move(ps)), app.now());
    }
    weave.seen_tools = tool_count;
    // Waiting for 4% of progress keeps the estimate in shuttle_burst from resting on a progress
    // near zero. Comparing the two ids limits this to one burst an event.
    if (frame.progress >= 0.04f && weave.last_event_id != weave.burst_event_id && !weave.picks.empty()) {
        // Set before the kind is tested, so an Output pick uses up its event without sparks.
        weave.burst_event_id = weave.last_event_id;
        const wg::Pick& p = weave.picks.back();
        if (p.kind == wg::PickKind::Tool) {
            auto ps = shuttle_burst(weave.rng, layout, p, weave.picks.size(), frame.since, frame.progress, dark);
            game_view::push_fx(effects, kLoomEffects, ui::ParticleBatch::create(std::move(ps)), app.now());
        }
    }
}

void Loom::paint_warp(ui::PaintContext& paint, const world::Mind& log, bool dark) {
    const std::uint64_t tools = log.tools.size();
    if (!warp_mesh.fresh(tools, dark)) {
        game_view::GameMesh m;
        weave_warp(m, tools);
        rebuild(warp_mesh, tools, dark, std::move(m));
    }
    if (!warp_mesh.mesh) return;
    const LoomLayout& l = layout;
    const float drop = l.floor_y - l.beam_y;
    // The mask follows the springing warp_width while the mesh holds the threads of all the tools,
    // so a new tool's threads come into view as the warp widens. The transform stretches the
    // mesh's height of 1 to the drop from beam to floor.
    paint.with_mask(ui::ContentMask{clip_height(l.cloth_left - 2, l.beam_y, l.warp_width * l.scale + 4, drop), {}}, [&] {
        paint.mesh(*warp_mesh.mesh, ui::Transform2D{l.scale, 0, 0, drop, l.cloth_left, l.beam_y}, 1);
    });
}

// Draws the visible older picks from cached chunks and the newest from a mesh of its own, because
// its reveal changes from frame to frame while the others are settled. Returns where the shuttle
// stands, for paint_shuttle to draw later, over the bursts and the beam.
Loom::Shuttle Loom::paint_cloth(ui::PaintContext& paint, const game_view::GameFrame& frame, bool dark) {
    const LoomLayout& l = layout;
    const auto& picks = weave.picks;
    Shuttle shuttle;
    const ui::Bounds window_box = clip_height(l.bounds.origin.x, l.cloth_top, l.bounds.size.width, l.cloth_bottom - l.cloth_top);
    paint.with_mask(ui::ContentMask{window_box, {}}, [&] {
        const std::size_t n = picks.size() >= 2 ? picks.size() - 1 : 0;
        const float lo = (l.cloth_top - l.cloth_origin_y) / l.scale, hi = (l.cloth_bottom - l.cloth_origin_y) / l.scale;
        const auto begin = picks.begin(), end = picks.begin() + static_cast<std::ptrdiff_t>(n);
        // Both searches need picks in order along the cloth, with starts and ends that don't
        // decrease. first is the first pick that ends at or after the window's top; last is one
        // past the final pick that starts inside it.
        const auto first = static_cast<std::size_t>(std::partition_point(begin, end, [&](const wg::Pick& p) { return p.start + p.thickness < lo; }) - begin);
        const auto last = static_cast<std::size_t>(std::partition_point(begin, end, [&](const wg::Pick& p) { return p.start <= hi; }) - begin);
        std::size_t k_from = 1, k_to = 0;  // none drawn
        if (first < last) {
            k_from = first / kChunkPicks;
            k_to = (last - 1) / kChunkPicks;
        }
        for (std::size_t k = k_from; k <= k_to && k_from <= k_to; ++k) {
            if (chunk_meshes.size() <= k) chunk_meshes.resize(k + 1);
            const std::size_t from = k * kChunkPicks, to = std::min(from + kChunkPicks, n);
            MeshCache& cache = chunk_meshes[k];
            // The key is the number of picks in the chunk, so a full chunk keeps its mesh while
            // the last one is rebuilt as picks join it. This holds as long as picks are added at
            // the end; changing an older one in place would leave a stale mesh.
            if (!cache.fresh(to - from, dark)) {
                game_view::GameMesh m;
                for (std::size_t i = from; i < to; ++i) weave_pick(m, picks[i]);
                rebuild(cache, to - from, dark, std::move(m));
            }
            if (!cache.mesh) continue;
            ui::Transform2D t{l.scale, 0, 0, l.scale, l.cloth_left, l.cloth_origin_y};
            if (weave.energy > 0) {
                // The cloth breathes sideways about the warp's centre, in a wave along it.
                const float m = (picks[from].start + picks[to - 1].start) / 2;
                // At energy 1 the width changes by at most 1.2%. tx takes back half of the change,
                // which holds the centre still, and the height is untouched, so rows stay level
                // with the rulers.
                const float sway = 1 + 0.012f * weave.energy * std::sin(-0.035f * m + weave.shuttle_phase);
                t.a = sway * l.scale;
                t.tx = l.cloth_left + 0.5f * l.warp_width * l.scale * (1 - sway);
            }
            paint.mesh(*cache.mesh, t, 1);
        }
        // Chunks out of view are cleared, so the meshes held follow the window rather than the
        // length of the log; scrolling back rebuilds them.
        for (std::size_t k = 0; k < chunk_meshes.size(); ++k)
            if (k_from > k_to || k < k_from || k > k_to) chunk_meshes[k].clear();
        if (picks.empty()) return;
        // The newest pick, revealed behind the shuttle: left to right on odd picks, back on even.
        const wg::Pick& p = picks.back();
        const float left = l.cloth_left, right = l.cloth_left + wg::kToolUnits * static_cast<float>(p.tool_count) * l.scale;
        const float span = right - left, t = shuttle_travel(frame.progress);
        const bool odd = picks.size() % 2 == 1;
        // With a span of 400 and t at 0.25, an odd pick shows from left - 6 to left + 100, an even
        // one from right - 100 to right + 6.
        const float reveal_l = odd ? left - 6 : right - span * t, reveal_r = odd ? left + span * t : right + 6;
        const float y_top = l.cloth_origin_y + p.start * l.scale, y_bottom = y_top + p.thickness * l.scale;
        const float g = std::max(1 - frame.since / 1.6f, 0.0f) * (0.5f * frame.pulse + 0.5f);
        if (g > 0 && reveal_r > reveal_l) {
            const int token = p.kind == wg::PickKind::Output ? 13 : p.cls == wg::PickClass::Flagged ? 35 : accent_token(p.tool_slot);
            ui::BoxShadow glow{shell::theme_color_into(token, 0.45f * g), {0, 0}, 1.5f * p.thickness * l.scale + 10, 0, false};
            paint.shadow(ui::Bounds::from_ltrb(reveal_l, y_top, reveal_r, y_bottom), ui::Corners::all(2), glow);
        }
        // With the count as key, the next pick replaces this mesh, and the pick shown here until
        // then passes into its chunk.
        if (!tip_mesh.fresh(picks.size(), dark)) {
            game_view::GameMesh m;
            weave_pick(m, p);
            rebuild(tip_mesh, picks.size(), dark, std::move(m));
        }
        if (tip_mesh.mesh && reveal_r > reveal_l) {
            paint.with_mask(ui::ContentMask{clip_height(reveal_l, l.cloth_top, reveal_r - reveal_l, l.cloth_bottom - l.cloth_top), {}}, [&] {
                paint.mesh(*tip_mesh.mesh, ui::Transform2D{l.scale, 0, 0, l.scale, l.cloth_left, l.cloth_origin_y}, 1);
            });
        }
        // Hidden once the pass is done, and for Output picks, which are revealed without a
        // shuttle.
        shuttle = {t < 1 && p.kind == wg::PickKind::Tool, odd ? left + span * t : right - span * t, (y_top + y_bottom) / 2, t};
    });
    return shuttle;
}

namespace {

ui::Hsla rgb(bool dark, std::uint32_t light, std::uint32_t dark_rgb, float alpha = 1) { return shell::hsla_of_rgb(dark ? dark_rgb : light, alpha); }
ui::Hsla line_colour(bool dark) { return rgb(dark, 0xDED6C9, 0x403D37); }
ui::Hsla ink_colour(bool dark) { return rgb(dark, 0x1A150F, 0xF8F5F1); }
ui::Hsla muted_colour(bool dark) { return rgb(dark, 0x8E867B, 0x7C776F); }
ui::Hsla soft_colour(bool dark) { return rgb(dark, 0x766F65, 0xA9A49C); }
ui::Hsla gold_colour(bool dark) { return rgb(dark, 0xC48D0E, 0xFFCB70); }
ui::Hsla amber_colour() { return shell::hsla_of_rgb(0xF8BA3F, 1); }

game_view::MeshColor premul(ui::Hsla c, float alpha) {
    const ui::Rgba r = c.to_rgba();
    const float a = std::clamp(r.a * alpha, 0.0f, 1.0f);
    return {std::clamp(r.r, 0.0f, 1.0f) * a, std::clamp(r.g, 0.0f, 1.0f) * a, std::clamp(r.b, 0.0f, 1.0f) * a, a};
}

constexpr shell::TextRecord kTokensTitle{"TOKENS", "TOKEN", "トークン"};
constexpr shell::TextRecord kTokensDetail{"+{} think · +{} out", "+{} 思考 · +{} 输出", "思考+{} ・ 出力+{}"};
constexpr shell::TextRecord kPickLine{"PICK {} · {}", "第 {} 梭 · {}", "ピック{} ・ {}"};
constexpr shell::TextRecord kQueue{"QUEUE", "队列", "キュー"};
constexpr shell::TextRecord kEmptyCloth{"WAITING FOR THE FIRST PICK", "等待第一梭", "最初のピックを待機中"};

// Languages 0 to 2 take their own name; anything higher is first capped to 3 and then wraps to
// entry 0.
std::string_view in_language(const std::array<std::string_view, 3>& names) { return names[std::min<std::uint8_t>(shell::language(), 3) % 3]; }

game_view::GameMesh build_shuttle(bool dark) {
    game_view::GameMesh m;
    const ui::Hsla ink = ink_colour(dark);
    const game_view::MeshColor D = premul(ink, 0.92f), E = premul(ink, 0.55f), F = premul(ink, 0.7f);
    using P = ui::Point;
    // Mirrors x to draw a pointed end on each side; using the tip as both first and last corner
    // turns each quad into a triangle. The shape surrounds the origin, so paint_shuttle need only
    // translate it.
    for (float s : {-1.0f, 1.0f}) {
        game_view::mesh_quad(m, {P{15 * s, 0}, {8 * s, -4}, {8 * s, 0}, {15 * s, 0}}, {D, E, D, D});
        game_view::mesh_quad(m, {P{15 * s, 0}, {8 * s, 0}, {8 * s, 4}, {15 * s, 0}}, {D, D, F, D});
    }
    game_view::mesh_quad(m, {P{-8, -4}, {8, -4}, {8, 0}, {-8, 0}}, {E, E, D, D});
    game_view::mesh_quad(m, {P{-8, 0}, {8, 0}, {8, 4}, {-8, 4}}, {D, D, F, F});
    const game_view::MeshColor amber = premul(amber_colour(), 1), gold = premul(gold_colour(dark), 1);
    game_view::mesh_quad(m, {P{-5, -1.3f}, {5, -1.3f}, {5, 1.3f}, {-5, 1.3f}}, {amber, amber, gold, gold});
    return m;
}

}  // namespace

CardText card_text(const feed::CallEntry& e, const wg::Pick& p) {
    CardText t;
    t.title = e.tokens ? std::string(shell::ui_text(kTokensTitle)) : e.tool;
    t.suffix = e.tokens ? std::string() : card_suffix(e.count, e.retargets);
    t.detail = e.tokens ? fmt::format(fmt::runtime(shell::ui_text(kTokensDetail)), e.thinking, e.output) : e.target;
    const std::string_view weave_name = p.kind == wg::PickKind::Output ? in_language(wg::kSeedStitchNames) : in_language(wg::WEAVES[p.hash % 5].names);
    // fmt::runtime is needed because the language picks the format at run time, so it isn't
    // checked at compile time: a translation that asks for more values than are passed throws
    // here. The index is padded to five digits, 42 as 00042.
    t.pick_line = fmt::format(fmt::runtime(shell::ui_text(kPickLine)), fmt::format("{:05}", p.unit_index), weave_name);
    return t;
}

std::vector<RulerMark> ruler_marks(const LoomLayout& l, const std::vector<wg::Pick>& picks) {
    const float lo = (l.cloth_top - l.cloth_origin_y) / l.scale, hi = (l.cloth_bottom - l.cloth_origin_y) / l.scale;
    const auto first = static_cast<std::size_t>(
        std::partition_point(picks.begin(), picks.end(), [&](const wg::Pick& p) { return p.start + p.thickness < lo; }) - picks.begin());
    const auto last = static_cast<std::size_t>(std::partition_point(picks.begin(), picks.end(), [&](const wg::Pick& p) { return p.start <= hi; }) - picks.begin());
    std::vector<RulerMark> out;
    // Rounds up to a multiple of 25: a first of 26 starts at 50, a first of 25 at 25. Each
    // hundredth pick is big, and its number is left out near the cloth's top edge.
    for (std::size_t c = (first + 24) / 25 * 25; c < last; c += 25) {
        const float y = l.cloth_origin_y + (picks[c].start + picks[c].thickness / 2) * l.scale;
        const bool big = c % 100 == 0;
        out.push_back({c, y, big, big && y > l.cloth_top + 6});
    }
    return out;
}

QueueLabel queue_label(std::uint64_t q) {
    if (q > 0) return {fmt::format("{} {:>3}", shell::ui_text(kQueue), q), true, 37};
    // Three spaces and a 0 take as many characters as the right-aligned field above, so the label
    // keeps its length for counts up to 999.
    return {fmt::format("{}   0", shell::ui_text(kQueue)), false, 14};
}

void Loom::paint_beam(ui::Window& window, ui::App& app, const world::Mind& log, const game_view::GameFrame& frame, bool dark) {
    ui::PaintContext& paint = window.paint();
    const LoomLayout& l = layout;
    const float bw = l.warp_width * l.scale;
    const ui::Hsla line = line_colour(dark);
    paint.quad(clip_height(l.cloth_left - 16, l.beam_y - 6, bw + 32, 12), rgb(dark, 0xFFFDFB, 0x1E1D1A), ui::Corners::all(6), ui::Edges::all(1), line);
    paint.quad(clip_height(l.cloth_left - 10, l.beam_y - 3, bw + 20, 1), shell::hsla_of_rgb(0xFFFFFF, dark ? 0.06f : 0.7f));
    paint.quad(clip_height(l.cloth_left - 13, l.beam_y - 2, 6, 4), line);
    paint.quad(clip_height(l.cloth_left + bw + 7, l.beam_y - 2, 6, 4), line);
    const float fs = shell::current_appearance().ui_font.size * 0.75f * 0.85f;
    const std::uint64_t max_chars = label_chars(l.scale, fs);
    for (std::size_t j = 0; j < log.tools.size(); ++j) {
        const float x = l.cloth_left + 2 + 42 * static_cast<float>(j) * l.scale;
        // The bound is the springing width, so a new tool's label appears when the warp has grown
        // to reach it.
        if (x > l.cloth_left + bw) break;
        const bool current = frame.last_key && *frame.last_key == j;
        const ui::Bounds bar = clip_height(x, l.beam_y - 12, 42 * l.scale - 4, 2);
        paint.quad(bar, shell::theme_color_into(accent_token(j), current ? 1 : 0.7f));
        if (current) paint.shadow(bar, ui::Corners::all(2), ui::BoxShadow{shell::hsla_of_rgb(0xF8BA3F, 0.6f), {0, 0}, 8, 0, false});
        if (max_chars > 2)
            loom_label(window, app, game_view::ellipsize_start_in(window, log.tools[j].name, max_chars, fs, games::label_font(current), 42 * l.scale - 4),
                       x, l.beam_y - 30, 0, fs, games::label_font(current), shell::theme_color(current ? 4 : 14));
    }
}

void Loom::paint_shuttle(ui::PaintContext& paint, const Shuttle& shuttle, bool dark) {
    if (!shuttle.shown) return;
    // A constant key, because the shape varies with the theme alone.
    if (!shuttle_mesh.fresh(0, dark)) rebuild(shuttle_mesh, 0, dark, build_shuttle(dark));
    if (shuttle_mesh.mesh) paint.mesh(*shuttle_mesh.mesh, ui::Transform2D::translation(shuttle.x, shuttle.y), shuttle_opacity(shuttle.t));
}

void Loom::paint_marks(ui::Window& window, ui::App& app, const game_view::GameFrame& frame, bool dark) {
    ui::PaintContext& paint = window.paint();
    const LoomLayout& l = layout;
    const auto& picks = weave.picks;
    const float u = shell::current_appearance().ui_font.size;
    const ui::Hsla line = line_colour(dark);
    // 14. Rulers over the visible picks only.
    for (const RulerMark& m : ruler_marks(l, picks)) {
        paint.quad(m.big ? clip_height(l.cloth_left - 16, m.y, 6, 1) : clip_height(l.cloth_left - 13, m.y, 3, 1), line);
        if (m.numbered)
            loom_label(window, app, fmt::format("{:04}", m.pick), l.cloth_left - 48, m.y - 7, 0, u * 0.75f * 0.8f, games::label_font(false),
                       muted_colour(dark));
    }
    // 15. The card of the current event and the newest pick.
    if (frame.event.entry && !picks.empty()) {
        const feed::CallEntry& e = *frame.event.entry;
        const wg::Pick& p = picks.back();
        const float tx = l.bounds.origin.x + 20;
        if (const std::optional<float> at = card_y_of(l, p, u)) {
            const float card_y = *at;
            paint.quad(clip_height(l.cloth_left - 50, card_y, 44, 1), line);
            paint.quad(clip_height(l.cloth_left - 54, card_y - 1, 3, 3), amber_colour());
            const CardText text = card_text(e, p);
            // The card's lines keep left of the cloth's rulers; the title leaves room for its suffix.
            const float width = l.cloth_left - 56 - tx - 8;
            // The suffix is measured first, so the title can be held to what is left; the suffix
            // then follows the width the title really took.
            const float suffix_w = text.suffix.empty() ? 0 : game_view::shape_label(window, text.suffix, u * 0.75f, games::label_font(true), ink_colour(dark))->width + 10;
            const float w1 = game_view::paint_label_in(window, app, text.title, tx, card_y - 10, 0, u * 0.875f, games::heavy_title_font(), ink_colour(dark),
                                                  width - suffix_w);
            if (!text.suffix.empty())
                loom_label(window, app, text.suffix, tx + w1 + 10, card_y - 8, 0, u * 0.75f, games::label_font(true), gold_colour(dark));
            // At u = 16 a character counts as 7.44 pixels, so a width of 150 gives 20 characters.
            // At least 8 are allowed, and the pixel limit below has the same floor, so in a narrow
            // column the detail may run past its width.
            const float room = std::max(width / (0.62f * u * 0.75f), 8.0f);
            loom_label(window, app,
                       game_view::ellipsize_start_in(window, text.detail, world::saturate<std::uint32_t>(std::floor(room)), u * 0.75f, games::label_font(false),
                                                std::max(width, 8 * 0.62f * u * 0.75f)),
                       tx, card_y + 12, 0, u * 0.75f, games::label_font(false), soft_colour(dark));
            loom_label(window, app, text.pick_line, tx, card_y + 30, 0, u * 0.75f * 0.85f, games::label_font(false), muted_colour(dark));
        }
    }
    // 16. The floor line and the waiting events as spools.
    const float bw = l.warp_width * l.scale;
    const std::uint64_t q = frame.backlog;
    paint.quad(clip_height(l.cloth_left - 16, l.floor_y + 8, bw + 32, 1), line);
    const float qs = u * 0.75f * 0.85f;
    const QueueLabel ql = queue_label(q);
    loom_label(window, app, ql.text, l.cloth_left - 96, l.floor_y - 2, 0, qs, games::label_font(ql.bold), shell::theme_color(ql.token));
    const std::uint64_t most = spool_slots(bw + 32);
    for (std::uint64_t k = 0; k < std::min(most, q); ++k) {
        // The remainder gives a mixed but fixed height for each k, between 0.55 and 1, without
        // touching the random state: k = 1 leaves 2 and gives 0.625.
        const float h = 0.55f + 0.45f * static_cast<float>((7919 * k) % 13) / 12;
        const float x = l.cloth_left - 12 + 14 * static_cast<float>(k);
        const ui::Hsla body = k == 0 ? shell::theme_color_into(35, 1) : shell::theme_color_into(13, 0.85f - 0.5f * static_cast<float>(k) / static_cast<float>(most));
        paint.quad(clip_height(x + 5 - 4 * h, l.floor_y + 1 - 6 * h, 8 * h, 12 * h), body, ui::Corners::all(2));
        paint.quad(clip_height(x, l.floor_y - 6, 10, 1.5f), line);
        paint.quad(clip_height(x, l.floor_y + 7, 10, 1.5f), line);
    }
    // With 40 waiting and 28 spools this reads +12, just after the last spool.
    if (q > most)
        loom_label(window, app, fmt::format("+{}", q - most), l.cloth_left - 10 + 14 * static_cast<float>(most), l.floor_y - 4, 0, qs,
                   games::label_font(false), gold_colour(dark));
    // 17. The empty cloth says so, centred on the warp.
    if (picks.empty())
        loom_label(window, app, shell::ui_text(kEmptyCloth), l.cloth_left + bw / 2, (l.cloth_top + l.cloth_bottom) / 2, 0.5f, u * 0.75f,
                   games::label_font(false), muted_colour(dark));
}

// Writes the state as text without changing it: the counters, the springs and the wheel as current
// / target, then one line per pick. A missing knot is a dash, and a flagged one ends in an
// exclamation mark.
std::string dump_loom(const Loom& loom) {
    const auto& w = loom.weave;
    std::string out = fmt::format("loom units {} last {} cue {} burst {} seen {} rev {} energy {:.4f} phase {:.4f} started {} rng {:08x}\n",
                                  w.units_woven, w.last_event_id, w.cue_event_id, w.burst_event_id, w.seen_tools, w.seen_revision, w.energy,
                                  w.shuttle_phase, w.started, w.rng.state);
    out += fmt::format("  width {:.3f}/{:.3f} scroll {:.3f}/{:.3f} needle {:.4f}/{:.4f}\n", loom.width_spring.position,
                       loom.width_spring.target, loom.scroll_spring.position, loom.scroll_spring.target, loom.wheel_shown, loom.wheel.target);
    for (const wg::Pick& p : w.picks) {
        if (p.kind == wg::PickKind::Output) {
            out += fmt::format("  tokens think {} out {} tools {} unit {} start {:.2f} thick {:.2f}\n", p.think_tokens, p.out_tokens, p.tool_count,
                               p.unit_index, p.start, p.thickness);
        } else {
            out += fmt::format("  tool class {} units {} slot {} hash {:016x} knot {} tools {} unit {} start {:.2f} thick {:.2f}\n",
                               static_cast<int>(p.cls), p.units, p.tool_slot, p.hash,
                               p.knot ? fmt::format("{:.3f}{}", p.knot->position, p.knot->flagged ? "!" : "") : std::string("-"),
                               p.tool_count, p.unit_index, p.start, p.thickness);
        }
    }
    return out;
}

}  // namespace loom
