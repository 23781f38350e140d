// What the loopback gateway benchmarks share: socket helpers, a keep-alive provider stand-in whose
// answer is the caller's, starting the real `bees gateway` in front of it, reading chunked
// replies, and the /proc figures of the gateway process.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "gateway/route.hpp"
#include "base/fs.hpp"
#include "bench/support/process_cpu.hpp"
#include "platform/system.hpp"

extern char** environ;

namespace benchsup {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

inline std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

inline bool send_all(int fd, std::string_view b) {
    while (!b.empty()) {
        ssize_t n = ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        b.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A small `rcvbuf` makes a slow reader push back on the sender soon.
inline int connect_to(std::uint16_t port, int rcvbuf = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Reads until the peer closes; calls `on_bytes` with each arrival.
template <class F>
void read_until_closed(int fd, F&& on_bytes) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        on_bytes(std::string_view(buf, static_cast<std::size_t>(n)));
    }
}

// A POST that asks for the connection to close after the reply, so the reply ends with it.
inline std::string post_request(std::string_view path, std::string_view token, std::string_view body) {
    return fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nContent-Type: application/json\r\n"
                       "Connection: close\r\nContent-Length: {}\r\n\r\n{}",
                       path, token, body.size(), body);
}

// Waits `us` microseconds; spins below a millisecond, where sleeping overshoots too much.
inline void pace(unsigned us) {
    auto until = Clock::now() + std::chrono::microseconds(us);
    if (us >= 1000) {
        std::this_thread::sleep_until(until);
    } else {
        while (Clock::now() < until) {
        }
    }
}

// A streamed, chunked reply: events are batched into few writes unless they are paced.
class ChunkedReply {
public:
    explicit ChunkedReply(int fd) : fd_(fd) {}

    bool start(bool close_after) {
        return send_all(fd_, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n{}\r\n",
                                         close_after ? "Connection: close\r\n" : ""));
    }
    void add(std::string_view piece) { batch_ += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece); }
    bool flush() {
        bool ok = batch_.empty() || send_all(fd_, batch_);
        batch_.clear();
        return ok;
    }
    // After each event: a paced one goes out at once and then waits; others go in 16 KB batches.
    bool next(unsigned pace_us) {
        if (pace_us) {
            if (!flush()) return false;
            pace(pace_us);
            return true;
        }
        return batch_.size() <= 16384 || flush();
    }
    bool finish() {
        batch_ += "0\r\n\r\n";
        return flush();
    }

private:
    int fd_;
    std::string batch_;
};

struct Request {
    std::string head;
    std::string body;
    bool close_after = false;  // "Connection: close"
};

// The provider stand-in: keep-alive HTTP/1.1 on a loopback port, a thread per connection.
// `answer` writes the reply to one request and returns false once the connection is lost.
// With `drain_before_close`, a closing connection is half-closed and read to its end first.
class Provider {
public:
    using Answer = std::function<bool(int fd, const Request&)>;

    explicit Provider(Answer answer, bool drain_before_close = false)
        : answer_(std::make_shared<const Answer>(std::move(answer))), drain_(drain_before_close) {
        lfd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(lfd_, 4096);
        socklen_t len = sizeof a;
        ::getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The threads hold their own copy of the answer: they may outlive this object at exit.
        std::thread([lfd = lfd_, answer = answer_, drain = drain_] {
            for (;;) {
                int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;
                }
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::thread([fd, answer, drain] { serve(fd, *answer, drain); }).detach();
            }
        }).detach();
    }
    std::uint16_t port() const { return port_; }

private:
    static void serve(int fd, const Answer& answer, bool drain) {
        std::string buf;
        char tmp[65536];
        auto more = [&] {
            ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
            if (n <= 0) return false;
            buf.append(tmp, static_cast<std::size_t>(n));
            return true;
        };
        for (;;) {
            std::size_t end;
            while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
                if (!more()) return ::close(fd), void();
            }
            Request r;
            r.head = buf.substr(0, end);
            buf.erase(0, end + 4);
            std::size_t length = 0;
            for (std::string_view key : {"Content-Length: ", "content-length: "}) {
                if (auto p = r.head.find(key); p != std::string::npos) length = std::stoul(r.head.substr(p + key.size()));
            }
            if (r.head.find("Expect: 100-continue") != std::string::npos) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            while (buf.size() < length) {
                if (!more()) return ::close(fd), void();
            }
            r.body = buf.substr(0, length);
            buf.erase(0, length);
            r.close_after = r.head.find("Connection: close") != std::string::npos;
            if (!answer(fd, r)) return ::close(fd), void();
            if (r.close_after) {
                if (drain) {
                    ::shutdown(fd, SHUT_WR);
                    while (more()) {
                    }
                }
                return ::close(fd), void();
            }
        }
    }

    std::shared_ptr<const Answer> answer_;
    bool drain_;
    int lfd_ = -1;
    std::uint16_t port_ = 0;
};

