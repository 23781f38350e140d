#pragma once
// The Cursor CLI adapter: the after-call hooks in ~/.cursor/hooks.json, its hook payloads,
// transcripts and chat metadata.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "hive/cli/adapter.hpp"

namespace hive {

const CliAdapter& cursor_adapter();

// The home folder + ".cursor/hooks.json".
std::filesystem::path cursor_hooks_path();
// The Unix time of the "<timestamp>…</timestamp>" stamp in a Cursor prompt, when it reads.
std::optional<std::int64_t> cursor_prompt_time(std::string_view text);

}  // namespace hive
