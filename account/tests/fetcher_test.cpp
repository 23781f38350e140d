// The picture fetcher against a real loopback server: statuses, sized bodies, refused methods and
// schemes, redirects, dropped futures and the limit of 8 requests at once.
#include "account/fetcher.hpp"

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "account/api_agent.hpp"
#include "testing/loopback_server.hpp"

namespace account {
namespace {

using namespace std::chrono_literals;
using nbtest::LoopbackServer;
using nbtest::RecordedRequest;
using nbtest::ScriptedReply;

// Blocks until the reply is in. The result holds either a status with a body or an error, so
// callers test it before they read through the arrow.
FetchReply fetch(HttpFetcher& f, std::string method, std::string url) { return f.send(method, std::move(url)).get(); }

TEST(HttpFetcher, GivesStatusAndBodyOfEveryAnswer) {
    const std::string html = "<html><body>Not Found</body></html>";
    // The handler captures html by reference, so html is declared before the server and outlives
    // it.
    LoopbackServer server([&](const RecordedRequest& r, std::size_t) {
        if (r.target == "/missing") return ScriptedReply::json(404, html, {{"Content-Type", "text/html"}});
        if (r.target == "/empty") return ScriptedReply::json(200, "");
        // The body goes out in two pieces, and the table below expects them joined: PNG and DATA
        // give PNGDATA.
        if (r.target == "/chunked") return ScriptedReply::chunked(200, "image/png", {"PNG", "DATA"}, 20ms);
        return ScriptedReply::json(200, "picture");
    });
    HttpFetcher f;
    // A 404 is an answer like the others, with its status and body; in this type an error means
    // that no usable answer came at all.
    struct Case {
        const char* path;
        std::uint16_t status;
        std::string body;
    } cases[] = {{"/a.png", 200, "picture"}, {"/missing", 404, html}, {"/empty", 200, ""}, {"/chunked", 200, "PNGDATA"}};
    for (const Case& c : cases) {
        auto r = fetch(f, "GET", server.base_url() + c.path);
        ASSERT_TRUE(r) << c.path << ": " << r.error().to_string();
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_EQ(r->body, c.body) << c.path;
    }
    // No headers beyond the agent's own.
    for (const auto& req : server.requests()) {
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.header("user-agent"), std::string(kUserAgent));
        EXPECT_FALSE(req.header("authorization"));
    }
}

TEST(HttpFetcher, CutsABodyAtEightMebibytes) {
    // 9u << 20 is 9,437,184 bytes, which is 1,048,576 over the limit. The surplus is dropped and
    // the fetch still succeeds with status 200, so a caller cannot tell from the status that the
    // body was cut.
    LoopbackServer server(ScriptedReply::json(200, std::string(9u << 20, 'x')));
    HttpFetcher f;
    auto r = fetch(f, "GET", server.base_url() + "/big");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->status, 200);
    // Written out as 8 x 1024 x 1024 rather than as kFetchBodyLimit, so a change of the constant
    // fails here.
    EXPECT_EQ(r->body.size(), 8'388'608u);
    // Exactly at the limit nothing is cut.
    LoopbackServer exact(ScriptedReply::json(200, std::string(kFetchBodyLimit, 'y')));
    auto e = fetch(f, "GET", exact.base_url() + "/exact");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->body.size(), kFetchBodyLimit);
}

TEST(HttpFetcher, RefusesOtherMethodsWithoutAThread) {
    LoopbackServer server(ScriptedReply::json(200, "x"));
    HttpFetcher f;
    // The method is compared with its letter case, so "get" is refused just like POST or an empty
    // string.
    for (const char* m : {"POST", "PUT", "HEAD", "get", ""}) {
        auto r = fetch(f, m, server.base_url() + "/x");
        ASSERT_FALSE(r) << m;
        EXPECT_EQ(r.error().message(), "only GET is supported");
    }
    // The refusal is made before a worker is started and before anything is sent; these two
    // counters prove both halves.
    EXPECT_EQ(f.threads_peak(), 0u);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpFetcher, OnlyHttpAndHttpsAlsoWhenRedirected) {
    LoopbackServer server([](const RecordedRequest& r, std::size_t) {
        if (r.target == "/to-file") return ScriptedReply::json(302, "", {{"Location", "file:///etc/passwd"}});
        if (r.target == "/to-ftp") return ScriptedReply::json(302, "", {{"Location", "ftp://127.0.0.1/x"}});
        if (r.target == "/hop") return ScriptedReply::json(302, "", {{"Location", "/final"}});
        // Each answer adds an x to the target (/loop, /loopx, /loopxx), so the chain has no end
        // and no address repeats. It takes the hop limit to stop it; a check for repeated
        // addresses would not.
        if (r.target.starts_with("/loop")) return ScriptedReply::json(302, "", {{"Location", r.target + "x"}});
        return ScriptedReply::json(200, "final");
    });
    HttpFetcher f;
    EXPECT_FALSE(fetch(f, "GET", "ftp://127.0.0.1:1/x"));
    EXPECT_FALSE(fetch(f, "GET", "file:///etc/passwd"));
    EXPECT_FALSE(fetch(f, "GET", "not a url"));
    // The first address is a valid http one and the server does answer it, so this failure has to
    // come from checking the scheme of the Location.
    EXPECT_FALSE(fetch(f, "GET", server.base_url() + "/to-file"));
    EXPECT_FALSE(fetch(f, "GET", server.base_url() + "/to-ftp"));
    EXPECT_FALSE(fetch(f, "GET", server.base_url() + "/loop"));  // more than 5 hops
    auto hop = fetch(f, "GET", server.base_url() + "/hop");
    ASSERT_TRUE(hop);
    // The Location was relative, so it has to be resolved against the server that sent it.
    EXPECT_EQ(hop->body, "final");
}

