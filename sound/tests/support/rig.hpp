#pragma once
// A real engine on a fake clock feeding a real render state, rendered into memory in the device's
// calls of 512 frames; hashes and WAV files of what came out.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "base/clock.hpp"
#include "sound/engine.hpp"
#include "sound/render.hpp"

namespace soundtest {

inline constexpr std::uint64_t kMs = 1'000'000;

struct Rig {
    explicit Rig(float rate, std::uint8_t scene = 1, std::uint8_t mode = 0);
    base::FakeClock clock;
    sound::SoundEngine engine{clock, {}};
    std::unique_ptr<sound::RenderState> state;

    // Offers the cue, then moves the engine's clock on so the next one clears its voice's interval.
    void cue(sound::Cue c, std::uint64_t then_ns = 70 * kMs);
    // Renders `frames` frames of `channels` channels in calls of at most 512 frames.
    std::vector<float> render(std::size_t frames, std::size_t channels = 2);
};

std::uint64_t fnv1a(std::span<const float> samples);
void write_wav(const std::filesystem::path& path, std::span<const float> samples, std::uint32_t channels,
               std::uint32_t rate);

}  // namespace soundtest
