#include "app/game_kit/panel.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/game_kit/frame.hpp"
#include "app/game_kit/label.hpp"
#include "app/game_kit/stream.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"

namespace game_view {

namespace {

constexpr float kSectionRadius = 24.778761f;
// The least width of a section: its title and the newest two minutes of tools × time in view.
constexpr float kSectionMinWidth = 150;

ui::Hsla token(int t, float alpha = 1) {
    ui::Hsla c = shell::theme_color(t);
    return alpha == 1 ? c : c.with_alpha(c.a * alpha);
}

// One line that ends in "…" when it does not fit.
ui::Div line(std::string text) {
    return ui::div().min_w(ui::px(0)).whitespace_nowrap().overflow_x_hidden().text_ellipsis().child(std::move(text));
}

ui::Div counter(std::string_view label, std::string value) {
    return ui::div()
        .flex()
        .flex_row()
        .flex_none()
        .items_center()  // label and value share one size, so their baselines meet
        .gap(4)
        .child(ui::div().text_color(token(14)).child(std::string(label)))
        .child(ui::div().text_color(token(4)).child(std::move(value)));
}

// The seven counters in a row of their own, which wraps when even a line to itself is too narrow.
ui::Div counters(const shell::TextRecord (&labels)[7], const std::string (&values)[7]) {
    ui::Div row = ui::div().flex().flex_row().flex_wrap().items_center().gap_x(12).gap_y(4).flex_shrink(1).min_w(ui::px(0));
    for (std::size_t i = 0; i < 7; ++i) row.child(counter(shell::ui_text(labels[i]), values[i]));
    return row;
}

ui::Div rate_body(const world::Mind& log, std::uint64_t now_ms) {
    const Bins bins = rate_bins(log, now_ms);
    const float scale = static_cast<float>(bin_scale(bins));
    ui::Div body = ui::div().flex().flex_row().h(56);
    // As in tools × time, a narrow section cuts the oldest bars.
    ui::Div bars = ui::div().flex().flex_row().h_full().gap(2).items_end().justify_end().min_w(ui::px(0)).flex_shrink(1).overflow_x_hidden();
    for (std::uint32_t count : bins) {
        const float share = static_cast<float>(count) / scale;
        bars.child(ui::div()
                       .w(6)
                       .flex_none()
                       .h(std::max(share * 56.0f, 1.0f))
                       .rounded(ui::Corners{1, 1, 0, 0})
                       .bg(count > 0 ? token(35, 0.35f + 0.65f * share) : token(18)));
    }
    return std::move(body).child(std::move(bars));
}

ui::Div files_body(const world::Mind& log) {
    const auto files = hot_files(log);
    ui::Div body = ui::div().flex().flex_col().gap(6);
    if (files.empty()) return body;
    const std::uint32_t first = file_score(*files.front());
    const float top = static_cast<float>(first == 0 ? 1 : first);
    for (std::size_t i = 0; i < files.size() && i < 4; ++i) {
        const float fill = static_cast<float>(file_score(*files[i])) / top * 64.0f;
        ui::Div track = ui::div().w(64).h(4).flex_none().bg(token(29)).child(ui::div().h_full().w(fill).bg(token(37)));
        body.child(ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(6)
                       .child(std::move(track))
                       // A narrow section cuts the path at its start: the file name stays.
                       .child(line(ellipsize_start(sanitize_label(files[i]->path), 32)).text_ellipsis_start().text_color(token(13))));
    }
    return body;
}

ui::Div grid_body(const world::Mind& log, std::uint64_t now_ms) {
    const auto order = tools_by_calls(log);
    ui::Div body = ui::div().flex().flex_col().gap(6);
    if (order.empty()) return body;
    const auto bins = tool_bins(log, now_ms);
    for (std::size_t i = 0; i < order.size() && i < 4; ++i) {
        const Bins& row_bins = bins[order[i]];
        const float scale = static_cast<float>(bin_scale(row_bins));
        ui::Div row = ui::div().flex().flex_row().items_center().gap(2);
        row.child(line(sanitize_label(log.tools[order[i]].name)).w(56).flex_none().text_color(token(13)));
        // A narrow section cuts the oldest bins, on the left: the newest stay in view.
        ui::Div cells = ui::div().flex().flex_row().items_center().justify_end().gap(2).min_w(ui::px(0)).flex_shrink(1).overflow_x_hidden();
        for (std::uint32_t count : row_bins)
            cells.child(ui::div().size(ui::px(6)).flex_none().rounded(1).bg(
                count > 0 ? token(35, 0.25f + 0.75f * static_cast<float>(count) / scale) : token(18)));
        body.child(std::move(row).child(std::move(cells)));
    }
    return body;
}

}  // namespace

std::string format_count(std::uint64_t n) {
    // {fmt} rounds the double's exact value, halves to even: 1250 gives 1.2k.
    if (n < 1000) return fmt::format("{}", n);
    if (n <= 999'999) return fmt::format("{:.1f}k", static_cast<double>(n) / 1000.0);
    return fmt::format("{:.2f}M", static_cast<double>(n) / 1'000'000.0);
}

std::optional<std::size_t> bin_of(std::uint64_t start_ms, std::uint64_t now_ms) {
    const std::uint64_t age = start_ms <= now_ms ? now_ms - start_ms : 0;
    if (age >= kBins * kBinMs) return std::nullopt;
    return kBins - 1 - static_cast<std::size_t>(age / kBinMs);
}

Bins rate_bins(const world::Mind& log, std::uint64_t now_ms) {
    Bins bins{};
    for (const world::FeedEvent& e : log.events)
        if (auto b = bin_of(e.at, now_ms)) ++bins[*b];
    return bins;
}

std::vector<Bins> tool_bins(const world::Mind& log, std::uint64_t now_ms) {
    std::vector<Bins> rows(log.tools.size(), Bins{});
    for (const world::FeedEvent& e : log.events) {
        const auto b = bin_of(e.at, now_ms);
        if (!b) continue;
        // The name table holds exactly the names of the tool list, so a hit is the byte-equal name.
        auto it = log.tool_index.find(e.tool);
        if (it != log.tool_index.end() && it->second < rows.size()) ++rows[it->second][*b];
    }
    return rows;
}

std::uint32_t bin_scale(const Bins& bins) { return std::max<std::uint32_t>(*std::ranges::max_element(bins), 1); }

std::uint32_t file_score(const world::Place& file) { return file.reads + 2u * file.writes; }

std::vector<const world::Place*> hot_files(const world::Mind& log) {
    std::vector<const world::Place*> files;
    for (const world::Place& p : log.places)
        if (!p.is_folder) files.push_back(&p);
    std::ranges::stable_sort(files, [](const world::Place* a, const world::Place* b) { return file_score(*a) > file_score(*b); });
    return files;
}

std::vector<std::size_t> tools_by_calls(const world::Mind& log) {
    std::vector<std::size_t> order(log.tools.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return log.tools[a].calls > log.tools[b].calls; });
    return order;
}

PanelCounters panel_counters(const world::Mind& log, const std::optional<SessionFigures>& session, std::uint64_t now_ms) {
    PanelCounters c;
    c.agents = active_agents(log, now_ms);
    c.tools = log.tools.size();
    c.calls = log.calls;
    for (const world::Place& p : log.places) {
        if (p.is_folder) continue;
        ++c.files;
        if (p.writes > 0) ++c.edits;
    }
    if (session) {
        c.think = session->thinking;
        c.out = session->output;
    }
    return c;
}

std::optional<std::uint64_t> next_panel_change(const world::Mind& log, std::uint64_t now_ms, std::size_t stream_rows, bool bins) {
    std::optional<std::uint64_t> next;
    const auto take = [&](std::uint64_t at) { next = next ? std::min(*next, at) : at; };
    std::size_t row = 0;
    for (auto it = log.events.rbegin(); it != log.events.rend() && row < stream_rows; ++it, ++row) take(next_age_change(it->at, now_ms));
    if (bins) {
        for (const world::FeedEvent& e : log.events) {
            const std::uint64_t age = e.at <= now_ms ? now_ms - e.at : 0;
            if (age < kBins * kBinMs) take(e.at + (age / kBinMs + 1) * kBinMs);
        }
    }
    // The same bound as `active_agents`: seen at most 60 s ago.
    for (const world::AgentRecord& a : log.agents)
        if ((now_ms > a.last_at ? now_ms - a.last_at : 0) <= 60'000) take(a.last_at + 60'001);
    return next;
}

std::string_view section_title(std::size_t section) {
    static constexpr shell::TextRecord kTitles[4] = {
        {"TOOL STREAM", "工具流", "ツールストリーム"},
        {"CALL RATE / 15s", "调用率 / 15 秒", "呼び出し率 / 15秒"},
        {"HOT FILES", "热门文件", "ホットファイル"},
        {"TOOLS × TIME", "工具 × 时间", "ツール × 時間"},
    };
    return section < 4 ? shell::ui_text(kTitles[section]) : std::string_view{};
}

float panel_least_width() { return 2 * kSectionMinWidth + 8 + 24; }

ui::Div detail_panel(const world::Mind& log, const std::optional<SessionFigures>& session, std::string title,
                     std::array<ui::AnyElement, 4> buttons, std::uint64_t now_ms, PanelShape shape) {
    const bool stack = shape == PanelShape::Stacked, titles = shape == PanelShape::Titles;
    static constexpr shell::TextRecord kWaiting{"waiting for an agent", "等待 agent", "エージェントを待機中"};
    static constexpr shell::TextRecord kLabels[7] = {
        {"AGENTS", "AGENT", "エージェント"}, {"TOOLS", "工具", "ツール"}, {"CALLS", "调用", "呼び出し"},
        {"FILES", "文件", "ファイル"},       {"EDITS", "改动", "変更"},   {"THINK", "思考", "思考"},
        {"OUT", "输出", "出力"},
    };
    const PanelCounters c = panel_counters(log, session, now_ms);
    const std::string values[7] = {fmt::format("{}", c.agents), fmt::format("{}", c.tools), fmt::format("{}", c.calls),
                                   fmt::format("{}", c.files),  fmt::format("{}", c.edits), format_count(c.think),
                                   format_count(c.out)};

    // A session whose first message has not named its model yet has no agent to show either.
    std::string subtitle = session && session->model ? sanitize_label(*session->model) : std::string(shell::ui_text(kWaiting));
    // On a backdrop of its own, as the sections are, for the game goes on under the whole panel;
    // the margins take back what its padding and border add, so the row stays where it was.
    ui::Hsla backdrop = shell::theme_color(2);
    backdrop = backdrop.with_alpha(backdrop.a * 0.92f);
    ui::Div header = ui::div()
                         .flex()
                         .flex_row()
                         .items_center()
                         .gap(12)
                         .px(9)
                         .py(4)
                         .mx(ui::px(-6))
                         .my(ui::px(-5))
                         .bg(backdrop)
                         .border(1, token(18))
                         .rounded(12)
                         .shape(2.0f);
    header.child(ui::div().flex_none().text_color(token(14)).child(sanitize_label(title)));
    header.child(line(std::move(subtitle)).flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).text_color(token(4)));
    header.child(counters(kLabels, values));
    // Counters that do not fit beside the title go on to a second row, together.
    header.flex_wrap().gap_y(4);

