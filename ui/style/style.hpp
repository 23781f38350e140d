/*
 * Holds the layout, painting and text settings of an element as plain values, and gives builders
 * the chained calls that write them. A setter on a class derived from Styled passes a small
 * function to set(), which runs it at once on the Style that the builder's style() returns.
 * Overloads for temporaries reuse the ones for named builders, then move the builder out. Layout
 * and painting fields always hold a value or a default, while text settings go into a refinement
 * whose unset fields are skipped when apply_to() lays it over a full TextStyle. Later calls
 * overwrite earlier ones, so order matters in a chain.
 */
#pragma once
// The style record of an element and the fluent builder methods that set it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/color/color.hpp"
#include "ui/geometry/geometry.hpp"

namespace ui {

// A length: auto, logical pixels, or a fraction of the containing box (0.5 = 50 %).
struct Length {
    // Percent holds a fraction, not a number out of 100: half is stored as 0.5.
    enum class Kind : std::uint8_t { Auto, Px, Percent };
    Kind kind = Kind::Auto;
    float value = 0;

    // Auto keeps value at 0, so test the kind before reading value; a zero there does not mean
    // zero pixels.
    constexpr Length() = default;
    // Left implicit on purpose of use: a setter that takes a Length accepts a bare number as
    // pixels, as in `w(200)`.
    constexpr Length(float px) : kind(Kind::Px), value(px) {}
    constexpr Length(Kind k, float v) : kind(k), value(v) {}
    constexpr bool is_auto() const { return kind == Kind::Auto; }
    // The value in pixels against a base, or nothing when auto or when a fraction has no base.
    constexpr std::optional<float> resolve(std::optional<float> base) const {
        // Pixels need no base, so this answers even when the containing size is unknown.
        if (kind == Kind::Px) return value;
        // A fraction of 0.25 against a base of 200 gives 50. Without a base it falls through to
        // nothing, the same answer as for auto, so a caller that must tell the two apart has to
        // look at kind.
        if (kind == Kind::Percent && base) return value * *base;
        return std::nullopt;
    }
    // Compares kind as well as value: zero pixels, zero percent and auto are three different
    // lengths although they all store 0.
    friend constexpr bool operator==(const Length&, const Length&) = default;
};

// Inside Styled the member px(), which sets horizontal padding, hides this function, so flex_1()
// has to spell it `::ui::px`.
constexpr Length px(float v) { return Length(v); }
// A fraction of the containing box: relative(1) is 100 %.
constexpr Length relative(float fraction) { return Length(Length::Kind::Percent, fraction); }
// Takes a number out of 100 and stores the fraction: percent(50) holds 0.5 and equals
// relative(0.5f).
constexpr Length percent(float p) { return Length(Length::Kind::Percent, p / 100.0f); }
// Useful to put a field back to auto after an earlier call gave it a length, for example
// `w(auto_length())`.
constexpr Length auto_length() { return Length(); }

// Both members start as auto, unlike the edges below, which start at zero pixels.
struct LengthSize {
    Length width, height;
};
struct LengthEdges {
    // Zero suits padding and margin. A user that needs unset edges must pass four auto lengths, as
    // Style does for inset.
    Length top = 0.0f, right = 0.0f, bottom = 0.0f, left = 0.0f;
};

// Stored apart from direction, wrap and gap, so hiding an element and showing it again keeps those
// settings.
enum class Display : std::uint8_t { Flex, None };
enum class FlexDirection : std::uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap, WrapReverse };
// Baseline is rejected by layout (see ui/layout/layout.hpp).
enum class Align : std::uint8_t { Auto, Start, End, FlexStart, FlexEnd, Center, Baseline, Stretch };
// Serves both justify_content and align_content of Style, which start from different values:
// FlexStart and Stretch.
enum class Justify : std::uint8_t { Start, End, FlexStart, FlexEnd, Center, SpaceBetween, SpaceAround, SpaceEvenly, Stretch };
enum class Position : std::uint8_t { Relative, Absolute };
// Kept separately for the two axes in Style, so one can scroll while the other stays visible or
// hidden.
enum class Overflow : std::uint8_t { Visible, Hidden, Scroll };
enum class Cursor : std::uint8_t {
    Default, PointingHand, IBeam, Crosshair, ClosedHand, OpenHand, NotAllowed, ResizeLeftRight, ResizeUpDown, ResizeColumn, ResizeRow, Move,
    ResizeUpRightDownLeft  // the bottom-left to top-right diagonal
};
enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };
enum class WhiteSpace : std::uint8_t { Normal, Nowrap };
// Where laid-out lines sit in their box (table cells, centred labels).
enum class TextAlign : std::uint8_t { Start, Center, End };

