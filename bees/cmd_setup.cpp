// The short commands that print or install: queen, skill, wire, key.
#include <cstdio>
#include <vector>

#include "bees/commands.hpp"
#include "hive/bees_copy.hpp"
#include "hive/cli/adapter.hpp"
#include "hive/config.hpp"
#include "base/fs.hpp"
#include "hive/keys.hpp"
#include "hive/paths.hpp"
#include "hive/queen.hpp"
#include "platform/system.hpp"

namespace bees {

namespace fs = std::filesystem;

namespace {

void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

base::Result<> cmd_queen(const Invocation&) {
    print(std::string(hive::skill_text()) + "\n");
    return {};
}

base::Result<> cmd_skill(const Invocation&) {
    auto path = NB_TRY(hive::install_skill());
    print(fmt::format("installed {}\n", base::display(path)));
    return {};
}

base::Result<> cmd_wire(const Invocation&) {
    // Detection comes first: the skill's own folder must not make Claude Code look installed.
    std::vector<const hive::CliAdapter*> found;
    for (const hive::CliAdapter* a : hive::adapters())
        if (a->detected()) found.push_back(a);
    auto skill = NB_TRY(hive::install_skill());
    print(fmt::format("installed {}\n", base::display(skill)));
    if (found.empty()) return {};
    auto program = NB_TRY(hive::installed_bees());
    for (const hive::CliAdapter* a : found) {
        auto config = a->install_hook(program);
        if (config) print(fmt::format("hooked {} \u2192 {}\n", a->name(), base::display(*config)));
        else print(fmt::format("skipped {}: {}\n", a->name(), config.error().to_string()));
    }
    return {};
}

base::Result<> cmd_key(const Invocation& inv) {
    // The active provider of a configuration that cannot be read is unknown, not the default.
    std::string provider = inv.args.size() == 2 ? inv.args[0] : NB_TRY(hive::read_config_object()).active;
    const std::string& key = inv.args.back();
    if (auto r = hive::write_key(provider, key); !r) return r;
    print(fmt::format("saved {}\n", base::display(hive::key_path(provider))));
    return {};
}

}  // namespace bees
