// The transcript scan on real transcript files in a temp HOME: what is counted once, on which UTC
// day, the activity timing, files that grow, are cut, replaced or vanish, the roots and the walk.
#include "account/transcript_scan.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace account {
namespace {

namespace fs = std::filesystem;
using nbtest::read_text;
using nbtest::write_text;

// One assistant line as Claude Code writes it (compact JSON, a line feed at the end).
std::string reply(const std::string& ts, std::optional<std::string> msg, std::optional<std::string> req,
                  std::uint64_t input = 1, const std::string& type = "assistant") {
    // The line is built from left to right, and each optional part brings its own comma, so
    // leaving out msg or req still gives valid JSON. Doubled braces are fmt's escape for one
    // brace.
    std::string line = fmt::format(R"({{"parentUuid":"p","type":"{}","message":{{)", type);
    if (msg) line += fmt::format(R"("id":"{}",)", *msg);
    // The closing braces end usage and message, so requestId and timestamp land on the outer
    // object. The fixed counters 2, 3 and 4 differ from each other, and only the input count can
    // be chosen.
    line += fmt::format(R"("role":"assistant","content":[{{"type":"text","text":"hi"}}],"usage":{{"input_tokens":{},"output_tokens":2,"cache_creation_input_tokens":3,"cache_read_input_tokens":4,"service_tier":"standard"}}}})",
                        input);
    if (req) line += fmt::format(R"(,"requestId":"{}")", *req);
    line += fmt::format(R"(,"timestamp":"{}","uuid":"x"}})", ts);
    return line + "\n";
}

// The text goes into a JSON string as it is, so a caller that wants quotes in it must pass them
// already escaped.
std::string user_line(const std::string& text) {
    return fmt::format(R"({{"type":"user","message":{{"role":"user","content":[{{"type":"tool_result","content":"{}"}}]}},"timestamp":"2026-12-01T10:00:00Z"}})",
                       text) +
           "\n";
}

// The members are initialised in the order they are declared: the temp environment gives the
// paths, and the store is loaded from the account folder with the clock. The store goes on reading
// that clock, so the clock stands before it and outlives it.
struct Env {
    nbtest::TempEnv env;
    fs::path projects = env.home() / ".claude" / "projects";
    fs::path account = env.bees_home() / "account";
    base::FakeClock clock{1'800'000'000'000};
    UsageStore store = load_ledger(account, clock);

