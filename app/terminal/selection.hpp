#pragma once
// Selecting with the mouse: a press starts a character, word (double click) or line (triple
// click) selection over the core's, Shift extends it, a drag moves its end and scrolls the history
// past an edge; the release may copy it or open the hyperlink of a plain click.
#include <chrono>

namespace terminal {

// The pointer must move farther than this from the press before a drag selects.
inline constexpr float kDragThreshold = 2.0f;
// How often a drag past an edge scrolls.
inline constexpr auto kAutoscrollTick = std::chrono::milliseconds(15);

}  // namespace terminal
