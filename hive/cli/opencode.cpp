/*
 * Observes OpenCode through a JavaScript plugin that this code generates and installs. The plugin
 * starts the hook command for each tool call and appends session and message events to one log per
 * session; parse_hook reads the payloads and ingest_line the log lines. The keys the script writes
 * and the keys read here must therefore change together. A log also serves parse_hook, which looks
 * there for a parent session when the payload names none.
 */
#include "hive/cli/opencode.hpp"
#include "base/lines.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/session.hpp"
#include "platform/system.hpp"

namespace hive {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxCommand = 8192;
// Bounds the work of a single hook call: parent_from_log looks no further than this many bytes
// into a log.
constexpr std::size_t kParentScan = 256 * 1024;
// Must match the text in the template below exactly; opencode_plugin_source swaps it for the
// quoted command.
constexpr std::string_view kPlaceholder = "__BEES_COMMAND__";

// Runs inside OpenCode (Node or Bun). Session ids name log files, so an id that could leave the
// log folder is not logged.
constexpr std::string_view kPluginTemplate = R"JS(// bees hook v2: NuvrinCode's observing plugin, written by `bees wire`; delete this file to remove it.
// Active only in NuvrinCode terminals (BEES_HIVE set); it only watches: it never touches arguments, never waits for the child and never throws.
import { spawn } from "node:child_process";
import { appendFile, mkdirSync } from "node:fs";
import { join } from "node:path";

const COMMAND = __BEES_COMMAND__;

export const BeesHive = async ({ directory } = {}) => {
  const hive = process.env.BEES_HIVE;
  if (!hive) return {};
  const logDir = join(hive, "opencode");
  const safeId = (id) => typeof id === "string" && id !== "" && id !== "." && id !== ".." && !/[\/\\]/.test(id);
  const logPath = (id) => (safeId(id) ? join(logDir, id + ".jsonl") : undefined);
  const titles = new Map();
  const parents = new Map();
  const logged = new Set();

  const log = (sessionID, event) => {
    try {
      const file = logPath(sessionID);
      if (!file) return;
      mkdirSync(logDir, { recursive: true });
      appendFile(file, JSON.stringify(event) + "\n", () => {});
    } catch {}
  };

  return {
    "tool.execute.before": async (input, output) => {
      try {
        const { content, oldString, newString, ...args } = (output && output.args) || {};
        // The payload is built first, so nothing can throw between starting the child and
        // closing its input.
        const payload = JSON.stringify({
          tool: input.tool,
          args,
          cwd: directory,
          session_id: input.sessionID,
          call_id: input.callID,
          transcript: logPath(input.sessionID),
          parent_id: parents.get(input.sessionID),
          title: titles.get(input.sessionID),
        });
        const child = spawn(COMMAND, { shell: true, detached: true, stdio: ["pipe", "ignore", "ignore"] });
        child.on("error", () => {});
        child.stdin.on("error", () => {});
        child.stdin.end(payload);
        child.unref();
      } catch {}
    },
    event: async ({ event } = {}) => {
      try {
        const info = event && event.properties && event.properties.info;
        if (!info || !info.id) return;
        if (event.type === "session.created" || event.type === "session.updated") {
          if (info.parentID) parents.set(info.id, info.parentID);
          if (info.title === titles.get(info.id)) return;
          titles.set(info.id, info.title);
          log(info.id, event);
        } else if (event.type === "message.updated") {
          if (info.role === "assistant" && !(info.time && info.time.completed)) return;
          if (logged.has(info.id)) return;
          logged.add(info.id);
          log(info.sessionID, event);
        }
      } catch {}
    },
  };
};
)JS";

// OpenCode's tool name on the left, the common name on the right. parse_hook compares the mapped
// names, so changing a right-hand value such as "Read" or "Bash" also changes which calls get a
// path or a command.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kToolNames{{
    {"read", "Read"},
    {"edit", "Edit"},
    {"write", "Write"},
    {"bash", "Bash"},
    {"grep", "Grep"},
    {"glob", "Glob"},
    {"list", "LS"},
    {"task", "Task"},
    {"webfetch", "WebFetch"},
    {"websearch", "WebSearch"},
    {"codesearch", "WebSearch"},
    {"todowrite", "TodoWrite"},
}};

