/*
 * Turns the hub's usage summary and the active terminal's session tracker into the texts and
 * element trees of the profile. Data flows one way: account_stats reduces the day map to totals
 * and streaks, account_figures and session_figures pair values with localized labels, the tile
 * functions draw one pair each, and render_profile stacks header, account row, session section and
 * activity chart in one scrolling column. Nothing is cached here: language, colours and font size
 * are read from the shell on each call, so a new render picks up a change of any of them.
 */
#include "app/feed/profile.hpp"

#include <fmt/format.h>

#include <limits>

#include "app/feed/activity.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/widgets/counts.hpp"
#include "app/widgets/one_line.hpp"

namespace feed {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
constexpr const char* kDash = "\u2014";
// Colour numbers for shell::theme_color, resolved at render time so that they follow the theme.
constexpr int kText = 4, kMuted = 13, kDivider = 22;

// Compares with the room left, kMax - a, which cannot wrap, instead of adding first. With a = kMax
// - 1 and b = 3 the room is 1, so the result is kMax; a plain addition would wrap round to 1.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

// A day missing from the map and a day stored with four zero counts give the same answer. Cache
// tokens count as use too, so a day with nothing but cache reads is a used day.
bool has_tokens(const account::UsageSummary& s, std::int64_t day) {
    auto it = s.days.find(day);
    return it != s.days.end() && day_total(it->second) != 0;
}

float ui_size() { return shell::current_appearance().ui_font.size; }

}  // namespace

// Once a partial sum reaches the limit it stays there, because the room left is then zero.
std::uint64_t day_total(const account::Day& d) {
    return add_sat(add_sat(add_sat(d.input, d.output), d.cache_creation), d.cache_read);
}

// Needs the days in ascending order: runs are found by comparing each used day with the one before
// it. Example: today is 10 and still empty, and days 5, 6, 8 and 9 have tokens. The run goes 1, 2,
// 1, 2, so the longest streak is 2, and the current one is 2 because the run is 2 at day 9.
AccountStats account_stats(const account::UsageSummary& s) {
    AccountStats out;
    // The current streak ends today, or yesterday while today has no tokens yet.
    const bool today_counts = has_tokens(s, s.today);
    // The smallest representable day has no day before it, and subtracting 1 would overflow. The
    // end is then absent, matches no day below, and the current streak stays 0.
    const std::optional<std::int64_t> streak_end =
        today_counts ? std::optional(s.today)
                     : s.today > std::numeric_limits<std::int64_t>::min() ? std::optional(s.today - 1) : std::nullopt;
    std::uint32_t run = 0;
    std::optional<std::int64_t> previous;  // the last day with tokens
    for (const auto& [day, counts] : s.days) {
        const std::uint64_t t = day_total(counts);
        out.lifetime = add_sat(out.lifetime, t);
        // A day without tokens leaves `previous` and `run` alone and so breaks a streak by the gap
        // it leaves: with 5 used, 6 empty and 7 used, day 7 finds 5 instead of 6 and starts again
        // at 1.
        if (t == 0) continue;
        // The strict comparison keeps the earlier of two equal days. As empty days were skipped
        // above, a peak is present only when some day has tokens.
        if (!out.peak || t > out.peak->total) out.peak = PeakDay{day, t};
        // `day - 1` cannot overflow here: it is computed only after a smaller day has been seen.
        run = previous && *previous == day - 1 ? run + 1 : 1;
        out.longest_streak = std::max(out.longest_streak, run);
        // Takes the run as it stands on the ending day. Entries dated after today still add to the
        // lifetime, peak and longest streak, but cannot lengthen the current one. If neither today
        // nor yesterday has tokens, no day matches and it stays 0.
        if (streak_end == day) out.current_streak = run;
        previous = day;
    }
    return out;
}

// This and the three below walk all days on each call; use account_stats when more than one of the
// figures is needed.
std::uint64_t lifetime_tokens(const account::UsageSummary& s) { return account_stats(s).lifetime; }
std::optional<PeakDay> peak_day(const account::UsageSummary& s) { return account_stats(s).peak; }
std::uint32_t longest_streak(const account::UsageSummary& s) { return account_stats(s).longest_streak; }
std::uint32_t current_streak(const account::UsageSummary& s) { return account_stats(s).current_streak; }

