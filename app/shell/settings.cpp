/*
 * Reads two JSON settings files leniently and turns them into one immutable record that is swapped
 * in whole. Each file goes through settings_source, lookup picks shared values from the first file
 * that has them, and load_settings fills the gaps with defaults. The record is published under
 * g_lock, with older ones kept for references already handed out. Edits take a stricter path:
 * write_setting parses the program's own file with editable_settings, changes one key, writes the
 * file, and only then rebuilds the record from disk.
 */
#include "app/shell/settings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "base/fs.hpp"
#include "hive/paths.hpp"
#include "hive/shell/unicode.hpp"
#include "platform/system.hpp"
#include "ui/app/app.hpp"

namespace shell {
namespace fs = std::filesystem;
using base::Json;

namespace {

constexpr std::string_view kDefaultFamily = "Maple Mono CN";

// Bytes from 0x80 up fail whether char is signed or not: as negative values they are below 0x20,
// as positive ones above 0x7e. So "calt" passes and "caltx" does not.
bool printable_tag(std::string_view tag) {
    if (tag.empty() || tag.size() > 4) return false;
    for (char c : tag)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// The value found by the lookup rule: the first source that has the path with a value that is
// not null. A non-object on the way falls through to the next source.
const Json* lookup(std::span<const Json* const> sources, std::initializer_list<std::string_view> path) {
    // The rule works per path, not per file: with font_size under "terminal" in one file and
    // font_weight under "terminal" in the other, both are found. A value of the wrong type still
    // ends the search, so "ui_font_size": "big" in the own file hides Zed's number and gives the
    // caller's default.
    for (const Json* source : sources) {
        const Json* at = source;
        for (std::string_view segment : path) {
            if (!at || !at->is_object()) {
                at = nullptr;
                break;
            }
            auto it = at->find(segment);
            at = it == at->end() ? nullptr : &*it;
        }
        if (at && !at->is_null()) return at;
    }
    return nullptr;
}

// Converting a double outside float's range is undefined in C++, so 1e39 becomes infinity before
// the cast. Callers check is_number first.
float to_float(const Json& v) {
    const double d = v.get<double>();
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

float number_or(const Json* v, float fallback) { return v && v->is_number() ? to_float(*v) : fallback; }

std::shared_ptr<const std::string> shared_text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    auto white_at = [&](std::size_t i, std::size_t& next) {
        next = i;
        return hive::shell::is_white_space(hive::shell::next_scalar(s, next));
    };
    std::size_t n = 0;
    while (b < e && white_at(b, n)) b = n;
    // From the end: step back to the start of the last scalar.
    while (e > b) {
        // Continuation bytes have the form 10xxxxxx, so skipping back over them finds the lead
        // byte. Decoding forward from there has to end exactly at e; otherwise the tail is a
        // broken sequence and is kept as text.
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        if (!white_at(start, n) || n != e) break;
        e = start;
    }
    return std::string(s.substr(b, e - b));
}

// The published records; never freed, so references handed out stay valid.
std::shared_mutex g_lock;
// Points at the newest record in g_published and is null until the first load. Read it with g_lock
// held, shared at least.
const Appearance* g_current = nullptr;
std::vector<std::shared_ptr<const Appearance>>* g_published = new std::vector<std::shared_ptr<const Appearance>>();

void publish(std::shared_ptr<const Appearance> record) {
    // Called with the write lock held.
    g_current = record.get();
    g_published->push_back(std::move(record));
}

std::string save_failure(const base::Error& e) {
    switch (language()) {
        case 1: return "无法保存 settings.json：" + e.to_string();
        case 2: return "settings.jsonを保存できません：" + e.to_string();
        default: return "Could not save settings.json: " + e.to_string();
    }
}

// The own file as an object to edit: an empty one when it is missing; an error when it exists
// but cannot be read or holds no JSON object (the file is then left untouched).
base::Result<Json> editable_settings(const fs::path& path) {
    std::error_code ec;
    // Only a plain "not there" counts as missing. When the check itself fails, ec is set and the
    // read that follows reports the error, instead of an empty object going on to replace the
    // user's settings.
    if (!fs::exists(path, ec) && !ec) return Json::object();
    auto text = base::read_file(path);
    if (!text) return std::unexpected(text.error());
    // utf8_lossy replaces bad bytes, so a difference means invalid UTF-8. Saving the lossy text
    // would alter strings the edit has nothing to do with.
    if (base::utf8_lossy(*text) != *text) return base::fail("{} is not UTF-8 text", base::display(path));
    auto json = base::parse_json(strip_json_comments(*text), base::DuplicateKeys::LastWins);
    if (!json) return std::unexpected(json.error().with_context(base::display(path)));
    if (!json->is_object()) return base::fail("{} does not hold a JSON object", base::display(path));
    return std::move(*json);
}

// Removes a key; the object's last key takes its place, as the settings pages expect.
void swap_remove(Json& object, std::string_view key) {
    // With members a, b, c, d in that order, removing b leaves a, d, c. A missing key changes
    // nothing.
    if (object.find(key) == object.end()) return;
    std::vector<std::pair<std::string, Json>> items;
    items.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) items.emplace_back(it.key(), std::move(it.value()));
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].first == key) {
            if (i + 1 != items.size()) items[i] = std::move(items.back());
            items.pop_back();
            break;
        }
    Json rebuilt = Json::object();
    for (auto& [k, v] : items) rebuilt[k] = std::move(v);
    object = std::move(rebuilt);
}

