/*
 * Installs a CLI's hook, then tells the user how it went through toasts and a list of connections.
 * install_cli_hook does the installing without the app and returns bare facts, which
 * take_connect_result words, stores in the list and shows as a toast. prompt_entry later picks
 * from that list the entry that still needs the user, and connect_prompt_text words it. Entries
 * are matched by adapter id and hold plain pointers, so an adapter must outlive the list.
 */
#include "app/game_view/connect.hpp"

#include <algorithm>
#include <unistd.h>

#include <fmt/format.h>

#include "app/game_kit/label.hpp"
#include "app/shell/connect_texts.hpp"
#include "app/shell/hook_trust.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/toasts.hpp"
#include "app/widgets/containers.hpp"
#include "hive/hook_trust.hpp"
#include "hive/paths.hpp"

namespace game_view {

namespace {

constexpr shell::TextRecord kDetected{"{} detected", "检测到 {}", "{}を検出しました"};
constexpr shell::TextRecord kTracking{"Game View is tracking this terminal", "游戏视图正在跟随这个终端",
                                      "ゲームビューがこのターミナルを追跡しています"};
constexpr shell::TextRecord kConnected{"{} connected", "{} 已接入", "{}を接続しました"};
constexpr shell::TextRecord kNowTracking{"Game View is now tracking this terminal", "游戏视图现在跟随这个终端",
                                         "ゲームビューがこのターミナルを追跡しています"};
constexpr shell::TextRecord kTrust{"Run /hooks in {} once to trust NuvrinCode", "在 {} 里运行一次 /hooks，信任 NuvrinCode",
                                   "{}で/hooksを一度実行し、NuvrinCodeのフックを信頼してください"};
constexpr shell::TextRecord kNoBees{"bees is not installed at {}", "bees 未安装在 {}", "beesが{}にインストールされていません"};

// Takes two arguments, the name and the error, so it is formatted directly and not through fill.
constexpr shell::TextRecord kNotConnected{"{} isn't connected: {}", "{} 未接入：{}", "{}は接続されていません：{}"};
constexpr shell::TextRecord kTrustPrompt{"Run /hooks in {} once and trust the NuvrinCode hook", "在 {} 里运行一次 /hooks，并信任 NuvrinCode 钩子",
                                         "{}で/hooksを一度実行し、NuvrinCodeのフックを信頼してください"};

std::string fill(const shell::TextRecord& t, std::string_view arg) { return fmt::format(fmt::runtime(shell::ui_text(t)), arg); }

// The key depends on the CLI and the terminal but not on the kind, so detected, connected and
// failed toasts of one pair share it.
void toast(ui::App& app, shell::ToastKind kind, std::string title, std::string body, const hive::CliAdapter& adapter,
           ui::EntityId terminal) {
    shell::Toast t = shell::with_key(shell::with_body(shell::new_toast(kind, std::move(title)), std::move(body)),
                                     cli_toast_key(adapter.id(), terminal));
    t.icon = std::string(widgets::icon_path(cli_icon(adapter.id())));
    shell::push_toast(app, std::move(t));
}

}  // namespace

std::string cli_toast_key(std::string_view id, ui::EntityId terminal) { return fmt::format("cli-{}-{}", id, terminal); }

int cli_icon(std::string_view id) { return id == "claude" ? 11 : 6; }

// Without a space, find gives npos and substr returns the whole name. The result views the
// caller's characters and must not outlive them.
std::string_view first_word(std::string_view name) { return name.substr(0, name.find(' ')); }

// An error takes precedence. Any entry without one gets the trust text, whatever its needs_trust
// says, so pass entries that prompt_entry chose.
std::string connect_prompt_text(const CliConnection& entry) {
    const std::string_view name = entry.adapter ? entry.adapter->name() : std::string_view();
    // One line: a path in the message may hold a line feed.
    if (entry.error) return fmt::format(fmt::runtime(shell::ui_text(kNotConnected)), name, sanitize_label(*entry.error));
    return fill(kTrustPrompt, first_word(name));
}

void announce_cli(ui::App& app, const hive::CliAdapter& adapter, ui::EntityId terminal) {
    toast(app, shell::ToastKind::Info, fill(kDetected, adapter.name()), std::string(shell::ui_text(kTracking)), adapter, terminal);
}

// The result points into `connections` and is good only until that vector changes. The first entry
// with the seen id decides alone: its error comes before its trust, and null means there is
// nothing to ask.
const CliConnection* prompt_entry(const std::vector<CliConnection>& connections, bool has_terminal,
                                  const std::optional<std::string>& seen_cli, const std::optional<std::string>& followed_cli) {
    if (!has_terminal || !seen_cli) return nullptr;
    for (const CliConnection& c : connections) {
        if (!c.adapter || c.adapter->id() != *seen_cli) continue;
        if (c.error) return &c;
        // The entry's flag dates from when it was stored, so the shell's current state is asked as
        // well. An empty followed_cli compares unequal to any id, so the prompt shows while
        // nothing is followed.
        if (c.needs_trust && shell::hook_awaits_trust(c.adapter->id()) && followed_cli != *seen_cli) return &c;
        return nullptr;
    }
    return nullptr;
}

// With `check`, a hook already in place is left untouched; without it, the hook is installed
// again. After that one of three outcomes is filled in: no_bees, failure or notes.
ConnectResult install_cli_hook(const hive::CliAdapter& adapter, bool check) {
    ConnectResult r;
    if (check && adapter.hook_installed()) {
        r.already = true;
        return r;
    }
    // A hook naming a program that is not there would fail on every tool call the CLI makes.
    shell::refresh_bees_copy();
    const std::filesystem::path bees = hive::bin_dir() / "bees";
    // A missing file fails this test just as a non-executable one does, and install_hook is then
    // not called. `installed` stays in scope for the last branch, which takes its notes.
    if (::access(bees.c_str(), X_OK) != 0) r.no_bees = bees;
    else if (auto installed = adapter.install_hook(bees); !installed) r.failure = installed.error().to_string();
    else r.notes = std::move(installed->notes);
    return r;
}

void take_connect_result(ui::App& app, std::vector<CliConnection>& connections, const hive::CliAdapter& adapter,
                         ui::EntityId terminal, const ConnectResult& result) {
    // Nothing was installed, so the toast only says the CLI was detected. An entry is added only
    // if trust is pending and the list has none for this id; an existing one keeps its error and
    // flag.
    if (result.already) {
        announce_cli(app, adapter, terminal);
        // Installed elsewhere (Settings, another terminal) and still to be trusted: prompted here too.
        if (shell::hook_awaits_trust(adapter.id()) &&
            std::ranges::none_of(connections, [&](const CliConnection& c) { return c.adapter && c.adapter->id() == adapter.id(); }))
            connections.push_back(CliConnection{std::nullopt, &adapter, true});
        return;
    }
    CliConnection* entry = nullptr;
    for (CliConnection& c : connections)
        if (c.adapter && c.adapter->id() == adapter.id()) {
            entry = &c;
            break;
        }
    // Adding may move the vector's storage, which invalidates pointers from prompt_entry; `entry`
    // is taken from the new element, so it holds. A repeated attempt reuses its entry and adds no
    // duplicate.
    if (!entry) entry = &connections.emplace_back(CliConnection{std::nullopt, &adapter, false});
    entry->adapter = &adapter;
    // Worded here: the language is the UI thread's.
    std::optional<std::string> failure = result.no_bees ? fill(kNoBees, result.no_bees->string()) : result.failure;
    if (failure) failure = shell::from_home(*failure);
    if (failure) {
        // Copied here before the next statement moves the text into the toast.
        entry->error = *failure;
        toast(app, shell::ToastKind::Error, shell::connect_failed_title(adapter.name()), std::move(*failure), adapter, terminal);
        return;
    }
    // An error left from an earlier attempt would make prompt_entry go on reporting a failure.
    entry->error.reset();
    entry->needs_trust = hive::hook_needs_trust(adapter.id());
    // Kept in the shell too, because prompt_entry needs both flags: once the shell's is cleared,
    // the prompt goes although the entry is unchanged.
    shell::set_hook_awaits_trust(app, adapter.id(), entry->needs_trust);
    std::string body = entry->needs_trust ? fill(kTrust, first_word(adapter.name())) : std::string(shell::ui_text(kNowTracking));
    // Each note goes on its own line under the body.
    for (const std::string& note : result.notes) body += "\n" + shell::from_home(note);
    toast(app, shell::ToastKind::Success, fill(kConnected, adapter.name()), std::move(body), adapter, terminal);
}

}  // namespace game_view
