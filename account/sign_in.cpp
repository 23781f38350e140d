#include "account/sign_in.hpp"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>
#include <sodium.h>

#include "account/auth.hpp"
#include "base/json.hpp"
#include "platform/browser.hpp"
#include "platform/fd.hpp"
#include "platform/system.hpp"

namespace account {

namespace {

constexpr std::uint64_t kDeadlineMs = 300'000;
constexpr int kPauseMs = 150;
constexpr std::size_t kRequestBytes = 4096;
constexpr std::size_t kMaxConnections = 32;
constexpr std::size_t kMaxErrorBytes = 512;
constexpr const char* kCallbackPath = "/auth/callback";
constexpr const char* kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

std::string base64url(const unsigned char* bytes, std::size_t n) {
    std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string form_encode(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') out += static_cast<char>(c);
        else if (c == ' ') out += '+';
        else fmt::format_to(std::back_inserter(out), "%{:02X}", c);
    }
    return out;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string form_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return base::utf8_lossy(out);
}

// The URL's part, or none when it does not parse or has no such part.
std::optional<std::string> url_part(std::string_view url, CURLUPart part) {
    CURLU* u = curl_url();
    std::optional<std::string> out;
    if (curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
        char* p = nullptr;
        if (curl_url_get(u, part, &p, 0) == CURLUE_OK && p) out = p;
        curl_free(p);
    }
    curl_url_cleanup(u);
    return out;
}

bool parses(std::string_view url) {
    CURLU* u = curl_url();
    const bool ok = curl_url_set(u, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(u);
    return ok;
}

bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One UTF-8 character of valid text (after utf8_lossy) at s[i].
char32_t next_char(std::string_view s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k <= n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n + 1;
    return cp;
}

// The second word of the line, split at Unicode white space.
std::optional<std::string> second_word(std::string_view line) {
    int word = 0;
    bool in_word = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t at = i;
        const bool space = unicode_space(next_char(line, i));
        if (!space && !in_word) {
            in_word = true;
            ++word;
            start = at;
        } else if (space && in_word) {
            in_word = false;
            if (word == 2) return std::string(line.substr(start, at - start));
        }
    }
    if (in_word && word == 2) return std::string(line.substr(start));
    return std::nullopt;
}

// Outside text bound for standard error: control characters replaced, at most 512 bytes.
std::string tame(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = next_char(text, i);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) out += "\xEF\xBF\xBD";
        else out.append(text.substr(at, i - at));
    }
    return std::string(base::clip_utf8(out, kMaxErrorBytes));
}

void send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the tab went away: nothing to do about it
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

AccountError failure(std::string text) { return AccountError::sign_in(std::move(text)); }

}  // namespace

std::string authorize_url(std::string_view auth_base_url, SignInProvider provider, std::string_view redirect,
                          std::string_view challenge) {
    return fmt::format("{}/auth/v1/authorize?provider={}&redirect_to={}&code_challenge={}&code_challenge_method=s256",
                       auth_base_url, provider == SignInProvider::X ? "x" : "google", form_encode(redirect),
                       form_encode(challenge));
}

std::optional<std::string> query_value(std::string_view url, std::string_view key) {
    auto query = url_part(url, CURLUPART_QUERY);
    if (!query) return std::nullopt;
    std::string_view rest = *query;
    while (true) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const auto eq = pair.find('=');
        if (form_decode(pair.substr(0, eq)) == key) return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(amp + 1);
    }
}

std::string callback_page(std::string_view title, std::string_view message) {
    return fmt::format(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>{0}</title><style>"
        ":root{{color-scheme:light dark}}body{{margin:0;height:100vh;display:grid;place-items:center;background:Canvas;"
        "color:CanvasText;font:15px/1.5 -apple-system,BlinkMacSystemFont,system-ui,sans-serif}}main{{text-align:center;"
        "max-width:24rem;padding:2rem}}h1{{font-size:20px;font-weight:600;margin:0 0 .5rem}}p{{margin:0;opacity:.65}}"
        "</style></head><body><main><h1>{0}</h1><p>{1}</p></main></body></html>",
        title, message);
}

