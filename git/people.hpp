#pragma once
// Who works on the repository: one person per contributor of HEAD's history, matched by
// lower-cased e-mail and name, with their commit count, most used address, newest commit and,
// where a no-reply address reveals it, their GitHub login. One streamed pass over git's log.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git {

// The code host's no-reply e-mail domain; an address "<id>+<login>@" it reveals the login.
inline constexpr std::string_view kNoReplyDomain = "users.noreply.github.com";

struct Person {
    std::string name;   // as first seen, trimmed
    std::string email;  // the most used e-mail key
    std::optional<std::string> github_login;
    std::uint32_t commits = 0;
    std::int64_t newest_time = 0;
    std::string newest_hash;

    friend bool operator==(const Person&, const Person&) = default;
};

struct People {
    std::vector<Person> people;  // most commits first, then the newest, then first seen
    std::uint64_t total_commits = 0;

    friend bool operator==(const People&, const People&) = default;
};

// Trimmed of Unicode white space and lower-cased with the full mapping (U+0130, final sigma).
std::string identity_key(std::string_view text);

// The pass over log lines "name\x1femail\x1ftime\x1fhash"; holds only its tables.
class PeopleTally {
public:
    PeopleTally();
    ~PeopleTally();
    PeopleTally(PeopleTally&&) noexcept;
    PeopleTally& operator=(PeopleTally&&) noexcept;

    void line(std::string_view line);
    People finish();

private:
    struct Tables;
    std::unique_ptr<Tables> t_;
};

// Never fails: a failed run (no repository, no commit yet) gives no people and 0 commits.
People read_people(const std::filesystem::path& folder);

}  // namespace git
