// The gateway's cost on loopback: the real `bees gateway` process in front of a small provider
// stand-in, against talking to the stand-in directly in the same run.
//   1. added latency per request (p50, p99) for a 1 KB and a 300 KB request body;
//   2. 50,000 small server-sent events through the pass-through: events per second, and the added
//      latency of each event when they are paced;
//   3. 256 concurrent streaming requests and 256 held leases: all bytes correct, and the gateway's
//      threads, descriptors and resident memory during and after the run.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "gateway/route.hpp"
#include "hive/fs.hpp"
#include "platform/system.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool send_all(int fd, std::string_view b) {
    while (!b.empty()) {
        ssize_t n = ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        b.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

// The provider stand-in: keep-alive HTTP/1.1; the request's path picks the answer.
//   /v1/messages with "stream":"N:P" in the body  -> N events, P microseconds apart, each
//                                                    carrying its send time
//   anything else                                  -> a 200-byte JSON message
class Provider {
public:
    Provider() {
        lfd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(lfd_, 4096);
        socklen_t len = sizeof a;
        ::getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        std::thread([this] {
            for (;;) {
                int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;
                }
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::thread([fd] { serve(fd); }).detach();
            }
        }).detach();
    }
    std::uint16_t port() const { return port_; }

private:
    static void serve(int fd) {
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
            std::string head = buf.substr(0, end);
            buf.erase(0, end + 4);
            std::size_t length = 0;
            for (std::string_view key : {"Content-Length: ", "content-length: "}) {
                if (auto p = head.find(key); p != std::string::npos) length = std::stoul(head.substr(p + key.size()));
            }
            if (head.find("Expect: 100-continue") != std::string::npos) send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            while (buf.size() < length) {
                if (!more()) return ::close(fd), void();
            }
            std::string body = buf.substr(0, length);
            buf.erase(0, length);
            bool close_after = head.find("Connection: close") != std::string::npos;
            if (auto p = body.find("\"stream\":\""); p != std::string::npos) {
                unsigned n = 0, pace = 0;
                std::sscanf(body.c_str() + p + 10, "%u:%u", &n, &pace);
                if (!stream(fd, n, pace, close_after)) return ::close(fd), void();
            } else {
                std::string msg = R"({"id":"msg_bench","type":"message","role":"assistant","content":[{"type":"text","text":")" +
                                  std::string(100, 'x') + R"("}],"stop_reason":"end_turn"})";
                std::string reply = fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n{}\r\n{}",
                                                msg.size(), close_after ? "Connection: close\r\n" : "", msg);
                if (!send_all(fd, reply)) return ::close(fd), void();
            }
            if (close_after) {
                ::shutdown(fd, SHUT_WR);
                while (more()) {
                }
                return ::close(fd), void();
            }
        }
    }
    static bool stream(int fd, unsigned n, unsigned pace_us, bool close_after) {
        if (!send_all(fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n{}\r\n",
                                      close_after ? "Connection: close\r\n" : ""))) {
            return false;
        }
        std::string batch;
        auto flush = [&] {
            bool ok = batch.empty() || send_all(fd, batch);
            batch.clear();
            return ok;
        };
        for (unsigned i = 0; i < n; ++i) {
            std::string ev = fmt::format("event: content_block_delta\ndata: {{\"i\":{},\"t\":{}}}\n\n", i, now_ns());
            batch += fmt::format("{:x}\r\n{}\r\n", ev.size(), ev);
            if (pace_us) {
                if (!flush()) return false;
                auto until = Clock::now() + std::chrono::microseconds(pace_us);
                if (pace_us >= 1000) {
                    std::this_thread::sleep_until(until);
                } else {
                    while (Clock::now() < until) {
                    }
                }
            } else if (batch.size() > 16384 && !flush()) {
                return false;
            }
        }
        batch += "0\r\n\r\n";
        return flush();
    }

    int lfd_ = -1;
    std::uint16_t port_ = 0;
};

struct Gateway {
    pid_t pid = -1;
    std::uint16_t port = 0;
    std::string token;
    fs::path home;
};

