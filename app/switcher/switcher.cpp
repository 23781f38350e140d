/*
 * Moves a highlight through the open terminals while Alt or Ctrl is held and selects the
 * highlighted one on release. The first step notes which modifier is down and starts the opening
 * fade; later steps only move the highlight. Commit, cancel and a click on a row each close the
 * switcher, and just the first and last select a terminal. Rendering draws the panel from the same
 * state and clears the highlight once the closing fade has ended, so the state needs frames to
 * finish closing.
 */
#include "app/switcher/switcher.hpp"

#include <algorithm>

#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/workspace/agent_icon.hpp"
#include "app/workspace/workspace.hpp"

namespace switcher {
namespace {

using shell::theme_color;
using workspace::Workspace;

// Next, back, the modifier's name, cancel.
constexpr shell::TextRecord kHint{"{} next · {} back · release {} to switch · {} cancel", "{} 下一个 · {} 上一个 · 松开 {} 切换 · {} 取消",
                                  "{}で次へ · {}で前へ · {}を離して切り替え · {}でキャンセル"};

bool holds(HeldModifier held, ui::Modifiers m) {
    switch (held) {
    case HeldModifier::Alt: return m.alt;
    case HeldModifier::Ctrl: return m.control;
    case HeldModifier::None: return false;
    }
    return false;
}

// Alt wins when both are down; the result decides whose release commits.
HeldModifier held_now(ui::Modifiers m) {
    if (m.alt) return HeldModifier::Alt;
    if (m.control) return HeldModifier::Ctrl;
    return HeldModifier::None;
}

// The label of the first row of the action whose keystroke has the modifier, else of its first row.
std::string key_label(std::string_view action, HeldModifier held) {
    const shell::KeyBindingRow* first = nullptr;
    for (const shell::KeyBindingRow& r : shell::key_binding_rows()) {
        if (r.action()->name() != action) continue;
        // Kept as the fallback, even if its keystroke does not parse. With no held modifier it is
        // always the answer.
        if (!first) first = &r;
        const auto k = ui::Keystroke::parse(r.keystroke);
        if (k && held != HeldModifier::None && holds(held, k->modifiers)) return shell::keystroke_label(r.keystroke);
    }
    return first ? shell::keystroke_label(first->keystroke) : std::string();
}

// The list position to step from: the highlight while open, else the active terminal, else 0 when
// that terminal is not in the list.
std::size_t start_position(const Workspace& ws, const std::vector<terminal::TerminalEntry>& entries, ui::App& app) {
    if (switcher_open(ws.switcher_state)) return *ws.switcher_state.highlight;
    const std::size_t a = ws.active;
    const std::size_t k = a < ws.projects.size() ? ws.projects[a].read(app).active_slot : 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].project_index == a && entries[i].slot_index == k) return i;
    return 0;
}

ui::Div project_header(const std::string& name) {
    const shell::Appearance& a = shell::current_appearance();
    return ui::div()
        .pt(6)
        .px(8)
        .text_size(0.75f * a.ui_font.size)
        .font_weight(static_cast<std::uint16_t>(std::min(a.ui_font.weight + 100, 900.0f)))
        .text_color(theme_color(14))
        .child(name);
}

}  // namespace

void step_switcher(Workspace& ws, int step, ui::Window& window, ui::Context<Workspace>& cx) {
    ui::App& app = cx.app();
    const auto entries = terminal::terminal_entries(ws.projects, app);
    const std::size_t n = entries.size();
    if (n == 0) return;
    const std::size_t s = start_position(ws, entries, app);
    const auto count = static_cast<long long>(n);
    // Signed arithmetic, because stepping back from 0 would wrap an unsigned value. With 3
    // entries, 0 and step -1 give (-1 + 3) % 3 = 2. The remainder also brings a highlight past the
    // end of a shortened list back into range.
    const std::size_t h = static_cast<std::size_t>(((static_cast<long long>(s) + step) % count + count) % count);
    SwitcherState& st = ws.switcher_state;
    // An open switcher keeps the modifier it was opened with, so pressing the other one midway
    // does not change whose release commits.
    const HeldModifier held = switcher_open(st) ? st.held : held_now(window.modifiers());
    if (held == HeldModifier::None) {
        // A key without a modifier to release: nothing would ever commit it.
        workspace::select_terminal(ws, entries[h].project_index, entries[h].slot_index, window, cx);
        return;
    }
    const ui::Instant now = app.now();
    // Read before the start time and base are overwritten. Reopening during a closing fade thus
    // goes on from the present opacity instead of jumping to 0.
    const float p = st.highlight ? switcher_progress(st, now) : 0.0f;
    st.base_progress = p;
    st.started_at = now;
    st.opening = true;
    st.highlight = h;
    st.held = held;
    cx.notify();
}

// Stepping has only moved the highlight, so there is no selection to restore. The release that
// follows finds the switcher closed and commits nothing.
void cancel_switcher(Workspace& ws, ui::Context<Workspace>& cx) {
    close_switcher(ws.switcher_state, cx.app().now());
    cx.notify();
}

