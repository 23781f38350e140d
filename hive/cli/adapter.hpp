#pragma once
// What differs between the coding CLIs, behind one interface: detection, the tool hook, hook
// payloads and transcripts. Each CLI has one stateless shared instance.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json_fwd.hpp"
#include "hive/session.hpp"
#include "hive/trace.hpp"

namespace hive {

struct TranscriptLabel {
    std::string label;
    std::optional<std::string> kind;

    friend bool operator==(const TranscriptLabel&, const TranscriptLabel&) = default;
};

// Where a hook went, and what the user should know about how it went in (usually nothing).
struct HookInstall {
    std::filesystem::path config;
    std::vector<std::string> notes;
};

class CliAdapter {
public:
    virtual ~CliAdapter() = default;

    virtual std::string_view id() const = 0;
    virtual std::string_view name() const = 0;
    // The CLI is installed on this machine.
    virtual bool detected() const = 0;
    // The CLI's configuration already runs `bees hook`.
    virtual bool hook_installed() const = 0;
    // The same, or why the configuration cannot be read as the installer would have to edit it.
    virtual base::Result<bool> hook_state() const { return hook_installed(); }
    // Installs the hook naming `bees`; the configuration file that holds it.
    virtual base::Result<HookInstall> install_hook(const std::filesystem::path& bees) const = 0;
    // The tool call in a hook payload, with `at` 0 and no `cli`; absent for anything else.
    virtual std::optional<Trace> parse_hook(const base::Json& payload) const = 0;
    // What `bees hook` prints back to the CLI; none by default.
    virtual std::optional<std::string> hook_reply() const { return std::nullopt; }
    // Folds one complete, parsed transcript line into the session.
    virtual void ingest_line(const base::Json& line, Session& session) const = 0;
    // The subagent transcripts of a main transcript; none by default.
    virtual std::vector<std::filesystem::path> extra_transcripts(const std::filesystem::path& main) const {
        (void)main;
        return {};
    }
    // The folders whose entries `extra_transcripts` lists: while none of them changed, the list
    // stands. None by default: listed on every look.
    virtual std::vector<std::filesystem::path> transcript_folders(const std::filesystem::path& main) const {
        (void)main;
        return {};
    }
    // By default the file stem, and no kind.
    virtual TranscriptLabel transcript_label(const std::filesystem::path& transcript) const;
};

// Every adapter, in the fixed order both programs walk them.
std::span<const CliAdapter* const> adapters();
// The adapter with exactly this id.
const CliAdapter* adapter_for(std::string_view id);

// A program of this name is an executable file in a folder of PATH.
bool find_on_path(std::string_view program);

// The shell command line of a CLI's hook. The bees path is quoted for the shell when it holds
// anything beyond [A-Za-z0-9_./-]; the quotes end before a plain file name so that the line
// still reads "bees hook".
std::string hook_command(const std::filesystem::path& bees, std::string_view id);

// What a CLI's tool table maps a tool name to; names the table does not hold stay as they are.
template <class Table>
std::string map_tool_name(const Table& table, const std::string& name) {
    for (auto [from, to] : table)
        if (name == from) return std::string(to);
    return name;
}

// Up to 256 entries of the folder named *.jsonl, in listing order; none when it cannot be listed.
std::vector<std::filesystem::path> list_transcripts(const std::filesystem::path& folder);

// The file stem as text ("" without a file name).
std::string file_stem_text(const std::filesystem::path& p);

// A CLI's hook in a JSON configuration file. Its installer and its check share it, so
// "installed" means exactly that what the installer writes is there.
struct JsonHook {
    std::filesystem::path config;
    std::span<const std::string_view> events;
    std::string_view cli;           // the id the command names
    std::string_view command_tail;  // what follows the hook command in the entry (may be empty)
    std::string_view top_error;     // the message for a top level that is no object
    // The entry that runs `command` for `event`, as the CLI reads it.
    std::function<base::Json(std::string_view event, const std::string& command)> entry;
    // Additions to the document before any entry goes in (none by default).
    std::function<void(base::Json& doc)> prepare;
};

// The installer: reads the file through the checked read (missing, or only white space: {});
// refuses, with a message naming the file and leaving it as it is, a file that is not UTF-8, not
// exactly one JSON value, repeats a key, is not an object, is read-only, is no regular file, stays
// empty (as a save in progress leaves it), or would grow past the cap it is read through; leaves a
// file that already holds the hook alone; adds the entry to each event that lacks it; backs the
// file up as <name>.bees-backup (an earlier backup is never traded for a blank file); writes it
// back pretty-printed through base::edit_file, so that a save made meanwhile by another program is
// edited, not lost; and succeeds only once the file read back holds the hook. Returns the
// configuration path, with the edit's notes (a hard link split, no atomic exchange).
base::Result<HookInstall> install_json_hook(const JsonHook& hook, const std::filesystem::path& bees);

// The check: each event's array holds the entry the installer writes, for a command that runs
// some `bees hook --cli <id>`.
bool json_hook_installed(const JsonHook& hook);
// The check with the reason the installer would refuse the file (a missing file holds no hook).
base::Result<bool> json_hook_state(const JsonHook& hook);

// The array hooks.<event>, inserted when missing. `top_error` is the message
// for a top level that is no object; `array_error` for an event value that is no array.
base::Result<base::Json*> hook_event_array(base::Json& doc, std::string_view event, std::string_view top_error,
                               std::string_view array_error);

}  // namespace hive
