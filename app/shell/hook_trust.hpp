#pragma once
// The coding CLIs whose hook is installed but still waits for the user to trust it once (Codex CLI
// asks this of a new hook). One record for the whole program, so Settings and every Game View
// show the same state, read from the data directory's record (which `bees wire` writes too) and
// kept there; the first call the CLI's hook brings to a feed clears it.
//
//     if (shell::hook_awaits_trust(adapter.id())) hint = trust_hint;
#include <string_view>

#include "ui/app/app.hpp"

namespace shell {

bool hook_awaits_trust(std::string_view cli_id);
// Sets or clears the CLI's mark; every window renders again when it changed. UI thread only.
void set_hook_awaits_trust(ui::App& app, std::string_view cli_id, bool awaits);

}  // namespace shell
