/*
 * Reads Gemini's hook payloads and session records into Trace and Session data, and describes the
 * settings.json entry that runs the hook. A session line may be a message, a "$set" update or a
 * whole record, so ingest_gemini_line and ingest_gemini_session call each other until single
 * messages are reached. The same message can arrive more than once, and marks kept in the Session
 * stop it from being counted twice. For subagent sessions, the recorded tool calls are put into
 * the shape of a hook payload and go through the same parser as live calls.
 */
#include "hive/cli/gemini.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/session.hpp"
#include "platform/system.hpp"

namespace hive {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxCommand = 8192;

// Gemini's tool name on the left, the common name on the right. Both grep_search and
// search_file_content are recorded as Grep.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kToolNames{{
    {"glob", "Glob"},
    {"replace", "Edit"},
    {"read_file", "Read"},
    {"web_fetch", "WebFetch"},
    {"write_file", "Write"},
    {"grep_search", "Grep"},
    {"search_file_content", "Grep"},
    {"write_todos", "TodoWrite"},
    {"invoke_agent", "Task"},
    {"list_directory", "LS"},
    {"run_shell_command", "Bash"},
    {"google_web_search", "WebSearch"},
}};

std::string map_tool(const std::string& name) { return map_tool_name(kToolNames, name); }



// A missing or unreadable time is passed over and leaves the session's times as they were.
void note_text_time(Session& s, const base::Json& obj, std::string_view key) {
    if (auto text = base::get_string(obj, key))
        if (auto secs = parse_time_secs(*text)) note_time(s, *secs);
}

// Token counts that are absent add nothing to the totals.
std::uint64_t u64_or_zero(const base::Json& obj, std::string_view key) { return base::get_u64(obj, key).value_or(0); }

// Serves live hooks and, through ingest_gemini_tool_calls, calls found in session files. The
// latter payloads hold no cwd, so a relative file path is then joined to "." and the folder may
// stay unset.
std::optional<Trace> parse_gemini_hook(const base::Json& payload) {
    auto tool_name = base::get_string(payload, "tool_name");
    if (!tool_name) return std::nullopt;
    const base::Json& input = base::json_member(payload, "tool_input");
    Trace t;
    t.tool = map_tool(*tool_name);
    if (auto cwd = base::nonempty_string(payload, "cwd")) t.cwd = fs::path(*cwd);
    // This must come before dir_path changes t.cwd, as the file is resolved against the payload's
    // own folder. With cwd "/w", file_path "a.c" and dir_path "sub", the path is "/w/a.c" and the
    // final folder "/w/sub".
    if (auto file = base::get_string(input, "file_path")) {
        fs::path p(*file);
        t.path = p.is_absolute() ? p : t.cwd.value_or(fs::path(".")) / p;
    }
    if (auto c = base::get_string(input, "command")) t.command = std::string(base::clip_utf8(*c, kMaxCommand));
    // A relative dir_path extends the folder, while an absolute one replaces it, which is how the
    // path operator / works.
    if (auto dir = base::nonempty_string(input, "dir_path")) t.cwd = t.cwd ? *t.cwd / *dir : fs::path(*dir);
    if (auto tp = base::nonempty_string(payload, "transcript_path")) t.transcript = fs::path(*tp);
    return t;
}

// Declared early because the adapter's ingest_line calls it, while its body comes after the class.
void ingest_gemini_line(const base::Json& line, Session& s);

class GeminiAdapter final : public CliAdapter {
public:
    std::string_view id() const override { return "gemini"; }
    std::string_view name() const override { return "Gemini CLI"; }

    bool detected() const override {
        if (find_on_path("gemini")) return true;
        std::error_code ec;
        return fs::is_directory(gemini_dir(), ec);
    }

    static JsonHook hook() {
        static constexpr std::string_view kEvents[] = {"BeforeTool"};
        JsonHook h;
        h.config = gemini_dir() / "settings.json";
        h.events = kEvents;
        h.cli = "gemini";
        // Gemini shows a hook's error output to the user and may stop on its status; neither is
        // ours to give.
        h.command_tail = " 2>/dev/null || :";
        h.top_error = "Gemini settings must be a JSON object";
        // Gemini nests its hooks: each entry pairs a matcher, here "*", with a list of commands.
        // Json::array makes that list explicit even though it holds a single hook.
        h.entry = [](std::string_view, const std::string& command) {
            base::Json hook = base::Json::object();
            hook["type"] = "command";
            hook["name"] = "nuvrin-bees";
            hook["command"] = command;
            hook["timeout"] = 5000;
            base::Json entry = base::Json::object();
            entry["matcher"] = "*";
            entry["hooks"] = base::Json::array({hook});
            return entry;
        };
        return h;
    }

    bool hook_installed() const override { return json_hook_installed(hook()); }
    base::Result<bool> hook_state() const override { return json_hook_state(hook()); }

    base::Result<HookInstall> install_hook(const fs::path& bees) const override { return install_json_hook(hook(), bees); }

    std::optional<Trace> parse_hook(const base::Json& payload) const override { return parse_gemini_hook(payload); }

    void ingest_line(const base::Json& line, Session& s) const override { ingest_gemini_line(line, s); }

