// The usage scan against ccusage (pinned in this folder's package-lock.json) on 500 MB of generated
// Claude Code transcripts: equal per-day totals, then the first pass (wall, CPU, peak memory), a
// pass after 1 MB appended across 10 files and an unchanged pass against ccusage's run, with `cat`
// of the same files as the I/O floor; and save_ledger / load_ledger against the bare work.
//
//   bench_usage [MB]     (default 500)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "account/transcript_scan.hpp"
#include "bench/support/claude_month.hpp"
#include "account/usage.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "platform/fd.hpp"

extern char** environ;

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

using benchsupport::Gen;
using benchsupport::generate;
using benchsupport::session_lines;

namespace {

double ms_since(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

// The input must not be empty. The callers pass 3 or 11 samples, so the middle one is exact.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `status` is the raw wait status, where 0 means a normal exit with code 0; other values need the
// W... macros. `max_rss_kb` has a meaning when the program ran under --measure, because it is
// parsed from the standard error.
struct Run {
    double wall_ms = 0, cpu_ms = 0;
    long max_rss_kb = 0;
    std::string out;
    int status = 0;
};

// Runs a program with extra environment variables; its standard output is kept.
Run run(const std::vector<std::string>& argv, const std::vector<std::string>& env_extra) {
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
        std::string_view v(*e);
        bool replaced = false;
        // Names are compared with their '=' included, so an override of HOME= replaces HOME=/root
        // but leaves HOMEPATH=... alone. The old entry is dropped instead of following the new
        // one, since a program that finds two may take either.
        for (const std::string& x : env_extra)
            if (v.substr(0, v.find('=') + 1) == std::string_view(x).substr(0, x.find('=') + 1)) replaced = true;
        if (!replaced) env_s.emplace_back(v);
    }
    for (const std::string& x : env_extra) env_s.push_back(x);
    // These arrays point into `argv` and `env_s`, so neither may change from here until the spawn.
    // Both end with a null pointer, as exec requires.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env_s) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // With O_CLOEXEC the child keeps just the copies at 1 and 2, because dup2 clears the flag on
    // them. No stray write end stays open in the child to hold back the end of file.
    int fds[2], errs[2];
    if (::pipe2(fds, O_CLOEXEC) != 0 || ::pipe2(errs, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errs[1], 2);
    Run r;
    const auto t0 = Steady::now();
    pid_t pid;
    // posix_spawn does not search PATH, so argv[0] must be a path. The clock is already running,
    // so starting the process is part of the wall time.
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) {
        fmt::print(stderr, "cannot start {}\n", argv[0]);
        std::exit(1);
    }
    ::close(fds[1]);
    ::close(errs[1]);
    char buf[65536];
    // Reads until the end of file, which comes when the last write end closes; that is why the
    // parent closed its own copies first.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    std::string err;
    for (ssize_t n; (n = ::read(errs[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
    ::close(errs[0]);
    // wait4 returns the usage of this child together with the descendants it has waited for. Under
    // --measure the CPU time therefore covers the wrapped program too.
    struct rusage ru {};
    ::wait4(pid, &r.status, 0, &ru);
    r.wall_ms = ms_since(t0);
    // User and system time in milliseconds: 1 s and 250,000 µs give 1,250.
    r.cpu_ms = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    // The peak of the measured program, as the --measure wrapper reports it on its last line.
    const auto nl = err.find_last_of('\n', err.size() >= 2 ? err.size() - 2 : 0);
    // The search starts before the final newline, so it finds the one ahead of the last line. For
    // "warn\n51200\n", 11 bytes long, it starts at index 9, finds index 4, and atol reads 51200
    // from index 5. With a single line the number is read from the start. Text that is not a
    // number gives 0.
    r.max_rss_kb = std::atol(err.c_str() + (nl == std::string::npos ? 0 : nl + 1));
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

// The defaulted comparison lets two maps of days be compared with one ==, which covers the days as
// well as the four counts.
struct Totals {
    std::uint64_t input = 0, output = 0, cache_creation = 0, cache_read = 0;
    bool operator==(const Totals&) const = default;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == "--measure") {
        // Runs the program as a child of this small process, so its peak memory is its own (a
        // process started straight from the big benchmark inherits the benchmark's peak at exec).
        pid_t pid;
        // argv + 2 is already a null-terminated list of the program and its arguments, so it is
        // passed on unchanged. Output goes straight to the inherited descriptors.
        if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 127;
        int status = 0;
        struct rusage ru {};
        ::wait4(pid, &status, 0, &ru);
        // Linux gives the value in KiB. It is printed after the program has ended, so it is the
        // last line that run() looks for.
        fmt::print(stderr, "{}\n", ru.ru_maxrss);
        // The program's exit code is passed through, so the caller's check of the status still
        // works; death by a signal becomes 128.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    // One pass in a fresh process: load, scan, exit. The transcripts are found through the
    // environment that run() passes on, and the ledger stays in the given folder for main to load.
    if (argc == 3 && std::string_view(argv[1]) == "--pass") {
        account::UsageStore store = account::load_ledger(argv[2]);
        account::scan_transcripts(store);
        return 0;
    }
    const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
    const fs::path ccusage = fs::path(NB_SOURCE_DIR) / "bench/usage/node_modules/.bin/ccusage";
    if (!fs::exists(ccusage)) {
        fmt::print(stderr, "bench_usage: {} is missing; run NB_SETUP_BENCH=1 bash scripts/setup.sh\n", ccusage.string());
        return 1;
    }
    char tmpl[] = "/tmp/nb-bench-usage-XXXXXX";
    const fs::path work = ::mkdtemp(tmpl);
    const fs::path home = work / "home", data = work / "data";
    fs::create_directories(home);
    auto t0 = Steady::now();
    std::vector<fs::path> files = generate(data / "projects", mb << 20);
    // The sizes are read back from the files, so the report shows what was really generated and
    // not what was asked for.
    std::uintmax_t bytes = 0;
    for (const fs::path& f : files) bytes += fs::file_size(f);
    fmt::print("generated {} MB in {} files ({:.0f} ms)\n", bytes >> 20, files.size(), ms_since(t0));

    // Both programs get the same two variables: an empty home, and a config folder with the
    // generated transcripts. The user's own transcripts under the real home stay out of the
    // comparison.
    const std::vector<std::string> env = {"HOME=" + home.string(), "CLAUDE_CONFIG_DIR=" + data.string()};
    // After -c and its script, the next argument becomes $0 and the rest "$@". The "sh" fills the
    // first place; without it the first file would be skipped. exec replaces the shell, so just
    // one process runs.
    std::vector<std::string> cat_argv{"/bin/sh", "-c", "exec cat \"$@\" >/dev/null", "sh"};
    for (const fs::path& f : files) cat_argv.push_back(f.string());
    run(cat_argv, {});  // warm the cache
    std::vector<double> cat_wall;
    for (int i = 0; i < 3; ++i) {
        cat_wall.push_back(run(cat_argv, {}).wall_ms);
    }

    // ccusage
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // The command goes through this program's --measure mode to get its own peak memory. UTC fixes
    // where a day begins, since the totals are compared day by day.
    const std::vector<std::string> cc_argv{self.string(), "--measure", ccusage.string(), "daily", "--json", "--timezone", "UTC", "--offline", "--no-cost"};
    std::vector<double> cc_wall, cc_cpu;
    long cc_rss = 0;
    std::string cc_out;
    for (int i = 0; i < 3; ++i) {
        Run r = run(cc_argv, env);
        if (r.status != 0) {
            fmt::print(stderr, "ccusage failed ({})\n", r.status);
            return 1;
        }
        cc_wall.push_back(r.wall_ms);
        cc_cpu.push_back(r.cpu_ms);
        // Memory keeps the worst of the three runs, while times use the median. The output of the
        // last run is kept for the comparison of totals.
        cc_rss = std::max(cc_rss, r.max_rss_kb);
        cc_out = std::move(r.out);
    }

    // The first pass, each from an empty ledger, in a process of its own.
    const fs::path account_dir = work / "bees" / "account";
    std::vector<double> nb_wall, nb_cpu;
    long nb_rss = 0;
    for (int i = 0; i < 3; ++i) {
        // Removed before each run and not after, so every pass starts from nothing and the ledger
        // of the third one remains for the comparison below.
        fs::remove_all(account_dir);
        Run r = run({self.string(), "--measure", self.string(), "--pass", account_dir.string()}, env);
        if (r.status != 0) return 1;
        nb_wall.push_back(r.wall_ms);
        nb_cpu.push_back(r.cpu_ms);
        nb_rss = std::max(nb_rss, r.max_rss_kb);
    }

    // Same totals.
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("CLAUDE_CONFIG_DIR", data.c_str(), 1);
    // From here on scans run inside this process, so the two variables were set here as well. The
    // store starts with the result of the third pass, and the append rounds go on from it.
    account::UsageStore store = account::load_ledger(account_dir);
    auto doc = base::parse_json(cc_out);
    if (!doc) {
        fmt::print(stderr, "ccusage's output is no JSON: {}\n", doc.error().to_string());
        return 1;
    }
    std::map<std::string, Totals> theirs, ours;
    for (const base::Json& row : (*doc)["daily"]) {
        // Adds instead of assigning, so several rows for one period would be summed.
        Totals& t = theirs[row["period"].get<std::string>()];
        t.input += row["inputTokens"].get<std::uint64_t>();
        t.output += row["outputTokens"].get<std::uint64_t>();
        t.cache_creation += row["cacheCreationTokens"].get<std::uint64_t>();
        t.cache_read += row["cacheReadTokens"].get<std::uint64_t>();
    }
    std::uint64_t messages = 0;
    for (const auto& [day, d] : store.ledger.days) {
        // Copies just the four token counts that ccusage also reports; the number of messages is
        // added up for the printed line.
        ours[day] = Totals{d.input, d.output, d.cache_creation, d.cache_read};
        messages += d.messages;
    }
    bool ok = theirs == ours;
    fmt::print("per-day totals: {} days, {} replies: {}\n", ours.size(), messages, ok ? "equal to ccusage's" : "DIFFERENT");
    if (!ok) {
        for (const auto& [day, t] : theirs) {
            auto it = ours.find(day);
            // Prints a day where our side has no entry or any of the four counts differs, with
            // both sets of numbers next to each other.
            if (it == ours.end() || !(it->second == t))
                fmt::print("  {}: ccusage {} {} {} {}, ours {}\n", day, t.input, t.output, t.cache_creation, t.cache_read,
                           it == ours.end() ? "none" : fmt::format("{} {} {} {}", it->second.input, it->second.output,
                                                                   it->second.cache_creation, it->second.cache_read));
        }
    }

    // 1 MB appended across 10 files, then nothing changed; in process, the store kept in memory.
    Gen g(7);
    std::vector<double> grown, unchanged;
    for (int i = 0; i < 3; ++i) {
        for (int f = 0; f < 10; ++f) {
            std::string more;
            // Each round starts one hour after the previous one, and within a round all ten files
            // start at the same time.
            std::int64_t clock_ms = 1'767'000'000'000 + i * 3'600'000;
            // (1 << 20) / 10 is 104,857 bytes for each file, so ten files make up the 1 MB.
            session_lines(g, more, (1u << 20) / 10, clock_ms, "appended");
            // The step of 37 spreads the appends over the list: with 100 files it picks 0, 37, 74,
            // 11, 48 and so on, ten different ones.
            if (!base::append_file(files[static_cast<std::size_t>(f) * 37 % files.size()], more)) return 1;
        }
        // The clock starts after all ten appends, so the time is that of one scan, including its
        // save of the ledger.
        auto t = Steady::now();
        account::scan_transcripts(store);
        grown.push_back(ms_since(t));
    }
    for (int i = 0; i < 3; ++i) {
        auto t = Steady::now();
        // A true result means that the scan found something new, and then this would not be an
        // unchanged pass. The last round above has already taken in its appends, so this loop must
        // come after it.
        if (account::scan_transcripts(store)) return 1;
        unchanged.push_back(ms_since(t));
    }
    // What the saving part of a pass costs (the fsyncs of seen.bin, ledger.json and the folder).
    std::vector<double> saves;
    for (int i = 0; i < 3; ++i) {
        // A different id for each save, starting at 1, so every round has one new id to record.
        const std::uint64_t id[] = {static_cast<std::uint64_t>(i) + 1};
        auto t = Steady::now();
        account::save_ledger(store, id);
        saves.push_back(ms_since(t));
    }

    const double ccw = median(cc_wall), ccc = median(cc_cpu), nbw = median(nb_wall), nbc = median(nb_cpu);
    // A ratio and its upper bound; lower is better for each of them.
    struct Target {
        const char* what;
        double value, limit;
    };
    const Target targets[] = {
        {"first pass wall / ccusage wall", nbw / ccw, 0.8},
        {"first pass CPU / ccusage CPU", nbc / ccc, 0.5},
        {"1 MB appended / ccusage wall", median(grown) / ccw, 0.01},
        {"unchanged pass / ccusage wall", median(unchanged) / ccw, 0.005},
        {"peak RSS / ccusage's", static_cast<double>(nb_rss) / static_cast<double>(cc_rss), 0.5},
    };
    fmt::print("ccusage: {:.0f} ms wall, {:.0f} ms CPU, {} MB peak RSS\n", ccw, ccc, cc_rss / 1024);
    fmt::print("scan, first pass: {:.0f} ms wall, {:.0f} ms CPU, {} MB peak RSS\n", nbw, nbc, nb_rss / 1024);
    fmt::print("scan, 1 MB appended across 10 files: {:.2f} ms (of which saving the ledger: {:.2f} ms); unchanged: {:.2f} ms\n",
               median(grown), median(saves), median(unchanged));
    fmt::print("cat of the same files (I/O floor): {:.0f} ms\n", median(cat_wall));
    for (const Target& t : targets) {
        const bool met = t.value <= t.limit;
        // A missed target does not stop the run. It is remembered in `ok`, so the remaining
        // figures are still printed and the exit status tells the result.
        ok = ok && met;
        fmt::print("  {:<34} {:8.4f}  (target <= {}) {}\n", t.what, t.value, t.limit, met ? "ok" : "MISSED");
    }

    // save_ledger with 2,000 marks and 1,000 days against to_json + an atomic write of the same bytes.
    {
        // The folder does not exist yet, so the store starts empty. It remembers this path:
        // save_ledger below takes no folder and still writes here.
        account::UsageStore s = account::load_ledger(work / "save");
        base::Json files_j = base::Json::object(), days_j = base::Json::object();
        for (int i = 0; i < 2000; ++i) {
            // The number appears in the project (modulo 40) and twice in hexadecimal: i = 41 gives
            // -w-project-01/00000029-aaaa-4bbb-8ccc-000000000029.jsonl. All 2,000 keys are
            // therefore distinct.
            const std::string key = fmt::format("/home/u/.claude/projects/-w-project-{:02}/{:08x}-aaaa-4bbb-8ccc-{:012x}.jsonl", i % 40, i, i);
            account::Mark m{1'000'000u + i, 1'766'000'000'000'000'000u + i, 1'000'000u + i, 1'766'000'000'000 + i, 60'000u + i};
            s.ledger.files[key] = m;
            // The same values go into the JSON reference. The names and order of the members
            // matter, because both files are compared byte for byte below.
            files_j[key] = {{"offset", m.offset}, {"mtime", m.mtime}, {"timed", m.timed}, {"last", m.last}, {"active", m.active}};
        }
        for (int i = 0; i < 1000; ++i) {
            const std::string key = account::day_text(19000 + i);
            account::Day d{1000u + i, 2000u + i, 30000u + i, 400000u + i, 10u + i};
            s.ledger.days[key] = d;
            days_j[key] = {{"input", d.input}, {"output", d.output}, {"cache_creation", d.cache_creation}, {"cache_read", d.cache_read}, {"messages", d.messages}};
        }
        // The same members in the ledger's key order.
        base::Json files_sorted = base::Json::object(), days_sorted = base::Json::object();
        for (const auto& [k, m] : s.ledger.files) files_sorted[k] = files_j[k];
        for (const auto& [k, d] : s.ledger.days) days_sorted[k] = days_j[k];
        // The top level must also match what save_ledger writes, including the members that are
        // empty here.
        base::Json whole = {{"files", files_sorted}, {"days", days_sorted}, {"sent", base::Json::object()}, {"longest", 0}};
        fs::create_directories(work / "ref");
        std::vector<double> ours_ms, ref_ms;
        base::WriteOptions o;
        // The reference does the same kind of durable write: a temporary file, a sync and a
        // rename, then an fsync of the folder, which makes the new name itself durable.
        o.temp_name = "ledger.json.tmp";
        o.mode = 0600;
        o.sync = true;
        for (int i = 0; i < 11; ++i) {
            auto t = Steady::now();
            // No new ids are passed, so the comparison is about the ledger file.
            account::save_ledger(s, {});
            ours_ms.push_back(ms_since(t));
            t = Steady::now();
            // to_json runs inside the timed part because save_ledger has to produce its text as
            // well.
            if (!base::write_file_atomic(work / "ref" / "ledger.json", base::to_json(whole), o)) return 1;
            platform::Fd dir(::open((work / "ref").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ::fsync(dir.get());
            ref_ms.push_back(ms_since(t));
        }
        // Without this check a faster save could simply have written something else. A file that
        // cannot be read counts as empty text and so as different.
        if (base::read_file(work / "save" / "ledger.json").value_or("") != base::to_json(whole)) {
            fmt::print("save_ledger wrote other bytes than to_json\n");
            ok = false;
        }
        const double r = median(ours_ms) / median(ref_ms);
        ok = ok && r <= 1.5;
        fmt::print("save_ledger, 2,000 marks and 1,000 days: {:.2f} ms against {:.2f} ms: {:.2f}x (target <= 1.5) {}\n",
                   median(ours_ms), median(ref_ms), r, r <= 1.5 ? "ok" : "MISSED");
    }

    // load_ledger with one million ids in seen.bin against reading the file.
    {
        const fs::path dir = work / "load";
        fs::create_directories(dir);
        // 8 << 20 bytes at 8 bytes an id make 1,048,576 ids. The length is a multiple of 8, so the
        // last copy in the loop ends exactly at the end of the string.
        std::string ids(8u << 20, '\0');
        // A fixed seed gives the same ids on each run, so the timings of two runs can be compared.
        std::mt19937_64 rng(3);
        for (std::size_t i = 0; i < ids.size(); i += 8) {
            const std::uint64_t v = rng();
            std::memcpy(&ids[i], &v, 8);
        }
        if (!base::write_file_atomic(dir / "seen.bin", ids)) return 1;
        if (!base::write_file_atomic(dir / "ledger.json", R"({"days":{"2026-12-01":{"input":1}}})")) return 1;
        std::vector<double> load_ms, read_ms;
        for (int i = 0; i < 11; ++i) {
            auto t = Steady::now();
            account::UsageStore s = account::load_ledger(dir);
            load_ms.push_back(ms_since(t));
            // Checks that the load really took in the ids: this file yields 1,048,576, provided no
            // two are equal. A load that dropped them would look fast and mean nothing.
            if (s.seen.size() != 1'000'000u && s.seen.size() != (8u << 20) / 8) return 1;
            t = Steady::now();
            auto bytes = base::read_file(dir / "seen.bin");
            read_ms.push_back(ms_since(t));
            if (!bytes) return 1;
        }
        // Reading the file is the floor, so the ratio shows what building the set of ids costs on
        // top of it.
        const double r = median(load_ms) / median(read_ms);
        ok = ok && r <= 3;
        fmt::print("load_ledger, {} ids in seen.bin: {:.2f} ms against reading it, {:.2f} ms: {:.2f}x (target <= 3) {}\n",
                   ids.size() / 8, median(load_ms), median(read_ms), r, r <= 3 ? "ok" : "MISSED");
    }

    // Setting NB_BENCH_KEEP to any value, even an empty one, keeps the work folder for a closer
    // look.
    if (std::getenv("NB_BENCH_KEEP")) fmt::print("kept {}\n", work.string());
    else fs::remove_all(work);
    fmt::print("{}\n", ok ? "all targets met" : "SOME TARGETS MISSED");
    // The exit status is 1 when the totals differ, the saved bytes differ or a target is missed,
    // so a script can act on it without reading the text.
    return ok ? 0 : 1;
}
