#include "hive/cli/adapter.hpp"

#include <algorithm>
#include <array>
#include <sys/stat.h>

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

bool valid_utf8(std::string_view s) { return base::utf8_lossy(s) == s; }

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// Configuration files are small; a larger one is not read into memory whole.
constexpr std::size_t kMaxConfig = 64u << 20;

// Every event array holds an entry that runs `bees hook`.
bool has_bees_hook(const base::Json& doc, std::span<const std::string_view> events) {
    const base::Json& hooks = base::json_member(doc, "hooks");
    for (std::string_view event : events) {
        const base::Json& list = base::json_member(hooks, event);
        if (!list.is_array()) return false;
        bool found = false;
        for (const base::Json& entry : list) found = found || base::to_json(entry).find("bees hook") != std::string::npos;
        if (!found) return false;
    }
    return !events.empty();
}

// The file as written holds each entry that was appended.
base::Result<> verify_entries(const fs::path& config, const std::vector<std::pair<std::string_view, base::Json>>& wrote) {
    auto missing = [&] { return base::fail("the hook entry is missing from {} after writing it", base::display(config)); };
    auto text = base::read_file(config);
    if (!text) return missing();
    auto doc = base::parse_json(*text);
    if (!doc) return missing();
    const base::Json& hooks = base::json_member(*doc, "hooks");
    for (const auto& [event, entry] : wrote) {
        const base::Json& list = base::json_member(hooks, event);
        if (!list.is_array() || std::find(list.begin(), list.end(), entry) == list.end()) return missing();
    }
    return {};
}

}  // namespace

bool hook_text_installed(const fs::path& file) {
    auto text = base::read_regular_file(file, kMaxConfig);
    return text && valid_utf8(*text) && text->find("bees hook") != std::string::npos;
}

base::Result<fs::path> install_json_hook(const fs::path& config, std::span<const std::string_view> events,
                                         const std::function<base::Result<>(base::Json& doc)>& add_entry) {
    base::Json doc = base::Json::object();
    std::optional<std::string> original = base::read_file_opt(config);
    // What the user had, in a form worth keeping as the backup.
    bool meaningful = false;
    if (original && valid_utf8(*original) && !blank(*original)) {
        auto parsed = base::parse_json(*original);
        if (!parsed)
            return std::unexpected(
                std::move(parsed.error()).with_context(fmt::format("{} is not valid JSON", base::display(config))));
        doc = std::move(*parsed);
        meaningful = true;
    }
    if (has_bees_hook(doc, events)) return config;
    NB_TRY(add_entry(doc));
    std::vector<std::pair<std::string_view, base::Json>> wrote;
    for (std::string_view event : events) {
        const base::Json& list = base::json_member(base::json_member(doc, "hooks"), event);
        NB_VERIFY(list.is_array() && !list.empty(), "the hook entry of {} was appended", event);
        wrote.emplace_back(event, list.back());
    }

    struct stat st{};
    if (::stat(config.c_str(), &st) == 0) {
        fs::path backup = config;
        backup += ".bees-backup";
        struct stat bst{};
        const bool have_backup = ::lstat(backup.c_str(), &bst) == 0;
        const std::string data = original ? *original : NB_TRY(base::read_file(config));
        const bool unreadable_text = !valid_utf8(data) && !blank(data);
        if (have_backup && !meaningful && unreadable_text)
            return base::fail("{} is not UTF-8 text and {} already holds an earlier backup; move one of them away",
                              base::display(config), base::display(backup));
        // An earlier backup is never traded for a blank file.
        if (!have_backup || meaningful) {
            base::WriteOptions options;
            options.mode = st.st_mode & 07777;
            options.exact_mode = true;
            options.sync = true;
            NB_TRY(base::write_file_atomic(backup, data, options));
        }
    }
    fs::path dir = config.parent_path();
    if (dir.empty()) return base::fail("config path has a parent");
    NB_TRY(base::create_dirs(dir));
    NB_TRY(base::write_file(config, base::to_json_pretty(doc)));
    NB_TRY(verify_entries(config, wrote));
    return config;
}

}  // namespace hive
