/*
 * Turns a usage summary's per-day token totals into chart geometry, paints it, and answers pointer
 * questions from the same geometry. Rendering copies the mode and the hovered index into a
 * snapshot; the canvas step later fills the shared layout slot from it. The mouse handler and the
 * tooltip read that slot, so both work from the last painted layout and find nothing before the
 * first paint. A hovered index is a position in that layout's cells and has meaning only for the
 * mode that built them. State changes go through the setters, which notify only when something
 * really changed.
 */
#include "app/feed/activity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/feed/profile.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/counts.hpp"

namespace feed {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// Theme colour tokens handed to shell::theme_color. The daily heatmap writes its steps 40 to 43 as
// plain numbers in layout_chart, so changing kArea, kBar or kBarHovered here does not move the
// heatmap's scale.
constexpr int kText = 4, kMuted = 13, kQuiet = 14, kGuide = 23, kLine = 37, kEmpty = 39, kArea = 40, kBar = 42,
              kBarHovered = 43;
constexpr float kChartHeight = 140, kTooltipWidth = 168;
constexpr std::int64_t kLastDate = 2'147'483'647;

// Indexed with month - 1. That stays in range because civil_date gives a month from 1 to 12,
// falling back to January for a day it cannot convert.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The placeholder sits at a different place in each language, so the value has to be put in by
// fill and cannot be appended.
constexpr shell::TextRecord kWeekOf{"Week of {}", "{} 当周", "{}の週"};
constexpr shell::TextRecord kNoTokens{"No tokens", "没有 token", "トークンなし"};
constexpr shell::TextRecord kTokens{"{} tokens", "{} token", "{}トークン"};
constexpr shell::TextRecord kTokensInAll{"{} tokens in all", "共 {} token", "合計{}トークン"};

// Compares against the room left above a before adding, so the sum never wraps. A wrapped total
// would draw a huge week as a tiny bar and make the running total fall.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

// Replaces the first {} only, and returns a text without one unchanged.
std::string fill(const shell::TextRecord& r, std::string_view value) {
    std::string out(shell::ui_text(r));
    const auto at = out.find("{}");
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

// Floor division, so days before 1970 keep their weekday.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
    // C++ division truncates toward zero, so -1 % 7 is -1; adding b lifts it to 6. This holds for
    // a positive b, and the caller here passes 7.
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

// Accepts days 0 to 11,248,736. Days before 1970 are refused here although weekday handles them,
// so their weekday is right while civil_date gives its default date.
bool is_date(std::int64_t day) {
    // std::chrono's calendar ends with the year 32767.
    constexpr std::int64_t kCalendarEnd = 11'248'737;  // 32768-01-01
    return day >= 0 && day <= kLastDate && day < kCalendarEnd;
}

// The map need not hold every day: a day without an entry counts as zero and is not inserted.
std::uint64_t total_of(const account::UsageSummary& s, std::int64_t day) {
    auto it = s.days.find(day);
    return it == s.days.end() ? 0 : day_total(it->second);
}

float ui_size() { return shell::current_appearance().ui_font.size; }

}  // namespace

int weekday(std::int64_t day) {
    // Day 0 gives (0 + 3) % 7 = 3, Thursday with Monday as 0. Day -1 gives (6 + 3) % 7 = 2,
    // Wednesday.
    return static_cast<int>((floor_mod(day, 7) + 3) % 7);  // 1970-01-01 was a Thursday
}

CivilDate civil_date(std::int64_t day) {
    if (!is_date(day)) return {};
    // Days to the proleptic Gregorian calendar, in eras of 400 years.
    const std::int64_t z = day + 719468;
    // Counting years from 1 March puts the leap day at the end of a year, so month lengths follow
    // one formula. Day 0 becomes z = 719468, era 4, day 135080 of the era, year 369 of the era and
    // day 306 of that year. Then mp = 10 maps to January, d = 1, and y = 369 + 1600 + 1 = 1970.
    // Plain division is enough for the era because is_date has already ruled out negative days.
    const std::int64_t era = z / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year that began before them, so they need one
    // year added.
    const std::int64_t y = yoe + era * 400 + (m <= 2);
    return {static_cast<int>(y), m, d};
}

std::string month_text(std::int64_t day) { return kMonths[civil_date(day).month - 1]; }

std::string chart_date_text(std::int64_t day) {
    const CivilDate c = civil_date(day);
    return std::string(kMonths[c.month - 1]) + " " + std::to_string(c.day) + ", " + std::to_string(c.year);
}

std::string tokens_text(std::string count) { return fill(kTokens, count); }

// Builds the frame shared by the three modes first, then the mode's cells. Cell coordinates are
// relative to the chart's top left; the painter sets origin afterwards. Cells are stored in date
// order, and their positions are the indices that hit_test_chart returns and State::hovered keeps.
std::optional<ChartLayout> layout_chart(const std::shared_ptr<const account::UsageSummary>& summary, ActivityMode mode,
                                        float W, float H, bool dark) {
    if (!summary || !std::isfinite(W) || !std::isfinite(H)) return std::nullopt;
    const account::UsageSummary& s = *summary;
    ChartLayout l;
    l.width = W;
    l.height = H;
    l.summary = summary;
    l.mode = mode;
    l.dark = dark;

    // Saturating at the ends keeps the frame's day numbers in range for any stored "today".
    const std::int64_t today = std::clamp<std::int64_t>(s.today, std::numeric_limits<std::int64_t>::min() / 2,
                                                        std::numeric_limits<std::int64_t>::max() / 2);
    // The last column is the week holding today and the first starts 52 weeks before it, which
    // makes 53 columns of 7, or 371 days at most. Starting on a Monday is what lets o / 7 be the
    // column and o % 7 the row below.
    const std::int64_t monday = today - weekday(today);
    const std::int64_t start = monday - 364;

    // The width loses 52 gaps of 3 (156); the height loses 18 for the month labels and 6 gaps of 3
    // (18). The smaller result wins so the grid fits both ways. At 1000 by 140 the width allows
    // 15.9 and the height 14.86, so cells are 14.86 wide and the grid is centred with about 28 on
    // the left. The floor of 1 keeps sizes positive in a tiny chart, which may then overflow its
    // bounds.
    const float cell = std::max(1.0f, std::min((W - 156) / 53, (std::max(H - 18, 0.0f) - 18) / 7));
    const float pitch = cell + 3;
    l.grid_height = 7 * cell + 18;
    const float left = std::max(0.0f, (W - 53 * pitch + 3) / 2);
    l.radius = cell * 0.24f / 0.565f;
    const float gh = l.grid_height;

    struct Change {
        int column;
        std::string text;
    };
    std::vector<Change> changes;
    for (int k = 0; k < 53; ++k) {
        const std::int64_t m = start + 7 * k;
        // A column is labelled when its Monday falls in another month than the Monday before.
        // Column 0 has no predecessor in the chart and always gets a label.
        if (k == 0 || civil_date(m).month != civil_date(m - 7).month) changes.push_back({k, month_text(m)});
    }
    // Two labels less than three columns apart would run into each other. If column 0 is 27
    // January and column 1 is 3 February, "Jan" is dropped and "Feb" stays. Later labels are at
    // least four weeks apart, so only the first pair needs the check.
    if (changes.size() >= 2 && changes[1].column - changes[0].column < 3) changes.erase(changes.begin());
    for (Change& c : changes) l.labels.push_back({left + pitch * static_cast<float>(c.column), std::move(c.text)});

    if (mode == ActivityMode::Daily) {
        std::vector<std::uint64_t> totals;
        totals.reserve(371);
        // Days after today get no cell, so the last column may be short: 365 cells when today is a
        // Monday, 371 when it is a Sunday.
        for (int o = 0; o < 371 && start + o <= today; ++o) totals.push_back(total_of(s, start + o));
        std::vector<std::uint64_t> v;
        // Idle days are left out of the ranking; otherwise a mostly idle year would pull the
        // quartiles to zero and push nearly every active day into the top colour.
        for (std::uint64_t t : totals)
            if (t != 0) v.push_back(t);
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        const float m = n == 0 ? 0.0f : static_cast<float>(n - 1);
        // Nearest-rank quantile over the sorted active days. With 10, 20, 30, 40, 50 the ranks are
        // 1, 2 and 3, giving 20, 30 and 40. An empty list fails the bounds check and yields 0.
        auto q = [&](float f) -> std::uint64_t {
            const auto at = static_cast<std::size_t>(std::lround(f * m));
            return at < n ? v[at] : 0;
        };
        const std::uint64_t q1 = q(0.25f), q2 = q(0.5f), q3 = q(0.75f);
        l.cells.reserve(totals.size());
        for (std::size_t o = 0; o < totals.size(); ++o) {
            const std::uint64_t t = totals[o];
            ChartCell c;
            c.has_quad = true;
            // With quartiles 20, 30 and 40, a day of 20 gets 40, a day of 30 gets 41, a day of 40
            // gets 42 and a day of 50 gets 43. Ties fall to the lower step, so a single active
            // day, or active days that are all equal, get 40.
            c.colour = t == 0 ? kEmpty : t <= q1 ? 40 : t <= q2 ? 41 : t <= q3 ? 42 : 43;
            c.kind = CellKind::DayCell;
            c.day = start + static_cast<std::int64_t>(o);
            c.value = t;
            c.origin = {left + pitch * static_cast<float>(o / 7), pitch * static_cast<float>(o % 7)};
            c.size = {cell, cell};
            // Half of the 3 wide gap goes to each neighbour, so the hit rectangles tile the grid
            // and the hover does not flicker off between cells.
            c.hit_origin = {c.origin.x - 1.5f, c.origin.y - 1.5f};
            c.hit_size = {pitch, pitch};
            l.cells.push_back(c);
        }
    } else if (mode == ActivityMode::Weekly) {
        std::uint64_t sums[53] = {};
        for (int i = 0; i < 53; ++i)
            for (int d = 0; d < 7 && start + 7 * i + d <= today; ++d) sums[i] = add_sat(sums[i], total_of(s, start + 7 * i + d));
        std::uint64_t top = *std::max_element(std::begin(sums), std::end(sums));
        // A year without tokens would otherwise divide zero by zero.
        if (top == 0) top = 1;
        l.cells.reserve(53);
        for (int i = 0; i < 53; ++i) {
            // The share is taken in double since the sums are 64-bit. The minimum of 3 keeps idle
            // and very small weeks visible: with a grid 116 high, a week at one percent of the top
            // would be only 1.16 high.
            const float h = std::max(3.0f, gh * static_cast<float>(static_cast<double>(sums[i]) / static_cast<double>(top)));
            ChartCell c;
            c.has_quad = true;
            c.colour = sums[i] > 0 ? kBar : kEmpty;
            c.kind = CellKind::WeekBar;
            c.day = start + 7 * i;
            c.value = sums[i];
            c.origin = {left + pitch * static_cast<float>(i), gh - h};
            c.size = {cell, h};
            // The whole column answers the pointer, not only the bar, so a short bar is as easy to
            // hover as a tall one.
            c.hit_origin = {left + pitch * static_cast<float>(i) - 1.5f, 0};
            c.hit_size = {pitch, gh};
            l.cells.push_back(c);
        }
    } else {
        std::uint64_t running = 0;
        // Everything used before the visible year is added first, so the line starts at the
        // earlier total and not at zero. Stopping at the first day not before start relies on the
        // map being ordered by day.
        for (auto it = s.days.begin(); it != s.days.end() && it->first < start; ++it) running = add_sat(running, day_total(it->second));
        std::vector<std::uint64_t> totals;
        for (std::int64_t d = start; d <= today; ++d) {
            running = add_sat(running, total_of(s, d));
            totals.push_back(running);
        }
        // The running total never falls, so the last value is also the largest and serves as the
        // scale.
        const std::uint64_t top = totals.empty() || totals.back() == 0 ? 1 : totals.back();
        l.cells.reserve(totals.size());
        l.points.reserve(totals.size());
        for (std::size_t o = 0; o < totals.size(); ++o) {
            // Days advance by a seventh of a column, which keeps each Monday centred on the column
            // that its month label starts from.
            const float x = left + cell / 2 + pitch * static_cast<float>(o) / 7;
            // The share in double: the point at the top total lands exactly on y = 0.
            const float y = gh - gh * static_cast<float>(static_cast<double>(totals[o]) / static_cast<double>(top));
            l.points.push_back({x, y});
            ChartCell c;
            // has_quad stays false, so the painter's cell loop skips these; the 8 by 8 square is
            // drawn only as the dot of the hovered day. The hit strip is one day wide and the full
            // grid height.
            c.kind = CellKind::TotalPoint;
            c.day = start + static_cast<std::int64_t>(o);
            c.value = totals[o];
            c.origin = {x - 4, y - 4};
            c.size = {8, 8};
            c.hit_origin = {x - pitch / 14, 0};
            c.hit_size = {pitch / 7, gh};
            l.cells.push_back(c);
        }
    }
    return l;
}

// Subtracts the origin saved by the last paint, since positions arrive in window coordinates. The
// rectangles are half-open, so a point on a shared edge belongs to the cell that starts there. It
// takes a shared borrow and therefore must not run while the painter holds the slot.
std::optional<std::size_t> hit_test_chart(const LayoutCell& cell, ui::Point position) {
    const LayoutCell::Shared l = cell.borrow();
    if (!*l) return std::nullopt;
    const ui::Point p = position - (*l)->origin;
    const auto& cells = (*l)->cells;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const ChartCell& c = cells[i];
        if (c.hit_origin.x <= p.x && p.x < c.hit_origin.x + c.hit_size.width && c.hit_origin.y <= p.y &&
            p.y < c.hit_origin.y + c.hit_size.height)
            return i;
    }
    return std::nullopt;
}

