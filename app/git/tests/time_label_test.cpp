/*
 * Checks the long and short age labels against tables of ages, each in English, Chinese and
 * Japanese. The time passed in is a fixed now minus the age, so the real clock plays no part. The
 * language is global state: each row checks English first, then switches inside a scope that
 * restores English for the next row.
 */
#include <gtest/gtest.h>

#include <limits>

#include "app/git/tests/support/language_scope.hpp"
#include "app/git/time_label.hpp"
#include "app/shell/texts.hpp"

namespace git_ui {
namespace {

using git_ui::testing::LanguageScope;

TEST(RelativeTimeLabel, AgesInThreeLanguages) {
    // The ages sit on both sides of the unit limits: 60 s, an hour, a day, 7 days, 30 days and 365
    // days. Units are cut, not rounded, so 31535999 s is 12 whole months of 30 days and still not
    // a year. A negative age, a time in the future, reads as now.
    struct Case {
        std::int64_t age;
        const char *en, *zh, *ja;
    } cases[] = {
        {0, "now", "刚刚", "たった今"},
        {59, "now", "刚刚", "たった今"},
        {-5000, "now", "刚刚", "たった今"},
        {60, "1 min ago", "1 分钟前", "1分前"},
        {61, "1 min ago", "1 分钟前", "1分前"},
        {3599, "59 min ago", "59 分钟前", "59分前"},
        {3600, "1 hour ago", "1 小时前", "1時間前"},
        {7200, "2 hours ago", "2 小时前", "2時間前"},
        {86399, "23 hours ago", "23 小时前", "23時間前"},
        {86400, "1 day ago", "1 天前", "1日前"},
        {604799, "6 days ago", "6 天前", "6日前"},
        {604800, "1 week ago", "1 周前", "1週間前"},
        {2591999, "4 weeks ago", "4 周前", "4週間前"},
        {2592000, "1 month ago", "1 个月前", "1か月前"},
        {31535999, "12 months ago", "12 个月前", "12か月前"},
        {31536000, "1 year ago", "1 年前", "1年前"},
        {63072000, "2 years ago", "2 年前", "2年前"},
    };
    const std::int64_t now = 1'800'000'000;
    for (const auto& c : cases) {
        EXPECT_EQ(relative_time_label(now - c.age, now), c.en) << c.age;
        {
            LanguageScope zh(1);
            EXPECT_EQ(relative_time_label(now - c.age, now), c.zh) << c.age;
            shell::set_language(2);
            EXPECT_EQ(relative_time_label(now - c.age, now), c.ja) << c.age;
            // A number with no language of its own falls back to the English texts.
            shell::set_language(7);
            EXPECT_EQ(relative_time_label(now - c.age, now), c.en) << c.age;
        }
    }
}

// The short forms a narrow row shows: whole units, no "ago".
TEST(RelativeTimeLabel, ShortAges) {
    struct Case {
        std::int64_t age;
        const char *en, *zh, *ja;
    } cases[] = {
        {30, "now", "刚刚", "今"},          {60, "1m", "1分", "1分"},       {7200, "2h", "2时", "2時間"},
        {604799, "6d", "6天", "6日"},       {604800, "1w", "1周", "1週"},   {2592000, "1mo", "1个月", "1か月"},
        {63072000, "2y", "2年", "2年"},
    };
    const std::int64_t now = 1'800'000'000;
    for (const auto& c : cases) {
        EXPECT_EQ(short_time_label(now - c.age, now), c.en) << c.age;
        LanguageScope zh(1);
        EXPECT_EQ(short_time_label(now - c.age, now), c.zh) << c.age;
        shell::set_language(2);
        EXPECT_EQ(short_time_label(now - c.age, now), c.ja) << c.age;
    }
    constexpr auto lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    // The true difference does not fit in 64 bits, so the age stops at the largest value:
    // 9223372036854775807 / 31536000 gives 292471208677 whole years.
    EXPECT_EQ(short_time_label(lo, hi), "292471208677y");
    EXPECT_EQ(short_time_label(hi, lo), "now");
}

TEST(RelativeTimeLabel, TheAgeSaturatesAtTheLimits) {
    constexpr auto lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(relative_time_label(lo, hi), "292471208677 years ago");
    // Zero minus the lowest value is one more than the largest, so this overflows as well.
    EXPECT_EQ(relative_time_label(lo, 0), "292471208677 years ago");
    EXPECT_EQ(relative_time_label(hi, lo), "now");
    EXPECT_EQ(relative_time_label(hi, 0), "now");
    // This age is exactly the largest value, reached without overflow, and gives the same label.
    EXPECT_EQ(relative_time_label(0, hi), "292471208677 years ago");
}

}  // namespace
}  // namespace git_ui
