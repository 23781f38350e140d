#pragma once
// The factory on the Game View's floor: the rules of `world/games/factory` stepped each frame, the
// belt fitted into the free space at every paint, the delivery bursts turned into particles, the
// background and the dotted floor, then the scene painter.
//
//     auto game = std::make_unique<games::Factory>(context);   // make_game does this
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/game_kit/frame.hpp"
#include "app/game_kit/mesh.hpp"
#include "world/games/factory.hpp"

namespace games {

// The projection the painters get: the screen point of the world origin (shaken) and the scale.
struct IsoView {
    float origin_x = 0, origin_y = 0, scale = 0;
};

// The floor marks, kept while the scale in hundredths, the rows and the row length in tenths and
// the theme stay the same.
struct FloorCache {
    std::int32_t scale_key = 0, row_key = 0;
    bool dark = false;
    std::shared_ptr<const ui::Mesh> mesh;
};

// The key of one parcel look: tier, shape row, stripe count, flag byte and theme.
struct ParcelLook {
    std::uint64_t tier = 0, shape = 0;
    std::uint32_t stripes = 0;
    std::uint8_t flag = 0;
    bool dark = false;
    friend bool operator==(const ParcelLook&, const ParcelLook&) = default;
};
struct ParcelLookHash {
    std::size_t operator()(const ParcelLook& k) const {
        return static_cast<std::size_t>(((k.tier * 3 + k.shape) * 4 + k.stripes) * 4 + (k.flag ? 2 : 0) + (k.dark ? 1 : 0));
    }
};

// Bounded by its key (6 tiers x 3 shapes x 4 stripe counts x 2 flags x 2 themes), emptied when
// the scale changes.
struct ParcelCache {
    std::unordered_map<ParcelLook, std::shared_ptr<const ui::Mesh>, ParcelLookHash> meshes;
    float scale = 0;
    std::uint64_t builds = 0;
};

// One of the floor's layout meshes (belt body, slats, dock, inbox, arm base), kept while the
// scale in hundredths, rows and row length in tenths, the theme and its own count stay the same.
struct LayoutCache {
    std::int32_t scale_key = 0, row_key = 0;
    bool dark = false;
    std::uint64_t count = 0;  // the inbox's sheets; 0 for the others
    std::vector<std::shared_ptr<const ui::Mesh>> meshes;
};
enum class FloorPart : std::size_t { Belt, Slats, Dock, Inbox, ArmBase, Count };

class Factory final : public game_view::Minigame {
public:
    explicit Factory(const game_view::GameContext& context = {});
    bool update(float dt, const world::Mind& log, const game_view::GameFrame& frame) override;
    void paint(ui::Bounds bounds, const world::Mind& log, const game_view::GameFrame& frame, game_view::EffectList& effects, ui::Window& window,
               ui::App& app) override;

    world::games::Factory& state() { return state_; }
    const world::games::Factory& state() const { return state_; }
    const std::optional<FloorCache>& floor_cache() const { return floor_cache_; }
    std::uint64_t floor_builds() const { return floor_builds_; }
    ParcelCache& parcel_cache() { return parcel_cache_; }
    std::optional<LayoutCache>& layout_cache(FloorPart part) { return layout_caches_[static_cast<std::size_t>(part)]; }
    // Builds of each layout cache since the game started.
    std::uint64_t& layout_builds(FloorPart part) { return layout_builds_[static_cast<std::size_t>(part)]; }
    // Parcels the arm has lifted, and parcels shipped, since the game started.
    std::uint64_t lifted() const { return lifted_; }
    std::uint64_t delivered() const { return delivered_; }
    // The simulation as text: parcels, arm, belt and effect counts.
    std::string dump() const;

private:
    world::games::Factory state_;
    std::optional<FloorCache> floor_cache_;
    std::uint64_t floor_builds_ = 0;
    std::uint64_t lifted_ = 0, delivered_ = 0;
    std::uint64_t last_lifted_ = 0;  // the id of the parcel lifted last
    ParcelCache parcel_cache_;
    std::optional<LayoutCache> layout_caches_[static_cast<std::size_t>(FloorPart::Count)];
    std::uint64_t layout_builds_[static_cast<std::size_t>(FloorPart::Count)] = {};
    std::vector<world::games::BurstRequest> taken_;  // reused, so a paint allocates nothing for them
    game_view::GameContext context_;
};

// The frame's event as the rules read it.
world::games::FactoryEvent factory_event(const world::Mind& log, const game_view::GameFrame& frame);
// How far the view moves down at `shake`'s age: 14 swings a second, fading, up to 2 px for tier 5.
float shake_offset(const world::games::Shake& shake);
// The particles of one delivery whose parcel middle is at `at` and whose floor point is at
// `floor` on screen, drawn from `rng` in the order of the rules.
std::vector<ui::Particle> burst_particles(world::games::GameRng& rng, const world::games::BurstRequest& request, ui::Point at,
                                          ui::Point floor, bool dark);
// A plus mark at every whole world point around the belt, about the world origin.
game_view::GameMesh floor_marks(float scale, std::uint64_t rows, float row_length, game_view::MeshColor colour);
// The colour token as mesh colour, premultiplied.
game_view::MeshColor token_colour(int token, float alpha_factor = 1);

}  // namespace games
