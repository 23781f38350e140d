#pragma once
// File helpers: whole-file reads, atomic whole-file writes through a temp sibling, appends.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/error.hpp"

namespace base {

struct WriteOptions {
    // Name of the temp sibling; empty means "." + file name + "." + pid + ".tmp".
    std::string temp_name;
    // Mode of a newly created file (the umask applies).
    mode_t mode = 0644;
    // Set the mode even when it is stricter than what the umask allows (for secrets).
    bool exact_mode = false;
    // fsync the file before the rename, where losing it would lose user data.
    bool sync = false;
};

// Writes `data` to a temp sibling and renames it over `path`. The folder must exist.
Result<> write_file_atomic(const std::filesystem::path& path, std::string_view data, const WriteOptions& options = {});

// Writes `data` over the file in place (created with `mode` when missing, truncated otherwise),
// for files that other programs own: a link stays a link and an existing mode stays as it is.
Result<> write_file(const std::filesystem::path& path, std::string_view data, mode_t mode = 0644);

// The whole file; errors carry the system's message.
Result<std::string> read_file(const std::filesystem::path& path);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_file_opt(const std::filesystem::path& path);

// Appends `data` with one write(2) on an O_APPEND descriptor, so concurrent appenders never
// interleave inside a line.
Result<> append_file(const std::filesystem::path& path, std::string_view data, mode_t mode = 0644);

// Creates the folder and its missing parents.
Result<> create_dirs(const std::filesystem::path& dir);

// The path as text, for messages.
inline std::string display(const std::filesystem::path& p) { return p.string(); }

}  // namespace base
