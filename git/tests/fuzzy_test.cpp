/*
 * Tests fuzzy matching from the pattern syntax up to the ranked list. A pattern is parsed into
 * atoms, a matcher scores them against one text and reports the matched characters, and the list
 * function ranks many candidates and cuts them to a limit. The small helpers run the lower steps
 * on a single text, so that ranking tests can work out the expected scores from them. The last
 * test compares the ranking of a larger path list with stored results.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "git/fuzzy.hpp"
#include "git/fuzzy_score.hpp"

namespace {

using git::AtomKind;
using git::FuzzyHit;
using git::fuzzy_match;
using git::kNoLimit;
using git::Matcher;
using git::Pattern;

std::vector<std::string> numbered(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("src/file" + std::to_string(i) + ".txt");
    return out;
}

// Empty when the text doesn't match, which differs from a score of 0: a pattern with nothing to
// find also scores 0.
std::optional<std::uint32_t> score_of(std::string_view pattern, std::string_view text) {
    Matcher m;
    return m.score(Pattern::parse(pattern), m.text(text));
}

// Gives an empty list when there is no match, discarding whatever was written before the failure.
// An empty result alone therefore doesn't prove a miss, as a match may have no positions.
std::vector<std::uint32_t> positions_of(std::string_view pattern, std::string_view text) {
    Matcher m;
    std::vector<std::uint32_t> out;
    if (!m.positions(Pattern::parse(pattern), m.text(text), out)) out.clear();
    return out;
}

TEST(FuzzyMatch, EmptyPatternsKeepTheListOrder) {
    auto c = numbered(1000);
    auto hits = fuzzy_match("  \t ", c, 200);
    ASSERT_EQ(hits.size(), 200u);
    // A blank pattern skips ranking: hits carry no positions, score 0 and their list index, so a
    // long path isn't moved behind a short one.
    for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i], (FuzzyHit{{}, i, 0}));
    EXPECT_EQ(fuzzy_match("", c, 5000).size(), 1000u);
    EXPECT_EQ(fuzzy_match("\u3000", c, 3).size(), 3u);  // Unicode white space trims too
}

TEST(FuzzyMatch, EdgeCasesOfTheList) {
    std::vector<std::string> none;
    EXPECT_TRUE(fuzzy_match("a", none, 200).empty());
    auto c = numbered(10);
    EXPECT_TRUE(fuzzy_match("file", c, 0).empty());
    auto one = fuzzy_match("file7", c, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].index, 7u);
    // Positions refer to the whole path, not to its name part: "src/" takes 0 to 3, so "file7"
    // sits at 4 to 8.
    EXPECT_EQ(one[0].positions, (std::vector<std::uint64_t>{4, 5, 6, 7, 8}));
    EXPECT_TRUE(fuzzy_match("zzz", c, kNoLimit).empty());
}

TEST(FuzzyMatch, NamePartScoresDoubleAndIsHighlighted) {
    std::vector<std::string> c = {"src/main.txt", "main/lib.txt"};
    auto hits = fuzzy_match("main", c, 200);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].index, 0u);
    EXPECT_EQ(hits[0].positions, (std::vector<std::uint64_t>{4, 5, 6, 7}));
    // The second misses its name part and is scored (and highlighted) on the whole text.
    EXPECT_EQ(hits[1].index, 1u);
    EXPECT_EQ(hits[1].positions, (std::vector<std::uint64_t>{0, 1, 2, 3}));
    Matcher m;
    auto p = Pattern::parse("main");
    // A hit in the name part scores twice its raw score there, less a quarter of the whole path's
    // length in characters, rounded down. Both paths have 12 characters and lose 3, so the
    // doubling decides the order.
    EXPECT_EQ(hits[0].score, 2 * static_cast<std::int64_t>(*m.score(p, m.text("main.txt"))) - 12 / 4);
    EXPECT_EQ(hits[1].score, static_cast<std::int64_t>(*m.score(p, m.text("main/lib.txt"))) - 12 / 4);
}

TEST(FuzzyMatch, BackslashIsNoFolderOfTheNamePart) {
    EXPECT_EQ(git::file_name_start("a\\b.txt"), 0u);
    EXPECT_EQ(git::file_name_start("dir/sub/x"), 8u);
    // The name starts after the last "/". Here x is the fifth character, at 4; counted in bytes it
    // would be 6, as each of the two umlauts takes two.
    EXPECT_EQ(git::file_name_start("ä/ö/x"), 4u);  // characters, not bytes
    std::vector<std::string> c = {"a\\b.txt"};
    auto hits = fuzzy_match("ab", c, 200);
    ASSERT_EQ(hits.size(), 1u);
    // With no "/" the whole text is the name part, so it scores double; its 7 characters cost 1.
    EXPECT_EQ(hits[0].score, 2 * static_cast<std::int64_t>(*score_of("ab", "a\\b.txt")) - 7 / 4);
    EXPECT_TRUE(fuzzy_match("zz", c, 200).empty());
}

TEST(FuzzyMatch, TotalOrderOnEqualScores) {
    // Same name part, so the same raw score; fewer bytes first, then the lower index.
    std::vector<std::string> c = {"bbbb/x.c", "a/x.c", "cccc/x.c", "aaaaaaa/x.c"};
    auto hits = fuzzy_match("x.c", c, kNoLimit);
    ASSERT_EQ(hits.size(), 4u);
    // Score includes -floor(chars/4): "a/x.c" (5 chars) loses 1, the 8-char ones 2, the 11-char one 2.
    EXPECT_EQ(hits[0].index, 1u);
    // Entries 0 and 2 tie in score and length, so the lower index goes first. Entry 3 has the same
    // score, since 11 / 4 and 8 / 4 both give 2, but it is longer and comes last.
    EXPECT_EQ(hits[1].index, 0u);
    EXPECT_EQ(hits[2].index, 2u);
    EXPECT_EQ(hits[3].index, 3u);
    EXPECT_EQ(hits[1].score, hits[2].score);
}

TEST(FuzzyMatch, NonAsciiCandidatesCountCharacters) {
    std::vector<std::string> c = {"dörfer/ärger.txt"};
    auto hits = fuzzy_match("rger", c, 200);
    ASSERT_EQ(hits.size(), 1u);
    // "dörfer/" is 7 characters and "ä" is number 7, so "rger" starts at 8. Byte offsets would
    // start at 10.
    EXPECT_EQ(hits[0].positions, (std::vector<std::uint64_t>{8, 9, 10, 11}));
    // Invalid bytes count as one character each and keep positions in range.
    std::vector<std::string> bad = {"\xff\xfe/ab\xc3"};
    auto b = fuzzy_match("ab", bad, 200);
    ASSERT_EQ(b.size(), 1u);
    // The two invalid bytes and the "/" take 0 to 2; the cut-off sequence at the end doesn't
    // disturb the match before it.
    EXPECT_EQ(b[0].positions, (std::vector<std::uint64_t>{3, 4}));
}

TEST(FuzzyMatch, NegativeScoresAreStillHits) {
    // 402 characters cost 100 points, more than two scattered letters earn. A negative score must
    // not be taken for "no match".
    std::string long_one = "x" + std::string(400, '-') + "y";
    std::vector<std::string> c = {long_one};
    auto hits = fuzzy_match("xy", c, 200);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_LT(hits[0].score, 0);
}

TEST(FuzzyMatch, MarkersAloneMatchEverythingShorterFirst) {
    std::vector<std::string> c = {"longer/name.txt", "a.c", "mid/x.c"};
    // These parse to no atoms, but the pattern isn't blank, so ranking still runs and the length
    // cost alone sorts: 3 / 4 = 0, 7 / 4 = 1, 15 / 4 = 3. Compare the blank pattern, which keeps
    // the list order.
    for (const char* p : {"!", "^", "' $"}) {
        auto hits = fuzzy_match(p, c, kNoLimit);
        ASSERT_EQ(hits.size(), 3u) << p;
        EXPECT_EQ(hits[0].index, 1u) << p;
        EXPECT_EQ(hits[1].index, 2u) << p;
        EXPECT_EQ(hits[2].index, 0u) << p;
        EXPECT_EQ(hits[2].score, -(15 / 4)) << p;
        EXPECT_TRUE(hits[0].positions.empty()) << p;
    }
}

TEST(FuzzyMatch, ProcessorCountDoesNotChangeTheResult) {
    std::vector<std::string> c;
    // The fixed seed gives the same list on each run. With ten names and one to four levels, many
    // paths repeat, so equal scores abound and just the index can separate them, which is where a
    // split across threads would show.
    std::mt19937 rng(7);
    const char* parts[] = {"src", "lib", "main", "test", "util", "core", "Makefile", "io", "x.rs", "mod.go"};
    for (int i = 0; i < 30000; ++i) {
        std::string p;
        int depth = 1 + static_cast<int>(rng() % 4);
        for (int d = 0; d < depth; ++d) p += std::string(parts[rng() % 10]) + (d + 1 < depth ? "/" : "");
        c.push_back(p);
    }
    for (const char* q : {"main", "src test", "mk", "!util"}) {
        // Small limits matter as well: each must keep the same best hits whether the list is
        // handled by 1 or by 64.
        for (std::uint64_t limit : {std::uint64_t{1}, std::uint64_t{200}, kNoLimit}) {
            auto a = fuzzy_match(q, c, limit, 1);
            auto b = fuzzy_match(q, c, limit, 64);
            EXPECT_EQ(a, b) << q << " " << limit;
        }
    }
}

TEST(FuzzyPattern, Syntax) {
    struct Case {
        const char* text;
        std::vector<std::tuple<std::u32string, AtomKind, bool>> atoms;
    };
    // An inverted atom is never fuzzy: "!abc" looks for a substring. A quote or caret together
    // with a final "$" means exact. A backslash takes the meaning from a space or marker, but
    // before an ordinary letter it stays in the text. Words made of markers alone leave no atom
    // behind.
    const Case cases[] = {
        {"abc", {{U"abc", AtomKind::fuzzy, false}}},
        {"'abc", {{U"abc", AtomKind::substring, false}}},
        {"^abc", {{U"abc", AtomKind::prefix, false}}},
        {"abc$", {{U"abc", AtomKind::postfix, false}}},
        {"^abc$", {{U"abc", AtomKind::exact, false}}},
        {"'abc$", {{U"abc", AtomKind::exact, false}}},
        {"!abc", {{U"abc", AtomKind::substring, true}}},
        {"!^abc", {{U"abc", AtomKind::prefix, true}}},
        {"!abc$", {{U"abc", AtomKind::postfix, true}}},
        {"!'abc", {{U"abc", AtomKind::substring, true}}},
        {"a  b", {{U"a", AtomKind::fuzzy, false}, {U"b", AtomKind::fuzzy, false}}},
        {"a\\ b", {{U"a b", AtomKind::fuzzy, false}}},
        {"\\!a", {{U"!a", AtomKind::fuzzy, false}}},
        {"\\^a\\$", {{U"^a$", AtomKind::fuzzy, false}}},
        {"\\'a", {{U"'a", AtomKind::fuzzy, false}}},
        {"a\\b", {{U"a\\b", AtomKind::fuzzy, false}}},
        {"'^a", {{U"^a", AtomKind::substring, false}}},
        {"!", {}},
        {"^", {}},
        {"'", {}},
        {"$", {}},
        {"^$ !' x", {{U"x", AtomKind::fuzzy, false}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto p = Pattern::parse(c.text);
        // Stops on a difference in length, because the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(p.atoms.size(), c.atoms.size()) << c.text;
        for (std::size_t i = 0; i < p.atoms.size(); ++i) {
            EXPECT_EQ(p.atoms[i].text, std::get<0>(c.atoms[i])) << c.text;
            EXPECT_EQ(p.atoms[i].kind, std::get<1>(c.atoms[i])) << c.text;
            EXPECT_EQ(p.atoms[i].invert, std::get<2>(c.atoms[i])) << c.text;
        }
    }
}

TEST(FuzzyScore, WhatMatches) {
    struct Case {
        const char* pattern;
        const char* text;
        bool hit;
    };
    // Case and diacritics work in one direction: a plain lower-case letter in the pattern finds
    // its variants, while an upper-case or accented one asks for more. So "cafe" finds "café" but
    // not the reverse. Words separated by a space must all match, in any place, and an inverted
    // one must be absent.
    const Case cases[] = {
        {"main", "src/main.rs", true},
        {"Main", "src/main.rs", false},  // upper case makes the atom case-sensitive
        {"Main", "src/Main.rs", true},
        {"main", "SRC/MAIN.RS", true},
        {"cafe", "menu/café.txt", true},   // plain letters find letters with diacritics
        {"café", "menu/cafe.txt", false},  // but not the other way round
        {"café", "menu/café.txt", true},
        {"Ärger", "arger", false},
        {"arger", "Ärger", true},
        {"ärger", "ÄRGER", true},  // lower-casing still applies
        {"olsen", "Ølsen", true},  // stroke letters fold too
        {"lodz", "Łódź", true},
        {"^src", "src/a", true},
        {"^src", "a/src", false},
        {"rs$", "main.rs", true},
        {"rs$", "rs.main", false},
        {"^main.rs$", "main.rs", true},
        {"^main.rs$", "main.rss", false},
        {"'ain", "main", true},
        {"'amn", "main", false},
        {"!test", "src/main.rs", true},
        {"!test", "src/test.rs", false},
        {"!^src", "src/x", false},
        {"!rs$", "x.rs", false},
        {"src rs", "src/main.rs", true},
        {"src zz", "src/main.rs", false},
        {"mn", "main", true},
        {"nm", "main", false},
    };
    for (const auto& c : cases) EXPECT_EQ(score_of(c.pattern, c.text).has_value(), c.hit) << c.pattern << " / " << c.text;
    // A satisfied inverted atom counts as a match worth 0, not as a miss.
    EXPECT_EQ(score_of("!x", "abc"), 0u);
    EXPECT_EQ(score_of("", "abc"), 0u);
}

TEST(FuzzyScore, PositionsAreAscendingUniqueAndInside) {
    struct Case {
        const char* pattern;
        const char* text;
        std::vector<std::uint32_t> positions;
    };
    // Inverted atoms add no positions, so "!x main" reports just those of "main". In "main.rs" the
    // "r" of "mr" is at 5, after the dot.
    const Case cases[] = {
        {"main", "src/main.rs", {4, 5, 6, 7}},
        {"mr", "main.rs", {0, 5}},
        {"'ai", "main", {1, 2}},
        {"^ma", "main", {0, 1}},
        {"rs$", "main.rs", {5, 6}},
        {"^main$", "main", {0, 1, 2, 3}},
        {"!x main", "main", {0, 1, 2, 3}},
        {"fb", "foo_bar", {0, 4}},       // word starts over letters in between
        {"fb", "fooBar", {0, 3}},        // camel case
        {"cafe", "café", {0, 1, 2, 3}},  // characters, not bytes
    };
    for (const auto& c : cases) EXPECT_EQ(positions_of(c.pattern, c.text), c.positions) << c.pattern << " / " << c.text;
}

TEST(FuzzyScore, BoundariesWinOverSpreadLetters) {
    // A match at word starts or in a run beats the same letters scattered.
    EXPECT_GT(*score_of("fb", "foo_bar"), *score_of("fb", "xfxxbx"));
    // The same letters match in both; the capital B marks the start of a word and earns more than
    // a "b" inside one.
    EXPECT_GT(*score_of("fb", "fooBar"), *score_of("fb", "foobar"));
    // An unbroken run beats letters that each follow an underscore, although every one of those
    // starts a word.
    EXPECT_GT(*score_of("main", "main"), *score_of("main", "m_a_i_n"));
    EXPECT_GT(*score_of("abc", "x/abc"), *score_of("abc", "xabc"));
}

TEST(FuzzyScore, LongInputsCostLinearTime) {
    // Past the cell cap the greedy alignment stands; the result is still a correct match.
    std::string text(200000, 'a');
    text += "b";
    // 301 pattern characters against 200001 text characters would make about 60 million cells in a
    // full table, which is what forces the cheaper path.
    std::string pat(300, 'a');
    pat += "b";
    auto s = score_of(pat, text);
    ASSERT_TRUE(s);
    auto pos = positions_of(pat, text);
    ASSERT_EQ(pos.size(), 301u);
    EXPECT_TRUE(std::is_sorted(pos.begin(), pos.end()));
    // The text's only "b" is its last character, index 200000, so a correct match has to end
    // there.
    EXPECT_EQ(pos.back(), 200000u);
}

// The ranking corpus: a source tree's paths and queries with their expected top five, reviewed
// by hand. NB_UPDATE_GOLDEN=1 rewrites the expectations from the current ranking.
TEST(FuzzyRanking, Goldens) {
    const std::string dir = std::string(NB_SOURCE_DIR) + "/git/tests/data/";
    std::vector<std::string> paths;
    {
        std::ifstream in(dir + "fuzzy_paths.txt");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) paths.push_back(line);
    }
    // A missing or misplaced data file would read as an empty list; this stops the test before
    // every query is compared against nothing.
    ASSERT_GT(paths.size(), 2500u);
    std::vector<std::string> queries;
    std::map<std::string, std::vector<std::string>> expected;
    {
        std::ifstream in(dir + "fuzzy_ranking.txt");
        std::string line, current;
        // A line starting with "? " opens a query, and lines indented by two spaces are its
        // expected paths, best first. Other lines are skipped.
        while (std::getline(in, line)) {
            if (line.rfind("? ", 0) == 0) {
                current = line.substr(2);
                queries.push_back(current);
                // Creates the entry even if no path follows, so a query expected to find nothing
                // has an empty list to compare with.
                expected[current];
            } else if (line.rfind("  ", 0) == 0) {
                expected[current].push_back(line.substr(2));
            }
        }
    }
    ASSERT_GE(queries.size(), 30u);
    // Being set is enough, whatever the value, so "0" switches rewriting on too.
    const bool update = std::getenv("NB_UPDATE_GOLDEN") != nullptr;
    std::ostringstream rewritten;
    // Runs over the list and not the map, so a rewritten file keeps its queries in their order
    // instead of sorted.
    for (const auto& q : queries) {
        auto hits = fuzzy_match(q, paths, 5);
        std::vector<std::string> top;
        for (const auto& h : hits) top.push_back(paths[h.index]);
        rewritten << "? " << q << "\n";
        for (const auto& t : top) rewritten << "  " << t << "\n";
        // When rewriting, nothing is compared: such a run passes whatever the ranking is, and the
        // changed file has to be read by a person.
        if (!update) { EXPECT_EQ(top, expected[q]) << "query " << q; }
    }
    // Written after all queries have run and the reading stream has closed with its block, so the
    // file isn't emptied while still needed.
    if (update) std::ofstream(dir + "fuzzy_ranking.txt") << rewritten.str();
}

}  // namespace
