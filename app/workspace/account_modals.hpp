#pragma once
// The account's modals over the window: the login modal (Google or X through the browser, the
// terms line) built each frame from the workspace's transition and the hub, and the operations
// that open and close them. The modals keep no state of their own.
//
//     for (auto& m : account_views::render_account_modals(ws, window, cx)) root.child(std::move(m));
#include <cstdint>
#include <string>
#include <vector>

#include "app/workspace/workspace.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace account_views {

// 0: the login modal, 1: the profile modal.
inline constexpr int kLoginModal = 0;
inline constexpr int kProfileModal = 1;

// The modals that are visible this frame, login first.
std::vector<ui::AnyElement> render_account_modals(workspace::Workspace& ws, ui::Window& window,
                                                  ui::Context<workspace::Workspace>& cx);
// Puts the modal's transition into opening from where it stands and gives its card the focus.
void open_modal(workspace::Workspace& ws, int which, ui::Window& window, ui::Context<workspace::Workspace>& cx);
// A text link that opens an https address; underlined under the pointer.
ui::Div login_link(ui::ElementId id, std::string label, std::string url);

// The terms and privacy pages of the product's site.
std::string terms_url(const std::string& web_base_url);
std::string privacy_url(const std::string& web_base_url);

}  // namespace account_views
