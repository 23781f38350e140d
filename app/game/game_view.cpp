/*
 * Feed notifications pull new calls into the view's consumer, and a redraw is requested only when
 * that pull reports a change or the card cover takes a new value.
 */
#include "app/game/game_view.hpp"

#include <algorithm>

namespace game {

GameView::GameView(ui::Entity<feed::Feed> feed, ui::Context<GameView>& cx) : feed_(std::move(feed)) {
    subscriptions_.push_back(cx.observe(feed_, [](GameView& self, ui::Context<GameView>& cx) { self.sync_from_feed(cx); }));
    created_at_ = cx.app().now();
    // Looking once now sets the baseline, so a call that arrives right after construction already
    // counts as new.
    sync_from_feed(cx);
}

void GameView::sync_from_feed(ui::Context<GameView>& cx) {
    if (feed::sync_from_feed(consumer_, feed_.read(cx.app()))) cx.notify();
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
