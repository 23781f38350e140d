// The translating gateway on loopback: the real `bees gateway` in front of a provider stand-in
// that speaks Chat Completions or Responses, against reading the stand-in directly.
//   1. time to first byte and to the first text, and the added latency of each paced event;
//   2. 50,000 text deltas and 50,000 tool-argument deltas per wire: events per second and the
//      gateway's CPU time per 1,000 events;
//   3. 256 concurrent streams (half on each wire): all complete and correct;
//   4. a client reading 1 KB/s from a provider that sends as fast as it can: the gateway's
//      resident memory over time.
// Every delta carries its send time as "@<ns>@", which survives translation and JSON escaping.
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

int connect_to(std::uint16_t port, int rcvbuf = 0) {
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

// What the stand-in streams: read from "bench:<kind>:<count>:<pace us>" in the request body.
struct Script {
    bool tool = false;
    unsigned count = 0;
    unsigned pace_us = 0;
};

std::string stamp() { return fmt::format("@{}@", now_ns()); }

// One event stream in the wire's format, produced lazily so a paced stream stamps each delta
// when it goes out.
class Events {
public:
    Events(bool responses, Script s) : responses_(responses), s_(s) {}

    std::string head() const {
        if (!responses_) {
            if (s_.tool) {
                return data(R"({"id":"chatcmpl-b","model":"bench","choices":[{"index":0,"delta":{"role":"assistant","tool_calls":[{"index":0,"id":"call_b","type":"function","function":{"name":"Bench","arguments":"{\"a\":["}}]}}]})");
            }
            return data(R"({"id":"chatcmpl-b","model":"bench","choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})");
        }
        std::string h = data(R"({"type":"response.created","response":{"id":"resp_b","model":"bench"}})");
        if (s_.tool) {
            h += data(R"({"type":"response.output_item.added","output_index":0,"item":{"type":"function_call","id":"fc_b","call_id":"call_b","name":"Bench","arguments":""}})");
            h += data(R"({"type":"response.function_call_arguments.delta","item_id":"fc_b","output_index":0,"delta":"{\"a\":["})");
        } else {
            h += data(R"({"type":"response.output_item.added","output_index":0,"item":{"type":"message","id":"m"}})");
        }
        return h;
    }
    std::string delta() {
        std::string st = stamp();
        if (s_.tool) {
            std::string frag = "\\\"" + st + "\\\",";
            all_args_ += "\"" + st + "\",";
            if (!responses_) return data(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":")" + frag + R"("}}]}}]})");
            return data(R"({"type":"response.function_call_arguments.delta","item_id":"fc_b","output_index":0,"delta":")" + frag + "\"}");
        }
        if (!responses_) return data(R"({"choices":[{"index":0,"delta":{"content":")" + st + R"( "}}]})");
        return data(R"({"type":"response.output_text.delta","output_index":0,"delta":")" + st + R"( "})");
    }
    std::string tail() const {
        if (!responses_) {
            std::string t;
            if (s_.tool) t += data(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"0]}"}}]}}]})");
            t += data(fmt::format(R"({{"choices":[{{"index":0,"delta":{{}},"finish_reason":"{}"}}]}})", s_.tool ? "tool_calls" : "stop"));
            t += data(R"({"choices":[],"usage":{"prompt_tokens":100,"completion_tokens":50}})");
            return t + data("[DONE]");
        }
        std::string t;
        if (s_.tool) {
            t += data(R"({"type":"response.function_call_arguments.delta","item_id":"fc_b","output_index":0,"delta":"0]}"})");
            std::string args = "{\\\"a\\\":[";
            for (char c : all_args_) {
                if (c == '"') {
                    args += "\\\"";
                } else if (c == '@') {
                    args += '#';  // the reported arguments must not count as events again
                } else {
                    args += c;
                }
            }
            args += "0]}";
            t += data(R"({"type":"response.output_item.done","output_index":0,"item":{"type":"function_call","id":"fc_b","call_id":"call_b","name":"Bench","arguments":")" + args + "\"}}");
        }
        return t + data(R"({"type":"response.completed","response":{"status":"completed","usage":{"input_tokens":100,"output_tokens":50}}})");
    }

