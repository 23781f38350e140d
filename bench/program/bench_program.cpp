// The real nuvrin_bees under Xvfb with a private home, driven with xdotool through one scenario
// after another. Each reports, from the program's frame log (NB_FRAME_LOG), the frames drawn,
// their p50, p99 and longest UI-thread time, the renderer's share of it, the longest foreground
// job, and the longest gap between two frames while something moved (targets: longest < 50 ms,
// p99 < 16 ms), and the git page's first open against the same page opened again (at most 3x).
// Needs Xvfb, xdotool and git (NB_SETUP_BENCH=1 bash scripts/setup.sh), and a build
// with NB_TEST_ENDPOINTS for the element positions the clicks and the wheel aim at.
//
//   bench_program [PROGRAM] [WIDTHxHEIGHT...] [SCENARIO...]    scenarios: restore git reader swarm cat search
//
// Every scenario runs at the window the program picks on a 1920 x 1200 screen (1152 x 864) and
// at 1920 x 1080, or at each WIDTHxHEIGHT given, from a screen that size makes the program pick.
//
// With NB_BENCH_PROGRAM_LOGS=DIR each scenario's frame log is kept there as SCENARIO.log, and
// what the program wrote to stderr as SCENARIO.stderr.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "testing/shell.hpp"
#include "ui/window/frame_log.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nbtest::children_of;
using nbtest::quote;
using nbtest::run;
using nbtest::VirtualDisplay;
using nbtest::wait_for;

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double ms(std::chrono::nanoseconds d) { return double(d.count()) / 1e6; }

// The figures of the frames that started in [from, to]; the gap is measured between frames that
// started while something moved, [moving_from, moving_to]. Returns the longest frame (0 for none).
double report(const std::string& scenario, const std::vector<ui::FrameRecord>& all, Clock::time_point from, Clock::time_point to,
            Clock::time_point moving_from, Clock::time_point moving_to) {
    std::vector<double> totals;
    std::vector<Clock::time_point> moving;
    double submit = 0, sum = 0, task = 0;
    for (const auto& r : all) {
        if (r.start < from || r.start > to) continue;
        totals.push_back(ms(r.times.total()));
        submit += ms(r.times.submit);
        sum += ms(r.times.total());
        task = std::max(task, ms(r.times.longest_task));
        if (r.start >= moving_from && r.start <= moving_to) moving.push_back(r.start);
    }
    if (totals.empty()) {
        std::printf("bench_program: %s: no frame drawn\n", scenario.c_str());
        return 0;
    }
    std::vector<double> sorted = totals;
    std::sort(sorted.begin(), sorted.end());
    auto pct = [&](double p) { return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))]; };
    // From the start of the motion to the first frame, then between frames. After the last frame
    // nothing moved any more (a list at its end draws nothing).
    double gap = moving.empty() ? ms(moving_to - moving_from) : 0;
    Clock::time_point prev = moving_from;
    for (auto t : moving) {
        gap = std::max(gap, ms(t - prev));
        prev = t;
    }
    const std::string gap_text = moving_to > moving_from ? fmt::format("{:.2f} ms", gap) : std::string("-");
    std::printf("bench_program: %-34s %5zu frames  p50 %6.2f ms  p99 %6.2f ms  longest %7.2f ms  renderer %3.0f %%  "
                "longest job %6.2f ms  longest gap while moving %s\n",
                scenario.c_str(), totals.size(), pct(0.50), pct(0.99), sorted.back(), sum > 0 ? 100 * submit / sum : 0.0, task,
                gap_text.c_str());
    std::fflush(stdout);
    return sorted.back();
}

