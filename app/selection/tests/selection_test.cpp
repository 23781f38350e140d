// Text selection across pieces: the hit test, presses by click count, shift, drags that leave the
// text and come back, plain clicks, and the pointing hand over link ranges, in a headless window.
#include "app/selection/selection.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "ui/text/text.hpp"

namespace selection {
namespace {

// A small owner wired as the header describes. It counts renders and records clicks, so a test can
// tell a new render from a reused one and a click from a drag.
struct Owner : ui::View<Owner> {
    std::vector<std::string> pieces;
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> links;
    Selection selection;
    ui::FocusHandle focus;
    std::vector<SelectionPoint> clicks;
    int renders = 0;

    ui::AnyElement render(ui::Window&, ui::Context<Owner>& cx) {
        ++renders;
        selection.group->clear();
        const ui::WeakEntity<Owner> self = cx.weak_entity();
        // The gap of 10 between pieces matters to the hit tests: a point 2 below one piece is 8
        // above the next, so the nearer one is clear.
        ui::Div col = ui::div().id("owner").track_focus(focus).size_full().flex_col().gap(10).p(40).text_size(16).line_height(ui::px(20));
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // The list of links may be shorter than the list of pieces; a piece without an entry
            // has no link.
            auto l = i < links.size() ? links[i] : std::vector<std::pair<std::size_t, std::size_t>>{};
            col.child(ui::div().flex_row().child(SelectableText(pieces[i], {}, {}, std::move(l), selection.group, i)));
        }
        col.on_mouse_down(ui::MouseButton::Left, selection_press(self, &Owner::selection, focus));
        col.child(selection_overlay(self, &Owner::selection, [self](SelectionPoint p, ui::Window&, ui::App& app) {
            // Records the click without notifying, so the click itself asks for no further render.
            self.update(app, [&](Owner& o, ui::Context<Owner>&) { o.clicks.push_back(p); });
        }));
        return col;
    }
};

// Members are destroyed in reverse order, so the window goes before the owner handle, the app and
// the clock. The fake clock lets a test decide which presses are close enough in time to count
// together.
struct SelectionTest : ::testing::Test {
    base::FakeClock clock;
    ui::App app{clock, 1};
    ui::Entity<Owner> owner = app.insert_entity(Owner{});
    std::unique_ptr<ui::Window> window;

