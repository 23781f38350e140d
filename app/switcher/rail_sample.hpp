#pragma once
// Three made-up projects for a look at the project rail (the widget gallery, its golden pictures).
#include <filesystem>

namespace switcher {

// Folders for "nuvrin-site", "hive-engine-with-a-very-long-name" and "notes" under `dir`, saved as
// the program's projects with the middle one active and open with three terminals (the second
// named "build"), and twelve flying bees in the third terminal's hive. False when a bee's record
// could not be written.
bool write_rail_sample(const std::filesystem::path& dir);

}  // namespace switcher
