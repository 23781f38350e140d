// The usage ledger: the ledger.json reader and writer, loading with its resets, the choice of days
// to upload, the week totals, the summary and the device id, on real files and a fake clock.
#include "account/usage.hpp"

#include <sys/stat.h>

#include <cctype>
#include <cstring>


#include <gtest/gtest.h>

#include "hive/tests/support/temp_env.hpp"

namespace account {
namespace {

namespace fs = std::filesystem;
using nbtest::read_text;
using nbtest::write_text;

// Midnight UTC of the day plus an offset. The day must be a real date, because the optional is
// read without a check.
std::uint64_t ms_of(std::string_view day, std::uint64_t extra_ms = 0) {
    return static_cast<std::uint64_t>(*day_number(day)) * 86'400'000u + extra_ms;
}

// The layout of seen.bin: 8 bytes for each id, lowest byte first, with nothing between them. The
// id 0x0102030405060708 starts with the byte 08 and ends with 01.
std::string seen_bytes(std::initializer_list<std::uint64_t> ids) {
    std::string out;
    for (std::uint64_t id : ids)
        for (int b = 0; b < 8; ++b) out += static_cast<char>((id >> (8 * b)) & 0xFF);
    return out;
}

TEST(DayText, RoundTrips) {
    EXPECT_EQ(day_text(0), "1970-01-01");
    // The day after a leap day: 2000-01-01 is day 10957, and 31 + 29 days later is 11017.
    EXPECT_EQ(day_text(11017), "2000-03-01");
    EXPECT_EQ(day_text(-1), "1969-12-31");
    // Runs from 1967 to beyond the year 4000 in steps of 97 days, so that the samples fall on
    // changing days and months. ASSERT stops at the first mismatch instead of printing thousands.
    for (std::int64_t d = -800; d < 800000; d += 97) ASSERT_EQ(day_number(day_text(d)), d);
    // The form is strict: two digits for month and day, dashes, no trailing text, and a day that
    // exists in that year.
    for (const char* bad : {"2024-13-45", "2023-02-29", "2024-1-01", "2024-01-01x", "", "20240101"})
        EXPECT_FALSE(day_number(bad)) << bad;
    EXPECT_TRUE(day_number("2024-02-29"));
}

TEST(SeenSet, InsertsOnceAndGrows) {
    SeenSet set;
    // 0 is an id like any other: absent from an empty set, and inserted with the rest below.
    EXPECT_FALSE(set.contains(0));
    std::vector<std::uint64_t> ids;
    // The lowest 16 bits are all zero, so a table that picked its slots by them alone would put
    // every id in one place.
    for (std::uint64_t i = 0; i < 5000; ++i) ids.push_back(i * 0x10000);  // the same low bits, and 0
    for (std::uint64_t id : ids) EXPECT_TRUE(set.insert(id));
    for (std::uint64_t id : ids) EXPECT_FALSE(set.insert(id));
    EXPECT_EQ(set.size(), ids.size());
    EXPECT_FALSE(set.contains(7));
    SeenSet bulk;
    // The second call brings only ids already held and must change neither the size nor the
    // comparison below.
    bulk.insert_all(ids);
    bulk.insert_all(ids);
    EXPECT_EQ(bulk, set);
    EXPECT_TRUE(bulk.insert(7));
    EXPECT_FALSE(bulk == set);

    // Enough ids for the threaded fill, repeats and 0 among them.
    std::vector<std::uint64_t> many;
    // The multiplier is odd, so different factors give different products modulo 2^64. The factors
    // run from 0 to 149999 and the first 50000 come twice, which leaves 150000 distinct ids.
    for (std::uint64_t i = 0; i < 200000; ++i) many.push_back((i % 150000) * 0x9E3779B97F4A7C15u);
    SeenSet one_by_one, at_once;
    for (std::uint64_t id : many) one_by_one.insert(id);
    at_once.insert_all(many);
    // Repeats may reach different threads, and the size must still count each id once.
    EXPECT_EQ(at_once.size(), 150000u);
    EXPECT_EQ(at_once, one_by_one);
    EXPECT_TRUE(at_once.contains(0) && at_once.contains(149999 * 0x9E3779B97F4A7C15u));
    // An insert after the threaded fill must find what the fill has stored, here the id with
    // factor 5.
    EXPECT_FALSE(at_once.insert(5 * 0x9E3779B97F4A7C15u));
    EXPECT_TRUE(at_once.insert(3));
    SeenSet copy = at_once;
    EXPECT_EQ(copy, at_once);

    // Ids that all hash into a quarter of the regions: the threaded fill finds some regions full
    // and others crowded, and starts over with a larger table until they fit.
    std::uint64_t inverse = 0x9E3779B97F4A7C15u;
    // Finds the number that undoes the multiplication modulo 2^64. An odd number is its own
    // inverse in the lowest 3 bits, and each round doubles the correct bits: 3, 6, 12, 24, 48,
    // then all 64 with the sixth round to spare.
    for (int i = 0; i < 6; ++i) inverse *= 2 - 0x9E3779B97F4A7C15u * inverse;
    std::vector<std::uint64_t> clustered;
    // The value in the brackets is what multiplying the id by the constant gives back. Bits 58 to
    // 61 hold i % 16 and the two above stay 0, so it lies in the lowest quarter of the 64-bit
    // range.
    for (std::uint64_t i = 0; i < 70000; ++i)
        clustered.push_back(((i % 16) << 58 | (i * 0x2545F4914F6CDD1Du) >> 6) * inverse);
    SeenSet crowded, crowded_one_by_one;
    crowded.insert_all(clustered);
    for (std::uint64_t id : clustered) crowded_one_by_one.insert(id);
    // None of the ids may be lost or doubled when the fill starts over.
    EXPECT_EQ(crowded.size(), 70000u);
    EXPECT_EQ(crowded, crowded_one_by_one);
    EXPECT_TRUE(crowded.contains(clustered.back()));
    EXPECT_FALSE(crowded.insert(clustered.front()));
}

TEST(LedgerJson, WritesExactBytes) {
    EXPECT_EQ(ledger_json(Ledger{}), R"({"files":{},"days":{},"sent":{},"longest":0})");
    Ledger l;
    // A key with a quote, a backslash, a line feed and a control character, to pin down how each
    // of them is escaped.
    l.files["/h/b\"q\\\n\x01.jsonl"] = Mark{10, 20, 10, -5, 7};
    l.files["/h/a.jsonl"] = Mark{1, 2, 3, 4, 5};
    l.days["2025-03-07"] = Day{1, 2, 3, 4, 5};
    // Added after the later day but written before it, since the output follows the order of the
    // keys. A day of zeros is written in full.
    l.days["2025-03-06"] = Day{};
    l.sent["u1"]["2025-03-07"] = Day{1, 1, 1, 1, 1};
    // A user without any sent day is kept as an empty object.
    l.sent["u0"] = {};
    // The largest value must come out with all its digits, which a detour through a double would
    // lose.
    l.longest = UINT64_MAX;
    EXPECT_EQ(ledger_json(l),
              R"({"files":{"/h/a.jsonl":{"offset":1,"mtime":2,"timed":3,"last":4,"active":5},)"
              R"("/h/b\"q\\\n\u0001.jsonl":{"offset":10,"mtime":20,"timed":10,"last":-5,"active":7}},)"
              R"("days":{"2025-03-06":{"input":0,"output":0,"cache_creation":0,"cache_read":0,"messages":0},)"
              R"("2025-03-07":{"input":1,"output":2,"cache_creation":3,"cache_read":4,"messages":5}},)"
              R"("sent":{"u0":{},"u1":{"2025-03-07":{"input":1,"output":1,"cache_creation":1,"cache_read":1,"messages":1}}},)"
              R"("longest":18446744073709551615})");
    // What the writer produces, the reader must turn back into an equal ledger, escapes and
    // extremes included.
    EXPECT_EQ(read_ledger_json(ledger_json(l)), l);
}

