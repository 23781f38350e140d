#include "account/api.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "account/build_config.hpp"
#include "base/fs.hpp"

namespace account {

std::string AccountError::text() const {
    switch (kind_) {
        case Kind::NotSignedIn: return "not signed in";
        case Kind::XAccountRequired: return "an X account is required";
        case Kind::Network: return "network: " + detail_;
        case Kind::Server: return fmt::format("server {}: {}", code_, detail_);
        case Kind::SignIn: return "sign-in: " + detail_;
    }
    return "not signed in";
}

AccountError network_error(const HttpFailure& failure) {
    if (failure.kind == HttpFailureKind::BodyTooLarge)
        return AccountError::network(
            fmt::format("bad body: Failed to read JSON: the reply is longer than {} bytes", kAccountReplyLimit));
    if (failure.in_body) {
        if (failure.timed_out) return AccountError::network("bad body: timed out waiting for the rest of the reply");
        return AccountError::network("bad body: Failed to read JSON: the reply ended early");
    }
    return AccountError::network(std::string(failure.text()));
}

base::Result<Envelope> read_envelope(std::string_view body) {
    auto fail = [](std::string what) { return base::fail("Failed to read JSON: {}", what); };
    auto json = base::parse_json(body, base::DuplicateKeys::Refuse);
    if (!json) return fail(json.error().to_string());
    if (!json->is_object()) return fail("the reply is not an object at line 1 column 1");
    Envelope env;
    auto code = json->find("code");
    if (code == json->end()) return fail("missing field `code`");
    if (code->is_number_unsigned()) {
        if (code->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return fail("`code` is out of range");
        env.code = static_cast<std::int64_t>(code->get<std::uint64_t>());
    } else if (code->is_number_integer()) {
        env.code = code->get<std::int64_t>();
    } else {
        return fail("`code` must be an integer");
    }
    if (auto m = json->find("message"); m != json->end()) {
        if (!m->is_string()) return fail("`message` must be a string");
        env.message = m->get<std::string>();
    }
    if (auto d = json->find("data"); d != json->end() && !d->is_null()) env.data = *d;
    return env;
}

std::string form_query(const Query& query) {
    std::string out;
    auto encode = [&](std::string_view s) {
        for (unsigned char c : s) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '*')
                out += static_cast<char>(c);
            else if (c == ' ')
                out += '+';
            else
                out += fmt::format("%{:02X}", c);
        }
    };
    for (const auto& [k, v] : query) {
        out += out.empty() ? '?' : '&';
        encode(k);
        out += '=';
        encode(v);
    }
    return out;
}

AccountResult<Envelope> api_exchange(const AccountEndpoints& endpoints, HttpRequest request, std::string_view access_token) {
    request.headers.insert(request.headers.begin(), {"Authorization", fmt::format("Bearer {}", access_token)});
    if (request.method == "POST") request.headers.emplace_back("Content-Type", "application/json");
    request.redirects = Redirects::SameOriginHttps;
    request.body_limit = kAccountReplyLimit;
    request.skip_body_from_status = 400;
    request.ca_file = endpoints.ca_file;
    auto reply = api_agent().send(request);
    if (!reply) return std::unexpected(network_error(reply.error()));
    if (reply->status >= 400) return std::unexpected(AccountError::network(fmt::format("HTTP {}", reply->status)));
    auto env = read_envelope(reply->body);
    if (!env) return std::unexpected(AccountError::network("bad body: " + env.error().to_string()));
    return std::move(*env);
}

AccountEndpoints default_endpoints() {
    AccountEndpoints e;
    e.auth_base_url = build::kAuthBaseUrl;
    e.auth_api_key = build::kAuthApiKey;
    e.api_base_url = build::kApiBaseUrl;
    e.web_base_url = build::kWebBaseUrl;
    e.maker_url = build::kMakerUrl;
    e.x_profile_base_url = build::kXProfileBaseUrl;
    e.credential_service = std::string(build::kAppId) + ".auth";
    e.credential_account = build::kAuthProjectRef;
#if defined(NB_TEST_ENDPOINTS)
    if (const char* path = std::getenv("BEES_TEST_ENDPOINTS"); path && *path) {
        auto text = base::read_file(path);
        auto json = text ? base::parse_json(*text, base::DuplicateKeys::Refuse) : base::Result<base::Json>();
        if (text && json && json->is_object()) {
            auto take = [&](const char* key, std::string& field) {
                if (auto v = base::get_string(*json, key)) field = *v;
            };
            take("auth_base_url", e.auth_base_url);
            take("auth_api_key", e.auth_api_key);
            take("api_base_url", e.api_base_url);
            take("web_base_url", e.web_base_url);
            take("maker_url", e.maker_url);
            take("credential_service", e.credential_service);
            take("credential_account", e.credential_account);
            take("ca_file", e.ca_file);
            if (auto port = base::get_u64(*json, "sign_in_port"); port && *port > 0 && *port < 65536)
                e.sign_in_port = static_cast<std::uint16_t>(*port);
        }
    }
#endif
    return e;
}

}  // namespace account
