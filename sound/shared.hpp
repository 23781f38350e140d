#pragma once
// What the engine (UI thread) and the render function (the stream's thread) share without a lock:
// the control block of levels and scene, and a single-producer, single-consumer ring of cues.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "sound/cue.hpp"

namespace sound {

// What the audio thread last found of the output device.
enum class OutputState : std::uint8_t { Unknown, Ready, None, Failed };

// Every field is one word read and written relaxed: a reader that catches a half-done change of
// several fields is set right at its next read, one block later.
struct SoundControl {
    std::atomic<float> activity{0};
    std::atomic<float> effect_level{0};
    std::atomic<std::uint32_t> effect_counter{0};
    std::atomic<float> master{0};
    std::atomic<float> music{0};
    std::atomic<float> sfx{0};
    std::atomic<float> background_factor{1};
    std::atomic<std::uint8_t> scene{0};
    std::atomic<std::uint8_t> music_mode{0};
    std::atomic<std::uint8_t> muted{0};
    std::atomic<std::uint8_t> idle_silent{0};
    std::atomic<std::uint8_t> running{0};
    std::atomic<std::uint8_t> rebuild{0};
    std::atomic<std::uint8_t> output{0};  // OutputState, set by the audio thread
    std::atomic<std::uint8_t> probe{0};   // asks the audio thread to look for the device
    std::atomic<std::uint32_t> looks{0};  // how often the audio thread has looked for it

    static float get(const std::atomic<float>& f) { return f.load(std::memory_order_relaxed); }
    static void set(std::atomic<float>& f, float v) { f.store(v, std::memory_order_relaxed); }
};

struct CueRing {
    static constexpr std::uint64_t kSize = 512;
    static constexpr std::uint64_t kMask = kSize - 1;
    std::array<Cue, kSize> slots{};
    std::atomic<std::uint64_t> read_count{0};
    std::atomic<std::uint64_t> write_count{0};
    std::atomic<bool> writer_held{false};
    std::atomic<bool> reader_held{false};
};

// The one writing end; dropping it frees the end for another holder.
class CueWriter {
public:
    static std::optional<CueWriter> take(std::shared_ptr<CueRing> ring);
    CueWriter(CueWriter&& o) noexcept : ring_(std::move(o.ring_)) {}
    CueWriter& operator=(CueWriter&&) = delete;
    ~CueWriter();
    // False when all 512 slots hold entries; the cue is then dropped.
    bool push(Cue cue);

private:
    explicit CueWriter(std::shared_ptr<CueRing> ring) : ring_(std::move(ring)) {}
    std::shared_ptr<CueRing> ring_;
};

// The one reading end.
class CueReader {
public:
    static std::optional<CueReader> take(std::shared_ptr<CueRing> ring);
    CueReader(CueReader&& o) noexcept : ring_(std::move(o.ring_)) {}
    CueReader& operator=(CueReader&&) = delete;
    ~CueReader();
    bool pop(Cue& out);

private:
    explicit CueReader(std::shared_ptr<CueRing> ring) : ring_(std::move(ring)) {}
    std::shared_ptr<CueRing> ring_;
};

}  // namespace sound
