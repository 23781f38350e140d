#pragma once
// The query box of the file search, the branch picker and the terminal search, and the one key
// handler that edits its query (at its end only: no caret position, selection or undo) and
// reports the navigation keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/element/element.hpp"
#include "ui/input/input.hpp"

namespace widgets {

enum class QueryKey : std::uint8_t { Handled = 0, Up = 1, Down = 2, Enter = 3, Escape = 4, Ignored = 5 };

// Ctrl+V pastes the clipboard's first line, trimmed; Ctrl or Alt with Backspace clears the query;
// Backspace removes the last character; typed text is appended unless Ctrl is held or it holds a
// control character. (The Windows key of the design is Ctrl here.)
QueryKey query_key(std::string& query, const ui::Keystroke& keystroke, ui::App& app);
// The same for a query that may be selected whole (`selected`): Ctrl+A selects it; while it is
// selected, typed text and a paste replace it and Backspace empties it; any edit ends the
// selection.
QueryKey query_key(std::string& query, bool& selected, const ui::Keystroke& keystroke, ui::App& app);

// `selected`: the query is drawn selected whole.
ui::Div search_box(std::string placeholder, const std::string& query, std::optional<std::string> hint, bool focused,
                   bool selected = false);

}  // namespace widgets