// One run of the program with a fresh home under `dir`.
class Session {
public:
    Session(const std::string& display, const std::string& program, const fs::path& dir)
        : display_(display), program_(program), dir_(dir) {
        fs::create_directories(dir_ / "home");
        write(dir_ / "rc.sh", "PS1='$ '\n");
        write(dir_ / "shell", "#!/bin/sh\nexec bash --noprofile --rcfile " + quote((dir_ / "rc.sh").string()) + "\n");
        ::chmod((dir_ / "shell").c_str(), 0755);
        write(bees_home() / "settings.json", "{\"terminal\": {\"shell\": {\"program\": \"" + (dir_ / "shell").string() + "\"}}}\n");
        write(dir_ / "endpoints.json", "{\"element_file\": \"" + elements().string() + "\", \"elements\": [\"git-history\", \"history-pane\", \"history-row:999\", \"reader-body\"]}\n");
    }
    ~Session() { stop(); }
    fs::path bees_home() const { return dir_ / "home" / ".nuvrin-bees"; }
    fs::path elements() const { return dir_ / "elements.txt"; }
    // Remembered projects, each {root, terminals}.
    void remember(const std::vector<std::pair<fs::path, int>>& projects) {
        std::string list;
        for (std::size_t p = 0; p < projects.size(); ++p) {
            std::string panes;
            for (int i = 1; i <= projects[p].second; ++i)
                panes += std::string(i > 1 ? ", " : "") + "\"p" + std::to_string(p + 1) + "-1-" + std::to_string(i) + "\"";
            list += std::string(p ? ", " : "") + "{\"root\": \"" + projects[p].first.string() + "\", \"panes\": [" + panes +
                    "], \"next\": " + std::to_string(projects[p].second) + "}";
        }
        write(bees_home() / "state.json", "{\"projects\": [" + list + "], \"active\": 0}\n");
    }
    bool start() {
        started_ = Clock::now();
        const std::string env = "HOME=" + quote((dir_ / "home").string()) + " BEES_HOME=" + quote(bees_home().string()) +
                                " BEES_HIVE=" + quote((dir_ / "hive").string()) + " BEES_QUIET_LAUNCH=1 DISPLAY=" + display_ +
                                " NB_FRAME_LOG=" + quote(log().string()) + " BEES_TEST_ENDPOINTS=" +
                                quote((dir_ / "endpoints.json").string());
        // One simple command in the background (env execs the program), so $! is the program itself.
        fs::current_path(dir_);
        pid_ = std::atoi(run("env -u CLAUDE_CONFIG_DIR -u CODEX_HOME -u XDG_CONFIG_HOME " + env + " " + quote(program_) + " >" +
                             quote((dir_ / "stderr.txt").string()) + " 2>&1 & echo $!")
                             .c_str());
        wait_for([&] {
            window_ = run("DISPLAY=" + display_ + " xdotool search --all --onlyvisible --pid " + std::to_string(pid_) +
                          " --name '^NuvrinCode$' 2>/dev/null | head -1");
            return !window_.empty();
        });
        // The first frame can take longer than a settle's quiet spell: what follows waits for it.
        if (!window_.empty()) wait_for([&] { return fs::exists(log()) && fs::file_size(log()) > 0; });
        return !window_.empty();
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!wait_for([&] { return ::kill(pid_, 0) != 0; }, 10s)) ::kill(pid_, SIGKILL);
        pid_ = 0;
    }
    int pid() const { return pid_; }
    Clock::time_point started() const { return started_; }
    fs::path log() const { return dir_ / "frames.log"; }
    std::string xdotool(const std::string& args) const {
        return run("DISPLAY=" + display_ + " timeout 600 xdotool " + args + " 2>/dev/null");
    }
    void key(const std::string& k) const { xdotool("key --window " + window_ + " " + k); }
    void type(const std::string& text, int delay_ms) const {
        xdotool("type --window " + window_ + " --delay " + std::to_string(delay_ms) + " " + quote(text));
    }
    // `notches` turns of the wheel (down) at the window's point (x, y), `delay_ms` apart. Through
    // the real pointer (the display is ours): Qt takes no wheel from events sent to the window.
    void wheel(int x, int y, int notches, int delay_ms) const {
        xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
        xdotool("click --repeat " + std::to_string(notches) + " --delay " + std::to_string(delay_ms) + " 5");
    }
    void click(int x, int y) const {
        xdotool("mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y));
        xdotool("click --window " + window_ + " 1");
    }
    struct Box {
        int x, y, width, height;
    };
    // Where the element `name` was in the last frame, if it was drawn.
    std::optional<Box> element(const std::string& name) const {
        std::istringstream in(read(elements()));
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            std::string n;
            Box b;
            if (f >> n >> b.x >> b.y >> b.width >> b.height && n == name) return b;
        }
        return std::nullopt;
    }
    std::vector<ui::FrameRecord> frames() const {
        std::vector<ui::FrameRecord> out;
        std::istringstream in(read(log()));
        for (std::string line; std::getline(in, line);)
            if (auto r = ui::parse_frame_log_line(line)) out.push_back(*r);
        return out;
    }
    // Waits until no frame has been drawn for `quiet` (at most `limit`).
    void settle(std::chrono::milliseconds quiet = 1500ms, std::chrono::seconds limit = 60s) const {
        auto size = [&] { return fs::exists(log()) ? fs::file_size(log()) : 0; };
        const auto until = Clock::now() + limit;
        auto last = size();
        auto since = Clock::now();
        while (Clock::now() < until) {
            std::this_thread::sleep_for(100ms);
            if (auto now = size(); now != last) {
                last = now;
                since = Clock::now();
            } else if (Clock::now() - since >= quiet) {
                return;
            }
        }
    }

