// Browser sign-in against the fake auth service over loopback TLS, with a test browser: it GETs
// the authorize URL with libcurl (trusting the test authority), takes the redirect to the
// callback and sends the listener the requests of each variant, keeping the answers.
#include "account/sign_in.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "account/tests/support/fake_auth.hpp"
#include "account/tests/support/memory_store.hpp"
#include "platform/fd.hpp"
#include "testing/temp_dir.hpp"

namespace account {
namespace {

using nbtest::ScriptedReply;

// The pages come from callback_page(), so on their own these constants would follow any change in
// it. The byte counts asserted further down, 527 and 557, are what pin the text.
const std::string kOkPage = callback_page("Signed in", "You are signed in to NuvrinCode. You can close this tab.");
const std::string kFailPage =
    callback_page("Sign-in failed", "NuvrinCode could not sign you in. Close this tab and try again from the app.");
// Sent to a tab whose callback did not sign in while the listener goes on waiting, so it reports a
// failed link and not a failed sign-in.
const std::string kLinkFailed = callback_page("Sign-in failed", "That sign-in link did not work; this tab can be closed.");
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The whole answer is rebuilt so that headers and page can be compared byte for byte. The length
// counts bytes, not characters.
std::string answer_of(const std::string& page) {
    return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                       page.size(), page);
}

// GET without following: the Location of the reply.
std::string redirect_of(const std::string& url, const std::string& ca_file) {
    // libcurl does not follow redirects unless told to, so the transfer ends at the service's
    // answer and the handle can say where it pointed. An empty result means that the request
    // failed or that there was no redirect.
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
    // Without a write function libcurl prints the body to standard output, and returning less than
    // it was given would count as an error. The plus sign turns the lambda into a plain function
    // pointer, which a call with variable arguments needs.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    std::string location;
    if (curl_easy_perform(c) == CURLE_OK) {
        char* to = nullptr;
        // The address belongs to the curl handle, so it is copied into a string before the cleanup
        // frees it.
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &to);
        if (to) location = to;
    }
    curl_easy_cleanup(c);
    return location;
}