void commit_switcher(Workspace& ws, ui::Modifiers modifiers, ui::Window& window, ui::Context<Workspace>& cx) {
    SwitcherState& st = ws.switcher_state;
    if (holds(st.held, modifiers)) return;
    if (!switcher_open(st)) return;
    // Copied before closing changes the state. The entries are collected afresh, so the index is
    // checked: a terminal may have closed since the last step.
    const std::size_t i = *st.highlight;
    close_switcher(st, cx.app().now());
    const auto entries = terminal::terminal_entries(ws.projects, cx.app());
    if (i < entries.size()) workspace::select_terminal(ws, entries[i].project_index, entries[i].slot_index, window, cx);
    cx.notify();
}

// Closes first, so the later release of the modifier finds no open switcher and cannot select a
// second terminal.
void pick_switcher_row(Workspace& ws, std::size_t project, std::size_t slot, ui::Window& window, ui::Context<Workspace>& cx) {
    close_switcher(ws.switcher_state, cx.app().now());
    workspace::select_terminal(ws, project, slot, window, cx);
    cx.notify();
}

std::string switcher_hint(HeldModifier held) {
    // The order must follow the placeholders in each translation of `kHint`, since labels are
    // filled in by position. The cancel label ignores the held modifier.
    const std::string labels[] = {
        key_label(shell::actions::workspace::NextTerminal::kName, held),
        key_label(shell::actions::workspace::PrevTerminal::kName, held),
        std::string(held == HeldModifier::Ctrl ? "Ctrl" : "Alt"),
        key_label(shell::actions::workspace::CancelSwitcher::kName, HeldModifier::None),
    };
    const std::string_view t = shell::ui_text(kHint);
    std::string out;
    std::size_t from = 0;
    for (const std::string& label : labels) {
        const std::size_t at = t.find("{}", from);
        // With fewer placeholders than labels the spare labels are dropped; the text after the
        // last one is appended below.
        if (at == std::string_view::npos) break;
        out.append(t.substr(from, at - from)).append(label);
        from = at + 2;
    }
    return out.append(t.substr(from));
}

ui::AnyElement render_switcher(Workspace& ws, const std::vector<terminal::TerminalEntry>& entries, ui::Window& window,
                               ui::Context<Workspace>& cx) {
    ui::App& app = cx.app();
    SwitcherState& st = ws.switcher_state;
    const float p = shell::reduced_motion(app) ? (st.opening ? 1.0f : 0.0f) : switcher_progress(st, app.now());
    // The highlight outlives the close so that the fading panel still shows its row; it is dropped
    // here at the end. With reduced motion that is the first frame after closing.
    if (!st.opening && p <= 0) {
        st.highlight.reset();
        return {};
    }
    // Frames are requested while a fade runs in either direction; a fully open panel asks for
    // none.
    if (!(st.opening && p >= 1)) window.request_animation_frame();
    if (!st.highlight) return {};
    const float e = shell::ease(p);

    ui::Div panel = ui::div()
                        .id("switcher")
                        .w(420)
                        .flex()
                        .flex_col()
                        .gap(2)
                        .p(8)
                        .opacity(e)
                        .bg(theme_color(2))
                        .border(1, theme_color(23))
                        .rounded(widgets::radius(28))
                        .shape(2.0f)
                        .shadow(shell::theme_shadows(3))
                        .text_color(theme_color(13));
    // The panel slides up by 4 px as it opens: e = 0.5 leaves 2 px. The negative bottom margin
    // cancels the top one, so its outer height stays the same.
    if (const float shift = (1 - e) * 4; shift != 0) panel.mt(shift).mb(-shift);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const terminal::TerminalEntry& entry = entries[i];
        // A header appears where the project changes, which relies on a project's entries being
        // adjacent.
        if (i == 0 || entry.project_index != entries[i - 1].project_index) panel.child(project_header(entry.project_name));
        ui::Div row = widgets::nav_button("switch", i, i == *st.highlight, window, app).flex_none();
        row.child(workspace::agent_icon(entry.program, 14, app))
            .child(ui::div()
                       .flex_grow(1)
                       .flex_shrink(1)
                       .flex_basis(ui::px(0))
                       .min_w(0)
                       .overflow_hidden()
                       .whitespace_nowrap()
                       .text_ellipsis()
                       .child(entry.label));
        // Copied out because the click comes after this frame, when the caller's entry list may be
        // gone.
        const std::size_t project = entry.project_index, slot = entry.slot_index;
        row.on_click(cx.listener([project, slot](Workspace& self, const ui::ClickEvent&, ui::Window& w, ui::Context<Workspace>& c) {
            pick_switcher_row(self, project, slot, w, c);
        }));
        panel.child(std::move(row));
    }
    panel.child(ui::div()
                    .mt(6)
                    .pt(8)
                    .px(8)
                    .border_t(1)
                    .border_color(theme_color(22))
                    .text_size(0.75f * shell::current_appearance().ui_font.size)
                    .text_color(theme_color(14))
                    .child(switcher_hint(st.held)));
    // Children at the top: the panel is as tall as its rows.
    return ui::div().absolute().top(0).left(0).right(0).bottom(0).flex().flex_row().justify_center().items_start().pt(80).child(
        std::move(panel));
}

}  // namespace switcher
