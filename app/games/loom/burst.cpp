/*
 * Turns the caller's random sequence and a LoomLayout into lists of particles in screen pixels.
 * Both burst functions draw their numbers from the caller's generator, so a call moves that state
 * on, and the order and number of draws decide what later bursts look like. Colours come
 * premultiplied from token_colour, and positions rely on the layout of the same frame, already
 * scrolled.
 */
#include "app/games/loom/burst.hpp"

#include <algorithm>
#include <cmath>

#include "app/games/loom/cloth.hpp"
#include "app/games/loom/frame.hpp"
#include "app/shell/motion.hpp"

namespace loom {

namespace wg = world::games;

namespace {

void colour_into(ui::Particle& p, const game_view::MeshColor& c) {
    p.red = c[0];
    p.green = c[1];
    p.blue = c[2];
    p.alpha = c[3];
}

}  // namespace

std::vector<ui::Particle> arrival_burst(wg::GameRng& rng, const LoomLayout& l, std::uint64_t tool_count, bool dark) {
    std::vector<ui::Particle> out;
    out.reserve(54);
    const std::uint64_t newest = tool_count > 0 ? tool_count - 1 : 0;
    const int token = accent_token(newest);
    const float R = l.wheel_radius, mid = l.wheel_mid_angle;
    for (int i = 0; i < 48; ++i) {
        // Separate declarators are evaluated left to right, unlike function arguments, so the
        // draws keep one order. A spark takes nine draws, or ten when f5 passes 0.7 and it gets a
        // halo.
        const float f1 = rng.unit(), f2 = rng.unit(), f3 = rng.unit(), f4 = rng.unit(), f5 = rng.unit(), f6 = rng.unit(), f7 = rng.unit(),
                    f8 = rng.unit(), f9 = rng.unit();
        const float f10 = f5 > 0.7f ? rng.unit() : 0;
        ui::Particle p;
        // Dividing by R turns pixels along the rim into radians: the sparks start within 40 pixels
        // of the middle of the arc, 6 to 16 outside the rim.
        const float a = mid + (f1 - 0.5f) * 80 / R, r = R + 6 + 10 * f2;
        p.x = l.wheel_center.x + r * std::cos(a);
        p.y = l.wheel_center.y + r * std::sin(a);
        const float d = mid + (f3 - 0.5f) * 1.6f, speed = 80 + 220 * f4;
        p.vx = speed * std::cos(d);
        p.vy = speed * std::sin(d);
        p.delay = 0.12f * f6;
        p.life = 0.6f + 0.7f * f7;
        p.trail = 0.08f;
        p.width = 0.8f + 0.6f * f8;
        colour_into(p, token_colour(token, 0.6f + 0.4f * f9));
        p.drag = 2.5f;
        p.halo = f5 > 0.7f ? 4 + 3 * f10 : 0;
        p.reserved0 = dark ? 0.9f : 0.35f;
        out.push_back(p);
    }
    // Saturates instead of wrapping. For a second tool, newest is 1 and column0 is 6, so its first
    // thread is at 45.5 units, the same centre line weave_warp gives it.
    const float column0 = static_cast<float>(newest > UINT64_MAX / 6 ? UINT64_MAX : 6 * newest);
    for (int j = 0; j < 6; ++j) {
        const float fa = rng.unit(), fb = rng.unit();
        ui::Particle p;
        p.x = l.cloth_left + ((column0 + static_cast<float>(j)) * 7 + 3.5f) * l.scale;
        p.y = l.beam_y;
        p.vx = 0;
        p.vy = 260 + 140 * fa;
        p.delay = 0.05f * static_cast<float>(j);
        p.life = 1.0f + 0.6f * fb;
        p.trail = 0.3f;
        p.width = 1.0f;
        colour_into(p, token_colour(token, 0.8f));
        p.drag = 0.6f;
        p.halo = 3.0f;
        p.reserved0 = dark ? 0.8f : 0.3f;
        out.push_back(p);
    }
    return out;
}

std::vector<ui::Particle> shuttle_burst(wg::GameRng& rng, const LoomLayout& l, const wg::Pick& pick, std::size_t pick_count, float since,
                                        float progress, bool dark) {
    const int token = pick.cls == wg::PickClass::Flagged ? 35 : accent_token(pick.tool_slot);
    const std::uint32_t units = std::min(pick.units, wg::kMaxUnits);
    const std::uint32_t count = 6 * units + 14;
    const float left = l.cloth_left, right = l.cloth_left + static_cast<float>(pick.tool_count) * wg::kToolUnits * l.scale;
    const float yc = l.cloth_origin_y + (pick.start + pick.thickness / 2) * l.scale, band = pick.thickness * l.scale;
    // since / progress estimates the whole call, and shuttle_travel crosses in its first 0.8. With
    // since 0.5 and progress 0.1 the pass takes 4 s, so f1 = 0.5 waits 1.5 s.
    const float est = 0.8f * since / std::max(progress, 0.001f);
    const bool odd = pick_count % 2 == 1;
    std::vector<ui::Particle> out;
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const float f1 = rng.unit(), f2 = rng.unit(), f3 = rng.unit(), f4 = rng.unit(), f5 = rng.unit(), f6 = rng.unit(), f7 = rng.unit(),
                    f8 = rng.unit();
        const float f9 = f2 > 0.75f ? rng.unit() : 0;
        ui::Particle p;
        // The same easing as in shuttle_travel, so a spark's place and its delay, both taken from
        // f1, agree with the shuttle.
        const float along = shell::ease(f1) * (right - left);
        p.x = odd ? left + along : right - along;
        p.y = yc + (f3 - 0.5f) * band;
        p.vx = (20 + 70 * f4) * (odd ? -1.0f : 1.0f);
        p.vy = -10 - 40 * f5;
        const float delay = f1 * est - since;
        p.delay = delay > 0 ? delay : 0;  // a NaN estimate shows at once
        p.life = 0.4f + 0.6f * f6;
        p.trail = 0.05f;
        p.width = 0.6f + 0.6f * f7;
        game_view::MeshColor c = token_colour(token, 0.55f + 0.45f * f8);
        if (!dark)
            for (float& v : c) v *= 0.85f;
        colour_into(p, c);
        p.drag = 3.0f;
        p.halo = f2 > 0.75f ? 2.5f + 3 * f9 : 0;
        p.reserved0 = dark ? 0.9f : 0.35f;
        out.push_back(p);
    }
    return out;
}

}  // namespace loom
