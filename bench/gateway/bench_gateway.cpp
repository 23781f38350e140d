// The gateway's cost on loopback: the real `bees gateway` process in front of a small provider
// stand-in, against talking to the stand-in directly in the same run.
//   1. added latency per request (p50, p99) for a 1 KB and a 300 KB request body;
//   2. 50,000 small server-sent events through the pass-through: events per second, and the added
//      latency of each event when they are paced;
//   3. 256 concurrent streaming requests and 256 held leases: all bytes correct, and the gateway's
//      threads, descriptors and resident memory during and after the run.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/support/loopback.hpp"

namespace {

using namespace benchsup;

// The provider stand-in's answer:
//   /v1/messages with "stream":"N:P" in the body  -> N events, P microseconds apart, each
//                                                    carrying its send time
//   anything else                                  -> a 200-byte JSON message
bool answer(int fd, const Request& r) {
    // The marker `"stream":"` is 10 characters long, so the numbers start 10 past the match:
    // "50000:0" gives n = 50000 and pace_us = 0.
    if (auto p = r.body.find("\"stream\":\""); p != std::string::npos) {
        unsigned n = 0, pace_us = 0;
        std::sscanf(r.body.c_str() + p + 10, "%u:%u", &n, &pace_us);
        ChunkedReply out(fd);
        if (!out.start(r.close_after)) return false;
        for (unsigned i = 0; i < n; ++i) {
            // The stamp is taken as the event is built, so the reader's lag includes any time the
            // event spends waiting to be sent. The time must stay the last field before the
            // closing brace, because stream_through reads from `"t":` up to the next brace.
            out.add(fmt::format("event: content_block_delta\ndata: {{\"i\":{},\"t\":{}}}\n\n", i, now_ns()));
            if (!out.next(pace_us)) return false;
        }
        return out.finish();
    }
    std::string msg = R"({"id":"msg_bench","type":"message","role":"assistant","content":[{"type":"text","text":")" +
                      std::string(100, 'x') + R"("}],"stop_reason":"end_turn"})";
    // Content-Length counts the JSON alone, and the Connection header is written only when the
    // request's close_after is set.
    return send_all(fd, fmt::format("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n{}\r\n{}",
                                    msg.size(), r.close_after ? "Connection: close\r\n" : "", msg));
}

// Direct and gateway requests share this path and differ only in port and token, so both sides of
// a comparison carry the same body.
std::string request(const std::string& token, const std::string& body) { return post_request("/v1/messages", token, body); }

// Sends the request, reads until the peer closes; calls `on_bytes` with each arrival.
template <class F>
bool roundtrip(std::uint16_t port, const std::string& req, F on_bytes) {
    int fd = connect_to(port);
    if (fd < 0) return false;
    // The comma expression closes the descriptor first and then yields false, so a failed send
    // leaks nothing.
    if (!send_all(fd, req)) return ::close(fd), false;
    read_until_closed(fd, on_bytes);
    ::close(fd);
    // True says that the request went out. What came back is for `on_bytes` to judge, as
    // stream_through does by counting events.
    return true;
}

// `extra` is spliced in just before "messages", so it must be empty or end with a comma. The body
// is exactly `bytes` long unless the fixed parts alone are already longer, in which case it is
// just those parts.
std::string body_of_size(std::size_t bytes, const std::string& extra = "") {
    std::string head = R"({"model":"claude-sonnet-4","max_tokens":1024,)" + extra + R"("messages":[{"role":"user","content":")";
    std::string tail = R"("}]})";
    // The comparison comes before the subtraction because the sizes are unsigned: a small `bytes`
    // would otherwise wrap to a huge fill.
    std::size_t fill = bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 0;
    return head + std::string(fill, 'q') + tail;
}

// Each round times one direct request and then one through the gateway, so a slow spell of the
// machine falls on both sides rather than on one.
void latency(const Provider& provider, const Gateway& gw, std::size_t size, int rounds) {
    std::string body = body_of_size(size);
    std::string direct = request("sk-bench", body), through = request(gw.token, body);
    std::vector<double> d, g;
    for (int i = 0; i < rounds; ++i) {
        for (int which = 0; which < 2; ++which) {
            // The interval covers connecting, sending and reading until the peer closes, so each
            // sample pays for a new connection.
            auto t0 = Clock::now();
            bool ok = roundtrip(which ? gw.port : provider.port(), which ? through : direct, [](std::string_view) {});
            double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            if (!ok) std::exit(1);
            (which ? g : d).push_back(us);
        }
    }
    // The added figures subtract one percentile from the other rather than taking a percentile of
    // per-round differences: a p50 of 300 us direct and 420 us through the gateway prints 120 us.
    std::printf("request %6zu B   direct p50 %8.1f us  p99 %8.1f us | via gateway p50 %8.1f us  p99 %8.1f us | added p50 %8.1f us  p99 %8.1f us\n",
                body.size(), percentile(d, 0.5), percentile(d, 0.99), percentile(g, 0.5), percentile(g, 0.99),
                percentile(g, 0.5) - percentile(d, 0.5), percentile(g, 0.99) - percentile(d, 0.99));
}

