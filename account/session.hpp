#pragma once
// The signed-in state of one window: the public `Profile` (memory and `profile.json`), the
// refresh token (memory and the desktop's credential store) and a short-lived access token
// (memory only), refreshed at most once at a time. Lock order: the token lock before the profile
// lock; nothing slow happens under the profile lock. The library never logs: a credential-store
// failure is kept for the caller in `credential_problem()`.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/api.hpp"
#include "account/auth.hpp"
#include "base/clock.hpp"
#include "platform/credentials.hpp"

namespace account {

struct Profile {
    std::string user_id;
    std::string name;
    std::optional<std::string> handle;
    std::optional<std::string> avatar_url;
    friend bool operator==(const Profile&, const Profile&) = default;
};

// The profile a token reply's user gives (handle from the first "x" identity, name, avatar).
Profile profile_from_user(const User& user);
// The exact bytes of `profile.json`.
std::string profile_json(const Profile& profile);
// A `profile.json` text read back; none when it is not a valid profile.
std::optional<Profile> read_profile_json(std::string_view text);

class AccountSession {
public:
    AccountSession(std::filesystem::path folder, AccountEndpoints endpoints,
                   std::shared_ptr<platform::CredentialStore> store, const base::Clock& clock = base::system_clock());

    const std::filesystem::path& folder() const { return folder_; }
    const AccountEndpoints& endpoints() const { return endpoints_; }

    // Restores the profile from `profile.json` and the refresh token from the store.
    std::optional<Profile> load_session();
    // Keeps a successful token reply (the sign-in's final step); takes the token lock.
    Profile store_grant(Grant grant);
    // The cached access token while more than 60 s of it are left, else a refresh.
    AccountResult<std::string> access_token();
    void drop_access_token();
    // Profile gone from memory, the store and the folder; the token state is left to the caller.
    void forget_session();
    std::optional<Profile> current_profile() const;
    void sign_out();
    // The store's message of the last failed set, or of a failed get other than "not found".
    std::optional<std::string> credential_problem() const;

private:
    struct TokenState {
        std::string refresh_token;
        std::optional<std::string> cached_access_token;
        std::uint64_t expires_at_ms = 0;
    };
    Profile store_session(Grant grant, std::optional<TokenState>& slot);
    void note_problem(std::string message);

    std::filesystem::path folder_;
    AccountEndpoints endpoints_;
    std::shared_ptr<platform::CredentialStore> store_;
    const base::Clock& clock_;

    std::mutex token_mutex_;
    std::optional<TokenState> token_state_;
    mutable std::mutex profile_mutex_;
    std::optional<Profile> user_profile_;
    mutable std::mutex problem_mutex_;
    std::optional<std::string> problem_;
};

}  // namespace account
