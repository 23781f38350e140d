/*
 * Log events become cloth here, and the cloth then answers for its own look. reset_cloth empties
 * LoomWeaving for a new log and belongs before weave_event, which appends at most one pick per
 * event and fires the cues; step_energy fades the energy that token events raise. The remaining
 * functions change no state: they work from a pick's stored hash, slot, counts and unit index.
 */
#include "world/games/loom.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "world/hash.hpp"

namespace world::games {

// Exponential decay does not depend on how the time is cut into frames: from 1, energy needs about
// 6.6 s to fall under 0.01 and snap to 0.
void step_energy(LoomWeaving& w, float dt) {
    w.energy *= std::exp(-0.7f * dt);
    if (!(w.energy >= 0.01f)) w.energy = 0;  // a NaN energy rests too
    constexpr float kTurn = 2 * std::numbers::pi_v<float>;
    w.shuttle_phase = std::fmod(w.shuttle_phase + 2.4f * dt, kTurn);
    if (!std::isfinite(w.shuttle_phase)) w.shuttle_phase = 0;
}

bool reset_cloth(LoomWeaving& w, std::uint64_t tool_count, std::uint64_t revision) {
    const bool drop = tool_count < w.seen_tools || revision < w.seen_revision;
    if (drop) {
        w.picks.clear();
        w.units_woven = 0;
        w.started = false;
    }
    w.seen_revision = revision;
    return drop;
}

std::uint64_t pick_hash(std::string_view tool, std::string_view target) {
    std::uint64_t h = fnv1a64(tool);
    // The extra byte marks where the tool ends, so that "ab" with "c" and "a" with "bc" feed
    // different bytes to the hash; valid UTF-8 never contains 0xFF.
    h ^= 0xFFu;
    h *= 0x100000001B3ull;
    for (unsigned char c : target) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

PickClass pick_class(std::string_view tool, bool flag) {
    if (flag) return PickClass::Flagged;
    constexpr std::string_view kLight[] = {"LS", "Read", "Grep", "Glob", "WebFetch", "NotebookRead"};
    return std::ranges::find(kLight, tool) != std::end(kLight) ? PickClass::Light : PickClass::Plain;
}

float unit_thickness(PickClass cls) {
    switch (cls) {
        case PickClass::Light: return 2.6f;
        case PickClass::Plain: return 3.8f;
        default: return 5.4f;
    }
}

std::uint32_t pick_units(std::uint32_t calls) { return std::clamp<std::uint32_t>(calls, 1, kMaxUnits); }

std::optional<float> target_place(const Mind& log, std::string_view target) {
    auto it = log.place_index.find(std::string(target));
    if (it == log.place_index.end() || it->second >= log.places.size()) return std::nullopt;
    return log.places[it->second].x;
}

float next_start(const LoomWeaving& w) {
    if (w.picks.empty()) return 0;
    const Pick& p = w.picks.back();
    return p.start + p.thickness + kPickGap;
}

namespace {

void add_units(std::uint64_t& total, std::uint64_t n) { total = n > UINT64_MAX - total ? UINT64_MAX : total + n; }

}  // namespace

void weave_event(LoomWeaving& w, const std::optional<LoomEvent>& event, const Mind& log,
                 const std::function<void(std::uint64_t)>& cue) {
    const auto play = [&](std::uint64_t c) {
        if (cue) cue(c);
    };
    const std::uint64_t tool_count = log.tools.size();
    if (event && event->seq != w.last_event_id) {
        const LoomEvent& e = *event;
        w.last_event_id = e.seq;
        if (e.tokens) {
            // 300 thinking tokens add 0.5; one event adds at most 0.7 and the sum stops at 1. This
            // happens even with no tools, when there is no warp to weave a pick on.
            w.energy = std::min(w.energy + std::min(static_cast<float>(e.thinking) / 600.0f, 0.7f), 1.0f);
            if (tool_count > 0) {
                Pick p;
                p.kind = PickKind::Output;
                p.think_tokens = e.thinking;
                p.out_tokens = e.output;
                p.tool_count = tool_count;
                p.unit_index = w.units_woven;
                p.start = next_start(w);
                p.thickness = kTokenThickness;
                w.picks.push_back(p);
                add_units(w.units_woven, 1);
            }
        } else {
            if (e.since <= 1.0f) play(kThrowCue);
            Pick p;
            p.kind = PickKind::Tool;
            p.hash = pick_hash(e.tool, e.target);
            if (auto x = target_place(log, e.target)) p.knot = Knot{*x, e.flag};
            p.cls = pick_class(e.tool, e.flag);
            p.units = pick_units(e.calls);
            p.tool_slot = e.tool_slot;
            // The warp must reach the call's own columns even if the log lists fewer tools: slot 7
            // with 5 tools gives 8. The largest slot stays as it is, since adding 1 would wrap to
            // 0.
            p.tool_count = std::max(e.tool_slot == UINT64_MAX ? UINT64_MAX : e.tool_slot + 1, tool_count);
            p.unit_index = w.units_woven;
            p.start = next_start(w);
            p.thickness = unit_thickness(p.cls) * static_cast<float>(p.units);
            w.picks.push_back(p);
            add_units(w.units_woven, p.units);
        }
    }
    if (event && event->progress >= 0.8f && w.last_event_id != w.cue_event_id) {
        // Marked before the tests below, so an event that fails them is not judged again on a
        // later frame.
        w.cue_event_id = w.last_event_id;
        if (!event->tokens && event->since <= 1.0f) play(kFinishCue);
    }
}

namespace {

// (a + b + c) mod p with each term already below p: no sum can overflow.
std::uint64_t add_mod(std::uint64_t a, std::uint64_t b, std::uint64_t p) { return (a + b) % p; }

}  // namespace

// The tool's own six columns go over 4 in 5, more than any entry of WEAVES. With period 3, over 2,
// offset 1 and shift 1, columns 0, 1, 2 give m = 2, 0, 1: under, over, over.
bool weft_on_top(const Pick& pick, std::uint64_t r, std::uint64_t c) {
    const bool own = c / 6 == pick.tool_slot;
    const Weave& weave = WEAVES[pick.hash % WEAVES.size()];
    const std::uint64_t period = own ? 5 : weave.period, over = own ? 4 : weave.over;
    const std::uint64_t offset = (pick.hash >> 13) % period;
    // The diagonal runs on from one pick to the next; bit 7 turns it the other way.
    std::uint64_t shift = add_mod(pick.unit_index % period, r % period, period);
    // Shift 1 of period 3 becomes 2; shift 0 gives 3, which the second modulo brings back to 0.
    if ((pick.hash & 0x80u) != 0) shift = (period - shift) % period;
    const std::uint64_t m = add_mod(add_mod(offset, shift, period), c % period, period);
    return m < over;
}

// Fewer than 180 tokens give 2 strokes, 600 give 10, and 2880 or more give 48.
std::uint64_t seed_strokes(std::uint64_t out_tokens) { return std::min<std::uint64_t>(std::max<std::uint64_t>(out_tokens / 60, 2), 48); }

std::uint64_t seed_dots(std::uint64_t think_tokens) { return std::min<std::uint64_t>(think_tokens / 80, 24); }

namespace {

float seed_unit(std::uint64_t key) {
    const std::uint64_t m = mix64(key + 0x9E3779B97F4A7C15ull);
    const std::uint64_t z = m ^ (m >> 31);
    return static_cast<float>(z % 10000) / 10000.0f;
}

std::uint64_t seed_of(std::uint64_t unit_index) { return unit_index * 0x2545F4914F6CDD1Dull; }

}  // namespace

float seed_stroke_x(std::uint64_t unit_index, std::uint64_t k, float width) { return seed_unit(k ^ seed_of(unit_index)) * width; }

float seed_dot_x(std::uint64_t unit_index, std::uint64_t k, float width) {
    // Shifting k and mixing in the constant gives dots other keys than strokes; without the
    // constant, dot 0 would share stroke 0's place.
    return seed_unit((k << 32) ^ seed_of(unit_index) ^ 0xDEADull) * width;
}

}  // namespace world::games
