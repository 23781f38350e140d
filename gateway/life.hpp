#pragma once
// The client side of the gateway, used by flights: find a healthy gateway for a route through
// state.json, or start `bees gateway <provider>` in the background and wait for it, then hold a
// lease (an open connection that keeps the gateway from going idle).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "gateway/route.hpp"
#include "base/error.hpp"

namespace gateway {

struct GatewayEndpoint {
    std::string token;
    std::uint16_t port = 0;
    friend bool operator==(const GatewayEndpoint&, const GatewayEndpoint&) = default;
};

// An open lease connection; closing it (or destroying it) ends the lease.
class Lease {
public:
    Lease() = default;
    explicit Lease(int fd) : fd_(fd) {}
    Lease(Lease&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Lease& operator=(Lease&& o) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { close(); }

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();

private:
    int fd_ = -1;
};

// A connection to 127.0.0.1:port with 2-second connect, send and receive time-outs.
base::Result<int> loopback_connect(std::uint16_t port);
// True when the reply's first line starts with "HTTP/1.1 200"; reads nothing past that line.
bool read_status_ok(int fd);

// The endpoint of the gateway in state.json when it serves exactly `wanted` and its /health
// answers 200 naming that provider.
std::optional<GatewayEndpoint> probe_gateway(const std::filesystem::path& gateway_dir, const Route& wanted);

// Reuses a healthy gateway for the route or starts one with `bees_exe gateway <provider>`
// (standard error appended to gateway.log) and waits up to 10 s for it. At most one start at a
// time per process.
base::Result<GatewayEndpoint> start_gateway(const std::filesystem::path& gateway_dir, const Route& route,
                                            const std::filesystem::path& bees_exe);

base::Result<Lease> take_lease(const GatewayEndpoint& endpoint);

}  // namespace gateway
