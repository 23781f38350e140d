/*
 * Turns Cursor's hook payloads and transcript lines into Trace and Session data, and describes the
 * hooks.json entry that delivers those payloads. parse_hook handles one tool call: it settles the
 * working folder, resolves the file path against it, and searches Cursor's project folders when
 * the payload names no transcript. ingest_line folds a transcript into a Session line by line,
 * with times read from the stamp inside the prompt text and the title from a separate metadata
 * file. The adapter keeps no state; what must last between lines sits in the Session.
 */
#include "hive/cli/cursor.hpp"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/session.hpp"
#include "platform/system.hpp"

namespace hive {
namespace fs = std::filesystem;

namespace {

// Limit that parse_hook gives clip_utf8 for a call's command, so that a huge inline script does
// not travel whole in a Trace.
constexpr std::size_t kMaxCommand = 8192;

// Cursor's tool name on the left, the common name on the right. Several names may share one
// target: Edit, MultiEdit and StrReplace are all recorded as Edit.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kToolNames{{
    {"LS", "Glob"},
    {"List", "Glob"},
    {"Edit", "Edit"},
    {"MultiEdit", "Edit"},
    {"StrReplace", "Edit"},
    {"Shell", "Bash"},
    {"Fetch", "WebFetch"},
    {"updateTodos", "TodoWrite"},
}};

// Calendar order matters: cursor_prompt_time takes index + 1 as the month, so Mar at index 2 gives
// 3.
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string map_tool(const std::string& name) { return map_tool_name(kToolNames, name); }



// The result refers into payload, or to a static null when workspace_roots is empty or no array.
// The payload must outlive it, and callers still have to check is_string().
const base::Json& first_root(const base::Json& payload) {
    static const base::Json null_value;
    const base::Json& roots = base::json_member(payload, "workspace_roots");
    return roots.is_array() && !roots.empty() ? roots[0] : null_value;
}

fs::path cursor_dir() { return platform::home_dir() / ".cursor"; }

// A conversation id names a file; one that holds a separator could point anywhere.
bool plain_file_name(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos;
}

// Looks for a conversation among the subagents of the project at root. The project folder is named
// after the root, without leading slashes and with each '.' and '/' turned into '-':
// "/home/me/my.app" becomes "home-me-my-app". Each entry under agent-transcripts is tried for
// subagents/<conversation>.jsonl, and the first regular file wins.
std::optional<fs::path> find_subagent_transcript(const std::string& root, const std::string& conversation) {
    if (!plain_file_name(conversation)) return std::nullopt;
    // find_first_not_of gives npos for an empty root or one made of slashes alone. min turns that
    // into the length, because substr throws on a start past the end.
    std::string name = root.substr(std::min(root.find_first_not_of('/'), root.size()));
    for (char& c : name)
        if (c == '.' || c == '/') c = '-';
    const fs::path folder = cursor_dir() / "projects" / name / "agent-transcripts";
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        fs::path candidate = it->path() / "subagents" / (conversation + ".jsonl");
        // An entry that cannot be examined counts as no match; its error stays apart from ec,
        // which belongs to the walk.
        std::error_code rec;
        if (fs::is_regular_file(candidate, rec)) return candidate;
    }
    return std::nullopt;
}

// The whole text must be digits: "12x", "+5", "-5" and a value too large for 64 bits all give
// nullopt.
std::optional<std::uint64_t> unsigned_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// from_chars takes a '-' but no '+', so a leading plus is dropped by hand; "+-5" is then refused,
// or it would read as -5.
std::optional<std::int64_t> signed_number(std::string_view s) {
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Splits on runs of whitespace and yields no empty words. The results are views into s and last no
// longer than its text.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    constexpr std::string_view ws = " \t\n\r\f\v";
    std::size_t i = 0;
    while ((i = s.find_first_not_of(ws, i)) != std::string_view::npos) {
        std::size_t e = s.find_first_of(ws, i);
        out.push_back(s.substr(i, e == std::string_view::npos ? std::string_view::npos : e - i));
        if (e == std::string_view::npos) break;
        i = e;
    }
    return out;
}

// Offsets beyond this many hours or minutes are no zone, and would overflow the arithmetic.
constexpr std::int64_t kMaxZonePart = 1'000'000;

bool zone_part_ok(std::int64_t v) { return v >= -kMaxZonePart && v <= kMaxZonePart; }

