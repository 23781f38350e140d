/*
 * Plays the remote side of sign-in for tests: a loopback TLS server hands each request to one
 * handler, which routes it by path prefix to the scripted API replies, the token endpoint or the
 * authorize page. Authorize stores a challenge under a fresh code, token trades that code plus its
 * verifier for tokens, and a refresh token is traded for a new pair. Deviations in a request's
 * form are mostly collected as problems rather than refused, so a test has to read that list to
 * notice them. One mutex guards the state shared by the handler and the test's calls.
 */
#include "account/tests/support/fake_auth.hpp"

#include <algorithm>
#include <cctype>

#include <openssl/sha.h>

#include <fmt/format.h>

#include "base/json.hpp"

namespace account::testing {
namespace {

// Packs three bytes into 24 bits and emits four 6-bit characters, without "=" padding: one
// leftover byte gives two characters and two give three. A 32-byte SHA-256 digest therefore
// becomes 10 * 4 + 3 = 43 characters.
std::string base64url(const unsigned char* data, std::size_t n) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < n; i += 3) {
        unsigned v = data[i] << 16 | (i + 1 < n ? data[i + 1] << 8 : 0) | (i + 2 < n ? data[i + 2] : 0);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        if (i + 1 < n) out += abc[(v >> 6) & 63];
        if (i + 2 < n) out += abc[v & 63];
    }
    return out;
}

std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Two characters must follow the "%", so a cut-off escape at the end is copied as it
        // stands. The two must start with a hex digit, since std::stoi throws if it can convert
        // nothing.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