void paint_activity_chart(const ChartSnapshot& snap, ui::Bounds bounds, ui::Window& window, ui::PaintContext& paint) {
    if (!snap.layout) return;
    // Held until the function returns, so nothing called from here may borrow the layout, neither
    // hit_test_chart nor activity_tooltip.
    const LayoutCell::Exclusive slot = snap.layout->borrow_mut();
    const float W = bounds.size.width, H = bounds.size.height;
    if (!std::isfinite(W) || !std::isfinite(H) || !std::isfinite(bounds.origin.x) || !std::isfinite(bounds.origin.y)) {
        // Dropping the layout makes the hit test and the tooltip find nothing, instead of
        // answering from a chart that is no longer painted.
        slot->reset();
        return;
    }
    const bool dark = shell::dark_mode();
    const auto& old = *slot;
    // The summary is compared by pointer, so new data shows only when it arrives as a new object.
    // The cached layout holds its summary alive, so a different one cannot turn up at the same
    // address and pass for it.
    if (!old || old->summary != snap.summary || old->mode != snap.mode || old->width != W || old->height != H || old->dark != dark) {
        slot->reset();  // the old layout lets go of its summary first
        *slot = layout_chart(snap.summary, snap.mode, W, H, dark);
        ++snap.layout->computed;
        if (!*slot) return;
    }
    ChartLayout& l = **slot;
    // Refreshed on each paint, even with a cached layout, so a chart that only moved keeps its
    // geometry and still hit-tests correctly.
    l.origin = bounds.origin;
    const ui::Point o = bounds.origin;
    const float gh = l.grid_height;

    if (l.points.size() >= 2) {
        auto area = std::make_shared<ui::Path>();
        // The area drops to the baseline at both ends before closing; the line is a separate path
        // so that its stroke does not follow the baseline and sides.
        area->move_to(o + ui::Point{l.points.front().x, gh});
        for (ui::Point p : l.points) area->line_to(o + p);
        area->line_to(o + ui::Point{l.points.back().x, gh});
        area->close();
        paint.path(std::move(area), shell::theme_color(kArea));
        auto line = std::make_shared<ui::Path>();
        line->move_to(o + l.points.front());
        for (std::size_t i = 1; i < l.points.size(); ++i) line->line_to(o + l.points[i]);
        paint.path(std::move(line), shell::theme_color(kLine), true, 2);
    }
    // No highlight for an index the layout has no cell for (a shrink since the hover).
    const std::size_t hovered = snap.hovered && *snap.hovered < l.cells.size() ? *snap.hovered : SIZE_MAX;
    const ui::Corners corners = ui::Corners::all(l.radius);
    for (std::size_t i = 0; i < l.cells.size(); ++i) {
        const ChartCell& c = l.cells[i];
        if (!c.has_quad) continue;
        // Weekly hover swaps the bar's own colour here. The other two modes draw their highlight
        // after this loop, so it lies on top of the cells.
        const int colour = l.mode == ActivityMode::Weekly && hovered == i ? kBarHovered : c.colour;
        paint.quad(ui::Bounds{o + c.origin, c.size}, shell::theme_color(colour), corners);
    }
    if (hovered != SIZE_MAX) {
        const ChartCell& c = l.cells[hovered];
        if (l.mode == ActivityMode::Cumulative) {
            paint.quad(ui::Bounds{o + ui::Point{c.origin.x + c.size.width / 2, 0}, {1, gh}}, shell::theme_color(kGuide));
            paint.quad(ui::Bounds{o + c.origin, c.size}, shell::theme_color(kLine), ui::Corners::all(4));
        } else if (l.mode == ActivityMode::Daily) {
            paint.quad(ui::Bounds{o + c.origin, c.size}, ui::Fill{}, corners, ui::Edges::all(1), shell::theme_color(kText));
        }
    }
    const float size = ui_size() * 0.75f;
    ui::TextRun run;
    run.font = shell::buffer_font();
    run.color = shell::theme_color(kQuiet);
    for (const MonthLabel& label : l.labels) {
        run.len = label.text.size();
        // A label that cannot be shaped is skipped and the rest are still drawn.
        if (auto shaped = window.text_system().shape_line(label.text, size, std::span<const ui::TextRun>(&run, 1)))
            paint.text_line(*shaped, o + ui::Point{label.x, gh + 6}, size);
    }
}

