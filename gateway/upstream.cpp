/*
 * Sends JSON requests to a model provider through libcurl and brings the reply back, either as
 * plain reads or as server-sent events passed through a bounded queue. An Agent owns what requests
 * share: a pool of curl handles and a cache of DNS and TLS session data. A Transfer borrows a
 * handle pair for one request and returns it when destroyed, so the Agent must outlive every
 * reply. The network is driven by the thread that reads, within its own calls. For streams, a pump
 * reads the reply, cuts it into events and puts them in the queue, where a full queue holds the
 * pump back.
 */
#include "gateway/upstream.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <curl/curl.h>
#include <fmt/format.h>

#include "gateway/http.hpp"
#include "gateway/text.hpp"

namespace gateway {

using Clock = std::chrono::steady_clock;

// Lock callbacks for the curl share, static because libcurl takes plain function pointers. `user`
// is the Agent, and each kind of shared data has a mutex of its own. The access mode is ignored,
// so readers exclude each other as well.
struct AgentLocks {
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Agent*>(user)->locks_[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Agent*>(user)->locks_[static_cast<std::size_t>(data)].unlock();
    }
};

namespace {

// Used by both the Agent constructor and limits_protocols(), so whichever runs first initialises
// libcurl and the other finds it done.
std::once_flag g_curl_init;
// Idle handles kept for reuse; more than this many requests at once close their connections after.
constexpr std::size_t kIdleHandles = 64;

bool proxy_url_ok(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = false;
    // CURLU_NON_SUPPORT_SCHEME lets the parser accept schemes that it does not know as transfer
    // protocols, the socks ones among them; the list below then decides.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            std::string s = lower_ascii(scheme);
            ok = host[0] != '\0' && (s == "http" || s == "https" || s == "socks4" || s == "socks4a" ||
                                     s == "socks5" || s == "socks5h");
        }
        // Both pointers start as null and curl_free accepts null, so a lookup that failed halfway
        // needs no special case.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return ok;
}

}  // namespace

std::string proxy_from_environment() {
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string url = value;
        if (url.find("://") == std::string::npos) url = "http://" + url;
        if (proxy_url_ok(url)) return url;
    }
    return {};
}

base::Result<std::string> find_ca_bundle(const std::string& path) {
    std::error_code ec;
    // The error_code overload does not throw on a file-system error: an unreadable directory ends
    // in the same message as a missing file. Symbolic links are followed, so a link to a bundle is
    // accepted.
    if (std::filesystem::is_regular_file(path, ec)) return path;
    return base::fail("no certificate authorities at {} (install the ca-certificates package)", path);
}

Agent::Agent(AgentSettings settings) : settings_(std::move(settings)) {
    std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // One mutex for each curl_lock_data value, not just for the two kinds shared below, because
    // libcurl also locks the share object itself through these callbacks. The array must exist
    // before the share can call them.
    locks_ = std::make_unique<std::mutex[]>(static_cast<std::size_t>(CURL_LOCK_DATA_LAST) + 1);
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &AgentLocks::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &AgentLocks::unlock);
    // The callbacks get this address back for as long as the share lives, so the Agent must stay
    // where it was built.
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    // Not CURL_LOCK_DATA_CONNECT: libcurl 7.88 corrupts its heap when threads share connections.
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    share_ = share;
}

// The share goes last, since curl_share_cleanup refuses while an easy handle is still attached to
// it. Handles still lent to a Transfer are not in idle_, so all replies must be gone before the
// Agent is.
Agent::~Agent() {
    for (Handles h : idle_) {
        curl_easy_cleanup(static_cast<CURL*>(h.easy));
        curl_multi_cleanup(static_cast<CURLM*>(h.multi));
    }
    curl_share_cleanup(static_cast<CURLSH*>(share_));
}