    // Finds the subagent files of a session by its short id, the part of the stem after the last
    // dash. A stem ending in "-1a2b3c4d" selects the sibling folders whose names start with
    // "1a2b3c4d". A stem without a dash is used whole.
    std::vector<fs::path> extra_transcripts(const fs::path& session_file) const override {
        std::vector<fs::path> out;
        const std::string stem = session_file.stem().string();
        if (base::utf8_lossy(stem) != stem) return out;
        auto dash = stem.rfind('-');
        const std::string short_id = dash == std::string::npos ? stem : stem.substr(dash + 1);
        // Without this test a short or empty id would match unrelated folders, since each name
        // starts with an empty string.
        if (short_id.size() != 8) return out;
        const fs::path folder = session_file.parent_path();
        if (folder.empty()) return out;
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return out;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::error_code sec;
            // An entry whose type cannot be read is skipped and the walk goes on.
            if (!fs::is_directory(it->path(), sec) || sec) continue;
            if (!it->path().filename().string().starts_with(short_id)) continue;
            for (auto& p : list_transcripts(it->path())) out.push_back(std::move(p));
        }
        return out;
    }
};

void ingest_gemini_line(const base::Json& line, Session& s) {
    if (line.is_object()) {
        // "$set" wraps part of a session record, so its content is folded in as a record and not
        // as a message.
        if (const base::Json* set = base::find_key(line, "$set")) {
            ingest_gemini_session(*set, s);
            return;
        }
        if (line.contains("$patch") || line.contains("$rewindTo")) return;
    }
    // An id tells a message from a session record; a line without one is handled as a record.
    auto id = base::get_string(line, "id");
    if (!id) {
        ingest_gemini_session(line, s);
        return;
    }
    note_text_time(s, line, "timestamp");
    auto type = base::get_string(line, "type");
    if (type == "user") {
        // The one-letter prefixes keep the marks for prompts, responses and tokens apart, though
        // they share one id and one set of marks.
        if (mark_seen(s, "u" + *id)) ++s.prompts;
    } else if (type == "gemini") {
        // This runs before the response is marked and on each copy of the message, so calls that
        // appear only in a later copy are still picked up. Each call has its own mark against
        // repeats.
        if (s.agent) ingest_gemini_tool_calls(line, s);
        if (mark_seen(s, "g" + *id)) ++s.responses;
        if (auto model = base::get_string(line, "model")) s.model = *model;
        const base::Json& tokens = base::json_member(line, "tokens");
        // Tokens have a mark of their own, set only when the object is present. A first copy
        // without tokens therefore does not block the count from a later one.
        if (tokens.is_object() && mark_seen(s, "t" + *id)) {
            std::uint64_t input = u64_or_zero(tokens, "input"), cached = u64_or_zero(tokens, "cached");
            std::uint64_t output = u64_or_zero(tokens, "output"), thoughts = u64_or_zero(tokens, "thoughts");
            // The cached part is taken out of the input, as it is counted separately: input 1000,
            // cached 800 and tool 50 add 250. If cached exceeds input the difference is 0, since
            // unsigned subtraction would wrap to a huge number.
            s.input_tokens += (input > cached ? input - cached : 0) + u64_or_zero(tokens, "tool");
            s.cache_read_tokens += cached;
            // Thoughts are part of the output total and are also kept alone: output 100 and
            // thoughts 40 add 140 and 40. Summing both fields would count thoughts twice.
            s.output_tokens += output + thoughts;
            s.thinking_tokens += thoughts;
        }
    }
}

}  // namespace

const CliAdapter& gemini_adapter() {
    static const GeminiAdapter instance;
    return instance;
}

fs::path gemini_dir() {
    if (const char* v = std::getenv("GEMINI_CLI_HOME")) return fs::path(v) / ".gemini";
    return platform::home_dir() / ".gemini";
}

void ingest_gemini_session(const base::Json& record, Session& s) {
    if (!record.is_object()) return;
    note_text_time(s, record, "startTime");
    note_text_time(s, record, "lastUpdated");
    // Each later summary replaces the title before it.
    if (auto summary = base::get_string(record, "summary")) s.title = *summary;
    const base::Json& messages = base::json_member(record, "messages");
    if (messages.is_array())
        for (const base::Json& m : messages) ingest_gemini_line(m, s);
}

void ingest_gemini_tool_calls(const base::Json& message, Session& s) {
    std::optional<std::uint64_t> message_at;
    if (auto ts = base::get_string(message, "timestamp")) message_at = parse_time_ms(*ts);
    const base::Json& calls = base::json_member(message, "toolCalls");
    if (!calls.is_array()) return;
    for (const base::Json& call : calls) {
        auto id = base::get_string(call, "id");
        // A call without an id cannot be told from a repeat, so it is skipped. The mark is set
        // before parsing, so a call that yields no Trace is not tried again.
        if (!id || !mark_seen(s, "call:" + *id)) continue;
        base::Json payload = base::Json::object();
        // Only the name and arguments are carried over, under the keys that parse_gemini_hook
        // reads.
        payload["tool_name"] = base::json_member(call, "name");
        payload["tool_input"] = base::json_member(call, "args");
        auto trace = parse_gemini_hook(payload);
        if (!trace) continue;
        trace->id = *id;
        std::optional<std::uint64_t> at;
        if (auto ts = base::get_string(call, "timestamp")) at = parse_time_ms(*ts);
        // The call's own time is preferred, then the message's; 0 stands for neither being
        // readable.
        trace->at = at.value_or(message_at.value_or(0));
        add_event(s, std::move(*trace), "gemini");
    }
}

}  // namespace hive
