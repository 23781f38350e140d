/*
 * Builds bee folders in a temporary directory and checks the list that open_hive and scan_hive
 * make of them. A test usually lays down meta.json, log.jsonl or brief.md, opens the hive, changes
 * the files and scans the same Hive again. What is mostly checked is therefore the state a Hive
 * carries from scan to scan: a read cursor per log, recent activity and the last good meta record.
 * In the fixture, write() has to come before append_log() for a name, because it creates the
 * folder.
 */
#include "hive/hive.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/time.h>

#include "hive/bee_writer.hpp"
#include "hive/line_reader.hpp"
#include "support/temp_env.hpp"

namespace {

using hive::BeeState;
using hive::Meta;
namespace fs = std::filesystem;

// The name stays unset here; write() fills it in from the folder name, and a test that calls
// write_meta directly has to set it itself.
Meta at(std::uint64_t started, std::optional<std::uint64_t> finished = std::nullopt,
        std::optional<std::int32_t> exit = std::nullopt) {
    Meta m;
    m.started_at = started;
    m.finished_at = finished;
    m.exit_code = exit;
    return m;
}

class HiveScan : public ::testing::Test {
protected:
    nbtest::TempDir dir;

    fs::path bee_dir(const std::string& name) { return dir / name; }

    // Meta is taken by value, so setting the name does not touch the caller's copy. A failed
    // ASSERT_TRUE returns from this helper only: the mtime is then not bumped, but the calling
    // test runs on.
    void write(const std::string& name, Meta m) {
        fs::create_directories(bee_dir(name));
        m.name = name;
        ASSERT_TRUE(hive::write_meta(bee_dir(name), m));
        bump_mtime(name);
    }
    // Each rewrite gets a distinct mtime, however fast the test runs.
    void bump_mtime(const std::string& name) {
        // Shared by all tests in the process and only counted up, so no two calls give the same
        // time.
        static long tick = 1'000'000;
        // Braced initialisers run left to right, so the increment is done before the second
        // element reads tick. The first call sets both access and modification time to second
        // 1000001.
        timeval times[2] = {{++tick, 0}, {tick, 0}};
        ::utimes((bee_dir(name) / "meta.json").c_str(), times);
    }
    void append_log(const std::string& name, const std::string& bytes) {
        // Append mode lets a later call finish a line that an earlier one left half written, and
        // binary mode keeps "\r\n" as given. The stream creates the file but not its folder.
        std::ofstream f(bee_dir(name) / "log.jsonl", std::ios::binary | std::ios::app);
        f << bytes;
    }
    static std::string text_line(const std::string& text) {
        // The text goes into the JSON without escaping, so it must hold no quotes or backslashes.
        // The line feed is left to the caller, which is how the tests can write unfinished lines.
        return R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + text + "\"}]}}";
    }
    std::vector<std::string> names(const hive::Hive& h) {
        std::vector<std::string> out;
        for (const auto& b : h.bees) out.push_back(b.meta.name);
        return out;
    }
};

TEST_F(HiveScan, MissingFolderAndNonBeesListNothing) {
    auto none = hive::open_hive(dir / "absent");
    EXPECT_TRUE(none.bees.empty());
    // None of the next four entries is a bee: a plain file, a folder without meta.json, one whose
    // meta.json is not accepted, and one whose name is not UTF-8. The last has a meta.json of the
    // same form that is accepted for "nometa" further down, so it is the folder name that rules it
    // out.
    nbtest::write_text(dir / "trace.jsonl", "{}\n");
    fs::create_directories(dir / "nometa");
    nbtest::write_text(dir / "nometa" / "log.jsonl", text_line("hidden") + "\n");
    fs::create_directories(dir / "badmeta");
    nbtest::write_text(dir / "badmeta" / "meta.json", R"({"pid":-1})");
    fs::create_directories(dir / "bad\xff");
    nbtest::write_text(dir / "bad\xff" / "meta.json", R"({"name":"x"})");
    auto h = hive::open_hive(dir.path());
    EXPECT_TRUE(h.bees.empty());

    // Once meta.json appears the whole log is read from its start.
    nbtest::write_text(dir / "nometa" / "meta.json", R"({"name":"nometa"})");
    hive::scan_hive(h);
    ASSERT_EQ(h.bees.size(), 1u);
    EXPECT_EQ(h.bees[0].last, "hidden");
    EXPECT_EQ(h.bees[0].state, BeeState::Flying);
}

TEST_F(HiveScan, OrderByStartThenNameBytes) {
    // Both start at 10, so the name decides. Bytes are compared, not numbers: '1' sorts before
    // '9', which puts b10 ahead of b9.
    write("b9", at(10));
    write("b10", at(10));
    write("a", at(20));
    write("z", at(5));
    auto h = hive::open_hive(dir.path());
    EXPECT_EQ(names(h), (std::vector<std::string>{"z", "b10", "b9", "a"}));
    // Cursors keep following their bees after the sort.
    append_log("b9", text_line("nine") + "\n");
    hive::scan_hive(h);
    EXPECT_EQ(hive::find_bee(h, "b9")->last, "nine");
    // "taking off" is what a bee shows before any activity has been read from its log. Seeing it
    // here proves that the new line of b9 did not land on its neighbour.
    EXPECT_EQ(hive::find_bee(h, "b10")->last, "taking off");
}

TEST_F(HiveScan, PartialLinesWaitForTheirLineFeed) {
    write("a", at(1));
    std::string line = text_line("first step");
    // The first 20 bytes end inside the JSON, so the open below meets a line that cannot be parsed
    // yet and must keep it for later.
    append_log("a", line.substr(0, 20));
    auto h = hive::open_hive(dir.path());
    EXPECT_EQ(h.bees[0].last, "taking off");
    append_log("a", line.substr(20) + "\r\n" + text_line("second") + "\r\n");
    hive::scan_hive(h);
    EXPECT_EQ(h.bees[0].recent, (std::vector<std::string>{"first step", "second"}));
    hive::scan_hive(h);  // nothing new: nothing read twice
    EXPECT_EQ(h.bees[0].recent.size(), 2u);
}

TEST_F(HiveScan, ALogLineWithoutALineFeedIsHeldOnlyUpToTheCap) {
    write("a", at(1));
    append_log("a", text_line("before") + "\n");
    // A sparse run of NUL bytes past the line cap, with no line feed: costs no disk.
    const fs::path log = bee_dir("a") / "log.jsonl";
    const auto start = fs::file_size(log);
    // Growing the file fills it with NUL bytes, here 8 MiB more than a line may hold.
    fs::resize_file(log, start + hive::kMaxLineBytes + (8u << 20));
    auto h = hive::open_hive(dir.path());
    ASSERT_EQ(h.bees.size(), 1u);
    EXPECT_EQ(h.bees[0].last, "before");
    const hive::LogCursor& cursor = h.cursors.at("a");
    // The offset has moved to the end of the file although no line was completed. The bytes were
    // dropped, not kept in partial, and skipping is what remembers that the line is still open.
    EXPECT_EQ(cursor.offset, fs::file_size(log));
    EXPECT_TRUE(cursor.partial.empty());
    EXPECT_TRUE(cursor.skipping);
    // The long line is passed over whole once it ends; the lines after it are read.
    append_log("a", "tail of the long line\n" + text_line("after") + "\n");
    hive::scan_hive(h);
    EXPECT_EQ(h.bees[0].recent, (std::vector<std::string>{"before", "after"}));
}

TEST_F(HiveScan, AFirstLookWithATailReadsOnlyTheLinesNearTheEnd) {
    write("a", at(1));
    std::string log;
    for (int i = 0; i < 100; ++i) log += text_line("step " + std::to_string(i)) + "\n";
    append_log("a", log);
    const std::uint64_t size = fs::file_size(bee_dir("a") / "log.jsonl");
    // Every line from "step 10" to "step 99" has this length, line feed included, so multiples of
    // it counted back from the end fall exactly on line starts.
    const std::size_t line = text_line("step 10").size() + 1;
    // A tail of three lines starts at "step 97" and gives 97, 98 and 99. Five bytes more start
    // inside "step 96", whose rest is dropped, so it is still three; five bytes less start inside
    // "step 97" and leave two. The first two rows cover the whole log, yet expect 5 of 100 lines,
    // because recent keeps just the latest few.
    struct Case {
        std::uint64_t tail;
        std::size_t lines;  // how many lines were read
    } cases[] = {
        {UINT64_MAX, 5},
        {size, 5},
        {line * 3, 3},      // starts at a line's first byte: that line counts
        {line * 3 + 5, 3},  // starts inside "step 96": dropped
        {line * 3 - 5, 2},
    };
    for (const auto& c : cases) {
        auto h = hive::open_hive(dir.path(), c.tail);
        ASSERT_EQ(h.bees.size(), 1u);
        EXPECT_EQ(h.bees[0].recent.size(), c.lines) << c.tail;
        EXPECT_EQ(h.bees[0].last, "step 99");
    }
}

TEST_F(HiveScan, ABudgetedScanReadsTheLogsInStepsAndEndsAsOneScan) {
    const std::string tool = R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Edit","input":{"file_path":"/p/f.txt"}}]}})";
    for (const char* name : {"a", "b", "c"}) {
        write(name, at(1));
        std::string log;
        // Every tenth line is text and the others are tool calls, so 50 lines give 5 texts and the
        // 45 tools expected below.
        for (int i = 0; i < 50; ++i) log += (i % 10 ? tool : text_line(std::string(name) + " step " + std::to_string(i))) + "\n";
        append_log(name, log + R"({"type":"result","subtype":"success","is_error":false,"num_turns":4})" "\n");
    }
    const auto whole = hive::open_hive(dir.path());
    EXPECT_FALSE(whole.behind);
    ASSERT_EQ(whole.bees.size(), 3u);
    EXPECT_EQ(whole.bees[0].tools, 45u);
    // Adds up the offsets of all cursors. The difference before and after a scan is what that scan
    // read, which shows that the budget is shared by all the logs and not granted to each.
    auto consumed = [](const hive::Hive& h) {
        std::uint64_t n = 0;
        for (const auto& [name, cursor] : h.cursors) n += cursor.offset;
        return n;
    };
    // One byte and 100 bytes are both less than a tool line, which has 112 with its line feed, so
    // a line has to be put together over several scans. 3000 bytes take in many lines at once.
    for (std::uint64_t budget : {1, 100, 3000}) {
        hive::Hive h;
        h.dir = dir.path();
        int scans = 0;
        do {
            const std::uint64_t before = consumed(h);
            hive::scan_hive(h, budget);
            EXPECT_LE(consumed(h) - before, budget);
            // Stops the loop if a scan makes no progress and behind stays set. With a budget of
            // one byte the three logs need some 16,500 scans, well below the limit.
            ASSERT_LT(++scans, 100000);
            // Every bee is listed from the first scan on, before its log is read.
            EXPECT_EQ(h.bees.size(), 3u);
        } while (h.behind);
        EXPECT_GT(scans, 1) << budget;
        EXPECT_EQ(h.bees, whole.bees) << budget;
        // One more scan after catching up must not report the hive as behind again.
        hive::scan_hive(h, budget);
        EXPECT_FALSE(h.behind);
    }
}

TEST_F(HiveScan, MetaRewritesAndReflights) {
    write("a", at(100));
    nbtest::write_text(bee_dir("a") / "brief.md", "# First brief\n");
    append_log("a", text_line("working") + "\n");
    auto h = hive::open_hive(dir.path());
    ASSERT_EQ(h.bees.size(), 1u);
    EXPECT_EQ(hive::brief_title(h.bees[0]), "First brief");

    // Same start, now finished: activity kept, the bee is lost without a result.
    write("a", at(100, 160, 1));
    hive::scan_hive(h);
    EXPECT_EQ(h.bees[0].state, BeeState::Lost);
    EXPECT_EQ(h.bees[0].last, "working");

    // An unreadable rewrite keeps the old record and is retried.
    nbtest::write_text(bee_dir("a") / "meta.json", "{broken");
    // write() does this by itself, but meta.json was written directly here and so needs its new
    // mtime set by hand.
    bump_mtime("a");
    hive::scan_hive(h);
    EXPECT_EQ(h.bees[0].meta.finished_at, 160u);

    // A new start resets activity, re-reads the brief and the log from 0.
    nbtest::write_text(bee_dir("a") / "brief.md", "# Second brief\n");
    // This log is two bytes shorter than the old one, so a cursor kept from the first flight would
    // lie past its end. It is the change of started_at from 100 to 200 that sends the reading back
    // to 0.
    nbtest::write_text(bee_dir("a") / "log.jsonl", text_line("again") + "\n");
    write("a", at(200));
    hive::scan_hive(h);
    EXPECT_EQ(h.bees[0].state, BeeState::Flying);
    EXPECT_EQ(h.bees[0].recent, (std::vector<std::string>{"again"}));
    EXPECT_EQ(hive::brief_title(h.bees[0]), "Second brief");
}

TEST_F(HiveScan, ResultBeforeFinishAndShrinkingLog) {
    write("a", at(1));
    append_log("a", R"({"type":"result","subtype":"success","is_error":false})" "\n");
    auto h = hive::open_hive(dir.path());
    // The result line in the log is enough for Returned, although meta has no finished_at yet.
    EXPECT_EQ(h.bees[0].state, BeeState::Returned);
    // A shrunk log is not read again under the same start.
    nbtest::write_text(bee_dir("a") / "log.jsonl", text_line("x") + "\n");
    hive::scan_hive(h);
    EXPECT_EQ(h.bees[0].last, "returned to the hive");
}

TEST_F(HiveScan, FinishedBeeWithoutResultIsLostAndDeletedBeeStays) {
    write("a", at(1, 2));
    auto h = hive::open_hive(dir.path());
    EXPECT_EQ(h.bees[0].state, BeeState::Lost);
    // The open Hive keeps its entry, with the state last read, when the folder is gone.
    fs::remove_all(bee_dir("a"));
    hive::scan_hive(h);
    ASSERT_EQ(h.bees.size(), 1u);
    EXPECT_EQ(h.bees[0].state, BeeState::Lost);
}

TEST_F(HiveScan, NonUtf8BriefIsEmptyAndSymlinkedBeeIsListed) {
    write("a", at(1));
    nbtest::write_text(bee_dir("a") / "brief.md", "# bad \xff\n");
    // Lives to the end of the test because the link below points into it and the scan reads
    // through that link.
    nbtest::TempDir other;
    Meta m = at(2);
    m.name = "linked";
    ASSERT_TRUE(hive::write_meta(other.path(), m));
    fs::create_directory_symlink(other.path(), dir / "linked");
    auto h = hive::open_hive(dir.path());
    ASSERT_EQ(h.bees.size(), 2u);
    EXPECT_EQ(h.bees[0].brief, "");
    EXPECT_EQ(h.bees[1].meta.name, "linked");
}

TEST_F(HiveScan, ABriefThatIsNoSmallFileIsLeftEmpty) {
    // A FIFO would hold the scan up for good, a link to /dev/zero fill the memory.
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"fifo", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }},
        {"zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"large", [](const fs::path& p) { nbtest::write_text(p, std::string(200u << 10, 'x')); }},
    };
    for (const auto& c : cases) {
        write(c.name, at(1));
        // The bee's folder has to exist before anything can be made in it, so write() comes first.
        c.make(bee_dir(c.name) / "brief.md");
    }
    write("fine", at(2));
    nbtest::write_text(bee_dir("fine") / "brief.md", "# Fine\n");
    auto h = hive::open_hive(dir.path());
    ASSERT_EQ(h.bees.size(), 4u);
    // Looked up by name, not by position. An unusable brief is left empty but does not keep its
    // bee off the list, hence the four bees above.
    for (const auto& bee : h.bees) EXPECT_EQ(bee.brief, bee.meta.name == "fine" ? "# Fine\n" : "") << bee.meta.name;
}

}  // namespace
