// The translating gateway on loopback: the real `bees gateway` in front of a provider stand-in
// that speaks Chat Completions or Responses, against reading the stand-in directly.
//   1. time to first byte and to the first text, and the added latency of each paced event;
//   2. 50,000 text deltas and 50,000 tool-argument deltas per wire: events per second and the
//      gateway's CPU time per 1,000 events;
//   3. 256 concurrent streams (half on each wire): all complete and correct;
//   4. a client reading 1 KB/s from a provider that sends as fast as it can: the gateway's
//      resident memory over time.
// Every delta carries its send time as "@<ns>@", which survives translation and JSON escaping.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/support/loopback.hpp"

namespace {

using namespace benchsup;

// What the stand-in streams: read from "bench:<kind>:<count>:<pace us>" in the request body.
struct Script {
    bool tool = false;
    unsigned count = 0;
    unsigned pace_us = 0;
};

// run_stream pairs up '@' signs to find the stamps, so no other text in a stream may contain one.
std::string stamp() { return fmt::format("@{}@", now_ns()); }

// One event stream in the wire's format, produced lazily so a paced stream stamps each delta
// when it goes out.
class Events {
public:
    // The calls must run as head, then any number of delta, then tail: for a tool the head opens
    // the JSON arguments, each delta adds an element and the tail closes them.
    Events(bool responses, Script s) : responses_(responses), s_(s) {}

    std::string head() const {
        // The Chat wire opens a tool call and its first argument fragment in one chunk, while
        // Responses needs a created event, an added item and a separate argument delta.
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
            // The same element is kept in two forms. `frag` is already escaped, as it goes inside
            // a JSON string; `all_args_` holds the plain text, which tail() escapes when it
            // repeats the arguments in full.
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
            // Every delta ends with a comma, so a final 0 is needed to make the array valid: two
            // deltas give {"a":["@1@","@2@",0]}.
            if (s_.tool) t += data(R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"arguments":"0]}"}}]}}]})");
            t += data(fmt::format(R"({{"choices":[{{"index":0,"delta":{{}},"finish_reason":"{}"}}]}})", s_.tool ? "tool_calls" : "stop"));
            t += data(R"({"choices":[],"usage":{"prompt_tokens":100,"completion_tokens":50}})");
            return t + data("[DONE]");
        }
        std::string t;
        if (s_.tool) {
            t += data(R"({"type":"response.function_call_arguments.delta","item_id":"fc_b","output_index":0,"delta":"0]}"})");
            // On the Responses wire the finished item repeats the complete arguments, so they are
            // rebuilt here from `all_args_` with the quotes escaped and the same opening and
            // closing as the deltas.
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

// The provider stand-in's answer: the wire follows the path, the stream the script in the body.
bool answer(int fd, const Request& r) {
    // The spaces tie the match to the path in the request line, as in "POST /responses HTTP/1.1".
    bool responses = r.head.find(" /responses ") != std::string::npos;
    Script s;
    if (auto p = r.body.find("bench:"); p != std::string::npos) {
        char kind[8] = {};
        // "bench:" is 6 characters long, and the kind is read as at most 4 letters, which fit the
        // buffer with their terminator. "tool:2000:250" gives 2000 tool deltas 250 us apart. A
        // body without the marker leaves the count at 0, so only head and tail are sent.
        std::sscanf(r.body.c_str() + p + 6, "%4[a-z]:%u:%u", kind, &s.count, &s.pace_us);
        s.tool = std::string_view(kind) == "tool";
    }
    Events ev(responses, s);
    ChunkedReply out(fd);
    if (!out.start(r.close_after)) return false;
    // The head is flushed by itself, so the client's first byte does not depend on the first
    // delta.
    out.add(ev.head());
    if (!out.flush()) return false;
    for (unsigned i = 0; i < s.count; ++i) {
        out.add(ev.delta());
        if (!out.next(s.pace_us)) return false;
    }
    out.add(ev.tail());
    return out.finish();
}

std::string messages_request(const std::string& token, const Script& s, bool responses_path_direct = false,
                             bool direct_chat = false) {
    std::string body = fmt::format(
        R"({{"model":"claude-sonnet-4","max_tokens":1024,"stream":true,"messages":[{{"role":"user","content":"bench:{}:{}:{}"}}]}})",
        s.tool ? "tool" : "text", s.count, s.pace_us);
    std::string path = "/v1/messages";
    if (responses_path_direct) path = "/responses";
    // Tested last, so the Chat path wins if both flags are set.
    if (direct_chat) path = "/chat/completions";
    return post_request(path, token, body);
}