// The hovered index is dropped with the mode, because the same number names another cell there: 30
// is a day in the heatmap but a week among the bars.
void set_activity_mode(State& state, ActivityMode mode, ui::Context<State>& cx) {
    if (mode == state.mode) return;
    state.mode = mode;
    state.hovered.reset();
    cx.notify();
}

void set_activity_hover(State& state, std::optional<std::size_t> index, ui::Context<State>& cx) {
    // Mouse moves arrive far more often than the cell changes; returning here avoids a
    // notification for each move inside one cell.
    if (index == state.hovered) return;
    state.hovered = index;
    cx.notify();
}

void clear_activity_hover(State& state, ui::Context<State>& cx) {
    if (!state.hovered) return;
    state.hovered.reset();
    cx.notify();
}

ui::Entity<State> activity_state(ui::Window& window, ui::App& app) {
    return window.element_state<ui::Entity<State>>("profile-activity",
                                                   [&] { return app.new_entity<State>([](ui::Context<State>&) { return State{}; }); });
}

namespace {

// The cases follow the numeric values of ActivityMode, as do the casts in mode_switch. A new mode
// needs a change in the enum, here and in the loop bound.
std::string_view mode_text(int i) {
    switch (i) {
    case 0: return shell::daily_text();
    case 1: return shell::weekly_text();
    default: return shell::cumulative_text();
    }
}

ui::Div mode_switch(const ui::Entity<State>& state, ActivityMode mode, ui::Window& window, ui::App& app) {
    ui::Div row = ui::div().flex().flex_row().items_center().gap(6).text_size(ui_size() * 0.875f);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) row.child(ui::div().text_color(shell::theme_color(kQuiet)).child("\u00b7"));
        const ui::ElementId id("activity-mode", static_cast<std::uint64_t>(i));
        const bool selected = static_cast<int>(mode) == i;
        const widgets::ControlSnapshot c = widgets::control_state(id, selected, window, app);
        const float t = std::max(c.hover, c.active);
        ui::Div button = ui::div()
                             .id(id)
                             .cursor(ui::Cursor::PointingHand)
                             .text_color(shell::composite_over(shell::theme_color(kMuted),
                                                               shell::theme_color(kText).with_alpha_scaled(t)))
                             .child(std::string(mode_text(i)));
        if (selected) button.font_weight(widgets::strong_weight());
        // The click handler holds a weak handle, so a button does not keep the state alive.
        const ui::WeakEntity<State> weak = state.downgrade();
        button.on_click([weak, i](const ui::ClickEvent&, ui::Window&, ui::App& a) {
            weak.update(a, [i](State& s, ui::Context<State>& cx) { set_activity_mode(s, static_cast<ActivityMode>(i), cx); });
        });
        row.child(widgets::track_hover(std::move(button), c, window));
    }
    return row;
}

