/*
 * Shows the account entry as one of three faces chosen from the hub's state: an empty block while
 * loading, a login button with an optional notice when signed out or signing in, and a user button
 * with a popup menu when signed in. Clicking the button toggles the menu and moves focus into it;
 * an outside press, Escape or choosing an item closes it through one shared path that records the
 * time. The toggle consults that time to ignore a click that comes right after a close. Hub
 * changes trigger a repaint and close the menu once nobody is signed in.
 */
#include "app/feed/chip.hpp"

#include <algorithm>
#include <string>

#include "app/feed/user_menu.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/containers.hpp"
#include "ui/overlay/overlay.hpp"
#include "ui/text_input/text_input.hpp"

namespace feed {

namespace {

using shell::theme_color;
using shell::TextRecord;

// Theme colour tokens for theme_color.
constexpr int kFaintText = 14, kUserButtonFill = 28;

struct Entry {
    std::uint8_t icon;
    TextRecord label;
};
// Icon indices of the shared table: user-plus, user, globe, brand-nuvrin, settings, log-out.
constexpr Entry kEntries[6] = {
    {38, {"Invite a friend", "邀请好友", "友達を招待"}},
    {37, {"Profile", "战绩", "プロフィール"}},
    {44, {"Visit Olverant", "访问 Olverant", "Olverantを開く"}},
    {0, {"Visit Nuvrin", "访问 Nuvrin", "Nuvrinを開く"}},
    {29, {"Settings", "设置", "設定"}},
    {26, {"Log out", "退出登录", "サインアウト"}},
};
constexpr TextRecord kInviteCopied{"Invite link copied", "邀请链接已复制", "招待リンクをコピーしました"};
constexpr TextRecord kNuvrinSoon{"Nuvrin is coming soon", "Nuvrin 即将上线", "Nuvrinは近日公開"};

// Looked up on each menu render, so the hint follows the current binding. With no binding the text
// is empty.
std::string settings_hint() {
    const shell::KeyBindingRow* row = shell::settings_binding();
    return row ? shell::keystroke_label(row->keystroke) : std::string();
}

}  // namespace

Chip::Chip(ui::Entity<Hub> hub, ui::Context<Chip>& cx) : hub_(std::move(hub)) {
    // Rendering reads the hub's state directly, so this observation is what makes the chip follow
    // sign-in, sign-out and notices.
    hub_observation_ = cx.observe(hub_, [](Chip& chip, ui::Context<Chip>& cx) { chip.hub_changed(cx); });
}

ui::AnyElement Chip::render(ui::Window& window, ui::Context<Chip>& cx) {
    const Hub& hub = hub_.read(cx.app());
    switch (hub.state.kind) {
    case AccountStateKind::Loading:
        return ui::div().id("user-chip").flex_none().h(28);
    case AccountStateKind::SignedOut:
    case AccountStateKind::SigningIn: {
        ui::Div face = ui::div().id("user-chip").flex().flex_col().gap(4).flex_none().child(
            widgets::login_button("account-log-in", true).w_full());
        if (hub.notice)
            face.child(ui::div()
                           .px(8)
                           .text_size(widgets::small_text_size())
                           .text_color(theme_color(kFaintText))
                           .child(*hub.notice));
        return face;
    }
    case AccountStateKind::SignedIn:
        break;
    }
    // The signed-in state must carry a profile; it is dereferenced without a check here.
    const account::Profile& profile = *hub.state.profile;
    ui::Div face = ui::div().id("user-chip").flex().flex_row().flex_none();
    // The menu exists as an element only while open_ is set, so closing it is just clearing the
    // flag and notifying.
    if (open_) face.child(render_menu(profile, cx));

    const widgets::ControlSnapshot c = widgets::control_state("user-button", open_, window, cx.app());
    ui::Div button = ui::div()
                         .id("user-button")
                         .flex()
                         .flex_row()
                         .flex_1()
                         .min_w(ui::px(0))
                         .items_center()
                         .gap(8)
                         .h(40)
                         .px(6)
                         .rounded(widgets::radius(12))
                         .cursor(ui::Cursor::PointingHand)
                         .bg(theme_color(kUserButtonFill).with_alpha_scaled(std::max(c.hover, c.active)))
                         .on_mouse_down(ui::MouseButton::Left,
                                        [](const ui::MouseDownEvent&, ui::Window& w, ui::App&) { w.stop_propagation(); })
                         .on_click(cx.listener(&Chip::toggle_menu))
                         .child(widgets::user_card(profile, 24).flex_1())
                         .child(ui::svg("icons/chevrons-up-down.svg").flex_none().w(14).h(14).text_color(theme_color(kFaintText)));
    face.child(widgets::track_hover(std::move(button), c, window));
    return face;
}

ui::AnyElement Chip::render_menu(const account::Profile& profile, ui::Context<Chip>& cx) {
    ui::Div panel = ui::div()
                        .id("user-menu")
                        .key_context("UserMenu")
                        .track_focus(focus_handle_)
                        .w(240)
                        .flex()
                        .flex_col()
                        .p(4)
                        .font(shell::buffer_font())
                        .on_key_down(cx.listener(&Chip::menu_key_down))
                        .on_mouse_down_out(cx.listener(&Chip::close_menu));
    panel = widgets::popover_surface(std::move(panel));
    panel.child(widgets::user_card(profile, 28).px(8).py(6)).child(widgets::menu_separator());
    for (std::uint8_t i = 0; i < 6; ++i) {
        // Sets the last row, logging out, apart from the others.
        if (i == 5) panel.child(widgets::menu_separator());
        std::optional<std::string> hint;
        if (i == static_cast<std::uint8_t>(MenuItem::Settings)) hint = settings_hint();
        panel.child(account_views::render_user_menu(i, kEntries[i].icon, std::string(shell::ui_text(kEntries[i].label)),
                                                    std::move(hint), i, cx));
    }
    // Deferred so the popup is not bound to the paint order of the chip's surroundings. The offset
    // lifts it 4 above its anchor point.
    return ui::deferred(ui::anchored()
                            .anchor(ui::Corner::BottomLeft)
                            .offset({0, -4})
                            .snap_margin(8)
                            .child(std::move(panel)))
        .with_priority(1);
}

void Chip::toggle_menu(const ui::ClickEvent&, ui::Window& window, ui::Context<Chip>& cx) {
    const ui::Instant now = cx.app().now();
    // A clock that reads earlier than the close cannot say the guard is over.
    if (closed_at_ && (now < *closed_at_ || now - *closed_at_ < kReopenGuard)) return;
    open_ = !open_;
    if (open_) focus_handle_.focus(window);
    cx.notify();
}

void Chip::close_now(ui::Context<Chip>& cx) {
    // Returning early keeps closed_at_ at the real closing time; a repeated call on a closed menu
    // would otherwise extend the guard.
    if (!open_) return;
    open_ = false;
    closed_at_ = cx.app().now();
    cx.notify();
}

void Chip::close_menu(const ui::MouseDownEvent&, ui::Window&, ui::Context<Chip>& cx) { close_now(cx); }

void Chip::menu_key_down(const ui::KeyDownEvent& event, ui::Window& window, ui::Context<Chip>& cx) {
    // Other keys are left to propagate. Escape is stopped after closing, so one press does not
    // also act on something outside the menu.
    if (event.keystroke.key != "escape") return;
    close_now(cx);
    window.stop_propagation();
}

void Chip::activate_menu_item(std::uint8_t index, ui::Window& window, ui::Context<Chip>& cx) {
    // Closes before acting, so the menu is already gone when the action opens a view or signs the
    // user out.
    close_now(cx);
    ui::App& app = cx.app();
    // Read for every item, even those that need no address, so the hub must have a session
    // whenever an item can be chosen.
    const account::AccountEndpoints& endpoints = hub_.read(app).session->endpoints();
    // There is no default case: an index outside the enum closes the menu and does nothing more.
    switch (static_cast<MenuItem>(index)) {
    case MenuItem::Invite:
        ui::clipboard(app).write_text(endpoints.web_base_url);
        shell::push_toast(app, shell::with_key(shell::new_toast(shell::ToastKind::Success,
                                                                std::string(shell::ui_text(kInviteCopied))),
                                               "invite"));
        break;
    case MenuItem::Profile:
        window.dispatch_action(shell::actions::workspace::OpenProfile{});
        break;
    case MenuItem::VisitMaker:
        shell::open_https_link(endpoints.maker_url, app);
        break;
    case MenuItem::VisitNuvrin:
        shell::push_toast(app, shell::with_key(shell::new_toast(shell::ToastKind::Info,
                                                                std::string(shell::ui_text(kNuvrinSoon))),
                                               "nuvrin"));
        break;
    case MenuItem::Settings:
        window.dispatch_action(shell::actions::workspace::OpenSettings{});
        break;
    case MenuItem::LogOut:
        hub_.update(app, [](Hub& hub, ui::Context<Hub>& hcx) { log_out(hub, hcx); });
        break;
    }
}

void Chip::hub_changed(ui::Context<Chip>& cx) {
    // Without this, a menu open at sign-out would appear open again at the next sign-in. It clears
    // the flag directly and not through close_now, so closed_at_ is not set and the reopen guard
    // does not start.
    if (!hub_.read(cx.app()).state.is_signed_in()) open_ = false;
    cx.notify();
}

}  // namespace feed