    // Two pairs of sections: side by side when the four fit at their least width, else (when
    // stacking) one pair over the other, so no section is squeezed below it.
    ui::Div strip = ui::div().flex().flex_row().gap(8);
    if (stack) strip.flex_wrap();
    if (titles) strip = ui::div().flex().flex_col().gap(6);
    ui::Div pairs[2];
    for (ui::Div& pair : pairs) {
        pair = ui::div().flex().flex_row().h(150).gap(8).flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(ui::px(0));
        if (stack) pair.min_w(ui::px(2 * kSectionMinWidth + 8));
        if (titles) pair = ui::div().flex().flex_col().gap(6);
    }
    ui::Hsla fill = shell::theme_color(2);
    fill = fill.with_alpha(fill.a * 0.72f);
    for (std::size_t s = 0; s < 4; ++s) {
        ui::Div head = ui::div().flex().flex_row().items_center().gap(6).text_color(token(14));
        head.child(ui::div().size(ui::px(4)).flex_none().bg(token(35)));
        // A title too long for a narrow section goes on to a second line, between words, whole.
        head.child(ui::div().min_w(ui::px(0)).flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).child(std::string(section_title(s))));
        head.child(std::move(buttons[s]));
        if (titles) {
            pairs[s / 2].child(ui::div().py(6).px(10).bg(fill).border(1, token(18)).rounded(12).shape(2.0f).child(std::move(head)));
            continue;
        }
        ui::Div body;
        if (s == 0) {
            body = ui::div().flex().flex_col().gap(6);
            std::size_t row = 0;
            for (auto it = log.events.rbegin(); it != log.events.rend() && row < 4; ++it, ++row)
                body.child(tool_stream_row(*it, row, now_ms, log));
        } else if (s == 1) {
            body = rate_body(log, now_ms);
        } else if (s == 2) {
            body = files_body(log);
        } else {
            body = grid_body(log, now_ms);
        }
        pairs[s / 2].child(ui::div()
                        .flex()
                        .flex_col()
                        .gap(6)
                        .flex_grow(1)
                        .flex_shrink(1)
                        .flex_basis(ui::px(0))
                        .min_w(ui::px(0))
                        .overflow_hidden()
                        .p(10)
                        .bg(fill)
                        .border(1, token(18))
                        .rounded(kSectionRadius)
                        .shape(2.0f)
                        .child(std::move(head))
                        .child(std::move(body)));
    }
    for (ui::Div& pair : pairs) strip.child(std::move(pair));
    return ui::div()
        .flex()
        .flex_col()
        .flex_none()
        .gap(8)
        .p(12)
        .font(shell::ui_font())
        .text_size(widgets::small_text_size())
        .child(std::move(header))
        .child(std::move(strip));
}

}  // namespace game_view
