// read_commits(10,000) plus graph_rows on a generated history of 10,000 commits with 40
// long-lived branches merged back from time to time, against the same log alone through the
// runner; graph_rows alone on 10,000 and 100,000 commits of such a history (per commit, and the
// memory of the rows).
#include <random>

#include "bench_util.hpp"
#include "git/graph.hpp"
#include "git/runner.hpp"

namespace {

namespace fs = std::filesystem;
// Branches besides main. In the tip arrays index 0 is main and 1 to 40 are the branches, hence the
// size of kBranches + 1.
constexpr int kBranches = 40;

// The shape of the history: commit k's parents as indices of earlier commits, newest last.
std::vector<std::vector<int>> shape(int n) {
    // The fixed seed makes the shape repeatable, and make_repo depends on that: it draws the same
    // numbers again to learn which branch each commit was made on. A draw added, removed or moved
    // here must be matched there.
    std::mt19937 rng(42);
    std::vector<int> tip(kBranches + 1, -1);
    std::vector<std::vector<int>> parents;
    for (int k = 0; k < n; ++k) {
        int b = static_cast<int>(rng() % (kBranches + 1));
        std::vector<int> p;
        if (tip[b] >= 0) p.push_back(tip[b]);
        else if (tip[0] >= 0) p.push_back(tip[0]);  // a branch starts from main
        // About one main commit in four tries to merge a random branch. The roll is drawn only for
        // main, and the branch number only after a successful roll. A branch with no commits yet
        // adds no parent. If main itself has none yet, the merged tip becomes the sole parent.
        if (b == 0 && rng() % 4 == 0) {
            int other = 1 + static_cast<int>(rng() % kBranches);
            if (tip[other] >= 0 && tip[other] != (p.empty() ? -1 : p[0])) p.push_back(tip[other]);
        }
        parents.push_back(p);
        // Moved only after the parents are chosen, so each parent index is smaller than k and no
        // commit is its own parent.
        tip[b] = k;
    }
    return parents;
}

fs::path make_repo(const std::vector<std::vector<int>>& parents) {
    fs::path root = bench::data_dir("history");
    fs::path repo = root / "repo";
    // A finished repository is reused whatever parents holds, so a new shape takes effect only
    // once the marker is gone.
    if (fs::exists(root / "ready")) return repo;
    fs::remove_all(repo);
    fs::create_directories(repo);
    bench::git(repo, {"init", "-q", "-b", "main"});
    std::string s = "blob\nmark :1\ndata 2\nx\n\n";
    std::mt19937 rng(42);
    std::vector<int> tip(kBranches + 1, -1);
    // Replay the shape, writing each commit on the branch it was made on.
    std::mt19937 again(42);
    for (std::size_t k = 0; k < parents.size(); ++k) {
        int b = static_cast<int>(again() % (kBranches + 1));
        if (b == 0) (void)0;
        bool merge_roll = b == 0 && again() % 4 == 0;
        // Throws away the draw that shape() used to pick the merged branch. Without it the later
        // branch numbers would be out of step with the parents.
        if (merge_roll) (void)again();
        std::string ref = b == 0 ? "refs/heads/main" : fmt::format("refs/heads/b{}", b);
        // Marks start at 10, clear of the blob's mark 1: commit 0 is :10 and commit 25 is :35. The
        // data length must equal the message's byte count, such as 5 for "c9999", or the stream is
        // misread.
        s += fmt::format("commit {}\nmark :{}\nauthor Bench <bench@example.com> {} +0000\n"
                         "committer Bench <bench@example.com> {} +0000\ndata {}\n{}\n",
                         ref, k + 10, 1700000000 + k * 60, 1700000000 + k * 60, fmt::format("c{}", k).size(),
                         fmt::format("c{}", k));
        if (!parents[k].empty()) s += fmt::format("from :{}\n", parents[k][0] + 10);
        for (std::size_t p = 1; p < parents[k].size(); ++p) s += fmt::format("merge :{}\n", parents[k][p] + 10);
        s += "M 100644 :1 f\n\n";
    }
    bench::git(repo, {"fast-import", "--quiet", "--force"}, s);
    // fast-import writes objects and refs but leaves the index and work tree alone, so they are
    // filled here.
    bench::git(repo, {"reset", "-q", "--hard", "main"});
    std::ofstream(root / "ready") << "1\n";
    return repo;
}

std::vector<git::Commit> in_memory(const std::vector<std::vector<int>>& parents) {
    std::vector<git::Commit> out(parents.size());
    for (std::size_t k = 0; k < parents.size(); ++k) {
        // With three commits, commit 0 lands at index 2 and commit 2 at index 0, which puts
        // children before their parents.
        auto& c = out[parents.size() - 1 - k];  // newest first
        c.hash = fmt::format("{:040x}", k * 2654435761u);
        // Must be the same formula as the commit's own hash, or the links lead nowhere. The cast
        // matters with a 64-bit size_t: for commit 2 the product 5308871522 exceeds 32 bits and
        // would wrap in unsigned arithmetic, giving a different hash.
        for (int p : parents[k]) c.parents.push_back(fmt::format("{:040x}", static_cast<std::size_t>(p) * 2654435761u));
    }
    return out;
}

}  // namespace

