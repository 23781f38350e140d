#pragma once
// The terminal's search while it is open: the query, the matches of the last scan and which one
// is focused, the field's focus handle and the scan in flight.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "term/search.hpp"
#include "ui/executor/executor.hpp"
#include "ui/focus/focus.hpp"

namespace terminal {

inline constexpr std::size_t kMatchLimit = 10000;

struct SearchState {
    std::optional<std::size_t> focused_match;
    std::string query;
    std::vector<term::Match> matches;  // grid order, at most kMatchLimit
    ui::FocusHandle field_focus;
    ui::Task<std::vector<term::Match>> task;
    bool rerun = false;
    bool query_changed = false;
};

}  // namespace terminal
