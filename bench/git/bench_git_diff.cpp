// read_file_diff of a 10,000-line change of one file against the same git diff alone; of a
// 1,000,000-line change (20,000 lines kept) against git's diff of the whole change alone, with the
// growth of resident memory; and the detail of a commit touching 10,000 files against its two git
// runs alone.
#include "bench_util.hpp"
#include "git/detail.hpp"
#include "git/diff.hpp"
#include "git/runner.hpp"

namespace {

namespace fs = std::filesystem;

// With the same n, the "old" and "new" texts differ in every line, so a diff between them has no
// unchanged line to show as context. Sixteen bytes a line covers the longest line here, "old
// 999999" plus its newline at 11 bytes, so the string does not regrow.
std::string lines(int n, const char* word) {
    std::string s;
    s.reserve(static_cast<std::size_t>(n) * 16);
    for (int i = 0; i < n; ++i) s += fmt::format("{} {}\n", word, i);
    return s;
}

fs::path make_repo() {
    fs::path root = bench::data_dir("diff");
    fs::path repo = root / "repo";
    // The marker is written as the last step, so a run that stopped half way leaves none, and the
    // next run removes the partial repository and builds it again. While the marker exists, a
    // change to the recipe below has no effect.
    if (fs::exists(root / "ready")) return repo;
    fs::remove_all(repo);
    fs::create_directories(repo);
    bench::git(repo, {"init", "-q", "-b", "main"});
    std::ofstream(repo / "small.txt") << lines(10000, "old");
    std::ofstream(repo / "huge.txt") << lines(1000000, "old");
    bench::git(repo, {"add", "-A"});
    bench::git(repo, {"commit", "-q", "-m", "base"});
    // A commit touching 10,000 files.
    std::string s = "blob\nmark :1\ndata 2\nx\n\ncommit refs/heads/wide\nmark :2\n"
                    "author Bench <bench@example.com> 1700000100 +0000\n"
                    "committer Bench <bench@example.com> 1700000100 +0000\ndata 4\nwide\nfrom refs/heads/main\n";
    // Each folder gets 100 files: i = 9999 becomes wide/d99/f9999.txt. They share the blob of mark
    // 1, which keeps the stream short.
    for (int i = 0; i < 10000; ++i) s += fmt::format("M 100644 :1 wide/d{}/f{}.txt\n", i / 100, i);
    s += "\n";
    bench::git(repo, {"fast-import", "--quiet"}, s);
    std::ofstream(root / "ready") << "1\n";
    return repo;
}

}  // namespace

int main() {
    fs::path repo = make_repo();
    // Written on each run, over a reused repository too, so the work tree differs from the
    // committed text. Each temporary stream closes at the end of its statement, before git reads
    // the file.
    std::ofstream(repo / "small.txt") << lines(10000, "new");
    std::ofstream(repo / "huge.txt") << lines(1000000, "new");
    git::RepoPaths paths{repo, repo / ".git", repo / ".git"};
    const std::vector<std::string> diff_small = {"diff", "--no-color", "--no-ext-diff", "-U3", "-M", "--", "small.txt"};
    const std::vector<std::string> diff_huge = {"diff", "--no-color", "--no-ext-diff", "-U3", "-M", "--", "huge.txt"};
    git::StatusEntry small{"small.txt", std::nullopt, 0, 0, false, git::StatusKind::modified};
    git::StatusEntry huge{"huge.txt", std::nullopt, 0, 0, false, git::StatusKind::modified};
    (void)git::run_git(repo, {"status"});  // settle the index once

    std::size_t kept = 0;
    double ours = bench::median_ms(5, [&] { kept = git::read_file_diff(paths, small)->lines.size(); });
    double alone = bench::median_ms(5, [&] { (void)git::run_git(repo, diff_small); });
    fmt::print("10,000-line change: read_file_diff {:.1f} ms ({} lines), git diff alone {:.1f} ms, ratio {:.2f} (target <= 1.2)\n",
               ours, kept, alone, ours / alone);

    // Peak and baseline are set just before the runs, and the growth is taken before git's whole
    // diff is read into this process, which would otherwise count as growth.
    bench::reset_peak();
    long rss0 = bench::rss_kib();
    bool truncated = false;
    double cut = bench::median_ms(3, [&] {
        auto d = git::read_file_diff(paths, huge);
        kept = d->lines.size();
        truncated = d->truncated;
    });
    long growth = bench::peak_kib() - rss0;
    git::GitLimits big;
    // The cap becomes 1 GiB. The whole diff is about 2,000,000 lines of at most 12 bytes, near 24
    // MB, so it fits.
    big.out_cap = std::size_t{1} << 30;
    double whole = bench::median_ms(3, [&] { (void)git::run_git(repo, diff_huge, big); });
    fmt::print("1,000,000-line change: read_file_diff {:.1f} ms ({} lines, truncated {}), git diff of the whole alone "
               "{:.1f} ms, ratio {:.2f} (target <= 1.0), resident growth {:.1f} MiB (target < 40)\n",
               cut, kept, truncated, whole, cut / whole, growth / 1024.0);

    std::string wide = bench::git(repo, {"rev-parse", "wide"});
    // rev-parse ends its output with a newline, which must go before the hash can serve as an
    // argument.
    wide.pop_back();
    std::string parent = bench::git(repo, {"rev-parse", "wide^"});
    parent.pop_back();
    std::size_t files = 0;
    double detail = bench::median_ms(5, [&] { files = git::read_commit_detail(paths, wide)->files.size(); });
    // Both commands run inside one timed call, so the median is that of their sum. The parent is
    // the base commit on main, so the second command lists the 10,000 added files.
    double runs = bench::median_ms(5, [&] {
        (void)git::run_git(repo, {"log", "-1", "--no-color", "--format=%H%x1f%an%x1f%ae%x1f%at%x1f%ai%x1f%P%x1f%B", wide, "--"});
        (void)git::run_git(repo, {"diff", "--numstat", "-z", "--no-ext-diff", "-M", parent, wide, "--"});
    });
    fmt::print("detail of a commit touching {} files: {:.1f} ms, its two git runs alone {:.1f} ms, ratio {:.2f} (target <= 1.1)\n",
               files, detail, runs, detail / runs);
}
