/*
 * Finds Claude Code on the machine, describes its hook entry in settings.json, turns hook payloads
 * into traces and folds transcript lines into a session. Hook payloads arrive at `parse_hook`
 * directly; in a session with `agent` set, `ingest_line` rebuilds the same payload from a
 * transcript's tool calls and sends it through `parse_hook` too, so both routes share one set of
 * rules. The adapter keeps no state: whatever must survive between lines, including which ids were
 * already counted, lives in the `Session` passed in.
 */
#include "hive/cli/claude.hpp"

#include <cstdlib>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"
#include "platform/system.hpp"

namespace hive {

namespace fs = std::filesystem;

fs::path claude_dir() {
    // Set but empty counts as unset, as Claude Code reads it: never the current folder.
    if (const char* v = std::getenv("CLAUDE_CONFIG_DIR"); v && *v) return fs::path(v);
    return join(platform::home_dir(), ".claude");
}

namespace {

constexpr std::size_t kMaxCommand = 8192;

const base::Json* member(const base::Json& obj, std::string_view key) { return base::find_key(obj, key); }


// `substr` clamps its length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is the bytes C3 A9, of
// which only C3 counts, giving 1.
std::uint64_t count_chars(std::string_view s) {
    std::uint64_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bool has_block_type(const base::Json& blocks, std::string_view type) {
    for (const base::Json& b : blocks)
        if (base::get_string(b, "type") == type) return true;
    return false;
}

// Claude Code's folder exists and holds something of its own: our skill (skills/bees), which
// `bees skill` and `bees wire` create there, does not count.
bool holds_more_than_the_skill(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    // True when the folder has an entry besides `ours`; an empty folder gives false, one that
    // cannot be opened gives true.
    auto other_than = [](const fs::path& folder, std::string_view ours) {
        std::error_code ec2;
        fs::directory_iterator it(folder, ec2);
        if (ec2) return true;  // a folder we cannot look into is somebody's
        for (; it != fs::directory_iterator(); it.increment(ec2)) {
            if (ec2) return true;
            if (it->path().filename() != ours) return true;
        }
        return false;
    };
    fs::directory_iterator it(dir, ec);
    if (ec) return true;
    // Tells an empty folder from one whose entries were all ours, since both reach the end of the
    // loop.
    bool any = false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return true;
        any = true;
        if (it->path().filename() != "skills") return true;
        std::error_code ec3;
        // A `skills` that is not a folder, or that holds another skill beside `bees`, is enough to
        // count as the CLI's.
        if (!fs::is_directory(it->path(), ec3) || other_than(it->path(), "bees")) return true;
        // An empty `skills` folder also ends here with true: it passes the check above, but
        // `skills/bees` cannot be opened.
        if (other_than(it->path() / "bees", "SKILL.md")) return true;
    }
    // An empty folder is a CLI's doing, not ours: we never leave one behind.
    return !any;
}

class ClaudeAdapter final : public CliAdapter {
public:
    std::string_view id() const override { return "claude"; }
    std::string_view name() const override { return "Claude Code"; }

    // The folder check covers a CLI that is installed but not reachable through this process's
    // PATH.
    bool detected() const override {
        if (find_on_path("claude")) return true;
        return holds_more_than_the_skill(claude_dir());
    }