// One connection to the listener: the bytes sent (none: stay silent), then everything until close.
std::string talk(std::uint16_t port, const std::string& bytes) {
    platform::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The marker keeps a refused connection apart from an empty result, which means that the
    // listener accepted and then closed without a word.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "<refused>";
    // If the listener has already closed, this flag makes the send fail quietly instead of ending
    // the test program with SIGPIPE.
    if (!bytes.empty()) ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    // Reads until the other side closes or fails, so the call returns once the listener is done
    // with this connection. Requests made through talk() therefore run strictly one after another.
    for (ssize_t n; (n = ::recv(fd.get(), buf, sizeof buf, 0)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// On an open port this waits for the listener to give up on a silent connection, so it suits a
// port that is expected to be closed.
bool port_open(std::uint16_t port) { return talk(port, "") != "<refused>"; }

std::uint16_t port_of(const std::string& url) {
    const auto colon = url.find(':', 7);
    return static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
}

// sign_in() blocks the test's thread, so the browser plays its part on a thread of its own,
// started by the opener. The answers have no lock: tests join the browser before reading them and
// before starting another one.
class SignInTest : public ::testing::Test {
protected:
    testing::FakeAuth auth;
    nbtest::TempDir tmp{"nb-signin"};
    std::shared_ptr<testing::MemoryStore> creds = std::make_shared<testing::MemoryStore>();
    AccountSession session{tmp / "account", auth.endpoints(), creds};
    std::atomic<bool> cancel{false};
    std::vector<std::string> answers;  // what the tab got, per request
    std::thread browser;
    std::string authorize_seen;
    std::atomic<std::uint16_t> listener_port{0};

    // Destroying a thread that is still joinable ends the program, and a failed ASSERT can leave a
    // test before its own join. Members are destroyed after this body, so the thread can still use
    // them while it finishes.
    ~SignInTest() override {
        if (browser.joinable()) browser.join();
    }

    // A browser that follows the authorize page and then sends `requests` ("{cb}" is the
    // callback target the service redirected to).
    SignInOptions browsing(std::vector<std::string> requests) {
        SignInOptions o;
        // Port 0 lets the system pick a free one; the test learns which from the address the
        // service redirects to.
        o.port = 0;
        // The requests are captured by value because the options are returned and used long after
        // the parameter is gone. The result is the opener's error text, and no value means that
        // the browser started.
        o.open_browser = [this, requests](const std::string& url) -> std::optional<std::string> {
            authorize_seen = url;
            // The opener has to return before sign_in() can go on to its wait, so the exchange
            // cannot take place inside it.
            browser = std::thread([this, url, requests] {
                const std::string location = redirect_of(url, auth.endpoints().ca_file);
                if (location.empty()) return;
                const std::uint16_t port = port_of(location);
                listener_port = port;
                // Keeps the path and the query, including the code the service just issued, and
                // leaves out scheme, host and port: this is what stands in a request line.
                const std::string cb = location.substr(location.find("/auth/callback"));
                for (std::string r : requests) {
                    // Replaces each placeholder in the request. The loop ends because the callback
                    // target does not contain the placeholder itself.
                    for (std::size_t at; (at = r.find("{cb}")) != std::string::npos;) r.replace(at, 4, cb);
                    answers.push_back(talk(port, r));
                }
            });
            return std::nullopt;
        };
        return o;
    }
};

TEST_F(SignInTest, SignsInWithGoogle) {
    auth.set_user(R"({"id":"u-7","email":"ada@example.org"})");
    auto p = sign_in(session, SignInProvider::Google, cancel, browsing({"GET {cb} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}));
    // sign_in() can return while the tab is still reading its answer, so the thread is joined
    // before the answers are looked at.
    browser.join();
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(*p, (Profile{"u-7", "ada", {}, {}}));
    EXPECT_EQ(session.current_profile(), *p);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], answer_of(kOkPage));
    EXPECT_NE(answers[0].find("Content-Length: 527\r\n"), std::string::npos);
    EXPECT_FALSE(port_open(listener_port));  // the listener is gone
    // Counted after the sign-in, so the check below shows that the access token from the exchange
    // is used directly.
    const std::size_t tokens = auth.token_requests();
    auto at = session.access_token();
    EXPECT_TRUE(at) << at.error().text();
    EXPECT_EQ(auth.token_requests(), tokens);  // no refresh needed
    EXPECT_TRUE(auth.problems().empty());
    EXPECT_EQ(creds->items.size(), 1u);  // the refresh token

    // The browser was sent to the four pairs and nothing else, and the service sent back only
    // the code; the verifier it checked is 43 characters of the base64url alphabet.
    const std::string challenge = query_value(authorize_seen, "code_challenge").value_or("");
    EXPECT_EQ(authorize_seen, auth.base_url() + "/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A" +
                                  std::to_string(listener_port.load()) + "%2Fauth%2Fcallback&code_challenge=" + challenge +
                                  "&code_challenge_method=s256");
    // SHA-256 gives 32 bytes, or 256 bits; at 6 bits a character that takes 43 characters in
    // base64url without padding.
    EXPECT_EQ(challenge.size(), 43u);
    int exchanges = 0;
    for (const auto& r : auth.server().requests()) {
        // The server logs other requests too, such as the authorize page, so just the code
        // exchange is counted; there must be exactly one.
        if (!r.target.starts_with("/auth/v1/token?grant_type=pkce")) continue;
        ++exchanges;
        auto body = base::parse_json(r.body);
        ASSERT_TRUE(body);
        const std::string v = (*body)["code_verifier"].get<std::string>();
        EXPECT_EQ(v.size(), 43u);
        EXPECT_EQ(v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    }
    EXPECT_EQ(exchanges, 1);
}

// With a fixed challenge the address can be written out in full. The redirect address is
// percent-encoded because its colon and slashes stand inside a query value, and the two results
// differ in the provider alone.
TEST(AuthorizeUrl, BothProviders) {
    const std::string ch = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
    EXPECT_EQ(authorize_url("https://auth.example", SignInProvider::Google, "http://127.0.0.1:47823/auth/callback", ch),
              "https://auth.example/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2F127.0.0.1%3A47823%2Fauth%2Fcallback"
              "&code_challenge=" + ch + "&code_challenge_method=s256");
    EXPECT_EQ(authorize_url("https://auth.example", SignInProvider::X, "http://127.0.0.1:47823/auth/callback", ch),
              "https://auth.example/auth/v1/authorize?provider=x&redirect_to=http%3A%2F%2F127.0.0.1%3A47823%2Fauth%2Fcallback"
              "&code_challenge=" + ch + "&code_challenge_method=s256");
    EXPECT_EQ(kOkPage.size(), 527u);
    EXPECT_EQ(kFailPage.size(), 557u);
}

// Each row is a complete sign-in on the same session: the browser sends its requests in order, and
// the answers must match one for one. A row with several requests shows that the wait survives the
// earlier ones.
TEST_F(SignInTest, BrowserVariants) {
    const std::string get_cb = "GET {cb} HTTP/1.1\r\n\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> requests;
        std::string error;  // empty: signed in
        std::vector<std::string> answers;
    };
    const std::string ok = answer_of(kOkPage), failed = answer_of(kLinkFailed);
    // The path must match exactly, with its letter case and without a trailing slash; anything
    // else gets a 404. A line without a target is closed with no answer. The method is not looked
    // at, a code wins over an error beside it, and the first code wins over a second. In the long
    // row the code stands ahead of the padding, so it survives the cut at 4096 bytes.
    const std::vector<Case> cases = {
        {"favicon first", {"GET /favicon.ico HTTP/1.1\r\n\r\n", get_cb}, "", {kNotFound, ok}},
        {"the root first", {"GET / HTTP/1.1\r\n\r\n", get_cb}, "", {kNotFound, ok}},
        {"a trailing slash", {"GET /auth/callback/?code=x HTTP/1.1\r\n\r\n", get_cb}, "", {kNotFound, ok}},
        {"another letter case", {"GET /Auth/Callback?code=x HTTP/1.1\r\n\r\n", get_cb}, "", {kNotFound, ok}},
        {"no target, then the callback", {"GET\r\n\r\n", get_cb}, "", {"", ok}},
        {"a POST request line", {"POST {cb} HTTP/1.1\r\nContent-Length: 0\r\n\r\n"}, "", {ok}},
        {"cut at 4096 bytes", {"GET {cb}&pad=" + std::string(6000, 'p') + " HTTP/1.1\r\n\r\n"}, "", {ok}},
        {"both code and error", {"GET {cb}&error=denied HTTP/1.1\r\n\r\n"}, "", {ok}},
        {"code twice", {"GET {cb}&code=forged HTTP/1.1\r\n\r\n"}, "", {ok}},
        // A callback that does not sign in is answered and the wait goes on: any page can send one.
        {"error with description",
         {"GET /auth/callback?error=access_denied&error_description=User+said+%22no%22 HTTP/1.1\r\n\r\n", get_cb}, "", {failed, ok}},
        {"error alone", {"GET /auth/callback?error=access_denied HTTP/1.1\r\n\r\n", get_cb}, "", {failed, ok}},
        {"neither", {"GET /auth/callback HTTP/1.1\r\n\r\n", get_cb}, "", {failed, ok}},
        {"a stray code", {"GET /auth/callback?code=x HTTP/1.1\r\n\r\n", get_cb}, "", {failed, ok}},
        {"many stray requests",
         {"GET /auth/callback?code=x HTTP/1.1\r\n\r\n", "GET /auth/callback?error=server_error HTTP/1.1\r\n\r\n",
          "GET /auth/callback?code= HTTP/1.1\r\n\r\n", get_cb},
         "", {failed, failed, failed, ok}},
        // Keys the service does not send are not looked at.
        {"an unknown key beside the code", {"GET {cb}&state=anything HTTP/1.1\r\n\r\n"}, "", {ok}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The browser thread appends to this vector, so it is emptied for each row, after the
        // previous thread has been joined.
        answers.clear();
        cancel = false;
        auto p = sign_in(session, SignInProvider::X, cancel, browsing(c.requests));
        browser.join();
        if (c.error.empty()) {
            EXPECT_TRUE(p) << p.error().text();
        } else {
            ASSERT_FALSE(p);
            EXPECT_EQ(p.error(), AccountError::sign_in(c.error));
        }
        EXPECT_EQ(answers, c.answers);
    }
}

// The first connection sends nothing and gets nothing back. talk() returns once the listener has
// timed it out and closed it, and just then is the real callback sent, so success shows that the
// listener was still waiting.
TEST_F(SignInTest, ASilentConnectionTimesOutAndTheWaitGoesOn) {
    auto p = sign_in(session, SignInProvider::Google, cancel, browsing({"", "GET {cb} HTTP/1.1\r\n\r\n"}));
    browser.join();
    EXPECT_TRUE(p);
    EXPECT_EQ(answers, (std::vector<std::string>{"", answer_of(kOkPage)}));
}

TEST_F(SignInTest, SilentConnectionsHoldUpNobody) {
    // Forty connections that never send a byte, and a head time-out far past the test: they are
    // read side by side, 32 at most, the oldest giving way, and the callback still goes through.
    constexpr int kSilent = 40;
    // The browser thread fills these locals by reference, so the join below has to come before the
    // test returns.
    std::vector<platform::Fd> silent;
    int closed = 0;
    SignInOptions o;
    o.port = 0;
    // With ten minutes allowed for a request head, a connection closed during this test was pushed
    // out by newer ones and did not time out.
    o.head_timeout = std::chrono::minutes(10);
    o.open_browser = [&](const std::string& url) -> std::optional<std::string> {
        browser = std::thread([&, url] {
            const std::string location = redirect_of(url, auth.endpoints().ca_file);
            if (location.empty()) return;
            const std::uint16_t port = port_of(location);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Holds descriptor numbers for poll() while the vector above owns the sockets. Moving
            // an Fd into that vector keeps its number, so both lists stay in step.
            std::vector<pollfd> open;
            for (int i = 0; i < kSilent; ++i) {
                platform::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
                if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
                open.push_back({fd.get(), POLLIN, 0});
                silent.push_back(std::move(fd));
            }
            // Until the listener has let eight go (bounded, so a listener that never does fails).
            for (int turn = 0; turn < 600 && closed < kSilent - 32; ++turn) {
                if (::poll(open.data(), open.size(), 100) <= 0) continue;
                for (pollfd& p : open) {
                    char c;
                    // recv() returning 0 means that the listener closed the connection; the flag
                    // keeps the call from blocking on the others.
                    if (p.fd >= 0 && p.revents != 0 && ::recv(p.fd, &c, 1, MSG_DONTWAIT) == 0) {
                        ++closed;
                        // poll() skips negative descriptors, so a closed connection is counted
                        // once.
                        p.fd = -1;
                    }
                }
            }
            // The callback arrives while 32 silent connections are still held, so the listener has
            // to make room once more to read it.
            answers.push_back(talk(port, "GET " + location.substr(location.find("/auth/callback")) + " HTTP/1.1\r\n\r\n"));
        });
        return std::nullopt;
    };
    auto p = sign_in(session, SignInProvider::Google, cancel, o);
    browser.join();
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(answers, std::vector<std::string>{answer_of(kOkPage)});
    EXPECT_EQ(closed, kSilent - 32);  // the others were still open when the callback came
}

TEST_F(SignInTest, AForgedCodeIsRejected) {
    // A code the service minted for another attempt's challenge, delivered by some other page.
    const std::string other = redirect_of(auth.base_url() + "/auth/v1/authorize?provider=x&redirect_to=http%3A%2F%2F127.0.0.1%3A1%2Fauth%2Fcallback"
                                                            "&code_challenge=someoneelseschallengexxxxxxxxxxxxxxxxxxxxx&code_challenge_method=s256",
                                          auth.endpoints().ca_file);
    // Keeps the query from "code=" onwards, a code the service really issued but for a different
    // challenge.
    const std::string forged = other.substr(other.find("code="));
    // The foreign code goes first and the genuine callback second, so success depends on the first
    // one not ending the wait.
    auto p = sign_in(session, SignInProvider::X, cancel,
                     browsing({"GET /auth/callback?" + forged + " HTTP/1.1\r\n\r\n", "GET {cb} HTTP/1.1\r\n\r\n"}));
    browser.join();
    // Refused at the exchange, for want of its verifier; the wait went on for the real one.
    ASSERT_TRUE(p) << p.error().text();
    EXPECT_EQ(answers, (std::vector<std::string>{answer_of(kLinkFailed), answer_of(kOkPage)}));
    // Both codes were taken to the service: it refused the first and traded the second. The
    // listener cannot tell them apart by itself, since the verifier is checked at the exchange.
    EXPECT_EQ(auth.token_requests(), 2u);
    EXPECT_FALSE(port_open(listener_port));
    EXPECT_TRUE(auth.problems().empty()) << auth.problems().front();
}

TEST_F(SignInTest, AFailedLinkIsNamedWhenTheWaitRunsOut) {
    // On this clock the deadline comes when the test moves it, however long the exchange really
    // takes.
    base::FakeClock clock{1000};
    SignInOptions o = browsing({"GET /auth/callback?error=access_denied HTTP/1.1\r\n\r\n"});
    o.clock = &clock;
    // The opener is copied before it is replaced, because the new one calls it to start the usual
    // browser.
    auto inner = o.open_browser;
    o.open_browser = [&](const std::string& url) {
        auto r = inner(url);
        // Once the tab has its answer, the clock passes the deadline.
        std::thread moved([&, sent = std::move(browser)]() mutable {
            // The answer must have arrived before the clock moves; otherwise the wait could run
            // out before the failed link was seen, and the message would lack its reason.
            sent.join();
            // 300,000 ms is the whole 300 s that a sign-in waits for the browser.
            clock.advance_ms(300'000);
        });
        // The old thread was moved into the new one, so this member is empty here. Assigning over
        // a thread that is still joinable would end the program.
        browser = std::move(moved);
        return r;
    };
    auto p = sign_in(session, SignInProvider::Google, cancel, o);
    browser.join();
    ASSERT_FALSE(p);
    // The reason of the last failed link is added to the time-out; a wait in which no callback
    // came gives the shorter text without the brackets.
    EXPECT_EQ(p.error(), AccountError::sign_in("timed out waiting for the browser (the last sign-in link did not work: access_denied)"));
    EXPECT_EQ(answers, std::vector<std::string>{answer_of(kLinkFailed)});
    EXPECT_FALSE(session.current_profile());
}

TEST_F(SignInTest, TokenEndpointFailures) {
    // The tab reads "Signed in" only once the code was traded; a refusal or a failing service
    // leaves the wait open for the next callback.
    for (int status : {400, 500}) {
        SCOPED_TRACE(status);
        answers.clear();
        // The scripted reply takes the place of the service's own answer for one exchange. The
        // code is not used up by it, so the second request can send the same callback again and
        // succeed.
        auth.script_next(ScriptedReply::json(status, status == 400 ? R"({"error":"invalid_grant"})" : "{}"));
        auto p = sign_in(session, SignInProvider::Google, cancel, browsing({"GET {cb} HTTP/1.1\r\n\r\n", "GET {cb} HTTP/1.1\r\n\r\n"}));
        browser.join();
        ASSERT_TRUE(p) << p.error().text();
        EXPECT_EQ(answers, (std::vector<std::string>{answer_of(kLinkFailed), answer_of(kOkPage)}));
    }
}

// The parts run in a fixed order and share a port: the first part finds it, and later ones reuse
// the number and the address structure that holds it.
TEST_F(SignInTest, BusyPortOpenerFailureCancelAndTimeout) {
    // The port held by someone else: no browser.
    platform::Fd holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port field is still 0, so the system picks a free port, and getsockname() then writes
    // the chosen one into the same structure.
    ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder.get(), 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&a), &len);
    const std::uint16_t port = ntohs(a.sin_port);
    // Shows that the port is taken before the browser is opened; a page opened first would have
    // nowhere to return to.
    bool opened = false;
    SignInOptions o;
    o.port = port;
    o.open_browser = [&](const std::string&) -> std::optional<std::string> {
        opened = true;
        return std::nullopt;
    };
    auto p = sign_in(session, SignInProvider::Google, cancel, o);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), AccountError::sign_in(fmt::format("port {} is busy: Address already in use", port)));
    EXPECT_FALSE(opened);
    // Gives the port back, since the next part needs to bind it.
    holder.reset();

    // Two sign-ins on one port at once: the second is busy, the first completes.
    o = browsing({"GET {cb} HTTP/1.1\r\n\r\n"});
    o.port = port;
    auto inner = o.open_browser;
    std::optional<AccountError> second;
    o.open_browser = [&](const std::string& url) {
        // The inner attempt has its own cancel flag, so the two attempts share nothing but the
        // port and the session.
        std::atomic<bool> no{false};
        SignInOptions again;
        again.port = port;
        again.open_browser = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        // This runs inside the first attempt's opener, when its listener already holds the port,
        // so the second attempt fails at once and does not wait for a browser.
        auto r = sign_in(session, SignInProvider::Google, no, again);
        if (!r) second = r.error();
        // The real browser starts after the second attempt has failed, which shows that the
        // failure did not disturb the first listener.
        return inner(url);
    };
    p = sign_in(session, SignInProvider::Google, cancel, o);
    browser.join();
    EXPECT_TRUE(p);
    EXPECT_EQ(second, AccountError::sign_in(fmt::format("port {} is busy: Address already in use", port)));

    // The opener fails.
    o = SignInOptions{};
    o.port = 0;
    // Text returned by the opener is its error; it ends the sign-in at once and becomes part of
    // the message.
    o.open_browser = [](const std::string&) -> std::optional<std::string> { return "No such file or directory"; };
    p = sign_in(session, SignInProvider::Google, cancel, o);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), AccountError::sign_in("cannot open the browser: No such file or directory"));

    // By default the endpoints' port.
    {
        AccountEndpoints ep = auth.endpoints();
        // The port is set in the endpoints and left out of the options, so a busy error naming it
        // proves which one was used.
        ep.sign_in_port = port;
        AccountSession other(tmp / "other", ep, creds);
        platform::Fd again(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int one = 1;  // past the TIME_WAIT of the sign-in above
        ::setsockopt(again.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ASSERT_EQ(::bind(again.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(::listen(again.get(), 1), 0);
        SignInOptions d;
        // The failing opener is reused: if the port were not taken from the endpoints, the attempt
        // would end with the opener's message and not sit waiting.
        d.open_browser = o.open_browser;
        p = sign_in(other, SignInProvider::X, cancel, d);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error(), AccountError::sign_in(fmt::format("port {} is busy: Address already in use", port)));
    }

    // The next sign-in on the port binds although the last one's connection is in TIME_WAIT.
    {
        SignInOptions next = browsing({"GET {cb} HTTP/1.1\r\n\r\n"});
        next.port = port;
        p = sign_in(session, SignInProvider::X, cancel, next);
        browser.join();
        EXPECT_TRUE(p) << p.error().text();
    }

    // Cancelled while nobody connects.
    o.open_browser = [&](const std::string&) -> std::optional<std::string> {
        // The delay lets the wait begin before the flag is set from the other thread, so the
        // cancellation has to be noticed while nobody connects.
        browser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            cancel = true;
        });
        return std::nullopt;
    };
    p = sign_in(session, SignInProvider::Google, cancel, o);
    browser.join();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), AccountError::sign_in("cancelled"));

    // The clock past 300 s.
    cancel = false;
    base::FakeClock clock{1000};
    o.clock = &clock;
    o.open_browser = [&](const std::string&) -> std::optional<std::string> {
        // The deadline counts from the browser's start: the clock moves once the wait began.
        browser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            clock.advance_ms(299'999);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // 299,999 + 1 = 300,000 ms: reaching the limit is enough, it need not be passed.
            clock.advance_ms(1);
        });
        return std::nullopt;
    };
    p = sign_in(session, SignInProvider::Google, cancel, o);
    browser.join();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), AccountError::sign_in("timed out waiting for the browser"));
}

