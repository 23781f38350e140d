// The picture fetcher: 200 fetches of a 64 KiB body from a loopback server through HttpFetcher
// against 200 bare libcurl GETs from 8 threads on the same server (target at most 1.2x wall
// time); the most fetch threads at once (never more than 8) and the peak resident memory.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "account/fetcher.hpp"
#include "testing/loopback_server.hpp"

using Clock = std::chrono::steady_clock;

namespace {

// Shared by both sides, so they fetch the same number of bodies from the same paths.
constexpr int kFetches = 200;

// Must report all bytes as taken, or libcurl aborts the transfer.
std::size_t sink(const char*, std::size_t size, std::size_t n, void*) { return size * n; }

// Queues all the requests before waiting for the first, so the fetcher's own thread limit decides
// how many overlap. The clock stops after the last body has arrived.
double fetcher_ms(account::HttpFetcher& f, const std::string& url) {
    const auto t0 = Clock::now();
    std::vector<account::FetchFuture> futures;
    for (int i = 0; i < kFetches; ++i) futures.push_back(f.send("GET", url + std::to_string(i)));
    std::size_t bytes = 0;
    for (auto& fu : futures)
        if (auto r = std::move(fu).get()) bytes += r->body.size();
    // A failed fetch adds nothing and shows up here: the full sum is 200 * 65536 = 13107200 bytes,
    // and one miss leaves 13041664. It only warns; the time is still returned.
    if (bytes != std::size_t{kFetches} * 65536) std::fprintf(stderr, "short bodies: %zu\n", bytes);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double bare_ms(const std::string& url) {
    const auto t0 = Clock::now();
    // Each index is handed out once. Every thread takes one number past the end to learn that it
    // is done, so the counter finishes at 208.
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // An easy handle must not be used by two threads at once. Keeping one per thread also
            // lets its connection be reused between fetches.
            CURL* easy = curl_easy_init();
            for (int i; (i = next++) < kFetches;) {
                const std::string u = url + std::to_string(i);
                curl_easy_setopt(easy, CURLOPT_URL, u.c_str());
                curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &sink);
                curl_easy_setopt(easy, CURLOPT_PROXY, "");
                curl_easy_perform(easy);
            }
            curl_easy_cleanup(easy);
        });
    for (auto& t : threads) t.join();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

}  // namespace

int main() {
    // Called before any other thread exists, since global initialisation is not thread-safe in
    // every libcurl build.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    nbtest::LoopbackServer server([](const nbtest::RecordedRequest&, std::size_t) {
        auto r = nbtest::ScriptedReply::json(200, std::string(65536, 'p'), {{"Content-Type", "image/png"}});
        // Leaves the connection open after a reply, so both clients can reuse theirs.
        r.close = false;
        return r;
    });
    const std::string url = server.base_url() + "/avatar/";
    account::HttpFetcher fetcher;
    std::vector<double> ours, bare;
    // The two sides alternate, so a change in machine load during the run affects both.
    for (int round = 0; round < 5; ++round) {
        ours.push_back(fetcher_ms(fetcher, url));
        bare.push_back(bare_ms(url));
    }
    // After sorting, index 2 of the five rounds is the median.
    std::sort(ours.begin(), ours.end());
    std::sort(bare.begin(), bare.end());
    rusage usage{};
    // The peak covers the whole process, including the loopback server and the bare libcurl
    // threads.
    getrusage(RUSAGE_SELF, &usage);
    std::printf("200 fetches: HttpFetcher %.1f ms, bare libcurl from 8 threads %.1f ms, ratio %.2fx (target at most 1.2x)\n",
                ours[2], bare[2], ours[2] / bare[2]);
    std::printf("fetch threads at most %zu at once (limit %zu); peak resident memory %ld KiB\n", fetcher.threads_peak(),
                account::kFetchThreads, usage.ru_maxrss);
    // Only a broken thread limit fails the run; the time ratio is just printed.
    return fetcher.threads_peak() <= account::kFetchThreads ? 0 : 1;
}
