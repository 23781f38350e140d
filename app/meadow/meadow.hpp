#pragma once
// The pixel meadow of one terminal slot: it follows its feed and shares the painted ground of
// its world's seed with every other meadow of that seed. Over the scene: three counter chips, a
// tag above every flying or lost bee, and the card of the selected bee, which fades in over 140 ms.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/feed/feed.hpp"
#include "app/meadow/ground.hpp"
#include "app/meadow/scene.hpp"
#include "app/shell/motion.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"
#include "ui/window/window.hpp"

namespace meadow {

// All flying and lost bees and the 8 most recently started returned ones, newest first.
std::vector<MeadowBee> meadow_bees(const feed::Feed& feed);

struct BeeCounts {
    std::size_t flying = 0, home = 0, lost = 0;
};
BeeCounts bee_counts(const feed::Feed& feed);
// What the music hears of the hive: 0.3 idle, a quarter more per flying bee up to three.
float activity_level(std::size_t flying);

struct BeeTag {
    std::string name;   // the bee's name as the feed holds it (the element id is built from it)
    float left = 0, top = 0;  // relative to the scene's top-left
    BeeState state = BeeState::Flying;
    std::string detail;  // "NN%" or the lost label
    float width = 0;     // the chip's, as the render measures it
};
// The tags of the listed bees over a scene last painted at `bounds`; none before the first paint.
std::vector<BeeTag> bee_tags(const std::vector<MeadowBee>& bees, const feed::Feed& feed, const SceneBounds& bounds, float cover,
                             float scale);

inline constexpr float kTagHeight = 20, kTagGap = 6;  // the gap of the counter chips
// Bees near the hive would pile their tags on each other: in list order, a tag whose chip would
// overlap a kept one (closer than `kTagGap`) moves up above it, as often as needed; one that
// would leave the scene's top is hidden until its bee flies clear.
void stack_tags(std::vector<BeeTag>& tags);

class Meadow : public ui::View<Meadow> {
public:
    Meadow(ui::Entity<feed::Feed> feed, ui::Context<Meadow>& cx);
    ui::AnyElement render(ui::Window& window, ui::Context<Meadow>& cx);

    const ui::Entity<feed::Feed>& feed() const { return feed_; }
    const std::shared_ptr<GroundCache>& ground() const { return ground_; }
    float card_cover() const { return card_cover_; }
    // Stores the cover (0 for a value that is not finite, else clamped to 0..1) and re-renders
    // only when it changed.
    void set_card_cover(float cover, ui::Context<Meadow>& cx);

    // A tag's click: closes the card of that bee when it is opening or open, else opens it.
    void toggle_bee_card(const std::string& name, ui::Context<Meadow>& cx);
    // The card's close button.
    void dismiss_bee_card(ui::Context<Meadow>& cx);
    // A bee that took off gets its card at once.
    void show_new_bee(const std::string& name, ui::Context<Meadow>& cx);
    void refresh_on_feed(ui::Context<Meadow>& cx) { cx.notify(); }

    const std::optional<std::string>& selected_bee() const { return card_.key; }
    bool card_open() const { return card_.forward; }
    // The card's animation value at `now`, uneased.
    float card_value(ui::Instant now, bool reduced) const;
    std::size_t launches() const { return launches_; }

private:
    ui::Div render_meadow_panel(int icon, int token, std::size_t count, std::string_view label) const;
    void close_card(ui::Instant now);

    ui::Entity<feed::Feed> feed_;
    ui::Subscription observed_, launched_;
    std::shared_ptr<GroundCache> ground_;
    std::shared_ptr<SceneBounds> scene_bounds_ = std::make_shared<SceneBounds>();
    ui::Instant created_at_{};
    // key: the selected bee; start: the last change; progress: the value then; forward: opening.
    shell::KeyedTween card_{std::nullopt, {}, 0, false, shell::Pace::Short};
    float card_cover_ = 0;
    std::size_t launches_ = 0;
};

// The seed's live ground cache, or a new empty one whose ground is built on the background pool:
// the default rectangle, widened to what a first paint in the application's window needs.
std::shared_ptr<GroundCache> ground_for(ui::App& app, std::uint32_t seed, const std::filesystem::path& root);

}  // namespace meadow
