// Highlighting 2 MiB of real source per language (files this machine installs, repeated), against
// the tree-sitter parse of the same text alone and against that parse plus a bare capture loop of
// the same composed query. Also: how soon a cancelled highlight returns, and the result's memory.
// Targets: highlight <= 2.0x parse, <= 1.3x parse + bare loop; cancellation <= 1 % of a highlight.
#include <tree_sitter/api.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "syntax/driver.hpp"
#include "syntax/highlight.hpp"
#include "syntax/language.hpp"
#include "syntax/registry.hpp"

extern "C" {
// Measures a highlighter against its unavoidable costs, one language at a time. For each table
// row, installed files are joined into one text, which is then parsed alone, parsed and run
// through a plain capture loop, and highlighted in full. The raw grammars declared here feed the
// two baselines, while the highlighter finds its own configuration through a language id. The
// highlight time from the first half also sets when the cancellation runs in the second half raise
// their flag, so the order of the steps matters. A language without files or configuration is
// reported and skipped.
const TSLanguage* tree_sitter_c(void);
const TSLanguage* tree_sitter_cpp(void);
const TSLanguage* tree_sitter_rust(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_markdown(void);
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// 2,097,152 bytes: both the target size of a corpus and the largest single file accepted into it.
constexpr std::size_t kSize = 2u << 20;

// Returns the raw bytes; a file that cannot be opened gives an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Real files with one of `exts` under `roots`, in path order, joined and repeated up to 2 MiB.
std::string corpus(const std::vector<std::string>& roots, const std::vector<std::string>& exts) {
    std::vector<fs::path> files;
    for (const auto& root : roots) {
        std::error_code ec;
        if (!fs::exists(root, ec)) continue;
        // The error-code forms and the skip option keep a closed or vanishing directory from
        // throwing in the middle of the walk.
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (!it->is_regular_file(ec)) continue;
            const std::string name = it->path().filename().string();
            for (const auto& e : exts) {
                // The name must be longer than the extension, so a file called just ".h" is left
                // out. The break adds a file once even if several extensions match.
                if (name.size() > e.size() && name.ends_with(e)) {
                    files.push_back(it->path());
                    break;
                }
            }
        }
    }
    // Directory iteration has no fixed order; sorting gives the same text on each run over the
    // same files.
    std::sort(files.begin(), files.end());
    std::string out;
    std::size_t used = 0;
    while (out.size() < kSize && !files.empty()) {
        // Remembers the size before a pass over the files. If a whole pass adds nothing, because
        // every file was refused, the check after it ends a loop that would otherwise never stop.
        std::size_t before = out.size();
        for (const auto& f : files) {
            std::string t = read_file(f);
            // Lossy decoding changes only text that is not valid UTF-8, so an unequal result means
            // the file is refused.
            if (t.size() > kSize || base::utf8_lossy(t) != t) continue;
            out += t;
            // Keeps the last line of one file from running into the first line of the next.
            if (!out.ends_with('\n')) out += '\n';
            // Counts a file again on each repeated pass, so the printed number can exceed the
            // number of different files.
            ++used;
            if (out.size() >= kSize) break;
        }
        if (out.size() == before) break;
    }
    if (out.size() > kSize) {
        // Cuts after the last newline at or before index kSize so that no line is split; a newline
        // at index 2,097,100 leaves 2,097,101 bytes. Without a newline the cut is at exactly
        // kSize.
        std::size_t cut = out.rfind('\n', kSize);
        out.resize(cut == std::string::npos ? kSize : cut + 1);
    }
    std::printf("  corpus: %zu files read, %.2f MiB\n", used, out.size() / 1048576.0);
    return out;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Keeps the fastest run, the one least disturbed by other load. `runs` must be at least 1, or the
// starting value of 1e9 comes back.
template <class F>
double best_of(int runs, F&& f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, seconds(Clock::now() - t0));
    }
    return best;
}

