/*
 * Turns the tool calls a frame plays into particle sprays on a wheel of slots, with all lasting
 * state in one WestworldState. A frame first sizes the slot lists and drops expired bursts, then
 * takes in its event, which raises a slot's level. The levels, the running call and the age of
 * past calls blend into shown strengths, the strongest visible slots become candidates, and an
 * emission step turns those into particles. Levels fade only in such a step. Live bursts feed back
 * into the particle budget, and draws from the shared random stream must keep their order for a
 * run to repeat exactly.
 */
#include "world/games/westworld.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace world::games {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Whole seconds and the remainder are converted apart, so a long span keeps its nanosecond part. A
// clock that stood still or ran back gives 0 instead of a wrapped difference.
double seconds_between(std::uint64_t later, std::uint64_t earlier) {
    if (later <= earlier) return 0;
    const std::uint64_t ns = later - earlier;
    return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

void count_burst(WestworldState& s, std::uint64_t now_ns, std::uint64_t count) {
    // The deadline saturates near the end of the range: a wrapped one would look already due, and
    // the next prepare would free its budget too early.
    const std::uint64_t deadline = now_ns > std::numeric_limits<std::uint64_t>::max() - kBurstCountsNs ? std::numeric_limits<std::uint64_t>::max()
                                                                                                      : now_ns + kBurstCountsNs;
    s.bursts.push_back(LiveBurst{deadline, count});
}

}  // namespace

std::size_t slot_count(std::size_t tool_count) { return std::max(tool_count, kMinSlots); }

// At 12 slots a step is π/6, or 30 degrees. Zero slots count as one, which avoids a division by
// zero.
float slot_step(std::size_t slots) { return 2 * kPi / static_cast<float>(std::max<std::size_t>(slots, 1)); }

std::optional<std::uint64_t> stamp_age(std::uint64_t stamp, std::uint64_t now_ms) {
    if (stamp <= now_ms) return now_ms - stamp;
    if (stamp - now_ms <= kFutureSlackMs) return 0;
    return std::nullopt;
}

bool still_animating(const WestworldState& state, std::optional<std::uint64_t> newest_start_ms, std::uint64_t now_ms) {
    if (now_ms == 0) return true;
    if (newest_start_ms) {
        const auto age = stamp_age(*newest_start_ms, now_ms);
        if (age && *age < 2500) return true;
    }
    return state.spraying;
}

void prepare(WestworldState& s, std::size_t slots, std::uint64_t now_ns) {
    // take_event and emit_sprays skip slots beyond these lists, so prepare has to run first when a
    // tool has been added.
    s.levels.resize(slots, 0.0f);
    s.emit_carry.resize(slots, 0.0f);
    std::erase_if(s.bursts, [&](const LiveBurst& b) { return b.deadline <= now_ns; });
}

std::optional<std::size_t> take_event(WestworldState& s, const Incoming& e, std::size_t slots) {
    if (e.kind == EventKind::None || e.id == s.seen_event) return std::nullopt;
    // The id is recorded before the slot is checked, so an event without a usable slot is used up
    // too and is not tried again next frame.
    s.seen_event = e.id;
    const std::optional<std::size_t> slot = e.kind == EventKind::ToolCall ? std::optional(e.tool_slot) : e.last_tool_slot;
    if (!slot || *slot >= slots || *slot >= s.levels.size()) return std::nullopt;
    // An event can only raise a level: output during a fresh hit at 1.0 leaves it at 1.0, while
    // output on a slot at 0.2 lifts it to 0.6.
    s.levels[*slot] = std::max(s.levels[*slot], e.kind == EventKind::ToolCall ? 1.0f : 0.6f);
    return slot;
}

float call_envelope(const RunningCall& c) {
    // More than eight calls still give eight pulses, and a count of 0 is treated as one call.
    const std::uint32_t m = std::clamp<std::uint32_t>(c.calls, 1, 8);
    const float mf = static_cast<float>(m);
    float e;
    if (m < 2) {
        e = 1 - 0.4f * c.progress;
    } else {
        // Each pulse falls as a square from 1 to 0.15. With 4 calls, progress 0.5 gives t = 2 and
        // e = 1, and progress 0.625 gives t = 2.5 and e = 0.3625. Stopping just short of mf makes
        // progress 1 end in the last trough; t = mf would start another pulse at full strength.
        const float t = std::min(c.progress * mf, mf - 0.001f);
        const float f = 1 - (t - std::floor(t));
        e = 0.85f * f * f + 0.15f;
    }
    return e * (0.6f + 0.4f * c.pulse);
}

