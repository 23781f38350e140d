#pragma once
// The coding CLIs whose hook is installed but still waits for the user to trust it once (Codex
// CLI asks this of a new hook), kept in hook-trust.json in the data directory: a restart, or a
// hook that `bees wire` installed, still knows to ask. A JSON array of CLI ids.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace hive {

using CliIds = std::set<std::string, std::less<>>;

std::filesystem::path hook_trust_path();

// A newly installed hook of this CLI does nothing until the user trusts it.
bool hook_needs_trust(std::string_view cli_id);

// The ids on record; none when the file is missing or cannot be read as such an array.
CliIds read_hook_trust();
// Adds or removes one id; the file is written (through a temp sibling) only when that changes it.
base::Result<> mark_hook_trust(std::string_view cli_id, bool awaits);

}  // namespace hive