CallbackRequest read_callback_request(std::string_view bytes) {
    CallbackRequest r;
    const std::string text = base::utf8_lossy(bytes);
    std::string_view line = text;
    if (auto nl = line.find('\n'); nl != std::string_view::npos) line = line.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return r;
    auto target = second_word(line);
    if (!target) return r;
    const std::string url = "http://127.0.0.1" + *target;
    if (!parses(url)) return r;
    if (url_part(url, CURLUPART_PATH).value_or("") != kCallbackPath) {
        r.not_found = true;
        return r;
    }
    r.callback = true;
    r.code = query_value(url, "code");
    if (!r.code) {
        auto e = query_value(url, "error_description");
        if (!e) e = query_value(url, "error");
        r.error = e ? tame(*e) : "the callback carried no code";
    }
    return r;
}

namespace {

// One accepted connection whose request head is still arriving.
struct Pending {
    platform::Fd fd;
    std::uint64_t since = 0;
    std::string head;
};

// Reads what the connection has; true once its head is complete (a line end, the byte limit, or
// the peer's end), false while more may come. A broken connection gives an empty head.
bool read_head(Pending& p) {
    char buf[kRequestBytes];
    for (;;) {
        const std::size_t room = kRequestBytes - p.head.size();
        if (room == 0) return true;
        const ssize_t n = ::recv(p.fd.get(), buf, room, 0);
        if (n > 0) {
            p.head.append(buf, static_cast<std::size_t>(n));
            if (p.head.find('\n') != std::string::npos) return true;
            continue;
        }
        if (n == 0 || errno == ECONNRESET) return true;  // the peer is done: what came is the request
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
        p.head.clear();
        return true;
    }
}

// The answer goes out blocking, bounded: a page is far smaller than a socket's buffer anyway.
void answer(const Pending& p, std::string_view bytes) {
    const int flags = ::fcntl(p.fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(p.fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    timeval tv{1, 0};
    ::setsockopt(p.fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    send_all(p.fd.get(), bytes);
}

std::string page_answer(const std::string& page) {
    return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                       page.size(), page);
}

// Trades the code for tokens: "the sign-in code was rejected" when the service refuses it.
AccountResult<Grant> exchange(AccountSession& session, const std::string& code, const std::string& verifier) {
    base::Json body = base::Json::object();
    body["auth_code"] = code;
    body["code_verifier"] = verifier;
    auto grant = request_token(session.endpoints(), "pkce", std::move(body));
    if (!grant && grant.error().kind() == AccountError::Kind::NotSignedIn) return std::unexpected(failure("the sign-in code was rejected"));
    return grant;
}

}  // namespace

AccountResult<Profile> sign_in(AccountSession& session, SignInProvider provider, const std::atomic<bool>& cancel,
                               const SignInOptions& options) {
    std::uint8_t raw[32];
    platform::random_bytes(raw);
    const std::string verifier = base64url(raw, sizeof raw);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    // The service sends back no value of ours, so any page can reach the callback; a code it
    // brings was made for another challenge and fails at the exchange, not knowing this verifier.
    const std::string challenge = base64url(digest, sizeof digest);

    // Bound before the browser opens: a port held by anyone else gets nobody's code.
    platform::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    const std::uint16_t wanted = options.port.value_or(session.endpoints().sign_in_port);
    addr.sin_port = htons(wanted);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    // Lets the next sign-in bind while the last one's connection sits in TIME_WAIT; a second
    // live listener on the port is still refused (SO_REUSEPORT, which would allow it, is not set).
    if (!listener || ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener.get(), 128) != 0)
        return std::unexpected(failure(fmt::format("port {} is busy: {}", wanted, std::strerror(errno))));
    socklen_t len = sizeof addr;
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    const std::uint16_t port = ntohs(addr.sin_port);

    const std::string redirect = fmt::format("http://127.0.0.1:{}{}", port, kCallbackPath);
    const std::string url = authorize_url(session.endpoints().auth_base_url, provider, redirect, challenge);
    if (!url.starts_with("https://")) return std::unexpected(failure("cannot open the browser: not an https URL"));
    // The opener may take a few seconds to tell whether a browser started; the listener already
    // answers meanwhile (a browser can be back before its opener has ended).
    std::future<std::optional<std::string>> opening = std::async(std::launch::async, [&options, &url] {
        return options.open_browser ? options.open_browser(url) : platform::open_url(url);
    });

    // Connections are read side by side, so a silent one (a browser's spare connection, or a
    // local program's) holds up nobody; the oldest gives way when the table is full.
    const base::Clock& clock = *options.clock;
    const std::uint64_t deadline = clock.steady_ms() + kDeadlineMs;
    const auto head_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(options.head_timeout.count(), 0));
    std::vector<Pending> pending;
    std::vector<pollfd> polled;
    // Why the last callback did not sign in, told when the wait runs out.
    std::optional<std::string> last_failure;
    for (;;) {
        if (opening.valid() && opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            if (const auto opened = opening.get()) {
                if (!options.browser_failed) return std::unexpected(failure("cannot open the browser: " + *opened));
                options.browser_failed(url, *opened);
            }
        }
        if (cancel.load()) return std::unexpected(failure("cancelled"));
        const std::uint64_t now = clock.steady_ms();
        if (now >= deadline) {
            if (last_failure) return std::unexpected(failure(fmt::format("timed out waiting for the browser (the last sign-in link did not work: {})", *last_failure)));
            return std::unexpected(failure("timed out waiting for the browser"));
        }
        std::erase_if(pending, [&](const Pending& p) { return now - p.since >= head_ms; });

        polled.assign(1, pollfd{listener.get(), POLLIN, 0});
        for (const Pending& p : pending) polled.push_back({p.fd.get(), POLLIN, 0});
        int wait = kPauseMs;
        for (const Pending& p : pending) wait = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(wait), p.since + head_ms - now));
        if (::poll(polled.data(), polled.size(), wait) < 0 && errno != EINTR)
            return std::unexpected(failure(std::strerror(errno)));

        // Heads first, with the connections polled; the new ones are read on the next turn.
        std::optional<AccountResult<Profile>> outcome;
        for (std::size_t i = 0; i < pending.size() && !outcome;) {
            if (polled[i + 1].revents == 0 || !read_head(pending[i])) {
                ++i;
                continue;
            }
            Pending p = std::move(pending[i]);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
            polled.erase(polled.begin() + static_cast<std::ptrdiff_t>(i + 1));
            CallbackRequest req = read_callback_request(p.head);
            if (!req.callback) {
                if (req.not_found) answer(p, kNotFound);
                continue;
            }
            // Any page or program can reach the callback and the service sends nothing of ours
            // back, so a link that does not sign in is answered and the wait goes on; the tab is
            // answered once the code has been traded, and only a code that is ends the wait.
            if (req.code) {
                const std::uint64_t asked = clock.steady_ms();
                auto grant = exchange(session, *req.code, verifier);
                // The time the exchange took is no silence of the connections still waiting.
                const std::uint64_t spent = clock.steady_ms() - asked;
                for (Pending& other : pending) other.since += spent;
                if (grant) {
                    outcome = session.store_grant(std::move(*grant));
                    answer(p, page_answer(callback_page("Signed in", "You are signed in to NuvrinCode. You can close this tab.")));
                    continue;
                }
                last_failure = grant.error().kind() == AccountError::Kind::SignIn ? grant.error().detail() : grant.error().text();
            } else {
                last_failure = req.error;
            }
            // The page never carries text from the request.
            answer(p, page_answer(callback_page("Sign-in failed", "That sign-in link did not work; this tab can be closed.")));
        }
        if (outcome) return std::move(*outcome);

        if (polled[0].revents == 0) continue;
        for (std::size_t k = 0; k < kMaxConnections; ++k) {
            platform::Fd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (!conn) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) break;
                return std::unexpected(failure(std::strerror(errno)));
            }
            if (pending.size() >= kMaxConnections) pending.erase(pending.begin());
            pending.push_back({std::move(conn), clock.steady_ms(), {}});
        }
    }

}

}  // namespace account