// Runs one streamed request; every "@<ns>@" in the payload counts one event.
StreamStats run_stream(std::uint16_t port, const std::string& req, bool keep_lags = true) {
    StreamStats s;
    int fd = connect_to(port);
    if (fd < 0) return s;
    auto t0 = Clock::now();
    if (!send_all(fd, req)) return ::close(fd), s;
    std::string pending, stop_window;
    ChunkedBody reply;
    read_until_closed(fd, [&](std::string_view bytes) {
        // Taken once per arrival and before any decoding, so parsing time stays out of the lag and
        // stamps that arrive together share one time.
        std::int64_t at = now_ns();
        // Zero stands for not yet set. This is measured on the raw bytes, so the reply's HTTP
        // header already counts as the first byte, while the first event below waits for a
        // complete stamp.
        if (s.first_byte_us == 0) s.first_byte_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        std::string decoded = reply.feed(bytes);
        if (decoded.empty()) return;
        // "message_stop" is 12 characters and may be split between two arrivals. Keeping the last
        // 16 characters is enough to join the halves, while the window stays small on a long
        // stream.
        stop_window += decoded;
        if (stop_window.find("message_stop") != std::string::npos) s.stopped = true;
        if (stop_window.size() > 16) stop_window.erase(0, stop_window.size() - 16);
        pending += decoded;
        std::size_t p = 0;
        for (;;) {
            std::size_t a = pending.find('@', p);
            // With no '@' left, everything in `pending` has been looked at and can be dropped.
            if (a == std::string::npos) {
                p = pending.size();
                break;
            }
            std::size_t b = pending.find('@', a + 1);
            // An unpaired '@' begins a stamp whose end has not arrived. Setting p to it keeps the
            // fragment: "@17" now and "25@" in the next arrival are read together as 1725.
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
        // One erase for each arrival, instead of one for each stamp, avoids shifting the rest of
        // the buffer many times when a flood delivers many events at once.
        pending.erase(0, p);
    });
    ::close(fd);
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.ok = true;
    return s;
}

struct Wire {
    const char* name;
    bool responses;
    Gateway gw;
};

std::string direct_request(const Wire& w, const Script& s) { return messages_request("sk", s, w.responses, !w.responses); }

void first_byte(const Provider& provider, const Wire& w) {
    std::vector<double> d_first, g_first, g_text;
    // One unpaced text delta is enough here, as only the times of the first byte and the first
    // stamp are used.
    Script s{false, 1, 0};
    for (int i = 0; i < 300; ++i) {
        auto d = run_stream(provider.port(), direct_request(w, s), false);
        auto g = run_stream(w.gw.port, messages_request(w.gw.token, s), false);
        // The first 20 of the 300 rounds are run but not recorded, which leaves 280 samples on
        // each side.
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
    // 2,000 deltas 250 us apart take at least about half a second. The pacing is there to keep
    // events from queueing, so the lag shows the cost of passing one on.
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
    // Lags are switched off, so the client does not spend time growing a vector of 50,000 values
    // while throughput is measured.
    auto d = run_stream(provider.port(), direct_request(w, s), false);
    // The CPU readings enclose only the run through the gateway; the direct run is already over.
    double cpu0 = cpu_seconds(w.gw.pid);
    auto g = run_stream(w.gw.port, messages_request(w.gw.token, s), false);
    double cpu = cpu_seconds(w.gw.pid) - cpu0;
    // CPU seconds become milliseconds and are divided by 50, the number of thousands of events:
    // 0.5 s of CPU prints 10 ms per 1,000 events.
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
        // The lowest bit of i picks the wire and the next one the kind, so four streams in a row
        // are chat text, responses text, chat tool and responses tool. Over 256 streams each
        // combination gets 64.
        Wire& w = i % 2 ? resp : chat;
        bool tool = (i / 2) % 2 == 1;
        // `tool` is copied because it ends with the loop pass. The wire and the counter are taken
        // by reference, which holds because every thread is joined before this function returns.
        clients.emplace_back([&w, tool, &good] {
            auto s = run_stream(w.gw.port, messages_request(w.gw.token, Script{tool, kEach, kPace}), false);
            // Both tests are needed: the count shows that no delta was lost or doubled, and the
            // stop event that the translated stream was properly closed.
            if (s.events == kEach && s.stopped) ++good;
        });
    }
    // 200 * 5000 / 2000 gives 500 ms, half the nominal second that each stream lasts, so memory is
    // sampled while the streams are running.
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
    // Two million unpaced deltas are far more than this client reads in 8 seconds at 1 KB each, so
    // the provider has data left to push throughout.
    send_all(fd, messages_request(w.gw.token, Script{false, 2000000, 0}));
    std::vector<long> rss;
    char buf[1024];
    // The wake-up times are counted from one fixed start rather than from the end of each read, so
    // time spent reading does not stretch the one-second steps.
    auto next = Clock::now();
    for (int sec = 0; sec < kSeconds; ++sec) {
        std::size_t got = 0;
        // recv may return less than asked, so the loop goes on to exactly 1024 bytes for this
        // second. Each read lands at the start of the buffer, as the content is not used. If the
        // connection ends, the loop stops but the memory samples continue.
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
    Provider provider(answer);
    Wire chat{"openai_chat", false, start_gateway(provider.port(), "openai_chat", fmt::format("nb-bench-gws-{}-openai_chat", ::getpid()))};
    Wire resp{"openai_responses", true, start_gateway(provider.port(), "openai_responses", fmt::format("nb-bench-gws-{}-openai_responses", ::getpid()))};
    std::printf("-- time to first byte (280 rounds after warm-up; client straight to the provider as the baseline)\n");
    first_byte(provider, chat);
    first_byte(provider, resp);
    std::printf("-- added latency per event (2,000 deltas, 250 us apart; lag = arrival minus the provider's stamp)\n");
    // The list holds pointers so that the loop works on the two wires themselves and not on copies
    // of their gateway handles.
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
    for (Wire* w : {&chat, &resp}) stop_gateway(w->gw);
    return 0;
}