// Lends out a multi and easy handle as a pair, because the connections worth reusing sit in the
// multi handle. Either pointer may be null when libcurl cannot allocate; the caller has to check.
Agent::Handles Agent::take_handles() const {
    {
        std::lock_guard lock(pool_mutex_);
        if (!idle_.empty()) {
            // The most recently used handle is the likeliest to hold a live connection.
            Handles h = idle_.back();
            idle_.pop_back();
            return h;
        }
    }
    // New handles are made after the lock is released, so other requests can reach the pool
    // meanwhile.
    Handles h{curl_multi_init(), curl_easy_init()};
    if (h.multi) {
        // Each handle drives its own connection; no HTTP/2 stream is shared between requests.
        curl_multi_setopt(static_cast<CURLM*>(h.multi), CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
        curl_multi_setopt(static_cast<CURLM*>(h.multi), CURLMOPT_MAXCONNECTS, 2L);
    }
    return h;
}

// Takes back a pair whose easy handle has already been removed from the multi handle. With 64
// pairs idle, the next one is destroyed, as is a pair with a null half. The clean-up runs outside
// the lock because closing connections can take time.
void Agent::give_back(Handles h) const {
    {
        std::lock_guard lock(pool_mutex_);
        if (h.multi && h.easy && idle_.size() < kIdleHandles) {
            idle_.push_back(h);
            return;
        }
    }
    if (h.easy) curl_easy_cleanup(static_cast<CURL*>(h.easy));
    if (h.multi) curl_multi_cleanup(static_cast<CURLM*>(h.multi));
}

// One upstream request, driven by whichever thread reads it (one at a time). Its multi handle,
// taken from the agent's pool, lets a reader pull the body at its own pace and keeps the
// connection for the next request once this one is done.
struct Transfer {
    // Must be set before the Transfer is destroyed, since the destructor gives the handles back
    // through it.
    const Agent* agent = nullptr;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    bool added = false;
    // Shared so that another thread can hold the flag and set it even after this transfer has
    // ended. Setting it does not wake a poll; run_until looks at it on each turn.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::function<bool()> client_gone;
    Clock::time_point next_client_check = Clock::now() + std::chrono::milliseconds(500);

    // The client is asked about at most twice a second.
    bool client_check_due() {
        auto now = Clock::now();
        if (now < next_client_check) return false;
        next_client_check = now + std::chrono::milliseconds(500);
        return true;
    }
    curl_slist* headers = nullptr;
    // libcurl reads the POST body from here without copying it, so it must stay unchanged until
    // the transfer is over.
    std::string request_body;
    std::array<char, CURL_ERROR_SIZE> errbuf{};
    long read_timeout_ms = 600000;

    std::uint16_t status = 0;
    std::vector<Header> head;
    bool head_done = false;

    std::string buf;  // body bytes not yet handed out
    std::size_t pos = 0;
    bool paused = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    Clock::time_point last_progress = Clock::now();
    curl_off_t last_up = 0;

    ~Transfer() {
        // An unfinished transfer closes its connection here; a finished one leaves it cached.
        if (added) curl_multi_remove_handle(multi, easy);
        // Clears the options that point into this object, such as the callbacks' user data and the
        // error buffer, before another request gets the handle. A reset keeps the attached share.
        if (easy) curl_easy_reset(easy);
        agent->give_back({multi, easy});
        curl_slist_free_all(headers);
    }

    // Takes the most exact text at hand: libcurl's own message for this request, then the general
    // text for the result code, and the last line when the transfer ended without an error.
    std::string transport_error() const {
        if (errbuf[0]) return std::string(errbuf.data());
        if (result != CURLE_OK) return curl_easy_strerror(result);
        return "the connection closed without a reply";
    }

    // Runs the transfer until `ready()` holds, it ends, or no byte came for the read time-out.
    // False when `deadline` passed first.
    template <class Pred>
    base::Result<bool> run_until(Pred ready, Clock::time_point deadline = Clock::time_point::max()) {
        for (;;) {
            int running = 0;
            // The header, body and progress callbacks run inside this call on the calling thread,
            // so the fields they fill need no lock.
            CURLMcode mc = curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg == CURLMSG_DONE) {
                    done = true;
                    result = m->data.result;
                }
            }
            // Tested before the error, cancel and time-out checks, so data that has just arrived
            // is still handed on.
            if (ready() || done) return true;
            if (mc != CURLM_OK) return base::fail(curl_multi_strerror(mc));
            // A request that was cancelled skips the client check. client_gone comes before
            // client_check_due(), so the half-second clock only moves while there is a client to
            // ask about.
            if (cancel->load(std::memory_order_relaxed) || (client_gone && client_check_due() && client_gone())) {
                // Stored so that later calls on this transfer fail at once, and so that other
                // holders of the flag learn of it too.
                cancel->store(true);
                return base::fail("the client has gone");
            }
            auto now = Clock::now();
            auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_progress).count();
            if (idle >= read_timeout_ms) return base::fail("no data from the upstream for {} ms", read_timeout_ms);
            // At most one second per poll, so the cancel flag and the client are looked at again
            // even when the upstream is silent. With a time-out of 600000 ms and 599700 ms idle,
            // the wait is 300 ms.
            long wait = std::min<long>(read_timeout_ms - idle, 1000);
            if (deadline != Clock::time_point::max()) {
                if (now >= deadline) return false;
                // The cast rounds down, hence the extra millisecond: with 0.4 ms left it would
                // give 0, and the loop would spin without sleeping until the deadline.
                wait = std::min<long>(wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
            }
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait), nullptr);
        }
    }

    // Called by libcurl once for each header line, status lines and the closing blank line
    // included. Returning less than `total` would abort the transfer, so a line that cannot be
    // parsed is dropped instead.
    static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::size_t total = size * n;
        std::string_view line(data, total);
        t->last_progress = Clock::now();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            auto words = split_ws(line);
            // "HTTP/1.1 200 OK" and "HTTP/2 200" both give 200. A code that is missing, not all
            // digits or above 999 becomes 0, which post_upstream treats as no status.
            unsigned code = 0;
            if (words.size() >= 2) {
                auto [end, ec] = std::from_chars(words[1].data(), words[1].data() + words[1].size(), code);
                if (ec != std::errc() || end != words[1].data() + words[1].size() || code > 999) code = 0;
            }
            t->status = static_cast<std::uint16_t>(code);
            // Each status line starts a new head, so the fields of an interim reply do not mix
            // with those of the final one.
            t->head.clear();
            t->head_done = false;
        } else if (line.empty()) {
            // The blank line after an interim 1xx head is not the end of the real head.
            if (t->status >= 200 || t->status < 100) t->head_done = true;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            t->head.push_back({std::string(trim_ws(line.substr(0, colon))), std::string(trim_ws(line.substr(colon + 1)))});
        }
        return total;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::size_t total = size * n;
        // Body bytes prove that the head is over, whatever the header lines looked like.
        t->head_done = true;
        // Hold at most one read's worth; the rest waits inside the paused transfer.
        if (t->buf.size() - t->pos >= 16384) {
            t->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (t->pos > 0) {
            t->buf.erase(0, t->pos);
            t->pos = 0;
        }
        t->buf.append(data, total);
        t->last_progress = Clock::now();
        return total;
    }

    // Counts upload progress as activity, so that a large request body sent slowly does not run
    // into the read time-out. Returning 0 lets the transfer go on.
    static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
        auto* t = static_cast<Transfer*>(user);
        if (ulnow != t->last_up) {
            t->last_up = ulnow;
            t->last_progress = Clock::now();
        }
        return 0;
    }

    // Some body bytes (0 at the end of the body); nothing when the deadline passed first.
    base::Result<std::optional<std::size_t>> read_until(char* dst, std::size_t n, Clock::time_point deadline) {
        for (;;) {
            if (pos < buf.size()) {
                std::size_t take = std::min(n, buf.size() - pos);
                std::memcpy(dst, buf.data() + pos, take);
                pos += take;
                return take;
            }
            buf.clear();
            pos = 0;
            if (paused) {
                // Cleared before the resume, because curl_easy_pause may call on_body right away
                // and that call may pause again. The clock restarts too, so time the reader spent
                // elsewhere is not held against the upstream.
                paused = false;
                last_progress = Clock::now();
                curl_easy_pause(easy, CURLPAUSE_CONT);
                continue;
            }
            if (done) {
                if (result == CURLE_OK) return std::size_t{0};
                return base::fail(transport_error());
            }
            // A pause also ends the wait, since a paused transfer brings no more bytes until the
            // loop above resumes it.
            auto r = run_until([&] { return pos < buf.size() || paused; }, deadline);
            if (!r) return std::unexpected(r.error());
            if (!*r) return std::nullopt;
        }
    }

    base::Result<std::size_t> read(char* dst, std::size_t n) {
        auto got = read_until(dst, n, Clock::time_point::max());
        if (!got) return std::unexpected(got.error());
        // Without a deadline read_until does not come back empty, so the 0 here still means the
        // end of the body.
        return got->value_or(0);
    }
};

