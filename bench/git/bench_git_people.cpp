// read_people over 100,000 commits by 2,000 authors with a .mailmap against the same git log
// alone through the runner (wall, and resident growth against the log's size); read_branches
// over 5,000 branches against for-each-ref alone; read_worktrees with 16 linked worktrees of a
// 10,000-file repository against one worktree's status run, with the most git children alive.
#include <atomic>
#include <dirent.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "bench_util.hpp"
#include "git/people.hpp"
#include "git/refs.hpp"
#include "git/runner.hpp"
#include "git/worktree.hpp"
#include "platform/system.hpp"

namespace {

namespace fs = std::filesystem;

// Builds one linear history whose authors include aliases that the .mailmap folds into others,
// plus the topic branches for the read_branches measurement.
fs::path make_people() {
    fs::path root = bench::data_dir("people");
    fs::path repo = root / "repo";
    if (fs::exists(root / "ready")) return repo;
    fs::remove_all(repo);
    fs::create_directories(repo);
    bench::git(repo, {"init", "-q", "-b", "main"});
    std::string mailmap;
    for (int k = 0; k < 100; ++k)
        mailmap += fmt::format("Person {} <p{}@example.com> <alias{}@example.org>\n", k, k, k);
    std::string s = fmt::format("blob\nmark :1\ndata {}\n{}\n", mailmap.size(), mailmap);
    for (int i = 0; i < 100000; ++i) {
        // 7919 shares no factor with 2000, so each run of 2,000 commits visits each author number
        // once, giving 50 commits apiece. The largest product, 99999 * 7919 = 791892081, still
        // fits in an int.
        int a = (i * 7919) % 2000;
        // Numbers from 1900 up become aliases: 1905 writes as Alias 5, which the mailmap turns
        // into Person 5. The 2,000 identities therefore come down to 1,900 people.
        std::string who = a < 1900 ? fmt::format("Person {} <p{}@example.com>", a, a)
                                   : fmt::format("Alias {} <alias{}@example.org>", a - 1900, a - 1900);
        s += fmt::format("commit refs/heads/main\nmark :{}\nauthor {} {} +0000\ncommitter {} {} +0000\ndata 2\nc\n", i + 2,
                         who, 1700000000 + i, who, 1700000000 + i);
        // Later commits inherit the file from the first one's tree, so it is there at HEAD and the
        // reset below puts it in the work tree, where git log looks for it.
        if (i == 0) s += "M 100644 :1 .mailmap\n";
        s += "\n";
        // Every 20th commit gets a branch: i = 0 makes b0 and i = 99980 makes b4999. Marks are i +
        // 2 because the blob holds mark 1.
        if (i % 20 == 0) s += fmt::format("reset refs/heads/topic/b{}\nfrom :{}\n\n", i / 20, i + 2);
    }
    bench::git(repo, {"fast-import", "--quiet"}, s);
    bench::git(repo, {"reset", "-q", "--hard", "main"});
    std::ofstream(root / "ready") << "1\n";
    return repo;
}

fs::path make_worktrees() {
    fs::path root = bench::data_dir("worktrees");
    fs::path repo = root / "repo";
    if (fs::exists(root / "ready")) return repo;
    // The whole root goes, not just the repository, because the linked worktrees lie beside it and
    // leftovers would make "worktree add" fail.
    fs::remove_all(root);
    fs::create_directories(repo);
    bench::git(repo, {"init", "-q", "-b", "main"});
    std::string s = "blob\nmark :1\ndata 2\nx\n\ncommit refs/heads/main\nauthor Bench <b@example.com> 1700000000 +0000\n"
                    "committer Bench <b@example.com> 1700000000 +0000\ndata 4\ninit\n";
    for (int i = 0; i < 10000; ++i) s += fmt::format("M 100644 :1 d{}/f{}.txt\n", i / 10, i);
    s += "\n";
    bench::git(repo, {"fast-import", "--quiet"}, s);
    bench::git(repo, {"reset", "-q", "--hard", "main"});
    for (int w = 0; w < 16; ++w) {
        fs::path dir = root / fmt::format("w{}", w);
        // Each worktree needs its own branch, since git refuses to check out one branch in two
        // worktrees.
        bench::git(repo, {"worktree", "add", "-q", "-b", fmt::format("bee/{}", w), dir.string()});
        // Overwrites one tracked file per worktree: w = 3 changes d3/f30.txt, which exists because
        // file 30 was put in folder 30 / 10.
        std::ofstream(dir / fmt::format("d{}/f{}.txt", w, w * 10)) << "changed\n";
    }
    std::ofstream(root / "ready") << "1\n";
    return repo;
}

// Git children of this process alive right now.
int git_children() {
    int n = 0;
    std::string me = std::to_string(::getpid());
    DIR* d = ::opendir("/proc");
    while (auto* e = ::readdir(d)) {
        // Process folders in /proc have numeric names, so other entries are skipped.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::ifstream in(fmt::format("/proc/{}/stat", e->d_name));
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The stat line reads "pid (name) state ppid ...". The name may itself contain spaces or
        // brackets, so the fields are counted from the last bracket. A process that ended since
        // readdir yields an empty string and is skipped by the next test.
        auto paren = stat.rfind(')');
        if (paren == std::string::npos || stat.find("(git)") == std::string::npos) continue;
        std::istringstream rest(stat.substr(paren + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == me) ++n;
    }
    ::closedir(d);
    return n;
}

}  // namespace

int main() {
    fs::path repo = make_people();
    const std::vector<std::string> log = {"log", "HEAD", "--use-mailmap", "--format=%aN%x1f%aE%x1f%at%x1f%H"};
    std::size_t log_bytes = git::run_git(repo, log)->size();
    git::People p;
    bench::reset_peak();
    long rss0 = bench::rss_kib();
    // From the second run on, the previous result is still held in p while the next one is built,
    // so the measured peak covers both.
    double ours = bench::median_ms(3, [&] { p = git::read_people(repo); });
    long growth = bench::peak_kib() - rss0;
    double alone = bench::median_ms(3, [&] { (void)git::run_git(repo, log); });
    fmt::print("read_people: {} people, {} commits: {:.1f} ms, git log alone {:.1f} ms, ratio {:.2f} (target <= 1.3); "
               "resident growth {:.1f} MiB = {:.2f} of the log's {:.1f} MiB (target <= 0.25)\n",
               p.people.size(), p.total_commits, ours, alone, ours / alone, growth / 1024.0,
               growth * 1024.0 / static_cast<double>(log_bytes), log_bytes / 1048576.0);

    git::RepoPaths paths{repo, repo / ".git", repo / ".git"};
    std::size_t count = 0;
    double branches = bench::median_ms(5, [&] { count = git::read_branches(paths)->size(); });
    double refs = bench::median_ms(5, [&] {
        (void)git::run_git(repo, {"for-each-ref", "--sort=-committerdate",
                                  "--format=%(refname)%1f%(HEAD)%1f%(upstream:short)%1f%(authorname)%1f%(committerdate:unix)"
                                  "%1f%(contents:subject)%1f%(symref)%00",
                                  "refs/heads", "refs/remotes"});
    });
    fmt::print("read_branches: {} branches {:.1f} ms, for-each-ref alone {:.1f} ms, ratio {:.2f} (target <= 1.2)\n", count,
               branches, refs, branches / refs);

    fs::path main_tree = make_worktrees();
    // A linked worktree beside the main one, with a single changed file, stands for the cost of
    // one status run.
    fs::path one = main_tree.parent_path() / "w0";
    (void)git::read_worktrees(main_tree);
    std::atomic<bool> done{false};
    std::atomic<int> most{0};
    // Samples every 2 ms or so while the main thread measures. Only this thread writes most, so a
    // separate compare and store is enough. A child that lives and dies between two samples is not
    // seen, so the figure is a lower bound.
    std::thread sampler([&] {
        while (!done) {
            int n = git_children();
            if (n > most) most = n;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::size_t listed = 0;
    double all = bench::median_ms(3, [&] { listed = git::read_worktrees(main_tree)->size(); });
    // Set before the join, which would otherwise wait forever, and before the single status run
    // below, whose git child must not be counted.
    done = true;
    sampler.join();
    double single = bench::median_ms(3, [&] {
        (void)git::run_git(one, {"status", "--porcelain", "-z", "--untracked-files=normal"});
    });
    unsigned cpus = platform::processor_count();
    // The integer division rounds up to the number of full rounds needed: 17 worktrees on 8
    // processors give (17 + 7) / 8 = 3 rounds, and a bound of 4.5 status runs.
    double bound = 1.5 * static_cast<double>((listed + cpus - 1) / cpus);
    fmt::print("read_worktrees: {} worktrees on {} processors {:.1f} ms, one status run {:.1f} ms, ratio {:.2f} "
               "(target <= {:.1f}); most git children alive at once {} (at most {})\n",
               listed, cpus, all, single, all / single, bound, most.load(), cpus);
}
