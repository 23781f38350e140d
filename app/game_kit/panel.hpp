#pragma once
// The Game View's detail panel: the compact dashboard of the agent in the terminal, and the
// figures it shares with the expanded detail body (six minutes of calls in 24 bins, the hot
// files, the tools by calls).
//
//     ui::Div panel = game_view::detail_panel(log, session, "Claude Code", std::move(buttons), now_ms);
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/element/element.hpp"
#include "world/mind.hpp"

namespace game_view {

// A count in at most six characters: 999, 1.2k, 1000.0k, 1.00M (same in every language).
std::string format_count(std::uint64_t n);

inline constexpr std::size_t kBins = 24;
inline constexpr std::uint64_t kBinMs = 15'000;
using Bins = std::array<std::uint32_t, kBins>;

// The bin of a call started at `start_ms` (23 the newest 15 s), none once it is six minutes old;
// a start in the future counts as new.
std::optional<std::size_t> bin_of(std::uint64_t start_ms, std::uint64_t now_ms);
// The ring's calls in their bins.
Bins rate_bins(const world::Mind& log, std::uint64_t now_ms);
// One row of bins per tool of the log's tool list, from one walk of the ring.
std::vector<Bins> tool_bins(const world::Mind& log, std::uint64_t now_ms);
// At least 1: the largest bin.
std::uint32_t bin_scale(const Bins& bins);
// Reads plus twice the edits, wrapping as 32-bit counts do.
std::uint32_t file_score(const world::Place& file);
// The files (never folders) by score, highest first; equal scores keep the list's order.
std::vector<const world::Place*> hot_files(const world::Mind& log);
// Positions in the tool list by calls, highest first; equal counts keep the list's order.
std::vector<std::size_t> tools_by_calls(const world::Mind& log);

// The figures of the agent's session, when the feed has one.
struct SessionFigures {
    std::optional<std::string> model;
    std::uint64_t thinking = 0, output = 0;
};

struct PanelCounters {
    std::uint64_t agents = 0, tools = 0, calls = 0, files = 0, edits = 0, think = 0, out = 0;
};
PanelCounters panel_counters(const world::Mind& log, const std::optional<SessionFigures>& session, std::uint64_t now_ms);

// The first wall time after `now_ms` at which what the panel shows changes with time alone: an
// age among the newest `stream_rows` calls, a call moving to the next 15 s bin or out of the
// last (when `bins` show), an agent leaving the AGENTS of the last minute. None when nothing
// shown would change, so a page at rest asks for one frame at each change and none between.
std::optional<std::uint64_t> next_panel_change(const world::Mind& log, std::uint64_t now_ms, std::size_t stream_rows, bool bins);

// The section titles of the panel and the detail body, 0 stream, 1 rate, 2 files, 3 grid.
std::string_view section_title(std::size_t section);

// The whole panel: header (title, model, seven counters) over four sections, each with the
// caller's expand button in its header. `now_ms` is the one wall-clock reading of the build.
// Stacked, a strip too narrow for four sections at their least width puts two over two (for a
// page tall enough to give up the second row); Titles shows each section as its title line with
// its button, one under another, for a page narrower than two sections (`panel_least_width`).
enum class PanelShape : std::uint8_t { Row, Stacked, Titles };
ui::Div detail_panel(const world::Mind& log, const std::optional<SessionFigures>& session, std::string title,
                     std::array<ui::AnyElement, 4> buttons, std::uint64_t now_ms, PanelShape shape = PanelShape::Row);
// The least width of a page whose panel shows the sections' bodies.
float panel_least_width();

}  // namespace game_view