struct BoxShadow {
    Hsla color;
    Point offset;
    float blur = 0;
    float spread = 0;
    bool inset = false;
    // Exact member-by-member comparison, floats included, with no tolerance for rounding.
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// The axis chooses whether the mask is used; radius is independent of it and stays the same along
// the box.
struct BackdropBlurStyle {
    float radius = 0;
    // Linear strength mask along one axis, as fractions of the box: full at `full`, none at `none`.
    enum class Axis : std::uint8_t { None, Vertical, Horizontal } axis = Axis::None;
    // With an axis set, the defaults fade across the whole box. With full at 0.25 and none at
    // 0.75, the strength at 0.5 is one half.
    float full = 0, none = 1;
};

struct FontFeature {
    // Exactly four characters with no terminating null, so it must not be handed to code that
    // expects a C string.
    std::array<char, 4> tag{};
    // 1 turns an on/off feature on and 0 turns it off; features with several variants take the
    // variant's number.
    std::uint32_t value = 1;
    friend bool operator==(const FontFeature&, const FontFeature&) = default;
};
// "liga" on, or "calt" = 0 off.
FontFeature font_feature(const char (&tag)[5], std::uint32_t value = 1);

struct Decoration {
    // A default Decoration is a plain line of thickness 1 in the colour of the text, which is what
    // underline() gives without arguments.
    float thickness = 1;
    std::optional<Hsla> color;  // the text colour when unset
    bool wavy = false;
    friend bool operator==(const Decoration&, const Decoration&) = default;
};

// The resolved text style of an element.
struct TextStyle {
    // These defaults are what remains for a field that no applied refinement has set.
    std::string family = "DejaVu Sans";
    float size = 14;
    std::uint16_t weight = 400;
    FontStyle style = FontStyle::Normal;
    Hsla color = black();
    // At the default size of 14 this comes to 18.2 pixels. Being a factor, it follows a later
    // change of size, while a pixel value would stay fixed.
    Length line_height = relative(1.3f);  // pixels, or a factor of the font size
    std::vector<FontFeature> features;
    std::vector<std::string> fallbacks;
    // A missing family is replaced by the first installed monospace family of `fallbacks`.
    bool monospace = false;
    // A single optional is enough here because the style is final: empty simply means no line. The
    // refinement needs two levels.
    std::optional<Decoration> underline;
    std::optional<Decoration> strikethrough;
    WhiteSpace white_space = WhiteSpace::Normal;
    bool ellipsis = false;
    bool ellipsis_start = false;  // an ellipsis replaces the start, so the end (a file name) stays
    TextAlign align = TextAlign::Start;

    // The fraction is taken of the font size, not of a containing box, so this does not go through
    // Length::resolve(). For relative(1.5f) at size 20 it gives 30. Pass pixels or a factor: an
    // auto length holds 0 and yields 0.
    float line_height_px() const { return line_height.kind == Length::Kind::Px ? line_height.value : line_height.value * size; }
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// A font as the text system matches it: what `ui_font()`-like descriptions give in one piece.
struct Font {
    // The defaults match those of TextStyle. Size, colour and line height are not part of a Font,
    // so applying one leaves them as they were.
    std::string family = "DejaVu Sans";
    std::uint16_t weight = 400;
    FontStyle style = FontStyle::Normal;
    std::vector<FontFeature> features;
    std::vector<std::string> fallbacks;
    // A missing family is replaced by the first installed monospace family of `fallbacks`
    // rather than by fontconfig's default, so a grid of cells stays a grid.
    bool monospace = false;
    // Includes the order of features and fallbacks: the same entries in another order make a
    // different Font.
    friend bool operator==(const Font&, const Font&) = default;
};

// Text properties an element sets for itself and its descendants.
struct TextStyleRefinement {
    // Unset means "say nothing about this property", which differs from setting it to its default:
    // a weight of 400 set here overrides a bolder inherited one.
    std::optional<std::string> family;
    std::optional<float> size;
    std::optional<std::uint16_t> weight;
    std::optional<FontStyle> style;
    std::optional<Hsla> color;
    std::optional<Length> line_height;
    // A set list replaces the inherited one as a whole and is not merged with it, so a set but
    // empty list removes the inherited features.
    std::optional<std::vector<FontFeature>> features;
    std::optional<std::vector<std::string>> fallbacks;
    std::optional<bool> monospace;
    // The outer level tells whether the element decides at all, the inner one what it decides.
    // Outer unset keeps the inherited underline, outer set with an empty inner removes it, and
    // both set draws the given line. Assigning std::nullopt resets the outer level and so means
    // "inherit", not "none".
    std::optional<std::optional<Decoration>> underline;
    std::optional<std::optional<Decoration>> strikethrough;
    std::optional<WhiteSpace> white_space;
    std::optional<bool> ellipsis;
    std::optional<bool> ellipsis_start;
    std::optional<TextAlign> align;

    // True only when no field is set; one that is set to its default value, or to an empty list,
    // still counts as set. A field added to this struct must be added here and in apply_to(), or
    // it is ignored by both.
    bool empty() const;
    // Changes `t` in place and leaves unset fields alone. Apply an ancestor's refinement before a
    // descendant's: size 20 and then size 12 ends at 12, while a colour set only by the first
    // survives.
    void apply_to(TextStyle& t) const;
};

// A default Style is a visible, non-wrapping row with auto sizes and no padding or margin. The
// setters of Styled write straight into these fields without checking ranges, so values arrive
// here as the caller gave them.
struct Style {
    // layout
    Display display = Display::Flex;
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;
    float flex_grow = 0;
    // Shrinking is on unless it is turned off, which is why flex_shrink_0() and flex_none() exist.
    float flex_shrink = 1;
    Length flex_basis;  // auto
    Align align_items = Align::Stretch;
    // Auto marks the item as having no alignment of its own, which is distinct from asking for
    // Stretch.
    Align align_self = Align::Auto;
    Justify align_content = Justify::Stretch;
    Justify justify_content = Justify::FlexStart;
    Size gap;  // width: between columns, height: between rows
    LengthSize size, min_size, max_size;  // auto min = automatic minimum, auto max = none
    LengthEdges padding, margin;          // margins may be negative or auto
    Position position = Position::Relative;
    // Written out because LengthEdges starts at zero pixels, and a zero inset is a real offset
    // from the edge rather than an unset side.
    LengthEdges inset{Length(), Length(), Length(), Length()};
    Overflow overflow_x = Overflow::Visible, overflow_y = Overflow::Visible;
    Edges border_widths;

