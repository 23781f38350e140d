#include "term/event_loop.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <deque>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace term {

namespace detail {

struct Channel {
    std::mutex m;
    std::deque<PtyMessage> queue;
    bool closed = false;
    int master = -1;    // the loop's pty master while it is open, for foreground queries and input
    platform::Fd wake;  // eventfd
    // The user's bytes handed to the loop and not yet written, and whether the loop is inside a
    // reply it could not write whole: either way the user's next bytes queue behind.
    std::size_t input_pending = 0;
    bool reply_partial = false;
    // Replies wait or were dropped as the pty took no more: the program is not reading. The
    // user's bytes then go through the loop, which delivers an interrupt key past them (written
    // into the pty it would wait behind the replies the program never reads).
    bool replies_backed = false;
    std::shared_ptr<EventLoopStats> stats;

    bool push(PtyMessage msg) {
        {
            std::lock_guard g(m);
            if (closed) return false;
            if (auto* in = std::get_if<InputBytes>(&msg)) {
                if (in->bytes.empty()) return true;
                // The user's bytes go to the pty as they are handled, not when the loop next
                // turns (it may be parsing, or waiting for the lock behind a slow frame): keys
                // typed apart must arrive apart, or a program takes them for a paste.
                if (master >= 0 && input_pending == 0 && !reply_partial && !replies_backed) {
                    std::size_t done = 0;
                    while (done < in->bytes.size()) {
                        const ssize_t n = ::write(master, in->bytes.data() + done, in->bytes.size() - done);
                        if (n < 0 && errno == EINTR) continue;
                        if (n <= 0) break;
                        done += std::size_t(n);
                    }
                    if (stats && done > 0) stats->bytes_written.fetch_add(done);
                    if (done == in->bytes.size()) return true;
                    in->bytes.erase(0, done);
                }
                input_pending += in->bytes.size();
            }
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
// The parser feeds the core this much per hold of the fair lock: a thread waiting for it (the
// UI's frame) waits at most one piece's parse.
constexpr std::size_t kFeedPiece = 16 * 1024;
// Output read while the parser is still busy waits here, up to this much; past it the reader
// stops until the parser catches up.
// Kept small: what is pending is parsed before anything the program writes later (after a
// Ctrl+C, say) shows.
constexpr std::size_t kPendingLimit = 128 * 1024;

// The reader and the parser work on the same stream at once: the loop thread reads the next
// bytes while this thread parses the last ones into the core, each piece of at most kFeedPiece
// under its own hold of the fair lock, so a waiting thread gets in after one piece.
class Parser {
public:
    Parser(SharedEmulator emu, std::shared_ptr<Listener> listener, const EventLoopOptions& opts,
           std::shared_ptr<EventLoopStats> stats)
        : emu_(std::move(emu)), listener_(std::move(listener)), opts_(opts), stats_(std::move(stats)),
          done_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Parser() { stop(); }

    // Starts the thread; false when none could be started (the loop then parses itself).
    bool start() {
        if (!done_.valid()) return false;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    bool running() const { return thread_.joinable(); }

    // Readable once a batch has been parsed after full() said so (the reader may take more), and
    // when the program opens a synchronized frame (its timeout starts).
    int done_fd() const { return done_.get(); }
    void clear_done() {
        std::uint64_t v;
        ssize_t n = ::read(done_.get(), &v, sizeof v);
        (void)n;
    }

    void push(const char* data, std::size_t n) {
        {
            std::lock_guard g(m_);
            pending_.append(data, n);
        }
        cv_.notify_one();
    }
    // The parser is behind by kPendingLimit or more; its next batch done then wakes done_fd().
    bool full() {
        std::lock_guard g(m_);
        want_done_ = running() && pending_.size() >= kPendingLimit;
        return want_done_;
    }
    // Until every byte pushed is on the grid.
    void wait_idle() {
        std::unique_lock l(m_);
        idle_cv_.wait(l, [&] { return stopping_ || (pending_.empty() && !busy_); });
    }
    // What is still pending is dropped.
    void stop() {
        {
            std::lock_guard g(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        idle_cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // The synchronized frame the program holds open, and since when (both threads note it).
    struct Frame {
        std::optional<std::uint64_t> id;
        std::chrono::steady_clock::time_point since;
    };
    Frame frame() {
        std::lock_guard g(m_);
        return frame_;
    }
    // True when a frame other than the one noted before is open.
    bool note_frame(std::optional<std::uint64_t> frame) {
        std::lock_guard g(m_);
        const bool opened = frame && frame != frame_.id;
        if (opened) frame_.since = std::chrono::steady_clock::now();
        frame_.id = frame;
        return opened;
    }

    // Whether the view has too many events to take. Reported as paused only once nothing is fed
    // any more: by the parser before its next piece, by the reader when the parser is idle.
    bool too_many_waiting(bool reader = false) {
        const bool p = listener_->undelivered() > opts_.max_undelivered;
        if (stats_) {
            if (!p || !reader || !running()) {
                stats_->paused = p;
            } else {
                std::lock_guard g(m_);
                if (pending_.empty() && !busy_) stats_->paused = true;
            }
        }
        return p;
    }

    // One piece into the core under the fair lock, then the view told.
    void feed(std::string_view bytes) {
        {
            auto term = emu_->lock();
            term->feed(bytes);
            if (note_frame(term->open_frame()) && running()) wake_reader();
            if (stats_) {
                stats_->reads.fetch_add(1);
                stats_->bytes_read.fetch_add(std::uint64_t(bytes.size()));
            }
        }
        listener_->send(Wakeup{});
    }

private:
    void run() {
        pthread_setname_np(pthread_self(), "PTY parser");
        std::string work;
        std::unique_lock l(m_);
        for (;;) {
            cv_.wait(l, [&] { return stopping_ || !pending_.empty(); });
            if (stopping_) break;
            std::swap(work, pending_);
            busy_ = true;
            l.unlock();
            for (std::size_t at = 0; at < work.size() && !stopped();) {
                // The view has too many events to take: wait for it, as the reader does.
                if (too_many_waiting()) {
                    std::unique_lock w(m_);
                    cv_.wait_for(w, std::chrono::milliseconds(5), [&] { return stopping_; });
                    continue;
                }
                const std::size_t n = std::min(kFeedPiece, work.size() - at);
                feed(std::string_view(work).substr(at, n));
                at += n;
            }
            work.clear();
            l.lock();
            busy_ = false;
            if (std::exchange(want_done_, false)) wake_reader();
            if (pending_.empty()) idle_cv_.notify_all();
        }
    }
    void wake_reader() {
        std::uint64_t one = 1;
        ssize_t n = ::write(done_.get(), &one, sizeof one);
        (void)n;  // a full counter still wakes it
    }
    bool stopped() {
        std::lock_guard g(m_);
        return stopping_;
    }

    SharedEmulator emu_;
    std::shared_ptr<Listener> listener_;
    const EventLoopOptions& opts_;
    std::shared_ptr<EventLoopStats> stats_;
    platform::Fd done_;
    std::mutex m_;
    std::condition_variable cv_, idle_cv_;
    std::string pending_;  // read, not yet taken by the parser
    bool busy_ = false;    // a batch is being parsed
    bool want_done_ = false;  // the reader waits for done_
    bool stopping_ = false;
    Frame frame_;
    std::thread thread_;
};

class Loop {
public:
    Loop(platform::Pty pty, SharedEmulator emu, std::shared_ptr<Listener> listener, EventLoopOptions opts,
         std::shared_ptr<detail::Channel> ch, std::shared_ptr<EventLoopStats> stats)
        : pty_(std::move(pty)), emu_(std::move(emu)), listener_(std::move(listener)), opts_(opts), ch_(std::move(ch)),
          stats_(std::move(stats)), buf_(new char[kReadSize]), parser_(emu_, listener_, opts_, stats_) {}

    void run() {
        pthread_setname_np(pthread_self(), "PTY reader");
        parser_.start();
        for (;;) {
            bool paused = parser_.too_many_waiting(true);
            // The parser behind by more than the limit: read on once it has caught up.
            const bool full = parser_.full();
            pollfd fds[4];
            short want = 0;
            if (!paused && !full) want |= POLLIN;
            if (!out_.empty() || !replies_.empty()) want |= POLLOUT;
            fds[0] = {master_open_ && want ? pty_.master() : -1, want, 0};
            fds[1] = {ch_->wake.get(), POLLIN, 0};
            fds[2] = {pty_.pidfd(), POLLIN, 0};
            fds[3] = {parser_.running() ? parser_.done_fd() : -1, POLLIN, 0};
            int timeout = paused ? 5 : -1;
            const auto frame = parser_.frame();
            if (frame.id) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    frame.since + std::chrono::milliseconds(kSyncTimeoutMs) - std::chrono::steady_clock::now());
                timeout = std::max(0, int(left.count()) + 1);
                if (paused) timeout = std::min(timeout, 5);
            }
            int rc = ::poll(fds, 4, timeout);
            if (rc < 0) {
                if (errno == EINTR) continue;
                break;  // cannot happen with valid descriptors; end as on shutdown
            }
            if (fds[3].revents & POLLIN) parser_.clear_done();
            if (fds[1].revents & POLLIN) {
                for (auto& msg : ch_->take()) {
                    if (auto* in = std::get_if<InputBytes>(&msg)) {
                        if (!master_open_) {
                            input_gone(in->bytes.size());
                        } else if (!in->bytes.empty()) {
                            replies_muted_ = false;
                            out_.push_back(std::move(in->bytes));
                            if (blocked_ || backed_up()) signal_past_block();
                        }
                    } else if (auto* rep = std::get_if<ReplyBytes>(&msg)) {
                        if (master_open_) queue_reply(std::move(rep->bytes));
                    } else if (auto* r = std::get_if<Resize>(&msg)) {
                        (void)pty_.resize({r->size.rows, r->size.columns, r->size.cell_width, r->size.cell_height});
                    } else {
                        shutdown();
                        return;
                    }
                }
            }
            if (!out_.empty() && master_open_) write_some();  // the user's bytes without a turn's wait
            note_backed_up();
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!paused && !full) read_once();
            }
            if ((fds[0].revents & POLLOUT) && master_open_) write_some();
            note_backed_up();
            if (fds[2].revents & POLLIN) {
                exited();
                return;
            }
            const auto open = parser_.frame();
            if (open.id && std::chrono::steady_clock::now() - open.since >= std::chrono::milliseconds(kSyncTimeoutMs))
                end_frame(open.id);
        }
        shutdown();
    }

private:
    // One read of up to 64 KiB, handed to the parser (or parsed here when it has no thread);
    // false when the pty is hung up.
    bool read_once() {
        ssize_t n = ::read(pty_.master(), buf_.get(), kReadSize);
        if (n > 0) {
            if (parser_.running()) {
                // The pty hands out a few KiB a read: what it has ready goes over in one batch,
                // not one wake-up of the parser each.
                std::size_t got = std::size_t(n);
                while (got < kReadSize) {
                    const ssize_t more = ::read(pty_.master(), buf_.get() + got, kReadSize - got);
                    if (more <= 0) break;  // nothing ready (or hung up: the next turn sees it)
                    got += std::size_t(more);
                }
                parser_.push(buf_.get(), got);
            } else {
                parser_.feed(std::string_view(buf_.get(), std::size_t(n)));
            }
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        master_open_ = false;  // EIO: every slave descriptor is closed
        input_gone(queued_input());
        out_.clear();
        replies_.clear();
        out_pos_ = reply_pos_ = replies_size_ = 0;
        return false;
    }

    // A synchronized frame the program keeps open is drawn as it is after kSyncTimeoutMs: a
    // program that died mid-frame must not freeze the view.
    void end_frame(std::optional<std::uint64_t> frame) {
        {
            auto term = emu_->lock();
            if (term->open_frame() == frame) term->end_synchronized();
            parser_.note_frame(term->open_frame());
        }
        listener_->send(Wakeup{});
    }

    void queue_reply(std::string bytes) {
        if (replies_muted_ || replies_size_ + bytes.size() > kMaxQueuedReplies) {
            if (stats_) stats_->replies_dropped.fetch_add(bytes.size());
            if (!replies_muted_) replies_dropped_ = true;
            return;
        }
        replies_size_ += bytes.size();
        replies_.push_back(std::move(bytes));
    }

    // The user's bytes first, then the replies, as far as the pty takes them.
    void write_some() {
        // A reply begun is finished first: the user's bytes must not land inside its sequence.
        if (reply_pos_ > 0) {
            const std::size_t size = replies_.front().size();
            if (!write_front(replies_, reply_pos_)) return;
            replies_size_ -= size;
        }
        while (write_front(out_, out_pos_)) {
        }
        if (out_.empty())
            while (!replies_.empty()) {
                const std::size_t size = replies_.front().size();
                if (!write_front(replies_, reply_pos_)) break;
                replies_size_ -= size;
            }
        if (blocked_ && !out_.empty()) signal_past_block();
        if (!blocked_ && out_.empty() && replies_.empty()) replies_dropped_ = false;  // the pty takes bytes again
    }

    bool backed_up() const { return replies_dropped_ || (blocked_ && !replies_.empty()); }
    void note_backed_up() {
        const bool b = master_open_ && backed_up();
        if (b == backed_noted_) return;
        backed_noted_ = b;
        std::lock_guard g(ch_->m);
        ch_->replies_backed = b;
    }

    // Writes from the front of one queue: true when a whole piece went out and more may follow.
    bool write_front(std::deque<std::string>& q, std::size_t& pos) {
        if (q.empty()) return false;
        // Under the channel's lock: a write of the user's bytes from another thread must not
        // land between two pieces of a reply, nor overtake the user's bytes queued here.
        std::lock_guard g(ch_->m);
        const bool input = &q == &out_;
        std::string& front = q.front();
        for (;;) {
            ssize_t n = ::write(pty_.master(), front.data() + pos, front.size() - pos);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN) {
                    blocked_ = true;
                    return false;
                }
                out_.clear();  // the terminal is gone
                replies_.clear();
                out_pos_ = reply_pos_ = replies_size_ = 0;
                ch_->input_pending = 0;
                ch_->reply_partial = false;
                return false;
            }
            blocked_ = false;
            if (stats_) stats_->bytes_written.fetch_add(std::uint64_t(n));
            pos += std::size_t(n);
            if (input) ch_->input_pending -= std::min(ch_->input_pending, std::size_t(n));
            ch_->reply_partial = !input && pos < front.size();
            if (pos < front.size()) continue;
            q.pop_front();
            pos = 0;
            return true;
        }
    }

    // The pty takes no more (a program that does not read, its input full of replies): the
    // interrupt, quit and suspend keys would wait behind it. Delivered as the line discipline
    // would on reading them: the signal to the foreground group, and unless NOFLSH the input
    // it holds flushed, with the replies still queued and what was typed before the key; replies
    // are dropped until the user types again.
    void signal_past_block() {
        termios tio{};
        if (::tcgetattr(pty_.master(), &tio) != 0 || !(tio.c_lflag & ISIG)) return;
        const struct {
            int index, signal;
        } keys[] = {{VINTR, SIGINT}, {VQUIT, SIGQUIT}, {VSUSP, SIGTSTP}};
        for (std::size_t i = 0; i < out_.size(); ++i) {
            const std::string& piece = out_[i];
            for (std::size_t at = i == 0 ? out_pos_ : 0; at < piece.size(); ++at) {
                const auto c = static_cast<unsigned char>(piece[at]);
                for (const auto& k : keys) {
                    if (tio.c_cc[k.index] == _POSIX_VDISABLE || c != tio.c_cc[k.index]) continue;
                    if (::ioctl(pty_.master(), TIOCSIG, k.signal) != 0) return;
                    if (stats_) stats_->signals_sent.fetch_add(1);
                    if (!(tio.c_lflag & NOFLSH)) flush_program_input();
                    std::string rest = piece.substr(at + 1);
                    const std::size_t before = queued_input();
                    out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(i) + 1);
                    out_pos_ = 0;
                    if (!rest.empty()) out_.push_front(std::move(rest));
                    input_gone(before - queued_input());
                    replies_.clear();
                    reply_pos_ = replies_size_ = 0;
                    blocked_ = false;
                    replies_dropped_ = false;
                    // The answers to what the interrupted program still asked (its output not
                    // yet parsed, replies on their way) would be typed into whatever reads next.
                    replies_muted_ = true;
                    return;
                }
            }
        }
    }

    std::size_t queued_input() const {
        std::size_t n = 0;
        for (const auto& piece : out_) n += piece.size();
        return n - std::min(n, out_pos_);
    }
    // The user's bytes the loop will never write: the next ones may go straight to the pty.
    void input_gone(std::size_t n) {
        std::lock_guard g(ch_->m);
        ch_->input_pending -= std::min(ch_->input_pending, n);
    }

    // The bytes written but not yet read by the program: the pty's buffer from this side, the
    // line discipline's through a short-lived descriptor of the terminal itself.
    void flush_program_input() {
        ::tcflush(pty_.master(), TCOFLUSH);
        const int peer = ::ioctl(pty_.master(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (peer < 0) return;
        ::tcflush(peer, TCIFLUSH);
        ::close(peer);
    }

    // The program ended: what the pty still holds goes onto the grid first.
    void exited() {
        if (opts_.drain_on_exit) {
            while (master_open_) {
                if (parser_.too_many_waiting(true) || parser_.full()) {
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
        parser_.wait_idle();
        if (parser_.frame().id) {
            emu_->lock()->end_synchronized();  // its last frame, even unfinished
            listener_->send(Wakeup{});
        }
        parser_.stop();
        auto status = pty_.wait();
        ch_->forget_master();
        pty_.hang_up(std::chrono::milliseconds(0));
        ch_->close();
        listener_->send(ChildExit{status ? status->shell_code() : 1});
        listener_->send(Exit{});
    }

    // The channel refuses messages only once the shell is reaped: "ended" means gone.
    void shutdown() {
        parser_.stop();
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
    std::deque<std::string> out_;  // the user's bytes
    std::size_t out_pos_ = 0;
    std::deque<std::string> replies_;
    std::size_t reply_pos_ = 0;
    std::size_t replies_size_ = 0;  // bytes queued in replies_
    bool blocked_ = false;          // the last write found the pty full
    bool replies_muted_ = false;    // from an interrupt past a full pty to the user's next bytes
    bool replies_dropped_ = false;  // since the pty last took every byte queued
    bool backed_noted_ = false;     // what the channel was last told
    bool master_open_ = true;
    Parser parser_;  // last: its thread uses the members above
};

}  // namespace

base::Result<PtyInput> EventLoop::start(platform::Pty pty, SharedEmulator emulator, std::shared_ptr<Listener> listener,
                                        EventLoopOptions options, std::shared_ptr<EventLoopStats> stats) {
    auto ch = std::make_shared<detail::Channel>();
    int efd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (efd < 0) return std::unexpected(base::Error(platform::SysError{"eventfd", errno}));
    ch->wake = platform::Fd(efd);
    ch->master = pty.master();
    ch->stats = stats;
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
