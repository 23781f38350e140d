// The paint pass: takes the frame's event in, turns the wheel, keeps the sprays and their
// particles, clicks on each new slot, drives the music's effect level and hands over to the
// machine painter.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include <fmt/format.h>

#include "app/games/westworld/westworld.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/theme.hpp"
#include "ui/window/window.hpp"

namespace games::westworld {
namespace {

namespace ww = world::games;

// Mode tag on each particle effect pushed here; the reduced-motion test picks out the game's
// bursts by this value.
constexpr std::uint8_t kEffectKind = 0;
constexpr std::uint64_t kDetentCue = 2;

// Narrows the frame to what take_event needs. An entry with tokens is an Output, one without is a
// ToolCall; with no entry, kind and tool_slot keep their defaults.
ww::Incoming incoming(const game_view::GameFrame& f) {
    ww::Incoming in;
    in.id = f.event.seq;
    in.last_tool_slot = f.last_key ? std::optional<std::size_t>(*f.last_key) : std::nullopt;
    if (f.event.entry) {
        in.kind = f.event.entry->tokens ? ww::EventKind::Output : ww::EventKind::ToolCall;
        in.tool_slot = f.event.entry->tool_index;
    }
    return in;
}

// The fields are passed by position, so their order here must follow the declaration of
// ui::Particle.
std::shared_ptr<const ui::ParticleBatch> batch(const std::vector<ww::SprayParticle>& ps) {
    std::vector<ui::Particle> out;
    out.reserve(ps.size());
    for (const ww::SprayParticle& q : ps)
        out.push_back(ui::Particle{q.x, q.y, q.vx, q.vy, q.delay, q.life, q.trail, q.size, q.red, q.green, q.blue, q.alpha, q.drag, q.size2,
                                   q.glow, 0});
    return ui::ParticleBatch::create(std::move(out));
}

// Reads the theme at each call, so particles emitted after a theme switch take the new colours.
ww::SprayLook spray_look() {
    ww::SprayLook look;
    const ui::Rgba amber = shell::theme_color(35).to_rgba(), ink = shell::theme_color(4).to_rgba();
    look.active = {amber.r, amber.g, amber.b};
    look.ink = {ink.r, ink.g, ink.b};
    look.active_alpha = amber.a;
    look.ink_alpha = ink.a;
    look.dark = shell::dark_mode();
    return look;
}

}  // namespace

// Must run before each follow step. The lap test calls this same function for 15000 calls in turn
// and expects the angle to stay within 8π.
void rein_needle(game_view::AngleSpring& dial) { game_view::rein_angle(dial); }

Westworld::Westworld(const game_view::GameContext& context) : clock_(context.clock), sound_(context.sound) {}

bool Westworld::update(float, const world::Mind& log, const game_view::GameFrame&) {
    std::optional<std::uint64_t> newest;
    // The last event is taken as the newest. Its stamp is in wall-clock milliseconds, hence now_ms
    // here and not the steady clock that times the particles.
    if (!log.events.empty()) newest = log.events.back().at;
    return ww::still_animating(state_, newest, clock_->now_ms());
}

void Westworld::paint(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window,
                      ui::App& app) {
    // 1, 2. Geometry and the wheel's turn.
    const std::size_t n = ww::slot_count(log.tools.size());
    const float step = ww::slot_step(n);
    const MachineLayout layout = machine_layout(bounds, frame.side_share, frame.top_inset, frame.bottom_inset);
    // A slot's angle is slot * step + dial, so this target brings the last tool's slot to -0.2
    // rad: for slot 2, 2 * step + (-0.2 - 2 * step) = -0.2. Before any tool call the wheel aims
    // slot 0 there.
    const float target = frame.last_key ? -0.2f - step * static_cast<float>(*frame.last_key) : -0.2f;
    rein_needle(dial_);
    const float dial_angle = game_view::follow_angle(dial_, target, step, window, app);
    // 3. Intake.
    const bool reduced = shell::reduced_motion(app);
    // Read once, so that the spray state, the particles and the start of their effect share one
    // instant.
    const std::uint64_t now_ns = clock_->steady_ns();
    ww::prepare(state_, n, now_ns);
    const ww::Incoming event = incoming(frame);
    // Runs in both motion modes, so state_ takes in every frame's event; only the reduced branch
    // uses the hit.
    const std::optional<std::size_t> hit = ww::take_event(state_, event, n);
    // 4. Nozzles count while they are near the scene.
    const ww::Nozzles nozzles{layout.centre_x, layout.centre_y, layout.outer_radius + 12, step};
    const auto nozzle = [&](float a) { return ui::Point{nozzles.cx + nozzles.radius * std::cos(a), nozzles.cy + nozzles.radius * std::sin(a)}; };
    const auto visible = [&](ui::Point p) {
        // The margin is 160 pixels on each side and strict: with left at 0, a nozzle at x = -159
        // counts and one at -160 does not.
        return p.x > layout.left - 160 && p.x < layout.right + 160 && p.y > layout.top - 160 && p.y < layout.bottom + 160;
    };
    const ui::Instant now{static_cast<std::int64_t>(now_ns)};
    std::vector<ww::Candidate> sprays;
    ww::RunningCall call;
    // An output entry is no tool call, so it leaves running, tool_slot and calls at their
    // defaults.
    if (frame.event.entry && !frame.event.entry->tokens) {
        call.running = frame.progress < 1;
        call.tool_slot = frame.event.entry->tool_index;
        call.calls = frame.event.entry->count;
    }
    call.progress = frame.progress;
    call.pulse = frame.pulse;
    if (reduced) {
        // 5. One small burst per hit, no sprays.
        ww::hold_sprays(state_, now_ns, dial_angle);
        if (hit) {
            const float a = static_cast<float>(*hit) * step + dial_angle;
            // The burst is made only for a nozzle near the scene; otherwise hit_burst never runs
            // and leaves state_ alone.
            if (visible(nozzle(a))) game_view::push_fx(effects, kEffectKind, batch(ww::hit_burst(state_, now_ns, a, nozzles, shell::dark_mode())), now);
        }
    } else {
        // 6, 7. Shown levels and the sprays.
        std::vector<std::uint64_t> last_ms;
        last_ms.reserve(log.tools.size());
        // One stamp per real tool, which can be fewer than n: three tools still give twelve slots.
        for (const world::ToolStats& t : log.tools) last_ms.push_back(t.last_at);
        const std::vector<float> shown = ww::shown_levels(state_, call, last_ms, clock_->now_ms());
        // Tested before the visibility filter, so a slot out of view still counts as spraying. A
        // level of exactly 0.02 does not.
        state_.spraying = std::ranges::any_of(shown, [](float l) { return l > 0.02f; });
        // A plain bool array, because std::vector<bool> packs its bits and cannot back a
        // std::span<const bool>.
        const auto seen = std::make_unique<bool[]>(n);
        for (std::size_t j = 0; j < n; ++j) seen[j] = visible(nozzle(static_cast<float>(j) * step + dial_angle));
        sprays = ww::pick_candidates(shown, std::span<const bool>(seen.get(), n));
        // 8. Particles at most every 0.033 s, all of a step in one effect.
        const ww::Emission emission = ww::emit_sprays(state_, now_ns, dial_angle, nozzles, sprays, call, spray_look());
        if (!emission.particles.empty()) game_view::push_fx(effects, kEffectKind, batch(emission.particles), now);
    }
    // 10. Spray heads.
    frame_.spray_heads.clear();
    for (const ww::Candidate& c : sprays) {
        const ui::Point p = nozzle(static_cast<float>(c.slot) * step + dial_angle);
        frame_.spray_heads.push_back(SprayHead{p.x, p.y, c.level, call.running && c.slot == call.tool_slot});
    }
    // 11. One click however many slots passed.
    if (ww::detent_click(state_, ww::detent_of(dial_angle, step), n)) {
        // Raised together with each cue sent; the replay test compares this count with the cues
        // that reached the port.
        ++cues_;
        sound_.send_cue(kDetentCue);
    }
    // 12. The music follows the sprays.
    effect_level_ = ww::spray_effect_level(sprays);
    // Sent on each paint, also when no spray is left, so the music does not hold the level of the
    // last spray.
    sound_.send_effect_level(effect_level_);
    // 13. The machine.
    frame_.last_tool_slot = frame.last_key;
    frame_.event_id = frame.event.seq;
    frame_.event_kind = event.kind;
    // Without an entry these resets stand, so no text or count of an earlier event shows; one call
    // and no retargets is the plain case, for which call_suffix gives an empty text.
    frame_.tool_name.clear();
    frame_.target.clear();
    frame_.think_tokens = frame_.out_tokens = 0;
    frame_.calls = 1;
    frame_.retargets = 0;
    if (const auto& e = frame.event.entry) {
        frame_.tool_name = e->tool;
        frame_.target = e->target;
        frame_.think_tokens = e->thinking;
        frame_.out_tokens = e->output;
        frame_.calls = e->count;
        frame_.retargets = e->retargets;
    }
    frame_.queue_len = frame.backlog;
    frame_.dial_angle = dial_angle;
    frame_.pulse = frame.pulse;
    frame_.progress = frame.progress;
    frame_.seconds = frame.since;
    // Holds pointers to members and to this call's arguments, so it must not be kept after paint
    // returns. The effects list already contains this frame's particles.
    MachineInputs in{bounds, &caches_, clock_->now_ms(), now, layout, &frame_, &log, &effects};
    window.paint().with_mask(ui::ContentMask{bounds, {}}, [&] { paint_machine(in, window, app); });
}

std::string Westworld::dump() const {
    // The replay tests match this text against stored dumps, so a change of wording, order or
    // decimals changes their result.
    std::string out = "westworld:";
    out += fmt::format(" seen {} spraying {} detent {} rng {:08x} cues {} effect {:.4f}\n", state_.seen_event, state_.spraying,
                       state_.last_detent ? fmt::format("{}", *state_.last_detent) : "-", state_.rng.state, cues_, effect_level_);
    out += fmt::format("  needle shown {:.4f} target {:.4f} velocity {:.4f}\n", dial_.shown, dial_.target, dial_.velocity);
    out += "  levels";
    for (float l : state_.levels) out += fmt::format(" {:.3f}", l);
    out += "\n  carries";
    for (float c : state_.emit_carry) out += fmt::format(" {:.3f}", c);
    // Particles summed over the bursts still held, the same sum the burst test keeps within
    // kParticleBudget.
    std::uint64_t live = 0;
    for (const auto& b : state_.bursts) live += b.count;
    out += fmt::format("\n  bursts {} particles {}\n", state_.bursts.size(), live);
    return out;
}

}  // namespace games::westworld