    // painting
    Hsla border_color;
    Corners corner_radii;
    // Optional so that "not chosen" stays distinguishable from an explicit factor of 1.
    std::optional<float> shape;  // corner shape factor, 1 when unset
    float opacity = 1;
    Fill background;
    // Replaced as a whole by shadow(); the order of the entries is kept.
    std::vector<BoxShadow> box_shadow;
    std::optional<BackdropBlurStyle> backdrop_blur;
    // Empty when the element asks for no particular cursor, as opposed to Cursor::Default, which
    // is a definite choice.
    std::optional<Cursor> cursor;
    // Partial by design: only what this element sets itself is stored, and the rest is filled in
    // when the refinement is applied to a TextStyle.
    TextStyleRefinement text;
};

// Move assignment for builders that survives `x = std::move(x).f()`, which hands x back to itself
// (a member-wise move would leave it empty).
template <class T>
T& self_safe_move(T& self, T&& other) noexcept {
    // The old object is destroyed before the new one is built. A constructor that threw in between
    // would leave `self` as dead storage that is later destroyed a second time, so a throwing move
    // is refused at compile time.
    static_assert(std::is_nothrow_move_constructible_v<T>);
    // In `x = std::move(x).f()` with an f that returns a reference to x, both names are the same
    // object. Destroying it first would then leave nothing to move from.
    if (&self != &other) {
        // The qualified call runs T's own destructor without virtual dispatch, so `self` must be
        // exactly a T and not the base part of a larger object.
        self.T::~T();
        // Builds the new value in the same storage with the move constructor, so T's move
        // assignment can call this function without calling itself. `other` stays in its
        // moved-from state and is still destroyed by its owner.
        std::construct_at(&self, std::move(other));
    }
    return self;
}

// Fluent style setters for anything that has `Style& style()`. Each changes the object in place.
// Called on a temporary (or `std::move(b)`) it moves the object out into the value it returns,
// so a chain ends in a value that moves into its parent, and even `auto&& d = div().px(1);` holds
// a live builder rather than one gone with its statement (a div is one pointer, so each step
// moves little). Called on a named builder it returns that as an lvalue, so `Div c = b.px(4)`
// does not quietly empty `b` (builders that cannot copy refuse it; move with `std::move(b).px(4)`).
template <class D>
class Styled {
public:
    // Builds conditionally without breaking the chain: `div().when(open, [&](Div& d) { d.child(rows()); })`.
    template <class F>
    D& when(bool condition, F&& f) & {
        // The cast relies on D deriving from Styled<D>; naming another class as D would make it
        // undefined. The function gets the builder by reference, is not called when the condition
        // is false, and its return value is dropped.
        if (condition) f(static_cast<D&>(*this));
        return static_cast<D&>(*this);
    }
    // The pattern of the overloads for temporaries below: `*this` is an lvalue inside the body, so
    // the call picks the `&` overload instead of recursing, and std::move then carries the changed
    // builder into the returned value. Since the contents leave the old object, dropping the
    // result would lose them, hence nodiscard.
    template <class F>
    [[nodiscard]] D when(bool condition, F&& f) && {
        return std::move(this->when(condition, std::forward<F>(f)));
    }
    // `f(D&, value)` when `option` (an optional or a pointer) holds a value.
    template <class O, class F>
    D& when_some(O&& option, F&& f) & {
        // Tests whether a value is present, not what it is: an optional<bool> holding false still
        // calls the function. The value is passed as an lvalue that belongs to `option`, so do not
        // keep a reference to it if the option was a temporary.
        if (option) f(static_cast<D&>(*this), *option);
        return static_cast<D&>(*this);
    }
    template <class O, class F>
    [[nodiscard]] D when_some(O&& option, F&& f) && {
        // Forwarding keeps the option's own value category, and nothing here reads it after the
        // call.
        return std::move(this->when_some(std::forward<O>(option), std::forward<F>(f)));
    }

