#include "account/auth.hpp"

#include <fmt/format.h>

namespace account {
namespace {

base::Result<std::string> text_field(const base::Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) return base::fail("missing `{}`", key);
    if (!it->is_string()) return base::fail("`{}` must be a string", key);
    return it->get<std::string>();
}

base::Result<std::optional<std::string>> optional_text(const base::Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return base::fail("`{}` must be a string or null", key);
    return std::optional<std::string>(it->get<std::string>());
}

base::Json any_field(const base::Json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? base::Json() : *it;
}

base::Result<Identity> decode_identity(const base::Json& j) {
    if (!j.is_object()) return base::fail("an identity must be an object");
    Identity id;
    id.provider = NB_TRY(text_field(j, "provider"));
    id.identity_data = any_field(j, "identity_data");
    id.last_sign_in_at = NB_TRY(optional_text(j, "last_sign_in_at"));
    return id;
}

base::Result<User> decode_user(const base::Json& j) {
    if (!j.is_object()) return base::fail("`user` must be an object");
    User u;
    u.id = NB_TRY(text_field(j, "id"));
    u.email = NB_TRY(optional_text(j, "email"));
    if (auto it = j.find("identities"); it != j.end()) {
        if (!it->is_array()) return base::fail("`identities` must be an array");
        for (const auto& item : *it) u.identities.push_back(NB_TRY(decode_identity(item)));
    }
    u.user_metadata = any_field(j, "user_metadata");
    return u;
}

}  // namespace

base::Result<Grant> decode_grant(std::string_view body) {
    auto json = NB_TRY(base::parse_json(body, base::DuplicateKeys::Refuse));
    if (!json.is_object()) return base::fail("the reply is not an object");
    Grant g;
    g.access_token = NB_TRY(text_field(json, "access_token"));
    g.refresh_token = NB_TRY(text_field(json, "refresh_token"));
    auto exp = json.find("expires_in");
    if (exp == json.end()) return base::fail("missing `expires_in`");
    // nlohmann reads a fraction or an exponent as a float and a minus sign as signed.
    if (exp->is_number_unsigned()) {
        g.expires_in = exp->get<std::uint64_t>();
    } else if (exp->is_number_integer() && exp->get<std::int64_t>() >= 0) {
        g.expires_in = static_cast<std::uint64_t>(exp->get<std::int64_t>());
    } else {
        return base::fail("`expires_in` must be a whole number of seconds");
    }
    auto user = json.find("user");
    if (user == json.end()) return base::fail("missing `user`");
    g.user = NB_TRY(decode_user(*user));
    return g;
}

AccountResult<Grant> request_token(const AccountEndpoints& endpoints, std::string_view grant_type, base::Json body) {
    auto request = HttpRequest::post(fmt::format("{}/auth/v1/token?grant_type={}", endpoints.auth_base_url, grant_type),
                                     base::to_json(body));
    request.headers = {{"apikey", endpoints.auth_api_key}, {"Content-Type", "application/json"}};
    // The body holds a refresh token or a code: never re-sent to another origin.
    request.redirects = Redirects::SameOriginHttps;
    request.body_limit = kAccountReplyLimit;
    request.skip_body_from_status = 400;
    request.ca_file = endpoints.ca_file;
    auto reply = api_agent().send(request);
    if (!reply) {
        if (reply.error().in_body || reply.error().kind == HttpFailureKind::BodyTooLarge)
            return std::unexpected(AccountError::network("bad token response"));
        return std::unexpected(AccountError::network(std::string(reply.error().text())));
    }
    if (reply->status == 400 || reply->status == 401) return std::unexpected(AccountError::not_signed_in());
    if (reply->status >= 400) return std::unexpected(AccountError::network(fmt::format("HTTP {}", reply->status)));
    auto grant = decode_grant(reply->body);
    if (!grant) return std::unexpected(AccountError::network("bad token response"));
    return std::move(*grant);
}

}  // namespace account
