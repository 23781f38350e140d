// The usage upload and the leaderboard query against the fake auth service and a scripted hosted
// API on the same loopback TLS server: bodies and queries byte for byte, the one retry with a
// refreshed token, and what is recorded as sent.
#include "account/hosted.hpp"

#include <gtest/gtest.h>

#include "account/tests/support/fake_auth.hpp"
#include "account/tests/support/memory_store.hpp"
#include "base/fs.hpp"
#include "testing/temp_dir.hpp"

namespace account {
namespace {

namespace fs = std::filesystem;
using nbtest::ScriptedReply;

// The HTTP status is 200 even for a refusal, because the verdict travels in the body's "code":
// 10003 here is a refused token under a successful HTTP answer.
ScriptedReply envelope(const std::string& body) { return ScriptedReply::json(200, body); }

// Signs in without a browser and keeps the session and the usage ledger in the same temporary
// folder. The members are declared in the order they depend on one another: the session needs the
// endpoints, the credential store and the clock to exist before it, and to outlive it.
class HostedTest : public ::testing::Test {
protected:
    testing::FakeAuth auth;
    nbtest::TempDir tmp{"nb-hosted"};
    std::shared_ptr<testing::MemoryStore> creds = std::make_shared<testing::MemoryStore>();
    // The day number times 86,400,000 milliseconds puts the clock at the start of 2026-12-28, so
    // the newest day that add_days() writes is the current one.
    base::FakeClock clock{static_cast<std::uint64_t>(*day_number("2026-12-28")) * 86'400'000u};
    AccountSession session{tmp / "account", auth.endpoints(), creds, clock};
    UsageStore store = load_ledger(tmp / "account", clock);

    // Trades a refresh token issued by the fake service for a grant and stores it. The trade is
    // itself a call to the token endpoint, so tests that count refreshes read the counter after
    // this helper.
    void sign_in() {
        base::Json body = base::Json::object();
        body["refresh_token"] = auth.issue_refresh_token();
        auto g = request_token(auth.endpoints(), "refresh_token", body);
        ASSERT_TRUE(g.has_value());
        session.store_grant(std::move(*g));
    }
    // Each number differs from the others, so two fields swapped in the upload would show. The gap
    // between the 20th and the 27th shows that days without usage are not filled in.
    void add_days() {
        store.ledger.days["2026-12-20"] = Day{1, 2, 3, 4, 5};
        store.ledger.days["2026-12-27"] = Day{10, 20, 30, 40, 50};
        store.ledger.days["2026-12-28"] = Day{100, 200, 300, 400, 500};
        store.seen.insert(9);
        const std::uint64_t id[] = {9};
        save_ledger(store, id);
    }
};

TEST_F(HostedTest, UploadSignedOutOrNothingToSend) {
    add_days();
    // There are days to send here, so the error can come from nothing but the missing sign-in.
    auto r = upload_usage(session, store);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), AccountError::not_signed_in());

    sign_in();
    UsageStore empty = load_ledger(tmp / "other", clock);
    // An empty ledger is a success with a count of 0, not an error, and it costs no request.
    EXPECT_EQ(upload_usage(session, empty), 0u);
    EXPECT_TRUE(auth.api_requests().empty());
    // The device id is not created until there is something to upload, so neither folder may hold
    // one yet.
    EXPECT_FALSE(fs::exists(tmp / "account" / "device_id"));
    EXPECT_FALSE(fs::exists(tmp / "other" / "device_id"));
}