// The zone "(UTC…)" as seconds to add to the local time to get UTC.
std::optional<std::int64_t> zone_offset(std::string_view word) {
    // A word that passes has at least five characters, so size() - 5 cannot wrap. "(UTC)" leaves
    // an empty offset, which means UTC itself.
    if (!word.starts_with("(UTC") || word.size() <= 4 || !word.ends_with(")")) return std::nullopt;
    std::string_view off = word.substr(4, word.size() - 5);
    if (off.empty()) return 0;
    if (auto colon = off.find(':'); colon != std::string_view::npos) {
        auto h = signed_number(off.substr(0, colon));
        auto m = signed_number(off.substr(colon + 1));
        if (!h || !m || !zone_part_ok(*h) || !zone_part_ok(*m)) return std::nullopt;
        // The minutes follow the hour's sign. "+5:30" gives -(18000 + 1800) = -19800, and "-3:30"
        // gives -(-10800 - 1800) = 12600; the result is negated because a clock ahead of UTC must
        // be set back.
        std::int64_t sign = *h > 0 ? 1 : (*h < 0 ? -1 : 0);
        return -(*h * 3600 + sign * *m * 60);
    }
    auto h = signed_number(off);
    if (!h || !zone_part_ok(*h)) return std::nullopt;
    return -*h * 3600;
}

// Tries chats/<entry>/<session file stem>/meta.json for each entry and takes the first title that
// is not empty. Missing, unreadable or malformed files are passed over. With no match the title
// stays unset, so ingest_line searches again at the next user line.
void find_title(Session& s) {
    const std::string stem = file_stem_text(s.path);
    if (stem.empty()) return;
    std::error_code ec;
    fs::directory_iterator it(cursor_dir() / "chats", ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        auto text = base::read_regular_file(it->path() / stem / "meta.json", base::kSmallFileLimit);
        if (!text) continue;
        auto doc = base::parse_json(*text);
        if (!doc || !doc->is_object()) continue;
        if (auto title = base::nonempty_string(*doc, "title")) {
            s.title = *title;
            return;
        }
    }
}

class CursorAdapter final : public CliAdapter {
public:
    std::string_view id() const override { return "cursor"; }
    std::string_view name() const override { return "Cursor CLI"; }

    bool detected() const override {
        if (find_on_path("cursor-agent")) return true;
        std::error_code ec;
        return fs::is_regular_file(cursor_dir() / "cli-config.json", ec);
    }

    static JsonHook hook() {
        // Static, so the array outlives this call even if JsonHook keeps only a view of it.
        static constexpr std::string_view kEvents[] = {"postToolUse", "postToolUseFailure"};
        JsonHook h;
        h.config = cursor_hooks_path();
        h.events = kEvents;
        h.cli = "cursor";
        h.top_error = "Cursor hooks.json must be a JSON object";
        h.entry = [](std::string_view, const std::string& command) {
            base::Json entry = base::Json::object();
            entry["command"] = command;
            return entry;
        };
        h.prepare = [](base::Json& doc) {
            // A version the user's file already holds is kept; only a document without one gets
            // it.
            if (!doc.contains("version")) doc["version"] = 1;
        };
        return h;
    }

    bool hook_installed() const override { return json_hook_installed(hook()); }
    base::Result<bool> hook_state() const override { return json_hook_state(hook()); }

    base::Result<HookInstall> install_hook(const fs::path& bees) const override { return install_json_hook(hook(), bees); }

    // Cursor waits for a JSON answer from every hook.
    std::optional<std::string> hook_reply() const override { return "{}"; }

    // Only tool_name is required; without it there is no Trace. Other fields are filled in when
    // the payload has them, and later steps depend on earlier ones: the path needs the folder, and
    // the subagent search runs only if no transcript was named.
    std::optional<Trace> parse_hook(const base::Json& payload) const override {
        auto tool_name = base::get_string(payload, "tool_name");
        if (!tool_name) return std::nullopt;
        const base::Json& input = base::json_member(payload, "tool_input");
        Trace t;
        t.tool = map_tool(*tool_name);

        std::string base = ".";
        // The first non-empty text wins: the payload's folder, then the tool's own, then the first
        // workspace root. With none of them base stays ".", which marks the folder as unknown.
        for (auto text : {base::get_string(payload, "cwd"), base::get_string(input, "cwd"),
                          first_root(payload).is_string() ? std::optional(first_root(payload).get<std::string>())
                                                          : std::nullopt}) {
            if (text && !text->empty()) {
                base = *text;
                break;
            }
        }
        // The tools differ in the key they use for their file; the first key that holds a string
        // is taken.
        for (const char* key : {"file_path", "path", "target_file"}) {
            if (auto p = base::get_string(input, key)) {
                fs::path path(*p);
                t.path = path.is_absolute() ? path : fs::path(base) / path;
                break;
            }
        }
        if (auto tp = base::nonempty_string(payload, "transcript_path")) t.transcript = fs::path(*tp);
        // A subagent is either named outright or recognised by where its transcript lies. In the
        // second case the conversation id becomes the agent id, but only once a matching file is
        // found; otherwise the call counts as the main session's.
        if (auto sub = base::nonempty_string(payload, "subagent_id")) {
            t.agent = *sub;
        } else if (auto conv = base::nonempty_string(payload, "conversation_id"); conv && !t.transcript) {
            if (first_root(payload).is_string()) {
                if (auto found = find_subagent_transcript(first_root(payload).get<std::string>(), *conv)) {
                    t.transcript = *found;
                    t.agent = *conv;
                }
            }
        }
        if (auto c = base::get_string(input, "command")) t.command = std::string(base::clip_utf8(*c, kMaxCommand));
        if (base != ".") t.cwd = fs::path(base);
        if (auto id = base::nonempty_string(payload, "tool_use_id")) t.id = *id;
        if (t.agent)
            if (auto kind = base::nonempty_string(payload, "subagent_type")) t.agent_kind = *kind;
        return t;
    }

