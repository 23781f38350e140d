/*
 * Turns token replies into a signed-in session, restores that session at start-up and hands out
 * access tokens. A new grant enters through store_grant or through a refresh inside access_token;
 * both hold the token lock and pass the grant to store_session, which derives the profile and
 * writes the credential store, memory and the file. load_session goes the other way and brings
 * back no access token, so the first access_token call after it has to refresh.
 */
#include "account/session.hpp"

#include <algorithm>

#include "base/fs.hpp"

namespace account {
namespace {

// Used twice: as the floor for a granted lifetime and as the margin access_token demands. A grant
// of 30 s is stored as 60 s, which is not more than the margin, so the next call refreshes again.
constexpr std::uint64_t kMinLifeS = 60;
// An expiry further out than this is cut to it, so the monotonic sum cannot overflow.
constexpr std::uint64_t kMaxLifeS = 10ull * 365 * 24 * 3600;

// The code point starting at s[i] and its length; invalid bytes count as one non-space unit.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // This check must precede the loop below, which reads n - 1 bytes past i. The length of 1
    // keeps the callers' loops moving.
    if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
    if (n == 1) return {c, 1};
    // The shift leaves the payload bits of the lead byte: 0x1F for n = 2, 0x0F for 3, 0x07 for 4.
    // For E3 80 80 this gives 3, and the loop makes it 0xC0, then 0x3000.
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {cp, n};
}

bool white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        auto [cp, n] = decode_at(s, begin);
        if (!white_space(cp)) break;
        begin += n;
    }
    // From the end: find the last non-space code point by walking forward.
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        auto [cp, n] = decode_at(s, i);
        i += n;
        // For " a b ", begin is 1 and end goes to 2, then to 4, giving "a b". Text of nothing but
        // spaces leaves end equal to begin, so the result is empty.
        if (!white_space(cp)) end = i;
    }
    return std::string(s.substr(begin, end - begin));
}

// Keys are tried in order, and a value that is not a string or is blank falls through to the next
// key. A returned text is therefore trimmed and not empty.
std::optional<std::string> first_text(const base::Json& value, std::initializer_list<const char*> keys) {
    if (!value.is_object()) return std::nullopt;
    for (const char* k : keys) {
        auto it = value.find(k);
        if (it == value.end() || !it->is_string()) continue;
        std::string t = trim(it->get_ref<const std::string&>());
        if (!t.empty()) return t;
    }
    return std::nullopt;
}

// Null for an empty list; otherwise a pointer into ids, valid only while that vector is unchanged.
// Times of none, 5, 5, none pick the third entry.
const Identity* most_recent(const std::vector<Identity>& ids) {
    const Identity* best = nullptr;
    for (const auto& id : ids) {
        if (!best) {
            best = &id;
            continue;
        }
        // Later ones win ties; a missing time is older than any time.
        if (!id.last_sign_in_at) {
            if (!best->last_sign_in_at) best = &id;
            continue;
        }
        if (!best->last_sign_in_at || *id.last_sign_in_at >= *best->last_sign_in_at) best = &id;
    }
    return best;
}

}  // namespace

