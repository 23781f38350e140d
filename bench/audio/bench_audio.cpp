// The sound engine and the render callback: play_cue, accepted and dropped, against a bare mutex
// lock and unlock plus one steady-clock read (target at most 3x, no allocation); ten seconds of
// effects only (the tour looped, the spray at full) in 512-frame calls against the audio's own
// duration, then ten seconds of decaying silence (it costs no more than the busy half); and a
// forked child that renders the tour under SECCOMP_MODE_STRICT, so the render path makes no
// system call. Then the music: the busiest mix (two decks crossfading with every layer on, tool
// hits at the budget's sustained rate, the spray at full, a sweep and a boom every beat) for a
// minute against the audio's duration (under 2 % of one core, the slowest call under 10 % of its
// own 10.7 ms), the same minute's instructions counted under callgrind when valgrind is there,
// and one deck alone at rest against it.
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/allocations.hpp"
#include "platform/process.hpp"

#include "sound/engine.hpp"
#include "sound/render.hpp"

namespace {

using Steady = std::chrono::steady_clock;

double ns_since(Steady::time_point t0) { return std::chrono::duration<double, std::nano>(Steady::now() - t0).count(); }

// The real steady clock, moved on by 40 ms at each read so that every cue clears its interval.
class MarchingClock final : public base::Clock {
public:
    std::uint64_t now_ms() const override { return 0; }
    std::uint64_t steady_ms() const override { return steady_ns() / 1'000'000; }
    std::uint64_t steady_ns() const override {
        const auto real = static_cast<std::uint64_t>(Steady::now().time_since_epoch().count());
        return real + (step_ += 40'000'000);
    }

private:
    mutable std::uint64_t step_ = 0;
};

sound::Levels full() { return sound::Levels{.master = 1, .music = 1, .sfx = 1}; }

void bench_play_cue() {
    constexpr int kBatch = 256, kBatches = 8000;
    // Accepted: sprays, each past its voice's interval; the ring is emptied between timed batches.
    MarchingClock marching;
    sound::SoundEngine accepting(marching, {});
    accepting.apply_levels(full());
    accepting.set_sound_scene(1);
    sound::CueReader reader = *sound::CueReader::take(accepting.ring());
    sound::SoundEngine dropping(base::system_clock(), {});
    dropping.apply_levels(full());
    dropping.set_sound_scene(1);
    sound::Cue c;
    double accepted_ns = 0;
    const std::size_t news_before = benchsupport::allocations.load();
    for (int b = 0; b < kBatches; ++b) {
        while (reader.pop(c)) {
        }
        const auto t0 = Steady::now();
        for (int i = 0; i < kBatch; ++i) accepting.play_cue(sound::plain_cue(2));
        accepted_ns += ns_since(t0);
    }
    const std::uint64_t accepted_count = accepting.ring()->write_count.load() - 1;
    // Dropped: the same voice again and again inside its interval on the real clock.
    const auto d0 = Steady::now();
    for (int i = 0; i < kBatch * kBatches; ++i) dropping.play_cue(sound::plain_cue(2));
    const double dropped_ns = ns_since(d0);
    const std::size_t news = benchsupport::allocations.load() - news_before;
    // The bare floor: a lock, an unlock and one clock read.
    std::mutex m;
    volatile std::uint64_t sink = 0;
    const auto b0 = Steady::now();
    for (int i = 0; i < kBatch * kBatches; ++i) {
        std::lock_guard g(m);
        sink = sink + static_cast<std::uint64_t>(Steady::now().time_since_epoch().count());
    }
    const double bare = ns_since(b0) / (kBatch * kBatches);
    const double acc = accepted_ns / (kBatch * kBatches), drop = dropped_ns / (kBatch * kBatches);
    std::printf("play_cue accepted: %.1f ns (%llu of %d accepted), dropped: %.1f ns; bare lock + clock read: %.1f ns\n",
                acc, static_cast<unsigned long long>(accepted_count), kBatch * kBatches, drop, bare);
    std::printf("  ratios %.2fx accepted, %.2fx dropped (target at most 3x); allocations: %zu (target 0)\n", acc / bare,
                drop / bare, news);
}

struct Half {
    double cpu_ns = 0, slowest_ns = 0;
};

// Ten seconds of the tour looped and the spray at full, then (when asked) ten of silence.
void bench_render() {
    constexpr float kRate = 48000;
    base::FakeClock clock;
    sound::SoundEngine engine(clock, {});
    engine.apply_levels(full());
    engine.set_sound_scene(1);
    auto state = sound::make_render_state(kRate, engine.control(), engine.ring());
    std::vector<float> buf(512 * 2);
    const int calls = static_cast<int>(10 * kRate / 512);
    Half halves[2];
    const std::size_t news_before = benchsupport::allocations.load();
    for (int half = 0; half < 2; ++half) {
        for (int call = 0; call < calls; ++call) {
            if (half == 0) {
                if (!state->tour_running) engine.preview_tool_hits();
                engine.set_effect_level(1);
                engine.play_cue(sound::plain_cue(2));
                clock.advance_ns(static_cast<std::uint64_t>(512 / kRate * 1e9));
            }
            const auto t0 = Steady::now();
            sound::render_audio(*state, buf.data(), buf.size(), 2);
            const double ns = ns_since(t0);
            halves[half].cpu_ns += ns;
            halves[half].slowest_ns = std::max(halves[half].slowest_ns, ns);
        }
    }
    const double audio_ns = 10e9;
    const double call_ns = 512 / kRate * 1e9;
    std::printf("ten seconds of effects: %.3f %% of one core, slowest call %.1f us of %.1f us\n",
                100 * halves[0].cpu_ns / audio_ns, halves[0].slowest_ns / 1e3, call_ns / 1e3);
    std::printf("ten seconds of decaying silence after them: %.3f %% of one core, slowest call %.1f us; "
                "silent / busy %.2fx (target at most 1x); allocations: %zu\n",
                100 * halves[1].cpu_ns / audio_ns, halves[1].slowest_ns / 1e3, halves[1].cpu_ns / halves[0].cpu_ns,
                benchsupport::allocations.load() - news_before);
}

// In a child: the state is built first, then only read, write and exit are allowed while the whole
// tour renders; any other system call kills the child.
void bench_no_system_calls() {
    base::FakeClock clock;
    sound::SoundEngine engine(clock, {});
    engine.apply_levels(full());
    engine.preview_tool_hits();
    auto state = sound::make_render_state(48000, engine.control(), engine.ring());
    std::vector<float> buf(512 * 6);
    const pid_t pid = fork();
    if (pid == 0) {
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_STRICT) != 0) syscall(SYS_exit, 2);
        for (int call = 0; call < 19 * 48000 / 512; ++call) sound::render_audio(*state, buf.data(), buf.size(), 6);
        syscall(SYS_exit, state->tour_running ? 3 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        std::printf("tour rendered under SECCOMP_MODE_STRICT: ended normally (no system call)\n");
    else if (WIFEXITED(status))
        std::printf("tour under SECCOMP_MODE_STRICT: could not run (exit %d)\n", WEXITSTATUS(status));
    else
        std::printf("tour under SECCOMP_MODE_STRICT: FAILED, killed by signal %d (a system call)\n", WTERMSIG(status));
}

constexpr float kMixRate = 48000;
constexpr std::size_t kCall = 512;
constexpr double kMinute = 60;

// A render state fed straight through its own ring, so no gate or budget of the engine stands
// between the script and the render: every cue asked for is rendered.
struct Direct {
    std::shared_ptr<sound::SoundControl> control = std::make_shared<sound::SoundControl>();
    std::shared_ptr<sound::CueRing> ring = std::make_shared<sound::CueRing>();
    std::optional<sound::CueWriter> writer;
    std::unique_ptr<sound::RenderState> state;

