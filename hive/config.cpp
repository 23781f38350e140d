/*
 * Turns config.json into a complete Config and back. Text goes through parse_config, which checks
 * types and throws Invalid at the first bad value, then through complete, which adds missing
 * presets and settles the active provider; config_from_file_text is where the exception becomes a
 * Result. load_config, read_config and read_config_object enter this path and differ in how they
 * treat an unusable or array-shaped file. write_config runs read_config first, so a broken file
 * blocks the write.
 */
#include "hive/config.hpp"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"

namespace hive {
namespace {

// Why the file is no configuration; thrown by the readers below, caught in parse_config.
struct Invalid {
    std::string why;
};

[[noreturn]] void invalid(std::string why) { throw Invalid{std::move(why)}; }

// small_model stays unset when the argument is left out, which is not the same as an empty name.
Provider preset(const char* id, const char* name, Wire wire, const char* base_url, const char* model,
                const char* small_model = nullptr) {
    Provider p;
    p.id = id;
    p.name = name;
    p.wire = wire;
    p.base_url = base_url;
    p.model = model;
    if (small_model) p.small_model = small_model;
    p.preset = true;
    return p;
}

// Fields of a record, by key for an object or by position for an array.
class Fields {
public:
    // An absent key or a position past the array's end gives nullptr, so readers can tell absent
    // from an explicit null. Unknown object keys are ignored, while an array longer than the list
    // of names is refused. The order of names is also the positional format: a field inserted in
    // the middle would shift the meaning of existing arrays.
    Fields(const base::Json& v, std::string_view what, std::initializer_list<const char*> names) {
        if (v.is_object()) {
            for (const char* n : names) {
                auto it = v.find(n);
                values_.push_back(it == v.end() ? nullptr : &*it);
            }
        } else if (v.is_array()) {
            if (v.size() > names.size()) invalid(fmt::format("{} holds more than {} fields", what, names.size()));
            for (std::size_t i = 0; i < names.size(); ++i) values_.push_back(i < v.size() ? &v[i] : nullptr);
        } else {
            invalid(fmt::format("{} must be an object", what));
        }
    }
    // No bounds check: i must be below the number of names given to the constructor, or for an
    // array beyond what was filled from it.
    const base::Json* operator[](std::size_t i) const { return values_[i]; }

private:
    // These point into the parsed document, which has to outlive this object.
    std::vector<const base::Json*> values_;
};

std::string req_string(const base::Json* v, std::string_view what) {
    if (!v) invalid(fmt::format("`{}` is missing", what));
    if (!v->is_string()) invalid(fmt::format("`{}` must be a string", what));
    return v->get<std::string>();
}

std::optional<std::string> opt_string(const base::Json* v, std::string_view what) {
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) invalid(fmt::format("`{}` must be a string or null", what));
    return v->get<std::string>();
}

// Absent and null both give nullopt. With max 4294967295, 80 passes, while -1, 2.5 and 4294967296
// all end in the same message.
std::optional<std::uint64_t> opt_u64(const base::Json* v, std::uint64_t max, std::string_view what) {
    if (!v || v->is_null()) return std::nullopt;
    std::uint64_t n = 0;
    bool ok = true;
    if (v->is_number_unsigned()) n = v->get<std::uint64_t>();
    else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) n = static_cast<std::uint64_t>(v->get<std::int64_t>());
    else ok = false;
    if (!ok || n > max) invalid(fmt::format("`{}` must be an integer from 0 to {}", what, max));
    return n;
}

// The index serves the messages only: a bad wire in the third row is reported as
// `providers[2].wire`.
Provider provider_from(const base::Json& v, std::size_t index) {
    const std::string at = fmt::format("providers[{}]", index);
    auto what = [&](const char* key) { return fmt::format("{}.{}", at, key); };
    Fields f(v, fmt::format("`{}`", at), {"id", "name", "wire", "base_url", "model", "small_model", "preset", "effort", "max_output"});
    Provider p;
    p.id = req_string(f[0], what("id"));
    p.name = req_string(f[1], what("name"));
    auto wire = parse_wire(req_string(f[2], what("wire")));
    if (!wire) invalid(fmt::format("`{}` must be \"anthropic\", \"openai_chat\" or \"openai_responses\"", what("wire")));
    p.wire = *wire;
    p.base_url = req_string(f[3], what("base_url"));
    p.model = req_string(f[4], what("model"));
    p.small_model = opt_string(f[5], what("small_model"));
    // Unlike the optional strings, an explicit null is refused here; only an absent field keeps
    // the default false.
    if (f[6]) {
        if (!f[6]->is_boolean()) invalid(fmt::format("`{}` must be true or false", what("preset")));
        p.preset = f[6]->get<bool>();
    }
    p.effort = opt_string(f[7], what("effort"));
    p.max_output = opt_u64(f[8], UINT64_MAX, what("max_output"));
    return p;
}

