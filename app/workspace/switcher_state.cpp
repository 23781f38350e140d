#include "app/workspace/switcher_state.hpp"

#include <algorithm>

namespace switcher {

float switcher_progress(const SwitcherState& state, ui::Instant now) {
    // A clock behind the start counts as no time at all.
    return shell::tween_raw_progress(state.started_at, state.base_progress, state.opening, state.pace,
                                     std::max(now, state.started_at));
}

void close_switcher(SwitcherState& state, ui::Instant now) {
    if (!switcher_open(state)) return;
    state.base_progress = switcher_progress(state, now);
    state.started_at = now;
    state.opening = false;
}

}  // namespace switcher
