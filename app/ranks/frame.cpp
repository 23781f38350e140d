// The middle of the page: the stage, the user's own usage card over its top-left corner, and the
// state box while there is no board with rows.
#include "app/ranks/ranks.hpp"
#include "app/ranks/texts.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"

namespace ranks {

namespace {

using shell::TextRecord;
constexpr TextRecord kLoading{"Loading the leaderboard…", "正在加载排行榜…", "ランキングを読み込んでいます…"};
constexpr TextRecord kSignedOutTitle{"Ranks need an X account", "排行榜需要 X 账号", "ランキングにはXアカウントが必要です"};
constexpr TextRecord kSignedOutText{
    "The leaderboard ranks people by the Claude Code tokens they spend. Sign in with X so others can find you, and you can "
    "find them.",
    "排行榜按你花在 Claude Code 上的 token 排名。用 X 登录，别人找得到你，你也找得到他们。",
    "ランキングはClaude Codeに費やしたトークンで順位を付けます。Xでサインインすれば、ほかの人からも見つけてもらえます。"};
constexpr TextRecord kPrivacy{"Only daily token totals leave this computer. Never prompts, paths, project names or model text.",
                              "离开本机的只有每日 token 总量，绝不会有提问、路径、项目名或模型文本。",
                              "このコンピューターから出るのは日別トークン合計だけです。プロンプト、パス、プロジェクト名、モデルのテキストは出ません。"};
constexpr TextRecord kFailed{"Can't load the leaderboard right now.", "现在加载不了排行榜。", "現在ランキングを読み込めません。"};
constexpr TextRecord kRetry{"Retry", "重试", "再試行"};
constexpr TextRecord kEmpty{"No usage on the board in this window yet.", "这个时间窗内还没有人上榜。",
                            "この期間のボードにはまだ使用量がありません。"};
constexpr TextRecord kUsageTitle{"YOUR USAGE", "你的用量", "あなたの使用量"};
constexpr TextRecord kSource{"This computer · UTC", "本机 · UTC", "このコンピューター · UTC"};
constexpr TextRecord kRows[3] = {{"Today", "今日", "今日"}, {"This week", "本周", "今週"}, {"All time", "总计", "全期間"}};
constexpr TextRecord kReading{"Reading…", "读取中…", "読み込み中…"};

// Read on every call, so text sized from it follows a change of the font setting at the next
// render.
float ui_size() { return shell::current_appearance().ui_font.size; }
std::string text(const TextRecord& r) { return std::string(shell::ui_text(r)); }

// The line under a usage figure, counting output tokens alone. Word order differs by language, so
// each case builds its own string; cases 1 and 2 are the second and third texts of a TextRecord,
// and any other value falls back to English.
std::string caption(std::uint64_t output) {
    const std::string n = compact_count(output);
    switch (shell::language()) {
        case 1: return "输出 " + n;
        case 2: return "出力" + n;
        default: return n + " out";
    }
}

// Three quarters of the interface font size. The Div comes back open, so callers can still add
// truncation, width or alignment to it.
ui::Div small(std::string s, int token) {
    return ui::div().text_size(ui_size() * 0.75f).text_color(shell::theme_color(token)).child(std::move(s));
}

// A centred column of icon over message. It is returned unfinished on purpose: the Failed state
// appends its retry button as a third child, which then gets the same 12 gap.
ui::Div state_message(int icon, std::string message) {
    return ui::div()
        .flex()
        .flex_col()
        .items_center()
        .gap(12)
        .py(ui::px(24))
        .child(widgets::icon(icon, 32, shell::theme_color(21)).flex_none())
        .child(ui::div().text_size(ui_size() * 0.875f).text_color(shell::theme_color(14)).child(std::move(message)));
}

// Lays out today, this week and all time as three equal columns under a header. The column index
// doubles as the BoardWindow value (0 day, 1 week, 2 all), so kRows, the choice of total below and
// the enum must keep the same order.
ui::Div usage_card(BoardWindow window, const std::optional<account::WeekTotals>& usage) {
    ui::Div row = ui::div().flex().flex_row().gap(12);
    for (int w = 0; w < 3; ++w) {
        // What a column shows until the totals exist. A missing `usage` means not read yet, which
        // is different from a count of zero, so it gets a dash rather than a 0.
        std::string value = "—", cap = text(kReading);
        if (usage) {
            const account::Day& d = w == 0 ? usage->today : w == 1 ? usage->week : usage->total;
            // The large figure adds all four token counters while the caption repeats only the
            // output. With input 100, output 20, cache creation 30 and cache read 50, the figure
            // stands for 200 and the caption for 20.
            value = compact_count(d.input + d.output + d.cache_creation + d.cache_read);
            cap = caption(d.output);
        }
        // Marks the column that matches the board's chosen tab, so the user can see which of their
        // own totals to compare with the ranking.
        const bool selected = static_cast<int>(window) == w;
        // The zero minimum width lets a column shrink below the width of its text; without it a
        // long caption would push its neighbours aside instead of ending in an ellipsis.
        row.child(ui::div()
                      .flex()
                      .flex_col()
                      .flex_1()
                      .min_w(ui::px(0))
                      .child(small(text(kRows[w]), 14))
                      .child(ui::div()
                                 .text_size(ui_size())
                                 .font_weight(widgets::strong_weight())
                                 .text_color(shell::theme_color(selected ? 4 : 13))
                                 .child(std::move(value)))
                      .child(small(std::move(cap), 14).whitespace_nowrap().overflow_x_hidden().text_ellipsis()));
    }
    ui::Div header = ui::div()
                         .flex()
                         .flex_row()
                         .items_center()
                         .gap(8)
                         .text_size(ui_size() * 0.75f)
                         .child(ui::div()
                                    .flex_1()
                                    .font_weight(widgets::strong_weight())
                                    .text_color(shell::theme_color(13))
                                    .child(text(kUsageTitle)))
                         .child(ui::div().text_color(shell::theme_color(14)).child(text(kSource)));
    // Slightly see-through, because the card lies over the stage and figures can pass behind it.
    return ui::div()
        .id("ranks-usage")
        .flex()
        .flex_col()
        .w(280)
        .p(12)
        .gap(8)
        .bg(shell::theme_color(2).with_alpha(0.92f))
        .border(1, shell::theme_color(22))
        .rounded(widgets::radius(28))
        .shape(2.0f)
        .shadow(shell::theme_shadows(1))
        .child(std::move(header))
        .child(std::move(row));
}

// The inside of the state box. `view` is used only by the Failed state, whose button needs a way
// back to the page; it is a weak handle, so the click handler does not keep the page alive.
ui::Div state_content(StateKind kind, ui::WeakEntity<Ranks> view) {
    switch (kind) {
        case StateKind::Loading: return state_message(22, text(kLoading));
        case StateKind::Empty: return state_message(14, text(kEmpty));
        case StateKind::Failed:
            return state_message(17, text(kFailed))
                .child(widgets::accent_button("ranks-retry", true)
                           .child(widgets::icon(27, 14, shell::theme_color(14)).flex_none())
                           .child(text(kRetry))
                           .on_click([view = std::move(view)](const ui::ClickEvent&, ui::Window&, ui::App& app) {
                               // A refresh is a forced load, so pressing retry skips the hold-off
                               // that follows a failure, which can be as long as 10 minutes.
                               view.update(app, [](Ranks& r, ui::Context<Ranks>& cx) { refresh_board(r, cx); });
                           }));
        // SignedOut leaves the switch for the sign-in panel built below. Ranked is listed to keep
        // the switch complete; stage_frame returns before it would ask for that content.
        case StateKind::SignedOut:
        case StateKind::Ranked: break;
    }
    return ui::div()
        .flex()
        .flex_col()
        .items_center()
        .gap(12)
        .py(ui::px(24))
        .child(widgets::icon(14, 32, shell::theme_color(35)).flex_none())
        .child(ui::div().text_size(ui_size()).font_weight(widgets::strong_weight()).child(text(kSignedOutTitle)))
        .child(ui::div()
                   .max_w(380)
                   .text_align(ui::TextAlign::Center)
                   .text_size(ui_size() * 0.875f)
                   .text_color(shell::theme_color(13))
                   .child(text(kSignedOutText)))
        .child(ui::div().pt(ui::px(4)).child(widgets::login_button("ranks-sign-in", false)))
        .child(small(text(kPrivacy), 14).max_w(380).text_align(ui::TextAlign::Center));
}

}  // namespace

// Stacks the layers by child order: the stage first, the usage card over it, and the state box
// last. The card and the box are positioned absolutely against this frame, so neither takes room
// from the stage.
ui::Div stage_frame(StateKind kind, BoardWindow window, const std::optional<account::WeekTotals>& usage,
                    ui::AnyElement stage, ui::WeakEntity<Ranks> view) {
    ui::Div frame = ui::div()
                        .relative_position()
                        .flex_1()
                        .min_h(ui::px(0))
                        .overflow_hidden()
                        .child(std::move(stage))
                        .child(ui::div().absolute().top(ui::px(12)).left(ui::px(12)).child(usage_card(window, usage)));
    // With rows to show there is no box, and `view` goes unused.
    if (kind == StateKind::Ranked) return frame;
    ui::Div box = widgets::card_surface(ui::div()).max_w(412).px(ui::px(24)).child(
        state_content(kind, std::move(view)));
    // One number for each pair of state and window, so the box gets its own element id whenever
    // either changes. The factor 5 is the number of StateKind values: Failed (2) for this week (1)
    // gives 7, Empty (3) for all time (2) gives 13. A sixth state would need a larger factor, or
    // two pairs would share an id.
    const std::uint64_t index = static_cast<std::uint64_t>(kind) + 5 * static_cast<std::uint64_t>(window);
    return std::move(frame).child(ui::div()
                                      .absolute()
                                      .inset(ui::px(0))
                                      .flex()
                                      .items_center()
                                      .justify_center()
                                      .child(widgets::pop_in(std::move(box).id(ui::ElementId("ranks-state", index)),
                                                             ui::ElementId("ranks-state", index))));
}

}  // namespace ranks