std::map<std::string, std::string> query_of(const std::string& target) {
    std::map<std::string, std::string> q;
    auto qm = target.find('?');
    if (qm == std::string::npos) return q;
    std::string_view rest = std::string_view(target).substr(qm + 1);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        auto pair = rest.substr(0, amp);
        auto eq = pair.find('=');
        // Splitting comes before unescaping, so an encoded "&" or "=" stays inside its value. A
        // key without "=" maps to an empty string, and a repeated key keeps its last value.
        q[unescape(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : unescape(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return q;
}

std::string form_encode(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') out += static_cast<char>(c);
        else if (c == ' ') out += '+';
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

}  // namespace

// The handler captures this, so server_ is created after the other members and, being declared
// last, is destroyed before the state the handler uses.
FakeAuth::FakeAuth() : certs_(nbtest::make_test_certificates(dir_.path())) {
    server_ = std::make_unique<nbtest::LoopbackServer>(
        [this](const nbtest::RecordedRequest& r, std::size_t) { return answer(r); }, &certs_.server);
}

AccountEndpoints FakeAuth::endpoints() const {
    AccountEndpoints e;
    e.auth_base_url = server_->base_url();
    e.auth_api_key = kTestApiKey;
    // The path must agree with the "/api/v1/" prefix tested in answer() and api_requests().
    e.api_base_url = server_->base_url() + "/api/v1";
    e.web_base_url = server_->base_url();
    e.credential_service = "dev.nuvrin.bees.test.auth";
    e.credential_account = "testproject";
    e.ca_file = certs_.ca_file.string();
    return e;
}

void FakeAuth::set_user(std::string user_json) {
    std::lock_guard g(m_);
    user_json_ = std::move(user_json);
}

std::string FakeAuth::issue_refresh_token() {
    std::lock_guard g(m_);
    std::string t = fmt::format("rt-{}", ++serial_);
    refresh_tokens_[t] = true;
    return t;
}

void FakeAuth::script_next(nbtest::ScriptedReply reply) {
    std::lock_guard g(m_);
    scripted_.push_back(std::move(reply));
}

std::vector<std::string> FakeAuth::problems() const {
    std::lock_guard g(m_);
    return problems_;
}

// Takes m_ itself, and the mutex is not recursive, so code already holding the lock must push to
// problems_ directly.
void FakeAuth::problem(std::string p) {
    std::lock_guard g(m_);
    problems_.push_back(std::move(p));
}

void FakeAuth::script_api(std::vector<nbtest::ScriptedReply> replies) {
    std::lock_guard g(m_);
    api_replies_ = std::move(replies);
    // Restarting the count makes the new script begin at its first reply.
    api_served_ = 0;
}

std::vector<nbtest::RecordedRequest> FakeAuth::api_requests() const {
    std::vector<nbtest::RecordedRequest> out;
    for (nbtest::RecordedRequest& r : server_->requests())
        if (r.target.starts_with("/api/v1/")) out.push_back(std::move(r));
    return out;
}

std::size_t FakeAuth::api_replies_taken() const {
    std::lock_guard g(m_);
    return api_served_;
}

nbtest::ScriptedReply FakeAuth::answer(const nbtest::RecordedRequest& r) {
    if (r.target.starts_with("/api/v1/")) {
        std::lock_guard g(m_);
        // Leaves before the count goes up, and keeps size() - 1 below from wrapping around on an
        // empty script.
        if (api_replies_.empty()) return nbtest::ScriptedReply::json(404, "{}");
        // The index stops at the last reply while the count goes on: with two replies, three
        // requests get 0, 1, 1 and api_served_ ends at 3.
        const std::size_t i = std::min(api_served_++, api_replies_.size() - 1);
        return api_replies_[i];
    }
    if (r.target.starts_with("/auth/v1/token")) return token(r);
    if (r.target.starts_with("/auth/v1/authorize")) return authorize(r);
    return nbtest::ScriptedReply::json(404, "{}");
}

// The caller must hold m_. Both tokens carry the same number, and the counter is shared with
// codes, so a first sign-in yields code-1, then at-2 and rt-2. user_json_ is pasted in unquoted
// and so has to be valid JSON.
nbtest::ScriptedReply FakeAuth::grant() {
    std::string rt = fmt::format("rt-{}", ++serial_);
    refresh_tokens_[rt] = true;
    return nbtest::ScriptedReply::json(
        200, fmt::format(R"({{"access_token":"at-{}","token_type":"bearer","expires_in":{},"refresh_token":"{}","user":{}}})",
                         serial_, expires_in_.load(), rt, user_json_));
}

nbtest::ScriptedReply FakeAuth::token(const nbtest::RecordedRequest& r) {
    // Counted before anything else, so scripted and refused requests are included.
    token_requests_++;
    std::unique_lock g(m_);
    // A scripted reply skips every check below and leaves codes and refresh tokens untouched.
    if (!scripted_.empty()) {
        auto reply = scripted_.front();
        scripted_.erase(scripted_.begin());
        return reply;
    }
    // Released because problem() locks m_ again; the checks up to the next lock() read only the
    // request.
    g.unlock();
    if (r.method != "POST") problem("token: method " + r.method);
    if (r.header("apikey") != std::optional<std::string>(kTestApiKey)) {
        problem("token: bad apikey");
        return nbtest::ScriptedReply::json(401, R"({"error":"no api key"})");
    }
    if (r.count("authorization")) problem("token: an Authorization header was sent");
    auto q = query_of(r.target);
    auto body = base::parse_json(r.body, base::DuplicateKeys::Refuse);
    if (!body || !body->is_object()) return nbtest::ScriptedReply::json(400, R"({"error":"bad json"})");
    // Serializing the parsed body again must give the same bytes, which exposes stray whitespace.
    if (base::to_json(*body) != r.body) problem("token: body is not compact JSON: " + r.body);
    g.lock();
    // The size is tested before operator[] can insert a missing key. A lone key other than
    // grant_type raises the size to 2 here, so the pkce test fails too and the request ends as
    // unsupported.
    if (q.size() == 1 && q["grant_type"] == "refresh_token") {
        if (body->size() != 1 || !body->contains("refresh_token")) problems_.push_back("token: refresh body " + r.body);
        auto t = base::get_string(*body, "refresh_token").value_or("");
        auto it = refresh_tokens_.find(t);
        // A spent token stays in the map as false and gets the same answer as an unknown one.
        if (it == refresh_tokens_.end() || !it->second) return nbtest::ScriptedReply::json(400, R"({"error":"invalid_grant"})");
        it->second = false;  // rotated: each refresh token works once
        return grant();
    }
    if (q.size() == 1 && q["grant_type"] == "pkce") {
        // The size test comes first, so begin() is not dereferenced on an empty object.
        if (body->size() != 2 || body->begin().key() != "auth_code") problems_.push_back("token: pkce body " + r.body);
        auto code = base::get_string(*body, "auth_code").value_or("");
        auto verifier = base::get_string(*body, "code_verifier").value_or("");
        auto it = codes_.find(code);
        if (it == codes_.end()) return nbtest::ScriptedReply::json(400, R"({"error":"invalid_grant"})");
        std::string challenge = it->second;
        // Erased before the verifier is checked, so a wrong verifier uses up the code as well. The
        // challenge is copied first because erasing invalidates the iterator.
        codes_.erase(it);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
        if (base64url(digest, sizeof digest) != challenge) return nbtest::ScriptedReply::json(400, R"({"error":"bad verifier"})");
        return grant();
    }
    problems_.push_back("token: query " + r.target);
    return nbtest::ScriptedReply::json(400, R"({"error":"unsupported_grant_type"})");
}

nbtest::ScriptedReply FakeAuth::authorize(const nbtest::RecordedRequest& r) {
    auto q = query_of(r.target);
    std::lock_guard g(m_);
    auto redirect = q["redirect_to"];
    // A missing parameter reads as empty and fails here, so past this point all four keys are
    // present and a size other than 4 means extra ones.
    if ((q["provider"] != "x" && q["provider"] != "google") || q["code_challenge_method"] != "s256" ||
        !redirect.starts_with("http://127.0.0.1:") || q["code_challenge"].empty())
        return nbtest::ScriptedReply::json(400, R"({"error":"bad authorize request"})");
    std::string location;
    if (authorize_error_) {
        location = fmt::format("{}?error={}&error_description=denied", redirect, *authorize_error_);
    } else {
        std::string code = fmt::format("code-{}", ++serial_);
        // Kept until token() receives this code and compares the verifier's hash with the
        // challenge.
        codes_[code] = q["code_challenge"];
        location = fmt::format("{}?code={}", redirect, code);
    }
    // The service reads these four pairs in this order and nothing else, and sends nothing of the
    // request back but to redirect_to.
    const std::string expected = fmt::format("/auth/v1/authorize?provider={}&redirect_to={}&code_challenge={}&code_challenge_method=s256",
                                             q["provider"], form_encode(redirect), form_encode(q["code_challenge"]));
    // Rebuilding the target from the decoded values checks order and escaping too. A mismatch is
    // only recorded; the redirect is still sent.
    if (q.size() != 4 || r.target != expected) problems_.push_back("authorize: target " + r.target);
    return nbtest::ScriptedReply::json(302, "", {{"Location", location}});
}

}  // namespace account::testing
