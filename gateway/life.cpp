/*
 * Finds, starts and holds on to a local gateway for the calling process. start_gateway probes
 * under a process-wide lock, spawns a gateway when the probe finds none, then probes again every
 * 50 ms until one answers, the child exits or the time runs out. A probe accepts state.json only
 * if its route matches and a health request sent with the stored token gets a fitting reply.
 * take_lease uses the resulting endpoint to open the connection whose lifetime is the lease.
 * Connections all come from loopback_connect, so they start with the same 2-second limits.
 */
#include "gateway/life.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "gateway/http.hpp"
#include "gateway/upstream.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "platform/process.hpp"

namespace gateway {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClientTimeoutMs = 2000;
constexpr auto kStartDeadline = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(50);
constexpr std::size_t kHealthReplyLimit = 65536;

std::mutex g_start_lock;

// Splits the milliseconds because tv_usec must stay below one million: 1500 becomes 1 s and 500000
// us. The limit applies to each receive or send call, not to a whole exchange.
void set_timeouts(int fd, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The whole reply of a Connection: close request, at most 64 KiB.
std::optional<std::string> read_reply(int fd) {
    std::string reply;
    char buf[4096];
    while (reply.size() < kHealthReplyLimit) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        // A receive time-out lands here too, so a reply that stalls counts as no reply even if
        // part of it arrived.
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    return reply;
}

// A 200 whose JSON body names the provider we want: a stale state file can point at a port that
// some other program has taken since.
bool health_ok(int fd, std::string_view provider) {
    auto reply = read_reply(fd);
    if (!reply || !reply->starts_with("HTTP/1.1 200")) return false;
    // The blank line ends the head, and the JSON starts four bytes further on. Without it there is
    // no body to judge.
    auto split = reply->find("\r\n\r\n");
    if (split == std::string::npos) return false;
    auto body = base::parse_json(std::string_view(*reply).substr(split + 4));
    if (!body) return false;
    return base::get_bool(*body, "ok") == true && base::get_string(*body, "provider") == provider;
}

// The gateway runs on after we exit: its standard error goes to its log, nothing else is shared.
base::Result<platform::Child> spawn_gateway(const std::filesystem::path& exe, const std::string& provider, platform::Fd log) {
    platform::SpawnOptions streams;
    streams.err = platform::Stdio::from(std::move(log));
    auto child = platform::spawn({.program = exe.string(), .args = {"gateway", provider}, .env = platform::current_environment()},
                                 std::move(streams));
    if (!child) {
        base::Error e = base::os_error(child.error().code);
        e.with_context(fmt::format("cannot start the gateway {}", exe.string()));
        return std::unexpected(std::move(e));
    }
    return std::move(*child);
}

}  // namespace

// Closes the lease held so far before taking over the other one. The source is left at -1, so the
// descriptor has one owner, and the self-check keeps a self-move from closing its own lease.
Lease& Lease::operator=(Lease&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

void Lease::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

base::Result<int> loopback_connect(std::uint16_t port) {
    // Non-blocking only for the connect, so that poll can bound the wait. Blocking mode is
    // restored below: with O_NONBLOCK left on, a receive with no data would fail at once instead
    // of waiting up to its time-out. On success the caller owns the descriptor.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return base::fail_os(errno);
    // The error number comes in as an argument, so errno is read before close can overwrite it.
    auto fail = [&](int err) {
        ::close(fd);
        return base::fail_os(err);
    };
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) return fail(errno);
        pollfd p{fd, POLLOUT, 0};
        int rc;
        do {
            rc = ::poll(&p, 1, kClientTimeoutMs);
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) return fail(errno);
        if (rc == 0) return fail(ETIMEDOUT);
        // poll also reports the socket ready when the connection was refused; SO_ERROR tells the
        // two apart.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) return fail(err);
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno);
    set_timeouts(fd, kClientTimeoutMs);
    return fd;
}

