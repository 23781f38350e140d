// The real `bees gateway` against hostile input: control bytes in header values from either side,
// providers that cut their replies, clients that hang up, strangers that hold connections open or
// flood the log, and a missing certificate bundle.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "gateway/tests/support/gateway_process.hpp"
#include "gateway/tests/support/mock_upstream.hpp"
#include "gateway/tests/support/net.hpp"

using namespace gateway;
using namespace gateway::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string messages_body(std::string_view c, bool stream) {
    return fmt::format(R"({{"model":"claude-sonnet-4","max_tokens":512,"stream":{},"messages":[{{"role":"user","content":"case:{} go"}}]}})",
                       stream ? "true" : "false", c);
}

// What a provider on each wire says before it is cut, and a last event cut in its middle.
struct WireStream {
    std::string wire;
    std::vector<std::string> events;
    std::string cut_event;
};

std::vector<WireStream> wire_streams() {
    return {
        {"anthropic",
         {"event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\",\"type\":\"message\",\"role\":\"assistant\",\"content\":[]}}\n\n",
          "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"par\"}}\n\n"},
         "event: content_block_delta\ndata: {\"type\":\"content_block_del"},
        {"openai_chat",
         {"data: {\"id\":\"c1\",\"choices\":[{\"index\":0,\"delta\":{\"role\":\"assistant\",\"content\":\"par\"}}]}\n\n"},
         "data: {\"choices\":[{\"index\":0,\"delta\":{\"cont"},
        {"openai_responses",
         {"data: {\"type\":\"response.created\",\"response\":{\"id\":\"resp_1\"}}\n\n",
          "data: {\"type\":\"response.output_text.delta\",\"output_index\":0,\"delta\":\"par\"}\n\n"},
         "data: {\"type\":\"response.output_te"},
    };
}

// The provider's answer for the case named in the request.
MockReply hostile_reply(const WireStream& w, const RecordedRequest& r) {
    auto has = [&](std::string_view c) { return r.body.find(fmt::format("case:{} ", c)) != std::string::npos; };
    if (has("retry")) {
        return MockReply::json(429, R"({"error":{"message":"slow down"}})", {{"Retry-After", "1\rSet-Cookie: injected=1"}});
    }
    if (has("retry-ok")) return MockReply::json(429, R"({"error":{"message":"slow down"}})", {{"Retry-After", "7"}});
    if (has("ctype")) return MockReply::json(200, R"({"id":"msg_c"})", {{"Content-Type", "application/json\x01X-Evil: 1"}});
    std::vector<std::string> events = w.events;
    events.push_back(w.cut_event);
    if (has("cut-chunked")) {
        MockReply m = MockReply::chunked(200, "text/event-stream", events);
        m.pieces.pop_back();  // no closing chunk: the connection just ends
        return m;
    }
    if (has("cut-unframed")) return MockReply::unframed(200, "text/event-stream", events);
    if (has("cut-plain")) {
        MockReply m;
        m.head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n";
        m.pieces.push_back({0ms, R"({"id":"chatcmpl-x","choices":[{"index":0,"message":{"content":"half)"});
        return m;
    }
    if (has("huge-plain")) {
        std::string big = R"({"choices":[{"index":0,"message":{"content":")" + std::string(11u << 20, 'x') + R"("}}]})";
        return MockReply::json(200, std::move(big), {{"Content-Type", "application/json"}});
    }
    return MockReply::json(200, R"({"id":"msg_ok","type":"message","content":[]})", {{"Content-Type", "application/json"}});
}

struct WireGateway {
    WireStream stream;
    std::unique_ptr<MockUpstream> mock;
    std::unique_ptr<GatewayHome> home;
    std::unique_ptr<GatewayProcess> gw;

    explicit WireGateway(WireStream s, std::string key = "sk-test") : stream(std::move(s)) {
        mock = std::make_unique<MockUpstream>([w = stream](const RecordedRequest& r, std::size_t) { return hostile_reply(w, r); });
        home = std::make_unique<GatewayHome>();
        home->write_config({ProviderSpec{.id = "mock", .wire = stream.wire, .base_url = mock->base_url()}});
        home->write_key("mock", key);
        gw = std::make_unique<GatewayProcess>(*home, "mock");
    }
    std::string post(const std::string& body, const std::string& headers = "") const {
        return exchange_open(gw->port(), authed_request("POST", "/v1/messages", gw->token(), body, headers));
    }
};

// Lines of the log that hold `needle`.
std::size_t count_lines(const std::string& log, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = log.find(needle, at)) != std::string::npos; at += needle.size()) ++n;
    return n;
}