    fs::path file(const std::string& name) const { return projects / "-w-proj" / name; }
    // Reduces the ledger to day and message count, so that one comparison checks the counts and
    // also that no other day has appeared.
    std::map<std::string, std::uint64_t> messages() const {
        std::map<std::string, std::uint64_t> out;
        for (const auto& [k, d] : store.ledger.days) out[k] = d.messages;
        return out;
    }
};

// ASSERT_TRUE needs a function that returns void. A failed append is reported and ends this
// helper, not the test that called it.
void append(const fs::path& p, const std::string& text) { ASSERT_TRUE(base::append_file(p, text)); }

TEST(DayAndMillis, Table) {
    using R = std::optional<std::pair<std::string, std::int64_t>>;
    const std::int64_t base_ms = 1'740'830'400'000;  // 2025-03-01T12:00:00Z
    struct Case {
        const char* text;
        R want;
    } cases[] = {
        {"2025-03-01T12:00:00Z", R{{"2025-03-01", base_ms}}},
        {"2025-03-01t12:00:00z", R{{"2025-03-01", base_ms}}},
        {"2025-03-01 12:00:00Z", R{{"2025-03-01", base_ms}}},
        {"2025-03-01T12:00:00.5Z", R{{"2025-03-01", base_ms + 500}}},
        {"2025-03-01T12:00:00.123999Z", R{{"2025-03-01", base_ms + 123}}},
        {"2025-03-01T12:00:00+02:30", R{{"2025-03-01", base_ms - 9'000'000}}},
        {"2025-03-01T23:30:00-05:00", R{{"2025-03-02", base_ms + 59'400'000}}},
        {"2025-03-01T00:30:00+01:00", R{{"2025-02-28", base_ms - 41'400'000 - 3'600'000}}},
        {"1969-12-31T23:59:59.999Z", R{{"1969-12-31", -1}}},
        {"2025-03-01T12:00:00", std::nullopt},    // no offset
        {"2025-03-01T12:00:00Zx", std::nullopt},  // trailing text
        {"2025-03-01T12:00:00+0200", std::nullopt},
        {"2025-03-01T12:00:00.Z", std::nullopt},
        {"2025-03-01X12:00:00Z", std::nullopt},
        {"2025-02-29T12:00:00Z", std::nullopt},
        {"2025-13-01T12:00:00Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"25-03-01T12:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(day_and_millis(c.text), c.want) << c.text;
}

// A null requestId reads as absent, and counters that are not in the usage record are 0.
TEST(ReadLine, RecordRules) {
    auto l = read_line(R"({"type":"assistant","message":{"id":"m","usage":{"input_tokens":5}},"requestId":null})");
    ASSERT_TRUE(l);
    EXPECT_EQ(l->type, "assistant");
    EXPECT_FALSE(l->request_id);
    EXPECT_EQ(l->message->id, "m");
    EXPECT_EQ(l->message->usage, (Tokens{5, 0, 0, 0}));
    // The type is compared after JSON escapes are decoded, so a reply with an escaped letter in
    // its type is still an assistant line.
    EXPECT_EQ(read_line(R"({"type":"a\u0073sistant"})")->type, "assistant");
    // The known names are strict: a repeat, a wrong type, or a negative, fractional or null
    // counter refuses the whole line. So do a second value after the first, a trailing comma and a
    // byte that is not UTF-8.
    for (const char* bad : {R"({"type":1})", R"({"type":"a","type":"a"})", R"({"message":{"id":"a","id":"b"}})",
                            R"({"message":{"usage":{"input_tokens":-1}}})", R"({"message":{"usage":{"input_tokens":1.5}}})",
                            R"({"message":{"usage":{"input_tokens":null}}})", R"({"message":{"usage":{"output_tokens":1,"output_tokens":1}}})",
                            R"({"message":[]})", R"({} {})", R"({"a":[1,}])", "{\"a\":\"\xff\"}"})
        EXPECT_FALSE(read_line(bad)) << bad;
    // Names the reader does not know may repeat at any depth, and a null usage is accepted here;
    // the scan is what leaves such a line uncounted.
    EXPECT_TRUE(read_line(R"({"x":1,"x":2,"message":{"usage":null,"z":{"z":1,"z":2}}})"));
}

// Each case runs actions on the files and passes; then the counted messages per day.
TEST(ScanTranscripts, EdgeCases) {
    // One step of a case. The file name is given without its extension, and file and text default
    // to empty so that a pass can be written as its kind alone.
    struct Act {
        enum Kind { Write, Append, Remove, Pass } kind;
        std::string file = {};
        std::string text = {};
    };
    // The reply that most cases share. Its two ids together are what the scan recognises it by
    // when it meets it again.
    const std::string r1 = reply("2026-12-01T10:00:00Z", "m1", "q1");
    struct Case {
        const char* name;
        std::vector<Act> acts;
        std::map<std::string, std::uint64_t> messages;
    };
    // The half-written case stops after 40 bytes, then just before the line feed, then after it,
    // and the result must be one message. In the truncated case the file is read again from its
    // start: the reply without ids counts a second time, m1 is recognised, and the day of the lost
    // m3 keeps its count. In the replaced case the larger input count makes the new first line
    // four bytes longer than the old one, so the byte before the old mark is no line feed.
    const std::vector<Case> cases = {
        {"half-written last line",
         {{Act::Write, "a", r1.substr(0, 40)}, {Act::Pass}, {Act::Append, "a", r1.substr(40, r1.size() - 41)}, {Act::Pass},
          {Act::Append, "a", "\n"}, {Act::Pass}, {Act::Pass}},
         {{"2026-12-01", 1}}},
        {"a reply written three times", {{Act::Write, "a", r1 + r1 + r1}}, {{"2026-12-01", 1}}},
        {"one message id, two request ids",
         {{Act::Write, "a", r1 + reply("2026-12-01T10:00:01Z", "m1", "q2")}},
         {{"2026-12-01", 2}}},
        {"no requestId: each time it is met",
         {{Act::Write, "a", reply("2026-12-01T10:00:00Z", "m1", {}) + reply("2026-12-01T10:00:00Z", "m1", {})},
          {Act::Pass}, {Act::Append, "a", reply("2026-12-01T10:00:00Z", {}, "q9")}},
         {{"2026-12-01", 3}}},
        {"Assistant, a user line, usage null, no usage",
         {{Act::Write, "a",
           reply("2026-12-01T10:00:00Z", "m1", "q1", 1, "Assistant") +
               user_line(R"(assistant said \"usage\": 5)") +
               R"({"type":"assistant","message":{"id":"m2","usage":null},"requestId":"q2","timestamp":"2026-12-01T10:00:00Z"})" "\n"
               R"({"type":"assistant","message":{"id":"m3"},"requestId":"q3","timestamp":"2026-12-01T10:00:00Z","usage":{}})" "\n"}},
         {}},
        {"the UTC day of an offset",
         {{Act::Write, "a", reply("2026-11-01T23:30:00-05:00", "m1", "q1") + reply("2026-11-01T23:30:00", "m2", "q2")}},
         {{"2026-11-02", 1}}},
        {"one reply in two files", {{Act::Write, "a", r1}, {Act::Write, "b", r1}}, {{"2026-12-01", 1}}},
        {"truncated below the offset",
         {{Act::Write, "a", r1 + reply("2026-12-02T10:00:00Z", {}, {}) + reply("2026-12-03T10:00:00Z", "m3", "q3")},
          {Act::Pass},
          {Act::Write, "a", r1 + reply("2026-12-02T10:00:00Z", {}, {})}},
         {{"2026-12-01", 1}, {"2026-12-02", 2}, {"2026-12-03", 1}}},
        {"replaced by a longer file",
         {{Act::Write, "a", r1},
          {Act::Pass},
          {Act::Write, "a", reply("2026-11-30T10:00:00Z", "m0", "q0", 12345) + r1}},
         {{"2026-11-30", 1}, {"2026-12-01", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home and store for each case, so no ids or marks carry over from the case
        // before.
        Env e;
        for (const Act& a : c.acts) {
            switch (a.kind) {
                case Act::Write: write_text(e.file(a.file + ".jsonl"), a.text); break;
                case Act::Append: append(e.file(a.file + ".jsonl"), a.text); break;
                case Act::Remove: fs::remove(e.file(a.file + ".jsonl")); break;
                case Act::Pass: scan_transcripts(e.store); break;
            }
        }
        // A last pass after the steps lets a case end with a write. Where a case ends with its own
        // pass, this one must change nothing.
        scan_transcripts(e.store);
        EXPECT_EQ(e.messages(), c.messages);
        // What is on disk is what is in memory.
        UsageStore back = load_ledger(e.account, e.clock);
        // Loading drops the day counts when no ids were saved with them. The cases whose replies
        // lack an id, or are not counted at all, leave the set empty and cannot be compared this
        // way.
        if (!e.store.seen.empty()) {
            EXPECT_EQ(back.ledger, e.store.ledger);
        }
    }
}

TEST(ScanTranscripts, ActiveTimeFromGaps) {
    Env e;
    const std::int64_t t0 = 1'764'583'200'000;  // 2025-12-01T10:00:00Z
    // Builds reply n at a given millisecond since 1970. The divisions split the time into day,
    // hour, minute and second, and the remainder of 1000 becomes the fraction.
    auto at = [&](std::int64_t ms, int n) {
        const std::int64_t secs = ms / 1000;
        const std::int64_t day = secs / 86400, rest = secs % 86400;
        return reply(fmt::format("{}T{:02}:{:02}:{:02}.{:03}Z", day_text(day), rest / 3600, rest / 60 % 60, rest % 60, ms % 1000),
                     fmt::format("m{}", n), fmt::format("q{}", n));
    };
    // 900000 counts, 900001 does not, 0 and a step back do not; the first line adds nothing.
    write_text(e.file("a.jsonl"), at(t0, 1) + at(t0 + 900'000, 2) + at(t0 + 1'800'001, 3) + at(t0 + 1'800'001, 4) +
                                      at(t0 + 1'000'000, 5) + at(t0 + 1'800'101, 6));
    // File b repeats m1 and adds m7. The repeat is not counted as a message again, but it still
    // starts the timing of b, so the 5,000 ms gap to m7 is measured.
    write_text(e.file("b.jsonl"), at(t0, 1) + at(t0 + 5'000, 7));  // a reply of a, timed here too
    EXPECT_TRUE(scan_transcripts(e.store));
    const std::string a = e.file("a.jsonl").string(), b = e.file("b.jsonl").string();
    // The sum is 900,000 + 100. The last line is measured from the latest time seen, 1,800,001,
    // and not from the step back to 1,000,000, which would have added 800,101 instead.
    EXPECT_EQ(e.store.ledger.files.at(a).active, 900'100u);
    EXPECT_EQ(e.store.ledger.files.at(a).last, t0 + 1'800'101);
    EXPECT_EQ(e.store.ledger.files.at(b).active, 5'000u);
    // The longest is the largest active time of a single file, not the sum over the files.
    EXPECT_EQ(e.store.ledger.longest, 900'100u);
    // Six replies from a and one new one from b; m1 is in both files.
    EXPECT_EQ(e.messages(), (std::map<std::string, std::uint64_t>{{"2025-12-01", 7}}));

    // Cut short: timing starts again, the longest stays.
    write_text(e.file("a.jsonl"), at(t0, 1));
    // The pass finds no reply it has not counted, so it returns false although the mark of the
    // file changes.
    EXPECT_FALSE(scan_transcripts(e.store));
    // One line has no gap before it, so the new timing stands at 0.
    EXPECT_EQ(e.store.ledger.files.at(a).active, 0u);
    EXPECT_EQ(e.store.ledger.longest, 900'100u);
}

TEST(ScanTranscripts, AnUnchangedPassWritesNothing) {
    Env e;
    write_text(e.file("a.jsonl"), reply("2026-12-01T10:00:00Z", "m1", "q1") + user_line("x"));
    // Two folders deep, so the pass must descend below the project folders to find it.
    write_text(e.projects / "other" / "sub" / "b.jsonl", reply("2026-12-02T10:00:00Z", "m2", "q2"));
    EXPECT_TRUE(scan_transcripts(e.store));
    ASSERT_TRUE(fs::exists(e.account / "ledger.json"));
    // Two ids of 8 bytes each.
    EXPECT_EQ(read_text(e.account / "seen.bin").size(), 16u);
    struct stat before_l {}, before_s {}, after_l {}, after_s {};
    ::stat((e.account / "ledger.json").c_str(), &before_l);
    ::stat((e.account / "seen.bin").c_str(), &before_s);
    ::usleep(20'000);
    // The short sleep before this pass makes sure that a rewrite would get a later modification
    // time than the one noted above.
    EXPECT_FALSE(scan_transcripts(e.store));
    ::stat((e.account / "ledger.json").c_str(), &after_l);
    ::stat((e.account / "seen.bin").c_str(), &after_s);
    // A new inode would show that the file was replaced by a rename, a new time that it was
    // written in place. Both are compared, for both files.
    EXPECT_EQ(before_l.st_ino, after_l.st_ino);
    EXPECT_EQ(before_l.st_mtim.tv_nsec, after_l.st_mtim.tv_nsec);
    EXPECT_EQ(before_s.st_ino, after_s.st_ino);
    EXPECT_EQ(before_s.st_mtim.tv_nsec, after_s.st_mtim.tv_nsec);

    // A vanished file loses its mark, and the ledger is saved.
    fs::remove(e.projects / "other" / "sub" / "b.jsonl");
    // The result tells whether new replies were counted, not whether anything was saved: here it
    // is false, and the ledger on disk has still changed.
    EXPECT_FALSE(scan_transcripts(e.store));
    EXPECT_EQ(e.store.ledger.files.size(), 1u);
    EXPECT_EQ(load_ledger(e.account, e.clock).ledger, e.store.ledger);
    // Only the mark goes. The messages read from the vanished file stay in the totals.
    EXPECT_EQ(e.messages(), (std::map<std::string, std::uint64_t>{{"2026-12-01", 1}, {"2026-12-02", 1}}));
}

TEST(ScanTranscripts, RootsAndLinks) {
    Env e;
    // One folder has a space in its name, to show that blanks are trimmed at the ends of an entry
    // and not used to split it.
    const fs::path c1 = e.env.root() / "c one", c2 = e.env.root() / "c2";
    write_text(e.file("a.jsonl"), reply("2026-12-01T10:00:00Z", "m1", "q1"));
    write_text(c1 / "projects" / "p" / "s.jsonl", reply("2026-12-02T10:00:00Z", "m2", "q2"));
    write_text(c2 / "projects" / "p" / "s.jsonl", reply("2026-12-03T10:00:00Z", "m3", "q3"));
    // Not taken: the link's targets, other extensions, a name that is only the extension.
    const fs::path outside = e.env.root() / "outside";
    // This file lies outside every root and can be reached only through the two links below.
    write_text(outside / "o.jsonl", reply("2026-12-04T10:00:00Z", "m4", "q4"));
    fs::create_directory_symlink(outside, e.projects / "linked");
    fs::create_symlink(outside / "o.jsonl", e.projects / "-w-proj" / "l.jsonl");
    // The extension is matched by letter case, so this one is passed over.
    write_text(e.projects / "-w-proj" / "x.JSONL", reply("2026-12-05T10:00:00Z", "m5", "q5"));
    // For std::filesystem a name that starts with its only dot has no extension, while
    // two.dots.jsonl has the extension .jsonl and is taken.
    write_text(e.projects / "-w-proj" / ".jsonl", reply("2026-12-05T10:00:00Z", "m6", "q6"));
    write_text(e.projects / "-w-proj" / "two.dots.jsonl", reply("2026-12-06T10:00:00Z", "m7", "q7"));
    // A folder bound in twice would be walked once; a link into the tree itself is skipped.
    fs::create_directory_symlink(e.projects, e.projects / "-w-proj" / "loop");

    // The value holds blanks around an entry, an empty entry, trailing slashes, the default folder
    // again and c1 a second time. The five pieces must come down to two new roots.
    nbtest::ScopedEnv var("CLAUDE_CONFIG_DIR", fmt::format("  {} ,, {}/,{}/.claude/,{}", c1.string(), c2.string(),
                                                           e.env.home().string(), c1.string()));
    const std::vector<fs::path> roots = transcript_roots();
    ASSERT_EQ(roots.size(), 3u);
    // The folder in the home directory comes first even though the variable names it late; the
    // others follow in the order of the variable.
    EXPECT_EQ(roots[0], e.projects);
    EXPECT_EQ(roots[1], c1 / "projects");
    EXPECT_EQ(roots[2], fs::path(c2.string() + "/") / "projects");

    EXPECT_TRUE(scan_transcripts(e.store));
    // The missing days tell what was skipped: 12-04 would come from a link, 12-05 from one of the
    // two names that do not match.
    EXPECT_EQ(e.messages(), (std::map<std::string, std::uint64_t>{
                                {"2026-12-01", 1}, {"2026-12-02", 1}, {"2026-12-03", 1}, {"2026-12-06", 1}}));
    // One mark for each file that was read; the skipped ones leave none.
    EXPECT_EQ(e.store.ledger.files.size(), 4u);
    EXPECT_TRUE(e.store.ledger.files.contains((c1 / "projects" / "p" / "s.jsonl").string()));

    // Another letter case is another folder on Linux.
    nbtest::ScopedEnv other_case("CLAUDE_CONFIG_DIR", (e.env.home() / ".CLAUDE").string());
    // The default root and the one with the other letter case, which need not exist to be listed.
    EXPECT_EQ(transcript_roots().size(), 2u);
}

// Enough new bytes for the pass to read files on several threads: the outcome is that of one
// sequential pass (shared replies counted once, every file read to its end).
TEST(ScanTranscripts, ALargeFirstPassReadInParallel) {
    Env e;
    // Filler of more than 4,000 bytes before each reply brings the 24 files above 20 MiB with only
    // 6,000 replies.
    const std::string pad = user_line(std::string(4000, 'x'));
    std::uint64_t total = 0;
    for (int f = 0; f < 24; ++f) {
        std::string text;
        for (int k = 0; k < 250; ++k) {
            // Files 0, 4, 8, 12, 16 and 20 all use the ids 0 to 249. The others start at 1000
            // times their number, so file 1 has 1000 to 1249, and no ranges meet.
            text += pad;
            // Reply k of every fourth file is the same reply.
            const int id = f % 4 == 0 ? k : f * 1000 + k;
            // The day depends on k alone, so a shared reply has the same day in each of its six
            // files and it does not matter which thread gets to it first.
            text += reply(fmt::format("2026-12-{:02}T10:00:00Z", 1 + k % 28), fmt::format("m{}", id), fmt::format("q{}", id), 1);
        }
        total += text.size();
        write_text(e.file(fmt::format("f{:02}.jsonl", f)), text);
    }
    // Guards the point of the test: with too few bytes, the pass might not use its threads.
    ASSERT_GT(total, 20u << 20);
    EXPECT_TRUE(scan_transcripts(e.store));
    std::uint64_t messages = 0;
    for (const auto& [day, d] : e.store.ledger.days) messages += d.messages;
    EXPECT_EQ(messages, 250u + 18u * 250u);  // six files share one set of replies
    // Each reply here has both ids, so there is one entry in the set for each message counted.
    EXPECT_EQ(e.store.seen.size(), messages);
    // The files end with a line feed, so no unfinished line holds the mark back from the end.
    for (const auto& [key, m] : e.store.ledger.files) EXPECT_EQ(m.offset, fs::file_size(key)) << key;
}

TEST(WalkJsonlFiles, DeepTreesAndListingOrder) {
    nbtest::TempDir dir;
    fs::path p = dir.path();
    // Three hundred levels, so the walk must cope with depth. The file at the bottom is empty,
    // since the walk lists by name and does not need content.
    for (int i = 0; i < 300; ++i) p /= "d";
    write_text(p / "deep.jsonl", "");
    std::vector<fs::path> found;
    walk_jsonl_files(dir.path(), found);
    EXPECT_EQ(found, std::vector<fs::path>{p / "deep.jsonl"});
    found.clear();
    // A root that does not exist gives an empty list, not an error.
    walk_jsonl_files(dir / "missing", found);
    EXPECT_TRUE(found.empty());
}

// Transcripts grown in random pieces (cut inside lines and inside UTF-8 sequences), cut short or
// replaced between passes: every reply with both ids is counted exactly once, on its day.
TEST(ScanTranscripts, RandomGrowthCountsEveryReplyOnce) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // The seed is the only source of chance, and the trace above prints it, so a failing run
        // can be repeated with the same build.
        std::mt19937 rng(seed);
        Env e;
        // Between steps, the file on disk holds exactly the first written bytes of full.
        struct File {
            std::string full;     // all the lines it will hold
            std::size_t written = 0;
        };
        std::vector<File> files(3);
        // Joining an empty name leaves a trailing slash, so the parent path is the project folder
        // itself, which the first append needs.
        fs::create_directories(e.file("").parent_path());
        std::map<std::string, std::string> reply_day;  // "m:q" -> day
        int n = 0;
        for (File& f : files) {
            for (int k = 0; k < 25; ++k) {
                const int day = 1 + static_cast<int>(rng() % 5);
                const std::string id = fmt::format("m{}", n), req = fmt::format("q{}", n);
                ++n;
                // The fraction is not padded, so 7 is written as .7 and means 700 ms. That moves
                // the time within its second and never the day.
                std::string ts = fmt::format("2026-12-0{}T{:02}:00:00.{}Z", day, rng() % 24, rng() % 1000);
                // Lines that mention the word assistant without being replies, with two- and
                // three-byte characters for a cut to fall into.
                if (rng() % 4 == 0) f.full += user_line("caf\xc3\xa9 \xe2\x9c\x93 assistant");
                std::string line = reply(ts, id, req, rng() % 100);
                if (rng() % 5 == 0) line += line;  // written twice
                f.full += line;
                reply_day[id + ":" + req] = ts.substr(0, 10);
            }
        }
        // Every reply that is ever complete in a file is counted once, by the end.
        for (int pass = 0; pass < 30; ++pass) {
            for (std::size_t i = 0; i < files.size(); ++i) {
                File& f = files[i];
                const fs::path path = e.file(fmt::format("f{}.jsonl", i));
                // One step in ten cuts the file, one in ten replaces it and the rest let it grow.
                // A file with nothing written yet can only grow.
                const unsigned what = rng() % 10;
                if (what == 0 && f.written > 0) {
                    f.written = rng() % f.written;  // cut short at any byte
                    write_text(path, f.full.substr(0, f.written));
                } else if (what == 1 && f.written > 0) {
                    // A new first line pushes everything along; padded until the byte before the
                    // old mark is no line feed, which is what tells the scan that it was replaced.
                    const auto it = e.store.ledger.files.find(path.string());
                    // Where the last pass stopped in this file, or 0 if it has no mark.
                    const std::uint64_t mark = it == e.store.ledger.files.end() ? 0 : it->second.offset;
                    std::string extra;
                    // Each turn makes the request id one byte longer, which shifts the old text by
                    // one and puts another byte before the mark. The loop also ends when there is
                    // no mark or it lies past the end of the new text.
                    for (std::string pad;; pad += 'p') {
                        extra = reply("2026-12-09T00:00:00Z", fmt::format("x{}", n), fmt::format("y{}{}", n, pad));
                        const std::string next = extra + f.full;
                        if (mark == 0 || mark > next.size() || next[mark - 1] != '\n') break;
                    }
                    // The numbers 6 and 13 are the lengths of the searched names with their quotes
                    // and colon, so each substring starts at the first character of the id.
                    const std::string key = extra.substr(extra.find("\"id\":\"") + 6);
                    const std::string msg = key.substr(0, key.find('"'));
                    const std::string rq = extra.substr(extra.find("\"requestId\":\"") + 13);
                    reply_day[msg + ":" + rq.substr(0, rq.find('"'))] = "2026-12-09";
                    ++n;
                    f.full = extra + f.full;
                    // The file never gets shorter here, so its size alone does not give the
                    // replacement away.
                    f.written = std::min(f.full.size(), f.written + extra.size() + rng() % 50);
                    write_text(path, f.full.substr(0, f.written));
                } else {
                    // May be 0, which leaves the file as it was, and may stop at any byte of a
                    // line.
                    const std::size_t grow = std::min<std::size_t>(f.full.size() - f.written, rng() % 700);
                    append(path, f.full.substr(f.written, grow));
                    f.written += grow;
                }
            }
            scan_transcripts(e.store);
        }
        // Completes all the files, so that by the last pass each line of full has been on disk
        // with its line feed.
        for (std::size_t i = 0; i < files.size(); ++i) {
            File& f = files[i];
            append(e.file(fmt::format("f{}.jsonl", i)), f.full.substr(f.written));
        }
        scan_transcripts(e.store);
        // The expected counts come from the map of ids, in which a line written twice is a single
        // entry.
        std::map<std::string, std::uint64_t> want;
        for (const auto& [id, day] : reply_day) ++want[day];
        EXPECT_EQ(e.messages(), want);
        EXPECT_EQ(e.store.seen.size(), reply_day.size());
    }
}

}  // namespace
}  // namespace account
