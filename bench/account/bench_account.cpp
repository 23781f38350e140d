// The session's access-token supply: a cached token against a bare lock and string copy, and 64
// threads asking a stale session at once (one token request) against one bare libcurl POST to the
// same loopback TLS auth service.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "account/session.hpp"
#include "account/tests/support/fake_auth.hpp"
#include "account/tests/support/memory_store.hpp"
#include "testing/temp_dir.hpp"

using Clock = std::chrono::steady_clock;

namespace {

// Sorts its own copy, so the caller's samples keep their order. With 15 samples the result is
// index 7, the middle one; an empty vector is not allowed.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Discards the body. libcurl fails the transfer unless the callback returns the full byte count,
// and without a callback it would print the body to stdout.
std::size_t sink(const char*, std::size_t size, std::size_t n, void*) { return size * n; }

}  // namespace

int main() {
    account::testing::FakeAuth auth;
    nbtest::TempDir dir;
    auto store = std::make_shared<account::testing::MemoryStore>();
    account::AccountSession session(dir.path() / "account", auth.endpoints(), store);
    base::Json body = base::Json::object();
    body["refresh_token"] = auth.issue_refresh_token();
    // Gives the session a real grant to start from, so the calls below have a token to serve and a
    // means to refresh it.
    session.store_grant(account::request_token(auth.endpoints(), "refresh_token", body).value());

    // 1. From the cache.
    constexpr int kCalls = 2'000'000;
    // Both loops add to this sum and the exit status uses it, which keeps the compiler from
    // dropping the copies being timed.
    std::size_t total = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i) total += session.access_token()->size();
    // Average per call in nanoseconds: 100 ms over 2,000,000 calls would be 50 ns.
    double cached = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kCalls;
    std::mutex m;
    // The same token as in the first loop, so both sides copy strings of equal length.
    std::string token = *session.access_token();
    t0 = Clock::now();
    for (int i = 0; i < kCalls; ++i) {
        std::lock_guard g(m);
        std::string copy = token;
        total += copy.size();
    }
    double bare = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / kCalls;
    std::printf("access_token cached: %.1f ns, bare lock + copy: %.1f ns, ratio %.2fx (target at most 2x)\n",
                cached, bare, cached / bare);

    // 2. 64 threads on a stale session against one bare POST.
    std::vector<double> stale_ms, bare_ms;
    std::size_t extra_requests = 0;
    // One handle serves all rounds, so libcurl can keep its connection open and later POSTs need
    // not repeat the TLS handshake.
    CURL* easy = curl_easy_init();
    std::string url = auth.base_url() + "/auth/v1/token?grant_type=refresh_token";
    for (int round = 0; round < 15; ++round) {
        session.drop_access_token();
        // Read again in each round, so requests made by the bare POST of the round before are not
        // charged to the session.
        std::size_t before = auth.token_requests();
        // The time covers starting and joining the 64 threads as well as the refresh.
        auto s0 = Clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < 64; ++t) threads.emplace_back([&] { (void)session.access_token(); });
        for (auto& t : threads) t.join();
        stale_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - s0).count());
        // One request per round is the expected cost and is subtracted. If 64 threads share one
        // refresh this adds 0; three requests would add 2.
        extra_requests += auth.token_requests() - before - 1;

        // Each round posts a newly issued refresh token, built outside the timed part.
        std::string post = std::string(R"({"refresh_token":")") + auth.issue_refresh_token() + "\"}";
        curl_slist* headers = curl_slist_append(nullptr, ("apikey: " + auth.endpoints().auth_api_key).c_str());
        headers = curl_slist_append(headers, "Content-Type: application/json");
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        // libcurl keeps the pointer and does not copy the text, so `post` has to outlive
        // curl_easy_perform. The header list is under the same rule and is freed only after the
        // call.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post.c_str());
        // The loopback server's certificate is checked against the fake's own CA file.
        curl_easy_setopt(easy, CURLOPT_CAINFO, auth.endpoints().ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &sink);
        auto b0 = Clock::now();
        curl_easy_perform(easy);
        bare_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - b0).count());
        curl_slist_free_all(headers);
    }
    curl_easy_cleanup(easy);
    // The same refresh without competing threads, which shows how much of the 64-thread figure is
    // contention.
    std::vector<double> one_ms;
    for (int round = 0; round < 15; ++round) {
        session.drop_access_token();
        auto o0 = Clock::now();
        (void)session.access_token();
        one_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - o0).count());
    }
    std::printf("one refresh on one thread: %.2f ms\n", median(one_ms));
    double s = median(stale_ms), b = median(bare_ms);
    std::printf("64 threads on a stale session: %.2f ms (extra token requests: %zu), one bare POST: %.2f ms, "
                "ratio %.2fx (target at most 1.2x)\n",
                s, extra_requests, b, s / b);
    // Fails only if no token text was ever copied. The ratios are printed for the reader and do
    // not affect the exit status.
    return total == 0;
}