private:
    std::string display_, program_;
    fs::path dir_;
    int pid_ = 0;
    std::string window_;
    Clock::time_point started_;
};

// 1. Ten projects of twenty terminals each, restored at the start.
void restore(Session& s, const fs::path& dir) {
    std::vector<std::pair<fs::path, int>> projects;
    for (int p = 1; p <= 10; ++p) {
        fs::create_directories(dir / ("project" + std::to_string(p)));
        projects.push_back({dir / ("project" + std::to_string(p)), 20});
    }
    s.remember(projects);
    if (!s.start()) return std::printf("bench_program: restore: the window did not show\n"), void();
    const auto shown = Clock::now();
    wait_for([&] { return children_of(s.pid()).size() >= 20; }, 120s);
    const auto up = Clock::now();
    s.settle();
    // Every frame from the first; the motion is the shells coming up after the window showed.
    report("restore 10x20 terminals", s.frames(), s.started(), Clock::now(), shown, up);
}

// A repository of 5,000 files and 20,000 commits on top (each changing one of them), built with
// git fast-import, then 5,000 files modified in the work tree.
bool make_repository(const fs::path& repo) {
    fs::create_directories(repo);
    if (!run("cd " + quote(repo.string()) + " && git init -q -b main . && echo ok").ends_with("ok")) return false;
    const fs::path stream = repo.parent_path() / "import.txt";
    {
        std::ofstream out(stream, std::ios::binary);
        auto blob = [&](const std::string& text) { out << "data " << text.size() << "\n" << text << "\n"; };
        for (int c = 0; c <= 20000; ++c) {
            out << "commit refs/heads/main\n";
            out << "author Bench Author " << (c % 7) << " <bench" << (c % 7) << "@example.com> " << (1700000000 + c * 60) << " +0000\n";
            out << "committer Bench Author <bench@example.com> " << (1700000000 + c * 60) << " +0000\n";
            const std::string message = c == 0 ? "the first files\n" : "change " + std::to_string(c) + " to file " + std::to_string(c % 5000) + "\n";
            blob(message);
            if (c == 0) {
                for (int f = 0; f < 5000; ++f) {
                    out << "M 644 inline src/d" << (f / 100) << "/file" << f << ".cpp\n";
                    blob("int f" + std::to_string(f) + "() { return " + std::to_string(f) + "; }\n");
                }
            } else {
                const int f = c % 5000;
                out << "M 644 inline src/d" << (f / 100) << "/file" << f << ".cpp\n";
                blob("int f" + std::to_string(f) + "() { return " + std::to_string(c) + "; }\n");
            }
        }
    }
    if (!run("cd " + quote(repo.string()) + " && git fast-import --quiet <" + quote(stream.string()) +
             " && git checkout -q -f main && echo ok")
             .ends_with("ok"))
        return false;
    fs::remove(stream);
    for (int f = 0; f < 5000; ++f)
        std::ofstream(repo / "src" / ("d" + std::to_string(f / 100)) / ("file" + std::to_string(f) + ".cpp"), std::ios::app)
            << "// modified\n";
    return true;
}

