/*
 * Drives the engine and the render state by hand for tests, then turns the samples into a hash or
 * a WAV file. The constructor sets levels, scene and mode before it makes the render state from
 * the engine's control block and ring. Cues are offered first and heard in a later render call,
 * both on the caller's thread.
 */
#include "sound/tests/support/rig.hpp"

#include <cstring>
#include <fstream>

namespace soundtest {

Rig::Rig(float rate, std::uint8_t scene, std::uint8_t mode) {
    engine.apply_levels(sound::Levels{.master = 1.0f, .music = 1.0f, .sfx = 1.0f});
    engine.set_sound_scene(scene);
    engine.set_music_mode(mode);
    state = sound::make_render_state(rate, engine.control(), engine.ring());
}

void Rig::cue(sound::Cue c, std::uint64_t then_ns) {
    engine.play_cue(c);
    clock.advance_ns(then_ns);
}

std::vector<float> Rig::render(std::size_t frames, std::size_t channels) {
    std::vector<float> out(frames * channels);
    for (std::size_t done = 0; done < frames;) {
        // 1200 frames become calls of 512, 512 and 176. The offset counts samples, so in stereo
        // the second call writes from sample 1024.
        const std::size_t n = std::min<std::size_t>(512, frames - done);
        sound::render_audio(*state, out.data() + done * channels, n * channels, channels);
        done += n;
    }
    return out;
}

std::uint64_t fnv1a(std::span<const float> samples) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
    for (std::size_t i = 0; i < samples.size_bytes(); ++i) {
        // Hashes the bytes of the floats, not their values, so 0.0 and -0.0 give different
        // results.
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

namespace {
void put(std::ofstream& f, std::uint32_t v, int bytes) {
    // Lowest byte first, the order WAV headers use.
    for (int i = 0; i < bytes; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xff));
}
}  // namespace

void write_wav(const std::filesystem::path& path, std::span<const float> samples, std::uint32_t channels,
               std::uint32_t rate) {
    std::ofstream f(path, std::ios::binary);
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size_bytes());
    f.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
    // data chunk's header make 36.
    put(f, 36 + data, 4);
    f.write("WAVEfmt ", 8);
    put(f, 16, 4);
    put(f, 3, 2);  // IEEE float
    put(f, channels, 2);
    put(f, rate, 4);
    put(f, rate * channels * 4, 4);
    put(f, channels * 4, 2);
    put(f, 32, 2);
    f.write("data", 4);
    put(f, data, 4);
    f.write(reinterpret_cast<const char*>(samples.data()), data);
}

}  // namespace soundtest
