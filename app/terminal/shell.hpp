#pragma once
// What a terminal runs: the shell chosen from the settings or the user's account, the
// environment it gets (its hive, the program's name, the data directory's `bin` first on PATH)
// and the pseudo-terminal options around them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/pty.hpp"

namespace terminal {

struct ShellCommand {
    std::string program;
    std::vector<std::string> args;
    friend bool operator==(const ShellCommand&, const ShellCommand&) = default;
};

// POSIX shell quoting without expansion: blanks split words, single quotes keep everything,
// double quotes keep everything but a backslash before $ ` " \ or a line feed, a backslash
// outside quotes keeps the next character. An open quote or a trailing backslash is an error.
base::Result<std::vector<std::string>> split_shell_words(std::string_view text);

// The configured program: a text that names an executable file as a whole (absolute, or found
// on `path`) runs with no argument; anything else is split into words, the first the program.
// Without a setting (or a blank one): $SHELL when absolute and executable, else the account's
// shell, else /bin/sh, with no argument.
base::Result<ShellCommand> choose_shell(const std::optional<std::string>& setting, std::string_view path);

// PATH for the shell: `bin`, ":", then the inherited value unchanged. An unset or empty value
// would add the current folder, so the system's default search path stands in for it; a `bin`
// holding ":" cannot be one entry, so the inherited value stays as it is.
std::string shell_path_value(const std::filesystem::path& bin, std::optional<std::string_view> inherited);

// The shell's environment: `inherited` with BEES_HIVE, TERM_PROGRAM, COLORTERM and PATH set.
std::vector<std::string> child_environment(const std::filesystem::path& hive, const std::filesystem::path& bin,
                                           std::vector<std::string> inherited);

struct ShellOptions {
    std::filesystem::path folder;  // the project folder: the shell's working directory
    std::filesystem::path hive;
    std::optional<std::string> setting;  // terminal.shell.program
};

// The pty options for one terminal at 80 x 24 cells of 10 x 20 px.
base::Result<platform::PtyOptions> shell_pty_options(const ShellOptions& options);

}  // namespace terminal
