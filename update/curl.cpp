// Downloads through the `curl` program and the URL policy that bounds them.
#include "base/ascii.hpp"
#include "base/json.hpp"
#include "platform/process.hpp"
#include "update/fetch.hpp"

namespace update {
namespace {

constexpr std::size_t kStderrCap = 64 * 1024;

// Returns a view into `s`, so the text must outlive it. Input of nothing but white space gives an
// empty view.
std::string_view trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\f\v";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

}  // namespace

base::Result<> check_final_url(std::string_view url, std::string_view host) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= 7 || !url.starts_with(scheme)) return base::fail("not an https URL");
    std::string_view authority = url.substr(scheme.size());
    // Cut at the first "/", "?" or "#", so a ":" or "@" in the path or query plays no part in the
    // host check.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // Without a port, rfind gives npos and the whole authority is the name. `H.Example:8443` gives
    // `H.Example`, compared as `h.example`; `host` must therefore arrive in lower case.
    std::string_view name = authority.substr(0, authority.rfind(':'));
    std::string lower = base::lower_ascii(name);
    if (authority.find('@') != std::string_view::npos || lower != host) return base::fail("host {} is not allowed", lower);
    return {};
}

base::Result<> check_release_url(std::string_view url, std::string_view base) {
    // The added slash keeps out siblings that share the base's spelling: with a base ending in
    // `/rel`, a URL continuing `/rel2/x` is refused.
    std::string prefix = fmt::format("{}/", base);
    if (!url.starts_with(prefix) || url.find("..") != std::string_view::npos)
        return base::fail("{} is outside {}", url, prefix);
    return {};
}

std::optional<std::pair<std::string, std::string>> split_curl_stderr(std::string_view text) {
    // The last marker counts because curl writes the `--write-out` text after the transfer, behind
    // its error messages.
    auto at = text.rfind(kEffectiveUrlMarker);
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{std::string(text.substr(0, at)), std::string(text.substr(at + kEffectiveUrlMarker.size()))};
}

base::Result<> fetch_with_curl(std::string_view url, std::size_t cap, std::string_view host,
                               const ChunkConsumer& consume) {
    // Checked here before curl starts and again at the end for the address the redirects led to.
    NB_TRY(check_final_url(url, host));
    platform::Command c;
    c.program = "curl";
    // --disable must come first: a ~/.curlrc could turn verification off or redirect the output.
    c.args = {"--disable", "--fail", "--silent", "--show-error", "--location", "--max-redirs", "3",
              "--proto", "=https", "--proto-redir", "=https", "--connect-timeout", "20",
              "--max-time", "1800", "--max-filesize", std::to_string(cap),
              "--write-out", fmt::format("%{{stderr}}\n{}%{{url_effective}}\n", kEffectiveUrlMarker),
              "--output", "-", std::string(url)};
    c.env = platform::current_environment();
    c.err_cap = kStderrCap;
    // Its own process group, so stopping it is SIGTERM, then SIGKILL after the grace.
    c.new_group = true;
    c.kill_grace = std::chrono::seconds(2);
    // Counts the bytes that really arrive, so the cap holds without an announced length. Exactly
    // `cap` bytes pass; the chunk that goes over is not handed to `consume`.
    std::size_t total = 0;
    // The callback can only answer true or false, so the reason for stopping is kept here.
    std::optional<base::Error> failure;
    c.on_out = [&](std::string_view chunk) {
        total += chunk.size();
        if (total > cap) {
            failure = base::Error(fmt::format("download exceeds {} bytes", cap));
            return false;
        }
        if (auto r = consume(chunk); !r) {
            failure = std::move(r.error());
            return false;
        }
        return true;
    };
    auto out = platform::run(c);
    if (!out) {
        base::Error e(out.error());
        return std::unexpected(std::move(e.with_context("curl")));
    }
    // Comes before the exit status: a curl stopped by the callback would otherwise be reported as
    // a curl error, hiding the real reason.
    if (failure) return std::unexpected(std::move(*failure));
    const std::string err = base::utf8_lossy(out->err);
    std::string message, final_url;
    if (auto parts = split_curl_stderr(err)) {
        message = trim(parts->first);
        final_url = trim(parts->second);
    } else {
        // Without a marker `final_url` stays empty, which check_final_url refuses, so a missing
        // final address is a failure.
        message = trim(err);
    }
    if (!out->status.success()) return base::fail("curl {}: {}", url, message);
    // By now `consume` has seen the whole body. Callers must treat what they collected as unusable
    // until this function returns success.
    auto ok = check_final_url(final_url, host);
    if (!ok) return std::unexpected(std::move(ok.error().with_context("redirect target")));
    return {};
}

}  // namespace update
