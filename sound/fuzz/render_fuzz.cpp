// A hostile writer and random engine calls against the render callback: random 64-bit words straight
// into the ring, buffers of 0 to 4,096 floats and 0 to 8 channels, engine operations with random
// arguments (NaN and infinities included). Every sample must stay finite and within ±1.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/clock.hpp"
#include "sound/engine.hpp"
#include "sound/render.hpp"

namespace {

// Turns the fuzz data into arguments. Numbers are read lowest byte first, so the bytes 1 and 2
// give 513. When the data runs out, the bytes still missing count as zero, so reading past the end
// is harmless.
struct Input {
    const std::uint8_t* p;
    std::size_t n;
    std::uint64_t take(int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes && n; ++i, ++p, --n) v |= std::uint64_t{*p} << (8 * i);
        return v;
    }
    float level() {
        switch (take(1) % 8) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return std::numeric_limits<float>::infinity();
            case 2: return -std::numeric_limits<float>::infinity();
            case 3: {
                const auto bits = static_cast<std::uint32_t>(take(4));
                float f;
                std::memcpy(&f, &bits, 4);
                return f;
            }
            // Half of the picks land here and run from -0.5 to about 1.49, which crosses both ends
            // of the valid range 0 to 1.
            default: return static_cast<float>(take(1)) / 128.0f - 0.5f;
        }
    }
};

// Writes the word as the ring's one writer would, bypassing the engine's gates.
void hostile_write(sound::CueRing& ring, std::uint64_t word) {
    const std::uint64_t w = ring.write_count.load();
    // The counts keep running and are masked only for indexing, so their difference is the number
    // of unread words. A full ring drops the word.
    if (w - ring.read_count.load() >= sound::CueRing::kSize) return;
    ring.slots[w & sound::CueRing::kMask] = word;
    ring.write_count.store(w + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    // The 45 Hz entry makes 0.011 × rate fall below one sample, which exercises the lower limit of
    // the flam period in init_deck_player.
    static const float kRates[] = {45, 8000, 22050, 44100, 48000, 96000, 192000};
    base::FakeClock clock;
    // With an empty wake callback no audio thread is involved; the loop below calls the renderer
    // itself.
    sound::SoundEngine engine(clock, {});
    auto state = sound::make_render_state(kRates[in.take(1) % 7], engine.control(), engine.ring());
    if (!state) std::abort();
    std::vector<float> buf(4096);
    // Each round takes at least one byte, so short inputs end early and long ones stop at 400
    // operations.
    for (int op = 0; op < 400 && in.n; ++op) {
        switch (in.take(1) % 14) {
            case 0: hostile_write(*engine.ring(), in.take(8)); break;
            case 1: engine.play_cue(in.take(8)); break;
            case 2: engine.set_music_mode(static_cast<std::uint8_t>(in.take(1))); break;
            case 3: engine.set_sound_scene(static_cast<std::uint8_t>(in.take(1))); break;
            case 4: engine.set_window_focus(in.take(1) & 1); break;
            case 5: engine.set_activity_level(in.level()); break;
            case 6: engine.set_effect_level(in.level()); break;
            case 7: engine.preview_sound(static_cast<std::uint8_t>(in.take(1))); break;
            case 8: engine.preview_tool_hits(); break;
            case 9: {
                sound::Levels l;
                l.master = in.level();
                l.music = in.level();
                l.sfx = in.level();
                // Keeps the value within the three declared enumerators.
                l.background = static_cast<sound::Background>(in.take(1) % 3);
                const std::uint64_t flags = in.take(1);
                l.mute = flags & 1;
                l.music_on = flags & 2;
                l.sfx_on = flags & 4;
                engine.apply_levels(l);
                break;
            }
            // Steps in microseconds, up to about 71 minutes at once, enough to pass the music's
            // idle limits.
            case 10: clock.advance_ns(in.take(4) * 1000); break;
            default: {
                // At most 4096, the size of buf.
                const std::size_t floats = in.take(2) % 4097;
                const std::size_t channels = in.take(1) % 9;
                // 5 is outside the allowed range, so a sample the renderer fails to write is
                // caught by the check below.
                std::fill(buf.begin(), buf.end(), 5.0f);
                sound::render_audio(*state, buf.data(), floats, channels);
                for (std::size_t i = 0; i < floats; ++i)
                    if (!std::isfinite(buf[i]) || std::fabs(buf[i]) > 1.0f) std::abort();
                // Render long stretches too, so tails and tours play out.
                if (in.take(1) % 4 == 0)
                    for (int k = 0; k < 40; ++k) {
                        // Forty calls make 81,920 stereo frames, about 1.7 seconds at 48,000 Hz
                        // and half an hour at 45 Hz.
                        sound::render_audio(*state, buf.data(), 4096, 2);
                        for (float f : buf)
                            if (!std::isfinite(f) || std::fabs(f) > 1.0f) std::abort();
                    }
                break;
            }
        }
    }
    return 0;
}