// 2. The git page of that repository, then its history scrolled with the wheel.
void git_pages(Session& s, const fs::path& dir) {
    const fs::path repo = dir / "repo";
    if (!make_repository(repo)) return std::printf("bench_program: git: the repository could not be made\n"), void();
    s.remember({{repo, 0}});
    if (!s.start()) return std::printf("bench_program: git: the window did not show\n"), void();
    s.settle();
    const auto opened = Clock::now();
    s.key("ctrl+4");
    s.settle(2000ms, 120s);
    const auto shown = Clock::now();
    const double first = report("git page open", s.frames(), opened, shown, opened, opened);
    if (!wait_for([&] { return s.element("git-history").has_value(); }, 20s))
        return std::printf("bench_program: git: no History tab drawn\n"), void();
    const auto tab = *s.element("git-history");
    const auto history = Clock::now();
    s.click(tab.x + tab.width / 2, tab.y + tab.height / 2);
    if (!wait_for([&] { return s.element("history-pane").has_value(); }, 20s))
        return std::printf("bench_program: git: the history did not open\n"), void();
    s.settle();
    const auto pane = *s.element("history-pane");
    const auto scroll = Clock::now();
    s.wheel(pane.x + pane.width / 4, pane.y + pane.height / 2, 1500, 8);
    const auto scrolled = Clock::now();
    s.settle();
    report("git history open", s.frames(), history, scroll, history, history);
    report("git history wheel 1500", s.frames(), scroll, Clock::now(), scroll, scrolled);
    // The history holds the newest 1,000 commits.
    if (!s.element("history-row:999")) std::printf("bench_program: git: the wheel did not bring the history's last commit into view\n");
    // Back to the game page and to the git page again: what the first open made is there now.
    s.key("ctrl+2");
    s.settle();
    const auto again = Clock::now();
    s.key("ctrl+4");
    s.settle();
    const double repeat = report("git page open again", s.frames(), again, Clock::now(), again, again);
    // The first time a view is drawn against the same frames drawn again.
    if (first > 0 && repeat > 0)
        std::printf("bench_program: the git page's first open %.1f ms, opened again %.1f ms: %.2fx (target at most 3x)\n", first, repeat,
                    first / repeat);
}

// Opens `name` through the file search (Enter takes the first hit).
void open_file(Session& s, const std::string& name) {
    s.key("ctrl+shift+p");
    std::this_thread::sleep_for(500ms);
    s.type(name, 30);
    s.settle(1000ms);
    s.key("Return");
    s.settle();
}

// 3. A 2 MiB C++ file and a 2 MiB markdown file with a 20,000-item list in the reader, scrolled.
void reader(Session& s, const fs::path& dir) {
    const fs::path project = dir / "texts";
    fs::create_directories(project);
    {
        std::ofstream cpp(project / "big_source.cpp");
        for (int i = 0; cpp.tellp() < 2 << 20; ++i)
            cpp << "// function " << i << "\nstatic int compute_" << i << "(int x) {\n    return x * " << i
                << " + (x >> 2); // the value\n}\n";
        std::ofstream md(project / "big_list.md");
        md << "# A long list\n\n";
        for (int i = 0; i < 20000; ++i) md << "- item " << i << " with **bold** and `code` text\n";
        for (int i = 0; md.tellp() < 2 << 20; ++i) md << "\nA paragraph of text number " << i << " that fills the file out to its size.\n";
    }
    s.remember({{project, 0}});
    if (!s.start()) return std::printf("bench_program: reader: the window did not show\n"), void();
    s.settle();
    for (const std::string name : {"big_source.cpp", "big_list.md"}) {
        const auto open = Clock::now();
        open_file(s, name);
        // Over the reader's left part: the terminal card floats over its right.
        const auto body = s.element("reader-body");
        if (!body) return std::printf("bench_program: reader: %s did not open\n", name.c_str()), void();
        const auto scroll = Clock::now();
        s.wheel(body->x + body->width / 4, body->y + body->height / 2, 1500, 8);
        const auto scrolled = Clock::now();
        s.settle();
        report("reader open " + name, s.frames(), open, scroll, open, open);
        report("reader wheel 1500 " + name, s.frames(), scroll, Clock::now(), scroll, scrolled);
    }
}

