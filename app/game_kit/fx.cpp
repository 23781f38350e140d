#include "app/game_kit/fx.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/game_kit/frame.hpp"

#include "app/shell/motion.hpp"
#include "ui/window/window.hpp"

namespace game_view {

void push_fx(EffectList& effects, std::uint8_t mode, std::shared_ptr<const ui::ParticleBatch> burst, ui::Instant now) {
    if (effects.size() >= kMaxEffects) effects.erase(effects.begin(), effects.begin() + static_cast<std::ptrdiff_t>(effects.size() - kMaxEffects + 1));
    effects.push_back(GameFx{now, std::move(burst), mode});
}

float fx_elapsed(const GameFx& fx, ui::Instant now) {
    if (now <= fx.start) return 0;
    const auto ns = (now - fx.start).count();
    return static_cast<float>(static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9);
}

void paint_effects(const EffectList& effects, std::uint8_t mode, ui::PaintContext& paint, ui::Instant now, bool light_theme,
                   ui::Transform2D transform) {
    for (const GameFx& fx : effects)
        if (fx.mode == mode && fx.burst) paint.particles(fx.burst, transform, fx_elapsed(fx, now), 1.0f, light_theme);
}

bool expire_effects(EffectList& effects, ui::Instant now) {
    std::erase_if(effects, [&](const GameFx& fx) { return !fx.burst || fx.burst->lifetime() < fx_elapsed(fx, now); });
    return !effects.empty();
}

float follow_angle_at(AngleSpring& s, float target, float detent, ui::Instant now, bool reduced, bool& wants_frame) {
    wants_frame = false;
    constexpr float kTurn = 2 * std::numbers::pi_v<float>;
    // A target that is no number would turn the velocity into NaN for good: the needle stays.
    if (!std::isfinite(target)) return s.shown;
    if (!s.last) {
        s.last = now;
        s.shown = target;
        s.velocity = 0;
        s.target = target;
        return target;
    }
    const ui::Instant previous = *s.last;
    // A needle at rest since its last call starts moving from now, not from then.
    const bool resting = s.velocity == 0 && s.shown == s.target;
    s.last = now;
    float g = std::fmod(target - s.target, kTurn);
    if (g < 0) g += kTurn;
    if (g > std::numbers::pi_v<float>) g -= kTurn;
    s.target += g;
    // Lap after lap the unwrapped angles grow until a float step is coarser than a sub-step's
    // move near rest, and the needle would stall short of its target for good: both move back
    // by whole turns, which draws the same.
    if (std::abs(s.target) > 2 * kTurn) {
        const float shift = std::round(s.target / kTurn) * kTurn;
        s.target -= shift;
        s.shown -= shift;
    }
    if (reduced) {
        s.shown = s.target;
        s.velocity = 0;
        return s.target;
    }
    double dt = now > previous ? static_cast<double>((now - previous).count()) / 1e9 : 0.0;
    // A slow frame's whole time, in the same small sub-steps, so the needle keeps real time; after
    // a rest a tenth of a second, so it never jumps.
    dt = std::min(dt, resting ? 0.1 : kMostFrameTime);
    if (dt > 0) {
        const float period = std::max(std::abs(detent), 0.001f);
        const float kd = period / kTurn * 20.866318f;
        double remaining = dt;
        while (remaining > 0) {
            const double h = std::min(remaining, 1.0 / 240.0);
            const float x = s.shown - s.target;
            float a = -94.8469f * x - 12.0762825f * s.velocity + kd * std::sin(-kTurn * x / period);
            a = std::clamp(a, -42.0f, 42.0f);
            s.velocity = std::clamp(s.velocity + a * static_cast<float>(h), -7.5f, 7.5f);
            s.shown += s.velocity * static_cast<float>(h);
            remaining -= h;
        }
    }
    if (std::abs(s.target - s.shown) < 0.0004f && std::abs(s.velocity) < 0.008f) {
        s.shown = s.target;
        s.velocity = 0;
        return s.target;
    }
    wants_frame = true;
    return s.shown;
}

void rein_angle(AngleSpring& s) {
    constexpr float kTurn = 2 * std::numbers::pi_v<float>;
    const float gap = s.target - s.shown;
    if (std::isfinite(gap) && std::abs(gap) > kTurn) s.shown += std::trunc(gap / kTurn) * kTurn;
}

float follow_angle(AngleSpring& spring, float target, float detent, ui::Window& window, ui::App& app) {
    bool wants_frame = false;
    const float shown = follow_angle_at(spring, target, detent, app.now(), shell::reduced_motion(app), wants_frame);
    if (wants_frame) window.request_animation_frame();
    return shown;
}

}  // namespace game_view