Profile profile_from_user(const User& user) {
    Profile p;
    p.user_id = user.id;
    for (const auto& id : user.identities) {
        if (id.provider != "x") continue;
        if (auto h = first_text(id.identity_data, {"user_name", "preferred_username"})) {
            std::size_t at = h->find_first_not_of('@');
            if (at != std::string::npos) p.handle = h->substr(at);
        }
        // Ends the search at the first "x" identity even if it gave no handle. Leading '@' signs
        // are dropped, and a name made only of them leaves the handle unset.
        break;
    }
    const Identity* recent = most_recent(user.identities);
    // Declared here because data may refer to it until the end of the function; first_text finds
    // nothing in a null value.
    const base::Json null_json;
    const base::Json& data = recent ? recent->identity_data : null_json;

    std::optional<std::string> email = first_text(data, {"email"});
    if (!email) email = first_text(user.user_metadata, {"email"});
    if (!email) email = user.email;
    std::optional<std::string> local;
    if (email) {
        // Without an '@', find returns npos and substr keeps the whole text.
        std::string l = trim(std::string_view(*email).substr(0, email->find('@')));
        if (!l.empty()) local = l;
    }

    auto name_keys = {"name", "full_name", "user_name", "preferred_username"};
    std::optional<std::string> name = first_text(data, name_keys);
    if (!name) name = first_text(user.user_metadata, name_keys);
    // Needs the handle, so the identity loop has to run first. Each fallback is non-empty when
    // set, so the name is never empty.
    if (!name) name = p.handle;
    if (!name) name = local;
    p.name = name.value_or("Signed in");

    p.avatar_url = first_text(data, {"avatar_url", "picture"});
    if (!p.avatar_url) p.avatar_url = first_text(user.user_metadata, {"avatar_url", "picture"});
    return p;
}

std::string profile_json(const Profile& p) {
    auto opt = [](const std::optional<std::string>& v) { return v ? base::to_json(base::Json(*v)) : std::string("null"); };
    return "{\n  \"user_id\": " + base::to_json(base::Json(p.user_id)) + ",\n  \"name\": " +
           base::to_json(base::Json(p.name)) + ",\n  \"handle\": " + opt(p.handle) + ",\n  \"avatar_url\": " +
           opt(p.avatar_url) + "\n}";
}

