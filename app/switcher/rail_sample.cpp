/*
 * Creates three project folders, saves a shell state that lists them, then writes twelve bee
 * records into the hive directory of the second project's last pane.
 */
#include "app/switcher/rail_sample.hpp"

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

#include "app/shell/state.hpp"
#include "hive/bee_writer.hpp"
#include "hive/paths.hpp"

namespace switcher {

bool write_rail_sample(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    shell::State s;
    for (const char* name : {"nuvrin-site", "hive-engine-with-a-very-long-name", "notes"}) {
        fs::create_directories(dir / name);
        shell::ProjectState p;
        p.root = (dir / name).string();
        s.projects.push_back(std::move(p));
    }
    // The pane entries are hive names: "engine-3" must match the directory used for the bees
    // below, and `names` is keyed by that name, not by position.
    s.projects[1].panes = {"engine-1", "engine-2", "engine-3"};
    s.projects[1].names["engine-2"] = "build";
    s.active = 1;
    s.tab = shell::Tab::Files;
    s.card_folded = true;
    shell::save_state(s);
    bool written = true;
    for (int i = 0; i < 12; ++i) {
        const fs::path bee = hive::hives_dir() / "engine-3" / ("bee-" + std::to_string(i));
        fs::create_directories(bee);
        hive::Meta m;
        m.name = "bee-" + std::to_string(i);
        m.started_at = static_cast<std::uint64_t>(std::time(nullptr));
        // A failed write only clears the result; the remaining bees are still written.
        if (!hive::write_meta(bee, m)) written = false;
    }
    return written;
}

}  // namespace switcher