    // Capturing the argument by reference is fine in these setters because set() runs the function
    // before it returns and does not store it.
    D& display(Display d) & { return set([&](Style& s) { s.display = d; }); }
    [[nodiscard]] D display(Display d) && { return std::move(this->display(std::move(d))); }
    // Undoes hidden() and leaves the direction as it was: flex_col().hidden().flex() is still a
    // column.
    D& flex() & { return display(Display::Flex); }
    [[nodiscard]] D flex() && { return std::move(this->flex()); }
    // Changes only the display field; sizes, gaps and direction stay stored for when the element
    // is shown again.
    D& hidden() & { return display(Display::None); }
    [[nodiscard]] D hidden() && { return std::move(this->hidden()); }
    // Also switches display on, so flex_row() after hidden() makes the element visible again. Put
    // hidden() last in a chain that should end hidden.
    D& flex_row() & { return set([](Style& s) { s.display = Display::Flex, s.flex_direction = FlexDirection::Row; }); }
    [[nodiscard]] D flex_row() && { return std::move(this->flex_row()); }
    D& flex_col() & { return set([](Style& s) { s.display = Display::Flex, s.flex_direction = FlexDirection::Column; }); }
    [[nodiscard]] D flex_col() && { return std::move(this->flex_col()); }
    // Sets the direction only. Unlike flex_row(), it leaves a hidden element hidden.
    D& flex_row_reverse() & { return set([](Style& s) { s.flex_direction = FlexDirection::RowReverse; }); }
    [[nodiscard]] D flex_row_reverse() && { return std::move(this->flex_row_reverse()); }
    D& flex_col_reverse() & { return set([](Style& s) { s.flex_direction = FlexDirection::ColumnReverse; }); }
    [[nodiscard]] D flex_col_reverse() && { return std::move(this->flex_col_reverse()); }
    D& flex_wrap() & { return set([](Style& s) { s.flex_wrap = FlexWrap::Wrap; }); }
    [[nodiscard]] D flex_wrap() && { return std::move(this->flex_wrap()); }
    D& flex_wrap_reverse() & { return set([](Style& s) { s.flex_wrap = FlexWrap::WrapReverse; }); }
    [[nodiscard]] D flex_wrap_reverse() && { return std::move(this->flex_wrap_reverse()); }
    D& flex_nowrap() & { return set([](Style& s) { s.flex_wrap = FlexWrap::NoWrap; }); }
    [[nodiscard]] D flex_nowrap() && { return std::move(this->flex_nowrap()); }
    // The factor is relative to the siblings: with 90 pixels to spare, factors 1 and 2 receive 30
    // and 60.
    D& flex_grow(float g = 1) & { return set([&](Style& s) { s.flex_grow = g; }); }
    [[nodiscard]] D flex_grow(float g = 1) && { return std::move(this->flex_grow(std::move(g))); }
    D& flex_shrink(float f = 1) & { return set([&](Style& s) { s.flex_shrink = f; }); }
    [[nodiscard]] D flex_shrink(float f = 1) && { return std::move(this->flex_shrink(std::move(f))); }
    // Keeps the item from being squeezed below its basis when the row or column is too full;
    // growth is unaffected.
    D& flex_shrink_0() & { return flex_shrink(0); }
    [[nodiscard]] D flex_shrink_0() && { return std::move(this->flex_shrink_0()); }
    D& flex_basis(Length l) & { return set([&](Style& s) { s.flex_basis = l; }); }
    [[nodiscard]] D flex_basis(Length l) && { return std::move(this->flex_basis(std::move(l))); }
    // grow 0, shrink 0, basis auto
    D& flex_none() & { return set([](Style& s) { s.flex_grow = 0, s.flex_shrink = 0, s.flex_basis = Length(); }); }
    [[nodiscard]] D flex_none() && { return std::move(this->flex_none()); }
    // grow 1, shrink 1, basis 0
    D& flex_1() & { return set([](Style& s) { s.flex_grow = 1, s.flex_shrink = 1, s.flex_basis = ::ui::px(0); }); }
    // A zero basis ignores the item's own size, so siblings divide the whole space by factor:
    // without gaps or minimum sizes in the way, three of them in 300 pixels get 100 each.
    [[nodiscard]] D flex_1() && { return std::move(this->flex_1()); }
    // grow 1, shrink 1, basis auto
    D& flex_auto() & { return set([](Style& s) { s.flex_grow = 1, s.flex_shrink = 1, s.flex_basis = Length(); }); }
    // An auto basis starts from the item's own size, so only the space left over is divided and
    // larger items stay larger.
    [[nodiscard]] D flex_auto() && { return std::move(this->flex_auto()); }

