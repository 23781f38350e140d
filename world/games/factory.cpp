/*
 * Simulates a factory in which a tool event becomes a parcel that an arm lifts onto a belt, and
 * output tokens make a parcel grow. The caller runs update once a frame; it takes in the event,
 * then moves the arm, the falling parcels and the belt, delivers what has arrived and ages the
 * effects, in that order. Parcels are kept oldest first, and the spacing on the belt and the
 * searches for the newest one depend on it. Times are stamped from the factory's own clock. The
 * geometry functions (belt_layout, belt_point, arm_pose, parcel_position) change no factory state
 * and give the same result for the same arguments.
 */
#include "world/games/factory.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "world/ease.hpp"

namespace world::games {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTau = 2 * kPi;

// Keeps one NaN or infinite bound from spreading through the whole layout.
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

void arm_to_rest(Factory& f) {
    f.arm_tip = {kDropX, kDropY, kTravelZ};
    f.arm_grip = 0.5f;
    f.arm_grip_closed = 0;
    f.arm_carry = 0;
}

// The pointer leads into f.parcels, so use it before a parcel is added or removed. Null means the
// parcel is gone.
Parcel* find_parcel(Factory& f, std::uint64_t id) {
    for (Parcel& p : f.parcels)
        if (p.id == id) return &p;
    return nullptr;
}

// Lets a parcel fall from the height of its underside. The belt position is set at once because
// parcel_position places a falling parcel by it, and a start below the belt top counts as height
// 0.
void drop(Parcel& p, float from_z) {
    p.state = ParcelState::Falling;
    p.fall_height = std::max(from_z - kBeltTop, 0.0f);
    p.fall_speed = 0;
    p.belt_pos = kLandAt;
}

// A float clock of days would step by whole frames or stop (from 2^19 s an ulp is more than a
// 60 Hz frame), so no parcel would arrive or leave: past a few minutes the clock and every time
// stamped from it move back together, which keeps their differences.
constexpr float kRebaseAfter = 256;

void rebase_clock(Factory& f) {
    const float shift = f.clock;
    const auto back = [shift](float at) { return std::max(at - shift, -1e6f); };  // -1e6 stands for "never"
    // With the clock at 256.5, a bump stamped 255.5 becomes -1 and the clock 0: still one second
    // ago.
    for (Parcel& p : f.parcels) {
        p.bump_at = back(p.bump_at);
        p.grown_at = back(p.grown_at);
        // Only an arrived parcel keeps a time in fall_height; for a falling one it is a height and
        // must not be shifted.
        if (p.state == ParcelState::Arrived) p.fall_height = back(p.fall_height);
    }
    f.clock = 0;
}

// next_parcel_id is left to run on, so parcels of the new log never share an id with earlier ones.
void restart(Factory& f) {
    f.parcels.clear();
    f.sparks.clear();
    f.ripples.clear();
    f.glows.clear();
    f.burst_requests.clear();
    f.shake.reset();
    f.arm_parcel.reset();
    f.newest_parcel.reset();
    f.rng.reset();
    f.pending_tokens = 0;
    f.belt_backlog = 0;
    f.belt_speed = 0;
    arm_to_rest(f);
}

// Gives the tokens to the newest parcel that has not arrived. With none, they wait in
// pending_tokens and go into the next parcel made.
void take_output(Factory& f, const FactoryEvent& e) {
    const std::uint64_t n = e.think_tokens + e.out_tokens;
    for (auto it = f.parcels.rbegin(); it != f.parcels.rend(); ++it) {
        Parcel& p = *it;
        if (p.state == ParcelState::Arrived) continue;
        const std::uint64_t old_tier = p.tier;
        p.tokens += n;
        p.tier = size_tier(p.tokens);
        if (!f.reduced_motion) {
            // Growth starts from the old tier's size, so that has to be read before the tier
            // changes. A change of tier gets the stronger kick.
            p.grown_from = size_factor(old_tier);
            p.grown_at = f.clock;
            p.grow_kick = p.tier > old_tier ? 0.08f : 0.032f;
        }
        f.newest_parcel = p.id;
        return;
    }
    f.pending_tokens += n;
}

// Makes a parcel from a tool event and sends the arm for it. In reduced motion the parcel goes
// straight onto the belt and the arm is not involved.
void new_parcel(Factory& f, const FactoryEvent& e) {
    Parcel p;
    p.tokens = f.pending_tokens;
    f.pending_tokens = 0;
    p.tier = size_tier(p.tokens);
    p.shape = parcel_shape(e.tool, e.target);
    p.id = f.next_parcel_id++;
    const float k = size_factor(p.tier);
    const ParcelSize size = parcel_size(p.tier, p.shape);
    // The parcel ahead must end up at least half of both widths and a gap further on.
    float deficit = 0;
    for (auto it = f.parcels.rbegin(); it != f.parcels.rend(); ++it) {
        if (it->state != ParcelState::OnBelt) continue;
        const float w_ahead = parcel_size(it->tier, it->shape).w;
        // The backlog counts as distance already covered, since the belt will still move by it.
        // Widths 0.6 and 0.4 need 0.68; a parcel 0.3 past the landing point with a backlog of 0.1
        // leaves a deficit of 0.28.
        deficit = std::max(0.0f, (w_ahead / 2 + size.w / 2 + 0.18f) - (it->belt_pos + f.belt_backlog - kLandAt));
        break;
    }
    p.belt_pos = kLandAt;
    if (f.reduced_motion) {
        p.state = ParcelState::OnBelt;
        p.pos_x = p.pos_y = 0;
        p.z = 0;
        for (Parcel& q : f.parcels)
            if (q.state == ParcelState::OnBelt) q.belt_pos += deficit;
    } else {
        // Not applied at once: step_belt works the backlog off smoothly, while the reduced-motion
        // branch jumps the parcels ahead.
        f.belt_backlog += deficit;
        p.state = ParcelState::Waiting;
        p.pos_x = f.pick_x;
        p.pos_y = f.pick_y;
        // The pick height rises with the queue, from 0.14 to at most 0.54 at eight waiting; a
        // queue of 3 gives 0.29.
        f.pick_z = 0.14f + 0.05f * static_cast<float>(std::min<std::uint64_t>(e.queue_len, 8));
        p.z = f.pick_z;
        // Starting from wherever the tip is now keeps the arm from jumping when a call interrupts
        // the previous one.
        f.arm_from = f.arm_tip;
        f.arm_event = e.event_id;
        f.arm_parcel_h = size.h;
        f.arm_parcel_d = size.d;
        f.arm_progress = 0;
        f.arm_parcel = p.id;
    }
    p.tool = e.tool;
    p.target = e.target;
    p.agent_label = e.agent_label;
    p.agent_slot = e.agent_slot;
    p.calls = e.calls;
    p.retargets = e.retargets;
    p.flag = e.flag;
    p.tool_kind = e.tool_kind;
    // A time far in the past, so settled() does not take a new parcel for one that is bumping or
    // growing.
    p.bump_at = -1e6f;
    p.bump = 0;
    p.grown_from = k;
    p.grown_at = -1e6f;
    p.grow_kick = 0;
    p.grabbed = false;
    f.newest_parcel = p.id;
    // Appending keeps the oldest-first order. p is moved from here, so its id is read before.
    f.parcels.push_back(std::move(p));
}

// Poses the arm for the call's progress and brings the held parcel along. The thresholds 0.32 and
// 0.9 match arm_pose's start of the lift and of the release, so change them together.
void step_arm(Factory& f, const FactoryEvent& e) {
    const float p = e.progress;
    f.arm_progress = p;
    const float h = f.arm_parcel_h;
    const ArmPose pose = arm_pose(f.arm_from, p, h, f.arm_parcel_d, f.pick_z);
    f.arm_tip = pose.tip;
    f.arm_grip = pose.grip;
    f.arm_grip_closed = pose.grip_closed;
    f.arm_carry = pose.carry;
    // The pose is set before this test, so the arm still finishes its return after letting go of
    // the parcel.
    if (!f.arm_parcel) return;
    Parcel* parcel = find_parcel(f, *f.arm_parcel);
    if (!parcel) {
        f.arm_parcel.reset();
        return;
    }
    if (p >= 0.9f) {
        // At exactly 0.9 the underside is 0.04 above the belt. A frame that skips past 0.9 finds
        // the tip higher and the fall is longer, but the parcel still gets dropped.
        drop(*parcel, pose.tip.z - h);
        f.arm_parcel.reset();
    } else if (p >= 0.32f) {
        parcel->state = ParcelState::Carried;
        parcel->pos_x = pose.tip.x;
        parcel->pos_y = pose.tip.y;
        parcel->z = pose.tip.z - h;
    } else if (p >= 0.16f && !parcel->grabbed) {
        // The flag makes the squeeze happen once, although progress stays in this range for
        // several frames.
        parcel->grabbed = true;
        parcel->bump_at = f.clock;
        parcel->bump = -0.5f;
    }
}

// Moves falling parcels under gravity 30 and reports whether any landed. A drop of 0.04 hits at
// about 1.55, which is 0.16 of the reference speed and is raised to the least bump, 0.3.
bool step_falling(Factory& f, float dt) {
    bool landed = false;
    for (Parcel& p : f.parcels) {
        if (p.state != ParcelState::Falling) continue;
        p.fall_speed -= 30 * dt;
        const float next = p.fall_height + dt * p.fall_speed;
        if (next > 0) {
            p.fall_height = next;
            continue;
        }
        // 9.797959 is the impact speed of a fall from 1.6 under gravity 30.
        p.bump = std::min(std::max(std::abs(p.fall_speed) / 9.797959f, 0.3f), 1.0f);
        p.bump_at = f.clock;
        p.state = ParcelState::OnBelt;
        landed = true;
    }
    return landed;
}

void step_belt(Factory& f, float dt, const FactoryEvent& e) {
    // Before a layout is set, a length of 60 stands in, so parcels can still move and arrive;
    // deliver keeps them until there is a layout.
    const float length = f.belt ? f.belt->total_length : 60.0f;
    const bool unsettled = std::ranges::any_of(f.parcels, [](const Parcel& p) { return p.state != ParcelState::OnBelt; });
    f.belt_running = !f.reduced_motion && (e.pulse > 0 || e.queue_len > 0 || unsettled || f.belt_backlog > 0);
    float target = 0;
    if (f.belt_running)
        target = (1 + 0.12f * static_cast<float>(std::min<std::uint64_t>(e.queue_len, 24))) * (length / 30) *
                 std::max(static_cast<float>(f.parcels.size()) / 54, 1.0f);
    // The belt speeds up and slows down with a time constant of 0.35 s. On 60 units of belt the
    // base target is 2 per second; a queue of 5 makes it 3.2.
    f.belt_speed += (target - f.belt_speed) * (1 - std::exp(-dt / 0.35f));
    // Snapping the tail to zero lets the animation end, because update counts any speed above 0 as
    // motion.
    if (!f.belt_running && f.belt_speed < 0.01f) f.belt_speed = 0;
    f.belt_phase = std::fmod(f.belt_phase + f.belt_speed * dt, 0.34f);
    // Written as a negated test so that a NaN phase is reset as well as a negative one.
    if (!(f.belt_phase >= 0)) f.belt_phase = 0;
    // The backlog drains at no more than 6 units per second, on top of the belt's own speed.
    const float take = std::min(f.belt_backlog, 6 * dt);
    f.belt_backlog -= take;
    const float advance = take + f.belt_speed * dt;
    // Oldest first: each parcel on the belt moves up to the one ahead of it.
    const Parcel* ahead = nullptr;
    for (Parcel& p : f.parcels) {
        // Arrived parcels no longer move, but the next one still queues up behind them until they
        // are delivered.
        if (p.state == ParcelState::Arrived) {
            ahead = &p;
            continue;
        }
        if (p.state != ParcelState::OnBelt) continue;
        p.belt_pos += advance;
        if (ahead) {
            // The same 0.18 gap as in new_parcel. The minimum can also move a parcel back, for
            // instance when it has grown and needs more room.
            const float gap = parcel_size(ahead->tier, ahead->shape).w / 2 + parcel_size(p.tier, p.shape).w / 2 + 0.18f;
            p.belt_pos = std::min(p.belt_pos, ahead->belt_pos - gap);
        }
        ahead = &p;
    }
    // Arrival at the end, and the oldest pushed out while more than 72 are under way.
    const std::size_t under_way = static_cast<std::size_t>(
        std::ranges::count_if(f.parcels, [](const Parcel& p) { return p.state != ParcelState::Arrived; }));
    // With 75 under way, three must go. The loop runs oldest first, so those nearest the end leave
    // early; parcels not yet on the belt are counted but not removed.
    std::size_t excess = under_way > kMaxUnderWay ? under_way - kMaxUnderWay : 0;
    for (Parcel& p : f.parcels) {
        if (p.state != ParcelState::OnBelt) continue;
        if (p.belt_pos >= length) {
            p.belt_pos = length;
        } else if (excess == 0) {
            continue;
        }
        p.state = ParcelState::Arrived;
        p.fall_height = f.clock;  // the arrival time shares the slot
        if (excess > 0) --excess;
    }
}

// Takes out the parcels that have rested 0.14 s at the end, or at once in reduced motion, and
// leaves their effects behind. The others are shifted down in place, which keeps their order.
std::uint32_t deliver(Factory& f) {
    if (!f.belt) return 0;
    const BeltLayout& belt = *f.belt;
    std::uint32_t delivered = 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < f.parcels.size(); ++i) {
        Parcel& p = f.parcels[i];
        const bool due = p.state == ParcelState::Arrived && (f.reduced_motion || f.clock - p.arrived_at() >= 0.14f);
        if (!due) {
            // The index test avoids moving a parcel onto itself, which could empty its strings.
            if (kept != i) f.parcels[kept] = std::move(p);
            ++kept;
            continue;
        }
        const ParcelSize size = parcel_size(p.tier, p.shape);
        const Vec3 at = parcel_position(p, belt);
        const float zc = at.z + size.h / 2;
        if (!f.reduced_motion) {
            // From 6 sparks at tier 0 to 16 at tier 5.
            const std::uint64_t n = 6 + 2 * p.tier;
            for (std::uint64_t k = 0; k < n; ++k) {
                Spark s;
                const float a = f.rng.unit() * kTau;
                const float speed = 1.5f + 2 * f.rng.unit();
                s.vz = 3 + 3 * f.rng.unit();
                const float spin = 6 + 8 * f.rng.unit();
                s.spin = f.rng.unit() > 0.5f ? spin : -spin;
                s.angle = f.rng.unit() * kTau;
                s.size = 0.12f + 0.1f * f.rng.unit();
                s.kind = k % 3;
                // Spark heights count from the belt top, which lets age_effects test for landing
                // at 0; ripples and glows store scene heights.
                s.x = at.x, s.y = at.y, s.z = zc - kBeltTop;
                s.vx = std::cos(a) * speed, s.vy = std::sin(a) * speed;
                f.sparks.push_back(s);
            }
            f.ripples.push_back({at.x, at.y, kBeltTop, 0});
            f.glows.push_back({p.tier, at.x, at.y, zc, std::max(size.w, size.d), 0});
            if (p.tier > 2) f.shake = Shake{0, p.tier};
        }
        f.burst_requests.push_back({p.tier, at.x, at.y, zc, size.w, size.d, size.h, f.reduced_motion});
        ++delivered;
    }
    // What remains past kept is delivered or moved-from.
    f.parcels.erase(f.parcels.begin() + static_cast<std::ptrdiff_t>(kept), f.parcels.end());
    return delivered;
}

