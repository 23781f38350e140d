// fuzzy_match against `fzf --filter=<query> --scheme=path` on the same paths in the same run: the
// file list of /usr, and six copies of it under six top folders. With limit 200 (the file search)
// and without limit (the branch filter); resident memory during the call; how often our top hit
// is fzf's; and one candidate scored alone, ASCII and not.
#include <thread>

#include "bench_util.hpp"
#include "git/fuzzy.hpp"
#include "git/fuzzy_score.hpp"

namespace {

namespace fs = std::filesystem;

// Collects what is not a directory, as paths without the leading slash: "/usr/bin/env" becomes
// "usr/bin/env". The error_code overloads keep an unreadable entry from throwing. Sorting makes
// the order independent of how the file system lists its folders.
std::vector<std::string> usr_paths() {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr", fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_directory(ec)) continue;
        out.push_back(it->path().string().substr(1));
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Fzf {
    double ms;
    std::string top;
};

// The query and the list go in as $1 and $2, with "sh" filling $0, so a space in "share doc" needs
// no escaping. The result is the first output line without its newline, or an empty string when
// fzf prints nothing or the run fails.
Fzf fzf(const fs::path& list, const std::string& query) {
    platform::Command c;
    c.program = "/bin/sh";
    c.args = {"-c", "fzf --filter=\"$1\" --scheme=path < \"$2\" | head -1", "sh", query, list.string()};
    c.env = platform::current_environment();
    double a = bench::now_ms();
    auto out = platform::run(c);
    double t = bench::now_ms() - a;
    std::string top = out ? out->out : "";
    if (!top.empty() && top.back() == '\n') top.pop_back();
    return {t, top};
}

// Sends the hits to /dev/null, so fzf still does its full search and output but this process reads
// none of it. The time includes starting the shell and reading the list from disk.
double fzf_null(const fs::path& list, const std::string& query) {
    platform::Command c;
    c.program = "/bin/sh";
    c.args = {"-c", "fzf --filter=\"$1\" --scheme=path < \"$2\" > /dev/null", "sh", query, list.string()};
    c.env = platform::current_environment();
    return bench::median_ms(3, [&] { (void)platform::run(c); });
}

}  // namespace

int main() {
    auto base = usr_paths();
    std::vector<std::string> big;
    for (const char* top : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"})
        for (const auto& p : base) big.push_back(std::string(top) + "/" + p);
    fs::path dir = bench::data_dir("fuzzy");
    struct Corpus {
        const char* name;
        const std::vector<std::string>* paths;
        fs::path file;
    };
    // The corpora point to base and big instead of copying them, so neither vector may change or
    // go away while they are in use.
    Corpus corpora[] = {{"usr", &base, dir / "usr.txt"}, {"usr x6", &big, dir / "usr6.txt"}};
    for (auto& c : corpora) {
        // The stream is scoped to one round of the loop, so the list is flushed and closed before
        // fzf opens it.
        std::ofstream out(c.file);
        for (const auto& p : *c.paths) out << p << '\n';
    }
    const std::string queries[] = {"m", "lib", "python", "includeboost", "share doc", "qqqzzzxxj"};
    fmt::print("processors: {}\n", std::thread::hardware_concurrency());
    for (const auto& c : corpora) {
        int same_top = 0, compared = 0;
        fmt::print("{} ({} paths)\n", c.name, c.paths->size());
        for (const auto& q : queries) {
            double ours200 = bench::median_ms(3, [&] { (void)git::fuzzy_match(q, *c.paths, 200); });
            std::size_t hits = 0;
            bench::reset_peak();
            long rss0 = bench::rss_kib();
            double all = bench::median_ms(3, [&] { hits = git::fuzzy_match(q, *c.paths, git::kNoLimit).size(); });
            long peak = bench::peak_kib() - rss0;
            double theirs = fzf_null(c.file, q);
            auto top = git::fuzzy_match(q, *c.paths, 1);
            auto f = fzf(c.file, q);
            // A query with no hit on either side is left out of the comparison. A hit on one side
            // alone counts as compared but not as equal.
            if (!f.top.empty() || !top.empty()) {
                ++compared;
                if (!top.empty() && (*c.paths)[top[0].index] == f.top) ++same_top;
            }
            // The first column is 14 wide because "includeboost" has 12 letters plus two quotes. A
            // negative memory difference is printed as 0.
            fmt::print("  {:<14} hits {:>7}  limit 200 {:7.1f} ms ({:.2f}x fzf, target <= 0.5)  no limit {:7.1f} ms "
                       "({:.2f}x, target <= 1.0)  fzf {:7.1f} ms  peak +{} KiB\n",
                       "\"" + q + "\"", hits, ours200, ours200 / theirs, all, all / theirs, theirs, std::max(0L, peak));
        }
        fmt::print("  top hit equal to fzf's: {} of {}\n", same_top, compared);
    }
    // One candidate alone.
    git::Matcher m;
    // Parsed once, outside the timed loop. Preparing the text with m.text is inside it, so the
    // printed time covers both preparing and scoring.
    auto pattern = git::Pattern::parse("gitstat");
    const std::string ascii = "src/git/status/parser/working_tree_status.cpp";
    const std::string wide = "src/gït/stätus/pärser/wörking_tree_stätus.cpp";
    for (auto [name, text] : {std::pair{"ascii", &ascii}, std::pair{"non-ascii", &wide}}) {
        constexpr int kN = 200000;
        // Printing a value made from the sum keeps the scores in use, so the calls cannot be
        // dropped as dead code.
        std::uint64_t sum = 0;
        double t = bench::median_ms(3, [&] {
            for (int i = 0; i < kN; ++i) sum += m.score(pattern, m.text(*text)).value_or(0);
        });
        // Milliseconds times 1e6 gives nanoseconds, shared among the 200,000 calls: 20 ms would
        // print as 100 ns.
        fmt::print("one candidate, {}: {:.0f} ns ({})\n", name, t * 1e6 / kN, sum % 7);
    }
}
