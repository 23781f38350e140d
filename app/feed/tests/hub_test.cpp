// The hub on a fake clock against the fake auth service and a scripted usage API on loopback:
// session load, the usage loop's schedule and retries, sign-in and its notices, log-out, and the
// stale profile after a rejected refresh. Passes run on a real background pool; the test pumps the
// UI executor until each result is applied.
#include "app/feed/hub.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "account/hosted.hpp"
#include "account/tests/support/fake_auth.hpp"
#include "account/tests/support/memory_store.hpp"
#include "account/usage.hpp"
#include "app/account/opener.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/toasts.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "platform/fd.hpp"

namespace feed {
namespace {

using namespace std::chrono_literals;
using nbtest::ScriptedReply;

// One assistant reply of Claude Code's transcripts.
std::string reply(const std::string& day, int n, std::uint64_t input = 10) {
    // Doubled braces are fmt's escape for literal ones. n becomes both the request id and the
    // message id, so replies with different n count separately: n = 1 and n = 2 at the default
    // input of 10 make 20 for the day.
    return fmt::format(R"({{"type":"assistant","timestamp":"{}T10:00:00Z","requestId":"q{}","message":{{"id":"m{}",)"
                       R"("usage":{{"input_tokens":{},"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4}}}}}})"
                       "\n",
                       day, n, n, input);
}

ScriptedReply accepted(int n) { return ScriptedReply::json(200, fmt::format(R"({{"code":200,"data":{{"accepted":{}}}}})", n)); }
ScriptedReply server_error() { return ScriptedReply::json(503, R"({"code":503,"message":"down"})"); }
// The status is 200, as for an accepted upload; the code in the body is what tells the two apart.
ScriptedReply x_required() { return ScriptedReply::json(200, R"({"code":10004,"message":"x"})"); }

// Holds everything around one hub: a temporary home, the fake service, the credential store, the
// clock and the app. The hub is not created in the constructor but by start(), so that a test can
// first store a session, write transcripts and script the API's replies, which the load and the
// first pass may already use.
class HubTest : public ::testing::Test {
protected:
    HubTest() {
        // The day number times the milliseconds of a day, plus one hour, sets the clock to 01:00
        // on 2026-12-28. The transcripts' replies carry that date, which makes them today's usage.
        clock.set_now_ms(static_cast<std::uint64_t>(*account::day_number("2026-12-28")) * 86'400'000u + 3'600'000u);
        AccountServices s{creds, auth.endpoints(), {}, env.root() / "account"};
        // Port 0 lets the system pick a free port for the listener, so test runs do not compete
        // for a fixed one.
        s.sign_in.port = 0;
        s.sign_in.open_browser = [this](const std::string& url) { return browser(url); };
        // The services are moved into the app here, so a later change, such as another port or
        // opener, has to go through app.global.
        app.set_global(std::move(s));
        shell::set_language(0);
    }
    ~HubTest() override {
        // The hub goes first, which cancels a sign-in that still waits. The threads are joined
        // next, because destroying a joinable std::thread ends the program.
        hub = {};
        for (auto& t : browsers) t.join();
        // The language outlives the fixture, and some tests change it; without this the next test
        // could read its texts in another language.
        shell::set_language(0);
    }

    // Follows the authorize page's redirect to the listener, as the user's browser would.
    std::optional<std::string> browser(const std::string& url) {
        ++browsers_opened;
        if (!browse) return std::nullopt;  // the tab stays open and nobody signs in
        // The request runs on its own thread so that this function returns at once, as opening a
        // real browser does, while the redirect is followed in the background. The CA path is
        // copied into the thread, which then has no need to read it from auth.
        browsers.emplace_back([this, url, ca = auth.endpoints().ca_file] {
            account::HttpRequest r = account::HttpRequest::get(url);
            r.ca_file = ca;
            (void)account::api_agent().send(r);
            // Counted after the whole exchange, whatever its result, so a test can wait for the
            // redirect to have been answered.
            ++browsers_done;
        });
        // An empty answer means that the browser was opened; a text would be the reason why it was
        // not.
        return std::nullopt;
    }

    void transcript(const std::string& text, const std::string& name = "a.jsonl") {
        const auto path = env.home() / ".claude" / "projects" / "p" / name;
        std::filesystem::create_directories(path.parent_path());
        // The old text is read and written back with the new text behind it, so repeated calls for
        // one name make the transcript grow as a running session would.
        std::string old = std::filesystem::exists(path) ? nbtest::read_text(path) : "";
        nbtest::write_text(path, old + text);
    }

