#pragma once
// The gateway process: the serve loop on 127.0.0.1 with its idle watchdog, the handling of one
// connection (token check, routes, lease, access line, completion accounting) and the message
// proxy that forwards /v1/messages upstream.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gateway/http.hpp"
#include "gateway/route.hpp"
#include "gateway/upstream.hpp"
#include "base/error.hpp"

namespace gateway {

// Shared by the accept loop, the watchdog and every connection thread. Only `in_flight` and
// `last_activity` change after creation.
struct ServeState {
    Route route;
    std::filesystem::path gateway_dir;
    std::string token;
    std::function<base::Result<std::string>()> key_source;
    std::unique_ptr<Agent> agent;
    std::atomic<std::uint64_t> in_flight{0};
    std::mutex activity_mutex;
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();

    // A connection has ended: the instant first, then the count, so the watchdog (which reads
    // them in the opposite order) never sees a finished connection as long idle.
    void connection_ended();
};

// Serves one accepted connection on the calling thread and closes it; the accept loop has
// already counted it in `in_flight`.
void handle_connection(const std::shared_ptr<ServeState>& state, int fd);

// Launch-token check: "Authorization: Bearer <token>" (trimmed), else "x-api-key".
bool token_ok(const std::vector<Header>& headers, std::string_view token);

// The provider key, or nothing after a 401 reply with the key source's error chain.
std::optional<std::string> key_or_401(int fd, const std::function<base::Result<std::string>()>& key_source);

// Answers POST /v1/messages; returns the status for the access line.
std::uint16_t proxy_messages(ServeState& state, const HttpRequest& request, int fd);

// The upstream model for a requested name: the Route's models pass unchanged, "haiku" names get
// the small model, everything else the main model.
std::string pick_model(const Route& route, std::string_view requested);

// Binds 127.0.0.1 at a free port, publishes state.json, prints the start banner and serves until
// the watchdog ends the process. Returns only when it cannot start.
base::Result<> serve_gateway(const std::filesystem::path& gateway_dir, const Route& route, std::string provider_id);

}  // namespace gateway
