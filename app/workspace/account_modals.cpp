/*
 * Builds the login and profile modals as element trees and opens them. On each render,
 * render_account_modals asks each modal's tween for its progress and builds the modal only if it
 * gets one, so a modal can still be drawn while it closes. open_modal starts the tween and moves
 * the focus; the close button, a press on the scrim and Escape all go through request_close to
 * workspace::close_modal. The state lives elsewhere: tweens and focus in the Workspace, the
 * running sign-in and its notice in the feed::Hub. Callbacks therefore hold weak handles and look
 * the state up again when they run.
 */
#include "app/workspace/account_modals.hpp"

#include "app/workspace/profile_report.hpp"
#include "app/feed/hub.hpp"
#include "app/feed/profile.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/workspace/terminal_labels.hpp"
#include "app/widgets/containers.hpp"
#include "ui/text_input/text_input.hpp"

namespace account_views {

namespace {

using shell::TextRecord;
using shell::theme_color;
using workspace::Workspace;

// Positions in the theme's colour table, resolved by theme_color at each render so that a change
// of theme takes effect. kCard is handed to modal_dialog as a bare number.
constexpr int kText = 4, kMuted = 13, kFaint = 15, kError = 46, kCard = 2;
constexpr int kIconClose = 7, kIconGoogle = 40, kIconX = 39;

constexpr TextRecord kTitle{"Log in to NuvrinCode", "登录 NuvrinCode", "NuvrinCodeにサインイン"};
constexpr TextRecord kSubtitle{"One account for NuvrinCode and the global leaderboard.", "一个账号，通用 NuvrinCode 与全局排行榜。",
                               "NuvrinCodeとグローバルランキングに一つのアカウント。"};
// The `{}` has to be present in each language, because the provider's name is put there and its
// place in the sentence differs.
constexpr TextRecord kContinue{"Continue with {}", "使用 {} 继续", "{}で続ける"};
constexpr TextRecord kWaiting{"Waiting for browser\u2026 Cancel", "等待浏览器\u2026取消", "ブラウザを待っています\u2026キャンセル"};
constexpr TextRecord kNoBrowser{"No browser could be opened ({}). Open this address in a browser to sign in:",
                                "无法打开浏览器（{}）。请在浏览器中打开此地址以登录：",
                                "ブラウザを開けませんでした（{}）。このアドレスをブラウザで開いてサインインしてください："};
constexpr TextRecord kCopy{"Copy", "复制", "コピー"};
// The sentence about the terms is cut into five pieces around its two links. All three languages
// must read correctly in that one order, which is why the Japanese verb sits in the last piece.
// The English pieces carry their own word gaps as no-break spaces; the other two languages need
// none.
constexpr TextRecord kTerms1{"By continuing you agree to the\u00A0", "继续即表示你同意", "続けることで"};
constexpr TextRecord kTermsLink{"Terms", "服务条款", "利用規約"};
constexpr TextRecord kTerms2{"\u00A0and\u00A0", "与", "と"};
constexpr TextRecord kPrivacyLink{"Privacy Policy", "隐私政策", "プライバシーポリシー"};
constexpr TextRecord kTerms3{".", "。", "に同意したものとみなされます。"};

// Read anew at each call, so a changed font size shows at the next render. The smaller texts here
// are fractions of it.
float ui_size() { return shell::current_appearance().ui_font.size; }

// Puts the name in place of the first `{}`: "Continue with {}" and "X" give "Continue with X". A
// text without the mark comes back unchanged.
std::string continue_with(std::string_view provider) {
    std::string text(shell::ui_text(kContinue));
    if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, provider);
    return text;
}

// The close request of one modal, from a button, the scrim or Escape.
void request_close(ui::App& app, const ui::WeakEntity<Workspace>& weak, int which, ui::Window& window) {
    // Going through the weak handle means that a callback stored in an element does not keep the
    // workspace alive.
    weak.update(app, [&](Workspace& ws, ui::Context<Workspace>& cx) { workspace::close_modal(ws, which, window, cx); });
}

ui::Div provider_button(Workspace& ws, account::SignInProvider provider, ui::App& app) {
    const feed::Hub& hub = ws.hub.read(app);
    // Both buttons share the name `login-provider`, so this number is what keeps their element ids
    // apart.
    const auto v = static_cast<std::uint8_t>(provider);
    // Only the button of the provider being signed in to shows the waiting text; the other keeps
    // its normal label.
    const bool waiting = hub.signing_in && hub.signing_in->provider == provider;
    const bool google = provider == account::SignInProvider::Google;
    std::string label = waiting ? std::string(shell::ui_text(kWaiting)) : continue_with(google ? "Google" : "X");
    return widgets::secondary_button("login-provider", v)
        .w_full()
        .justify_center()
        .child(widgets::icon(google ? kIconGoogle : kIconX, 16, theme_color(kText)))
        .child(std::move(label))
        .on_click([hub = ws.hub.downgrade(), provider](const ui::ClickEvent&, ui::Window&, ui::App& a) {
            // The same call is made whether or not a sign-in is running, so what a click does
            // during the wait is decided in begin_sign_in and not here.
            hub.update(a, [&](feed::Hub& h, ui::Context<feed::Hub>& hcx) { feed::begin_sign_in(h, provider, hcx); });
        });
}

// No browser could be started: why, the address, and a button that copies it.
ui::Div manual_address(const feed::SigningIn& waiting) {
    // Needs `manual_url` to be set, as it is dereferenced below without a test; login_modal checks
    // it before calling.
    std::string why(shell::ui_text(kNoBrowser));
    if (auto at = why.find("{}"); at != std::string::npos) why.replace(at, 2, waiting.browser_error);
    // In the row below, the address has a minimum width of 0 so that it can shrink under the
    // length of its text and end in an ellipsis. The copy button does not flex, so a long address
    // cannot squeeze it.
    return ui::div()
        .id("login-manual")
        .w_full()
        .pt(16)
        .flex()
        .flex_col()
        .gap(8)
        .child(ui::div()
                   .text_size(ui_size() * 0.75f)
                   .text_color(theme_color(kError))
                   .text_align(ui::TextAlign::Center)
                   .child(std::move(why)))
        .child(ui::div()
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(8)
                   .child(ui::div()
                              .id("login-address")
                              .flex_1()
                              .min_w(ui::px(0))
                              .overflow_hidden()
                              .whitespace_nowrap()
                              .text_ellipsis()
                              .text_size(ui_size() * 0.75f)
                              .text_color(theme_color(kText))
                              .child(*waiting.manual_url))
                   .child(widgets::secondary_button("login-copy", 0)
                              .flex_none()
                              .child(std::string(shell::ui_text(kCopy)))
                              .on_click([url = *waiting.manual_url](const ui::ClickEvent&, ui::Window&, ui::App& a) {
                                  // `url` is the handler's own copy, because the sign-in record it
                                  // came from may be gone by the time of the click. The full
                                  // address is copied, even when the row shows it cut short.
                                  ui::clipboard(a).write_text(url);
                              })));
}

ui::AnyElement login_modal(Workspace& ws, float progress, ui::Window& window, ui::Context<Workspace>& cx) {
    ui::App& app = cx.app();
    const feed::Hub& hub = ws.hub.read(app);
    // Both legal links are built from the session's web address, so they follow the site that the
    // session uses.
    const std::string& site = hub.session->endpoints().web_base_url;
    const ui::WeakEntity<Workspace> weak = cx.weak_entity();

    ui::Div card = ui::div()
                       .id("login")
                       .key_context("Login")
                       .track_focus(ws.login_modal.focus)
                       .on_key_down([weak](const ui::KeyDownEvent& e, ui::Window& w, ui::App& a) {
                           // Other keys return early and travel on. Only Escape is stopped, after
                           // the close request, so that handlers further out do not act on it as
                           // well.
                           if (e.keystroke.key != "escape") return;
                           request_close(a, weak, kLoginModal, w);
                           w.stop_propagation();
                       })
                       .relative_position()
                       .w(380)
                       .max_w(ui::relative(1))
                       .flex()
                       .flex_col()
                       .items_center()
                       .pt(32)
                       .px(24)
                       .pb(24);
    // `child` changes the card in place, which is why the optional parts can be added by separate
    // statements. Their order in the code is their order in the column.
    card.child(ui::svg("icons/brand-nuvrin.svg").flex_none().w(72).h(72).text_color(theme_color(kText)))
        .child(ui::div()
                   .pt(20)
                   .text_size(ui_size())
                   .font_weight(widgets::strong_weight())
                   .text_color(theme_color(kText))
                   .child(std::string(shell::ui_text(kTitle))))
        .child(ui::div()
                   .pt(8)
                   .text_size(ui_size() * 0.875f)
                   .text_color(theme_color(kMuted))
                   .text_align(ui::TextAlign::Center)
                   .child(std::string(shell::ui_text(kSubtitle))))
        .child(ui::div()
                   .w_full()
                   .pt(24)
                   .flex()
                   .flex_col()
                   .gap(12)
                   .child(provider_button(ws, account::SignInProvider::Google, app))
                   .child(provider_button(ws, account::SignInProvider::X, app)));
    // Both tests are needed: a sign-in may be running without an address to open by hand, and
    // manual_address dereferences that address.
    if (hub.signing_in && hub.signing_in->manual_url) card.child(manual_address(*hub.signing_in));
    // Independent of the sign-in state, so a notice can stay on screen after the sign-in has
    // ended.
    if (hub.notice)
        card.child(ui::div()
                       .pt(12)
                       .text_size(ui_size() * 0.75f)
                       .text_color(theme_color(kError))
                       .text_align(ui::TextAlign::Center)
                       .child(*hub.notice));
    // The row has no gap, so that the five pieces read as one sentence, and it wraps because the
    // translations differ in length.
    card.child(ui::div()
                   .pt(24)
                   .flex()
                   .flex_row()
                   .flex_wrap()
                   .justify_center()
                   .text_size(ui_size() * 0.75f)
                   .text_color(theme_color(kMuted))
                   .child(std::string(shell::ui_text(kTerms1)))
                   .child(login_link("login-terms", std::string(shell::ui_text(kTermsLink)), terms_url(site)))
                   .child(std::string(shell::ui_text(kTerms2)))
                   .child(login_link("login-privacy", std::string(shell::ui_text(kPrivacyLink)), privacy_url(site)))
                   .child(std::string(shell::ui_text(kTerms3))));
    // Placed against the card's corner, which works because the card is positioned itself; the
    // button takes no room in the column.
    card.child(ui::div().absolute().top(12).right(12).child(
        widgets::icon_button("login-close", kIconClose, kFaint, window, app)
            .on_click([weak](const ui::ClickEvent&, ui::Window& w, ui::App& a) { request_close(a, weak, kLoginModal, w); })));

    // A tween that is not running forward belongs to a modal on its way out, so the third argument
    // tells the dialog that it is closing.
    return widgets::modal_dialog("login-scrim", progress, !ws.login_modal.tween.forward, kCard,
                                 [weak](const ui::MouseDownEvent&, ui::Window& w, ui::App& a) {
                                     request_close(a, weak, kLoginModal, w);
                                 },
                                 std::move(card));
}

// The profile modal of the active terminal; none (and a closing transition) without one.
std::optional<ui::AnyElement> profile_modal(Workspace& ws, float progress, ui::Window& window, ui::Context<Workspace>& cx) {
    ui::App& app = cx.app();
    // The pointer is null when there is no active project, so it is tested before the read.
    const ui::Entity<workspace::Project>* project = workspace::active_project(ws);
    const workspace::Project* p = project ? &project->read(app) : nullptr;
    // The comparison also covers a project without terminals: with no slots, index 0 already fails
    // it.
    if (!p || p->active_slot >= p->slots.size()) {
        // The last terminal can go away while the modal is open. The tween is then closed from
        // here, during the render, as there is nothing left to show; otherwise the modal would
        // count as open and could come back with the next terminal.
        shell::close_tween(ws.profile_modal.tween, app.now());
        return std::nullopt;
    }
    // This reference serves the current render only. The callbacks below capture the weak handle
    // and never the slot, which may be gone when they run.
    const workspace::TerminalSlot& slot = p->slots[p->active_slot];
    const ui::WeakEntity<Workspace> weak = cx.weak_entity();
    // 920 wide, but never wider than the parent, and 82% of its height. The login card sets no
    // height and grows with its content.
    ui::Div card = ui::div()
                       .id("profile-modal")
                       .key_context("Profile")
                       .track_focus(ws.profile_modal.focus)
                       .on_key_down([weak](const ui::KeyDownEvent& e, ui::Window& w, ui::App& a) {
                           if (e.keystroke.key != "escape") return;
                           request_close(a, weak, kProfileModal, w);
                           w.stop_propagation();
                       })
                       .relative_position()
                       .w(920)
                       .max_w(ui::relative(1))
                       .h(ui::relative(0.82f));
    // The two optional probe elements enclose the profile: this one has to be added before it and
    // the other after the close button, so their places in the child order matter.
    if (auto start = profile_probe_start(app)) card.child(std::move(*start));
    card.child(feed::render_profile(slot.feed, ws.hub, terminal::terminal_title(slot, p->active_slot, app), window, app))
        .child(ui::div().absolute().top(12).right(12).child(
            widgets::icon_button("profile-close", kIconClose, kFaint, window, app)
                .on_click([weak](const ui::ClickEvent&, ui::Window& w, ui::App& a) { request_close(a, weak, kProfileModal, w); })));
    if (auto probe = profile_probe(window, app)) card.child(std::move(*probe));
    return widgets::modal_dialog("profile-scrim", progress, !ws.profile_modal.tween.forward, 1,
                                 [weak](const ui::MouseDownEvent&, ui::Window& w, ui::App& a) {
                                     request_close(a, weak, kProfileModal, w);
                                 },
                                 std::move(card));
}

}  // namespace

