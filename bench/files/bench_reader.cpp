// Loading a 4 MiB, 100,000-line source into display lines against read plus UTF-8 validation of
// the same bytes; an unchanged reload against a bare stat; parse_markdown of a 2 MiB document
// and of adversarial inputs of that size. Targets: load <= 3x, reload <= 2x; adversarial
// markdown <= 2x the document's time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/reader/markdown_doc.hpp"
#include "app/reader/reader_doc.hpp"
#include "base/clock.hpp"
#include "hive/shell/unicode.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Gives the shortest of `runs` timings of `fn` in seconds. Taking the minimum drops runs slowed by
// other work on the machine; with `runs` at 0 the starting 1e9 comes back.
template <class F>
double best_of(int runs, F fn) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t0 = Clock::now();
        fn();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("bench_reader_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string src;
    // With a five-digit index a line is 38 bytes (35 when the index divides by 7 and a tab
    // replaces four spaces), so the loop stops a little short of 4 MiB.
    for (int i = 0; src.size() < (4u << 20) - 64; ++i)
        src += (i % 7 ? "    " : "\t") + std::string("let value_") + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
    // Grows the text to exactly 4 MiB: the last 25 to 64 bytes become NULs.
    src.resize(4u << 20);
    const fs::path file = dir / "big.txt";  // no language: the load alone
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(file, std::ios::binary) << src;

    // Results are added to a volatile so that the timed work cannot be optimised away.
    volatile std::size_t sink = 0;
    const double bare = best_of(5, [&] {
        std::string bytes(src.size(), '\0');
        int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        sink = sink + static_cast<std::size_t>(::read(fd, bytes.data(), bytes.size()));
        ::close(fd);
        // `next_scalar` moves `i` forward itself; the loop has no other step.
        std::size_t i = 0, bad = 0;
        while (i < bytes.size()) bad += hive::shell::next_scalar(bytes, i) == U'\uFFFD';
        sink = sink + bad;
    });
    ui::App app(base::system_clock(), 2);
    auto reader = app.insert_entity(reader::FileReader(dir));
    const double load = best_of(5, [&] {
        reader.update(app, [&](reader::FileReader& r, ui::Context<reader::FileReader>& cx) { reader::open_reader_path(r, file, cx); });
    });
    std::printf("load_reader_file 4 MiB, %zu lines: %.1f ms, read+validate %.1f ms, ratio %.2f (target 3)\n",
                reader.read(app).text()->lines.size(), load * 1e3, bare * 1e3, load / bare);
    const double stat_t = best_of(2000, [&] {
        struct stat st {};
        ::stat(file.c_str(), &st);
    });
    // Nothing has written the file since the load above, so each run takes the unchanged case. One
    // run is too short to time well, hence 2,000.
    const double reload = best_of(2000, [&] {
        reader.update(app, [&](reader::FileReader& r, ui::Context<reader::FileReader>& cx) { reader::reload_reader(r, cx); });
    });
    std::printf("unchanged reload: %.2f us, bare stat %.2f us, ratio %.2f (target 2)\n", reload * 1e6, stat_t * 1e6, reload / stat_t);

    std::string md;
    for (int i = 0; md.size() < (2u << 20); ++i) {
        md += "## Section " + std::to_string(i) + "\n\nSome *text* with **bold** and `code` and [a link](#x).\n\n";
        md += "- item one\n- item two\n  - nested\n\n| a | b | c | d | e | f | g | h | i | j |\n|---|---|---|---|---|---|---|---|---|---|\n";
        md += "| 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 |\n\n";
        if (i % 10 == 0) md += "```rust\nfn main() { println!(\"hi\"); }\n```\n\n";
    }
    // This time divides every adversarial time below, so it has to be measured first.
    const double doc = best_of(3, [&] { sink = sink + reader::parse_markdown(md).blocks.size(); });
    std::printf("parse_markdown 2 MiB document: %.1f ms\n", doc * 1e3);
    auto adversarial = [&](const char* name, std::string text) {
        const double t = best_of(1, [&] { sink = sink + reader::parse_markdown(text).blocks.size(); });
        std::printf("  %s: %.1f ms, %.2fx the document (target 2)\n", name, t * 1e3, t / doc);
    };
    {
        std::string head = "|", delim = "|";
        // Each pass adds one column to both lines, because a Markdown table needs as many
        // delimiter cells as header cells.
        for (int i = 0; i < 2000; ++i) head += "h|", delim += "-|";
        // About 522,000 one-cell rows follow. Filling each up to the header's 2,000 columns would
        // make over a billion cells.
        std::string t = head + "\n" + delim + "\n";
        while (t.size() < (2u << 20)) t += "|x|\n";
        adversarial("2,000-column header over short rows", t);
    }
    {
        std::string head = "|", delim = "|";
        for (int i = 0; i < 20000; ++i) head += "h|", delim += "-|";
        std::string t = head + "\n" + delim + "\n";
        while (t.size() < (2u << 20)) t += "|x|\n";
        adversarial("20,000-column header", t);
    }
    // Each `>` opens one more quote level, so a parser that recursed per level would need 100,000
    // nested calls.
    adversarial("100,000 nested quotes", std::string(100000, '>') + " x\n");
    // No bracket is closed. Searching to the end from each one would take about 5 billion steps.
    adversarial("100,000 \"[\"", std::string(100000, '['));
    fs::remove_all(dir);
    return 0;
}
