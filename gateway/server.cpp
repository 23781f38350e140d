#include "gateway/server.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "gateway/errors.hpp"
#include "gateway/openai_proxy.hpp"
#include "gateway/request.hpp"
#include "gateway/text.hpp"
#include "gateway/workers.hpp"
#include "hive/keys.hpp"

namespace gateway {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kIdleLimitMs = 120000;
constexpr std::uint64_t kWatchTickMs = 5000;
constexpr std::size_t kCopyChunk = 16384;
constexpr std::size_t kLeasePiece = 256;
// How long a kept-alive connection may wait for its next request ("Keep-Alive: timeout=5").
constexpr int kKeepAliveIdleMs = 5000;

// Tests shorten the idle limit and the upstream read time-out with these; nothing else reads them.
constexpr const char* kIdleOverrideEnv = "BEES_GATEWAY_IDLE_MS";
constexpr const char* kReadTimeoutOverrideEnv = "BEES_GATEWAY_READ_TIMEOUT_MS";

std::optional<std::uint64_t> env_ms(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    if (*end != '\0' || n == 0) return std::nullopt;
    return n;
}

// Lines kept for a test override: the log cap and the connection deadlines.
constexpr const char* kLogCapOverrideEnv = "BEES_GATEWAY_LOG_CAP";
constexpr const char* kHeadDeadlineOverrideEnv = "BEES_GATEWAY_HEAD_MS";
constexpr const char* kCaBundleOverrideEnv = "BEES_GATEWAY_CA_BUNDLE";

void access_line(const HttpRequest& req, std::uint16_t status, Clock::time_point start) {
    if (req.path == "/health") return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    log_line(fmt::format("{} {} {} {}ms\n", escape_controls(req.method), logged_path(req.path), status, ms));
}

// Many bees at once each hold a connection and an upstream socket: take every descriptor the
// system allows this process.
void raise_descriptor_limit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
}