void age_effects(Factory& f, float dt) {
    for (Spark& s : f.sparks) {
        s.age += dt;
        s.vz -= 22 * dt;
        s.x += s.vx * dt;
        s.y += s.vy * dt;
        s.z += dt * s.vz;
        s.angle += s.spin * dt;
        // A spark bounces once, keeping half its sideways speed and 30% of its vertical speed: -5
        // becomes 1.5.
        if (!s.landed && s.z <= 0) {
            s.landed = true;
            s.z = 0;
            s.vx /= 2;
            s.vy /= 2;
            s.vz = -0.3f * s.vz;
        }
    }
    std::erase_if(f.sparks, [](const Spark& s) { return s.age >= 0.7f; });
    for (Ripple& r : f.ripples) r.age += dt;
    std::erase_if(f.ripples, [](const Ripple& r) { return r.age >= 0.35f; });
    for (Glow& g : f.glows) g.age += dt;
    std::erase_if(f.glows, [](const Glow& g) { return g.age >= 0.22f; });
    if (f.shake) {
        f.shake->elapsed += dt;
        if (f.shake->elapsed >= 0.3f) f.shake.reset();
    }
}

bool settled(const Factory& f, const Parcel& p) {
    return p.state == ParcelState::OnBelt && f.clock - p.bump_at >= 0.44f && f.clock - p.grown_at >= 0.55f;
}

}  // namespace

