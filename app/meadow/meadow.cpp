#include "app/meadow/meadow.hpp"

#include <string>

namespace meadow {

std::shared_ptr<GroundSlot> ground_for(ui::App& app, std::uint32_t seed, const std::filesystem::path& root) {
    if (!app.has_global<GroundCache>()) app.set_global(GroundCache{});
    auto& cache = app.global<GroundCache>().slots;
    std::erase_if(cache, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = cache.find(seed); it != cache.end())
        if (auto live = it->second.lock()) return live;
    auto slot = std::make_shared<GroundSlot>();
    slot->seed = seed;
    cache[seed] = slot;
    auto task = ui::spawn_background(app.background(), [path = root.native()] { return build_ground(path); });
    task.then(app.foreground(), [weak = std::weak_ptr<GroundSlot>(slot)](Ground ground) {
        if (auto s = weak.lock()) s->ground = ground;
    });
    task.detach();
    return slot;
}

Meadow::Meadow(ui::Entity<feed::Feed> feed, ui::Context<Meadow>& cx) : feed_(std::move(feed)) {
    observed_ = cx.observe(feed_, [](Meadow&, ui::Context<Meadow>& cx) { cx.notify(); });
    launched_ = cx.template subscribe<feed::BeeLaunched>(feed_, [](Meadow& self, const feed::BeeLaunched&, ui::Context<Meadow>& cx) {
        ++self.launches_;
        cx.notify();
    });
    const feed::Feed& f = feed_.read(cx.app());
    ground_ = ground_for(cx.app(), f.world->seed, f.project_root);
    created_at_ = last_frame_ = cx.app().now();
}

void Meadow::set_card_cover(float cover, ui::Context<Meadow>& cx) {
    if (cover == card_cover_) return;
    card_cover_ = cover;
    cx.notify();
}

ui::AnyElement Meadow::render(ui::Window&, ui::Context<Meadow>&) { return ui::div().size_full(); }

}  // namespace meadow