// Waits until the peer closes the connection (true) or the time-out passes (false).
bool closed_within(int fd, std::chrono::milliseconds timeout) {
    auto until = Clock::now() + timeout;
    char buf[4096];
    while (Clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        if (::poll(&p, 1, std::max(left, 0)) <= 0) return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return true;
    }
    return false;
}

}  // namespace

TEST(HostileHeaders, ControlBytesNeverReachAHead) {
    for (const auto& w : wire_streams()) {
        WireGateway g(w);
        ASSERT_TRUE(g.gw->started()) << g.gw->log_text();
        // A provider's Retry-After with a CR in it is dropped; a clean one passes.
        auto refused = parse_reply(g.post(messages_body("retry", false)));
        ASSERT_TRUE(refused) << w.wire;
        EXPECT_EQ(refused->status, 429) << w.wire;
        EXPECT_FALSE(refused->header("retry-after")) << w.wire << ": " << refused->head;
        EXPECT_EQ(refused->head.find("injected"), std::string::npos) << w.wire << ": " << refused->head;
        auto clean = parse_reply(g.post(messages_body("retry-ok", false)));
        ASSERT_TRUE(clean) << w.wire;
        EXPECT_EQ(clean->header("retry-after"), "7") << w.wire;
    }

    // Anthropic wire: the provider's content type with a control byte falls back to JSON; the
    // client's own header values are refused with a 400 that names the header, and nothing goes
    // upstream. A tab is an ordinary byte in a value.
    WireGateway g(wire_streams()[0]);
    ASSERT_TRUE(g.gw->started()) << g.gw->log_text();
    auto typed = parse_reply(g.post(messages_body("ctype", false)));
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->header("content-type"), "application/json") << typed->head;
    EXPECT_EQ(typed->head.find("X-Evil"), std::string::npos);

    struct Case {
        std::string headers;
        int status;
        std::string named;  // in the error message
    };
    std::vector<Case> cases = {
        {"anthropic-beta: a\rSet-Cookie: x=1\r\n", 400, "anthropic-beta"},
        {"Anthropic-Version: 2023-06-01\x01\r\n", 400, "anthropic-version"},
        {"anthropic-beta: tools\x7f\r\n", 400, "anthropic-beta"},
        {"anthropic-beta: a\tb\r\n", 200, ""},
        {"anthropic-version: 2023-06-01\r\n", 200, ""},
    };
    for (const auto& c : cases) {
        std::size_t before = g.mock->request_count();
        auto reply = parse_reply(g.post(messages_body("plain", false), c.headers));
        ASSERT_TRUE(reply) << c.headers;
        EXPECT_EQ(reply->status, c.status) << c.headers << reply->body;
        if (c.status == 400) {
            EXPECT_NE(reply->body.find(fmt::format("the {} header holds a control byte", c.named)), std::string::npos) << reply->body;
            EXPECT_EQ(g.mock->request_count(), before) << c.headers;
        } else {
            ASSERT_EQ(g.mock->request_count(), before + 1);
            EXPECT_EQ(g.mock->requests().back().header("anthropic-beta").value_or("a\tb").find('\r'), std::string::npos);
        }
    }
}

TEST(HostileHeaders, KeyWithANewlineIsNeverSent) {
    for (const auto& w : wire_streams()) {
        WireGateway g(w, "sk-one\nX-Injected: 1");
        ASSERT_TRUE(g.gw->started()) << g.gw->log_text();
        auto reply = parse_reply(g.post(messages_body("plain", true)));
        ASSERT_TRUE(reply) << w.wire;
        // The key file reader refuses such a key (401); the header writer would refuse it too (400).
        EXPECT_TRUE(reply->status == 401 || reply->status == 400) << w.wire << reply->body;
        EXPECT_NE(reply->body.find("control"), std::string::npos) << reply->body;
        EXPECT_EQ(reply->body.find("sk-one"), std::string::npos) << "the key is never shown";
        EXPECT_EQ(g.mock->request_count(), 0u) << w.wire;
    }
}