    // Writes FlexStart, not Start. Where that difference matters, pass Align::Start to
    // align_items().
    D& items_start() & { return set([](Style& s) { s.align_items = Align::FlexStart; }); }
    [[nodiscard]] D items_start() && { return std::move(this->items_start()); }
    D& items_end() & { return set([](Style& s) { s.align_items = Align::FlexEnd; }); }
    [[nodiscard]] D items_end() && { return std::move(this->items_end()); }
    D& items_center() & { return set([](Style& s) { s.align_items = Align::Center; }); }
    [[nodiscard]] D items_center() && { return std::move(this->items_center()); }
    D& items_stretch() & { return set([](Style& s) { s.align_items = Align::Stretch; }); }
    [[nodiscard]] D items_stretch() && { return std::move(this->items_stretch()); }
    // Stores what it is given without a check, so Baseline gets through here and is only turned
    // down by layout.
    D& align_items(Align a) & { return set([&](Style& s) { s.align_items = a; }); }
    [[nodiscard]] D align_items(Align a) && { return std::move(this->align_items(std::move(a))); }
    // The self_ setters belong on the item, while the items_ setters belong on its container.
    D& self_start() & { return align_self(Align::FlexStart); }
    [[nodiscard]] D self_start() && { return std::move(this->self_start()); }
    D& self_end() & { return align_self(Align::FlexEnd); }
    [[nodiscard]] D self_end() && { return std::move(this->self_end()); }
    D& self_center() & { return align_self(Align::Center); }
    [[nodiscard]] D self_center() && { return std::move(this->self_center()); }
    D& self_stretch() & { return align_self(Align::Stretch); }
    [[nodiscard]] D self_stretch() && { return std::move(this->self_stretch()); }
    // The way back to Align::Auto once one of the self_ shortcuts has been used.
    D& align_self(Align a) & { return set([&](Style& s) { s.align_self = a; }); }
    [[nodiscard]] D align_self(Align a) && { return std::move(this->align_self(std::move(a))); }
    // Places the wrapped lines as a group, whereas justify_start() and its siblings place the
    // items within a line.
    D& content_start() & { return align_content(Justify::FlexStart); }
    [[nodiscard]] D content_start() && { return std::move(this->content_start()); }
    D& content_end() & { return align_content(Justify::FlexEnd); }
    [[nodiscard]] D content_end() && { return std::move(this->content_end()); }
    D& content_center() & { return align_content(Justify::Center); }
    [[nodiscard]] D content_center() && { return std::move(this->content_center()); }
    D& content_between() & { return align_content(Justify::SpaceBetween); }
    [[nodiscard]] D content_between() && { return std::move(this->content_between()); }
    D& content_around() & { return align_content(Justify::SpaceAround); }
    [[nodiscard]] D content_around() && { return std::move(this->content_around()); }
    D& content_evenly() & { return align_content(Justify::SpaceEvenly); }
    [[nodiscard]] D content_evenly() && { return std::move(this->content_evenly()); }
    D& content_stretch() & { return align_content(Justify::Stretch); }
    [[nodiscard]] D content_stretch() && { return std::move(this->content_stretch()); }
    D& align_content(Justify j) & { return set([&](Style& s) { s.align_content = j; }); }
    [[nodiscard]] D align_content(Justify j) && { return std::move(this->align_content(std::move(j))); }
    // Acts along the flex direction: horizontally in a row, vertically in a column.
    D& justify_start() & { return justify(Justify::FlexStart); }
    [[nodiscard]] D justify_start() && { return std::move(this->justify_start()); }
    D& justify_end() & { return justify(Justify::FlexEnd); }
    [[nodiscard]] D justify_end() && { return std::move(this->justify_end()); }
    D& justify_center() & { return justify(Justify::Center); }
    [[nodiscard]] D justify_center() && { return std::move(this->justify_center()); }
    D& justify_between() & { return justify(Justify::SpaceBetween); }
    [[nodiscard]] D justify_between() && { return std::move(this->justify_between()); }
    D& justify_around() & { return justify(Justify::SpaceAround); }
    [[nodiscard]] D justify_around() && { return std::move(this->justify_around()); }
    D& justify_evenly() & { return justify(Justify::SpaceEvenly); }
    [[nodiscard]] D justify_evenly() && { return std::move(this->justify_evenly()); }
    // Reaches the values that have no shortcut of their own: Start, End and Stretch.
    D& justify(Justify j) & { return set([&](Style& s) { s.justify_content = j; }); }
    [[nodiscard]] D justify(Justify j) && { return std::move(this->justify(std::move(j))); }
    // Takes pixels only, not a Length, so a gap cannot be a fraction of the box.
    D& gap(float g) & { return set([&](Style& s) { s.gap = {g, g}; }); }
    [[nodiscard]] D gap(float g) && { return std::move(this->gap(std::move(g))); }
    // Call it after gap(), not before: gap(4).gap_x(8) leaves 8 between columns and 4 between
    // rows, while the other order gives 4 for both.
    D& gap_x(float g) & { return set([&](Style& s) { s.gap.width = g; }); }
    [[nodiscard]] D gap_x(float g) && { return std::move(this->gap_x(std::move(g))); }
    D& gap_y(float g) & { return set([&](Style& s) { s.gap.height = g; }); }
    [[nodiscard]] D gap_y(float g) && { return std::move(this->gap_y(std::move(g))); }

    // A bare number means pixels, so half the containing box is `w(relative(0.5f))` and `w(0.5f)`
    // is half a pixel.
    D& w(Length l) & { return set([&](Style& s) { s.size.width = l; }); }
    [[nodiscard]] D w(Length l) && { return std::move(this->w(std::move(l))); }
    D& h(Length l) & { return set([&](Style& s) { s.size.height = l; }); }
    [[nodiscard]] D h(Length l) && { return std::move(this->h(std::move(l))); }
    // The same length for both sides, but with a fraction the result need not be square: each side
    // is taken of its own dimension of the box.
    D& size(Length l) & { return set([&](Style& s) { s.size = {l, l}; }); }
    [[nodiscard]] D size(Length l) && { return std::move(this->size(std::move(l))); }
    // A fraction only resolves against a known base; when the containing width is not known,
    // Length::resolve() gives nothing.
    D& w_full() & { return w(relative(1)); }
    [[nodiscard]] D w_full() && { return std::move(this->w_full()); }
    D& h_full() & { return h(relative(1)); }
    [[nodiscard]] D h_full() && { return std::move(this->h_full()); }
    D& size_full() & { return size(relative(1)); }
    [[nodiscard]] D size_full() && { return std::move(this->size_full()); }
    // Passing auto_length() goes back to the automatic minimum, whereas 0 lets the item become as
    // narrow as it has to.
    D& min_w(Length l) & { return set([&](Style& s) { s.min_size.width = l; }); }
    [[nodiscard]] D min_w(Length l) && { return std::move(this->min_w(std::move(l))); }
    D& min_h(Length l) & { return set([&](Style& s) { s.min_size.height = l; }); }
    [[nodiscard]] D min_h(Length l) && { return std::move(this->min_h(std::move(l))); }
    // Passing auto_length() removes the limit again.
    D& max_w(Length l) & { return set([&](Style& s) { s.max_size.width = l; }); }
    [[nodiscard]] D max_w(Length l) && { return std::move(this->max_w(std::move(l))); }
    D& max_h(Length l) & { return set([&](Style& s) { s.max_size.height = l; }); }
    [[nodiscard]] D max_h(Length l) && { return std::move(this->max_h(std::move(l))); }

