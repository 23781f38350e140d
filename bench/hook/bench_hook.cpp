// The hook road: `bees hook` start-up against /bin/true, many hooks appending to one hive at once,
// and the trace reader on a large trace.jsonl.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "hive/trace.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the real hook program as child processes and then reads back the trace files they append
// to. Children get their payload as standard input and learn their hive from an environment
// variable, so that variable is set before each group of runs. The first part compares single
// calls, the second checks that simultaneous appends lose nothing, and the third drives the reader
// alone on generated files. A child that cannot be started or fails ends the whole bench, so no
// time comes from a failed run.
double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// argv must hold at least the program. The input file is opened anew for each child, so every one
// reads the payload from its beginning.
platform::Child start(const std::vector<std::string>& argv, const fs::path& input) {
    platform::SpawnOptions streams;
    streams.in = platform::Stdio::open(input, O_RDONLY);
    streams.err = platform::Stdio::inherit();
    auto child = platform::spawn(
        {.program = argv[0], .args = std::vector<std::string>(argv.begin() + 1, argv.end()), .env = platform::current_environment()},
        std::move(streams));
    if (!child) {
        std::fprintf(stderr, "%s\n", child.error().message().c_str());
        std::exit(1);
    }
    return std::move(*child);
}

// Takes the child over by value, so callers holding it in a variable must move it in.
void wait_ok(platform::Child child) {
    auto status = child.wait();
    if (!status || !status->success()) {
        std::fprintf(stderr, "child failed\n");
        std::exit(1);
    }
}

// Median wall time of one start-to-exit run of each program, in milliseconds. The runs alternate
// so that both see the same load on a shared machine.
std::pair<double, double> medians(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                  const fs::path& input, int runs) {
    for (int i = 0; i < 20; ++i) {  // warm the page cache
        wait_ok(start(a, input));
        wait_ok(start(b, input));
    }
    std::vector<double> ta, tb;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        wait_ok(start(a, input));
        ta.push_back(ms_since(t0));
        t0 = Clock::now();
        wait_ok(start(b, input));
        tb.push_back(ms_since(t0));
    }
    // Each list is sorted by itself, and with 400 runs the sample at index 200 is taken. `runs`
    // must be at least 1.
    std::sort(ta.begin(), ta.end());
    std::sort(tb.begin(), tb.end());
    return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

// `i` ends up in both the command and the tool use id, which lets the concurrent part tell the
// hooks apart; `command_bytes` only pads the line. Doubled braces are literal ones in the format
// string.
std::string payload(int i, std::size_t command_bytes) {
    return fmt::format(R"({{"session_id":"s","transcript_path":"/t/s.jsonl","cwd":"/work/p","hook_event_name":"PreToolUse","tool_name":"Bash","tool_input":{{"command":"echo {} {}"}},"tool_use_id":"toolu_{}"}})",
                       i, std::string(command_bytes, 'x'), i);
}

// One record without its newline. For i = 98 the path has module_1, since 98 % 97 is 1, and the
// time ends in 098. The multiplier is odd, so different values of i give different ids.
std::string trace_line(std::uint64_t i) {
    return fmt::format(R"({{"at":{},"cli":"claude","tool":"Edit","path":"/home/user/src/project/module_{}/file.cpp","cwd":"/home/user/src/project","transcript":"/home/user/.claude/projects/p/abc.jsonl","id":"toolu_{:016x}"}})",
                       1700000000000 + i, i % 97, i * 2654435761u);
}

}  // namespace

