#pragma once
// The auth service's token endpoint: `request_token` posts a grant ("pkce" or "refresh_token")
// and decodes the reply into a `Grant` with its `User` and `Identity` records. No state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/api.hpp"
#include "base/json.hpp"

namespace account {

struct Identity {
    std::string provider;
    base::Json identity_data;  // null when absent
    std::optional<std::string> last_sign_in_at;
};

struct User {
    std::string id;
    std::optional<std::string> email;
    std::vector<Identity> identities;
    base::Json user_metadata;  // null when absent
};

struct Grant {
    std::string access_token;
    std::string refresh_token;
    std::uint64_t expires_in = 0;
    User user;
};

// Strict reading of a token reply body: exactly one JSON object, listed keys once each and of
// their type. The error says what was wrong (for tests and fuzzing; callers drop it).
base::Result<Grant> decode_grant(std::string_view body);

// POST {auth_base_url}/auth/v1/token?grant_type={grant_type} with `apikey` then `Content-Type`,
// the body as compact JSON in its key order. 400 and 401 give NotSignedIn.
AccountResult<Grant> request_token(const AccountEndpoints& endpoints, std::string_view grant_type, base::Json body);

}  // namespace account
