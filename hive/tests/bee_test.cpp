/*
 * Checks how a bee's record is stored and how its run log becomes displayable state. The metadata
 * tests go through real files in a temporary folder, comparing what write_meta puts in meta.json
 * byte for byte and what read_meta gets back. The run log tests start from a fresh Bee, feed it
 * single JSON lines through read_run_log, and look at the state, counters and activity texts that
 * the line leaves behind. The Bee is the only state carried between calls, so where a test feeds
 * several lines their order matters.
 */
#include "hive/bee.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "hive/bee_writer.hpp"
#include "support/temp_env.hpp"

namespace {

using hive::Bee;
using hive::BeeState;
using hive::Meta;
namespace fs = std::filesystem;

// Goes through a real file because read_meta takes a path. An empty result means that the reader
// refused the text.
std::optional<Meta> meta_of(const std::string& text) {
    nbtest::TempDir dir;
    nbtest::write_text(dir / "meta.json", text);
    return hive::read_meta(dir / "meta.json");
}

// The cases pin the limits of each field. exit_code has the signed 32-bit range, so 2147483647 is
// its top and 2147483648 is refused, while max_turns and pid go up to 4294967295. Whole numbers
// must be written as integers: 1.0 and 1e3 are refused despite their whole values. Null is
// accepted for finished_at, exit_code and pid, but not for name. Unknown keys may hold any valid
// JSON.
TEST(ReadMeta, AcceptsAndRejectsByTheReadingRules) {
    struct Case {
        const char* text;
        bool listed;
    } cases[] = {
        {R"({"name":"a"})", true},
        {R"({"name":"a","extra":[1,{"x":null}]})", true},
        {R"({"name":"a","finished_at":null,"exit_code":null,"pid":null})", true},
        {R"({"exit_code":-2147483648,"max_turns":4294967295,"pid":4294967295})", true},
        {R"(  {"name":"a"}  )", true},
        {R"({"pid":-1})", false},
        {R"({"name":"a","name":"b"})", true},
        {R"({"name":"a","extra":{"k":1,"k":2}})", true},
        {R"({"name":null})", false},
        {R"({"max_turns":4294967296})", false},
        {R"({"started_at":-1})", false},
        {R"({"finished_at":-5})", false},
        {R"({"exit_code":2147483648})", false},
        {R"({"exit_code":-2147483649})", false},
        {R"({"max_turns":1.0})", false},
        {R"({"started_at":1e3})", false},
        {R"({"name":"a"} x)", false},
        {R"([1,2])", false},
        {R"({"repo":5})", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(meta_of(c.text).has_value(), c.listed) << c.text;
    // Tested apart from the table because meta_of creates the file before reading it.
    EXPECT_FALSE(hive::read_meta("/nonexistent/meta.json"));
}

TEST(ReadMeta, MissingKeysTakeDefaults) {
    auto m = meta_of(R"({"name":"a"})");
    ASSERT_TRUE(m);
    // Starts from Meta's own defaults, so the test follows them instead of repeating each value.
    Meta want;
    want.name = "a";
    EXPECT_EQ(*m, want);
}

// Leaves max_turns, finished_at and exit_code untouched, so that the format test also shows how
// unset fields are written: 0 for the first and null for the other two.
Meta sample_meta() {
    Meta m;
    m.name = "a";
    m.repo = "/w/repo";
    m.worktree = "/w/repo/.claude/worktrees/bee-a";
    m.branch = "bee/a";
    m.base = "0123abcd";
    m.model = "deepseek-flash";
    m.started_at = 1700000000;
    m.pid = 4242;
    return m;
}

TEST(WriteMeta, ExactFormatAndRoundTrip) {
    nbtest::TempDir dir;
    Meta m = sample_meta();
    ASSERT_TRUE(hive::write_meta(dir.path(), m));
    // Key order, two-space indentation and the absence of a final newline are all part of the
    // expected text, so a change to any of them fails here.
    EXPECT_EQ(nbtest::read_text(dir / "meta.json"),
              "{\n"
              "  \"name\": \"a\",\n"
              "  \"repo\": \"/w/repo\",\n"
              "  \"worktree\": \"/w/repo/.claude/worktrees/bee-a\",\n"
              "  \"branch\": \"bee/a\",\n"
              "  \"base\": \"0123abcd\",\n"
              "  \"model\": \"deepseek-flash\",\n"
              "  \"max_turns\": 0,\n"
              "  \"started_at\": 1700000000,\n"
              "  \"finished_at\": null,\n"
              "  \"exit_code\": null,\n"
              "  \"pid\": 4242\n"
              "}");
    // The temporary name must be gone once the write has succeeded.
    EXPECT_FALSE(fs::exists(dir / ".meta.json.tmp"));
    EXPECT_EQ(hive::read_meta(dir / "meta.json"), m);

    m.finished_at = 1700000100;
    m.exit_code = -9;
    m.repo = "/w/odd\\name \"q\"";
    m.name = "é\x01";
    ASSERT_TRUE(hive::write_meta(dir.path(), m));
    std::string first = nbtest::read_text(dir / "meta.json");
    EXPECT_NE(first.find("\"exit_code\": -9,"), std::string::npos);
    EXPECT_NE(first.find(R"("repo": "/w/odd\\name \"q\"")"), std::string::npos);
    EXPECT_NE(first.find("\"name\": \"é\\u0001\""), std::string::npos);
    EXPECT_EQ(hive::read_meta(dir / "meta.json"), m);
    // Writing an unchanged record must reproduce the same bytes.
    ASSERT_TRUE(hive::write_meta(dir.path(), m));
    EXPECT_EQ(nbtest::read_text(dir / "meta.json"), first);
}

TEST(WriteMeta, ErrorsLeaveTheOldRecord) {
    nbtest::TempDir dir;
    Meta m = sample_meta();
    ASSERT_TRUE(hive::write_meta(dir.path(), m));
    std::string before = nbtest::read_text(dir / "meta.json");
    Meta bad = m;
    // The byte 0xff never occurs in valid UTF-8, so this path cannot be written as JSON text. The
    // write has to fail before the existing file is touched.
    bad.worktree = "/w/\xff";
    auto r = hive::write_meta(dir.path(), bad);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().context().empty());
    EXPECT_EQ(nbtest::read_text(dir / "meta.json"), before);
    // write_meta does not create the folder it is given; the system's reason has to reach the
    // caller in the message.
    auto missing = hive::write_meta(dir / "gone", m);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("No such file"), std::string::npos);
}

// The limit counts characters, not bytes, and the ellipsis takes one of them: five é with a limit
// of 4 become three é and the ellipsis. A line feed turns into a space, but a carriage return
// stays. With a limit of 0, text that isn't empty still gives the ellipsis, so the result may
// exceed the limit by one.
TEST(ClipLine, CutsToCharacters) {
    std::string s73(73, 'x'), s72(72, 'x');
    struct Case {
        std::string text;
        std::size_t max;
        std::string want;
    } cases[] = {
        {s73, 72, std::string(71, 'x') + "…"},
        {s72, 72, s72},
        {"one\r\ntwo", 72, "one\r two"},
        {"ééééé", 4, "ééé…"},
        {"abc", 1, "…"},
        {"abc", 0, "…"},
        {"", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hive::clip_line(c.text, c.max), c.want) << c.text;
}

// Lines that are blank or hold nothing but # marks are passed over. Leading marks are stripped but
// trailing ones stay, hence "Title ##". The third case surrounds the title with no-break,
// ideographic and em spaces, which must be trimmed like ordinary ones.
TEST(BriefTitle, FirstMeaningfulLine) {
    struct Case {
        const char* brief;
        const char* title;
    } cases[] = {
        {"# Fix the parser\nbody", "Fix the parser"},
        {"\n  \n###\n ## \n## Title ##\r\nmore", "Title ##"},
        {"\xC2\xA0\xE3\x80\x80  plain title\xE2\x80\x83\n", "plain title"},
        {"#\n##\n   \n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        Bee bee;
        bee.brief = c.brief;
        EXPECT_EQ(hive::brief_title(bee), c.title) << c.brief;
    }
}

TEST(PushActivity, KeepsTheNewestFive) {
    Bee bee;
    EXPECT_EQ(bee.last, "taking off");
    for (int i = 1; i <= 6; ++i) hive::push_activity(bee, "line " + std::to_string(i));
    EXPECT_EQ(bee.recent, (std::vector<std::string>{"line 2", "line 3", "line 4", "line 5", "line 6"}));
    EXPECT_EQ(bee.last, "line 6");
}

// A run counts as returned only if the subtype is "success" and is_error is not the boolean true.
// The text "yes" is no boolean and is ignored; a missing subtype counts as lost.
TEST(RunLog, ResultLines) {
    struct Case {
        const char* line;
        BeeState state;
        const char* last;
    } cases[] = {
        {R"({"type":"result","subtype":"success"})", BeeState::Returned, "returned to the hive"},
        {R"({"type":"result","subtype":"success","is_error":false})", BeeState::Returned, "returned to the hive"},
        {R"({"type":"result","subtype":"success","is_error":"yes"})", BeeState::Returned, "returned to the hive"},
        {R"({"type":"result","subtype":"success","is_error":true})", BeeState::Lost, "lost: run ended with an error"},
        {R"({"type":"result","subtype":"error_max_turns"})", BeeState::Lost, "lost: run ended with an error"},
        {R"({"type":"result"})", BeeState::Lost, "lost: run ended with an error"},
    };
    for (const auto& c : cases) {
        Bee bee;
        hive::read_run_log(bee, c.line);
        EXPECT_EQ(bee.state, c.state) << c.line;
        EXPECT_EQ(bee.last, c.last) << c.line;
    }
}

TEST(RunLog, ResultFigures) {
    Bee bee;
    hive::read_run_log(bee, R"({"type":"result","subtype":"success","num_turns":4294967302,"duration_ms":61999,)"
                            R"("usage":{"input_tokens":1200,"cache_read_input_tokens":30000,"output_tokens":77},)"
                            R"("result":"done"})");
    // 4294967302 is 2^32 + 6, and only the low 32 bits are kept, which leaves 6.
    EXPECT_EQ(bee.turns, 6u);
    // 61999 ms is cut to whole seconds, not rounded up to 62.
    EXPECT_EQ(bee.duration_secs, 61u);
    // Cached input is part of the total: 1200 + 30000.
    EXPECT_EQ(bee.input_tokens, 31200u);
    EXPECT_EQ(bee.output_tokens, 77u);
    EXPECT_EQ(bee.result, "done");
    // A later result overwrites, never adds up.
    hive::read_run_log(bee, R"({"type":"result","subtype":"success","duration_ms":-5,"num_turns":2.5,"usage":{"input_tokens":"9"},"result":3})");
    // Values of the wrong kind clear the earlier figures instead of leaving them: counters return
    // to 0, and the duration and result become empty.
    EXPECT_EQ(bee.turns, 0u);
    EXPECT_FALSE(bee.duration_secs);
    EXPECT_EQ(bee.input_tokens, 0u);
    EXPECT_FALSE(bee.result);
    hive::read_run_log(bee, R"({"type":"result","duration_ms":1.5})");
    EXPECT_FALSE(bee.duration_secs);
}

// Both arguments are raw JSON pasted into the line. The name fragment brings its own trailing
// comma, so passing an empty string leaves the key out and the line still parses.
std::string tool_line(const std::string& input, const std::string& name = R"("name":"Read",)") {
    return R"({"type":"assistant","message":{"content":[{"type":"tool_use",)" + name + R"("input":)" + input + "}]}}";
}

TEST(RunLog, ToolTargets) {
    // Ends in a path on purpose: a command must be clipped at 72 characters, not shortened to its
    // last parts "x/y".
    std::string long_cmd = "echo " + std::string(100, 'y') + " /x/y";
    struct Case {
        std::string line;
        std::string last;
    } cases[] = {
        {tool_line(R"({"file_path":"/a/b/c/d/e.rs"})"), "Read d/e.rs"},
        {tool_line(R"({"file_path":"C:\\a\\b\\c\\d\\e.rs"})"), "Read C:\\a\\b\\c\\d\\e.rs"},
        {tool_line(R"({"file_path":"a/b"})"), "Read a/b"},
        {tool_line(R"({"file_path":"/abs"})"), "Read /abs"},
        {tool_line(R"({"command":"ls src/a/b","description":"list"})"), "Read ls src/a/b"},
        {tool_line(R"({"command":")" + long_cmd + R"("})"), "Read " + hive::clip_line(long_cmd, 72)},
        {tool_line(R"({"url":"https://x.org/a/b","prompt":"sum"})"), "Read a/b"},
        {tool_line(R"({"file_path":7,"pattern":"foo"})"), "Read foo"},
        {tool_line(R"({})"), "Read"},
        {tool_line(R"(3)", ""), "tool"},
        {tool_line(R"({"path":"p"})", R"("name":5,)"), "tool p"},
    };
    for (const auto& c : cases) {
        Bee bee;
        hive::read_run_log(bee, c.line);
        EXPECT_EQ(bee.last, c.last) << c.line;
        // The use is counted even when the tool has no usable name or its input is not an object.
        EXPECT_EQ(bee.tools, 1u);
    }
}

TEST(RunLog, AssistantContentInOrder) {
    Bee bee;
    std::string hundred(100, 'z');
    // Mixes usable blocks with ones that must leave no activity: a bare string, a thinking block
    // and a text of blanks only. From other texts the first line that isn't blank is taken,
    // trimmed and clipped.
    hive::read_run_log(bee, R"({"type":"assistant","message":{"content":[{"type":"text","text":"\n  \n  Looking at it  \nmore"},)"
                            R"({"type":"tool_use","name":"Bash","input":{"command":"make"}},"junk",{"type":"thinking"},)"
                            R"({"type":"tool_use","name":"Edit","input":{"file_path":"src/x.cpp"}},)"
                            R"({"type":"text","text":"   \n"},{"type":"text","text":"\n\n)" + hundred + R"("}]}})");
    EXPECT_EQ(bee.tools, 2u);
    EXPECT_EQ(bee.recent, (std::vector<std::string>{"Looking at it", "Bash make", "Edit src/x.cpp",
                                                     std::string(71, 'z') + "…"}));
}

TEST(RunLog, StateRederivedOnlyForJsonLines) {
    Bee bee;
    bee.meta.finished_at = 5;  // written after the bee was listed
    // The finish time alone changes nothing yet: a line that does not parse leaves the state as it
    // was.
    for (const char* line : {"not json", "", "{\"type\":"}) {
        hive::read_run_log(bee, line);
        EXPECT_EQ(bee.state, BeeState::Flying) << line;
    }
    // Adds no activity, but since it parses the state is worked out again: a finish time without a
    // result line means lost.
    hive::read_run_log(bee, R"({"type":"system","subtype":"init"})");
    EXPECT_EQ(bee.state, BeeState::Lost);
    EXPECT_EQ(bee.last, "taking off");
    hive::read_run_log(bee, R"({"type":"assistant","message":{"content":"text"}})");
    EXPECT_TRUE(bee.recent.empty());
}

}  // namespace

// The last value also wins for name when another key stands between the two. The repeated y sits
// inside an unknown key and must not get the record refused.
TEST(ReadMeta, RepeatedKeyTakesTheLastValue) {
    auto m = meta_of(R"({"name":"a","pid":1,"x":{"y":1,"y":2},"name":"b"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->name, "b");
    EXPECT_EQ(m->pid, 1u);
}
