// The shared HTTP agent against a real loopback server: every transport failure kind, redirects,
// the refused-body rule, the body limit and concurrent use.
#include "account/api_agent.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/loopback_server.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tls.hpp"

namespace account {
namespace {

using namespace std::chrono_literals;
using nbtest::LoopbackServer;
using nbtest::RecordedRequest;
using nbtest::ScriptedReply;

// The bytes go out as the reply's head exactly as given, so a case can send a malformed status
// line or a body shorter than its Content-Length.
ScriptedReply raw(std::string bytes) {
    ScriptedReply r;
    r.head = std::move(bytes);
    return r;
}

ScriptedReply redirect(int status, std::string location) {
    ScriptedReply r = ScriptedReply::json(status, "", {{"Location", std::move(location)}});
    // Keeps the connection open after the reply, so the next hop can travel over it.
    r.close = false;
    return r;
}

// A port on 127.0.0.1 with nothing listening.
std::uint16_t closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves sin_port at 0, which makes bind pick a free port; getsockname then
    // writes the chosen one back into `a`. The socket never listens and is closed before
    // returning, so a connect to that port is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Each test has its own agent, so the shortened timeouts stay out of the process-wide api_agent()
// and out of other tests.
class AgentTest : public ::testing::Test {
protected:
    void SetUp() override { agent.set_timeouts_for_tests(1500ms, 1s); }
    HttpAgent agent;
};

TEST_F(AgentTest, SendsItsUserAgentAndTheCallersHeadersInOrder) {
    LoopbackServer server(ScriptedReply::json(200, "{}"));
    auto req0 = HttpRequest::post(server.base_url() + "/x?a=1", R"({"a":1})");
    req0.headers = {{"apikey", "k"}, {"Content-Type", "application/json"}};
    auto reply = agent.send(req0);
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "{}");
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/x?a=1");
    EXPECT_EQ(req.header("user-agent"), "nuvrin-bees/0.1.0");
    EXPECT_EQ(req.body, R"({"a":1})");
    // Names are collected in arrival order and compared with their exact capitals, so the agent
    // must pass the caller's spelling through as well as the order.
    std::vector<std::string> names;
    for (auto& [k, v] : req.headers) names.push_back(k);
    auto apikey = std::find(names.begin(), names.end(), "apikey");
    auto type = std::find(names.begin(), names.end(), "Content-Type");
    ASSERT_NE(apikey, names.end());
    EXPECT_LT(apikey, type);
    // A client that sends Expect: 100-continue may hold its body back until an interim reply
    // comes, so the POST has to go out without that header.
    EXPECT_EQ(req.count("expect"), 0u);
}

struct TransportCase {
    const char* name;
    // A function rather than a string, because the server's port is known only once that case's
    // server runs. Cases that never reach the server ignore the argument.
    std::function<std::string(const LoopbackServer&)> url;
    ScriptedReply reply;
    HttpFailureKind kind;
    // Whether the failure is expected after a complete head, while the body was being read.
    bool in_body = false;
};

TEST_F(AgentTest, TransportFailuresHaveTheirKinds) {
    // There is no blank line, so the head never ends and the failure counts as before the body.
    // The next reply completes its head and sends 2 of 10 promised bytes, so the same kind is
    // expected with in_body set.
    ScriptedReply stalled_head = raw("HTTP/1.1 200 OK\r\n");
    stalled_head.stall = true;
    ScriptedReply stalled_body = raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab");
    stalled_body.stall = true;
    // The inner lambda copies `p`, since it is stored in the table and called long after path()
    // has returned.
    auto path = [](std::string p) { return [p](const LoopbackServer& s) { return s.base_url() + p; }; };
    // Stalled and cut bodies carry the same bytes and differ only in whether the server stalls
    // afterwards; both must give NetworkError in the body. The redirect case points /r at itself,
    // so only the redirect limit can end it.
    std::vector<TransportCase> cases = {
        {"not a URL", [](auto&) { return std::string("not a url"); }, {}, HttpFailureKind::BadUrl},
        {"broken host", [](auto&) { return std::string("http://[::1/x"); }, {}, HttpFailureKind::BadUrl},
        {"ftp", [](auto&) { return std::string("ftp://127.0.0.1/x"); }, {}, HttpFailureKind::UnknownScheme},
        {"invalid host", [](auto&) { return std::string("https://api.nuvrin.invalid/x"); }, {},
         HttpFailureKind::DnsFailed},
        {"closed port", [](auto&) { return fmt::format("http://127.0.0.1:{}/", closed_port()); }, {},
         HttpFailureKind::ConnectionFailed},
        {"six redirects", path("/r"), redirect(302, "/r"), HttpFailureKind::TooManyRedirects},
        {"bad status line", path("/"), raw("HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n"),
         HttpFailureKind::BadStatus},
        {"no status line", path("/"), raw("hello there\r\n\r\n"), HttpFailureKind::BadStatus},
        {"header without colon", path("/"), raw("HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length: 0\r\n\r\n"),
         HttpFailureKind::BadHeader},
        {"stalled head", path("/"), stalled_head, HttpFailureKind::NetworkError},
        {"stalled body", path("/"), stalled_body, HttpFailureKind::NetworkError, true},
        {"cut body", path("/"), raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab"), HttpFailureKind::NetworkError,
         true},
        {"nothing at all", path("/"), raw(""), HttpFailureKind::NetworkError},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.reply);
        // The URL is built while this case's server is already up, so the port closed_port() gives
        // back is not one the server could then take for itself.
        auto reply = agent.send(HttpRequest::get(c.url(server)));
        ASSERT_FALSE(reply.has_value()) << reply->status;
        EXPECT_EQ(reply.error().kind, c.kind) << reply.error().text() << " / " << reply.error().detail;
        EXPECT_EQ(reply.error().in_body, c.in_body) << reply.error().detail;
    }
}