    // Overwrites the four sides, so narrower setters go after it: p(8).px(12) gives 12 left and
    // right and 8 top and bottom, while px(12).p(8) gives 8 everywhere.
    D& p(Length l) & { return set([&](Style& s) { s.padding = {l, l, l, l}; }); }
    [[nodiscard]] D p(Length l) && { return std::move(this->p(std::move(l))); }
    // Horizontal padding, not a pixel length; within this class the name hides the free function
    // px().
    D& px(Length l) & { return set([&](Style& s) { s.padding.left = s.padding.right = l; }); }
    [[nodiscard]] D px(Length l) && { return std::move(this->px(std::move(l))); }
    D& py(Length l) & { return set([&](Style& s) { s.padding.top = s.padding.bottom = l; }); }
    [[nodiscard]] D py(Length l) && { return std::move(this->py(std::move(l))); }
    D& pt(Length l) & { return set([&](Style& s) { s.padding.top = l; }); }
    [[nodiscard]] D pt(Length l) && { return std::move(this->pt(std::move(l))); }
    D& pr(Length l) & { return set([&](Style& s) { s.padding.right = l; }); }
    [[nodiscard]] D pr(Length l) && { return std::move(this->pr(std::move(l))); }
    D& pb(Length l) & { return set([&](Style& s) { s.padding.bottom = l; }); }
    [[nodiscard]] D pb(Length l) && { return std::move(this->pb(std::move(l))); }
    D& pl(Length l) & { return set([&](Style& s) { s.padding.left = l; }); }
    [[nodiscard]] D pl(Length l) && { return std::move(this->pl(std::move(l))); }
    // Same order rule as for p(). Margins also take negative lengths, such as m(-4), and
    // auto_length().
    D& m(Length l) & { return set([&](Style& s) { s.margin = {l, l, l, l}; }); }
    [[nodiscard]] D m(Length l) && { return std::move(this->m(std::move(l))); }
    D& mx(Length l) & { return set([&](Style& s) { s.margin.left = s.margin.right = l; }); }
    [[nodiscard]] D mx(Length l) && { return std::move(this->mx(std::move(l))); }
    D& my(Length l) & { return set([&](Style& s) { s.margin.top = s.margin.bottom = l; }); }
    [[nodiscard]] D my(Length l) && { return std::move(this->my(std::move(l))); }
    D& mt(Length l) & { return set([&](Style& s) { s.margin.top = l; }); }
    [[nodiscard]] D mt(Length l) && { return std::move(this->mt(std::move(l))); }
    D& mr(Length l) & { return set([&](Style& s) { s.margin.right = l; }); }
    [[nodiscard]] D mr(Length l) && { return std::move(this->mr(std::move(l))); }
    D& mb(Length l) & { return set([&](Style& s) { s.margin.bottom = l; }); }
    [[nodiscard]] D mb(Length l) && { return std::move(this->mb(std::move(l))); }
    D& ml(Length l) & { return set([&](Style& s) { s.margin.left = l; }); }
    [[nodiscard]] D ml(Length l) && { return std::move(this->ml(std::move(l))); }

    // A member called `relative` would hide the free function relative() that w_full(), h_full()
    // and size_full() call.
    D& relative_position() & { return set([](Style& s) { s.position = Position::Relative; }); }
    [[nodiscard]] D relative_position() && { return std::move(this->relative_position()); }
    // Changes the position kind only. The insets stay auto until top(), left() or inset() sets
    // them, and they can be set before or after this call.
    D& absolute() & { return set([](Style& s) { s.position = Position::Absolute; }); }
    [[nodiscard]] D absolute() && { return std::move(this->absolute()); }
    // top(0) pins the edge at zero, which is not the same as leaving it at auto.
    D& top(Length l) & { return set([&](Style& s) { s.inset.top = l; }); }
    [[nodiscard]] D top(Length l) && { return std::move(this->top(std::move(l))); }
    D& right(Length l) & { return set([&](Style& s) { s.inset.right = l; }); }
    [[nodiscard]] D right(Length l) && { return std::move(this->right(std::move(l))); }
    D& bottom(Length l) & { return set([&](Style& s) { s.inset.bottom = l; }); }
    [[nodiscard]] D bottom(Length l) && { return std::move(this->bottom(std::move(l))); }
    D& left(Length l) & { return set([&](Style& s) { s.inset.left = l; }); }
    [[nodiscard]] D left(Length l) && { return std::move(this->left(std::move(l))); }
    // inset(0) with absolute() ties the four edges to the containing box, so an element of auto
    // size covers it.
    D& inset(Length l) & { return set([&](Style& s) { s.inset = {l, l, l, l}; }); }
    [[nodiscard]] D inset(Length l) && { return std::move(this->inset(std::move(l))); }