private:
    static std::string data(std::string_view json) { return fmt::format("data: {}\n\n", json); }
    bool responses_;
    Script s_;
    std::string all_args_;
};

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
            bool responses = head.find(" /responses ") != std::string::npos;
            Script s;
            if (auto p = body.find("bench:"); p != std::string::npos) {
                char kind[8] = {};
                std::sscanf(body.c_str() + p + 6, "%4[a-z]:%u:%u", kind, &s.count, &s.pace_us);
                s.tool = std::string_view(kind) == "tool";
            }
            bool close_after = head.find("Connection: close") != std::string::npos;
            if (!stream(fd, Events(responses, s), s, close_after)) return ::close(fd), void();
            if (close_after) return ::close(fd), void();
        }
    }
    static bool stream(int fd, Events ev, const Script& s, bool close_after) {
        if (!send_all(fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n{}\r\n",
                                      close_after ? "Connection: close\r\n" : ""))) {
            return false;
        }
        std::string batch;
        auto add = [&](const std::string& piece) { batch += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece); };
        auto flush = [&] {
            bool ok = batch.empty() || send_all(fd, batch);
            batch.clear();
            return ok;
        };
        add(ev.head());
        if (!flush()) return false;
        for (unsigned i = 0; i < s.count; ++i) {
            add(ev.delta());
            if (s.pace_us) {
                if (!flush()) return false;
                auto until = Clock::now() + std::chrono::microseconds(s.pace_us);
                if (s.pace_us >= 1000) {
                    std::this_thread::sleep_until(until);
                } else {
                    while (Clock::now() < until) {
                    }
                }
            } else if (batch.size() > 16384 && !flush()) {
                return false;
            }
        }
        add(ev.tail());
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

Gateway start_gateway(std::uint16_t provider_port, const char* wire) {
    Gateway g;
    g.home = fs::temp_directory_path() / fmt::format("nb-bench-gws-{}-{}", ::getpid(), wire);
    fs::remove_all(g.home);
    fs::create_directories(g.home / "keys");
    std::string config = fmt::format(
        R"({{"active":"bench","providers":[{{"id":"bench","name":"Bench","wire":"{}","base_url":"http://127.0.0.1:{}","model":"bench-model"}}]}})",
        wire, provider_port);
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

std::string messages_request(const std::string& token, const Script& s, bool responses_path_direct = false,
                             bool direct_chat = false) {
    std::string body = fmt::format(
        R"({{"model":"claude-sonnet-4","max_tokens":1024,"stream":true,"messages":[{{"role":"user","content":"bench:{}:{}:{}"}}]}})",
        s.tool ? "tool" : "text", s.count, s.pace_us);
    std::string path = "/v1/messages";
    if (responses_path_direct) path = "/responses";
    if (direct_chat) path = "/chat/completions";
    return fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nContent-Type: application/json\r\n"
                       "Connection: close\r\nContent-Length: {}\r\n\r\n{}",
                       path, token, body.size(), body);
}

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
                if (line.empty()) continue;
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

struct StreamStats {
    bool ok = false;
    std::size_t events = 0;
    bool stopped = false;      // message_stop seen
    double first_byte_us = 0;  // request sent to the first reply byte
    double first_event_us = 0; // request sent to the first stamped delta
    double seconds = 0;
    std::vector<double> lag_us;
};

