#pragma once
// What every account call shares: the endpoints it talks to (`AccountEndpoints`, built from the
// build-time values by `default_endpoints`), `AccountError` with its fixed English texts, and the
// hosted API's reply envelope read by `api_get` and `api_post`.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/api_agent.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace account {

struct AccountEndpoints {
    std::string auth_base_url;  // https origin, no trailing slash
    std::string auth_api_key;
    std::string api_base_url;   // origin + "/api/v1"
    std::string web_base_url;        // the product's site: invites, terms, privacy
    std::string maker_url;           // the maker's web page
    std::string x_profile_base_url;  // a handle is appended as one path segment
    std::string credential_service;  // app id + ".auth"
    std::string credential_account;  // the auth service's project reference
    std::string ca_file;             // trusted instead of the system store when set
    std::uint16_t sign_in_port = 47823;
};

// The build's endpoints. Only a build configured with NB_TEST_ENDPOINTS also reads the JSON file
// named by BEES_TEST_ENDPOINTS (same field names); other builds hold no such code.
AccountEndpoints default_endpoints();

class AccountError {
public:
    enum class Kind { NotSignedIn, XAccountRequired, Network, Server, SignIn };

    static AccountError not_signed_in() { return AccountError(Kind::NotSignedIn); }
    static AccountError x_account_required() { return AccountError(Kind::XAccountRequired); }
    static AccountError network(std::string text) { return AccountError(Kind::Network, std::move(text)); }
    static AccountError server(std::int64_t code, std::string message) {
        AccountError e(Kind::Server, std::move(message));
        e.code_ = code;
        return e;
    }
    static AccountError sign_in(std::string text) { return AccountError(Kind::SignIn, std::move(text)); }

    Kind kind() const { return kind_; }
    // The payload text of Network and SignIn, the message of Server.
    const std::string& detail() const { return detail_; }
    std::int64_t code() const { return code_; }
    // "not signed in", "network: Dns Failed", "server 500: ", ...
    std::string text() const;

    friend bool operator==(const AccountError&, const AccountError&) = default;

private:
    explicit AccountError(Kind k, std::string d = {}) : kind_(k), detail_(std::move(d)) {}
    Kind kind_;
    std::string detail_;
    std::int64_t code_ = 0;
};

template <class T>
using AccountResult = std::expected<T, AccountError>;

// Account replies are read up to this size; a longer one is unreadable.
inline constexpr std::size_t kAccountReplyLimit = std::size_t{16} << 20;

// The Network text of a failed request: the transport text, or "bad body: …" when the reply's
// body was cut or too long.
AccountError network_error(const HttpFailure& failure);

// Reads a reply body as the envelope: exactly one JSON object, `code` a 64-bit integer, `message`
// a string when present, `data` kept when present and not null; repeated keys anywhere are
// refused. Fails with the reader's text ("Failed to read JSON: …").
struct Envelope {
    std::int64_t code = 0;
    std::string message;
    std::optional<base::Json> data;
};
base::Result<Envelope> read_envelope(std::string_view body);

using Query = std::vector<std::pair<std::string, std::string>>;
// "?k=v&k2=v2", form-encoded; empty for no pairs.
std::string form_query(const Query& query);

// The reply of a hosted API call before its data is typed: the envelope, or the error.
AccountResult<Envelope> api_exchange(const AccountEndpoints& endpoints, HttpRequest request, std::string_view access_token);

// Maps an envelope whose data has been decoded (or was absent) to the call's result.
template <class T>
AccountResult<T> envelope_result(const Envelope& env, std::function<base::Result<T>(const base::Json&)> decode) {
    std::optional<T> data;
    if (env.data) {
        auto d = decode(*env.data);
        if (!d) return std::unexpected(AccountError::network("bad body: Failed to read JSON: " + d.error().to_string()));
        data = std::move(*d);
    }
    if (env.code == 10004) return std::unexpected(AccountError::x_account_required());
    if (env.code == 10003) return std::unexpected(AccountError::not_signed_in());
    if (env.code == 200) {
        if (!data) return std::unexpected(AccountError::server(200, "missing data"));
        return std::move(*data);
    }
    return std::unexpected(AccountError::server(env.code, env.message));
}

// GET url + form_query(query) with "Authorization: Bearer <token>"; the reply's data decoded by
// `decode`.
template <class T>
AccountResult<T> api_get(const AccountEndpoints& endpoints, const std::string& url, const Query& query,
                         std::string_view access_token, std::function<base::Result<T>(const base::Json&)> decode) {
    auto env = api_exchange(endpoints, HttpRequest::get(url + form_query(query)), access_token);
    if (!env) return std::unexpected(env.error());
    return envelope_result<T>(*env, std::move(decode));
}

// POST the body as compact JSON with the bearer token, then "Content-Type: application/json".
template <class T>
AccountResult<T> api_post(const AccountEndpoints& endpoints, const std::string& url, const base::Json& body,
                          std::string_view access_token, std::function<base::Result<T>(const base::Json&)> decode) {
    auto env = api_exchange(endpoints, HttpRequest::post(url, base::to_json(body)), access_token);
    if (!env) return std::unexpected(env.error());
    return envelope_result<T>(*env, std::move(decode));
}

}  // namespace account