// Shows at most two units and cuts off the rest: 59 gives "59s", 3599 gives "59m" and 7200 gives
// "2h 0m". Language 1 is Chinese, 2 Japanese, and other numbers fall through to English.
std::string duration_text(std::uint64_t s) {
    const std::uint8_t lang = shell::language();
    if (s >= 3600) {
        // `%` and `/` bind equally and run left to right: 7325 % 3600 is 125, and 125 / 60 is 2,
        // so the text reads "2h 2m".
        const std::uint64_t h = s / 3600, m = s % 3600 / 60;
        if (lang == 1) return fmt::format("{} 小时 {} 分", h, m);
        if (lang == 2) return fmt::format("{}時間{}分", h, m);
        return fmt::format("{}h {}m", h, m);
    }
    if (s >= 60) {
        const std::uint64_t m = s / 60;
        if (lang == 1) return fmt::format("{} 分", m);
        if (lang == 2) return fmt::format("{}分", m);
        return fmt::format("{}m", m);
    }
    if (lang == 1) return fmt::format("{} 秒", s);
    if (lang == 2) return fmt::format("{}秒", s);
    return fmt::format("{}s", s);
}

std::string ratio_text(std::uint64_t part, std::uint64_t whole) {
    // With nothing to count against, a dash is shown instead of "0 of 0".
    if (whole == 0) return kDash;
    const std::uint8_t lang = shell::language();
    return lang == 1 || lang == 2 ? fmt::format("{} / {}", part, whole) : fmt::format("{} of {}", part, whole);
}

std::string day_count_text(std::uint64_t days) {
    const std::uint8_t lang = shell::language();
    if (lang == 1) return fmt::format("{} 天", days);
    if (lang == 2) return fmt::format("{}日", days);
    // Only the English form has a plural; the other two languages have returned by now.
    return shell::count_text(0, days, "# day", "# days");
}

// The share of cache reads in input, cache reads and cache writes together, rounded down. Input
// 100, reads 850 and writes 50 give 85%. Because of the rounding, 100% appears only when input and
// writes are both zero.
std::string cache_hit_text(std::uint64_t input, std::uint64_t cache_read, std::uint64_t cache_creation) {
    // Hand-edited ledgers can hold any count: the products need more than 64 bits.
    const unsigned __int128 sum = static_cast<unsigned __int128>(input) + cache_read + cache_creation;
    // The wide sum cannot wrap to zero, so this catches just the case of three zero counts and
    // keeps the division below defined.
    if (sum == 0) return kDash;
    // Reads are part of the sum, so the quotient is at most 100 and the narrowing loses nothing.
    const auto p = static_cast<std::uint64_t>(static_cast<unsigned __int128>(cache_read) * 100 / sum);
    return fmt::format("{}%", p);
}

// A session with a start but no end, or with an end at or before its start, reads as zero seconds,
// not as a dash.
std::string session_duration_text(std::optional<std::int64_t> first_at, std::optional<std::int64_t> last_at) {
    if (!first_at) return kDash;
    std::uint64_t span = 0;
    // The distance between two signed 64-bit times can exceed the signed range, hence the wider
    // subtraction. It is positive here and fits the unsigned result.
    if (last_at && *last_at > *first_at)
        span = static_cast<std::uint64_t>(static_cast<__int128>(*last_at) - static_cast<__int128>(*first_at));
    return duration_text(span);
}

std::vector<Figure> account_figures(const account::UsageSummary* summary) {
    // The values below are filled in by position, so this order and the indices must change
    // together. Figure holds its label as a view, so the label texts must outlive the figures.
    std::vector<Figure> out{{shell::lifetime_tokens_text(), std::nullopt},
                            {shell::peak_tokens_text(), std::nullopt},
                            {shell::longest_task_text(), std::nullopt},
                            {shell::longest_streak_text(), std::nullopt},
                            {shell::current_streak_text(), std::nullopt}};
    if (!summary) return out;
    // One walk over the days: the summary can hold years of them.
    const AccountStats stats = account_stats(*summary);
    out[0].value = widgets::compact_count(stats.lifetime);
    // A summary without any tokens gives a count of 0; the dash is kept for a summary that is not
    // there yet.
    out[1].value = widgets::compact_count(stats.peak ? stats.peak->total : 0);
    // The longest task comes ready in the summary, in seconds; it is not derived from the days.
    out[2].value = duration_text(summary->longest);
    out[3].value = day_count_text(stats.longest_streak);
    out[4].value = day_count_text(stats.current_streak);
    return out;
}

