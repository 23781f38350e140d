#pragma once
// The words over the factory floor: a three-line caption in its bottom-left corner naming the
// newest parcel (its tool, what it worked on, how big it has grown), or, before anything has
// happened, "WAITING FOR THE FIRST PARCEL" in the middle of the belt.
#include <cstdint>
#include <optional>
#include <string>

#include "app/games/factory/factory.hpp"
#include "app/shell/texts.hpp"

namespace games {

inline constexpr shell::TextRecord kWaitingText{"WAITING FOR THE FIRST PARCEL", "等待第一只纸箱", "最初の箱を待機中"};

// What the caption says of the newest parcel, when it is still listed.
struct Caption {
    std::string tool, repeats, retargets;  // the last two empty when there is nothing to add
    std::string target;                    // shortened to 36 code points from its end
    std::string id, tokens;
    std::uint64_t tier = 0;
    bool grew = false;  // the tier rose less than 0.25 s ago: the pips are amber
};
std::optional<Caption> factory_caption(const world::games::Factory& state);
// Whether the floor waits for its first parcel: nothing in the log and no parcel.
bool factory_waiting(const world::games::Factory& state, std::uint64_t log_calls);

// Paints the caption (or the waiting text) for `layout` through `view`.
void paint_factory_caption(const world::games::Factory& state, const world::games::BeltLayout& layout, const IsoView& view,
                           std::uint64_t log_calls, ui::Window& window, ui::App& app);

}  // namespace games
