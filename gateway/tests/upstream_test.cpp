/*
 * Exercises the client side of an upstream call: building and checking the URL, posting the body,
 * reading the event stream, the bounded queue between reader and consumer, and the choice of a
 * proxy. Stream tests feed bytes from memory through the reader into the queue and then drain it.
 * Posting tests talk to a mock server on the local machine and look both at what it recorded and
 * at which kind of error came back. Several tests depend on short real-time waits, and the proxy
 * test changes the process environment for its duration.
 */
#include <gtest/gtest.h>

#include <thread>

#include "gateway/tests/support/mock_upstream.hpp"
#include "base/fs.hpp"
#include "gateway/upstream.hpp"
#include "testing/temp_dir.hpp"

using namespace gateway;
using namespace gateway::testing;
using namespace std::chrono_literals;

namespace {

// Initialised by position, so it depends on the field order of Route: provider, wire, base URL,
// model, then three fields left empty. The name "mock" shows up in the expected error texts.
Route route_to(const std::string& base, hive::Wire wire = hive::Wire::Anthropic) {
    return Route{"mock", wire, base, "m", {}, {}, {}};
}

// Feeds `bytes` to the reader in pieces of `piece` bytes, then ends (or fails).
std::vector<UpstreamItem> pump(std::string bytes, std::size_t piece = 7, bool fail_at_end = false) {
    // Reader and consumer run one after the other on this thread. A put into a full queue would
    // wait with nobody to drain it, so the capacity must exceed the items any case produces.
    auto [producer, consumer] = make_upstream_queue(1024);
    std::size_t at = 0;
    // Follows the contract of a byte source: a count above zero is data, zero is a clean end, and
    // an error is a broken connection.
    ByteSource src = [&](char* dst, std::size_t n) -> base::Result<std::size_t> {
        if (at == bytes.size()) {
            if (fail_at_end) return base::fail("connection reset");
            return std::size_t{0};
        }
        // Limited by the caller's buffer, the piece size and what is left. With pieces of 7,
        // "data: 1\n\n" arrives as "data: 1" and then "\n\n", which splits the event before its
        // line end.
        std::size_t take = std::min({n, piece, bytes.size() - at});
        std::memcpy(dst, bytes.data() + at, take);
        at += take;
        return take;
    };
    {
        // Owning the producer in this inner scope closes the queue at the brace. Without that, the
        // loop below would wait out its full second after the last item.
        QueueProducer p = std::move(producer);
        pump_event_stream(src, p);
    }
    std::vector<UpstreamItem> items;
    for (;;) {
        auto w = consumer.wait(std::chrono::steady_clock::now() + 1s);
        // Ends on Closed, the normal way out, and also on Timeout, so a queue left open can't hang
        // the test.
        if (w.kind != QueueWait::Kind::Item) break;
        items.push_back(std::move(w.item));
    }
    return items;
}

// Flattens both kinds of item into strings, so a case can compare a whole stream, errors included,
// with one list.
std::vector<std::string> data_of(const std::vector<UpstreamItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) {
        if (auto* d = std::get_if<UpstreamData>(&i)) out.push_back(d->text);
        else out.push_back("BROKEN: " + std::get<UpstreamBroken>(i).message);
    }
    return out;
}

}  // namespace

// Trailing slashes are removed, however many. The Anthropic path brings its own /v1, so a base
// that already ends in /v1 gets it twice; the OpenAI paths expect the version in the base.
TEST(UpstreamUrl, WirePathsAndSlashes) {
    EXPECT_EQ(upstream_url(route_to("https://h/anthropic///")), "https://h/anthropic/v1/messages");
    EXPECT_EQ(upstream_url(route_to("https://h/v1", hive::Wire::OpenaiChat)), "https://h/v1/chat/completions");
    EXPECT_EQ(upstream_url(route_to("https://h/v1/", hive::Wire::OpenaiResponses)), "https://h/v1/responses");
    EXPECT_EQ(upstream_url(route_to("https://h/v1")), "https://h/v1/v1/messages");
}

