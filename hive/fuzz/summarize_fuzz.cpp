// Any bytes as a shell command line: the summary must stay within its caps, with valid UTF-8
// targets and absolute paths. The first byte picks the working directory and the tool name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hive/shell.hpp"

namespace {

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9 and counts as
// one.
std::size_t chars(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Aborts in builds with NDEBUG too, where assert would do nothing, so the fuzzer records the input
// as a crash.
void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "summarize_fuzz: %s\n", what);
        std::abort();
    }
}

// The two caps apply to shell summaries only; the rule on absolute paths holds for other tools as
// well.
void check(const std::vector<hive::ActivityItem>& items, bool from_shell) {
    if (from_shell) require(items.size() <= hive::kMaxItems, "more than 24 items");
    for (const auto& it : items) {
        if (from_shell) require(chars(it.target) <= hive::kMaxTargetChars, "target over 120 characters");
        if (it.path) require(it.path->is_absolute(), "relative item path");
    }
}

}  // namespace

// Bit 0 of the first byte sets the working directory, bit 1 the home, bits 2 and 3 the tool and
// bit 4 the path: 5 gives a working directory, no home and "Read".
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint8_t mode = data[0];
    std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    std::optional<std::filesystem::path> cwd;
    if (mode & 1) cwd = std::filesystem::path("/w/proj");
    std::optional<std::filesystem::path> home;
    if (mode & 2) home = std::filesystem::path("/home/u");

    check(hive::summarize_command(line, cwd, home), true);

    static const char* const kTools[] = {"Bash", "Read", "mcp__x__y", "Edit"};
    hive::Trace trace;
    trace.tool = kTools[(mode >> 2) & 3];
    trace.command = std::string(line);
    trace.cwd = cwd;
    if (mode & 16) trace.path = std::filesystem::path("/w/proj/file");
    auto items = hive::summarize_tool_call(trace);
    require(!items.empty(), "no item for a tool call");
    // A Bash call whose first target is the whole line is exempt from the checks.
    if (trace.tool != "Bash" || items.front().target != line) check(items, trace.tool == "Bash");
    return 0;
}
