/*
 * Draws the settings modal and carries out what its controls ask for. A new view starts with a
 * forward transition; begin_close turns it round, and when a render finds no progress left, Closed
 * is emitted a single time. Page changes by click or key lead to page_shown, which has the output
 * device looked at again for the Sound page. Choices end up in different stores: config.json
 * through save_config, preferences through update_prefs and the game mode through save_state.
 * Connecting a CLI runs in the background and returns through take_connect, which updates the row
 * and shows a toast.
 */
#include "app/prefs/view.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "app/prefs/pages.hpp"
#include "app/shell/connect_texts.hpp"
#include "app/shell/hook_trust.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "hive/hook_trust.hpp"
#include "hive/paths.hpp"
#include "sound/engine.hpp"

namespace prefs {
namespace {

using shell::theme_color;

constexpr shell::TextRecord kSettings{"Settings", "设置", "設定"};
constexpr shell::TextRecord kCouldNotSaveConfig{"Could not save config.json: {}", "无法保存 config.json：{}",
                                                "config.jsonを保存できません：{}"};
constexpr shell::TextRecord kConnected{"{} connected", "{} 已接入", "{}を接続しました"};
constexpr shell::TextRecord kConnectedBody{"Its tool calls reach Game View now.", "它的工具调用现在会进游戏视图。",
                                           "ツール呼び出しがゲームビューに届くようになりました。"};

// The position is the page number: view.page indexes this table, the navigation is drawn in its
// order, and Sound has to match the place of its row. Fewer rows than kPageCount would still
// compile and leave null text functions that the navigation then calls.
constexpr PrefPage kPages[kPageCount] = {
    {&shell::general_text, 30, &shell::general_page_text},
    {&shell::appearance_text, 31, &shell::appearance_page_text},
    {&shell::terminal_text, 5, &shell::terminal_page_text},
    {&shell::game_view_text, 13, &shell::game_page_text},
    {&shell::sound_text, 33, &shell::sound_page_text},
    {&shell::bees_text, 6, &shell::bees_page_text},
    {&shell::account_text, 37, &shell::account_page_text},
    {&shell::keyboard_text, 32, &shell::keyboard_page_text},
    {&shell::about_text, 36, &shell::about_page_text},
};

// The text depends on the current language, so the format is checked at run time: a translation
// with a broken placeholder throws fmt::format_error when it is shown instead of failing the
// build. With kConnected in English, the value "X" gives "X connected".
std::string fill(const shell::TextRecord& record, std::string_view value) {
    return fmt::format(fmt::runtime(shell::ui_text(record)), value);
}

float ui_size() { return shell::current_appearance().ui_font.size; }

bool open_and_opening(const Preferences& view) { return view.transition.alive && view.transition.forward; }

// Factory and Loom share track mode 3. There is no default case, so a compiler can warn about a
// new enumerator; the last return covers a value outside the enumeration.
std::uint8_t music_mode(shell::GameMode m) {
    switch (m) {
    case shell::GameMode::Westworld: return 0;
    case shell::GameMode::Factory: return 3;
    case shell::GameMode::Chips: return 1;
    case shell::GameMode::Rhythm: return 2;
    case shell::GameMode::Loom: return 3;
    }
    return 0;
}

}  // namespace

std::span<const PrefPage> pref_pages() { return kPages; }

// A hook state that cannot be read leaves hooked false, just like a hook that is absent; only
// problem tells the two apart. The rows keep plain adapter pointers, so the adapters must outlive
// the view and its background jobs.
std::vector<CliStatus> probe_clis() {
    std::vector<CliStatus> out;
    for (const hive::CliAdapter* a : hive::adapters()) {
        CliStatus s{a, true, a->detected()};
        auto state = a->hook_state();
        s.hooked = state && *state;
        if (!state) s.problem = shell::from_home(state.error().to_string());
        out.push_back(std::move(s));
    }
    return out;
}

// Rows are matched by adapter, not by position. For example, a probe starts, a connect succeeds
// and sets hooked, then the probe delivers its older false: the row stays hooked and its problem
// is cleared. It follows that a probe cannot turn a hooked row back to unhooked while this view
// lives.
void take_clis(Preferences& view, std::vector<CliStatus> clis) {
    // A connect that finished meanwhile has the last word on its row.
    for (CliStatus& now : clis)
        for (const CliStatus& was : view.clis)
            if (was.adapter == now.adapter && was.hooked) {
                now.hooked = true;
                now.problem.reset();
            }
    // Comes last, because the loop above still reads the old rows.
    view.clis = std::move(clis);
}

// Rows start with just their adapter, so the list exists before a probe has run; take_clis later
// fills in the findings.
Preferences new_preferences(float card_width, ui::App& app) {
    Preferences v;
    for (const hive::CliAdapter* a : hive::adapters()) v.clis.push_back({a});
    if (auto read = hive::read_config()) {
        v.config = std::move(*read);
    } else {
        // The pages need a config to show even when reading failed, so one is taken from
        // load_config while the reason is kept from read_config.
        v.config = hive::load_config();
        // Shown at once; write_config refuses to replace such a file, so nothing overwrites it.
        v.config_problem = read.error().to_string();
        // Both fields get the text because error_line is short-lived: the next save_config
        // replaces or clears it, while config_problem stays.
        v.error_line = v.config_problem;
    }
    v.transition.start = app.now();
    v.transition.progress = 0;
    v.transition.alive = true;
    v.transition.forward = true;
    v.transition.pace = shell::Pace::Short;
    v.card_width = card_width;
    return v;
}

namespace {

// Redraws every 100 ms until the audio thread has looked past `seen` looks, at most 3 s (with no
// audio thread nothing answers).
void wait_for_output(Preferences& view, std::uint32_t seen, int left, ui::Context<Preferences>& cx) {
    // Each tick sets up the next one with left reduced by one: from 30, the ticks fall at 100 ms,
    // 200 ms and so on to 3000 ms, where left is 1 and no further timer follows. The view is
    // notified once, when the count differs from seen; leaving the Sound page also ends the chain.
    view.output_wait = cx.after(std::chrono::milliseconds(100), [seen, left](Preferences& v, ui::Context<Preferences>& c) {
        if (sound::output_looks() != seen) c.notify();
        else if (v.page == Sound && left > 1) wait_for_output(v, seen, left - 1, c);
    });
}

// A page came up: the Sound page shows the device as it is now, so the audio thread looks again.
void page_shown(Preferences& view, ui::Context<Preferences>& cx) {
    // Lets go of a wait from an earlier visit, so that it does not go on beside a new one.
    view.output_wait = {};
    if (view.page != Sound) return;
    // The count is read before the look is requested. Read afterwards, it could already include
    // the new look, and the wait would then see no change until it ran out.
    const std::uint32_t seen = sound::output_looks();
    if (sound::check_output()) wait_for_output(view, seen, 30, cx);
}

}  // namespace

// A page number past the end is clamped: with nine pages, 12 becomes 8. An edit in progress and
// the last settings error belong to the page being left, so both are dropped.
void select_page(Preferences& view, std::uint8_t page, ui::Context<Preferences>& cx) {
    view.page = std::min<std::uint8_t>(page, kPageCount - 1);
    view.editing.reset();
    view.settings_error.reset();
    page_shown(view, cx);
    cx.notify();
}

// Only starts the closing transition. The view must stay alive and keep rendering until it ends,
// as the Closed event comes from preferences_modal.
void begin_close(Preferences& view, ui::Context<Preferences>& cx) {
    shell::close_tween(view.transition, cx.app().now());
    cx.notify();
}

void preferences_key_down(Preferences& view, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<Preferences>& cx) {
    // Keys are left alone once closing has begun and while a field is being edited, so typing a
    // tab or an arrow does not change the page. Returning here lets the event travel on.
    if (!open_and_opening(view) || view.editing) return;
    const std::string& key = event.keystroke.key;
    const bool shift = event.keystroke.modifiers.shift;
    const std::uint8_t next = static_cast<std::uint8_t>((view.page + 1) % kPageCount);
    // kPageCount is added before subtracting so the value does not go below zero: with nine pages,
    // page 0 gives (0 + 9 - 1) % 9 = 8, and for next, page 8 gives 0.
    const std::uint8_t prev = static_cast<std::uint8_t>((view.page + kPageCount - 1) % kPageCount);
    if (key == "down" || (key == "tab" && !shift)) {
        // The page is set directly, without the clamp and the reset of editing in select_page: the
        // modulo keeps it in range, and the check at the top has ruled out an edit.
        view.page = next;
        view.settings_error.reset();
        page_shown(view, cx);
    } else if (key == "up") {
        view.page = prev;
        view.settings_error.reset();
        page_shown(view, cx);
    } else if (key == "tab") {
        select_page(view, prev, cx);
    } else if (key == "escape") {
        begin_close(view, cx);
    } else {
        return;
    }
    cx.notify();
    // Reached only for keys handled above; other keys have returned and remain available to
    // handlers further out.
    window.stop_propagation();
}

// A failed write leaves view.config changed, so memory and file differ until a later save
// succeeds. Success also clears an error shown earlier.
void save_config(Preferences& view) {
    if (auto r = hive::write_config(view.config); !r) view.error_line = fill(kCouldNotSaveConfig, r.error().to_string());
    else view.error_line.reset();
}

// No code, or one that is not listed, shows the system language, yet the preference stores the
// code as given. An empty optional compares unequal to each literal, so it falls through to the
// last branch.
void set_language(Preferences&, std::optional<std::string> code, ui::Context<Preferences>& cx) {
    ui::App& app = cx.app();
    std::uint8_t index;
    if (code == "en") index = 0;
    else if (code == "zh-Hans") index = 1;
    else if (code == "ja") index = 2;
    else index = shell::current_system_language(app);
    shell::set_language(index);
    // Moves code away, so it must come after the comparisons above.
    shell::update_prefs(app, [&](shell::Prefs& p) { p.lang = std::move(code); });
    // Other windows show translated texts too, so notifying this view alone would leave them in
    // the old language.
    app.refresh_windows();
    cx.notify();
}

// The view keeps its own copy for drawing and passes the width on as an event; applying it
// elsewhere is up to the subscribers.
void set_card_width(Preferences& view, float width, ui::Context<Preferences>& cx) {
    view.card_width = width;
    cx.emit(PreferencesEvent{PreferencesEvent::Kind::CardWidth, width});
    cx.notify();
}

void set_game_mode(Preferences&, shell::GameMode mode, ui::Context<Preferences>& cx) {
    shell::set_current_game_mode(mode);
    sound::set_music_mode(music_mode(mode));
    // Loads the state afresh and changes one field, so the save writes the other fields back as
    // loaded instead of resetting them.
    shell::State state = shell::load_state();
    state.game_mode = mode;
    shell::save_state(state);
    cx.app().refresh_windows();
    cx.notify();
}

void connect_cli(Preferences& view, std::size_t index, ui::Context<Preferences>& cx) {
    if (index >= view.clis.size()) return;
    // The job captures the adapter and not the index, because take_clis may replace the rows while
    // it runs.
    const hive::CliAdapter* adapter = view.clis[index].adapter;
    // The settings file is read and written on the pool: it may be anything a path can name.
    cx.spawn_background([adapter] { return adapter->install_hook(hive::join(hive::bin_dir(), "bees")); },
                        [adapter](Preferences& v, base::Result<hive::HookInstall> done, ui::Context<Preferences>& c) {
                            take_connect(v, *adapter, done, c);
                        })
        .detach();
}

// Gets no context and so cannot request a redraw; a caller that wants the change on screen has to
// notify the view.
void note_claude_hooked(Preferences& view) {
    for (CliStatus& e : view.clis)
        if (e.adapter && e.adapter->id() == "claude") {
            e.hooked = true;
            e.problem.reset();
        }
}

void take_connect(Preferences& view, const hive::CliAdapter& adapter, const base::Result<hive::HookInstall>& done,
                  ui::Context<Preferences>& cx) {
    const std::string name(adapter.name());
    // Success and failure use the same key for a CLI, so the toast of a retry carries the key of
    // the failure before it.
    const std::string key = fmt::format("hook-{}", name);
    if (done) {
        // Only success touches the row; after a failure it keeps its former state and the toast
        // alone gives the reason.
        for (CliStatus& e : view.clis)
            if (e.adapter == &adapter) {
                e.hooked = true;
                e.problem.reset();
            }
        // Codex CLI asks the user to trust a new hook once; the Game View prompts for it too.
        shell::set_hook_awaits_trust(cx.app(), adapter.id(), hive::hook_needs_trust(adapter.id()));
        std::string body(shell::ui_text(kConnectedBody));
        // Each note from the installation goes on a line of its own below the fixed sentence.
        for (const std::string& note : done->notes) body += "\n" + note;
        shell::push_toast(cx.app(), shell::with_key(shell::with_body(shell::new_toast(shell::ToastKind::Success, fill(kConnected, name)),
                                                                     std::move(body)),
                                                    key));
    } else {
        shell::push_toast(cx.app(), shell::with_key(shell::with_body(shell::new_toast(shell::ToastKind::Error, shell::connect_failed_title(name)),
                                                                     shell::from_home(done.error().to_string())),
                                                    key));
    }
    cx.notify();
}

void update_pref(Preferences&, const std::function<void(shell::Prefs&)>& edit, ui::Context<Preferences>& cx) {
    shell::update_prefs(cx.app(), edit);
    cx.notify();
}

ui::AnyElement Preferences::render(ui::Window& window, ui::Context<Preferences>& cx) { return preferences_modal(*this, window, cx); }

ui::AnyElement preferences_modal(Preferences& view, ui::Window& window, ui::Context<Preferences>& cx) {
    ui::App& app = cx.app();
    // No value means that the closing transition has run out; while there is one, the modal is
    // drawn, also during closing.
    const std::optional<float> progress = shell::tween_progress(view.transition, window, shell::reduced_motion(app));
    if (!progress) {
        // Once: each later render of the closed view would queue another.
        if (!view.closed_sent) {
            view.closed_sent = true;
            // Deferred so that subscribers, who may drop the view in response, do not run in the
            // middle of its render.
            cx.defer([](Preferences&, ui::Context<Preferences>& c) { c.emit(PreferencesEvent{PreferencesEvent::Kind::Closed, 0}); });
        }
        return ui::div();
    }
    const float p = *progress;
    const float size = ui_size();
    const std::uint16_t strong = widgets::strong_weight();

    ui::Div nav = ui::div()
                      .flex_col()
                      .w(200)
                      .flex_none()
                      .p(8)
                      .gap(2)
                      .bg(theme_color(0))
                      .border_r(1)
                      .border_color(theme_color(22))
                      .rounded(ui::Corners{23.00885f, 0, 0, 23.00885f})
                      .shape(2.0f)
                      .child(ui::div()
                                 .flex_row()
                                 .items_center()
                                 .h(32)
                                 .px(8)
                                 .mb(4)
                                 .text_size(size)
                                 .font_weight(strong)
                                 .text_color(theme_color(4))
                                 .child(std::string(shell::ui_text(kSettings))));
    for (std::uint8_t i = 0; i < kPageCount; ++i) {
        const bool selected = view.page == i;
        // The handler captures i by value, since it runs long after the loop variable is gone.
        nav.child(widgets::nav_button("pref-nav", i, selected, window, app)
                      .flex_none()
                      .child(widgets::icon(kPages[i].icon, 14, theme_color(selected ? 4 : 15)))
                      .child(std::string(kPages[i].label()))
                      .on_click(cx.listener([i](Preferences& self, const ui::ClickEvent&, ui::Window&, ui::Context<Preferences>& c) {
                          select_page(self, i, c);
                      })));
    }

    // Relies on view.page being below kPageCount, which select_page keeps by clamping and the key
    // handler by wrapping. Code that sets the page in another way must do the same.
    const PrefPage& row = kPages[view.page];
    // The title and the close button stay put above the scrolling rows, so nothing scrolls under the ×.
    ui::Div header = ui::div()
                         .flex_none()
                         .relative_position()
                         .px(24)
                         .pt(24)
                         .child(ui::div()
                                    .flex_col()
                                    .gap(4)
                                    .pb(4)
                                    .child(ui::div().text_size(size).font_weight(strong).text_color(theme_color(4)).child(std::string(row.label())))
                                    .child(ui::div()
                                               .text_size(size * 0.875f)
                                               .text_color(theme_color(13))
                                               .child(std::string(row.description()))))
                         .child(ui::div().absolute().top(ui::px(12)).right(ui::px(12)).child(
                             widgets::icon_button("pref-close", 7, 15, window, app)
                                 .on_click(cx.listener([](Preferences& self, const ui::ClickEvent&, ui::Window&,
                                                          ui::Context<Preferences>& c) { begin_close(self, c); }))));
    // The page number is part of the id, so the scroll areas of two pages are separate elements. A
    // minimum height of 0 lets the area shrink below its content; with the usual flex minimum it
    // would grow past the card instead of scrolling.
    ui::Div body = ui::div()
                       .id(ui::ElementId("pref-body", view.page))
                       .flex_1()
                       .min_h(ui::px(0))
                       .overflow_y_scroll()
                       .flex_col()
                       .px(24)
                       .pt(20)
                       .pb(24)
                       .gap(20);
    // Stands above the page's own blocks and scrolls with them; changing the page clears it, so it
    // is not shown on a page it does not concern.
    if (view.settings_error)
        body.child(ui::div().text_size(size * 0.75f).text_color(theme_color(46)).child(*view.settings_error));
    for (ui::AnyElement& block : render_settings_page(view, window, cx)) body.child(std::move(block));

    ui::Div content = ui::div()
                          .flex_1()
                          .min_w(ui::px(0))
                          .flex_col()
                          .child(std::move(header))
                          .child(std::move(body));

    // The card tracks the view's focus so that key presses reach preferences_key_down. It is 920
    // px wide but no wider than its parent, and takes 82% of the parent's height, such as 820 of
    // 1000 px.
    ui::Div card = ui::div()
                       .id("preferences")
                       .key_context("Preferences")
                       .track_focus(view.focus)
                       .on_key_down(cx.listener([](Preferences& self, const ui::KeyDownEvent& e, ui::Window& w,
                                                   ui::Context<Preferences>& c) { preferences_key_down(self, e, w, c); }))
                       .w(920)
                       .max_w(ui::relative(1))
                       .h(ui::relative(0.82f))
                       .flex_row()
                       .text_size(size * 0.875f)
                       .text_color(theme_color(13))
                       .child(std::move(nav))
                       .child(std::move(content));

    // This handler receives the app and not the view, so it needs a handle; a weak one does not
    // keep the view alive through its own scrim.
    auto close = [weak = cx.weak_entity()](const ui::MouseDownEvent&, ui::Window&, ui::App& a) {
        weak.update(a, [](Preferences& self, ui::Context<Preferences>& c) { begin_close(self, c); });
    };
    return widgets::modal_dialog("pref-scrim", p, !view.transition.forward, 2, std::move(close), std::move(card));
}

}  // namespace prefs
