// The output stream through real PortAudio on ALSA's null device (a temporary HOME whose .asoundrc
// makes the default device a file over the null plugin; the null device is not paced, so a minute
// of audio passes in a moment). The tool tour looped with the spray at full, 60 s of audio: time
// per callback (p50, p99.9, maximum) against the callback's own audio duration (maximum under
// 10 %), the callback thread's CPU against rendering the same audio directly (at most 1.1x), and
// the underruns PortAudio reported. Then idle: the audio thread closes the device after the last
// sound and wakes at most four times a second, and a running stream makes no wake.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "sound/audio.hpp"
#include "sound/engine.hpp"
#include "sound/render.hpp"

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

double thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

sound::Levels full() { return sound::Levels{.master = 1, .music = 1, .sfx = 1}; }


struct Capture {
    std::vector<double> call_ns;
    std::vector<std::size_t> call_frames;
    double cpu_first = -1, cpu_last = 0;
    std::atomic<std::size_t> frames{0};
};

int bench_stream(float* rate_out) {
    auto backend = sound::portaudio_backend();
    auto device = backend->default_device(false);
    if (!device || !*device) {
        std::printf("no PortAudio default device on the null fixture; skipped\n");
        return 1;
    }
    auto config = (*device)->default_config();
    if (!config) return 1;
    *rate_out = config->rate;
    sound::SoundEngine engine(base::system_clock(), {});
    engine.apply_levels(full());
    engine.set_sound_scene(1);
    auto owned = sound::make_render_state(config->rate, engine.control(), engine.ring());
    auto cap = std::make_shared<Capture>();
    cap->call_ns.reserve(1 << 20);
    cap->call_frames.reserve(1 << 20);
    const std::size_t channels = config->channels;
    const auto want = static_cast<std::size_t>(config->rate * 60);
    sound::StreamCallbacks cb;
    cb.data = [owned = std::move(owned), cap, channels, want](float* out, std::size_t floats) {
        const double cpu0 = thread_cpu_ns();
        const auto t0 = Steady::now();
        sound::render_audio(*owned, out, floats, channels);
        const double ns = std::chrono::duration<double, std::nano>(Steady::now() - t0).count();
        const std::size_t done = cap->frames.load(std::memory_order_relaxed);
        if (done < want && cap->call_ns.size() < cap->call_ns.capacity()) {
            cap->call_ns.push_back(ns);
            cap->call_frames.push_back(floats / channels);
            if (cap->cpu_first < 0) cap->cpu_first = cpu0;
            cap->cpu_last = thread_cpu_ns();
            cap->frames.store(done + floats / channels, std::memory_order_relaxed);
        }
    };
    cb.error = [] {};
    auto stream = (*device)->build(*config, std::move(cb));
    if (!stream || !(*stream)->play()) {
        std::printf("the stream did not start\n");
        return 1;
    }
    // The tour restarted every two seconds of audio and the spray kept at full, from this thread
    // (the render state belongs to the callback).
    for (std::size_t next = 0; cap->frames.load() < want; std::this_thread::sleep_for(100us)) {
        if (cap->frames.load() >= next) {
            engine.preview_tool_hits();
            next += static_cast<std::size_t>(config->rate * 2);
        }
        engine.set_effect_level(1);
    }
    stream->reset();

    std::vector<double> ratio;
    for (std::size_t i = 0; i < cap->call_ns.size(); ++i)
        ratio.push_back(cap->call_ns[i] / (static_cast<double>(cap->call_frames[i]) / config->rate * 1e9));
    std::vector<double> sorted = cap->call_ns;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(q * sorted.size()))]; };
    const double worst = *std::max_element(ratio.begin(), ratio.end());
    std::printf("PortAudio, %zu channels at %.0f Hz, %zu callbacks of %zu frames (first): p50 %.1f us, p99.9 %.1f us, max %.1f us\n",
                channels, config->rate, sorted.size(), cap->call_frames.front(), at(0.5) / 1e3, at(0.999) / 1e3,
                sorted.back() / 1e3);
    std::printf("  slowest callback against its audio: %.2f %% (target under 10 %%) %s\n", worst * 100,
                worst < 0.10 ? "ok" : "OVER");
    const double stream_cpu = cap->cpu_last - cap->cpu_first;

    // The same minute rendered directly, with the same cues, on this thread.
    sound::SoundEngine direct(base::system_clock(), {});
    direct.apply_levels(full());
    direct.set_sound_scene(1);
    auto s = sound::make_render_state(config->rate, direct.control(), direct.ring());
    std::vector<float> buf(cap->call_frames.front() * channels);
    const double cpu0 = thread_cpu_ns();
    for (std::size_t done = 0, next = 0; done < want; done += cap->call_frames.front()) {
        if (done >= next) {
            direct.preview_tool_hits();
            next += static_cast<std::size_t>(config->rate * 2);
        }
        direct.set_effect_level(1);
        sound::render_audio(*s, buf.data(), buf.size(), channels);
    }
    const double direct_cpu = thread_cpu_ns() - cpu0;
    const double factor = stream_cpu / direct_cpu;
    std::printf("  callback thread CPU %.1f ms against %.1f ms rendered directly: %.2fx (target at most 1.1x) %s\n",
                stream_cpu / 1e6, direct_cpu / 1e6, factor, factor <= 1.1 ? "ok" : "OVER");
    std::printf("  underruns reported: %llu\n", static_cast<unsigned long long>(sound::output_underruns()));
    return 0;
}

