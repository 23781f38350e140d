#pragma once
// An output device that exists only in memory, for tests and machines without sound: it can be
// absent or fail at any step, and it renders only when its holder pulls frames, on the holder's
// thread. Dropping its stream waits for a pull in progress, as a real device waits for its callback.
//
//     sound::NullOutput out;
//     auto backend = out.backend();            // hand it to the audio thread
//     out.pull(512);                           // one device buffer through the live stream
#include <cstddef>
#include <memory>
#include <vector>

#include "sound/output.hpp"

namespace sound {

struct NullSettings {
    bool present = true;
    OutputConfig config{};
    bool fail_lookup = false, fail_config = false, fail_build = false, fail_play = false, fail_pause = false;
};

struct NullCounts {
    int lookups = 0, rescans = 0, builds = 0, plays = 0, pauses = 0, drops = 0;
};

class NullOutput {
public:
    NullOutput();
    // A backend on this device; it may outlive the `NullOutput`.
    std::unique_ptr<OutputBackend> backend() const;
    void set(const NullSettings& settings);
    NullCounts counts() const;
    // True while a built stream exists (playing or not).
    bool open() const;
    // Renders `frames` frames through the playing stream and appends them to `out` (when given);
    // false when no stream plays.
    bool pull(std::size_t frames, std::vector<float>* out = nullptr);
    // The device reports an error, or stops by itself without one.
    void raise_error();
    void stop_by_itself();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace sound