void set_receive_timeout(int fd, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// After answering without reading an announced body: stop sending, then read a bounded amount of
// what the client still sends, so closing does not reset the connection before the reply is read.
void drain_unread_body(int fd, const std::vector<Header>& headers) {
    auto cl = find_header(headers, "content-length");
    auto te = find_header(headers, "transfer-encoding");
    bool announced = (te && is_chunked(*te)) || (cl && *cl != "0" && !cl->empty());
    if (!announced) return;
    ::shutdown(fd, SHUT_WR);
    auto deadline = Clock::now() + std::chrono::seconds(2);
    std::size_t total = 0;
    char buf[4096];
    while (total < (1u << 20)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
}

void hold_lease(int fd) {
    if (!write_head(fd, 200, "text/plain", {}, 0)) {
        ::close(fd);
        return;
    }
    set_receive_timeout(fd, 0);
    char piece[kLeasePiece];
    for (;;) {
        ssize_t n = ::recv(fd, piece, sizeof piece, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(fd);
}

std::uint16_t count_tokens(int fd, std::string_view body) {
    CountTokensReply reply = count_tokens_reply(body);
    if (reply.status != 200) return error_reply(fd, reply.status, reply.message);
    json_reply(fd, reply.body);
    return 200;
}

// Dispatches one authenticated request; `closed` is set when the handler closed the socket.
std::uint16_t route_request(ServeState& st, const HttpRequest& req, int fd, bool& closed) {
    if (req.method == "GET" && req.path == "/health") {
        base::Json ok = base::Json::object();
        ok["ok"] = true;
        ok["provider"] = st.route.provider;
        json_reply(fd, ok);
        return 200;
    }
    if (req.method == "POST" && req.path == "/v1/messages") return proxy_messages(st, req, fd);
    if (req.method == "POST" && req.path == "/v1/messages/count_tokens") return count_tokens(fd, req.body);
    if (req.method == "POST" && req.path == "/lease") {
        closed = true;
        hold_lease(fd);
        return 200;
    }
    return error_reply(fd, 404, "not found");
}

// The first client header value the gateway would pass upstream that holds a control byte.
std::optional<std::string_view> bad_client_header(const std::vector<Header>& headers) {
    for (std::string_view name : {"anthropic-version", "anthropic-beta"}) {
        if (auto v = find_header(headers, name); v && !header_value_ok(*v)) return name;
    }
    return std::nullopt;
}

// Waits for the first byte of a next request on a kept-alive connection; false when the client
// closes it or stays silent too long.
bool next_request_arrives(SocketReader& reader, int fd) {
    if (reader.has_buffered()) return true;
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int ready = ::poll(&p, 1, kKeepAliveIdleMs);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0 && (p.revents & POLLIN);
    }
}

void serve_connection(ServeState& st, int fd, std::uint64_t ticket, Clock::time_point accepted, bool& counted,
                      bool& closed, bool& idle_end) {
    set_receive_timeout(fd, kReceiveTimeoutMs);
    begin_reply(false);
    SocketReader reader(fd);
    auto head_from = accepted;
    // A client that asks for it may send further requests on the same connection; each is
    // counted in flight only while it is served, and an idle connection does not count.
    for (bool first = true;; first = false) {
        if (!first) {
            // The last request's end already counted as activity; an idle close adds none.
            if (!next_request_arrives(reader, fd)) {
                idle_end = true;
                return;
            }
            head_from = Clock::now();
        }
        reader.set_deadline(head_from + std::chrono::milliseconds(st.head_deadline_ms));
        auto head = read_request_head(reader);
        if (!head) return;
        HttpRequest& req = *head;
        begin_reply(false);
        // The token is checked before any body byte is read, so a stranger cannot make us buffer.
        if (!token_ok(req.headers, st.token)) {
            auto start = Clock::now();
            std::uint16_t status = error_reply(fd, 401, "this gateway takes only its own launch token");
            std::string report;
            if (st.refusals.admit(start, report)) {
                if (!report.empty()) log_line(report);
                access_line(req, status, start);
            }
            drain_unread_body(fd, req.headers);
            return;
        }
        if (first) st.strangers.leave(ticket);
        st.in_flight.fetch_add(1);
        counted = true;
        reader.set_deadline(Clock::now() + std::chrono::milliseconds(st.body_deadline_ms));
        if (auto expect = find_header(req.headers, "expect"); expect && expect->size() == 12 && iequals_ascii(*expect, "100-continue")) {
            if (!send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
        }
        auto body = read_request_body(reader, req.headers);
        if (!body) return;
        req.body = std::move(*body);
        auto start = Clock::now();
        const bool keep = wants_keep_alive(req) && !(req.method == "POST" && req.path == "/lease");
        begin_reply(keep);
        std::uint16_t status;
        if (auto bad = req.method == "POST" && req.path == "/v1/messages" ? bad_client_header(req.headers) : std::nullopt) {
            status = error_reply(fd, 400, fmt::format("invalid request: the {} header holds a control byte", *bad));
        } else {
            status = route_request(st, req, fd, closed);
        }
        access_line(req, status, start);
        if (closed || !keep || !reply_complete()) return;
        // This request is over; the connection now waits for the next one.
        st.connection_ended(true);
        counted = false;
    }
}

// On the pass-through of an event stream, the bytes after the last complete event wait for the
// rest of it, so a stream the provider cuts ends on an event boundary and then an error event the
// client can read. An event too long to hold goes on as it arrives.
class EventCut {
public:
    static constexpr std::size_t kHeldLimit = 1u << 20;

    std::string feed(std::string_view got) {
        held_.append(got);
        std::size_t end = boundary();
        if (end == 0) {
            if (held_.size() <= kHeldLimit) return {};
            end = held_.size();
            mid_event_ = true;
        } else {
            mid_event_ = false;
        }
        std::string ready = held_.substr(0, end);
        held_.erase(0, end);
        return ready;
    }
    std::string finish() { return std::exchange(held_, {}); }
    std::string broken(std::string_view message) {
        held_.clear();
        std::string frame = mid_event_ ? "\n\n" : "";
        frame += fmt::format("event: error\ndata: {}\n\n", base::to_json(error_body(502, message)));
        return frame;
    }

private:
    // Just past the last blank line ("\n\n" or "\r\n\r\n"), or 0.
    std::size_t boundary() const {
        std::size_t a = held_.rfind("\n\n");
        std::size_t b = held_.rfind("\r\n\r\n");
        std::size_t end = 0;
        if (a != std::string::npos) end = a + 2;
        if (b != std::string::npos) end = std::max(end, b + 4);
        return end;
    }
    std::string held_;
    bool mid_event_ = false;
};

std::uint16_t proxy_anthropic(ServeState& st, const HttpRequest& req, int fd) {
    auto parsed = base::parse_json(req.body);
    if (!parsed) return error_reply(fd, 400, fmt::format("invalid request: {}", parsed.error().to_string()));
    base::Json& doc = *parsed;
    if (!doc.is_object() && !doc.is_null()) {
        return error_reply(fd, 400, "invalid request: the body is not a JSON object");
    }
    std::string requested;
    if (doc.is_object()) requested = base::get_string(doc, "model").value_or("");
    if (doc.is_null()) doc = base::Json::object();
    doc["model"] = pick_model(st.route, requested);
    if (st.route.max_output) {
        if (auto asked = base::get_u64(doc, "max_tokens")) {
            doc["max_tokens"] = std::min(*asked, *st.route.max_output);
        }
    }
    auto key = key_or_401(fd, st.key_source);
    if (!key) return 401;

    std::vector<std::pair<std::string, std::string>> extra;
    extra.emplace_back("anthropic-version", std::string(find_header(req.headers, "anthropic-version").value_or("2023-06-01")));
    if (auto beta = find_header(req.headers, "anthropic-beta")) extra.emplace_back("anthropic-beta", std::string(*beta));

    if (auto bad = unsendable_header(*key, extra)) {
        return error_reply(fd, 400, fmt::format("invalid request: the {} header holds a control byte", *bad));
    }

    auto reply = post_upstream(*st.agent, st.route, doc, *key, extra, [fd] { return client_hung_up(fd); });
    if (!reply) {
        if (auto* u = std::get_if<Unreachable>(&reply.error())) return error_reply(fd, 502, u->message);
        auto& refused = std::get<Refused>(reply.error());
        UpstreamError mapped = upstream_error(refused.status, refused.body);
        std::optional<std::string_view> retry;
        if (refused.retry_after) retry = *refused.retry_after;
        return error_reply(fd, mapped.status, mapped.message, retry);
    }
    std::uint16_t status = reply->status();
    std::string content_type = reply->header("content-type").value_or("application/json");
    if (!header_value_ok(content_type)) content_type = "application/json";
    if (!write_head(fd, status, content_type, {}, std::nullopt)) return status;
    const bool events = content_type.find("event-stream") != std::string::npos;
    EventCut cut;
    std::string chunk(kCopyChunk, '\0');
    for (;;) {
        auto n = reply->read(chunk.data(), chunk.size());
        if (!n) {
            // The client must see the cut: an event stream ends with an error event, any other
            // body without its closing chunk, so it never reads as complete.
            if (!events) return status;
            std::string end = cut.broken(fmt::format("the upstream stream broke: {}", n.error().to_string()));
            (void)send_all(fd, chunk_frame(end) + std::string(kLastChunk));  // a cut: never kept alive
            return status;
        }
        if (*n == 0) break;
        std::string_view got(chunk.data(), *n);
        if (events) {
            std::string ready = cut.feed(got);
            if (!write_chunk(fd, ready)) return status;
        } else if (!write_chunk(fd, got)) {
            return status;
        }
    }
    std::string rest = cut.finish();
    // A close-delimited stream that ends inside an event was cut as surely as a broken one.
    if (!trim_ws(rest).empty()) rest = cut.broken("the upstream stream ended in the middle of an event");
    if (!rest.empty()) rest = chunk_frame(rest);
    (void)end_chunked(fd, rest);
    return status;
}

void watch_idle(std::shared_ptr<ServeState> st, std::uint32_t pid, std::uint64_t limit_ms, std::uint64_t tick_ms) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(tick_ms));
        if (std::string report = st->refusals.flush(Clock::now()); !report.empty()) log_line(report);
        std::uint64_t flying = st->in_flight.load();
        Clock::time_point last;
        {
            std::lock_guard lock(st->activity_mutex);
            last = st->last_activity;
        }
        auto now = Clock::now();
        std::uint64_t idle_ms =
            now > last ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count()) : 0;
        if (flying != 0 || idle_ms < limit_ms) continue;
        clear_state(st->gateway_dir, pid);
        log_line(fmt::format("gateway {} idle for {}s, exiting\n", pid, idle_ms / 1000));
        std::_Exit(0);
    }
}

}  // namespace

