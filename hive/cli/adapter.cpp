#include "hive/cli/adapter.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/verify.hpp"
#include "platform/system.hpp"

namespace hive {

namespace fs = std::filesystem;

// Each CLI's shared instance, defined in its own file under cli/.
const CliAdapter& claude_adapter();
const CliAdapter& codex_adapter();
const CliAdapter& gemini_adapter();
const CliAdapter& opencode_adapter();
const CliAdapter& cursor_adapter();

std::span<const CliAdapter* const> adapters() {
    // One line per CLI, in this order: claude, codex, gemini, opencode, cursor.
    static const std::array list{
        &claude_adapter(),
        &codex_adapter(),
        &gemini_adapter(),
        &opencode_adapter(),
        &cursor_adapter(),
    };
    return list;
}

const CliAdapter* adapter_for(std::string_view id) {
    for (const CliAdapter* a : adapters())
        if (a->id() == id) return a;
    return nullptr;
}

std::string file_stem_text(const fs::path& p) {
    if (!p.has_filename()) return {};
    return base::utf8_lossy(p.stem().string());
}

TranscriptLabel CliAdapter::transcript_label(const fs::path& transcript) const {
    return {file_stem_text(transcript), std::nullopt};
}

bool find_on_path(std::string_view program) { return platform::find_on_path(program).has_value(); }

namespace {

bool shell_safe(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '/' || c == '-';
}

std::string single_quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

}  // namespace

std::string hook_command(const fs::path& bees, std::string_view id) {
    std::string text = base::utf8_lossy(bees.string());
    std::size_t last_unsafe = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!shell_safe(text[i])) last_unsafe = i;
    if (last_unsafe != std::string::npos)
        text = single_quote(std::string_view(text).substr(0, last_unsafe + 1)) + text.substr(last_unsafe + 1);
    return text + " hook --cli " + std::string(id);
}

std::vector<fs::path> list_transcripts(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        std::size_t dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0 || name == "..") continue;
        if (std::string_view(name).substr(dot + 1) != "jsonl") continue;
        out.push_back(folder / name);
        if (out.size() == 256) break;
    }
    return out;
}

base::Result<base::Json*> hook_event_array(base::Json& doc, std::string_view event, std::string_view top_error,
                               std::string_view array_error) {
    if (!doc.is_object()) return base::fail(std::string(top_error));
    if (!doc.contains("hooks")) doc["hooks"] = base::Json::object();
    base::Json& hooks = doc["hooks"];
    if (!hooks.is_object()) return base::fail("`hooks` must be an object");
    std::string key(event);
    if (!hooks.contains(key)) hooks[key] = base::Json::array();
    base::Json& list = hooks[key];
    if (!list.is_array()) return base::fail(std::string(array_error));
    return &list;
}

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// The first byte at which `s` stops being UTF-8, if any.
std::optional<std::size_t> bad_utf8_at(std::string_view s) {
    const std::string lossy = base::utf8_lossy(s);
    if (lossy == s) return std::nullopt;
    std::size_t i = 0;
    while (i < s.size() && i < lossy.size() && s[i] == lossy[i]) ++i;
    // Back to the start of the sequence the difference is in.
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    return i;
}

// Every member of `want` is in `have` with the same value, recursively; arrays match item by item.
// A number (a timeout) may be one the user tuned: any number matches it.
bool holds(const base::Json& have, const base::Json& want) {
    if (want.is_number()) return have.is_number();
    if (want.is_object()) {
        if (!have.is_object()) return false;
        for (auto it = want.begin(); it != want.end(); ++it) {
            auto found = have.find(it.key());
            if (found == have.end() || !holds(*found, it.value())) return false;
        }
        return true;
    }
    if (want.is_array()) {
        if (!have.is_array() || have.size() != want.size()) return false;
        for (std::size_t i = 0; i < want.size(); ++i)
            if (!holds(have[i], want[i])) return false;
        return true;
    }
    return have == want;
}

// A command as the installer writes it for this CLI: some bees program, "hook --cli <id>", the tail.
bool is_hook_command(std::string_view text, const JsonHook& hook) {
    const std::string tail = fmt::format(" hook --cli {}{}", hook.cli, hook.command_tail);
    if (!text.ends_with(tail)) return false;
    std::string_view program = text.substr(0, text.size() - tail.size());
    if (program.ends_with('\'')) program.remove_suffix(1);
    return program == "bees" || program.ends_with("/bees");
}

void each_string(const base::Json& v, const std::function<void(const std::string&)>& f) {
    if (v.is_string()) f(v.get_ref<const std::string&>());
    else if (v.is_structured())
        for (const base::Json& item : v) each_string(item, f);
}

// The entry of `list` that the installer would have written, for any bees program.
bool has_entry(const base::Json& list, std::string_view event, const JsonHook& hook) {
    if (!list.is_array()) return false;
    for (const base::Json& item : list) {
        bool found = false;
        each_string(item, [&](const std::string& s) {
            if (!found && is_hook_command(s, hook) && holds(item, hook.entry(event, s))) found = true;
        });
        if (found) return true;
    }
    return false;
}

bool doc_has_hook(const base::Json& doc, const JsonHook& hook) {
    const base::Json& hooks = base::json_member(doc, "hooks");
    for (std::string_view event : hook.events)
        if (!has_entry(base::json_member(hooks, event), event, hook)) return false;
    return !hook.events.empty();
}