// The caller owns the returned tree and must delete it; it stays valid after its parser is gone.
// Passing no old tree forces a full parse each time, and creating the parser is part of the timed
// cost.
TSTree* parse(const TSLanguage* lang, const std::string& text) {
    TSParser* p = ts_parser_new();
    ts_parser_set_language(p, lang);
    TSTree* t = ts_parser_parse_string(p, nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
    ts_parser_delete(p);
    return t;
}

// Counts capacity rather than size, so reserved but unused room in the outer vector and in each
// line is included.
std::size_t result_bytes(const syntax::HighlightedLines& lines) {
    std::size_t n = lines.capacity() * sizeof(lines[0]);
    for (const auto& l : lines) n += l.capacity() * sizeof(syntax::HighlightSpan);
    return n;
}

// `language` selects the highlighter's configuration and `grammar` the baseline parser, so both
// must mean the same language or the ratios compare different work.
struct Row {
    const char* name;
    syntax::Language language;
    const TSLanguage* (*grammar)();
    std::vector<std::string> roots;
    std::vector<std::string> exts;
};

}  // namespace

int main() {
    using enum syntax::Language;
    const std::string npm = std::string(NB_SOURCE_DIR) + "/third_party/npm/node_modules";
    const std::vector<Row> rows = {
        {"C", C, tree_sitter_c, {"/usr/include"}, {".c", ".h"}},
        {"C++", Cpp, tree_sitter_cpp, {"/usr/include/c++"}, {".h", ".tcc", ".cc"}},
        {"Rust", Rust, tree_sitter_rust, {npm}, {".rs"}},
        {"Python", Python, tree_sitter_python, {"/usr/lib/python3.11"}, {".py"}},
        {"JavaScript", JavaScript, tree_sitter_javascript, {"/usr/lib/node_modules/npm"}, {".js"}},
        {"TypeScript", TypeScript, tree_sitter_typescript, {npm, "/usr/lib/node_modules"}, {".ts"}},
        // Debian 12 installs no Go sources by default; without golang-src the test sample stands in.
        {"Go", Go, tree_sitter_go, {"/usr/share/go", "/usr/lib/go", npm, std::string(NB_SOURCE_DIR) + "/syntax/tests/samples"}, {".go"}},
        {"Markdown", Markdown, tree_sitter_markdown, {"/usr/lib/node_modules/npm", npm}, {".md"}},
    };
    const int runs = 3;
    std::printf("bench_highlight: best of %d runs per 2 MiB text\n", runs);
    for (const auto& row : rows) {
        std::printf("%s\n", row.name);
        const std::string text = corpus(row.roots, row.exts);
        if (text.empty()) {
            std::printf("  no files found\n");
            continue;
        }
        const std::uint8_t id = syntax::id_of(row.language);
        const syntax::LanguageConfig* cfg = syntax::language_registry(id);
        if (!cfg) {
            std::printf("  no configuration\n");
            continue;
        }
        // The three query parts become one source, compiled once below, outside every timed run.
        const std::string source = syntax::driver::query_source(cfg->highlights, cfg->injections, cfg->locals);
        std::uint32_t off = 0;
        TSQueryError err;
        TSQuery* query = ts_query_new(row.grammar(), source.data(), static_cast<std::uint32_t>(source.size()), &off, &err);

        // Deleting the tree is part of the timed work, as it is in the capture loop below.
        const double t_parse = best_of(runs, [&] { ts_tree_delete(parse(row.grammar(), text)); });
        std::size_t captures = 0;
        const double t_bare = best_of(runs, [&] {
            TSTree* tree = parse(row.grammar(), text);
            TSQueryCursor* c = ts_query_cursor_new();
            // The cursor gets the driver's own limit on matches in progress, which keeps the two
            // capture runs comparable.
            ts_query_cursor_set_match_limit(c, syntax::driver::kMatchLimit);
            ts_query_cursor_exec(c, query, ts_tree_root_node(tree));
            TSQueryMatch m;
            std::uint32_t i;
            // Reset on each run, so the printed count belongs to one run and not to the sum of
            // three.
            captures = 0;
            while (ts_query_cursor_next_capture(c, &m, &i)) ++captures;
            // The cursor walks nodes of the tree, so it goes first and the tree after it.
            ts_query_cursor_delete(c);
            ts_tree_delete(tree);
        });
        std::optional<syntax::HighlightedLines> result;
        // The last result is kept for the memory figure. Replacing an earlier one also frees it
        // inside the timed call.
        const double t_hl = best_of(runs, [&] { result = syntax::highlight(text, id); });

        // The driver's own parses, injected layers included: what a highlight cannot do without.
        syntax::driver::RunStats stats;
        double t_all_parses = 0, t_injected = 0;
        for (int i = 0; i < runs; ++i) {
            syntax::driver::RunStats s;
            (void)syntax::driver::run(*cfg->driver, text, nullptr, syntax::injection_config, [](const syntax::driver::Event&) {}, &s);
            // Both times are taken from the run with the lowest total, so the injected share
            // belongs to the total printed beside it.
            if (i == 0 || s.parse_seconds < t_all_parses) t_all_parses = s.parse_seconds, t_injected = s.injected_parse_seconds;
            stats = s;
        }

        // Cancel at several points of a highlight; the worst delay counts.
        double worst = 0;
        std::vector<double> delays;
        // Fractions of the measured highlight time: at 0.25 of a 200 ms highlight, the flag goes
        // up after about 50 ms.
        for (double at : {0.05, 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85, 0.95}) {
            syntax::CancelFlag flag{0};
            Clock::time_point set_at;
            std::thread setter([&] {
                std::this_thread::sleep_for(std::chrono::duration<double>(t_hl * at));
                // Read before the flag is raised, so the delay is never understated.
                set_at = Clock::now();
                flag = 1;
            });
            auto r = syntax::highlight(text, id, &flag);
            auto done = Clock::now();
            // set_at is a plain variable written by the other thread; only after the join may it
            // be read.
            setter.join();
            // A result means the highlight finished without being cancelled, so that attempt says
            // nothing about the delay and is not counted.
            if (!r) {
                worst = std::max(worst, seconds(done - set_at));
                delays.push_back(seconds(done - set_at));
            }
            // For a run that finished before the flag went up, the printed time is negative.
            if (std::getenv("NB_BENCH_VERBOSE")) std::printf("    cancel at %.0f %%: %s after %.2f ms\n", at * 100, r ? "finished" : "none", seconds(done - set_at) * 1e3);
        }

        std::printf("  parse %.3f s, parse + bare captures %.3f s (%zu captures), highlight %.3f s\n", t_parse, t_bare,
                    captures, t_hl);
        std::printf("  highlight / parse %.2fx (target 2.0), highlight / (parse + bare) %.2fx (target 1.3)\n",
                    t_hl / t_parse, t_hl / t_bare);
        // The root layer is not an injected one, hence the subtraction; the test for zero keeps
        // the unsigned count from wrapping.
        std::printf("  every layer's parse %.3f s (the %zu injected layers %.3f s): highlight / those parses %.2fx\n", t_all_parses,
                    stats.layers > 0 ? stats.layers - 1 : 0, t_injected, t_hl / t_all_parses);
        std::sort(delays.begin(), delays.end());
        // Stays 0 if no attempt was cancelled. With all ten delays present it is the sixth
        // smallest.
        const double median = delays.empty() ? 0 : delays[delays.size() / 2];
        std::printf("  cancellation: flag to none %.2f ms median, %.2f %% of a highlight (target 1 %%); worst %.2f ms\n",
                    median * 1e3, 100 * median / t_hl, worst * 1e3);
        std::printf("  result: %zu lines, %.2f MiB per MiB of text; %zu layers; match limit %s\n", result ? result->size() : 0,
                    result ? result_bytes(*result) / double(text.size()) : 0.0, stats.layers,
                    stats.exceeded_match_limit ? "EXCEEDED" : "never reached");
        // Both early exits of the loop come before the query is created, so they have nothing to
        // release.
        ts_query_delete(query);
    }
}
