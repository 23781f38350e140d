// Activation, appearance and the window controls the host gives the toolkit.
#include "ui/input/window_input.hpp"

namespace ui {

void Window::set_active(bool active) {
    InputState& in = *input_;
    // Setting the same value again neither redraws nor calls a listener, so the host may report
    // its state as often as it likes.
    if (in.active == active) return;
    in.active = active;
    refresh();
    // The loop runs over a copy because a callback may subscribe or drop a subscription, which
    // changes the live vector. A listener dropped by an earlier callback in this round therefore
    // still gets this call.
    const auto ls = in.state_listeners;
    app_.update([&] {
        for (const auto& l : ls)
            if (l.activation) l.activation(active, *this, app_);
    });
}

bool Window::is_active() const { return input_->active; }

void Window::set_appearance(Appearance a) {
    InputState& in = *input_;
    if (in.appearance == a) return;
    in.appearance = a;
    refresh();
    const auto ls = in.state_listeners;
    app_.update([&] {
        for (const auto& l : ls)
            if (l.appearance) l.appearance(a, *this, app_);
    });
}

Window::Appearance Window::appearance() const { return input_->appearance; }

Subscription Window::on_activation_changed(std::function<void(bool, Window&, App&)> fn) {
    const std::uint64_t serial = ++input_->next_serial;
    // Activation and appearance listeners share one vector, with the callback of the other kind
    // left null. That is why both setters test the callback before calling it.
    input_->state_listeners.push_back({serial, std::move(fn), nullptr});
    // The subscription may outlive the window, so the lambda checks this token before it touches
    // `this`.
    std::weak_ptr<bool> alive = alive_;
    return Subscription([this, alive, serial] {
        if (!alive.expired()) std::erase_if(input_->state_listeners, [&](const auto& l) { return l.serial == serial; });
    });
}

Subscription Window::on_appearance_changed(std::function<void(Appearance, Window&, App&)> fn) {
    const std::uint64_t serial = ++input_->next_serial;
    input_->state_listeners.push_back({serial, nullptr, std::move(fn)});
    std::weak_ptr<bool> alive = alive_;
    return Subscription([this, alive, serial] {
        if (!alive.expired()) std::erase_if(input_->state_listeners, [&](const auto& l) { return l.serial == serial; });
    });
}

bool Window::request_close() {
    const auto ls = input_->close_listeners;
    bool allow = true;
    app_.update([&] {
        // A refusal does not end the loop: the remaining listeners are still asked, and one false
        // is enough to refuse. With no listeners the answer is true. Closing is left to the
        // caller.
        for (const auto& [serial, fn] : ls)
            if (!fn(*this, app_)) allow = false;
    });
    return allow;
}

Subscription Window::on_close_requested(std::function<bool(Window&, App&)> fn) {
    const std::uint64_t serial = ++input_->next_serial;
    input_->close_listeners.emplace_back(serial, std::move(fn));
    std::weak_ptr<bool> alive = alive_;
    return Subscription([this, alive, serial] {
        if (!alive.expired()) std::erase_if(input_->close_listeners, [&](const auto& l) { return l.first == serial; });
    });
}

void Window::set_controls(Controls c) { input_->controls = std::move(c); }

void Window::start_window_move() {
    if (input_->controls.start_move) input_->controls.start_move();
}

void Window::title_bar_double_click() {
    if (input_->controls.zoom) input_->controls.zoom();
}

}  // namespace ui
