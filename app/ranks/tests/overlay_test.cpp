// The frame around the stage (usage card, state box) and the theatre's cards, built from a
// layout the stage painter would leave.
#include <gtest/gtest.h>

#include "app/git/tests/support/element_texts.hpp"
#include "app/ranks/ranks.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"

namespace ranks {
namespace {

using git_ui::testing::find_div;
using git_ui::testing::joined_texts;

// Searches depth first. An element that is not a Div is compared by its own id but not descended
// into, and a null element counts as not found.
bool tree_has(const ui::Element* e, const ui::ElementId& id) {
    if (!e) return false;
    if (e->element_id() && *e->element_id() == id) return true;
    if (const auto* d = dynamic_cast<const ui::Div*>(e))
        for (const auto& c : d->child_elements())
            if (tree_has(c.get(), id)) return true;
    return false;
}

// The element must be a Div: the cast's result is dereferenced without a check, so any other type
// would be a null dereference.
const ui::Div& div_of(const ui::AnyElement& e) { return *dynamic_cast<const ui::Div*>(e.get()); }
const ui::Div& child(const ui::Div& d, std::size_t i) { return div_of(d.child_elements().at(i)); }

// The language is global state, so the destructor sets it back to 0 and later checks do not
// inherit it, even when a block is left early.
struct Lang {
    explicit Lang(std::uint8_t l) { shell::set_language(l); }
    ~Lang() { shell::set_language(0); }
};

TEST(RanksFrame, UsageCard) {
    ui::AnyElement f = stage_frame(StateKind::Ranked, BoardWindow::AllTime, std::nullopt, ui::div(), {});
    EXPECT_EQ(joined_texts(f), "YOUR USAGE|This computer · UTC|Today|—|Reading…|This week|—|Reading…|All time|—|Reading…");
    const ui::Div* card = find_div(f.get(), "ranks-usage");
    ASSERT_TRUE(card);
    // The path is card, row of columns, column w, then its second child, the figure. AllTime is
    // the third column, so index 2 gets colour 4.
    for (int w = 0; w < 3; ++w)  // the chosen window's figure stands out even while missing
        EXPECT_EQ(child(child(child(*card, 1), w), 1).style().text.color, shell::theme_color(w == 2 ? 4 : 13)) << w;

    // The second number is the output and the first four are summed: 400 + 300 + 200 + 100 gives
    // 1K. The fifth stays out, or today's 999 with 9 would not read 999.
    const account::WeekTotals totals{{999, 0, 0, 0, 9}, {400, 300, 200, 100, 1}, {0, 2'500'000, 0, 0, 0}};
    EXPECT_EQ(joined_texts(stage_frame(StateKind::Ranked, BoardWindow::Today, totals, ui::div(), {})),
              "YOUR USAGE|This computer · UTC|Today|999|0 out|This week|1K|300 out|All time|2.5M|2.5M out");
    {
        // The caption's word order and spacing change with the language, so the whole piece is
        // matched, not just the word.
        Lang zh(1);
        EXPECT_NE(joined_texts(stage_frame(StateKind::Ranked, BoardWindow::Today, totals, ui::div(), {})).find("|输出 2.5M"),
                  std::string::npos);
    }
    {
        Lang ja(2);
        const std::string t = joined_texts(stage_frame(StateKind::Ranked, BoardWindow::Today, totals, ui::div(), {}));
        EXPECT_NE(t.find("|出力2.5M"), std::string::npos) << t;
        EXPECT_NE(t.find("このコンピューター · UTC"), std::string::npos) << t;
    }
    // A caption that does not fit is cut on one line.
    const ui::Style& cap = child(child(child(*card, 1), 0), 2).style();
    // The card comes from the first frame, which is still alive in f, so the pointer remains
    // valid.
    EXPECT_TRUE(cap.text.ellipsis.value_or(false));
}

TEST(RanksFrame, TheStateBoxByKindAndWindow) {
    struct Case {
        StateKind kind;
        BoardWindow window;
        // The box's expected id, or none when no box is shown. Ids rise by five per window:
        // Loading is 5 for the week and 10 for all time, while SignedOut adds 1, Failed 2 and
        // Empty 3.
        std::optional<std::uint64_t> id;
    } cases[] = {
        {StateKind::Loading, BoardWindow::ThisWeek, 5},  {StateKind::Loading, BoardWindow::AllTime, 10},
        {StateKind::SignedOut, BoardWindow::Today, 1},   {StateKind::Failed, BoardWindow::ThisWeek, 7},
        {StateKind::Empty, BoardWindow::AllTime, 13},    {StateKind::Ranked, BoardWindow::ThisWeek, std::nullopt},
    };
    for (const Case& c : cases) {
        ui::AnyElement f = stage_frame(c.kind, c.window, std::nullopt, ui::div(), {});
        const ui::Div& frame = div_of(f);
        EXPECT_EQ(frame.child_elements().size(), c.id ? 3u : 2u);  // stage, usage card, maybe the box
        // Tries every id from 0 to 14, so a second or wrong box would be noticed too. An empty
        // optional equals no number, so Ranked expects none of them.
        for (std::uint64_t i = 0; i < 15; ++i)
            EXPECT_EQ(tree_has(f.get(), ui::ElementId("ranks-state", i)), c.id == i) << i;
    }
}

// ---- theatre ----

account::BoardEntry row(std::size_t i) {
    // Varies by index what the cards depend on: even rows have a handle, row 0 has an https link,
    // row 2 an http one and the others none. Totals fall by one per row, so 5000 stays the
    // highest.
    account::BoardEntry e;
    e.rank = static_cast<std::uint32_t>(i + 1);
    e.user_id = "user-" + std::to_string(i);
    e.display_name = "Player " + std::to_string(i + 1);
    if (i % 2 == 0) e.x_handle = "p" + std::to_string(i);
    e.x_url = i == 0 ? "https://x.com/p0" : i == 2 ? "http://x.com/p2" : "";
    e.total = 5000 - i;
    e.output = 1200;
    return e;
}

// Keeps entries and seeds the same length, as both are indexed by row. viewer_appended stays
// false, so me points at an ordinary row.
StageInput input(std::size_t rows, std::optional<std::size_t> me = std::nullopt) {
    StageInput in;
    for (std::size_t i = 0; i < rows; ++i) {
        in.entries.push_back(row(i));
        in.seeds.push_back(entry_seed(in.entries.back().user_id));
    }
    in.me = me;
    return in;
}

void lay_out(StageCache& cache, ui::Size size, std::size_t rows) {
    // The borrow is a temporary that ends with this statement; holding it longer would make the
    // next cache.layout() abort. With a scale of 1, device and window pixels are the same.
    cache.borrow()->layout = std::make_shared<const StageLayout>(make_stage_layout({{0, 0}, size}, 1, rows, false));
}

float left_of(const ui::AnyElement& e) { return div_of(e).style().inset.left.value; }
float top_of(const ui::AnyElement& e) { return div_of(e).style().inset.top.value; }

TEST(RanksTheatre, NoLayoutOrAStaleOneGivesNothing) {
    StageCache cache;
    StageInput in = input(3);
    EXPECT_TRUE(theatre_overlay(cache, in, "This week", "x", false, 0).empty());
    // A layout for four rows against an input of three is stale, and placements must not be
    // matched with the wrong entries. A layout for no rows that fits its input still gives the
    // screen's text.
    lay_out(cache, {1280, 640}, 4);
    EXPECT_TRUE(theatre_overlay(cache, in, "This week", "x", false, 0).empty());
    lay_out(cache, {1280, 640}, 0);
    auto only = theatre_overlay(cache, input(0), "This week", "Ranks", false, 0);
    ASSERT_EQ(only.size(), 1u);
    EXPECT_EQ(joined_texts(only[0]), "This week|Ranks");
}

TEST(RanksTheatre, NameCardsTheYouCardAndTheHoverCard) {
    StageCache cache;
    lay_out(cache, {1280, 640}, 12);
    StageInput in = input(12, 1);
    auto els = theatre_overlay(cache, in, "This week", "TOP 10 · 12 on the board", false, 0);
    // Twelve rows give ten name cards, as the two crowd rows get none. The viewer at index 1 adds
    // its own card at the end.
    ASSERT_EQ(els.size(), 1u + 10u + 1u);  // screen, ten name cards, "YOU"
    EXPECT_EQ(joined_texts(els[1]), "1st|@p0");
    EXPECT_EQ(joined_texts(els[2]), "2nd|Player 2");
    EXPECT_EQ(joined_texts(els[10]), "10th|Player 10");
    EXPECT_EQ(joined_texts(els[11]), "YOU|2nd");
    // The first card is gold, the others the card surface.
    EXPECT_NE(child(div_of(els[1]), 0).style().background, child(div_of(els[2]), 0).style().background);
    EXPECT_EQ(child(div_of(els[2]), 0).style().background, child(div_of(els[3]), 0).style().background);
    // Places 6, 7 and 10 stand 24 px higher than their plain anchor.
    auto layout = cache.layout();
    for (std::size_t i = 3; i < 10; ++i) {
        const Placement& p = layout->placements[i];
        const std::uint8_t h = avatar_for(cache.borrow()->avatars, in.seeds[i], false)->head_top;
        const float plain = (p.y - (16 - h) * p.s - p.s) - 24;
        // On the riser these stand at -1.5, +1.5 and -3.5 steps from the centre, so their cards
        // alternate in height with those of places 8, 4, 5 and 9 beside them.
        const bool lifted = i == 5 || i == 6 || i == 9;
        EXPECT_FLOAT_EQ(top_of(els[1 + i]), plain - (lifted ? 24 : 0)) << i;
    }
    // The viewer at place 2: its card's lower edge 24 + 8b above the name card's.
    const float b = std::round(std::max(0.5f * layout->placements[1].s, 1.0f));
    EXPECT_FLOAT_EQ(top_of(els[2]) - top_of(els[11]), 24 + 8 * b);

    // The viewer in the crowd: no lift.
    StageInput crowd = input(12, 11);
    auto c = theatre_overlay(cache, crowd, "t", "h", false, 0);
    ASSERT_EQ(c.size(), 12u);
    const Placement& p11 = layout->placements[11];
    const std::uint8_t h11 = avatar_for(cache.borrow()->avatars, crowd.seeds[11], false)->head_top;
    // Counted up from the feet: the visible height of the figure, the arrow's room, one sprite
    // pixel, then 24. The viewer at place 2 above has a further 24 to clear its name card.
    EXPECT_FLOAT_EQ(top_of(c[11]), p11.y - (16 - h11) * p11.s - 8 * std::round(std::max(0.5f * p11.s, 1.0f)) - p11.s - 24);

    // Hover cards: the link row only for https; the gold rank for the first place and the viewer.
    auto hover = [&](std::size_t k) {
        auto e = theatre_overlay(cache, in, "t", "h", true, k);
        return std::move(e.back());
    };
    EXPECT_NE(joined_texts(hover(0)).find("Click to open on X"), std::string::npos);
    EXPECT_EQ(joined_texts(hover(2)).find("Click to open on X"), std::string::npos);
    // Row 3 has no handle, which leaves an empty text after the name, and its total of 4997 is
    // rounded to 5K.
    EXPECT_EQ(joined_texts(hover(3)), "P|Player 4||#4|Total|5K|Output|1.2K");
    auto rank_colour = [&](std::size_t k) {
        // Keeps the card alive in a local, since child returns references into it; the colour is
        // copied out.
        ui::AnyElement e = hover(k);
        return child(child(div_of(e), 0), 2).style().text.color;
    };
    EXPECT_EQ(rank_colour(0), shell::theme_color(37));
    EXPECT_EQ(rank_colour(1), shell::theme_color(37));  // the viewer
    EXPECT_EQ(rank_colour(3), shell::theme_color(13));
}

TEST(RanksTheatre, TheHoverCardFlipsAndStaysOnTheStage) {
    StageCache cache;
    // One roomy stage and one barely wider than the card: 300 less the card's 248 and two gaps of
    // 8 leaves 36 pixels.
    for (ui::Size size : {ui::Size{1280, 640}, ui::Size{300, 170}}) {
        lay_out(cache, size, 200);
        StageInput in = input(200);
        auto layout = cache.layout();
        std::size_t right = 0;
        for (std::size_t i = 0; i < layout->placements.size(); ++i)
            if (layout->placements[i].x > layout->placements[right].x) right = i;
        auto els = theatre_overlay(cache, in, "t", "h", true, right);
        const float l = left_of(els.back());
        const Placement& p = layout->placements[right];
        const float edge = p.x - 8 * p.s;
        // Confirms the premise first: the figure's right side, a gap of 8 and the card's 248 would
        // pass the stage's margin. Without this the flip below would prove nothing.
        ASSERT_GE(edge + 16 * p.s + 8 + 248, size.width - 8) << size.width;  // no room on its right
        // Opens 8 to the left of the figure, but never nearer than 8 to the stage's edge, even if
        // it then covers the figure.
        EXPECT_FLOAT_EQ(l, std::max(edge - 8 - 248, 8.0f)) << size.width;      // so it opens to the left
        EXPECT_GE(l, 8);
        if (size.height < 174.72f) {
            // Too low a stage pins the card to the top margin instead of letting it start above
            // the stage.
            EXPECT_FLOAT_EQ(top_of(els.back()), 8);
        }
        // A figure on the left opens to its right.
        std::size_t leftmost = 0;
        for (std::size_t i = 0; i < layout->placements.size(); ++i)
            if (layout->placements[i].x < layout->placements[leftmost].x) leftmost = i;
        auto r = theatre_overlay(cache, in, "t", "h", true, leftmost);
        const Placement& q = layout->placements[leftmost];
        // Checked on the wide stage alone, where the card surely has room beside the leftmost
        // figure.
        if (size.width > 600) {
            EXPECT_FLOAT_EQ(left_of(r.back()), q.x + 8 * q.s + 8);
        }
    }
}

}  // namespace
}  // namespace ranks
