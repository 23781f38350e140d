#pragma once
// The card of one bee over the meadow: who it is, its brief, its flight, its last tool calls,
// its result and its counters. Rebuilt from the feed at every render; it keeps no state.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/feed/feed.hpp"
#include "ui/app/app.hpp"
#include "ui/element/element.hpp"

namespace meadow {

class Meadow;

// The texts of a card, in the order they are shown.
struct BeeCardText {
    std::string name;
    hive::BeeState state = hive::BeeState::Flying;
    std::string state_text;
    std::string title;
    std::string progress_bar;
    std::vector<std::string> brief_rows;
    std::vector<std::string> log_rows;  // newest first, each "> …"
    std::optional<std::string> result;
    std::vector<std::string> counters;  // tools, turns, tokens, branch
};

// The brief's rows: at most 640 characters in all, the walk stopping there, so a huge brief costs
// what a short one does.
std::vector<std::string> brief_lines(std::string_view brief);
// "[####......] NNN%" of the progress clamped to 0..1.
std::string progress_bar(float progress);
// None when the feed no longer holds the bee.
std::optional<BeeCardText> bee_card_text(const feed::Feed& feed, std::string_view name);

// The card at eased animation value `e`; its close button reaches the meadow through `meadow`.
std::optional<ui::AnyElement> bee_card(const feed::Feed& feed, ui::WeakEntity<Meadow> meadow, std::string_view name, float e);

}  // namespace meadow