// Each tier needs 2.6 times the tokens of the one before, starting at 120. For 400 tokens,
// ln(3.33) / 0.9555 is 1.26, so the tier is 2; tier 5 is the highest.
std::uint64_t size_tier(std::uint64_t tokens) {
    if (tokens < 120) return 0;
    const float steps = std::floor(std::log(static_cast<float>(tokens) / 120.0f) / 0.9555114f);  // ln 2.6
    return static_cast<std::uint64_t>(std::min(1.0f + steps, 5.0f));
}

float size_factor(std::uint64_t tier) { return 0.38f + 0.085f * static_cast<float>(tier); }

// A 32-bit FNV-1a hash over both names, so the same tool and target give the same shape on every
// run. The bytes are read as unsigned, since a signed char would change the hash between
// platforms.
std::uint64_t parcel_shape(std::string_view tool, std::string_view target) {
    std::uint32_t h = 0x811c9dc5u;
    for (std::string_view part : {tool, target})
        for (unsigned char c : part) {
            h ^= c;
            h *= 0x1000193u;
        }
    return h % 3;
}

// Width and depth are capped so that big parcels still fit the belt; the height is not.
ParcelSize parcel_size(std::uint64_t tier, std::uint64_t shape) {
    const float k = size_factor(tier);
    const ShapeRow& row = kShapes[shape % 3];
    return {std::min(row.width * k, 0.95f), std::min(row.depth * k, 0.82f), row.height * k};
}

