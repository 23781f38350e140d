// The sign-in listener and the leaderboard reply: decoding a 200-entry board (envelope and all)
// against parse_json of the same bytes, and one callback handled on the loopback (accept, read,
// parse, answer) against a bare accept, read and write of the same bytes.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "account/api.hpp"
#include "account/hosted.hpp"
#include "account/sign_in.hpp"
#include "base/json.hpp"
#include "platform/fd.hpp"

using Steady = std::chrono::steady_clock;

namespace {

// Compares two pieces of account code with the least work they could do, and turns the result into
// the exit status. The first half decodes a generated board in memory, alternating with a plain
// JSON parse of the same bytes. The second half passes one request through a loopback server
// twice, once with a ready-made answer and once with the real parsing and page building, so the
// socket cost is the same on both sides. Medians are compared, and a missed target is remembered
// while the remaining measurements still run.
double us_since(Steady::time_point t0) { return std::chrono::duration<double, std::micro>(Steady::now() - t0).count(); }

// Sorts its own copy, so the caller's samples keep their order. The list must not be empty; for
// 301 samples it takes index 150.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Ranks run from 1 to 200 while totals fall by 1,000 a place, from 900,000,000 to 899,801,000. The
// comma goes before every entry but the first, which keeps the array valid JSON.
std::string board_bytes() {
    std::string entries;
    for (int i = 0; i < 200; ++i) {
        if (i) entries += ',';
        entries += fmt::format(
            R"({{"rank":{},"user_id":"3f0c2a9e-4b1d-4c8e-9a7f-{:012x}","display_name":"Player number {}","avatar_url":"https://pbs.example.com/profile_images/{}/photo_normal.jpg","x_handle":"player_{}","x_url":"https://x.com/player_{}","total":{},"output":{}}})",
            i + 1, i, i, 1000000 + i, i, i, 900000000 - i * 1000, 4000000 - i * 10);
    }
    return R"({"code":200,"message":"ok","data":{"entries":[)" + entries + R"(],"me":{"rank":17,"total":123456789,"output":98765}}})";
}

// A loopback listener serving `rounds` connections with `handle`, a client sending `request`.
double serve_us(const std::string& request, int rounds, const std::function<std::string(std::string_view)>& handle) {
    platform::Fd l(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0, so the system picks a free one; getsockname below writes it back into `a`,
    // the address the client connects to.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(l.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(l.get(), 64);
    socklen_t len = sizeof a;
    ::getsockname(l.get(), reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<double> times;
    // Started only once the listener is ready and the port known. The thread uses `a` and
    // `request` by reference, so it has to be joined before this function returns.
    std::thread client([&] {
        for (int i = 0; i < rounds; ++i) {
            platform::Fd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            ::connect(c.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
            ::send(c.get(), request.data(), request.size(), MSG_NOSIGNAL);
            char buf[4096];
            // Reads until the server closes the connection, so the next request is not sent before
            // the current one is finished.
            while (::recv(c.get(), buf, sizeof buf, 0) > 0) {
            }
        }
    });
    for (int i = 0; i < rounds; ++i) {
        // Starts before the accept, so waiting for the client to connect is part of every sample,
        // for both handlers alike.
        const auto t = Steady::now();
        platform::Fd conn(::accept4(l.get(), nullptr, nullptr, SOCK_CLOEXEC));
        char buf[4096] = {};
        const ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
        // A failed or empty read reaches the handler as an empty view, never as a negative length.
        const std::string answer = handle(std::string_view(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
        ::send(conn.get(), answer.data(), answer.size(), MSG_NOSIGNAL);
        // Closing here counts the close in the sample, and it is what ends the client's read loop.
        conn.reset();
        times.push_back(us_since(t));
    }
    client.join();
    return median(times);
}

}  // namespace

int main() {
    bool ok = true;
    {
        const std::string bytes = board_bytes();
        std::vector<double> ours, theirs;
        for (int i = 0; i < 301; ++i) {
            auto t = Steady::now();
            auto env = account::read_envelope(bytes);
            auto board = account::decode_board(*env->data);
            ours.push_back(us_since(t));
            // Checked after the clock has stopped; a decoder that dropped entries would otherwise
            // pass as a fast one.
            if (!board || board->entries.size() != 200) return 1;
            t = Steady::now();
            // The bare parse runs in the same round as the decoding, so both see similar load.
            auto doc = base::parse_json(bytes);
            theirs.push_back(us_since(t));
            if (!doc) return 1;
        }
        const double r = median(ours) / median(theirs);
        ok = ok && r <= 1.5;
        fmt::print("decode a 200-entry board ({} KB): {:.1f} us against parse_json {:.1f} us: {:.2f}x (target <= 1.5) {}\n",
                   bytes.size() / 1024, median(ours), median(theirs), r, r <= 1.5 ? "ok" : "MISSED");
    }
    {
        const std::string request =
            "GET /auth/callback?code=7d0f4c2e-91b3-4a55-8e0d-2f6a1c9b3e7d HTTP/1.1\r\nHost: 127.0.0.1:47823\r\nUser-Agent: "
            "Mozilla/5.0 (X11; Linux x86_64) Gecko/20100101 Firefox/128.0\r\nAccept: text/html\r\n\r\n";
        const std::string page = account::callback_page("Signed in", "You are signed in to NuvrinCode. You can close this tab.");
        // Built once, with the same format and page text as the measured handler, so the two sides
        // send equal answers and differ only in the work of making them.
        const std::string fixed = fmt::format(
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}", page.size(), page);
        const double bare = serve_us(request, 401, [&](std::string_view) { return fixed; });
        const double ours = serve_us(request, 401, [](std::string_view bytes) {
            const account::CallbackRequest r = account::read_callback_request(bytes);
            // A request whose code was not found would time a different path. The handler can only
            // return a string, so it stops the program instead.
            if (!r.code) std::abort();
            const std::string p = account::callback_page("Signed in", "You are signed in to NuvrinCode. You can close this tab.");
            return fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                               p.size(), p);
        });
        const double r = ours / bare;
        ok = ok && r <= 1.5;
        fmt::print("one callback handled: {:.1f} us against a bare accept, read and write {:.1f} us: {:.2f}x (target <= 1.5) {}\n",
                   ours, bare, r, r <= 1.5 ? "ok" : "MISSED");
    }
    fmt::print("{}\n", ok ? "all targets met" : "SOME TARGETS MISSED");
    // A missed target gives exit status 1, so a calling script can notice it without reading the
    // text.
    return ok ? 0 : 1;
}