ui::Div tooltip_box(ActivityTooltip t) {
    return widgets::floating_surface(
        ui::div()
            .id("activity-tooltip")
            .absolute()
            .left(ui::px(t.left))
            .bottom(ui::px(t.bottom))
            .w(kTooltipWidth)
            .flex()
            .flex_col()
            .gap(2)
            .pt(8)
            .pb(8)
            .px(10)
            .child(ui::div().text_size(ui_size() * 0.75f).text_color(shell::theme_color(kMuted)).child(std::move(t.date_line)))
            .child(ui::div()
                       .text_size(ui_size() * 0.875f)
                       .font_weight(widgets::strong_weight())
                       .text_color(shell::theme_color(kText))
                       .child(std::move(t.value_line))));
}

}  // namespace

// Reads the layout of the last paint, so it has to run outside painting; render_activity calls it
// while building elements. The index is checked against the current cells because a new layout may
// hold fewer than when the hover was set.
std::optional<ActivityTooltip> activity_tooltip(const State& state) {
    if (!state.hovered) return std::nullopt;
    const LayoutCell::Shared l = state.layout->borrow();
    if (!*l || *state.hovered >= (*l)->cells.size()) return std::nullopt;
    const ChartCell& c = (*l)->cells[*state.hovered];
    const float W = (*l)->width, H = (*l)->height;
    ActivityTooltip t;
    std::string date = chart_date_text(c.day);
    t.date_line = c.kind == CellKind::WeekBar ? fill(kWeekOf, date) : std::move(date);
    // Only a day cell says "No tokens" for zero; an idle week still shows its count, and a running
    // total uses the "in all" wording.
    t.value_line = c.kind == CellKind::TotalPoint ? fill(kTokensInAll, widgets::compact_count(c.value))
                   : c.kind == CellKind::DayCell && c.value == 0 ? std::string(shell::ui_text(kNoTokens))
                                                                 : tokens_text(widgets::compact_count(c.value));
    // Centred on the cell, then kept inside the chart: a cell at x = 400 and 14 wide gives 400 + 7
    // - 84 = 323. The inner max keeps the upper limit from falling below 0 in a chart narrower
    // than the tooltip, which std::clamp does not allow.
    t.left = std::clamp(c.origin.x + c.size.width / 2 - kTooltipWidth / 2, 0.0f, std::max(W - kTooltipWidth, 0.0f));
    // Measured up from the chart's bottom edge, so the box ends 6 above the cell's top whatever
    // its own height is.
    t.bottom = H - c.origin.y + 6;
    return t;
}

