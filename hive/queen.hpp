#pragma once
// The "bees" skill that teaches Claude Code's main agent the swarm method.
#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace hive {

// The fixed skill text (Markdown with front matter, ending in a line feed).
std::string_view skill_text();

// claude_dir()/skills/bees/SKILL.md
std::filesystem::path skill_path();

// Writes the skill unless the installed file already equals it byte for byte; the skill path.
base::Result<std::filesystem::path> install_skill();

// The skill, then Claude Code's hook naming bin_dir()/bees (the adapter's own install: a backup
// beside an existing settings file, nothing written when the hook is there). The first error
// wins; a failing skill leaves the Claude Code settings untouched.
base::Result<> install_claude_integration();

}  // namespace hive
