#pragma once
// The profile's "Token activity" section: a year of token use as a heatmap of days, 53 weekly
// bars or a running total, with a tooltip for the cell under the pointer. The chart's geometry
// (`ChartLayout`) is a plain function of the summary, the mode and the size, computed by the
// painter only when one of them (or light/dark) changes, and kept where the hit test and the
// tooltip read it.
//
//     body.child(feed::render_activity(hub.summary, window, app));
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/usage.hpp"
#include "base/verify.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace feed {

enum class ActivityMode : std::uint8_t { Daily = 0, Weekly = 1, Cumulative = 2 };
enum class CellKind : std::uint8_t { DayCell = 0, WeekBar = 1, TotalPoint = 2 };

struct ChartCell {
    bool has_quad = false;
    int colour = 39;  // theme token
    CellKind kind = CellKind::DayCell;
    std::int64_t day = 0;  // a week's Monday for a bar
    std::uint64_t value = 0;
    ui::Point origin;
    ui::Size size;
    ui::Point hit_origin;
    ui::Size hit_size;
};

struct MonthLabel {
    float x = 0;
    std::string text;
};

struct ChartLayout {
    std::vector<ChartCell> cells;
    std::vector<MonthLabel> labels;
    std::vector<ui::Point> points;  // the cumulative line; empty in the other modes
    float width = 0, height = 0;
    std::shared_ptr<const account::UsageSummary> summary;  // compared by identity
    ActivityMode mode = ActivityMode::Daily;
    bool dark = false;
    ui::Point origin;  // the chart's top left in the window at the last paint
    float radius = 0;
    float grid_height = 0;
};

// A single-threaded shared slot with a borrow flag: the painter takes it exclusively, the hit
// test and the tooltip share it; overlapping borrows are a fault and stop the program.
class LayoutCell {
public:
    class Shared {
    public:
        explicit Shared(const LayoutCell& c) : cell_(&c) {
            NB_VERIFY(c.borrows_ >= 0, "activity: the chart layout read while it is painted");
            ++c.borrows_;
        }
        Shared(const Shared&) = delete;
        ~Shared() { --cell_->borrows_; }
        const std::optional<ChartLayout>& operator*() const { return cell_->value_; }
        const std::optional<ChartLayout>* operator->() const { return &cell_->value_; }

    private:
        const LayoutCell* cell_;
    };
    class Exclusive {
    public:
        explicit Exclusive(LayoutCell& c) : cell_(&c) {
            NB_VERIFY(c.borrows_ == 0, "activity: the chart layout painted while it is borrowed");
            c.borrows_ = -1;
        }
        Exclusive(const Exclusive&) = delete;
        ~Exclusive() { cell_->borrows_ = 0; }
        std::optional<ChartLayout>& operator*() const { return cell_->value_; }
        std::optional<ChartLayout>* operator->() const { return &cell_->value_; }

    private:
        LayoutCell* cell_;
    };
    Shared borrow() const { return Shared(*this); }
    Exclusive borrow_mut() { return Exclusive(*this); }
    // How often the painter computed a new layout.
    std::uint64_t computed = 0;

private:
    std::optional<ChartLayout> value_;
    mutable int borrows_ = 0;  // -1 while held exclusively
};

// The view's own state, one per window under the element id "profile-activity".
struct State {
    std::optional<std::size_t> hovered;
    std::shared_ptr<LayoutCell> layout = std::make_shared<LayoutCell>();
    ActivityMode mode = ActivityMode::Daily;
};

// Monday = 0, by floor division so days before 1970 keep theirs.
int weekday(std::int64_t day);
// The calendar date of a day number; a day that is no date reads as 1970-01-01.
struct CivilDate {
    int year = 1970;
    unsigned month = 1, day = 1;  // 1-based
};
CivilDate civil_date(std::int64_t day);
// "%b" and "%b %-d, %Y" with English months in every language.
std::string month_text(std::int64_t day);
std::string chart_date_text(std::int64_t day);

// The chart's geometry for a W × H chart; nothing when the size is not finite.
std::optional<ChartLayout> layout_chart(const std::shared_ptr<const account::UsageSummary>& summary, ActivityMode mode,
                                        float width, float height, bool dark);
// The first cell whose hit rectangle holds `position` (window coordinates).
std::optional<std::size_t> hit_test_chart(const LayoutCell& layout, ui::Point position);

struct ChartSnapshot {
    std::optional<std::size_t> hovered;
    std::shared_ptr<LayoutCell> layout;
    std::shared_ptr<const account::UsageSummary> summary;
    ActivityMode mode = ActivityMode::Daily;
};
// The canvas's paint step: recomputes the layout when its key changed, then paints it.
void paint_activity_chart(const ChartSnapshot& snapshot, ui::Bounds bounds, ui::Window& window, ui::PaintContext& paint);

void set_activity_mode(State& state, ActivityMode mode, ui::Context<State>& cx);
void set_activity_hover(State& state, std::optional<std::size_t> index, ui::Context<State>& cx);
void clear_activity_hover(State& state, ui::Context<State>& cx);

// The tooltip of the hovered cell: its two lines and its left and bottom edges in the chart;
// none without a hovered cell the layout holds.
struct ActivityTooltip {
    std::string date_line, value_line;
    float left = 0, bottom = 0;
};
std::optional<ActivityTooltip> activity_tooltip(const State& state);

// "{} tokens" by language, around an already formatted count.
std::string tokens_text(std::string count);

// The whole section: heading, mode switch and the chart in its card.
ui::AnyElement render_activity(std::shared_ptr<const account::UsageSummary> summary, ui::Window& window, ui::App& app);
// The window's activity state, made on first use.
ui::Entity<State> activity_state(ui::Window& window, ui::App& app);

}  // namespace feed
