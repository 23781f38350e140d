#pragma once
// For whole-program tests only: in a build configured with NB_TEST_ENDPOINTS, when the endpoints
// file (BEES_TEST_ENDPOINTS) names a "profile_file", what the profile modal shows is kept in that
// file as JSON (whether it is open, the account and session figures, the chart's mode and hovered
// cell with its tooltip, the chart's opacity and its lowest since the mode changed), so a test can wait for what the
// modal shows instead of for a fixed time. In any other build, or without the key, nothing happens.
#include <optional>

#include "app/workspace/workspace.hpp"
#include "ui/element/element.hpp"
#include "ui/app/app.hpp"
#include "ui/window/window.hpp"

namespace account_views {

void report_profile(ui::App& app, ui::Window& window, const ui::Entity<workspace::Workspace>& ws);
// While the profile is reported: empty elements to place first and last in the profile modal.
// The last notes at the end of each frame how faint the chart was painted, from what the modal
// painted since the first. Nothing otherwise.
std::optional<ui::AnyElement> profile_probe_start(ui::App& app);
std::optional<ui::AnyElement> profile_probe(ui::Window& window, ui::App& app);

}  // namespace account_views
