#pragma once
// A window's toast layer: one entry per toast of the application's list, with its timer and
// animation springs. The timers pause while the pointer is over the stack; one timer task waits
// for the earliest deadline and dismisses what has expired.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/shell/motion.hpp"
#include "app/shell/toasts.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"

namespace toast {

struct ToastEntry {
    shell::Toast toast;
    ui::Duration lifetime{};  // from timer_start while it runs; what was left while paused
    shell::Spring offset;     // px of the card's bottom above the stack's bottom
    shell::Spring height;
    shell::Spring scale;
    shell::Spring opacity;
    shell::Spring content_opacity;
    std::optional<ui::Instant> timer_start;  // empty while paused
    bool leaving = false;
    bool measured = false;
};

// The height a toast's card takes at rest: its measured content row plus padding and border.
float slot_height(const std::unordered_map<std::uint64_t, float>& heights, std::uint64_t id);

class Layer : public ui::View<Layer> {
public:
    explicit Layer(ui::Context<Layer>&) {}
    ui::AnyElement render(ui::Window& window, ui::Context<Layer>& cx);

    // The steps of a render, in order.
    void sync_entries(const shell::ToastList& list, ui::Instant now);
    void schedule_expiry(ui::Context<Layer>& cx);
    // The timer task's pass: dismisses every running entry whose time is up.
    void expire_toasts(ui::Context<Layer>& cx);
    // Positions of the stack, front first: live entries newest first, then the leaving ones.
    std::vector<std::size_t> display_order() const;
    // The stack's hover handler.
    void set_hovered(bool hovered, ui::Context<Layer>& cx);

    const std::vector<ToastEntry>& entries() const { return entries_; }
    std::vector<ToastEntry>& entries_mut() { return entries_; }
    std::optional<ui::Instant> scheduled() const { return scheduled_; }
    bool hovered() const { return hovered_; }
    std::unordered_map<std::uint64_t, float>& heights() { return heights_; }

private:
    std::vector<ToastEntry> entries_;
    std::optional<ui::Instant> scheduled_;
    ui::Task<void> timer_;
    std::unordered_map<std::uint64_t, float> heights_;
    bool hovered_ = false;
};

}  // namespace toast