void bench_idle() {
    base::FakeClock clock{0};
    auto channel = std::make_shared<sound::CommandChannel>();
    sound::SoundEngine engine(clock, [channel] { channel->send(); });
    sound::AudioLoop loop(sound::portaudio_backend(), engine.control(), engine.ring());
    std::atomic<int> waits{0};
    std::thread t([&] {
        sound::audio_loop(*channel, loop, [&](sound::CommandChannel& c) {
            ++waits;
            return c.wait_for(sound::AudioLoop::kPass);
        });
    });
    engine.apply_levels(full());
    engine.set_sound_scene(2);
    while (!loop.streaming()) std::this_thread::sleep_for(1ms);
    const std::uint64_t sent = channel->sent();
    for (int i = 0; i < 100; ++i) {
        clock.advance_ms(600);
        engine.play_cue(sound::kBeeTookOff);
        engine.preview_tool_hits();
    }
    const std::uint64_t while_running = channel->sent() - sent;
    const auto t0 = Steady::now();
    while (loop.streaming()) std::this_thread::sleep_for(1ms);
    const double closed_after = std::chrono::duration<double>(Steady::now() - t0).count();
    const int before = waits.load();
    std::this_thread::sleep_for(5s);
    const int idle_waits = waits.load() - before;
    channel->close();
    t.join();
    std::printf("idle: a running stream took 200 cues and commands with %llu wakes (target 0) %s\n",
                static_cast<unsigned long long>(while_running), while_running == 0 ? "ok" : "OVER");
    std::printf("  device closed %.2f s after the last cue (the null device plays faster than real time)\n", closed_after);
    std::printf("  5 s closed: %d wakes, %.1f a second (target at most 4) %s; stream %s\n", idle_waits, idle_waits / 5.0,
                idle_waits <= 21 ? "ok" : "OVER", loop.streaming() ? "OPEN" : "closed");
}

}  // namespace

int main() {
    const auto home = std::filesystem::temp_directory_path() / ("nb-bench-audio-out-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    {
        std::ofstream rc(home / ".asoundrc");
        rc << "pcm.!default { type file; slave.pcm \"null\"; file \"/dev/null\"; format \"raw\" }\n";
    }
    ::setenv("HOME", home.c_str(), 1);
    float rate = 0;
    const int r = bench_stream(&rate);
    if (r == 0) bench_idle();
    std::filesystem::remove_all(home);
    return r;
}
