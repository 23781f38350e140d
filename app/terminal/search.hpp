#pragma once
// The terminal's search while it is open: the query, the matches of the last scan and which one
// is focused, the field's focus handle and the scan in flight.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "term/event_loop.hpp"
#include "term/search.hpp"
#include "ui/executor/executor.hpp"
#include "ui/focus/focus.hpp"

namespace ui {
class Window;
struct KeyDownEvent;
template <class T>
class Context;
}  // namespace ui

namespace terminal {

class Terminal;

inline constexpr std::size_t kMatchLimit = 10000;

struct SearchState {
    std::optional<std::size_t> focused_match;
    std::string query;
    bool query_selected = false;  // selected whole: typing replaces it
    std::vector<term::Match> matches;  // grid order, at most kMatchLimit
    ui::FocusHandle field_focus;
    ui::Task<std::vector<term::Match>> task;
    bool rerun = false;
    bool query_changed = false;
};

// The query as a literal pattern: a backslash before each of \ . + * ? ( ) | [ ] { } ^ $ # & - ~.
std::string escape_search_query(std::string_view query);
inline constexpr std::int32_t kScanSliceRows = 2000;

// On the pool: every match in the history and the screen, in grid order, at most kMatchLimit;
// none for a pattern past the core's budget. The history is scanned `slice_rows` rows per hold of
// the fair lock, so output goes on between slices (`between` runs there, lock released); the
// screen with the last slice. The lines are those of the grid at the end of the scan.
std::vector<term::Match> find_matches(const std::string& pattern, const term::SharedEmulator& emulator,
                                      std::int32_t slice_rows = kScanSliceRows,
                                      const std::function<void()>& between = {});

// terminal::Find: a fresh search when closed (an open one keeps its query), the field focused.
void open_search(Terminal& t, ui::Window& window, ui::Context<Terminal>& cx);
// Drops the search with its scan and gives the keyboard back to the grid.
void close_search(Terminal& t, ui::Window& window, ui::Context<Terminal>& cx);
// Scans for the query, one scan at a time: asked again while one runs, one more follows it.
void run_search(Terminal& t, ui::Context<Terminal>& cx);
// The matches of a scan for `scanned`; only the answer to the query as it is now reveals a match.
void apply_matches(Terminal& t, std::vector<term::Match> matches, ui::Context<Terminal>& cx, const std::string& scanned);
// To the neighbouring match (wrapping), revealed in the middle of the view when out of sight.
void step_match(Terminal& t, bool earlier, ui::Context<Terminal>& cx);
// The search bar's key listener: edits the query, walks the matches, Escape closes.
void handle_search_key(Terminal& t, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<Terminal>& cx);

}  // namespace terminal