    D& overflow_hidden() & { return set([](Style& s) { s.overflow_x = s.overflow_y = Overflow::Hidden; }); }
    [[nodiscard]] D overflow_hidden() && { return std::move(this->overflow_hidden()); }
    // The other axis keeps its value, so overflow_x_hidden().overflow_y_scroll() combines the two.
    D& overflow_x_hidden() & { return set([](Style& s) { s.overflow_x = Overflow::Hidden; }); }
    [[nodiscard]] D overflow_x_hidden() && { return std::move(this->overflow_x_hidden()); }
    D& overflow_y_hidden() & { return set([](Style& s) { s.overflow_y = Overflow::Hidden; }); }
    [[nodiscard]] D overflow_y_hidden() && { return std::move(this->overflow_y_hidden()); }
    D& overflow_scroll() & { return set([](Style& s) { s.overflow_x = s.overflow_y = Overflow::Scroll; }); }
    [[nodiscard]] D overflow_scroll() && { return std::move(this->overflow_scroll()); }
    D& overflow_x_scroll() & { return set([](Style& s) { s.overflow_x = Overflow::Scroll; }); }
    [[nodiscard]] D overflow_x_scroll() && { return std::move(this->overflow_x_scroll()); }
    D& overflow_y_scroll() & { return set([](Style& s) { s.overflow_y = Overflow::Scroll; }); }
    [[nodiscard]] D overflow_y_scroll() && { return std::move(this->overflow_y_scroll()); }

    // Sets the four widths and the one shared colour. Follow it with a side setter to drop an
    // edge: border(1, c).border_b(0) leaves the bottom open.
    D& border(float w, Hsla c) & { return set([&](Style& s) { s.border_widths = Edges::all(w), s.border_color = c; }); }
    [[nodiscard]] D border(float w, Hsla c) && { return std::move(this->border(std::move(w), std::move(c))); }
    // Sets a width only, so give the colour with border_color(), in either order.
    D& border_t(float w) & { return set([&](Style& s) { s.border_widths.top = w; }); }
    [[nodiscard]] D border_t(float w) && { return std::move(this->border_t(std::move(w))); }
    D& border_r(float w) & { return set([&](Style& s) { s.border_widths.right = w; }); }
    [[nodiscard]] D border_r(float w) && { return std::move(this->border_r(std::move(w))); }
    D& border_b(float w) & { return set([&](Style& s) { s.border_widths.bottom = w; }); }
    [[nodiscard]] D border_b(float w) && { return std::move(this->border_b(std::move(w))); }
    D& border_l(float w) & { return set([&](Style& s) { s.border_widths.left = w; }); }
    [[nodiscard]] D border_l(float w) && { return std::move(this->border_l(std::move(w))); }
    D& border_color(Hsla c) & { return set([&](Style& s) { s.border_color = c; }); }
    [[nodiscard]] D border_color(Hsla c) && { return std::move(this->border_color(std::move(c))); }
    D& rounded(float r) & { return set([&](Style& s) { s.corner_radii = Corners::all(r); }); }
    [[nodiscard]] D rounded(float r) && { return std::move(this->rounded(std::move(r))); }
    // For corners that differ from each other. It replaces the radii as a whole, including those
    // from an earlier rounded(float).
    D& rounded(Corners c) & { return set([&](Style& s) { s.corner_radii = c; }); }
    [[nodiscard]] D rounded(Corners c) && { return std::move(this->rounded(std::move(c))); }
    D& shape(float factor) & { return set([&](Style& s) { s.shape = factor; }); }
    [[nodiscard]] D shape(float factor) && { return std::move(this->shape(std::move(factor))); }
    // Stored without clamping; 0 is fully transparent and 1 fully opaque.
    D& opacity(float o) & { return set([&](Style& s) { s.opacity = o; }); }
    [[nodiscard]] D opacity(float o) && { return std::move(this->opacity(std::move(o))); }
    // The argument arrives by value and is moved on into the style, so a caller that passes a
    // temporary pays for moves rather than a copy.
    D& bg(Fill f) & { return set([&](Style& s) { s.background = std::move(f); }); }
    [[nodiscard]] D bg(Fill f) && { return std::move(this->bg(std::move(f))); }
    // Replaces the list rather than adding to it: pass several shadows in one call, or an empty
    // list to remove them.
    D& shadow(std::vector<BoxShadow> list) & { return set([&](Style& s) { s.box_shadow = std::move(list); }); }
    [[nodiscard]] D shadow(std::vector<BoxShadow> list) && { return std::move(this->shadow(std::move(list))); }
    D& backdrop_blur(BackdropBlurStyle b) & { return set([&](Style& s) { s.backdrop_blur = b; }); }
    [[nodiscard]] D backdrop_blur(BackdropBlurStyle b) && { return std::move(this->backdrop_blur(std::move(b))); }
    D& cursor(Cursor c) & { return set([&](Style& s) { s.cursor = c; }); }
    [[nodiscard]] D cursor(Cursor c) && { return std::move(this->cursor(std::move(c))); }
    D& cursor_pointer() & { return cursor(Cursor::PointingHand); }
    [[nodiscard]] D cursor_pointer() && { return std::move(this->cursor_pointer()); }