int main() {
    fs::path bees = fs::path(NB_BIN_DIR) / "bees";
    fs::path dir = fs::temp_directory_path() / fmt::format("nb-bench-hook-{}", getpid());
    fs::create_directories(dir);
    fs::path input = dir / "payload.json";
    std::ofstream(input) << payload(0, 20);
    setenv("BEES_HIVE", (dir / "hive").c_str(), 1);

    // 1. Start-up cost of one hook call.
    const int runs = 400;
    auto [t_true, t_hook] = medians({"/bin/true"}, {bees.string(), "hook", "--cli", "claude"}, input, runs);
    // The 20 warm-up calls wrote to this hive too, so one line per call makes 420, not 400.
    std::size_t written = 0;
    {
        std::ifstream f(dir / "hive" / "trace.jsonl");
        for (std::string l; std::getline(f, l);) ++written;
    }
    fmt::print("hook call (median of {}): {:.3f} ms; /bin/true: {:.3f} ms; ratio {:.2f} (target <= 1.5); {} lines written\n",
               runs, t_hook, t_true, t_hook / t_true, written);

    // 2. Fifty hooks at once on one hive, twenty rounds.
    fs::path hive = dir / "hive50";
    // A fresh hive keeps the lines of the first part out of the counts below.
    setenv("BEES_HIVE", hive.c_str(), 1);
    const int procs = 50, rounds = 20;
    std::vector<fs::path> inputs;
    for (int i = 0; i < procs; ++i) {
        inputs.push_back(dir / fmt::format("p{}.json", i));
        // The padding grows from 200 bytes for the first hook to 2,013 for the last, so a mix-up
        // of two appends would not fall on equal line boundaries.
        std::ofstream(inputs.back()) << payload(i, 200 + 37 * i);  // lines of different lengths
    }
    auto t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        std::vector<platform::Child> pids;
        // All fifty are started before the first is waited for; waiting inside this loop would run
        // them one by one.
        for (int i = 0; i < procs; ++i) pids.push_back(start({bees.string(), "hook"}, inputs[i]));
        for (auto& p : pids) wait_ok(std::move(p));
    }
    double t50 = ms_since(t0);
    // Opened after every hook has exited, so a single read covers the finished file.
    hive::TraceTail tail(hive / "trace.jsonl");
    auto traces = hive::read_new_traces(tail);
    // A hook that looks at the file's last byte while another one's line is half in starts its
    // own on a fresh line; the empty line that can leave is no record and readers skip it.
    std::size_t lines = 0, blank = 0;
    {
        std::ifstream f(hive / "trace.jsonl");
        for (std::string l; std::getline(f, l);) ++(l.empty() ? blank : lines);
    }
    std::set<std::string> ids;
    // Records without an id all fall under the empty string, which adds one extra entry and makes
    // the check below fail.
    for (auto& t : traces) ids.insert(t.id.value_or(""));
    // Expects 50 x 20 = 1,000 records but only 50 ids, because each round sends the same payloads
    // again. A line that is present but could not be read as a record shows up as a difference
    // between the line and record counts.
    bool whole = traces.size() == std::size_t(procs * rounds) && lines == traces.size() && ids.size() == std::size_t(procs);
    fmt::print("{} concurrent hooks x {} rounds: {} lines written ({} empty), {} parsed whole, {} distinct; {} ({:.1f} ms "
               "per round)\n",
               procs, rounds, lines, blank, traces.size(), ids.size(), whole ? "none lost" : "LINES LOST OR BROKEN",
               t50 / rounds);

    // 3. The trace reader: first read of 100 MB, then one appended line at the end.
    auto make = [&](const fs::path& p, std::uint64_t bytes) {
        std::ofstream f(p, std::ios::binary);
        std::uint64_t n = 0, i = 0;
        // Writes whole lines until the size is reached, so the file ends less than one line past
        // it. The returned count is also the next unused index, which the appends below go on
        // from.
        while (n < bytes) {
            std::string l = trace_line(i++) + "\n";
            f << l;
            n += l.size();
        }
        return i;
    };
    // Two sizes show whether reading one appended line depends on the length of the file.
    for (std::uint64_t mb : {1, 100}) {
        fs::path file = dir / fmt::format("trace-{}.jsonl", mb);
        std::uint64_t count = make(file, mb << 20);
        hive::TraceTail t(file);
        auto t1 = Clock::now();
        auto got = hive::read_new_traces(t);
        double first = ms_since(t1);
        // A first read that drops records would look fast, so the count is checked before any
        // speed is printed.
        if (got.size() != count) {
            std::fprintf(stderr, "read %zu of %llu records\n", got.size(), (unsigned long long)count);
            return 1;
        }
        const int appends = 2000;
        double total = 0;
        for (int i = 0; i < appends; ++i) {
            {
                // The inner scope closes the stream, so the whole line is in the file before the
                // timed read starts.
                std::ofstream f(file, std::ios::binary | std::ios::app);
                f << trace_line(count + i) << "\n";
            }
            auto t2 = Clock::now();
            auto one = hive::read_new_traces(t);
            total += ms_since(t2);
            // The same tail object is used throughout: no record would mean the new line was
            // missed, more than one that old lines were read again.
            if (one.size() != 1) return 1;
        }
        double size_mb = double(fs::file_size(file)) / (1 << 20);
        fmt::print("trace reader, {:.0f} MB file: first read {:.1f} ms ({:.0f} MB/s, {} records); one appended line {:.2f} us\n",
                   size_mb, first, size_mb / (first / 1000), count, total * 1000 / appends);
    }
    fs::remove_all(dir);
    return 0;
}
