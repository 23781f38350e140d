// The flight commands as a user runs them: the built `bees` in a temporary repository.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <fmt/format.h>

#include "bees/driver.hpp"
#include "gateway/route.hpp"
#include "hive/bee_writer.hpp"
#include "support/flight_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using beetest::read;
using beetest::write;

// Bees come about in two ways here. bee() writes a hive folder by hand, so a test can choose its
// times and its log, while w.bees() runs the command and can make real flights.
class Commands : public ::testing::Test {
protected:
    beetest::World w;

    // Without a finish time the bee counts as still flying, unless its log holds a result line.
    // The folder has to exist before the meta file is written into it.
    void bee(const std::string& name, std::uint64_t started, std::optional<std::uint64_t> finished,
             const std::string& log) {
        hive::Meta m;
        m.name = name;
        m.started_at = started;
        m.finished_at = finished;
        fs::create_directories(w.hive() / name);
        ASSERT_TRUE(hive::write_meta(w.hive() / name, m));
        write(w.hive() / name / "log.jsonl", log);
    }
    // One log line for a Read call. The path goes into the JSON as it is, so it must hold no quote
    // or backslash.
    static std::string tool(const std::string& path) {
        return R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read","input":{"file_path":")" +
               path + "\"}}]}}\n";
    }
};

