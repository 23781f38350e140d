#pragma once
// The Codex CLI adapter: hooks.json in the Codex folder, its hook payloads and session files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hive/cli/adapter.hpp"

namespace hive {

const CliAdapter& codex_adapter();

// $CODEX_HOME as it stands, else the home folder + ".codex".
std::filesystem::path codex_dir();
// The conversation's name from session_index.jsonl, found by the id at the end of the file stem.
std::optional<std::string> codex_thread_name(const std::filesystem::path& session_file);
// A tool call's path, trimmed and made absolute against the tool's working folder.
std::filesystem::path resolve_tool_path(const std::filesystem::path& base, std::string_view text);

}  // namespace hive