void ServeState::connection_ended(bool counted) {
    {
        std::lock_guard lock(activity_mutex);
        last_activity = Clock::now();
    }
    if (counted) in_flight.fetch_sub(1);
}

std::uint64_t Strangers::admit(int fd) {
    std::lock_guard lock(m_);
    while (open_.size() >= cap_ && evict_oldest_locked()) {
    }
    std::uint64_t ticket = next_++;
    open_.emplace(ticket, fd);
    return ticket;
}

void Strangers::leave(std::uint64_t ticket) {
    std::lock_guard lock(m_);
    open_.erase(ticket);
}

bool Strangers::evict_oldest() {
    std::lock_guard lock(m_);
    return evict_oldest_locked();
}

bool Strangers::evict_oldest_locked() {
    if (open_.empty()) return false;
    auto oldest = open_.begin();
    // Its own thread sees the end of the stream at once and closes the descriptor.
    ::shutdown(oldest->second, SHUT_RDWR);
    open_.erase(oldest);
    return true;
}

bool token_ok(const std::vector<Header>& headers, std::string_view token) {
    std::string_view offered;
    auto auth = find_header(headers, "authorization");
    if (auth && auth->size() > 6 && auth->substr(0, 7) == "Bearer ") {
        offered = trim_ws(auth->substr(7));
    } else {
        auto key = find_header(headers, "x-api-key");
        if (!key) return false;
        offered = *key;
    }
    if (offered.size() != token.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        diff |= static_cast<unsigned char>(offered[i] ^ token[i]);
    }
    return diff == 0;
}