// Writes beside the real file (a linked dotfile stays linked) and keeps its mode.
base::Result<> write_settings_file(const fs::path& path, const std::string& text) {
    std::error_code ec;
    fs::path target = path;
    // The atomic write replaces whatever has the name it is given, so it must get the end of the
    // link chain, not the link. Forty links are followed; if the result is still a link, as in a
    // loop, the write fails.
    for (int hops = 0; fs::is_symlink(target, ec); ++hops) {
        if (hops == 40) return base::fail("too many links at {}", base::display(path));
        fs::path next = fs::read_symlink(target, ec);
        if (ec) return base::fail("cannot follow {}: {}", base::display(target), ec.message());
        // A relative link target counts from the directory that holds the link, not from the
        // working directory.
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    base::WriteOptions options;
    // Applies when stat finds no file. For an existing one the low twelve mode bits are carried
    // over, since the file that replaces it would not have them by itself.
    options.mode = 0644;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        options.mode = st.st_mode & 07777;
        options.exact_mode = true;
    }
    return base::write_file_atomic(target, text, options);
}

}  // namespace

FontFeatures font_features(const Json* value) {
    auto list = std::make_shared<std::vector<FontFeatureSetting>>();
    if (value && value->is_object()) {
        for (auto it = value->begin(); it != value->end(); ++it) {
            const Json& v = it.value();
            // true becomes 1, false 0, and 4294967297 becomes 1 because the cast keeps the low 32
            // bits. Negative or fractional numbers, strings and null skip the member.
            std::uint32_t n;
            if (v.is_boolean()) n = v.get<bool>() ? 1 : 0;
            else if (v.is_number_unsigned()) n = static_cast<std::uint32_t>(v.get<std::uint64_t>());
            else if (v.is_number_integer() && v.get<std::int64_t>() >= 0) n = static_cast<std::uint32_t>(v.get<std::int64_t>());
            else continue;
            if (!printable_tag(it.key())) continue;
            list->push_back({it.key(), n});
        }
    }
    return list;
}

fs::path settings_path() { return hive::join(hive::bees_home(), "settings.json"); }

fs::path zed_settings_path() {
    // Only an absolute XDG_CONFIG_HOME is used; an unset, empty or relative one falls back to
    // .config in the home directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return fs::path(xdg) / "zed" / "settings.json";
    return platform::home_dir() / ".config" / "zed" / "settings.json";
}

std::string strip_json_comments(std::string_view text) {
    // Pass 1: comments.
    std::string a;
    a.reserve(text.size());
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            a.push_back(c);
            if (c == '\\') {
                if (i + 1 < text.size()) a.push_back(text[++i]);
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            a.push_back(c);
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            const std::size_t nl = text.find('\n', i);
            if (nl == std::string_view::npos) break;
            // The loop's increment then lands on the newline, which is kept.
            i = nl - 1;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const std::size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 1;
        } else {
            a.push_back(c);
        }
    }
    // Pass 2: trailing commas.
    std::string out;
    out.reserve(a.size());
    in_string = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i];
        if (in_string) {
            out.push_back(c);
            if (c == '\\') {
                if (i + 1 < a.size()) out.push_back(a[++i]);
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') in_string = true;
        if (c == ',') {
            std::size_t j = i + 1;
            while (j < a.size()) {
                std::size_t next = j;
                if (!hive::shell::is_white_space(hive::shell::next_scalar(a, next))) break;
                j = next;
            }
            if (j < a.size() && (a[j] == '}' || a[j] == ']')) continue;
        }
        out.push_back(c);
    }
    return out;
}

