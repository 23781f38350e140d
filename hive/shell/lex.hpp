#pragma once
// The shell command lexer: splits a command line into pipelines of simple commands, strips
// prefixes and wrappers, follows "-c" scripts and "cd", and classifies each simple command.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "hive/shell.hpp"

namespace hive::shell {

enum class RedirectKind : std::uint8_t { Write, Append, Input, HereDoc, Duplicate };

struct Redirect {
    std::string target;
    // Only a here-document gets one, once its lines have been read.
    std::optional<std::string> body;
    RedirectKind kind = RedirectKind::Write;
};

// "-c" scripts are followed while the command holding them lies at this depth or less.
inline constexpr unsigned kMaxScriptDepth = 3;

// Appends the items of `line` to the state; may change its cwd. Accepts any input.
void lex_command(SummaryState& state, std::string_view line, unsigned depth);

}  // namespace hive::shell
