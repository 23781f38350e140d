// The hosted API's envelope and error mapping through api_get and api_post against a loopback
// TLS server, and the fixed texts of AccountError.
#include "account/api.hpp"

#include <gtest/gtest.h>

#include "testing/loopback_server.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tls.hpp"

namespace account {
namespace {

using nbtest::LoopbackServer;
using nbtest::ScriptedReply;

// A reply record for the tests: {"n": integer ≥ 0}, other keys ignored.
base::Result<std::uint64_t> decode_n(const base::Json& j) {
    // The texts returned here do not reach a test as they stand; a failed decode shows up as a
    // "bad body" network error.
    if (!j.is_object()) return base::fail("data must be an object");
    auto it = j.find("n");
    // A missing key and a value of the wrong type give the same failure. The type check turns away
    // strings, fractions and negative numbers before get() could convert them.
    if (it == j.end() || !it->is_number_unsigned()) return base::fail("`n` must be an unsigned integer");
    return it->get<std::uint64_t>();
}

// Supplies certificates and matching endpoints for loopback TLS. `dir` comes before `certs`
// because the certificates are written into it during initialisation.
class ApiTest : public ::testing::Test {
protected:
    nbtest::TempDir dir;
    nbtest::TestCertificates certs = nbtest::make_test_certificates(dir.path());
    // Default endpoints with the test authority added. The tests pass full URLs to api_get and
    // api_post, so the default base URLs do not matter here.
    AccountEndpoints endpoints() const {
        AccountEndpoints e;
        e.ca_file = certs.ca_file.string();
        return e;
    }
};

TEST(AccountErrorText, FixedTexts) {
    EXPECT_EQ(AccountError::not_signed_in().text(), "not signed in");
    EXPECT_EQ(AccountError::x_account_required().text(), "an X account is required");
    EXPECT_EQ(AccountError::network("Dns Failed").text(), "network: Dns Failed");
    // An empty message still leaves the colon and the space, and the envelope table relies on that
    // exact form.
    EXPECT_EQ(AccountError::server(500, "").text(), "server 500: ");
    EXPECT_EQ(AccountError::server(7, "nope").text(), "server 7: nope");
    EXPECT_EQ(AccountError::sign_in("cancelled").text(), "sign-in: cancelled");
}

TEST_F(ApiTest, EnvelopeTable) {
    struct Case {
        const char* body;
        std::optional<std::uint64_t> value;  // success
        std::string error;                    // else the error text, or its start
    };
    // Code 200 needs data that is neither absent nor null; other codes become errors, with 10003
    // and 10004 mapped to fixed ones. The shape is checked before the code is acted on: 10003
    // alone means not signed in, but 10003 with an undecodable `n` is a bad body. The code must be
    // an integer that fits a signed 64-bit value, so 200.0 fails, as does 9223372036854775808, one
    // above the maximum. Duplicate keys fail at the top level and inside data.
    std::vector<Case> cases = {
        {R"({"code":200,"data":{"n":5}})", 5, ""},
        {R"({"code":200,"data":{"n":5,"extra":[1]},"other":true})", 5, ""},
        {R"( {"code":200,"data":{"n":0}} )", 0, ""},
        {R"({"code":200})", std::nullopt, "server 200: missing data"},
        {R"({"code":200,"data":null})", std::nullopt, "server 200: missing data"},
        {R"({"code":500})", std::nullopt, "server 500: "},
        {R"({"code":7,"message":"slow down"})", std::nullopt, "server 7: slow down"},
        {R"({"code":-3,"message":""})", std::nullopt, "server -3: "},
        {R"({"code":10004})", std::nullopt, "an X account is required"},
        {R"({"code":10003})", std::nullopt, "not signed in"},
        {R"({"code":10003,"data":{"n":"3"}})", std::nullopt, "network: bad body: Failed to read JSON: "},
        {R"({"code":"200","data":{"n":1}})", std::nullopt, "network: bad body: Failed to read JSON: "},
        {R"({"code":200.0,"data":{"n":1}})", std::nullopt, "network: bad body: Failed to read JSON: "},
        {R"({"code":200,"message":null,"data":{"n":1}})", std::nullopt, "network: bad body: Failed to read JSON: "},
        {R"({"code":null})", std::nullopt, "network: bad body: Failed to read JSON: "},
        {R"({"message":"x"})", std::nullopt, "network: bad body: Failed to read JSON: "},
        {R"({"code":200,"code":200,"data":{"n":1}})", std::nullopt, "network: bad body: Failed to read JSON: "},
        {R"({"code":200,"data":{"n":1,"n":2}})", std::nullopt, "network: bad body: Failed to read JSON: "},
        {R"({"code":200,"data":{"n":1}} x)", std::nullopt, "network: bad body: Failed to read JSON: "},
        {R"({"code":9223372036854775808})", std::nullopt, "network: bad body: Failed to read JSON: "},
        {"not json", std::nullopt, "network: bad body: Failed to read JSON: "},
        {"", std::nullopt, "network: bad body: Failed to read JSON: "},
        {"[]", std::nullopt, "network: bad body: Failed to read JSON: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        LoopbackServer server(ScriptedReply::json(200, c.body), &certs.server);
        // Both calls get each body from the same server, so GET and POST are held to the same
        // reading of the envelope.
        for (bool post : {false, true}) {
            auto r = post ? api_post<std::uint64_t>(endpoints(), server.base_url() + "/bees/usage",
                                                    base::Json::object(), "tok", decode_n)
                          : api_get<std::uint64_t>(endpoints(), server.base_url() + "/bees/leaderboard", {}, "tok",
                                                   decode_n);
            if (c.value) {
                ASSERT_TRUE(r.has_value()) << r.error().text();
                EXPECT_EQ(*r, *c.value);
            } else {
                ASSERT_FALSE(r.has_value());
                // Only the start is compared, because the JSON reader's own detail follows the
                // fixed part.
                EXPECT_TRUE(r.error().text().starts_with(c.error)) << r.error().text();
                // "server 500: " with an empty message is the whole text, and a prefix check would
                // also accept a message appended to it. These cases are therefore compared in
                // full, while the network ones keep the prefix check.
                if (c.error.ends_with(": ") && !c.error.starts_with("network")) {
                    EXPECT_EQ(r.error().text(), c.error);
                }
            }
        }
    }
}

TEST_F(ApiTest, RequestsCarryTheBearerAndTheQueryInOrder) {
    LoopbackServer server(ScriptedReply::json(200, R"({"code":200,"data":{"n":1}})"), &certs.server);
    auto g = api_get<std::uint64_t>(endpoints(), server.base_url() + "/bees/leaderboard",
                                    {{"window", "this week"}, {"a&b", "é"}}, "tok", decode_n);
    ASSERT_TRUE(g.has_value()) << g.error().text();
    // `b` is set before `a` on purpose: the body must keep insertion order, and sorted keys would
    // give a different string below.
    base::Json body = base::Json::object();
    body["b"] = 1;
    body["a"] = "x y";
    auto p = api_post<std::uint64_t>(endpoints(), server.base_url() + "/bees/usage", body, "tok", decode_n);
    ASSERT_TRUE(p.has_value()) << p.error().text();
    auto reqs = server.requests();
    // Form encoding applies to keys and values alike: the space becomes +, the & inside a key
    // becomes %26 so it cannot split the pair, and é becomes its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(reqs[0].target, "/bees/leaderboard?window=this+week&a%26b=%C3%A9");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer tok");
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[1].body, R"({"b":1,"a":"x y"})");
    std::vector<std::string> names;
    for (auto& [k, v] : reqs[1].headers) names.push_back(k);
    auto auth = std::find(names.begin(), names.end(), "Authorization");
    auto type = std::find(names.begin(), names.end(), "Content-Type");
    // Both names have to be found before their positions are compared, since a missing one would
    // give the end iterator.
    ASSERT_NE(auth, names.end());
    ASSERT_NE(type, names.end());
    EXPECT_LT(auth, type);
}

TEST_F(ApiTest, StatusAndTransportFailuresAreNetworkErrors) {
    LoopbackServer refused(ScriptedReply::json(401, R"({"code":10003})"), &certs.server);
    auto r = api_get<std::uint64_t>(endpoints(), refused.base_url() + "/x", {}, "t", decode_n);
    ASSERT_FALSE(r.has_value());
    // The HTTP status decides before the envelope is considered: code 10003 in a 200 reply means
    // not signed in, but under a 401 it is reported only as the status.
    EXPECT_EQ(r.error(), AccountError::network("HTTP 401"));

    // The .invalid top-level domain is reserved and has no hosts, so the lookup fails without
    // depending on a real name.
    auto dns = api_get<std::uint64_t>(endpoints(), "https://api.nuvrin.invalid/api/v1/x", {}, "t", decode_n);
    EXPECT_EQ(dns.error(), AccountError::network("Dns Failed"));
    auto scheme = api_get<std::uint64_t>(endpoints(), "ftp://127.0.0.1/x", {}, "t", decode_n);
    EXPECT_EQ(scheme.error(), AccountError::network("Unknown Scheme"));
    // Without our authority the handshake fails verification.
    LoopbackServer ok(ScriptedReply::json(200, R"({"code":200,"data":{"n":1}})"), &certs.server);
    // Default endpoints carry no test authority, so the server's certificate cannot be verified
    // and the request fails as a connection error.
    auto untrusted = api_get<std::uint64_t>(AccountEndpoints{}, ok.base_url() + "/x", {}, "t", decode_n);
    EXPECT_EQ(untrusted.error(), AccountError::network("Connection Failed"));
}

TEST_F(ApiTest, AStalledBodyIsABadBody) {
    ScriptedReply stall;
    // The head is complete and promises 40 bytes, but only the 8 of {"code": arrive. The failure
    // therefore falls inside the body and is reported as a bad body, not as a transport kind.
    stall.head = "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"code\":";
    stall.stall = true;
    LoopbackServer server(stall, &certs.server);
    // api_get goes through the process-wide agent, so the short timeouts apply to everything that
    // uses it until they are put back.
    api_agent().set_timeouts_for_tests(std::chrono::milliseconds(2000), std::chrono::seconds(1));
    auto r = api_get<std::uint64_t>(endpoints(), server.base_url() + "/x", {}, "t", decode_n);
    // Restored before the assertions, because a failing ASSERT leaves the test at once and would
    // pass the short timeouts on to later tests.
    api_agent().set_timeouts_for_tests(std::chrono::milliseconds(10000), std::chrono::seconds(30));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().text().starts_with("network: bad body: ")) << r.error().text();
}

}  // namespace
}  // namespace account
