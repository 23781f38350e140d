#pragma once
// The Game View of one terminal slot: it plays the tool calls its feed brings and follows the
// program running in the slot's terminal.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/feed/consumer.hpp"
#include "app/feed/feed.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/focus/focus.hpp"
#include "ui/window/window.hpp"

namespace game {

// The five games' shared state, each seeded the same way at its start.
struct GameStates {
    std::uint64_t westworld_rng = 2654435769u, factory_rng = 2654435769u, rhythm_rng = 2654435769u,
                  chips_rng = 2654435769u, loom_rng = 2654435769u;
};

class GameView : public ui::View<GameView> {
public:
    GameView(ui::Entity<feed::Feed> feed, ui::Context<GameView>& cx);
    ui::AnyElement render(ui::Window& window, ui::Context<GameView>& cx);

    // Takes the calls that arrived since the last look into the queue; the first look takes none.
    void sync_from_feed(ui::Context<GameView>& cx);
    // Follows the terminal of the slot.
    void follow_terminal(ui::EntityId terminal, ui::Subscription observation);

    const ui::Entity<feed::Feed>& feed() const { return feed_; }
    std::uint64_t seen_total() const { return consumer_.seen_total; }
    std::size_t queued() const { return consumer_.queue.size(); }
    const feed::FeedConsumer& consumer() const { return consumer_; }
    ui::EntityId terminal() const { return terminal_; }
    float card_cover() const { return card_cover_; }
    void set_card_cover(float cover, ui::Context<GameView>& cx);

private:
    ui::Entity<feed::Feed> feed_;
    std::vector<ui::Subscription> subscriptions_;
    std::shared_ptr<GameStates> states_ = std::make_shared<GameStates>();
    ui::FocusHandle focus_;
    std::shared_ptr<std::atomic<bool>> measured_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> shown_ = std::make_shared<std::atomic<bool>>(false);
    ui::Instant created_at_{};
    feed::FeedConsumer consumer_;
    ui::EntityId terminal_ = 0;
    float card_cover_ = 0;
};

}  // namespace game
