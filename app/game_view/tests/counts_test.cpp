// The count, age, kind and agent texts every Game View line shares.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "app/game_kit/panel.hpp"
#include "app/game_kit/stream.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"

namespace game_view {
namespace {

// The unit is chosen before rounding, so 999'999 stays in thousands and reads "1000.0k" instead of
// turning into "1.00M". 1250 gives "1.2k" because 1.25 is an exact binary tie that goes to the
// even digit, while 1350 gives "1.4k" because 1.35 is stored slightly above the tie. There is no
// unit past M, so the largest 64-bit count keeps a long whole part.
TEST(FormatCount, Table) {
    const struct {
        std::uint64_t n;
        const char* text;
    } cases[] = {
        {0, "0"},           {999, "999"},         {1000, "1.0k"},         {1234, "1.2k"},
        {1250, "1.2k"},     {1350, "1.4k"},       {999'999, "1000.0k"},   {1'000'000, "1.00M"},
        {1'500'000, "1.50M"}, {std::numeric_limits<std::uint64_t>::max(), "18446744073709.55M"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_count(c.n), c.text) << c.n;
}

// Ages are cut down to the whole unit, never rounded: 59'999 ms is still "-59s" and 3'599'999 ms
// still "-59m". Hours are the largest unit, so 90'000'000 ms reads "-25h" and not as a day.
TEST(FormatAge, InThreeLanguages) {
    const struct {
        std::uint64_t age;
        const char *en, *zh, *ja;
    } cases[] = {
        {0, "-0s", "-0 秒", "-0秒"},
        {59'999, "-59s", "-59 秒", "-59秒"},
        {60'000, "-1m", "-1 分", "-1分"},
        {61'000, "-1m", "-1 分", "-1分"},
        {3'599'999, "-59m", "-59 分", "-59分"},
        {3'600'000, "-1h", "-1 小时", "-1時"},
        {90'000'000, "-25h", "-25 小时", "-25時"},
    };
    const std::uint64_t now = 1'800'000'000'000;
    for (std::uint8_t lang : {0, 1, 2}) {
        shell::set_language(lang);
        for (const auto& c : cases) {
            const char* want = lang == 0 ? c.en : lang == 1 ? c.zh : c.ja;
            EXPECT_EQ(format_age(now - c.age, now), want) << c.age << " in language " << int(lang);
        }
    }
    // The language outlives the test, so it goes back to 0 here; the English text expected below
    // depends on it.
    shell::set_language(0);
    EXPECT_EQ(format_age(now + 5'000, now), "-0s");  // a start in the future
}

// The next change is the first instant at which the text reads otherwise.
TEST(FormatAge, NextChangeIsWhereTheTextFirstDiffers) {
    const std::uint64_t now = 1'800'000'000'000;
    // Ages on both sides of each unit's edge. At 59'999 the text changes 1 ms later, whereas at
    // 3'600'000 it holds for a whole hour.
    for (std::uint64_t age : {0ull, 999ull, 1'000ull, 59'000ull, 59'999ull, 60'000ull, 119'999ull, 3'599'999ull, 3'600'000ull, 90'000'000ull}) {
        const std::uint64_t start = now - age, next = next_age_change(start, now);
        ASSERT_GT(next, now) << age;
        // Together these two checks pin the change to the millisecond. For an age of 59'000, the
        // text is "-59s" up to 999 ms from now and "-1m" at 1'000 ms.
        EXPECT_EQ(format_age(start, next - 1), format_age(start, now)) << age;
        EXPECT_NE(format_age(start, next), format_age(start, now)) << age;
    }
    EXPECT_EQ(next_age_change(now + 5'000, now), now + 6'000);  // "-0s" until a second after its start
}

// Kind 255 has no word, so the label stands alone, without brackets or a leading space. A known
// kind with an empty target keeps the space after its bracket, and a newline in the target becomes
// a space.
TEST(ToolKindLabel, KindWordThenTargetInThreeLanguages) {
    const struct {
        std::uint8_t kind;
        const char* target;
        const char *en, *zh, *ja;
    } cases[] = {
        {3, "docs/notes.md", "[seek] docs/notes.md", "[搜寻] docs/notes.md", "[探索] docs/notes.md"},
        {0, "", "[forge] ", "[锻造] ", "[鍛造] "},
        {6, "make\ntest", "[chant] make test", "[吟唱] make test", "[詠唱] make test"},  // one line
        {255, "free text", "free text", "free text", "free text"},
        {255, "", "", "", ""},
    };
    for (std::uint8_t lang : {0, 1, 2}) {
        shell::set_language(lang);
        for (const auto& c : cases) {
            world::FeedEvent e;
            e.tool = "Tool";
            e.label = c.target;
            e.kind = c.kind;
            EXPECT_EQ(tool_kind_label(e), lang == 0 ? c.en : lang == 1 ? c.zh : c.ja) << int(c.kind) << " in language " << int(lang);
        }
    }
    shell::set_language(0);
}

// Slot 0 has a token of its own; the others cycle through 63 to 70 as 63 + (slot - 1) % 8. Slot 8
// gives 70, slot 9 wraps to 63, and slot 64 gives 63 + 63 % 8 = 70.
TEST(AgentDotLabel, TheMainAgentsGoldThenEightColoursInTurn) {
    const struct {
        std::uint64_t slot;
        int token;
    } cases[] = {{0, 35}, {1, 63}, {2, 64}, {8, 70}, {9, 63}, {64, 70}};
    for (const auto& c : cases) {
        EXPECT_EQ(agent_color_token(c.slot), c.token) << c.slot;
        const ui::Div tag = agent_dot_label({"Explore", c.slot}, 64);
        // Fatal on a mismatch, since the next line indexes the first child.
        ASSERT_EQ(tag.child_elements().size(), 2u);
        const auto* dot = dynamic_cast<const ui::Div*>(tag.child_elements()[0].get());
        ASSERT_TRUE(dot);
        EXPECT_EQ(dot->style().background.color, shell::theme_color(c.token)) << c.slot;
        EXPECT_EQ(dot->style().size.width, ui::px(6));
        EXPECT_EQ(tag.style().size.width, ui::px(64));
    }
}

}  // namespace
}  // namespace game_view
