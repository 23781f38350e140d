// Character widths: the classes where the core used to disagree with the C library, as the cursor
// moves over them, and a sweep of every assigned code point against glibc's wcwidth in a UTF-8
// locale, since shells and full-screen programs lay their text out by it.
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <clocale>
#include <cwchar>
#include <string>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "term/emulator.hpp"
#include "term/state.hpp"

namespace term {
namespace {

TEST(Widths, TheClassesTheCursorMovesBy) {
    struct Case {
        const char* what;
        char32_t c;
        int width;
    } cases[] = {
        {"Devanagari vowel sign AA (Mc)", 0x093E, 1},
        {"Devanagari vowel sign II (Mc)", 0x0940, 1},
        {"Devanagari visarga (Mc)", 0x0903, 1},
        {"Tamil vowel sign AA (Mc)", 0x0BBE, 1},
        {"Bengali vowel sign AA (Mc)", 0x09BE, 1},
        {"Hangul ideographic tone mark (Mc, wide)", 0x302E, 2},
        {"Devanagari vowel sign U (Mn)", 0x0941, 0},
        {"combining acute (Mn)", 0x0301, 0},
        {"Hangul jungseong A", 0x1161, 0},
        {"Hangul jongseong kiyeok", 0x11A8, 0},
        {"Hangul jungseong filler", 0x1160, 0},
        {"Hangul jungseong O-YEO (extended B)", 0xD7B0, 0},
        {"Hangul jongseong phieuph-thieuth (extended B)", 0xD7FB, 0},
        {"Hangul choseong kiyeok", 0x1100, 2},
        {"Arabic number sign (prepended mark)", 0x0600, 1},
        {"zero width joiner (Cf)", 0x200D, 0},
        {"circled number ten on black square", 0x3248, 2},
        {"Yijing hexagram", 0x4DC0, 2},
        {"CJK ideograph", 0x4E00, 2},
        {"emoji", 0x1F600, 2},
        {"Latin a", U'a', 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::char_width(c.c), c.width) << c.what;
        // After a base letter: the cursor moves by the width (a zero-width one joins the letter).
        Emulator e(Config{.columns = 20, .rows = 2});
        std::string bytes = "x";
        base::append_utf8(bytes, c.c);
        e.feed(bytes);
        EXPECT_EQ(e.cursor_point().column, 1 + c.width) << c.what;
    }
    // NFD Korean: each syllable of leading, medial and final jamo takes two columns.
    Emulator e(Config{.columns = 20, .rows = 2});
    e.feed("\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xb3\xe1\x86\xaf");  // 한글
    EXPECT_EQ(e.cursor_point().column, 4);
}

// Every assigned code point of the core's Unicode tables against the C library. Skipped are the
// code points the C library has no width for (controls, unassigned in its tables) and surrogates.
// Known exceptions, none at present: emoji presentation sequences (a base and U+FE0F) are drawn
// two wide although each code point's own width says one; that is a sequence, not one code point.
TEST(Widths, EveryCodePointAgreesWithTheCLibrary) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr) << "no C.UTF-8 locale";
    struct Exception {
        char32_t first, last;
        const char* why;
    };
    constexpr Exception kExceptions[] = {
        {0xD800, 0xDFFF, "surrogates are no characters"},
    };
    int compared = 0, differ = 0;
    std::string shown;
    for (char32_t c = 0x20; c < 0x110000; ++c) {
        bool excepted = false;
        for (const auto& x : kExceptions) excepted = excepted || (c >= x.first && c <= x.last);
        if (excepted) continue;
        if (utf8proc_category(utf8proc_int32_t(c)) == UTF8PROC_CATEGORY_CN) continue;
        const int want = ::wcwidth(wchar_t(c));
        if (want < 0) continue;
        ++compared;
        if (detail::char_width(c) != want) {
            if (++differ <= 20) shown += fmt::format("U+{:04X} ours {} C library {}; ", std::uint32_t(c), detail::char_width(c), want);
        }
    }
    std::setlocale(LC_CTYPE, "C");
    EXPECT_GT(compared, 100000);
    EXPECT_EQ(differ, 0) << shown;
}

}  // namespace
}  // namespace term
