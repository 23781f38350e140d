#pragma once
// The drawing of a window's toast stack: cards in the lower right, newest in front, two older ones
// peeking out above it, fanned into a column while the pointer is over the stack; each with its
// badge, texts and a close button whose ring fills as the toast's time runs out.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "app/toast/layer.hpp"
#include "ui/element/element.hpp"
#include "ui/scene/scene.hpp"

namespace toast {

inline constexpr float kStackWidth = 360;

ui::AnyElement render_toasts(Layer& layer, ui::Window& window, ui::Context<Layer>& cx);
// Stores the content row's height; a new height, or one that moved by more than 0.5 px, renders
// the layer again after this frame (when it still exists).
void record_height(std::unordered_map<std::uint64_t, float>& heights, std::uint64_t id, ui::WeakEntity<Layer> layer,
                   ui::Bounds bounds, ui::App& app);
// The ring around a close button, `progress` of a turn clockwise from 12 o'clock; nothing for
// no progress or one that is not a number.
std::shared_ptr<const ui::Path> countdown_ring(ui::Bounds bounds, float progress);
void paint_countdown_ring(ui::Bounds bounds, ui::Hsla colour, float progress, ui::PaintContext& paint);

}  // namespace toast
