/*
 * Finds Codex CLI on the machine, describes its hook entry in hooks.json, turns hook payloads into
 * traces and folds session file lines into a session. `parse_hook` maps several Codex tool names
 * onto names such as Edit, Task and Read, and falls back on the session file's first line when the
 * payload names no agent. `ingest_line` takes token figures as running totals, so each new report
 * replaces the last. Titles come either from a rename event or, when a task completes without one,
 * from the index file in Codex's folder.
 */
#include "hive/cli/codex.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/session.hpp"
#include "hive/shell.hpp"
#include "platform/system.hpp"

namespace hive {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxCommand = 8192;
// The first line of a session file carries Codex's instructions and can be large; past this it
// is no session header we can use.
constexpr std::size_t kMaxFirstLine = 16u << 20;
// `codex_thread_name` takes this many bytes from the end of a session file's stem as the id to
// look up.
constexpr std::size_t kIdLen = 36;
// One short line per session: far more sessions than anyone keeps.
constexpr std::size_t kMaxIndex = 32u << 20;



// Returns a view into `s`, valid only as long as the text behind it; text that is all white space
// gives an empty view.
std::string_view trim(std::string_view s) {
    constexpr std::string_view ws = " \t\n\r\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Up to and including the first line feed, or the whole file when it has none.
std::optional<std::string> read_first_line(const fs::path& path) {
    auto opened = base::open_regular(path);  // a FIFO here must not hold up the hook
    if (!opened) return std::nullopt;
    // From here the descriptor is closed by hand, so each way out of the function needs its own
    // close.
    const int fd = opened->release();
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal can interrupt a read before any data arrives; that is no failure, so the
            // read is repeated.
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        std::string_view chunk(buf, static_cast<std::size_t>(n));
        auto nl = chunk.find('\n');
        if (nl != std::string_view::npos) {
            out.append(chunk.substr(0, nl + 1));
            break;
        }
        out.append(chunk);
        // Tested only after a chunk without a line feed, so a line that ends in the next chunk can
        // come back longer than the limit by up to one buffer.
        if (out.size() > kMaxFirstLine) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return out;
}

// The lossy conversion replaces malformed bytes, so the text equals its own conversion only when
// there were none.
bool valid_utf8(std::string_view s) { return base::utf8_lossy(s) == s; }

// A subagent's session file starts with a header naming its parent thread.
void agent_from_session_file(const fs::path& transcript, Trace& t) {
    // `t` is touched only after the header has passed the checks. A file that cannot be read, is
    // malformed or names no parent thread leaves the trace without an agent, like a main
    // session's.
    auto line = read_first_line(transcript);
    if (!line || !valid_utf8(*line)) return;
    auto doc = base::parse_json(*line);
    if (!doc || !doc->is_object()) return;
    const base::Json& payload = base::json_member(*doc, "payload");
    if (!payload.is_object() || !base::nonempty_string(payload, "parent_thread_id")) return;
    auto id = base::nonempty_string(payload, "id");
    if (!id) return;
    t.agent = *id;
    // The role is preferred; the nickname stands in only when the role is missing or empty.
    if (auto role = base::nonempty_string(payload, "agent_role")) t.agent_kind = *role;
    else if (auto nick = base::nonempty_string(payload, "agent_nickname")) t.agent_kind = *nick;
}

std::uint64_t u64_or_zero(const base::Json& obj, std::string_view key) { return base::get_u64(obj, key).value_or(0); }

class CodexAdapter final : public CliAdapter {
public:
    std::string_view id() const override { return "codex"; }
    std::string_view name() const override { return "Codex CLI"; }

    bool detected() const override {
        if (find_on_path("codex")) return true;
        std::error_code ec;
        // The folder's mere existence is enough here, whatever it holds.
        return fs::is_directory(codex_dir(), ec);
    }

    static JsonHook hook() {
        // Static because `JsonHook` stores a span over this array, which must outlive the call.
        static constexpr std::string_view kEvents[] = {"PreToolUse"};
        JsonHook h;
        h.config = codex_dir() / "hooks.json";
        h.events = kEvents;
        h.cli = "codex";
        h.top_error = "Codex hooks.json must be a JSON object";
        // Gives {"hooks": [{"type": "command", "command": ..., "timeout": 5}]}, with no matcher,
        // whatever the event.
        h.entry = [](std::string_view, const std::string& command) {
            base::Json hook = base::Json::object();
            hook["type"] = "command";
            hook["command"] = command;
            hook["timeout"] = 5;
            base::Json entry = base::Json::object();
            entry["hooks"] = base::Json::array({hook});
            return entry;
        };
        return h;
    }

    bool hook_installed() const override { return json_hook_installed(hook()); }
    base::Result<bool> hook_state() const override { return json_hook_state(hook()); }

    base::Result<HookInstall> install_hook(const fs::path& bees) const override { return install_json_hook(hook(), bees); }

    std::optional<Trace> parse_hook(const base::Json& payload) const override {
        auto tool_name = base::get_string(payload, "tool_name");
        if (!tool_name) return std::nullopt;
        const base::Json& input = base::json_member(payload, "tool_input");
        // The variable hides the namespace of the same name only for plain uses: before `::` the
        // compiler looks for namespaces and types, so `base::get_string` below still works.
        // Without a cwd, relative paths are resolved against ".".
        const fs::path base = base::get_string(payload, "cwd").value_or(".");

        Trace t;
        if (*tool_name == "apply_patch") {
            // Stays "Edit" with no path when the patch text is missing or no file is found in it.
            t.tool = "Edit";
            if (auto patch = base::get_string(input, "command")) {
                auto files = patch_files(*patch);
                // A trace holds one path, so a patch over several files is recorded under its
                // first file, with the tool name `patch_files` gives for that file.
                if (!files.empty()) {
                    t.tool = files.front().first;
                    t.path = resolve_tool_path(base, files.front().second);
                }
            }
        } else if (*tool_name == "spawn_agent") {
            t.tool = "Task";
        } else if (*tool_name == "update_plan") {
            t.tool = "TodoWrite";
        } else if (*tool_name == "view_image") {
            t.tool = "Read";
            if (auto p = base::get_string(input, "path")) t.path = resolve_tool_path(base, *p);
        } else if (*tool_name == "Bash") {
            t.tool = "Bash";
            if (auto c = base::get_string(input, "command")) t.command = std::string(base::clip_utf8(*c, kMaxCommand));
        } else {
            // Other tool names pass through unchanged, with neither path nor command filled in.
            t.tool = *tool_name;
        }

        // Has to come before the agent is settled, since the fallback below opens this file.
        if (auto tp = base::nonempty_string(payload, "transcript_path")) t.transcript = fs::path(*tp);
        // An id in the payload wins and spares opening the session file; the file is read only
        // when the payload has none.
        if (auto agent = base::nonempty_string(payload, "agent_id")) {
            t.agent = *agent;
            if (auto kind = base::nonempty_string(payload, "agent_type")) t.agent_kind = *kind;
        } else if (t.transcript) {
            agent_from_session_file(*t.transcript, t);
        }
        if (auto cwd = base::nonempty_string(payload, "cwd")) t.cwd = fs::path(*cwd);
        if (auto id = base::nonempty_string(payload, "tool_use_id")) t.id = *id;
        return t;
    }

    void ingest_line(const base::Json& line, Session& s) const override {
        if (!line.is_object()) return;
        if (auto ts = base::get_string(line, "timestamp"))
            if (auto secs = parse_time_secs(*ts)) note_time(s, *secs);
        auto type = base::get_string(line, "type");
        const base::Json& payload = base::json_member(line, "payload");
        auto kind = base::get_string(payload, "type");
        // Handled ahead of the check below, which would drop a turn context whose payload has no
        // `type` of its own. Comparing the optional directly is fine when it is empty: it just
        // differs.
        if (type == "turn_context") {
            if (auto model = base::get_string(payload, "model")) s.model = *model;
            return;
        }
        if (!type || !kind) return;
        if (*type == "response_item" && *kind == "message" && base::get_string(payload, "role") == "user") {
            const base::Json& meta = base::json_member(line, "metadata");
            const base::Json& order = base::json_member(meta, "user_input_order");
            // A user message without `user_input_order` in its metadata is not counted as a
            // prompt.
            if (order.is_null()) return;
            if (base::get_bool(meta, "inherited_user_message") == true) return;
            // The id of the retained source comes before the message's own, so copies of one
            // message that share that source count once even if their own ids differ. A message
            // with neither id cannot be matched and counts each time.
            std::optional<std::string> key =
                base::get_string(base::json_member(base::json_member(meta, "retained_source"), "id"), "message_id");
            if (!key) key = base::get_string(payload, "id");
            if (key && !key->empty()) {
                if (mark_seen(s, *key)) ++s.prompts;
            } else {
                ++s.prompts;
            }
        } else if (*type == "event_msg" && *kind == "token_count") {
            const base::Json& usage = base::json_member(base::json_member(payload, "info"), "total_token_usage");
            std::uint64_t total = u64_or_zero(usage, "total_tokens");
            // A report repeating a known total is no new response: totals of 1200, 1200 and 1500
            // count as two. The prefix keeps these keys apart from the message ids marked above.
            if (!mark_seen(s, "total:" + std::to_string(total))) return;
            ++s.responses;
            std::uint64_t input = u64_or_zero(usage, "input_tokens");
            std::uint64_t cached = u64_or_zero(usage, "cached_input_tokens");
            // The input figure includes the cached part, which is kept separately: 1000 input with
            // 800 cached leaves 200. The comparison keeps the unsigned subtraction from wrapping
            // when cached is the larger. All figures are assigned, not added, because the report
            // covers the whole session so far.
            s.input_tokens = input > cached ? input - cached : 0;
            s.cache_read_tokens = cached;
            s.cache_creation_tokens = u64_or_zero(usage, "cache_write_input_tokens");
            s.output_tokens = u64_or_zero(usage, "output_tokens");
            s.thinking_tokens = u64_or_zero(usage, "reasoning_output_tokens");
        } else if (*type == "event_msg" && *kind == "user_message") {
            ++s.prompts;
        } else if (*type == "event_msg" && *kind == "task_complete") {
            // Only a session without a title is looked up, which avoids reading the index again at
            // each completed task and keeps a name already set by a rename.
            if (!s.title) s.title = codex_thread_name(s.path);
        } else if (*type == "event_msg" && *kind == "thread_name_updated") {
            s.title = base::get_string(payload, "thread_name");
        }
    }
};

}  // namespace

const CliAdapter& codex_adapter() {
    static const CodexAdapter instance;
    return instance;
}

fs::path codex_dir() {
    if (const char* v = std::getenv("CODEX_HOME")) return fs::path(v);
    return platform::home_dir() / ".codex";
}

// With base "/w", " src/a.c\n" gives "/w/src/a.c"; an absolute path ignores the base. Trimming
// comes first, as a leading space would make an absolute path look relative.
fs::path resolve_tool_path(const fs::path& base, std::string_view text) {
    fs::path p{std::string(trim(text))};
    if (p.is_absolute()) return p;
    return base / p;
}

std::optional<std::string> codex_thread_name(const fs::path& session_file) {
    const std::string stem = session_file.stem().string();
    if (stem.size() < kIdLen || !valid_utf8(stem)) return std::nullopt;
    // The cut is made by bytes, so it could land inside a multi-byte character; a continuation
    // byte at that point means the tail is no id.
    if ((static_cast<unsigned char>(stem[stem.size() - kIdLen]) & 0xC0) == 0x80) return std::nullopt;
    // A 40-byte stem, for instance, gives bytes 4 to 39.
    const std::string id = stem.substr(stem.size() - kIdLen);

    auto index = base::read_regular_file(codex_dir() / "session_index.jsonl", kMaxIndex);
    if (!index || !valid_utf8(*index)) return std::nullopt;
    std::string_view rest = *index;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        // Without a further line feed `nl` is npos, and `substr` then takes everything left, so a
        // last line with no line end is still read.
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A plain text search spares parsing the lines of other sessions. It may also hit the id
        // inside another field, so the parsed `id` is compared below.
        if (line.find(id) == std::string_view::npos) continue;
        auto doc = base::parse_json(line);
        if (!doc || !doc->is_object()) continue;
        if (base::get_string(*doc, "id") != id) continue;
        // A matching entry without a name does not end the search; later lines may still supply
        // one.
        if (auto name = base::get_string(*doc, "thread_name")) return name;
    }
    return std::nullopt;
}

}  // namespace hive
