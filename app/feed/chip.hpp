#pragma once
// The user chip in the project rail: an empty strip while the session loads, the "Log in" button
// (with the last sign-in failure under it) when nobody is signed in, else the user button that
// opens the menu of six entries above it. One per window, made with the window's hub.
//
//     auto chip = app.new_entity<feed::Chip>([&](auto& cx) { return feed::Chip(hub, cx); });
//     rail.child(ui::AnyView(chip));
#include <cstdint>
#include <optional>

#include "app/feed/hub.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/focus/focus.hpp"
#include "ui/window/window.hpp"

namespace feed {

// A click on the button this soon after the menu closed leaves it closed.
inline constexpr ui::Duration kReopenGuard = std::chrono::milliseconds(250);

enum class MenuItem : std::uint8_t { Invite = 0, Profile = 1, VisitMaker = 2, VisitNuvrin = 3, Settings = 4, LogOut = 5 };

class Chip : public ui::View<Chip> {
public:
    Chip(ui::Entity<Hub> hub, ui::Context<Chip>& cx);
    // render_user_chip
    ui::AnyElement render(ui::Window& window, ui::Context<Chip>& cx);

    void toggle_menu(const ui::ClickEvent&, ui::Window& window, ui::Context<Chip>& cx);
    void activate_menu_item(std::uint8_t index, ui::Window& window, ui::Context<Chip>& cx);
    void close_menu(const ui::MouseDownEvent&, ui::Window& window, ui::Context<Chip>& cx);
    void menu_key_down(const ui::KeyDownEvent& event, ui::Window& window, ui::Context<Chip>& cx);
    void hub_changed(ui::Context<Chip>& cx);

    bool is_open() const { return open_; }
    const ui::Entity<Hub>& hub() const { return hub_; }
    const ui::FocusHandle& focus_handle() const { return focus_handle_; }

private:
    void close_now(ui::Context<Chip>& cx);
    ui::AnyElement render_menu(const account::Profile& profile, ui::Context<Chip>& cx);

    ui::Entity<Hub> hub_;
    ui::FocusHandle focus_handle_;
    bool open_ = false;
    std::optional<ui::Instant> closed_at_;
    ui::Subscription hub_observation_;
};

}  // namespace feed
