#pragma once
// Where a person's face comes from, best first: the GitHub login of a no-reply address, the
// avatar the GitHub CLI finds for the person's newest commit, or Gravatar by the e-mail's hash.
// The CLI lookup runs once per people list, in the background, one CLI run per person for the
// first twelve people, each on its own worker thread with a time limit.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "git/people.hpp"
#include "git/repo.hpp"

namespace git_ui {

inline constexpr std::size_t kMaxLookups = 12;

// The three image hosts, https base URLs; the settings "github_web_url", "github_avatar_url" and
// "gravatar_url" replace them.
struct AvatarHosts {
    std::string github_web = "https://github.com/";
    std::string github_avatars = "https://avatars.githubusercontent.com/";
    std::string gravatar = "https://www.gravatar.com";
};

// What the lookup runs: the first of the CLI's places that exists, with one run's time limit.
struct AvatarSources {
    AvatarHosts hosts;
    std::vector<std::filesystem::path> cli_paths = {"/usr/bin/gh", "/usr/local/bin/gh"};
    std::chrono::milliseconds cli_limit{10'000};
};
// The hosts from the program's settings file; an entry that is not an https URL keeps its default.
AvatarSources default_avatar_sources();

// Letters, digits and "-" as they are, every other byte as %XX: one URL path segment.
std::string percent_encode_segment(std::string_view text);

// The login's picture, else the URL the CLI found for the e-mail, else Gravatar's.
std::string avatar_url(const AvatarHosts& hosts, const std::map<std::string, std::string>& found, const git::Person& person);

// "owner/repository" of a GitHub remote URL (SSH or https form) on the web host; none for any
// other host, a third part, a blank, or a part of "." or "..".
std::optional<std::string> github_repo_slug(std::string_view url, std::string_view web_base);

struct AvatarCandidate {
    std::string email, hash;
};
using AvatarFound = std::vector<std::pair<std::string, std::string>>;  // (e-mail, URL)

// One CLI run for a commit's author; none unless it ends in time with status 0 and prints one
// URL under the avatar host.
std::optional<std::pair<std::string, std::string>> github_avatar_url(const std::filesystem::path& cli, std::string_view slug,
                                                                     std::string_view hash, std::string_view email,
                                                                     const AvatarSources& sources);
// On the background executor: the origin's slug, then every candidate's run at once.
AvatarFound find_github_avatars(const git::RepoPaths& repo, const std::vector<AvatarCandidate>& candidates,
                                const std::filesystem::path& cli, const AvatarSources& sources);
// The people the lookup asks for: of the first twelve, those without a login, a found URL or a hash.
std::vector<AvatarCandidate> avatar_candidates(const git::People& people, const std::map<std::string, std::string>& found);

}  // namespace git_ui