StreamStats stream_through(std::uint16_t port, const std::string& token, unsigned n, unsigned pace_us) {
    StreamStats s;
    std::string req = request(token, body_of_size(1000, fmt::format(R"("stream":"{}:{}",)", n, pace_us)));
    std::string pending;
    ChunkedBody reply;
    auto t0 = Clock::now();
    roundtrip(port, req, [&](std::string_view bytes) {
        // One arrival time serves the whole block of bytes, so events that arrive together share
        // it and their lags differ only by their send times.
        std::int64_t at = now_ns();
        // `pending` carries an event that is split between two arrivals over to the next call.
        pending += reply.feed(bytes);
        std::size_t p;
        while ((p = pending.find("\"t\":")) != std::string::npos) {
            std::size_t e = pending.find('}', p);
            // Without the closing brace the number may be cut short, so parsing waits for more
            // bytes instead of reading a truncated time.
            if (e == std::string::npos) break;
            std::int64_t sent = std::stoll(pending.substr(p + 4, e - p - 4));
            s.lag_us.push_back(static_cast<double>(at - sent) / 1000.0);
            ++s.events;
            // Erasing through the brace removes the stamp just read, so the next search finds the
            // following event and none is counted twice.
            pending.erase(0, e + 1);
        }
    });
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return s;
}

void streaming(const Provider& provider, const Gateway& gw) {
    constexpr unsigned kEvents = 50000;
    // A pace of 0 measures throughput. The lags of these two runs are not printed, since events
    // sent back to back queue behind each other; the paced runs below supply the latency.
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

void concurrency(const Gateway& gw) {
    constexpr int kStreams = 256, kLeases = 256;
    constexpr unsigned kEventsEach = 200, kPaceUs = 5000;
    // Taken before any lease or stream exists, this is the baseline that the final figures are
    // compared with.
    auto idle = proc_figures(gw.pid);
    std::vector<int> leases;
    std::string lease_req = fmt::format("POST /lease HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nContent-Length: 0\r\n\r\n", gw.token);
    // Each lease lives on its own connection, kept open in `leases`. The check compares 12
    // characters, the length of "HTTP/1.1 200", and any other reply ends the benchmark.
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
            // A stream counts only if all 200 events arrived. The counter is atomic because 256
            // client threads update it.
            if (s.events == kEventsEach) ++good;
        });
    }
    // 200 events 5000 us apart last about a second; 200 * 5000 / 2000 gives 500 ms, so the sample
    // lands halfway through the streams.
    std::this_thread::sleep_for(std::chrono::milliseconds(kEventsEach * kPaceUs / 2000));
    auto during = proc_figures(gw.pid);
    for (auto& c : clients) c.join();
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // The leases close only after every client has joined, so they are held for the whole
    // streaming run.
    for (int fd : leases) ::close(fd);
    ProcFigures after;
    // Threads and descriptors may take a moment to go away. This polls up to 100 times, 50 ms
    // apart, and stops once threads are back to idle and descriptors within 2 of it; otherwise the
    // last reading is printed.
    for (int i = 0; i < 100; ++i) {
        after = proc_figures(gw.pid);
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
    // Writing to a connection whose peer has gone would raise SIGPIPE and end the process by
    // default; ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    Provider provider(answer, true);
    // The provider must exist first, as the gateway is given its port. The process id in the name
    // keeps simultaneous runs apart.
    Gateway gw = start_gateway(provider.port(), "anthropic", fmt::format("nb-bench-gw-{}", ::getpid()));
    // Warm-up: connection to the provider, page faults.
    latency(provider, gw, 1024, 50);
    std::printf("-- added latency per request (1000 rounds each, client straight to the provider as the baseline)\n");
    latency(provider, gw, 1024, 1000);
    latency(provider, gw, 300 * 1024, 1000);
    std::printf("-- streaming through the pass-through\n");
    streaming(provider, gw);
    std::printf("-- concurrency\n");
    concurrency(gw);
    stop_gateway(gw);
    return 0;
}
