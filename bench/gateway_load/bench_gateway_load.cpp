// The gateway under load: nginx on loopback serves a static 22-event Chat Completions stream, and
// wrk drives it directly and through the real `bees gateway` (Chat wire, streaming Anthropic
// requests) in the same run.
//   1. requests per second at 32 connections, direct and through the gateway (target: the
//      gateway at least 15 % of the direct rate), three rounds, with the gateway's resident memory
//      after each (target: flat);
//   2. p50 latency at one connection, direct and through the gateway (target: at most 1 ms added);
//   3. a 1 GB text stream through the gateway to a streaming client (target: peak resident memory
//      within 64 MB of the idle figure).
// Needs nginx (nginx-light) and wrk; scripts/bench.sh installs them.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench/support/loopback.hpp"
#include "platform/process.hpp"

namespace {

using namespace benchsup;

// With the role event before and the finish event after, these 20 make the 22 events of the
// stream; the closing [DONE] line comes on top. The usage block's completion_tokens repeats the
// number as a literal, so change both together.
constexpr int kTextEvents = 20;

std::string stream_file() {
    std::string s = R"(data: {"id":"chatcmpl-bench","model":"bench-model","choices":[{"index":0,"delta":{"role":"assistant"}}]})"
                    "\n\n";
    // Doubled braces are fmt's escape for a literal brace; only the single pair after "word" is
    // replaced, giving "word0 " to "word19 ".
    for (int i = 0; i < kTextEvents; ++i) {
        s += fmt::format(R"(data: {{"choices":[{{"index":0,"delta":{{"content":"word{} "}}}}]}})"
                         "\n\n",
                         i);
    }
    s += R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":12,"completion_tokens":20}})"
         "\n\n"
         "data: [DONE]\n\n";
    return s;
}

// The address is zeroed, so the bind asks for port 0 and the kernel picks a free one; getsockname
// reads it back. The socket is closed before returning so that nginx can bind the number itself.
std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Directories are tried in order and the first executable match wins. An empty result means not
// found, which main tests before it starts anything.
std::string find_program(const char* name) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        std::string p = fmt::format("{}/{}", dir, name);
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

// Runs `program args...` with standard output and error both into `out`.
platform::Child spawn(const std::string& program, std::vector<std::string> args, const fs::path& out) {
    // This never returns, as it exits the process. The declared return type only lets `return
    // fail(...)` fit spawn's own signature.
    auto fail = [&](const platform::SysError& e) -> platform::Child {
        std::fprintf(stderr, "cannot start %s: %s\n", program.c_str(), e.message().c_str());
        std::exit(1);
    };
    // Truncating matters because run_wrk reuses one output file: a shorter report would otherwise
    // end in leftovers of the previous one.
    auto file = platform::Fd::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!file) return fail(file.error());
    // A duplicated descriptor shares its file offset with the first, so output and error text
    // follow each other in the file instead of overwriting one another. Each stream needs its own
    // descriptor because both are moved into the child's setup.
    auto second = file->dup();
    if (!second) return fail(second.error());
    auto child = platform::spawn({.program = program, .args = std::move(args), .env = platform::current_environment()},
                                 {.out = platform::Stdio::from(std::move(*file)), .err = platform::Stdio::from(std::move(*second))});
    if (!child) return fail(child.error());
    return std::move(*child);
}

// The directory holds the configuration, the log and the served file, and main also puts the wrk
// scripts and reports there, so it has to last until the final wrk run is over.
struct Nginx {
    platform::Child child;
    std::uint16_t port = 0;
    fs::path dir;
};

