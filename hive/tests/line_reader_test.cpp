/*
 * Checks how LineReader cuts a byte range of a file into complete lines, passes over lines beyond
 * a limit and reports where to go on. The cases go through read_all, which collects the lines and
 * checks that they follow one another without a gap.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "hive/line_reader.hpp"
#include "platform/fd.hpp"
#include "support/temp_env.hpp"

using hive::LineReader;
namespace fs = std::filesystem;

namespace {

struct Read {
    std::vector<std::string> lines;  // "<too long>" for a line passed over
    // An offset in the file, not a number of bytes: reading from 9 to 9 leaves it at 9. The next
    // read starts here.
    std::uint64_t consumed = 0;
};

Read read_all(const fs::path& file, std::uint64_t start, std::uint64_t end, std::size_t max_line = hive::kMaxLineBytes) {
    platform::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd);
    LineReader reader(fd.get(), start, end, max_line);
    Read out;
    LineReader::Line line;
    std::uint64_t at = start;
    while (reader.next(line)) {
        // Each line must start where the one before it ended, also after a line that was too long,
        // so no byte goes missing unnoticed.
        EXPECT_EQ(line.start, at);
        at = line.end;
        out.lines.push_back(line.too_long ? "<too long>" : std::string(line.bytes));
    }
    out.consumed = reader.consumed();
    EXPECT_EQ(out.consumed, at);
    return out;
}

}  // namespace

TEST(LineReader, CompleteLinesWithinTheBound) {
    nbtest::TempDir dir;
    const fs::path file = dir / "t.jsonl";
    // Nine bytes: "a\n" at 0, "bb\n" at 2, the empty line at 5 and "ccc" from 6 to 8 without a
    // line feed. A full read therefore stops at 6.
    nbtest::write_text(file, "a\nbb\n\nccc");
    struct Case {
        std::uint64_t start, end;
        std::vector<std::string> lines;
        std::uint64_t consumed;
    } cases[] = {
        {0, 9, {"a\n", "bb\n", "\n"}, 6},  // the unfinished last line is left
        {0, 4, {"a\n"}, 2},                // the bound cuts "bb\n"
        {2, 9, {"bb\n", "\n"}, 6},
        {6, 9, {}, 6},
        {9, 9, {}, 9},
        {20, 9, {}, 20},                   // a start past the bound reads nothing
        {0, 100, {"a\n", "bb\n", "\n"}, 6}, // a bound past the end of the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        Read r = read_all(file, c.start, c.end);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.consumed, c.consumed);
    }
}

TEST(LineReader, LinesAcrossReadsAndOverTheLimit) {
    nbtest::TempDir dir;
    const fs::path file = dir / "big.jsonl";
    const std::string big(200000, 'x');  // spans several of the reader's reads
    const std::string text = "s\n" + big + "\n" + std::string(300000, 'y') + "\nt\n" + std::string(250000, 'z');
    nbtest::write_text(file, text);

    // With its line feed the x line has 200001 bytes and fits the limit; the 300000 y do not.
    Read r = read_all(file, 0, text.size(), 250000);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"s\n", big + "\n", "<too long>", "t\n"}));
    // The z run has no line feed, so it stays unread, and the offset is that of its first byte.
    EXPECT_EQ(r.consumed, text.size() - 250000);

    // The same file read a piece at a time gives the same lines.
    std::vector<std::string> pieces;
    std::uint64_t at = 0;
    for (std::uint64_t end = 7; at < text.size(); end = std::min<std::uint64_t>(end + 77777, text.size())) {
        Read part = read_all(file, at, end, 250000);
        pieces.insert(pieces.end(), part.lines.begin(), part.lines.end());
        at = part.consumed;
        // Needed to end the loop: the unfinished z line keeps at below the file size for good.
        if (end == text.size()) break;
    }
    EXPECT_EQ(pieces, r.lines);
}
