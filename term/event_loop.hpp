#pragma once
// The pty event loop: one detached thread ("PTY reader") per terminal that reads the program's
// output, writes the user's bytes as the pty takes them, applies resizes, and reports the
// program's end only after its last output is on the grid; its own "PTY parser" thread feeds
// what was read into the emulator under the fair lock meanwhile, so reading and parsing overlap.
//
//     auto pty = NB_TRY(term::open_pty(options));            // "cannot open a pseudo terminal: ..."
//     auto input = NB_TRY(term::EventLoop::start(std::move(pty), emulator, listener));
//     input.write("ls\r");                                    // never blocks; false once ended
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/error.hpp"
#include "platform/pty.hpp"
#include "term/emulator.hpp"
#include "term/fair_lock.hpp"

namespace term {

using SharedEmulator = std::shared_ptr<FairLock<Emulator>>;

// The user's bytes: keys, pastes, mouse and focus reports. Written before any reply.
struct InputBytes {
    std::string bytes;
};
// Answers to the program's own queries. At most kMaxQueuedReplies wait; past that they are
// dropped (and counted): a program that asks but never reads must not grow the queue.
struct ReplyBytes {
    std::string bytes;
};
inline constexpr std::size_t kMaxQueuedReplies = 64 * 1024;
struct Resize {
    WindowSize size;  // rows, columns, cell width, line height
};
struct Shutdown {};
using PtyMessage = std::variant<InputBytes, ReplyBytes, Resize, Shutdown>;

namespace detail {
struct Channel;
}

// The sending end of the loop's input channel; copies share it. Safe from any thread, never
// blocks; each call answers false once the loop has ended.
class PtyInput {
public:
    PtyInput() = default;
    bool send(PtyMessage message);
    bool write(std::string bytes) { return send(InputBytes{std::move(bytes)}); }
    bool reply(std::string bytes) { return send(ReplyBytes{std::move(bytes)}); }
    bool resize(WindowSize size) { return send(Resize{size}); }
    bool shutdown() { return send(Shutdown{}); }
    // The process group in the terminal's foreground (tcgetpgrp, then /proc); nothing once the
    // loop has hung the terminal up.
    std::optional<platform::ForegroundProcess> foreground() const;

private:
    friend class EventLoop;
    explicit PtyInput(std::shared_ptr<detail::Channel> ch) : ch_(std::move(ch)) {}
    std::shared_ptr<detail::Channel> ch_;
};

struct EventLoopOptions {
    bool drain_on_exit = true;
    // The reader stops reading while more events than this wait undelivered.
    std::size_t max_undelivered = 10000;
};

// What the loop has done, for tests and benchmarks.
struct EventLoopStats {
    std::atomic<std::uint64_t> reads{0};          // reads parsed, counted under the fair lock
    std::atomic<std::uint64_t> bytes_read{0};
    std::atomic<std::uint64_t> bytes_written{0};
    std::atomic<std::uint64_t> replies_dropped{0};  // reply bytes past the queue's cap
    std::atomic<std::uint64_t> signals_sent{0};     // interrupt keys delivered past a full pty
    std::atomic<bool> paused{false};              // waiting for the view to take events
};

class EventLoop {
public:
    // Starts the loop on its detached thread. On failure the pty is hung up and its child reaped.
    static base::Result<PtyInput> start(platform::Pty pty, SharedEmulator emulator, std::shared_ptr<Listener> listener,
                                        EventLoopOptions options = {},
                                        std::shared_ptr<EventLoopStats> stats = nullptr);
};

// Opens the pseudo-terminal with its program; a failure reads "cannot open a pseudo terminal: "
// and the system error.
base::Result<platform::Pty> open_pty(const platform::PtyOptions& options);

}  // namespace term
