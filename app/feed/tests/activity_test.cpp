// The token-activity chart: its layout as a plain function of a summary read from a real ledger
// (frame, thresholds, bars, the running total, labels, sizes), the painter's cached layout and
// what makes it recompute, and the view in a headless window (tooltips, hit rectangles, the mode
// switch and its fade).
#include "app/feed/activity.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "testing/temp_dir.hpp"

namespace feed {
namespace {

// Days are counted from 1970-01-01. The first two are neighbours, so together they cover a current
// week holding a single day and one that is complete.
constexpr std::int64_t kMonday = 20815;   // 2026-12-28
constexpr std::int64_t kSunday = 20814;   // 2026-12-27
constexpr std::int64_t kFirstOfJune = 20605;  // 2026-06-01, also a Monday

// A summary as the hub makes it: the days written to a real `ledger.json` and `seen.bin`, read
// back with "today" from the clock.
std::shared_ptr<const account::UsageSummary> from_ledger(std::int64_t today,
                                                         std::initializer_list<std::pair<std::int64_t, std::uint64_t>> days) {
    nbtest::TempDir dir;
    // Noon UTC of `today` in milliseconds: the day number times the length of a day, plus half a
    // day.
    base::FakeClock clock(static_cast<std::uint64_t>(today) * 86'400'000 + 43'200'000);
    {
        // The inner block ends this store before the ledger is loaded again, so the summary can
        // only hold what went through the files.
        account::UsageStore store = account::load_ledger(dir.path(), clock);
        // All tokens go into one field, so a day's total is exactly the number a test wrote.
        for (auto [d, tokens] : days) store.ledger.days[account::day_text(d)] = account::Day{tokens, 0, 0, 0, 1};
        const std::uint64_t ids[] = {7};
        account::save_ledger(store, ids);
    }
    auto s = std::make_shared<account::UsageSummary>(account::usage_summary(account::load_ledger(dir.path(), clock)));
    EXPECT_EQ(s->today, today);
    // A day given with zero tokens must come back as well; the tooltip test relies on such an
    // entry.
    EXPECT_EQ(s->days.size(), days.size());
    return s;
}

// Lays out at a fixed size unless told otherwise. A missing layout fails the expectation but
// returns an empty one, so the helper itself never dereferences nothing.
ChartLayout layout(const std::shared_ptr<const account::UsageSummary>& s, ActivityMode mode, float w = 900, float h = 140) {
    auto l = layout_chart(s, mode, w, h, false);
    EXPECT_TRUE(l);
    return l ? std::move(*l) : ChartLayout{};
}

// The result follows the order of `days`, not that of the cells. A day without a cell adds
// nothing, so a caller that takes `.at(0)` gets an exception rather than another day's colour.
std::vector<int> colours_of(const ChartLayout& l, std::initializer_list<std::int64_t> days) {
    std::vector<int> out;
    for (std::int64_t d : days)
        for (const ChartCell& c : l.cells)
            if (c.day == d) out.push_back(c.colour);
    return out;
}

TEST(ActivityCalendar, DatesInEnglishAndNonDates) {
    EXPECT_EQ(chart_date_text(20152), "Mar 5, 2025");
    EXPECT_EQ(chart_date_text(0), "Jan 1, 1970");
    EXPECT_EQ(chart_date_text(kSunday), "Dec 27, 2026");
    // 2000 is divisible by 400 and so has a leap day, unlike most century years.
    EXPECT_EQ(chart_date_text(11'016), "Feb 29, 2000");
    // Negative days and days too large for the calendar fall back to the text of day 0; the two
    // extremes would expose an overflow in the date arithmetic.
    for (std::int64_t bad : {std::int64_t{-1}, std::int64_t{2'147'483'648}, std::int64_t{2'147'483'647},
                             std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()})
        EXPECT_EQ(chart_date_text(bad), "Jan 1, 1970") << bad;
    EXPECT_EQ(month_text(kFirstOfJune), "Jun");
    shell::set_language(2);
    EXPECT_EQ(chart_date_text(20152), "Mar 5, 2025");  // English months in every language
    // The language is shared by the whole process and must be put back for the tests that follow.
    shell::set_language(0);
    // Monday is 0. As day 0 is a Thursday, the index equals (day + 3) modulo 7, rounded towards
    // minus infinity: for -4 that is -1 modulo 7, or 6, where the plain % of C++ would yield -1.
    EXPECT_EQ(weekday(kMonday), 0);
    EXPECT_EQ(weekday(kSunday), 6);
    EXPECT_EQ(weekday(0), 3);   // a Thursday
    EXPECT_EQ(weekday(-4), 6);  // floor division: 1969-12-28 was a Sunday
    EXPECT_EQ(weekday(-3), 0);
}

// The frame has 53 columns whatever day it is; only the last one varies in length. A Monday gives
// 365 cells, a Sunday 371 and a Thursday 368.
TEST(ActivityLayout, FrameOfTheYear) {
    struct Case {
        std::int64_t today;
        std::size_t cells;  // 52 full weeks and what the current one has so far
        std::size_t last_column;
    } cases[] = {{kMonday, 52 * 7 + 1, 1}, {kSunday, 53 * 7, 7}, {kFirstOfJune, 52 * 7 + 1, 1}, {kMonday + 3, 52 * 7 + 4, 4}};
    for (const Case& c : cases) {
        const auto s = from_ledger(c.today, {{c.today, 5}, {c.today + 1, 9}});  // tomorrow counts nowhere
        const ChartLayout d = layout(s, ActivityMode::Daily);
        ASSERT_EQ(d.cells.size(), c.cells) << c.today;
        const float last_x = d.cells.back().origin.x;
        std::size_t in_last = 0;
        // Cells of one column share the same x, so this counts the days shown in the current week.
        for (const ChartCell& cell : d.cells) in_last += cell.origin.x == last_x;
        EXPECT_EQ(in_last, c.last_column);
        EXPECT_EQ(d.cells.back().day, c.today);
        EXPECT_EQ(weekday(d.cells.front().day), 0);
        EXPECT_EQ(d.cells.front().origin.y, 0);  // Monday at the top
        EXPECT_EQ(d.cells.back().value, 5u);

        const ChartLayout w = layout(s, ActivityMode::Weekly);
        ASSERT_EQ(w.cells.size(), 53u);
        // In the Thursday case tomorrow lies in the same week, so a bar that included it would
        // read 14.
        EXPECT_EQ(w.cells.back().value, 5u);
        // A weekly cell carries the Monday its week starts on, which the tooltip turns into "Week
        // of".
        EXPECT_EQ(w.cells.back().day, c.today - weekday(c.today));

        const ChartLayout t = layout(s, ActivityMode::Cumulative);
        EXPECT_EQ(t.cells.size(), c.cells);
        // The running total has one point for the line and one cell for the pointer per day.
        EXPECT_EQ(t.points.size(), c.cells);
        EXPECT_EQ(t.cells.back().value, 5u);
        // y grows downwards, so 0 is the top: the line ends at its largest total.
        EXPECT_EQ(t.points.back().y, 0);
    }
}

TEST(ActivityLayout, WithoutDays) {
    const auto s = from_ledger(kSunday, {});
    const ChartLayout d = layout(s, ActivityMode::Daily);
    // 39 is the colour of a cell without tokens.
    for (const ChartCell& c : d.cells) EXPECT_EQ(c.colour, 39);
    const ChartLayout w = layout(s, ActivityMode::Weekly);
    ASSERT_EQ(w.cells.size(), 53u);
    for (const ChartCell& c : w.cells) {
        EXPECT_EQ(c.colour, 39);
        // An empty week still shows a bar 3 high, standing on the bottom edge of the grid.
        EXPECT_EQ(c.size.height, 3);
        EXPECT_EQ(c.origin.y, w.grid_height - 3);
    }
    const ChartLayout t = layout(s, ActivityMode::Cumulative);
    // With a total of zero there is nothing to scale by. A division by it would give NaN, which
    // equals nothing and would fail here.
    for (ui::Point p : t.points) EXPECT_EQ(p.y, t.grid_height);  // a flat line, an area of no height
}

// Used days take colours 40 to 43, ranked against the other used days and not by fixed amounts. In
// the case with five days, 10 and 20 tokens get 40, 30 gets 41, 40 gets 42 and 50 gets 43. A
// single day gets the lowest colour, however large it is.
TEST(ActivityLayout, Thresholds) {
    struct Case {
        std::initializer_list<std::pair<std::int64_t, std::uint64_t>> days;
        std::vector<int> levels;
    } cases[] = {
        {{{kSunday - 3, 500}}, {40}},
        {{{kSunday - 3, 500}, {kSunday - 2, 900}}, {40, 41}},
        {{{kSunday - 5, 10}, {kSunday - 4, 20}, {kSunday - 3, 30}, {kSunday - 2, 40}, {kSunday - 1, 50}}, {40, 40, 41, 42, 43}},
        // equal totals take the lower level; days before the window count for no threshold
        {{{kSunday - 400, 1}, {kSunday - 3, 30}, {kSunday - 2, 30}, {kSunday - 1, 30}}, {40, 40, 40}},
    };
    for (const Case& c : cases) {
        const ChartLayout d = layout(from_ledger(kSunday, c.days), ActivityMode::Daily);
        std::vector<int> got;
        // The window ending on this Sunday holds 371 days, from kSunday - 370 on. Older days have
        // no cell to look up and are left out of the comparison.
        for (auto [day, tokens] : c.days)
            if (day > kSunday - 371) got.push_back(colours_of(d, {day}).at(0));
        EXPECT_EQ(got, c.levels);
    }
}

TEST(ActivityLayout, BarsAndTheRunningTotal) {
    // Day -13 is the Monday of the week before and -12 its Tuesday, so column 51 sums to 400,
    // while the current week has 600. The entry at -900 lies before the window and can only show
    // in the running total.
    const auto s = from_ledger(kSunday, {{kSunday - 900, 1000}, {kSunday - 13, 300}, {kSunday - 12, 100}, {kSunday, 600}});
    const ChartLayout w = layout(s, ActivityMode::Weekly);
    EXPECT_EQ(w.cells[51].value, 400u);
    EXPECT_EQ(w.cells[52].value, 600u);
    EXPECT_EQ(w.cells[52].size.height, w.grid_height);  // the top week fills the grid
    EXPECT_FLOAT_EQ(w.cells[51].size.height, 400 * w.grid_height / 600);
    EXPECT_EQ(w.cells[52].colour, 42);
    EXPECT_EQ(w.cells[0].colour, 39);
    // The hit area spans the whole column, so even a week with a bar 3 high can be hovered at any
    // height.
    EXPECT_EQ(w.cells[3].hit_origin.y, 0);
    EXPECT_EQ(w.cells[3].hit_size.height, w.grid_height);

    const ChartLayout t = layout(s, ActivityMode::Cumulative);
    EXPECT_EQ(t.cells.front().value, 1000u);  // usage before the window raises the whole line
    // All four entries add up to 2000. The line starts at the 1000 from before the window, which
    // is half the grid's height.
    EXPECT_FLOAT_EQ(t.points.front().y, t.grid_height - 1000 * t.grid_height / 2000);
    EXPECT_EQ(t.cells.back().value, 2000u);
    EXPECT_EQ(t.points.back().y, 0);
    // In this mode the cells carry values and hit areas but are not drawn as squares.
    EXPECT_FALSE(t.cells.front().has_quad);
    EXPECT_EQ(t.cells.front().size, (ui::Size{8, 8}));
}

TEST(ActivityLayout, SizesAndLabels) {
    const auto s = from_ledger(kFirstOfJune, {{kFirstOfJune, 1}});
    {
        // 53 columns of the minimum width 1 with 52 gaps of 3 need 209. Below that the cells stop
        // shrinking: the columns stand 4 apart, and the last one starts at 52 * 4 = 208, past the
        // width of 200.
        const ChartLayout l = layout(s, ActivityMode::Daily, 200);  // narrower than 209
        EXPECT_EQ(l.cells.front().size.width, 1);
        EXPECT_EQ(l.cells.front().origin.x, 0);
        EXPECT_EQ(l.cells[7].origin.x, 4);
        EXPECT_GT(l.cells.back().origin.x, 200);  // the grid runs past the right edge
    }
    {
        // Seven rows and six gaps of 3 fill the grid height of 122, so a cell is 104 / 7, about
        // 14.86. The 53 columns then take about 943, and the rest is split evenly to centre the
        // grid.
        const ChartLayout l = layout(s, ActivityMode::Daily, 1000);  // height-limited past about 943
        EXPECT_FLOAT_EQ(l.cells.front().size.width, 104.0f / 7);
        EXPECT_FLOAT_EQ(l.cells.front().origin.x, (1000 - 53 * (104.0f / 7 + 3) + 3) / 2);
        EXPECT_FLOAT_EQ(l.grid_height, 122);
    }
    {
        // Here 53 columns share 900 less 156 for the gaps, about 14.04 each, which is below the
        // limit set by the height.
        const ChartLayout l = layout(s, ActivityMode::Daily, 900);  // width-limited
        EXPECT_FLOAT_EQ(l.cells.front().size.width, (900.0f - 156) / 53);
        EXPECT_FLOAT_EQ(l.radius, (900.0f - 156) / 53 * 0.24f / 0.565f);
    }
    // Monday 2025-06-02 starts the window: the June label stays, July follows five columns on.
    const ChartLayout june = layout(s, ActivityMode::Weekly);
    ASSERT_GE(june.labels.size(), 13u);
    EXPECT_EQ(june.labels[0].text, "Jun");
    EXPECT_EQ(june.labels[1].text, "Jul");
    EXPECT_EQ(june.labels[0].x, june.cells[0].origin.x);
    // A month's label stands over the first column whose Monday falls in that month: column 4
    // starts on 2025-06-30, column 5 on 2025-07-07.
    EXPECT_EQ(june.labels[1].x, june.cells[5].origin.x);
    // Monday 2025-12-29 starts it and January begins in column 1; the Sunday's window starts on
    // 2025-12-22 with January in column 2: either way the label of column 0 goes.
    for (std::int64_t today : {kMonday, kSunday}) {
        const ChartLayout l = layout(from_ledger(today, {}), ActivityMode::Daily);
        ASSERT_FALSE(l.labels.empty());
        EXPECT_EQ(l.labels[0].text, "Jan");
        EXPECT_EQ(l.labels.back().text, "Dec");
    }
    // A size that is not finite, or no summary at all, gives no layout instead of cells at
    // meaningless positions.
    EXPECT_FALSE(layout_chart(s, ActivityMode::Daily, NAN, 140, false));
    EXPECT_FALSE(layout_chart(s, ActivityMode::Daily, 900, INFINITY, false));
    EXPECT_FALSE(layout_chart(nullptr, ActivityMode::Daily, 900, 140, false));
}

TEST(ActivityLayout, HitRectanglesTileTheGrid) {
    const auto s = from_ledger(kMonday, {{kMonday - 1, 10}});
    LayoutCell cell;
    {
        // The mutable borrow ends with this block, before the cell is read below. The origin is
        // set by hand because no window paints here.
        auto slot = cell.borrow_mut();
        *slot = layout_chart(s, ActivityMode::Daily, 900, 140, false);
        (*slot)->origin = {100, 50};
    }
    const auto l = cell.borrow();
    const ChartCell& a = (*l)->cells[0];
    const ChartCell& b = (*l)->cells[1];  // the Tuesday below it
    // The gap between two cells is 3, and its middle is the border: each half belongs to the
    // nearer cell, so the pointer finds no dead strip inside the grid.
    const float gap_mid = a.origin.y + a.size.height + 1.5f;
    EXPECT_EQ(hit_test_chart(cell, {100 + a.origin.x + 1, 50 + gap_mid - 0.5f}), 0u);  // nearer the Monday
    EXPECT_EQ(hit_test_chart(cell, {100 + a.origin.x + 1, 50 + gap_mid + 0.5f}), 1u);
    EXPECT_EQ(hit_test_chart(cell, {100 + b.origin.x + 1, 50 + b.origin.y + 1}), 1u);
    EXPECT_FALSE(hit_test_chart(cell, {100 + a.origin.x + 1, 50 + (*l)->grid_height + 8}));  // the month labels
    EXPECT_FALSE(hit_test_chart(cell, {100 + a.origin.x - 5, 50 + 5}));                        // beside the grid
    const ChartCell& today = (*l)->cells.back();
    // Today is a Monday at the top of the last column, so a point 20 further down falls on a day
    // still to come, which has no cell.
    EXPECT_FALSE(hit_test_chart(cell, {100 + today.origin.x + 1, 50 + today.origin.y + 20}));  // after today
    LayoutCell empty;
    EXPECT_FALSE(hit_test_chart(empty, {0, 0}));
}

// ---- the view in a headless window ----

struct Probe : ui::View<Probe> {
    std::shared_ptr<const account::UsageSummary> summary;
    ui::AnyElement render(ui::Window& w, ui::Context<Probe>& cx) {
        // The padding of 20 on both sides makes the chart 40 narrower than the window, and leaves
        // a margin where the pointer is off the chart.
        return ui::div().flex().flex_col().size_full().p(20).child(render_activity(summary, w, cx.app()));
    }
};

class ActivityView : public ::testing::Test {
protected:
    // Language and appearance are process-wide, so they are set before each test and restored
    // after it, even when a test leaves early on a failed assertion.
    ActivityView() {
        shell::set_language(0);
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }
    ~ActivityView() override {
        shell::set_language(0);
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
    }
    void show(std::shared_ptr<const account::UsageSummary> s, float width = 940) {
        probe = app.insert_entity(Probe{{}, std::move(s)});
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{width, 400}}, probe);
        frame();
        // Lets the fade of the first frame run out, so that tests start from a view at rest.
        clock.advance_ms(1000);
        frame();
    }
    void frame() {
        // Pending foreground work runs first, so the drawing sees its changes.
        app.foreground().run_until_idle();
        window->draw();
    }
    const State& state() { return activity_state(*window, app).read(app); }
    const LayoutCell& cells() { return *state().layout; }
    // Returns a copy, so no borrow of the layout is still held when the next frame may need to
    // replace it.
    ChartCell cell(std::size_t i) { return (*cells().borrow())->cells.at(i); }
    ui::Point origin() { return (*cells().borrow())->origin; }
    // Cell positions are relative to the chart; adding the chart's origin gives window coordinates
    // for the pointer.
    ui::Point centre_of(std::size_t i) {
        const ChartCell c = cell(i);
        return origin() + c.origin + ui::Point{c.size.width / 2, c.size.height / 2};
    }
    void move(ui::Point p) {
        window->mouse_move(p);
        frame();
    }
    std::optional<ActivityTooltip> tip() { return activity_tooltip(state()); }
    void click_mode(int i) {
        auto b = window->element_bounds(ui::ElementId("activity-mode", static_cast<std::uint64_t>(i)));
        ASSERT_TRUE(b);
        window->click(b->origin + ui::Point{2, 2});
        frame();
    }

    // The order matters: members are destroyed in reverse, so the window goes first, then the
    // probe, the app and last the clock the app was built with.
    base::FakeClock clock{1'800'000'000'000};
    ui::App app{clock, 0, shell::program_assets()};
    ui::Entity<Probe> probe;
    std::unique_ptr<ui::Window> window;
};

TEST_F(ActivityView, TooltipTexts) {
    show(from_ledger(kSunday, {{kSunday - 1, 1500}, {kSunday - 10, 500}, {kSunday - 20, 0}}));
    // The last cell is the Sunday itself, so `last - 1` is Saturday the 26th with 1500 tokens, and
    // `last - 2` is a Friday without an entry.
    const std::size_t last = (*cells().borrow())->cells.size() - 1;
    move(centre_of(last - 1));
    ASSERT_TRUE(state().hovered);
    EXPECT_EQ(*state().hovered, last - 1);
    ASSERT_TRUE(tip());
    EXPECT_EQ(tip()->date_line, "Dec 26, 2026");
    EXPECT_EQ(tip()->value_line, "1.5K tokens");
    move(centre_of(last - 2));
    EXPECT_EQ(tip()->value_line, "No tokens");
    ASSERT_TRUE(window->element_bounds("activity-chart"));

    click_mode(1);
    EXPECT_FALSE(state().hovered);
    // The window starts on Monday 2025-12-22; ten weeks later is Mar 2, 2026.
    move(centre_of(10) - ui::Point{0, 60});  // high in the week's column, over no bar
    ASSERT_TRUE(tip());
    EXPECT_EQ(tip()->date_line, "Week of Mar 2, 2026");
    EXPECT_EQ(tip()->value_line, "0 tokens");  // weeks never read "No tokens"

    click_mode(2);
    // The band of a day below its point (the week's last days lie past the grid's right edge).
    move(centre_of(last - 6) + ui::Point{0, 4});
    ASSERT_TRUE(tip());
    EXPECT_EQ(tip()->date_line, "Dec 21, 2026");
    // On Monday the 21st the running total holds just the 500 from ten days before the Sunday; the
    // 1500 follow on the 26th.
    EXPECT_EQ(tip()->value_line, "500 tokens in all");

    for (auto [lang, week, none, all] : {std::tuple{1, "Mar 2, 2026 当周", "没有 token", "共 500 token"},
                                         std::tuple{2, "Mar 2, 2026の週", "トークンなし", "合計500トークン"}}) {
        shell::set_language(static_cast<std::uint8_t>(lang));
        // Texts are built during a render, so a new language shows only after one. Each pass
        // starts in the running-total mode with the pointer on that Monday, which is why the
        // loop's last two steps restore both.
        window->refresh_all();
        frame();
        EXPECT_EQ(tip()->value_line, all);
        click_mode(1);
        move(centre_of(10));
        EXPECT_EQ(tip()->date_line, week);
        click_mode(0);
        move(centre_of(last - 2));
        EXPECT_EQ(tip()->date_line, "Dec 25, 2026");
        EXPECT_EQ(tip()->value_line, none);
        click_mode(2);
        move(centre_of(last - 6) + ui::Point{0, 4});
    }
}

TEST_F(ActivityView, TooltipStaysInsideTheChart) {
    // The charts come out 900 and 110 wide: one has room for the tooltip's 168, the other does
    // not.
    for (float width : {940.0f, 150.0f}) {
        show(from_ledger(kSunday, {{kSunday, 5}}), width);
        const float W = (*cells().borrow())->width;
        const std::size_t last = (*cells().borrow())->cells.size() - 1;
        // In the narrow chart the grid runs past its right edge: a cell inside it.
        for (std::size_t i : {std::size_t{0}, width > 168 ? last : std::size_t{70}}) {
            move(centre_of(i));
            ASSERT_TRUE(tip()) << width << " " << i;
            EXPECT_GE(tip()->left, 0);
            // The left edge is kept between 0 and the width less 168. In the narrow chart that
            // upper limit would be negative, so 0 wins and the tooltip may overhang on the right
            // only.
            EXPECT_LE(tip()->left, std::max(W - 168, 0.0f));
            if (W < 168) EXPECT_EQ(tip()->left, 0);
            // `bottom` is measured up from the chart's lower edge, which places the tooltip 6
            // above the top of its cell.
            EXPECT_FLOAT_EQ(tip()->bottom, (*cells().borrow())->height - cell(i).origin.y + 6);
        }
        if (width > 168) {
            move(centre_of(last));
            EXPECT_EQ(tip()->left, W - 168);
        }
    }
}

TEST_F(ActivityView, PointerAndModes) {
    show(from_ledger(kMonday, {{kMonday, 5}}));
    const ui::Point resting = centre_of(3);
    move(resting);
    ASSERT_EQ(state().hovered, 3u);
    // Leaving the chart, the days after today and the label row clear it.
    move({5, 5});
    EXPECT_FALSE(state().hovered);
    move(resting);
    const std::size_t last = (*cells().borrow())->cells.size() - 1;
    // Today is a Monday, so 30 below it lie days of this week that have not come yet.
    move(centre_of(last) + ui::Point{0, 30});
    EXPECT_FALSE(state().hovered);
    EXPECT_FALSE(tip());

    // Switching the mode under a resting pointer drops the tooltip until it moves.
    move(resting);
    const auto computed = cells().computed;
    auto set_mode = [&](ActivityMode m) {
        // Goes through the state and not through a click, which would take the pointer off the
        // cell it rests on.
        activity_state(*window, app).update(app, [m](State& st, ui::Context<State>& cx) { set_activity_mode(st, m, cx); });
        frame();
    };
    set_mode(ActivityMode::Daily);  // the mode it has: nothing changes
    EXPECT_EQ(state().hovered, 3u);
    EXPECT_EQ(cells().computed, computed);
    set_mode(ActivityMode::Weekly);
    EXPECT_FALSE(state().hovered);
    EXPECT_FALSE(tip());
    EXPECT_EQ(cells().computed, computed + 1);
    // The smallest move is enough to find the cell under the pointer again, and it reuses the
    // layout already computed for the new mode.
    move(resting + ui::Point{0.5f, 0});
    EXPECT_TRUE(state().hovered);
    EXPECT_TRUE(tip());
    EXPECT_EQ(cells().computed, computed + 1);
}

TEST_F(ActivityView, FadeRunsPerMode) {
    // The fade is under test, so motion must be on whatever the setting was.
    shell::set_reduced_motion(app, false);
    show(from_ledger(kMonday, {{kMonday, 5}}));
    // The heatmap's cells are drawn at the body's opacity: their colour's alpha.
    auto cell_alpha = [&] {
        float a = -1;
        const ui::Hsla empty = shell::theme_color(39);
        // Compares hue and lightness but not alpha, the value being measured; the width limit
        // keeps out larger areas of the same colour.
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            if (q->fill.color.h == empty.h && q->fill.color.l == empty.l && q->bounds.size.width < 20) a = q->fill.color.a;
        return a;
    };
    EXPECT_FLOAT_EQ(cell_alpha(), 1);
    click_mode(0);  // the selected mode: the body stays as it is
    EXPECT_FLOAT_EQ(cell_alpha(), 1);
    click_mode(2);
    click_mode(0);  // back to the heatmap: it fades in again
    // The clock has not moved since the click, so the fade is still at its beginning.
    EXPECT_LT(cell_alpha(), 1);
    clock.advance_ms(1000);
    frame();
    EXPECT_FLOAT_EQ(cell_alpha(), 1);
}

TEST_F(ActivityView, LayoutKey) {
    auto s = from_ledger(kMonday, {{kMonday, 5}, {kMonday - 30, 9}});
    show(s);
    const auto computed = [&] { return cells().computed; };
    // The fixture has drawn two frames by now, but the second found the same key and kept the
    // layout.
    EXPECT_EQ(computed(), 1u);
    // Sweeps the pointer over the chart: hovering changes the tooltip and the outline, and must
    // never cost a new layout.
    for (int i = 0; i < 1000; ++i) move({100 + static_cast<float>(i % 600), 60 + static_cast<float>(i % 90)});
    EXPECT_EQ(computed(), 1u);
    // The same record in a new pass: nothing to do.
    probe.update(app, [&](Probe& p, ui::Context<Probe>& cx) {
        p.summary = s;
        cx.notify();
    });
    frame();
    EXPECT_EQ(computed(), 1u);
    const float before = (*cells().borrow())->width;
    window->resize({900, 400});
    frame();
    EXPECT_EQ(computed(), 2u);
    EXPECT_EQ((*cells().borrow())->width, before - 40);
    click_mode(2);
    EXPECT_EQ(computed(), 3u);
    {
        // The variable is gone at the end of the block, but the appearance resolved from it stays
        // until the fixture resets it, so the next count rises for the new record alone.
        nbtest::ScopedEnv dark("BEES_APPEARANCE", "dark");
        shell::resolve_dark_mode(ui::Window::Appearance::Light);
        window->refresh_all();
        frame();
        EXPECT_EQ(computed(), 4u);
    }
    probe.update(app, [&](Probe& p, ui::Context<Probe>& cx) {
        // A copy with equal days still counts as new, because the layout is keyed by the record's
        // address and not by its contents.
        p.summary = std::make_shared<account::UsageSummary>(*s);  // equal contents, another record
        cx.notify();
    });
    frame();
    EXPECT_EQ(computed(), 5u);
    // Just the test's own pointer is left: the probe holds the copy, and replacing the layout
    // released the reference it had kept.
    EXPECT_EQ(s.use_count(), 1);  // the old layout let go of the old record
}

TEST_F(ActivityView, AHoverBeyondTheCellsShowsNothing) {
    show(from_ledger(kMonday, {{kMonday, 5}}));
    auto outlines = [&] {
        int n = 0;
        for (const ui::Quad* q : window->scene().all<ui::Quad>())
            n += q->border_widths == ui::Edges::all(1) && q->fill.kind == ui::Fill::Kind::None;
        return n;
    };
    move(centre_of(3));
    ASSERT_TRUE(tip());
    const int with_hover = outlines();
    // Puts in an index no pointer position can produce. The state keeps it as given, so the
    // tooltip and the painter each have to check it against the cells.
    activity_state(*window, app).update(app, [](State& st, ui::Context<State>& cx) { set_activity_hover(st, 9999, cx); });
    frame();
    EXPECT_EQ(state().hovered, 9999u);
    EXPECT_FALSE(tip());
    EXPECT_EQ(outlines(), with_hover - 1);
}

TEST_F(ActivityView, WithoutSummary) {
    // Without a summary there is no chart element and no layout is computed, yet the mode switch
    // is shown and still changes the state.
    show(nullptr);
    EXPECT_FALSE(window->element_bounds("activity-chart"));
    EXPECT_EQ(cells().computed, 0u);
    ASSERT_TRUE(window->element_bounds(ui::ElementId("activity-mode", 2)));
    click_mode(2);
    EXPECT_EQ(state().mode, ActivityMode::Cumulative);
}

}  // namespace
}  // namespace feed
