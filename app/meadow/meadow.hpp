#pragma once
// The pixel meadow of one terminal slot: it follows its feed and shares the painted ground of
// its world's seed with every other meadow of that seed.
#include <atomic>
#include <memory>

#include "app/feed/feed.hpp"
#include "app/meadow/ground.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace meadow {

class Meadow : public ui::View<Meadow> {
public:
    Meadow(ui::Entity<feed::Feed> feed, ui::Context<Meadow>& cx);
    ui::AnyElement render(ui::Window& window, ui::Context<Meadow>& cx);

    const ui::Entity<feed::Feed>& feed() const { return feed_; }
    const std::shared_ptr<GroundCache>& ground() const { return ground_; }
    float card_cover() const { return card_cover_; }
    // Stores the cover and re-renders only when it changed.
    void set_card_cover(float cover, ui::Context<Meadow>& cx);
    std::size_t launches() const { return launches_; }

private:
    ui::Entity<feed::Feed> feed_;
    ui::Subscription observed_, launched_;
    std::shared_ptr<GroundCache> ground_;
    ui::Instant created_at_{}, last_frame_{};
    std::shared_ptr<std::atomic<bool>> shown_ = std::make_shared<std::atomic<bool>>(false);
    float card_cover_ = 0;
    std::size_t launches_ = 0;
};

// The seed's live ground cache, or a new empty one whose default ground is built on the
// background pool.
std::shared_ptr<GroundCache> ground_for(ui::App& app, std::uint32_t seed, const std::filesystem::path& root);

}  // namespace meadow
