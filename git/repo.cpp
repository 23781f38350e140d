#include "git/repo.hpp"

#include <system_error>

#include "git/runner.hpp"

namespace git {

std::optional<RepoPaths> repo_paths(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path where = folder;
    if (!std::filesystem::is_directory(folder, ec)) {
        if (!folder.has_parent_path() || folder.parent_path() == folder) return std::nullopt;
        where = folder.parent_path();
    }
    GitLimits limits;
    limits.deadline = std::chrono::seconds(10);
    auto out = run_git(where, {"rev-parse", "--path-format=absolute", "--show-toplevel", "--git-dir", "--git-common-dir"},
                       limits);
    if (!out) return std::nullopt;
    std::string text = git_text(std::move(*out));
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (lines.size() < 3) {
        auto nl = rest.find('\n');
        if (nl == std::string_view::npos) break;
        std::string_view line = rest.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        rest.remove_prefix(nl + 1);
    }
    if (lines.size() < 3) return std::nullopt;
    return RepoPaths{lines[0], lines[1], lines[2]};
}

}  // namespace git
