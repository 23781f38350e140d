#include <gtest/gtest.h>

#include "app/git/people.hpp"
#include "app/shell/texts.hpp"

namespace git_ui {
namespace {

struct LanguageScope {
    explicit LanguageScope(std::uint8_t l) { shell::set_language(l); }
    ~LanguageScope() { shell::set_language(0); }
};

// Six pixels a byte: a measure the table can count with.
float six(std::string_view text) { return 6.0f * static_cast<float>(text.size()); }

TEST(Facepile, CommitCountText) {
    struct Case {
        std::uint64_t n;
        const char *en, *zh, *ja;
    } cases[] = {
        {0, "0 commits", "0 个提交", "0コミット"},
        {1, "1 commit", "1 个提交", "1コミット"},
        {999, "999 commits", "999 个提交", "999コミット"},
        {1000, "1,000 commits", "1,000 个提交", "1,000コミット"},
        {1234567, "1,234,567 commits", "1,234,567 个提交", "1,234,567コミット"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commit_count_text(c.n), c.en);
        LanguageScope zh(1);
        EXPECT_EQ(commit_count_text(c.n), c.zh);
        shell::set_language(2);
        EXPECT_EQ(commit_count_text(c.n), c.ja);
    }
}

TEST(Facepile, HowManyFacesFit) {
    // "12 commits" measures 60 px, so the count takes 68; "+5" 12 px, so the chip 25 − 7.
    const float faces4 = 4 * 25 - 3 * 7 + 8;  // 87
    struct Case {
        const char* name;
        std::optional<float> room;
        std::size_t people;
        std::uint64_t total;
        std::optional<FaceChoice> want;
    } cases[] = {
        {"no room given", std::nullopt, 3, 12, FaceChoice{3, true}},
        {"nine people: four faces and +5 with the count", faces4 + 18 + 68, 9, 12, FaceChoice{4, true}},
        {"no room for the count", faces4 + 18, 9, 12, FaceChoice{4, false}},
        {"three faces", 3 * 25 - 2 * 7 + 8 + 18, 9, 12, FaceChoice{3, false}},
        {"only the chip", 8 + 25, 9, 12, FaceChoice{0, false}},
        {"1 px short of the chip", 8 + 25 - 1, 9, 12, std::nullopt},
        {"no commits", 1000, 3, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = choose_faces(c.room, c.people, c.total, six);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
        if (!got) continue;
        EXPECT_EQ(got->faces, c.want->faces) << c.name;
        EXPECT_EQ(got->count, c.want->count) << c.name;
    }
    // Three people without a room: a 69 px box.
    EXPECT_TRUE(facepile_fits(69, false, 3, 3, 12, six));
    EXPECT_FALSE(facepile_fits(68.9f, false, 3, 3, 12, six));
}

}  // namespace
}  // namespace git_ui