Gateway start_gateway(std::uint16_t provider_port) {
    Gateway g;
    g.home = fs::temp_directory_path() / fmt::format("nb-bench-gw-{}", ::getpid());
    fs::remove_all(g.home);
    fs::create_directories(g.home / "keys");
    std::string config = fmt::format(
        R"({{"active":"bench","providers":[{{"id":"bench","name":"Bench","wire":"anthropic","base_url":"http://127.0.0.1:{}","model":"bench-model"}}]}})",
        provider_port);
    (void)hive::write_file_atomic(g.home / "config.json", config);
    (void)hive::write_file_atomic(g.home / "keys" / "bench.key", "sk-bench\n");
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

std::string request(const std::string& token, const std::string& body) {
    return fmt::format("POST /v1/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nContent-Type: application/json\r\n"
                       "Connection: close\r\nContent-Length: {}\r\n\r\n{}",
                       token, body.size(), body);
}

// Sends the request, reads until the peer closes; calls `on_bytes` with each arrival.
template <class F>
bool roundtrip(std::uint16_t port, const std::string& req, F on_bytes) {
    int fd = connect_to(port);
    if (fd < 0) return false;
    if (!send_all(fd, req)) return ::close(fd), false;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        on_bytes(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return true;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

std::string body_of_size(std::size_t bytes, const std::string& extra = "") {
    std::string head = R"({"model":"claude-sonnet-4","max_tokens":1024,)" + extra + R"("messages":[{"role":"user","content":")";
    std::string tail = R"("}]})";
    std::size_t fill = bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 0;
    return head + std::string(fill, 'q') + tail;
}

void latency(const Provider& provider, const Gateway& gw, std::size_t size, int rounds) {
    std::string body = body_of_size(size);
    std::string direct = request("sk-bench", body), through = request(gw.token, body);
    std::vector<double> d, g;
    for (int i = 0; i < rounds; ++i) {
        for (int which = 0; which < 2; ++which) {
            auto t0 = Clock::now();
            bool ok = roundtrip(which ? gw.port : provider.port(), which ? through : direct, [](std::string_view) {});
            double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            if (!ok) std::exit(1);
            (which ? g : d).push_back(us);
        }
    }
    std::printf("request %6zu B   direct p50 %8.1f us  p99 %8.1f us | via gateway p50 %8.1f us  p99 %8.1f us | added p50 %8.1f us  p99 %8.1f us\n",
                body.size(), percentile(d, 0.5), percentile(d, 0.99), percentile(g, 0.5), percentile(g, 0.99),
                percentile(g, 0.5) - percentile(d, 0.5), percentile(g, 0.99) - percentile(d, 0.99));
}

struct StreamStats {
    std::size_t events = 0;
    double seconds = 0;
    std::vector<double> lag_us;  // receive time minus send time, per event
};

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

StreamStats stream_through(std::uint16_t port, const std::string& token, unsigned n, unsigned pace_us) {
    StreamStats s;
    std::string req = request(token, body_of_size(1000, fmt::format(R"("stream":"{}:{}",)", n, pace_us)));
    std::string pending;
    bool in_body = false;
    std::string head;
    Dechunker chunks;
    auto t0 = Clock::now();
    roundtrip(port, req, [&](std::string_view bytes) {
        std::int64_t at = now_ns();
        if (!in_body) {
            head.append(bytes);
            auto split = head.find("\r\n\r\n");
            if (split == std::string::npos) return;
            in_body = true;
            pending += chunks.feed(std::string_view(head).substr(split + 4));
        } else {
            pending += chunks.feed(bytes);
        }
        std::size_t p;
        while ((p = pending.find("\"t\":")) != std::string::npos) {
            std::size_t e = pending.find('}', p);
            if (e == std::string::npos) break;
            std::int64_t sent = std::stoll(pending.substr(p + 4, e - p - 4));
            s.lag_us.push_back(static_cast<double>(at - sent) / 1000.0);
            ++s.events;
            pending.erase(0, e + 1);
        }
    });
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return s;
}