// Writes the served file and the configuration, starts nginx, and returns only once the port
// accepts a connection, so the caller can send load at once.
Nginx start_nginx(const std::string& program) {
    Nginx n;
    n.dir = fs::temp_directory_path() / fmt::format("bench-nginx-{}", ::getpid());
    // Process ids are reused, so a directory of the same name may remain from an earlier run; it
    // is cleared to start from known contents.
    fs::remove_all(n.dir);
    fs::create_directories(n.dir / "tmp");
    (void)base::write_file_atomic(n.dir / "stream.sse", stream_file());
    n.port = free_port();
    // POST to a static file is a 405 in nginx; the error page turns it into the file itself.
    std::string conf = fmt::format(R"(daemon off;
worker_processes 2;
error_log {0}/error.log;
pid {0}/nginx.pid;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  keepalive_requests 100000;
  client_body_temp_path {0}/tmp;
  server {{
    listen 127.0.0.1:{1} backlog=4096;
    root {0};
    location / {{
      default_type text/event-stream;
      error_page 405 =200 $uri;
      try_files /stream.sse =404;
    }}
  }}
}}
)",
                                   n.dir.string(), n.port);
    (void)base::write_file_atomic(n.dir / "nginx.conf", conf);
    n.child = spawn(program, {"-p", n.dir.string(), "-c", (n.dir / "nginx.conf").string()}, n.dir / "nginx.out");
    // Up to 200 attempts 10 ms apart give nginx about two seconds to start listening before the
    // benchmark gives up.
    for (int i = 0; i < 200; ++i) {
        int fd = connect_to(n.port);
        if (fd >= 0) {
            ::close(fd);
            return n;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "nginx did not start; see %s\n", (n.dir / "error.log").c_str());
    std::exit(1);
}

void stop_nginx(Nginx& n) {
    // SIGQUIT asks nginx for a graceful shutdown. The wait has to come before the removal, since
    // nginx still uses its log and pid file in that directory until it exits.
    n.child.kill(SIGQUIT);
    (void)n.child.wait();
    fs::remove_all(n.dir);
}

// Figures taken from wrk's text report. A field stays 0 when its line is absent, and latencies are
// in microseconds whatever unit wrk printed.
struct WrkResult {
    double rps = 0;
    double p50_us = 0;
    double p99_us = 0;
    long requests = 0;
    long bad = 0;  // non-2xx replies and socket errors
};

// The order of the tests matters: "us" and "ms" also end in "s", so the bare "s" must come last.
// "1.50ms" gives 1500 and "2.00s" gives 2000000; a value without a known suffix is returned
// unscaled.
double to_us(const std::string& v) {
    double x = std::atof(v.c_str());
    if (v.ends_with("us")) return x;
    if (v.ends_with("ms")) return x * 1000;
    if (v.ends_with("s")) return x * 1e6;
    return x;
}

// Blocks until wrk exits, then parses its report. The report always goes to wrk.out beside the
// script, so two runs in the same directory must not overlap.
WrkResult run_wrk(const std::string& wrk, const fs::path& script, const std::string& url, int threads, int conns, int seconds) {
    fs::path out = script.parent_path() / "wrk.out";
    platform::Child child = spawn(wrk, {fmt::format("-t{}", threads), fmt::format("-c{}", conns), fmt::format("-d{}s", seconds), "--latency",
                                        "-s", script.string(), url},
                                  out);
    (void)child.wait();
    std::string text = base::read_file_opt(out).value_or("");
    WrkResult r;
    // 13 is the length of "Requests/sec:", and atof skips the spaces that follow it.
    if (auto p = text.find("Requests/sec:"); p != std::string::npos) r.rps = std::atof(text.c_str() + p + 13);
    if (auto p = text.find(" requests in "); p != std::string::npos) {
        // The count stands before the phrase, so the search goes back to the start of the line:
        // for "  150000 requests in 5.00s" atol skips the indent and reads 150000. With no newline
        // before it, npos + 1 wraps to 0, the start of the text.
        auto start = text.rfind('\n', p);
        r.requests = std::atol(text.c_str() + start + 1);
    }
    for (const char* key : {"Non-2xx or 3xx responses:", "Socket errors:"}) {
        if (auto p = text.find(key); p != std::string::npos) {
            std::string line = text.substr(p, text.find('\n', p) - p);
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (std::isdigit(static_cast<unsigned char>(line[i]))) {
                    r.bad += std::atol(line.c_str() + i);
                    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
                }
            }
        }
    }
    // Finds a row of the table that --latency adds, skips the padding and passes the rest of the
    // line to to_us. A missing row gives 0.
    auto pct = [&](const char* key) {
        auto p = text.find(key);
        if (p == std::string::npos) return 0.0;
        std::size_t s = p + std::strlen(key);
        while (s < text.size() && text[s] == ' ') ++s;
        return to_us(text.substr(s, text.find('\n', s) - s));
    };
    r.p50_us = pct("     50%");
    r.p99_us = pct("     99%");
    // A zero rate usually means that wrk failed or printed no summary, so its own text is shown;
    // the caller still gets the result and carries on.
    if (r.rps == 0) std::fprintf(stderr, "wrk said:\n%s\n", text.c_str());
    return r;
}