TEST_F(HostedTest, UploadSendsNewestFirstAndRecordsThem) {
    sign_in();
    add_days();
    auth.script_api({envelope(R"({"code":200,"data":{"accepted":2}})")});
    // The result counts the days sent, not what the server claims: its answer says 2 accepted, yet
    // 3 is returned and all three days are recorded.
    EXPECT_EQ(upload_usage(session, store), 3u);
    const auto reqs = auth.api_requests();
    ASSERT_EQ(reqs.size(), 1u);
    // Read after the upload because the upload is what creates the file; the body below must carry
    // the same id.
    const std::string id = *base::read_file_opt(tmp / "account" / "device_id");
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/api/v1/bees/usage");
    // The token's tail differs from grant to grant, so just its start is compared.
    EXPECT_TRUE(reqs[0].header("Authorization").value_or("").starts_with("Bearer at-"));
    EXPECT_EQ(reqs[0].header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(reqs[0].body,
              R"({"device_id":")" + id + R"(","client":"nuvrin-bees/0.1.0","days":[)"
              R"({"day":"2026-12-28","input":100,"output":200,"cache_creation":300,"cache_read":400,"messages":500},)"
              R"({"day":"2026-12-27","input":10,"output":20,"cache_creation":30,"cache_read":40,"messages":50},)"
              R"({"day":"2026-12-20","input":1,"output":2,"cache_creation":3,"cache_read":4,"messages":5}]})");
    // What has been sent is recorded per user, which is why the question names the user id.
    EXPECT_TRUE(unsent_days(store, "u-1").empty());
    EXPECT_EQ(upload_usage(session, store), 0u);  // nothing changed: nothing sent
    EXPECT_EQ(auth.api_requests().size(), 1u);

    // One more message makes the whole day unsent again. The next upload carries the day's full
    // totals (51 messages, not the difference of 1), so the server can replace the day instead of
    // adding to it.
    store.ledger.days["2026-12-27"].messages += 1;
    EXPECT_EQ(upload_usage(session, store), 1u);
    EXPECT_NE(auth.api_requests().back().body.find(R"("days":[{"day":"2026-12-27","input":10,"output":20,"cache_creation":30,"cache_read":40,"messages":51}])"),
              std::string::npos);
    // A fresh load from disk has the same record, so the upload saved it as well as keeping it in
    // memory.
    EXPECT_EQ(load_ledger(tmp / "account", clock).ledger.sent, store.ledger.sent);
}

// The rows share one session and ledger. That works because a failed upload leaves the three days
// unsent, so the next row starts from the same state.
TEST_F(HostedTest, UploadFailuresRecordNothing) {
    sign_in();
    add_days();
    struct Case {
        const char* name;
        // The last scripted reply keeps answering until the next script: "refused twice" lists one
        // reply and still expects two posts.
        std::vector<ScriptedReply> replies;
        std::string error;
        std::size_t posts;
        std::size_t refreshes;
    };
    // Two refusals in a row make this upload fail with "not signed in" but do not end the session:
    // the row after it still posts, once and without a refresh.
    const std::vector<Case> cases = {
        {"no data", {envelope(R"({"code":200})")}, "server 200: missing data", 1, 0},
        {"503", {ScriptedReply::json(503, "{}")}, "network: HTTP 503", 1, 0},
        {"accepted null", {envelope(R"({"code":200,"data":{"accepted":null}})")}, "network: bad body: Failed to read JSON: ", 1, 0},
        {"refused twice", {envelope(R"({"code":10003})")}, "not signed in", 2, 1},
        {"X account", {envelope(R"({"code":10004})")}, "an X account is required", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both counters run for the whole test, so each row measures a difference.
        const std::size_t before = auth.api_requests().size(), tokens = auth.token_requests();
        auth.script_api(c.replies);
        auto r = upload_usage(session, store);
        ASSERT_FALSE(r);
        // Compared by prefix because the message for an unreadable body goes on with the decoder's
        // own details.
        EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
        EXPECT_EQ(auth.api_requests().size() - before, c.posts);
        EXPECT_EQ(auth.token_requests() - tokens, c.refreshes);
        EXPECT_EQ(unsent_days(store, "u-1").size(), 3u);
    }
}

TEST_F(HostedTest, ARefusedTokenIsRefreshedOnceWithTheSameBody) {
    sign_in();
    add_days();
    // The second answer has no "accepted" at all, which is fine, whereas a null there is an error
    // in the failure table above.
    auth.script_api({envelope(R"({"code":10003})"), envelope(R"({"code":200,"data":{}})")});
    const std::size_t tokens = auth.token_requests();
    EXPECT_EQ(upload_usage(session, store), 3u);
    const auto reqs = auth.api_requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The retry repeats the body exactly, so the device id and the days are the same in both; what
    // may differ is the token, checked below.
    EXPECT_EQ(reqs[0].body, reqs[1].body);
    EXPECT_EQ(auth.token_requests() - tokens, 1u);
    EXPECT_NE(reqs[0].header("Authorization"), reqs[1].header("Authorization"));
    EXPECT_TRUE(unsent_days(store, "u-1").empty());
}

TEST_F(HostedTest, LeaderboardQuery) {
    auto out = fetch_leaderboard(session, BoardWindow::Today, 10);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), AccountError::not_signed_in());
    EXPECT_TRUE(auth.api_requests().empty());

    sign_in();
    // One scripted answer serves the five queries below.
    auth.script_api({envelope(R"({"code":200,"data":{}})")});
    // The limit is brought into the range 1 to 200 before it is sent: 0 becomes 1, 201 and
    // UINT32_MAX become 200, while 37 and 200 pass unchanged.
    struct Case {
        BoardWindow window;
        std::uint32_t limit;
        const char* target;
    } cases[] = {
        {BoardWindow::Today, 0, "/api/v1/bees/leaderboard?window=day&limit=1"},
        {BoardWindow::ThisWeek, 200, "/api/v1/bees/leaderboard?window=week&limit=200"},
        {BoardWindow::AllTime, 201, "/api/v1/bees/leaderboard?window=all&limit=200"},
        {BoardWindow::AllTime, UINT32_MAX, "/api/v1/bees/leaderboard?window=all&limit=200"},
        {BoardWindow::Today, 37, "/api/v1/bees/leaderboard?window=day&limit=37"},
    };
    for (const Case& c : cases) {
        auto b = fetch_leaderboard(session, c.window, c.limit);
        ASSERT_TRUE(b) << b.error().text();
        EXPECT_EQ(*b, Board{});
        EXPECT_EQ(auth.api_requests().back().target, c.target);
        EXPECT_EQ(auth.api_requests().back().method, "GET");
    }

    // Refused twice: two requests, one refresh, then not signed in; 10004 is not retried.
    std::size_t before = auth.api_requests().size(), tokens = auth.token_requests();
    // The single refusal is repeated for the retry, so the fresh token is refused too and the
    // query gives up instead of refreshing again.
    auth.script_api({envelope(R"({"code":10003})")});
    out = fetch_leaderboard(session, BoardWindow::Today, 200);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), AccountError::not_signed_in());
    EXPECT_EQ(auth.api_requests().size() - before, 2u);
    EXPECT_EQ(auth.token_requests() - tokens, 1u);

    before = auth.api_requests().size();
    // No new sign-in comes before this: the double refusal above left the session in place.
    auth.script_api({envelope(R"({"code":10004})")});
    out = fetch_leaderboard(session, BoardWindow::Today, 200);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), AccountError::x_account_required());
    EXPECT_EQ(auth.api_requests().size() - before, 1u);

    // The scripted board, with me.
    auth.script_api({envelope(
        R"({"code":200,"data":{"entries":[{"rank":1,"user_id":"u-2","display_name":"Ada","avatar_url":"https://x/a.png","x_handle":"ada","x_url":"https://x.com/ada","total":99,"output":9,"extra":[]},)"
        R"({"rank":2,"user_id":"u-1","display_name":"Me","avatar_url":null}],"me":{"rank":2,"total":5}}})")});
    out = fetch_leaderboard(session, BoardWindow::ThisWeek, 200);
    ASSERT_TRUE(out) << out.error().text();
    Board want;
    // The second entry lacks most keys. Missing text becomes an empty string, missing numbers
    // become 0 and a null picture becomes no value, while the unknown "extra" in the first entry
    // is ignored.
    want.entries = {BoardEntry{1, "u-2", "Ada", "https://x/a.png", "ada", "https://x.com/ada", 99, 9},
                    BoardEntry{2, "u-1", "Me", std::nullopt, "", "", 0, 0}};
    want.me = BoardMe{2, 5, 0};
    EXPECT_EQ(*out, want);
}

