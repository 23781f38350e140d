/*
 * Checks the `bees` command line from two sides: through `run_bees`, comparing exit status, stdout
 * and stderr to the byte, and by calling the driver's functions directly. The usage text is pinned
 * by row and column in one test; the help and unknown-command tests then build what they expect
 * from `bees::usage_text()` itself. Each test that goes through `run_bees` keeps a `TempEnv` alive
 * for its whole body.
 */
#include <gtest/gtest.h>

#include "bees/driver.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "support/process.hpp"

using nbtest::run_bees;

namespace {

// Splits at each newline and keeps empty rows, so "a\n" gives "a" and "". For the last row `nl` is
// npos, and `substr` cuts the huge count down to what is left.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = text.find('\n', start);
        out.push_back(text.substr(start, nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

}  // namespace

TEST(Usage, ThirteenLinesWithDescriptionsAtColumn46) {
    std::string usage = bees::usage_text();
    auto rows = lines(usage);
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0], "bees \u2014 the swarm of NuvrinCode");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "  bees fly <name> <brief.md> [--turns N]     fly one worker bee and wait for it to land");
    EXPECT_EQ(rows[12],
              "  bees gateway [<provider>]                  (started by fly) serve the local model gateway on 127.0.0.1");
    // Rows 0 and 1 are the title and a blank. Index 44 is column 45 and must be a space; index 45
    // is column 46, where the description starts.
    for (std::size_t i = 2; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].substr(0, 7), "  bees ") << rows[i];
        EXPECT_EQ(rows[i][44], ' ') << rows[i];
        EXPECT_NE(rows[i][45], ' ') << rows[i];
    }
    // The text ends without a newline because the program adds one when printing, as the tests
    // below expect.
    EXPECT_NE(usage.back(), '\n');
}

TEST(Usage, PrintedForNoArgumentAndHelp) {
    nbtest::TempEnv env;
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"help"}, {"-h"}, {"--help"}, {"help", "x"}}) {
        auto r = run_bees(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, bees::usage_text() + "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST(Usage, UnknownCommand) {
    nbtest::TempEnv env;
    // An empty string is still a command, and an unknown one; only an empty argument list counts
    // as asking for help. Case matters too, so `HELP` is refused.
    for (const char* cmd : {"frob", "HELP", ""}) {
        auto r = run_bees({cmd});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "bees: unknown command `" + std::string(cmd) + "`\n\n" + bees::usage_text() + "\n");
    }
}

TEST(Driver, OptionAndCountErrors) {
    nbtest::TempEnv env;
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Options are scanned before the command is looked at, so `help --turns` fails although `help`
    // alone succeeds. An option and its value also leave the argument list: `drop --turns 3` has
    // no name left and gets the usage line. The two overflow values are 2^32 for turns and 2^64
    // for parallel, each one past its type.
    const Case cases[] = {
        {{"help", "--turns"}, "--turns needs a number"},
        {{"hook", "--cli", "claude", "--turns"}, "--turns needs a number"},
        {{"hook", "--turns", "x"}, "invalid digit found in string"},
        {{"swarm", "dir", "-p"}, "-p needs a number"},
        {{"swarm", "dir", "--parallel"}, "-p needs a number"},
        {{"swarm", "-p", "x", "dir"}, "invalid digit found in string"},
        {{"swarm", "-p", "", "dir"}, "cannot parse integer from empty string"},
        {{"fly", "a", "b", "--turns", "-5"}, "invalid digit found in string"},
        {{"fly", "a", "b", "--turns", "+"}, "invalid digit found in string"},
        {{"fly", "a", "b", "--turns", "4294967296"}, "number too large to fit in target type"},
        {{"swarm", "d", "-p", "18446744073709551616"}, "number too large to fit in target type"},
        {{"fly", "a"}, "usage: bees fly <name> <brief.md>"},
        {{"fly", "a", "b", "c"}, "usage: bees fly <name> <brief.md>"},
        {{"fly", "a", "", "c"}, "usage: bees fly <name> <brief.md>"},
        {{"swarm"}, "usage: bees swarm <dir>"},
        {{"swarm", "a", "b"}, "usage: bees swarm <dir>"},
        {{"merge"}, "usage: bees merge <name>..."},
        {{"drop", "--turns", "3"}, "usage: bees drop <name>..."},
        {{"key"}, "usage: bees key [<provider>] <api-key>"},
        {{"key", "a", "b", "c"}, "usage: bees key [<provider>] <api-key>"},
    };
    for (const auto& c : cases) {
        auto r = run_bees(c.args);
        EXPECT_EQ(r.status, 1) << c.error;
        EXPECT_EQ(r.err, std::string("bees: ") + c.error + "\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Driver, ScanOptions) {
    std::vector<std::string> rest{"a", "--turns", "+5", "-p", "3", "b", "--parallel", "7", "--turns=4", "--cli", "x"};
    auto inv = bees::scan_options("fly", rest);
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->command, "fly");
    EXPECT_EQ(inv->turns, 5u);
    EXPECT_EQ(inv->parallel, 7u);  // the later value wins
    // What the scanner does not know stays in place and in order, including the joined form
    // `--turns=4`, which sets nothing.
    EXPECT_EQ(inv->args, (std::vector<std::string>{"a", "b", "--turns=4", "--cli", "x"}));
    // The value after an option is taken whatever it looks like.
    std::vector<std::string> odd{"--turns", "-p"};
    EXPECT_EQ(bees::scan_options("fly", odd).error().to_string(), "invalid digit found in string");
    // The largest values that still fit, one below those refused in OptionAndCountErrors.
    std::vector<std::string> max{"--turns", "4294967295", "-p", "18446744073709551615"};
    EXPECT_EQ(bees::scan_options("swarm", max)->turns, 4294967295u);
    EXPECT_EQ(bees::scan_options("swarm", max)->parallel, 18446744073709551615u);
}

TEST(Driver, NowSecs) {
    std::uint64_t now = bees::now_secs();
    EXPECT_GT(now, 1700000000u);
}
