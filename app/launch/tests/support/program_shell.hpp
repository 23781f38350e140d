#pragma once
// Driving the real program from a shell script in the program tests: run a script, quote words
// for it, and find the program's window with xdotool.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace launchtest {

// Runs `command` through the shell and gives its output without trailing blanks and newlines.
inline std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline bool have_display_tools() {
    return std::getenv("DISPLAY") && run("command -v xdotool >/dev/null && echo yes") == "yes";
}

// Script lines that set $w to the window of the program whose process is $pid. xdotool dies on
// BadWindow when another test's window goes away mid-search, so each look is one short search,
// tried again until the window shows (20 s at most).
inline constexpr const char* kFindWindow =
    "w=; for i in $(seq 200); do "
    "w=$(xdotool search --all --onlyvisible --pid $pid --name '^NuvrinCode$' 2>/dev/null | head -1); "
    "[ -n \"$w\" ] && break; sleep 0.1; done; ";

}  // namespace launchtest
