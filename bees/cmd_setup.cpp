// The short commands that print or install: queen, skill, wire, key.
#include <cstdio>
#include <vector>

#include "bees/commands.hpp"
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

// The hooks name bin/bees in the data directory; when it is not there yet, this program copies
// itself there so that no hook points at a missing file.
base::Result<fs::path> installed_bees() {
    fs::path target = hive::bin_dir() / "bees";
    std::error_code ec;
    if (fs::exists(target, ec)) return target;
    auto context = [&](base::Error e) {
        return std::unexpected(std::move(e).with_context(fmt::format("cannot install bees at {}", base::display(target))));
    };
    auto self = platform::self_exe();
    if (!self) return context(base::Error("the running program's path is unknown"));
    auto data = base::read_file(*self);
    if (!data) return context(data.error());
    if (auto r = base::create_dirs(target.parent_path()); !r) return context(r.error());
    if (auto r = base::write_file_atomic(target, *data, {.temp_name = {}, .mode = 0755, .exact_mode = true}); !r)
        return context(r.error());
    return target;
}

}  // namespace

base::Result<> cmd_queen(const Invocation&) {
    print(std::string(hive::skill_text()) + "\n");
    return {};
}

base::Result<> cmd_skill(const Invocation&) {
    auto path = hive::install_skill();
    if (!path) return std::unexpected(path.error());
    print(fmt::format("installed {}\n", base::display(*path)));
    return {};
}

base::Result<> cmd_wire(const Invocation&) {
    // Detection comes first: the skill's own folder must not make Claude Code look installed.
    std::vector<const hive::CliAdapter*> found;
    for (const hive::CliAdapter* a : hive::adapters())
        if (a->detected()) found.push_back(a);
    auto skill = hive::install_skill();
    if (!skill) return std::unexpected(skill.error());
    print(fmt::format("installed {}\n", base::display(*skill)));
    if (found.empty()) return {};
    auto program = installed_bees();
    if (!program) return std::unexpected(program.error());
    for (const hive::CliAdapter* a : found) {
        auto config = a->install_hook(*program);
        if (config) print(fmt::format("hooked {} \u2192 {}\n", a->name(), base::display(*config)));
        else print(fmt::format("skipped {}: {}\n", a->name(), config.error().to_string()));
    }
    return {};
}

base::Result<> cmd_key(const Invocation& inv) {
    // The active provider of a configuration that cannot be read is unknown, not the default.
    std::string provider = inv.args.size() == 2 ? inv.args[0] : NB_TRY(hive::read_config()).active;
    const std::string& key = inv.args.back();
    if (auto r = hive::write_key(provider, key); !r) return r;
    print(fmt::format("saved {}\n", base::display(hive::key_path(provider))));
    return {};
}

}  // namespace bees