std::optional<Json> settings_source(const fs::path& path) {
    auto text = base::read_file_opt(path);
    if (!text || base::utf8_lossy(*text) != *text) return std::nullopt;
    auto json = base::parse_json(strip_json_comments(*text), base::DuplicateKeys::LastWins);
    if (!json) return std::nullopt;
    return std::move(*json);
}

std::string setting_text(std::span<const Json* const> sources, std::string_view key) {
    const Json* v = lookup(sources, {key});
    return v && v->is_string() ? v->get<std::string>() : std::string(kDefaultFamily);
}

std::shared_ptr<const Appearance> load_settings() {
    const std::optional<Json> own = settings_source(settings_path());
    const std::optional<Json> zed = settings_source(zed_settings_path());
    std::vector<const Json*> list;
    // Order is precedence: the own file is asked before Zed's. The list points into the two
    // optionals, so it must not outlive them.
    if (own) list.push_back(&*own);
    if (zed) list.push_back(&*zed);
    const std::span<const Json* const> sources(list);

    auto a = std::make_shared<Appearance>();
    a->ui_font.family = shared_text(setting_text(sources, "ui_font_family"));
    a->ui_font.size = number_or(lookup(sources, {"ui_font_size"}), 17);
    a->ui_font.weight = number_or(lookup(sources, {"ui_font_weight"}), 600);
    // An empty object is a value too and gives an empty list; calt is turned off only when neither
    // file has the key.
    if (const Json* f = lookup(sources, {"ui_font_features"})) a->ui_font.features = font_features(f);
    else a->ui_font.features = std::make_shared<const std::vector<FontFeatureSetting>>(1, FontFeatureSetting{"calt", 0});

    // The editor's buffer font stands behind the terminal's: with buffer_font_size 15 and no
    // terminal font_size, the terminal gets 15. Weight is not passed on this way and falls back to
    // 400.
    FontSettings code;
    code.family = shared_text(setting_text(sources, "buffer_font_family"));
    code.size = number_or(lookup(sources, {"buffer_font_size"}), 14);
    code.features = font_features(lookup(sources, {"buffer_font_features"}));

    const Json* family = lookup(sources, {"terminal", "font_family"});
    a->buffer_font.family = family && family->is_string() ? shared_text(family->get<std::string>()) : code.family;
    // 0 or less draws nothing and 1e30 one giant cell; the file keeps what the user wrote.
    a->buffer_font.size = std::clamp(number_or(lookup(sources, {"terminal", "font_size"}), code.size), 6.0f, 72.0f);
    a->buffer_font.weight = number_or(lookup(sources, {"terminal", "font_weight"}), 400);
    const Json* features = lookup(sources, {"terminal", "font_features"});
    a->buffer_font.features = features ? font_features(features) : code.features;

    if (const Json* v = lookup(sources, {"terminal", "max_scroll_history_lines"})) {
        if (v->is_number_unsigned()) a->scrollback_lines = std::min<std::uint64_t>(v->get<std::uint64_t>(), 100000);
        else if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
            a->scrollback_lines = std::min<std::uint64_t>(static_cast<std::uint64_t>(v->get<std::int64_t>()), 100000);
    }
    if (const Json* v = lookup(sources, {"terminal", "line_height"})) {
        if (v->is_string() && v->get<std::string>() == "standard") a->line_height = 1.3f;
        else if (v->is_object())
            if (auto c = v->find("custom"); c != v->end() && c->is_number()) a->line_height = to_float(*c);
    }
    // Compared after the conversion to float, so a tiny value such as 1e-60, which rounds to zero,
    // is refused too.
    if (const Json* v = lookup(sources, {"terminal", "scroll_multiplier"}); v && v->is_number() && to_float(*v) > 0)
        a->scroll_multiplier = to_float(*v);
    if (const Json* v = lookup(sources, {"terminal", "copy_on_select"}); v && v->is_boolean()) a->copy_on_select = v->get<bool>();

    // The theme and the shell come from the program's own file only.
    if (own && own->is_object()) {
        const Json& theme = base::json_member(*own, "theme");
        const Json& mode = base::json_member(theme, "mode");
        if (mode.is_string()) {
            if (mode.get<std::string>() == "light") a->theme_mode = ThemeMode::Light;
            else if (mode.get<std::string>() == "dark") a->theme_mode = ThemeMode::Dark;
        }
        const Json& shell = base::json_member(base::json_member(*own, "terminal"), "shell");
        if (shell.is_object()) {
            // Two shapes are accepted: "program" directly, or the same key under "with_arguments".
            // A name that is blank after trimming leaves the shell unset.
            const Json* program = base::find_key(shell, "program");
            if (!program) program = base::find_key(base::json_member(shell, "with_arguments"), "program");
            if (program && program->is_string()) {
                std::string s = trim(program->get<std::string>());
                if (!s.empty()) a->shell = std::move(s);
            }
        }
    }
    return a;
}

