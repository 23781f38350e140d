#include "term/event_loop.hpp"

#include <cerrno>
#include <deque>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace term {

namespace detail {

struct Channel {
    std::mutex m;
    std::deque<PtyMessage> queue;
    bool closed = false;
    int master = -1;    // the loop's pty master while it is open, for foreground queries
    platform::Fd wake;  // eventfd

    bool push(PtyMessage msg) {
        {
            std::lock_guard g(m);
            if (closed) return false;
            queue.push_back(std::move(msg));
        }
        std::uint64_t one = 1;
        ssize_t n = ::write(wake.get(), &one, sizeof one);
        (void)n;  // a full counter still wakes the loop
        return true;
    }
    std::deque<PtyMessage> take() {
        std::uint64_t v;
        ssize_t n = ::read(wake.get(), &v, sizeof v);
        (void)n;
        std::lock_guard g(m);
        return std::exchange(queue, {});
    }
    void close() {
        std::lock_guard g(m);
        closed = true;
        queue.clear();
    }
    // Before the master closes: its number may be reused at once.
    void forget_master() {
        std::lock_guard g(m);
        master = -1;
    }
    std::optional<platform::ForegroundProcess> foreground() {
        std::lock_guard g(m);
        return master >= 0 ? platform::foreground_of(master) : std::nullopt;
    }
};

}  // namespace detail

bool PtyInput::send(PtyMessage message) { return ch_ && ch_->push(std::move(message)); }

std::optional<platform::ForegroundProcess> PtyInput::foreground() const {
    return ch_ ? ch_->foreground() : std::nullopt;
}

base::Result<platform::Pty> open_pty(const platform::PtyOptions& options) {
    return base::context(platform::Pty::open(options), "cannot open a pseudo terminal");
}

namespace {

constexpr std::size_t kReadSize = 64 * 1024;

class Loop {
public:
    Loop(platform::Pty pty, SharedEmulator emu, std::shared_ptr<Listener> listener, EventLoopOptions opts,
         std::shared_ptr<detail::Channel> ch, std::shared_ptr<EventLoopStats> stats)
        : pty_(std::move(pty)), emu_(std::move(emu)), listener_(std::move(listener)), opts_(opts), ch_(std::move(ch)),
          stats_(std::move(stats)), buf_(new char[kReadSize]) {}

    void run() {
        pthread_setname_np(pthread_self(), "PTY reader");
        for (;;) {
            bool paused = too_many_waiting();
            pollfd fds[3];
            short want = 0;
            if (!paused) want |= POLLIN;
            if (!out_.empty()) want |= POLLOUT;
            fds[0] = {master_open_ && want ? pty_.master() : -1, want, 0};
            fds[1] = {ch_->wake.get(), POLLIN, 0};
            fds[2] = {pty_.pidfd(), POLLIN, 0};
            int rc = ::poll(fds, 3, paused ? 5 : -1);
            if (rc < 0) {
                if (errno == EINTR) continue;
                break;  // cannot happen with valid descriptors; end as on shutdown
            }
            if (fds[1].revents & POLLIN) {
                for (auto& msg : ch_->take()) {
                    if (auto* in = std::get_if<InputBytes>(&msg)) {
                        if (master_open_ && !in->bytes.empty()) out_.push_back(std::move(in->bytes));
                    } else if (auto* r = std::get_if<Resize>(&msg)) {
                        (void)pty_.resize({r->size.rows, r->size.columns, r->size.cell_width, r->size.cell_height});
                    } else {
                        shutdown();
                        return;
                    }
                }
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!paused) read_once();
            }
            if ((fds[0].revents & POLLOUT) && master_open_) write_some();
            if (fds[2].revents & POLLIN) {
                exited();
                return;
            }
        }
        shutdown();
    }

private:
    bool too_many_waiting() {
        bool p = listener_->undelivered() > opts_.max_undelivered;
        if (stats_) stats_->paused = p;
        return p;
    }

    // One read of up to 64 KiB, parsed under the fair lock; false when the pty is hung up.
    bool read_once() {
        ssize_t n = ::read(pty_.master(), buf_.get(), kReadSize);
        if (n > 0) {
            {
                auto term = emu_->lock();
                term->feed(std::string_view(buf_.get(), std::size_t(n)));
                if (stats_) {
                    stats_->reads.fetch_add(1);
                    stats_->bytes_read.fetch_add(std::uint64_t(n));
                }
            }
            listener_->send(Wakeup{});
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        master_open_ = false;  // EIO: every slave descriptor is closed
        out_.clear();
        return false;
    }

    void write_some() {
        while (!out_.empty()) {
            std::string& front = out_.front();
            ssize_t n = ::write(pty_.master(), front.data() + out_pos_, front.size() - out_pos_);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) return;
                out_.clear();  // the terminal is gone
                out_pos_ = 0;
                return;
            }
            if (stats_) stats_->bytes_written.fetch_add(std::uint64_t(n));
            out_pos_ += std::size_t(n);
            if (out_pos_ == front.size()) {
                out_.pop_front();
                out_pos_ = 0;
            }
        }
    }

    // The program ended: what the pty still holds goes onto the grid first.
    void exited() {
        if (opts_.drain_on_exit) {
            while (master_open_) {
                if (too_many_waiting()) {
                    ::usleep(5000);
                    continue;
                }
                // A background job may keep the terminal open: stop when it has been quiet a while.
                pollfd p{pty_.master(), POLLIN, 0};
                int rc = ::poll(&p, 1, 50);
                if (rc < 0 && errno == EINTR) continue;
                if (rc <= 0) break;
                if (!read_once()) break;
            }
        }
        auto status = pty_.wait();
        ch_->forget_master();
        pty_.hang_up(std::chrono::milliseconds(0));
        ch_->close();
        listener_->send(ChildExit{status ? status->shell_code() : 1});
        listener_->send(Exit{});
    }

    // The channel refuses messages only once the shell is reaped: "ended" means gone.
    void shutdown() {
        ch_->forget_master();
        pty_.hang_up(std::chrono::seconds(3));
        ch_->close();
    }

    platform::Pty pty_;
    SharedEmulator emu_;
    std::shared_ptr<Listener> listener_;
    EventLoopOptions opts_;
    std::shared_ptr<detail::Channel> ch_;
    std::shared_ptr<EventLoopStats> stats_;
    std::unique_ptr<char[]> buf_;
    std::deque<std::string> out_;
    std::size_t out_pos_ = 0;
    bool master_open_ = true;
};

}  // namespace

base::Result<PtyInput> EventLoop::start(platform::Pty pty, SharedEmulator emulator, std::shared_ptr<Listener> listener,
                                        EventLoopOptions options, std::shared_ptr<EventLoopStats> stats) {
    auto ch = std::make_shared<detail::Channel>();
    int efd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (efd < 0) return std::unexpected(base::Error(platform::SysError{"eventfd", errno}));
    ch->wake = platform::Fd(efd);
    ch->master = pty.master();
    auto loop = std::make_unique<Loop>(std::move(pty), std::move(emulator), std::move(listener), options, ch,
                                       std::move(stats));
    try {
        std::thread([l = std::move(loop)]() mutable { l->run(); }).detach();
    } catch (const std::system_error& e) {
        // The loop (and with it the pty and its child) went with the lambda that never ran.
        return base::fail("cannot start the pty reader: {}", e.what());
    }
    return PtyInput(ch);
}

}  // namespace term
