#pragma once
// What one commit is and changed: its header fields, whole message and changed files with their
// line counts against the first parent (a root commit against nothing).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "git/repo.hpp"
#include "git/status.hpp"

namespace git {

struct CommitDetail {
    std::string hash;
    std::string author_name;
    std::string author_email;
    std::int64_t time = 0;  // author time, Unix seconds
    std::string date;       // git's ISO-like author date
    std::vector<std::string> parents;
    std::string body;  // the raw message, trailing white space removed
    std::vector<NumstatRecord> files;

    friend bool operator==(const CommitDetail&, const CommitDetail&) = default;
};

// The fields of the one-commit log below (files left empty).
CommitDetail parse_commit_header(std::string_view text);

base::Result<CommitDetail> read_commit_detail(const RepoPaths& repo, const std::string& revision);

}  // namespace git
