#pragma once
// Short-lived notices: the application's one toast list, which any code on the UI thread adds
// to with `push_toast`. Each window's toast layer follows the list at every render.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/executor/executor.hpp"

namespace ui {
class App;
}

namespace shell {

enum class ToastKind : std::uint8_t { Success, Info, Error, Brand };

// The kind's accent colour token, default icon and lifetime.
int toast_accent_token(ToastKind kind);
std::string_view toast_default_icon(ToastKind kind);
ui::Duration toast_lifetime(ToastKind kind);

using SharedText = std::shared_ptr<const std::string>;

struct Toast {
    ui::Instant shown_at{};  // set by push_toast
    SharedText title;
    SharedText body;
    SharedText key;  // a toast with a key replaces every listed toast with an equal key
    std::uint64_t id = 0;  // set by push_toast; never reused
    ToastKind kind = ToastKind::Info;
    std::optional<std::string> icon;  // the kind's default when empty
};

struct ToastList {
    std::vector<Toast> items;  // oldest first
    std::uint64_t next_id = 0;
};

Toast new_toast(ToastKind kind, std::string title);
Toast with_body(Toast toast, std::string body);
Toast with_key(Toast toast, std::string key);

// Replaces listed toasts with the same key, gives the toast the next id and the current instant,
// appends it and redraws every window.
void push_toast(ui::App& app, Toast toast);
// Removes the toast with that id (if listed) and redraws every window.
void dismiss_toast(ui::App& app, std::uint64_t id);
// The application's list; an empty one when none exists yet.
const ToastList& toast_list(ui::App& app);

}  // namespace shell