ui::AnyElement render_activity(std::shared_ptr<const account::UsageSummary> summary, ui::Window& window, ui::App& app) {
    const ui::Entity<State> state = activity_state(window, app);
    const State& st = state.read(app);
    const ActivityMode mode = st.mode;
    ui::Div header = ui::div()
                         .flex()
                         .flex_row()
                         .items_center()
                         .justify_between()
                         .gap(12)
                         .child(section_title(shell::token_activity_text()))
                         .child(mode_switch(state, mode, window, app));
    ui::Div card = profile_card().p(20);
    if (!summary) {
        // An empty block of the chart's height keeps the card the same size once the summary
        // arrives.
        card.child(ui::div().h(kChartHeight));
    } else {
        const ui::WeakEntity<State> weak = state.downgrade();
        const std::shared_ptr<LayoutCell> layout = st.layout;
        // The snapshot shares the state's layout slot, so what the canvas computes is what the
        // mouse handler below and the next render's tooltip read.
        ChartSnapshot snap{st.hovered, layout, std::move(summary), mode};
        ui::Div chart =
            ui::div()
                .id("activity-chart")
                .relative_position()
                .w_full()
                .h(kChartHeight)
                .on_mouse_move([weak, layout](const ui::MouseMoveEvent& e, ui::Window&, ui::App& a) {
                    const std::optional<std::size_t> hit = hit_test_chart(*layout, e.position);
                    weak.update(a, [hit](State& s, ui::Context<State>& cx) { set_activity_hover(s, hit, cx); });
                })
                .on_hover([weak](const bool& hovered, ui::Window&, ui::App& a) {
                    // Leaving the chart may bring no further move event to it, so the hover is
                    // cleared here as well.
                    if (!hovered) weak.update(a, [](State& s, ui::Context<State>& cx) { clear_activity_hover(s, cx); });
                })
                .child(ui::canvas([snap = std::move(snap)](ui::Bounds b, ui::Window& w, ui::PaintContext& p) {
                           paint_activity_chart(snap, b, w, p);
                       }).size_full());
        if (auto tip = activity_tooltip(st)) chart.child(tooltip_box(std::move(*tip)));
        // The mode is part of the id, which gives each mode its own animation identity.
        card.child(ui::with_animation(std::move(chart), ui::ElementId("activity-body", static_cast<std::uint64_t>(mode)),
                                      widgets::pop_animation(false), shell::fade_in));
    }
    return ui::div().flex().flex_col().gap(12).child(std::move(header)).child(std::move(card));
}

}  // namespace feed
