// Throughput of the shell summariser over generated realistic command lines, and its cost per
// byte on hostile lines compared with the realistic ones (the summary must stay linear).
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "hive/shell.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The seed is fixed and the choices use plain remainders of the generator's output, so one build
// gives the same lines on each run and its timings can be compared.
std::vector<std::string> realistic_lines(std::size_t n) {
    std::mt19937 rng(20261221);
    // The list must not be empty, as its size is the divisor.
    auto pick = [&](std::initializer_list<const char*> xs) { return std::string(*(xs.begin() + rng() % xs.size())); };
    auto file = [&] {
        return pick({"src", "lib", "tests", "crates/core/src", "app/components"}) + "/" +
               pick({"main", "util", "parser", "config", "server", "index"}) + pick({".rs", ".ts", ".py", ".go", ".c"});
    };
    std::vector<std::string> out;
    out.reserve(n);
    while (out.size() < n) {
        std::string line;
        // Twelve shapes with about equal chances: 0 to 10 have their own case and 11 falls to the
        // default.
        switch (rng() % 12) {
            case 0: line = pick({"git status", "git diff --stat", "git log --oneline -20", "git show HEAD~1 --stat"}); break;
            case 1: line = "git add -A && git commit -m '" + pick({"fix parser", "add tests", "refactor config loading"}) + "'"; break;
            case 2: line = pick({"cargo build --release", "npm test", "pnpm build", "make -j8", "go test ./...", "cargo clippy --all-targets -- -D warnings"}); break;
            case 3: line = "grep -rn '" + pick({"TODO", "fn main", "import React", "def parse"}) + "' " + pick({"src", "lib tests", "."}) + " | head -" + std::to_string(10 + rng() % 40); break;
            case 4: line = "find . -name '*" + pick({".rs", ".ts", ".py"}) + "' -type f | xargs wc -l | sort -n | tail -5"; break;
            case 5: line = "cd " + pick({"backend", "web", "crates/core"}) + " && " + pick({"cargo test 2>&1 | tail -30", "npm run lint", "python3 -m pytest -q -x"}); break;
            // A command of several lines: 3 to 22 body lines, each ending in a newline, so the
            // closing EOF stands alone on its line as a here-doc requires.
            case 6: {
                line = "cat <<'EOF' > " + file() + "\n";
                int body = 3 + static_cast<int>(rng() % 20);
                for (int i = 0; i < body; ++i) line += "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
                line += "EOF";
                break;
            }
            // The range starts at 1 to 100 and ends at 120 to 319, so the start is below the end.
            case 7: line = "sed -n '" + std::to_string(1 + rng() % 100) + "," + std::to_string(120 + rng() % 200) + "p' " + file(); break;
            case 8: line = "ls -la " + pick({"src", ".", "tests/fixtures"}) + " && cat " + file(); break;
            case 9: line = pick({"uv run ruff check .", "python3 -m pip install -r requirements.txt", "npx tsc --noEmit", "timeout 60 pytest -q tests/test_api.py"}); break;
            case 10: line = "rg -n --type rust 'impl .* for' " + pick({"crates", "src"}) + " -g '!target'"; break;
            default: line = "bash -lc 'cd " + pick({"/tmp/x", "build"}) + " && cmake --build . -j8 2>&1 | tail -20'"; break;
        }
        out.push_back(std::move(line));
    }
    return out;
}

// The time per byte lets sets of very different lengths be compared; the rate per second is
// printed for the realistic set only.
struct Measure {
    double ns_per_byte = 0;
    double per_second = 0;
};

// Repeats the set until at least `min_seconds` have passed.
Measure measure(const std::vector<std::string>& lines, double min_seconds) {
    // The size of one round, later a divisor, so the set must hold at least one byte.
    std::size_t bytes = 0;
    for (const auto& l : lines) bytes += l.size();
    const std::optional<std::filesystem::path> cwd = std::filesystem::path("/work/project");
    const std::optional<std::filesystem::path> home = std::filesystem::path("/home/user");
    std::size_t sink = 0, rounds = 0;
    auto start = Clock::now();
    double elapsed = 0;
    // Runs at least one whole round and reads the clock only between rounds, so reading it adds
    // little, and the last round may run past the minimum.
    do {
        for (const auto& l : lines) sink += hive::summarize_command(l, cwd, home).size();
        ++rounds;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < min_seconds);
    // Using the sum in a branch that prints keeps the compiler from dropping the calls as unused.
    if (sink == 42) std::puts("");
    Measure m;
    // For example, 2 seconds for 4,000 rounds of 1,000 bytes is 2e9 / 4e6 = 500 ns per byte.
    m.ns_per_byte = elapsed * 1e9 / static_cast<double>(bytes * rounds);
    m.per_second = static_cast<double>(lines.size() * rounds) / elapsed;
    return m;
}