// A running `bees gateway` with its own home folder; the key for the stand-in is "sk-bench".
struct Gateway {
    pid_t pid = -1;
    std::uint16_t port = 0;
    std::string token;
    fs::path home;
};

// Starts the `bees` next to this program with one provider, speaking `wire`, at the stand-in,
// in a fresh home folder `home_name` under the temp folder; exits when it does not come up.
inline Gateway start_gateway(std::uint16_t provider_port, std::string_view wire, std::string_view home_name) {
    Gateway g;
    g.home = fs::temp_directory_path() / home_name;
    fs::remove_all(g.home);
    fs::create_directories(g.home / "keys");
    std::string config = fmt::format(
        R"({{"active":"bench","providers":[{{"id":"bench","name":"Bench","wire":"{}","base_url":"http://127.0.0.1:{}","model":"bench-model"}}]}})",
        wire, provider_port);
    (void)base::write_file_atomic(g.home / "config.json", config);
    (void)base::write_file_atomic(g.home / "keys" / "bench.key", "sk-bench\n");
    fs::path bees = platform::self_exe().value().parent_path() / "bees";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        std::string lower;
        for (char c : kv.substr(0, kv.find('='))) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.ends_with("_proxy") || kv.starts_with("BEES_")) continue;
        env.push_back(kv);
    }
    env.push_back("BEES_HOME=" + g.home.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string prog = bees.string(), a1 = "gateway", a2 = "bench";
    char* argv[] = {prog.data(), a1.data(), a2.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, (g.home / "gateway.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::posix_spawn(&g.pid, prog.c_str(), &fa, nullptr, argv, envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", prog.c_str());
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 1000; ++i) {
        auto s = gateway::read_state(g.home / "gateway");
        if (s && s->pid == static_cast<std::uint32_t>(g.pid)) {
            g.port = s->port;
            g.token = s->token;
            return g;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "the gateway did not start\n");
    std::exit(1);
}

inline void stop_gateway(const Gateway& g) {
    ::kill(g.pid, SIGKILL);
    ::waitpid(g.pid, nullptr, 0);
    fs::remove_all(g.home);
}

// Undoes chunked framing incrementally: feed() takes raw bytes, returns the payload bytes.
class Dechunker {
public:
    std::string feed(std::string_view raw) {
        buf_.append(raw);
        std::string out;
        for (;;) {
            if (left_ == 0) {
                auto nl = buf_.find("\r\n", pos_);
                if (nl == std::string::npos) break;
                std::string line = buf_.substr(pos_, nl - pos_);
                pos_ = nl + 2;
                if (line.empty()) continue;  // the line end after a chunk's data
                left_ = std::stoul(line, nullptr, 16);
                if (left_ == 0) break;
            }
            std::size_t take = std::min(left_, buf_.size() - pos_);
            out.append(buf_, pos_, take);
            pos_ += take;
            left_ -= take;
            if (take == 0) break;
        }
        buf_.erase(0, pos_);
        pos_ = 0;
        return out;
    }

private:
    std::string buf_;
    std::size_t pos_ = 0, left_ = 0;
};

// A chunked reply as it arrives: skips the head, then returns the payload bytes.
class ChunkedBody {
public:
    std::string feed(std::string_view raw) {
        if (in_body_) return chunks_.feed(raw);
        head_.append(raw);
        auto split = head_.find("\r\n\r\n");
        if (split == std::string::npos) return {};
        in_body_ = true;
        return chunks_.feed(std::string_view(head_).substr(split + 4));
    }

private:
    bool in_body_ = false;
    std::string head_;
    Dechunker chunks_;
};

struct StreamStats {
    bool ok = false;
    std::size_t events = 0;
    bool stopped = false;       // message_stop seen
    double first_byte_us = 0;   // request sent to the first reply byte
    double first_event_us = 0;  // request sent to the first stamped event
    double seconds = 0;
    std::vector<double> lag_us;  // receive time minus send time, per event
};

inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

using benchsupport::cpu_seconds;

struct ProcFigures {
    int threads = 0;
    int fds = 0;
    long rss_kb = 0;
};

inline ProcFigures proc_figures(pid_t pid) {
    ProcFigures f;
    auto status = base::read_file_opt(fmt::format("/proc/{}/status", pid)).value_or("");
    if (auto p = status.find("Threads:"); p != std::string::npos) f.threads = std::atoi(status.c_str() + p + 8);
    if (auto p = status.find("VmRSS:"); p != std::string::npos) f.rss_kb = std::atol(status.c_str() + p + 6);
    std::error_code ec;
    for (auto it = fs::directory_iterator(fmt::format("/proc/{}/fd", pid), ec); !ec && it != fs::directory_iterator(); ++it) ++f.fds;
    return f;
}

inline long rss_kb(pid_t pid) {
    auto status = base::read_file_opt(fmt::format("/proc/{}/status", pid)).value_or("");
    auto p = status.find("VmRSS:");
    return p == std::string::npos ? 0 : std::atol(status.c_str() + p + 6);
}

}  // namespace benchsup