// Computes the pose from progress alone, so skipped frames do no harm. The phases are: to the pick
// point until 0.22, down and grip until 0.32, up until 0.42, swing until 0.74, down until 0.86,
// hold until 0.9, then release and rise.
ArmPose arm_pose(Vec3 from, float p, float h, float d, float pick_z) {
    const float open = 0.16f + d;
    const float top = pick_z + h;
    const float drop_z = kBeltTop + h + 0.04f;
    ArmPose out;
    out.grip = d;
    out.grip_closed = 1;
    out.carry = 1;
    if (p < 0.22f) {
        const float t = ease(std::clamp(p / 0.22f, 0.0f, 1.0f));
        out.tip = {from.x + (kPickX - from.x) * t, from.y + (kPickY - from.y) * t, from.z + (kTravelZ - from.z) * t};
        out.grip = open;
        out.grip_closed = 0;
        out.carry = 0;
    } else if (p < 0.32f) {
        const float u = (p - 0.22f) / (0.32f - 0.22f);
        // The grip closes in the last 40% of the descent: at p = 0.29, u is 0.7 and the grip is
        // eased at 0.25.
        const float g = ease(std::clamp((u - 0.6f) / 0.4f, 0.0f, 1.0f));
        out.tip = {kPickX, kPickY, kTravelZ + (top - kTravelZ) * ease(u)};
        out.grip = open + (d - open) * g;
        out.grip_closed = g;
        out.carry = 0;
    } else if (p < 0.42f) {
        const float u = (p - 0.32f) / (0.42f - 0.32f);
        out.tip = {kPickX, kPickY, top + (kTravelZ - top) * ease(u)};
        out.carry = u;
    } else if (p < 0.74f) {
        const float s = ease(std::clamp((p - 0.42f) / (0.74f - 0.42f), 0.0f, 1.0f));
        const float ax = kPickX - kPivotX, ay = kPickY - kPivotY;
        const float r0 = std::hypot(ax, ay);
        const float a0 = std::atan2(ay, ax);
        const float r1 = 1.65f;
        // Wraps the turn to half a circle either way, so the arm takes the short way round: from
        // -170 degrees to 90 it turns by -100 rather than 260. fmod keeps the sign of its
        // dividend, hence the correction below.
        float turn = std::fmod(kPi / 2 - a0 + kPi, kTau);
        if (turn < 0) turn += kTau;
        turn -= kPi;
        const float r = r0 + (r1 - r0) * s;
        const float a = a0 + turn * s;
        // The swing ends 1.65 from the pivot, straight along y. The drop point has to be that same
        // spot, or the tip would jump when the next phase starts.
        out.tip = {kPivotX + r * std::cos(a), kPivotY + r * std::sin(a), kTravelZ};
    } else if (p < 0.86f) {
        out.tip = {kDropX, kDropY, kTravelZ + (drop_z - kTravelZ) * ease(std::clamp((p - 0.74f) / (0.86f - 0.74f), 0.0f, 1.0f))};
    } else if (p < 0.9f) {
        out.tip = {kDropX, kDropY, drop_z};
    } else {
        const float u = std::clamp((p - 0.9f) / (1 - 0.9f), 0.0f, 1.0f);
        // The grip opens three times as fast as the arm rises and is fully open after a third of
        // the way.
        const float q = ease(std::min(3 * u, 1.0f));
        out.tip = {kDropX, kDropY, drop_z + (kTravelZ - drop_z) * ease(u)};
        out.grip = d + (open - d) * q;
        out.grip_closed = 1 - q;
    }
    return out;
}

