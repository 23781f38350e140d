/*
 * Builds the dashboard bar, with the active terminal's title on the left, the page tabs in the
 * middle and the terminal, sound and update controls on the right, and also the welcome panel. The
 * title's layout is a loop across frames: invisible canvases read widths and left edges at
 * prepaint, store changes in a shared TitleRoom after the frame, and notify the workspace so the
 * next render uses them. title_room and terminal_toggle reach that TitleRoom through the same
 * element id, so the two ids must stay equal. The functions that judge the title's limit, its
 * overflow and the toggle's hint work on those stored numbers alone. Clicks are handed on to the
 * workspace, updater and prefs functions.
 */
#include "app/switcher/dashboard.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fmt/format.h>
#include <memory>

#include "app/edge/edge.hpp"
#include "app/prefs/controls.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/shell/theme.hpp"
#include "app/workspace/terminal_labels.hpp"
#include "app/terminal/terminal.hpp"
#include "app/tip/tip.hpp"
#include "app/update/update.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "app/workspace/agent_icon.hpp"

namespace switcher {

namespace {

using shell::theme_color;
using shell::TextRecord;
using workspace::Workspace;
using WsContext = ui::Context<Workspace>;

// Icon table entries.
constexpr int kFolderPlus = 2, kTerminalIcon = 5, kBot = 6, kFileText = 12, kGauge = 13, kTrophy = 14, kCode = 23,
              kDownload = 24, kVolume = 33, kVolumeOff = 34, kWaveform = 35;

// One tab button: `id` is its element id and must differ from the other rows', `label` holds the
// English, Chinese and Japanese text in that order, and `tab` is the page a click selects.
struct TabRow {
    const char* id;
    TextRecord label;
    int icon;
    shell::Tab tab;
};

// The order here is the order on screen; tab_strip loops over the table, so a new row needs no
// other change in the strip.
constexpr TabRow kTabs[] = {
    {"tab-files", {"Files", "文件", "ファイル"}, kFileText, shell::Tab::Files},
    {"tab-game", {"Game View", "游戏视图", "ゲームビュー"}, kGauge, shell::Tab::Game},
    {"tab-bees", {"Bees", "蜂群", "蜂群"}, kBot, shell::Tab::Bees},
    {"tab-git", {"Git", "Git", "Git"}, kCode, shell::Tab::Git},
    {"tab-ranks", {"Ranks", "排行榜", "ランキング"}, kTrophy, shell::Tab::Ranks},
};

constexpr TextRecord kTerminalLabel{"Terminal", "终端", "ターミナル"};
// The sound texts name what a click will do, not the present state, so the "off" text belongs to a
// sound that is on.
constexpr TextRecord kMusicOff{"Turn music off", "关闭音乐", "音楽をオフ"};
constexpr TextRecord kMusicOn{"Turn music on", "开启音乐", "音楽をオン"};
constexpr TextRecord kSfxOff{"Turn tool hits off", "关闭工具打击", "ツールヒットをオフ"};
constexpr TextRecord kSfxOn{"Turn tool hits on", "开启工具打击", "ツールヒットをオン"};
constexpr TextRecord kWelcome{"Each project gets its own terminals and meadows.", "每个项目有自己的终端与草地。",
                              "プロジェクトごとに専用のターミナルと草地があります。"};
constexpr TextRecord kAddProject{"Add Project…", "添加项目…", "プロジェクトを追加…"};

ui::Hsla at(ui::Hsla c, float amount) { return c.with_alpha_scaled(amount); }

// max(a, b) where a NaN on one side takes the other.
float level_max(float a, float b) {
    // std::max returns its first argument when the comparison is false, so a NaN in `a` would come
    // through without these checks. With NaN on both sides the result is still NaN.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

// IEEE total order of f32, as the integer order of the sign-folded bits.
std::int32_t total_key(float v) {
    // Floats store sign and magnitude, so the integers of negative floats run backwards; flipping
    // the lower 31 bits turns them round. For example -0.0 has the bits 0x80000000 and gets the
    // key -1, just below +0.0 with the key 0.
    const auto bits = std::bit_cast<std::int32_t>(v);
    return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7fffffff) : bits;
}
// Unlike `>`, this also ranks NaN: a positive NaN lies above infinity and a negative one below
// minus infinity.
bool total_greater(float a, float b) { return total_key(a) > total_key(b); }

// An invisible element over its parent that stores one value of its bounds at prepaint; a change
// lands after the frame and renders the workspace again.
ui::AnyElement measuring_canvas(std::shared_ptr<TitleRoom> room, RoomField field, bool width, ui::WeakEntity<Workspace> ws) {
    // The canvas is absolute with no inset, so it takes the box of its positioned parent; each
    // parent that gets one is therefore set to relative_position.
    auto c = ui::canvas(
        [room, field, width, ws](ui::Bounds b, ui::Window& window, ui::App&) {
            const float value = width ? b.size.width : b.origin.x;
            // An unchanged value stops here, which ends the measure and render loop once the
            // layout has settled.
            if (!measured_room(*room, field, value)) return;
            window.defer([room, field, value, ws](ui::Window&, ui::App& app) {
                // Worked out again from the room as it is now, not carried over from prepaint:
                // several canvases can defer in one frame, and a copy made earlier would undo the
                // fields the others have just stored.
                const std::optional<TitleRoom> next = measured_room(*room, field, value);
                if (!next) return;
                *room = *next;
                // The workspace is held weakly and may be gone by the time the deferred call runs;
                // the room itself is kept alive by the captured pointer.
                if (auto w = ws.upgrade()) app.notify(w->id());
            });
        },
        [](ui::Bounds, ui::Window&, ui::PaintContext&) {});
    c.absolute().inset(ui::px(0));
    return ui::AnyElement(std::move(c));
}

// `tabs_canvas` measures the tab strip but is made with the title, because it writes to the same
// room; render_dashboard passes it on to tab_strip.
struct TitleParts {
    ui::AnyElement room;
    ui::AnyElement tabs_canvas;
};

// Lays out the title pill, or the rename field in its place, from the numbers of earlier frames.
// With `measuring` false the canvases are empty elements and the stored numbers stay as they are.
TitleParts title_room(Workspace& ws, std::string title, const std::optional<std::string>& program, bool measuring,
                      ui::Window& window, WsContext& cx) {
    ui::App& app = cx.app();
    auto room = window.element_state<std::shared_ptr<TitleRoom>>(ui::ElementId("dashboard-title-room"),
                                                                  [] { return std::make_shared<TitleRoom>(); });
    // A copy, so the limit and the fade below are judged from the same set of measurements.
    const TitleRoom m = *room;
    const auto weak = cx.weak_entity();
    auto measure = [&](RoomField field, bool width) {
        return measuring ? measuring_canvas(room, field, width, weak) : ui::AnyElement();
    };
    const shell::Appearance& a = shell::current_appearance();

    // Stays null unless the rename began in the dashboard and both its project and its hive name
    // match the active slot. Switching to another terminal during a rename thus brings the plain
    // title back.
    const workspace::RenameState* rename = nullptr;
    std::size_t active_slot = 0;
    if (const auto* p = workspace::active_project(ws)) {
        const workspace::Project& pr = p->read(app);
        active_slot = pr.active_slot;
        if (ws.rename && ws.rename->from_dashboard && ws.rename->project == *p && pr.active_slot < pr.slots.size() &&
            ws.rename->hive_name == pr.slots[pr.active_slot].hive_name)
            rename = &*ws.rename;
    }

    // The weight is 100 above the buffer font's, capped at 900: 400 gives 500, and 850 gives 900.
    ui::Div pill = ui::div()
                       .id("dashboard-title")
                       .flex()
                       .flex_row()
                       .min_w(ui::px(0))
                       .items_center()
                       .gap(8)
                       .h(28)
                       .px(6)
                       .rounded(widgets::radius(12))
                       .shape(2.0f)
                       .text_size(a.buffer_font.size * 0.875f)
                       .font_weight(static_cast<std::uint16_t>(std::min(a.buffer_font.weight + 100.f, 900.f)))
                       .text_color(theme_color(4));
    // Before the first measurement there is no limit, and the pill takes its natural width.
    if (auto limit = title_pill_limit(m)) pill.max_w(ui::px(*limit));
    pill.child(workspace::agent_icon(program, 16, app));

    // This branch adds neither the title nor the clip canvas, so title_width and clip_width keep
    // their last values while the field is open.
    if (rename) {
        pill = widgets::field_frame(std::move(pill));
        pill.flex_1().child(ui::AnyElement(ui::with_animation(
                ui::div().flex().flex_row().flex_1().min_w(ui::px(0)).child(ui::view(rename->field)),
                ui::ElementId("title-rename"), widgets::pop_animation(false),
                [](ui::Div d, float p) { return std::move(d).opacity(p); })));
    } else {
        // flex_none and nowrap keep the text at its full width however narrow the pill is;
        // title_width would otherwise shrink with the clip and an overflow could not be seen.
        ui::Div text = ui::div()
                           .relative_position()
                           .flex_none()
                           .whitespace_nowrap()
                           .child(std::move(title))
                           .child(measure(&TitleRoom::title_width, true));
        // The clip may shrink to nothing and cuts off the text; its own width is the one
        // title_overflows compares with the text's. The id given to pop_in depends on the project
        // index and hive name, not on the title's wording.
        ui::Div clip = ui::div()
                           .relative_position()
                           .flex()
                           .flex_row()
                           .min_w(ui::px(0))
                           .overflow_hidden()
                           .child(measure(&TitleRoom::clip_width, true))
                           .child(widgets::pop_in(std::move(text), ui::ElementId(title_identity(ws, app))));
        // A 40 px ramp over the right end of a cut title. Its colour has to be the bar's own
        // background, token 1, and the reversed row puts the first strip at the right edge.
        if (title_overflows(m)) {
            ui::Div fade = ui::div().absolute().top(ui::px(0)).right(ui::px(0)).bottom(ui::px(0)).w(40).flex().flex_row_reverse();
            for (ui::Div& strip : edge::fade_ramp_across(theme_color(1))) fade.child(std::move(strip));
            clip.child(std::move(fade));
        }
        pill.child(std::move(clip));
        const std::size_t project = ws.active;
        pill.on_click(cx.listener([project, active_slot](Workspace& self, const ui::ClickEvent& e, ui::Window& w, WsContext& c) {
            // Keyboard clicks and single clicks do nothing; the second click of a double click
            // starts the rename.
            if (e.keyboard || e.up.click_count < 2) return;
            workspace::start_rename(self, project, active_slot, true, w, c);
        }));
    }

    // The holder's left edge is room_left, where the title's room begins. It can shrink below its
    // content because of min_w 0, so a narrow bar squeezes the title before the tabs.
    ui::Div holder = ui::div()
                         .relative_position()
                         .flex()
                         .flex_row()
                         .flex_1()
                         .min_w(ui::px(0))
                         .items_center()
                         .child(measure(&TitleRoom::room_left, false))
                         .child(std::move(pill));
    // Squeezed to nothing, the icon and padding would still stick out over the tabs; the rename
    // field keeps its frame's shadow.
    if (!rename) holder.overflow_hidden();
    return {ui::AnyElement(std::move(holder)), measure(&TitleRoom::tabs_left, false)};
}

// The canvas sits in the wrapper next to the panel, so the x it reports is the left edge of the
// whole strip, where the title's room ends.
ui::AnyElement tab_strip(Workspace& ws, ui::AnyElement tabs_canvas, ui::Window& window, WsContext& cx) {
    ui::Div tabs = widgets::panel();
    for (const TabRow& row : kTabs) {
        const bool selected = ws.tab == row.tab;
        // The listener captures this value and not the loop's reference, since it runs long after
        // the loop.
        const shell::Tab page = row.tab;
        tabs.child(widgets::hover_button(row.id, selected, window, cx.app())
                       .child(widgets::icon(row.icon, 14, theme_color(selected ? 4 : 15)))
                       .child(std::string(shell::ui_text(row.label)))
                       .on_click(cx.listener([page](Workspace& self, const ui::ClickEvent&, ui::Window& w, WsContext& c) {
                           workspace::set_tab(self, page, &w, c);
                       })));
    }
    return ui::AnyElement(ui::div().relative_position().flex_none().child(std::move(tabs)).child(std::move(tabs_canvas)));
}

// Builds the Terminal button with its shortcut hint, which is dropped when the title needs the
// room.
ui::AnyElement terminal_toggle(Workspace& ws, bool measuring, ui::Window& window, WsContext& cx) {
    auto room = window.element_state<std::shared_ptr<TitleRoom>>(ui::ElementId("dashboard-title-room"),
                                                                  [] { return std::make_shared<TitleRoom>(); });
    const bool show_hint = shows_toggle_hint(*room);
    // Must follow shows_toggle_hint, which reads the old flag to learn whether the stored widths
    // were measured with the hint on screen. No notify is needed, as the flag only records what
    // this render does.
    room->hint_shown = show_hint;
    const widgets::ControlSnapshot c = widgets::control_state("toggle-terminal", ws.card_shown, window, cx.app());
    // The stronger of the hover and active levels drives both the background and the text colour,
    // so an open card keeps the button lit without the pointer over it.
    const float t = level_max(c.hover, c.active);
    const shell::Appearance& a = shell::current_appearance();
    // Stays empty when there is no binding or no room for it; then neither the hint box nor its
    // measuring canvas is added.
    std::string hint;
    if (const shell::KeyBindingRow* row = shell::toggle_card_binding(); row && show_hint)
        hint = shell::keystroke_label(row->keystroke);
    ui::AnyElement hint_box;
    if (!hint.empty()) {
        ui::Div d = ui::div().relative_position().text_color(theme_color(14)).child(std::move(hint));
        if (measuring) d.child(measuring_canvas(room, &TitleRoom::hint_width, true, cx.weak_entity()));
        hint_box = ui::AnyElement(std::move(d));
    }
    ui::AnyElement canvas;
    if (measuring) {
        // Records where the button was last laid out, through a pointer shared with the workspace.
        // It overwrites the bounds at each prepaint and asks for no new render.
        auto c = ui::canvas([anchor = ws.toggle_anchor](ui::Bounds b, ui::Window&, ui::App&) { *anchor = b; },
                            [](ui::Bounds, ui::Window&, ui::PaintContext&) {});
        c.absolute().inset(ui::px(0));
        canvas = ui::AnyElement(std::move(c));
    }
    ui::Div row = widgets::padded_row("toggle-terminal")
                      .cursor(ui::Cursor::PointingHand)
                      .h(24)
                      .px(8)
                      .text_size(a.buffer_font.size * 0.75f)
                      .font_weight(static_cast<std::uint16_t>(a.buffer_font.weight))
                      .bg(at(theme_color(17), t))
                      .text_color(shell::composite_over(theme_color(13), at(theme_color(4), t)))
                      .hover([](ui::StyleEdit s) { s.bg(theme_color(18)); })
                      .relative_position()
                      .child(std::move(canvas))
                      .child(widgets::icon(kTerminalIcon, 14, theme_color(14)))
                      .child(std::string(shell::ui_text(kTerminalLabel)))
                      .child(std::move(hint_box))
                      .on_click(cx.listener([](Workspace& self, const ui::ClickEvent&, ui::Window& w, WsContext& cx2) {
                          workspace::toggle_card(self, w, cx2);
                      }));
    return ui::AnyElement(widgets::track_hover(std::move(row), c, window));
}

// Both update texts need a "{}" in each language: update_tip replaces it without checking, and
// std::string::replace throws when the position was not found.
constexpr TextRecord kUpdateStaged{"Update to {} and restart", "更新到 {} 并重启", "{}にアップデートして再起動"};
constexpr TextRecord kUpdateAvailable{"Download NuvrinCode {}", "下载 NuvrinCode {}", "NuvrinCode{}をダウンロード"};
constexpr TextRecord kRestartTitle{"Update and restart?", "更新并重启？", "アップデートして再起動しますか？"};
constexpr TextRecord kRestartDetail{"Programs running in terminals will be stopped.", "终端中运行的程序将被停止。",
                                    "ターミナルで実行中のプログラムは停止されます。"};
constexpr TextRecord kUpdateButton{"Update", "更新", "アップデート"};
constexpr TextRecord kCancelButton{"Cancel", "取消", "キャンセル"};

// A program other than the shell in the foreground of any open terminal.
bool any_terminal_busy(const Workspace& ws, ui::App& app) {
    // Stops at the first busy terminal, looking through the slots of every project and not just
    // the active one.
    for (const auto& p : ws.projects)
        for (const workspace::TerminalSlot& slot : p.read(app).slots)
            if (terminal::foreground_job_name(slot.terminal.read(app))) return true;
    return false;
}

// Installing restarts the program and ends every shell, so a running program asks first; an update
// that is only available restarts nothing.
void run_update(Workspace& ws, ui::Window& window, WsContext& cx) {
    // Two cases go straight to the updater: an update that is not staged yet, and a staged one
    // while no terminal is busy. Only a staged update with a program running reaches the prompt.
    if (!updater::kept_ready_staged(cx.app()) || !any_terminal_busy(ws, cx.app())) return updater::install_update(cx.app());
    // Another click while a prompt is open is dropped, so a second one is not put up.
    if (window.has_prompt()) return;
    ui::Window::Prompt p;
    p.title = std::string(shell::ui_text(kRestartTitle));
    p.detail = std::string(shell::ui_text(kRestartDetail));
    p.buttons = {std::string(shell::ui_text(kUpdateButton)), std::string(shell::ui_text(kCancelButton))};
    p.level = ui::Window::Prompt::Level::Warning;
    // The index of Cancel in `buttons`, so the default choice leaves the running programs alone.
    p.default_button = 1;
    // `button` follows the order of `buttons`: 0 is Update, and any other answer changes nothing.
    // Reordering the list means changing this test and the default as well.
    p.answer = [](std::size_t button, ui::Window&, ui::App& app) {
        if (button == 0) updater::install_update(app);
    };
    window.prompt(std::move(p));
}

// Gives an empty element when no update is ready. The version is copied into the tooltip text
// during the render, so the listener keeps no pointer to `ready`.
ui::AnyElement update_button(WsContext& cx) {
    const update::Ready* ready = updater::kept_ready(cx.app());
    if (!ready) return ui::AnyElement();
    std::string text = update_tip(ready->version, updater::kept_ready_staged(cx.app()));
    return ui::AnyElement(ui::div()
                              .id("update-ready")
                              .flex()
                              .flex_none()
                              .items_center()
                              .justify_center()
                              .w(24)
                              .h(24)
                              .rounded(9999)
                              .bg(ui::rgb(0xf8ba3f))
                              .cursor(ui::Cursor::PointingHand)
                              .tooltip(tip::tip_builder(std::move(text)))
                              .child(widgets::icon(kDownload, 14, ui::rgb(0x64470e)))
                              .on_click(cx.listener([](Workspace& self, const ui::ClickEvent&, ui::Window& w, WsContext& c) {
                                  run_update(self, w, c);
                              })));
}

}  // namespace

// Returns the room with one field replaced, or nothing when the value is already stored, which
// callers take as "no new render needed".
std::optional<TitleRoom> measured_room(const TitleRoom& stored, RoomField field, float value) {
    // NaN is unequal even to itself, so a stored NaN would count as a change in each frame and
    // keep the workspace rendering without end.
    if (!std::isfinite(value)) value = 0;
    if (stored.*field == value) return std::nullopt;
    TitleRoom next = stored;
    next.*field = value;
    return next;
}

std::string update_tip(std::string_view version, bool staged) {
    std::string text(shell::ui_text(staged ? kUpdateStaged : kUpdateAvailable));
    // Fills in the first "{}" only: version 1.2, when staged, gives "Update to 1.2 and restart" in
    // English.
    text.replace(text.find("{}"), 2, version);
    return text;
}

// The distance from the title's left edge to the tabs: 400 and 8 give 392. Zero or less, as before
// anything is measured, means no limit rather than a pill of no width.
std::optional<float> title_pill_limit(const TitleRoom& room) {
    const float width = room.tabs_left - room.room_left;
    if (!total_greater(width, 0.f)) return std::nullopt;
    return width;
}

// Decides whether the title can spare the hint's width. The result must not depend on whether the
// hint is showing now, or the hint would flicker on and off from frame to frame.
bool shows_toggle_hint(const TitleRoom& room) {
    // The pill's padding, icon and gap, and the gap before the hint.
    constexpr float kPillFrame = 36, kHintGap = 6, kTitleStart = 80;
    const float width = room.tabs_left - room.room_left;
    // A hint can only be measured while it is shown, so an unmeasured one is shown first.
    if (!total_greater(room.hint_width, 0.f)) return true;
    // The room the title would have with the hint hidden. With a 30 px hint showing and 100 px of
    // room this is 136; once the hint is gone and the room has grown to 136, it is 136 again.
    const float without = std::max(width, 0.f) + (room.hint_shown ? room.hint_width + kHintGap : 0.f);
    // Continuing with 136, the hint would leave 100. A 200 px title counts as 80 and needs 116, so
    // the hint goes; a 50 px title needs 86, so it stays.
    return !(without - room.hint_width - kHintGap < kPillFrame + std::min(room.title_width, kTitleStart));
}

bool title_overflows(const TitleRoom& room) { return total_greater(room.title_width, room.clip_width + 0.5f); }

// Project index 2 with the hive name "a" gives "title-2-a". Without a project, or with the active
// slot out of range, the name part is empty.
std::string title_identity(const Workspace& ws, ui::App& app) {
    std::string hive;
    if (const auto* p = workspace::active_project(ws)) {
        const workspace::Project& pr = p->read(app);
        if (pr.active_slot < pr.slots.size()) hive = pr.slots[pr.active_slot].hive_name;
    }
    return fmt::format("title-{}-{}", ws.active, hive);
}

// `on_label` is the text shown while the sound is on, so callers pass the "Turn … off" record
// there.
ui::AnyElement sound_toggle(const char* id, int icon, bool on, const TextRecord& on_label, const TextRecord& off_label,
                            SoundField field, ui::Window& window, WsContext& cx) {
    const std::string label(shell::ui_text(on ? on_label : off_label));
    return ui::AnyElement(widgets::icon_button(id, icon, on ? 15 : 16, window, cx.app())
                              .tooltip(tip::tip_builder(label))
                              .on_click(cx.listener([field](Workspace&, const ui::ClickEvent&, ui::Window& w, WsContext& c) {
                                  // Ends the click here, so it does not also reach handlers on the
                                  // elements around the button.
                                  w.stop_propagation();
                                  prefs::apply_sound_settings(c.app(), [field](shell::Levels& l) {
                                      // Flips the flag in the settings themselves and not the `on`
                                      // seen at render time, so two clicks before a redraw cancel
                                      // out.
                                      bool& flag = field == SoundField::Music ? l.music_on : l.sfx_on;
                                      flag = !flag;
                                  });
                                  c.notify();
                              })));
}

ui::AnyElement render_dashboard(Workspace& ws, std::string title, std::optional<std::string> program, ui::Window& window,
                                WsContext& cx, bool measuring) {
    ui::App& app = cx.app();
    // Comes before the strip and the right side are put together, because it also yields the
    // canvas that tab_strip needs.
    TitleParts parts = title_room(ws, std::move(title), program, measuring, window, cx);
    // Read at each render, so the notify after a toggle is enough to update the buttons. Music
    // keeps one icon and shows its state by colour alone, while the tool hits button also swaps
    // its icon.
    const shell::Levels sound = shell::current_prefs(app).sound;
    // At least as wide as its controls, so a narrow header takes the room from the title and the
    // controls never slide over the tabs.
    ui::Div right = ui::div()
                        .flex()
                        .flex_row()
                        .flex_1()
                        .items_center()
                        .justify_end()
                        .gap(8)
                        .child(terminal_toggle(ws, measuring, window, cx))
                        .child(sound_toggle("dash-music", kWaveform, sound.music_on, kMusicOff, kMusicOn, SoundField::Music,
                                            window, cx))
                        .child(sound_toggle("dash-sfx", sound.sfx_on ? kVolume : kVolumeOff, sound.sfx_on, kSfxOff, kSfxOn,
                                            SoundField::Sfx, window, cx))
                        .child(update_button(cx));
    // The title's holder and the right side both have flex_1, so they share the space left over
    // equally and the tabs stay centred while both sides fit.
    return ui::AnyElement(ui::div()
                              .id("dashboard")
                              .flex()
                              .flex_row()
                              .flex_none()
                              .items_center()
                              .gap(8)
                              .h(kDashboardHeight)
                              .px(8)
                              .bg(theme_color(1))  // the floor's colour, which the title's fade ends in
                              .border_b(1)
                              .border_color(theme_color(22))  // the token carries the hairline's alpha
                              .child(std::move(parts.room))
                              .child(tab_strip(ws, std::move(parts.tabs_canvas), window, cx))
                              .child(std::move(right)));
}

// Takes no workspace, since the listener is handed one when the button is clicked.
ui::AnyElement render_welcome(WsContext& cx) {
    ui::Div button = widgets::accent_button("welcome-add", false)
                         .child(std::string(shell::ui_text(kAddProject)))
                         .on_click(cx.listener([](Workspace& self, const ui::ClickEvent&, ui::Window& w, WsContext& c) {
                             workspace::prompt_open_project(self, w, c);
                         }));
    return ui::AnyElement(widgets::card_frame(ui::div().id("welcome").flex_1().h(ui::relative(1)).overflow_hidden())
                              .child(widgets::section_header(kFolderPlus, std::string(shell::ui_text(kWelcome))).child(std::move(button))));
}

}  // namespace switcher