TEST(LedgerJson, ReaderTable) {
    struct Case {
        const char* text;
        std::optional<Ledger> want;
    };
    Ledger one_day;
    one_day.days["d"] = Day{0, 0, 0, 0, 0};
    Ledger day_two;
    day_two.days["d"] = Day{2, 0, 0, 0, 0};
    Ledger mark;
    mark.files["f"] = Mark{1, 2, 3, -4, 5};
    Ledger mark_partial;
    mark_partial.files["f"] = Mark{7, 0, 0, 0, 0};
    Ledger longest;
    longest.longest = 9;
    Ledger sent_only;
    sent_only.sent["u"]["d"] = Day{0, 0, 0, 0, 3};
    // The two kinds of object differ: in a map such as days a repeated key keeps the last value,
    // while in a record a repeated known name refuses the text. The three large numbers each lie
    // one step outside their type: 2^64 for offset, and one beyond either end of the signed 64-bit
    // range for last. Refused means no ledger at all, never a partly filled one.
    const std::vector<Case> cases = {
        {"{}", Ledger{}},
        {" {\"longest\":9 ,\"days\":{},\"x\":[1,{\"y\":null}]}\n\t", longest},  // any order, other members
        {R"({"days":{"d":{}}})", one_day},                                     // absent counters are 0
        {R"({"days":{"d":{"input":1},"d":{"input":2}}})", day_two},            // a map keeps the last
        {R"({"days":{"d":{"input":1,"input":2}}})", std::nullopt},             // a record refuses repeats
        {R"({"days":{},"days":{}})", std::nullopt},
        {R"({"days":{"d":{"zz":1,"zz":2}}})", one_day},                        // other names are skipped
        {R"({"files":{"f":{"last":-4,"offset":1,"mtime":2,"timed":3,"active":5}}})", mark},
        {R"({"files":{"f":[1,2,3,-4,5]}})", mark},                              // a Mark as five values
        {R"({"files":{"f":[1,2,3,4]}})", std::nullopt},
        {R"({"files":{"f":[1,2,3,4,5,6]}})", std::nullopt},
        {R"({"files":{"f":{"offset":7,"junk":"x"}}})", mark_partial},
        {R"({"files":{"f":{"offset":-1}}})", std::nullopt},                     // only `last` may be negative
        {R"({"files":{"f":{"offset":1.0}}})", std::nullopt},
        {R"({"files":{"f":{"offset":18446744073709551616}}})", std::nullopt},
        {R"({"files":{"f":{"last":-9223372036854775809}}})", std::nullopt},
        {R"({"files":{"f":{"last":9223372036854775808}}})", std::nullopt},
        {R"({"files":{"f":{"offset":null}}})", std::nullopt},
        {R"({"sent":{"u":{"d":{"messages":3}}}})", sent_only},
        {R"({"longest":-1})", std::nullopt},
        {R"({} x)", std::nullopt},                                               // trailing text
        {R"({}{})", std::nullopt},
        {R"([])", std::nullopt},
        {"", std::nullopt},
        {R"({"days":{"d":{"input":1}})", std::nullopt},                          // torn
        {"{\"days\":{\"\xff\":{}}}", std::nullopt},                              // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_ledger_json(c.text), c.want);
    }
}

