#pragma once
// What a gateway serves and publishes: the Route (one provider in one wire format), the State a
// running gateway writes as state.json in the gateway folder (port, pid, launch token, route),
// the launch token itself, and the provider tests the translations adapt to (host of the base
// URL, OpenAI, DeepSeek, Kimi, MiniMax, xAI) with the choice of reasoning effort.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "hive/config.hpp"
#include "base/error.hpp"

namespace gateway {

struct MessagesRequest;

struct Route {
    std::string provider;
    hive::Wire wire = hive::Wire::Anthropic;
    std::string base_url;
    std::string model;
    std::optional<std::string> small_model;
    std::optional<std::string> effort;
    std::optional<std::uint64_t> max_output;

    // All seven fields; this decides whether a running gateway can be reused.
    friend bool operator==(const Route&, const Route&) = default;
};

struct State {
    std::uint16_t port = 0;
    std::uint32_t pid = 0;
    std::string token;
    Route route;

    friend bool operator==(const State&, const State&) = default;
};

// "Anthropic", "OpenaiChat", "OpenaiResponses": the start banner's names.
std::string_view wire_display_name(hive::Wire wire);

// 32 random bytes as 64 lower-case hex digits.
std::string new_launch_token();

Route route_from_provider(const hive::Provider& provider);

// The pretty JSON of state.json, nulls included, keys in their fixed order.
std::string state_to_text(const State& state);
// Strict: any deviation from the format gives no state.
std::optional<State> state_from_text(std::string_view text);

// Publishes state.json through ".state.<pid>.tmp" and a rename. The folder is created mode 0700
// and the file is 0600, because the token in it is the gateway's only credential.
base::Result<> write_state(const std::filesystem::path& gateway_dir, const State& state);
// No state when the file is missing, unreadable or not exactly in the format.
std::optional<State> read_state(const std::filesystem::path& gateway_dir);
// Removes state.json when it was written by process `pid`; reports nothing.
void clear_state(const std::filesystem::path& gateway_dir, std::uint32_t pid);

// The lower-case host of the base URL (no user info, no port); may be empty.
std::string base_url_host(const Route& route);
bool is_openai_host(const Route& route);
bool is_deepseek(const Route& route, std::string_view model_name);
bool is_kimi(const Route& route);
bool is_minimax(const Route& route);
bool is_xai_host(const Route& route);

// The reasoning effort to send: the Route's own wins as configured; a client's is capped at "high".
std::optional<std::string> pick_effort(const Route& route, const MessagesRequest& request);

}  // namespace gateway