fs::path write_script(const fs::path& dir, const std::string& name, const std::string& body, const std::string& token) {
    // Lua's [[ ]] string takes the JSON with its quotes unescaped, but it ends at the first "]]",
    // so a body must not contain that pair.
    std::string lua = fmt::format("wrk.method = \"POST\"\nwrk.body = [[{}]]\nwrk.headers[\"Content-Type\"] = \"application/json\"\n", body);
    // The direct run passes an empty token, which leaves the header out.
    if (!token.empty()) lua += fmt::format("wrk.headers[\"Authorization\"] = \"Bearer {}\"\n", token);
    fs::path p = dir / name;
    (void)base::write_file_atomic(p, lua);
    return p;
}

// `key` must include the colon, as in "VmRSS:". atol skips the blanks after it and stops at the
// "kB" unit. An unreadable file or absent key gives 0.
long status_kb(pid_t pid, const char* key) {
    auto status = base::read_file_opt(fmt::format("/proc/{}/status", pid)).value_or("");
    auto p = status.find(key);
    return p == std::string::npos ? 0 : std::atol(status.c_str() + p + std::strlen(key));
}

// Streams about `total` bytes of text deltas as one Chat Completions stream.
bool big_stream(int fd, std::size_t total) {
    ChunkedReply out(fd);
    if (!out.start(true)) return false;
    std::string text(8000, 'x');
    std::string ev = fmt::format(R"(data: {{"choices":[{{"index":0,"delta":{{"content":"{}"}}}}]}})"
                                 "\n\n",
                                 text);
    out.add(R"(data: {"id":"chatcmpl-big","choices":[{"index":0,"delta":{"role":"assistant"}}]})"
            "\n\n");
    // `sent` counts only the 8000 bytes of text in each event, not the JSON around them, and the
    // last event may overshoot: for 1 GiB the loop runs 134,218 times and sends 1,073,744,000
    // bytes of text.
    for (std::size_t sent = 0; sent < total; sent += text.size()) {
        out.add(ev);
        if (!out.next(0)) return false;
    }
    out.add(R"(data: {"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"
            "\n\ndata: [DONE]\n\n");
    return out.finish();
}

}  // namespace