TEST(UpstreamScheme, OnlyHttpAndHttps) {
    struct Case {
        std::string base;
        std::string why;  // empty: allowed
    };
    const std::vector<Case> cases = {
        {"https://api.example.com/v1", ""},
        {"http://127.0.0.1:8080", ""},
        {"HTTPS://API.EXAMPLE.COM", ""},
        {"api.example.com/v1", ""},  // libcurl takes it as http
        {"file:///etc/hostname#", "its scheme is file"},
        {"FILE:///etc/hostname", "its scheme is file"},
        {"ftp.example.com", "its scheme is ftp"},  // what libcurl would guess
        {"gopher://h/", "its scheme is gopher"},
        {"dict://h:11211/", "its scheme is dict"},
        {"", "it is not a URL"},
        {"http://exa mple.com", "it is not a URL"},
    };
    for (const Case& c : cases) {
        auto r = check_upstream_scheme(route_to(c.base));
        if (c.why.empty()) {
            // gtest evaluates the streamed text only when the check fails, so error() is not
            // called on a good result.
            EXPECT_TRUE(r) << c.base << ": " << r.error().to_string();
        } else {
            ASSERT_FALSE(r) << c.base;
            EXPECT_EQ(r.error().to_string(), "provider `mock`: base_url `" + c.base + "` must be an http or https URL, but " + c.why);
        }
    }
}

TEST(UpstreamScheme, NoFragment) {
    struct Case {
        std::string base;
        bool allowed;
    };
    // upstream_url appends its path to the base, so after a "#" that path would land in the
    // fragment, which is not sent to a server. Even an empty fragment is refused. "%23" is an
    // encoded character of the path and passes.
    for (const Case& c : std::vector<Case>{
             {"https://api.example.com/v1#x", false},
             {"http://127.0.0.1:8080/#", false},
             {"api.example.com#/v1", false},
             {"https://api.example.com/v1%23x", true},
         }) {
        auto r = check_upstream_scheme(route_to(c.base));
        if (c.allowed) {
            EXPECT_TRUE(r) << c.base << ": " << r.error().to_string();
        } else {
            ASSERT_FALSE(r) << c.base;
            EXPECT_EQ(r.error().to_string(), "provider `mock`: base_url `" + c.base + "` must not hold a fragment (\"#\")");
        }
    }
}

TEST(PostUpstream, NoSchemeButHttpAndHttpsIsSpoken) {
    // Past the start-up check (a route written by hand): libcurl itself refuses the file, so its
    // bytes never come back as a reply.
    nbtest::TempDir tmp;
    const std::string file = (tmp / "secret").string();
    // The content looks like a complete HTTP reply, so a client that did read the file could take
    // it for a success.
    ASSERT_TRUE(base::write_file(tmp / "secret", "HTTP/1.1 200 OK\r\n\r\nsecret"));
    Agent agent(AgentSettings{});
    // The trailing "#" turns the path that gets appended into a fragment, so the URL would name
    // exactly this file.
    auto reply = post_upstream(agent, route_to("file://" + file + "#"), base::Json::object(), "k", {});
    ASSERT_FALSE(reply);
    ASSERT_TRUE(std::holds_alternative<Unreachable>(reply.error()));
    // The file's name and its content both hold the word, so the message may reveal neither of
    // them.
    EXPECT_EQ(std::get<Unreachable>(reply.error()).message.find("secret"), std::string::npos);
}