// The record as the file states it, before completion; throws Invalid.
Config parse_config(std::string_view text) {
    // Only JSON white space may come before the value (no byte-order mark).
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) invalid("the file is empty");
    // A bare scalar such as 42 stops here, before the JSON parser. '[' is let through because the
    // record may be positional: ["openai"] sets active and leaves the other fields absent.
    if (text[first] != '{' && text[first] != '[') invalid("the file does not hold a JSON object");
    auto doc = base::parse_json(text);
    if (!doc) invalid(doc.error().to_string());
    Fields f(*doc, "the file", {"active", "providers", "max_turns", "parallel", "base_url", "model"});
    Config c;
    // Whether the id is a listed one is settled later, in complete, once the provider list is
    // whole.
    if (f[0]) c.active = req_string(f[0], "active");
    // An absent list and an empty one end alike, since complete appends each preset the list
    // lacks.
    if (f[1]) {
        if (!f[1]->is_array()) invalid("`providers` must be an array");
        for (std::size_t i = 0; i < f[1]->size(); ++i) c.providers.push_back(provider_from((*f[1])[i], i));
    } else {
        c.providers = provider_presets();
    }
    if (f[2]) {
        // opt_u64 gives nullopt for null and its result is dereferenced below, so null has to be
        // refused first.
        if (f[2]->is_null()) invalid(fmt::format("`max_turns` must be an integer from 0 to {}", UINT32_MAX));
        c.max_turns = static_cast<std::uint32_t>(*opt_u64(f[2], UINT32_MAX, "max_turns"));
    }
    if (f[3]) {
        if (f[3]->is_null()) invalid(fmt::format("`parallel` must be an integer from 0 to {}", UINT64_MAX));
        c.parallel = *opt_u64(f[3], UINT64_MAX, "parallel");
    }
    c.base_url = opt_string(f[4], "base_url");
    c.model = opt_string(f[5], "model");
    return c;
}

// The defaults and the file's own older fields folded into a record callers can rely on.
Config complete(Config c) {
    // The file's rows keep their place and win over presets of the same id; missing presets follow
    // in built-in order. The list therefore cannot be empty, which front() below relies on.
    for (auto& row : provider_presets())
        if (!c.find(row.id)) c.providers.push_back(std::move(row));
    for (auto& p : c.providers) {
        // Only the first such row takes the older fields, the same row find returns. For example,
        // {"model":"m1"} without providers gives the preset row the model m1 and leaves its
        // base_url alone.
        if (p.id != "deepseek") continue;
        if (c.base_url) p.base_url = *c.base_url;
        if (c.model) p.model = *c.model;
        break;
    }
    // The row now holds these values, and config_to_text writes no top-level copy of them.
    c.base_url.reset();
    c.model.reset();
    // An unknown id falls back to the first row, which is the file's own first provider when it
    // lists one.
    if (!c.find(c.active)) c.active = c.providers.front().id;
    return c;
}

// active keeps the struct's default, which is a preset id, so complete leaves this record
// unchanged.
Config defaults() {
    Config c;
    c.providers = provider_presets();
    return c;
}

std::filesystem::path config_path() { return join(bees_home(), "config.json"); }

// The file's text; nothing when there is no file; an error when one exists that cannot be read.
base::Result<std::optional<std::string>> config_text(const std::filesystem::path& path) {
    struct stat st{};
    // Only these two errors mean that there is no file. Another stat failure, such as EACCES, goes
    // on to read_file and is not mistaken for absence.
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
    auto text = NB_TRY(base::read_file(path));
    return std::optional<std::string>(std::move(text));
}

// Unset optionals leave their key out, and provider_from reads an absent key back as unset, so a
// row survives the round trip.
base::Json provider_json(const Provider& p) {
    base::Json j = base::Json::object();
    j["id"] = p.id;
    j["name"] = p.name;
    j["wire"] = std::string(wire_name(p.wire));
    j["base_url"] = p.base_url;
    j["model"] = p.model;
    if (p.small_model) j["small_model"] = *p.small_model;
    j["preset"] = p.preset;
    if (p.effort) j["effort"] = *p.effort;
    if (p.max_output) j["max_output"] = *p.max_output;
    return j;
}

}  // namespace

std::string_view wire_name(Wire wire) {
    // Without a default label, compilers can warn about an enumerator that has no case; the return
    // after the switch covers values outside the enumeration.
    switch (wire) {
        case Wire::Anthropic: return "anthropic";
        case Wire::OpenaiChat: return "openai_chat";
        case Wire::OpenaiResponses: return "openai_responses";
    }
    return "anthropic";
}