void streaming(const Provider& provider, const Gateway& gw) {
    constexpr unsigned kEvents = 50000;
    auto d = stream_through(provider.port(), "sk-bench", kEvents, 0);
    auto g = stream_through(gw.port, gw.token, kEvents, 0);
    std::printf("stream %u events  direct %9.0f events/s | via gateway %9.0f events/s (%zu of %u arrived)\n", kEvents,
                static_cast<double>(d.events) / d.seconds, static_cast<double>(g.events) / g.seconds, g.events, kEvents);
    auto dp = stream_through(provider.port(), "sk-bench", 2000, 250);
    auto gp = stream_through(gw.port, gw.token, 2000, 250);
    std::printf("paced events (250 us apart)  direct lag p50 %7.1f us  p99 %7.1f us | via gateway p50 %7.1f us  p99 %7.1f us | added p50 %7.1f us\n",
                percentile(dp.lag_us, 0.5), percentile(dp.lag_us, 0.99), percentile(gp.lag_us, 0.5),
                percentile(gp.lag_us, 0.99), percentile(gp.lag_us, 0.5) - percentile(dp.lag_us, 0.5));
}

struct ProcFigures {
    int threads = 0;
    int fds = 0;
    long rss_kb = 0;
};

ProcFigures figures(pid_t pid) {
    ProcFigures f;
    auto status = hive::read_file_opt(fmt::format("/proc/{}/status", pid)).value_or("");
    if (auto p = status.find("Threads:"); p != std::string::npos) f.threads = std::atoi(status.c_str() + p + 8);
    if (auto p = status.find("VmRSS:"); p != std::string::npos) f.rss_kb = std::atol(status.c_str() + p + 6);
    std::error_code ec;
    for (auto it = fs::directory_iterator(fmt::format("/proc/{}/fd", pid), ec); !ec && it != fs::directory_iterator(); ++it) ++f.fds;
    return f;
}

void concurrency(const Gateway& gw) {
    constexpr int kStreams = 256, kLeases = 256;
    constexpr unsigned kEventsEach = 200, kPaceUs = 5000;
    auto idle = figures(gw.pid);
    std::vector<int> leases;
    std::string lease_req = fmt::format("POST /lease HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nContent-Length: 0\r\n\r\n", gw.token);
    for (int i = 0; i < kLeases; ++i) {
        int fd = connect_to(gw.port);
        char buf[256];
        if (fd < 0 || !send_all(fd, lease_req) || ::recv(fd, buf, sizeof buf, 0) <= 0 || std::strncmp(buf, "HTTP/1.1 200", 12) != 0) {
            std::printf("lease %d refused\n", i);
            std::exit(1);
        }
        leases.push_back(fd);
    }
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    auto t0 = Clock::now();
    for (int i = 0; i < kStreams; ++i) {
        clients.emplace_back([&] {
            auto s = stream_through(gw.port, gw.token, kEventsEach, kPaceUs);
            if (s.events == kEventsEach) ++good;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kEventsEach * kPaceUs / 2000));
    auto during = figures(gw.pid);
    for (auto& c : clients) c.join();
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    for (int fd : leases) ::close(fd);
    ProcFigures after;
    for (int i = 0; i < 100; ++i) {
        after = figures(gw.pid);
        if (after.threads <= idle.threads && after.fds <= idle.fds + 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("%d streams x %u events + %d leases: %d of %d streams complete and correct in %.2f s\n", kStreams, kEventsEach,
                kLeases, good.load(), kStreams, secs);
    std::printf("gateway process  idle: %d threads, %d fds, %ld KiB | during: %d threads, %d fds, %ld KiB | after: %d threads, %d fds, %ld KiB\n",
                idle.threads, idle.fds, idle.rss_kb, during.threads, during.fds, during.rss_kb, after.threads, after.fds,
                after.rss_kb);
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    Provider provider;
    Gateway gw = start_gateway(provider.port());
    // Warm-up: connection to the provider, page faults.
    latency(provider, gw, 1024, 50);
    std::printf("-- added latency per request (1000 rounds each, client straight to the provider as the baseline)\n");
    latency(provider, gw, 1024, 1000);
    latency(provider, gw, 300 * 1024, 1000);
    std::printf("-- streaming through the pass-through\n");
    streaming(provider, gw);
    std::printf("-- concurrency\n");
    concurrency(gw);
    ::kill(gw.pid, SIGKILL);
    ::waitpid(gw.pid, nullptr, 0);
    fs::remove_all(gw.home);
    return 0;
}