// Wraps the command from the inside out, escaping what is there before adding new quotes. Two
// levels around a give sh -c "sh -c \"a\""; zero levels return the text unchanged.
std::string nest_sh(int levels, const std::string& inner) {
    std::string s = inner;
    for (int i = 0; i < levels; ++i) {
        std::string q;
        for (char c : s) {
            // These four keep a special meaning inside double quotes. The backslash must be among
            // them, or the escapes of the level below would be lost when the outer one is
            // unquoted.
            if (c == '"' || c == '\\' || c == '$' || c == '`') q += '\\';
            q += c;
        }
        s = "sh -c \"" + q + "\"";
    }
    return s;
}

// Adds whole units only, so the result can fall short of the size: "cat" filled with " a" to 8192
// stops at 8191. A text already too long comes back as it is. The unit must not be empty, or the
// loop would not end.
std::string fill_to(std::string s, const std::string& unit, std::size_t size) {
    while (s.size() + unit.size() <= size) s += unit;
    return s;
}

}  // namespace

int main() {
    auto realistic = realistic_lines(10000);
    // The yardstick: each ratio below is divided by this figure, so it is measured first and for
    // longer than the hostile sets.
    Measure base = measure(realistic, 1.0);
    std::printf("realistic: 10000 command lines, %.0f commands/s on one core, %.2f ns/byte\n", base.per_second,
                base.ns_per_byte);

    struct Set {
        const char* name;
        std::string line;
    };
    std::string chained_quiet, chained_reads, heredocs;
    // The first item gets no separator, so 500 commands are joined by 499 operators.
    for (int i = 0; i < 500; ++i) chained_quiet += (i ? " && " : "") + std::string("echo step ") + std::to_string(i);
    for (int i = 0; i < 500; ++i) chained_reads += (i ? " && " : "") + std::string("cat src/file") + std::to_string(i) + ".rs";
    // Each here-doc has its own delimiter, E0 to E199, and its closing line ends in a newline, so
    // the next cat begins a new command.
    for (int i = 0; i < 200; ++i)
        heredocs += "cat <<'E" + std::to_string(i) + "' > /dev/null\nline one\nline two\nE" + std::to_string(i) + "\n";
    // Each line stresses one thing by repeating it. "cat " and 8188 letters make exactly 8192
    // bytes, the nested parentheses balance, and the last line leaves its quote open on purpose.
    std::vector<Set> sets = {
        {"8192-byte word", "cat " + std::string(8188, 'a')},
        {"8192-byte line of paths", fill_to("grep -rn needle", " src/module/file.rs", 8192)},
        {"8192-byte quoted text", "git commit -m '" + fill_to("", "fix the parser so that it works ", 8174) + "'"},
        {"8192-byte line of short reads", fill_to("cat", " a", 8192)},
        {"8192-byte line of options", fill_to("docker run", " -e KEY=value", 8192)},
        {"500 chained && (no items)", chained_quiet},
        {"500 chained && (reads)", chained_reads},
        {"deep quoting", fill_to("echo", " \"a'b'\\\"c\\\"\"'d\"e\"'", 8192)},
        {"deep substitution", "echo $(" + std::string(4000, '(') + std::string(4000, ')') + ")"},
        {"sh -c three levels down", nest_sh(3, fill_to("cd sub && cargo test", " && echo ok", 2000))},
        {"many here-docs", heredocs},
        {"unterminated quote", "grep \"" + std::string(8000, 'q')},
    };
    double worst = 0;
    const char* worst_name = "";
    for (const Set& s : sets) {
        Measure m = measure({s.line}, 0.3);
        // Near 1 means the line costs as much per byte as ordinary ones. Work growing with the
        // square of the length would show here as a large ratio, since these lines are long.
        double ratio = m.ns_per_byte / base.ns_per_byte;
        // Prints the real length, which can be a little below the size in the name.
        std::printf("%-28s %6zu bytes  %8.2f ns/byte  %5.2fx realistic\n", s.name, s.line.size(), m.ns_per_byte, ratio);
        // On a tie the earlier set keeps its place.
        if (ratio > worst) {
            worst = ratio;
            worst_name = s.name;
        }
    }
    // The result is only reported: the exit code is 0 whatever the ratio.
    std::printf("worst ratio of time per byte, hostile to realistic: %.2fx (%s)\n", worst, worst_name);
    return 0;
}