// The special members are defined here, where Transfer is complete, as deleting through the
// unique_ptr needs. A moved-from reply holds no transfer, and the other methods use it unchecked.
UpstreamReply::UpstreamReply(std::unique_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
UpstreamReply::UpstreamReply(UpstreamReply&&) noexcept = default;
UpstreamReply& UpstreamReply::operator=(UpstreamReply&&) noexcept = default;
UpstreamReply::~UpstreamReply() = default;

std::uint16_t UpstreamReply::status() const { return transfer_->status; }

std::optional<std::string> UpstreamReply::header(std::string_view name) const {
    auto v = find_header(transfer_->head, name);
    if (!v) return std::nullopt;
    return std::string(*v);
}

base::Result<std::size_t> UpstreamReply::read(char* dst, std::size_t n) { return transfer_->read(dst, n); }

base::Result<std::optional<std::size_t>> UpstreamReply::read_until(char* dst, std::size_t n,
                                                                   std::chrono::steady_clock::time_point deadline) {
    return transfer_->read_until(dst, n, deadline);
}

std::shared_ptr<std::atomic<bool>> UpstreamReply::cancel_flag() const { return transfer_->cancel; }

// From here on only the cancel flag, the read time-out or the upstream itself ends the transfer
// early.
void UpstreamReply::forget_client() { transfer_->client_gone = nullptr; }

base::Result<std::string> UpstreamReply::read_text() {
    std::string raw;
    char chunk[16384];
    for (;;) {
        auto n = read(chunk, sizeof chunk);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        // Checked before the append, so `raw` does not grow past the limit however long the body
        // is.
        if (raw.size() + *n > kTextBodyLimit) return base::fail("the upstream body is larger than 10 MiB");
        raw.append(chunk, *n);
    }
    return base::utf8_lossy(raw);
}

namespace {

// A libcurl that lacks the option would otherwise speak every scheme it knows.
bool limit_protocols(CURL* e) {
    return curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
}

// Tries the options on a throwaway handle once per process and keeps the answer, including a
// failure to get that handle. The same helper is used for real requests, so the check and the use
// cannot drift apart.
bool limits_protocols() {
    static const bool limited = [] {
        std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        CURL* e = curl_easy_init();
        if (!e) return false;
        bool ok = limit_protocols(e);
        curl_easy_cleanup(e);
        return ok;
    }();
    return limited;
}

}  // namespace

// Trailing slashes are dropped so that the joined path has no double one: a base ending in
// "/api//" gives "/api/chat/completions" for OpenaiChat. For Anthropic the "/v1" is added here,
// for the other two the base must bring its own version prefix.
std::string upstream_url(const Route& route) {
    std::string_view base = route.base_url;
    while (base.ends_with('/')) base.remove_suffix(1);
    switch (route.wire) {
        case hive::Wire::Anthropic: return fmt::format("{}/v1/messages", base);
        case hive::Wire::OpenaiChat: return fmt::format("{}/chat/completions", base);
        case hive::Wire::OpenaiResponses: return fmt::format("{}/responses", base);
    }
    return fmt::format("{}/v1/messages", base);
}

// Checks the URL that will really be requested, path included, rather than the bare base_url.
base::Result<> check_upstream_scheme(const Route& route) {
    const std::string url = upstream_url(route);
    CURLU* u = curl_url();
    if (!u) return base::fail("out of memory");
    // Stays empty when the URL does not parse. An empty optional differs from both strings below,
    // so that case is refused along with foreign schemes, only with another reason. A host name
    // that starts with "ftp." and has no scheme is guessed to be ftp and refused as well.
    std::optional<std::string> scheme;
    // The easy handle guesses a missing scheme the same way.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* part = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part) scheme = part;
        curl_free(part);
    }
    curl_url_cleanup(u);
    if (scheme != "http" && scheme != "https") {
        const std::string why = scheme ? fmt::format("its scheme is {}", *scheme) : std::string("it is not a URL");
        return base::fail("provider `{}`: base_url `{}` must be an http or https URL, but {}", route.provider, route.base_url, why);
    }
    // Everything after a "#" stays on this side, the request path included.
    if (route.base_url.find('#') != std::string::npos) {
        return base::fail("provider `{}`: base_url `{}` must not hold a fragment (\"#\")", route.provider, route.base_url);
    }
    if (!limits_protocols()) {
        return base::fail("this libcurl cannot limit a request to http and https, so the gateway does not start");
    }
    return {};
}

