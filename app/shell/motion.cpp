/*
 * Computes where springs and timed tweens stand at a given instant, from state their owners keep
 * between renders. The *_at functions take the time as an argument and report through wants_frame
 * whether to continue; their window versions supply the app's clock and request the next frame.
 * Progress follows elapsed time, not the number of frames. The reduced-motion flag is the one
 * value held app-wide.
 */
#include "app/shell/motion.hpp"

#include <algorithm>
#include <limits>

#include "ui/app/app.hpp"
#include "ui/window/window.hpp"

namespace shell {
namespace {

// The three numbers of a row depend on each other: damping is 2 × sqrt(stiffness). For the first
// row sqrt(4349.792) is 65.953, so damping is 131.906, and 65.953 × 0.14 gives the 9.2334 below.
struct PaceRow {
    float duration, stiffness, damping;
};
// Critically damped at mass 1: sqrt(stiffness) × duration = 9.2334, so a spring started at rest
// has covered all but 0.1 % of the way when the duration has passed.
constexpr PaceRow kPaces[] = {{0.14f, 4349.7920f, 131.906f}, {0.182f, 2573.8411f, 101.466f}, {0.322f, 822.2670f, 57.35f}};

// A value outside the enum takes the Medium row instead of reading past the table.
const PaceRow& pace_row(Pace p) { return kPaces[static_cast<std::size_t>(p) < 3 ? static_cast<std::size_t>(p) : 1]; }

// Gives 0 when time stands still or runs backwards, so no step is ever negative. 2.5 s is computed
// as 2 + 500,000,000 / 1e9.
float seconds_between(ui::Instant from, ui::Instant to) {
    if (to <= from) return 0;
    const auto ns = (to - from).count();
    return static_cast<float>(ns / 1'000'000'000) + static_cast<float>(ns % 1'000'000'000) / 1e9f;
}

// Sets exact values, not near ones: page_is_alive compares position with target and velocity with
// 0 to see that a page has left.
void snap(Spring& s, ui::Instant now) {
    s.position = s.target;
    s.velocity = 0;
    s.last = now;
}

struct ReducedMotion {
    bool on = false;
};

}  // namespace

float pace_duration(Pace p) { return pace_row(p).duration; }

Spring Spring::at(float value, ui::Instant now, Pace pace) {
    const PaceRow& r = pace_row(pace);
    Spring s;
    s.last = now;
    s.position = s.target = value;
    s.velocity = 0;
    s.stiffness = r.stiffness;
    s.damping = r.damping;
    s.mass = 1;
    s.tolerance = 0.001f;
    return s;
}

namespace {

// With the natural frequency already at hand: sqrt(k·m) is ω0·m, so one square root serves both.
SpringCoefficients coefficients(float w0, float zeta, float dt) {
    // The result maps offset x and velocity v to a·x + b·v and c·x + d·v after dt; dt = 0 leaves
    // both unchanged. Near zeta = 1 the divisors wd and r2 - r1 approach 0, so that band uses the
    // critical formula at the end, where the Pace springs fall.
    if (zeta < 0.9999f) {
        const float wd = w0 * std::sqrt(1 - zeta * zeta);
        const float s = std::sin(wd * dt), co = std::cos(wd * dt), e = std::exp(-zeta * w0 * dt);
        const float l = zeta * w0 * s / wd;
        return {e * (co + l), e * s / wd, -w0 * w0 * e * s / wd, e * (co - l)};
    }
    if (zeta > 1.0001f) {
        // The two decay rates multiply to w0², so the slow one comes from a division, not from
        // subtracting two close numbers. With zeta = 2, q is 3.732 and the rates are -3.732·w0 and
        // -0.268·w0.
        const float q = zeta + std::sqrt(zeta * zeta - 1);
        const float r1 = -w0 * q, r2 = -w0 / q;
        const float g = std::exp(r1 * dt), h = std::exp(r2 * dt);
        return {(r2 * g - r1 * h) / (r2 - r1), (h - g) / (r2 - r1), r1 * r2 * (g - h) / (r2 - r1), (r2 * h - r1 * g) / (r2 - r1)};
    }
    const float e = std::exp(-w0 * dt);
    return {e * (1 + w0 * dt), e * dt, -w0 * w0 * e * dt, e * (1 - w0 * dt)};
}

}  // namespace

SpringCoefficients spring_coefficients(float k, float c, float m, float dt) {
    const float w0 = std::sqrt(k / m);
    return coefficients(w0, c / (2 * w0 * m), dt);
}

float spring_step_at(Spring& s, float target, ui::Instant now, bool reduced, bool& wants_frame) {
    wants_frame = false;
    if (reduced) {
        s.position = s.target = target;
        s.velocity = 0;
        s.last = now;
        return target;
    }
    // The elapsed time is still played toward the old target; the new one is taken up below and
    // acts from the next step. Position and velocity carry over, so a change of target causes no
    // jump.
    const float dt = seconds_between(s.last, now);
    const float w0 = std::sqrt(s.stiffness / s.mass);
    const SpringCoefficients k = coefficients(w0, s.damping / (2 * w0 * s.mass), dt);
    const float x = s.position - s.target;
    const float position = k.a * x + k.b * s.velocity + s.target;
    const float velocity = k.c * x + k.d * s.velocity;
    s.position = position;
    s.velocity = velocity;
    s.last = now;
    if (std::abs(s.target - target) > 1.1920929e-7f) {
        // The tolerance grows with the distance left: 300 units away gives 0.3, while anything up
        // to 1 unit gives 0.001.
        s.tolerance = 0.001f * std::max(std::abs(target - s.position), 1.0f);
        s.target = target;
    }
    // A spring gone non-finite (a bad target or constants) would ask for frames forever: it rests.
    if (!std::isfinite(s.position) || !std::isfinite(s.velocity)) {
        if (!std::isfinite(s.target)) s.target = 0;
        snap(s, now);
        return s.target;
    }
    // An infinite target makes the tolerance infinite too, and every distance would then pass as
    // arrived.
    const bool tolerance_ok = std::isfinite(s.tolerance) && s.tolerance >= 0;
    // Speed is tested as well, since a spring may pass its target while still moving fast.
    if (tolerance_ok && std::abs(s.position - s.target) <= s.tolerance &&
        std::abs(s.velocity) <= s.tolerance * w0) {
        snap(s, now);
        return s.target;
    }
    wants_frame = true;
    return s.position;
}

float spring_step(Spring& s, float target, ui::Window& window, bool reduced) {
    bool frame = false;
    const float p = spring_step_at(s, target, window.app().now(), reduced, frame);
    if (frame) window.request_animation_frame();
    return p;
}

// Linear from the progress saved at `start`: at Medium, 0.091 s of 0.182 s adds or takes away 0.5.
float tween_raw_progress(ui::Instant start, float progress, bool forward, Pace pace, ui::Instant now) {
    const float step = seconds_between(start, now) / pace_duration(pace);
    float p = forward ? std::min(progress + step, 1.0f) : std::max(progress - step, 0.0f);
    if (!std::isfinite(p)) p = forward ? 1.0f : 0.0f;
    return p;
}

// Reopening during a close continues from the point reached: closed from 1 for a quarter of the
// duration, it resumes at 0.75.
void open_tween(Tween& t, ui::Instant now) {
    t.progress = t.alive ? tween_raw_progress(t.start, t.progress, t.forward, t.pace, now) : 0;
    t.start = now;
    t.alive = true;
    t.forward = true;
}

void close_tween(Tween& t, ui::Instant now) {
    if (!t.alive || !t.forward) return;
    t.progress = tween_raw_progress(t.start, t.progress, true, t.pace, now);
    t.start = now;
    t.forward = false;
}

std::optional<float> tween_progress_at(Tween& t, ui::Instant now, bool reduced, bool& wants_frame) {
    wants_frame = false;
    const float p = reduced ? (t.forward ? 1.0f : 0.0f) : tween_raw_progress(t.start, t.progress, t.forward, t.pace, now);
    // The end of a close clears `alive`, which makes the next open_tween start from 0.
    if (p <= 0 && !t.forward) {
        t.alive = false;
        return std::nullopt;
    }
    if (!(t.forward && p >= 1)) wants_frame = true;
    if (!t.alive) return std::nullopt;
    return ease(p);
}

std::optional<float> tween_progress(Tween& t, ui::Window& window, bool reduced) {
    bool frame = false;
    auto p = tween_progress_at(t, window.app().now(), reduced, frame);
    if (frame) window.request_animation_frame();
    return p;
}

// The first key starts at 0; a later key goes on from the progress already reached, so after a
// full leg it stays at 1.
void set_tween_key(KeyedTween& t, std::string key, ui::Instant now) {
    t.progress = t.key ? tween_raw_progress(t.start, t.progress, t.forward, t.pace, now) : 0;
    t.start = now;
    t.forward = true;
    t.key = std::move(key);
}

ControlAmounts step_control_state(ControlState& state, float active_target, ui::Window& window, bool reduced) {
    const float hover = spring_step(state.hover, state.hovered ? 1.0f : 0.0f, window, reduced);
    const float active = spring_step(state.active, active_target, window, reduced);
    return {hover, active};
}

bool reduced_motion(ui::App& app) {
    const ReducedMotion* r = app.try_global<ReducedMotion>();
    return r && r->on;
}

void set_reduced_motion(ui::App& app, bool reduced) { app.set_global(ReducedMotion{reduced}); }

// An unknown system setting does not reduce motion: (false, nothing) gives false, (false, false)
// gives true.
bool decide_reduced_motion(bool preference, std::optional<bool> system_animations_enabled) {
    return preference || (system_animations_enabled && !*system_animations_enabled);
}

}  // namespace shell
