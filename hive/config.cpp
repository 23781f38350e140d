#include "hive/config.hpp"

#include <cerrno>
#include <cstdio>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"

namespace hive {
namespace {

struct Invalid {};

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
    Fields(const base::Json& v, std::initializer_list<const char*> names) {
        if (v.is_object()) {
            for (const char* n : names) {
                auto it = v.find(n);
                values_.push_back(it == v.end() ? nullptr : &*it);
            }
        } else if (v.is_array()) {
            if (v.size() > names.size()) throw Invalid{};
            for (std::size_t i = 0; i < names.size(); ++i) values_.push_back(i < v.size() ? &v[i] : nullptr);
        } else {
            throw Invalid{};
        }
    }
    const base::Json* operator[](std::size_t i) const { return values_[i]; }

private:
    std::vector<const base::Json*> values_;
};

std::string req_string(const base::Json* v) {
    if (!v || !v->is_string()) throw Invalid{};
    return v->get<std::string>();
}

std::optional<std::string> opt_string(const base::Json* v) {
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) throw Invalid{};
    return v->get<std::string>();
}

std::optional<std::uint64_t> opt_u64(const base::Json* v, std::uint64_t max) {
    if (!v || v->is_null()) return std::nullopt;
    std::uint64_t n;
    if (v->is_number_unsigned()) n = v->get<std::uint64_t>();
    else if (v->is_number_integer() && v->get<std::int64_t>() >= 0) n = static_cast<std::uint64_t>(v->get<std::int64_t>());
    else throw Invalid{};
    if (n > max) throw Invalid{};
    return n;
}

Provider provider_from(const base::Json& v) {
    Fields f(v, {"id", "name", "wire", "base_url", "model", "small_model", "preset", "effort", "max_output"});
    Provider p;
    p.id = req_string(f[0]);
    p.name = req_string(f[1]);
    auto wire = parse_wire(req_string(f[2]));
    if (!wire) throw Invalid{};
    p.wire = *wire;
    p.base_url = req_string(f[3]);
    p.model = req_string(f[4]);
    p.small_model = opt_string(f[5]);
    if (f[6]) {
        if (!f[6]->is_boolean()) throw Invalid{};
        p.preset = f[6]->get<bool>();
    }
    p.effort = opt_string(f[7]);
    p.max_output = opt_u64(f[8], UINT64_MAX);
    return p;
}

// The record as the file states it, before completion; throws Invalid.
Config parse_config(std::string_view text) {
    // Only JSON white space may come before the value (no byte-order mark).
    std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) throw Invalid{};
    auto doc = base::parse_json(text);
    if (!doc) throw Invalid{};
    Fields f(*doc, {"active", "providers", "max_turns", "parallel", "base_url", "model"});
    Config c;
    if (f[0]) c.active = req_string(f[0]);
    if (f[1]) {
        if (!f[1]->is_array()) throw Invalid{};
        for (const base::Json& p : *f[1]) c.providers.push_back(provider_from(p));
    } else {
        c.providers = provider_presets();
    }
    if (f[2]) {
        if (f[2]->is_null()) throw Invalid{};
        c.max_turns = static_cast<std::uint32_t>(*opt_u64(f[2], UINT32_MAX));
    }
    if (f[3]) {
        if (f[3]->is_null()) throw Invalid{};
        c.parallel = *opt_u64(f[3], UINT64_MAX);
    }
    c.base_url = opt_string(f[4]);
    c.model = opt_string(f[5]);
    return c;
}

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
    switch (wire) {
        case Wire::Anthropic: return "anthropic";
        case Wire::OpenaiChat: return "openai_chat";
        case Wire::OpenaiResponses: return "openai_responses";
    }
    return "anthropic";
}

std::optional<Wire> parse_wire(std::string_view text) {
    if (text == "anthropic") return Wire::Anthropic;
    if (text == "openai_chat") return Wire::OpenaiChat;
    if (text == "openai_responses") return Wire::OpenaiResponses;
    return std::nullopt;
}

const Provider* Config::find(std::string_view id) const {
    for (const auto& p : providers)
        if (p.id == id) return &p;
    return nullptr;
}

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

Config config_from_text(const std::optional<std::string>& text) {
    Config c;
    bool ok = false;
    if (text) {
        try {
            c = parse_config(*text);
            ok = true;
        } catch (const Invalid&) {
        }
    }
    if (!ok) {
        c = Config{};
        c.providers = provider_presets();
    }
    for (auto& row : provider_presets())
        if (!c.find(row.id)) c.providers.push_back(std::move(row));
    for (auto& p : c.providers) {
        if (p.id != "deepseek") continue;
        if (c.base_url) p.base_url = *c.base_url;
        if (c.model) p.model = *c.model;
        break;
    }
    c.base_url.reset();
    c.model.reset();
    if (!c.find(c.active)) c.active = c.providers.front().id;
    return c;
}

Config load_config() { return config_from_text(base::read_file_opt(join(bees_home(), "config.json"))); }

std::string config_to_text(const Config& c) {
    base::Json j = base::Json::object();
    j["active"] = c.active;
    j["providers"] = base::Json::array();
    for (const auto& p : c.providers) j["providers"].push_back(provider_json(p));
    j["max_turns"] = c.max_turns;
    j["parallel"] = c.parallel;
    return base::to_json_pretty(j);
}

base::Result<> write_config(const Config& config) {
    auto home = bees_home();
    if (!home.empty())
        if (auto r = base::create_dirs(home); !r) return r;
    return base::write_file_atomic(join(home, "config.json"), config_to_text(config), {.temp_name = "config.json.tmp"});
}

}  // namespace hive