// Runs one streamed request; every "@<ns>@" in the payload counts one event.
StreamStats run_stream(std::uint16_t port, const std::string& req, bool keep_lags = true) {
    StreamStats s;
    int fd = connect_to(port);
    if (fd < 0) return s;
    auto t0 = Clock::now();
    if (!send_all(fd, req)) return ::close(fd), s;
    std::string head, pending, stop_window;
    bool in_body = false;
    Dechunker chunks;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::int64_t at = now_ns();
        if (s.first_byte_us == 0) s.first_byte_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        std::string_view bytes(buf, static_cast<std::size_t>(n));
        std::string decoded;
        if (!in_body) {
            head.append(bytes);
            auto split = head.find("\r\n\r\n");
            if (split == std::string::npos) continue;
            in_body = true;
            decoded = chunks.feed(std::string_view(head).substr(split + 4));
        } else {
            decoded = chunks.feed(bytes);
        }
        stop_window += decoded;
        if (stop_window.find("message_stop") != std::string::npos) s.stopped = true;
        if (stop_window.size() > 16) stop_window.erase(0, stop_window.size() - 16);
        pending += decoded;
        std::size_t p = 0;
        for (;;) {
            std::size_t a = pending.find('@', p);
            if (a == std::string::npos) {
                p = pending.size();
                break;
            }
            std::size_t b = pending.find('@', a + 1);
            if (b == std::string::npos) {
                p = a;
                break;
            }
            std::int64_t sent = std::stoll(pending.substr(a + 1, b - a - 1));
            if (s.events == 0) s.first_event_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            if (keep_lags) s.lag_us.push_back(static_cast<double>(at - sent) / 1000.0);
            ++s.events;
            p = b + 1;
        }
        pending.erase(0, p);
    }
    ::close(fd);
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.ok = true;
    return s;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double cpu_seconds(pid_t pid) {
    auto stat = hive::read_file_opt(fmt::format("/proc/{}/stat", pid)).value_or("");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::size_t i = close + 2;
    while (i < stat.size() && fields.size() < 15) {
        std::size_t sp = stat.find(' ', i);
        fields.push_back(stat.substr(i, sp - i));
        if (sp == std::string::npos) break;
        i = sp + 1;
    }
    if (fields.size() < 13) return 0;
    // Fields after the name start at "state" (3rd): utime is the 14th, stime the 15th.
    double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long rss_kb(pid_t pid) {
    auto status = hive::read_file_opt(fmt::format("/proc/{}/status", pid)).value_or("");
    auto p = status.find("VmRSS:");
    return p == std::string::npos ? 0 : std::atol(status.c_str() + p + 6);
}

struct Wire {
    const char* name;
    bool responses;
    Gateway gw;
};

std::string direct_request(const Wire& w, const Script& s) { return messages_request("sk", s, w.responses, !w.responses); }

void first_byte(const Provider& provider, const Wire& w) {
    std::vector<double> d_first, g_first, g_text;
    Script s{false, 1, 0};
    for (int i = 0; i < 300; ++i) {
        auto d = run_stream(provider.port(), direct_request(w, s), false);
        auto g = run_stream(w.gw.port, messages_request(w.gw.token, s), false);
        if (i < 20) continue;  // warm-up
        d_first.push_back(d.first_byte_us);
        g_first.push_back(g.first_byte_us);
        g_text.push_back(g.first_event_us);
    }
    std::printf("%-16s first byte   direct p50 %7.1f us | via gateway p50 %7.1f us  p99 %7.1f us, first text p50 %7.1f us | added p50 %7.1f us\n",
                w.name, percentile(d_first, 0.5), percentile(g_first, 0.5), percentile(g_first, 0.99), percentile(g_text, 0.5),
                percentile(g_first, 0.5) - percentile(d_first, 0.5));
}

void paced(const Provider& provider, const Wire& w, bool tool) {
    Script s{tool, 2000, 250};
    auto d = run_stream(provider.port(), direct_request(w, s));
    auto g = run_stream(w.gw.port, messages_request(w.gw.token, s));
    std::printf("%-16s %s paced 250 us  direct lag p50 %6.1f us p99 %6.1f us | via gateway p50 %6.1f us p99 %6.1f us | added per event p50 %6.1f us  (%zu/%u)\n",
                w.name, tool ? "tool" : "text", percentile(d.lag_us, 0.5), percentile(d.lag_us, 0.99), percentile(g.lag_us, 0.5),
                percentile(g.lag_us, 0.99), percentile(g.lag_us, 0.5) - percentile(d.lag_us, 0.5), g.events, s.count);
}

void flood(const Provider& provider, const Wire& w, bool tool) {
    constexpr unsigned kEvents = 50000;
    Script s{tool, kEvents, 0};
    auto d = run_stream(provider.port(), direct_request(w, s), false);
    double cpu0 = cpu_seconds(w.gw.pid);
    auto g = run_stream(w.gw.port, messages_request(w.gw.token, s), false);
    double cpu = cpu_seconds(w.gw.pid) - cpu0;
    std::printf("%-16s %s flood %u  direct %9.0f events/s | via gateway %9.0f events/s, %zu arrived, %s | gateway CPU %.3f ms per 1,000 events\n",
                w.name, tool ? "tool" : "text", kEvents, static_cast<double>(d.events) / d.seconds,
                static_cast<double>(g.events) / g.seconds, g.events, g.stopped ? "message_stop" : "NO message_stop",
                cpu * 1000.0 / (kEvents / 1000.0));
}

void concurrent(Wire& chat, Wire& resp) {
    constexpr int kStreams = 256;
    constexpr unsigned kEach = 200, kPace = 5000;
    std::atomic<int> good{0};
    long before = rss_kb(chat.gw.pid) + rss_kb(resp.gw.pid);
    std::vector<std::thread> clients;
    auto t0 = Clock::now();
    for (int i = 0; i < kStreams; ++i) {
        Wire& w = i % 2 ? resp : chat;
        bool tool = (i / 2) % 2 == 1;
        clients.emplace_back([&w, tool, &good] {
            auto s = run_stream(w.gw.port, messages_request(w.gw.token, Script{tool, kEach, kPace}), false);
            if (s.events == kEach && s.stopped) ++good;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kEach * kPace / 2000));
    long during = rss_kb(chat.gw.pid) + rss_kb(resp.gw.pid);
    for (auto& c : clients) c.join();
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("%d concurrent streams x %u events (both wires, text and tool): %d of %d complete and correct in %.2f s; "
                "gateways' RSS %ld KiB before, %ld KiB during\n",
                kStreams, kEach, good.load(), kStreams, secs, before, during);
}

void slow_client(const Wire& w) {
    constexpr int kSeconds = 8;
    int fd = connect_to(w.gw.port, 4096);
    send_all(fd, messages_request(w.gw.token, Script{false, 2000000, 0}));
    std::vector<long> rss;
    char buf[1024];
    auto next = Clock::now();
    for (int sec = 0; sec < kSeconds; ++sec) {
        std::size_t got = 0;
        while (got < sizeof buf) {
            ssize_t n = ::recv(fd, buf, sizeof buf - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        rss.push_back(rss_kb(w.gw.pid));
        next += std::chrono::seconds(1);
        std::this_thread::sleep_until(next);
    }
    ::close(fd);
    std::string series;
    for (long r : rss) series += fmt::format(" {}", r);
    std::printf("%-16s slow client 1 KB/s for %d s against a provider flooding 2,000,000 deltas: gateway RSS KiB per second:%s\n",
                w.name, kSeconds, series.c_str());
}

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    Provider provider;
    Wire chat{"openai_chat", false, start_gateway(provider.port(), "openai_chat")};
    Wire resp{"openai_responses", true, start_gateway(provider.port(), "openai_responses")};
    std::printf("-- time to first byte (280 rounds after warm-up; client straight to the provider as the baseline)\n");
    first_byte(provider, chat);
    first_byte(provider, resp);
    std::printf("-- added latency per event (2,000 deltas, 250 us apart; lag = arrival minus the provider's stamp)\n");
    for (Wire* w : {&chat, &resp}) {
        paced(provider, *w, false);
        paced(provider, *w, true);
    }
    std::printf("-- throughput\n");
    for (Wire* w : {&chat, &resp}) {
        flood(provider, *w, false);
        flood(provider, *w, true);
    }
    std::printf("-- concurrency\n");
    concurrent(chat, resp);
    std::printf("-- back-pressure\n");
    slow_client(chat);
    slow_client(resp);
    for (Wire* w : {&chat, &resp}) {
        ::kill(w->gw.pid, SIGKILL);
        ::waitpid(w->gw.pid, nullptr, 0);
        fs::remove_all(w->gw.home);
    }
    return 0;
}
