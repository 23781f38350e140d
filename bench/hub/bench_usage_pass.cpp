// The hub's usage pass (`hub_usage_task`: ledger, scan, week and summary) on a generated month of
// Claude Code transcripts:
//   1. the first pass on an empty account folder against `ccusage claude daily` on the same folder
//      (median of three, alternating; targets at most 0.5x `--single-thread`, at most 1.0x its
//      default run), and the pass's peak memory above the start (target at most 64 MiB); without
//      ccusage (NB_SETUP_BENCH=1 bash scripts/setup.sh installs it) only the pass is timed;
//   2. the next pass with nothing changed against listing and stat-ing the same files (target at
//      most 1.5x);
//   3. one appended line: the pass on this folder against the same on a 5 MB one (target at most
//      1.2x).
//
//   bench_usage_pass [MB]     (default 500)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "account/api.hpp"
#include "account/session.hpp"
#include "app/feed/hub.hpp"
#include "base/fs.hpp"
#include "bench/support/app_bench.hpp"
#include "bench/support/claude_month.hpp"
#include "platform/credentials.hpp"

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

double ms_since(Steady::time_point t0) { return std::chrono::duration<double, std::milli>(Steady::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long peak_rss_kb() {
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

// One account folder and its ledger, as a hub holds them.
struct Account {
    fs::path dir;
    feed::LedgerSlot slot;
    account::AccountSession session;
    explicit Account(fs::path d)
        : dir(d), session(d, account::default_endpoints(), std::make_shared<benchsupport::NoSecrets>()) {}
    double pass() {
        const auto t = Steady::now();
        (void)feed::hub_usage_task(dir, slot, session, false, base::system_clock());
        return ms_since(t);
    }
};

// The wall time of a shell command, run through /bin/sh.
double shell_ms(const std::string& command) {
    const auto t = Steady::now();
    const int status = std::system(command.c_str());
    if (status != 0) std::fprintf(stderr, "`%s` failed (%d)\n", command.c_str(), status);
    return ms_since(t);
}

double list_and_stat(const fs::path& projects) {
    const auto t = Steady::now();
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(projects))
        if (e.path().extension() == ".jsonl") bytes += fs::file_size(e.path());
    const double ms = ms_since(t);
    if (bytes == 0) std::fprintf(stderr, "no transcripts under %s\n", projects.c_str());
    return ms;
}

void use_config(const fs::path& data) { ::setenv("CLAUDE_CONFIG_DIR", data.c_str(), 1); }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
    char tmpl[] = "/tmp/nb-bench-usage-pass-XXXXXX";
    const fs::path work = ::mkdtemp(tmpl);
    const fs::path home = work / "home", big = work / "big", small = work / "small";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    auto t0 = Steady::now();
    const std::vector<fs::path> files = benchsupport::generate(big / "projects", mb << 20);
    const std::vector<fs::path> small_files = benchsupport::generate(small / "projects", 5u << 20);
    fmt::print("generated {} MB and 5 MB of transcripts ({:.0f} ms)\n", mb, ms_since(t0));
    (void)shell_ms("cat " + (big / "projects").string() + "/*/*.jsonl >/dev/null");  // a warm page cache

    // 1. The first pass, alternating with ccusage when it is there.
    const fs::path ccusage = fs::path(NB_SOURCE_DIR) / "bench/usage/node_modules/.bin/ccusage";
    const bool have_ccusage = fs::exists(ccusage);
    const std::string cc = "HOME=" + home.string() + " CLAUDE_CONFIG_DIR=" + big.string() + " " + ccusage.string() +
                           " daily --json --offline --timezone UTC >/dev/null";
    std::vector<double> first, cc_one, cc_all;
    long rss_above = 0;
    std::size_t days = 0;
    use_config(big);
    for (int i = 0; i < 3; ++i) {
        if (have_ccusage) {
            cc_one.push_back(shell_ms(cc + " --single-thread"));
            cc_all.push_back(shell_ms(cc));
        }
        fs::remove_all(work / "account");
        const long before = peak_rss_kb();
        Account a(work / "account");
        first.push_back(a.pass());
        days = a.slot.store ? a.slot.store->ledger.days.size() : 0;
        rss_above = std::max(rss_above, peak_rss_kb() - before);
    }
    fmt::print("first pass: {:.0f} ms ({} days counted); peak memory {} MiB above the start (target 64 MiB)\n", median(first), days,
               rss_above / 1024);
    if (have_ccusage)
        fmt::print("  against ccusage --single-thread {:.0f} ms ({:.2f}x, target 0.5x) and on all cores {:.0f} ms ({:.2f}x, target 1.0x)\n",
                   median(cc_one), median(first) / median(cc_one), median(cc_all), median(first) / median(cc_all));
    else
        fmt::print("  {} is missing, so the pass is not held against ccusage (NB_SETUP_BENCH=1 bash scripts/setup.sh)\n",
                   ccusage.string());

    // 2. Nothing changed.
    Account kept(work / "account");
    kept.pass();
    std::vector<double> again, listing;
    for (int i = 0; i < 11; ++i) {
        again.push_back(kept.pass());
        listing.push_back(list_and_stat(big / "projects"));
    }
    fmt::print("next pass, nothing changed: {:.2f} ms against {:.2f} ms listing and stat-ing the {} files ({:.2f}x, target 1.5x)\n",
               median(again), median(listing), files.size(), median(again) / median(listing));

    // 3. One appended line, on this folder and on a 5 MB one.
    use_config(small);
    Account little(work / "account-small");
    little.pass();
    benchsupport::Gen g(11);
    auto one_line = [&](const fs::path& file) {
        std::string line;
        std::int64_t clock_ms = 1'767'000'000'000;
        benchsupport::session_lines(g, line, 1, clock_ms, "appended");
        // The exchange's last line: an assistant reply with its usage.
        line.pop_back();
        line = line.substr(line.rfind('\n') + 1) + "\n";
        if (!base::append_file(file, line)) std::abort();
    };
    std::vector<double> on_big, on_small;
    for (int i = 0; i < 11; ++i) {
        use_config(big);
        one_line(files[static_cast<std::size_t>(i) * 37 % files.size()]);
        on_big.push_back(kept.pass());
        use_config(small);
        one_line(small_files[static_cast<std::size_t>(i) * 37 % small_files.size()]);
        on_small.push_back(little.pass());
    }
    fmt::print("one appended line: {:.2f} ms on {} MB against {:.2f} ms on 5 MB ({:.2f}x, target 1.2x)\n", median(on_big), mb,
               median(on_small), median(on_big) / median(on_small));

    if (std::getenv("NB_BENCH_KEEP")) fmt::print("kept {}\n", work.string());
    else fs::remove_all(work);
}
