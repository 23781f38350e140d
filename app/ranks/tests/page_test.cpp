// The page's pure parts: which state it is in, the rows handed to the stage, the row seeds, the
// viewer's X address and which figure the pointer is over.
#include <gtest/gtest.h>

#include "app/ranks/ranks.hpp"

namespace ranks {
namespace {

account::Board board(std::size_t rows) {
    account::Board b;
    for (std::size_t i = 0; i < rows; ++i) {
        account::BoardEntry e;
        e.rank = static_cast<std::uint32_t>(i + 1);
        e.user_id = "user-" + std::to_string(i);
        e.display_name = "P" + std::to_string(i);
        b.entries.push_back(e);
    }
    return b;
}

TEST(RanksPage, StateKindFromSessionAndWindow) {
    using K = StateKind;
    const auto in = feed::AccountState::signed_in({"u", "U", std::nullopt, std::nullopt});
    WindowState fresh, loaded, failed, failed_loading, failed_kept, needed, empty;
    loaded.board = board(3);
    failed.status = FetchStatus::FetchFailed;
    failed_loading = failed;
    failed_loading.loading = true;
    failed_kept = failed;
    failed_kept.board = board(3);
    needed.status = FetchStatus::AccountNeeded;
    empty.board = board(0);
    struct Case {
        feed::AccountState session;
        const WindowState* st;
        bool entries;
        K want;
    } cases[] = {
        {feed::AccountState::loading(), &loaded, true, K::Loading},
        {feed::AccountState::signed_out(), &loaded, true, K::SignedOut},
        {feed::AccountState::signing_in(), nullptr, false, K::SignedOut},
        {in, nullptr, false, K::Loading},
        {in, &fresh, false, K::Loading},
        {in, &needed, false, K::SignedOut},
        {in, &loaded, true, K::Ranked},
        {in, &empty, false, K::Empty},
        {in, &empty, true, K::Ranked},  // the viewer's own row alone
        {in, &failed, false, K::Failed},
        {in, &failed_loading, false, K::Loading},
        {in, &failed_kept, true, K::Ranked},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(state_kind(cases[i].session, cases[i].st, cases[i].entries), cases[i].want) << i;
}

TEST(RanksPage, StageInputFromABoard) {
    const std::optional<account::Profile> none;
    account::Profile me{"me", "Me", "ada_l", "https://pbs/a_normal.png"};
    // 350 rows: 200 reach the stage.
    StageInput a = build_stage_input(board(350), none, "https://x.com");
    EXPECT_EQ(a.entries.size(), 200u);
    EXPECT_FALSE(a.me);
    EXPECT_EQ(a.seeds.size(), 200u);
    EXPECT_EQ(a.seeds[3], entry_seed("user-3"));
    // The viewer as the 57th row.
    me.user_id = "user-56";
    StageInput b = build_stage_input(board(350), me, "https://x.com");
    EXPECT_EQ(b.me, 56u);
    EXPECT_FALSE(b.viewer_appended);
    EXPECT_EQ(b.entries.size(), 200u);
    // Ranked beyond the first 200: appended as row 201 with the profile and the `me` figures.
    me.user_id = "me";
    account::Board big = board(350);
    big.me = account::BoardMe{250, 77, 7};
    StageInput c = build_stage_input(big, me, "https://x.com");
    ASSERT_EQ(c.entries.size(), 201u);
    EXPECT_EQ(c.me, 200u);
    EXPECT_TRUE(c.viewer_appended);
    const account::BoardEntry& v = c.entries.back();
    EXPECT_EQ(v.rank, 250u);
    EXPECT_EQ(v.total, 77u);
    EXPECT_EQ(v.output, 7u);
    EXPECT_EQ(v.display_name, "Me");
    EXPECT_EQ(v.avatar_url, "https://pbs/a_normal.png");
    EXPECT_EQ(v.x_handle, "ada_l");
    EXPECT_EQ(v.x_url, "https://x.com/ada_l");
    EXPECT_EQ(c.seeds.back(), entry_seed("me"));
    // Without a viewer `me` is ignored; an empty board with `me` gives one row.
    EXPECT_EQ(build_stage_input(big, none, "https://x.com").entries.size(), 200u);
    account::Board only_me;
    only_me.me = account::BoardMe{1, 2, 3};
    me.handle.reset();
    StageInput d = build_stage_input(only_me, me, "https://x.com");
    ASSERT_EQ(d.entries.size(), 1u);
    EXPECT_EQ(d.me, 0u);
    EXPECT_EQ(d.entries[0].x_handle, "");
    EXPECT_EQ(d.entries[0].x_url, "");
    EXPECT_TRUE(build_stage_input(account::Board{}, me, "https://x.com").entries.empty());
}

TEST(RanksPage, SeedsAndAddresses) {
    EXPECT_EQ(entry_seed("abc"), 0x29e32c04ec3f9c30ull);
    std::uint64_t z = 0xcbf29ce484222325ull + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    EXPECT_EQ(entry_seed(""), z ^ (z >> 31));
    struct Case {
        const char* base;
        const char* handle;
        const char* want;
    } cases[] = {
        {"https://x.com", "ada", "https://x.com/ada"},
        {"https://x.com/", "ada_L-1~", "https://x.com/ada_L-1~"},
        {"https://x.com", "a/b?c#d", "https://x.com/a%2Fb%3Fc%23d"},
        {"https://x.com", "../admin", "https://x.com/%2E%2E%2Fadmin"},
        {"https://x.com", "..", ""},
        {"https://x.com", ".", ""},
        {"https://x.com", "", ""},
        {"https://x.com", "é", "https://x.com/%C3%A9"},
    };
    for (const Case& c : cases) EXPECT_EQ(x_profile_address(c.base, c.handle), c.want) << c.handle;
}

TEST(RanksPage, HitTestTheFrontMostFigure) {
    StageLayout l;
    l.scale = 2;
    l.origin = {10, 20};
    // Two overlapping figures of sprite pixel 4 (a 64 px box), the second drawn later.
    l.placements = {Placement{0, 100, 200, 4, 0, 1}, Placement{0, 120, 200, 4, 0, 0}};
    l.draw_order = {0, 1};
    auto at = [&](float dx, float dy) { return hit_figure(l, {10 + dx / 2, 20 + dy / 2}); };
    EXPECT_EQ(at(110, 190), 1u);  // both cover it: the later wins
    EXPECT_EQ(at(72, 190), 0u);   // left edge + one sprite pixel
    EXPECT_EQ(at(71, 190), std::nullopt);
    EXPECT_EQ(at(80, 200 - 64 + 8), 0u);  // two sprite pixels below the top
    EXPECT_EQ(at(80, 200 - 64 + 7), std::nullopt);
    EXPECT_EQ(at(80, 200), std::nullopt);  // the feet line is outside
    EXPECT_EQ(at(148, 199), std::nullopt);  // 120 + 32 - 4 = 148 is outside
    EXPECT_EQ(at(147, 199), 1u);
    l.draw_order = {1, 0};
    EXPECT_EQ(at(110, 190), 0u);
}

}  // namespace
}  // namespace ranks