const Appearance& current_appearance() {
    {
        // A shared_mutex cannot be upgraded, so the shared lock is released with this block before
        // the exclusive one is taken.
        std::shared_lock lock(g_lock);
        if (g_current) return *g_current;
    }
    std::unique_lock lock(g_lock);
    // Checked again because another thread may have published between the two locks. The files are
    // read with the lock held here, so load_settings must not call current_appearance.
    if (!g_current) publish(load_settings());
    return *g_current;
}

void reload_settings() {
    // The files are read before the lock is taken, so readers wait only for the pointer swap.
    auto record = load_settings();
    std::unique_lock lock(g_lock);
    publish(std::move(record));
}

void write_setting(std::optional<std::string>& error_text, std::span<const std::string_view> key_path,
                   std::optional<Json> value, ui::Window::Appearance window_appearance, ui::App& app) {
    auto finish = [&] {
        resolve_dark_mode(window_appearance);
        app.refresh_windows();
    };
    // An empty path writes nothing, and returning here keeps key_path.back() valid further down.
    if (key_path.empty()) {
        error_text.reset();
        finish();
        return;
    }
    const fs::path path = settings_path();
    auto doc = editable_settings(path);
    if (!doc) {
        error_text = save_failure(doc.error());
        finish();
        return;
    }
    Json* at = &*doc;
    // Walks to the object that holds the last segment. For the path terminal, font_size with
    // "terminal": 5 in the file, the 5 is replaced by an empty object that then receives
    // font_size.
    for (std::size_t i = 0; i + 1 < key_path.size(); ++i) {
        const std::string segment(key_path[i]);
        auto it = at->find(segment);
        if (it == at->end() || !it->is_object()) (*at)[segment] = Json::object();
        at = &(*at)[segment];
    }
    const std::string last(key_path.back());
    if (value) (*at)[last] = std::move(*value);
    else swap_remove(*at, last);

    auto written = [&]() -> base::Result<> {
        if (auto r = base::create_dirs(hive::bees_home()); !r && !hive::bees_home().empty()) return r;
        return write_settings_file(path, base::to_json_pretty(*doc));
    }();
    if (!written) {
        error_text = save_failure(written.error());
    } else {
        // Built from the files again, not from the edited document, so a removed key can show
        // Zed's value and the limits in load_settings apply. The lock ends with this block, before
        // finish runs, so code called from there can take it again.
        auto record = load_settings();
        std::unique_lock lock(g_lock);
        publish(std::move(record));
        error_text.reset();
    }
    finish();
}

std::shared_ptr<const std::vector<std::string>> font_fallbacks() {
    auto list = std::make_shared<std::vector<std::string>>();
    list->push_back("Menlo");
    // Japanese and Chinese faces draw many shared Han characters differently, so the Japanese ones
    // must come before PingFang SC to be chosen first.
    if (language() == 2) {
        list->push_back("Hiragino Sans");
        list->push_back("Noto Sans Mono CJK JP");
    }
    list->push_back("PingFang SC");
    // Whatever monospaced face fontconfig has, for code whose family is missing.
    list->push_back("monospace");
    list->push_back("Noto Sans Mono CJK SC");
    list->push_back("DejaVu Sans Mono");
    return list;
}

}  // namespace shell
