#include "sound/audio.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sound/engine.hpp"
#include "sound/render.hpp"

namespace sound {

void CommandChannel::send() {
    {
        std::lock_guard g(mutex_);
        if (closed_) return;
        ++queued_;
        ++sent_;
    }
    cv_.notify_one();
}

void CommandChannel::close() {
    {
        std::lock_guard g(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

CommandChannel::Got CommandChannel::wait_for(std::chrono::nanoseconds timeout) {
    std::unique_lock g(mutex_);
    cv_.wait_for(g, timeout, [&] { return closed_ || queued_ > 0; });
    if (closed_) return Got::Closed;
    if (queued_ == 0) return Got::Timeout;
    --queued_;
    return Got::Message;
}

CommandChannel::Got CommandChannel::try_take() { return wait_for(std::chrono::nanoseconds(0)); }

std::uint64_t CommandChannel::sent() const {
    std::lock_guard g(mutex_);
    return sent_;
}

AudioLoop::AudioLoop(std::unique_ptr<OutputBackend> backend, std::shared_ptr<SoundControl> control,
                     std::shared_ptr<CueRing> ring, std::function<void(std::string_view)> report)
    : backend_(std::move(backend)), control_(std::move(control)), ring_(std::move(ring)), report_(std::move(report)) {}

AudioLoop::~AudioLoop() { drop_stream(); }

void AudioLoop::drop_stream() {
    // Not running before the stream goes: whoever sees it gone also sees cues wake the thread.
    control_->running.store(0, std::memory_order_relaxed);
    stream_.reset();
    stream_open_.store(false);
}

void AudioLoop::pass(bool woken) {
    // A stream that stopped by itself reports nothing else.
    if (stream_ && !stream_->active()) control_->rebuild.store(1, std::memory_order_relaxed);
    if (control_->rebuild.exchange(0, std::memory_order_relaxed)) {
        const bool had = stream_ != nullptr;
        drop_stream();
        rescan_ = rescan_ || had;
        build_stream();
    }
    // A look at the device alone opens nothing; a cue waiting beside it still does.
    if (control_->probe.exchange(0, std::memory_order_relaxed) && !stream_) {
        probe_device();
        if (ring_->write_count.load(std::memory_order_acquire) == ring_->read_count.load(std::memory_order_acquire)) return;
    }
    if (woken && !stream_) build_stream();
    if (!woken && stream_ && control_->idle_silent.load(std::memory_order_relaxed)) {
        (void)stream_->pause();  // the stream is dropped either way
        drop_stream();
        // A cue accepted while the stream was closing sent no wake (`running` was still set).
        if (ring_->write_count.load(std::memory_order_acquire) != ring_->read_count.load(std::memory_order_acquire))
            build_stream();
    }
}

void AudioLoop::found(OutputState state) {
    control_->output.store(static_cast<std::uint8_t>(state), std::memory_order_relaxed);
    control_->looks.fetch_add(1, std::memory_order_release);
}

void AudioLoop::probe_device() {
    auto device = backend_->default_device(true);  // no stream exists: a device plugged in since counts
    rescan_ = false;
    found(!device ? OutputState::Failed : *device ? OutputState::Ready : OutputState::None);
}

bool AudioLoop::build_stream() {
    attempts_.fetch_add(1);
    auto device = backend_->default_device(rescan_);
    rescan_ = false;
    if (!device) {
        found(OutputState::Failed);
        failed("cannot open the audio device: " + device.error());
        return false;
    }
    if (!*device) {
        rescan_ = true;  // look again next time: a device may be plugged in meanwhile
        found(OutputState::None);
        failed("no audio output device; sound is off");
        return false;
    }
    auto config = (*device)->default_config();
    if (!config) {
        found(OutputState::Failed);
        failed("cannot open the audio device: " + config.error());
        return false;
    }
    control_->idle_silent.store(0, std::memory_order_relaxed);
    auto state = make_render_state(config->rate, control_, ring_);
    if (!state) {
        // A rate the render cannot size its buffers for; or the ring's reader is still held.
        found(OutputState::Failed);
        failed("cannot open the audio device: unsupported sample rate " + std::to_string(config->rate));
        return false;
    }
    const std::size_t channels = config->channels;
    StreamCallbacks callbacks;
    callbacks.data = [state = std::move(state), channels](float* out, std::size_t floats) {
        render_audio(*state, out, floats, channels);
    };
    callbacks.error = [control = control_] { control->rebuild.store(1, std::memory_order_relaxed); };
    auto stream = (*device)->build(*config, std::move(callbacks));
    if (!stream) {
        found(OutputState::Failed);
        failed("cannot open the audio device: " + stream.error());
        return false;
    }
    if (auto r = (*stream)->play(); !r) {
        found(OutputState::Failed);
        failed("cannot open the audio device: " + r.error());
        return false;
    }
    stream_ = std::move(*stream);
    found(OutputState::Ready);
    control_->running.store(1, std::memory_order_relaxed);
    stream_open_.store(true);
    return true;
}

void AudioLoop::failed(std::string line) {
    if (reported_) return;
    reported_ = true;
    if (report_) {
        report_(line);
        return;
    }
    line = "nuvrin-bees: sound: " + line + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void audio_loop(CommandChannel& channel, AudioLoop& loop, const AudioWait& wait) {
    for (;;) {
        const CommandChannel::Got got = wait ? wait(channel) : channel.wait_for(AudioLoop::kPass);
        if (got == CommandChannel::Got::Closed) break;
        loop.pass(got == CommandChannel::Got::Message);
    }
    loop.drop_stream();
}

std::unique_ptr<AudioThread> AudioThread::start(std::shared_ptr<CommandChannel> channel,
                                                std::shared_ptr<AudioLoop> loop) {
    std::unique_ptr<AudioThread> t(new AudioThread);
    t->channel_ = std::move(channel);
    t->loop_ = std::move(loop);
    t->done_ = std::make_shared<Done>();
    try {
        t->thread_ = std::thread([channel = t->channel_, loop = t->loop_, done = t->done_] {
            audio_loop(*channel, *loop);
            std::lock_guard g(done->mutex);
            done->done = true;
            done->cv.notify_all();
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    ::pthread_setname_np(t->thread_.native_handle(), "bees-sound");
    return t;
}

AudioThread::~AudioThread() { stop(std::chrono::milliseconds(500)); }

bool AudioThread::stop(std::chrono::milliseconds timeout) {
    if (!thread_.joinable()) return true;
    channel_->close();
    std::unique_lock g(done_->mutex);
    if (!done_->cv.wait_for(g, timeout, [&] { return done_->done; })) {
        g.unlock();
        thread_.detach();  // it holds its own references to all it touches
        return false;
    }
    g.unlock();
    thread_.join();
    return true;
}

namespace {

// What the quit must not free while the thread or the stream's callback may still run: it stays
// reachable from here until the process ends.
struct SoundProcess {
    std::shared_ptr<CommandChannel> channel;
    std::unique_ptr<AudioThread> thread;
    SoundEngine* engine = nullptr;
};
std::atomic<SoundProcess*> g_process{nullptr};

}  // namespace

void start_sound(const Levels& levels) {
    if (SoundEngine* e = current_engine()) {
        e->apply_levels(levels);
        return;
    }
    start_sound(levels, portaudio_backend());
}

void start_sound(const Levels& levels, std::unique_ptr<OutputBackend> backend) {
    if (SoundEngine* e = current_engine()) {
        e->apply_levels(levels);
        return;
    }
    auto* p = new SoundProcess;
    p->channel = std::make_shared<CommandChannel>();
    p->engine = new SoundEngine(base::system_clock(), [channel = p->channel.get()] { channel->send(); });
    auto loop = std::make_shared<AudioLoop>(std::move(backend), p->engine->control(), p->engine->ring());
    p->thread = AudioThread::start(p->channel, std::move(loop));
    // Without the thread nobody reads the channel: the engine then runs without a sender.
    if (!p->thread) p->channel->close();
    g_process.store(p);
    // The program's end is its quit: the stream is closed before the libraries' state goes away.
    std::atexit(&stop_sound);
    install_engine(p->engine);
    p->engine->apply_levels(levels);
}

void stop_sound() {
    SoundProcess* p = g_process.load();
    if (p && p->thread) p->thread->stop(std::chrono::milliseconds(500));
}

}  // namespace sound