    static JsonHook hook() {
        // Static because `JsonHook` keeps only a span over the events; a plain local array would
        // be gone once the function returns.
        static constexpr std::string_view kEvents[] = {"PreToolUse"};
        JsonHook h;
        h.config = join(claude_dir(), "settings.json");
        h.events = kEvents;
        h.cli = "claude";
        h.top_error = "Claude settings must be a JSON object";
        // Gives {"matcher": "*", "hooks": [{"type": "command", "command": ...}]}. The event name
        // is ignored because the entry has the same shape for whatever event it goes under.
        h.entry = [](std::string_view, const std::string& command) {
            base::Json hook = base::Json::object();
            hook["type"] = "command";
            hook["command"] = command;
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

    std::optional<Trace> parse_hook(const base::Json& payload) const override {
        if (!payload.is_object()) return std::nullopt;
        // A payload with a non-null `cursor_version` is not taken as a Claude Code call; an
        // explicit null does not stop it.
        if (const base::Json* cv = member(payload, "cursor_version"); cv && !cv->is_null()) return std::nullopt;
        auto tool = base::get_string(payload, "tool_name");
        if (!tool) return std::nullopt;
        Trace t;
        t.tool = std::move(*tool);
        // Must be set before the input is read, because a relative file path below is resolved
        // against it.
        if (auto cwd = base::nonempty_string(payload, "cwd")) t.cwd = fs::path(*cwd);
        if (const base::Json* input = member(payload, "tool_input"); input && input->is_object()) {
            auto file = base::get_string(*input, "file_path");
            if (!file) file = base::get_string(*input, "notebook_path");
            if (file) {
                // With cwd "/w", "a.txt" becomes "/w/a.txt" while "/x/a.txt" stays as it is.
                // Without a cwd the path stays relative, under ".".
                if (starts_with(*file, "/")) t.path = fs::path(*file);
                else t.path = (t.cwd ? *t.cwd : fs::path(".")) / *file;
            }
            if (auto cmd = base::get_string(*input, "command")) t.command = std::string(base::clip_utf8(*cmd, kMaxCommand));
        }
        if (auto tr = base::get_string(payload, "transcript_path")) t.transcript = fs::path(*tr);
        t.id = base::nonempty_string(payload, "tool_use_id");
        t.agent = base::nonempty_string(payload, "agent_id");
        // The kind is kept only beside an agent id, so a trace never carries a kind without the
        // agent it describes.
        if (t.agent) t.agent_kind = base::nonempty_string(payload, "agent_type");
        return t;
    }

    // Works line by line and may meet the same message or call again, so response usage and
    // rebuilt calls are counted only when `mark_seen` accepts their id. Lines of a type not
    // handled here still move the session's times.
    void ingest_line(const base::Json& line, Session& s) const override {
        if (!line.is_object()) return;
        auto stamp = base::get_string(line, "timestamp");
        if (stamp)
            if (auto secs = parse_time_secs(*stamp)) note_time(s, *secs);
        auto type = base::get_string(line, "type");
        if (!type) return;
        const base::Json* message = member(line, "message");
        const base::Json* content = message ? member(*message, "content") : nullptr;
        if (*type == "assistant") {
            if (content && content->is_array()) {
                for (const base::Json& block : *content) {
                    if (base::get_string(block, "type") != "thinking") continue;
                    // Estimates one token per four characters, rounded down for each block: 10
                    // characters add 2, and 3 add none. This runs before the response id is
                    // checked, so thinking blocks on further lines of the same response are still
                    // added.
                    if (auto text = base::get_string(block, "thinking")) s.thinking_tokens += count_chars(*text) / 4;
                }
                // Tool calls are taken from the transcript only for a session with `agent` set;
                // for others this step leaves the events alone.
                if (s.agent) {
                    std::uint64_t at = stamp ? parse_time_ms(*stamp).value_or(0) : 0;
                    for (const base::Json& block : *content) {
                        if (base::get_string(block, "type") != "tool_use") continue;
                        auto call = base::get_string(block, "id");
                        // The prefix keeps call ids apart from the response ids marked further
                        // down in the same session. A call without an id is skipped, as it could
                        // not be recognised when met again.
                        if (!call || !mark_seen(s, "call:" + *call)) continue;
                        base::Json payload = base::Json::object();
                        // A missing member becomes null, which `parse_hook` treats like an absent
                        // one: without a tool name it returns nothing and no event is added.
                        auto copy = [](const base::Json* v) { return v ? *v : base::Json(nullptr); };
                        payload["tool_name"] = copy(member(block, "name"));
                        payload["tool_input"] = copy(member(block, "input"));
                        payload["cwd"] = copy(member(line, "cwd"));
                        payload["tool_use_id"] = *call;
                        if (auto t = parse_hook(payload)) {
                            // `parse_hook` leaves `at` at 0, so the line's own time goes in here,
                            // in milliseconds; it stays 0 when the stamp is missing or unreadable.
                            t->at = at;
                            add_event(s, std::move(*t), "claude");
                        }
                    }
                }
            }
            std::string response = message ? base::get_string(*message, "id").value_or("") : "";
            if (mark_seen(s, response)) {
                ++s.responses;
                if (auto model = base::get_string(*message, "model")) s.model = std::move(model);
                if (const base::Json* usage = member(*message, "usage")) {
                    // These figures belong to a single response, so they are added up. Adding them
                    // outside the seen check would count a response again for each further line
                    // that carries its id.
                    s.input_tokens += base::get_u64(*usage, "input_tokens").value_or(0);
                    s.output_tokens += base::get_u64(*usage, "output_tokens").value_or(0);
                    s.cache_read_tokens += base::get_u64(*usage, "cache_read_input_tokens").value_or(0);
                    s.cache_creation_tokens += base::get_u64(*usage, "cache_creation_input_tokens").value_or(0);
                }
            }
        } else if (*type == "ai-title") {
            s.title = base::get_string(line, "aiTitle");
        } else if (*type == "user") {
            if (const base::Json* meta = member(line, "isMeta"); meta && meta->is_boolean() && meta->get<bool>()) return;
            if (!content) return;
            if (content->is_array()) {
                // Tool results also arrive as lines of type "user"; one such block keeps the whole
                // line from counting as a prompt.
                if (has_block_type(*content, "tool_result")) return;
                // One line is one prompt, however many text blocks it has.
                if (has_block_type(*content, "text")) ++s.prompts;
            } else if (content->is_string()) {
                const std::string& text = content->get_ref<const std::string&>();
                // Text that opens with one of these tags is not counted as a prompt; the test
                // looks only at the very start of the text.
                if (!starts_with(text, "<local-command") && !starts_with(text, "<command-") &&
                    !starts_with(text, "<task-notification"))
                    ++s.prompts;
            }
        }
    }

    // The subagents' folder, then the folders inside it.
    static std::vector<fs::path> subagent_folders(const fs::path& main) {
        // For "/p/abc.jsonl" this is "/p/abc/subagents".
        fs::path folder = fs::path(main).replace_extension() / "subagents";
        // The folder is listed even when it does not exist, so the result is never empty and a
        // caller watching these folders can notice it being created.
        std::vector<fs::path> out{folder};
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) return out;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::error_code ec2;
            if (fs::is_directory(it->path(), ec2)) out.push_back(it->path());
        }
        return out;
    }