TEST(EventReader, Payloads) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::string> want;
    };
    // One space after the colon is removed, so "data:  a" keeps the second one. Data lines of an
    // event are joined with a line feed, but an empty first line adds none: "data:" then "data: v"
    // gives "v". An event without a payload produces no item, and a clean end of the stream
    // completes the last event.
    std::vector<Case> cases = {
        {"space or not", "data:a\n\ndata: a\n\ndata:  a\n\n", {"a", "a", " a"}},
        {"lines join", "data: x\ndata: y\n\n", {"x\ny"}},
        {"other fields ignored", "event: e\nid: 1\n: comment\nretry: 5\nDATA: no\ndata: z\n\n", {"z"}},
        {"last event without blank line", "data: 1\n\ndata: 2", {"1", "2"}},
        {"CR line ends", "data: a\r\n\r\ndata: b\r\r\r\n\r\n", {"a", "b"}},
        {"blank lines alone put nothing", "\n\n\r\n", {}},
        {"empty data puts nothing", "data:\n\ndat\n\n", {}},
        {"empty first line then value", "data:\ndata: v\n\n", {"v"}},
        {"invalid UTF-8 replaced", "data: \xff\n\n", {"\xEF\xBF\xBD"}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(data_of(pump(c.stream)), c.want) << c.name;
        // One byte at a time puts a read boundary at every position, including inside "\r\n" and
        // inside a field name.
        EXPECT_EQ(data_of(pump(c.stream, 1)), c.want) << c.name << " byte by byte";
    }
}

TEST(EventReader, BrokenStreams) {
    // The event finished before the break is delivered; the half one is not. Compare the Payloads
    // case where a clean end does deliver "data: 2" without its blank line.
    auto items = data_of(pump("data: 1\n\ndata: half", 5, true));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], "1");
    EXPECT_EQ(items[1], "BROKEN: the upstream stream broke: connection reset");

    // With the 6 characters of "data: " the line is just past the limit. The short event before it
    // must still arrive ahead of the error.
    std::string huge_line = "data: " + std::string(kEventLineLimit, 'x') + "\n\n";
    auto long_line = data_of(pump("data: ok\n\n" + huge_line, 65536));
    ASSERT_EQ(long_line.size(), 2u);
    EXPECT_EQ(long_line[1], "BROKEN: the upstream stream broke: an event-stream line is longer than 16 MiB");

    std::string many;
    // Each line is about 1 MiB and far below the line limit, but 17 of them add up to more than 16
    // MiB in one event. This shows that the joined size is limited on its own.
    std::string line = "data: " + std::string(1 << 20, 'y') + "\n";
    for (int i = 0; i < 17; ++i) many += line;
    auto big_event = data_of(pump(many + "\n", 65536));
    ASSERT_EQ(big_event.size(), 1u);
    EXPECT_EQ(big_event[0], "BROKEN: the upstream stream broke: an event is larger than 16 MiB");
}

// With a capacity of two, the third put has to wait until the consumer takes an item. Closing is
// tested from both ends.
TEST(UpstreamQueue, BoundsAndClosing) {
    auto [producer, consumer] = make_upstream_queue(2);
    ASSERT_TRUE(producer.put(UpstreamData{"a"}));
    ASSERT_TRUE(producer.put(UpstreamData{"b"}));
    // Atomic because the main thread reads it while the other thread may be writing it.
    std::atomic<bool> third_in{false};
    std::thread t([&] {
        third_in = producer.put(UpstreamData{"c"});  // waits for room
    });
    // Gives the thread time to reach the full queue. If it starts late, the flag is still false,
    // so a slow machine can't cause a false failure here.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(third_in);
    // Taking "a" frees the one slot the waiting put needs; without it the join below would never
    // return.
    EXPECT_EQ(consumer.wait(std::chrono::steady_clock::now() + 1s).kind, QueueWait::Kind::Item);
    t.join();
    EXPECT_TRUE(third_in);
    { QueueProducer gone = std::move(producer); }
    // The producer is already gone, yet what it had put is still handed out in order. Closed is
    // reported only once the queue is empty.
    EXPECT_EQ(std::get<UpstreamData>(consumer.wait(std::chrono::steady_clock::now() + 1s).item).text, "b");
    EXPECT_EQ(std::get<UpstreamData>(consumer.wait(std::chrono::steady_clock::now() + 1s).item).text, "c");
    EXPECT_EQ(consumer.wait(std::chrono::steady_clock::now() + 1s).kind, QueueWait::Kind::Closed);

    auto [p2, c2] = make_upstream_queue(1);
    // The producer is still alive here, so an empty queue means Timeout and not Closed.
    EXPECT_EQ(c2.wait(std::chrono::steady_clock::now() + 10ms).kind, QueueWait::Kind::Timeout);
    { QueueConsumer gone = std::move(c2); }
    // With the consumer gone, put returns false, which tells a reader that it can stop.
    EXPECT_FALSE(p2.put(UpstreamData{"x"}));
}

