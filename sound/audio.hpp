#pragma once
// The audio thread `bees-sound`: it owns the output stream, opens it when the engine wakes it,
// closes it a moment after the render reports silence and rebuilds it after a device error. The
// engine reaches it only through the command channel; it reaches the engine only through the
// control block's flags and the cue ring.
//
//     auto channel = std::make_shared<sound::CommandChannel>();
//     auto loop = std::make_shared<sound::AudioLoop>(std::move(backend), engine.control(), engine.ring());
//     auto thread = sound::AudioThread::start(channel, loop);
//     ...; thread->stop(std::chrono::milliseconds(500));
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "sound/output.hpp"
#include "sound/shared.hpp"

namespace sound {

// An unbounded channel of empty messages: a count under a lock. Closing it is the senders' end.
class CommandChannel {
public:
    enum class Got : std::uint8_t { Message, Timeout, Closed };
    // Ignored once the channel is closed.
    void send();
    void close();
    // Takes one message, waiting at most `timeout` for it.
    Got wait_for(std::chrono::nanoseconds timeout);
    // Takes one message without waiting.
    Got try_take();
    std::uint64_t sent() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t queued_ = 0, sent_ = 0;
    bool closed_ = false;
};

// The thread's state between passes; one pass is one wait's outcome.
class AudioLoop {
public:
    static constexpr std::chrono::milliseconds kPass{250};
    // `report` hears one line (no newline) about the first build that fails; null: standard error.
    AudioLoop(std::unique_ptr<OutputBackend> backend, std::shared_ptr<SoundControl> control,
              std::shared_ptr<CueRing> ring, std::function<void(std::string_view)> report = {});
    AudioLoop(const AudioLoop&) = delete;
    AudioLoop& operator=(const AudioLoop&) = delete;
    ~AudioLoop();

    void pass(bool woken);
    void drop_stream();
    bool streaming() const { return stream_open_.load(); }
    std::uint64_t attempts() const { return attempts_.load(); }

private:
    bool build_stream();
    // Looks for the default device without opening a stream; there is none then.
    void probe_device();
    void found(OutputState state);
    void failed(std::string line);

    std::unique_ptr<OutputBackend> backend_;
    std::shared_ptr<SoundControl> control_;
    std::shared_ptr<CueRing> ring_;
    std::function<void(std::string_view)> report_;
    std::unique_ptr<OutputStream> stream_;
    bool rescan_ = false;
    bool reported_ = false;
    std::atomic<bool> stream_open_{false};
    std::atomic<std::uint64_t> attempts_{0};
};

// Waits on the channel (through `wait`, by default 250 ms) and runs a pass per outcome until the
// channel closes, then drops the stream.
using AudioWait = std::function<CommandChannel::Got(CommandChannel&)>;
void audio_loop(CommandChannel& channel, AudioLoop& loop, const AudioWait& wait = {});

class AudioThread {
public:
    // The running thread, or none when it cannot be created.
    static std::unique_ptr<AudioThread> start(std::shared_ptr<CommandChannel> channel,
                                              std::shared_ptr<AudioLoop> loop);
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;
    ~AudioThread();
    // Closes the channel and waits up to `timeout` for the thread to close its stream and end; true
    // when it ended (it is then joined). A thread that has not ended is left to the process's end.
    bool stop(std::chrono::milliseconds timeout);
    const AudioLoop& loop() const { return *loop_; }

private:
    AudioThread() = default;
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    std::shared_ptr<CommandChannel> channel_;
    std::shared_ptr<AudioLoop> loop_;
    std::shared_ptr<Done> done_;
    std::thread thread_;
};

}  // namespace sound