bool read_status_ok(int fd) {
    std::string line;
    for (;;) {
        char c;
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        // A reset or an unconnected socket ends the line like an orderly close, and what arrived
        // before it is still judged. Other errors, the time-out among them, fail at once.
        if (n < 0 && errno != ECONNRESET && errno != ENOTCONN) return false;
        if (n <= 0) break;
        line += c;
        if (c == '\n') break;
    }
    return line.starts_with("HTTP/1.1 200");
}

std::optional<GatewayEndpoint> probe_gateway(const std::filesystem::path& gateway_dir, const Route& wanted) {
    auto state = read_state(gateway_dir);
    // The whole route must match before a connection is made, because the health reply confirms
    // only the provider.
    if (!state || state->route != wanted) return std::nullopt;
    auto fd = loopback_connect(state->port);
    if (!fd) return std::nullopt;
    std::string request = fmt::format(
        "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nConnection: close\r\n\r\n", state->token);
    bool healthy = send_all(*fd, request) && health_ok(*fd, wanted.provider);
    ::close(*fd);
    if (!healthy) return std::nullopt;
    return GatewayEndpoint{state->token, state->port};
}

base::Result<GatewayEndpoint> start_gateway(const std::filesystem::path& gateway_dir, const Route& route,
                                            const std::filesystem::path& bees_exe) {
    // Refused here already, so a flight reads why instead of a gateway that exited.
    NB_TRY(check_upstream_scheme(route));
    // Held through the whole wait: a second thread blocks here and then finds the first one's
    // gateway with the probe below, instead of spawning another.
    std::lock_guard lock(g_start_lock);
    if (auto found = probe_gateway(gateway_dir, route)) return *found;
    NB_TRY(base::create_dirs(gateway_dir));
    // The folder holds the launch token: only its owner may look inside.
    if (::chmod(gateway_dir.c_str(), 0700) != 0) return base::fail_os(errno);
    std::filesystem::path log_path = gateway_dir / "gateway.log";
    // The mode given here counts only when the file is created, so the fchmod below brings an
    // existing log to 0600 as well.
    auto log = platform::Fd::open(log_path, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (!log) return base::fail_os(log.error().code);
    ::fchmod(log->get(), 0600);
    auto child = NB_TRY(spawn_gateway(bees_exe, route.provider, std::move(*log)));

    // The gateway outlives this call either way: a background thread reaps it when it ends.
    auto deadline = Clock::now() + kStartDeadline;
    for (;;) {
        if (Clock::now() >= deadline) {
            child.detach();
            return base::fail("the gateway did not come up within {}s; see {}", kStartDeadline.count(), log_path.string());
        }
        // Probed before the exit check, so a healthy gateway for this route is used even if this
        // child has already ended.
        if (auto found = probe_gateway(gateway_dir, route)) {
            child.detach();
            return *found;
        }
        if (auto ended = child.try_wait(); ended && *ended) {
            return base::fail("the gateway exited ({}); see {}", (*ended)->text(), log_path.string());
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

base::Result<Lease> take_lease(const GatewayEndpoint& endpoint) {
    auto fd = NB_TRY(loopback_connect(endpoint.port));
    // The descriptor is owned from here on, so each early return below closes the connection.
    Lease lease(fd);
    std::string request = fmt::format(
        "POST /lease HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {}\r\nContent-Length: 0\r\n\r\n", endpoint.token);
    NB_TRY(send_all(lease.fd(), request));
    if (!read_status_ok(lease.fd())) return base::fail("the gateway on port {} refused the lease", endpoint.port);
    // A zero timeval switches the receive time-out off: a lease stays open for as long as its
    // holder wants, and a read on it must not fail after 2 seconds of silence. The send time-out
    // stays in place.
    timeval none{};
    if (::setsockopt(lease.fd(), SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none) != 0) return base::fail_os(errno);
    return lease;
}

}  // namespace gateway
