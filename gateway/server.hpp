#pragma once
// The gateway process: the serve loop on 127.0.0.1 with its idle watchdog, the handling of one
// connection (token check, routes, lease, access line, completion accounting) and the message
// proxy that forwards /v1/messages upstream.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "gateway/http.hpp"
#include "gateway/log.hpp"
#include "gateway/route.hpp"
#include "gateway/upstream.hpp"
#include "base/error.hpp"

namespace gateway {

inline constexpr std::size_t kStrangerCap = 256;

// Connections that have not shown the launch token yet, oldest first. Past the cap, or when the
// process runs out of descriptors, the oldest is shut down so a real client still gets in.
class Strangers {
public:
    explicit Strangers(std::size_t cap = kStrangerCap) : cap_(cap) {}
    // Registers a new connection (shutting the oldest down when the table is full); its ticket.
    std::uint64_t admit(int fd);
    // The connection showed the token, or is about to be closed: it leaves the table. Must come
    // before the descriptor is closed, so no descriptor is shut down after its number is reused.
    void leave(std::uint64_t ticket);
    // Shuts the oldest down; false when there is none.
    bool evict_oldest();

private:
    bool evict_oldest_locked();
    std::mutex m_;
    std::map<std::uint64_t, int> open_;
    std::uint64_t next_ = 0;
    std::size_t cap_;
};

// Shared by the accept loop, the watchdog and every connection thread. Only `in_flight`,
// `last_activity`, the stranger table and the refusal log change after creation.
struct ServeState {
    Route route;
    std::filesystem::path gateway_dir;
    std::string token;
    std::function<base::Result<std::string>()> key_source;
    std::unique_ptr<Agent> agent;
    std::atomic<std::uint64_t> in_flight{0};
    std::mutex activity_mutex;
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
    Strangers strangers;
    RefusalLog refusals;
    int head_deadline_ms = kHeadDeadlineMs;
    int body_deadline_ms = kBodyDeadlineMs;

    // A connection has ended: the instant first, then the count (when the connection had been
    // counted), so the watchdog (which reads them in the opposite order) never sees a finished
    // connection as long idle.
    void connection_ended(bool counted);
};

// Serves one accepted connection on the calling thread and closes it. `ticket` is its entry in
// the stranger table; only once it has shown the token does it count in `in_flight`.
void handle_connection(const std::shared_ptr<ServeState>& state, int fd, std::uint64_t ticket,
                       std::chrono::steady_clock::time_point accepted);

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