// Each test gets its own temp folder and a clock at 01:00 UTC. The account folder is only a path
// here: tests that place files first create it, the others leave that to the code they call.
class LedgerFiles : public ::testing::Test {
protected:
    nbtest::TempDir tmp{"nb-ledger"};
    fs::path dir = tmp / "account";
    base::FakeClock clock{ms_of("2026-12-28", 3'600'000)};  // a Monday
};

// Day counts and ids are only of use together: without the ids, the next scan would count the same
// replies again. If either is missing, loading starts from nothing and removes seen.bin.
TEST_F(LedgerFiles, LoadResets) {
    Ledger with_day;
    with_day.days["2026-12-01"] = Day{1, 1, 1, 1, 1};
    const std::string day_json = ledger_json(with_day);
    struct Case {
        const char* name;
        std::optional<std::string> ledger;
        std::optional<std::string> seen;
        bool kept;          // the ledger survives
        std::size_t ids;    // ids loaded
        bool seen_left;     // seen.bin still there
    };
    // Seven bytes hold no whole id, so that file counts as empty. Twenty bytes hold two ids and a
    // rest of 4, which is ignored, and the ledger is kept. Without days, the sent and longest
    // values are dropped as well.
    const std::vector<Case> cases = {
        {"no files", std::nullopt, std::nullopt, false, 0, false},
        {"{} with seen.bin", "{}", seen_bytes({1}), false, 0, false},
        {"7-byte seen.bin", day_json, std::string(7, 'x'), false, 0, false},
        {"20-byte seen.bin", day_json, seen_bytes({1, 2}) + "abcd", true, 2, true},
        {"no seen.bin", day_json, std::nullopt, false, 0, false},
        {"only sent", R"({"sent":{"u":{"2026-12-01":{}}},"longest":5})", seen_bytes({1}), false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files left from the case before would otherwise decide the outcome of this one.
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.ledger) write_text(dir / "ledger.json", *c.ledger);
        if (c.seen) write_text(dir / "seen.bin", *c.seen);
        UsageStore s = load_ledger(dir, clock);
        EXPECT_EQ(s.ledger == with_day, c.kept);
        if (!c.kept) {
            EXPECT_EQ(s.ledger, Ledger{});
        }
        EXPECT_EQ(s.seen.size(), c.ids);
        EXPECT_EQ(fs::exists(dir / "seen.bin"), c.seen_left);
        // Each ledger in the table can be read, so a reset must not move it aside as invalid.
        EXPECT_FALSE(fs::exists(dir / "ledger.json.bad"));
        if (c.ids == 2) {
            EXPECT_TRUE(s.seen.contains(1) && s.seen.contains(2));
        }
    }
}