// 4. Eight bees flown by `bees swarm` into the hive of the project's terminal, each (the flight
// tests' fake claude) making 10,000 tool calls: a line of its log and a trace record each, while
// the Bees page and the header are on screen.
void swarm(Session& s, const fs::path& dir) {
    constexpr int kBees = 8, kTraces = 10000;
    const fs::path repo = dir / "repo", bin = dir / "bin", claude = dir / "claude", briefs = dir / "briefs";
    const std::string git_env =
        "GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=Bench GIT_AUTHOR_EMAIL=bench@example.com GIT_COMMITTER_NAME=Bench "
        "GIT_COMMITTER_EMAIL=bench@example.com ";
    fs::create_directories(repo);
    write(repo / "README.md", "bench\n");
    if (!run("cd " + quote(repo.string()) + " && " + git_env + "sh -c 'git init -q -b main . && git add README.md && git commit -q -m first' && echo ok")
             .ends_with("ok"))
        return std::printf("bench_program: swarm: the repository could not be made\n"), void();
    fs::create_directories(bin);
    fs::copy_file(NB_FAKE_CLAUDE, bin / "claude", fs::copy_options::overwrite_existing);
    ::chmod((bin / "claude").c_str(), 0755);
    for (int b = 1; b <= kBees; ++b) {
        const std::string name = "bee" + std::to_string(b);
        write(briefs / (name + ".md"), "# " + name + "\n");
        write(claude / "modes" / name, "traces=" + std::to_string(kTraces));
    }
    write(s.bees_home() / "keys" / "deepseek.key", "sk-bench\n");
    ::chmod((s.bees_home() / "keys").c_str(), 0700);
    ::chmod((s.bees_home() / "keys" / "deepseek.key").c_str(), 0600);
    // The restored terminal's hive, where its shell would run the swarm.
    s.remember({{repo, 1}});
    const fs::path hive = s.bees_home() / "hives" / "p1-1-1";
    if (!s.start()) return std::printf("bench_program: swarm: the window did not show\n"), void();
    wait_for([&] { return !children_of(s.pid()).empty(); });
    s.key("ctrl+3");
    s.settle();
    const auto flying = Clock::now();
    const std::string out = run("cd " + quote(repo.string()) + " && env -u CLAUDE_CONFIG_DIR -u ANTHROPIC_API_KEY -u ANTHROPIC_BASE_URL " +
                                git_env + "HOME=" + quote((dir / "home").string()) + " BEES_HOME=" + quote(s.bees_home().string()) +
                                " BEES_HIVE=" + quote(hive.string()) + " FAKE_CLAUDE_DIR=" + quote(claude.string()) +
                                " PATH=" + quote(bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")) +
                                " " + quote(NB_BEES) + " swarm " + quote(briefs.string()) + " -p " + std::to_string(kBees) + " 2>&1");
    const auto landed = Clock::now();
    s.settle();
    std::size_t lines = 0;
    {
        std::ifstream in(hive / "trace.jsonl");
        for (std::string line; std::getline(in, line);) ++lines;
    }
    if (lines != std::size_t(kBees) * kTraces)
        std::printf("bench_program: swarm: %zu trace lines instead of %d; bees swarm said:\n%s\n", lines, kBees * kTraces, out.c_str());
    report("swarm 8 bees x 10,000 traces", s.frames(), flying, Clock::now(), flying, landed);
}

// 5. cat of a 100 MB file in a terminal, its card open.
void cat(Session& s, const fs::path& dir) {
    const fs::path project = dir / "cat";
    fs::create_directories(project);
    run("yes 'the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ' | head -c 100000000 > " +
        quote((project / "big.txt").string()));
    s.remember({{project, 1}});
    if (!s.start()) return std::printf("bench_program: cat: the window did not show\n"), void();
    wait_for([&] { return !children_of(s.pid()).empty(); });
    s.settle();
    const auto typed = Clock::now();
    s.type("cat big.txt; touch done", 20);
    s.key("Return");
    wait_for([&] { return fs::exists(project / "done"); }, 600s);
    const auto done = Clock::now();
    s.settle();
    report("cat 100 MB", s.frames(), typed, Clock::now(), typed, done);
}

// 6. The file search over 100,000 files, a six-letter query typed one key at a time.
void search(Session& s, const fs::path& dir) {
    const fs::path project = dir / "tree";
    for (int d = 0; d < 100; ++d) {
        const fs::path folder = project / ("dir" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < 1000; ++f) std::ofstream(folder / ("file_" + std::to_string(d) + "_" + std::to_string(f) + ".txt"));
    }
    s.remember({{project, 0}});
    if (!s.start()) return std::printf("bench_program: search: the window did not show\n"), void();
    s.settle(3000ms);
    s.key("ctrl+shift+p");
    s.settle();
    const auto typing = Clock::now();
    s.type("fil942", 150);
    const auto typed = Clock::now();
    s.settle();
    report("search 100,000 files", s.frames(), typing, Clock::now(), typing, typed);
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = NB_PROGRAM;
    std::set<std::string> chosen;
    // Window sizes; 0 x 0 is the one the program picks on a 1920 x 1200 screen (1152 x 864).
    std::vector<std::pair<int, int>> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        int w = 0, h = 0;
        char end = 0;
        if (a.find('/') != std::string::npos) program = a;
        else if (std::sscanf(a.c_str(), "%dx%d%c", &w, &h, &end) == 2 && w >= 320 && h >= 240 && w <= 4096 && h <= 4096) sizes.emplace_back(w, h);
        else chosen.insert(a);
    }
    if (sizes.empty()) sizes = {{0, 0}, {1920, 1080}};
    for (const char* tool : {"Xvfb", "xdotool", "git"})
        if (run(std::string("command -v ") + tool).empty()) {
            std::printf("bench_program: skipped, %s is missing (NB_SETUP_BENCH=1 bash scripts/setup.sh)\n", tool);
            return 0;
        }
    struct Scenario {
        const char* name;
        void (*run)(Session&, const fs::path&);
    };
    const Scenario scenarios[] = {{"restore", restore}, {"git", git_pages}, {"reader", reader}, {"swarm", swarm}, {"cat", cat}, {"search", search}};
    const fs::path root = fs::temp_directory_path() / ("nb-bench-program-" + std::to_string(::getpid()));
    for (const auto& [width, height] : sizes) {
        // The program opens its window at 0.6 x 0.72 of the screen.
        VirtualDisplay display(600, width ? int(std::lround(width / 0.6)) : 1920, height ? int(std::lround(height / 0.72)) : 1200);
        if (display.name.empty()) {
            std::printf("bench_program: no Xvfb display could be started\n");
            return 1;
        }
        const std::string window = width ? fmt::format("{} x {}", width, height) : "1152 x 864";
        std::printf("bench_program: targets: longest frame < 50 ms, p99 < 16 ms; software GL on Xvfb, window %s\n", window.c_str());
        for (const auto& sc : scenarios) {
            if (!chosen.empty() && !chosen.contains(sc.name)) continue;
            const fs::path dir = root / sc.name;
            {
                Session s(display.name, program, dir);
                sc.run(s, dir);
                // Each scenario's frame log kept for a closer look, when asked.
                if (const char* keep = std::getenv("NB_BENCH_PROGRAM_LOGS"); keep && *keep && fs::exists(s.log())) {
                    std::error_code ec;
                    fs::create_directories(keep, ec);
                    const std::string suffix = width ? fmt::format("-{}x{}", width, height) : "";
                    fs::copy_file(s.log(), fs::path(keep) / (std::string(sc.name) + suffix + ".log"), fs::copy_options::overwrite_existing, ec);
                    fs::copy_file(dir / "stderr.txt", fs::path(keep) / (std::string(sc.name) + suffix + ".stderr"), fs::copy_options::overwrite_existing, ec);
                }
            }
            std::error_code ec;
            fs::current_path(root, ec);
            fs::remove_all(dir, ec);
        }
    }
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(root, ec);
    return 0;
}