std::optional<Profile> read_profile_json(std::string_view text) {
    auto json = base::parse_json(text, base::DuplicateKeys::Refuse);
    if (!json || !json->is_object()) return std::nullopt;
    auto required = [&](const char* key) -> std::optional<std::string> {
        auto it = json->find(key);
        if (it == json->end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    // nullopt: invalid; a held nullopt: absent.
    auto optional = [&](const char* key) -> std::optional<std::optional<std::string>> {
        auto it = json->find(key);
        // An explicit empty optional, held by the outer one. Returning std::nullopt here would
        // mark the whole profile invalid just because a member is absent or null.
        if (it == json->end() || it->is_null()) return std::optional<std::string>();
        if (!it->is_string()) return std::nullopt;
        return std::optional<std::string>(it->get<std::string>());
    };
    auto id = required("user_id");
    auto name = required("name");
    auto handle = optional("handle");
    auto avatar = optional("avatar_url");
    if (!id || !name || !handle || !avatar) return std::nullopt;
    return Profile{*id, *name, *handle, *avatar};
}

AccountSession::AccountSession(std::filesystem::path folder, AccountEndpoints endpoints,
                               std::shared_ptr<platform::CredentialStore> store, const base::Clock& clock)
    : folder_(std::move(folder)), endpoints_(std::move(endpoints)), store_(std::move(store)), clock_(clock) {}

// Has its own mutex, so it can be called with the token lock held, as store_session does. A new
// message replaces the old one.
void AccountSession::note_problem(std::string message) {
    std::lock_guard g(problem_mutex_);
    problem_ = std::move(message);
}

std::optional<std::string> AccountSession::credential_problem() const {
    std::lock_guard g(problem_mutex_);
    return problem_;
}

std::optional<Profile> AccountSession::load_session() {
    auto text = base::read_regular_file(folder_ / "profile.json", kAccountReplyLimit);
    if (!text) return std::nullopt;
    auto profile = read_profile_json(*text);
    if (!profile) return std::nullopt;
    if (!store_) return std::nullopt;
    auto secret = store_->get(endpoints_.credential_service, endpoints_.credential_account);
    if (!secret) {
        // A missing entry just means nobody is signed in, so it is not reported as a problem.
        if (secret.error().kind != platform::CredentialError::Kind::NotFound) note_problem(secret.error().message);
        return std::nullopt;
    }
    if (secret->empty()) return std::nullopt;
    {
        std::lock_guard g(token_mutex_);
        // Set only after both the file and the secret were read, so a failed load leaves the state
        // in memory as it was.
        token_state_ = TokenState{std::move(*secret), std::nullopt, 0};
    }
    {
        std::lock_guard g(profile_mutex_);
        user_profile_ = *profile;
    }
    return profile;
}

// The caller must hold the token lock. It is not taken here because access_token already holds it
// and the mutex is not recursive. A failed store or file write does not fail the sign-in: the
// session still works from memory.
Profile AccountSession::store_session(Grant grant, std::optional<TokenState>& slot) {
    Profile profile = profile_from_user(grant.user);
    if (store_) {
        auto set = store_->set(endpoints_.credential_service, endpoints_.credential_account, grant.refresh_token);
        if (!set) note_problem(set.error().message);
    }
    std::uint64_t life = std::clamp(grant.expires_in, kMinLifeS, kMaxLifeS);
    // Moves the tokens out of the grant, so the store call above must come first. A lifetime of
    // 3600 s adds 3,600,000 ms to the steady clock.
    slot = TokenState{std::move(grant.refresh_token), std::move(grant.access_token), clock_.steady_ms() + life * 1000};
    // The folder and the file hold a user's identity: private to the user. Written through a
    // temp sibling, so a crash mid-write never leaves a torn file that signs the user out.
    if (base::create_dirs(folder_, 0700)) {
        (void)base::write_file_atomic(folder_ / "profile.json", profile_json(profile),
                                      {.temp_name = "", .mode = 0600, .exact_mode = true, .sync = false});
    }
    {
        std::lock_guard g(profile_mutex_);
        user_profile_ = profile;
    }
    return profile;
}

Profile AccountSession::store_grant(Grant grant) {
    std::lock_guard g(token_mutex_);
    return store_session(std::move(grant), token_state_);
}

AccountResult<std::string> AccountSession::access_token() {
    // Held across the request, so callers arriving meanwhile wait and then find the fresh token in
    // the cache.
    std::lock_guard g(token_mutex_);
    if (!token_state_) return std::unexpected(AccountError::not_signed_in());
    if (token_state_->cached_access_token && token_state_->expires_at_ms > clock_.steady_ms() + kMinLifeS * 1000)
        return *token_state_->cached_access_token;
    base::Json body = base::Json::object();
    body["refresh_token"] = token_state_->refresh_token;
    auto grant = request_token(endpoints_, "refresh_token", std::move(body));
    if (!grant) {
        // Only a refusal of the refresh token ends the session. Other errors keep it, so a later
        // call can try again.
        if (grant.error().kind() == AccountError::Kind::NotSignedIn) {
            token_state_.reset();
            forget_session();
        }
        return std::unexpected(grant.error());
    }
    store_session(std::move(*grant), token_state_);
    return token_state_->cached_access_token.value_or(std::string());
}

void AccountSession::drop_access_token() {
    std::lock_guard g(token_mutex_);
    if (token_state_) {
        // The refresh token stays, so the next access_token call fetches a new access token
        // without a sign-in.
        token_state_->cached_access_token.reset();
        token_state_->expires_at_ms = 0;
    }
}

// Does not touch the token lock, which lets access_token call it while holding that lock.
void AccountSession::forget_session() {
    {
        std::lock_guard g(profile_mutex_);
        user_profile_.reset();
    }
    if (store_) (void)store_->remove(endpoints_.credential_service, endpoints_.credential_account);
    std::error_code ec;
    // The error_code overload does not throw when the removal fails, and a file that is already
    // gone is no error.
    std::filesystem::remove(folder_ / "profile.json", ec);
}

std::optional<Profile> AccountSession::current_profile() const {
    std::lock_guard g(profile_mutex_);
    return user_profile_;
}

void AccountSession::sign_out() {
    {
        // Waits for a refresh in progress, then drops the tokens it stored. The lock is released
        // before the slower removal from the store and the folder.
        std::lock_guard g(token_mutex_);
        token_state_.reset();
    }
    forget_session();
}

}  // namespace account