TEST_F(LedgerFiles, AnInvalidLedgerIsMovedAside) {
    fs::create_directories(dir);
    // An earlier file of that name must give way to the newer one.
    write_text(dir / "ledger.json.bad", "older");
    write_text(dir / "ledger.json", R"({"days":{"2026-12-01":{"input":1})");  // torn
    write_text(dir / "seen.bin", seen_bytes({5}));
    // A torn ledger also costs the ids: if they stayed, the replies they stand for would be
    // skipped and their counts never rebuilt.
    UsageStore s = load_ledger(dir, clock);
    EXPECT_EQ(s.ledger, Ledger{});
    EXPECT_TRUE(s.seen.empty());
    EXPECT_FALSE(fs::exists(dir / "ledger.json"));
    EXPECT_FALSE(fs::exists(dir / "seen.bin"));
    // The text is kept byte for byte, torn end included.
    EXPECT_EQ(read_text(dir / "ledger.json.bad"), R"({"days":{"2026-12-01":{"input":1})");
}

TEST_F(LedgerFiles, SaveAppendsIdsAndReplacesTheLedger) {
    UsageStore s = load_ledger(dir, clock);
    // With no new ids only the ledger is written. The save also creates the folder, which did not
    // exist until now.
    save_ledger(s, {});
    EXPECT_EQ(read_text(dir / "ledger.json"), R"({"files":{},"days":{},"sent":{},"longest":0})");
    EXPECT_FALSE(fs::exists(dir / "seen.bin"));
    EXPECT_EQ(nbtest::file_mode(dir), 0700u);
    EXPECT_EQ(nbtest::file_mode(dir / "ledger.json"), 0600u);

    s.ledger.days["2026-12-27"] = Day{1, 2, 3, 4, 1};
    const std::uint64_t ids[] = {0x0102030405060708u, 42};
    // The caller adds new ids to the set itself and passes the same ones to the save, which
    // appends just those to seen.bin.
    s.seen.insert_all(ids);
    save_ledger(s, ids);
    const std::uint64_t more[] = {7};
    s.seen.insert(7);
    save_ledger(s, more);
    // The second save has added its one id behind the first two, so the file holds 24 bytes in the
    // order of saving.
    EXPECT_EQ(read_text(dir / "seen.bin"), seen_bytes({0x0102030405060708u, 42, 7}));
    EXPECT_EQ(nbtest::file_mode(dir / "seen.bin"), 0600u);
    // The temporary file is gone once it has taken the place of the ledger.
    EXPECT_FALSE(fs::exists(dir / "ledger.json.tmp"));

    UsageStore back = load_ledger(dir, clock);
    EXPECT_EQ(back.ledger, s.ledger);
    EXPECT_EQ(back.seen, s.seen);
}