// Gives the name of the first header whose value cannot be sent, so that the error message can
// point at it without showing the value, which may be a key.
std::optional<std::string> unsendable_header(std::string_view key,
                                             const std::vector<std::pair<std::string, std::string>>& extra) {
    if (!header_value_ok(key)) return std::string("Authorization");
    for (const auto& [name, value] : extra) {
        if (!header_value_ok(value)) return name;
    }
    return std::nullopt;
}

// Returns as soon as the head is in; the body is read later through the reply. Failures before a
// status is known come back as Unreachable, a status of 400 or more as Refused with its body, and
// later ones from the reply's reads. Redirects are not followed, so a 3xx is an ordinary reply.
std::expected<UpstreamReply, UpstreamFailure> post_upstream(const Agent& agent, const Route& route,
                                                            const base::Json& body, std::string_view key,
                                                            const std::vector<std::pair<std::string, std::string>>& extra,
                                                            std::function<bool()> client_gone) {
    std::string host = base_url_host(route);
    if (auto bad = unsendable_header(key, extra)) {
        return std::unexpected(Unreachable{fmt::format("cannot reach {}: the {} header value holds a control byte", host, *bad)});
    }
    auto t = std::make_unique<Transfer>();
    t->agent = &agent;
    t->client_gone = std::move(client_gone);
    t->read_timeout_ms = agent.settings().read_timeout_ms;
    t->request_body = base::to_json(body);
    Agent::Handles handles = agent.take_handles();
    // From here on the Transfer owns the pair, and every early return below gives it back through
    // the destructor.
    t->easy = static_cast<CURL*>(handles.easy);
    t->multi = static_cast<CURLM*>(handles.multi);
    if (!t->easy || !t->multi) return std::unexpected(Unreachable{fmt::format("cannot reach {}: out of memory", host)});

    // curl_slist_append copies the string, so the temporaries may go; the list itself must last as
    // long as the request and belongs to the Transfer.
    t->headers = curl_slist_append(t->headers, fmt::format("Authorization: Bearer {}", key).c_str());
    t->headers = curl_slist_append(t->headers, "Content-Type: application/json");
    for (const auto& [name, value] : extra) {
        t->headers = curl_slist_append(t->headers, fmt::format("{}: {}", name, value).c_str());
    }
    std::string url = upstream_url(route);
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Never a file, another scheme, or a redirect to one, whatever the configuration says.
    if (!limit_protocols(e)) {
        return std::unexpected(Unreachable{fmt::format("cannot reach {}: this libcurl cannot limit a request to http and https", host)});
    }
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->request_body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->request_body.size()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    curl_easy_setopt(e, CURLOPT_SHARE, agent.share_handle());
    // Keeps libcurl from using signals for its time-outs, which does not work with many threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, agent.settings().connect_timeout_ms);
    // Set both explicitly: libcurl's own environment rules (no_proxy among them) are not ours.
    curl_easy_setopt(e, CURLOPT_PROXY, agent.settings().proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    // Otherwise a proxy's reply to CONNECT would reach on_header, and its 200 and blank line would
    // pass for the upstream's head.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errbuf.data());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    // libcurl keeps this raw address. Moving the unique_ptr into the reply later leaves the
    // Transfer itself in place, so the address stays good.
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    // libcurl calls the progress function only when this is off, and the upload clock depends on
    // it.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    if (!agent.settings().ca_bundle.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, agent.settings().ca_bundle.c_str());
    if (curl_multi_add_handle(t->multi, e) != CURLM_OK) {
        return std::unexpected(Unreachable{fmt::format("cannot reach {}: cannot start the request", host)});
    }
    t->added = true;

    Transfer* raw = t.get();
    auto ran = raw->run_until([raw] { return raw->head_done; });
    if (!ran) return std::unexpected(Unreachable{fmt::format("cannot reach {}: {}", host, ran.error().to_string())});
    // A transfer may end without any head. One that failed after a valid status still counts as a
    // reply; its error comes out when the body is read.
    if (!raw->head_done || (raw->done && raw->result != CURLE_OK && raw->status == 0)) {
        return std::unexpected(Unreachable{fmt::format("cannot reach {}: {}", host, raw->transport_error())});
    }
    UpstreamReply reply(std::move(t));
    if (reply.status() >= 400) {
        Refused refused;
        refused.status = reply.status();
        refused.retry_after = reply.header("retry-after");
        // A body that breaks off or is too large is left empty, since the status alone already
        // tells of the refusal.
        refused.body = reply.read_text().value_or("");
        return std::unexpected(std::move(refused));
    }
    return reply;
}

// Queue between one thread that reads the upstream and one that consumes it. One mutex guards all
// state, and bytes_ equals the summed sizes of the queued items. Either side can leave at any time
// and wakes the other. The capacity must be at least 1, or put() would wait until the consumer
// leaves.
class UpstreamQueue {
public:
    explicit UpstreamQueue(std::size_t capacity) : capacity_(capacity) {}

    bool put(UpstreamItem item) {
        std::size_t size = item_size(item);
        std::unique_lock lock(m_);
        // Bounded by bytes too: 256 events of 16 MiB each must not pile up in memory.
        room_.wait(lock, [&] {
            return consumer_gone_ || (items_.size() < capacity_ && (items_.empty() || bytes_ + size <= kQueueBytes));
        });
        if (consumer_gone_) return false;
        bytes_ += size;
        items_.push_back(std::move(item));
        ready_.notify_one();
        return true;
    }

    // Queued items come out first even after the producer has left; Closed is reported only once
    // the queue is empty.
    QueueWait wait(Clock::time_point deadline) {
        std::unique_lock lock(m_);
        ready_.wait_until(lock, deadline, [&] { return !items_.empty() || producer_gone_; });
        QueueWait out;
        if (!items_.empty()) {
            out.kind = QueueWait::Kind::Item;
            out.item = std::move(items_.front());
            items_.pop_front();
            // Measured on the moved item, whose text is the same size as when put() counted it.
            bytes_ -= item_size(out.item);
            room_.notify_one();
        } else {
            out.kind = producer_gone_ ? QueueWait::Kind::Closed : QueueWait::Kind::Timeout;
        }
        return out;
    }

    // Takes everything queued under a single lock, in order, which spares a busy consumer one
    // wake-up per event.
    QueueConsumer::Batch wait_all(Clock::time_point deadline) {
        std::unique_lock lock(m_);
        ready_.wait_until(lock, deadline, [&] { return !items_.empty() || producer_gone_; });
        QueueConsumer::Batch out;
        if (!items_.empty()) {
            out.kind = QueueWait::Kind::Item;
            out.items.reserve(items_.size());
            for (auto& item : items_) out.items.push_back(std::move(item));
            items_.clear();
            bytes_ = 0;
            room_.notify_all();
        } else {
            out.kind = producer_gone_ ? QueueWait::Kind::Closed : QueueWait::Kind::Timeout;
        }
        // Set along with the items, so the consumer can tell that this batch is the last without
        // waiting again.
        out.closed = producer_gone_;
        return out;
    }

    // Leaves the items in place, for the consumer still has to read them.
    void drop_producer() {
        std::lock_guard lock(m_);
        producer_gone_ = true;
        ready_.notify_all();
    }
    // Nobody will read the items any more, so their memory is freed at once, and a put() waiting
    // for room wakes up and returns false.
    void drop_consumer() {
        std::lock_guard lock(m_);
        consumer_gone_ = true;
        items_.clear();
        bytes_ = 0;
        room_.notify_all();
    }

private:
    static constexpr std::size_t kQueueBytes = 4u << 20;
    static std::size_t item_size(const UpstreamItem& item) {
        if (auto* d = std::get_if<UpstreamData>(&item)) return d->text.size();
        return std::get<UpstreamBroken>(item).message.size();
    }
    std::mutex m_;
    std::condition_variable ready_, room_;
    std::deque<UpstreamItem> items_;
    std::size_t bytes_ = 0;
    std::size_t capacity_;
    bool producer_gone_ = false, consumer_gone_ = false;
};

QueueProducer& QueueProducer::operator=(QueueProducer&& o) noexcept {
    if (this != &o) {
        // The queue held so far loses its producer here, just as in the destructor; otherwise its
        // consumer would wait for items that cannot come.
        if (q_) q_->drop_producer();
        q_ = std::move(o.q_);
    }
    return *this;
}
QueueProducer::~QueueProducer() {
    if (q_) q_->drop_producer();
}
bool QueueProducer::put(UpstreamItem item) { return q_ && q_->put(std::move(item)); }

QueueConsumer& QueueConsumer::operator=(QueueConsumer&& o) noexcept {
    if (this != &o) {
        if (q_) q_->drop_consumer();
        q_ = std::move(o.q_);
    }
    return *this;
}
QueueConsumer::~QueueConsumer() {
    if (q_) q_->drop_consumer();
}
QueueWait QueueConsumer::wait(Clock::time_point deadline) {
    if (!q_) return {};
    return q_->wait(deadline);
}

QueueConsumer::Batch QueueConsumer::wait_all(std::chrono::steady_clock::time_point deadline) {
    if (!q_) return {};
    return q_->wait_all(deadline);
}

// Both ends are built on the same shared queue, so one end can go first without pulling it from
// under the other.
std::pair<QueueProducer, QueueConsumer> make_upstream_queue(std::size_t capacity) {
    auto q = std::make_shared<UpstreamQueue>(capacity);
    return {QueueProducer(q), QueueConsumer(q)};
}

bool EventStreamParser::take_line(std::vector<std::string>& out, std::string& error) {
    // Converted only once the line is whole, so a multi-byte character split between two reads is
    // not mistaken for bad bytes.
    std::string text = base::utf8_lossy(line_);
    line_.clear();
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    // A blank line closes an event: "data: a", "data: b" and a blank line give the single event
    // "a\nb". Without pending data nothing is emitted, and fields other than data are ignored.
    if (text.empty()) {
        if (!pending_.empty()) out.push_back(std::exchange(pending_, {}));
    } else if (text.starts_with("data:")) {
        std::string_view value = std::string_view(text).substr(5);
        if (value.starts_with(' ')) value.remove_prefix(1);
        if (!pending_.empty()) pending_ += '\n';
        pending_ += value;
        if (pending_.size() > kEventDataLimit) {
            error = "an event is larger than 16 MiB";
            return false;
        }
    }
    return true;
}

// Accepts chunks cut at any byte and keeps the unfinished line for the next call: "data: x\n\nda"
// emits "x" and holds "da". On failure, events already in `out` stay there for the caller to use.
bool EventStreamParser::feed(std::string_view bytes, std::vector<std::string>& out, std::string& error) {
    while (!bytes.empty()) {
        const void* nl = std::memchr(bytes.data(), '\n', bytes.size());
        std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - bytes.data()) + 1 : bytes.size();
        line_.append(bytes.data(), take);
        bytes.remove_prefix(take);
        // Also checked for a line that has no end yet, so an upstream that never sends a newline
        // cannot fill the memory.
        if (line_.size() > kEventLineLimit) {
            error = "an event-stream line is longer than 16 MiB";
            return false;
        }
        if (nl && !take_line(out, error)) return false;
    }
    return true;
}

