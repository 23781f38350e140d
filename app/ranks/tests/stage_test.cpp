// The stage: where every row stands for the layouts that matter, how figures bob, wave and are
// marked at a given t, what the backdrop and lights are made of, and what the painter leaves in
// its cache, inspected in the scene of a window without a display.
#include "app/ranks/stage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/window/window.hpp"

namespace ranks {
namespace {

// The published SplitMix64 output step, written out again so the tests do not lean on the code.
std::uint32_t splitmix_low(std::uint64_t z) {
    // Unsigned 64-bit products wrap modulo 2^64 and the mixing depends on that, so z must stay
    // std::uint64_t. Just the low 32 bits of the result are returned. The state is not advanced
    // here; callers pass an already distinct z for each index.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return static_cast<std::uint32_t>(z ^ (z >> 31));
}

// Multiplying a 32-bit value by 2^32 + 1 copies it into both halves of the seed, so 0x12345678
// becomes 0x1234567812345678 before i is added. High and low seed bits are thus both populated,
// and a row keeps the same seed on every run.
std::uint64_t board_seed(std::size_t i) { return splitmix_low(i * 0x9e3779b97f4a7c15ull + 11) * 0x100000001ull + i; }

// Builds a board whose entries and seeds have equal length. An appended viewer is one extra row at
// the very end: board(200, true) has 201 rows and me = 200. Without the viewer, me keeps its
// default.
std::shared_ptr<StageInput> board(std::size_t board_rows, bool viewer_appended) {
    auto in = std::make_shared<StageInput>();
    const std::size_t rows = board_rows + (viewer_appended ? 1 : 0);
    for (std::size_t i = 0; i < rows; ++i) {
        account::BoardEntry e;
        e.rank = static_cast<std::uint32_t>(i + 1);
        e.user_id = "u-" + std::to_string(i);
        in->entries.push_back(e);
        in->seeds.push_back(board_seed(i));
    }
    in->viewer_appended = viewer_appended;
    if (viewer_appended) in->me = rows - 1;
    return in;
}

// Switches the appearance for one scope. The light argument is the same on entry and exit, so a
// dark result comes from the environment variable and not from the call.
class Theme {
public:
    explicit Theme(bool dark) : env_(std::in_place, "BEES_APPEARANCE", dark ? "dark" : "light") {
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }
    ~Theme() {
        // The variable has to be dropped before the mode is resolved again. Members are destroyed
        // after the destructor body, so a plain ScopedEnv would still be in force during the
        // second resolve and the override would leak into later tests; the optional allows the
        // early reset.
        env_.reset();
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }

private:
    std::optional<nbtest::ScopedEnv> env_;
};

// The smallest view that runs the painter: one canvas filling the window. The lambda captures a
// copy of the record, so painting does not depend on the view's own field staying alive or
// unchanged.
struct StageView : ui::View<StageView> {
    StagePaint record;
    ui::AnyElement render(ui::Window&, ui::Context<StageView>&) {
        return ui::div().size_full().child(
            ui::canvas([rec = record](ui::Bounds b, ui::Window& w, ui::PaintContext&) { paint_stage(rec, b, w); }).size_full());
    }
};

// Owns the window because scene() returns a reference into it. The reference is good only while
// this object lives.
struct Painted {
    std::unique_ptr<ui::Window> window;
    const ui::Scene& scene() const { return window->scene(); }
};

// The cache belongs to the fixture, so successive paint calls in one test share it although each
// makes a new window. The clock is declared before the app, which is constructed with it and is
// destroyed first.
struct StageTest : ::testing::Test {
    base::FakeClock clock;
    ui::App app{clock, 1};
    std::shared_ptr<StageCache> cache = std::make_shared<StageCache>();
    // Draws one frame of the given input and returns the window for inspection. The time shown is
    // the argument t, not the clock. With no hover, hover_index is 0 but hover_valid is false, so
    // row 0 is not taken as hovered.
    Painted paint(ui::Size size, float scale, std::shared_ptr<const StageInput> input, float t = 0,
                  std::optional<std::size_t> hover = std::nullopt) {
        StagePaint rec;
        rec.input = std::move(input);
        rec.cache = cache;
        rec.t = t;
        rec.hover_valid = hover.has_value();
        rec.hover_index = hover.value_or(0);
        auto view = app.insert_entity(StageView{{}, rec});
        Painted p{std::make_unique<ui::Window>(app, ui::WindowOptions(size, scale), view)};
        p.window->draw();
        return p;
    }
};

// Copies the quads out of the scene, so the result may outlive its window. Some tests call this on
// a temporary Painted and rely on it.
std::vector<ui::Quad> quads(const ui::Scene& s) {
    std::vector<ui::Quad> out;
    for (const ui::Quad* q : s.all<ui::Quad>()) out.push_back(*q);
    return out;
}

// Compares each component within 1e-6 to absorb rounding in colour conversion. Hue is compared as
// a plain number, so values just either side of the wrap point count as different.
bool same_color(ui::Hsla a, ui::Hsla b) {
    return std::abs(a.h - b.h) < 1e-6f && std::abs(a.s - b.s) < 1e-6f && std::abs(a.l - b.l) < 1e-6f && std::abs(a.a - b.a) < 1e-6f;
}

// Counts crowd rows by their night tint. This works as long as each row has a shade of its own;
// two rows sharing one would be counted once.
std::size_t distinct_crowd_rows(const StageLayout& l) {
    std::set<int> shades;
    for (const Placement& p : l.placements)
        if (p.podium == 0) shades.insert(p.shade);
    return shades.size();
}

// ---- layout ----

TEST(StageLayout, TheCasesThatShapeTheCrowd) {
    // The sizes are in window pixels, while u is the side of an art pixel in device pixels. That
    // is why the same 1280 by 640 stage expects u 3 at scale 1 and 6 at scale 2. Podium and crowd
    // together must equal all rows, viewer included: 10 + 191 = 201.
    struct Case {
        const char* name;
        ui::Size size;
        float scale;
        std::size_t board_rows;
        bool viewer;
        std::size_t podium, crowd, crowd_rows;
        float u;
    };
    const Case cases[] = {
        {"empty board", {1280, 640}, 1, 0, false, 0, 0, 0, 3},
        {"the viewer alone", {1280, 640}, 1, 0, true, 0, 1, 1, 3},
        {"one row and the viewer", {1280, 640}, 1, 1, true, 1, 1, 1, 3},
        {"three rows", {1280, 640}, 1, 3, false, 3, 0, 0, 3},
        {"ten rows", {1280, 640}, 1, 10, false, 10, 0, 0, 3},
        {"ten rows and the viewer", {1280, 640}, 1, 10, true, 10, 1, 1, 3},
        {"two hundred and the viewer", {1280, 640}, 1, 200, true, 10, 191, 9, 3},
        {"two hundred at scale 2", {1280, 640}, 2, 200, true, 10, 191, 9, 6},
        {"narrow stage", {560, 360}, 1, 200, true, 10, 191, 9, 1},
        {"short stage", {1280, 379}, 1, 30, false, 10, 20, 3, 1},
        {"fractional scale", {1000, 600}, 1.25f, 40, false, 10, 30, 3, 3},
        {"zero size", {0, 0}, 1, 200, true, 10, 191, 9, 1},
        {"absurdly large", {1e9f, 1e9f}, 1, 200, true, 10, 191, 9, 3333333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The layout takes the total row count, with the appended viewer already in it; the flag
        // just says that the last row is that viewer.
        const std::size_t rows = c.board_rows + (c.viewer ? 1 : 0);
        const StageLayout l = make_stage_layout({{0, 0}, c.size}, c.scale, rows, c.viewer);
        EXPECT_EQ(l.u, c.u);
        // The grid holds whole art pixels only: 1280 device pixels at u 3 give floor(426.67) = 426
        // columns. For the zero-sized stage u is still 1, so the division is valid and the grid is
        // 0 wide.
        EXPECT_EQ(l.gw, std::floor(c.size.width * c.scale / c.u));
        EXPECT_EQ(l.gh, std::floor(c.size.height * c.scale / c.u));
        ASSERT_EQ(l.placements.size(), rows);
        ASSERT_EQ(l.draw_order.size(), rows);
        std::size_t podium = 0;
        // The podium field is a 0 or 1 flag, so its sum is the number of podium figures.
        for (const Placement& p : l.placements) podium += p.podium;
        EXPECT_EQ(podium, c.podium);
        EXPECT_EQ(rows - podium, c.crowd);
        EXPECT_EQ(distinct_crowd_rows(l), c.crowd_rows);
        for (std::size_t i = 0; i < c.podium; ++i) {
            EXPECT_EQ(l.placements[i].podium, 1) << i;
            // Placement seeds are not the board's seeds. On the podium they follow from the row
            // index alone, and the figure scale is twice the art pixel: 6 device pixels at u 3.
            EXPECT_EQ(l.placements[i].seed, 7 * i);
            EXPECT_EQ(l.placements[i].s, 2 * c.u);
        }
        if (c.viewer) {
            // The viewer stands in the front row (no night tint) without jitter.
            const Placement& v = l.placements.back();
            EXPECT_EQ(v.podium, 0);
            EXPECT_EQ(v.shade, 0);
            if (c.crowd == 1) {
                // A lone crowd figure has no neighbours to be spaced from, so it must land on the
                // middle of the stage: 640 of 1280.
                EXPECT_EQ(v.x, std::round(c.size.width * c.scale / 2));
            }
        }
    }
}

TEST(StageLayout, PodiumRiserAndBlocksOfTheWideStage) {
    const StageLayout l = make_stage_layout({{0, 0}, {1280, 640}}, 1, 201, true);
    // u 3, GW 426, GH 213: cx 213, stage line 124, half 176, a 15, b 7, P 131, step 42, riser line 109.
    EXPECT_EQ(l.cx, 213);
    EXPECT_EQ(l.stage_y, 124);
    EXPECT_EQ(l.half, 176);
    EXPECT_EQ(l.a, 15);
    EXPECT_EQ(l.b, 7);
    // Art pixels, in rank order. Second and third place stand one step of 42 either side of the
    // centre column 213. The seven on the riser sit at odd multiples of half a step: 213 - 21 =
    // 192, 213 + 21 = 234, then 63, 105 and 147 away, left before right.
    const float want_x[10] = {213, 171, 255, 192, 234, 150, 276, 108, 318, 66};
    // The podium tops are 10, 6 and 4 rows above P = 131, giving 121, 125 and 127. The other seven
    // share the riser line.
    const float want_y[10] = {121, 125, 127, 109, 109, 109, 109, 109, 109, 109};
    for (std::size_t i = 0; i < 10; ++i) {
        // Placements are in device pixels while the tables are in art pixels, hence the factor u =
        // 3.
        EXPECT_EQ(l.placements[i].x, want_x[i] * 3) << i;
        EXPECT_EQ(l.placements[i].y, want_y[i] * 3) << i;
        EXPECT_EQ(l.placements[i].shade, 0);
    }
    // Blocks, riser, screen and speakers stay in art pixels, unlike placements.
    EXPECT_EQ(l.blocks[0], (Rect4{193, 121, 40, 14}));
    EXPECT_EQ(l.blocks[1], (Rect4{154, 125, 34, 10}));
    EXPECT_EQ(l.blocks[2], (Rect4{238, 127, 34, 8}));
    for (const Rect4& b : l.blocks) EXPECT_EQ(b.y + b.h, 135);  // all on P + 4
    // Each podium figure stands on its block's top.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(l.placements[i].y, l.blocks[i].y * 3);
    EXPECT_EQ(l.riser, (Rect4{213 - 0.85f * 176, 108, 1.7f * 176, 17}));
    EXPECT_EQ(l.screen, (Rect4{159, 13, 108, 40}));  // 2.7 heights wide
    // The speakers mirror each other about column 213: the left one ends at 154 and the right one
    // begins at 272, both 59 columns away, which leaves 5 columns between each and the screen.
    EXPECT_EQ(l.left_speaker, (Rect4{137, 16, 17, 50}));
    EXPECT_EQ(l.right_speaker, (Rect4{272, 16, 17, 50}));
}

TEST(StageLayout, SeatsRankFromTheCentreOutwards) {
    // Element k of the result is the seat taken by the k-th figure of a row. An odd row fills its
    // middle seat first, then left before right; an even row starts with the left one of its two
    // middle seats, so four seats fill as 1, 2, 0, 3.
    EXPECT_EQ(seat_order(0), (std::vector<std::size_t>{}));
    EXPECT_EQ(seat_order(1), (std::vector<std::size_t>{0}));
    EXPECT_EQ(seat_order(4), (std::vector<std::size_t>{1, 2, 0, 3}));
    EXPECT_EQ(seat_order(5), (std::vector<std::size_t>{2, 1, 3, 0, 4}));
    EXPECT_EQ(seat_order(6), (std::vector<std::size_t>{2, 3, 1, 4, 0, 5}));
}

TEST(StageLayout, DrawOrderPutsTheRiserFirstThenTheWinnerThenTheCrowdBackToFront) {
    const StageLayout l = make_stage_layout({{0, 0}, {1280, 640}}, 1, 201, true);
    const std::vector<std::size_t> head(l.draw_order.begin(), l.draw_order.begin() + 10);
    // Later entries paint over earlier ones. The riser figures come first because the podium
    // blocks stand in front of them, and row 0 comes last of the ten so that the winner is covered
    // by neither neighbour.
    EXPECT_EQ(head, (std::vector<std::size_t>{3, 4, 5, 6, 7, 8, 9, 1, 2, 0}));
    // Starting at 11 makes the first compared pair entries 10 and 11, both in the crowd; the
    // podium entries before them are not sorted by y. Equal y values are allowed.
    for (std::size_t k = 11; k < l.draw_order.size(); ++k)
        EXPECT_LE(l.placements[l.draw_order[k - 1]].y, l.placements[l.draw_order[k]].y) << k;

    // With the viewer as row 1 it still takes tier 1, painted before the winner.
    const StageLayout two = make_stage_layout({{0, 0}, {1280, 640}}, 1, 2, true);
    EXPECT_EQ(two.placements[1].podium, 0);
    EXPECT_EQ(two.draw_order, (std::vector<std::size_t>{1, 0}));
}

TEST(StageLayout, TheViewerAloneIsMovedToTheFrontCentre) {
    const StageLayout l = make_stage_layout({{0, 0}, {1280, 640}}, 1, 1, true);
    ASSERT_EQ(l.placements.size(), 1u);
    const Placement& v = l.placements[0];
    // Three rows; the front one stands (R - 1) pitches under rowTop: 474 + 2 * min(80, 19.2).
    EXPECT_EQ(v.x, 640);
    // The expected line is 474 + 38.4 = 512.4 device pixels, with a tolerance of one art pixel (u
    // = 3) either way for rounding to the grid.
    EXPECT_GE(v.y, 474 + 2 * 19.2f - 3);
    EXPECT_LE(v.y, 474 + 2 * 19.2f + 3);
    EXPECT_EQ(v.s, 3);
    EXPECT_EQ(v.shade, 0);
}

TEST(StageLayout, TheAppendedViewerTakesTheFrontRowsFirstSeatWithoutJitter) {
    for (const float scale : {1.0f, 2.0f}) {
        const StageLayout l = make_stage_layout({{0, 0}, {1280, 640}}, scale, 201, true);
        std::size_t n = 0;
        // The front row is recognised by shade 0, but podium figures also have shade 0, so both
        // conditions are needed.
        for (const Placement& p : l.placements) n += p.podium == 0 && p.shade == 0;
        ASSERT_GT(n, 1u);
        // The usable width leaves out 8 art pixels at each edge: at scale 1 that is 1280 - 48 =
        // 1232 device pixels.
        const float wp = 1280 * scale, d = wp - 16 * l.u, s = l.placements.back().s;
        // Seats share the width evenly until that would put them more than 1.4 figure widths
        // apart, a figure being 16 sprite pixels of size s. The cap keeps a sparse row gathered
        // round the middle.
        const float sp = std::min(d / static_cast<float>(n), 16 * 1.4f * s);
        // Half-integral for an even row. With four seats c0 is 1.5 and the first seat is 1, so the
        // viewer stands half a spacing left of the centre.
        const float c0 = static_cast<float>(n - 1) / 2;
        const auto seat = static_cast<float>(seat_order(n)[0]);
        EXPECT_EQ(l.placements.back().x, std::round((seat - c0) * sp + wp / 2)) << scale;
    }
}

// One line per row, in row order. The casts to int make shade and podium print as numbers, since
// an 8-bit integer type would stream as a character. Numbers use the stream's default precision of
// six significant digits, so smaller differences do not show.
std::string placement_lines(const StageLayout& l) {
    std::ostringstream out;
    for (const Placement& p : l.placements)
        out << p.seed << ' ' << p.x << ' ' << p.y << ' ' << p.s << ' ' << int(p.shade) << ' ' << int(p.podium) << '\n';
    return out.str();
}

// Checked by eye against the golden pictures of the full board, then kept.
TEST(StageLayout, TheFullBoardStandsWhereItStoodBefore) {
    for (const float scale : {1.0f, 2.0f}) {
        const std::string name = scale == 1 ? "stage_201_s1.txt" : "stage_201_s2.txt";
        const std::string path = std::string(NB_SOURCE_DIR) + "/app/ranks/tests/data/" + name;
        const std::string got = placement_lines(make_stage_layout({{0, 0}, {1280, 640}}, scale, 201, true));
        // Setting the variable to any value, even an empty one, rewrites the data files and skips
        // the comparison. Such a run checks nothing, so the new files need a look before they are
        // kept.
        if (std::getenv("NB_UPDATE_GOLDEN")) {
            std::ofstream(path) << got;
            continue;
        }
        std::ifstream in(path);
        // A missing data file fails the test here; otherwise the loop below would read no lines.
        ASSERT_TRUE(in) << path;
        std::stringstream want;
        want << in.rdbuf();
        std::istringstream g(got), w(want.str());
        std::string gl, wl;
        // The stored lines lead the loop, so a result that is too short fails inside it with the
        // line number. One that is too long is caught by the extra getline after it.
        for (int line = 1; std::getline(w, wl); ++line) {
            ASSERT_TRUE(std::getline(g, gl)) << name << " ends at line " << line;
            EXPECT_EQ(gl, wl) << name << " line " << line;
        }
        EXPECT_FALSE(std::getline(g, gl)) << name << " has more lines";
    }
}

// ---- figures ----

TEST(StageFigures, LiftsAtChosenTimes) {
    // The Placement initialisers read seed, x, y, s, shade, podium. Lifts are in device pixels and
    // scale with s: a bobbing crowd figure of s 3 rises 6, a podium figure of s 4 rises 2.
    struct Case {
        const char* name;
        Placement p;
        bool hovered;
        float t, lift;
    };
    const Case cases[] = {
        {"podium at rest", {0, 0, 0, 4, 0, 1}, false, 0, 0},
        {"podium seed 7 up", {7, 0, 0, 4, 0, 1}, false, 0.625f, 2},
        {"podium seed 7 down again", {7, 0, 0, 4, 0, 1}, false, 1.25f, 0},
        {"podium seed 63 at rest", {63, 0, 0, 4, 0, 1}, false, 0, 0},
        {"crowd bobber up at t 0", {1002, 0, 0, 3, 0, 0}, false, 0, 6},
        {"crowd bobber down", {1002, 0, 0, 3, 0, 0}, false, 0.2f, 0},
        {"crowd bobber up again", {1002, 0, 0, 3, 0, 0}, false, 0.5f, 6},
        {"crowd bobber late seed", {1400, 0, 0, 3, 0, 0}, false, 0, 0},
        {"crowd stander", {1003, 0, 0, 3, 0, 0}, false, 0, 0},
        {"hovered crowd", {1003, 0, 0, 3, 0, 0}, true, 0, 3},
        {"hovered podium", {7, 0, 0, 4, 0, 1}, true, 0.625f, 4},
    };
    // Hovering lifts a figure by s and does not add to the bob: at t 0.625 the podium figure with
    // seed 7 is up by 2, yet hovered it is at 4 and not 6. The lifts are compared exactly, not
    // within a tolerance.
    for (const Case& c : cases) EXPECT_EQ(figure_lift(c.p, c.hovered, c.t), c.lift) << c.name;
}

TEST(StageFigures, LightSticksInTheHandTheSeedPicks) {
    const Placement crowd{0, 0, 0, 2, 60, 0};
    const ui::Point tl{100, 200};
    // Night tint dims the glow in full proportion but the stick by only 0.6 of it, so sticks at
    // the back stay readable. For shade 60 the halo is about 0.168 and the stick about 0.859.
    const float halo = 0.22f * (1 - 60.0f / 255), stick = 1 - 0.6f * 60.0f / 255;
    // Seed 130: bit 7 set (left hand), colour 0; at t 0 wave 0 leans the top one column left.
    EXPECT_EQ(light_stick(130, crowd, tl, 0),
              (std::vector<StageRect>{{100, 222, 2, 4, 0x2a2630, 1}, {98, 214, 6, 8, 0xff6fb5, halo},
                                      {96, 208, 6, 6, 0xff6fb5, halo}, {100, 216, 2, 6, 0xff6fb5, stick},
                                      {98, 210, 2, 6, 0xff6fb5, stick}}));
    // Seed 4096: bit 7 clear (right hand, column 15), colour 2; at t 0.5 wave 1 holds it upright.
    EXPECT_EQ(light_stick(4096, crowd, tl, 0.5f),
              (std::vector<StageRect>{{130, 222, 2, 4, 0x2a2630, 1}, {128, 214, 6, 8, 0xc6ff6f, halo},
                                      {128, 208, 6, 6, 0xc6ff6f, halo}, {130, 216, 2, 6, 0xc6ff6f, stick},
                                      {130, 210, 2, 6, 0xc6ff6f, stick}}));
    // Index 4 is the upper half of the stick, the last rectangle and the one that leans. The lean
    // changes every half second and repeats after 1.5: left, upright, right. With s 2 a column is
    // 2 pixels, so x goes 128, 130, 132.
    EXPECT_EQ(light_stick(4096, crowd, tl, 1.0f)[4].x, 132);  // wave 2
    EXPECT_EQ(light_stick(4096, crowd, tl, 1.5f)[4].x, 128);  // wave 0 again
    EXPECT_TRUE(light_stick(128, crowd, tl, 0).empty());      // seed mod 5 = 3
    EXPECT_TRUE(light_stick(130, {0, 0, 0, 2, 0, 1}, tl, 0).empty());  // nobody on the podium waves
}

TEST(StageFigures, TheMarkerBlinksOneStepAboveTheHead) {
    const Placement p{1005, 100, 300, 4, 0, 0};  // seed mod 10 = 5: never bobs
    // The rows are 7, 5, 3 and 1 marks wide and centred on the figure's x, forming an arrow that
    // points down. At s 4 a mark is 2 pixels, so the top row is 14 wide and starts at 100 - 7 =
    // 93.
    EXPECT_EQ(viewer_marker(p, 2, 0), (std::array<StageRect, 4>{StageRect{93, 230, 14, 2}, StageRect{95, 232, 10, 2},
                                                                 StageRect{97, 234, 6, 2}, StageRect{99, 236, 2, 2}}));
    const auto up = viewer_marker(p, 2, 0.25f);  // blink: one mark higher
    EXPECT_EQ(up[0], (StageRect{93, 228, 14, 2}));
    EXPECT_EQ(up[3], (StageRect{99, 234, 2, 2}));
    // A small figure still gets marks one device pixel high.
    EXPECT_EQ(viewer_marker({1005, 10, 50, 1, 0, 0}, 0, 0)[0], (StageRect{7, 27, 7, 1}));
}

// ---- backdrop and lights ----

StageTransform identity() { return {0, 0, 1, 1}; }

// Drops the colours so that geometry can be compared in one expression, including the order in
// which quads were added.
std::vector<std::array<float, 4>> boxes(const std::vector<StageQuad>& q) {
    std::vector<std::array<float, 4>> out;
    for (const StageQuad& s : q) out.push_back({s.x, s.y, s.w, s.h});
    return out;
}

TEST(StageBackdrop, EllipseRowsAndBeamBands) {
    std::vector<StageQuad> e;
    fill_pixel_ellipse(e, identity(), 10, 10, 2, 2, 0xffffff);
    // Each row is measured at its pixel centre. Row 8 is 1.5 above the middle, where the half
    // width is 2 * sqrt(1 - 0.5625) = 1.32, drawn as 1; row 9 is 0.5 above, with 1.94 drawn as 2.
    EXPECT_EQ(boxes(e), (std::vector<std::array<float, 4>>{{9, 8, 2, 1}, {8, 9, 4, 1}, {8, 10, 4, 1}, {9, 11, 2, 1}}));
    e.clear();
    fill_pixel_ellipse(e, identity(), 10, 10, 1, 1, 0xffffff);
    EXPECT_EQ(boxes(e), (std::vector<std::array<float, 4>>{{9, 9, 2, 1}, {9, 10, 2, 1}}));
    e.clear();
    // A radius below one art pixel in either direction, zero and negative included, must add
    // nothing at all, so four calls in a row leave the list empty.
    fill_pixel_ellipse(e, identity(), 10, 10, 5, 0, 0xffffff);
    fill_pixel_ellipse(e, identity(), 10, 10, 5, -3, 0xffffff);
    fill_pixel_ellipse(e, identity(), 10, 10, 0.5f, 4, 0xffffff);
    fill_pixel_ellipse(e, identity(), 10, 10, 4, 0.5f, 0xffffff);
    EXPECT_TRUE(e.empty());
    // Art pixels of 3 device pixels at scale 1.5: 2 window pixels each, from the origin.
    fill_pixel_ellipse(e, {5, 7, 3, 1.5f}, 10, 10, 1, 1, 0x123456);
    ASSERT_EQ(e.size(), 2u);
    // Art pixel 9 lands at 5 + 9 * 2 = 23 across and 7 + 9 * 2 = 25 down, and the row of two art
    // pixels is 4 window pixels wide.
    EXPECT_EQ((std::array<float, 4>{e[0].x, e[0].y, e[0].w, e[0].h}), (std::array<float, 4>{23, 25, 4, 2}));
    EXPECT_EQ(e[0].color, shell::hsla_of_rgb(0x123456, 1));

    std::vector<StageQuad> b;
    light_beam_quads(b, identity(), {10, 0, 0, 5, 0.5f, 0xffffff, 1});
    // Bands are 2 art pixels deep, so a beam 5 long has bands at 0, 2 and 4 and ends slightly past
    // its length. The half width is 1 + 0.5 * depth: 1, 2, 3. From the second band on, a core 2
    // wide is added on top of the outer quad.
    EXPECT_EQ(boxes(b), (std::vector<std::array<float, 4>>{{9, 0, 2, 2}, {8, 2, 4, 2}, {9, 2, 2, 2}, {7, 4, 6, 2}, {9, 4, 2, 2}}));
    // The light fades by 0.6 over the beam's length: at depth 2 of 5 it is 1 - 0.6 * 0.4 = 0.76,
    // at depth 4 it is 0.52. The core has 0.8 of its band's strength.
    const float want_alpha[5] = {1, 0.76f, 0.8f * 0.76f, 0.52f, 0.8f * 0.52f};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(b[i].color.a, want_alpha[i], 1e-6f) << i;
    b.clear();
    // A beam of zero or negative length yields no bands, whatever its angle.
    light_beam_quads(b, identity(), {10, 0, 0.3f, 0, 0.5f, 0xffffff, 1});
    light_beam_quads(b, identity(), {10, 0, 0.3f, -4, 0.5f, 0xffffff, 1});
    EXPECT_TRUE(b.empty());
    // A leaning beam moves its centre by tan(angle) per art pixel of depth.
    light_beam_quads(b, identity(), {10, 0, std::atan(1.0f), 3, 0, 0xffffff, 1});
    EXPECT_EQ(boxes(b), (std::vector<std::array<float, 4>>{{9, 0, 2, 2}, {11, 2, 2, 2}}));
}

TEST(StageBackdrop, TheThemesConversionOfThePacketColours) {
    // Hue is a fraction of a full turn, with saturation and lightness from 0 to 1. The lightness
    // of 0xeaf6ff, for example, is (234 + 255) / 510 = 0.9588.
    struct Case {
        std::uint32_t rgb;
        float h, s, l;
    };
    for (const Case& c : {Case{0xf8ba3f, 0.11081082f, 0.9296482f, 0.6098039f}, Case{0x64470e, 0.11046512f, 0.754386f, 0.22352941f},
                          Case{0xeaf6ff, 0.5714286f, 1.0f, 0.9588236f}}) {
        const ui::Hsla got = shell::hsla_of_rgb(c.rgb, 1);
        EXPECT_NEAR(got.h, c.h, 1e-6f) << std::hex << c.rgb;
        EXPECT_NEAR(got.s, c.s, 1e-6f) << std::hex << c.rgb;
        EXPECT_NEAR(got.l, c.l, 1e-6f) << std::hex << c.rgb;
    }
    // Pins the default marker colour, which the painter tests below use to pick the marker's quads
    // out of a scene.
    EXPECT_EQ(StagePaint{}.marker, shell::hsla_of_rgb(0xf8ba3f, 1));
}

TEST(StageBackdrop, SkyBandsSeamsGroundAndTheFirstStars) {
    // No rows are needed, since the backdrop depends on the stage's geometry and the theme but not
    // on who stands there.
    const StageLayout l = make_stage_layout({{0, 0}, {1280, 640}}, 1, 0, false);
    const std::vector<StageQuad> q = build_backdrop(l, false);
    // skyH 109: bands of 19 art px (57 window px); each seam is 213 pixels on the band's last row.
    std::size_t at = 0;
    // The walk relies on the order of the quads: each band, then the seam that dithers it into the
    // next band's colour. Seam pixels fill every second column, 426 / 2 = 213 of them, and odd
    // bands start one column further right so that the pattern alternates.
    for (int band = 0; band < 6; ++band) {
        ASSERT_LT(at, q.size());
        EXPECT_EQ((std::array<float, 4>{q[at].x, q[at].y, q[at].w, q[at].h}), (std::array<float, 4>{0, 57.0f * band, 1278, 57}));
        EXPECT_EQ(q[at].color, stage_color(band, false));
        ++at;
        // The last band meets the ground and has no seam, so there are six bands but five seams.
        if (band == 5) break;
        for (int k = 0; k < 213; ++k, ++at) {
            ASSERT_EQ((std::array<float, 4>{q[at].x, q[at].y, q[at].w, q[at].h}),
                      (std::array<float, 4>{3.0f * (band % 2 + 2 * k), 57.0f * band + 54, 3, 3}))
                << band << " " << k;
            ASSERT_EQ(q[at].color, stage_color(band + 1, false));
        }
    }
    // Six bands of ceil(109 / 6) = 19 rows cover 114 rows, five more than the sky has. The ground
    // starts at row 109 (109 * 3 = 327) and hides that overhang, so it has to come after the
    // bands.
    EXPECT_EQ((std::array<float, 4>{q[at].x, q[at].y, q[at].w, q[at].h}), (std::array<float, 4>{0, 327, 1278, 312}));
    EXPECT_EQ(q[at].color, stage_color(12, false));
    ++at;
    // 71 stars in the top 59 rows.
    for (std::uint64_t i = 0; i < 71; ++i, ++at) {
        // One 32-bit value places a star: the column is z modulo the grid width and the row comes
        // from bit 12 upwards, modulo the 59 rows stars may use. The positions are fixed for a
        // given grid size and do not change between frames.
        const std::uint32_t z = splitmix_low((i << 32) ^ 0x1DAA66D3Aull);
        ASSERT_EQ(q[at].x, 3.0f * static_cast<float>(z % 426)) << i;
        ASSERT_EQ(q[at].y, 3.0f * static_cast<float>((z >> 12) % 59)) << i;
        ASSERT_EQ(q[at].color, stage_color(6, false));
    }
    // The quad after the 71st star must differ in colour, which proves that the star count is
    // exact and not merely a minimum.
    EXPECT_NE(q[at].color, stage_color(6, false));
    for (const StageQuad& s : q) ASSERT_EQ(s.color.a, 1);
}

std::size_t count_color(const std::vector<StageQuad>& q, ui::Hsla c) {
    std::size_t n = 0;
    for (const StageQuad& s : q) n += same_color(s.color, c);
    return n;
}

TEST(StageBackdrop, CountsAndWhatSmallStagesLeaveOut) {
    struct Case {
        const char* name;
        ui::Size size;
        float scale;
        // A quads value of 0 means the total is not checked for that case, not that the backdrop
        // is expected to be empty.
        std::size_t quads, stars;
        bool cones;
    };
    const Case cases[] = {
        {"wide", {1280, 640}, 1, 2959, 71, true},
        {"narrow", {560, 360}, 1, 4804, 93, true},
        {"five art px", {5, 100}, 1, 0, 0, true},
        {"short and low", {300, 40}, 1, 0, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StageLayout l = make_stage_layout({{0, 0}, c.size}, c.scale, 0, false);
        const std::vector<StageQuad> q = build_backdrop(l, false);
        if (c.quads != 0) {
            EXPECT_EQ(q.size(), c.quads);
        }
        std::size_t stars = 0;
        for (std::size_t i = 0; i < q.size(); ++i) stars += same_color(q[i].color, stage_color(6, false));
        EXPECT_EQ(stars, c.stars);
        // Entry 20 is the speakers' bodies and their cone centres: 2 without cones.
        if (!c.cones) {
            EXPECT_EQ(count_color(q, stage_color(20, false)), 2u);
        }
        else EXPECT_GT(count_color(q, stage_color(20, false)), 2u);
    }
    // A sky shorter than six art px still has six bands, each ceil(skyH / 6) high.
    const StageLayout low = make_stage_layout({{0, 0}, {300, 20}}, 1, 0, false);
    // Guards the premise: the sky is 4 art pixels high, so ceil(4 / 6) gives bands one pixel high,
    // and all six are still made.
    ASSERT_EQ(low.stage_y - low.a, 4);
    const std::vector<StageQuad> q = build_backdrop(low, true);
    std::size_t bands = 0;
    for (const StageQuad& s : q)
        if (s.w == 300 && s.h == 1 && s.x == 0) {
            // The counter advances inside the macro, which evaluates its argument once. Bands must
            // therefore come top to bottom at y 0, 1, 2 and so on.
            EXPECT_EQ(s.y, static_cast<float>(bands++));
        }
    EXPECT_EQ(bands, 6u);
    // A sky below the top gives six empty bands, not negative ones.
    const StageLayout none = make_stage_layout({{0, 0}, {0, 0}}, 1, 0, false);
    const std::vector<StageQuad> z = build_backdrop(none, false);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(z[static_cast<std::size_t>(i)].h, 0) << i;
}

TEST(StageBackdrop, LightsAtTimeZeroAndOnASmallScreen) {
    const StageLayout l = make_stage_layout({{0, 0}, {1280, 640}}, 1, 11, false);
    std::vector<StageQuad> a, b;
    // Two calls with the same time must give the same number of quads. Bars and lamps are then
    // recognised by opacity alone, 0.85 and 1, because their colours vary.
    stage_lights(a, l, 0, false, true);
    stage_lights(b, l, 0, false, true);
    ASSERT_EQ(a.size(), b.size());
    std::size_t bars = 0, lamps = 0;
    for (const StageQuad& q : a) {
        bars += q.color.a == 0.85f;
        lamps += q.color.a == 1.0f;
    }
    EXPECT_EQ(bars, 34u);  // floor((108 - 4) / 3)
    EXPECT_EQ(lamps, 4u);
    std::vector<StageQuad> dark;
    stage_lights(dark, l, 0, true, true);
    std::size_t dark_lamps = 0;
    for (const StageQuad& q : dark)
        if (q.color.a == 1.0f) {
            // Each lamp takes one of the three glow colours of the theme in use, entries 24 to 26,
            // so a lamp left in its light colour fails here.
            EXPECT_TRUE(same_color(q.color, stage_color(24, true)) || same_color(q.color, stage_color(25, true)) ||
                        same_color(q.color, stage_color(26, true)));
            ++dark_lamps;
        }
    EXPECT_EQ(dark_lamps, 4u);
    // The spot's pool: six rows at the 1st block's top.
    std::vector<StageQuad> no_spot;
    // The last argument turns the winner's spotlight on or off. Its pool is the only thing in
    // these counts with this colour at 0.16 opacity.
    stage_lights(no_spot, l, 0, false, false);
    const ui::Hsla pool = shell::hsla_of_rgb(0xffd27a, 0.16f);
    EXPECT_EQ(count_color(a, pool), 6u);
    EXPECT_EQ(count_color(no_spot, pool), 0u);

    // A screen of six art px has no level bars: a stage 15 art px wide has one.
    const StageLayout small = make_stage_layout({{0, 0}, {15, 300}}, 1, 0, false);
    // Guards the premise that the screen is too narrow; with a wider one the loop below would test
    // the wrong case.
    ASSERT_LT(small.screen.w, 7);
    std::vector<StageQuad> s;
    stage_lights(s, small, 0, false, false);
    for (const StageQuad& q : s) EXPECT_NE(q.color.a, 0.85f);
}

// The mesh covers the device pixels the renderer would snap each quad to.
TEST(BackdropMesh, EachQuadBecomesTheRectangleOfItsSnappedPixels) {
    const ui::Hsla red = ui::rgb(0xff0000), half = ui::rgb(0x0000ff).with_alpha(0.5f);
    struct Case {
        const char* name;
        StageQuad quad;
        float scale;
        // The edges are rounded, not the size: at scale 1.5 the quad from 1 to 3 in height becomes
        // 1.5 to 4.5 and then 2 to 5. A quad thinner than a pixel keeps a whole pixel and carries
        // its width in alpha: 0.5 wide gives alpha 0.5.
        std::array<float, 4> ltrb;  // device px
        float alpha;
    };
    const Case cases[] = {
        {"whole pixels", {2, 3, 4, 5, red}, 1, {2, 3, 6, 8}, 1},
        {"halves at scale 1.5", {1, 1, 3, 2, red}, 1.5f, {2, 2, 6, 5}, 1},
        {"translucent", {0, 0, 1, 1, half}, 2, {0, 0, 2, 2}, 0.5f},
        {"thinner than a pixel: one pixel at its coverage", {4.2f, 0, 0.5f, 2, red}, 1, {4, 0, 5, 2}, 0.5f},
    };
    for (const Case& c : cases) {
        const auto mesh = backdrop_mesh(std::span(&c.quad, 1), c.scale);
        // One quad is four corners and two triangles; corners 0 and 2 are opposite, so together
        // they give the full rectangle.
        ASSERT_EQ(mesh->positions().size(), 4u) << c.name;
        ASSERT_EQ(mesh->indices().size(), 6u) << c.name;
        const auto& p = mesh->positions();
        EXPECT_EQ((std::array<float, 4>{p[0].x, p[0].y, p[2].x, p[2].y}), c.ltrb) << c.name;
        const ui::Rgba rgba = c.quad.color.to_rgba();
        EXPECT_FLOAT_EQ(mesh->colors()[0][3], c.alpha) << c.name;
        EXPECT_FLOAT_EQ(mesh->colors()[0][0], rgba.r * c.alpha) << c.name;  // premultiplied
    }
    // Zero width and negative height must both be skipped, leaving no triangles to draw.
    const StageQuad empty[] = {{0, 0, 0, 4, red}, {0, 0, 4, -1, red}};
    EXPECT_TRUE(backdrop_mesh(empty, 1)->indices().empty());
    // Mapped back, the device pixels land where the quads' window pixels were.
    const ui::Transform2D back = backdrop_transform(2);
    // The mesh is in device pixels, so at scale 2 the transform halves it back to window pixels:
    // (4, 6) becomes (2, 3).
    EXPECT_EQ(back.apply({4, 6}), (ui::Point{2, 3}));
}

// ---- the painter ----

TEST_F(StageTest, AnEmptyBoardPaintsBackdropAndLightsButNoFigures) {
    auto in = std::make_shared<StageInput>();
    const Painted p = paint({1280, 640}, 1, in);
    const auto layout = cache->layout();
    ASSERT_TRUE(layout);
    EXPECT_TRUE(layout->placements.empty());
    std::vector<StageQuad> lights;
    // The expected lights are rebuilt with the same functions from the layout the painter left in
    // the cache. The spot is off, as an empty board has no winner to light.
    stage_lights(lights, *layout, 0, false, false);
    stage_searchlights(lights, *layout, 0, false);
    // The backdrop is one mesh; of the lights, what falls wholly outside the stage (the
    // searchlights' far ends) is culled by the scene.
    const ui::Bounds stage{{0, 0}, {1280, 640}};
    std::size_t visible = 0;
    for (const StageQuad& q : lights) {
        const ui::Bounds b{{q.x, q.y}, {q.w, q.h}};
        visible += !b.is_empty() && !stage.intersect(b).is_empty();
    }
    EXPECT_EQ(p.scene().count<ui::Quad>(), visible);
    EXPECT_EQ(p.scene().count<ui::MeshPrimitive>(), 1u);
    // Every primitive must be clipped to the stage, so that beams reaching past its edges cannot
    // paint over what lies next to it.
    for (const ui::Primitive& prim : p.scene().primitives()) EXPECT_EQ(prim.mask.bounds, (ui::Bounds{{0, 0}, {1280, 640}}));
}

TEST_F(StageTest, AStageOfNoSizePaintsWithoutFault) {
    const Painted p = paint({0, 0}, 1, board(200, true));
    const auto layout = cache->layout();
    ASSERT_TRUE(layout);
    // The art pixel never falls below 1, which keeps the divisions by u valid when the stage has
    // no size. All 201 rows still get a placement.
    EXPECT_EQ(layout->u, 1);
    EXPECT_EQ(layout->gw, 0);
    EXPECT_EQ(layout->placements.size(), 201u);
}

TEST_F(StageTest, FiguresTheirGlowsAndTheHoveredOutline) {
    auto in = board(200, true);
    // A crowd row whose avatar glows, and the hovered one.
    std::size_t glowing = 0;
    // The search starts at row 20, well past the ten podium rows, which lets 0 stand for not
    // found; the assertion below rejects it.
    for (std::size_t i = 20; i < 200 && glowing == 0; ++i)
        if (make_avatar(in->seeds[i], false).glows) glowing = i;
    ASSERT_NE(glowing, 0u);
    const std::size_t hovered = 150;
    const float t = 1.7f;
    const Painted p = paint({1280, 640}, 1, in, t, hovered);
    const std::vector<ui::Quad> qs = quads(p.scene());
    const Avatar hover_avatar = make_avatar(in->seeds[hovered], false);
    std::size_t white = 0;
    for (const ui::Quad& q : qs) white += same_color(q.fill.color, ui::rgb(0xffffff).with_alpha(0.9f));
    // The hover outline is drawn from the avatar's glow runs, one white quad for each run.
    EXPECT_EQ(white, hover_avatar.glow.size());
    // The hovered figure's outline sits one sprite pixel above its feet-line box.
    const auto layout = cache->layout();
    const Placement& hp = layout->placements[hovered];
    // The sprite is 16 sprite pixels tall above its feet line, and the second hp.s is the lift a
    // hovered crowd figure gets.
    const float top = hp.y - 16 * hp.s - hp.s;
    float min_y = 1e9f;
    for (const ui::Quad& q : qs)
        if (same_color(q.fill.color, ui::rgb(0xffffff).with_alpha(0.9f))) min_y = std::min(min_y, q.bounds.origin.y);
    // Begins at the sprite's height, which no run can exceed, and ends as the topmost glow row
    // counted in sprite pixels.
    float glow_top = 16;
    for (const widgets::SpriteRun& g : hover_avatar.glow) glow_top = std::min<float>(glow_top, g.y);
    EXPECT_EQ(min_y, top + glow_top * hp.s);

    // The glow's colour comes from the board seed modulo 3 and its opacity swings between 0.15 and
    // 0.55. The row index shifts the phase, so neighbours do not pulse together. This must match
    // the painter's formula exactly or no quad is found.
    const ui::Hsla glow = stage_color(24 + static_cast<int>(in->seeds[glowing] % 3), false,
                                      0.35f + 0.2f * std::sin(static_cast<float>(glowing) + 3 * t));
    std::size_t glows = 0;
    for (const ui::Quad& q : qs) glows += same_color(q.fill.color, glow);
    // At least, not exactly: another quad may happen to have the same colour and opacity.
    EXPECT_GE(glows, make_avatar(in->seeds[glowing], false).glow.size());

    // The marker: four rows in the marker colour.
    std::size_t marks = 0;
    for (const ui::Quad& q : qs) marks += same_color(q.fill.color, StagePaint{}.marker);
    EXPECT_EQ(marks, 4u);
}

TEST_F(StageTest, AtTimeZeroTwoFramesAreTheSame) {
    auto in = board(200, true);
    const Painted a = paint({1280, 640}, 2, in, 0);
    // Moving the clock by a second must change nothing, because the frame is a function of t
    // alone.
    clock.advance_ms(1000);
    const Painted b = paint({1280, 640}, 2, in, 0);
    const std::vector<ui::Quad> qa = quads(a.scene()), qb = quads(b.scene());
    ASSERT_EQ(qa.size(), qb.size());
    for (std::size_t i = 0; i < qa.size(); ++i) {
        ASSERT_EQ(qa[i].bounds, qb[i].bounds) << i;
        ASSERT_EQ(qa[i].fill.color, qb[i].fill.color) << i;
    }
    // At another t something moves.
    const std::vector<ui::Quad> qc = quads(paint({1280, 640}, 2, in, 1.7f).scene());
    // A different number of quads already counts as movement. It also stops the loop from
    // starting, so qa is never indexed past its end.
    bool moved = qc.size() != qa.size();
    for (std::size_t i = 0; !moved && i < qc.size(); ++i) moved = !(qc[i].bounds == qa[i].bounds);
    EXPECT_TRUE(moved);
}

// A stage whose box begins between device pixels still draws its art from a whole one: every
// light and figure lies on whole device pixels, as its backdrop's mesh does.
TEST_F(StageTest, ABoxBetweenPixelsDrawsItsArtOnWholePixels) {
    // The padding puts the canvas at 7.3, 20.4, between device pixels at both scales tested.
    struct Offset : ui::View<Offset> {
        StagePaint record;
        ui::AnyElement render(ui::Window&, ui::Context<Offset>&) {
            return ui::div().size_full().pt(ui::px(20.4f)).pl(ui::px(7.3f)).child(
                ui::canvas([rec = record](ui::Bounds b, ui::Window& w, ui::PaintContext&) { paint_stage(rec, b, w); }).size_full());
        }
    };
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        StagePaint rec;
        rec.input = board(200, true);
        // A fresh cache for each scale, so the layout read back below belongs to this window.
        rec.cache = std::make_shared<StageCache>();
        rec.t = 1.7f;
        ui::Window window(app, ui::WindowOptions({800, 420}, scale), app.insert_entity(Offset{{}, rec}));
        window.draw();
        const auto layout = rec.cache->layout();
        ASSERT_NE(layout, nullptr);
        // Converts to device pixels first; the small tolerance absorbs the division by the scale
        // and back.
        auto whole = [&](float v) { return std::abs(v * scale - std::round(v * scale)) < 1e-3f; };
        EXPECT_TRUE(whole(layout->origin.x) && whole(layout->origin.y)) << layout->origin.x << ", " << layout->origin.y;
        // Snapping may move the box by at most half a device pixel. At scale 1.5, 20.4 is 30.6
        // device pixels, and pixel 31 is 20.67 window pixels, within the 0.33 allowed.
        EXPECT_NEAR(layout->origin.y, 20.4f, 0.5f / scale);
        std::size_t off = 0, all = 0;
        for (const ui::Quad& q : quads(window.scene())) {
            ++all;
            const ui::Bounds& b = q.bounds;
            if (!whole(b.left()) || !whole(b.top()) || !whole(b.right()) || !whole(b.bottom())) ++off;
        }
        // Makes sure a well-filled scene was inspected, since an empty one would pass the next
        // check without proving anything.
        EXPECT_GT(all, 1000u);
        EXPECT_EQ(off, 0u);
    }
}

TEST_F(StageTest, TheCacheRebuildsOnlyOnItsKeys) {
    auto in = board(10, false);
    paint({800, 400}, 1, in);
    // The counters run for the whole test, so each expectation below is the total so far, not the
    // count for one paint.
    EXPECT_EQ(cache->layouts_built(), 1u);
    EXPECT_EQ(cache->backdrops_built(), 1u);
    auto held = cache->layout();
    // Another board of the same row count: the same layout and backdrop.
    auto other = board(10, false);
    // Changes a figure's looks but not its place, which is why nothing needs rebuilding.
    other->seeds[3] ^= 0xffff;
    paint({800, 400}, 1, other);
    EXPECT_EQ(cache->layouts_built(), 1u);
    EXPECT_EQ(cache->backdrops_built(), 1u);
    EXPECT_EQ(cache->layout(), held);
    // A new row count: a new layout, the backdrop kept; the reader's old layout stays alive.
    paint({800, 400}, 1, board(11, false));
    EXPECT_EQ(cache->layouts_built(), 2u);
    EXPECT_EQ(cache->backdrops_built(), 1u);
    EXPECT_NE(cache->layout(), held);
    // A rebuild puts a new layout in place instead of altering the old one, so a reader that still
    // holds the shared pointer sees consistent data.
    EXPECT_EQ(held->rows, 10u);
    // The viewer-appended flag, the size and the scale.
    paint({800, 400}, 1, board(10, true));
    EXPECT_EQ(cache->layouts_built(), 3u);
    paint({800, 401}, 1, board(10, true));
    EXPECT_EQ(cache->layouts_built(), 4u);
    EXPECT_EQ(cache->backdrops_built(), 2u);
    paint({800, 401}, 1.5f, board(10, true));
    EXPECT_EQ(cache->layouts_built(), 5u);
    EXPECT_EQ(cache->backdrops_built(), 3u);
    // A theme switch: the backdrop only, and the lights change colour in the same frame.
    {
        Theme dark(true);
        const Painted p = paint({800, 401}, 1.5f, board(10, true));
        EXPECT_EQ(cache->layouts_built(), 5u);
        EXPECT_EQ(cache->backdrops_built(), 4u);
        std::size_t dark_lamps = 0;
        for (const ui::Quad& q : quads(p.scene())) dark_lamps += same_color(q.fill.color, stage_color(24, true));
        EXPECT_GE(dark_lamps, 2u);
    }
    // The cache keeps just the latest backdrop. Going back to the light theme builds it again,
    // although the same one was built earlier in the test.
    paint({800, 401}, 1.5f, board(10, true));
    EXPECT_EQ(cache->backdrops_built(), 5u);
}

TEST_F(StageTest, RowsBeyondTheSeedsAreNotDrawn) {
    auto full = board(30, false);
    auto short_seeds = std::make_shared<StageInput>(*full);
    // The entries still number 30, so the layout has places for rows the painter has no seed for.
    // It must stop at the shorter list and not read past its end.
    short_seeds->seeds.resize(5);
    short_seeds->me = 20;  // beyond the seeds: no marker
    const Painted a = paint({800, 400}, 1, short_seeds);
    std::size_t marks = 0;
    for (const ui::Quad& q : quads(a.scene())) marks += same_color(q.fill.color, StagePaint{}.marker);
    EXPECT_EQ(marks, 0u);
    EXPECT_LT(a.scene().count<ui::Quad>(), paint({800, 400}, 1, full).scene().count<ui::Quad>());
}

TEST(StageCacheDeathTest, ASecondBorrowAborts) {
    StageCache cache;
    {
        // The borrow is a guard object: it holds the cache until the scope closes, and the check
        // after the scope shows the release.
        auto b = cache.borrow();
        EXPECT_TRUE(cache.borrowed());
    }
    EXPECT_FALSE(cache.borrowed());
    // A death test runs its statement in a child process, so the borrow left open by the abort
    // does not reach this cache and the next check starts unborrowed.
    EXPECT_DEATH(
        {
            auto first = cache.borrow();
            auto second = cache.borrow();
        },
        "borrowed while already borrowed");
    EXPECT_DEATH(
        {
            auto first = cache.borrow();
            (void)cache.layout();
        },
        "read while the painter holds");
}

}  // namespace
}  // namespace ranks