FactoryStep update(Factory& f, float dt, const FactoryEvent& e) {
    FactoryStep out;
    // 1, 2. The clock, and a new log starts the game again.
    if (f.clock >= kRebaseAfter) rebase_clock(f);
    // Added after any rebase, so times stamped in this frame use the same clock as those moved
    // back. A revision lower than the last one seen marks a new log.
    f.clock += dt;
    if (e.revision < f.seen_revision) restart(f);
    f.seen_revision = e.revision;
    // 3, 4. A new event: the arm lets go of what it holds, then tokens or a new parcel.
    bool run_arm = e.kind != FactoryEventKind::None;
    // Each event is taken in once; later frames with the same id just move the arm on.
    if (run_arm && e.event_id != f.seen_event) {
        f.seen_event = e.event_id;
        if (f.arm_parcel) {
            // Done before new_parcel, which puts its own parcel in arm_parcel. The old parcel
            // falls from its current height, even if the arm had not lifted it yet.
            if (Parcel* p = find_parcel(f, *f.arm_parcel)) drop(*p, p->z);
            f.arm_parcel.reset();
            // A tool event needs no rest pose, as new_parcel starts the arm from its present tip.
            if (e.kind == FactoryEventKind::Output) arm_to_rest(f);
        }
        if (e.kind == FactoryEventKind::Output) take_output(f, e);
        else new_parcel(f, e);
    }
    // 5. The arm follows the running call.
    if (run_arm && !f.reduced_motion && f.arm_event == e.event_id) step_arm(f, e);
    // 6. Falling parcels land with one cue a frame, only for a recent event.
    out.landed = step_falling(f, dt) && e.seconds <= 1;
    // 7, 8. The belt, then deliveries at its end.
    step_belt(f, dt, e);
    out.delivered = deliver(f);
    // 9, 10. Effects and shake age.
    age_effects(f, dt);
    // 11.
    if (!f.reduced_motion) {
        // Lets the arm's empty return after the drop still count as animation. In reduced motion
        // animating stays false.
        const bool arm_working = e.kind == FactoryEventKind::Tool && f.arm_event == e.event_id && e.progress < 1;
        out.animating = !f.sparks.empty() || !f.ripples.empty() || !f.glows.empty() || f.shake || f.belt_speed > 0 || f.belt_running ||
                        arm_working || std::ranges::any_of(f.parcels, [&](const Parcel& p) { return !settled(f, p); });
    }
    return out;
}

