/*
 * Connects the factory simulation to the game frame, its sounds and its drawing. update turns the
 * log and frame into one event, advances the state, then plays cues and keeps the counts of lifted
 * and delivered parcels. paint lays out the belt, turns the bursts queued in the state into
 * particles, and draws the background, the cached floor marks and the scene. The two depend on
 * each other across frames: update works with the belt and motion flag that the previous paint
 * stored, and paint uses up what the updates queued. dump writes the state out as text.
 */
#include "app/games/factory/factory.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/games/factory/floor.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

namespace games {
namespace {

namespace wg = world::games;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::uint8_t kFactoryFx = 1;

// Projects a floor position and adds the view's origin, so a shaken view moves the result too.
ui::Point screen_point(const IsoView& view, float x, float y, float z) {
    const wg::IsoOffset o = wg::iso_offset(x, y, z, view.scale);
    return {view.origin_x + o.x, view.origin_y + o.y};
}

// Sets position and velocity and leaves the rest at its defaults; the caller fills in life, width
// and colour. Because screen y points down, a negative angle moves upwards.
ui::Particle particle_at(ui::Point at, float angle, float speed) {
    ui::Particle p;
    p.x = at.x, p.y = at.y;
    p.vx = std::cos(angle) * speed, p.vy = std::sin(angle) * speed;
    return p;
}

void set_colour(ui::Particle& p, game_view::MeshColor c) { p.red = c[0], p.green = c[1], p.blue = c[2], p.alpha = c[3]; }

// Names the states for dump. Without a default case a compiler can warn when a new state has no
// name; the final return covers values outside the enum.
const char* state_name(wg::ParcelState s) {
    switch (s) {
        case wg::ParcelState::Waiting: return "waiting";
        case wg::ParcelState::Carried: return "carried";
        case wg::ParcelState::Falling: return "falling";
        case wg::ParcelState::OnBelt: return "on-belt";
        case wg::ParcelState::Arrived: return "arrived";
    }
    return "?";
}

}  // namespace

// Returns a premultiplied colour: the token's own alpha is multiplied by the factor, and the
// channels by the result.
game_view::MeshColor token_colour(int token, float alpha_factor) {
    const ui::Rgba c = shell::theme_color(token).to_rgba();
    const float a = c.a * alpha_factor;
    return {c.r * a, c.g * a, c.b * a, a};
}

wg::FactoryEvent factory_event(const world::Mind& log, const game_view::GameFrame& frame) {
    wg::FactoryEvent e;
    e.event_id = frame.event.seq;
    // Without an entry the event keeps its default kind and texts, but still carries the sequence
    // number and the frame's timing.
    if (const auto& entry = frame.event.entry) {
        // One entry is either token output or a tool call; the token counts below are copied in
        // both cases.
        e.kind = entry->tokens ? wg::FactoryEventKind::Output : wg::FactoryEventKind::Tool;
        e.tool = entry->tool;
        e.target = entry->target;
        e.agent_label = entry->label.text;
        e.agent_slot = entry->label.slot;
        e.flag = entry->writes ? 1 : 0;
        e.tool_kind = entry->kind;
        e.calls = entry->count;
        e.retargets = entry->retargets;
        e.think_tokens = entry->thinking;
        e.out_tokens = entry->output;
    }
    e.queue_len = frame.backlog;
    e.seconds = frame.since;
    e.progress = frame.progress;
    e.pulse = frame.pulse;
    // The log's event count only grows while it lives: a smaller one is a new log.
    e.revision = log.events_total;
    return e;
}

// A sine of 14 swings a second that fades with a time constant of 0.07 s. It starts at 0, so the
// picture does not jump. The strength is (tier - 2) * 2 / 3: tier 5 swings by up to 2 before
// fading, and tier 2 does not move.
float shake_offset(const wg::Shake& shake) {
    const float t = shake.elapsed;
    return std::sin(87.9646f * t) * std::exp(-t / 0.07f) * (static_cast<float>(shake.tier) - 2) * 2 / 3;
}

// Takes its random numbers from the generator passed in, which paint makes the simulation's own.
// Adding, removing or reordering a draw therefore changes all later numbers from that generator,
// not just this burst.
std::vector<ui::Particle> burst_particles(wg::GameRng& rng, const wg::BurstRequest& r, ui::Point at, ui::Point floor, bool dark) {
    std::vector<ui::Particle> out;
    const float glow = dark ? 0.9f : 0.35f;
    if (r.reduced) {
        // A short upward puff of confetti instead of the burst.
        out.reserve(12);
        const game_view::MeshColor amber = token_colour(35, dark ? 0.8f : 0.6f);
        for (int i = 0; i < 12; ++i) {
            // Straight up is -pi / 2, and the draw spreads the puff by up to 0.6 radians to either
            // side.
            const float a = -kPi / 2 + (rng.unit() - 0.5f) * 2 * 0.6f;
            const float speed = 160 + 140 * rng.unit();
            const float life = 0.5f + 0.3f * rng.unit();
            ui::Particle p = particle_at(at, a, speed);
            p.life = life, p.trail = 0.05f, p.width = 3.5f, p.drag = 1.2f, p.reserved0 = glow;
            set_colour(p, amber);
            out.push_back(p);
        }
        return out;
    }
    // Bigger parcels burst into more pieces: tier 0 gives 18 and tier 5 gives 48, with ten dust
    // particles on top.
    const std::uint64_t n = 6 * r.tier + 18;
    out.reserve(n + 10);
    const float tier = static_cast<float>(r.tier);
    for (std::uint64_t i = 0; i < n; ++i) {
        // About one particle in five flies in a random direction; the others join the upward fan.
        const bool full = rng.unit() < 0.2f;
        const float u = rng.unit();
        // A full circle, or a fan upwards from -170 to -10 degrees (screen y points down).
        const float a = full ? u * 2 * kPi : (u * 160 - 170) * kPi / 180;
        // The tier also speeds the burst up. At tier 5 the factor is 1.3, so speeds run from 208
        // to 546.
        const float speed = (160 + 260 * rng.unit()) * (0.8f + 0.1f * tier);
        const game_view::MeshColor colour = token_colour(rng.unit() < 0.4f ? 35 : 4);
        float size2 = 0;
        // About three in ten get a halo. The size is drawn only for those, so the number of draws
        // differs between particles.
        if (rng.unit() < 0.3f) size2 = 4 + 3 * rng.unit();
        ui::Particle p = particle_at(at, a, speed);
        p.life = 0.35f + 0.35f * rng.unit();
        p.trail = 0.05f + 0.04f * rng.unit();
        p.width = 3.5f + 1.5f * rng.unit();
        p.drag = 1.2f + rng.unit();
        p.halo = size2;
        p.reserved0 = glow;
        set_colour(p, colour);
        out.push_back(p);
    }
    const game_view::MeshColor dust = token_colour(86, 0.35f);
    for (int i = 0; i < 10; ++i) {
        const float a = rng.unit() * 2 * kPi;
        const float speed = 60 + 60 * rng.unit();
        const float life = 0.6f + 0.3f * rng.unit();
        // Dust starts at the floor point instead of the burst's own, and is filled in directly
        // because its vertical speed is halved.
        ui::Particle p;
        p.x = floor.x, p.y = floor.y;
        // Flattened to the floor plane.
        p.vx = std::cos(a) * speed, p.vy = 0.5f * std::sin(a) * speed;
        p.life = life, p.width = 4, p.drag = 3;
        set_colour(p, dust);
        out.push_back(p);
    }
    return out;
}

// Builds a small plus sign, two crossing bars of 3 by 1, at each whole floor coordinate in range.
// Positions are relative to the view's origin, so paint can move the finished mesh without
// rebuilding it. rows must be at least 1, because rows - 1 is unsigned.
game_view::GameMesh floor_marks(float scale, std::uint64_t rows, float row_length, game_view::MeshColor colour) {
    game_view::GameMesh m;
    // The grid starts at -4 and runs past the belt's far ends. A row length of 6 gives 9 here and
    // three rows give 6 below, so 14 by 11 marks.
    const int i_end = static_cast<int>(std::ceil(row_length + 2.6f));
    const int j_end = static_cast<int>(std::ceil(static_cast<float>(rows - 1) * 1.75f + 1.8f));
    const std::array<game_view::MeshColor, 4> c{colour, colour, colour, colour};
    for (int i = -4; i <= i_end; ++i)
        for (int j = -4; j <= j_end; ++j) {
            const wg::IsoOffset o = wg::iso_offset(static_cast<float>(i), static_cast<float>(j), 0, scale);
            game_view::mesh_quad(m, {ui::Point{o.x - 1.5f, o.y - 0.5f}, {o.x + 1.5f, o.y - 0.5f}, {o.x + 1.5f, o.y + 0.5f}, {o.x - 1.5f, o.y + 0.5f}},
                            c);
            game_view::mesh_quad(m, {ui::Point{o.x - 0.5f, o.y - 1.5f}, {o.x + 0.5f, o.y - 1.5f}, {o.x + 0.5f, o.y + 1.5f}, {o.x - 0.5f, o.y + 1.5f}},
                            c);
        }
    return m;
}

Factory::Factory(const game_view::GameContext& context) : context_(context) {}

bool Factory::update(float dt, const world::Mind& log, const game_view::GameFrame& frame) {
    const wg::FactoryStep step = wg::update(state_, dt, factory_event(log, frame));
    if (step.landed) context_.sound.send_cue(wg::kLandCue);
    delivered_ += step.delivered;
    // The arm can hold the same parcel over many updates, so the id of the last one counted is
    // kept and a lift counts once. A parcel the arm has chosen but not yet picked up is left for a
    // later update, when its state is Carried.
    if (state_.arm_parcel && *state_.arm_parcel != last_lifted_) {
        for (const wg::Parcel& p : state_.parcels)
            if (p.id == *state_.arm_parcel && p.state == wg::ParcelState::Carried) {
                ++lifted_;
                last_lifted_ = p.id;
            }
    }
    // One step can deliver several parcels, and each gets its own cue; landing plays at most one a
    // step.
    for (std::uint32_t i = 0; i < step.delivered; ++i) context_.sound.send_cue(wg::kDeliverCue);
    return step.animating;
}

void Factory::paint(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window,
                    ui::App& app) {
    // 1, 2 .. 5. The flag for the next updates, and the belt for these bounds.
    state_.reduced_motion = shell::reduced_motion(app);
    const bool dark = shell::dark_mode();
    wg::BeltLayout layout = wg::belt_layout({bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height, frame.side_share,
                                             frame.top_inset, frame.bottom_inset});
    // 6. Only the view, the bursts and the floor marks shake; the stored layout does not.
    IsoView view{layout.origin_x, layout.origin_y, layout.scale};
    // The shake is vertical only and goes into the view before the bursts are placed, so they
    // start where the shaken scene is drawn.
    if (!state_.reduced_motion && state_.shake) view.origin_y += shake_offset(*state_.shake);
    // 7. Every delivery since the last paint becomes one effect.
    taken_.clear();
    // Swapping with the emptied vector clears the requests, so no burst is shown twice, and lets
    // both vectors reuse their storage.
    std::swap(taken_, state_.burst_requests);
    for (const wg::BurstRequest& r : taken_) {
        const ui::Point at = screen_point(view, r.x, r.y, r.z);
        const ui::Point floor = screen_point(view, r.x, r.y, wg::kBeltTop);
        game_view::push_fx(effects, kFactoryFx, ui::ParticleBatch::create(burst_particles(state_.rng, r, at, floor, dark)), app.now());
    }
    taken_.clear();
    ui::PaintContext& paint = window.paint();
    paint.with_mask(ui::ContentMask{bounds, {}}, [&] {
        // 8. Background.
        paint.quad(bounds, ui::Fill(shell::theme_color(1)));
        // 9. Floor marks, rebuilt only for another scale, belt or theme.
        const std::int32_t scale_key = wg::key_of(100 * layout.scale);
        // Packs two values into one key: 3 rows of length 6.5 give 3000 + 65 = 3065. Lengths below
        // 100 stay under the thousand of the next row count.
        const std::int32_t row_key = wg::key_of(static_cast<float>(layout.rows) * 1000 + 10 * layout.row_length);
        if (!floor_cache_ || floor_cache_->scale_key != scale_key || floor_cache_->row_key != row_key || floor_cache_->dark != dark) {
            // Dropped before the rebuild, so if the mesh cannot be finished no outdated marks are
            // drawn and the next paint tries again. The build counter includes such failed
            // attempts.
            floor_cache_.reset();
            ++floor_builds_;
            if (auto mesh = game_view::finish_mesh(floor_marks(layout.scale, layout.rows, layout.row_length, token_colour(22))))
                floor_cache_ = FloorCache{scale_key, row_key, dark, *mesh};
        }
        // The shaken origin goes in as a translation, so a shake does not touch the cache.
        if (floor_cache_) paint.mesh(floor_cache_->mesh, ui::Transform2D::translation(view.origin_x, view.origin_y));
        // 10. The scene, when there is room for it.
        if (layout.roomy) paint_factory_floor(*this, layout, view, log, frame, effects, window, app);
    });
    // 11. The next updates follow the belt just painted.
    state_.belt = std::move(layout);
}

std::string Factory::dump() const {
    const wg::Factory& f = state_;
    std::string out;
    for (const wg::Parcel& p : f.parcels) {
        // A parcel's height is held in z while it waits or is carried, and in fall_height once it
        // has been let go.
        const float z = p.state == wg::ParcelState::Waiting || p.state == wg::ParcelState::Carried ? p.z : p.fall_height;
        out += fmt::format("parcel {} {} tier {} tokens {} shape {} belt {:.3f} height {:.3f}\n", p.id, state_name(p.state), p.tier, p.tokens,
                           p.shape, p.belt_pos, z);
    }
    out += fmt::format("arm tip {:.3f} {:.3f} {:.3f} grip {:.3f} closed {:.3f} carry {:.3f} progress {:.3f} parcel {}\n", f.arm_tip.x,
                       f.arm_tip.y, f.arm_tip.z, f.arm_grip, f.arm_grip_closed, f.arm_carry, f.arm_progress,
                       f.arm_parcel ? fmt::format("{}", *f.arm_parcel) : std::string("none"));
    // The length reads 0.000 while no belt is stored; paint stores one when it finishes.
    out += fmt::format("belt speed {:.3f} phase {:.3f} backlog {:.3f} running {} length {:.3f}\n", f.belt_speed, f.belt_phase, f.belt_backlog,
                       f.belt_running ? 1 : 0, f.belt ? f.belt->total_length : 0.0f);
    out += fmt::format("sparks {} ripples {} glows {} shake {} next {} pending {}\n", f.sparks.size(), f.ripples.size(), f.glows.size(),
                       f.shake ? 1 : 0, f.next_parcel_id, f.pending_tokens);
    return out;
}

}  // namespace games
