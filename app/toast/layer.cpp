/*
 * Mirrors the application's toast list into entries that carry their own timers and springs, so a
 * card can outlive its toast while it animates away. A render runs sync_entries, then
 * schedule_expiry, then display_order, since the deadline and the order both depend on the entries
 * just synced. Expiry never removes an entry itself: it dismisses the toast from the shared list,
 * the next sync marks the entry as leaving, and render_toasts erases it once it has faded out.
 */
#include "app/toast/layer.hpp"

#include "app/toast/render.hpp"

#include <algorithm>

#include "ui/window/window.hpp"

namespace toast {

// The 28 is the card's padding of 12 and border of 2, both counted twice, so a row measured at 60
// gives 88. An unmeasured toast gets 68, which fits the 40 high badge.
float slot_height(const std::unordered_map<std::uint64_t, float>& heights, std::uint64_t id) {
    auto it = heights.find(id);
    return it == heights.end() ? 68.0f : it->second + 28.0f;
}

void Layer::sync_entries(const shell::ToastList& list, ui::Instant now) {
    for (ToastEntry& e : entries_) {
        const bool listed = std::any_of(list.items.begin(), list.items.end(), [&](const shell::Toast& t) { return t.id == e.toast.id; });
        // The entry stays in the vector so its exit can animate; from here on it has no part in
        // timers, hover or measuring.
        if (!listed) e.leaving = true;
    }
    float h_new = 68;
    const ToastEntry* newest = nullptr;
    for (const ToastEntry& e : entries_)
        if (!e.leaving && (!newest || e.toast.id > newest->toast.id)) newest = &e;
    // A new card starts at the height of the newest live card, as its own row has not been laid
    // out yet.
    if (newest) h_new = slot_height(heights_, newest->toast.id);
    for (const shell::Toast& t : list.items) {
        if (std::any_of(entries_.begin(), entries_.end(), [&](const ToastEntry& e) { return e.toast.id == t.id; })) continue;
        ToastEntry e;
        e.toast = t;
        e.lifetime = shell::toast_lifetime(t.kind);
        e.timer_start = t.shown_at;  // time before the first render counts
        // Starts below the stack's bottom, at -102 for a height of 68, so the card slides up into
        // place.
        e.offset = shell::Spring::at(-1.5f * h_new, now, shell::Pace::Long);
        e.height = shell::Spring::at(h_new, now, shell::Pace::Long);
        e.scale = shell::Spring::at(1, now, shell::Pace::Long);
        e.opacity = shell::Spring::at(1, now, shell::Pace::Long);
        e.content_opacity = shell::Spring::at(1, now, shell::Pace::Medium);
        entries_.push_back(std::move(e));
    }
    // With no live entry the stack's height is 0, so hover is cleared here; if it stayed set, the
    // next toast would start out paused.
    if (std::none_of(entries_.begin(), entries_.end(), [](const ToastEntry& e) { return !e.leaving; })) hovered_ = false;
    for (ToastEntry& e : entries_) {
        if (e.leaving) continue;
        // Pausing banks the time left: a lifetime of 3 s that has run for 2 s becomes 1 s with no
        // start. When hover ends, that 1 s counts from the new start.
        if (hovered_ && e.timer_start) {
            const ui::Duration elapsed = *e.timer_start > now ? ui::Duration(0) : now - *e.timer_start;
            e.lifetime = std::max(ui::Duration(0), e.lifetime - elapsed);
            e.timer_start.reset();
        } else if (!hovered_ && !e.timer_start) {
            e.timer_start = now;
        }
    }
}

void Layer::schedule_expiry(ui::Context<Layer>& cx) {
    std::optional<ui::Instant> earliest;
    for (const ToastEntry& e : entries_)
        if (!e.leaving && e.timer_start && (!earliest || *e.timer_start + e.lifetime < *earliest)) earliest = *e.timer_start + e.lifetime;
    if (!earliest) {
        if (scheduled_) {
            scheduled_.reset();
            timer_ = {};
        }
        return;
    }
    // Renders can come every frame while cards animate, so an unchanged deadline keeps the task
    // already waiting.
    if (scheduled_ == earliest) return;
    scheduled_ = earliest;
    const ui::Instant now = cx.app().now();
    // Holds the layer weakly: a layer gone by then ends the task quietly.
    timer_ = cx.after(*earliest > now ? *earliest - now : ui::Duration(0), [](Layer& self, ui::Context<Layer>& cx) { self.expire_toasts(cx); });
}

void Layer::expire_toasts(ui::Context<Layer>& cx) {
    // Cleared first so that the next schedule_expiry arms a new timer even if the earliest
    // deadline comes out the same.
    scheduled_.reset();
    const ui::Instant now = cx.app().now();
    // Ids are gathered before anything is dismissed, so entries_ is not being walked while the
    // shared list changes.
    std::vector<std::uint64_t> due;
    for (const ToastEntry& e : entries_)
        if (!e.leaving && e.timer_start && *e.timer_start + e.lifetime <= now) due.push_back(e.toast.id);
    for (std::uint64_t id : due) shell::dismiss_toast(cx.app(), id);
    cx.notify();
}

std::vector<std::size_t> Layer::display_order() const {
    std::vector<std::size_t> live, leaving;
    for (std::size_t i = 0; i < entries_.size(); ++i) (entries_[i].leaving ? leaving : live).push_back(i);
    std::stable_sort(live.begin(), live.end(), [&](std::size_t a, std::size_t b) { return entries_[a].toast.id > entries_[b].toast.id; });
    live.insert(live.end(), leaving.begin(), leaving.end());
    return live;
}

void Layer::set_hovered(bool hovered, ui::Context<Layer>& cx) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    // The timers are not touched here; the render this asks for pauses or resumes them in
    // sync_entries.
    cx.notify();
}

ui::AnyElement Layer::render(ui::Window& window, ui::Context<Layer>& cx) { return render_toasts(*this, window, cx); }

}  // namespace toast
