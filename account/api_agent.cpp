#include "account/api_agent.hpp"

#include <array>
#include <cstring>
#include <memory>

#include <curl/curl.h>

#include "base/ascii.hpp"

namespace account {

namespace {

constexpr int kMaxRedirects = 5;
// Idle handles kept for reuse; more requests at once close their extra connections afterwards.
constexpr std::size_t kIdleHandles = 32;

struct ParsedUrl {
    std::string scheme, host, port;
};

// libcurl's own URL parser, so what we check is what it will connect to.
std::optional<ParsedUrl> parse_url(const std::string& url, bool* scheme_ok) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<ParsedUrl> out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
            out = ParsedUrl{base::lower_ascii(scheme), base::lower_ascii(host), port};
        } else if (scheme) {
            out = ParsedUrl{base::lower_ascii(scheme), {}, {}};
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    if (out) *scheme_ok = out->scheme == "http" || out->scheme == "https";
    if (out && *scheme_ok && out->host.empty()) return std::nullopt;
    return out;
}

// `target` resolved against `base` (a Location header may be relative).
std::optional<std::string> resolve(const std::string& base, const std::string& target) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<std::string> out;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, target.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* full = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) out = full;
        curl_free(full);
    }
    curl_url_cleanup(u);
    return out;
}

bool host_never_resolves(const std::string& host) {
    // Names under .invalid are reserved never to resolve; asking a resolver only costs time.
    std::string h = host;
    if (!h.empty() && h.back() == '.') h.pop_back();
    return h == "invalid" || (h.size() > 8 && h.ends_with(".invalid"));
}

}  // namespace

std::string_view failure_text(HttpFailureKind kind) {
    switch (kind) {
        case HttpFailureKind::BadUrl: return "Bad URL";
        case HttpFailureKind::UnknownScheme: return "Unknown Scheme";
        case HttpFailureKind::DnsFailed: return "Dns Failed";
        case HttpFailureKind::ConnectionFailed: return "Connection Failed";
        case HttpFailureKind::TooManyRedirects: return "Too Many Redirects";
        case HttpFailureKind::BadStatus: return "Bad Status";
        case HttpFailureKind::BadHeader: return "Bad Header";
        case HttpFailureKind::NetworkError: return "Network Error";
        case HttpFailureKind::BodyTooLarge: return "Body Too Large";
    }
    return "Network Error";
}

HttpRequest HttpRequest::get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    return r;
}

HttpRequest HttpRequest::post(std::string url, std::string body) {
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(url);
    r.body = std::move(body);
    return r;
}

std::string_view HttpFailure::text() const { return failure_text(kind); }

std::optional<std::string> HttpReply::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (base::iequals_ascii(k, name)) return v;
    return std::nullopt;
}

struct HttpAgent::Impl {
    std::unique_ptr<std::mutex[]> locks = std::make_unique<std::mutex[]>(CURL_LOCK_DATA_LAST + 1);
    CURLSH* share = nullptr;
    std::mutex pool_mutex;
    std::vector<CURL*> idle;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }

    CURL* take() {
        {
            std::lock_guard g(pool_mutex);
            if (!idle.empty()) {
                // The most recently used handle is the likeliest to hold a live connection.
                CURL* h = idle.back();
                idle.pop_back();
                return h;
            }
        }
        return curl_easy_init();
    }
    void give_back(CURL* h) {
        if (!h) return;
        curl_easy_reset(h);
        {
            std::lock_guard g(pool_mutex);
            if (idle.size() < kIdleHandles) {
                idle.push_back(h);
                return;
            }
        }
        curl_easy_cleanup(h);
    }
};

namespace {

// One hop of a request on one easy handle.
struct Hop {
    const HttpRequest* req = nullptr;
    std::string url;
    std::string method;
    bool send_body = false;
    bool follow = false;

    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool head_done = false;
    bool skipping = false;     // the body of a refused reply is dropped unread
    bool over_limit = false;
    bool cut = false;
    std::array<char, CURL_ERROR_SIZE> errbuf{};