    explicit Direct(std::uint8_t mode) {
        writer.emplace(std::move(*sound::CueWriter::take(ring)));
        sound::SoundControl::set(control->master, 1);
        sound::SoundControl::set(control->music, 1);
        sound::SoundControl::set(control->sfx, 1);
        control->scene.store(1);
        control->music_mode.store(mode);
        state = sound::make_render_state(kMixRate, control, ring);
    }
};

// Returns each call's duration (empty when not timed). The decks cross over for the whole minute:
// each time a crossfade ends a preview asks for the other deck, westworld and rhythm in turn,
// so the spray (westworld's) stays on and the intensity stays at 1.
std::vector<double> busiest_mix(bool timed) {
    Direct d(0);
    sound::RenderState& s = *d.state;
    sound::SoundControl::set(d.control->activity, 1);
    sound::SoundControl::set(d.control->effect_level, 1);
    std::vector<float> buf(kCall * 2);
    std::vector<double> calls;
    const auto n = static_cast<std::size_t>(kMinute * kMixRate / kCall);
    calls.reserve(n);
    const auto hit_every = static_cast<std::uint64_t>(kMixRate / 8);  // the budget refills 8 a second
    const auto beat = static_cast<std::uint64_t>(4 * s.step);
    std::uint64_t next_hit = 0, next_beat = 0, hits = 0;
    std::uint8_t next_deck = 2;
    for (std::size_t call = 0; call < n; ++call) {
        if (s.music.playing && s.music.transition.kind == sound::TransitionKind::None) {
            d.writer->push(sound::plain_cue(sound::kMusicPreview, next_deck));
            next_deck = next_deck == 2 ? 0 : 2;
        }
        for (; next_hit <= s.clock; next_hit += hit_every, ++hits)
            d.writer->push(sound::tool_hit_cue(static_cast<std::uint8_t>(hits % 17), static_cast<std::uint32_t>(hits), 6));
        for (; next_beat <= s.clock; next_beat += beat) {
            d.writer->push(sound::plain_cue(3));
            d.writer->push(sound::plain_cue(10));
        }
        d.control->effect_counter.fetch_add(1, std::memory_order_relaxed);
        if (timed) {
            const auto t0 = Steady::now();
            sound::render_audio(s, buf.data(), buf.size(), 2);
            calls.push_back(ns_since(t0));
        } else {
            sound::render_audio(s, buf.data(), buf.size(), 2);
        }
    }
    return calls;
}

// One deck, no effects, the agent idle: drums, bass and pad.
std::vector<double> music_at_rest() {
    Direct d(0);
    std::vector<float> buf(kCall * 2);
    std::vector<double> calls;
    const auto n = static_cast<std::size_t>(kMinute * kMixRate / kCall);
    calls.reserve(n);
    for (std::size_t call = 0; call < n; ++call) {
        // Now and then a ping, so the idle minutes never duck or stop it.
        if (call % 1000 == 0) d.writer->push(sound::plain_cue(sound::kActivityPing));
        const auto t0 = Steady::now();
        sound::render_audio(*d.state, buf.data(), buf.size(), 2);
        calls.push_back(ns_since(t0));
    }
    return calls;
}

double sum(const std::vector<double>& v) {
    double t = 0;
    for (double x : v) t += x;
    return t;
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void report_music(const std::vector<double>& busy, const std::vector<double>& rest) {
    const double audio_ns = kMinute * 1e9;
    const double call_ns = kCall / kMixRate * 1e9;
    const double share = 100 * sum(busy) / audio_ns;
    const double slowest = *std::max_element(busy.begin(), busy.end());
    std::printf("busiest mix (two decks crossfading, every layer on, hits, spray, sweeps and booms), a minute at "
                "48 kHz: %.3f %% of one core (target under 2 %%)\n",
                share);
    std::printf("  512-frame calls: p50 %.1f us, p99.9 %.1f us, slowest %.1f us = %.2f %% of the call's %.1f ms "
                "(target under 10 %%)\n",
                quantile(busy, 0.5) / 1e3, quantile(busy, 0.999) / 1e3, slowest / 1e3, 100 * slowest / call_ns,
                call_ns / 1e6);
    std::printf("music alone at rest (one deck, no effects): %.3f %% of one core, %.2fx the busiest mix\n",
                100 * sum(rest) / audio_ns, sum(rest) / sum(busy));
}

// The busiest minute again under callgrind, counting only the render callback's instructions, a
// figure that a loaded machine does not change.
void count_instructions(const char* self) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    const std::string out = "/tmp/bench_audio_callgrind." + std::to_string(getpid());
    auto r = platform::run({.program = "valgrind",
                            .args = {"--tool=callgrind", "--toggle-collect=sound::render_audio*",
                                     "--callgrind-out-file=" + out, self, "--busiest-minute"},
                            .env = env});
    std::remove(out.c_str());
    if (!r || !r->status.success()) {
        std::printf("callgrind: not run (valgrind missing or failed; bash scripts/setup.sh installs it)\n");
        return;
    }
    // "==pid== Collected : 123456789"
    const std::string& err = r->err;
    const auto at = err.find("Collected :");
    if (at == std::string::npos) {
        std::printf("callgrind: no instruction count in its report\n");
        return;
    }
    const double instructions = std::strtod(err.c_str() + at + 11, nullptr);
    std::printf("busiest mix under callgrind: %.0f instructions per second of audio (%.2f per frame)\n",
                instructions / kMinute, instructions / (kMinute * kMixRate));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--busiest-minute") == 0) {
        busiest_mix(false);  // under callgrind: the work alone, no clock read
        return 0;
    }
    bench_play_cue();
    bench_render();
    bench_no_system_calls();
    const std::vector<double> busy = busiest_mix(true);
    const std::vector<double> rest = music_at_rest();
    report_music(busy, rest);
    count_instructions(argv[0]);
    return 0;
}