// Called once at the end of the stream. A last line without a newline and an event without its
// closing blank line are still handed out.
void EventStreamParser::finish(std::vector<std::string>& out) {
    std::string error;
    if (!line_.empty()) take_line(out, error);
    if (!pending_.empty()) out.push_back(std::exchange(pending_, {}));
}

// Returns when the body ends, a read or the parser fails, or the consumer leaves. It does not
// close the queue; the consumer sees the end when the producer is destroyed.
void pump_event_stream(const ByteSource& read, QueueProducer& producer) {
    std::array<char, 8192> buf;
    EventStreamParser parser;
    std::vector<std::string> events;
    std::string error;
    auto broken = [&](std::string_view why) { producer.put(UpstreamBroken{fmt::format("the upstream stream broke: {}", why)}); };
    // False when the consumer side is gone.
    auto hand_over = [&] {
        for (auto& e : events) {
            if (!producer.put(UpstreamData{std::move(e)})) return false;
        }
        events.clear();
        return true;
    };
    for (;;) {
        auto n = read(buf.data(), buf.size());
        if (!n) return broken(n.error().to_string());
        if (*n == 0) break;
        bool ok = parser.feed(std::string_view(buf.data(), *n), events, error);
        // Before the error check, so events that were complete ahead of a bad line reach the
        // consumer first and the error follows them.
        if (!hand_over()) return;
        if (!ok) return broken(error);
    }
    parser.finish(events);
    hand_over();
}

// Owns both arguments: when it returns, the curl handles go back to the agent and the queue is
// closed for the consumer.
void pump_upstream_sse(UpstreamReply body, QueueProducer producer) {
    pump_event_stream([&](char* dst, std::size_t n) { return body.read(dst, n); }, producer);
}

}  // namespace gateway
