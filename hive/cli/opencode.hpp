#pragma once
// The OpenCode adapter: an observing plugin in OpenCode's configuration folder, its hook payloads
// and the per-session logs it keeps in the hive.
#include <filesystem>
#include <string>
#include <string_view>

#include "hive/cli/adapter.hpp"

namespace hive {

const CliAdapter& opencode_adapter();

// $XDG_CONFIG_HOME/opencode when that is set and not empty, else ~/.config/opencode.
std::filesystem::path opencode_dir();
// opencode_dir() + "plugins/bees-hive.js".
std::filesystem::path opencode_plugin_path();
// The plugin's source with the given hook command line in it.
std::string opencode_plugin_source(std::string_view hook_command);

}  // namespace hive
