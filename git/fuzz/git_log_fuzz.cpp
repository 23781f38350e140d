// Bytes into the log parser, then the lane layout: every commit has a hash, one row per commit,
// widths and colours in range, and what one row hands down is what the next one takes up.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include "git/graph.hpp"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "git_log_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto commits = git::parse_commits(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& c : commits) {
        require(!c.hash.empty(), "commit without hash");
        for (const auto& p : c.parents) require(!p.empty(), "empty parent");
        for (const auto& r : c.refs) require(!r.empty(), "empty ref");
    }
    auto rows = git::graph_rows(commits);
    require(rows.size() == commits.size(), "one row per commit");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        std::uint32_t top = r.column;
        for (const auto& e : r.edges_in) top = std::max({top, e.from, e.to}), require(e.colour < 8, "colour");
        for (const auto& e : r.edges_out) top = std::max({top, e.from, e.to}), require(e.colour < 8, "colour");
        require(r.colour < 8, "row colour");
        require(r.width == top + 1, "width");
        if (commits[i].parents.empty())
            for (const auto& e : r.edges_out) require(e.from != r.column, "root row goes on");
        if (i + 1 < rows.size()) {
            std::map<std::uint32_t, std::uint8_t> out, in;
            for (const auto& e : r.edges_out) out[e.to] = e.colour;
            for (const auto& e : rows[i + 1].edges_in) in[e.from] = e.colour;
            require(out == in, "rows do not join up");
        }
    }
    return 0;
}
