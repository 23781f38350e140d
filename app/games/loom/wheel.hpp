#pragma once
// The slot wheel in the loom's upper-left corner: one slot a tool (at least 12) with its colour
// band, name and number, a playhead on the latest tool's slot and a fixed bezel with the needle.
// Its three static layers are cached meshes built about the origin; turning only rotates them.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/game_kit/frame.hpp"
#include "ui/style/style.hpp"

namespace loom {

struct LoomLayout;

struct WheelCache {
    std::array<std::int32_t, 2> radii_key{};  // R and ri, rounded
    std::array<std::int32_t, 2> view_key{};   // corner distance rounded, mid angle × 1000 rounded
    std::uint64_t slots = 0;
    std::uint8_t theme = 2;  // 0 light, 1 dark, 2 empty
    std::optional<std::shared_ptr<const ui::Mesh>> mesh;
};

struct WheelCaches {
    WheelCache bezel, ring, playhead;
    std::uint64_t builds = 0;
};

// The number of rim ticks and bezel ticks for a wheel of radius `r`.
std::uint64_t rim_ticks(float r);
std::uint64_t bezel_ticks(float r);
std::uint64_t spoke_count(std::uint64_t slots);

struct SlotLabel {
    std::string name, number;
    bool bold;
    int name_token, number_token;
};
// What slot `i` of `slots` says for the log's tools.
SlotLabel slot_label(std::uint64_t i, std::uint64_t slots, const world::Mind& log, std::optional<std::uint64_t> last_key);

// Where a slot's name and number go, cut to `room`; `box` holds both.
struct WheelLabel {
    SlotLabel label;
    ui::Point name_at, number_at;  // the centres of their tops
    float room = 0, size = 0;
    ui::Bounds box;
};
// The labels that show with the wheel turned to `angle`: only whole ones inside the play area and
// off `keep_off` (the card).
std::vector<WheelLabel> wheel_labels(const LoomLayout& layout, std::uint64_t slots, float angle, std::optional<std::uint64_t> last_key,
                                     const world::Mind& log, ui::Window& window, std::optional<ui::Bounds> keep_off = std::nullopt);
// Paints the wheel turned to `angle`; the caller has pushed the bounds as a mask.
void paint_wheel(WheelCaches& caches, const LoomLayout& layout, std::uint64_t slots, float angle, std::optional<std::uint64_t> last_key,
                 const world::Mind& log, ui::Window& window, ui::App& app, std::optional<ui::Bounds> keep_off = std::nullopt);

// One line of text, `align` 0 left, 0.5 centred, 1 right at `x`; its shaped width.
float loom_label(ui::Window& window, ui::App& app, std::string_view text, float x, float y, float align, float size, ui::Font font,
                 ui::Hsla colour);

}  // namespace loom