    // Looks in the subagents' folder and one level below it, no deeper. The 256-entry limit of
    // `list_transcripts` applies to each folder before the name filter, so files with other names
    // use up part of it.
    std::vector<fs::path> extra_transcripts(const fs::path& main) const override {
        std::vector<fs::path> found;
        for (const fs::path& folder : subagent_folders(main)) {
            auto more = list_transcripts(folder);
            found.insert(found.end(), more.begin(), more.end());
        }
        std::vector<fs::path> out;
        for (auto& p : found)
            if (starts_with(file_stem_text(p), "agent-")) out.push_back(std::move(p));
        return out;
    }

    // Must name the same folders that `extra_transcripts` reads, or a new transcript could go
    // unnoticed; both therefore use `subagent_folders`.
    std::vector<fs::path> transcript_folders(const fs::path& main) const override { return subagent_folders(main); }

    TranscriptLabel transcript_label(const fs::path& transcript) const override {
        TranscriptLabel out;
        out.label = file_stem_text(transcript);
        // The 6 is the length of "agent-": "agent-a1" becomes "a1".
        if (starts_with(out.label, "agent-")) out.label.erase(0, 6);
        // "agent-a1.jsonl" leads to "agent-a1.meta.json" beside it; the path is built from the
        // transcript, not from the shortened label.
        fs::path meta = fs::path(transcript).replace_extension("meta.json");
        // The kind is optional: when the file is missing, unreadable or not JSON, the label is
        // returned alone.
        if (auto text = base::read_regular_file(meta, base::kSmallFileLimit)) {
            if (auto doc = base::parse_json(*text)) {
                auto kind = base::get_string(*doc, "agentType");
                if (kind && !kind->empty()) out.kind = std::move(kind);
            }
        }
        return out;
    }
};

}  // namespace

const CliAdapter& claude_adapter() {
    // Built on the first call and kept until the program ends, so the reference may be stored.
    static const ClaudeAdapter instance;
    return instance;
}

}  // namespace hive
