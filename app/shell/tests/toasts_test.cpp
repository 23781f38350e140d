/*
 * Tests the toast list through a real app object driven by a fake clock, so ids and timestamps
 * come out the same on each run. Each test builds its own app, which is why ids start again at 1.
 */
#include <gtest/gtest.h>

#include "app/shell/desktop.hpp"
#include "app/shell/toasts.hpp"
#include "ui/app/app.hpp"

namespace shell {
namespace {

// Reduces the list to its titles in stored order, so one comparison checks both content and order.
// It dereferences each title, so a listed toast must have one.
std::vector<std::string> titles(ui::App& app) {
    std::vector<std::string> out;
    for (const Toast& t : toast_list(app).items) out.push_back(*t.title);
    return out;
}

TEST(Toasts, IdsCountUpAndKeysReplaceExactly) {
    base::FakeClock clock;
    ui::App app{clock, 1};
    EXPECT_TRUE(toast_list(app).items.empty());
    push_toast(app, new_toast(ToastKind::Info, "a"));
    push_toast(app, new_toast(ToastKind::Info, "a"));  // no key: both stay
    clock.advance_ms(5);
    push_toast(app, with_key(new_toast(ToastKind::Success, "k1"), "copy"));
    // The replacement takes a fresh id instead of inheriting one: k1 had 3, k2 gets 4 and k3 gets
    // 5, so 3 is missing from the ids checked below.
    push_toast(app, with_key(new_toast(ToastKind::Success, "k2"), "copy"));  // replaces k1
    push_toast(app, with_key(new_toast(ToastKind::Success, "k3"), "Copy"));  // case differs: replaces nothing
    EXPECT_EQ(titles(app), (std::vector<std::string>{"a", "a", "k2", "k3"}));
    std::vector<std::uint64_t> ids;
    for (const Toast& t : toast_list(app).items) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 4, 5}));
    // The clock has not moved since k2 was pushed, so its timestamp must equal the current time.
    EXPECT_EQ(toast_list(app).items[2].shown_at, app.now());
    dismiss_toast(app, 4);
    dismiss_toast(app, 99);  // unknown: nothing changes
    EXPECT_EQ(titles(app), (std::vector<std::string>{"a", "a", "k3"}));
    EXPECT_EQ(*with_body(new_toast(ToastKind::Error, "t"), "b").body, "b");
}

TEST(Toasts, KindsFixAccentIconAndLifetime) {
    EXPECT_EQ(toast_accent_token(ToastKind::Success), 37);
    EXPECT_EQ(toast_accent_token(ToastKind::Info), 5);
    EXPECT_EQ(toast_accent_token(ToastKind::Error), 46);
    EXPECT_EQ(toast_accent_token(ToastKind::Brand), 10);
    EXPECT_EQ(toast_default_icon(ToastKind::Error), "icons/close.svg");
    EXPECT_EQ(toast_lifetime(ToastKind::Error), std::chrono::seconds(8));
    EXPECT_EQ(toast_lifetime(ToastKind::Brand), std::chrono::seconds(3));
}

TEST(Toasts, TheSampleActionTwiceLeavesExactlyThree) {
    base::FakeClock clock;
    ui::App app{clock, 1};
    push_sample_toasts(app);
    push_sample_toasts(app);
    EXPECT_EQ(titles(app), (std::vector<std::string>{"Claude Code detected", "Codex is installed", "Hook install failed"}));
    const auto& items = toast_list(app).items;
    EXPECT_EQ(*items[1].body, "Connect it in Settings → Game View.");
    EXPECT_EQ(items[1].icon, "icons/sparkle.svg");
    EXPECT_FALSE(items[0].icon);
    EXPECT_EQ(items[2].kind, ToastKind::Error);
    EXPECT_EQ(*items[2].key, "sample-error");
    // Two runs of three pushes use ids 1 to 6, and the last replacement holds the sixth.
    EXPECT_EQ(items[2].id, 6u);
}

}  // namespace
}  // namespace shell