TEST(HttpFetcher, ADroppedFutureIsSkippedOrItsReplyDiscarded) {
    // The counter, the promise and the gate are declared before the server because its handler
    // uses them by reference until the server is gone.
    std::atomic<int> served{0};
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    LoopbackServer server([&](const RecordedRequest& r, std::size_t) {
        // Held requests keep the fetcher's eight threads busy until the gate opens. Eight handlers
        // wait on the same gate, which is why it is a shared_future.
        if (r.target.starts_with("/slow")) gate.wait();
        ++served;
        return ScriptedReply::json(200, r.target);
    });
    HttpFetcher f;
    // Eight slow requests take every thread; a ninth waits and is dropped before its turn.
    std::vector<FetchFuture> slow;
    // The futures are kept in the vector because letting one go counts as dropping its request.
    for (int i = 0; i < 8; ++i) slow.push_back(f.send("GET", server.base_url() + "/slow" + std::to_string(i)));
    // All eight must have reached the server before the ninth is queued; otherwise /dropped could
    // find a free thread and be sent.
    ASSERT_TRUE(server.wait_for_requests(8));
    { auto dropped = f.send("GET", server.base_url() + "/dropped"); }
    slow.erase(slow.begin());  // a running one dropped: its reply is discarded
    auto kept = f.send("GET", server.base_url() + "/kept");
    // The gate opens after both drops are made. Waiting for /kept before this line would hang,
    // since no thread could become free.
    release.set_value();
    auto r = std::move(kept).get();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "/kept");
    for (auto& s : slow) EXPECT_TRUE(std::move(s).get());
    // /kept was queued behind /dropped, so once it has been answered a queue served in order has
    // already passed the dropped request, and the server's log can settle the matter.
    for (const auto& req : server.requests()) EXPECT_NE(req.target, "/dropped");
}

TEST(HttpFetcher, TwentyAtOnceReachTheServerAtMostEightAtATime) {
    std::atomic<int> active{0}, peak{0};
    LoopbackServer server([&](const RecordedRequest& r, std::size_t) {
        const int now = ++active;
        // Raises the recorded peak without a lock. With now at 5 and p at 3 it tries to store 5;
        // if another thread has stored 6 meanwhile, the exchange fails, p becomes 6 and the loop
        // ends.
        for (int p = peak.load(); now > p && !peak.compare_exchange_weak(p, now);) {}
        // Holding each request for a moment makes them overlap; answered at once, they might never
        // come near the limit.
        std::this_thread::sleep_for(50ms);
        --active;
        return ScriptedReply::json(200, r.target);
    });
    HttpFetcher f;
    std::vector<FetchFuture> futures;
    for (int i = 0; i < 20; ++i) futures.push_back(f.send("GET", server.base_url() + "/p" + std::to_string(i)));
    std::atomic<int> answered{0};
    std::promise<void> all;
    for (int i = 0; i < 20; ++i)
        std::move(futures[i]).then([&, i](FetchReply r) {
            EXPECT_TRUE(r);
            if (r) {
                EXPECT_EQ(r->body, "/p" + std::to_string(i));
            }
            // Callbacks may finish on different threads, so the count is atomic and exactly one of
            // them sees 20. That matters because setting a promise twice throws.
            if (++answered == 20) all.set_value();
        });
    all.get_future().wait();
    EXPECT_EQ(server.request_count(), 20u);
    EXPECT_LE(peak.load(), 8);
    // The lower bound is just 1, since how far the requests overlap depends on the machine; the
    // upper bound is the promise being tested.
    EXPECT_GE(peak.load(), 1);
    EXPECT_LE(f.threads_peak(), kFetchThreads);
}

TEST(HttpFetcher, ThenAfterTheReplyRunsAtOnce) {
    LoopbackServer server(ScriptedReply::json(200, "x"));
    HttpFetcher f;
    // HEAD is refused without a thread, so the future already holds its error when send() returns.
    auto future = f.send("HEAD", server.base_url());  // answered before then()
    bool ran = false;
    std::move(future).then([&](FetchReply r) { ran = !r; });
    // The flag is a plain bool read straight after then(), so the callback must have run inside
    // that call, on this thread.
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace account