    // A session stored by an earlier run.
    void store_session(std::string refresh_token) {
        // A stored session has two halves: the profile in a file of the account folder, and the
        // refresh token in the credential store under the endpoints' service and account. Call
        // this before start(), whose load looks for them.
        account::Profile p{"u-1", "Ada", "ada", std::nullopt};
        nbtest::write_text(env.root() / "account" / "profile.json", account::profile_json(p));
        const auto ep = auth.endpoints();
        // Written without the store's mutex, which is fine while no hub is running yet.
        creds->items[account::testing::MemoryStore::key(ep.credential_service, ep.credential_account)] = refresh_token;
    }

    // The subscriptions come after the hub is created and still miss nothing, since results are
    // applied when the foreground executor is pumped, and that happens later.
    void start() {
        hub = app.new_entity<Hub>([](ui::Context<Hub>& cx) { return Hub(cx); });
        changed = app.subscribe<AccountChanged>(hub.id(), [this](const AccountChanged&, ui::App&) { ++changes; });
        observed = app.observe(hub.id(), [this](ui::App&) { ++notifications; });
    }
    const Hub& h() { return hub.read(app); }

    // Runs the UI thread until `done` holds; false after ten seconds.
    template <class F>
    bool pump(F done) {
        // The limit is in real time because the passes run on real threads; the fake clock stands
        // still here unless a test advances it.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            // Runs before the condition is checked, so finished background work is applied first.
            // The condition itself is evaluated on the test's thread, where reading the hub is
            // allowed.
            app.foreground().run_until_idle();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    // The loop's wait after the pass just applied.
    std::optional<ui::Duration> wait() {
        // The deadline is an absolute time on the app's clock, so the current time is subtracted.
        // It is the executor's nearest timer, and there is none while the loop is busy with a
        // pass, hence the optional.
        auto d = app.foreground().next_deadline();
        if (!d) return std::nullopt;
        return *d - app.now();
    }
    // Moves the clock and nothing else; a timer that has become due fires at the next run of the
    // foreground executor.
    void advance(ui::Duration d) { clock.advance_ns(static_cast<std::uint64_t>(d.count())); }
    std::size_t uploads() { return auth.api_requests().size(); }

    nbtest::TempEnv env;
    account::testing::FakeAuth auth;
    std::shared_ptr<account::testing::MemoryStore> creds = std::make_shared<account::testing::MemoryStore>();
    base::FakeClock clock;
    // Declared after the clock it refers to and before the hub and the subscriptions, so it
    // outlives them when members are destroyed in reverse order.
    ui::App app{clock, 2};
    ui::Entity<Hub> hub;
    ui::Subscription changed, observed;
    int changes = 0, notifications = 0;
    bool browse = true;
    // Atomic because the opener and the browser threads count up while the test's thread polls.
    std::atomic<int> browsers_opened{0};
    std::atomic<int> browsers_done{0};  // their tab has its answer
    std::vector<std::thread> browsers;
};

TEST_F(HubTest, NoStoredSession) {
    testing::internal::CaptureStderr();
    start();
    // Nothing has been pumped yet, so the hub must show its initial state: loading, with no week.
    EXPECT_EQ(h().state.kind, AccountStateKind::Loading);
    EXPECT_FALSE(h().week);
    // The load and the first pass finish in either order, so both are waited for.
    ASSERT_TRUE(pump([&] { return h().passes == 1 && h().state.kind == AccountStateKind::SignedOut; }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(wait(), ui::Duration(600s));
    // Usage is still read and summed up while signed out; it is the upload that is left out.
    EXPECT_TRUE(h().week);
    EXPECT_EQ(uploads(), 0u);
    // Nothing happens before the ten minutes are up.
    advance(599s);
    app.foreground().run_until_idle();
    EXPECT_EQ(wait(), ui::Duration(1s));
    EXPECT_EQ(h().passes, 1u);
    advance(1s);
    ASSERT_TRUE(pump([&] { return h().passes == 2; }));
    EXPECT_EQ(wait(), ui::Duration(600s));
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HubTest, StoredSessionUploadsAtOnceThenEveryTenMinutes) {
    // This token is one the fake service knows, so the upload can obtain access with it.
    store_session(auth.issue_refresh_token());
    transcript(reply("2026-12-28", 1));
    auth.script_api({accepted(1)});
    testing::internal::CaptureStderr();
    start();
    // However the first pass and the load interleave, the load's request brings an upload.
    ASSERT_TRUE(pump([&] { return uploads() == 1 && h().passes >= 2; }));
    EXPECT_EQ(h().state, AccountState::signed_in({"u-1", "Ada", "ada", std::nullopt}));
    EXPECT_EQ(auth.api_requests()[0].target, "/api/v1/bees/usage");
    EXPECT_EQ(wait(), ui::Duration(600s));
    ASSERT_TRUE(h().week);
    // The one reply carries an input of 10, dated on the clock's day.
    EXPECT_EQ(h().week->today.input, 10u);
    EXPECT_EQ(h().summary->days.size(), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HubTest, FailingUploadsBackOffAndASuccessResetsTheDelay) {
    store_session(auth.issue_refresh_token());
    transcript(reply("2026-12-28", 1));
    // The one scripted failure goes on answering: all seven uploads counted below get it.
    auth.script_api({server_error()});
    start();
    // Waiting for the 30 s timer as well makes sure that the pass which failed is over, with none
    // running behind it.
    ASSERT_TRUE(pump([&] { return h().state.is_signed_in() && uploads() == 1 && wait() == ui::Duration(30s); }));
    const std::uint64_t after_first = h().passes;
    testing::internal::CaptureStderr();
    int lines = 0;
    // After the first 30 s the delay doubles with every failure: 60, 120, 240, 480. The next
    // doubling would give 960, which is capped at the regular 600 and stays there.
    for (auto expected : {60s, 120s, 240s, 480s, 600s, 600s}) {
        const auto before = h().passes;
        // Moves exactly to the deadline, so one more pass becomes due.
        advance(*wait());
        ASSERT_TRUE(pump([&] { return h().passes == before + 1; }));
        ++lines;
        EXPECT_EQ(wait(), ui::Duration(expected)) << "after pass " << h().passes;
    }
    // One upload before the loop and six in it: a failed upload is tried again although the
    // transcript has not changed.
    EXPECT_EQ(uploads(), 7u);
    EXPECT_GT(h().passes, after_first);
    const std::string err = testing::internal::GetCapturedStderr();
    std::size_t count = 0;
    // Counts the full line, newline included. The first failure was printed before the capture
    // began, so six lines are expected for seven uploads.
    for (std::size_t at = 0; (at = err.find("nuvrin-bees: usage upload: network: HTTP 503\n", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, static_cast<std::size_t>(lines)) << err;

    // A success returns to ten minutes, and the next failure starts again at 30 s.
    auth.script_api({accepted(1)});
    advance(*wait());
    // Reading the count after the clock has moved is still in time, because the due pass starts
    // when pump runs the executor.
    auto before = h().passes;
    ASSERT_TRUE(pump([&] { return h().passes == before + 1; }));
    EXPECT_EQ(wait(), ui::Duration(600s));
    auth.script_api({server_error()});
    // A second reply makes the day's usage differ from what was just accepted, so the next pass
    // has something new to send.
    transcript(reply("2026-12-28", 2));
    advance(600s);
    before = h().passes;
    ASSERT_TRUE(pump([&] { return h().passes == before + 1; }));
    EXPECT_EQ(wait(), ui::Duration(30s));
}

TEST_F(HubTest, XAccountRequiredIsNoFailure) {
    store_session(auth.issue_refresh_token());
    transcript(reply("2026-12-28", 1));
    auth.script_api({x_required()});
    testing::internal::CaptureStderr();
    start();
    ASSERT_TRUE(pump([&] { return uploads() == 1 && h().passes >= 2; }));
    // The regular ten minutes and not the 30 s of a failure: this answer starts no back-off and
    // prints nothing.
    EXPECT_EQ(wait(), ui::Duration(600s));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(HubTest, EveryRequestStartsOnePass) {
    start();
    ASSERT_TRUE(pump([&] { return h().passes == 1 && h().state.kind == AccountStateKind::SignedOut; }));
    // Two requests queued while a pass runs give two more passes after it.
    EXPECT_TRUE(request_usage_pass(h(), false));
    EXPECT_TRUE(request_usage_pass(h(), true));
    // The requests are not merged, equal ones included: one pass at the start and three requested
    // ones make four.
    EXPECT_TRUE(request_usage_pass(h(), true));
    ASSERT_TRUE(pump([&] { return h().passes == 4; }));
    // One more run with nothing queued, to show that no fifth pass follows; the loop then returns
    // to its regular wait.
    app.foreground().run_until_idle();
    EXPECT_EQ(h().passes, 4u);
    EXPECT_EQ(wait(), ui::Duration(600s));
}

TEST_F(HubTest, SummaryKeepsItsObjectUntilTheContentChanges) {
    transcript(reply("2026-12-28", 1));
    start();
    ASSERT_TRUE(pump([&] { return h().passes == 1; }));
    // Keeping this handle keeps the first summary alive, so a newly built one cannot turn up at
    // the same address and pass for it.
    const auto first = h().summary;
    ASSERT_TRUE(first);
    request_usage_pass(h(), false);
    ASSERT_TRUE(pump([&] { return h().passes == 2; }));
    // The second pass read the same transcript, and the hub must go on handing out the object it
    // had, so that holders can tell by identity that nothing changed.
    EXPECT_EQ(h().summary, first);
    transcript(reply("2026-12-28", 2));
    request_usage_pass(h(), false);
    ASSERT_TRUE(pump([&] { return h().passes == 3; }));
    EXPECT_NE(h().summary, first);
    // Two replies of 10 input tokens each.
    EXPECT_EQ(h().summary->days.at(*account::day_number("2026-12-28")).input, 20u);
}

TEST_F(HubTest, SetHubProfileChangesOnlyOnADifference) {
    start();
    ASSERT_TRUE(pump([&] { return h().state.kind == AccountStateKind::SignedOut; }));
    // The load has already reported its change to signed out, so counting starts from here.
    const int base = changes;
    auto set = [&](AccountState s) { hub.update(app, [&](Hub& x, ui::Context<Hub>& cx) { set_hub_profile(x, s, cx); }); };
    const account::Profile ada{"u-1", "Ada", std::nullopt, std::nullopt};
    set(AccountState::signed_out());
    EXPECT_EQ(changes, base);
    set(AccountState::signed_in(ada));
    EXPECT_EQ(changes, base + 1);
    set(AccountState::signed_in(ada));  // absent equals absent
    EXPECT_EQ(changes, base + 1);
    // Each row differs from the profile set before it in a single field, from the first to the
    // last, so a comparison that left out one field would miss exactly one change.
    struct Case {
        account::Profile p;
    } cases[] = {{{"u-2", "Ada", std::nullopt, std::nullopt}},
                 {{"u-2", "Bob", std::nullopt, std::nullopt}},
                 {{"u-2", "Bob", "bob", std::nullopt}},
                 {{"u-2", "Bob", "bob", "https://x/a.png"}}};
    int n = base + 1;
    for (const Case& c : cases) {
        set(AccountState::signed_in(c.p));
        EXPECT_EQ(changes, ++n);
    }
    set(AccountState::signing_in());
    EXPECT_EQ(changes, ++n);
}

TEST_F(HubTest, SignInStoresTheSessionAndUploadsAtOnce) {
    transcript(reply("2026-12-28", 1));
    // The id given here must come back as the signed-in profile's user_id.
    auth.set_user(R"({"id":"u-7","email":"e@example.org","user_metadata":{"full_name":"Grace"}})");
    auth.script_api({accepted(1)});
    testing::internal::CaptureStderr();
    start();
    ASSERT_TRUE(pump([&] { return h().passes == 1 && h().state.kind == AccountStateKind::SignedOut; }));
    hub.update(app, [](Hub& x, ui::Context<Hub>& cx) { begin_sign_in(x, account::SignInProvider::Google, cx); });
    // Set within the update itself, before anything is pumped, so the window can show the waiting
    // state at once.
    EXPECT_EQ(h().state.kind, AccountStateKind::SigningIn);
    ASSERT_TRUE(h().signing_in);
    EXPECT_EQ(h().signing_in->provider, account::SignInProvider::Google);
    // The browser thread follows the redirect to the listener. The upload follows without the
    // clock being moved, so the sign-in itself asks for the pass and does not wait out the ten
    // minutes.
    ASSERT_TRUE(pump([&] { return h().state.is_signed_in() && uploads() == 1; }));
    EXPECT_FALSE(h().signing_in);
    EXPECT_EQ(h().state.profile->user_id, "u-7");
    EXPECT_TRUE(std::filesystem::exists(env.root() / "account" / "profile.json"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Log out: signed out at once, the stored session removed in the background.
    hub.update(app, [](Hub& x, ui::Context<Hub>& cx) { log_out(x, cx); });
    EXPECT_EQ(h().state.kind, AccountStateKind::SignedOut);
    ASSERT_TRUE(pump([&] { return !std::filesystem::exists(env.root() / "account" / "profile.json"); }));
    // The background pool may still hold the store, hence its mutex. The check relies on the
    // secret being gone by the time the profile file is.
    std::lock_guard g(creds->m);
    EXPECT_TRUE(creds->items.empty());
}

TEST_F(HubTest, SignInFailuresAndTheirNotices) {
    start();
    ASSERT_TRUE(pump([&] { return h().state.kind == AccountStateKind::SignedOut; }));
    auto begin = [&](account::SignInProvider p) {
        hub.update(app, [&](Hub& x, ui::Context<Hub>& cx) { begin_sign_in(x, p, cx); });
    };
    // A sign-in is over, by success, failure or cancel, when the hub has dropped its signing_in
    // record.
    auto settle = [&] { return pump([&] { return !h().signing_in; }); };

    // The service's error redirect, which any page could send as well, does not end the wait:
    // the tab is answered, and the sign-in waits on without a notice until it is cancelled.
    auth.set_authorize_error("access_denied");
    testing::internal::CaptureStderr();
    begin(account::SignInProvider::X);
    // By now the listener has answered the error redirect, so the two checks that follow see the
    // sign-in after it, not before.
    ASSERT_TRUE(pump([&] { return browsers_done.load() == 1; }));
    EXPECT_TRUE(h().signing_in);
    EXPECT_FALSE(h().notice);
    // Beginning again while one is waiting cancels the waiting one and starts none.
    begin(account::SignInProvider::X);
    ASSERT_TRUE(settle());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(h().notice);
    EXPECT_EQ(h().state.kind, AccountStateKind::SignedOut);
    // Back to normal replies, so that the cases below are not decided by this error.
    auth.set_authorize_error(std::nullopt);

    // A second begin while the browser waits cancels: no notice, no line. Starting clears the
    // old notice.
    browse = false;
    testing::internal::CaptureStderr();
    begin(account::SignInProvider::Google);
    EXPECT_FALSE(h().notice);
    begin(account::SignInProvider::X);  // the provider is not used
    EXPECT_EQ(h().signing_in->provider, account::SignInProvider::Google);
    ASSERT_TRUE(settle());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(h().notice);
    EXPECT_EQ(h().state.kind, AccountStateKind::SignedOut);

    // Another program holds the callback port: the busy notice, in the language of that moment.
    platform::Fd held(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0 from the initialisation, so bind picks a free one, and getsockname then
    // reads back which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(held.get(), 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(held.get(), reinterpret_cast<sockaddr*>(&a), &len);
    // Converted from network to host byte order for the settings. The socket in held stays open to
    // the end of the test, so the sign-in cannot take the port.
    app.global<AccountServices>().sign_in.port = ntohs(a.sin_port);
    // Set before the failure happens, because the notice is made as finished text at that moment.
    // Switching back to language 0 further down therefore leaves it in Chinese.
    shell::set_language(1);
    testing::internal::CaptureStderr();
    begin(account::SignInProvider::Google);
    ASSERT_TRUE(settle());
    // A failure: one line, the notice, signed out.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("nuvrin-bees: sign-in: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_NE(err.find("is busy"), std::string::npos) << err;
    EXPECT_EQ(h().notice, "已有一次登录在等待，请在浏览器里完成。");
    shell::set_language(0);
    EXPECT_EQ(h().notice, "已有一次登录在等待，请在浏览器里完成。");  // kept until the next sign-in
}

TEST_F(HubTest, NoticeTable) {
    using account::AccountError;
    // The kind of error is looked at before its words: a network error has its own notice, and a
    // server error gets the general one even with "timed out busy" in its text. Among sign-in
    // errors "busy" wins over "timed out", and a text with neither gets the general notice.
    struct Case {
        AccountError error;
        const char* en;
    } cases[] = {
        {AccountError::network("Connection Failed"), "Can't reach the sign-in server."},
        {AccountError::sign_in("port 47823 is busy: Address already in use"), "Another sign-in is waiting. Finish it in the browser."},
        {AccountError::sign_in("timed out waiting for the browser"), "Sign-in timed out. Try again."},
        {AccountError::sign_in("busy and timed out"), "Another sign-in is waiting. Finish it in the browser."},
        {AccountError::sign_in("cancelled"), "Sign-in failed. Try again."},
        {AccountError::server(500, "timed out busy"), "Sign-in failed. Try again."},
    };
    for (const Case& c : cases) EXPECT_EQ(sign_in_notice(c.error), c.en) << c.error.text();
    shell::set_language(2);
    EXPECT_EQ(sign_in_notice(AccountError::network("x")), "サインインサーバーに接続できません。");
}

TEST_F(HubTest, RejectedRefreshTurnsSignedInIntoSignedOut) {
    // The load goes by what is stored and does not ask the service, so a token the service would
    // reject still gives a signed-in hub.
    store_session("rt-unknown-to-the-service");
    start();
    ASSERT_TRUE(pump([&] { return h().state.is_signed_in() && h().passes >= 2; }));
    const int base = changes;
    // The leaderboard page's fetch: the refresh is rejected and the session loses its profile.
    auto board = account::fetch_leaderboard(*h().session, account::BoardWindow::Today, 10);
    ASSERT_FALSE(board);
    EXPECT_FALSE(h().session->current_profile());
    EXPECT_TRUE(h().state.is_signed_in());
    hub.update(app, [](Hub& x, ui::Context<Hub>& cx) { clear_stale_profile(x, cx); });
    EXPECT_EQ(h().state.kind, AccountStateKind::SignedOut);
    // Going from signed in to signed out is reported as one change.
    EXPECT_EQ(changes, base + 1);
}

TEST_F(HubTest, ACredentialStoreFailureIsOneLine) {
    store_session(auth.issue_refresh_token());
    // The token is there but cannot be read, so the hub ends signed out, as if there were none.
    creds->fail_get = "The name org.freedesktop.secrets was not provided";
    testing::internal::CaptureStderr();
    start();
    ASSERT_TRUE(pump([&] { return h().state.kind == AccountStateKind::SignedOut; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "nuvrin-bees: credential store: The name org.freedesktop.secrets was not provided\n");

    // A sign-in whose secret cannot be kept: the line again and the toast, once per run.
    creds->fail_get.reset();
    creds->fail_set = "no secret service";
    testing::internal::CaptureStderr();
    // Two rounds, because the difference shows on the second: the line is printed for each failed
    // save, the toast appears once.
    for (int i = 0; i < 2; ++i) {
        const auto before = h().passes;
        hub.update(app, [](Hub& x, ui::Context<Hub>& cx) { begin_sign_in(x, account::SignInProvider::X, cx); });
        // Signed in, and the upload pass it asked for is over before the log-out.
        ASSERT_TRUE(pump([&] { return h().state.is_signed_in() && h().passes > before; }));
        hub.update(app, [](Hub& x, ui::Context<Hub>& cx) { log_out(x, cx); });
        // The log-out removes the file in the background. Without this wait the removal could hit
        // the profile that the second round has just written.
        ASSERT_TRUE(pump([&] { return !std::filesystem::exists(env.root() / "account" / "profile.json"); }));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "nuvrin-bees: credential store: no secret service\nnuvrin-bees: credential store: no secret service\n");
    int toasts = 0;
    // The key is optional, so it is checked before it is compared; each match adds 1.
    for (const auto& t : shell::toast_list(app).items) toasts += t.key && *t.key == "credential";
    EXPECT_EQ(toasts, 1);
}

TEST_F(HubTest, ResultsForAClosedWindowAreDropped) {
    browse = false;
    start();
    ASSERT_TRUE(pump([&] { return h().state.kind == AccountStateKind::SignedOut; }));
    hub.update(app, [](Hub& x, ui::Context<Hub>& cx) { begin_sign_in(x, account::SignInProvider::X, cx); });
    // Copies of the shared handles, so the flag and the request channel can still be examined
    // after the hub is gone.
    auto cancel = h().signing_in->cancel;
    auto requests = h().requests;
    // Makes sure that the sign-in has really reached the browser step before its owner disappears.
    ASSERT_TRUE(pump([&] { return browsers_opened.load() == 1; }));
    hub = {};
    changed = {};
    observed = {};
    EXPECT_FALSE(requests->send(true));  // the loop is gone with its hub
    app.foreground().run_until_idle();
    EXPECT_TRUE(cancel->load());  // and the waiting sign-in with it: nobody is left to see it end
    cancel->store(true);
    app.foreground().run_until_idle();
}

TEST_F(HubTest, QuittingEndsAWaitingSignIn) {
    browse = false;
    start();
    ASSERT_TRUE(pump([&] { return h().state.kind == AccountStateKind::SignedOut; }));
    hub.update(app, [](Hub& x, ui::Context<Hub>& cx) { begin_sign_in(x, account::SignInProvider::X, cx); });
    ASSERT_TRUE(pump([&] { return browsers_opened.load() == 1; }));
    testing::internal::CaptureStderr();
    // The hub is still alive here, unlike in the test above: quitting alone has to end the wait.
    app.quit();
    ASSERT_TRUE(pump([&] { return !h().signing_in; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // as a cancel: no line, no notice
    EXPECT_FALSE(h().notice);
}

TEST(SignInOpener, OpensOnTheUiThreadWhileTheWorkerWaits) {
    ui::App app;
    const auto ui_thread = std::this_thread::get_id();
    std::thread::id opened_on;
    std::string opened_url;
    // Wraps the given function so that a call from a worker is carried out on the UI thread, while
    // the worker blocks until the result is there.
    auto opener = account_views::ui_thread_opener(app, [&](const std::string& url) -> base::Result<void> {
        opened_on = std::this_thread::get_id();
        opened_url = url;
        if (url.ends_with("fail")) return base::fail("xdg-open: no handler");
        return {};
    });
    // One address that opens and one that fails, to see both answers come back through the
    // wrapper.
    for (const char* url : {"https://auth.example/authorize", "https://auth.example/fail"}) {
        // The outer optional says whether the worker got an answer at all, the inner one holds the
        // error text, or nothing after a success.
        std::optional<std::optional<std::string>> answer;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            answer = opener(url);
            // Set after the answer is written, so the loop below stops pumping once the worker has
            // it.
            done = true;
        });
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!done && std::chrono::steady_clock::now() < until) {
            // The worker's call can complete because this thread runs the executor; a plain join
            // here would leave both waiting for each other.
            app.foreground().run_until_idle();
            std::this_thread::sleep_for(1ms);
        }
        worker.join();
        EXPECT_EQ(opened_on, ui_thread);
        EXPECT_EQ(opened_url, url);
        ASSERT_TRUE(answer);
        if (std::string(url).ends_with("fail"))
            EXPECT_EQ(*answer, "xdg-open: no handler");
        else
            EXPECT_EQ(*answer, std::nullopt);
    }
}

TEST_F(HubTest, AFailingOpenerLeavesTheAddressToOpenByHand) {
    // Replaces the fixture's browser, so no thread follows the address and the sign-in stays
    // waiting.
    app.global<AccountServices>().sign_in.open_browser =
        account_views::ui_thread_opener(app, [](const std::string&) -> base::Result<void> { return base::fail("xdg-open: no handler"); });
    start();
    ASSERT_TRUE(pump([&] { return h().state.kind == AccountStateKind::SignedOut; }));
    testing::internal::CaptureStderr();
    hub.update(app, [](Hub& x, ui::Context<Hub>& cx) { begin_sign_in(x, account::SignInProvider::Google, cx); });
    // Said at once; the sign-in goes on waiting for the address to be opened by hand.
    ASSERT_TRUE(pump([&] { return h().signing_in && h().signing_in->manual_url; }));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "nuvrin-bees: sign-in: cannot open the browser: xdg-open: no handler\n");
    EXPECT_TRUE(h().signing_in->manual_url->starts_with("https://")) << *h().signing_in->manual_url;
    EXPECT_EQ(h().signing_in->browser_error, "xdg-open: no handler");
    EXPECT_EQ(h().state.kind, AccountStateKind::SigningIn);
    EXPECT_FALSE(h().notice);
    // Raising the flag directly ends the wait as a cancel, so no notice appears although the
    // opener had failed.
    h().signing_in->cancel->store(true);
    ASSERT_TRUE(pump([&] { return !h().signing_in; }));
    EXPECT_FALSE(h().notice);
}

}  // namespace
}  // namespace feed