int main() {
    auto parents = shape(10000);
    fs::path repo = make_repo(parents);
    const std::vector<std::string> log = {"log", "--topo-order", "--no-show-signature", "--no-color", "-z",
                                          "--format=%H%x1f%h%x1f%P%x1f%an%x1f%ct%x1f%s%x1f%D", "-n10000",
                                          "--branches", "HEAD", "--"};
    std::size_t n = 0, width = 0;
    std::vector<double> ours, alone;
    // The two sides take turns, one timing each per round, so a slow spell of the machine touches
    // both. After sorting, index 2 of the five is the median.
    for (int r = 0; r < 5; ++r) {
        ours.push_back(bench::median_ms(1, [&] {
            auto commits = *git::read_commits(repo, 10000);
            auto rows = git::graph_rows(commits);
            n = commits.size();
            for (const auto& row : rows) width = std::max<std::size_t>(width, row.width);
        }));
        alone.push_back(bench::median_ms(1, [&] { (void)git::run_git(repo, log); }));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(alone.begin(), alone.end());
    fmt::print("read_commits(10,000) + graph_rows: {} commits, widest row {}: {:.1f} ms, git log alone {:.1f} ms, "
               "ratio {:.2f} (target <= 1.2)\n",
               n, width, ours[2], alone[2], ours[2] / alone[2]);
    double per[2];
    int k = 0;
    for (int size : {10000, 100000}) {
        auto commits = in_memory(shape(size));
        std::size_t bytes = 0, edges = 0;
        double t = bench::median_ms(5, [&] {
            auto rows = git::graph_rows(commits);
            // Capacity counts the memory reserved, not just the part filled. The edge lists have
            // their own heap blocks, so they are added row by row below.
            bytes = rows.capacity() * sizeof(git::GraphRow);
            edges = 0;
            for (const auto& r : rows) {
                bytes += (r.edges_in.capacity() + r.edges_out.capacity()) * sizeof(git::GraphEdge);
                edges += r.edges_in.size() + r.edges_out.size();
            }
        });
        // Milliseconds become nanoseconds per commit: 5 ms over 10,000 commits gives 500.
        // Comparing the two sizes shows whether the cost per commit stays flat as the history
        // grows.
        per[k++] = t * 1e6 / size;
        fmt::print("graph_rows alone, {} commits: {:.2f} ms, {:.0f} ns per commit, {:.1f} edges per row, {:.1f} ns per "
                   "edge, rows {:.1f} MiB\n",
                   size, t, t * 1e6 / size, double(edges) / size, t * 1e6 / edges, bytes / 1048576.0);
    }
    fmt::print("per-commit time at 100,000 / at 10,000: {:.2f} (target <= 1.3)\n", per[1] / per[0]);
}