    static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
        auto* h = static_cast<Hop*>(user);
        std::size_t total = size * n;
        std::string_view line(data, total);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            h->headers.clear();
            h->head_done = false;
            auto sp = line.find(' ');
            h->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
        } else if (line.empty()) {
            bool interim = h->status >= 100 && h->status < 200;
            bool followed = h->follow && h->status >= 300 && h->status < 400 && h->has("location");
            if (!interim && !followed) h->head_done = true;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            h->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        return total;
    }

    bool has(std::string_view name) const {
        for (const auto& [k, v] : headers)
            if (base::iequals_ascii(k, name)) return true;
        return false;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
        auto* h = static_cast<Hop*>(user);
        std::size_t total = size * n;
        if (h->req->skip_body_from_status > 0 && h->status >= h->req->skip_body_from_status) {
            h->skipping = true;
            return 0;  // ends the transfer; the status is all the caller wants
        }
        if (h->body.size() + total > h->req->body_limit) {
            if (h->req->cut_at_limit) {
                h->body.append(data, h->req->body_limit - h->body.size());
                h->cut = true;
            } else {
                h->over_limit = true;
            }
            return 0;
        }
        h->body.append(data, total);
        return total;
    }
};

HttpFailure failure(HttpFailureKind kind, std::string detail = {}) {
    HttpFailure f;
    f.kind = kind;
    f.detail = std::move(detail);
    return f;
}

HttpFailure classify(CURLcode rc, const Hop& hop, CURL* easy) {
    std::string detail = hop.errbuf[0] ? std::string(hop.errbuf.data()) : std::string(curl_easy_strerror(rc));
    curl_off_t connected = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
    HttpFailure f = failure(HttpFailureKind::NetworkError, detail);
    switch (rc) {
        case CURLE_URL_MALFORMAT: f.kind = HttpFailureKind::BadUrl; break;
        case CURLE_COULDNT_RESOLVE_HOST: f.kind = HttpFailureKind::DnsFailed; break;
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
            f.kind = HttpFailureKind::ConnectionFailed;
            break;
        case CURLE_TOO_MANY_REDIRECTS: f.kind = HttpFailureKind::TooManyRedirects; break;
        // The scheme was checked before sending, so this is libcurl refusing the reply's status
        // line (HTTP/0.9, or a response code it does not support).
        case CURLE_UNSUPPORTED_PROTOCOL: f.kind = HttpFailureKind::BadStatus; break;
        case CURLE_WEIRD_SERVER_REPLY:
            f.kind = detail.find("colon") != std::string::npos || detail.find("eader") != std::string::npos
                         ? HttpFailureKind::BadHeader
                         : HttpFailureKind::BadStatus;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            if (connected == 0 && !hop.head_done && hop.status == 0 &&
                detail.find("Operation too slow") == std::string::npos) {
                f.kind = HttpFailureKind::ConnectionFailed;
            } else {
                f.timed_out = true;
            }
            break;
        default: break;
    }
    if (f.kind == HttpFailureKind::NetworkError && hop.head_done) f.in_body = true;
    return f;
}

}  // namespace