// Case-sensitive and untrimmed: "Anthropic" gives nullopt. A new Wire needs its text here as well
// as in wire_name, or a written file could not be read back.
std::optional<Wire> parse_wire(std::string_view text) {
    if (text == "anthropic") return Wire::Anthropic;
    if (text == "openai_chat") return Wire::OpenaiChat;
    if (text == "openai_responses") return Wire::OpenaiResponses;
    return std::nullopt;
}

// The pointer leads into providers and dangles once that vector grows or is replaced.
const Provider* Config::find(std::string_view id) const {
    for (const auto& p : providers)
        if (p.id == id) return &p;
    return nullptr;
}

// Ids tie saved files to these rows: after an id is renamed, the old row in a file stays as an
// extra provider beside the new preset.
std::vector<Provider> provider_presets() {
    using enum Wire;
    return {
        preset("deepseek", "DeepSeek", Anthropic, "https://api.deepseek.com/anthropic", "deepseek-flash"),
        preset("moonshot-cn", "Kimi (China)", Anthropic, "https://api.moonshot.cn/anthropic", "kimi-k3"),
        preset("moonshot", "Kimi", Anthropic, "https://api.moonshot.ai/anthropic", "kimi-k3"),
        preset("zhipu", "Zhipu GLM", Anthropic, "https://open.bigmodel.cn/api/anthropic", "glm-5.3", "glm-5.3-flash"),
        preset("zai", "Z.ai", Anthropic, "https://api.z.ai/api/anthropic", "glm-5.3", "glm-5.3-flash"),
        preset("qwen-cn", "Qwen (China)", Anthropic, "https://dashscope.aliyuncs.com/apps/anthropic", "qwen3.8-max",
               "qwen3.8-flash"),
        preset("qwen", "Qwen", Anthropic, "https://dashscope-intl.aliyuncs.com/apps/anthropic", "qwen3.8-max",
               "qwen3.8-flash"),
        preset("minimax-cn", "MiniMax (China)", Anthropic, "https://api.minimaxi.com/anthropic", "MiniMax-M3"),
        preset("minimax", "MiniMax", Anthropic, "https://api.minimax.io/anthropic", "MiniMax-M3"),
        preset("openrouter", "OpenRouter", Anthropic, "https://openrouter.ai/api", "deepseek/deepseek-v4.1-flash"),
        preset("openai", "OpenAI", OpenaiResponses, "https://api.openai.com/v1", "gpt-5.5", "gpt-5.4-mini"),
    };
}

// Only Invalid is turned into an error; other exceptions pass through to the caller.
base::Result<Config> config_from_file_text(std::string_view text) {
    try {
        return complete(parse_config(text));
    } catch (const Invalid& e) {
        return base::fail(e.why);
    }
}

Config config_from_text(const std::optional<std::string>& text) {
    if (!text) return complete(defaults());
    auto c = config_from_file_text(*text);
    return c ? std::move(*c) : complete(defaults());
}

Config load_config() { return config_from_text(base::read_file_opt(config_path())); }

base::Result<Config> read_config() {
    const auto path = config_path();
    auto text = config_text(path);
    // The error is wrapped anew because text carries a different value type from the returned
    // Result.
    if (!text) return base::context(base::Result<Config>(std::unexpected(text.error())), fmt::format("cannot read {}", base::display(path)));
    if (!*text) return complete(defaults());
    return base::context(config_from_file_text(**text), fmt::format("cannot read {}", base::display(path)));
}

base::Result<Config> read_config_object() {
    const auto path = config_path();
    auto text = config_text(path);
    // A failed read is not handled here: read_config below reads the file again and reports it.
    if (text && *text) {
        std::string_view t = **text;
        std::size_t first = t.find_first_not_of(" \t\r\n");
        if (first != std::string_view::npos && t[first] == '[')
            return base::fail("cannot read {}: the file does not hold a JSON object", base::display(path));
    }
    return read_config();
}

std::string config_to_text(const Config& c) {
    base::Json j = base::Json::object();
    j["active"] = c.active;
    j["providers"] = base::Json::array();
    // Presets added by complete are written too, so a saved file holds the full list.
    for (const auto& p : c.providers) j["providers"].push_back(provider_json(p));
    j["max_turns"] = c.max_turns;
    j["parallel"] = c.parallel;
    return base::to_json_pretty(j);
}

// A missing file does not block the write, since read_config answers it with the defaults.
base::Result<> write_config(const Config& config) {
    // A file that cannot be read may be the user's hand-edited configuration with a typo: it is
    // not replaced unseen.
    if (auto current = read_config(); !current)
        return std::unexpected(std::move(current.error()).with_context("config.json is not overwritten"));
    auto home = bees_home();
    // The folder has to exist before the temporary file can be created in it.
    if (!home.empty())
        if (auto r = base::create_dirs(home); !r) return r;
    return base::write_file_atomic(join(home, "config.json"), config_to_text(config),
                                   {.temp_name = "config.json.tmp", .sync = true});
}

}  // namespace hive
