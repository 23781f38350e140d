// Bytes into the status and numstat parsers (the status text, then "\x01" and a numstat listing
// used for both sides): no crash, entries sorted by path with the staged side first, and every
// count either taken from the map of its side or zero.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "git/status.hpp"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "git_status_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    auto cut = in.find('\x01');
    std::string_view status_text = in.substr(0, cut);
    std::string_view numstat_text = cut == std::string_view::npos ? in : in.substr(cut + 1);
    auto records = git::parse_numstat(numstat_text);
    auto map = git::count_map(records);
    git::CountMap empty;
    auto st = git::parse_status(status_text);
    // Untracked entries are counted from disk; a folder that does not exist gives 0 for each.
    git::merge_counts(st, map, empty, "/nonexistent/nb-fuzz");
    for (std::size_t i = 0; i < st.entries.size(); ++i) {
        const auto& e = st.entries[i];
        if (i) {
            const auto& p = st.entries[i - 1];
            require(p.path < e.path || (p.path == e.path && (p.staged || !e.staged)), "entries out of order");
        }
        if (e.kind == git::StatusKind::untracked) {
            require(e.added == 0 && e.deleted == 0, "untracked count without a file");
            continue;
        }
        auto it = e.staged ? map.find(e.path) : map.end();
        if (it == map.end()) require(e.added == 0 && e.deleted == 0, "count from nowhere");
        else require(e.added == it->second.first && e.deleted == it->second.second, "count not from the map");
        if (e.orig_path) require(e.kind == git::StatusKind::renamed || e.kind == git::StatusKind::added, "orig path on a plain entry");
    }
    return 0;
}