TEST_F(AgentTest, AFullBacklogTimesOutAsConnectionFailed) {
    // A listener that never accepts: once its backlog is full the kernel drops further SYNs.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The smallest backlog, so that a few pending connections are enough to fill it.
    ASSERT_EQ(::listen(fd, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        // Non-blocking, because connects beyond the backlog would otherwise hang the test itself.
        // Their results are ignored: they only have to occupy the queue, and they stay open until
        // the agent has given up.
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    // Gives the fillers' handshakes time to settle before the agent tries to connect.
    std::this_thread::sleep_for(100ms);
    auto reply = agent.send(HttpRequest::get(fmt::format("http://127.0.0.1:{}/", ntohs(a.sin_port))));
    ASSERT_FALSE(reply.has_value());
    // Nothing refuses this connect, so only the agent's own timeout ends it, yet the kind is the
    // same as for a closed port.
    EXPECT_EQ(reply.error().kind, HttpFailureKind::ConnectionFailed) << reply.error().detail;
    for (int c : fillers) ::close(c);
    ::close(fd);
}

TEST_F(AgentTest, FollowsFiveRedirectsAndDropsAuthorizationOnAnotherHost) {
    // `i` is the request's index. Requests 0 to 3 are sent on to /hop1 to /hop4, request 4 goes to
    // the other host name and request 5 gets the body: five redirects, six requests.
    LoopbackServer server([&](const RecordedRequest& r, std::size_t i) {
        if (i < 4) return redirect(302, fmt::format("/hop{}", i + 1));
        if (i == 4) return redirect(307, fmt::format("http://localhost:{}/end", r.header("host")->substr(10)));
        return ScriptedReply::json(200, "done");
    });
    auto start = HttpRequest::get(server.base_url() + "/start");
    start.headers = {{"Authorization", "Bearer secret"}};
    auto reply = agent.send(start);
    ASSERT_TRUE(reply.has_value()) << reply.error().detail;
    EXPECT_EQ(reply->body, "done");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 6u);
    // The fifth request is the last one to the original host and still carries the header; the
    // sixth must not.
    EXPECT_EQ(reqs[4].header("authorization"), "Bearer secret");
    EXPECT_EQ(reqs[5].target, "/end");
    EXPECT_EQ(reqs[5].count("authorization"), 0u);
}

TEST_F(AgentTest, SameOriginRuleReturnsAPlainHttpRedirectAsItStands) {
    LoopbackServer server(redirect(307, "/elsewhere"));
    auto token = HttpRequest::post(server.base_url() + "/token", "refresh");
    // This rule follows HTTPS only, so even a redirect to the same host and port is not taken over
    // plain HTTP. The 307 comes back as a normal reply rather than an error, and the single
    // recorded request shows the body was not sent a second time.
    token.redirects = Redirects::SameOriginHttps;
    auto reply = agent.send(token);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->status, 307);
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(AgentTest, RefusedRepliesComeBackWithoutTheirBody) {
    LoopbackServer server(ScriptedReply::json(401, R"({"code":10003})"));
    auto refused = HttpRequest::get(server.base_url());
    // 401 is at or above 400, so the status is reported and the body is left empty. The later
    // request leaves this field at its default and gets the same reply's body in full.
    refused.skip_body_from_status = 400;
    auto reply = agent.send(refused);
    ASSERT_TRUE(reply.has_value()) << reply.error().detail;
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(reply->body, "");
    auto kept = agent.send(HttpRequest::get(server.base_url()));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->body, R"({"code":10003})");
}