TEST(HostileProvider, CutRepliesAreShownAsCut) {
    for (const auto& w : wire_streams()) {
        WireGateway g(w);
        ASSERT_TRUE(g.gw->started()) << g.gw->log_text();
        for (std::string cut : {"cut-chunked", "cut-unframed"}) {
            std::string what = w.wire + " " + cut;
            // A streaming client: what came whole stays, then an error event, no normal stop.
            auto reply = parse_reply(g.post(messages_body(cut, true)));
            ASSERT_TRUE(reply) << what;
            EXPECT_EQ(reply->status, 200) << what;
            EXPECT_NE(reply->body.find("par"), std::string::npos) << what << reply->body;
            EXPECT_TRUE(reply->body.ends_with("\n\n")) << what << reply->body;
            auto last = reply->body.rfind("event: ");
            ASSERT_NE(last, std::string::npos) << what;
            EXPECT_TRUE(reply->body.substr(last).starts_with("event: error\n")) << what << reply->body;
            EXPECT_EQ(reply->body.find("message_stop"), std::string::npos) << what << reply->body;
            EXPECT_EQ(reply->body.find("content_block_del\n"), std::string::npos) << what << reply->body;
            EXPECT_EQ(reply->body.find("\"delta\":{\"cont"), std::string::npos) << what;

            if (w.wire == "anthropic") continue;  // a plain client there gets the provider's bytes
            // A plain client on the OpenAI wires: an error reply, never a message.
            auto plain = parse_reply(g.post(messages_body(cut, false)));
            ASSERT_TRUE(plain) << what;
            EXPECT_EQ(plain->status, 502) << what << plain->body;
            EXPECT_NE(plain->body.find("\"type\":\"error\""), std::string::npos) << what << plain->body;
        }
    }
}

TEST(HostileProvider, CutOrOversizedPlainReplies) {
    // OpenAI wires: a plain reply cut short or past 10 MiB is a 502, for either kind of client.
    for (const auto& w : wire_streams()) {
        if (w.wire == "anthropic") continue;
        WireGateway g(w);
        ASSERT_TRUE(g.gw->started()) << g.gw->log_text();
        for (std::string c : {"cut-plain", "huge-plain"}) {
            for (bool stream : {false, true}) {
                auto reply = parse_reply(g.post(messages_body(c, stream)));
                ASSERT_TRUE(reply) << w.wire << c;
                EXPECT_EQ(reply->status, 502) << w.wire << " " << c << " " << reply->body;
                EXPECT_NE(reply->body.find("the upstream reply cannot be read"), std::string::npos) << reply->body;
            }
        }
    }
    // Anthropic pass-through: a plain reply cut by the provider reaches the client without the
    // closing chunk, so it never reads as a complete body.
    WireGateway g(wire_streams()[0]);
    ASSERT_TRUE(g.gw->started()) << g.gw->log_text();
    std::string raw = g.post(messages_body("cut-plain", false));
    auto split = raw.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos) << raw;
    bool complete = true;
    auto body = dechunk(std::string_view(raw).substr(split + 4), &complete);
    EXPECT_FALSE(complete) << raw;
    EXPECT_NE(raw.find("half"), std::string::npos) << raw;
}