TEST_F(LedgerFiles, UnsentDays) {
    UsageStore s = load_ledger(dir, clock);
    const std::int64_t today = *day_number("2026-12-28");
    // 103 days, from 100 days back to two days ahead, so both ends of the window have days beyond
    // them.
    for (std::int64_t d = today - 100; d <= today + 2; ++d) s.ledger.days[day_text(d)] = Day{1, 0, 0, 0, 1};
    s.ledger.days["2026-13-45"] = Day{9, 9, 9, 9, 9};  // no date, after the window's end as text
    const std::uint64_t id[] = {1};  // counts are kept only with ids
    s.seen.insert(1);
    save_ledger(s, id);

    std::vector<DayEntry> first = unsent_days(s, "u");
    // For a user to whom nothing was sent: 60 days back, today and tomorrow, newest first, which
    // makes 62.
    ASSERT_EQ(first.size(), 62u);
    EXPECT_EQ(first.front().day, day_text(today + 1));  // today+2 is never sent
    EXPECT_EQ(first.back().day, day_text(today - 60));
    EXPECT_TRUE(std::none_of(first.begin(), first.end(), [](const DayEntry& e) { return e.day == "2026-13-45"; }));

    // Notes for this user the values that were sent. A later call compares the days with them and
    // leaves out those that are equal.
    mark_sent(s, "u", first);
    std::vector<DayEntry> rest = unsent_days(s, "u");
    // From 100 to 61 days back, the ones the first window did not reach.
    ASSERT_EQ(rest.size(), 40u);  // the 399-day look-back now
    EXPECT_EQ(rest.front().day, day_text(today - 61));
    EXPECT_EQ(rest.back().day, day_text(today - 100));
    mark_sent(s, "u", rest);
    EXPECT_TRUE(unsent_days(s, "u").empty());
    // What was sent is kept for each user apart, so another user starts with the first window.
    EXPECT_EQ(unsent_days(s, "other").size(), 62u);

    s.ledger.days[day_text(today - 3)].messages += 1;  // a changed day goes whole
    // The entry carries the full new values, input 1 and messages 2, and not the difference of one
    // message.
    EXPECT_EQ(unsent_days(s, "u"), (std::vector<DayEntry>{{day_text(today - 3), Day{1, 0, 0, 0, 2}}}));

    UsageStore back = load_ledger(dir, clock);  // mark_sent saved
    EXPECT_EQ(back.ledger.sent, s.ledger.sent);
}

TEST_F(LedgerFiles, AKeyThatIsNoDateInTheWindow) {
    clock.set_now_ms(ms_of("2024-12-20"));
    UsageStore s = load_ledger(dir, clock);
    s.ledger.days["2024-12-01"] = Day{1, 0, 0, 0, 1};
    s.ledger.days["2024-13-45"] = Day{2, 0, 0, 0, 1};  // "2024-10-20" <= key <= "2024-12-21" as text? no
    s.ledger.days["2024-11-45"] = Day{3, 0, 0, 0, 1};  // yes
    std::vector<DayEntry> got = unsent_days(s, "u");
    // The window is compared as text and the key is not checked as a date, so 2024-11-45 gets in
    // between its two ends.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].day, "2024-12-01");
    EXPECT_EQ(got[1].day, "2024-11-45");
    // The summary is stricter: it needs a day number for each key, so only 2024-12-01 remains.
    EXPECT_EQ(usage_summary(s).days.size(), 1u);
}

