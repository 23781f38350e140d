// Transcript ingest: the first read of a large Claude Code conversation with subagents (MB/s), and
// a later read after one appended line, on a large and on a small conversation (the cost must not
// depend on the size of what was read before).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <fmt/format.h>

#include "hive/cli/claude.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/transcripts.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// steady_clock does not follow changes of the system time, so a span measured here cannot go
// negative.
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// One response as a JSONL line. `n` drives the ids: n = 7 gives msg_00000007 and, with a tool,
// toolu_00000007, the id that user_line(7) answers. The thinking and text blocks have fixed sizes,
// so the line length hardly changes with n.
std::string assistant_line(std::uint64_t n, bool with_tool) {
    base::Json content = base::Json::array();
    content.push_back({{"type", "thinking"}, {"thinking", std::string(200, 't')}});
    content.push_back({{"type", "text"}, {"text", std::string(300, 'x')}});
    if (with_tool)
        content.push_back({{"type", "tool_use"},
                           {"id", fmt::format("toolu_{:08}", n)},
                           {"name", "Read"},
                           {"input", {{"file_path", fmt::format("/w/src/file{}.rs", n % 500)}}}});
    // The time of day is derived from n and stays inside the hour 03: n = 3661 gives minute 61 %
    // 60 = 01, second 01 and 661 ms, so 03:01:01.661Z. After 3,600 lines the minutes start again,
    // so the times do not rise through a whole file.
    base::Json line{{"type", "assistant"},
                    {"timestamp", fmt::format("2025-01-02T03:{:02}:{:02}.{:03}Z", (n / 60) % 60, n % 60, n % 1000)},
                    {"cwd", "/w"},
                    {"message",
                     {{"id", fmt::format("msg_{:08}", n)},
                      {"model", "claude-sonnet-4-5"},
                      {"usage", {{"input_tokens", 1200}, {"output_tokens", 90}, {"cache_read_input_tokens", 30000}}},
                      {"content", content}}}};
    return base::to_json(line) + "\n";
}

// The tool result for the id built from the same n. Its 1,500-byte payload makes it the larger
// line of each pair.
std::string user_line(std::uint64_t n) {
    base::Json line{{"type", "user"},
                    {"timestamp", "2025-01-02T03:00:00Z"},
                    {"message",
                     {{"content", base::Json::array({{{"type", "tool_result"},
                                                      {"tool_use_id", fmt::format("toolu_{:08}", n)},
                                                      {"content", std::string(1500, 'r')}}})}}}};
    return base::to_json(line) + "\n";
}

// A conversation of about `bytes`, two thirds in the main transcript and the rest in 8 subagents.
fs::path write_conversation(const fs::path& dir, std::size_t bytes) {
    const fs::path main = dir / "conv.jsonl";
    // Appends whole pairs until `target` is reached, so a file ends on a complete line and
    // overshoots by less than one pair.
    auto fill = [](const fs::path& p, std::size_t target, bool tools, std::uint64_t base) {
        std::ofstream out(p, std::ios::binary);
        std::size_t written = 0;
        for (std::uint64_t n = base; written < target; ++n) {
            std::string a = assistant_line(n, tools), u = user_line(n);
            out << a << u;
            written += a.size() + u.size();
        }
    };
    fill(main, bytes * 2 / 3, false, 0);
    fs::create_directories(dir / "conv/subagents");
    for (int i = 0; i < 8; ++i) {
        // Each subagent starts at its own multiple of 10,000,000 and the main transcript at 0, so
        // ids do not repeat between files. The lines appended later start at 90,000,000, above the
        // last subagent's 80,000,000. For 100 MiB each subagent gets about 4.4 MB.
        fill(dir / fmt::format("conv/subagents/agent-s{}.jsonl", i), bytes / 3 / 8, true, 10'000'000 * (i + 1));
        base::write_file_atomic(dir / fmt::format("conv/subagents/agent-s{}.meta.json", i), R"({"agentType":"Explore"})");
    }
    return main;
}

std::uintmax_t total_size(const fs::path& dir) {
    std::uintmax_t n = 0;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) n += e.file_size();
    return n;
}

// Mean time of one appended line (main and one subagent in turn) read by a rescan.
double append_cost_us(hive::SessionTracker& tracker, const fs::path& dir, int rounds) {
    const fs::path sub = dir / "conv/subagents/agent-s3.jsonl";
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        // Even rounds grow the main transcript and odd rounds the subagent, so 400 rounds give 200
        // of each. The subagent file must already exist from write_conversation.
        const fs::path& target = i % 2 ? sub : tracker.main_path;
        (void)base::append_file(target, assistant_line(90'000'000 + i, true));
        // The clock starts after the append and stops before the drain, so neither the write nor
        // the handling of events is in the figure.
        auto t0 = Clock::now();
        hive::scan_subagent_transcripts(tracker);
        total += ms_since(t0) * 1000;
        (void)hive::drain_session_events(tracker);
    }
    return total / rounds;
}

}  // namespace

int main() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/bench-transcripts-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path root = tmpl;
    const hive::CliAdapter& claude = hive::claude_adapter();

    const fs::path big_dir = root / "big", small_dir = root / "small";
    fs::create_directories(big_dir);
    fs::create_directories(small_dir);
    const fs::path big = write_conversation(big_dir, 100u << 20);
    const fs::path small = write_conversation(small_dir, 1u << 20);
    // Taken before the appends, so it is the amount the first scan finds. It counts in units of
    // 1e6 bytes, while the sizes requested below and above are powers of two: 100 << 20 shows as
    // about 105 MB.
    const double big_mb = total_size(big_dir) / 1e6;

    auto t0 = Clock::now();
    hive::SessionTracker tracker = hive::scan_sessions(big, claude);
    const double first_ms = ms_since(t0);
    // Draining also empties the tracker before the append rounds; the small tracker is drained in
    // the same way.
    const auto events = hive::drain_session_events(tracker).size();
    fmt::print("first read: {:.1f} MB (main + {} subagents) in {:.0f} ms = {:.0f} MB/s; {} responses, {} tool events\n",
               big_mb, tracker.subagents.size(), first_ms, big_mb / (first_ms / 1000), tracker.responses, events);

    hive::SessionTracker small_tracker = hive::scan_sessions(small, claude);
    (void)hive::drain_session_events(small_tracker);
    constexpr int kRounds = 400;
    const double big_us = append_cost_us(tracker, big_dir, kRounds);
    const double small_us = append_cost_us(small_tracker, small_dir, kRounds);
    // A ratio near 1 means that the cost of a rescan does not follow the amount already read.
    fmt::print("read after one appended line: {:.0f} us on {:.0f} MB, {:.0f} us on {:.1f} MB (ratio {:.2f})\n", big_us,
               big_mb, small_us, total_size(small_dir) / 1e6, big_us / small_us);

    // The error_code overload reports a failed removal without throwing, so cleanup does not
    // change the exit status.
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