namespace {

// A provider stand-in for one connection that answers with an event stream and keeps sending a
// small event every 50 ms (or, with `silent`, never answers); it records when the gateway closes
// the upstream connection.
class EndlessProvider {
public:
    explicit EndlessProvider(bool silent) : silent_(silent) {
        lfd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(lfd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(lfd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~EndlessProvider() {
        stop_ = true;
        ::shutdown(lfd_, SHUT_RDWR);
        thread_.join();
        ::close(lfd_);
    }
    std::string base_url() const { return fmt::format("http://127.0.0.1:{}", port_); }
    // When the gateway closed its upstream connection, once it has.
    std::optional<Clock::time_point> closed_at() {
        std::lock_guard lock(m_);
        return closed_at_;
    }

private:
    void run() {
        int fd = ::accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string got;
        char buf[65536];
        while (got.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        if (!silent_) send_bytes(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        std::string ev = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"more \"}}]}\n\n";
        std::string chunk = fmt::format("{:x}\r\n{}\r\n", ev.size(), ev);
        auto until = Clock::now() + 30s;
        while (!stop_ && Clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;  // the gateway closed the connection
                continue;
            }
            if (!silent_ && ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
        }
        {
            std::lock_guard lock(m_);
            closed_at_ = Clock::now();
        }
        ::close(fd);
    }

    bool silent_;
    int lfd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::optional<Clock::time_point> closed_at_;
    std::thread thread_;
};

}  // namespace

TEST(HostileClient, HangingUpGivesTheUpstreamRequestUp) {
    struct Case {
        std::string wire;
        bool silent;  // the provider never answers at all
    };
    for (const Case& c : std::vector<Case>{{"openai_chat", false}, {"openai_responses", false}, {"openai_chat", true}, {"anthropic", true}}) {
        std::string what = c.wire + (c.silent ? " silent" : " sending");
        EndlessProvider provider(c.silent);
        GatewayHome home;
        home.write_config({ProviderSpec{.id = "mock", .wire = c.wire, .base_url = provider.base_url()}});
        home.write_key("mock", "sk-test");
        GatewayProcess gw(home, "mock");
        ASSERT_TRUE(gw.started()) << gw.log_text();
        int fd = connect_loopback(gw.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(send_bytes(fd, authed_request("POST", "/v1/messages", gw.token(), messages_body("x", false))));
        std::this_thread::sleep_for(500ms);
        ::close(fd);
        auto hung_up = Clock::now();
        for (int i = 0; i < 100 && !provider.closed_at(); ++i) std::this_thread::sleep_for(50ms);
        auto closed = provider.closed_at();
        ASSERT_TRUE(closed) << what << ": the upstream request was still open 5 s after the client left";
        EXPECT_LT(*closed - hung_up, 3s) << what;
    }
}

TEST(HostileClient, HeadMustArriveWholeInTime) {
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "mock", .base_url = "http://127.0.0.1:9"}});
    GatewayProcess gw(home, "mock", {{"BEES_GATEWAY_HEAD_MS", "1000"}});
    ASSERT_TRUE(gw.started()) << gw.log_text();
    int fd = connect_loopback(gw.port());
    ASSERT_GE(fd, 0);
    // One byte every 200 ms would have kept a per-receive time-out waiting for ever.
    std::atomic<bool> done{false};
    std::thread drip([&] {
        std::string head = "GET /health HTTP/1.1\r\nX-Slow: ";
        send_bytes(fd, head);
        while (!done) {
            if (::send(fd, "a", 1, MSG_NOSIGNAL) < 0) break;
            std::this_thread::sleep_for(200ms);
        }
    });
    bool closed = closed_within(fd, 6s);
    done = true;
    drip.join();
    ::close(fd);
    EXPECT_TRUE(closed) << "a head dripping in was not cut at its deadline";
}

TEST(HostileClient, StrangersCannotCrowdOutARealClient) {
    // At a limit of 300 descriptors, 310 connections that never finish their head.
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "mock", .base_url = "http://127.0.0.1:9"}});
    auto wrapper = home.home() / "limited.sh";
    ASSERT_TRUE(base::write_file_atomic(wrapper, fmt::format("#!/bin/sh\nulimit -n 300\nexec '{}' \"$@\"\n", bees_program().string())));
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    GatewayProcess gw(wrapper, home, "mock");
    ASSERT_TRUE(gw.started()) << gw.log_text();
    std::vector<int> strangers;
    for (int i = 0; i < 310; ++i) {
        int fd = connect_loopback(gw.port());
        if (fd < 0) break;
        send_bytes(fd, "GET /health HTTP/1.1\r\nHost: x\r\n");
        strangers.push_back(fd);
    }
    EXPECT_EQ(strangers.size(), 310u);
    std::this_thread::sleep_for(300ms);
    auto health = parse_reply(gateway::testing::exchange(gw.port(), authed_request("GET", "/health", gw.token()), 5s));
    ASSERT_TRUE(health) << "a real client got no answer";
    EXPECT_EQ(health->status, 200);
    for (int fd : strangers) ::close(fd);
}

TEST(HostileClient, StrangersDoNotKeepTheGatewayAwake) {
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "mock", .base_url = "http://127.0.0.1:9"}});
    GatewayProcess gw(home, "mock", {{"BEES_GATEWAY_IDLE_MS", "1500"}});
    ASSERT_TRUE(gw.started()) << gw.log_text();
    std::vector<int> strangers;
    for (int i = 0; i < 5; ++i) {
        int fd = connect_loopback(gw.port());
        ASSERT_GE(fd, 0);
        send_bytes(fd, "GET /health HTTP/1.1\r\n");
        strangers.push_back(fd);
    }
    // A kept-alive connection between requests does not count either.
    int kept = connect_loopback(gw.port());
    ASSERT_GE(kept, 0);
    send_bytes(kept, "GET /health HTTP/1.1\r\nAuthorization: Bearer " + gw.token() + "\r\n\r\n");
    EXPECT_NE(read_until(kept, "\"ok\":true", 5s).find("keep-alive"), std::string::npos);
    strangers.push_back(kept);
    // Well before their 10 s head deadline, open connections without the token do not count.
    auto status = gw.wait_exit(7s);
    for (int fd : strangers) ::close(fd);
    ASSERT_TRUE(status) << gw.log_text();
    EXPECT_EQ(*status, platform::ExitStatus{});
}

