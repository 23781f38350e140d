#include "hive/cli/adapter.hpp"

#include <array>
#include <sys/stat.h>

#include "base/fs.hpp"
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

base::Result<fs::path> install_json_hook(const fs::path& config, const std::function<base::Result<>(base::Json& doc)>& add_entry) {
    base::Json doc = base::Json::object();
    if (auto text = base::read_file_opt(config); text && base::utf8_lossy(*text) == *text &&
                                           text->find_first_not_of(" \t\r\n\f\v") != std::string::npos) {
        auto parsed = base::parse_json(*text);
        if (!parsed)
            return std::unexpected(
                std::move(parsed.error()).with_context(fmt::format("{} is not valid JSON", base::display(config))));
        doc = std::move(*parsed);
    }
    if (base::to_json(doc).find("bees hook") != std::string::npos) return config;
    if (auto r = add_entry(doc); !r) return std::unexpected(r.error());

    struct stat st{};
    if (::stat(config.c_str(), &st) == 0) {
        // Our own copy, so that every descriptor is opened close-on-exec.
        fs::path backup = config;
        backup += ".bees-backup";
        auto data = base::read_file(config);
        if (!data) return std::unexpected(data.error());
        base::WriteOptions options;
        options.mode = st.st_mode & 07777;
        options.exact_mode = true;
        if (auto r = base::write_file_atomic(backup, *data, options); !r) return std::unexpected(r.error());
    }
    fs::path dir = config.parent_path();
    if (dir.empty()) return base::fail("config path has a parent");
    if (auto r = base::create_dirs(dir); !r) return std::unexpected(r.error());
    if (auto r = base::write_file(config, base::to_json_pretty(doc)); !r) return std::unexpected(r.error());
    return config;
}

}  // namespace hive