// Seven rows give 6 * 1.75 + 0.8 = 11.3. rows must be at least 1, because 0 - 1 wraps in unsigned
// arithmetic.
float row_spread(std::uint64_t rows) { return static_cast<float>(rows - 1) * 1.75f + 0.8f; }

// Fits the belt into the area left beside the panel and between the insets: it chooses the number
// and length of rows, lays out the segments, then scales and centres the scene.
BeltLayout belt_layout(const SceneBounds& b) {
    BeltLayout out;
    const float w0 = finite_or_zero((1 - b.panel_share) * b.w);
    const float h0 = finite_or_zero(std::max(b.h - b.inset_top - b.inset_bottom, 0.0f));
    // A margin of 28 on each side. The floor of 1 keeps the scale positive in a tiny window; roomy
    // tests the sizes without that floor.
    const float w = std::max(w0 - 56, 1.0f), h = std::max(h0 - 56, 1.0f);
    out.area_x = finite_or_zero(b.x) + 28;
    out.area_y = finite_or_zero(b.y) + finite_or_zero(b.inset_top) + 28;
    out.area_w = w;
    out.area_h = h;
    out.roomy = w0 - 56 >= 200 && h0 - 56 >= 140;
    // Rows and row length from a trial unit.
    const float u = std::min(std::max(0.085f * h, 30.0f), 60.0f);
    // The longest row the width allows at the trial unit, and next the longest the height allows,
    // both before subtracting the spread of the rows. They are the scale formulas below solved for
    // the row length.
    const float a = w / (kIsoAcross * u) - 6.8f;
    const float bb = (h / u - 2.2516778f) / kIsoDepth - 6.8f;
    auto length_for = [&](std::uint64_t rows) {
        const float d = row_spread(rows);
        // Rounds down to half units, 10.7 to 10.5, so that small changes in window size do not
        // alter the row length.
        return std::floor(2 * std::min(a - d, bb - d)) / 2;
    };
    float f = 0;
    // Tries the most rows first. As lengths come in halves, seven rows need at least 9.5 and five
    // at least 6.5; three rows are the fallback, at least 5 long.
    if (const float f7 = length_for(7); f7 >= 9.449999f) {
        out.rows = 7, f = f7;
    } else if (const float f5 = length_for(5); f5 >= 6.2999997f) {
        out.rows = 5, f = f5;
    } else {
        out.rows = 3, f = std::max(length_for(3), 5.0f);
    }
    out.row_length = f;
    // The serpentine: rows joined by half turns, alternately at the right and the left end.
    float dist = 0;
    for (std::uint64_t j = 0; j < out.rows; ++j) {
        const float y = 1.75f * static_cast<float>(j);
        BeltSegment line;
        line.kind = 0;
        if (j % 2 == 0) {
            // The first row starts 1.1 early for the landing area and the last runs 0.7 further.
            // The row count is odd in each case, so the last row runs to the right.
            line.x0 = j == 0 ? -1.1f : 0.0f;
            line.x1 = j + 1 == out.rows ? f + 0.7f : f;
        } else {
            line.x0 = f;
            line.x1 = 0;
        }
        line.y0 = line.y1 = y;
        line.start_distance = dist;
        dist += std::hypot(line.x1 - line.x0, line.y1 - line.y0);
        out.segments.push_back(line);
        if (j + 1 == out.rows) break;
        BeltSegment arc;
        arc.kind = 1;
        // Half the row pitch of 1.75, so the arc ends exactly on the next row.
        arc.radius = 0.875f;
        arc.cy = y + 0.875f;
        if (j % 2 == 0) {
            arc.cx = f, arc.start_angle = -kPi / 2, arc.end_angle = kPi / 2;
        } else {
            // Runs from 270 degrees down to 90, bulging to the left; belt_point takes the
            // direction of travel from the order of the two angles.
            arc.cx = 0, arc.start_angle = 3 * kPi / 2, arc.end_angle = kPi / 2;
        }
        arc.start_distance = dist;
        dist += std::abs(arc.end_angle - arc.start_angle) * arc.radius;
        out.segments.push_back(arc);
    }
    out.total_length = dist;
    // Scale and origin: the scene in the middle of the area.
    const float d = row_spread(out.rows);
    // The tighter of width and height decides, up to 72 per unit. The constants have to agree with
    // those in the row length above.
    out.scale = std::min({w / ((f + d + 6.8f) * kIsoAcross), h / ((f + 1.6f + d) * kIsoDepth + 4.090155f), 72.0f});
    out.origin_x = out.area_x + w / 2 - 0.35355339f * out.scale * (f + 1.0f - d);
    out.origin_y = out.area_y + h / 2 - 0.5f * out.scale * ((f + 1.6f + d) * kIsoDepth - 4.090155f);
    return out;
}

