#pragma once
// A fake auth service on the shared loopback server (TLS): the browser's authorize page (takes
// exactly provider, redirect_to, code_challenge and the "s256" method, in that order, remembers
// the challenge, answers 302 to redirect_to with only a one-time code or a scripted error) and the token endpoint (checks the key, the body's key order
// and bytes, the verifier against the code's challenge; rotates refresh tokens; scripted
// failures).
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/api.hpp"
#include "testing/loopback_server.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tls.hpp"

namespace account::testing {

inline constexpr const char* kTestApiKey = "nb_publishable_TESTKEY_abcdefghijklmnopqrstuv";

class FakeAuth {
public:
    FakeAuth();

    // Endpoints that reach this service and trust its authority.
    AccountEndpoints endpoints() const;
    std::string base_url() const { return server_->base_url(); }
    nbtest::LoopbackServer& server() { return *server_; }

    // The user object every grant carries.
    void set_user(std::string user_json);
    void set_expires_in(std::uint64_t s) { expires_in_ = s; }
    // A refresh token the service accepts (as if a sign-in had given it).
    std::string issue_refresh_token();
    // The next token replies: raw scripted replies, used in order before normal answers.
    void script_next(nbtest::ScriptedReply reply);
    // Token requests that reached the endpoint.
    std::size_t token_requests() const { return token_requests_.load(); }
    // The authorize page's answer: an error instead of a code.
    void set_authorize_error(std::optional<std::string> error) { authorize_error_ = std::move(error); }
    // "<base>/auth/v1/authorize?..." with the challenge, for the sign-in flow.
    std::vector<std::string> problems() const;  // what the fake found wrong in requests
    // The hosted API on the same server: requests under /api/v1 get these replies in order, the
    // last one repeating; they are recorded with the server's other requests.
    void script_api(std::vector<nbtest::ScriptedReply> replies);
    std::vector<nbtest::RecordedRequest> api_requests() const;
    // How many API requests took a reply since the last `script_api`.
    std::size_t api_replies_taken() const;

private:
    nbtest::ScriptedReply answer(const nbtest::RecordedRequest& r);
    nbtest::ScriptedReply token(const nbtest::RecordedRequest& r);
    nbtest::ScriptedReply authorize(const nbtest::RecordedRequest& r);
    nbtest::ScriptedReply grant();
    void problem(std::string p);

    nbtest::TempDir dir_;
    nbtest::TestCertificates certs_;
    mutable std::mutex m_;
    std::string user_json_ = R"({"id":"u-1","email":"ada@example.org"})";
    std::atomic<std::uint64_t> expires_in_{3600};
    std::map<std::string, bool> refresh_tokens_;  // token → still valid
    std::map<std::string, std::string> codes_;    // one-time code → challenge
    std::vector<nbtest::ScriptedReply> scripted_;
    std::optional<std::string> authorize_error_;
    std::vector<nbtest::ScriptedReply> api_replies_;
    std::size_t api_served_ = 0;
    std::vector<std::string> problems_;
    std::atomic<std::size_t> token_requests_{0};
    int serial_ = 0;
    std::unique_ptr<nbtest::LoopbackServer> server_;
};

}  // namespace account::testing
