// Our flexbox engine against boxes that Chromium computed for the same trees
// (ui/tools/layout_fixtures/generate.py writes them), a few with a line of text.
#include <gtest/gtest.h>

#include <deque>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "ui/layout/layout.hpp"
#include "ui/text/text.hpp"

namespace ui {
namespace {

using base::Json;

// Numbers are pixels and must be tested first, since the rest reads the value as a string.
// Percentages keep their written scale: "35%" loses its last character and becomes percent(35),
// not 0.35. Another string fails the test but still returns a default length, so the remaining
// boxes are compared too.
Length length(const Json& v) {
    if (v.is_number()) return px(v.get<float>());
    const std::string s = v.get<std::string>();
    if (s == "auto") return auto_length();
    if (!s.empty() && s.back() == '%') return percent(std::stof(s.substr(0, s.size() - 1)));
    ADD_FAILURE() << "bad length " << s;
    return {};
}

// A single value counts for all four sides; an array needs four entries, which fill the sides in
// the order top, right, bottom, left.
LengthEdges edges(const Json& v) {
    if (!v.is_array()) {
        const Length l = length(v);
        return {l, l, l, l};
    }
    return {length(v[0]), length(v[1]), length(v[2]), length(v[3])};
}

// Words not listed, "stretch" among them, give Stretch without failing the test, unlike an unknown
// length.
Align align(const std::string& s) {
    if (s == "flex-start") return Align::FlexStart;
    if (s == "flex-end") return Align::FlexEnd;
    if (s == "start") return Align::Start;
    if (s == "end") return Align::End;
    if (s == "center") return Align::Center;
    if (s == "baseline") return Align::Baseline;
    if (s == "auto") return Align::Auto;
    return Align::Stretch;
}

Justify justify(const std::string& s) {
    if (s == "flex-start") return Justify::FlexStart;
    if (s == "flex-end") return Justify::FlexEnd;
    if (s == "start") return Justify::Start;
    if (s == "end") return Justify::End;
    if (s == "center") return Justify::Center;
    if (s == "space-between") return Justify::SpaceBetween;
    if (s == "space-around") return Justify::SpaceAround;
    if (s == "space-evenly") return Justify::SpaceEvenly;
    return Justify::Stretch;
}

// Keys that are absent leave the defaults of Style in place, so a fixture also depends on those
// defaults matching the browser's setup. An unknown key fails the test, which keeps a property
// from being dropped unnoticed when the generator learns a new one.
Style style_of(const Json& j) {
    Style s;
    for (const auto& [k, v] : j.items()) {
        if (k == "display") s.display = v == "none" ? Display::None : Display::Flex;
        else if (k == "dir") {
            const std::string d = v;
            s.flex_direction = d == "column"        ? FlexDirection::Column
                               : d == "row-reverse" ? FlexDirection::RowReverse
                               : d == "column-reverse" ? FlexDirection::ColumnReverse
                                                       : FlexDirection::Row;
        } else if (k == "wrap") s.flex_wrap = v == "wrap" ? FlexWrap::Wrap : v == "wrap-reverse" ? FlexWrap::WrapReverse : FlexWrap::NoWrap;
        else if (k == "grow") s.flex_grow = v.get<float>();
        else if (k == "shrink") s.flex_shrink = v.get<float>();
        else if (k == "basis") s.flex_basis = length(v);
        else if (k == "align_items") s.align_items = align(v);
        else if (k == "align_self") s.align_self = align(v);
        else if (k == "align_content") s.align_content = justify(v);
        else if (k == "justify") s.justify_content = justify(v);
        else if (k == "gap") s.gap = v.is_array() ? Size{v[0].get<float>(), v[1].get<float>()} : Size{v.get<float>(), v.get<float>()};
        else if (k == "w") s.size.width = length(v);
        else if (k == "h") s.size.height = length(v);
        else if (k == "min_w") s.min_size.width = length(v);
        else if (k == "min_h") s.min_size.height = length(v);
        else if (k == "max_w") s.max_size.width = length(v);
        else if (k == "max_h") s.max_size.height = length(v);
        else if (k == "p") s.padding = edges(v);
        else if (k == "m") s.margin = edges(v);
        else if (k == "border") {
            const LengthEdges e = edges(v);
            s.border_widths = {e.top.value, e.right.value, e.bottom.value, e.left.value};
        } else if (k == "pos") s.position = v == "absolute" ? Position::Absolute : Position::Relative;
        else if (k == "top") s.inset.top = length(v);
        else if (k == "right") s.inset.right = length(v);
        else if (k == "bottom") s.inset.bottom = length(v);
        else if (k == "left") s.inset.left = length(v);
        else if (k == "inset") s.inset = edges(v);
        else if (k == "overflow") s.overflow_x = s.overflow_y = Overflow::Hidden;
        else ADD_FAILURE() << "unknown style key " << k;
    }
    return s;
}

// DejaVu Sans at 16 px on 20 px lines, measured the way the text element measures its text.
TextSystem& fixture_text_system() {
    static TextSystem ts;
    // The font is loaded once per process, but the result is checked at each call, so every test
    // that measures text reports a missing font, not just the first. EXPECT is needed because
    // ASSERT cannot be used in a function that returns a value.
    static const bool loaded = ts.add_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf").has_value();
    EXPECT_TRUE(loaded);
    return ts;
}

MeasureFn text_measure(std::string text, bool wraps) {
    return [text = std::move(text), wraps](std::optional<float> known_w, std::optional<float>, AvailableSpace w, AvailableSpace) {
        TextSystem& ts = fixture_text_system();
        TextRun run;
        run.len = text.size();
        run.font.family = "DejaVu Sans";
        // A width already fixed by the layout wins over the offered one. Text that does not wrap
        // then drops either, which gives one line. Wrapping text asked for its min-content size
        // gets the narrowest width it can break to, and with neither a known nor a definite width
        // it stays unbounded.
        std::optional<float> width = known_w;
        if (!width && w.is_definite()) width = w.value;
        if (!wraps) width.reset();
        else if (!known_w && w.kind == AvailableSpace::Kind::MinContent)
            width = ts.min_content_width(*ts.shape_line(text, 16, std::span<const TextRun>(&run, 1)));
        return ts.layout_paragraph(text, 16, std::span<const TextRun>(&run, 1), 20, width).size();
    };
}

// nodes points into the JSON it was built from, so the fixture must outlive the tree;
// expect_matches gets one that lives in a static.
struct Tree {
    std::deque<Style> styles;  // stable addresses
    std::vector<std::pair<LayoutId, const Json*>> nodes;
    LayoutEngine engine;

