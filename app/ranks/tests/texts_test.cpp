// The leaderboard's figures and places.
#include "app/ranks/texts.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/shell/texts.hpp"

namespace ranks {
namespace {

// The unit is chosen before rounding, so 999'950 reads 1000K rather than 1M. Below 100 units one
// decimal is kept, with a zero dropped; from 100 up there is none: 99'949 gives 99.9K and 99'950
// gives 100K. B is the largest unit, which the greatest 64-bit value shows.
TEST(RankTexts, CompactCounts) {
    struct Case {
        std::uint64_t n;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"}, {999, "999"}, {1'000, "1K"}, {1'049, "1K"}, {1'050, "1.1K"}, {1'250, "1.2K"}, {1'350, "1.4K"},
        {12'345, "12.3K"}, {99'949, "99.9K"}, {99'950, "100K"}, {100'500, "100K"}, {101'500, "102K"},
        {999'499, "999K"}, {999'500, "1000K"}, {999'950, "1000K"}, {1'000'000, "1M"}, {2'000'000, "2M"},
        {1'234'567, "1.2M"}, {999'999'999, "1000M"}, {1'000'000'000, "1B"}, {2'500'000, "2.5M"},
        {2'500'000'000, "2.5B"}, {1'000'000'000'000, "1000B"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744074B"},
    };
    for (const Case& c : cases) EXPECT_EQ(compact_count(c.n), c.text) << c.n;
}

TEST(RankTexts, OrdinalsInEveryLanguage) {
    struct Case {
        std::uint32_t rank;
        const char* en;
    };
    const Case cases[] = {{0, "0th"},     {1, "1st"},     {2, "2nd"},     {3, "3rd"},     {4, "4th"},     {11, "11th"},
                          {12, "12th"},   {13, "13th"},   {21, "21st"},   {22, "22nd"},   {23, "23rd"},   {101, "101st"},
                          {102, "102nd"}, {103, "103rd"}, {111, "111th"}, {112, "112th"}, {113, "113th"}};
    // The language is state shared with other tests, so it is put back at the end; the EXPECT
    // checks do not return early and skip that.
    const std::uint8_t before = shell::language();
    // 7 has no branch of its own in ordinal_text and must read as English, like 0.
    for (std::uint8_t lang : {0, 1, 2, 7}) {
        shell::set_language(lang);
        for (const Case& c : cases) {
            const std::string want = (lang == 1 || lang == 2) ? std::to_string(c.rank) + "位" : c.en;
            EXPECT_EQ(ordinal_text(c.rank), want) << int(lang) << " " << c.rank;
        }
    }
    shell::set_language(before);
}

}  // namespace
}  // namespace ranks
