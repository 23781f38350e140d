/*
 * Checks how commits are gathered into people. Lines of name, email, time and hash go one by one,
 * in log order, into git::PeopleTally, and finish() returns the ordered list with its total. The
 * order of the lines matters, since it settles ties and decides who owns a name or an address. One
 * test runs git::read_people on a real repository, where the mailmap and GitHub logins come into
 * play as well.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "git/people.hpp"
#include "git/tests/support/git_fixture.hpp"

namespace git {
void PrintTo(const Person& p, std::ostream* os) {
    *os << "{" << p.name << " <" << p.email << "> login " << p.github_login.value_or("-") << " commits " << p.commits
        << " newest " << p.newest_time << "}";
}
}  // namespace git

namespace {

using git::People;
using git::Person;
using git::testing::Author;
using git::testing::Repo;
using git::testing::TempDir;

// The key trims Unicode spaces such as U+00A0 and U+3000 as well as ASCII ones, then lower-cases
// by the full Unicode rules. One letter may become two code points, as with the dotted capital I,
// and a sigma depends on its neighbours, so mapping byte by byte would fail here.
TEST(People, IdentityKeys) {
    struct Case {
        const char* in;
        const char* key;
    };
    const Case cases[] = {
        {"  Ada@Example.COM \t", "ada@example.com"},
        {"\u00a0Zoë\u3000", "zoë"},
        {"İstanbul", "i\u0307stanbul"},
        {"ΟΔΟΣ", "οδος"},         // final sigma at the end of a word
        {"ΣΑΣ ΟΔΟΣ.", "σας οδος."},  // and before a full stop
        {"Σ", "σ"},               // alone: no cased letter before it
        {"ÅNGSTRÖM", "ångström"},
    };
    for (const auto& c : cases) EXPECT_EQ(git::identity_key(c.in), c.key) << c.in;
}

TEST(People, TallyFromLines) {
    git::PeopleTally t;
    // The literals are split after \x1f because a hex escape swallows every hex digit that
    // follows: "\x1fada" would not be the separator and then "ada".
    t.line("Ada\x1f" "ada@x\x1f" "20\x1f" "h1");
    t.line("bad line without fields");
    t.line("Ada\x1f" "ADA@x \x1f" "notanumber\x1f" "h2\x1f" "extra");
    t.line("Bob\x1f" "bob@x\x1f" "30\x1f" "h3\r");
    t.line("Ada\x1f" "ada@x");
    People p = t.finish();
    // The two lines with too few fields are not counted. The one with an unreadable time is, and
    // joins Ada because "ADA@x " has the key "ada@x", but it does not displace time 20 and hash
    // h1. The carriage return after h3 is dropped.
    EXPECT_EQ(p.total_commits, 3u);
    ASSERT_EQ(p.people.size(), 2u);
    EXPECT_EQ(p.people[0], (Person{"Ada", "ada@x", {}, 2, 20, "h1"}));
    EXPECT_EQ(p.people[1], (Person{"Bob", "bob@x", {}, 1, 30, "h3"}));
}

// The people fixture: a history written oldest first, so git's log (newest first) reads it back.
TEST(People, OnARepository) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    struct C {
        Author who;
        int count;
    };
    const std::string noreply = "@users.noreply.github.com";
    // Commits are numbered from 0 in the order written, 17 in all. One name with two addresses
    // becomes one person, as does one address with two names. Both noreply forms give the login
    // "octo", yet the shared login does not merge Octo One with Octo Two.
    const C history[] = {
        {{"Case Mixed", "Mixed@Example.com"}, 1},
        {{"Case Mixed", " mixed@example.COM "}, 1},
        {{"Two Mails", "one@example.com"}, 3},
        {{"Two Mails", "two@example.com"}, 3},
        {{"Name A", "shared@example.com"}, 1},
        {{"Name B", "shared@example.com"}, 2},
        {{"Octo One", "12345+octo" + noreply}, 1},
        {{"Octo Two", "octo" + noreply}, 1},
        {{"Plus Only", "+" + noreply}, 1},
        {{"Domain Only", "x.users.noreply.github.com.example.org"}, 1},
        {{"Joined Old", "old@example.com"}, 1},
        {{"Joined New", "new@example.com"}, 1},
    };
    r.write(".mailmap", "Joined Person <joined@example.com> <old@example.com>\nJoined Person <joined@example.com> <new@example.com>\n");
    int n = 0;
    for (const auto& c : history) {
        for (int i = 0; i < c.count; ++i) {
            // The counter gives the file new content each time, so every commit has a change to
            // record.
            r.write("f", std::to_string(n++));
            r.commit("c", c.who);
        }
    }
    People p = git::read_people(r.dir());
    std::uint64_t sum = 0;
    for (const auto& x : p.people) sum += x.commits;
    EXPECT_EQ(p.total_commits, sum);
    EXPECT_EQ(p.total_commits, 17u);
    auto t0 = 1700000000;
    // Commits are expected one minute apart, so at(7) is 1700000420. The list below is ordered by
    // count and, on equal counts, by newest time: the single commits run 14, 13, 12, 11.
    auto at = [&](int k) { return static_cast<std::int64_t>(t0 + 60 * k); };
    // Newest commit (by index) of each identity in the order written.
    std::vector<Person> want = {
        {"Two Mails", "one@example.com", {}, 6, at(7), ""},
        {"Name B", "shared@example.com", {}, 3, at(10), ""},
        {"Joined Person", "joined@example.com", {}, 2, at(16), ""},
        {"Case Mixed", "mixed@example.com", {}, 2, at(1), ""},
        {"Domain Only", "x.users.noreply.github.com.example.org", {}, 1, at(14), ""},
        {"Plus Only", "+" + noreply, {}, 1, at(13), ""},
        {"Octo Two", "octo" + noreply, "octo", 1, at(12), ""},
        {"Octo One", "12345+octo" + noreply, "octo", 1, at(11), ""},
    };
    ASSERT_EQ(p.people.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        Person got = p.people[i];
        // The hash is checked for its length alone, then cleared so that the remaining fields can
        // be compared with a literal.
        EXPECT_EQ(got.newest_hash.size(), 40u) << i;
        got.newest_hash.clear();
        EXPECT_EQ(got, want[i]) << i;
    }
    // The history is linear and ends at commit 16, so nine back is commit 7, the last by Two
    // Mails.
    EXPECT_EQ(p.people[0].newest_hash, r.rev("HEAD~9"));
}

TEST(People, OrderOnEqualCounts) {
    git::PeopleTally t;
    // Log order (newest first): C and A tie on count and newest time; B has the newer commit.
    t.line("C\x1f" "c@x\x1f" "50\x1f" "c1");
    t.line("B\x1f" "b@x\x1f" "60\x1f" "b1");
    t.line("A\x1f" "a@x\x1f" "50\x1f" "a1");
    t.line("C\x1f" "c@x\x1f" "10\x1f" "c2");
    t.line("A\x1f" "a@x\x1f" "10\x1f" "a2");
    t.line("B\x1f" "b@x\x1f" "10\x1f" "b2");
    People p = t.finish();
    ASSERT_EQ(p.people.size(), 3u);
    // Each has 2 commits. B leads with time 60; C and A tie at 50, and C goes first because the
    // log named it first, not by alphabet.
    EXPECT_EQ(p.people[0].name, "B");
    EXPECT_EQ(p.people[1].name, "C");
    EXPECT_EQ(p.people[2].name, "A");
    // Equal times within one person: the first in log order keeps its hash.
    git::PeopleTally same;
    same.line("D\x1f" "d@x\x1f" "5\x1f" "first");
    same.line("D\x1f" "d@x\x1f" "5\x1f" "second");
    EXPECT_EQ(same.finish().people[0].newest_hash, "first");
}

TEST(People, NewAddressGoesToWhoFirstUsedTheName) {
    git::PeopleTally t;
    t.line("Sam\x1f" "sam@one\x1f" "1\x1f" "h1");
    t.line("Other\x1f" "sam@two\x1f" "2\x1f" "h2");  // a new person
    t.line("Sam\x1f" "sam@two\x1f" "3\x1f" "h3");    // the address belongs to Other now
    t.line("Sam\x1f" "sam@three\x1f" "4\x1f" "h4");  // a new address: the first user of "sam"
    People p = t.finish();
    ASSERT_EQ(p.people.size(), 2u);
    // The address is tried before the name, so h3 counts for Other and h4 for Sam. With 2 commits
    // each, Sam comes first because time 4 is newer than 3.
    EXPECT_EQ(p.people[0].name, "Sam");
    EXPECT_EQ(p.people[0].commits, 2u);
    EXPECT_EQ(p.people[1].name, "Other");
    EXPECT_EQ(p.people[1].commits, 2u);
}

// A repository without commits and a folder that does not exist both give a default People, so a
// caller cannot tell them apart by the result.
TEST(People, EmptyAndFailed) {
    TempDir tmp;
    Repo r = Repo::init(tmp / "repo");
    EXPECT_EQ(git::read_people(r.dir()), People{});
    EXPECT_EQ(git::read_people(tmp / "nowhere"), People{});
}

}  // namespace
