#include "app/game/game_view.hpp"

#include <algorithm>

namespace game {

namespace {
constexpr std::size_t kMaxQueue = 400;
}

GameView::GameView(ui::Entity<feed::Feed> feed, ui::Context<GameView>& cx) : feed_(std::move(feed)) {
    subscriptions_.push_back(cx.observe(feed_, [](GameView& self, ui::Context<GameView>& cx) { self.sync_from_feed(cx); }));
    created_at_ = cx.app().now();
    sync_from_feed(cx);
}

void GameView::sync_from_feed(ui::Context<GameView>& cx) {
    const feed::Feed& f = feed_.read(cx.app());
    if (!synced_) {
        seen_total_ = f.total_traces;
        synced_ = true;
        cx.notify();
        return;
    }
    if (f.total_traces == seen_total_) return;
    std::uint64_t fresh = std::min<std::uint64_t>(f.total_traces - seen_total_, f.traces.size());
    for (std::size_t i = f.traces.size() - fresh; i < f.traces.size(); ++i) queue_.push_back(f.traces[i]);
    if (queue_.size() > kMaxQueue) queue_.erase(queue_.begin(), queue_.end() - kMaxQueue);
    seen_total_ = f.total_traces;
    cx.notify();
}

void GameView::follow_terminal(ui::EntityId terminal, ui::Subscription observation) {
    terminal_ = terminal;
    subscriptions_.push_back(std::move(observation));
}

void GameView::set_card_cover(float cover, ui::Context<GameView>& cx) {
    if (cover == card_cover_) return;
    card_cover_ = cover;
    cx.notify();
}

ui::AnyElement GameView::render(ui::Window&, ui::Context<GameView>&) { return ui::div().track_focus(focus_).size_full(); }

}  // namespace game