// Turns a distance along the belt into a point and a unit direction of travel. Distances outside
// the belt are held at its ends, and a layout without segments gives a default point.
BeltPoint belt_point(const BeltLayout& belt, float s) {
    if (belt.segments.empty()) return {};
    if (!(s >= 0)) s = 0;  // NaN too
    s = std::min(s, belt.total_length);
    const BeltSegment* seg = &belt.segments.front();
    // Segments are stored by rising start distance, so the last one starting at or before s
    // contains it; at a joint the later segment is used.
    for (const BeltSegment& g : belt.segments)
        if (g.start_distance <= s) seg = &g;
    const float along = s - seg->start_distance;
    if (seg->kind == 1) {
        // On an arc run backwards, both the angle and the tangent change sign.
        const float sign = seg->end_angle - seg->start_angle < 0 ? -1.0f : 1.0f;
        const float a = seg->start_angle + sign * along / seg->radius;
        return {seg->cx + seg->radius * std::cos(a), seg->cy + seg->radius * std::sin(a), sign * -std::sin(a), sign * std::cos(a)};
    }
    const float ux = seg->x1 - seg->x0, uy = seg->y1 - seg->y0;
    const float len = std::max(std::hypot(ux, uy), 1e-6f);
    const float dx = ux / len, dy = uy / len;
    return {seg->x0 + along * dx, seg->y0 + along * dy, dx, dy};
}