std::optional<std::string> key_or_401(int fd, const std::function<base::Result<std::string>()>& key_source) {
    auto key = key_source();
    if (key) return std::move(*key);
    error_reply(fd, 401, key.error().to_string());
    return std::nullopt;
}

std::string pick_model(const Route& route, std::string_view requested) {
    const std::string& small = route.small_model ? *route.small_model : route.model;
    if (requested == route.model || requested == small) return std::string(requested);
    if (lower_ascii(requested).find("haiku") != std::string::npos) return small;
    return route.model;
}

std::uint16_t proxy_messages(ServeState& st, const HttpRequest& req, int fd) {
    switch (st.route.wire) {
        case hive::Wire::Anthropic: return proxy_anthropic(st, req, fd);
        case hive::Wire::OpenaiChat:
        case hive::Wire::OpenaiResponses: break;
    }
    return proxy_openai(st, req, fd);
}

void handle_connection(const std::shared_ptr<ServeState>& state, int fd, std::uint64_t ticket, Clock::time_point accepted) {
    bool closed = false, counted = false, idle_end = false;
    try {
        serve_connection(*state, fd, ticket, accepted, counted, closed, idle_end);
    } catch (...) {
        // A failure ends this connection only; the accounting below still runs.
    }
    state->strangers.leave(ticket);
    if (!idle_end) state->connection_ended(counted);
    if (!closed) ::close(fd);
}

base::Result<> serve_gateway(const std::filesystem::path& gateway_dir, const Route& route, std::string provider_id) {
    std::signal(SIGPIPE, SIG_IGN);
    NB_TRY(check_upstream_scheme(route));
    // Upstream certificates are checked against the system's bundle, named explicitly; an HTTPS
    // route cannot work without it, so its absence stops the start.
    const char* bundle_env = std::getenv(kCaBundleOverrideEnv);
    auto bundle = find_ca_bundle(bundle_env && *bundle_env ? bundle_env : kSystemCaBundle);
    if (!bundle && lower_ascii(route.base_url).starts_with("https:")) return std::unexpected(bundle.error());
    raise_descriptor_limit();
    int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0) return base::fail_os(errno);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(lfd, SOMAXCONN) != 0) {
        int err = errno;
        ::close(lfd);
        return base::fail_os(err);
    }
    socklen_t len = sizeof addr;
    if (::getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        int err = errno;
        ::close(lfd);
        return base::fail_os(err);
    }
    std::uint16_t port = ntohs(addr.sin_port);
    auto pid = static_cast<std::uint32_t>(::getpid());
    State published{port, pid, new_launch_token(), route};
    if (auto r = write_state(gateway_dir, published); !r) {
        ::close(lfd);
        return r;
    }
    cap_log_file(gateway_dir, env_ms(kLogCapOverrideEnv).value_or(kLogCap));
    log_line(fmt::format("gateway {} on 127.0.0.1:{} → {} ({})\n", pid, port, route.provider, wire_display_name(route.wire)));

    AgentSettings settings;
    if (auto ms = env_ms(kReadTimeoutOverrideEnv)) settings.read_timeout_ms = static_cast<long>(*ms);
    settings.proxy = proxy_from_environment();
    if (bundle) settings.ca_bundle = *bundle;

    auto state = std::make_shared<ServeState>();
    state->route = route;
    state->gateway_dir = gateway_dir;
    state->token = published.token;
    state->key_source = [id = std::move(provider_id)] { return hive::read_key(id); };
    state->agent = std::make_unique<Agent>(std::move(settings));
    if (auto ms = env_ms(kHeadDeadlineOverrideEnv)) state->head_deadline_ms = static_cast<int>(*ms);

    std::uint64_t limit = env_ms(kIdleOverrideEnv).value_or(kIdleLimitMs);
    std::uint64_t tick = std::min(kWatchTickMs, limit);
    std::thread(watch_idle, state, pid, limit, tick).detach();

    for (;;) {
        int fd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: a stranger's connection makes room; else wait a moment instead
            // of spinning on the same error.
            if (errno == EMFILE || errno == ENFILE) {
                if (!state->strangers.evict_oldest()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else if (errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        auto accepted = Clock::now();
        // Replies go out as events arrive, in small writes that must not wait for each other.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::uint64_t ticket = state->strangers.admit(fd);
        try {
            workers().run([state, fd, ticket, accepted] { handle_connection(state, fd, ticket, accepted); });
        } catch (...) {
            state->strangers.leave(ticket);
            ::close(fd);
            state->connection_ended(false);
        }
    }
}

}  // namespace gateway
