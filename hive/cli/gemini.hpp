#pragma once
// The Gemini CLI adapter: the BeforeTool hook in Gemini's settings.json, its hook payloads and
// session files.
#include <filesystem>

#include "hive/cli/adapter.hpp"

namespace hive {

const CliAdapter& gemini_adapter();

// ($GEMINI_CLI_HOME, else the home folder) + ".gemini".
std::filesystem::path gemini_dir();
// Folds a session record (startTime, lastUpdated, summary, messages) into the session.
void ingest_gemini_session(const base::Json& record, Session& session);
// Turns the tool calls of a "gemini" message into events of a subagent session.
void ingest_gemini_tool_calls(const base::Json& message, Session& session);

}  // namespace hive
