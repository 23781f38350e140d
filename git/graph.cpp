/*
 * Turns the output of git's log into commits, and commits into the rows of a lane graph.
 * read_commits runs git and hands the text to parse_commits, which relies on the field order of
 * the format string there, so the two must change together. graph_rows then walks the list from
 * children to parents, carrying lanes from row to row, each waiting for the hash of a parent still
 * to come. count_commits stands apart and asks git for the number alone.
 */
#include "git/graph.hpp"

#include <algorithm>
#include <unordered_map>

#include "git/runner.hpp"
#include "git/text.hpp"

namespace git {
namespace {

// The space is part of the separator: a ref name may hold a comma but no space, so such a name is
// not cut in two. An empty string gives an empty list.
std::vector<std::string> split_refs(std::string_view s) {
    std::vector<std::string> out;
    while (true) {
        auto at = s.find(", ");
        std::string_view piece = s.substr(0, at);
        if (!piece.empty()) out.emplace_back(piece);
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 2);
    }
    return out;
}

}  // namespace

std::vector<Commit> parse_commits(std::string_view text) {
    std::vector<Commit> out;
    out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\0')) + 1);
    text::each_record(text, [&](std::string_view record) {
        record = text::drop_leading_lf(record);
        // Hash, short hash, parents, author and time from the left; the decorations after the
        // last separator (ref names hold no control characters); the subject is what lies
        // between, so a separator typed into a subject cannot invent decorations.
        std::string_view f[5];
        // Each turn cuts one field and its separator off the front, which leaves the subject, a
        // separator and the decorations in `record`.
        for (auto& field : f) {
            auto at = record.find('\x1f');
            if (at == std::string_view::npos) return;  // fewer than six fields
            field = record.substr(0, at);
            record.remove_prefix(at + 1);
        }
        // Tested before the commit is added, so a skipped record leaves no blank entry in `out`.
        if (f[0].empty()) return;
        Commit& c = out.emplace_back();
        c.hash.assign(f[0]);
        c.short_hash.assign(f[1]);
        for (auto p : text::split_white(f[2])) c.parents.emplace_back(p);
        c.author.assign(f[3]);
        c.time = text::to_i64(f[4]);
        // For the rest "a\x1fb\x1fHEAD -> main" the cut falls at the second separator and the
        // subject keeps its own. With no separator left, the whole rest is the subject and `refs`
        // stays empty.
        auto last = record.rfind('\x1f');
        if (last == std::string_view::npos) {
            c.subject.assign(record);
        } else {
            c.subject.assign(record.substr(0, last));
            c.refs = split_refs(record.substr(last + 1));
        }
    });
    return out;
}

base::Result<std::vector<Commit>> read_commits(const std::filesystem::path& top_level, std::size_t n,
                                               std::vector<std::string>* skipped) {
    if (skipped) skipped->clear();
    // Holds no revisions yet: the first try adds "--branches" to a copy, so the second can add
    // single ref names to the same options.
    std::vector<std::string> args = {"log", "--topo-order", "--no-show-signature", "--no-color", "-z",
                                     "--format=%H%x1f%h%x1f%P%x1f%an%x1f%ct%x1f%s%x1f%D", "-n" + std::to_string(n)};
    auto out = run_git(top_level, [&] {
        auto a = args;
        a.insert(a.end(), {"--branches", "HEAD", "--"});
        return a;
    }());
    if (!out) {
        if (!run_git(top_level, {"rev-parse", "--verify", "-q", "HEAD"})) return std::vector<Commit>{};
        // "--branches" fails whole on one ref git refuses; for-each-ref lists the others and
        // warns about each one it leaves out.
        auto refs = run_git_output(top_level, {"for-each-ref", "--format=%(refname)", "refs/heads"});
        if (!refs) return std::unexpected(std::move(out.error()));
        std::vector<std::string> left_out;
        constexpr std::string_view kBroken = "ignoring ref with broken name ";
        std::string_view err = refs->err;
        while (!err.empty()) {
            auto nl = err.find('\n');
            std::string_view line = err.substr(0, nl);
            if (auto at = line.find(kBroken); at != std::string_view::npos)
                left_out.push_back(git_text(std::string(line.substr(at + kBroken.size()))));
            if (nl == std::string_view::npos) break;
            err.remove_prefix(nl + 1);
        }
        // No broken name was reported, so the log failed for some other reason and its own error
        // is returned.
        if (left_out.empty()) return std::unexpected(std::move(out.error()));
        std::string_view names = refs->out;
        while (!names.empty()) {
            auto nl = names.find('\n');
            std::string_view name = names.substr(0, nl);
            if (!name.empty()) args.emplace_back(name);
            if (nl == std::string_view::npos) break;
            names.remove_prefix(nl + 1);
        }
        // "HEAD" brings in the commits of a detached HEAD, and "--" keeps git from reading a ref
        // name as a path.
        args.insert(args.end(), {"HEAD", "--"});
        out = run_git(top_level, args);
        if (!out) return std::unexpected(std::move(out.error()));
        if (skipped) *skipped = std::move(left_out);
    }
    return parse_commits(git_text(std::move(*out)));
}

