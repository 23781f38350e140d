// The sound engine and the render callback: play_cue, accepted and dropped, against a bare mutex
// lock and unlock plus one steady-clock read (target at most 3x, no allocation); ten seconds of
// effects only (the tour looped, the spray at full) in 512-frame calls against the audio's own
// duration, then ten seconds of decaying silence (it costs no more than the busy half); and a
// forked child that renders the tour under SECCOMP_MODE_STRICT, so the render path makes no
// system call.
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
#include <mutex>
#include <new>
#include <vector>

#include "sound/engine.hpp"
#include "sound/render.hpp"

namespace {

std::atomic<std::size_t> g_news{0};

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
    const std::size_t news_before = g_news.load();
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
    const std::size_t news = g_news.load() - news_before;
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
    const std::size_t news_before = g_news.load();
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
                g_news.load() - news_before);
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

}  // namespace

// Counts every allocation of the program; GCC takes the replaced pair for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main() {
    bench_play_cue();
    bench_render();
    bench_no_system_calls();
    return 0;
}