std::vector<float> shown_levels(const WestworldState& s, const RunningCall& c, std::span<const std::uint64_t> last_ms, std::uint64_t now_ms) {
    std::vector<float> out(s.levels.size(), 0.0f);
    const float a = call_envelope(c);
    for (std::size_t j = 0; j < out.size(); ++j) {
        // The running slot follows its envelope alone, so its stored level and last call play no
        // part until the call ends.
        if (c.running && j == c.tool_slot) {
            out[j] = a;
            continue;
        }
        float base = 0;
        if (j < last_ms.size()) {
            if (const auto age = stamp_age(last_ms[j], now_ms)) base = std::max(0.0f, 1 - static_cast<float>(*age) / 6000.0f);
        }
        // Idle slots stay at or below 0.32 for levels up to 1. A tool called 3 s ago has base 0.5,
        // so with a level of 0.2 it shows 0.16.
        out[j] = 0.32f * std::max(s.levels[j], base);
    }
    return out;
}

std::vector<Candidate> pick_candidates(std::span<const float> shown, std::span<const bool> visible) {
    std::vector<Candidate> out;
    for (std::size_t j = 0; j < shown.size(); ++j)
        if (shown[j] > 0.02f && j < visible.size() && visible[j]) out.push_back({j, shown[j]});
    std::ranges::stable_sort(out, [](const Candidate& a, const Candidate& b) { return a.level > b.level; });
    if (out.size() > kMaxSprays) out.resize(kMaxSprays);
    return out;
}

float short_turn(float a, float b) {
    // fmod leaves a value strictly within one turn either way, so a single correction is enough.
    // For a = 6.2 and b = 0.1 the difference 6.1 becomes about -0.18.
    float g = std::fmod(a - b, 2 * kPi);
    if (!std::isfinite(g)) return 0;
    if (g > kPi) g -= 2 * kPi;
    if (g < -kPi) g += 2 * kPi;
    return g;
}

Emission emit_sprays(WestworldState& s, std::uint64_t now_ns, float dial_angle, const Nozzles& n, std::span<const Candidate> candidates,
                     const RunningCall& call, const SprayLook& look) {
    Emission out;
    // Only a clock that moved forward by too little waits here. One that ran back passes, gets a
    // step of 0 s, emits nothing, and sets last_step to the new time so later steps can go on.
    if (s.last_step && now_ns >= *s.last_step && now_ns - *s.last_step < kEmitPeriodNs) return out;
    out.stepped = true;
    const double step_dt = s.last_step ? seconds_between(now_ns, *s.last_step) : kEmitPeriod;
    float p = s.last_step ? s.last_step_angle : dial_angle;
    // Levels lose 0.6 per second over the whole gap, even when emission below is cut to one
    // period.
    const float decay = static_cast<float>(0.6 * step_dt);
    for (float& l : s.levels) l = std::max(0.0f, l - decay);
    double emit_dt = step_dt;
    // After a stall, emission covers one period and starts at the present angle. A gap of 1 s thus
    // gives 33 ms of particles and no fan swept across the angles passed meanwhile.
    if (step_dt > 0.099) {
        emit_dt = kEmitPeriod;
        p = dial_angle;
    }
    s.last_step = now_ns;
    s.last_step_angle = dial_angle;
    std::uint64_t live = 0;
    for (const LiveBurst& b : s.bursts) live += b.count;
    const std::uint64_t budget = live >= kParticleBudget ? 0 : kParticleBudget - live;
    std::uint64_t emitted = 0;
    // The follower may have moved both angles by whole turns since the last step: the fan runs
    // along the short way.
    const float sweep = short_turn(dial_angle, p);
    const float edt = static_cast<float>(emit_dt);
    for (const Candidate& c : candidates) {
        if (c.slot >= s.emit_carry.size()) continue;
        const bool active = call.running && c.slot == call.tool_slot;
        // Only slots that are not active draw a jitter, from 0.4 up to 1.6, so which slot is
        // active also changes the random stream that follows.
        const float jitter = active ? 1.0f : 0.4f + 1.2f * s.rng.unit();
        float& carry = s.emit_carry[c.slot];
        // Fractions carry over so that weak sprays still emit at the right average rate: level 1
        // for 0.033 s gives 23.76, so 23 particles now and 0.76 kept.
        carry += c.level * 720.0f * edt * jitter;
        const float whole = std::floor(carry);
        carry -= whole;
        std::uint64_t k = whole > 0 && std::isfinite(whole) ? static_cast<std::uint64_t>(std::min(whole, 1e6f)) : 0;
        // emitted never exceeds budget, so the subtraction cannot wrap. Particles cut here are
        // gone, as their whole part has already left the carry; stronger candidates come first and
        // use the budget first.
        k = std::min(k, budget - emitted);
        const auto& rgb = active ? look.active : look.ink;
        const float token_alpha = active ? look.active_alpha : look.ink_alpha;
        const float f = active ? 1.0f : 0.5f + 0.5f * c.level;
        const float sparkle_at = active ? 0.7f : 0.85f;
        for (std::uint64_t i = 0; i < k; ++i) {
            // Separate initializers run from left to right, which fixes the order of the draws; as
            // arguments of one call their order would be unspecified.
            const float u1 = s.rng.unit(), u2 = s.rng.unit(), u3 = s.rng.unit(), u4 = s.rng.unit(), u5 = s.rng.unit(), u6 = s.rng.unit(),
                        u7 = s.rng.unit(), u8 = s.rng.unit(), u9 = s.rng.unit();
            SprayParticle q;
            // u1 sets both age and angle: 0 is a particle born a full edt ago at the old angle p,
            // and values near 1 are born almost now at the new angle. This fills the gap between
            // steps with an even fan.
            const float tau = (1 - u1) * edt;
            const float a = p + u1 * sweep + static_cast<float>(c.slot) * n.step;
            const float d = a + (2 * u2 - 1) * 0.01f;
            const float v = (380 + 640 * u3) * (0.6f + 0.4f * c.level);
            q.drag = 0.5f + 0.9f * u4;
            const bool sparkle = u5 > sparkle_at;
            const float alpha = (look.dark ? u6 * 0.45f + 0.55f : u6 * 0.4f + 0.45f) * f * token_alpha;
            const float dim = look.dark ? 1.0f : 0.85f;
            q.red = rgb[0] * alpha * dim;
            q.green = rgb[1] * alpha * dim;
            q.blue = rgb[2] * alpha * dim;
            q.alpha = alpha * dim;
            q.life = 0.7f + 0.9f * u7;
            q.trail = 0.05f + 0.08f * u8;
            q.size = sparkle ? 2.0f : 0.9f + 0.6f * u9;
            q.size2 = sparkle ? 5 + 4 * u9 : 0;
            q.vx = v * std::cos(d);
            q.vy = v * std::sin(d);
            // The distance factor for a speed that decays as exp(-drag·t) over tau. The position
            // is moved ahead while vx and vy keep the starting speed; drag is at least 0.5, so the
            // division is sound.
            const float travel = (1 - std::exp(-q.drag * tau)) / q.drag;
            q.x = n.cx + n.radius * std::cos(a) + q.vx * travel;
            q.y = n.cy + n.radius * std::sin(a) + q.vy * travel;
            q.glow = look.dark ? 0.9f : 0.35f;
            out.particles.push_back(q);
        }
        emitted += k;
    }
    if (emitted > 0) count_burst(s, now_ns, emitted);
    return out;
}