std::vector<Figure> session_figures(const hive::SessionTracker& session, std::span<const hive::Bee> bees,
                                    const world::Mind& log) {
    std::uint64_t landed = 0;
    // The comparison adds 1 for a returned bee and 0 for one in another state.
    for (const hive::Bee& b : bees) landed += b.state == hive::BeeState::Returned;
    std::uint64_t files = 0, edited = 0;
    for (const world::Place& p : log.places) {
        // Folders count on neither side of the ratio. A file written four times still adds one to
        // `edited`: one folder and three files, one of them written to, read "1 of 3".
        if (p.is_folder) continue;
        ++files;
        edited += p.writes > 0;
    }
    return {
        {shell::prompts_text(), std::to_string(session.prompts)},
        {shell::replies_text(), std::to_string(session.responses)},
        {shell::input_text(), widgets::compact_count(session.input_tokens)},
        {shell::output_text(), widgets::compact_count(session.output_tokens)},
        {shell::cache_read_text(), widgets::compact_count(session.cache_read_tokens)},
        {shell::cache_write_text(), widgets::compact_count(session.cache_creation_tokens)},
        {shell::cache_hit_text(), cache_hit_text(session.input_tokens, session.cache_read_tokens, session.cache_creation_tokens)},
        {shell::duration_text(), session_duration_text(session.first_at, session.last_at)},
        {shell::bees_landed_text(), ratio_text(landed, bees.size())},
        {shell::files_edited_text(), ratio_text(edited, files)},
    };
}

// Equal flex shares with a minimum width of 0 let the tiles divide the row evenly; a long text is
// cut with an ellipsis instead of pushing its neighbours aside.
ui::Div account_figure_tile(const Figure& figure, std::size_t index) {
    auto line = [] { return ui::div().min_w(ui::px(0)).overflow_x_hidden().whitespace_nowrap().text_ellipsis(); };
    ui::Div tile = ui::div().flex().flex_col().flex_1().min_w(ui::px(0)).gap(4).py(16).px(20);
    if (index > 0) tile.border_l(1).border_color(shell::theme_color(kDivider));
    return std::move(tile)
        .child(line()
                   .text_size(ui_size() * 1.375f)
                   .font_weight(widgets::strong_weight())
                   .text_color(shell::theme_color(kText))
                   .child(figure.value.value_or(kDash)))
        .child(line().text_size(ui_size() * 0.75f).text_color(shell::theme_color(kMuted)).child(std::string(figure.label)));
}

// The minimum of 120 makes the tiles wrap in the session grid. In a column at its full 860, less
// 24 of padding on each side, six fit in the first row and the other four go to the second.
ui::Div session_figure_tile(const Figure& figure) {
    return ui::div()
        .flex()
        .flex_col()
        .flex_1()
        .min_w(ui::px(120))
        .gap(2)
        .child(ui::div().text_size(ui_size() * 0.75f).text_color(shell::theme_color(kMuted)).child(std::string(figure.label)))
        .child(ui::div()
                   .min_w(ui::px(0))
                   .overflow_x_hidden()
                   .whitespace_nowrap()
                   .text_ellipsis()
                   .text_size(ui_size())
                   .font_weight(widgets::strong_weight())
                   .text_color(shell::theme_color(kText))
                   .child(figure.value.value_or(kDash)));
}

// Gives only the surface, border and corners. Callers add their own layout and padding, which is
// why the account row can run its dividers to the card's edge.
ui::Div profile_card() {
    return ui::div()
        .bg(shell::theme_color(2))
        .border(1, shell::theme_color(kDivider))
        .rounded(2800.0f / 113.0f)
        .shape(2.0f);
}

ui::Div section_title(std::string_view label) {
    return ui::div()
        .text_size(ui_size())
        .font_weight(widgets::strong_weight())
        .text_color(shell::theme_color(kText))
        .child(std::string(label));
}

ui::Div display_name_text(std::string name) {
    return ui::div()
        .text_size(ui_size() * 1.75f)
        .font_weight(widgets::strong_weight())
        .text_color(shell::theme_color(kText))
        .child(std::move(name));
}

bool session_is_live(std::optional<std::int64_t> last_at, std::int64_t now_s) {
    if (!last_at) return false;
    // The stored time can be any 64-bit number, so the difference is taken in 128 bits.
    const __int128 ago = static_cast<__int128>(now_s) - *last_at;
    // A last activity ahead of the clock counts as just now, hence live. An age of 599 is live,
    // 600 is not.
    return (ago < 0 ? 0 : ago) < 600;
}

