/*
 * Runs shell commands and polls for their effects, so that a test can start real programs and wait
 * until they are ready. `VirtualDisplay` builds on the other helpers: it starts a server through
 * `run`, probes it with `wait_for` and ends it by pid in its destructor. `run` reads until every
 * writer has closed the pipe, so a program put in the background must have its output sent
 * elsewhere.
 */
#pragma once
// Shell and X helpers for the tests and benchmarks that drive real programs on a private Xvfb.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nbtest {

// The command's standard output, trailing blanks and line feeds cut.
inline std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    // A failed start gives the same empty text as a silent command; the exit status is dropped
    // too.
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// One shell word, whatever the text holds.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped within single quotes, so a quote closes the word, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline bool wait_for(const std::function<bool()>& ok, std::chrono::milliseconds limit = std::chrono::seconds(60),
                     std::chrono::milliseconds step = std::chrono::milliseconds(50)) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(step))
        if (ok()) return true;
    // One last check after the limit, so `ok` runs at least once even with a zero limit.
    return ok();
}

inline std::vector<int> children_of(int pid) {
    namespace fs = std::filesystem;
    std::vector<int> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The command name stands in parentheses and may itself hold spaces or ')', so the last
        // ')' ends it: "12 (a) b) S 7" leaves "S 7", parent 7. A process that has ended meanwhile
        // reads as empty and is skipped.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == pid) out.push_back(std::stoi(name));
    }
    return out;
}

// A private Xvfb (1920 x 1200 unless asked), gone with the object; `name` stays empty when none
// would start.
struct VirtualDisplay {
    std::string name;
    int pid = 0;
    explicit VirtualDisplay(int first = 600, int width = 1920, int height = 1200) {
        namespace fs = std::filesystem;
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string geometry = std::to_string(width) + " " + std::to_string(height);
        // The pid spreads the starting number, so programs running side by side tend to try
        // different displays: pid 1234 starts at 634, then 641.
        for (int n = first + int(::getpid() % 200); n < 1000 && name.empty(); n += 7) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
            const std::string d = ":" + std::to_string(n);
            pid = std::atoi(run("Xvfb " + d + " -screen 0 " + size + "x24 -nolisten tcp >/dev/null 2>&1 & echo $!").c_str());
            if (wait_for([&] { return run("DISPLAY=" + d + " timeout 5 xdotool getdisplaygeometry 2>/dev/null") == geometry; },
                         std::chrono::seconds(10)))
                name = d;
            else if (pid > 0) ::kill(pid, SIGTERM);
        }
    }
    ~VirtualDisplay() {
        if (pid > 0) ::kill(pid, SIGTERM);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
};

}  // namespace nbtest
