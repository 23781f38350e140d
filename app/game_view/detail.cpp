/*
 * Turns the log into one section of the detail panel and works out how far its overlay is open. In
 * detail_body the rate goes straight to a bar chart built whole, while the other sections pass
 * through detail_rows, which gives a count and a row builder, and list_root, which hands both to a
 * list. List state outlives a render in the window, so rows_state matches it to the log before
 * each use. The motion functions keep no state of their own: progress is computed from the start
 * stored in the caller's DetailMotion, and opening or closing rewrites that start.
 */
#include "app/game_view/detail.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/feed/consumer.hpp"
#include "app/game_kit/label.hpp"
#include "app/game_kit/panel.hpp"
#include "app/game_kit/stream.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "ui/list/list.hpp"
#include "ui/window/window.hpp"

namespace game_view {

namespace {

// `alpha` scales the theme colour's own alpha instead of replacing it, so a colour at 0.5 asked
// for at 0.5 comes out at 0.25.
ui::Hsla token(int t, float alpha = 1) {
    ui::Hsla c = shell::theme_color(t);
    return alpha == 1 ? c : c.with_alpha(c.a * alpha);
}

// The zero minimum width lets a flex row shrink this below its text's width; without it a long
// name would push its neighbours aside instead of ending in an ellipsis.
ui::Div line(std::string text) {
    return ui::div().min_w(ui::px(0)).whitespace_nowrap().overflow_x_hidden().text_ellipsis().child(std::move(text));
}

// A zero basis and zero minimum height make the height come from the parent's free space, not from
// the content, which is what leaves something to scroll.
ui::Div body_root() {
    return ui::div()
        .id("detail-body")
        .flex()
        .flex_col()
        .gap(6)
        .flex_grow(1)
        .flex_shrink(1)
        .flex_basis(ui::px(0))
        .min_h(ui::px(0));
}

// The list of a row section, kept per window and section. The rows' heights are learnt again
// whenever the log took a call, since rows then move or change.
struct RowList {
    ui::ListState list{0, 200};
    std::uint64_t calls = 0;
    std::uint64_t events = 0;
};

// Brings the kept list to `count` rows, then drops stale heights. The count alone can't show a
// change: a log that gains one event and loses another has as many rows as before, each in a new
// place, so the two counters are compared as well.
ui::ListState rows_state(ui::Window& window, DetailSection section, std::size_t count, const world::Mind& log) {
    auto& held = window.element_state<RowList>(ui::ElementId("detail-rows", static_cast<std::uint64_t>(section)), [] { return RowList{}; });
    const std::size_t before = held.list.item_count();
    // Only the tail is spliced. Going from 10 rows to 13 is splice(10, 0, 3), and from 10 to 7 is
    // splice(7, 3, 0); the min keeps both differences from wrapping below zero.
    if (before != count) held.list.splice(std::min(before, count), before - std::min(before, count), count - std::min(before, count));
    if (held.calls != log.calls || held.events != log.events_total) {
        held.calls = log.calls;
        held.events = log.events_total;
        held.list.remeasure_all();
    }
    return held.list;
}

// Rows of a section through the variable-height list: 10,000 files cost a screen of rows.
ui::Div list_root(ui::Window& window, DetailSection section, DetailRows rows, const world::Mind& log) {
    ui::Div root = body_root();
    if (rows.count == 0) return root;
    ui::List list = ui::list(rows_state(window, section, rows.count, log),
                             [row = std::move(rows.row), count = rows.count](std::size_t i, ui::Window&, ui::App&) -> ui::AnyElement {
                                 // The body's gap between rows, kept inside each row's own height.
                                 ui::Div d = row(i);
                                 // The last row gets no padding, so three rows have two gaps.
                                 if (i + 1 < count) d.pb(6);
                                 return ui::AnyElement(std::move(d));
                             });
    list.w(ui::relative(1)).flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_h(ui::px(0));
    return std::move(root).child(std::move(list));
}

// Age, tool and agent have fixed widths so that they line up from row to row, each row being laid
// out on its own. The kind label takes the rest and isn't built with `line`, so it isn't held to a
// single line.
ui::Div stream_row(const world::Mind& log, const world::FeedEvent& e, std::uint64_t now_ms) {
    ui::Div inner = ui::div().flex().flex_row().items_start().gap(12).flex_grow(1).flex_shrink(1).min_w(ui::px(0));
    inner.child(ui::div().w(48).flex_none().whitespace_nowrap().text_color(token(14)).child(format_age(e.at, now_ms)));
    inner.child(line(sanitize_label(e.tool)).w(120).flex_none());
    inner.child(ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(ui::px(0)).text_color(token(13)).child(tool_kind_label(e)));
    return ui::div().flex().flex_row().items_start().gap(12).child(agent_dot_label(feed::agent_label(log, e.agent), 120)).child(std::move(inner));
}

ui::Div stat(std::string_view label, std::string value) {
    return ui::div()
        .flex()
        .flex_row()
        .gap(6)
        .child(ui::div().text_color(token(14)).child(std::string(label)))
        .child(ui::div().text_color(token(4)).child(std::move(value)));
}

// Four figures under one bar per 15-second bin. 24 such bins make the six minutes, hence the
// divisor of the average: 60 calls in all give 2.5. SESSION is the log's own running count and
// doesn't come from the bins.
ui::Div rate_section(const world::Mind& log, std::uint64_t now_ms) {
    static constexpr shell::TextRecord kPeak{"PEAK", "峰值", "ピーク"}, kAvg{"AVG", "均值", "平均"}, kSix{"6 MIN", "6 分钟", "6分"},
        kSession{"SESSION", "本局", "セッション"}, kNow{"now", "现在", "現在"}, kMinutes{"-{}m", "-{} 分", "-{}分"},
        kPer{"{} / 15s", "{} / 15 秒", "{} / 15秒"};
    const Bins bins = rate_bins(log, now_ms);
    const std::uint32_t peak = *std::ranges::max_element(bins);
    const float scale = static_cast<float>(bin_scale(bins));
    std::uint64_t sum = 0;
    for (std::uint32_t b : bins) sum += b;

    ui::Div axis = ui::div().flex().flex_col().justify_between().h(220).flex_none().text_color(token(14));
    axis.child(fmt::format("{}", peak)).child("0");
    ui::Div bars = ui::div().flex().flex_row().h(220).gap(4).items_end().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(ui::px(0));
    for (std::uint32_t count : bins) {
        // With a scale of 12, a bin of 3 has a share of 0.25: 55 of the 220 px, at an alpha factor
        // of about 0.51. An empty bin still draws 1 px in another colour, so the time axis has no
        // holes.
        const float share = static_cast<float>(count) / scale;
        bars.child(ui::div()
                       .flex_grow(1)
                       .flex_shrink(1)
                       .flex_basis(ui::px(0))
                       .min_w(ui::px(0))
                       .h(std::max(share * 220.0f, 1.0f))
                       .rounded(ui::Corners{2, 2, 0, 0})
                       .bg(count > 0 ? token(35, 0.35f + 0.65f * share) : token(18)));
    }
    ui::Div times = ui::div().flex().flex_row().justify_between().text_color(token(14));
    times.child(fmt::format(fmt::runtime(shell::ui_text(kMinutes)), 6)).child(std::string(shell::ui_text(kNow)));
    const std::string per(shell::ui_text(kPer));
    ui::Div figures = ui::div().flex().flex_row().flex_wrap().gap(16);
    figures.child(stat(shell::ui_text(kPeak), fmt::format(fmt::runtime(per), peak)));
    // The average is formatted to one decimal first and goes into the pattern as text, since the
    // translated patterns hold a plain {} that also serves the whole-number peak.
    figures.child(stat(shell::ui_text(kAvg), fmt::format(fmt::runtime(per), fmt::format("{:.1f}", static_cast<double>(sum) / 24.0))));
    figures.child(stat(shell::ui_text(kSix), fmt::format("{}", sum)));
    figures.child(stat(shell::ui_text(kSession), fmt::format("{}", log.calls)));
    ui::Div column = ui::div().flex().flex_col().flex_none().gap(12);
    column.child(ui::div().flex().flex_row().gap(8).child(std::move(axis)).child(std::move(bars)));
    column.child(std::move(times)).child(std::move(figures));
    // The column doesn't shrink (flex_none), so in a low panel the body scrolls instead of
    // squeezing the chart.
    return body_root().overflow_y_scroll().child(std::move(column));
}

}  // namespace

// The builders run after this returns, so each captures `log_ptr` to keep the log alive. Counts
// and orders are fixed here; an index passed to `row` must be below `count`.
DetailRows detail_rows(DetailSection section, std::shared_ptr<const world::Mind> log_ptr, std::uint64_t now_ms) {
    const world::Mind& log = *log_ptr;
    switch (section) {
    case DetailSection::Stream: {
        const std::size_t n = log.events.size();
        // Events are stored oldest first: with 5 of them, row 0 reads index 4 and row 4 reads
        // index 0.
        return {n, [log_ptr, now_ms, n](std::size_t i) { return stream_row(*log_ptr, log_ptr->events[n - 1 - i], now_ms); }};
    }
    case DetailSection::Rate:
        return {};
    case DetailSection::Files: {
        static constexpr shell::TextRecord kCounts{"R{} · E{}", "读 {} · 改 {}", "読{} · 改{}"};
        // These are pointers into the log's places, not copies; they hold only because the builder
        // below captures the log along with them.
        auto files = std::make_shared<std::vector<const world::Place*>>(hot_files(log));
        const std::uint32_t first = files->empty() ? 0 : file_score(*files->front());
        // The first file's score is the full bar of 96 px, so with 40 at the top a score of 10
        // fills 24 px. A top score of 0 becomes 1 to avoid dividing by zero.
        const float top = static_cast<float>(first == 0 ? 1 : first);
        return {files->size(), [log_ptr, files, top](std::size_t i) {
                    const world::Place& f = *(*files)[i];
                    const float fill = static_cast<float>(file_score(f)) / top * 96.0f;
                    ui::Div track = ui::div().w(96).h(4).mt(6).bg(token(29)).child(ui::div().h_full().w(fill).bg(token(37)));
                    return ui::div()
                        .flex()
                        .flex_row()
                        .items_start()
                        .gap(12)
                        .child(ui::div().w(96).flex_none().child(std::move(track)))
                        .child(line(fmt::format(fmt::runtime(shell::ui_text(kCounts)), f.reads, f.writes)).w(96).flex_none())
                        .child(ui::div()
                                   .flex_grow(1)
                                   .flex_shrink(1)
                                   .flex_basis(ui::px(0))
                                   .min_w(ui::px(0))
                                   .text_color(token(13))
                                   .child(sanitize_label(f.path)));
                }};
    }
    case DetailSection::Grid: {
        // Holds indices into the log's tools in display order. The bins stay in the log's order,
        // so both are looked up with `t`, not with the row number.
        auto order = std::make_shared<std::vector<std::size_t>>(tools_by_calls(log));
        auto bins = std::make_shared<std::vector<Bins>>(tool_bins(log, now_ms));
        return {order->size(), [log_ptr, order, bins](std::size_t i) {
                    const std::size_t t = (*order)[i];
                    const Bins& row_bins = (*bins)[t];
                    // Each tool is scaled by its own bins, so shades compare moments of one tool,
                    // not two tools with each other.
                    const float scale = static_cast<float>(bin_scale(row_bins));
                    ui::Div cells = ui::div().flex().flex_row().gap(2).flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(ui::px(0));
                    for (std::uint32_t count : row_bins)
                        cells.child(ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(ui::px(0)).h(14).rounded(2).bg(
                            count > 0 ? token(35, 0.25f + 0.75f * static_cast<float>(count) / scale) : token(18)));
                    return ui::div()
                        .flex()
                        .flex_row()
                        .items_center()
                        .gap(12)
                        .child(line(sanitize_label(log_ptr->tools[t].name)).w(140).flex_none().text_color(token(13)))
                        .child(line(format_count(log_ptr->tools[t].calls)).w(56).flex_none().text_color(token(4)))
                        .child(std::move(cells));
                }};
    }
    }
    return {};
}

ui::Div detail_body(DetailSection section, std::shared_ptr<const world::Mind> log, std::uint64_t now_ms, ui::Window& window) {
    if (section == DetailSection::Rate) return rate_section(*log, now_ms);
    const world::Mind& held = *log;
    return list_root(window, section, detail_rows(section, log, now_ms), held);
}

// Speeds above 2 take the slowest time instead of reading past the table.
double detail_duration(std::uint8_t speed) {
    static constexpr double kSeconds[3] = {0.14, 0.182, 0.322};
    return kSeconds[std::min<std::uint8_t>(speed, 2)];
}

// Linear in time from the stored start. At speed 0, 0.07 s after opening from 0 gives 0.5; closing
// from 0.4 reaches 0 after 0.056 s, as a part of the way takes that part of the time. A `now`
// before the start counts as no time passed.
float detail_progress(const DetailMotion& m, ui::Instant now, bool reduced) {
    if (m.section == kNoSection) return 0;
    if (reduced) return m.open ? 1.0f : 0.0f;
    const double elapsed = now > m.at ? static_cast<double>((now - m.at).count()) / 1e9 : 0.0;
    const float t = static_cast<float>(elapsed / detail_duration(m.speed));
    return m.open ? std::min(m.from + t, 1.0f) : std::max(m.from - t, 0.0f);
}

// The progress must be read before the other fields are overwritten, since it is computed from
// them. Reopening halfway through a close therefore goes on from that point without a jump.
void open_detail(DetailMotion& m, DetailSection section, ui::Instant now, bool reduced) {
    m.from = detail_progress(m, now, reduced);
    m.at = now;
    m.open = true;
    m.section = static_cast<std::uint8_t>(section);
}

// The section stays set while closing: clearing it would make detail_progress return 0 at once and
// cut the motion short.
bool close_detail(DetailMotion& m, ui::Instant now, bool reduced) {
    if (!m.open || m.section == kNoSection) return false;
    m.from = detail_progress(m, now, reduced);
    m.at = now;
    m.open = false;
    return true;
}

// The result of close_detail is dropped on purpose, so Escape counts as consumed even with no
// section set; the caller has to ask only when the overlay should get keys.
bool detail_key_down(DetailMotion& m, std::string_view key, ui::Instant now, bool reduced) {
    if (key != "escape") return false;
    close_detail(m, now, reduced);
    return true;
}

}  // namespace game_view