// Waiting and carried parcels use the position the arm gave them; the rest are placed by their
// distance along the belt.
Vec3 parcel_position(const Parcel& p, const BeltLayout& belt) {
    if (p.state == ParcelState::Waiting || p.state == ParcelState::Carried) return {p.pos_x, p.pos_y, p.z};
    const BeltPoint at = belt_point(belt, p.belt_pos);
    float off = 0;
    if (p.agent_slot != 0) {
        const float d = parcel_size(p.tier, p.shape).d;
        // Parcels with a non-zero slot sit off the centre line, odd and even on opposite sides. A
        // depth of 0.5 would allow 0.22 and is capped at 0.14; a depth of 0.82 leaves 0.06.
        off = std::clamp(0.5f - d / 2 - 0.03f, 0.0f, 0.14f);
        if (p.agent_slot % 2 == 0) off = -off;
    }
    const float z = p.state == ParcelState::Falling ? p.fall_height + kBeltTop : kBeltTop;
    return {at.x - at.dy * off, at.y + at.dx * off, z};
}

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. Converting NaN or an
// out-of-range float to an integer is undefined, so those are answered first; the float
// 2147483647.0f is really 2^31, hence the >=.
std::int32_t key_of(float v) {
    if (std::isnan(v)) return 0;
    const float r = std::round(v);
    if (r >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (r <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(r);
}

}  // namespace world::games
