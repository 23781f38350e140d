#pragma once
// Generated Claude Code transcripts for the usage benchmarks: a seeded generator of compact JSON
// lines as Claude Code writes them (user lines with tool results carrying most bytes, assistant
// replies written one to three times with the same message and request ids), spread over 400
// sessions in 40 project folders and about 90 days.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "account/usage.hpp"
#include "base/fs.hpp"

namespace benchsupport {

struct Gen {
    std::mt19937_64 rng;
    std::string filler;
    std::uint64_t next_id = 0;

    explicit Gen(std::uint64_t seed) : rng(seed) {
        const char* words[] = {"the ", "file ", "function ", "returns ", "value ", "test ", "build ", "error ", "fix ",
                               "line ", "path ", "caf\xc3\xa9 ", "\xe2\x9c\x93 ", "\\n", "\\\"quoted\\\" ", "config "};
        while (filler.size() < (1u << 20)) filler += words[rng() % 16];
    }
    std::uint64_t below(std::uint64_t n) { return rng() % n; }
    std::string_view text(std::size_t n) {
        std::size_t at = below(filler.size() - n - 8);
        // Never start or end inside an escape.
        while (at > 0 && filler[at - 1] == '\\') ++at;
        std::size_t end = at + n;
        while (filler[end - 1] == '\\') ++end;
        return std::string_view(filler).substr(at, end - at);
    }
    std::string rand_id(std::size_t n) {
        static const char alpha[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += alpha[below(62)];
        return s;
    }
};

inline std::string timestamp(std::int64_t ms, int zone_min) {
    const std::int64_t local = ms + zone_min * 60'000;
    const std::int64_t secs = local / 1000, day = secs / 86400, rest = secs % 86400;
    std::string zone = "Z";
    if (zone_min != 0)
        zone = fmt::format("{}{:02}:{:02}", zone_min < 0 ? '-' : '+', std::abs(zone_min) / 60, std::abs(zone_min) % 60);
    return fmt::format("{}T{:02}:{:02}:{:02}.{:03}{}", account::day_text(day), rest / 3600, rest / 60 % 60, rest % 60,
                       local % 1000, zone);
}

// Appends lines to `out` until it holds `bytes` more: half user lines with tool results, half
// assistant replies written one to three times with the same ids.
inline void session_lines(Gen& g, std::string& out, std::size_t bytes, std::int64_t& clock_ms, const std::string& session) {
    static const int zones[] = {0, 0, 0, 0, 0, 0, 540, -300, 330, -480};
    const std::size_t target = out.size() + bytes;
    while (out.size() < target) {
        clock_ms += static_cast<std::int64_t>(g.below(120'000));
        const int zone = zones[g.below(10)];
        const std::size_t result = g.below(50) == 0 ? 100'000 + g.below(200'000) : 200 + g.below(6000);
        fmt::format_to(std::back_inserter(out),
                       R"({{"parentUuid":"{}","isSidechain":false,"userType":"external","cwd":"/w/p","sessionId":"{}","version":"2.0.14","type":"user","message":{{"role":"user","content":[{{"tool_use_id":"toolu_{}","type":"tool_result","content":"{}","is_error":false}}]}},"uuid":"{}","timestamp":"{}"}})"
                       "\n",
                       g.rand_id(36), session, g.rand_id(24), g.text(result), g.rand_id(36), timestamp(clock_ms, zone));
        clock_ms += static_cast<std::int64_t>(g.below(60'000));
        const std::string msg = "msg_01" + g.rand_id(22);
        const bool with_request = g.below(10) != 0;
        const std::string req = with_request ? fmt::format(R"("requestId":"req_011C{}",)", g.rand_id(18)) : std::string();
        const std::uint64_t in = g.below(50), outp = 1 + g.below(3000), cc = g.below(20000), cr = g.below(200000);
        // ccusage folds repeats by the message id alone when the request id is missing, where the
        // scan counts every line: such replies are written once.
        const int copies = with_request ? 1 + static_cast<int>(g.below(3)) : 1;
        const std::string ts = timestamp(clock_ms, zone);
        for (int c = 0; c < copies; ++c) {
            const std::string content =
                c == 0 ? fmt::format(R"({{"type":"text","text":"{}"}})", g.text(200 + g.below(1500)))
                       : fmt::format(R"({{"type":"tool_use","id":"toolu_{}","name":"Read","input":{{"file_path":"/w/p/src/{}.cpp"}}}})",
                                     g.rand_id(24), g.rand_id(8));
            fmt::format_to(std::back_inserter(out),
                           R"({{"parentUuid":"{}","isSidechain":false,"userType":"external","cwd":"/w/p","sessionId":"{}","version":"2.0.14","message":{{"id":"{}","type":"message","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[{}],"stop_reason":null,"stop_sequence":null,"usage":{{"input_tokens":{},"cache_creation_input_tokens":{},"cache_read_input_tokens":{},"cache_creation":{{"ephemeral_5m_input_tokens":{},"ephemeral_1h_input_tokens":0}},"output_tokens":{},"service_tier":"standard"}}}},{}"type":"assistant","uuid":"{}","timestamp":"{}"}})"
                           "\n",
                           g.rand_id(36), session, msg, content, in, cc, cr, cc, outp, req, g.rand_id(36), ts);
        }
    }
}

inline std::vector<std::filesystem::path> generate(const std::filesystem::path& projects, std::size_t total_bytes) {
    Gen g(20261227);
    std::vector<std::filesystem::path> files;
    const int folders = 40, sessions = 400;
    std::string buf;
    for (int s = 0; s < sessions; ++s) {
        const std::filesystem::path dir = projects / fmt::format("-w-project-{:02}", s % folders);
        std::filesystem::create_directories(dir);
        const std::string session = fmt::format("{:08x}-1111-4222-8333-{:012x}", s, s * 7919);
        const std::filesystem::path file = dir / (session + ".jsonl");
        // Sessions of uneven size, averaging total / sessions.
        const std::size_t size = total_bytes / sessions / 2 + g.below(total_bytes / sessions);
        std::int64_t clock_ms = 1'759'000'000'000 + static_cast<std::int64_t>(g.below(90)) * 86'400'000;
        buf.clear();
        session_lines(g, buf, size, clock_ms, session);
        if (!base::write_file_atomic(file, buf)) std::abort();
        files.push_back(file);
    }
    return files;
}

}  // namespace benchsupport
