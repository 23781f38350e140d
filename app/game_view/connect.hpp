#pragma once
// The Game View's connect flow: when a coding CLI whose hook is missing starts in the terminal,
// its adapter installs the hook naming bin/bees, the outcome is kept per CLI and a toast tells the
// user. A failed attempt is only repeated by the page's "Connect" button.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hive/cli/adapter.hpp"
#include "ui/app/app.hpp"

namespace game_view {

struct CliConnection {
    std::optional<std::string> error;  // the last failed attempt's message
    const hive::CliAdapter* adapter = nullptr;
    bool needs_trust = false;  // installed, but the CLI asks the user to trust it once (Codex CLI)
};

// "cli-{id}-{terminal}": toasts about one CLI in one terminal replace each other.
std::string cli_toast_key(std::string_view id, ui::EntityId terminal);
// The CLI's icon in the icon table: Claude Code's logo, else the generic CLI.
int cli_icon(std::string_view id);
// The name up to its first space ("Codex CLI" gives "Codex").
std::string_view first_word(std::string_view name);

// The one line of the page's prompt for the entry: why connecting failed, or the trust notice.
std::string connect_prompt_text(const CliConnection& entry);

// What connecting a CLI came to.
struct ConnectResult {
    bool already = false;                          // the hook was there: nothing was written
    std::optional<std::filesystem::path> no_bees;  // bin/bees is missing: nothing was written
    std::optional<std::string> failure;           // why the install failed
    std::vector<std::string> notes;               // what the user should know of an install that went in
};

// The file work of connecting, for the background executor: with `check` set, a CLI whose hook
// is there is left alone; else the hook is installed (after making sure bin/bees is there to be
// named).
ConnectResult install_cli_hook(const hive::CliAdapter& adapter, bool check);
// Takes the result in on the UI thread: records it in the CLI's entry of `connections` and
// pushes one toast (the info toast for a hook that was already there).
void take_connect_result(ui::App& app, std::vector<CliConnection>& connections, const hive::CliAdapter& adapter,
                         ui::EntityId terminal, const ConnectResult& result);
// The info toast of a CLI whose hook was already there.
void announce_cli(ui::App& app, const hive::CliAdapter& adapter, ui::EntityId terminal);

// The entry the page prompts for: with a terminal known and a CLI seen in it, that CLI's entry
// when its connect failed, or when its hook awaits trust while the feed follows another CLI (or
// none). Null for no prompt.
const CliConnection* prompt_entry(const std::vector<CliConnection>& connections, bool has_terminal,
                                  const std::optional<std::string>& seen_cli, const std::optional<std::string>& followed_cli);

}  // namespace game_view
