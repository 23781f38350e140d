/*
 * Turns one bee's record in the feed into the card shown over the meadow. The work has two stages:
 * bee_card_text looks the bee up and makes plain, already shortened strings, and bee_card lays
 * those strings out as elements. Both give nullopt when the feed has no bee of that name. Text is
 * cut by characters rather than bytes, and bytes that may not be valid UTF-8 go through utf8_lossy
 * before they reach an element.
 */
#include "app/meadow/bee_card.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/meadow/meadow.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "base/json.hpp"

namespace meadow {

namespace {

using shell::theme_color;

// Budget for the whole brief, not for one line; each line also spends one for its line break.
constexpr std::size_t kBriefChars = 640;

// The characters of `s`, counted no further than `cap`; `end` gets the byte where the count
// stopped, so a long line is never walked past what is shown of it.
std::size_t char_count(std::string_view s, std::size_t cap, std::size_t& end) {
    std::size_t n = 0, i = 0;
    for (; i < s.size(); ++i) {
        // A UTF-8 continuation byte belongs to the character before it and is not counted. The
        // stop comes only at the first byte of the next character, so `end` never splits one:
        // "aéb" with a cap of 2 stops at byte 3, after both bytes of é.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (n == cap) break;
        ++n;
    }
    end = i;
    return n;
}

int state_token(hive::BeeState s) {
    switch (s) {
        case hive::BeeState::Returned: return 44;
        case hive::BeeState::Lost: return 46;
        case hive::BeeState::Flying: break;
    }
    return 37;
}

std::string_view state_text(hive::BeeState s) {
    switch (s) {
        case hive::BeeState::Returned: return shell::bee_home_text();
        case hive::BeeState::Lost: return shell::bee_lost_text();
        case hive::BeeState::Flying: break;
    }
    return shell::bee_flying_text();
}

const hive::Bee* find_record(const feed::Feed& feed, std::string_view name) {
    for (const hive::Bee& b : feed.hive.bees)
        if (b.folder == name) return &b;
    // The pointer refers into the feed's own list, so it must not be kept past a change to that
    // list.
    return nullptr;
}

ui::Div bee_card_row(std::string_view line) {
    return ui::div().overflow_hidden().whitespace_nowrap().text_ellipsis().child(base::utf8_lossy(line));
}

// Unlike the log rows, a brief line may wrap. The minimum height keeps an empty line visible as a
// gap between paragraphs.
ui::Div brief_line_row(std::string_view line) { return ui::div().min_h(ui::px(12)).child(base::utf8_lossy(line)); }

}  // namespace

// Splits at '\n' and drops a '\r' before it, so "a\r\n\nb" gives "a", "" and "b"; a final line
// break adds no empty row.
std::vector<std::string> brief_lines(std::string_view brief) {
    std::vector<std::string> rows;
    std::size_t count = 0;
    // One line at a time: the walk ends with the budget, however long the brief is.
    while (!brief.empty()) {
        const std::size_t end = brief.find('\n');
        std::string_view line = brief.substr(0, end);
        brief = end == std::string_view::npos ? std::string_view{} : brief.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Text is left but the budget is spent, so a lone "…" row ends the list. Past this check
        // `room` is at least 1.
        if (count > kBriefChars - 1) {
            rows.emplace_back("\xE2\x80\xA6");
            break;
        }
        const std::size_t room = kBriefChars - count;
        std::size_t shown = 0;
        // Counting one character beyond the room tells a line that just fits from one that is too
        // long. A first line of 700 characters has room 640 and counts 641, so it is clipped to
        // 640; the count becomes 642 and any further line turns into the "…" row.
        const std::size_t c = char_count(line, room + 1, shown);
        rows.push_back(c > room ? hive::clip_line(line.substr(0, shown), room) : std::string(line));
        count += c + 1;
    }
    return rows;
}

std::string progress_bar(float progress) {
    // NaN and both infinities count as 0, and the clamp keeps `k` within 0 to 20, so neither
    // string length below can go negative. For 0.42 the bar has 8 '#' and 12 '.', followed by "
    // 42%".
    float c = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
    const int k = static_cast<int>(std::round(20 * c));
    return fmt::format("[{}{}] {:>3}%", std::string(static_cast<std::size_t>(k), '#'), std::string(static_cast<std::size_t>(20 - k), '.'),
                       static_cast<int>(std::round(100 * c)));
}

std::optional<BeeCardText> bee_card_text(const feed::Feed& feed, std::string_view name) {
    const hive::Bee* bee = find_record(feed, name);
    if (!bee) return std::nullopt;
    // A bee with no progress entry yet shows an empty bar at 0%.
    auto it = feed.progress.find(bee->folder);
    const float p = it == feed.progress.end() ? 0.0f : it->second;
    BeeCardText t;
    t.name = base::utf8_lossy(bee->folder);
    t.state = bee->state;
    t.state_text = std::string(state_text(bee->state));
    t.title = base::utf8_lossy(hive::clip_line(hive::brief_title(*bee), 80));
    t.progress_bar = progress_bar(p);
    t.brief_rows = brief_lines(bee->brief);
    if (bee->recent.empty()) {
        t.log_rows.push_back("> " + bee->last);
    } else {
        const std::size_t n = std::min<std::size_t>(bee->recent.size(), 4);
        // Walks back from the end of the list: with six entries the rows are numbers 5, 4, 3 and
        // 2.
        for (std::size_t i = 0; i < n; ++i) t.log_rows.push_back("> " + bee->recent[bee->recent.size() - 1 - i]);
    }
    if (bee->result) t.result = hive::clip_line(*bee->result, 200);
    // The branch, like the brief, log and result, is still raw here; bee_card converts these when
    // it builds the elements.
    t.counters = {shell::tools_text(bee->tools), shell::turns_text(bee->turns),
                  shell::tokens_text(bee->input_tokens + bee->output_tokens), bee->meta.branch};
    return t;
}

std::optional<ui::AnyElement> bee_card(const feed::Feed& feed, ui::WeakEntity<Meadow> meadow, std::string_view name, float e) {
    std::optional<BeeCardText> t = bee_card_text(feed, name);
    if (!t) return std::nullopt;
    const ui::Hsla state_colour = theme_color(state_token(t->state));

    // The click handler holds a weak handle, so the card does not keep the Meadow alive.
    ui::Div close = ui::div()
                        .id("close-bee-card")
                        .cursor(ui::Cursor::PointingHand)
                        .on_click([meadow](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                            meadow.update(app, [](Meadow& m, ui::Context<Meadow>& cx) { m.dismiss_bee_card(cx); });
                        })
                        .child(ui::svg("icons/close.svg").flex_none().w(14).h(14).text_color(theme_color(14)));

    // The empty flexible div takes up the free width and pushes the close button to the right
    // edge.
    ui::Div header = ui::div()
                         .flex()
                         .flex_row()
                         .items_center()
                         .gap(6)
                         .child(widgets::icon(6, 16, state_colour))
                         .child(ui::div()
                                    .text_size(widgets::control_text_size())
                                    .font_weight(widgets::strong_weight())
                                    .text_color(theme_color(4))
                                    .child(t->name))
                         .child(ui::div().text_color(state_colour).child(t->state_text))
                         .child(ui::div().flex_1().flex_basis(ui::px(0)))
                         .child(std::move(close));

    ui::Div brief = widgets::inset_surface(ui::div().flex().flex_col().p(8).font(shell::ui_font()).text_color(theme_color(7)));
    for (const std::string& row : t->brief_rows) brief.child(brief_line_row(row));

    ui::Div log = ui::div().flex().flex_col().gap(2).font(shell::ui_font());
    for (const std::string& row : t->log_rows) log.child(bee_card_row(row));

    ui::Div panel = widgets::card_surface(ui::div()
                                              .w(380)
                                              .flex()
                                              .flex_col()
                                              .gap(10)
                                              .p(12)
                                              .text_size(widgets::small_text_size())
                                              .text_color(theme_color(13)));
    panel.child(std::move(header))
        .child(ui::div().text_size(widgets::control_text_size()).text_color(theme_color(4)).child(t->title))
        .child(ui::div().font(shell::ui_font()).text_color(theme_color(4)).child(t->progress_bar))
        .child(std::move(brief))
        .child(std::move(log));
    if (t->result) panel.child(ui::div().text_color(theme_color(4)).child(base::utf8_lossy(*t->result)));
    ui::Div counters = ui::div().flex().flex_row().gap(12).text_color(theme_color(14));
    for (std::string& c : t->counters) counters.child(base::utf8_lossy(c));
    panel.child(std::move(counters));

    ui::Div wrapper = ui::div().absolute().top(ui::px(48)).left(ui::px(12));
    // The wrapper carries both the position and the fade and slide driven by `e`, which leaves the
    // panel's own layout untouched.
    wrapper = shell::fade_slide_in(4)(std::move(wrapper), e);
    return ui::AnyElement(std::move(wrapper).child(std::move(panel)));
}

}  // namespace meadow
