// The token endpoint call against the fake auth service over loopback TLS, and the strict
// reading of its reply.
#include "account/auth.hpp"

#include <gtest/gtest.h>

#include "account/tests/support/fake_auth.hpp"

namespace account {
namespace {

using nbtest::ScriptedReply;

TEST(DecodeGrant, Table) {
    // The three token fields without braces, so that each case can add its own user, repeat a
    // field or leave the user out.
    const std::string head = R"("access_token":"a","refresh_token":"r","expires_in":3600)";
    struct Case {
        std::string body;
        bool ok;
    };
    // Unknown keys are accepted, and email may be null, but identities must be an array when
    // present and each entry needs a provider. expires_in must be written as an unsigned 64-bit
    // integer: 18446744073709551615 passes and one more fails, and 1e3 fails although its value is
    // whole. Duplicate keys are refused at every depth tried, even inside the free-form
    // user_metadata, and so is a second value after the object.
    std::vector<Case> cases = {
        {"{" + head + R"(,"user":{"id":"u"}})", true},
        {"{" + head + R"(,"user":{"id":"u","email":null,"identities":[],"user_metadata":{"a":1}},"token_type":"bearer","expires_at":9})", true},
        {"{" + head + R"(,"user":{"id":"u","identities":[{"provider":"x","last_sign_in_at":null,"other":1}]}})", true},
        {R"({"access_token":"a","refresh_token":"r","expires_in":0,"user":{"id":"u"}})", true},
        {R"({"access_token":"a","refresh_token":"r","expires_in":18446744073709551615,"user":{"id":"u"}})", true},
        {R"({"access_token":"a","refresh_token":"r","expires_in":18446744073709551616,"user":{"id":"u"}})", false},
        {R"({"access_token":"a","refresh_token":"r","expires_in":1.5,"user":{"id":"u"}})", false},
        {R"({"access_token":"a","refresh_token":"r","expires_in":1e3,"user":{"id":"u"}})", false},
        {R"({"access_token":"a","refresh_token":"r","expires_in":-1,"user":{"id":"u"}})", false},
        {R"({"access_token":"a","refresh_token":"r","expires_in":"60","user":{"id":"u"}})", false},
        {R"({"access_token":"a","refresh_token":"r","user":{"id":"u"}})", false},
        {R"({"access_token":"a","expires_in":1,"user":{"id":"u"}})", false},
        {R"({"access_token":null,"refresh_token":"r","expires_in":1,"user":{"id":"u"}})", false},
        {"{" + head + "}", false},
        {"{" + head + R"(,"user":null})", false},
        {"{" + head + R"(,"user":{"id":7}})", false},
        {"{" + head + R"(,"user":{}})", false},
        {"{" + head + R"(,"user":{"id":"u","identities":null}})", false},
        {"{" + head + R"(,"user":{"id":"u","identities":{}}})", false},
        {"{" + head + R"(,"user":{"id":"u","email":5}})", false},
        {"{" + head + R"(,"user":{"id":"u","identities":[{"identity_data":{}}]}})", false},
        {"{" + head + R"(,"user":{"id":"u","identities":[{"provider":"x","last_sign_in_at":3}]}})", false},
        {"{" + head + R"(,"user":{"id":"u","id":"v"}})", false},
        {"{" + head + R"(,"access_token":"b","user":{"id":"u"}})", false},
        {"{" + head + R"(,"user":{"id":"u","user_metadata":{"a":1,"a":2}}})", false},
        {"{" + head + R"(,"user":{"id":"u"}} {})", false},
        {"", false},
        {"[]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(decode_grant(c.body).has_value(), c.ok);
    }
    // The smallest accepted grant shows what absent fields turn into: no email, an empty
    // identities list and null metadata.
    auto g = decode_grant("{" + head + R"(,"user":{"id":"u"}})");
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->user.id, "u");
    EXPECT_FALSE(g->user.email);
    EXPECT_TRUE(g->user.identities.empty());
    EXPECT_TRUE(g->user.user_metadata.is_null());
    EXPECT_EQ(g->expires_in, 3600u);
}

TEST(RequestToken, SendsTheExactRequest) {
    testing::FakeAuth auth;
    // The fake service has to issue the token first, since it accepts only a token that it knows
    // and that has not been used yet.
    std::string rt = auth.issue_refresh_token();
    base::Json body = base::Json::object();
    body["refresh_token"] = rt;
    auto g = request_token(auth.endpoints(), "refresh_token", body);
    ASSERT_TRUE(g.has_value()) << g.error().text();
    EXPECT_EQ(g->access_token, "at-2");
    // The streamed front() is evaluated only when the check fails, that is when there is at least
    // one problem, so an empty list is never read.
    EXPECT_TRUE(auth.problems().empty()) << auth.problems().front();
    auto req = auth.server().requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/auth/v1/token?grant_type=refresh_token");
    EXPECT_EQ(req.body, R"({"refresh_token":")" + rt + R"("})");
    // Only these three names are kept, because the HTTP client adds headers of its own. The exact
    // comparison then checks the order and also that no Authorization header is sent.
    std::vector<std::string> ours;
    for (auto& [k, v] : req.headers)
        if (k == "apikey" || k == "Content-Type" || k == "Authorization") ours.push_back(k);
    EXPECT_EQ(ours, (std::vector<std::string>{"apikey", "Content-Type"}));
    EXPECT_EQ(req.header("content-type"), "application/json");

    // The refresh token rotated: the old one is refused now.
    auto again = request_token(auth.endpoints(), "refresh_token", body);
    // `body` still holds the first token, so this shows a refused refresh token surfacing as not
    // signed in rather than as a network error.
    EXPECT_EQ(again.error(), AccountError::not_signed_in());
}

TEST(RequestToken, RepliesBecomeErrors) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        AccountError error;
    };
    // One byte of the promised 100 arrives, so the reply has a good status and a body that never
    // completes.
    ScriptedReply stall;
    stall.head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{";
    stall.stall = true;
    // 400 and 401 mean the grant was refused, so the user is not signed in; other error statuses
    // are network errors that name the status. A reply whose body cannot be read as a grant is a
    // bad token response, whether empty, malformed or stalled. The redirect belongs there too: it
    // names another origin and is not followed.
    std::vector<Case> cases = {
        {"400", ScriptedReply::json(400, R"({"error":"invalid_grant"})"), AccountError::not_signed_in()},
        {"401", ScriptedReply::json(401, "{}"), AccountError::not_signed_in()},
        {"403", ScriptedReply::json(403, "{}"), AccountError::network("HTTP 403")},
        {"429", ScriptedReply::json(429, "{}"), AccountError::network("HTTP 429")},
        {"500", ScriptedReply::json(500, "{}"), AccountError::network("HTTP 500")},
        {"empty body", ScriptedReply::json(200, ""), AccountError::network("bad token response")},
        {"bad json", ScriptedReply::json(200, "{nope"), AccountError::network("bad token response")},
        {"stall", stall, AccountError::network("bad token response")},
        {"redirect elsewhere", ScriptedReply::json(307, "", {{"Location", "https://localhost:1/steal"}}),
         AccountError::network("bad token response")},
    };
    // request_token uses the shared agent, so its timeouts are shortened for the stall case and
    // set back after the loop.
    api_agent().set_timeouts_for_tests(std::chrono::milliseconds(3000), std::chrono::seconds(1));
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each case keeps the request count separate; a count of 1 shows that a
        // failure is not retried and the redirect not followed.
        testing::FakeAuth auth;
        auth.script_next(c.reply);
        base::Json body = base::Json::object();
        body["refresh_token"] = "rt";
        auto g = request_token(auth.endpoints(), "refresh_token", body);
        ASSERT_FALSE(g.has_value());
        EXPECT_EQ(g.error().text(), c.error.text());
        EXPECT_EQ(auth.server().request_count(), 1u);
    }
    api_agent().set_timeouts_for_tests(std::chrono::milliseconds(10000), std::chrono::seconds(30));

    // Only the auth address is replaced. The name cannot resolve, so the empty body is never sent
    // and the lookup failure is what comes back.
    AccountEndpoints nowhere;
    nowhere.auth_base_url = "https://auth.nuvrin.invalid";
    auto dns = request_token(nowhere, "pkce", base::Json::object());
    EXPECT_EQ(dns.error(), AccountError::network("Dns Failed"));
}

}  // namespace
}  // namespace account
