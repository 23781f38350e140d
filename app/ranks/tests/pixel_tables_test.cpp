// The drawings' generator: a drawing with a fault stops the build at its file and line.
#include <gtest/gtest.h>

#include "hive/tests/support/temp_env.hpp"
#include "platform/process.hpp"
#include "testing/temp_dir.hpp"

namespace {

// Builds n identical grid lines, each ended by a newline, so a case can put one odd row at a known
// line. The default row is 16 dots, and a dot needs no legend entry.
std::string rows(int n, const std::string& row = "................") {
    std::string out;
    for (int i = 0; i < n; ++i) out += row + "\n";
    return out;
}

// Runs the real generator program once per faulty text and checks its exit code, its error text
// and the absence of output, then feeds it two valid drawings.
TEST(PixelTables, FaultyDrawingsFailAtTheirLine) {
    nbtest::TempDir dir("nb-pixel");
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        {"legend a 112233\nvariant 0\n" + rows(3) + "...............\n" + rows(12), ":6: a row is 16 cells, this one has 15"},
        {"legend a 112233\nvariant 0\n" + rows(5) + "..........b.....\n" + rows(10), ":8: the cell 'b' is not in the legend"},
        {"legend a 112233\nvariant 0\n" + rows(15), ":2: a variant needs 16 rows, this one has 15"},
        {"legend a 112233\nvariant 0\n" + rows(17), ":19: a variant has 16 rows, this is a 17th"},
        {"legend a 11223\nvariant 0\n" + rows(16), ":1: a legend is 'legend <char> <rrggbb>'"},
        {"variant 1\n" + rows(16), ":1: variants are numbered from 0 in order"},
        {"legend a 112233\n", ":1: no variant"},
        {"size 17 4\nvariant 0\n" + rows(4, "........"), ":1: a size is 'size <w> <h>', each 1 to 16"},
        {"size 8\n", ":1: a size is 'size <w> <h>', each 1 to 16"},
        {"size 8 3\nvariant 0\n" + rows(2, "........") + "................\n", ":5: a row is 8 cells, this one has 16"},
        {"size 8 2\nvariant 0\n" + rows(3, "........"), ":5: a variant has 2 rows, this is a 3rd"},
        {"size 8 3\nvariant 0\n" + rows(2, "........"), ":2: a variant needs 3 rows, this one has 2"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const auto file = dir / ("bad" + std::to_string(i++) + ".txt");
        nbtest::write_text(file, c.text);
        auto out = platform::run({.program = NB_BIN_DIR "/pixel_tables",
                                  .args = {(dir / "out.cpp").native(), "x.hpp", "ns", "t=" + file.native()}});
        // A rejected drawing still gives a result, with exit code 1; an error here means the run
        // itself failed, and out must not be dereferenced.
        ASSERT_TRUE(out) << out.error().message();
        EXPECT_EQ(out->status.code, 1) << c.text;
        EXPECT_NE(out->err.find(file.native() + c.message), std::string::npos) << out->err;
        // All cases share this output path, so the valid drawings have to come after the loop.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.cpp"));
    }
    // A good one, with a cell of every legend colour, is written.
    nbtest::write_text(dir / "good.txt", "legend a 112233\nvariant 0\n" + rows(15) + "aa..............\n");
    auto ok = platform::run({.program = NB_BIN_DIR "/pixel_tables",
                             .args = {(dir / "out.cpp").native(), "x.hpp", "ns", "t=" + (dir / "good.txt").native()}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status.code, 0) << ok->err;
    // The two adjacent cells come out as one entry: column 0, row 15, 2 wide, 1 high.
    EXPECT_NE(nbtest::read_text(dir / "out.cpp").find("{0, 15, 2, 1, 0x112233}"), std::string::npos);
    // A smaller grid: its rows end at its own width.
    nbtest::write_text(dir / "small.txt", "legend a 112233\nsize 3 2\nvariant 0\n...\naaa\n");
    ok = platform::run({.program = NB_BIN_DIR "/pixel_tables",
                        .args = {(dir / "out.cpp").native(), "x.hpp", "ns", "t=" + (dir / "small.txt").native()}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status.code, 0) << ok->err;
    // Row 1 is filled across all 3 columns, again as a single entry. The path is reused, so this
    // also shows that the earlier output was replaced.
    EXPECT_NE(nbtest::read_text(dir / "out.cpp").find("{0, 1, 3, 1, 0x112233}"), std::string::npos);
}

}  // namespace