TEST_F(AgentTest, ABodyOverTheLimitFails) {
    LoopbackServer server(ScriptedReply::json(200, std::string(5000, 'x')));
    auto small = HttpRequest::get(server.base_url());
    // The limit is inclusive: 5000 bytes fail against 4999 and pass against 5000.
    small.body_limit = 4999;
    auto over = agent.send(small);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, HttpFailureKind::BodyTooLarge);
    small.body_limit = 5000;
    auto at = agent.send(small);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->body.size(), 5000u);
}

TEST(ApiAgent, IsOneObjectForTheProcessAndServesManyThreads) {
    HttpAgent* first = &api_agent();
    ScriptedReply keep = ScriptedReply::json(200, "ok");
    // Without open connections there would be nothing to reuse, and the connection count checked
    // at the end could not stay below the request count.
    keep.close = false;
    LoopbackServer server(keep);
    std::vector<std::thread> threads;
    // Atomic because 16 threads add to it. A failed send is simply not counted, so the total of 16
    // × 20 = 320 is what proves that every request succeeded.
    std::atomic<int> ok{0};
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            EXPECT_EQ(&api_agent(), first);
            for (int i = 0; i < 20; ++i) {
                auto r = api_agent().send(HttpRequest::get(server.base_url() + "/p"));
                if (r && r->body == "ok") ok++;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 320);
    // Idle connections are reused rather than opened per request.
    EXPECT_LT(server.connections(), 320u);
}

}  // namespace
}  // namespace account

namespace account {
namespace {

// `dir` must stay declared before `certs`: members are initialised in order, and the certificates
// are written under its path. It is also destroyed after them, so the files last for the whole
// test.
class TlsAgentTest : public ::testing::Test {
protected:
    void SetUp() override { agent.set_timeouts_for_tests(1500ms, 1s); }
    nbtest::TempDir dir;
    nbtest::TestCertificates certs = nbtest::make_test_certificates(dir.path());
    HttpAgent agent;

    // Builds a GET that trusts the test authority. Tests that want the system store call
    // HttpRequest::get directly.
    HttpRequest get(const std::string& url) const {
        auto r = HttpRequest::get(url);
        r.ca_file = certs.ca_file.string();
        return r;
    }
};

TEST_F(TlsAgentTest, TrustsTheGivenAuthorityOnly) {
    LoopbackServer server(ScriptedReply::json(200, "secure"), &certs.server);
    auto ok = agent.send(get(server.base_url() + "/"));
    ASSERT_TRUE(ok.has_value()) << ok.error().detail;
    EXPECT_EQ(ok->body, "secure");
    // The system store does not know our authority; a stranger's certificate fails verification.
    auto system = agent.send(HttpRequest::get(server.base_url() + "/"));
    ASSERT_FALSE(system.has_value());
    EXPECT_EQ(system.error().kind, HttpFailureKind::ConnectionFailed);
    LoopbackServer stranger(ScriptedReply::json(200, "x"), &certs.stranger);
    auto refused = agent.send(get(stranger.base_url() + "/"));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, HttpFailureKind::ConnectionFailed) << refused.error().detail;
}

TEST_F(TlsAgentTest, SameOriginRuleFollowsOnlyTheSameHttpsOrigin) {
    // Uses the same certificate as `server`, so a hop here would pass verification and only the
    // origin rule can stop it. It is declared first because the handler below reads its URL.
    LoopbackServer other(ScriptedReply::json(200, "other"), &certs.server);
    LoopbackServer server(
        [&](const RecordedRequest& r, std::size_t) {
            // The chain covers each kind of hop: 308 to /b repeats the POST with its body, 303 to
            // /c turns it into a GET without one, and the 307 from /c names another port, which is
            // another origin. That leaves three requests here.
            if (r.target == "/a") return redirect(308, "/b");
            if (r.target == "/b") return redirect(303, "/c");
            if (r.target == "/c") return redirect(307, other.base_url() + "/stolen");
            if (r.target == "/loop") return redirect(307, "/loop");
            return ScriptedReply::json(200, "end");
        },
        &certs.server);
    auto post = get(server.base_url() + "/a");
    post.method = "POST";
    post.body = "secret";
    post.redirects = Redirects::SameOriginHttps;
    auto reply = agent.send(post);
    ASSERT_TRUE(reply.has_value()) << reply.error().detail;
    EXPECT_EQ(reply->status, 307);  // the hop to another origin is not taken
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[1].body, "secret");
    EXPECT_EQ(reqs[2].method, "GET");  // after a 303
    EXPECT_EQ(reqs[2].body, "");
    EXPECT_EQ(other.request_count(), 0u);

    // The redirect limit holds under this rule too: each hop of the loop is same-origin HTTPS, so
    // the origin check alone would never end it.
    post.url = server.base_url() + "/loop";
    auto loop = agent.send(post);
    ASSERT_FALSE(loop.has_value());
    EXPECT_EQ(loop.error().kind, HttpFailureKind::TooManyRedirects);
}

}  // namespace
}  // namespace account
