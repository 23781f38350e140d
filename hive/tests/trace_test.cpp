/*
 * Checks that trace records survive the trip to a JSON line and back, and that a tail on a growing
 * file hands out complete records as they arrive. The line tests call the writer and the readers
 * directly. The tail tests share a fixture with a fresh folder, change the file between calls and
 * pass the same TraceTail to read_new_traces again, so its offset, partial text and behind flag
 * carry over and the order of writes and reads matters.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "hive/trace.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;

namespace {

void append(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary | std::ios::app);
    f << text;
}

std::vector<std::string> tools(const std::vector<Trace>& ts) {
    std::vector<std::string> out;
    for (auto& t : ts) out.push_back(t.tool);
    return out;
}

}  // namespace

// A field without a value leaves no key at all, not a null. Control characters are escaped, while
// ü stays as plain UTF-8.
TEST(TraceLine, WritesKeysInOrderAndOnlyPresentOnes) {
    Trace t;
    t.at = 1700000000123;
    t.cli = "claude";
    t.tool = "Bash";
    t.command = "echo \"hi\"\t\x01 ü/x";
    t.cwd = fs::path("/p");
    EXPECT_EQ(trace_to_line(t),
              R"({"at":1700000000123,"cli":"claude","tool":"Bash","command":"echo \"hi\"\t\u0001 ü/x","cwd":"/p"})");
    // Fills the fields by position, so a field put in the middle of Trace shifts the values after
    // it.
    Trace all{1, "c", "T", fs::path("a\\b"), "cmd", fs::path("/w"), fs::path("/t.jsonl"), "id1", "ag", "kind"};
    EXPECT_EQ(trace_to_line(all),
              R"({"at":1,"cli":"c","tool":"T","path":"a\\b","command":"cmd","cwd":"/w","transcript":"/t.jsonl","id":"id1","agent":"ag","agent_kind":"kind"})");
    EXPECT_EQ(trace_from_line(trace_to_line(all)), all);
}

// The time must be a plain unsigned integer: 18446744073709551615 is the largest 64-bit value and
// passes, one more fails, and 1e3 fails although it is whole. A null counts as absent for path but
// not for the required tool. Unknown keys are ignored. Of a repeated key the last one counts, so a
// bad last value spoils a good first one.
TEST(TraceLine, ParsesOnlyValidRecords) {
    struct Case {
        const char* line;
        bool ok;
    };
    const Case cases[] = {
        {R"({"at":5,"tool":"Read"})", true},
        {R"(  {"at":5,"tool":"Read"}  )", true},
        {R"({"at":5,"tool":"Read","path":null,"extra":[1,{"x":2}]})", true},
        {R"({"at":18446744073709551615,"tool":""})", true},
        {"", false},
        {"   ", false},
        {R"({"at":-1,"tool":"Read"})", false},
        {R"({"at":1.5,"tool":"Read"})", false},
        {R"({"at":1e3,"tool":"Read"})", false},
        {R"({"at":"5","tool":"Read"})", false},
        {R"({"at":18446744073709551616,"tool":"Read"})", false},
        {R"({"at":5})", false},
        {R"({"at":5,"tool":null})", false},
        {R"({"tool":"Read"})", false},
        {R"({"at":5,"tool":"Read","cwd":7})", false},
        {R"({"at":5,"tool":"Read","at":6})", true},
        {R"({"at":5,"tool":"Read","at":"late"})", false},
        {R"({"at":5,"tool":"Read"} x)", false},
        {R"([5,"Read"])", false},
        {R"({"at":5,"tool":"Read")", false},
    };
    for (const auto& c : cases) EXPECT_EQ(trace_from_line(c.line).has_value(), c.ok) << c.line;
    EXPECT_EQ(trace_from_line(R"({"at":5,"tool":"Read","at":6})")->at, 6u);
    auto minimal = trace_from_line(R"({"at":5,"tool":"Read"})");
    ASSERT_TRUE(minimal);
    Trace expected;
    expected.at = 5;
    expected.tool = "Read";
    EXPECT_EQ(*minimal, expected);
    auto nullpath = trace_from_line(R"({"at":5,"tool":"Read","path":null,"cli":"codex"})");
    EXPECT_FALSE(nullpath->path);
    EXPECT_EQ(nullpath->cli, "codex");
}

// The byte 0xff cannot occur in UTF-8. It becomes U+FFFD, the bytes EF BF BD, and the rest of the
// record is kept.
TEST(TraceLine, InvalidUtf8BecomesReplacementCharacter) {
    auto t = trace_from_line("{\"at\":1,\"tool\":\"R\xffx\"}");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->tool, "R\xEF\xBF\xBDx");
}

// The folder must be declared before the file path, which is built from it. The file does not
// exist until a test writes it.
class TraceTailTest : public ::testing::Test {
protected:
    nbtest::TempDir dir;
    fs::path file = dir / "trace.jsonl";
};

TEST_F(TraceTailTest, MissingFileThenGrowingFile) {
    TraceTail tail(file);
    EXPECT_TRUE(read_new_traces(tail).empty());
    EXPECT_EQ(tail.offset, 0u);
    // Two whole records, one with a CRLF end, then blank lines that are skipped, then a record cut
    // in the middle that has to wait in partial.
    append(file, "{\"at\":1,\"tool\":\"A\"}\n{\"at\":2,\"tool\":\"B\"}\r\n\n   \n{\"at\":3,\"to");
    EXPECT_EQ(tools(read_new_traces(tail)), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(tail.partial, "{\"at\":3,\"to");
    EXPECT_TRUE(read_new_traces(tail).empty());
    append(file, "ol\":\"C\"}");
    // The JSON is complete by now, but a record counts only once its newline has arrived.
    EXPECT_TRUE(read_new_traces(tail).empty());
    append(file, "\nbroken\n{\"at\":4,\"tool\":\"D\"}\n");
    EXPECT_EQ(tools(read_new_traces(tail)), (std::vector<std::string>{"C", "D"}));
    EXPECT_EQ(tail.offset, fs::file_size(file));
    EXPECT_TRUE(tail.partial.empty());
    EXPECT_TRUE(read_new_traces(tail).empty());
}

// The file shrinks from 40 bytes to 20, below the saved offset, and that is what sends the tail
// back to the start.
TEST_F(TraceTailTest, TruncationStartsOver) {
    append(file, "{\"at\":1,\"tool\":\"A\"}\n{\"at\":2,\"tool\":\"B\"}\n");
    TraceTail tail(file);
    EXPECT_EQ(read_new_traces(tail).size(), 2u);
    nbtest::write_text(file, "{\"at\":3,\"tool\":\"C\"}\n");
    EXPECT_EQ(tools(read_new_traces(tail)), (std::vector<std::string>{"C"}));
}

// The new file is longer than the old offset of 20, so it is not seen as truncated. Reading goes
// on inside the X letters; that rest of a line does not parse and is dropped, and Y is the first
// record found.
TEST_F(TraceTailTest, ReplacedByLongerFileContinuesAtOldOffset) {
    std::string first = "{\"at\":1,\"tool\":\"A\"}\n";
    append(file, first);
    TraceTail tail(file);
    EXPECT_EQ(read_new_traces(tail).size(), 1u);
    nbtest::write_text(file, "{\"at\":10,\"tool\":\"XXXXXXXXXXXXXXXXXXXXX\"}\n{\"at\":11,\"tool\":\"Y\"}\n");
    EXPECT_EQ(tools(read_new_traces(tail)), (std::vector<std::string>{"Y"}));
}

TEST_F(TraceTailTest, OverlongLineIsDroppedWithItsEnd) {
    TraceTail tail(file);
    // A line that grows past the bound across several reads never comes back.
    append(file, "{\"at\":1,\"tool\":\"");
    read_new_traces(tail);
    // Ten bytes over one mebibyte, so this alone passes the bound.
    std::string big((1 << 20) + 10, 'x');
    append(file, big);
    EXPECT_TRUE(read_new_traces(tail).empty());
    // The text is let go, but the tail must remember that it is inside a dropped line until the
    // newline comes; the next append still belongs to it.
    EXPECT_TRUE(tail.partial.empty());
    append(file, big);
    EXPECT_TRUE(read_new_traces(tail).empty());
    EXPECT_TRUE(tail.partial.empty());
    append(file, "\"}\n{\"at\":2,\"tool\":\"B\"}\n");
    EXPECT_EQ(tools(read_new_traces(tail)), (std::vector<std::string>{"B"}));
    // Also when the whole over-long line arrives in one read.
    append(file, "{\"at\":3,\"tool\":\"" + big + "\"}\n{\"at\":4,\"tool\":\"D\"}\n");
    EXPECT_EQ(tools(read_new_traces(tail)), (std::vector<std::string>{"D"}));
    // A line just under the bound is still read.
    std::string near((1 << 20) - 40, 'y');
    append(file, "{\"at\":5,\"tool\":\"" + near + "\"}\n");
    auto got = read_new_traces(tail);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tool, near);
}

// About 4.5 MB read in one call. A record lost or doubled where two chunks meet would make the
// times stop matching their index.
TEST_F(TraceTailTest, ManyLinesAcrossReadChunks) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "{\"at\":" + std::to_string(i) + ",\"tool\":\"T\",\"cwd\":\"/some/folder\"}\n";
    append(file, text);
    TraceTail tail(file);
    auto got = read_new_traces(tail);
    ASSERT_EQ(got.size(), 100000u);
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(got[i].at, static_cast<std::uint64_t>(i));
}

// Compares the two readers on the seeds and on 3000 random variants of each. Both rejecting a line
// counts as agreement, so broken input is as useful as valid input.
TEST(TraceLine, FastPathAgreesWithTheJsonReader) {
    const std::string seeds[] = {
        R"({"at":1700000000123,"cli":"claude","tool":"Bash","command":"ls -la","cwd":"/p","id":"toolu_1"})",
        R"({"at":0,"tool":"","path":null,"agent":"a","agent_kind":"k","transcript":"/t.jsonl"})",
        R"( { "at" : 18446744073709551615 , "tool" : "R" } )",
        R"({"at":18446744073709551616,"tool":"R"})",
        R"({"at":9999999999999999999,"tool":"R"})",
        R"({"at":01,"tool":"R"})",
        R"({"at":-0,"tool":"R"})",
        R"({"at":1,"tool":"R","tool":"S"})",
        R"({"at":1,"tool":"R","x":{"at":2}})",
        R"({"at":1,"tool":"R\"q","cwd":"\u00e9"})",
        R"({"at":1,"tool":"é"})",
        R"({"at":1,"tool":null})",
        R"({"at":1,"cli":nul})",
        R"({"at":1,"cli":nullx,"tool":"R"})",
        R"({"at":1e2,"tool":"R"})",
        R"({"at":1,"tool":"R"}})",
        R"({"at":1,"tool":"R",})",
        R"({})",
    };
    // A fixed start value gives the same variants in each run, so a failure can be repeated. It
    // must not be zero, or the shifts and xors would yield zero for ever.
    std::uint64_t rng = 88172645463325252ull;
    auto next = [&] {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return rng;
    };
    const std::string alphabet = "{}[]\":,. \t\r\n0123456789-+eEnulatoR\\/\x01\xc3\xa9\xff";
    int checked = 0;
    for (const auto& seed : seeds) {
        EXPECT_EQ(trace_from_line(seed), trace_from_line_slow(seed)) << seed;
        for (int m = 0; m < 3000; ++m) {
            std::string line = seed;
            // One to three edits. The loop stops at an empty line because the position is taken
            // modulo its length.
            for (int edits = 1 + next() % 3; edits > 0 && !line.empty(); --edits) {
                std::size_t pos = next() % line.size();
                char c = alphabet[next() % alphabet.size()];
                switch (next() % 3) {
                    case 0: line[pos] = c; break;
                    case 1: line.insert(line.begin() + pos, c); break;
                    case 2: line.erase(pos, 1); break;
                }
            }
            ASSERT_EQ(trace_from_line(line), trace_from_line_slow(line)) << line;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// A budget limits the bytes taken by one call, and behind stays set while more is waiting. Even
// with a budget of 1, where a record is spread over dozens of calls, the records must be the same.
TEST_F(TraceTailTest, BudgetedReadsGiveTheRecordsOfOne) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "{\"at\":" + std::to_string(i) + ",\"tool\":\"T\",\"cwd\":\"/some/folder\"}\n";
    append(file, text);
    for (std::uint64_t budget : {1u, 7u, 4096u, 100000u}) {
        SCOPED_TRACE(budget);
        TraceTail tail(file);
        std::vector<std::uint64_t> ats;
        int reads = 0;
        do {
            for (const Trace& t : read_new_traces(tail, budget)) ats.push_back(t.at);
            // Ends the test if behind never clears; the smallest budget needs 218890 reads, well
            // under the limit.
            ASSERT_LT(++reads, 1'000'000);
        } while (tail.behind);
        ASSERT_EQ(ats.size(), 5000u);
        for (std::uint64_t i = 0; i < 5000; ++i) ASSERT_EQ(ats[i], i);
        EXPECT_EQ(tail.offset, text.size());
        // Size divided by budget, rounded up: 218890 bytes at 100000 take 3 reads. At 7 the
        // division is exact, so no extra empty read may follow.
        EXPECT_EQ(reads, static_cast<int>((text.size() + budget - 1) / budget));
    }
}
