/*
 * Builds the text and elements of one tool-stream line from a feed event and the caller's clock
 * reading. tool_stream_row sets age, agent, tool and kind side by side, calling the other helpers
 * for each piece, and the feed's label, tool and agent strings go through sanitize_label first.
 * format_age and next_age_change share the same minute and hour limits, so a change to one needs
 * the same change in the other, or the page would redraw at the wrong moment.
 */
#include "app/game_kit/stream.hpp"

#include <fmt/format.h>

#include "app/game_kit/label.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"

namespace game_view {

// Divisions round down, so 59,999 ms reads as 59 seconds and 60,000 ms as 1 minute.
std::string format_age(std::uint64_t start_ms, std::uint64_t now_ms) {
    static constexpr shell::TextRecord kSeconds{"-{}s", "-{} 秒", "-{}秒"};
    static constexpr shell::TextRecord kMinutes{"-{}m", "-{} 分", "-{}分"};
    static constexpr shell::TextRecord kHours{"-{}h", "-{} 小时", "-{}時"};
    // Compared before subtracting: the stamps are unsigned, and a start 1 ms ahead would wrap to
    // an enormous age in hours.
    const std::uint64_t age = start_ms <= now_ms ? now_ms - start_ms : 0;
    if (age < 60'000) return fmt::format(fmt::runtime(shell::ui_text(kSeconds)), age / 1000);
    if (age < 3'600'000) return fmt::format(fmt::runtime(shell::ui_text(kMinutes)), age / 60'000);
    return fmt::format(fmt::runtime(shell::ui_text(kHours)), age / 3'600'000);
}

// With start 0 and now 61,500 the unit is 60,000 and the result 120,000, when 1 minute becomes 2.
// Each unit divides the next limit, so at 59,999 the result is exactly 60,000, where seconds give
// way to minutes.
std::uint64_t next_age_change(std::uint64_t start_ms, std::uint64_t now_ms) {
    // The age holds at 0 through the start itself, so it first reads otherwise one second after
    // it.
    if (start_ms > now_ms) return start_ms + 1000;
    const std::uint64_t age = now_ms - start_ms;
    const std::uint64_t unit = age < 60'000 ? 1000 : age < 3'600'000 ? 60'000 : 3'600'000;
    return start_ms + (age / unit + 1) * unit;
}

std::string_view tool_kind_word(std::uint8_t kind) {
    // Indexed by the event's kind, so the order of the rows is part of the feed's numbering.
    static constexpr shell::TextRecord kWords[7] = {
        {"forge", "锻造", "鍛造"},  {"ward", "守护", "守護"},   {"branch", "分支", "ブランチ"}, {"seek", "搜寻", "探索"},
        {"summon", "召唤", "召喚"}, {"far", "远望", "遠見"}, {"chant", "吟唱", "詠唱"},
    };
    return kind < 7 ? shell::ui_text(kWords[kind]) : std::string_view{};
}

std::string tool_kind_label(const world::FeedEvent& event) {
    std::string target = sanitize_label(event.label);
    if (event.kind == 255) return target;
    // The feed gives no other kinds; anything else is shown as free text too.
    const std::string_view word = tool_kind_word(event.kind);
    if (word.empty()) return target;
    return fmt::format("[{}] {}", word, target);
}

int agent_color_token(std::uint64_t slot) {
    if (slot == 0) return 35;
    // Slot 0 has returned already, so the subtraction can't wrap. Slots 1 to 8 give tokens 63 to
    // 70, and slot 9 gives 63 again.
    return 63 + static_cast<int>((slot - 1) % 8);
}

ui::Div agent_dot_label(const feed::AgentLabel& label, float width) {
    ui::Div dot = ui::div().size(ui::px(6)).flex_none().rounded(3).bg(shell::theme_color(agent_color_token(label.slot)));
    // The zero minimum lets the name shrink below its text and end in an ellipsis, while the dot
    // keeps its 6 px.
    ui::Div name = ui::div().min_w(ui::px(0)).whitespace_nowrap().overflow_x_hidden().text_ellipsis().text_color(shell::theme_color(14));
    name.child(sanitize_label(label.text));
    // A narrow row takes its room from this column first, then from the tool's.
    return ui::div().flex().flex_row().flex_shrink(3).min_w(ui::px(6)).w(width).items_center().gap(4).child(std::move(dot)).child(std::move(name));
}

ui::Div tool_stream_row(const world::FeedEvent& event, std::size_t row, std::uint64_t now_ms, const world::Mind& log) {
    ui::Div age = ui::div().min_w(ui::px(36)).flex_none().whitespace_nowrap().text_color(shell::theme_color(14));
    age.child(format_age(event.at, now_ms));
    ui::Div name = ui::div().w(56).flex_shrink(1).min_w(ui::px(0)).whitespace_nowrap().overflow_x_hidden().text_ellipsis();
    name.child(sanitize_label(event.tool));
    // A zero basis with growth makes this column take what the other three leave.
    ui::Div kind = ui::div().flex_grow(1).flex_shrink(1).flex_basis(ui::px(0)).min_w(ui::px(0)).whitespace_nowrap().overflow_x_hidden().text_ellipsis();
    kind.child(ellipsize_start(tool_kind_label(event), 48));
    // The age and the agent's name set token 14 themselves, so the row's colour is for the tool
    // and its target.
    return ui::div()
        .flex()
        .flex_row()
        .gap(8)
        .min_w(ui::px(0))
        .text_color(shell::theme_color(row == 0 ? 4 : 13))
        .child(std::move(age))
        .child(agent_dot_label(feed::agent_label(log, event.agent), 64))
        .child(std::move(name))
        .child(std::move(kind));
}

}  // namespace game_view