base::Result<std::uint64_t> count_commits(const std::filesystem::path& top_level) {
    auto out = run_git(top_level, {"rev-list", "--count", "--branches", "HEAD", "--"});
    if (!out) {
        if (!run_git(top_level, {"rev-parse", "--verify", "-q", "HEAD"})) return std::uint64_t{0};
        return std::unexpected(std::move(out.error()));
    }
    std::uint64_t n = 0;
    // Stops at the line feed after the number: "128\n" gives 128.
    for (char c : *out) {
        if (c < '0' || c > '9') break;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// Needs children before their parents. Take M (parents A, B), A (parent R), B (parent R) and the
// root R. M opens lane 0 for A and lane 1 for B; A and B stay in their lanes, and both lanes then
// wait for R. R lands in column 0, with edges 0→0 and 1→0 coming in and none going out.
std::vector<GraphRow> graph_rows(std::span<const Commit> commits) {
    struct Lane {
        std::string_view hash;  // empty: a free lane
        std::uint8_t colour = 0;
    };
    std::vector<Lane> lanes;
    // Hash → the lowest lane waiting for it, kept in step with `lanes`. The lanes of one hash are
    // only ever emptied together (at its commit's row), so the lowest stays right until then.
    std::unordered_map<std::string_view, std::uint32_t> waiting;
    waiting.reserve(64);
    std::vector<std::uint8_t> opened;
    std::uint64_t counter = 0;
    // Two lanes may wait for one hash; the map keeps the lower, which becomes that commit's
    // column.
    auto wait_for = [&](std::uint32_t lane, std::string_view hash, std::uint8_t colour) {
        lanes[lane] = {hash, colour};
        auto [it, added] = waiting.try_emplace(hash, lane);
        if (!added) it->second = std::min(it->second, lane);
    };

    std::vector<GraphRow> rows;
    rows.reserve(commits.size());
    for (const Commit& c : commits) {
        GraphRow row;
        std::string_view hash = c.hash;
        auto it = waiting.find(hash);
        if (it != waiting.end()) {
            row.column = it->second;
            row.colour = lanes[row.column].colour;
        } else {
            // Nothing waits for this commit, so it starts a line in the lowest free lane. `free`
            // may end one past the last lane; `lanes` grows only if a parent needs the place.
            std::uint32_t free = 0;
            while (free < lanes.size() && !lanes[free].hash.empty()) ++free;
            row.column = free;
            row.colour = static_cast<std::uint8_t>(counter++ % 8);
        }
        row.edges_in.reserve(lanes.size());
        const bool awaited = it != waiting.end();
        for (std::uint32_t l = 0; l < lanes.size(); ++l) {
            if (lanes[l].hash.empty()) continue;
            bool mine = awaited && l >= row.column && lanes[l].hash == hash;
            row.edges_in.push_back({l, mine ? row.column : l, lanes[l].colour});
            if (mine) lanes[l].hash = {};  // every lane waiting for this commit ends here
        }
        // Erased before the parents are entered, since an insertion may rehash the map and
        // invalidate `it`.
        if (awaited) waiting.erase(it);
        opened.assign(lanes.size(), 0);
        if (!c.parents.empty()) {
            if (lanes.size() <= row.column) lanes.resize(row.column + 1);
            // The first parent inherits lane and colour, so a chain of first parents runs straight
            // down in one colour.
            wait_for(row.column, c.parents[0], row.colour);
            for (std::size_t p = 1; p < c.parents.size(); ++p) {
                std::string_view parent = c.parents[p];
                auto w = waiting.find(parent);
                if (w != waiting.end()) {
                    // The parent already has a lane, so the edge joins it in that lane's colour.
                    // The lane is not marked in `opened` and still gets its straight edge below.
                    std::uint32_t l = w->second;
                    row.edges_out.push_back({row.column, l, lanes[l].colour});
                    continue;
                }
                // Searches only to the right of the commit, even when a lane on its left is free.
                std::uint32_t l = row.column + 1;
                while (l < lanes.size() && !lanes[l].hash.empty()) ++l;
                if (l >= lanes.size()) lanes.resize(l + 1);
                auto colour = static_cast<std::uint8_t>(counter++ % 8);
                wait_for(l, parent, colour);
                if (opened.size() < lanes.size()) opened.resize(lanes.size(), 0);
                opened[l] = 1;
                row.edges_out.push_back({row.column, l, colour});
            }
        }
        if (opened.size() < lanes.size()) opened.resize(lanes.size(), 0);
        // Lanes opened in this row are passed over, as their edge from the commit is already
        // listed. A root commit's lane is empty by now, so its line ends here.
        for (std::uint32_t l = 0; l < lanes.size(); ++l)
            if (!lanes[l].hash.empty() && !opened[l]) row.edges_out.push_back({l, l, lanes[l].colour});
        while (!lanes.empty() && lanes.back().hash.empty()) lanes.pop_back();
        // Taken from the edges, not from `lanes`, which has just been trimmed: the row of R above
        // has no lanes left but an edge from lane 1, so its width is 2.
        std::uint32_t top = row.column;
        for (const auto& e : row.edges_in) top = std::max({top, e.from, e.to});
        for (const auto& e : row.edges_out) top = std::max({top, e.from, e.to});
        row.width = top + 1;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace git