    LayoutId add(const Json& j) {
        std::vector<LayoutId> kids;
        // Children go first for two reasons: add_node needs their ids, and styles.back() below is
        // this node's own style only if no child pushes one after it. A node with text becomes a
        // measured leaf, and its children are not attached.
        for (const Json& c : j["children"]) kids.push_back(add(c));
        styles.push_back(style_of(j["style"]));
        const LayoutId id = j.contains("text") ? engine.add_measured(styles.back(), text_measure(j["text"], j["wrap"]))
                                               : engine.add_node(styles.back(), kids);
        nodes.push_back({id, &j});
        return id;
    }
};

// A file that cannot be read or parsed gives an empty object. The suites below then get no
// parameters instead of breaking while they are registered, and FixturesArePresent reports the
// loss through its minimum counts.
Json load(const char* path) {
    auto text = base::read_file(path);
    if (!text) return Json::object();
    auto j = base::parse_json(*text);
    return j ? *j : Json::object();
}

// The suites ask for the names while static objects are being initialised, before main runs. A
// static inside the function is loaded at that first use, whatever the order of the other
// initialisers.
const Json& fixtures() {
    static const Json all = load(NB_SOURCE_DIR "/ui/tests/layout_fixtures.json");
    return all;
}

// Seeded random trees: the same rules at 0.5 px, where Chromium's 1/64 px units and our floats
// may part in the last digits.
const Json& random_trees() {
    static const Json all = load(NB_SOURCE_DIR "/ui/tests/layout_random.json");
    return all;
}

void expect_matches(const Json& fixture, float tolerance) {
    Tree tree;
    const LayoutId root = tree.add(fixture);
    tree.engine.compute(root, {1000, 1000});
    for (const auto& [id, j] : tree.nodes) {
        const Bounds got = tree.engine.absolute_bounds(id);
        const Json& want = (*j)["box"];
        // A null box marks a node without an expected result: it takes part in the layout but is
        // not compared.
        if (want.is_null()) continue;
        const float expect[4] = {want[0].get<float>(), want[1].get<float>(), want[2].get<float>(), want[3].get<float>()};
        const float have[4] = {got.origin.x, got.origin.y, got.size.width, got.size.height};
        const char* names[4] = {"x", "y", "width", "height"};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(have[k], expect[k], tolerance) << names[k] << " of node with style " << (*j)["style"].dump();
    }
}

std::vector<std::string> names_of(const Json& set) {
    std::vector<std::string> names;
    for (const auto& [k, v] : set.items()) names.push_back(k);
    return names;
}

// GoogleTest allows only letters, digits and underscores in these names, so "row-wrap" would
// become "row_wrap". Names must stay unique after the change: two that differ only in a dash and
// an underscore would clash.
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

class ChromiumLayout : public ::testing::TestWithParam<std::string> {};
TEST_P(ChromiumLayout, EveryBoxMatches) { expect_matches(fixtures()[GetParam()], 0.01f); }
INSTANTIATE_TEST_SUITE_P(Fixtures, ChromiumLayout, ::testing::ValuesIn(names_of(fixtures())), test_name);

class ChromiumRandomLayout : public ::testing::TestWithParam<std::string> {};
TEST_P(ChromiumRandomLayout, EveryBoxMatches) { expect_matches(random_trees()[GetParam()], 0.5f); }
INSTANTIATE_TEST_SUITE_P(Random, ChromiumRandomLayout, ::testing::ValuesIn(names_of(random_trees())), test_name);

TEST(ChromiumLayoutData, FixturesArePresent) {
    EXPECT_GE(fixtures().size(), 100u);
    EXPECT_GE(random_trees().size(), 300u);
}

TEST(Layout, MeasuredLeafGetsTheWidthItIsGiven) {
    // A text-like leaf: 10 px per "word", 100 px of words wrapping to the offered width.
    Style leaf_style, root_style;
    root_style.size = {px(45), Length()};
    root_style.flex_direction = FlexDirection::Column;
    LayoutEngine e;
    const LayoutId leaf = e.add_measured(leaf_style, [](std::optional<float> kw, std::optional<float>, AvailableSpace aw, AvailableSpace) {
        float width = kw ? *kw : aw.kind == AvailableSpace::Kind::MinContent ? 10.0f : aw.is_definite() ? aw.value : 100.0f;
        // Rounds down to whole words and keeps 10 to 100 px, so the division below never meets
        // zero. At 45 px that is 4 words or 40 px; 100 / 40 is 2.5, rounded up to 3 lines of 20
        // px, hence 60.
        width = std::min(100.0f, std::max(10.0f, std::floor(width / 10) * 10));
        return Size{width, 20.0f * std::ceil(100.0f / width)};
    });
    const LayoutId kids[] = {leaf};
    const LayoutId root = e.add_node(root_style, kids);
    e.compute(root, {800, 600});
    // Stretched to 45 px, the words wrap at 40 px into three lines.
    EXPECT_EQ(e.absolute_bounds(leaf), (Bounds{{0, 0}, {45, 60}}));
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// The first box must end up empty and take nothing from its sibling. With its grow factor counted
// as 0, the second box has the only share and gets all 200 px. Its height is unset, so it
// stretches to 50, while the first box's height of -5 is set and becomes 0.
TEST(Layout, NegativeSizesPaddingAndFactorsCountAsZero) {
    Style root, bad, next;
    root.size = {px(200), px(50)};
    bad.size = {px(-30), px(-5)};
    bad.padding = {px(-10), px(-10), px(-10), px(-10)};
    bad.border_widths = Edges::all(-3);
    bad.max_size.width = px(-8);
    bad.flex_grow = -2;
    next.flex_grow = 1;
    LayoutEngine e;
    const LayoutId kids[] = {e.add_node(bad, {}), e.add_node(next, {})};
    const LayoutId r = e.add_node(root, kids);
    e.compute(r, {800, 600});
    EXPECT_EQ(e.bounds(kids[0]), (Bounds{{0, 0}, {0, 0}}));
    EXPECT_EQ(e.bounds(kids[1]), (Bounds{{0, 0}, {200, 50}}));
}

// Baseline alignment is not built; asking for it stops rather than laying out as flex-start.
TEST(Layout, BaselineAlignmentIsRefused) {
    Style items, self;
    items.align_items = Align::Baseline;
    self.align_self = Align::Baseline;
    for (const Style* s : {&items, &self}) {
        LayoutEngine e;
        // The refusal comes from add_node itself, before a layout is computed. EXPECT_DEATH runs
        // the call in a child process, so the loop survives the first abort and can test
        // align_self as well as align_items.
        EXPECT_DEATH(e.add_node(*s, {}), "baseline alignment is not supported");
    }
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

// Every box of a deep tree is measured a bounded number of times however deep it sits: sizes
// that percentages, definite heights and min/max clamps make differ at each level must not
// multiply the measurements below.
TEST(Layout, DeepTreesMeasureEachBoxABoundedNumberOfTimes) {
    Style column, wrapping_column, row, percent_row;
    column.flex_direction = FlexDirection::Column;
    column.align_items = column.align_self = Align::Center;
    column.flex_basis = px(162);
    column.size.height = px(1);
    column.min_size.height = px(35);
    column.max_size.width = px(130);
    column.margin = {auto_length(), px(162), auto_length(), px(1)};
    wrapping_column.flex_direction = FlexDirection::ColumnReverse;
    wrapping_column.flex_wrap = FlexWrap::Wrap;
    wrapping_column.align_items = Align::Start;
    wrapping_column.align_self = Align::End;
    wrapping_column.flex_grow = wrapping_column.flex_shrink = 2;
    wrapping_column.size.height = percent(35);
    wrapping_column.min_size.width = px(73);
    wrapping_column.margin = {auto_length(), auto_length(), auto_length(), percent(35)};
    wrapping_column.padding = {px(7), px(7), px(7), px(7)};
    row.flex_wrap = FlexWrap::Wrap;
    row.align_items = Align::Start;
    row.align_self = Align::End;
    row.flex_basis = percent(91);
    row.size.height = px(196);
    row.min_size.width = px(33);
    // The row asks for 196 px of height but may have at most 0, just as the column asks for 1 px
    // and must have 35: wanted and clamped sizes differ at these levels.
    row.max_size = {percent(86), px(0)};
    row.margin = {px(14), percent(9), auto_length(), px(19)};
    row.padding = {px(3), px(3), px(3), px(3)};
    percent_row.size = {percent(90), percent(80)};
    percent_row.padding = {percent(2), px(1), percent(2), px(1)};
    percent_row.min_size.height = percent(10);
    percent_row.flex_grow = 1;
    const Style leaf;
    const std::vector<std::vector<const Style*>> cycles = {
        {&row, &wrapping_column, &column},
        {&percent_row, &column},
        {&wrapping_column, &percent_row, &row},
    };
    for (std::size_t c = 0; c < cycles.size(); ++c) {
        // The same limit is used for both depths, so a count that grows with depth shows up. If
        // each level merely doubled the measurements below it, 18 levels would give 2^18, or
        // 262144.
        for (int depth : {6, 18}) {
            LayoutEngine e;
            // A text-like leaf at every level beside the next level down.
            LayoutId below = e.add_node(leaf, {});
            // Built from the inside out, because a parent needs its children's ids; after the last
            // round below is the root. Level 0 takes the first style of the cycle: with two styles
            // and depth 6, the innermost level 5 takes the second.
            for (int level = depth - 1; level >= 0; --level) {
                const LayoutId text = e.add_measured(leaf, [](std::optional<float> kw, std::optional<float>, AvailableSpace aw, AvailableSpace) {
                    const float w = kw                                         ? *kw
                                    : aw.is_definite()                         ? std::min(aw.value, 120.0f)
                                    : aw.kind == AvailableSpace::Kind::MinContent ? 30.0f
                                                                               : 120.0f;
                    // The height depends on the width, so a box measured at another width gives
                    // another answer. At 50 px, 120 / 50 is 2.4, rounded up to 3 lines or 48 px.
                    // The floor of 30 px limits the text to 4 lines and avoids a division by zero.
                    return Size{w, 16 * std::ceil(120 / std::max(w, 30.0f))};
                });
                const LayoutId kids[] = {below, text};
                below = e.add_node(*cycles[c][static_cast<std::size_t>(level) % cycles[c].size()], kids);
            }
            e.compute(below, {1000, 800});
            // Ids run from 0 without gaps. Each level adds two boxes to the innermost one, so
            // depth 6 checks 13 and depth 18 checks 37.
            for (LayoutId id = 0; id < e.node_count(); ++id)
                EXPECT_LE(e.measure_count(id), 32u) << "cycle " << c << ", box " << id << " of " << e.node_count();
        }
    }
}

}  // namespace
}  // namespace ui