// A missing key takes its default, but a present one must have the right type. Null is accepted
// for "me" and "avatar_url" and refused for the handle, the link, the rank and the list. A rank
// must fit 32 bits, so 4294967295 passes and 4294967296 fails; totals refuse negative numbers and
// fractions, and "output" takes the largest 64-bit value.
TEST(DecodeBoard, Table) {
    struct Case {
        const char* data;
        bool ok;
    } cases[] = {
        {R"({})", true},
        {R"({"me":null,"entries":[]})", true},
        {R"({"entries":[{"avatar_url":null}]})", true},
        {R"({"entries":[{"x_handle":null}]})", false},
        {R"({"entries":[{"x_url":null}]})", false},
        {R"({"entries":[{"rank":4294967296}]})", false},
        {R"({"entries":[{"rank":4294967295}]})", true},
        {R"({"entries":[{"total":-1}]})", false},
        {R"({"entries":[{"total":1.5}]})", false},
        {R"({"entries":[{"user_id":7}]})", false},
        {R"({"entries":null})", false},
        {R"({"entries":[null]})", false},
        {R"({"me":{"rank":null}})", false},
        {R"({"me":{"output":18446744073709551615}})", true},
        {R"({"me":[]})", false},
        {R"([])", false},
    };
    for (const Case& c : cases) {
        auto j = base::parse_json(c.data);
        // The text must parse first, so a false below means that the decoder refused the content
        // and not that a row has a typing error.
        ASSERT_TRUE(j);
        EXPECT_EQ(decode_board(*j).has_value(), c.ok) << c.data;
    }
}

}  // namespace
}  // namespace account