int main() {
    std::string nginx = find_program("nginx"), wrk = find_program("wrk");
    if (nginx.empty() || wrk.empty()) {
        std::fprintf(stderr, "bench_gateway_load needs nginx and wrk (bash scripts/bench.sh installs nginx-light and wrk)\n");
        return 1;
    }
    Nginx ng = start_nginx(nginx);
    Gateway gw = start_gateway(ng.port, "openai_chat", fmt::format("bench-gw-load-{}", ::getpid()));
    fs::path dir = ng.dir;
    // The two bodies ask for the same thing in two dialects: nginx gets the Chat Completions form
    // directly, the gateway gets the Anthropic form and translates it.
    const std::string chat_body = R"({"model":"bench-model","stream":true,"messages":[{"role":"user","content":"go"}]})";
    const std::string messages_body =
        R"({"model":"claude-sonnet-4","max_tokens":1024,"stream":true,"messages":[{"role":"user","content":"go"}]})";
    fs::path direct = write_script(dir, "direct.lua", chat_body, "");
    fs::path through = write_script(dir, "gateway.lua", messages_body, gw.token);
    std::string direct_url = fmt::format("http://127.0.0.1:{}/chat/completions", ng.port);
    std::string gateway_url = fmt::format("http://127.0.0.1:{}/v1/messages", gw.port);

    // Warm both up.
    run_wrk(wrk, direct, direct_url, 1, 4, 1);
    run_wrk(wrk, through, gateway_url, 1, 4, 1);
    // Read after the warm-up, so that memory the gateway takes on its first requests belongs to
    // the idle figure and not to growth under load.
    long rss_idle = rss_kb(gw.pid);

    std::printf("1. 32 connections, 5 s each (wrk -t2 -c32)\n");
    for (int round = 1; round <= 3; ++round) {
        WrkResult d = run_wrk(wrk, direct, direct_url, 2, 32, 5);
        // The two CPU readings enclose the gateway run alone; the direct run before it does not
        // touch the gateway.
        double cpu0 = cpu_seconds(gw.pid);
        WrkResult g = run_wrk(wrk, through, gateway_url, 2, 32, 5);
        double cpu = cpu_seconds(gw.pid) - cpu0;
        // The floor of 1.0 keeps a failed direct run from dividing by zero. A gateway rate of 9000
        // against 45000 direct prints 20.0 %.
        std::printf("   round %d: direct %.0f req/s, gateway %.0f req/s (%.1f %% of direct; %ld bad), gateway CPU %.1f s, "
                    "resident %ld KB (idle %ld KB)\n",
                    round, d.rps, g.rps, 100.0 * g.rps / std::max(d.rps, 1.0), d.bad + g.bad, cpu, rss_kb(gw.pid), rss_idle);
    }

    std::printf("2. one connection, 5 s each (wrk -t1 -c1)\n");
    // A single connection has one request in flight at a time, so the latency holds no waiting
    // behind other requests.
    WrkResult d1 = run_wrk(wrk, direct, direct_url, 1, 1, 5);
    WrkResult g1 = run_wrk(wrk, through, gateway_url, 1, 1, 5);
    std::printf("   direct p50 %.0f us p99 %.0f us; gateway p50 %.0f us p99 %.0f us; added p50 %.0f us\n", d1.p50_us, d1.p99_us,
                g1.p50_us, g1.p99_us, g1.p50_us - d1.p50_us);
    // The gateway goes first, while its upstream is still there. Stopping nginx also deletes
    // `dir`, so no wrk run may follow.
    stop_gateway(gw);
    stop_nginx(ng);

    std::printf("3. a 1 GB stream through the gateway to a streaming client\n");
    constexpr std::size_t kTotal = std::size_t{1} << 30;
    // This part uses a fresh gateway because peak memory is recorded over a process's whole life:
    // the one used above would carry the peak of the wrk load into the result. The provider
    // ignores the request and always sends the big stream.
    Provider big([](int fd, const Request&) { return big_stream(fd, kTotal); });
    Gateway g2 = start_gateway(big.port(), "openai_chat", fmt::format("bench-gw-big-{}", ::getpid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long idle = status_kb(g2.pid, "VmRSS:");
    int fd = connect_to(g2.port);
    send_all(fd, post_request("/v1/messages", g2.token, messages_body));
    std::size_t got = 0;
    bool stopped = false;
    std::string tail;
    auto t0 = Clock::now();
    read_until_closed(fd, [&](std::string_view b) {
        got += b.size();
        // Only the last 200 bytes of the latest arrival are kept, enough to look for the closing
        // event without holding a gigabyte in the client.
        tail = std::string(b.substr(b.size() > 200 ? b.size() - 200 : 0));
    });
    ::close(fd);
    stopped = tail.find("message_stop") != std::string::npos;
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    // VmHWM is the kernel's high-water mark for resident memory, so one reading after the stream
    // gives the peak without sampling. It must come before stop_gateway, since the /proc entry
    // disappears with the process.
    long peak = status_kb(g2.pid, "VmHWM:");
    std::printf("   %.2f GB to the client in %.1f s, complete: %s; gateway resident idle %ld KB, peak %ld KB (+%ld KB)\n",
                static_cast<double>(got) / 1e9, secs, stopped ? "yes" : "no", idle, peak, peak - idle);
    stop_gateway(g2);
    return 0;
}