    // An assistant line counts as one response. For a user line the text parts are joined before
    // the search for tags, and a line of another role, or of none, changes nothing.
    void ingest_line(const base::Json& line, Session& s) const override {
        auto role = base::get_string(line, "role");
        if (role == "assistant") {
            ++s.responses;
            return;
        }
        if (role != "user") return;
        std::string text;
        const base::Json& content = base::json_member(base::json_member(line, "message"), "content");
        if (content.is_array())
            for (const base::Json& part : content)
                if (auto t = base::get_string(part, "text")) text += *t;
        if (auto at = cursor_prompt_time(text)) note_time(s, *at);
        // User lines without this tag may still carry a time, but they do not count as prompts.
        if (text.find("<user_query>") != std::string::npos) ++s.prompts;
        // The search walks a folder and reads files, so it stops once a title is known. Subagent
        // sessions are not looked up.
        if (!s.title && !s.agent) find_title(s);
    }

    // Subagent transcripts are expected in a "subagents" folder beside the main transcript. A bare
    // file name has no parent folder to look in and gives an empty list.
    std::vector<fs::path> extra_transcripts(const fs::path& transcript) const override {
        if (!transcript.has_parent_path()) return {};
        return list_transcripts(transcript.parent_path() / "subagents");
    }
};

}  // namespace

const CliAdapter& cursor_adapter() {
    static const CursorAdapter instance;
    return instance;
}

fs::path cursor_hooks_path() { return cursor_dir() / "hooks.json"; }

// Cuts out the stamp, splits it into pieces, rebuilds it as an ISO time and shifts that by the
// zone. Any piece that does not read gives nullopt, so a half-understood stamp never becomes a
// wrong time.
std::optional<std::int64_t> cursor_prompt_time(std::string_view text) {
    constexpr std::string_view open = "<timestamp>", close = "</timestamp>";
    auto b = text.find(open);
    if (b == std::string_view::npos) return std::nullopt;
    b += open.size();
    auto e = text.find(close, b);
    if (e == std::string_view::npos) return std::nullopt;
    std::string_view stamp = text.substr(b, e - b);

    // weekday, "Mon D", year, "H:MM AM (UTC±h[:mm])"
    std::array<std::string_view, 4> pieces;
    // Three separators give four pieces; what follows the third is kept whole. The weekday is
    // split off but not checked.
    for (std::size_t i = 0; i < 3; ++i) {
        auto sep = stamp.find(", ");
        if (sep == std::string_view::npos) return std::nullopt;
        pieces[i] = stamp.substr(0, sep);
        stamp.remove_prefix(sep + 2);
    }
    pieces[3] = stamp;

    std::string_view md = pieces[1];
    // The space must follow a three-letter month, and size 4 makes md[3] and substr(4) valid. An
    // empty day is then refused by unsigned_number.
    if (md.size() < 4 || md[3] != ' ') return std::nullopt;
    unsigned month = 0;
    for (std::size_t i = 0; i < kMonths.size(); ++i)
        if (md.substr(0, 3) == kMonths[i]) month = static_cast<unsigned>(i + 1);
    if (month == 0) return std::nullopt;
    auto day = unsigned_number(md.substr(4));
    if (!day) return std::nullopt;

    auto w = words(pieces[3]);
    // The clock, AM or PM, and the zone are read by index below, so all three must be there.
    if (w.size() < 3) return std::nullopt;
    auto colon = w[0].find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto hour = unsigned_number(w[0].substr(0, colon));
    auto minute = unsigned_number(w[0].substr(colon + 1));
    if (!hour || !minute) return std::nullopt;
    // The remainder puts twelve o'clock at the start of its half day: 12:05 AM gives hour 0, 12:05
    // PM gives 12 and 2:05 PM gives 14.
    std::uint64_t h = *hour % 12 + (w[1] == "PM" ? 12 : 0);
    auto offset = zone_offset(w[2]);
    if (!offset) return std::nullopt;

    // The local time is written with a Z so that it parses as if it were UTC; the offset then
    // corrects it. 14:05 with "(UTC+1)" has offset -3600 and ends as 13:05 UTC.
    std::string iso = fmt::format("{}-{:02}-{:02}T{:02}:{:02}:00Z", pieces[2], month, *day, h, *minute);
    auto secs = parse_time_secs(iso);
    if (!secs) return std::nullopt;
    std::int64_t at = *secs + *offset;
    if (at < 0) return std::nullopt;
    return at;
}

}  // namespace hive