HttpAgent::HttpAgent() : impl_(new Impl) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    impl_->share = curl_share_init();
    curl_share_setopt(impl_->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
    curl_share_setopt(impl_->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
    curl_share_setopt(impl_->share, CURLSHOPT_USERDATA, impl_);
    // Not CURL_LOCK_DATA_CONNECT: libcurl 7.88 corrupts its heap when threads share connections.
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(impl_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

HttpAgent::~HttpAgent() {
    for (CURL* h : impl_->idle) curl_easy_cleanup(h);
    curl_share_cleanup(impl_->share);
    delete impl_;
}

void HttpAgent::set_timeouts_for_tests(std::chrono::milliseconds connect, std::chrono::seconds read_write) {
    connect_ms_ = static_cast<long>(connect.count());
    read_write_s_ = static_cast<long>(read_write.count());
}

HttpResult HttpAgent::send(const HttpRequest& request) const {
    bool scheme_ok = false;
    auto first = parse_url(request.url, &scheme_ok);
    if (!first) return std::unexpected(failure(HttpFailureKind::BadUrl));
    if (!scheme_ok) return std::unexpected(failure(HttpFailureKind::UnknownScheme));
    if (host_never_resolves(first->host)) return std::unexpected(failure(HttpFailureKind::DnsFailed));

    bool manual = request.redirects == Redirects::SameOriginHttps;
    std::string url = request.url;
    std::string method = request.method;
    bool send_body = method == "POST";
    for (int hops = 0;; ++hops) {
        CURL* easy = impl_->take();
        if (!easy) return std::unexpected(failure(HttpFailureKind::NetworkError, "curl_easy_init failed"));
        Hop hop;
        hop.req = &request;
        hop.url = url;
        hop.follow = !manual;
        curl_slist* headers = nullptr;
        for (const auto& [k, v] : request.headers) headers = curl_slist_append(headers, (k + ": " + v).c_str());
        if (send_body) headers = curl_slist_append(headers, "Expect:");

        curl_easy_setopt(easy, CURLOPT_SHARE, impl_->share);
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROXY, "");  // never a proxy from the environment
        curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms_.load());
        // The read and write time-outs: no byte in either direction for that long.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, read_write_s_.load());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, hop.errbuf.data());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Hop::on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Hop::on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!request.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, request.ca_file.c_str());
        if (send_body) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        }
        if (!manual) {
            curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
            // Custom Authorization headers stay with the first host (libcurl's default; stated).
            curl_easy_setopt(easy, CURLOPT_UNRESTRICTED_AUTH, 0L);
        }

        sent_.fetch_add(1);
        CURLcode rc = curl_easy_perform(easy);
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        std::optional<HttpFailure> failed;
        if (rc == CURLE_WRITE_ERROR && hop.skipping) {
            hop.body.clear();
        } else if (rc == CURLE_WRITE_ERROR && hop.cut) {
            // The body was read up to the limit; the rest is left unread.
        } else if (rc == CURLE_WRITE_ERROR && hop.over_limit) {
            failed = failure(HttpFailureKind::BodyTooLarge, "the reply body is over the limit");
            failed->in_body = true;
        } else if (rc != CURLE_OK) {
            failed = classify(rc, hop, easy);
        }
        impl_->give_back(easy);
        curl_slist_free_all(headers);
        if (failed) return std::unexpected(*failed);
        if (code > 0) hop.status = static_cast<int>(code);

        HttpReply reply{hop.status, std::move(hop.headers), std::move(hop.body)};
        if (!manual || reply.status < 300 || reply.status >= 400) return reply;
        auto location = reply.header("location");
        if (!location || location->empty()) return reply;
        auto next = resolve(url, *location);
        if (!next) return reply;
        bool next_ok = false;
        auto target = parse_url(*next, &next_ok);
        auto here = parse_url(url, &scheme_ok);
        // Only the same https origin; the 3xx reply stands for anything else.
        if (!target || !here || target->scheme != "https" || here->scheme != "https" ||
            target->host != here->host || target->port != here->port)
            return reply;
        if (hops + 1 > kMaxRedirects) return std::unexpected(failure(HttpFailureKind::TooManyRedirects));
        // As browsers and libcurl do: 303, and 301 or 302 after a POST, continue with a GET.
        if (reply.status == 303 || ((reply.status == 301 || reply.status == 302) && method == "POST")) {
            method = "GET";
            send_body = false;
        }
        url = *next;
    }
}

HttpAgent& api_agent() {
    static HttpAgent agent;
    return agent;
}

}  // namespace account
