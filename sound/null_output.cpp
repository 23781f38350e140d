/*
 * Simulates an output device in which backend, device and stream all share one `State` through
 * `shared_ptr`, so each of them keeps it alive after the `NullOutput` is gone. Settings decide
 * which step fails, and counters record the attempts. One mutex guards it all: a pull holds it
 * while the data callback fills the buffer, so a stream's destructor has to wait for that pull to
 * end.
 */
#include "sound/null_output.hpp"

#include <mutex>

namespace sound {

class NullStream;

struct NullOutput::State {
    mutable std::mutex mutex;
    NullSettings settings;
    NullCounts counts;
    // Not owning: `build` sets it and the stream's destructor clears it, so under the mutex it
    // never dangles.
    NullStream* live = nullptr;  // at most one stream at a time, like one device
};

class NullStream final : public OutputStream {
public:
    NullStream(std::shared_ptr<NullOutput::State> state, std::uint32_t channels, StreamCallbacks callbacks)
        : state_(std::move(state)), channels_(channels), callbacks_(std::move(callbacks)) {}

    // The guard ends with this body, before the members go, so `state_` still holds the mutex when
    // it is unlocked and the callbacks are released outside the lock.
    ~NullStream() override {
        std::lock_guard g(state_->mutex);
        ++state_->counts.drops;
        if (state_->live == this) state_->live = nullptr;
    }

    std::expected<void, std::string> play() override {
        std::lock_guard g(state_->mutex);
        // Counted before the failure check, so failed attempts show in the counts too; a failure
        // leaves `playing_` as it was.
        ++state_->counts.plays;
        if (state_->settings.fail_play) return std::unexpected("play failed");
        playing_ = true;
        return {};
    }

    std::expected<void, std::string> pause() override {
        std::lock_guard g(state_->mutex);
        ++state_->counts.pauses;
        if (state_->settings.fail_pause) return std::unexpected("pause failed");
        playing_ = false;
        return {};
    }

    // A paused stream, or one not yet played, still counts as active; only `stop` ends that, and
    // `play` does not undo it.
    bool active() const override {
        std::lock_guard g(state_->mutex);
        return !stopped_;
    }

    // Called with the state's mutex held.
    bool pull(std::size_t frames, std::vector<float>* out) {
        if (!playing_ || stopped_) return false;
        // Zeroed each time, so samples the callback leaves unwritten are silent. 512 frames of 2
        // channels give 1024 floats; 0 channels count as 1.
        buffer_.assign(frames * (channels_ ? channels_ : 1), 0.0f);
        // The mutex is held here and is not recursive, so the callback must not call back into the
        // stream or the `NullOutput`.
        callbacks_.data(buffer_.data(), buffer_.size());
        if (out) out->insert(out->end(), buffer_.begin(), buffer_.end());
        return true;
    }
    // Leaves `playing_` and `stopped_` alone: after an error the stream still renders and reports
    // itself active.
    void error() { callbacks_.error(); }
    // Calls no callback, so the holder learns of it only from `active`.
    void stop() { stopped_ = true; }

private:
    std::shared_ptr<NullOutput::State> state_;
    std::uint32_t channels_;
    StreamCallbacks callbacks_;
    bool playing_ = false, stopped_ = false;
    std::vector<float> buffer_;
};

namespace {

class NullDevice final : public OutputDevice {
public:
    explicit NullDevice(std::shared_ptr<NullOutput::State> state) : state_(std::move(state)) {}

    std::expected<OutputConfig, std::string> default_config() override {
        std::lock_guard g(state_->mutex);
        if (state_->settings.fail_config) return std::unexpected("no configuration");
        return state_->settings.config;
    }

    std::expected<std::unique_ptr<OutputStream>, std::string> build(const OutputConfig& config,
                                                                    StreamCallbacks callbacks) override {
        {
            std::lock_guard g(state_->mutex);
            ++state_->counts.builds;
            if (state_->settings.fail_build) return std::unexpected("build failed");
            if (state_->live) return std::unexpected("the device is busy");
        }
        auto stream = std::make_unique<NullStream>(state_, config.channels, std::move(callbacks));
        std::lock_guard g(state_->mutex);
        state_->live = stream.get();
        return stream;
    }

private:
    std::shared_ptr<NullOutput::State> state_;
};

class NullBackend final : public OutputBackend {
public:
    explicit NullBackend(std::shared_ptr<NullOutput::State> state) : state_(std::move(state)) {}

    std::expected<std::unique_ptr<OutputDevice>, std::string> default_device(bool rescan) override {
        std::lock_guard g(state_->mutex);
        ++state_->counts.lookups;
        if (rescan) ++state_->counts.rescans;
        if (state_->settings.fail_lookup) return std::unexpected("no audio host");
        // An absent device is a success holding a null pointer, distinct from the lookup failure
        // above, which wins when both are set.
        if (!state_->settings.present) return std::unique_ptr<OutputDevice>{};
        return std::make_unique<NullDevice>(state_);
    }

private:
    std::shared_ptr<NullOutput::State> state_;
};

}  // namespace

NullOutput::NullOutput() : state_(std::make_shared<State>()) {}

std::unique_ptr<OutputBackend> NullOutput::backend() const { return std::make_unique<NullBackend>(state_); }

// Takes effect at the next call that reads the settings; a stream already built keeps its channel
// count.
void NullOutput::set(const NullSettings& settings) {
    std::lock_guard g(state_->mutex);
    state_->settings = settings;
}

NullCounts NullOutput::counts() const {
    std::lock_guard g(state_->mutex);
    return state_->counts;
}

bool NullOutput::open() const {
    std::lock_guard g(state_->mutex);
    return state_->live != nullptr;
}

bool NullOutput::pull(std::size_t frames, std::vector<float>* out) {
    std::lock_guard g(state_->mutex);
    return state_->live && state_->live->pull(frames, out);
}

void NullOutput::raise_error() {
    std::lock_guard g(state_->mutex);
    if (state_->live) state_->live->error();
}

void NullOutput::stop_by_itself() {
    std::lock_guard g(state_->mutex);
    if (state_->live) state_->live->stop();
}

}  // namespace sound