TEST_F(Commands, StatusOfAnEmptyHive) {
    auto r = w.bees({"status"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "hive " + w.hive().string() + " is empty\n");
}

// A bee folder whose meta.json or log.jsonl is a FIFO, a link to /dev/zero or 100 MB: the listing
// answers at once without that bee and the others are still listed.
TEST_F(Commands, StatusSkipsMetaFilesItMustNotRead) {
    const std::uint64_t now = bees::now_secs();
    bee("good", now - 10, std::nullopt, "");
    fs::create_directories(w.hive() / "fifo");
    // Nobody writes to this FIFO, so a plain open for reading would wait forever.
    ASSERT_EQ(::mkfifo((w.hive() / "fifo" / "meta.json").c_str(), 0600), 0);
    fs::create_directories(w.hive() / "zero");
    // Reading through this link never reaches an end, and a size check on it gives no useful
    // number.
    fs::create_symlink("/dev/zero", w.hive() / "zero" / "meta.json");
    fs::create_directories(w.hive() / "big");
    write(w.hive() / "big" / "meta.json", "{}");
    // The file begins with a valid `{}` and is then filled up with zero bytes, so its size is what
    // rules it out.
    fs::resize_file(w.hive() / "big" / "meta.json", 100'000'000);
    bee("fifo-log", now - 20, std::nullopt, "");
    // bee() has already written a regular log, and mkfifo fails on a path that exists.
    fs::remove(w.hive() / "fifo-log" / "log.jsonl");
    ASSERT_EQ(::mkfifo((w.hive() / "fifo-log" / "log.jsonl").c_str(), 0600), 0);
    auto r = w.bees({"status"}, w.root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("good "), std::string::npos) << r.out;
    // Here the meta file is sound and only the log cannot be read, so the bee keeps its row.
    EXPECT_NE(r.out.find("fifo-log "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("zero"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("big"), std::string::npos) << r.out;
}

TEST_F(Commands, StatusReadsOnlyTheEndOfAHugeRunLog) {
    // 100 GB without a line feed (sparse, no disk used), then one last line.
    bee("huge", bees::now_secs() - 10, std::nullopt, tool("src/first.cpp"));
    const fs::path log = w.hive() / "huge" / "log.jsonl";
    // The new space reads as zero bytes, so the first tool line is followed by 107,374,182,400
    // bytes less its own length with no line feed among them.
    fs::resize_file(log, 100ull << 30);
    // The leading line feed ends the giant line, which makes the last call a line of its own. The
    // unnamed stream is closed at the end of the statement, so the text is in the file before the
    // command runs.
    std::ofstream(log, std::ios::binary | std::ios::app) << "\n" << tool("src/last.cpp");
    auto r = w.bees({"status"}, w.root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Read src/last.cpp"), std::string::npos) << r.out;
}

TEST_F(Commands, StatusRowsAndProgress) {
    const std::uint64_t now = bees::now_secs();
    bee("returned", now - 500, std::nullopt, R"({"type":"result","subtype":"success"})" "\n");
    bee("two-tools", now - 120, std::nullopt, tool("src/a.cpp") + tool("src/b.cpp"));
    bee("an-hour", now - 3600, std::nullopt, "");
    bee("lost-at-once", now - 4000, now - 4000, "");
    bee("a-name-that-is-longer-than-24", now - 5000, now - 4990,
        R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + std::string(80, 'w') + "\"}]}}\n");
    auto r = w.bees({"status"}, w.root());
    EXPECT_EQ(r.status, 0) << r.err;
    // Rows are sorted by name, not by age. The name column is 24 wide, but a name of 29 characters
    // is not cut and pushes its row to the right. The text of 80 letters is cut to 59 and an
    // ellipsis. A finished bee's progress stops at its finish: the first one flew for 10 seconds
    // and shows 3%, though it started 5000 seconds ago.
    EXPECT_EQ(r.out, "a-name-that-is-longer-than-24 lost        3%  " + std::string(59, 'w') + "…\n" +
                         "lost-at-once             lost        0%  taking off\n"
                         "an-hour                  flying     87%  taking off\n"
                         "returned                 returned  100%  returned to the hive\n"
                         "two-tools                flying     31%  Read src/b.cpp\n");
}

TEST_F(Commands, FlyStatusSwarmMergeDrop) {
    // This brief is in the repository's root and not in the briefs folder, so the swarm below does
    // not fly a again.
    write(w.repo() / "brief.md", "# Add a file\n");
    auto fly = w.bees({"fly", "a", "brief.md", "--turns", "5"});
    ASSERT_EQ(fly.status, 0) << fly.err;
    // The turn limit is looked up by position, so an argument added ahead of it moves this index.
    EXPECT_EQ(w.args("a")[6], "5");
    EXPECT_TRUE(fly.out.starts_with("a · returned · turns 3 · ")) << fly.out;
    std::string sha = w.git({"rev-parse", "--short", "bee/a"});
    // The check starts at the unit after the seconds, because the time taken differs from run to
    // run. The start of the line was compared separately above.
    EXPECT_NE(fly.out.find("s · in 31200 out 77 · tools 1\ndid the work of a\n" + sha + " bee a run 1\nbee_a.txt | 1 +\n 1 file changed, 1 insertion(+)\n"),
              std::string::npos)
        << fly.out;
    EXPECT_EQ(fly.out.find("uncommitted"), std::string::npos);

    auto status = w.bees({"status"});
    EXPECT_EQ(status.out, "a                        returned  100%  returned to the hive\n");

    w.brief("b.md", "# b\n");
    w.brief("c.md", "# c\n");
    w.brief("d.md", "# d\n");
    // b makes no commit on its first flight only, and d never makes one. Both are flown again,
    // which gives the 2 in the message, but just b has something to merge afterwards.
    w.mode("b", "nocommit-once");
    w.mode("d", "nocommit");
    auto swarm = w.bees({"swarm", w.briefs().string(), "-p", "2"});
    ASSERT_EQ(swarm.status, 0) << swarm.err;
    EXPECT_EQ(swarm.err, "re-flying 2 bee(s) without a commit\n");
    EXPECT_LE(w.max_concurrency(), 2);
    auto lines = swarm.out;
    // The comparison stops before the seconds, which vary.
    EXPECT_TRUE(lines.starts_with("bee                      status     turns   secs  commits\n"
                                  "b                        returned       3 "))
        << lines;
    EXPECT_NE(lines.find("\nd                        returned       3 "), std::string::npos);
    // d ends the table with 0 commits and is left out of the suggested merge.
    EXPECT_TRUE(lines.ends_with("        0\n\nmerge with: bees merge b c\n")) << lines;

    auto merge = w.bees({"merge", "a"});
    EXPECT_EQ(merge.status, 0) << merge.err;
    EXPECT_EQ(merge.out, "merged bee/a\n");
    EXPECT_EQ(w.git({"log", "-1", "--format=%s"}), "merge: bee a");
    // d has no commit, but its worktree and branch exist and still have to be removed.
    auto drop = w.bees({"drop", "d"});
    EXPECT_EQ(drop.status, 0) << drop.err;
    EXPECT_EQ(drop.out, "dropped bee/d\n");
    EXPECT_FALSE(fs::exists(w.repo() / ".claude/worktrees/bee-d"));

    auto bad = w.bees({"merge", "b", "no/slash"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "bees: bee name `no/slash` must be letters, digits, `-`, `_` or `.`\n");
    auto conflict = w.bees({"merge", "ghost"});
    EXPECT_EQ(conflict.status, 1);
    EXPECT_EQ(conflict.err, "bees: branch bee/ghost does not exist\n");

    // Every bee stays listed after merge and drop.
    auto after = w.bees({"status"});
    // The line feed put before both the output and the name makes a match possible only at the
    // start of a row, the first row included. The space after each letter keeps longer names from
    // matching.
    for (const char* n : {"a ", "b ", "c ", "d "}) EXPECT_NE(("\n" + after.out).find(std::string("\n") + n), std::string::npos) << n;
}

TEST_F(Commands, SwarmWhereEveryFlightFails) {
    w.brief("bad name.md", "x");
    auto r = w.bees({"swarm", w.briefs().string()});
    // A swarm whose flights all fail still exits with 0. The errors go to standard error, and the
    // table is just its heading, with no merge suggestion.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "bee                      status     turns   secs  commits\n");
    EXPECT_EQ(r.err, "bad name: bee name `bad name` must be letters, digits, `-`, `_` or `.`\n");
}

// The gateway this test's flight started; it would otherwise idle on for two minutes.
struct GatewayReaper {
    fs::path dir;
    ~GatewayReaper() {
        // The state is read when the object goes away, so a reaper can be made before the gateway
        // exists. If no state can be read, nothing is killed.
        if (auto s = gateway::read_state(dir)) ::kill(static_cast<pid_t>(s->pid), SIGTERM);
    }
};

TEST_F(Commands, OpenAiWireFliesThroughALeasedGateway) {
    write(w.bees_home() / "config.json",
          R"({"active":"chat","providers":[{"id":"chat","name":"Chat","wire":"openai_chat",)"
          R"("base_url":"http://127.0.0.1:9/v1","model":"up-model"}]})");
    // No key: the flight fails before any gateway starts.
    auto nokey = w.bees({"fly", "a", w.brief("a.md", "x").string()});
    EXPECT_EQ(nokey.status, 1);
    EXPECT_FALSE(fs::exists(w.bees_home() / "gateway" / "state.json"));
    // No run was counted, so the missing key stopped the flight before the bee was started.
    EXPECT_EQ(w.runs("a"), 0);

    write(w.bees_home() / "keys" / "chat.key", "sk-chat\n");
    // Made before the flight, so that an ASSERT that leaves the test early still stops the
    // gateway. As a local it is destroyed before the fixture's World, while the state is still
    // there to read.
    GatewayReaper reaper{w.bees_home() / "gateway"};
    w.mode("a", "gateway");
    auto r = w.bees({"fly", "a", w.brief("a.md", "x").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto state = gateway::read_state(w.bees_home() / "gateway");
    ASSERT_TRUE(state);
    auto env = w.env("a");
    // The bee is given the local port and the token from the gateway's state, not the provider's
    // address or its key.
    EXPECT_EQ(env["ANTHROPIC_BASE_URL"], fmt::format("http://127.0.0.1:{}", state->port));
    EXPECT_EQ(env["ANTHROPIC_AUTH_TOKEN"], state->token);
    EXPECT_EQ(env["ANTHROPIC_MODEL"], "up-model");
    EXPECT_EQ(read(w.claude_dir() / "runs" / "a.1.health"), "200");
    // The lease connection is the flight's, not its bee's.
    for (const auto& [fd, target] : w.fds("a")) {
        // Descriptors 0 to 2 are the standard streams and are not checked. Any other socket would
        // be an inherited one, and a bee holding the lease connection would keep it open after the
        // flight had let go.
        if (fd <= 2) continue;
        EXPECT_FALSE(target.starts_with("socket:")) << fd << " " << target;
    }
}

TEST_F(Commands, SwarmSharesOneGateway) {
    write(w.bees_home() / "config.json",
          R"({"active":"resp","providers":[{"id":"resp","name":"Resp","wire":"openai_responses",)"
          R"("base_url":"http://127.0.0.1:9/v1","model":"up-model","small_model":"up-small"}]})");
    write(w.bees_home() / "keys" / "resp.key", "sk-resp\n");
    GatewayReaper reaper{w.bees_home() / "gateway"};
    for (const char* n : {"g1", "g2", "g3"}) {
        w.brief(std::string(n) + ".md", n);
        w.mode(n, "gateway");
    }
    // With three flights allowed at once, all three bees can ask for a gateway at the same moment,
    // and they must end up sharing one.
    auto r = w.bees({"swarm", w.briefs().string(), "-p", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto state = gateway::read_state(w.bees_home() / "gateway");
    ASSERT_TRUE(state);
    for (const char* n : {"g1", "g2", "g3"}) {
        auto env = w.env(n);
        EXPECT_EQ(env["ANTHROPIC_BASE_URL"], fmt::format("http://127.0.0.1:{}", state->port)) << n;
        // The provider's small_model arrives under this variable, next to the main model.
        EXPECT_EQ(env["ANTHROPIC_DEFAULT_HAIKU_MODEL"], "up-small") << n;
        EXPECT_EQ(read(w.claude_dir() / "runs" / (std::string(n) + ".1.health")), "200") << n;
    }
    EXPECT_TRUE(r.out.ends_with("\nmerge with: bees merge g1 g2 g3\n")) << r.out;
    // Started once for the whole swarm.
    std::string log = read(w.bees_home() / "gateway" / "gateway.log");
    std::size_t banners = 0;
    // Each search starts one character after the last match, so every occurrence is counted once
    // and a second start would be noticed.
    for (std::size_t at = log.find(" on 127.0.0.1:"); at != std::string::npos; at = log.find(" on 127.0.0.1:", at + 1))
        ++banners;
    EXPECT_EQ(banners, 1u) << log;
}

}  // namespace
