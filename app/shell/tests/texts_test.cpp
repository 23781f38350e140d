/*
 * Checks that user-visible texts follow the language index, with 1 for Chinese, 2 for Japanese and
 * English for the rest, and that counted messages fill in their number. count_text takes the index
 * as an argument, while the message functions read the process-wide one, so set_language has to
 * come before them.
 */
#include <gtest/gtest.h>

#include "app/shell/texts.hpp"

namespace shell {
namespace {

// Puts English back when the test ends, also when it is left early, because the index would
// otherwise carry over into later tests.
struct LanguageGuard {
    ~LanguageGuard() { set_language(0); }
};

TEST(Texts, TheLanguageIndexChoosesAndAnyOtherValueIsEnglish) {
    LanguageGuard guard;
    const std::pair<std::uint8_t, const char*> cases[] = {{0, "Settings…"}, {1, "设置…"}, {2, "設定…"}, {3, "Settings…"}, {7, "Settings…"}, {255, "Settings…"}};
    for (const auto& [lang, text] : cases) {
        set_language(lang);
        EXPECT_EQ(settings_text(), text) << int(lang);
    }
    set_language(2);
    EXPECT_EQ(bees_text(), "蜂群");
    EXPECT_EQ(bee_flying_text(), "飛行中");
}

TEST(Texts, CountTemplatesTakeTheNumberInEveryHash) {
    // The first template is used for exactly 1 in English; 0 takes the second, and so does 1 in
    // Chinese. The last case is 2^64 - 1, the largest count.
    EXPECT_EQ(count_text(0, 1, "# one", "# many"), "1 one");
    EXPECT_EQ(count_text(0, 0, "# one", "# many"), "0 many");
    EXPECT_EQ(count_text(1, 1, "# one", "# many"), "1 many");
    EXPECT_EQ(count_text(0, 2, "#/#", "#-#"), "2-2");
    EXPECT_EQ(count_text(0, 5, "none", "none"), "none");
    EXPECT_EQ(count_text(0, 18446744073709551615ull, "#", "#"), "18446744073709551615");
}

TEST(Texts, CountedMessagesPickTheirTemplateAndFrame) {
    LanguageGuard guard;
    struct Case {
        std::uint8_t lang;
        std::string (*fn)(std::uint64_t);
        std::uint64_t n;
        const char* expected;
    };
    // Chinese and Japanese have one form for all counts, while English switches at 1. The rows for
    // bytes and minutes also check the fixed words around the counted part.
    const Case cases[] = {
        {0, years_ago_text, 1, "1 year ago"},
        {0, years_ago_text, 0, "0 years ago"},
        {0, years_ago_text, 2, "2 years ago"},
        {1, years_ago_text, 1, "1 年前"},
        {2, years_ago_text, 12, "12年前"},
        {0, months_ago_text, 1, "1 month ago"},
        {2, months_ago_text, 3, "3か月前"},
        {0, params_text, 1, "+1 param"},
        {2, params_text, 3, "+3個のパラメータ"},
        {1, params_text, 2, "+2 个参数"},
        {0, bytes_text, 1, "Binary file · 1 byte"},
        {0, bytes_text, 2048, "Binary file · 2048 bytes"},
        {1, bytes_text, 9, "二进制文件 · 9 字节"},
        {2, bytes_text, 9, "バイナリファイル · 9バイト"},
        {0, minutes_text, 1, "Checked 1 minute ago. Checks again every 6 hours."},
        {0, minutes_text, 5, "Checked 5 minutes ago. Checks again every 6 hours."},
        {1, minutes_text, 5, "5 分钟前检查过。每 6 小时再查一次。"},
        {2, minutes_text, 5, "5分前に確認しました。6時間ごとに再確認します。"},
    };
    for (const Case& c : cases) {
        set_language(c.lang);
        EXPECT_EQ(c.fn(c.n), c.expected);
    }
}

}  // namespace
}  // namespace shell
