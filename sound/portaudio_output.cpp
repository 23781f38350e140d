// The output device on PortAudio: its default host's default output device, float32 interleaved,
// the device's default rate, at most two channels (ALSA's default device offers 128, which is no
// mix format) and the device's high output latency as the buffer.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>

#include "sound/output.hpp"

namespace sound {
namespace {

// One count for the whole process: it carries on across streams and devices, and nothing here
// resets it. Relaxed order is enough because no other data depends on it.
std::atomic<std::uint64_t> g_underruns{0};

// Without these, initialising PortAudio on a machine without sound prints dozens of probe lines.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

std::string pa_text(PaError e) { return Pa_GetErrorText(e); }

class PaOutputStream final : public OutputStream {
public:
    PaOutputStream(std::uint32_t channels, StreamCallbacks callbacks)
        : channels_(channels), callbacks_(std::move(callbacks)) {}

    ~PaOutputStream() override {
        // stream_ is null unless open succeeded. The flag goes up before the close so that
        // on_finished, should the close trigger it, takes the end as wanted and does not call
        // error().
        if (!stream_) return;
        stopping_.store(true);
        Pa_CloseStream(stream_);  // aborts a running stream and waits for its callback
    }

    std::expected<void, std::string> open(PaDeviceIndex device, const PaDeviceInfo& info, double rate) {
        PaStreamParameters out{};
        out.device = device;
        out.channelCount = static_cast<int>(channels_);
        out.sampleFormat = paFloat32;
        out.suggestedLatency = info.defaultHighOutputLatency;
        // PortAudio keeps this as the user data for both callbacks, so the object must stay at one
        // address while the stream is open; build creates it on the heap and hands over only the
        // pointer.
        PaError e = Pa_OpenStream(&stream_, nullptr, &out, rate, paFramesPerBufferUnspecified, paNoFlag,
                                  &PaOutputStream::on_data, this);
        if (e != paNoError) {
            // Keeps the destructor from closing a stream that never opened.
            stream_ = nullptr;
            return std::unexpected(pa_text(e));
        }
        Pa_SetStreamFinishedCallback(stream_, &PaOutputStream::on_finished);
        return {};
    }

    std::expected<void, std::string> play() override {
        // Cleared before the start, since the callbacks can run before Pa_StartStream returns and
        // a failure in that moment must still reach error().
        stopping_.store(false);
        if (PaError e = Pa_StartStream(stream_); e != paNoError) return std::unexpected(pa_text(e));
        return {};
    }

    std::expected<void, std::string> pause() override {
        // Raised before the stop: the finished callback fires as the stream winds down, and with
        // the flag still false a plain pause would be reported as an error.
        stopping_.store(true);
        if (PaError e = Pa_StopStream(stream_); e != paNoError) return std::unexpected(pa_text(e));
        return {};
    }

    // A paused stream still counts as active. The answer is false only for one that ended by
    // itself, or when PortAudio returns an error code, which is negative and so not 1.
    bool active() const override { return stopping_.load() || Pa_IsStreamActive(stream_) == 1; }

private:
    static int on_data(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags flags, void* self) {
        auto& s = *static_cast<PaOutputStream*>(self);
        if (flags & paOutputUnderflow) g_underruns.fetch_add(1, std::memory_order_relaxed);
        // The callback is told the number of floats, not frames: 512 stereo frames are passed as
        // 1024.
        s.callbacks_.data(static_cast<float*>(out), static_cast<std::size_t>(frames) * s.channels_);
        return paContinue;
    }

    // PortAudio has no error callback: a stream that finishes while nobody stopped it has failed.
    static void on_finished(void* self) {
        auto& s = *static_cast<PaOutputStream*>(self);
        if (!s.stopping_.load()) s.callbacks_.error();
    }

    PaStream* stream_ = nullptr;
    std::uint32_t channels_;
    std::atomic<bool> stopping_{false};
    StreamCallbacks callbacks_;
};

class PaOutputDevice final : public OutputDevice {
public:
    explicit PaOutputDevice(PaDeviceIndex index) : index_(index) {}

    std::expected<OutputConfig, std::string> default_config() override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (!info) return std::unexpected("the device is gone");
        if (info->maxOutputChannels < 1) return std::unexpected("the device has no output channels");
        return OutputConfig{static_cast<std::uint32_t>(std::min(info->maxOutputChannels, 2)),
                            static_cast<float>(info->defaultSampleRate)};
    }

    std::expected<std::unique_ptr<OutputStream>, std::string> build(const OutputConfig& config,
                                                                    StreamCallbacks callbacks) override {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index_);
        if (!info) return std::unexpected("the device is gone");
        auto stream = std::make_unique<PaOutputStream>(config.channels, std::move(callbacks));
        if (auto r = stream->open(index_, *info, config.rate); !r) return std::unexpected(r.error());
        return stream;
    }

private:
    PaDeviceIndex index_;
};

class PaBackend final : public OutputBackend {
public:
    ~PaBackend() override {
        if (initialised_) Pa_Terminate();
    }

    std::expected<std::unique_ptr<OutputDevice>, std::string> default_device(bool rescan) override {
        // PortAudio lists the devices while it initialises, so finding a newly plugged one takes a
        // full restart. Pa_Terminate also closes open streams, so those from before must be
        // destroyed by then.
        if (initialised_ && rescan) {
            Pa_Terminate();
            initialised_ = false;
        }
        if (!initialised_) {
            snd_lib_error_set_handler(&quiet_alsa);
            jack_set_error_function(&quiet_jack);
            jack_set_info_function(&quiet_jack);
            // On failure initialised_ stays false: the next call tries again and the destructor
            // leaves out Pa_Terminate, which must pair with a successful Pa_Initialize.
            if (PaError e = Pa_Initialize(); e != paNoError) return std::unexpected(pa_text(e));
            initialised_ = true;
        }
        const PaHostApiInfo* host = Pa_GetHostApiInfo(Pa_GetDefaultHostApi());
        // No device is a success holding a null pointer, so callers must test both the expected
        // and the pointer.
        if (!host || host->defaultOutputDevice == paNoDevice) return std::unique_ptr<OutputDevice>{};
        return std::make_unique<PaOutputDevice>(host->defaultOutputDevice);
    }

private:
    bool initialised_ = false;
};

}  // namespace

std::unique_ptr<OutputBackend> portaudio_backend() { return std::make_unique<PaBackend>(); }
std::uint64_t output_underruns() { return g_underruns.load(std::memory_order_relaxed); }

}  // namespace sound
