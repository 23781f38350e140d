#pragma once
// The tool-stream lines of the Game View: how long ago a call started, its kind and target, and
// the agent that made it.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/feed/consumer.hpp"
#include "ui/element/element.hpp"
#include "world/mind.hpp"

namespace game_view {

// "-12s", "-3m", "-25h" (hours never become days) from two Unix-millisecond stamps; a start in
// the future reads as 0 seconds.
std::string format_age(std::uint64_t start_ms, std::uint64_t now_ms);
// The first wall time after `now_ms` at which that age reads otherwise: the next whole second,
// minute or hour of it.
std::uint64_t next_age_change(std::uint64_t start_ms, std::uint64_t now_ms);

// The kind's word in the current language ("seek"); empty for free text (255).
std::string_view tool_kind_word(std::uint8_t kind);
// "[seek] docs/notes.md"; a free-text call gives its target alone. One line: control characters
// of the target read as spaces.
std::string tool_kind_label(const world::FeedEvent& event);
// The theme token of an agent's colour slot: the main agent's gold, then eight colours in turn.
int agent_color_token(std::uint64_t slot);
// The agent's coloured dot and its name, `width` px wide.
ui::Div agent_dot_label(const feed::AgentLabel& label, float width);
// One line of the panel's tool stream; row 0 (the newest call) in the ink colour.
ui::Div tool_stream_row(const world::FeedEvent& event, std::size_t row, std::uint64_t now_ms, const world::Mind& log);

}  // namespace game_view