// Plain joining, so the base must not end in a slash, or the result would have two in a row.
std::string terms_url(const std::string& web_base_url) { return web_base_url + "/terms"; }
std::string privacy_url(const std::string& web_base_url) { return web_base_url + "/privacy"; }

// Each link needs its own id, since the hover style and the click belong to an identified element.
// The address is moved into the click handler, which keeps it for as long as the element lives.
ui::Div login_link(ui::ElementId id, std::string label, std::string url) {
    return ui::div()
        .id(std::move(id))
        .cursor(ui::Cursor::PointingHand)
        .text_color(theme_color(kText))
        .hover([](ui::StyleEdit s) { s.underline(ui::Decoration{1, std::nullopt, false}); })
        .on_click([url = std::move(url)](const ui::ClickEvent&, ui::Window&, ui::App& app) { shell::open_https_link(url, app); })
        .child(std::move(label));
}

std::vector<ui::AnyElement> render_account_modals(Workspace& ws, ui::Window& window, ui::Context<Workspace>& cx) {
    std::vector<ui::AnyElement> out;
    // Read once, so both modals follow the same motion setting within a frame.
    const bool reduced = shell::reduced_motion(cx.app());
    if (auto p = shell::tween_progress(ws.login_modal.tween, window, reduced))
        out.push_back(login_modal(ws, *p, window, cx));
    // Two tests, because the tween may have progress while there is no terminal to show;
    // profile_modal then returns nothing and no empty dialog is added.
    if (auto p = shell::tween_progress(ws.profile_modal.tween, window, reduced))
        if (auto m = profile_modal(ws, *p, window, cx)) out.push_back(std::move(*m));
    return out;
}

void open_modal(Workspace& ws, int which, ui::Window& window, ui::Context<Workspace>& cx) {
    // Any value other than kLoginModal selects the profile modal. A modal that is still closing
    // has a live tween that does not run forward, so the test below opens it again.
    workspace::ModalState& modal = which == kLoginModal ? ws.login_modal : ws.profile_modal;
    // Already opening or open: only the focus moves back to it.
    if (!(modal.tween.alive && modal.tween.forward)) shell::open_tween(modal.tween, cx.app().now());
    // The card tracks this focus handle, so its Escape handler gets the key only once the focus is
    // here.
    modal.focus.focus(window);
    // Asks for a new render, as the tween's first step shows only when render_account_modals runs
    // again.
    cx.notify();
}

}  // namespace account_views
