/*
 * Scores the log as a rhythm game, with rhythm_update stepping the state once per frame. It adds
 * lane notes for new tools, drops old ones, takes in at most one new event, then trims the BPM
 * window, fades the meters and moves the beat. Nanoseconds measure ages held in the rules,
 * milliseconds compare with the log's own times. The other functions only read, and rhythm_bpm
 * relies on the window as the last update left it.
 */
#include "world/games/rhythm.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace world::games {
namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
constexpr std::uint64_t kPerfectMs = 800;
constexpr std::uint64_t kGreatMs = 2500;

// Seconds from `then` to `now`, 0 when the clock reads earlier.
double age(std::uint64_t now, std::uint64_t then) {
    return now > then ? static_cast<double>(now - then) / static_cast<double>(kNsPerSecond) : 0.0;
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint32_t inc_saturating(std::uint32_t a) { return a == std::numeric_limits<std::uint32_t>::max() ? a : a + 1; }

template <class Int>
Int saturate(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
    if (v <= lo) return std::numeric_limits<Int>::min();
    // For 64 bits the maximum rounds up to 2^64 as a double, one past the range, so the test must
    // include equality: casting that value would be undefined.
    if (v >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

Grade grade_call(const Mind& log, std::string_view tool, std::string_view target, std::uint64_t now_ms) {
    // A clock that reads before 1970 cannot tell how late the call is.
    if (now_ms == 0) return Grade::Perfect;
    // Newest first, so a repeated call is graded by its latest entry. Up to 800 ms is Perfect, up
    // to 2500 ms Great, 2501 ms Good; a call with no entry falls through to Perfect.
    for (auto it = log.events.rbegin(); it != log.events.rend(); ++it) {
        if (it->tool != tool || it->label != target) continue;
        const std::uint64_t elapsed = now_ms > it->at ? now_ms - it->at : 0;
        if (elapsed <= kPerfectMs) return Grade::Perfect;
        if (elapsed <= kGreatMs) return Grade::Great;
        return Grade::Good;
    }
    return Grade::Perfect;
}

}  // namespace

std::uint64_t saturate_u64(double v) { return saturate<std::uint64_t>(v); }
std::uint32_t saturate_u32(double v) { return saturate<std::uint32_t>(v); }
std::int32_t saturate_i32(double v) { return saturate<std::int32_t>(v); }

const Judgement& judgement_of(Grade grade) {
    static constexpr Judgement kTable[] = {
        {"PERFECT", 37, true, 7},
        {"GREAT", 4, false, 0x107},
        {"GOOD", 13, false, 0x207},
    };
    return kTable[static_cast<std::size_t>(grade) % 3];
}

bool rhythm_update(RhythmRules& r, float dt, const Mind& log, const RhythmInput& in, std::uint64_t now_ns, std::uint64_t now_ms,
                   const RhythmCueSink& cue) {
    const auto send = [&](std::uint32_t c) {
        if (cue) cue(c);
    };
    const std::uint64_t tools = log.tools.size();
    // 1. Lanes; the first look only notes where the log stands, so an old agent replays nothing.
    if (!r.started) {
        r.started = true;
        r.token_total = in.out_total;
        // Marks the event now playing as seen, so step 3 does not grade it in this same call.
        r.seen_event = in.kind == RhythmInput::Kind::None ? 0 : in.seq;
        r.seen_tools = tools;
    } else if (tools > r.seen_tools) {
        for (std::uint64_t i = r.seen_tools; i < tools; ++i) {
            r.notes.push_back({i, now_ns});
            r.fresh_slots.push_back(i);
        }
        r.seen_tools = tools;
    }
    // 2. Notes live 2.4 s.
    std::erase_if(r.notes, [&](const LaneNote& n) { return age(now_ns, n.born) >= kRhythmNoteLife; });
    // 3. A new event.
    if (in.kind != RhythmInput::Kind::None && in.seq != r.seen_event) {
        r.seen_event = in.seq;
        r.hit_times.push_back(now_ns);
        if (in.kind == RhythmInput::Kind::Output) {
            r.token_total = add_saturating(r.token_total, in.output);
            r.think_meter = std::min(r.think_meter + static_cast<float>(in.thinking) / 6000.0f, 1.0f);
            r.out_meter = std::min(r.out_meter + static_cast<float>(in.output) / 1500.0f, 1.0f);
        } else {
            // Must be read before last_hit is overwritten below, or every call would look recent.
            // After a combo of 5, a call outside the window can send the break cue and restarts
            // the count at 1.
            const bool recent = r.last_hit && age(now_ns, *r.last_hit) <= kRhythmComboWindow;
            if (r.combo >= 4 && !recent && in.since <= 1) send(kRhythmComboBreakCue);
            r.combo = recent ? inc_saturating(r.combo) : 1;
            r.max_combo = std::max(r.max_combo, r.combo);
            r.last_hit = now_ns;
            const Grade g = grade_call(log, in.tool, in.target, now_ms);
            if (in.since <= 1) send(judgement_of(g).cue);
            r.judgement = g;
        }
    }
    // 4. The BPM window.
    while (!r.hit_times.empty() && age(now_ns, r.hit_times.front()) > kRhythmComboWindow) r.hit_times.pop_front();
    // 5. Meters fall off.
    const float m = std::exp(-1.4f * dt);
    r.think_meter *= m;
    r.out_meter *= m;
    // Decay alone would take very long to reach 0 and would keep step 6 running; a full meter
    // snaps to 0 after about 4.1 s.
    if (r.think_meter < 0.003f) r.think_meter = 0;
    if (r.out_meter < 0.003f) r.out_meter = 0;
    // 6. The beat runs while anything plays.
    if (in.pulse > 0 || r.think_meter + r.out_meter > 0 || in.progress < 1) {
        // With empty meters and no pulse the beat moves 0.12 a second, about 8.3 s a round; a full
        // output meter with pulse 1 gives 1.52 a second.
        float b = std::fmod(r.beat + (0.5f * r.out_meter + 0.9f * in.pulse + 0.12f) * dt, 1.0f);
        if (b < 0) b += 1;
        if (!(b < 1)) b = 0;  // NaN, or a remainder rounded up to 1
        r.beat = b;
        r.clock += dt;
        return true;
    }
    return false;
}

// The stored combo outlives its window until the next tool call, which needs it for the break cue,
// so the window is checked again here.
std::uint32_t shown_combo(const RhythmRules& r, std::uint64_t now_ns) {
    return r.last_hit && age(now_ns, *r.last_hit) <= kRhythmComboWindow ? r.combo : 0;
}

// 3 hits give 22.5, which rounds away from zero to 23.
std::uint32_t rhythm_bpm(const RhythmRules& r) { return saturate_u32(std::round(static_cast<double>(r.hit_times.size()) * 7.5)); }

std::uint8_t call_class(bool writes, std::string_view tool, std::uint8_t kind) {
    // Order matters: an edit wins over the tool name, and the name over the kind.
    if (writes) return 0;
    if (tool == "KillShell" || tool == "BashOutput") return 2;
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 6: return 2;
        case 4: return 3;
        default: return 1;  // seek, far and anything past the known kinds
    }
}

std::vector<QueueItem> queue_runs(const Mind& log, std::uint64_t backlog) {
    const std::size_t limit = static_cast<std::size_t>(std::min(backlog, kRhythmQueueScan));
    std::vector<QueueItem> runs;
    if (limit == 0) return runs;
    runs.reserve(limit);
    const FeedEvent* current = nullptr;
    for (auto it = log.events.rbegin(); it != log.events.rend(); ++it) {
        // Tested before the size limit, so the last run taken still counts its adjacent repeats.
        // An entry skipped below for an unknown tool leaves `current` alone, so A, unknown, A
        // makes one run of 2 calls.
        if (current && it->tool == current->tool && it->label == current->label) {
            runs.back().calls = inc_saturating(runs.back().calls);
            continue;
        }
        if (runs.size() >= limit) break;
        const auto slot = log.tool_index.find(it->tool);
        if (slot == log.tool_index.end()) continue;
        runs.push_back({slot->second, it->at, 1, call_class(it->edits, it->tool, it->kind)});
        current = &*it;
    }
    std::reverse(runs.begin(), runs.end());
    // The runs are oldest first by now, so the cut drops the newest ones.
    if (runs.size() > kRhythmShownQueue) runs.resize(kRhythmShownQueue);
    return runs;
}

}  // namespace world::games
