#include "app/meadow/meadow.hpp"

#include <string>

namespace meadow {

std::shared_ptr<GroundCache> ground_for(ui::App& app, std::uint32_t seed, const std::filesystem::path& root) {
    if (!app.has_global<GroundCaches>()) app.set_global(GroundCaches{});
    GroundCaches& caches = app.global<GroundCaches>();
    std::erase_if(caches.by_seed, [](const auto& entry) { return entry.second.expired(); });
    if (auto it = caches.by_seed.find(seed); it != caches.by_seed.end())
        if (auto live = it->second.lock()) return live;
    auto cache = std::make_shared<GroundCache>();
    caches.by_seed[seed] = cache;
    ++caches.builds;
    load_ground(ui::spawn_background(app.background(), [path = root.native()] { return build_default_ground(path); }), cache,
                app.foreground());
    return cache;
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
