#pragma once
// Claude Code: its configuration folder and its adapter.
#include <filesystem>

#include "hive/cli/adapter.hpp"

namespace hive {

// $CLAUDE_CONFIG_DIR as it stands when it is set and not empty, else the home folder + ".claude".
std::filesystem::path claude_dir();

const CliAdapter& claude_adapter();

}  // namespace hive
