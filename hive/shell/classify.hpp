#pragma once
// The classifier of one simple command: dispatch by program name, the argument helpers the
// handlers share, and the handlers of programs with an argument grammar of their own.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hive/shell.hpp"
#include "hive/shell/lex.hpp"

namespace hive::shell {

using Words = std::span<const std::string>;
using Names = std::span<const std::string_view>;

// Appends the items of one simple command (program first). `heredoc` is its first here-document;
// `piped` is true when it is not the first command of its pipeline.
void classify_command(SummaryState& state, Words words, const Redirect* heredoc, bool piped);
// The fallback for unknown programs: a verb made from the first word, the command text as target.
void classify_generic(SummaryState& state, Words words, const Redirect* heredoc);

// The operands of a command's arguments; views into `words`.
std::vector<std::string_view> operand_words(Words words, Names value_options);
// The values given to the named options, as "-x value" or "-x=value"; views into `words`.
std::vector<std::string_view> option_values(Words words, Names names);
std::string_view program_name(std::string_view word);
std::optional<std::string_view> build_step_kind(std::string_view word);
std::optional<std::string_view> script_step_kind(std::string_view name);

// Texts joined with single spaces.
std::string join_words(std::span<const std::string_view> words);

}  // namespace hive::shell
