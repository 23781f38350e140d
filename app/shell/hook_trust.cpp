#include "app/shell/hook_trust.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "hive/hook_trust.hpp"

namespace shell {
namespace {

// Read from the data directory once; every change is written back.
hive::CliIds& awaiting() {
    static hive::CliIds ids = hive::read_hook_trust();
    return ids;
}

}  // namespace

bool hook_awaits_trust(std::string_view cli_id) { return awaiting().contains(cli_id); }

void set_hook_awaits_trust(ui::App& app, std::string_view cli_id, bool awaits) {
    auto& ids = awaiting();
    const auto it = ids.find(cli_id);
    if (awaits == (it != ids.end())) return;
    if (awaits) ids.emplace(cli_id);
    else ids.erase(it);
    app.refresh_windows();
    // Not kept, the mark still holds for this run.
    if (auto kept = hive::mark_hook_trust(cli_id, awaits); !kept)
        fmt::print(stderr, "nuvrin-bees: cannot keep the hook-trust record: {}\n", kept.error().to_string());
}

}  // namespace shell