// A row with both flags false has no target, so there is nothing to answer. The target ends at
// white space of several kinds, including a tab and the three-byte ideographic space. In the code,
// %20 and + both become a space and a byte that is not valid UTF-8 becomes U+FFFD. Keys match
// whole, so "cod" is not taken for "code".
TEST(ReadCallbackRequest, Table) {
    struct Case {
        std::string bytes;
        bool callback, not_found;
        std::optional<std::string> code;
    } cases[] = {
        {"", false, false, {}},
        {"\r\n", false, false, {}},
        {"GET", false, false, {}},
        {"GET /auth/callback?code=a%20b+c HTTP/1.1", true, false, "a b c"},
        {"GET\t/auth/callback?code=1\xe3\x80\x80HTTP/1.1", true, false, "1"},
        {"GET /auth/callback?code=\xff HTTP/1.1", true, false, "\uFFFD"},
        {"GET /x HTTP/1.1\r\n", false, true, {}},
        {"GET //evil.example/auth/callback?code=1 HTTP/1.1", false, true, {}},
        {"GET @elsewhere/auth/callback?code=1 HTTP/1.1", true, false, "1"},  // only the path counts
        {"GET /auth/callback?cod=1&code=2&code=3 HTTP/1.1", true, false, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        CallbackRequest r = read_callback_request(c.bytes);
        EXPECT_EQ(r.callback, c.callback);
        EXPECT_EQ(r.not_found, c.not_found);
        EXPECT_EQ(r.code, c.code);
    }
    // The same lookup works on a full address. A key that is absent gives no value, while a key
    // without an equals sign gives an empty one, so callers can tell the two apart.
    EXPECT_EQ(query_value("http://h/p?a=1&b=2", "b"), "2");
    EXPECT_EQ(query_value("http://h/p", "a"), std::nullopt);
    EXPECT_EQ(query_value("http://h/p?a", "a"), "");
}

}  // namespace
}  // namespace account
