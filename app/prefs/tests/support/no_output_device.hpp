#pragma once
// A process-wide sound engine with no audio thread whose last look found no output device, as the
// Sound page then shows it; installed while it lives.
#include <cstdint>

#include "base/clock.hpp"
#include "sound/engine.hpp"

namespace prefs::testing {

class NoOutputDevice {
public:
    NoOutputDevice() {
        engine_.control()->output.store(static_cast<std::uint8_t>(sound::OutputState::None));
        sound::install_engine(&engine_);
    }
    ~NoOutputDevice() { sound::install_engine(nullptr); }
    NoOutputDevice(const NoOutputDevice&) = delete;
    NoOutputDevice& operator=(const NoOutputDevice&) = delete;

private:
    sound::SoundEngine engine_{base::system_clock(), {}};
};

}  // namespace prefs::testing
