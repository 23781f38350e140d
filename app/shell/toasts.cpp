/*
 * Keeps the application's toasts in one list stored as a global of the App, which the first push
 * or dismissal creates. Callers build a toast by value with new_toast, with_body and with_key,
 * then hand it to push_toast, which stamps it and asks for a redraw. The kind alone decides
 * accent, default icon and lifetime.
 */
#include "app/shell/toasts.hpp"

#include "ui/app/app.hpp"

namespace shell {
namespace {

ToastList& list_of(ui::App& app) {
    if (!app.has_global<ToastList>()) app.set_global(ToastList{});
    return app.global<ToastList>();
}

}  // namespace

int toast_accent_token(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success: return 37;
        case ToastKind::Info: return 5;
        case ToastKind::Error: return 46;
        case ToastKind::Brand: return 10;
    }
    return 5;
}

std::string_view toast_default_icon(ToastKind kind) {
    switch (kind) {
        case ToastKind::Success: return "icons/check.svg";
        case ToastKind::Info: return "icons/info.svg";
        case ToastKind::Error: return "icons/close.svg";
        case ToastKind::Brand: return "icons/brand-nuvrin.svg";
    }
    return "icons/info.svg";
}

ui::Duration toast_lifetime(ToastKind kind) {
    return kind == ToastKind::Error ? std::chrono::seconds(8) : std::chrono::seconds(3);
}

Toast new_toast(ToastKind kind, std::string title) {
    Toast t;
    t.kind = kind;
    t.title = std::make_shared<const std::string>(std::move(title));
    return t;
}

Toast with_body(Toast toast, std::string body) {
    toast.body = std::make_shared<const std::string>(std::move(body));
    return toast;
}

Toast with_key(Toast toast, std::string key) {
    toast.key = std::make_shared<const std::string>(std::move(key));
    return toast;
}

void push_toast(ui::App& app, Toast toast) {
    ToastList& list = list_of(app);
    // A keyless toast replaces nothing, so equal ones pile up. A replacement goes to the end under
    // a new id, so the replaced toast's id no longer matches anything.
    if (toast.key)
        std::erase_if(list.items, [&](const Toast& t) { return t.key && *t.key == *toast.key; });
    // Incrementing first makes the first id 1, so the 0 of an unpushed toast matches no listed
    // one.
    toast.id = ++list.next_id;
    toast.shown_at = app.now();
    list.items.push_back(std::move(toast));
    app.refresh_windows();
}

void dismiss_toast(ui::App& app, std::uint64_t id) {
    ToastList& list = list_of(app);
    std::erase_if(list.items, [&](const Toast& t) { return t.id == id; });
    app.refresh_windows();
}

const ToastList& toast_list(ui::App& app) {
    // Static, so the returned reference stays valid although no list exists; reading creates no
    // global.
    static const ToastList empty;
    const ToastList* l = app.try_global<ToastList>();
    return l ? *l : empty;
}

}  // namespace shell
