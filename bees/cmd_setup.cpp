// The short commands that print or install: queen, skill, wire, key.
#include <cstdio>
#include <string>
#include <vector>

#include "bees/commands.hpp"
#include "hive/bees_copy.hpp"
#include "hive/cli/adapter.hpp"
#include "hive/cli/claude.hpp"
#include "hive/cli/codex.hpp"
#include "hive/cli/cursor.hpp"
#include "hive/cli/gemini.hpp"
#include "hive/cli/opencode.hpp"
#include "hive/config.hpp"
#include "hive/hook_trust.hpp"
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

// The file a CLI's hook goes into, for messages that would not name it otherwise.
fs::path hook_file(std::string_view id) {
    if (id == "claude") return hive::join(hive::claude_dir(), "settings.json");
    if (id == "codex") return hive::codex_dir() / "hooks.json";
    if (id == "gemini") return hive::gemini_dir() / "settings.json";
    if (id == "cursor") return hive::cursor_hooks_path();
    if (id == "opencode") return hive::opencode_plugin_path();
    return {};
}

// The error as it is when it already names the file, else with the file (after `lead`) before it.
base::Error naming(base::Error e, const fs::path& file, std::string_view lead = "") {
    const std::string shown = base::display(file);
    if (shown.empty() || e.to_string().find(shown) != std::string::npos) return e;
    e.with_context(fmt::format("{}{}", lead, shown));
    return e;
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
    auto skill = hive::install_skill();
    if (!skill) return std::unexpected(naming(std::move(skill.error()), hive::skill_path(), "cannot install the skill at "));
    print(fmt::format("installed {}\n", base::display(*skill)));
    if (found.empty()) return {};
    auto program = NB_TRY(hive::installed_bees());
    std::string skipped;
    for (const hive::CliAdapter* a : found) {
        const bool had = a->hook_installed();
        auto config = a->install_hook(program);
        if (config) {
            print(fmt::format("hooked {} \u2192 {}\n", a->name(), base::display(config->config)));
            for (const std::string& note : config->notes) print(fmt::format("  note: {}\n", note));
            // The desktop program asks the user to trust a new hook that needs it.
            if (!had && hive::hook_needs_trust(a->id())) {
                if (auto kept = hive::mark_hook_trust(a->id(), true); !kept)
                    std::fputs(fmt::format("bees: cannot keep the hook-trust record: {}\n", kept.error().to_string()).c_str(), stderr);
            }
            continue;
        }
        const fs::path file = hook_file(a->id());
        print(fmt::format("skipped {}: {}\n", a->name(), naming(std::move(config.error()), file).to_string()));
        skipped += fmt::format("{}{} ({})", skipped.empty() ? "" : ", ", a->name(), base::display(file));
    }
    // A script or the user's shell sees that not every CLI is traced.
    if (!skipped.empty()) return base::fail("not hooked: {}", skipped);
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
