#include "gateway/route.hpp"

#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "gateway/request.hpp"
#include "gateway/text.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "platform/system.hpp"

namespace gateway {
namespace {

// The providers' public API hosts the translations recognise, in one place.
struct KnownHosts {
    std::string_view openai;                    // whole host
    std::string_view azure_suffix;              // suffix, leading dot included
    std::array<std::string_view, 4> kimi;       // whole hosts
    std::array<std::string_view, 3> minimax;    // plain suffixes
    std::string_view xai;                       // whole host
};
constexpr KnownHosts kHosts{
    .openai = "api.openai.com",
    .azure_suffix = ".openai.azure.com",
    .kimi = {"api.moonshot.cn", "api.moonshot.ai", "api.kimi.com", "api.kimi.ai"},
    .minimax = {"minimax.io", "minimaxi.com", "minimax.chat"},
    .xai = "api.x.ai",
};

base::Json optional_text(const std::optional<std::string>& v) { return v ? base::Json(*v) : base::Json(nullptr); }

std::optional<std::uint64_t> json_unsigned(const base::Json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

// A required string, or an optional one that may be missing or null. `ok` turns false on a
// value of the wrong type.
std::optional<std::string> read_text(const base::Json& obj, std::string_view key, bool required, bool& ok) {
    const base::Json* v = base::find_key(obj, key);
    if (!v || v->is_null()) {
        if (required) ok = false;
        return std::nullopt;
    }
    if (!v->is_string()) {
        ok = false;
        return std::nullopt;
    }
    return v->get<std::string>();
}

}  // namespace

std::string_view wire_display_name(hive::Wire wire) {
    switch (wire) {
        case hive::Wire::Anthropic: return "Anthropic";
        case hive::Wire::OpenaiChat: return "OpenaiChat";
        case hive::Wire::OpenaiResponses: return "OpenaiResponses";
    }
    return "Anthropic";
}

std::string new_launch_token() { return platform::random_hex(32); }

Route route_from_provider(const hive::Provider& p) {
    return Route{p.id, p.wire, p.base_url, p.model, p.small_model, p.effort, p.max_output};
}

std::string state_to_text(const State& s) {
    base::Json route = base::Json::object();
    route["provider"] = s.route.provider;
    route["wire"] = std::string(hive::wire_name(s.route.wire));
    route["base_url"] = s.route.base_url;
    route["model"] = s.route.model;
    route["small_model"] = optional_text(s.route.small_model);
    route["effort"] = optional_text(s.route.effort);
    route["max_output"] = s.route.max_output ? base::Json(*s.route.max_output) : base::Json(nullptr);
    base::Json doc = base::Json::object();
    doc["port"] = s.port;
    doc["pid"] = s.pid;
    doc["token"] = s.token;
    doc["route"] = std::move(route);
    return base::to_json_pretty(doc);
}

std::optional<State> state_from_text(std::string_view text) {
    auto doc = base::parse_json(text, base::DuplicateKeys::Refuse);
    if (!doc || !doc->is_object()) return std::nullopt;
    const base::Json* port = base::find_key(*doc, "port");
    const base::Json* pid = base::find_key(*doc, "pid");
    const base::Json* route = base::find_key(*doc, "route");
    if (!port || !pid || !route || !route->is_object()) return std::nullopt;
    auto port_n = json_unsigned(*port);
    auto pid_n = json_unsigned(*pid);
    if (!port_n || *port_n > 65535 || !pid_n || *pid_n > UINT32_MAX) return std::nullopt;
    bool ok = true;
    State s;
    s.port = static_cast<std::uint16_t>(*port_n);
    s.pid = static_cast<std::uint32_t>(*pid_n);
    auto token = read_text(*doc, "token", true, ok);
    auto provider = read_text(*route, "provider", true, ok);
    auto wire = read_text(*route, "wire", true, ok);
    auto base_url = read_text(*route, "base_url", true, ok);
    auto model = read_text(*route, "model", true, ok);
    s.route.small_model = read_text(*route, "small_model", false, ok);
    s.route.effort = read_text(*route, "effort", false, ok);
    if (!ok) return std::nullopt;
    auto parsed_wire = hive::parse_wire(*wire);
    if (!parsed_wire) return std::nullopt;
    if (const base::Json* cap = base::find_key(*route, "max_output"); cap && !cap->is_null()) {
        s.route.max_output = json_unsigned(*cap);
        if (!s.route.max_output) return std::nullopt;
    }
    s.token = std::move(*token);
    s.route.provider = std::move(*provider);
    s.route.wire = *parsed_wire;
    s.route.base_url = std::move(*base_url);
    s.route.model = std::move(*model);
    return s;
}

base::Result<> write_state(const std::filesystem::path& dir, const State& state) {
    if (auto r = base::create_dirs(dir); !r) return r;
    if (::chmod(dir.c_str(), 0700) != 0) return base::fail_os(errno);
    return base::write_file_atomic(dir / "state.json", state_to_text(state),
                                   {.temp_name = fmt::format(".state.{}.tmp", state.pid), .mode = 0600, .exact_mode = true});
}

std::optional<State> read_state(const std::filesystem::path& dir) {
    auto text = base::read_file_opt(dir / "state.json");
    if (!text) return std::nullopt;
    return state_from_text(*text);
}

void clear_state(const std::filesystem::path& dir, std::uint32_t pid) {
    auto state = read_state(dir);
    if (!state || state->pid != pid) return;
    ::unlink((dir / "state.json").c_str());
}

std::string base_url_host(const Route& route) {
    std::string_view s = route.base_url;
    if (auto p = s.find("://"); p != std::string_view::npos) s.remove_prefix(p + 3);
    s = s.substr(0, s.find_first_of("/?#"));
    if (auto at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
    s = s.substr(0, s.find(':'));
    return lower_ascii(s);
}

bool is_openai_host(const Route& route) {
    std::string host = base_url_host(route);
    return host == kHosts.openai || host.ends_with(kHosts.azure_suffix);
}

bool is_deepseek(const Route& route, std::string_view model_name) {
    return base_url_host(route).find("deepseek") != std::string::npos ||
           lower_ascii(model_name).find("deepseek") != std::string::npos;
}

bool is_kimi(const Route& route) {
    std::string host = base_url_host(route);
    for (auto h : kHosts.kimi) {
        if (host == h) return true;
    }
    return route.provider.starts_with("moonshot") || route.provider.starts_with("kimi");
}

bool is_minimax(const Route& route) {
    std::string host = base_url_host(route);
    for (auto suffix : kHosts.minimax) {
        if (host.ends_with(suffix)) return true;
    }
    return false;
}

bool is_xai_host(const Route& route) { return base_url_host(route) == kHosts.xai; }

std::optional<std::string> pick_effort(const Route& route, const MessagesRequest& request) {
    if (route.effort) {
        std::string_view own = trim_ws(*route.effort);
        if (!own.empty()) return std::string(own);
    }
    if (!request.effort) return std::nullopt;
    auto word = normalize_effort(*request.effort);
    if (!word) return std::nullopt;
    if (*word == "max" || *word == "xhigh") return std::string("high");
    return word;
}

}  // namespace gateway