std::string map_tool(const std::string& name) { return map_tool_name(kToolNames, name); }



// At most the first `max` bytes of a file.
std::optional<std::string> read_head(const fs::path& path, std::size_t max) {
    auto opened = base::open_regular(path);  // a FIFO here must not hold up the hook
    if (!opened) return std::nullopt;
    // release() hands over the descriptor, so each way out from here on has to close it.
    const int fd = opened->release();
    std::string out(max, '\0');
    std::size_t got = 0;
    // One read may return fewer bytes than asked for, so the loop runs until the limit or the end
    // of the file. A read interrupted by a signal is simply repeated.
    while (got < max) {
        ssize_t n = ::read(fd, out.data() + got, max - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // The buffer was made at full size; this cuts off the zero bytes that were not read.
    out.resize(got);
    return out;
}

// What a log or payload tells about a subagent session.
struct Parent {
    // Its presence is what marks a session as a subagent in parse_hook.
    std::string parent;
    // The subagent session's own title, not the parent's; kind_from_title reads the agent's name
    // from it.
    std::optional<std::string> title;
};

// The first session event in the log that names a parent session.
std::optional<Parent> parent_from_log(const fs::path& log) {
    auto head = read_head(log, kParentScan);
    if (!head) return std::nullopt;
    // The size limit can cut a character or a line in two. Broken bytes are replaced here, and a
    // line cut short fails to parse and is skipped below.
    const std::string text = base::utf8_lossy(*head);
    std::optional<Parent> found;
    base::each_line(text, [&](std::string_view line) {
        // A cheap text search first, so that JSON is parsed only for lines that could name a
        // parent.
        if (line.find("parentID") == std::string_view::npos) return false;
        auto doc = base::parse_json(line);
        if (!doc) return false;
        const base::Json& info = base::json_member(base::json_member(*doc, "properties"), "info");
        auto parent = base::nonempty_string(info, "parentID");
        if (!parent) return false;
        found = Parent{*parent, base::nonempty_string(info, "title")};
        return true;
    });
    return found;
}

// OpenCode ends a subagent session's title with "(@<name> subagent)".
std::optional<std::string> kind_from_title(std::string_view title) {
    // The last "(@" is used, so one earlier in the title does no harm: "Fix (@x) (@explore
    // subagent)" gives "explore". A title without the exact ending, or with an empty name, gives
    // nullopt.
    auto at = title.rfind("(@");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = title.substr(at + 2);
    constexpr std::string_view tail = " subagent)";
    if (!rest.ends_with(tail)) return std::nullopt;
    rest.remove_suffix(tail.size());
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

// OpenCode's times are in milliseconds and the session keeps seconds, so 1999 becomes 1. After the
// division even the largest 64-bit value fits the signed type.
void fold_ms(Session& s, const base::Json& obj, std::string_view key) {
    auto ms = base::get_u64(obj, key);
    if (!ms) return;
    note_time(s, static_cast<std::int64_t>(*ms / 1000));
}

std::uint64_t u64_or_zero(const base::Json& obj, std::string_view key) { return base::get_u64(obj, key).value_or(0); }

class OpenCodeAdapter final : public CliAdapter {
public:
    std::string_view id() const override { return "opencode"; }
    std::string_view name() const override { return "OpenCode"; }

    // Any one sign is enough: the program on the path, the copy under the home folder, or an
    // existing config folder.
    bool detected() const override {
        if (find_on_path("opencode")) return true;
        std::error_code ec;
        if (fs::is_regular_file(platform::home_dir() / ".opencode/bin/opencode", ec)) return true;
        return fs::is_directory(opencode_dir(), ec);
    }

    // The plugin is ours whole: the installer leaves one that carries this mark alone.
    static constexpr std::string_view kMark = "bees hook v2";

    // Any plugin of ours, an older one too, runs the hook.
    bool hook_installed() const override {
        // The mark searched for here is shorter than kMark and so matches other versions too. A
        // file that is not valid UTF-8 is changed by utf8_lossy, fails the comparison and does not
        // count as installed.
        auto text = base::read_regular_file(opencode_plugin_path(), base::kSmallFileLimit);
        return text && base::utf8_lossy(*text) == *text && text->find("bees hook") != std::string::npos;
    }

    // The order protects what is already there: check the file type, read the old content, back it
    // up if it is not ours, and only then write. A current plugin ends the work early, and a
    // failed step returns its error before anything later runs.
    base::Result<HookInstall> install_hook(const fs::path& bees) const override {
        const fs::path plugin = opencode_plugin_path();
        // Bytes that are not UTF-8 are still somebody's file: they are searched and backed up
        // like text rather than overwritten unseen.
        std::optional<std::string> existing;
        // A FIFO or device there is refused from its type, never opened.
        if (struct stat st{}; ::stat(plugin.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) return base::fail("{}: not a regular file; move it away", base::display(plugin));
            existing = NB_TRY(base::read_regular_file(plugin, base::kSmallFileLimit));
        }
        if (existing) {
            if (existing->find(kMark) != std::string::npos) return HookInstall{plugin, {}};
            const fs::path backup = plugin.string() + ".bees-backup";
            std::error_code ec;
            // symlink_status does not follow links, so even a link that leads nowhere counts as a
            // backup already in place.
            const bool have_backup = fs::symlink_status(backup, ec).type() != fs::file_type::not_found && !ec;
            // True for an empty file too, since there is no character other than whitespace to
            // find.
            const bool blank = existing->find_first_not_of(" \t\r\n\f\v") == std::string::npos;
            // An earlier backup is never traded for a blank file.
            if (existing->find("bees hook") == std::string::npos && !(blank && have_backup)) {
                struct stat st {};
                base::WriteOptions options;
                // The original is overwritten soon after, so the backup is asked to reach the disk
                // first.
                options.sync = true;
                if (::stat(plugin.c_str(), &st) == 0) {
                    // The mask drops the file type bits and keeps the permissions, so the backup
                    // is as open or as private as the original.
                    options.mode = st.st_mode & 07777;
                    options.exact_mode = true;
                }
                NB_TRY(base::write_file_atomic(backup, *existing, options));
            }
        }
        const std::string source = opencode_plugin_source(hook_command(bees, "opencode"));
        if (!plugin.has_parent_path()) return base::fail("plugin path has a parent");
        NB_TRY(base::create_dirs(plugin.parent_path()));
        NB_TRY(base::write_file(plugin, source));
        // Reads the file back and compares all of it. A file that cannot be read becomes "", which
        // differs from the source and so fails as well.
        if (base::read_regular_file(plugin, base::kSmallFileLimit).value_or("") != source)
            return base::fail("the hook plugin is missing from {} after writing it", base::display(plugin));
        return HookInstall{plugin, {}};
    }

    // Reads the payload that the plugin builds, and only the tool name is required. JSON.stringify
    // leaves out undefined values, so keys such as parent_id and transcript may be absent.
    std::optional<Trace> parse_hook(const base::Json& payload) const override {
        auto tool_name = base::get_string(payload, "tool");
        if (!tool_name) return std::nullopt;
        const base::Json& args = base::json_member(payload, "args");
        const auto cwd_text = base::get_string(payload, "cwd");
        Trace t;
        t.tool = map_tool(*tool_name);
        // The test uses the mapped names, so it has to follow map_tool. Other tools get no path
        // even if their arguments hold one.
        if (t.tool == "Read" || t.tool == "Edit" || t.tool == "Write") {
            if (auto file = base::get_string(args, "filePath")) {
                fs::path p(*file);
                t.path = p.is_absolute() ? p : fs::path(cwd_text.value_or(".")) / p;
            }
        }
        if (t.tool == "Bash")
            if (auto c = base::get_string(args, "command")) t.command = std::string(base::clip_utf8(*c, kMaxCommand));
        if (cwd_text && !cwd_text->empty()) t.cwd = fs::path(*cwd_text);
        // A relative workdir extends the folder and an absolute one replaces it: cwd "/w" with
        // workdir "sub" gives "/w/sub". Without a cwd, workdir stands alone.
        if (auto workdir = base::nonempty_string(args, "workdir")) t.cwd = t.cwd.value_or(fs::path()) / *workdir;
        if (auto tp = base::get_string(payload, "transcript")) t.transcript = fs::path(*tp);

        // The plugin knows a parent only from events seen since it was loaded. For a session begun
        // earlier the payload lacks parent_id, and the log is searched instead.
        std::optional<Parent> parent;
        if (auto pid = base::nonempty_string(payload, "parent_id")) parent = Parent{*pid, base::nonempty_string(payload, "title")};
        else if (t.transcript) parent = parent_from_log(*t.transcript);
        if (parent) {
            // The subagent is identified by its own session id, not by the parent's. A title
            // without the expected ending leaves agent_kind unset.
            if (auto session = base::nonempty_string(payload, "session_id")) t.agent = *session;
            if (parent->title) t.agent_kind = kind_from_title(*parent->title);
        }
        if (auto call = base::nonempty_string(payload, "call_id")) t.id = *call;
        return t;
    }

    // Folds in one event from the plugin's log. The title follows the latest "session.updated"
    // event, and event types other than the two handled here are ignored.
    void ingest_line(const base::Json& line, Session& s) const override {
        const base::Json& info = base::json_member(base::json_member(line, "properties"), "info");
        auto type = base::get_string(line, "type");
        if (type == "session.updated") {
            s.title = base::get_string(info, "title");
        } else if (type == "message.updated") {
            const base::Json& time = base::json_member(info, "time");
            // Times are noted before the repeat test, so a second copy of a message can still add
            // a completion time without being counted again.
            fold_ms(s, time, "created");
            fold_ms(s, time, "completed");
            // Messages without an id share the empty mark, so only the first of them is counted.
            if (!mark_seen(s, base::get_string(info, "id").value_or(""))) return;
            auto role = base::get_string(info, "role");
            if (role == "user") {
                ++s.prompts;
            } else if (role == "assistant") {
                ++s.responses;
                if (auto model = base::get_string(info, "modelID")) s.model = *model;
                const base::Json& tokens = base::json_member(info, "tokens");
                const base::Json& cache = base::json_member(tokens, "cache");
                s.input_tokens += u64_or_zero(tokens, "input");
                s.output_tokens += u64_or_zero(tokens, "output");
                s.cache_read_tokens += u64_or_zero(cache, "read");
                s.cache_creation_tokens += u64_or_zero(cache, "write");
                // Reasoning is recorded on its own here and is not added to output_tokens.
                s.thinking_tokens += u64_or_zero(tokens, "reasoning");
            }
        }
    }
};

}  // namespace

const CliAdapter& opencode_adapter() {
    // Built on the first call, and only once even when threads race; callers share this one object
    // by reference.
    static const OpenCodeAdapter instance;
    return instance;
}

fs::path opencode_dir() {
    // A variable that is set but empty counts as unset; otherwise the folder would become a path
    // relative to the working folder.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg) return fs::path(xdg) / "opencode";
    return platform::home_dir() / ".config/opencode";
}

fs::path opencode_plugin_path() { return opencode_dir() / "plugins/bees-hive.js"; }

// Produces the exact text that install_hook writes and later compares, so equal input must give
// equal output.
std::string opencode_plugin_source(std::string_view hook_command) {
    // A JSON string literal is a valid JavaScript string literal.
    const std::string literal = base::to_json(base::Json(base::utf8_lossy(hook_command)));
    std::string out(kPluginTemplate);
    // The search resumes after the inserted text. A command that itself held the placeholder would
    // otherwise be replaced again and again without end.
    for (auto at = out.find(kPlaceholder); at != std::string::npos; at = out.find(kPlaceholder, at + literal.size()))
        out.replace(at, kPlaceholder.size(), literal);
    return out;
}

}  // namespace hive
