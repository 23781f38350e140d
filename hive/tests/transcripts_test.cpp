/*
 * Checks how CLI transcripts and hook traces become one list of tool calls, from reading bytes up
 * to the combined feed. The first tests drive tail_lines over a Session, whose offset says where
 * the next read starts, so calls on one session build on each other. The tracker tests add
 * subagent files to a main transcript and sum them. The ring tests pair a hook's trace with the
 * transcript's event for the same call, and the follower tests run all of this through repeated
 * passes. RecordingAdapter stands in for a real CLI where only line delivery or simple counts
 * matter; the others use Claude Code's adapter or traces built by hand.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/time.h>

#include "base/json.hpp"
#include "hive/cli/adapter.hpp"
#include "hive/cli/claude.hpp"
#include "base/fs.hpp"
#include "hive/transcripts.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;
using nbtest::write_text;

namespace {

// Records every line it is given; lines may carry "t" (a line time) and "resp" (a response).
class RecordingAdapter final : public CliAdapter {
public:
    // Mutable because ingest_line is const in the adapter interface, yet the tests need to see
    // what it was given.
    mutable std::vector<base::Json> lines;
    // Handed back by extra_transcripts, so a test can offer a tracker paths of its choice between
    // two scans.
    std::vector<fs::path> extra;

    std::string_view id() const override { return "rec"; }
    std::string_view name() const override { return "Recorder"; }
    bool detected() const override { return false; }
    bool hook_installed() const override { return false; }
    base::Result<HookInstall> install_hook(const fs::path&) const override { return base::fail("no"); }
    std::optional<Trace> parse_hook(const base::Json&) const override { return std::nullopt; }
    // The line is stored before its fields are read, so lines with none of the known keys are
    // counted too. Tokens are ten times the responses: 66 responses must give 660 tokens, which
    // shows that both sums are kept separately.
    void ingest_line(const base::Json& line, Session& s) const override {
        lines.push_back(line);
        if (auto t = base::get_i64(line, "t")) note_time(s, *t);
        if (auto r = base::get_u64(line, "resp")) {
            s.responses += static_cast<std::uint32_t>(*r);
            s.output_tokens += *r * 10;
        }
        if (auto m = base::get_string(line, "model")) s.model = *m;
    }
    std::vector<fs::path> extra_transcripts(const fs::path&) const override { return extra; }
};

// ASSERT_TRUE leaves only this helper when it fails; the calling test is marked as failed but runs
// on.
void append(const fs::path& p, std::string_view text) { ASSERT_TRUE(base::append_file(p, text)); }

// Leaves cli, id, agent and transcript unset, which is how a bare hook report looks; tests fill in
// what their case needs. The time is in milliseconds.
Trace trace(std::string tool, std::uint64_t at, std::optional<std::string> path = std::nullopt) {
    Trace t;
    t.tool = std::move(tool);
    t.at = at;
    if (path) t.path = fs::path(*path);
    return t;
}

// Builds one Claude Code transcript line with a single tool call. Each line carries 10 input and 5
// output tokens. The message id and the tool call id are separate, so a test can repeat a call
// under a new message and see that the response counts again while the call does not.
std::string assistant_tool_use(const std::string& ts, const std::string& id, const std::string& name,
                               const base::Json& input, const std::string& msg_id) {
    base::Json line{{"type", "assistant"},
              {"timestamp", ts},
              {"cwd", "/w"},
              {"message",
               {{"id", msg_id},
                {"model", "claude-haiku"},
                {"usage", {{"input_tokens", 10}, {"output_tokens", 5}}},
                {"content", base::Json::array({base::Json{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", input}}})}}}};
    return line.dump() + "\n";
}

}  // namespace

TEST(TailLines, HandsOverCompleteLinesOnce) {
    nbtest::TempDir dir;
    RecordingAdapter rec;
    const fs::path file = dir / "t.jsonl";
    // The session is opened before its file exists; reading must then report nothing and leave the
    // offset at 0, so that the file is read from its start once it appears.
    Session s = open_session(file);
    EXPECT_FALSE(tail_lines(s, rec));  // missing
    EXPECT_EQ(s.offset, 0u);

    // Only two of these lines may reach the adapter: the one ending in CR LF and the one with 2.
    // The empty line, the blanks and the text that is no JSON are passed over, and the last five
    // bytes have no line feed yet.
    write_text(file, "{\"n\":1}\r\n\n   \nnot json\n{\"n\":2}\n{\"n\":");
    EXPECT_TRUE(tail_lines(s, rec));
    ASSERT_EQ(rec.lines.size(), 2u);
    EXPECT_EQ(rec.lines[0]["n"], 1);
    EXPECT_EQ(rec.lines[1]["n"], 2);
    EXPECT_EQ(s.offset, fs::file_size(file) - 5);  // the unfinished line is read whole later
    EXPECT_FALSE(tail_lines(s, rec));  // nothing new

    append(file, "3");
    EXPECT_FALSE(tail_lines(s, rec));  // still no line feed
    // The first two bytes complete {"n":3} from three separate writes. In the second line the bad
    // byte stands outside a string, so even with a replacement character it is no JSON: the line
    // is dropped, but the offset still moves past it.
    append(file, "}\n{\"bad\":\xff}\n");
    EXPECT_TRUE(tail_lines(s, rec));
    ASSERT_EQ(rec.lines.size(), 3u);
    EXPECT_EQ(rec.lines[2]["n"], 3);
    EXPECT_EQ(s.offset, fs::file_size(file));
}

TEST(TailLines, InvalidUtf8IsReplacedAndAShrunkFileWaits) {
    nbtest::TempDir dir;
    RecordingAdapter rec;
    const fs::path file = dir / "t.jsonl";
    write_text(file, "{\"s\":\"a\xffz\"}\n{\"n\":1}\n");
    Session s = open_session(file);
    EXPECT_TRUE(tail_lines(s, rec));
    ASSERT_EQ(rec.lines.size(), 2u);
    // The three bytes are U+FFFD in UTF-8. Inside a string the bad byte is replaced and the line
    // is kept.
    EXPECT_EQ(rec.lines[0]["s"], "a\xEF\xBF\xBDz");
    const auto offset = s.offset;

    // The first text was 12 + 8 = 20 bytes and this one is 8. The offset must stay at 20 rather
    // than go back to 0, so the line with 9 is never delivered.
    write_text(file, "{\"n\":9}\n");  // shorter than what was read
    EXPECT_FALSE(tail_lines(s, rec));
    EXPECT_EQ(s.offset, offset);
    // Twelve spaces bring the file from 8 bytes back to 20, the old offset, so the line with 10
    // starts exactly where reading goes on.
    append(file, std::string(offset - 8, ' ') + "{\"n\":10}\n");
    EXPECT_TRUE(tail_lines(s, rec));
    ASSERT_EQ(rec.lines.size(), 3u);
    EXPECT_EQ(rec.lines[2]["n"], 10);
}

TEST(TailLines, LongFilesArriveWhole) {
    nbtest::TempDir dir;
    RecordingAdapter rec;
    const fs::path file = dir / "big.jsonl";
    // Lines that straddle the reader's internal pieces, and one line longer than a piece.
    std::string text;
    // Every line has its own number, so a line lost, doubled or joined at a piece boundary shows
    // up as a wrong index below. These lines come to more than 8 MB together.
    for (int i = 0; i < 60000; ++i) text += fmt::format("{{\"n\":{},\"pad\":\"{}\"}}\n", i, std::string(120, 'x'));
    text += "{\"long\":\"" + std::string(9u << 20, 'y') + "\"}\n";
    write_text(file, text);
    Session s = open_session(file);
    EXPECT_TRUE(tail_lines(s, rec));
    ASSERT_EQ(rec.lines.size(), 60001u);
    // ASSERT rather than EXPECT: one lost line would shift all later ones and print thousands of
    // failures.
    for (int i = 0; i < 60000; ++i) ASSERT_EQ(rec.lines[i]["n"], i);
    EXPECT_EQ(rec.lines.back()["long"].get<std::string>().size(), 9u << 20);
}

TEST(TailLines, ABudgetStopsAfterTheLineThatUsesItUp) {
    nbtest::TempDir dir;
    RecordingAdapter rec;
    const fs::path file = dir / "t.jsonl";
    std::string text;
    for (int i = 0; i < 100; ++i) text += fmt::format("{{\"n\":{}}}\n", i + 1000);  // 11 bytes each
    text += "{\"long\":\"" + std::string(5000, 'y') + "\"}\n";
    text += "{\"n\":7}\n";
    write_text(file, text);
    Session s = open_session(file);
    ReadBudget b{25};
    EXPECT_TRUE(tail_lines(s, rec, &b));
    EXPECT_EQ(rec.lines.size(), 3u);  // the third line passes 25 bytes
    EXPECT_EQ(b.left, 0u);
    EXPECT_TRUE(b.cut);
    // Nothing more with the budget spent; a longer line than any budget still goes through.
    EXPECT_FALSE(tail_lines(s, rec, &b));
    EXPECT_EQ(rec.lines.size(), 3u);
    // A new budget each round, as a budget is used up by the call it is given to. The limit of
    // 1000 rounds ends the test if the offset ever stops moving; about a dozen rounds are enough.
    for (int round = 0; round < 1000 && s.offset < text.size(); ++round) {
        ReadBudget next{100};
        tail_lines(s, rec, &next);
    }
    // 100 short lines, the long one and the last one: resuming after each cut neither loses nor
    // repeats a line.
    ASSERT_EQ(rec.lines.size(), 102u);
    EXPECT_EQ(rec.lines[100]["long"].get<std::string>().size(), 5000u);
    EXPECT_EQ(rec.lines[101]["n"], 7);
    // At the end of the file a call takes nothing from the budget and does not report a cut, so a
    // caller can tell "finished" from "stopped early".
    ReadBudget rest{100};
    EXPECT_FALSE(tail_lines(s, rec, &rest));
    EXPECT_FALSE(rest.cut);
    EXPECT_EQ(rest.left, 100u);
}

// Bytes this process has read so far, as the kernel counts them.
std::uint64_t bytes_read() {
    // rchar counts the bytes returned by read calls, also those from the page cache or from holes
    // in sparse files, so it shows work that disk counters would miss. It covers the whole
    // process, so only differences between two calls mean something. Without the file or the field
    // the result is 0.
    auto text = base::read_regular_file("/proc/self/io", 1u << 16);
    if (!text) return 0;
    auto at = text->find("rchar: ");
    // Skips the 7 characters of "rchar: "; stoull stops by itself at the line's end.
    return at == std::string::npos ? 0 : std::stoull(text->substr(at + 7));
}

TEST(TailLines, ALineWithoutALineFeedIsScannedOnceAndPassedOver) {
    nbtest::TempDir dir;
    RecordingAdapter rec;
    const fs::path file = dir / "t.jsonl";
    write_text(file, "{\"n\":1}\n");
    Session s = open_session(file);
    EXPECT_TRUE(tail_lines(s, rec));
    // Then 80 MiB with no line feed (sparse): past the line cap.
    const std::uint64_t long_end = fs::file_size(file) + (80u << 20);
    // Growing a file this way fills it with zero bytes, none of which is a line feed.
    fs::resize_file(file, long_end);
    const std::uint64_t before = bytes_read();
    int passes = 0;
    for (; passes < 100 && s.offset < long_end; ++passes) {
        // Three passes of 4 MiB would cover only 12 of the 80 MiB. The limit on passes below
        // therefore demands that a pass goes on through an unfinished line beyond its budget
        // instead of starting it over each time.
        ReadBudget b{4u << 20};
        EXPECT_FALSE(tail_lines(s, rec, &b));
        // A pass that stops short of the end must say so, or its caller would not know to come
        // back.
        EXPECT_TRUE(b.cut || s.offset == long_end);
    }
    EXPECT_LE(passes, 3);
    // The offset now lies inside a line that was given up. This flag is what makes the next read
    // drop the rest of that line instead of taking it for a line of its own.
    EXPECT_TRUE(s.skipping);
    // Nothing new: nothing scanned again.
    ReadBudget idle{4u << 20};
    EXPECT_FALSE(tail_lines(s, rec, &idle));
    EXPECT_EQ(idle.left, 4u << 20);
    // 80 MiB read once leaves 10 MiB to spare, too little for a second scan of the long line.
    EXPECT_LT(bytes_read() - before, 90u << 20);
    // "tail" still belongs to the dropped line, and its line feed ends the skipping; the record
    // after it must arrive normally.
    append(file, "tail\n{\"n\":2}\n");
    ReadBudget b{4u << 20};
    EXPECT_TRUE(tail_lines(s, rec, &b));
    ASSERT_EQ(rec.lines.size(), 2u);
    EXPECT_EQ(rec.lines[1]["n"], 2);
    EXPECT_FALSE(s.skipping);
}

TEST(TailLines, AHugeTranscriptIsFirstReadNearItsEnd) {
    nbtest::TempDir dir;
    RecordingAdapter rec;
    const fs::path file = dir / "huge.jsonl";
    // 100 GB without a line feed, sparse, so no disk is used.
    write_text(file, "{\"n\":0}\n");
    // The record at the start now lies far before the part that is first looked at, so it must
    // never be delivered.
    fs::resize_file(file, 100ull << 30);
    Session s = open_session(file);
    const std::uint64_t before = bytes_read();
    for (int pass = 0; pass < 100 && s.offset < fs::file_size(file); ++pass) {
        ReadBudget b{4u << 20};
        EXPECT_FALSE(tail_lines(s, rec, &b));
    }
    EXPECT_EQ(s.offset, fs::file_size(file));
    // The 8 MiB on top leave room for reads beyond the first look itself, while a scan from the
    // start would exceed the limit many times over.
    EXPECT_LT(bytes_read() - before, kFirstLookBytes + (8u << 20));
    EXPECT_TRUE(rec.lines.empty());
    // The first line feed ends the run of zeros that the session stopped in; only what follows is
    // a whole line.
    append(file, "\n{\"n\":1}\n");
    EXPECT_TRUE(tail_lines(s, rec));
    ASSERT_EQ(rec.lines.size(), 1u);
    EXPECT_EQ(rec.lines[0]["n"], 1);

    // A first look that starts at a line's first byte keeps that line.
    std::string text;
    for (int i = 0; i < 1000; ++i) text += fmt::format("{{\"n\":{}}}\n", 1000 + i);  // 11 bytes each
    const fs::path lines = dir / "lines.jsonl";
    write_text(lines, "");
    // Zeros, one line feed and three lines of 11 bytes add up to exactly kFirstLookBytes: (size -
    // 34) + 1 + 33. The three lines are 1997, 1998 and 1999, and the run of zeros is no JSON.
    fs::resize_file(lines, kFirstLookBytes - 11 * 3 - 1);
    append(lines, "\n" + text.substr(text.size() - 11 * 3));
    // The recorder is shared with the first half of the test, so its lines must go before the
    // counts below.
    rec.lines.clear();
    Session t = open_session(lines);
    EXPECT_TRUE(tail_lines(t, rec));
    ASSERT_EQ(rec.lines.size(), 3u);
    EXPECT_EQ(rec.lines[0]["n"], 1997);
}

TEST(SessionTracker, FindsSubagentsAndSumsThem) {
    nbtest::TempDir dir;
    const CliAdapter& claude = claude_adapter();
    const fs::path main = dir / "p/abc.jsonl";
    write_text(main,
               R"({"type":"ai-title","aiTitle":"Port it","timestamp":"2025-01-02T03:00:00Z"})" "\n"
               R"({"type":"user","message":{"content":"go"},"timestamp":"2025-01-02T03:00:01Z"})" "\n"
               R"({"type":"assistant","timestamp":"2025-01-02T03:00:02Z","message":{"id":"m1","model":"claude-opus","usage":{"input_tokens":100,"output_tokens":7},"content":[{"type":"tool_use","id":"tu-main","name":"Read","input":{"file_path":"/w/x"}}]}})" "\n");
    // Subagent transcripts lie in a folder named after the main file without its extension. The
    // same call id appears under two message ids, which makes two responses but one event.
    const fs::path sub = dir / "p/abc/subagents/agent-a1.jsonl";
    write_text(sub, assistant_tool_use("2025-01-02T03:01:00.250Z", "tu-1", "Read", base::Json{{"file_path", "/w/a.txt"}}, "s1") +
                        assistant_tool_use("2025-01-02T03:01:01Z", "tu-1", "Read", base::Json{{"file_path", "/w/a.txt"}}, "s2"));
    write_text(dir / "p/abc/subagents/agent-a1.meta.json", R"({"agentType":"Explore"})");
    // Has the right extension but not the agent- prefix, so it must not become a subagent.
    write_text(dir / "p/abc/subagents/notes.jsonl", "{}\n");

    SessionTracker t = scan_sessions(main, claude);
    EXPECT_EQ(t.title, "Port it");
    EXPECT_EQ(t.model, "claude-opus");
    EXPECT_EQ(t.prompts, 1u);
    // One response from the main transcript and two from the subagent; the input tokens are
    // likewise 100 + 10 + 10.
    EXPECT_EQ(t.responses, 3u);
    EXPECT_EQ(t.input_tokens, 120u);
    // Session times are in whole seconds, event times further down in milliseconds. The last time
    // is the subagent's, 61 seconds after the title line, so the range spans all the transcripts.
    EXPECT_EQ(t.first_at, 1735786800);
    EXPECT_EQ(t.last_at, 1735786861);
    ASSERT_EQ(t.subagents.size(), 1u);
    EXPECT_EQ(t.subagents[0].agent, "a1");
    EXPECT_EQ(t.subagents[0].agent_kind, "Explore");
    EXPECT_FALSE(scan_subagent_transcripts(t));  // nothing new

    auto events = drain_session_events(t);
    ASSERT_EQ(events.size(), 1u);  // the main agent's calls come from the hook; a repeated id once
    EXPECT_EQ(events[0].tool, "Read");
    EXPECT_EQ(events[0].path, fs::path("/w/a.txt"));
    EXPECT_EQ(events[0].id, "tu-1");
    EXPECT_EQ(events[0].at, 1735786860250u);
    EXPECT_EQ(events[0].cli, "claude");
    EXPECT_EQ(events[0].agent, "a1");
    EXPECT_EQ(events[0].agent_kind, "Explore");
    // Draining hands events over once; what remains afterwards is only what later scans add.
    EXPECT_TRUE(drain_session_events(t).empty());

    // A second subagent appears and the first one goes on.
    write_text(dir / "p/abc/subagents/x/agent-b2.jsonl",
               assistant_tool_use("2025-01-02T03:02:00Z", "tu-2", "Bash", base::Json{{"command", "ls"}}, "s3"));
    append(sub, assistant_tool_use("2025-01-02T03:03:00Z", "tu-3", "Grep", base::Json{{"pattern", "x"}}, "s4"));
    EXPECT_TRUE(scan_subagent_transcripts(t));
    ASSERT_EQ(t.subagents.size(), 2u);
    EXPECT_EQ(t.responses, 5u);
    events = drain_session_events(t);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, "tu-3");  // list order: a1 first, then b2
    EXPECT_EQ(events[1].id, "tu-2");
    EXPECT_EQ(events[1].command, "ls");
    EXPECT_EQ(events[1].agent, "b2");
    EXPECT_FALSE(events[1].agent_kind);
}

TEST(SessionTracker, ASubagentFolderThatDidNotChangeIsNotListedAgain) {
    nbtest::TempDir dir;
    const CliAdapter& claude = claude_adapter();
    const fs::path main = dir / "p/abc.jsonl";
    write_text(main, "{}\n");
    const fs::path folder = dir / "p/abc/subagents";
    for (int i = 0; i < 2000; ++i) write_text(folder / fmt::format("note-{}.txt", i), "");
    write_text(folder / "agent-a1.jsonl", "{}\n");
    // Made before the times are set, since creating an entry changes the time of the folder that
    // holds it.
    fs::create_directories(folder / "x");
    // Times well in the past: a folder changed within the last second is always listed again.
    auto set_time = [](const fs::path& p, long secs) {
        timeval times[2] = {{secs, 0}, {secs, 0}};
        ASSERT_EQ(::utimes(p.c_str(), times), 0);
    };
    set_time(folder, 1'000'000);
    set_time(folder / "x", 1'000'000);
    SessionTracker t = scan_sessions(main, claude);
    ASSERT_EQ(t.subagents.size(), 1u);

    // An entry whose folder time is put back is not seen: the folder was not listed.
    write_text(folder / "agent-b2.jsonl", "{}\n");
    // Writing the file moved the folder's time, and putting it back hides the change. If the
    // tracker listed the folder anyway, the new agent would show up, so the count below proves
    // that it did not.
    set_time(folder, 1'000'000);
    write_text(folder / "x/agent-c3.jsonl", "{}\n");
    set_time(folder / "x", 1'000'000);
    scan_subagent_transcripts(t);
    EXPECT_EQ(t.subagents.size(), 1u);
    // A change of the folder, or of a folder inside it, lists them again.
    set_time(folder / "x", 1'000'001);
    scan_subagent_transcripts(t);
    EXPECT_EQ(t.subagents.size(), 3u);
}

TEST(SessionTracker, TailTranscriptRules) {
    nbtest::TempDir dir;
    RecordingAdapter rec;
    write_text(dir / "main.jsonl", "{\"resp\":1}\n");
    write_text(dir / "s.jsonl", "{\"resp\":2,\"model\":\"sub-model\"}\n");
    SessionTracker t = scan_sessions(dir / "main.jsonl", rec);
    // The main transcript's own path must not be added as a subagent, or its counts would be
    // summed twice.
    tail_transcript(t, dir / "main.jsonl", "x", std::nullopt);
    EXPECT_TRUE(t.subagents.empty());
    tail_transcript(t, dir / "s.jsonl", "sub", std::nullopt);
    ASSERT_EQ(t.subagents.size(), 1u);
    EXPECT_EQ(t.subagents[0].responses, 2u);  // read once on the way in
    // The doubled slash must not make a second entry. The agent name already known stays, while
    // the kind, absent until now, is filled in; the next call shows that a kind once set is not
    // replaced.
    tail_transcript(t, fs::path(dir.path().string() + "//s.jsonl"), "other", "Plan");  // the same path
    ASSERT_EQ(t.subagents.size(), 1u);
    EXPECT_EQ(t.subagents[0].agent, "sub");
    EXPECT_EQ(t.subagents[0].agent_kind, "Plan");
    tail_transcript(t, dir / "s.jsonl", "sub", "Other");
    EXPECT_EQ(t.subagents[0].agent_kind, "Plan");
    scan_subagent_transcripts(t);
    EXPECT_EQ(t.model, "sub-model");  // the main session has none: the first subagent's
}

TEST(SessionTracker, RetiresTheLongestIdleBeyond64) {
    nbtest::TempDir dir;
    RecordingAdapter rec;
    write_text(dir / "main.jsonl", "");
    SessionTracker t = scan_sessions(dir / "main.jsonl", rec);
    for (int i = 0; i < 64; ++i) {
        const fs::path p = dir / fmt::format("s{}.jsonl", i);
        // s7 was active longest ago; s3 never shows a time and counts as lowest of all.
        std::int64_t when = i == 7 ? 100 : 1000 + i;
        // Without "t" no time is noted for s3, so it must be retired even before s7 with its time
        // of 100.
        write_text(p, i == 3 ? "{\"resp\":1}\n" : fmt::format("{{\"t\":{},\"resp\":1}}\n", when));
        tail_transcript(t, p, fmt::format("a{}", i), std::nullopt);
    }
    ASSERT_EQ(t.subagents.size(), 64u);
    write_text(dir / "s64.jsonl", "{\"t\":5000,\"resp\":1}\n");
    // The 65th transcript forces one out. The last entry moves into the free slot, so the order of
    // the list changes and an index into it is not stable across this call.
    tail_transcript(t, dir / "s64.jsonl", "a64", std::nullopt);
    ASSERT_EQ(t.subagents.size(), 64u);
    EXPECT_TRUE(t.retired.contains(dir / "s3.jsonl"));
    EXPECT_EQ(t.subagents[3].path, dir / "s63.jsonl");  // the last one took its place
    EXPECT_EQ(t.subagents.back().path, dir / "s64.jsonl");
    write_text(dir / "s65.jsonl", "{\"t\":6000,\"resp\":1}\n");
    tail_transcript(t, dir / "s65.jsonl", "a65", std::nullopt);
    EXPECT_TRUE(t.retired.contains(dir / "s7.jsonl"));

    // Retired paths never come back, and their counts stay in the summary.
    tail_transcript(t, dir / "s7.jsonl", "a7", std::nullopt);
    // Offers the retired paths by the second way in, through the adapter, after the direct call
    // above.
    rec.extra = {dir / "s3.jsonl", dir / "s7.jsonl"};
    scan_subagent_transcripts(t);
    EXPECT_EQ(t.subagents.size(), 64u);
    // s0 to s65 once each. Reading a retired file again would count it twice, and dropping its
    // totals would give 64; the earliest time, 100, also comes from a retired one.
    EXPECT_EQ(t.responses, 66u);
    EXPECT_EQ(t.output_tokens, 660u);
    EXPECT_EQ(t.first_at, 100);
    EXPECT_EQ(t.last_at, 6000);
}

TEST(EventRings, IdsRepeatAndTheCapForgets) {
    EventRings rings;
    Trace t = trace("Read", 1000, "/a");
    t.id = "tu-1";
    EXPECT_TRUE(push_trace_event(rings, t, 1));
    EXPECT_FALSE(push_trace_event(rings, t, 2));
    // With an id, the two sources share one memory: a call reported by the hook is a repeat when
    // the transcript brings it. The 0 means that no earlier event is completed.
    EXPECT_EQ(push_session_event(rings, t, 3), (PushResult{PushKind::Repeat, 0}));
    // A trace without a tool name is refused.
    EXPECT_FALSE(push_trace_event(rings, trace("", 1000), 4));
    EXPECT_TRUE(rings.trace_ring.empty());  // with an id it is never pending

    // With tu-1 already remembered, the last of these is the 8193rd id, one more than is kept, so
    // tu-1 as the oldest has to go.
    for (int i = 0; i < 8192; ++i) {
        Trace other = trace("Read", 1000);
        other.id = fmt::format("x{}", i);
        ASSERT_TRUE(remember_event_id(rings, other));
    }
    EXPECT_EQ(rings.recent_ids.size(), 8192u);
    EXPECT_TRUE(remember_event_id(rings, t));  // the oldest id was forgotten
}

TEST(EventRings, HookAndTranscriptReportOneCall) {
    // The hook's trace first (no id, no agent), then the transcript's event with the subagent.
    EventRings rings;
    Trace hooked = trace("Edit", 1'000'000, "/w/a.rs");
    EXPECT_TRUE(push_trace_event(rings, hooked, 7));
    // Five minutes later still counts as the same call. Without an id on the hook's side, the
    // match rests on CLI, tool, target and time.
    Trace seen = trace("Edit", 1'000'000 + 300000, "/w/a.rs");
    seen.cli = "claude";
    seen.agent = "a1";
    seen.agent_kind = "Explore";
    seen.id = "tu-9";
    // The result carries 7, the number given to the hook's trace, so that the caller can add agent
    // and id to the event it already shows. Both rings must be free of the pair, or it could match
    // a second call.
    EXPECT_EQ(push_session_event(rings, seen, 8), (PushResult{PushKind::Completes, 7}));
    EXPECT_TRUE(rings.trace_ring.empty());

    // The other order: the transcript's event first, then the hook's trace is a repeat.
    Trace first = trace("Bash", 5000);
    first.command = "ls";
    first.agent = "a1";
    EXPECT_EQ(push_session_event(rings, first, 9), (PushResult{PushKind::New, 0}));
    // Its time is one second before the event's although it arrives later: the distance in time
    // counts in both directions.
    Trace later = trace("Bash", 4000);
    later.command = "ls";
    EXPECT_FALSE(push_trace_event(rings, later, 10));
    EXPECT_TRUE(rings.session_ring.empty());

    // Six minutes apart, another CLI, another tool or another target: different calls.
    struct Case {
        const char* what;
        Trace hook;
        Trace event;
    };
    auto with_cli = [](Trace t, std::string cli) {
        t.cli = std::move(cli);
        return t;
    };
    const Case cases[] = {
        {"six minutes", trace("Read", 1'000'000, "/x"), trace("Read", 1'000'000 + 360000, "/x")},
        {"other cli", trace("Read", 1000, "/x"), with_cli(trace("Read", 1000, "/x"), "codex")},
        {"other tool", trace("Read", 1000, "/x"), trace("Write", 1000, "/x")},
        {"other target", trace("Read", 1000, "/x"), trace("Read", 1000, "/y")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New rings for each case, so that a trace left pending by one cannot match in the next.
        EventRings r;
        EXPECT_TRUE(push_trace_event(r, c.hook, 1));
        EXPECT_EQ(push_session_event(r, c.event, 2).kind, PushKind::New);
    }
    // An absent cli is Claude Code's.
    EventRings r;
    EXPECT_TRUE(push_trace_event(r, trace("Read", 1000, "/x"), 1));
    EXPECT_EQ(push_session_event(r, with_cli(trace("Read", 1000, "/x"), "claude"), 2).kind, PushKind::Completes);
}

TEST(EventRings, PendingRingsKeepTheNewest512) {
    EventRings rings;
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(push_trace_event(rings, trace("Read", 1000, fmt::format("/f{}", i)), i + 1));
    EXPECT_EQ(rings.trace_ring.size(), 512u);
    // 600 traces numbered from 1, of which the newest 512 stay: 600 - 512 + 1 = 89.
    EXPECT_EQ(rings.trace_ring.front().seq, 89u);
    // The trace for /f0 had number 1 and is gone, so its event counts as new; /f599 has number 600
    // and is still there to be completed.
    EXPECT_EQ(push_session_event(rings, trace("Read", 1000, "/f0"), 700).kind, PushKind::New);
    EXPECT_EQ(push_session_event(rings, trace("Read", 1000, "/f599"), 701), (PushResult{PushKind::Completes, 600}));
    // The target is empty when a trace has neither path nor command.
    EXPECT_EQ(event_target(trace("Read", 0)), "");
    Trace cmd = trace("Bash", 0);
    cmd.command = "make";
    EXPECT_EQ(event_target(cmd), "make");
}

TEST(TranscriptFollower, FollowsTheMainTranscriptAndNamesSubagentCalls) {
    nbtest::TempEnv env;
    const fs::path main = env.root() / "p/abc.jsonl";
    write_text(main, R"({"type":"ai-title","aiTitle":"Follow"})" "\n");
    const fs::path sub = env.root() / "p/abc/subagents/agent-a1.jsonl";
    write_text(env.root() / "p/abc/subagents/agent-a1.meta.json", R"({"agentType":"Explore"})");
    const std::uint64_t t0 = 1735786800000;  // 2025-01-02T03:00:00Z
    // These three lie 10.001 and 10 seconds before t0 and 1 second after it, one on each side of
    // the limit and one that matches a hook trace.
    write_text(sub, assistant_tool_use("2025-01-02T02:59:49.999Z", "tu-old", "Read", base::Json{{"file_path", "/w/old"}}, "m0") +
                        assistant_tool_use("2025-01-02T02:59:50Z", "tu-edge", "Read", base::Json{{"file_path", "/w/edge"}}, "m1") +
                        assistant_tool_use("2025-01-02T03:00:01Z", "tu-1", "Edit", base::Json{{"file_path", "/w/a.rs"}}, "m2"));

    TranscriptFollower feed;
    // The main agent's hook trace names the transcript; the subagent's call arrives from the
    // hook without id or agent.
    Trace first = trace("Read", t0, "/w/main.txt");
    first.cli = "claude";
    first.transcript = main;
    // Half a second before the transcript's tu-1, with the same tool and path, so the two must be
    // paired.
    Trace sub_call = trace("Edit", t0 + 500, "/w/a.rs");
    sub_call.cli = "claude";
    // The given traces come back first and in their order, as events 1 and 2; what the transcripts
    // add follows.
    auto updates = feed.pass({first, sub_call});
    ASSERT_TRUE(feed.tracker());
    EXPECT_EQ(feed.tracker()->title, "Follow");
    ASSERT_EQ(updates.size(), 4u);
    EXPECT_EQ(updates[0].trace.path, fs::path("/w/main.txt"));
    EXPECT_EQ(updates[1].trace.path, fs::path("/w/a.rs"));
    // The event ten seconds before the earliest trace is shown, the one before that is not.
    EXPECT_FALSE(updates[2].completes);
    EXPECT_EQ(updates[2].trace.path, fs::path("/w/edge"));
    EXPECT_EQ(updates[2].trace.agent, "a1");
    // The transcript's copy of the hook's call names the subagent of event 2.
    EXPECT_EQ(updates[3].completes, 2u);
    EXPECT_EQ(updates[3].trace.agent, "a1");
    EXPECT_EQ(updates[3].trace.agent_kind, "Explore");
    // Events 1 and 2 from the hook and 3 for the edge call. An update that completes an earlier
    // event takes no number of its own.
    EXPECT_EQ(feed.logged(), 3u);

    // Later lines arrive on the next pass, with or without new traces.
    append(sub, assistant_tool_use("2025-01-02T03:00:05Z", "tu-2", "Bash", base::Json{{"command", "ls"}}, "m3"));
    updates = feed.pass({});
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].trace.command, "ls");
    EXPECT_EQ(feed.logged(), 4u);
    // The hook's own report of that call comes later and is not shown twice.
    Trace late = trace("Bash", t0 + 5000);
    late.command = "ls";
    // This trace has no cli, which counts as Claude Code, and so it matches tu-2 from the pass
    // before.
    EXPECT_TRUE(feed.pass({late}).empty());
}

TEST(TranscriptFollower, SubagentRequestsWaitForTheMainTranscript) {
    nbtest::TempEnv env;
    const fs::path main = env.root() / "q/main.jsonl";
    write_text(main, "");
    // A scan of the main transcript's folder would not find this file; the path in the hook's
    // trace is the only way to it.
    const fs::path other = env.root() / "elsewhere/agent-z.jsonl";  // outside the subagents folder
    write_text(other, assistant_tool_use("2025-01-02T03:00:01Z", "tu-z", "Grep", base::Json{{"pattern", "x"}}, "m1"));
    const std::uint64_t t0 = 1735786800000;

    TranscriptFollower feed;
    Trace from_sub = trace("Glob", t0, "/w");
    from_sub.cli = "claude";
    from_sub.id = "tu-g";
    from_sub.agent = "z";
    from_sub.agent_kind = "Plan";
    from_sub.transcript = other;
    // A transcript named by a subagent's trace must not be taken for the main one. The call itself
    // is shown at once, while its path waits for a tracker.
    auto updates = feed.pass({from_sub});
    EXPECT_FALSE(feed.tracker());
    ASSERT_EQ(updates.size(), 1u);

    Trace from_main = trace("Read", t0 + 10, "/w/x");
    from_main.cli = "nonesuch";  // unknown ids fall back to Claude Code
    from_main.transcript = main;
    updates = feed.pass({from_main});
    ASSERT_TRUE(feed.tracker());
    ASSERT_EQ(feed.tracker()->subagents.size(), 1u);
    // Agent and kind come from the trace of the first pass, so they were held together with the
    // path.
    EXPECT_EQ(feed.tracker()->subagents[0].agent, "z");
    EXPECT_EQ(feed.tracker()->subagents[0].agent_kind, "Plan");
    ASSERT_EQ(updates.size(), 2u);
    // The waiting file is read in the same pass that creates the tracker, and its call follows the
    // main agent's.
    EXPECT_EQ(updates[1].trace.id, "tu-z");
    EXPECT_EQ(updates[1].trace.agent, "z");
}