void hold_sprays(WestworldState& s, std::uint64_t now_ns, float dial_angle) {
    s.spraying = false;
    // Keeping the last step current while sprays are held means that resuming sees neither a long
    // gap nor a sweep from an old angle.
    s.last_step = now_ns;
    s.last_step_angle = dial_angle;
}

std::vector<SprayParticle> hit_burst(WestworldState& s, std::uint64_t now_ns, float a, const Nozzles& n, bool dark) {
    std::vector<SprayParticle> out;
    const float alpha = dark ? 0.8f : 0.6f;
    // This burst does not check the budget itself, but the count recorded after the loop reduces
    // what emit_sprays may emit. That count must match the loop bound.
    for (int i = 0; i < 12; ++i) {
        const float u1 = s.rng.unit(), u2 = s.rng.unit(), u3 = s.rng.unit();
        SprayParticle q;
        const float d = a + (u1 - 0.5f) * 0.24f;
        const float v = 160 + 140 * u2;
        q.life = 0.5f + 0.3f * u3;
        q.vx = v * std::cos(d);
        q.vy = v * std::sin(d);
        q.x = n.cx + n.radius * std::cos(a);
        q.y = n.cy + n.radius * std::sin(a);
        q.trail = 0.04f;
        q.size = 1.2f;
        q.red = 248.0f / 255 * alpha;
        q.green = 186.0f / 255 * alpha;
        q.blue = 63.0f / 255 * alpha;
        q.alpha = alpha;
        q.drag = 1.5f;
        q.glow = dark ? 0.9f : 0.35f;
        out.push_back(q);
    }
    count_burst(s, now_ns, 12);
    return out;
}

std::int64_t detent_of(float angle, float step) {
    const double d = std::round(static_cast<double>(angle) / static_cast<double>(step));
    if (std::isnan(d)) return 0;
    // The limits lie just inside the 64-bit range, so the cast below is always defined. A step of
    // 0 with a nonzero angle gives infinity and ends here or in the next line.
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

bool detent_click(WestworldState& s, std::int64_t detent, std::size_t slots) {
    const auto n = static_cast<std::int64_t>(std::max<std::size_t>(slots, 1));
    // The remainder takes the sign of d in C++, so n is added back: with 12 slots, -1 becomes 11.
    // Moving from detent 11 to -1 is then no click, and the first call never clicks, having
    // nothing to compare with.
    const auto wrap = [n](std::int64_t d) { return ((d % n) + n) % n; };
    const bool click = s.last_detent && wrap(*s.last_detent) != wrap(detent);
    s.last_detent = detent;
    return click;
}

float spray_effect_level(std::span<const Candidate> sprays) {
    if (sprays.empty()) return 0;
    float top = 0, sum = 0;
    for (const Candidate& c : sprays) {
        top = std::max(top, c.level);
        sum += c.level;
    }
    // Sprays of 0.8 and 0.5 give 0.8 + 0.15 × 1.3 = 0.995, so the result can pass 1.
    return top + 0.15f * sum;
}

}  // namespace world::games