TEST(HostileLog, PathsAreCutAndRefusalsCounted) {
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "mock", .base_url = "http://127.0.0.1:9"}});
    GatewayProcess gw(home, "mock");
    ASSERT_TRUE(gw.started()) << gw.log_text();

    std::string long_path = "/" + std::string(5000, 'p');
    auto nf = parse_reply(gateway::testing::exchange(gw.port(), authed_request("GET", long_path, gw.token())));
    ASSERT_TRUE(nf);
    EXPECT_EQ(nf->status, 404);

    // A flood of refused requests with long paths writes a few lines and a count, not one line each.
    for (int i = 0; i < 300; ++i) gateway::testing::exchange(gw.port(), fmt::format("GET {} HTTP/1.1\r\nHost: x\r\n\r\n", long_path));
    std::this_thread::sleep_for(1100ms);
    gateway::testing::exchange(gw.port(), "GET /last HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string log;
    for (int i = 0; i < 50 && log.find("/last 401") == std::string::npos; ++i) {
        std::this_thread::sleep_for(20ms);
        log = gw.log_text();
    }
    EXPECT_NE(log.find(fmt::format("GET /{}… (5001 bytes) 404 ", std::string(255, 'p'))), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find(std::string(300, 'p')), std::string::npos);
    std::size_t refused_lines = count_lines(log, " 401 ");
    EXPECT_GE(refused_lines, 2u);
    EXPECT_LE(refused_lines, 40u) << log.size();
    EXPECT_NE(log.find("more refused requests not logged"), std::string::npos) << log.substr(0, 3000);
    EXPECT_LT(log.size(), 20000u);
}

TEST(HostileLog, LogFileIsCappedKeepingOnePrevious) {
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "mock", .base_url = "http://127.0.0.1:9"}});
    std::filesystem::create_directories(home.gateway_dir());
    auto log = home.gateway_dir() / "gateway.log";
    auto child = spawn_process(bees_program(), {"gateway", "mock"}, home.child_env({{"BEES_GATEWAY_LOG_CAP", "20000"}}), log);
    ASSERT_TRUE(child) << child.error().message();
    std::optional<State> state;
    for (int i = 0; i < 500 && !state; ++i) {
        std::this_thread::sleep_for(10ms);
        auto s = read_state(home.gateway_dir());
        if (s && s->pid == static_cast<std::uint32_t>(child->pid())) state = s;
    }
    ASSERT_TRUE(state);
    std::string path = "/" + std::string(200, 'q');
    for (int i = 0; i < 400; ++i) gateway::testing::exchange(state->port, authed_request("GET", path + std::to_string(i), state->token));
    gateway::testing::exchange(state->port, authed_request("GET", "/the-end", state->token));
    std::this_thread::sleep_for(100ms);
    child->kill(SIGKILL);
    (void)child->wait();
    auto current = base::read_file_opt(log).value_or("");
    auto previous = base::read_file_opt(home.gateway_dir() / "gateway.log.1").value_or("");
    EXPECT_LE(current.size(), 20000u + 512u);
    EXPECT_GT(previous.size(), 19000u);
    EXPECT_LE(previous.size(), 20000u + 512u);
    EXPECT_NE(current.find("/the-end 404"), std::string::npos) << current;
    EXPECT_FALSE(std::filesystem::exists(home.gateway_dir() / "gateway.log.2"));
}

TEST(HostileStart, MissingCertificateBundleIsNamed) {
    GatewayHome home;
    home.write_config({ProviderSpec{.id = "mock", .base_url = "https://api.example.invalid"}});
    GatewayProcess gw(home, "mock", {{"BEES_GATEWAY_CA_BUNDLE", "/nonexistent/ca.crt"}});
    EXPECT_FALSE(gw.started());
    auto status = gw.wait_exit(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1);
    EXPECT_NE(gw.log_text().find("no certificate authorities at /nonexistent/ca.crt (install the ca-certificates package)"),
              std::string::npos)
        << gw.log_text();
}