bool is_x_handle(std::string_view handle) {
    if (handle.empty() || handle.size() > 15) return false;
    // The ranges are spelled out in ASCII, so no locale can let in further letters, and each byte
    // of a multi-byte UTF-8 character fails.
    for (unsigned char c : handle)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

std::optional<std::string> x_profile_url(std::string_view base, std::string_view handle) {
    // Only a real handle: anything else, "." and ".." above all, could point elsewhere on the site.
    if (!is_x_handle(handle)) return std::nullopt;
    std::string out(base);
    // The base may be given with or without its final slash. The handle needs no escaping, since
    // letters, digits and "_" stand for themselves in a URL path.
    if (!out.ends_with('/')) out.push_back('/');
    return out.append(handle);
}

namespace {

// Texts in English, Chinese and Japanese, the order of language numbers 0, 1 and 2.
constexpr shell::TextRecord kYou{"You", "你", "あなた"};
constexpr shell::TextRecord kNoSession{"No session in this terminal yet", "这个终端还没有会话", "このターミナルにはまだセッションがありません"};
constexpr shell::TextRecord kNoSessionHint{"Run claude here. Its prompts, tokens and edits show up as it works.",
                                           "在这里运行 claude。它的提问、token 与改动会随工作显示。",
                                           "ここでclaudeを実行してください。プロンプト、トークン、編集が作業に合わせて表示されます。"};
constexpr shell::TextRecord kLive{"Live", "进行中", "進行中"};
constexpr shell::TextRecord kFinished{"Finished", "已结束", "終了"};
constexpr int kChip = 12, kQuiet = 14, kFaintIcon = 21, kHoney = 35;

ui::Div header(const Hub& hub, ui::Window& window, ui::App& app) {
    ui::Div h = ui::div().flex().flex_col().items_center().gap(16);
    if (hub.state.is_signed_in()) {
        // Relies on SignedIn coming with a profile, as AccountState::signed_in builds it. Setting
        // the kind alone would make this read an empty optional. The session must be set as well,
        // for the handle's link below.
        const account::Profile& p = *hub.state.profile;
        ui::Div names = ui::div().flex().flex_col().items_center().gap(4).child(display_name_text(p.name));
        if (p.handle) {
            const std::optional<std::string> url = x_profile_url(hub.session->endpoints().x_profile_base_url, *p.handle);
            ui::Div handle = ui::div().text_size(ui_size() * 0.875f).child("@" + widgets::one_line(*p.handle));
            if (url) {
                // The hover amount scales the alpha of the text colour laid over the muted one, so
                // the handle shifts from muted at 0 to full text colour at 1. The click handler
                // holds its own copy of the URL because it runs after this function has returned.
                const widgets::ControlSnapshot c = widgets::control_state("profile-handle", false, window, app);
                names.child(widgets::track_hover(
                    std::move(handle)
                        .id("profile-handle")
                        .cursor(ui::Cursor::PointingHand)
                        .text_color(shell::composite_over(shell::theme_color(kMuted),
                                                          shell::theme_color(kText).with_alpha_scaled(c.hover)))
                        .on_click([url](const ui::ClickEvent&, ui::Window&, ui::App& a) { shell::open_https_link(url, a); }),
                    c, window));
            } else {
                names.child(std::move(handle).text_color(shell::theme_color(kMuted)));  // shown, but no link
            }
        }
        // Leaves before the sign-in button and the notice, which belong to the other states only.
        return std::move(h).child(widgets::avatar(p.avatar_url, p.name, 96)).child(std::move(names));
    }
    const std::string name = shell::local_user_name().value_or(std::string(shell::ui_text(kYou)));
    h.child(widgets::avatar(std::nullopt, name, 96)).child(display_name_text(name));
    // While loading it is not yet settled whether somebody is signed in; a button shown now could
    // vanish a moment later for a signed-in user.
    if (hub.state.kind != AccountStateKind::Loading) {
        h.child(widgets::login_button("profile-sign-in", false));
        if (hub.notice)
            h.child(ui::div().text_size(ui_size() * 0.75f).text_color(shell::theme_color(kQuiet)).child(*hub.notice));
    }
    return h;
}

ui::Div session_section(const Feed& feed, std::string terminal_title, ui::App& app) {
    ui::Div section = ui::div().flex().flex_col().gap(12).child(section_title(shell::this_session_text()));
    const auto& tracker = feed_session(feed);
    if (!tracker) {
        // Without a tracker there are no figures to show, so the section ends with a hint card.
        return std::move(section).child(
            profile_card()
                .flex()
                .flex_col()
                .items_center()
                .gap(8)
                .py(32)
                .px(24)
                .child(ui::svg("icons/terminal.svg").flex_none().w(24).h(24).text_color(shell::theme_color(kFaintIcon)))
                .child(ui::div()
                           .text_size(ui_size() * 0.875f)
                           .font_weight(widgets::strong_weight())
                           .text_color(shell::theme_color(kText))
                           .child(std::string(shell::ui_text(kNoSession))))
                .child(ui::div()
                           .text_size(ui_size() * 0.75f)
                           .text_color(shell::theme_color(kQuiet))
                           .text_align(ui::TextAlign::Center)
                           .child(std::string(shell::ui_text(kNoSessionHint)))));
    }
    const hive::SessionTracker& t = *tracker;
    // The clock counts milliseconds while the session's times are in seconds.
    const std::int64_t now_s = static_cast<std::int64_t>(app.clock().now_ms() / 1000);
    const bool live = session_is_live(t.last_at, now_s);
    // The session's own title wins over the terminal's. The title may shrink and be cut, while the
    // live mark beside it keeps its size.
    ui::Div title_row =
        ui::div()
            .flex()
            .flex_row()
            .items_center()
            .gap(12)
            .child(ui::div()
                       .flex_1()
                       .min_w(ui::px(0))
                       .overflow_x_hidden()
                       .whitespace_nowrap()
                       .text_ellipsis()
                       .text_size(ui_size())
                       .font_weight(widgets::strong_weight())
                       .text_color(shell::theme_color(kText))
                       .child(t.title.value_or(std::move(terminal_title))))
            .child(ui::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(6)
                       .text_size(ui_size() * 0.75f)
                       .text_color(shell::theme_color(kMuted))
                       .child(ui::div().w(6).h(6).flex_none().rounded(9999).bg(shell::theme_color(live ? kHoney : kFaintIcon)))
                       .child(std::string(shell::ui_text(live ? kLive : kFinished))));
    ui::Div meta = ui::div()
                       .flex()
                       .flex_row()
                       .items_center()
                       .gap(8)
                       .min_w(ui::px(0))
                       .text_size(ui_size() * 0.75f)
                       .text_color(shell::theme_color(kMuted))
                       .child(ui::div()
                                  .flex()
                                  .flex_row()
                                  .flex_none()
                                  .items_center()
                                  .gap(4)
                                  .py(2)
                                  .px(6)
                                  .bg(shell::theme_color(kChip))
                                  .rounded(800.0f / 113.0f)
                                  .shape(2.0f)
                                  .child(ui::svg("icons/terminal.svg").flex_none().w(14).h(14).text_color(shell::theme_color(kQuiet)))
                                  .child(std::string(t.adapter ? t.adapter->name() : std::string_view())));
    if (t.model)
        meta.child(ui::div().min_w(ui::px(0)).overflow_x_hidden().whitespace_nowrap().text_ellipsis().child(*t.model));
    ui::Div grid = ui::div().flex().flex_row().flex_wrap().gap_y(16);
    // Takes the place of a log the feed does not have: with no places in it the edited files are
    // counted against zero, and the tile shows a dash.
    const world::Mind empty;
    for (const Figure& f : session_figures(t, feed.hive.bees, feed.log ? *feed.log : empty)) grid.child(session_figure_tile(f));
    return std::move(section).child(
        profile_card().flex().flex_col().gap(20).p(24).child(std::move(title_row)).child(std::move(meta)).child(std::move(grid)));
}

}  // namespace

ui::AnyElement render_profile(const ui::Entity<Feed>& feed, const ui::Entity<Hub>& hub, std::string terminal_title,
                              ui::Window& window, ui::App& app) {
    const Hub& h = hub.read(app);
    const Feed& f = feed.read(app);
    // Sharing the pointer gives the figures and the chart the same record. The chart must get this
    // very pointer, not a copy of the contents, because it recognises an unchanged summary by
    // identity.
    std::shared_ptr<const account::UsageSummary> summary = h.summary;
    ui::Div row = profile_card().flex().flex_row();
    // Before the first summary arrives this still returns five figures, so the row keeps its shape
    // and shows dashes.
    const auto figures = account_figures(summary.get());
    for (std::size_t i = 0; i < figures.size(); ++i) row.child(account_figure_tile(figures[i], i));
    ui::Div column = ui::div()
                         .flex()
                         .flex_col()
                         .gap(32)
                         .w_full()
                         .max_w(ui::px(860))
                         .child(header(h, window, app))
                         .child(std::move(row))
                         .child(session_section(f, std::move(terminal_title), app))
                         .child(render_activity(summary, window, app));
    // The outer element scrolls at full size; the row inside centres the column, which stops
    // growing at 860.
    return ui::div()
        .id("profile")
        .size_full()
        .overflow_y_scroll()
        .child(ui::div()
                   .w_full()
                   .flex()
                   .flex_row()
                   .justify_center()
                   .py(32)
                   .px(24)
                   .child(widgets::pop_in(std::move(column), "profile")));
}

}  // namespace feed