    // From here on the setters write to the refinement in `text`. Calling one marks its field as
    // set, and it then overrides what was inherited, even with an equal value.
    D& font_family(std::string f) & { return set([&](Style& s) { s.text.family = std::move(f); }); }
    [[nodiscard]] D font_family(std::string f) && { return std::move(this->font_family(std::move(f))); }
    D& text_size(float v) & { return set([&](Style& s) { s.text.size = v; }); }
    [[nodiscard]] D text_size(float v) && { return std::move(this->text_size(std::move(v))); }
    D& font_weight(std::uint16_t w) & { return set([&](Style& s) { s.text.weight = w; }); }
    [[nodiscard]] D font_weight(std::uint16_t w) && { return std::move(this->font_weight(std::move(w))); }
    // Family, weight, style, features and fallbacks of `f` at once.
    D& font(const Font& f) & {
        // Writes six fields, including those the caller left at their defaults: a Font with only a
        // family still sets weight 400 and the normal style over a bold italic parent. Call font()
        // first and adjust afterwards, as in font(f).italic(), since the reverse order loses the
        // italic.
        return set([&](Style& s) {
            s.text.family = f.family, s.text.weight = f.weight, s.text.style = f.style;
            s.text.features = f.features, s.text.fallbacks = f.fallbacks, s.text.monospace = f.monospace;
        });
    }
    // The font is a const reference, so it is passed on as it is and copied into the style by the
    // other overload.
    [[nodiscard]] D font(const Font& f) && { return std::move(this->font(f)); }
    D& italic() & { return set([](Style& s) { s.text.style = FontStyle::Italic; }); }
    [[nodiscard]] D italic() && { return std::move(this->italic()); }
    D& oblique() & { return set([](Style& s) { s.text.style = FontStyle::Oblique; }); }
    [[nodiscard]] D oblique() && { return std::move(this->oblique()); }
    D& text_color(Hsla c) & { return set([&](Style& s) { s.text.color = c; }); }
    [[nodiscard]] D text_color(Hsla c) && { return std::move(this->text_color(std::move(c))); }
    // A bare number is pixels here too: line_height(1.5f) is one and a half pixels, while
    // line_height(relative(1.5f)) at size 14 is 21.
    D& line_height(Length l) & { return set([&](Style& s) { s.text.line_height = l; }); }
    [[nodiscard]] D line_height(Length l) && { return std::move(this->line_height(std::move(l))); }
    // Replaces any earlier list, including the features that font() wrote.
    D& font_features(std::vector<FontFeature> f) & { return set([&](Style& s) { s.text.features = std::move(f); }); }
    [[nodiscard]] D font_features(std::vector<FontFeature> f) && { return std::move(this->font_features(std::move(f))); }
    D& font_fallbacks(std::vector<std::string> f) & { return set([&](Style& s) { s.text.fallbacks = std::move(f); }); }
    [[nodiscard]] D font_fallbacks(std::vector<std::string> f) && { return std::move(this->font_fallbacks(std::move(f))); }
    // The explicit optional fills both levels, outer and inner. To cancel an inherited underline,
    // store a set outer with an empty inner through style().
    D& underline(Decoration d = {}) & { return set([&](Style& s) { s.text.underline = std::optional<Decoration>(d); }); }
    [[nodiscard]] D underline(Decoration d = {}) && { return std::move(this->underline(std::move(d))); }
    D& strikethrough(Decoration d = {}) & { return set([&](Style& s) { s.text.strikethrough = std::optional<Decoration>(d); }); }
    [[nodiscard]] D strikethrough(Decoration d = {}) && { return std::move(this->strikethrough(std::move(d))); }
    D& whitespace_nowrap() & { return set([](Style& s) { s.text.white_space = WhiteSpace::Nowrap; }); }
    [[nodiscard]] D whitespace_nowrap() && { return std::move(this->whitespace_nowrap()); }
    // Not a no-op even though Normal is the default: it marks the field as set and so overrides a
    // nowrap inherited from an ancestor.
    D& whitespace_normal() & { return set([](Style& s) { s.text.white_space = WhiteSpace::Normal; }); }
    [[nodiscard]] D whitespace_normal() && { return std::move(this->whitespace_normal()); }
    D& text_ellipsis() & { return set([](Style& s) { s.text.ellipsis = true; }); }
    [[nodiscard]] D text_ellipsis() && { return std::move(this->text_ellipsis()); }
    // A line too long for its box keeps its end: "…" and the last characters that fit.
    D& text_ellipsis_start() & {
        return set([](Style& s) {
            // Both flags are set, so code that looks only at `ellipsis` still treats the line as
            // one to shorten.
            s.text.ellipsis = true;
            s.text.ellipsis_start = true;
        });
    }
    [[nodiscard]] D text_ellipsis_start() && { return std::move(this->text_ellipsis_start()); }
    // Places lines within the text's own box; to move the box itself, use the items_, self_ or
    // justify setters.
    D& text_align(TextAlign a) & { return set([&](Style& s) { s.text.align = a; }); }
    [[nodiscard]] D text_align(TextAlign a) && { return std::move(this->text_align(a)); }

private:
    // The single path by which the setters here reach the Style. Being private, it leaves a
    // derived builder to write extra fields through its own style().
    template <class F>
    D& set(F&& f) {
        // Needs D::style() to be accessible from here and to return a reference to the live Style;
        // a copy would take the change and vanish. The function runs once, before set() returns.
        f(static_cast<D&>(*this).style());
        return static_cast<D&>(*this);
    }
};

// A style being edited, for hover and pressed overrides: `.hover([](StyleEdit s) { s.bg(c); })`.
class StyleEdit : public Styled<StyleEdit> {
public:
    // Keeps a pointer and owns nothing, so the Style must outlive the edit and its copies. Copies
    // point at the same Style, and moving an edit through a chain does not move the Style itself.
    explicit StyleEdit(Style& s) : s_(&s) {}
    // Hands set() the outside Style, so a setter called on an edit changes the caller's object at
    // once, with no commit step.
    Style& style() { return *s_; }

private:
    // Not null after construction, since it is taken from a reference. As a pointer it also keeps
    // the class assignable, which a reference member would prevent.
    Style* s_;
};

}  // namespace ui