// The configuration as the installer may edit it: exactly one JSON object in UTF-8, no key twice.
base::Result<base::Json> parse_config(std::string_view text, const JsonHook& hook) {
    const std::size_t bom = text.starts_with(kBom) ? kBom.size() : 0;
    text.remove_prefix(bom);
    if (blank(text)) return base::Json::object();
    // The CLI's own parser refuses a NUL byte, even after the value.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return base::fail("not valid JSON (a NUL byte at byte {}); it was left as it is", bom + nul);
    if (auto at = bad_utf8_at(text))
        return base::fail("not UTF-8 text (byte {} is not); it was left as it is", bom + *at);
    auto doc = base::parse_json(text, base::DuplicateKeys::Refuse);
    if (!doc) {
        base::Error e = std::move(doc.error());
        e.with_context("not valid JSON; it was left as it is");
        return std::unexpected(std::move(e));
    }
    if (!doc->is_object()) return base::fail("{}; it was left as it is", hook.top_error);
    return std::move(*doc);
}

// A failure that concerns `path`, prefixed by it unless it already begins with it.
template <class T>
base::Result<T> about(base::Result<T> r, const fs::path& path) {
    if (r) return r;
    if (r.error().to_string().starts_with(base::display(path))) return r;
    return base::context(std::move(r), base::display(path));
}

// The backup is a regular file or missing: a FIFO there is never opened, and a link is not
// replaced by a plain file under the user's hands.
base::Result<> check_backup(const fs::path& backup) {
    struct stat st{};
    if (::lstat(backup.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) return base::fail("{}: a symbolic link; move it away", base::display(backup));
    if (!S_ISREG(st.st_mode)) return base::fail("{}: not a regular file; move it away", base::display(backup));
    return {};
}

// The first line ends in CR LF: the file is written back with the same line ends.
bool crlf_lines(std::string_view text) {
    const std::size_t lf = text.find('\n');
    return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r';
}

// The new text in the file's own dress: its byte order mark and its line ends.
std::string dressed_like(std::string text, std::string_view original) {
    if (crlf_lines(original)) {
        std::string out;
        out.reserve(text.size() + text.size() / 16);
        for (char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        text = std::move(out);
    }
    if (original.starts_with(kBom)) text.insert(0, kBom);
    return text;
}

// One install at a time in this process (the Game View and Settings may both start one).
std::mutex install_lock;

}  // namespace

bool json_hook_installed(const JsonHook& hook) {
    auto text = base::read_regular_file(hook.config, base::kSmallFileLimit);
    if (!text) return false;
    auto doc = parse_config(*text, hook);
    return doc && doc_has_hook(*doc, hook);
}

base::Result<bool> json_hook_state(const JsonHook& hook) {
    struct stat st{};
    if (::lstat(hook.config.c_str(), &st) != 0 && errno == ENOENT) return false;
    auto text = NB_TRY(base::read_regular_file(hook.config, base::kSmallFileLimit));
    auto doc = NB_TRY(about(parse_config(text, hook), hook.config));
    return doc_has_hook(doc, hook);
}

base::Result<HookInstall> install_json_hook(const JsonHook& hook, const fs::path& bees) {
    const fs::path& config = hook.config;
    fs::path dir = config.parent_path();
    if (dir.empty()) return base::fail("config path has a parent");
    fs::path backup = config;
    backup += ".bees-backup";
    const std::string command = hook_command(bees, hook.cli) + std::string(hook.command_tail);
    auto edit = [&](const std::optional<std::string>& original) -> base::Result<std::optional<std::string>> {
        base::Json doc = NB_TRY(about(parse_config(original.value_or(""), hook), config));
        if (doc_has_hook(doc, hook)) return std::nullopt;
        if (hook.prepare) hook.prepare(doc);
        // Every shape is checked before anything is added.
        for (std::string_view event : hook.events)
            NB_TRY(about(hook_event_array(doc, event, hook.top_error, fmt::format("`hooks.{}` must be an array", event)),
                         config));
        for (std::string_view event : hook.events) {
            base::Json& list = doc["hooks"][std::string(event)];
            if (has_entry(list, event, hook)) continue;
            list.push_back(hook.entry(event, command));
        }
        std::string text = dressed_like(base::to_json_pretty(doc), original.value_or(""));
        // Checked before the backup: a file the check could not read back is never written.
        if (text.size() > base::kSmallFileLimit)
            return base::fail("{}: with the hook it would be {} bytes, past the {} a settings file may hold; it was "
                              "left as it is", base::display(config), text.size(), base::kSmallFileLimit);
        if (original) {
            NB_TRY(check_backup(backup));
            // An earlier backup is never traded for a blank file.
            struct stat bst{};
            const bool have_backup = ::lstat(backup.c_str(), &bst) == 0;
            if (!have_backup || !blank(*original)) {
                base::WriteOptions options;
                struct stat st{};
                if (::stat(config.c_str(), &st) == 0) {
                    options.mode = st.st_mode & 07777;
                    options.exact_mode = true;
                }
                options.sync = true;
                NB_TRY(about(base::write_file_atomic(backup, *original, options), backup));
                base::test_kill_point("backup-written");
            }
        }
        return text;
    };
    std::lock_guard guard(install_lock);
    NB_TRY(check_backup(backup));
    NB_TRY(about(base::create_dirs(dir), dir));
    // A save that lands just after ours drops the hook again: edited once more.
    HookInstall done{config, {}};
    for (int round = 0; round < 3; ++round) {
        for (std::string& note : NB_TRY(about(base::edit_file(config, base::kSmallFileLimit, edit), config)))
            if (std::ranges::find(done.notes, note) == done.notes.end()) done.notes.push_back(std::move(note));
        if (json_hook_installed(hook)) return done;
    }
    return base::fail("{}: the hook entry is missing after writing it", base::display(config));
}

}  // namespace hive