TEST(PostUpstream, HeadersBodyAndOutcomes) {
    // The reply is chosen by a word in the request body, so one server covers the success and each
    // kind of refusal.
    MockUpstream mock([](const RecordedRequest& r, std::size_t) {
        if (r.body.find("fail") != std::string::npos) {
            return MockReply::json(429, R"({"error":{"message":"slow"}})", {{"Retry-After", "7"}, {"Content-Type", "application/json"}});
        }
        if (r.body.find("bad-utf8") != std::string::npos) return MockReply::json(500, "oops \xff");
        if (r.body.find("huge") != std::string::npos) return MockReply::json(500, std::string(kTextBodyLimit + 1, 'h'));
        return MockReply::chunked(200, "text/event-stream", {"data: 1\n\n", "data: 2\n\n"}, 20ms);
    });
    Agent agent(AgentSettings{});
    base::Json body = base::Json::object();
    body["model"] = "m";
    body["stream"] = true;
    // The trailing slash on the base must not show up in the recorded target, which is checked
    // below.
    auto reply = post_upstream(agent, route_to(mock.base_url() + "/"), body, "sk-1",
                               {{"anthropic-version", "2023-06-01"}, {"anthropic-beta", "b1"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status(), 200);
    // Looked up in another case than the server sent, since header names are not case-sensitive.
    EXPECT_EQ(reply->header("CONTENT-TYPE"), "text/event-stream");
    EXPECT_EQ(reply->read_text().value(), "data: 1\n\ndata: 2\n\n");
    auto rec = mock.requests().at(0);
    EXPECT_EQ(rec.method, "POST");
    EXPECT_EQ(rec.target, "/v1/messages");
    EXPECT_EQ(rec.body, R"({"model":"m","stream":true})");
    EXPECT_EQ(rec.header("authorization"), "Bearer sk-1");
    EXPECT_EQ(rec.header("content-type"), "application/json");
    EXPECT_EQ(rec.header("anthropic-beta"), "b1");
    // The key travels only as a bearer token, even on the Anthropic wire.
    EXPECT_EQ(rec.count("x-api-key"), 0u);
    // Our headers come first, then the extras, in order.
    std::vector<std::string> names;
    // Filtered to four names, because the HTTP library adds headers of its own.
    for (auto& [n, v] : rec.headers) {
        if (n == "Authorization" || n == "Content-Type" || n == "anthropic-version" || n == "anthropic-beta") names.push_back(n);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Authorization", "Content-Type", "anthropic-version", "anthropic-beta"}));

    base::Json fail = base::Json::object();
    fail["x"] = "fail";
    auto refused = post_upstream(agent, route_to(mock.base_url()), fail, "k", {});
    ASSERT_FALSE(refused);
    // A status outside success comes back as Refused, with the body and the Retry-After value kept
    // for the caller.
    auto& r = std::get<Refused>(refused.error());
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.body, R"({"error":{"message":"slow"}})");
    EXPECT_EQ(r.retry_after, "7");

    base::Json huge = base::Json::object();
    huge["x"] = "huge";
    auto too_big = post_upstream(agent, route_to(mock.base_url()), huge, "k", {});
    ASSERT_FALSE(too_big);
    // The status survives even though the body was one byte too long to be read.
    EXPECT_EQ(std::get<Refused>(too_big.error()).status, 500);
    EXPECT_EQ(std::get<Refused>(too_big.error()).body, "") << "a body past 10 MiB counts as unreadable";

    base::Json bad = base::Json::object();
    bad["x"] = "bad-utf8";
    auto lossy = post_upstream(agent, route_to(mock.base_url()), bad, "k", {});
    ASSERT_FALSE(lossy);
    EXPECT_EQ(std::get<Refused>(lossy.error()).body, "oops \xEF\xBF\xBD");
}

TEST(PostUpstream, UnreachableAndTimeouts) {
    Agent agent(AgentSettings{});
    int port;
    {
        // Starts a server just to learn a free port, then destroys it at the end of the scope, so
        // nothing should be listening there when the request is made.
        MockUpstream closed(MockReply::json(200, "{}"));
        port = closed.port();
    }
    auto gone = post_upstream(agent, route_to("http://127.0.0.1:" + std::to_string(port)), base::Json::object(), "k", {});
    ASSERT_FALSE(gone);
    auto& u = std::get<Unreachable>(gone.error());
    EXPECT_TRUE(u.message.starts_with("cannot reach 127.0.0.1: ")) << u.message;

    // A head that never comes, and a body that stops, both end after the read time-out.
    MockReply stall_head;
    stall_head.stall = true;
    MockUpstream silent(stall_head);
    // The connect limit stays long and the read limit is short, so the read time-out is the one
    // that ends both stalls.
    Agent quick(AgentSettings{.connect_timeout_ms = 30000, .read_timeout_ms = 300, .proxy = ""});
    auto no_head = post_upstream(quick, route_to(silent.base_url()), base::Json::object(), "k", {});
    ASSERT_FALSE(no_head);
    EXPECT_TRUE(std::holds_alternative<Unreachable>(no_head.error()));

    MockReply half = MockReply::chunked(200, "text/event-stream", {"data: 1\n\n"});
    half.pieces.pop_back();  // no closing chunk
    half.stall = true;
    MockUpstream stalls(half);
    auto reply = post_upstream(quick, route_to(stalls.base_url()), base::Json::object(), "k", {});
    // The reply is handed over once the head has arrived. A later stall can therefore surface only
    // from read().
    ASSERT_TRUE(reply);
    char buf[100];
    auto first = reply->read(buf, sizeof buf);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::string(buf, *first), "data: 1\n\n");
    // Must be an error and not a zero count, which would pass a truncated stream off as a complete
    // one.
    EXPECT_FALSE(reply->read(buf, sizeof buf));
}

TEST(PostUpstream, ConnectionsAreReused) {
    MockReply keep = MockReply::json(200, R"({"ok":1})");
    // The server has to keep the connection open, or there would be nothing to reuse.
    keep.close = false;
    MockUpstream mock(keep);
    Agent agent(AgentSettings{});
    for (int i = 0; i < 5; ++i) {
        auto reply = post_upstream(agent, route_to(mock.base_url()), base::Json::object(), "k", {});
        ASSERT_TRUE(reply);
        // Reads the body to its end in each round; an HTTP connection can carry the next request
        // only after the previous reply has been consumed.
        EXPECT_EQ(reply->read_text().value(), R"({"ok":1})");
    }
    // Five requests over one connection, which depends on all of them sharing the same Agent.
    EXPECT_EQ(mock.connections(), 1u);
}

TEST(Proxy, FirstUsableVariable) {
    struct Saved {
        std::string name;
        // Nullopt records that the variable was not set, which differs from set but empty, so the
        // restore at the end can be exact.
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    // Clears all six variables first, so proxy settings of the machine running the test can't
    // affect the result.
    for (const char* n : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
        const char* v = std::getenv(n);
        saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
        ::unsetenv(n);
    }
    EXPECT_EQ(proxy_from_environment(), "");
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTPS_PROXY", "127.0.0.1:8", 1);
    ::setenv("all_proxy", "::not a url::", 1);
    EXPECT_EQ(proxy_from_environment(), "http://127.0.0.1:8");
    ::setenv("ALL_PROXY", "socks5h://127.0.0.1:7", 1);
    // Once ALL_PROXY is usable it wins over HTTPS_PROXY, and its scheme is kept as written.
    EXPECT_EQ(proxy_from_environment(), "socks5h://127.0.0.1:7");
    // The checks above are EXPECTs, which don't leave the function, so this restore runs even
    // after a failure. An ASSERT there would leak the changed variables into later tests.
    for (auto& s : saved) {
        if (s.value) ::setenv(s.name.c_str(), s.value->c_str(), 1);
        else ::unsetenv(s.name.c_str());
    }
}