// Each day fills its own decimal digit, so a sum shows at once which days went into it.
TEST_F(LedgerFiles, WeekTotalsOnAMondayAndASunday) {
    UsageStore s = load_ledger(dir, clock);
    s.ledger.days["2026-12-20"] = Day{1, 0, 0, 0, 0};   // Sunday before
    s.ledger.days["2026-12-21"] = Day{10, 0, 0, 0, 0};  // Monday before
    s.ledger.days["2026-12-27"] = Day{100, 0, 0, 0, 0}; // Sunday
    s.ledger.days["2026-12-28"] = Day{1000, 0, 0, 0, 0};  // Monday
    s.ledger.days["2026-12-30"] = Day{10000, 0, 0, 0, 0}; // later key
    s.ledger.days["2026-99-99"] = Day{100000, 0, 0, 0, 0};  // no date, after Monday as text

    WeekTotals monday = week_totals(s);
    EXPECT_EQ(monday.today.input, 1000u);
    // The week has a start but no end: 1000 + 10000 + 100000, with the later day and the key that
    // is no date both included.
    EXPECT_EQ(monday.week.input, 111000u);
    EXPECT_EQ(monday.total.input, 111111u);

    // The last millisecond of Sunday still belongs to the week that began on Monday the 21st.
    clock.set_now_ms(ms_of("2026-12-27", 86'399'999));
    WeekTotals sunday = week_totals(s);
    EXPECT_EQ(sunday.today.input, 100u);
    // All but the 1 of the Sunday before: the week now starts at the 10.
    EXPECT_EQ(sunday.week.input, 111110u);
    EXPECT_EQ(sunday.total.input, 111111u);
}

TEST_F(LedgerFiles, UsageSummary) {
    UsageStore s = load_ledger(dir, clock);
    s.ledger.days["1970-01-02"] = Day{1, 0, 0, 0, 0};
    s.ledger.days["2026-12-28"] = Day{2, 0, 0, 0, 0};
    s.ledger.days["2024-13-45"] = Day{3, 0, 0, 0, 0};
    s.ledger.longest = 59'999;
    UsageSummary sum = usage_summary(s);
    EXPECT_EQ(sum.today, *day_number("2026-12-28"));
    // Milliseconds become whole seconds by cutting, so 59,999 gives 59 and not 60.
    EXPECT_EQ(sum.longest, 59u);
    ASSERT_EQ(sum.days.size(), 2u);
    // The summary uses the number of days since 1970 as its key, so 1970-01-02 is 1. The key that
    // is no date has no such number and is left out.
    EXPECT_EQ(sum.days.at(1).input, 1u);
    EXPECT_EQ(sum.days.at(sum.today).input, 2u);
}

TEST_F(LedgerFiles, DeviceId) {
    UsageStore s = load_ledger(dir, clock);
    // Accepts the lower-case form of 36 characters with dashes at 8, 13, 18 and 23. Position 14
    // holds the version, 4, and position 19 the variant, one of 8, 9, a or b.
    const auto uuid4 = [](const std::string& id) {
        if (id.size() != 36 || id[14] != '4' || !std::strchr("89ab", id[19])) return false;
        for (std::size_t i = 0; i < id.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i])) || std::isupper(static_cast<unsigned char>(id[i])))
                return false;
        }
        return true;
    };
    const std::string made = load_device_id(s);  // no file, no folder
    EXPECT_TRUE(uuid4(made)) << made;
    EXPECT_EQ(read_text(dir / "device_id"), made);
    EXPECT_EQ(nbtest::file_mode(dir / "device_id"), 0600u);
    // The second call must return the stored id and not make another.
    EXPECT_EQ(load_device_id(s), made);

    write_text(dir / "device_id", " abc\n");
    // Any text will do as an id once the blanks around it are gone; it need not look like a UUID.
    EXPECT_EQ(load_device_id(s), "abc");
    write_text(dir / "device_id", "");
    // An empty file counts as no id: a new one is made and written in its place.
    const std::string fresh = load_device_id(s);
    EXPECT_TRUE(uuid4(fresh));
    EXPECT_NE(fresh, made);
    EXPECT_EQ(read_text(dir / "device_id"), fresh);
    // An ideographic space in front and a no-break space behind, both of more than one byte, so
    // trimming has to work on characters and not on ASCII blanks alone.
    write_text(dir / "device_id", "\xe3\x80\x80id\xc2\xa0");  // Unicode blanks
    EXPECT_EQ(load_device_id(s), "id");
}

}  // namespace
}  // namespace account
