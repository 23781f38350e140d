#pragma once
// The audio output device, behind a small interface so that the audio thread runs the same on
// PortAudio and on the in-memory device of the tests. Everything here is called on the audio
// thread only, except the data and error callbacks, which the device calls on its own thread.
//
//     auto device = backend->default_device(false);            // none: no output device
//     auto config = (*device)->default_config();                // channels and rate
//     auto stream = (*device)->build(*config, std::move(callbacks));
//     (*stream)->play();
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace sound {

struct OutputConfig {
    std::uint32_t channels = 2;
    float rate = 48000;
};

struct StreamCallbacks {
    // Fills `floats` interleaved 32-bit float samples; runs on the device's real-time thread.
    std::move_only_function<void(float* out, std::size_t floats)> data;
    // The stream broke (device gone, stream stopped by itself); the stream is to be rebuilt.
    std::move_only_function<void()> error;
};

// Dropping a stream stops it, waits for a running callback and releases both callbacks.
class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual std::expected<void, std::string> play() = 0;
    virtual std::expected<void, std::string> pause() = 0;
    // False once the stream has stopped without being told to.
    virtual bool active() const = 0;
};

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    virtual std::expected<OutputConfig, std::string> default_config() = 0;
    // A float32 stream of `config` at the host's default buffer size.
    virtual std::expected<std::unique_ptr<OutputStream>, std::string> build(const OutputConfig& config,
                                                                            StreamCallbacks callbacks) = 0;
};

class OutputBackend {
public:
    virtual ~OutputBackend() = default;
    // The default output device, or a null pointer when there is none. `rescan` lists the devices
    // again, so a device that appeared since the last look is found; no stream may exist then.
    virtual std::expected<std::unique_ptr<OutputDevice>, std::string> default_device(bool rescan) = 0;
};

// The system's default output through PortAudio; initialised at the first `default_device`.
std::unique_ptr<OutputBackend> portaudio_backend();
// Buffers PortAudio reported as underrun, over the process.
std::uint64_t output_underruns();

}  // namespace sound