    void show(std::vector<std::string> pieces, std::vector<std::vector<std::pair<std::size_t, std::size_t>>> links = {}) {
        owner.update(app, [&](Owner& o, ui::Context<Owner>& cx) {
            o.pieces = std::move(pieces);
            o.links = std::move(links);
            cx.notify();
        });
        // The window is made on the first call and reused afterwards. The draw is needed before
        // any lookup, because pieces register during prepaint.
        if (!window) window = std::make_unique<ui::Window>(app, ui::WindowOptions{{600, 400}}, owner);
        window->draw();
    }
    const Owner& o() { return owner.read(app); }
    // The reference points into the group's list, so it must not be kept across a draw, which
    // rebuilds that list. The fallback after a failure takes the first entry and so needs at least
    // one piece.
    const ui::TextLayout& layout(std::size_t piece) {
        for (const auto& [k, l] : o().selection.group->parts)
            if (k == piece) return l;
        ADD_FAILURE() << "no piece " << piece;
        return o().selection.group->parts.front().second;
    }
    // The middle of the character at `index` of a piece.
    ui::Point at(std::size_t piece, std::size_t index) {
        const ui::TextLayout& l = layout(piece);
        const ui::Point p = l.position_for_index(index);
        // Two pixels right of the character's left edge lands on the character itself instead of
        // on the border with the one before. Half the height of the bounds suits a piece laid out
        // on one line.
        return {p.x + 2, p.y + l.bounds().size.height / 2};
    }
    // Both events go in without a draw between them, so the release is handled by the listeners
    // that the previous paint attached.
    void press(ui::Point p, ui::Modifiers m = {}) {
        window->mouse_down(p, ui::MouseButton::Left, m);
        window->mouse_up(p, ui::MouseButton::Left, m);
        window->draw();
    }
    // Clicks far apart in time, so each counts once.
    void later() { clock.advance_ms(2000); }
    std::pair<SelectionPoint, SelectionPoint> ends() { return {o().selection.start, o().selection.end}; }
};

TEST_F(SelectionTest, PartAtPicksTheNearestPieceThenItsNearestPlace) {
    show({"alpha beta", "gamma", "delta epsilon"});
    const SelectionGroup& g = *o().selection.group;
    ASSERT_EQ(g.parts.size(), 3u);
    const ui::Bounds b0 = layout(0).bounds(), b1 = layout(1).bounds(), b2 = layout(2).bounds();
    // Offsets are 0 or the text's length wherever the point lies outside a piece: 13 for "delta
    // epsilon", 5 for "gamma". The case just below the first piece has x near the left edge and
    // still expects 10, since being below means the end of the text.
    struct Case {
        const char* what;
        ui::Point p;
        SelectionPoint want;
    } cases[] = {
        {"above the first", {b0.left() + 20, b0.top() - 30}, {0, 0}},
        {"below the last", {b2.left() + 5, b2.bottom() + 100}, {2, 13}},
        {"left of a line", {b1.left() - 30, b1.top() + 5}, {1, 0}},
        {"right of a line", {b1.right() + 200, b1.top() + 5}, {1, 5}},
        {"between two, nearer the upper", {b0.left() + 1, b0.bottom() + 2}, {0, 10}},
        {"between two, nearer the lower", {b0.left() + 1, b1.top() - 2}, {1, 0}},
        {"on a character", at(2, 6), {2, 6}},
    };
    for (const Case& c : cases) {
        const auto hit = part_at(g, c.p);
        ASSERT_TRUE(hit) << c.what;
        EXPECT_EQ(*hit, c.want) << c.what << ": (" << hit->part << ", " << hit->index << ")";
    }
    // An empty group must give nothing, not the default point (0, 0), which would look like a real
    // hit.
    EXPECT_FALSE(part_at(SelectionGroup{}, {10, 10}));
}

// A frame that reuses the owner's render (another view was redrawn) lists each piece once.
TEST_F(SelectionTest, AFrameWithoutARenderListsEachPieceOnce) {
    show({"one", "two"});
    // Taken after the first draw, as the baseline for the reused frames.
    const int renders = o().renders;
    // The owner is not rendered here, so nothing calls clear(). If add() did not restart the list
    // on a new frame, three redraws would bring it from 2 entries to 8.
    for (int i = 0; i < 3; ++i) {
        window->refresh();
        window->draw();
    }
    // Shows that the render was really reused; a fresh one would empty the group itself and the
    // size check below would prove nothing.
    EXPECT_EQ(o().renders, renders);
    EXPECT_EQ(o().selection.group->parts.size(), 2u);
}

TEST(WordAt, WordCharactersAndLoneCharacters) {
    // Indexes and expected ranges are bytes. "foo_bar2" fills 4 to 12 of a 17-byte text, an
    // accented letter in "caf\xC3\xA9" takes two bytes and each CJK character three, so index 4
    // there falls inside the character that starts at 3. The last literal is split because a hex
    // escape would otherwise take the "b" as another digit.
    struct Case {
        std::string text;
        std::size_t index;
        std::pair<std::size_t, std::size_t> want;
    } cases[] = {
        {"let foo_bar2 = 1;", 6, {4, 12}},
        {"let foo_bar2 = 1;", 4, {4, 12}},
        {"let foo_bar2 = 1;", 3, {3, 4}},     // a space alone
        {"let foo_bar2 = 1;", 13, {13, 14}},  // punctuation alone
        {"let foo_bar2 = 1;", 17, {16, 17}},  // at the end: the last character
        {"42abc", 0, {0, 5}},
        {"caf\xC3\xA9 cr\xC3\xA8me", 1, {0, 5}},          // accented letters
        {"cre\xCC\x80me x", 0, {0, 7}},                   // a combining mark inside the word
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x80\x82", 3, {0, 9}},  // CJK up to the full stop
        {"\xE6\x97\xA5\xE6\x9C\xAC", 4, {0, 6}},          // off a boundary: the character holding it
        {"", 0, {0, 0}},
        {"a\xFF" "b", 1, {1, 2}},                         // a stray byte is no word character
    };
    for (const Case& c : cases) EXPECT_EQ(word_at(c.text, c.index), c.want) << c.text << " @" << c.index;
    // The predicate is checked directly as well, since word_at relies on it for every word edge.
    EXPECT_TRUE(ui::is_word_character(U'_'));
    EXPECT_TRUE(ui::is_word_character(U'\u0416'));
    EXPECT_FALSE(ui::is_word_character(U'-'));
}

TEST_F(SelectionTest, ClickCountsSelectAPlaceAWordAndThePiece) {
    // "main_loop" covers 3 to 12 and the whole piece is 22 bytes. In the second piece the accented
    // word covers 8 to 13, five bytes for three characters.
    show({"fn main_loop(x: u32) {", "    let \xC3\xA9t\xC3\xA9 = 1;"});
    // One press: both ends at the place; the owner got focus.
    press(at(0, 5));
    EXPECT_EQ(ends(), (std::pair{SelectionPoint{0, 5}, SelectionPoint{0, 5}}));
    EXPECT_TRUE(o().focus.is_focused(*window));
    EXPECT_FALSE(o().selection.dragging);
    // Two: the word; three: the whole piece.
    later();
    press(at(0, 5));
    // The clock has not moved since the press before, so this one counts as the second.
    press(at(0, 5));
    EXPECT_EQ(ends(), (std::pair{SelectionPoint{0, 3}, SelectionPoint{0, 12}}));
    // Still no pause, so the count reaches three and the selection grows from the word to the
    // piece.
    press(at(0, 5));
    EXPECT_EQ(ends(), (std::pair{SelectionPoint{0, 0}, SelectionPoint{0, 22}}));
    // A double click on an accented word, then on a parenthesis.
    later();
    press(at(1, 10));
    press(at(1, 10));
    EXPECT_EQ(ends(), (std::pair{SelectionPoint{1, 8}, SelectionPoint{1, 13}}));
    later();
    // The parenthesis directly follows the word, yet it is selected alone, because a character
    // that is no word character never joins its neighbours.
    press(at(0, 12));
    press(at(0, 12));
    EXPECT_EQ(ends(), (std::pair{SelectionPoint{0, 12}, SelectionPoint{0, 13}}));
}

TEST_F(SelectionTest, ShiftClickMovesOnlyTheMovingEnd) {
    show({"one two three", "four five"});
    press(at(0, 4));
    later();
    press(at(1, 2), ui::Modifiers{.shift = true});
    EXPECT_EQ(ends(), (std::pair{SelectionPoint{0, 4}, SelectionPoint{1, 2}}));
    later();
    press(at(0, 1), ui::Modifiers{.shift = true});
    // The ends are kept as they were set, with the moving end before the anchor; putting them in
    // text order is left to ordered().
    EXPECT_EQ(ends(), (std::pair{SelectionPoint{0, 4}, SelectionPoint{0, 1}}));
    // Both shift presses leave the two ends apart, so their releases report no click.
    EXPECT_EQ(o().clicks.size(), 1u);  // only the first, plain press
}

TEST_F(SelectionTest, ABackwardDragAcrossPiecesThatLeavesTheTextAndComesBack) {
    show({"first line", "second line", "third line"});
    window->mouse_down(at(2, 3));
    window->draw();
    // Far outside the window's text, then back onto piece 0: the drag goes on.
    window->mouse_move({590, 390}, ui::MouseButton::Left, {});
    window->draw();
    // The pointer is below all the pieces, which means the end of the last one: 10 bytes for
    // "third line".
    EXPECT_EQ(o().selection.end, (SelectionPoint{2, 10}));
    window->mouse_move(at(0, 6), ui::MouseButton::Left, {});
    window->draw();
    window->mouse_up(at(0, 6));
    window->draw();
    EXPECT_EQ(ends(), (std::pair{SelectionPoint{2, 3}, SelectionPoint{0, 6}}));
    // The drag ran backwards, so the ordered pair is the reverse of the stored one.
    EXPECT_EQ(o().selection.ordered(), (std::pair{SelectionPoint{0, 6}, SelectionPoint{2, 3}}));
    // Piece 1 lies between the ends and is selected whole; the pieces at either end are cut at the
    // stored offsets.
    EXPECT_EQ(selected_range(o().selection, 1, 11), (std::pair<std::size_t, std::size_t>{0, 11}));
    EXPECT_EQ(selected_range(o().selection, 0, 10), (std::pair<std::size_t, std::size_t>{6, 10}));
    EXPECT_EQ(selected_range(o().selection, 2, 10), (std::pair<std::size_t, std::size_t>{0, 3}));
    EXPECT_FALSE(o().selection.dragging);
    EXPECT_FALSE(o().selection.press);
    EXPECT_TRUE(o().clicks.empty());
    // Moves after the release change nothing.
    window->mouse_move(at(1, 2));
    window->draw();
    // The release cleared the dragging flag, so the move over piece 1 is ignored and the end stays
    // in piece 0.
    EXPECT_EQ(o().selection.end, (SelectionPoint{0, 6}));
}

TEST_F(SelectionTest, APressWithASmallDragBackIsAClick) {
    show({"see the docs here"});
    window->mouse_down(at(0, 8));
    // Moves away first, so that the ends really differ before the pointer comes back to 8 and
    // makes them equal again.
    window->mouse_move(at(0, 10), ui::MouseButton::Left, {});
    window->draw();
    window->mouse_move(at(0, 8), ui::MouseButton::Left, {});
    window->draw();
    window->mouse_up(at(0, 8));
    window->draw();
    ASSERT_EQ(o().clicks.size(), 1u);
    EXPECT_EQ(o().clicks[0], (SelectionPoint{0, 8}));
    // A release that leaves a selection is no click.
    later();
    window->mouse_down(at(0, 2));
    window->mouse_move(at(0, 6), ui::MouseButton::Left, {});
    // No draw is needed between the move and the release: the new end is already in the Selection,
    // and the release reads it from there.
    window->mouse_up(at(0, 6));
    window->draw();
    EXPECT_EQ(o().clicks.size(), 1u);
}

TEST_F(SelectionTest, NothingRegisteredChangesNothing) {
    show({});
    const int renders = o().renders;
    // With an empty group the press finds no place and returns before starting a drag, so the
    // release that follows has nothing to end either.
    press({100, 100});
    EXPECT_EQ(ends(), (std::pair{SelectionPoint{}, SelectionPoint{}}));
    EXPECT_FALSE(o().selection.dragging);
    EXPECT_FALSE(o().selection.press);
    EXPECT_TRUE(o().clicks.empty());
    // Neither event reported a change, so the owner was not notified and did not render again.
    EXPECT_EQ(o().renders, renders);
}

TEST_F(SelectionTest, ThePointingHandOnlyOverALinkRange) {
    // The range 9 to 15 takes in the space after "guide", so index 14 is the last one on the link
    // and 15 is the first one off it.
    show({"read the guide now", "no links here"}, {{{9, 15}}, {}});
    const auto cursor_at = [&](ui::Point p) {
        window->mouse_move(p);
        // The cursor is set while painting, so the move shows its effect after a draw.
        window->draw();
        return window->cursor();
    };
    EXPECT_EQ(cursor_at(at(0, 10)), ui::Cursor::PointingHand);
    EXPECT_EQ(cursor_at(at(0, 14)), ui::Cursor::PointingHand);
    EXPECT_NE(cursor_at(at(0, 15)), ui::Cursor::PointingHand);
    EXPECT_NE(cursor_at(at(0, 3)), ui::Cursor::PointingHand);
    const ui::Bounds b = layout(0).bounds();
    // Right of the text, at the height of its line, there is no character under the pointer and so
    // no link, unlike a press there, which would take the nearest place.
    EXPECT_NE(cursor_at({b.right() + 20, b.top() + 5}), ui::Cursor::PointingHand);
    // This piece has no links, so it inserts no hitbox and its paint never reaches the cursor.
    EXPECT_NE(cursor_at(at(1, 3)), ui::Cursor::PointingHand);
}

}  // namespace
}  // namespace selection
