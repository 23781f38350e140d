/*
 * Checks the commit log from raw text to drawn lanes. Hand-written records go through
 * git::parse_commits, and small hand-built histories through git::graph_rows, with the full result
 * spelled out for each. A random test then checks rules that must hold between neighbouring rows
 * whatever the history looks like. The last tests build real repositories in a temporary folder
 * and read them with git::read_commits, feeding one such result into graph_rows so that the two
 * halves are also tried together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "git/graph.hpp"
#include "git/tests/support/git_fixture.hpp"

namespace git {
// These printers live in namespace git so that GoogleTest finds them by argument-dependent lookup
// and shows readable edges and rows on a mismatch. The colour is cast to int because a
// std::uint8_t would be streamed as a character.
void PrintTo(const GraphEdge& e, std::ostream* os) { *os << e.from << "->" << e.to << "c" << int(e.colour); }
void PrintTo(const GraphRow& r, std::ostream* os) {
    *os << "{col " << r.column << " c" << int(r.colour) << " w" << r.width << " in[";
    for (const auto& e : r.edges_in) PrintTo(e, os), *os << " ";
    *os << "] out[";
    for (const auto& e : r.edges_out) PrintTo(e, os), *os << " ";
    *os << "]}";
}
}  // namespace git

namespace {

namespace fs = std::filesystem;
using git::Commit;
using git::GraphEdge;
using git::GraphRow;
using git::testing::fields;
using git::testing::Repo;
using git::testing::TempDir;

// Fills just the hash and the parents, which is what the layout cases vary; the other fields keep
// their defaults.
Commit C(std::string hash, std::vector<std::string> parents) {
    Commit c;
    c.hash = std::move(hash);
    c.parents = std::move(parents);
    return c;
}

// A record is hash, short hash, parents, author, time, subject and refs, joined by the 0x1f byte,
// with a NUL between records. The last field may be absent, but a record of five fields or one
// with an empty hash yields no commit.
TEST(LogParse, Records) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Commit> want;
    };
    // Derives the short hash from the first three characters, so the text of a case must pair
    // "aaaa" with "aaa". The author is fixed to "Ada" for the same reason.
    auto commit = [](std::string h, std::vector<std::string> parents, std::int64_t t, std::string subject,
                     std::vector<std::string> refs) {
        Commit c;
        c.hash = h;
        c.short_hash = h.substr(0, 3);
        c.parents = std::move(parents);
        c.author = "Ada";
        c.time = t;
        c.subject = std::move(subject);
        c.refs = std::move(refs);
        return c;
    };
    // Surplus separators belong to the subject: of eight fields, the first five and the last keep
    // their places, so "a" and "HEAD -> main" are joined again and "origin/x" is the refs. A time
    // that does not parse from its first character becomes 0, as "abc" and " 5" show, while "+5"
    // gives 5. The NUL is appended as a char, because a "\0" literal would append nothing.
    const Case cases[] = {
        {"final NUL gives no empty commit", fields({"aaaa", "aaa", "", "Ada", "5", "s", ""}) + '\0',
         {commit("aaaa", {}, 5, "s", {})}},
        {"six fields, no refs", fields({"aaaa", "aaa", "bbbb", "Ada", "5", "s"}), {commit("aaaa", {"bbbb"}, 5, "s", {})}},
        {"five fields skipped", fields({"aaaa", "aaa", "", "Ada", "5"}), {}},
        {"empty hash skipped", fields({"", "aaa", "", "Ada", "5", "s", ""}), {}},
        {"two parents, extra spaces", fields({"aaaa", "aaa", "  bbbb   cccc ", "Ada", "5", "s", ""}),
         {commit("aaaa", {"bbbb", "cccc"}, 5, "s", {})}},
        {"decorations", fields({"aaaa", "aaa", "", "Ada", "5", "s", "HEAD -> main, origin/main, tag: v1"}),
         {commit("aaaa", {}, 5, "s", {"HEAD -> main", "origin/main", "tag: v1"})}},
        {"times", fields({"aaaa", "aaa", "", "Ada", "abc", "s", ""}) + '\0' + fields({"bbbb", "bbb", "", "Ada", "-5", "s", ""}) +
                      '\0' + fields({"cccc", "ccc", "", "Ada", "+5", "s", ""}) + '\0' +
                      fields({"dddd", "ddd", "", "Ada", " 5", "s", ""}),
         {commit("aaaa", {}, 0, "s", {}), commit("bbbb", {}, -5, "s", {}), commit("cccc", {}, 5, "s", {}),
          commit("dddd", {}, 0, "s", {})}},
        {"a separator in the subject stays in it", fields({"aaaa", "aaa", "", "Ada", "5", "a", "HEAD -> main", "origin/x"}),
         {commit("aaaa", {}, 5, "a\x1fHEAD -> main", {"origin/x"})}},
        {"leading line feeds, carriage return kept", "\n\n" + fields({"aaaa", "aaa", "", "Ada", "5", "s\r", ""}),
         {commit("aaaa", {}, 5, "s\r", {})}},
    };
    for (const auto& c : cases) EXPECT_EQ(git::parse_commits(c.text), c.want) << c.name;
}

TEST(GraphRows, Examples) {
    struct Case {
        const char* name;
        std::vector<Commit> commits;
        std::vector<GraphRow> want;
    };
    // Each expected row lists edges in, edges out, the column and colour (equal in these cases)
    // and the width; an edge is from, to, colour. Edges compare in order, and a merge lists its
    // extra parents before the first one. In the merge case lanes 0 and 1 both wait for B, so B's
    // row takes in {0, 0, 0} and {1, 0, 1}. A lane does not slide left when one beside it ends:
    // after X, Y stays in column 1 and its row is still 2 wide.
    const Case cases[] = {
        {"empty", {}, {}},
        {"linear",
         {C("A", {"B"}), C("B", {"C"}), C("C", {})},
         {{{}, {{0, 0, 0}}, 0, 0, 1}, {{{0, 0, 0}}, {{0, 0, 0}}, 0, 0, 1}, {{{0, 0, 0}}, {}, 0, 0, 1}}},
        {"merge first, base where the lanes meet",
         {C("M", {"P1", "P2"}), C("P1", {"B"}), C("P2", {"B"}), C("B", {})},
         {{{}, {{0, 1, 1}, {0, 0, 0}}, 0, 0, 2},
          {{{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 1}}, 0, 0, 2},
          {{{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 1}}, 1, 1, 2},
          {{{0, 0, 0}, {1, 0, 1}}, {}, 0, 0, 2}}},
        {"second tip opens the next lane with the next colour",
         {C("A", {"X"}), C("T", {"Y"}), C("X", {}), C("Y", {})},
         {{{}, {{0, 0, 0}}, 0, 0, 1},
          {{{0, 0, 0}}, {{0, 0, 0}, {1, 1, 1}}, 1, 1, 2},
          {{{0, 0, 0}, {1, 1, 1}}, {{1, 1, 1}}, 0, 0, 2},
          {{{1, 1, 1}}, {}, 1, 1, 2}}},
        {"a parent outside the list keeps its lane to the end",
         {C("A", {"gone", "B"}), C("B", {})},
         {{{}, {{0, 1, 1}, {0, 0, 0}}, 0, 0, 2}, {{{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}}, 1, 1, 2}}},
        {"octopus", {C("O", {"a", "b", "c"})}, {{{}, {{0, 1, 1}, {0, 2, 2}, {0, 0, 0}}, 0, 0, 3}}},
    };
    for (const auto& c : cases) EXPECT_EQ(git::graph_rows(c.commits), c.want) << c.name;

    // Colours wrap after eight lanes.
    std::vector<Commit> tips;
    // Each tip has a parent of its own that never appears, so no lane is freed and tip i must land
    // in column i. Tips 8 and 9 get colours 0 and 1 again.
    for (int i = 0; i < 10; ++i) tips.push_back(C(fmt::format("t{}", i), {fmt::format("p{}", i)}));
    auto rows = git::graph_rows(tips);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(rows[i].column, static_cast<std::uint32_t>(i));
        EXPECT_EQ(rows[i].colour, i % 8);
    }
}

// Random topologically sorted histories: what one row hands down is what the next row takes up.
TEST(GraphRows, RowsJoinUpOnRandomHistories) {
    // The fixed seed makes a failing round repeatable. Plain remainders are used on the raw output
    // because the standard fixes what mt19937 yields but not what its distributions make of it.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        // The first 290 rounds have 1 to 200 commits, the last ten up to 2000.
        int n = 1 + static_cast<int>(rng() % (round < 290 ? 200 : 2000));
        std::vector<Commit> commits;
        for (int i = 0; i < n; ++i) {
            std::vector<std::string> parents;
            int k = static_cast<int>(rng() % 10);
            // About one commit in ten is a root, six have one parent, two are merges and one has
            // three parents.
            int count = k == 0 ? 0 : k < 7 ? 1 : k < 9 ? 2 : 3;
            for (int p = 0; p < count; ++p) {
                int span = static_cast<int>(rng() % 12) + 1;
                // The span is at least 1, so a parent comes after its child, the order graph_rows
                // is given throughout these tests. Two draws may hit the same commit, so duplicate
                // parents occur too.
                int parent = i + span;
                // Mostly inside the list, sometimes a commit beyond its end.
                parents.push_back(fmt::format("c{}", parent));
            }
            commits.push_back(C(fmt::format("c{}", i), parents));
        }
        auto rows = git::graph_rows(commits);
        // Must stop the test on a mismatch, since the loop below indexes commits and rows with the
        // same i.
        ASSERT_EQ(rows.size(), commits.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& r = rows[i];
            // The width is one more than the highest lane touched by the commit or by either end
            // of an edge. A lone commit in column 0 with an edge to lane 1 gives 2.
            std::uint32_t top = r.column;
            for (const auto& e : r.edges_in) top = std::max({top, e.from, e.to});
            for (const auto& e : r.edges_out) top = std::max({top, e.from, e.to});
            ASSERT_EQ(r.width, top + 1);
            ASSERT_LT(r.colour, 8);
            for (const auto& e : r.edges_in) ASSERT_LT(e.colour, 8);
            for (const auto& e : r.edges_out) ASSERT_LT(e.colour, 8);
            if (commits[i].parents.empty()) {
                // A root hands nothing down, so no edge may leave from its column; lanes passing
                // beside it may go on.
                for (const auto& e : r.edges_out) ASSERT_NE(e.from, r.column) << "root row " << i;
            }
            if (i + 1 < rows.size()) {
                // Lanes (with colours) leaving this row = lanes the next row's in-edges start from.
                std::map<std::uint32_t, std::uint8_t> out, in;
                // Keyed by lane, so edges that end in the same lane count once and the last one
                // listed gives the colour.
                for (const auto& e : r.edges_out) out[e.to] = e.colour;
                for (const auto& e : rows[i + 1].edges_in) in[e.from] = e.colour;
                ASSERT_EQ(out, in) << "between rows " << i << " and " << i + 1 << " of round " << round;
            }
        }
    }
}

// Builds root, then side and main1 on top of it, a merge of the two, and a last commit on main.
// The tag is set before that last commit, so it stays on the merge while main moves on.
TEST(ReadCommits, OrderFieldsAndRefs) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    r.write("a", "1\n");
    std::string root = r.commit("root");
    r.git({"checkout", "-q", "-b", "side"});
    r.write("b", "1\n");
    std::string side = r.commit("side work");
    r.git({"checkout", "-q", "main"});
    r.write("c", "1\n");
    std::string main1 = r.commit("main work");
    r.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    std::string merge = r.rev("HEAD");
    r.git({"tag", "v1"});
    r.write("d", "1\n");
    // The subject holds the byte that separates fields, so the refs of this commit come out right
    // only if the parser gives the surplus field back to the subject.
    std::string sub = r.commit(git::testing::bytes({'a', 0x1f, 'b'}));

    auto commits = git::read_commits(r.dir(), 1000);
    ASSERT_TRUE(commits) << commits.error().to_string();
    std::vector<std::string> hashes;
    for (const auto& c : *commits) hashes.push_back(c.hash);
    // side is listed before main1 although it was committed earlier. The indexes used below rely
    // on this order.
    EXPECT_EQ(hashes, (std::vector<std::string>{sub, merge, side, main1, root}));
    const Commit& top = (*commits)[0];
    EXPECT_EQ(top.subject, git::testing::bytes({'a', 0x1f, 'b'}));
    EXPECT_EQ(top.refs, (std::vector<std::string>{"HEAD -> main"}));
    EXPECT_EQ(top.author, "Ada Fixture");
    EXPECT_EQ(top.parents, (std::vector<std::string>{merge}));
    // Git chooses the length of an abbreviated hash, so it is compared as a prefix of whatever
    // length came back.
    EXPECT_EQ(top.short_hash, sub.substr(0, top.short_hash.size()));
    EXPECT_EQ((*commits)[1].refs, (std::vector<std::string>{"tag: v1"}));
    EXPECT_EQ((*commits)[1].parents, (std::vector<std::string>{main1, side}));
    EXPECT_EQ((*commits)[2].refs, (std::vector<std::string>{"side"}));
    EXPECT_TRUE((*commits)[4].parents.empty());
    EXPECT_GT(top.time, (*commits)[4].time);

    auto two = git::read_commits(r.dir(), 2);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 2u);
    // The count of the same history, whatever the limit.
    EXPECT_EQ(git::count_commits(r.dir()), std::uint64_t{5});

    // The rows of this history: the merge opens lane 1 for the side branch, which meets at root.
    auto rows = git::graph_rows(*commits);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].edges_out, (std::vector<GraphEdge>{{0, 1, 1}, {0, 0, 0}}));
    EXPECT_EQ(rows[2].column, 1u);
    EXPECT_EQ(rows[4].edges_in, (std::vector<GraphEdge>{{0, 0, 0}, {1, 0, 1}}));

    // Detached HEAD is still listed, with its decoration.
    r.git({"checkout", "-q", "--detach", side});
    auto detached = git::read_commits(r.dir(), 1000);
    ASSERT_TRUE(detached);
    // From the detached HEAD just side and root can be reached, so finding side at index 2 shows
    // that the commits of main are still listed ahead of it.
    EXPECT_EQ((*detached)[2].refs, (std::vector<std::string>{"HEAD", "side"}));
}

// An unborn branch and a missing folder both count as an empty history, not as an error; a history
// that cannot be read in full is an error.
TEST(ReadCommits, UnbornAndBroken) {
    TempDir tmp;
    Repo unborn = Repo::init(tmp / "unborn");
    auto none = git::read_commits(unborn.dir(), 1000);
    ASSERT_TRUE(none) << none.error().to_string();
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(git::count_commits(unborn.dir()), std::uint64_t{0});

    // HEAD resolves but its parent's object is gone: the log fails and its error comes back.
    Repo r = Repo::init(tmp / "broken");
    r.write("a", "1\n");
    std::string first = r.commit("first");
    r.write("a", "2\n");
    r.commit("second");
    // A loose object is stored under a folder named by the first two hex digits of its hash, in a
    // file named by the rest.
    fs::remove(r.dir() / ".git/objects" / first.substr(0, 2) / first.substr(2));
    auto broken = git::read_commits(r.dir(), 1000);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().to_string().find("git log --topo-order"), std::string::npos);
    // The message must carry both the command that ran and the hash of the missing object.
    EXPECT_NE(broken.error().to_string().find(first), std::string::npos) << broken.error().to_string();

    auto nowhere = git::read_commits(tmp / "no-such-folder", 10);
    ASSERT_TRUE(nowhere);
    EXPECT_TRUE(nowhere->empty());
}

}  // namespace
