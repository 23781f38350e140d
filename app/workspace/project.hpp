#pragma once
// A project: one open folder with its terminals (each a slot with its own hive), its file tree,
// its reader and its git views. Everything here runs on the UI thread.
//
//     auto project = workspace::open_project(app, state);   // the remembered panes, or one fresh terminal
//     project.update(app, [](Project& p, auto& cx) { workspace::add_terminal(p, cx); });
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/feed/feed.hpp"
#include "app/files/file_tree.hpp"
#include "app/game_view/game_view.hpp"
#include "app/workspace/git_views.hpp"
#include "app/meadow/meadow.hpp"
#include "app/reader/reader_doc.hpp"
#include "app/shell/state.hpp"
#include "app/terminal/terminal.hpp"
#include "ui/app/app.hpp"

namespace workspace {

inline constexpr std::size_t kNoSlot = std::numeric_limits<std::size_t>::max();
inline constexpr std::size_t kMaxHiveName = 255;

// The hive names of every open slot of the application, so no two slots share a hive.
struct OpenHives {
    std::multiset<std::string> names;
};

// A slot's hold on its hive name among the open ones; let go when the slot goes.
class HiveClaim {
public:
    HiveClaim() = default;
    HiveClaim(std::shared_ptr<OpenHives> hives, std::string name);
    HiveClaim(HiveClaim&& o) noexcept : hives_(std::move(o.hives_)), name_(std::move(o.name_)) {}
    HiveClaim& operator=(HiveClaim&& o) noexcept;
    ~HiveClaim() { release(); }

private:
    void release();
    std::weak_ptr<OpenHives> hives_;
    std::string name_;
};

// What the rail and the switcher show of a slot's feed. The project keeps it and tells its
// readers only when it changes: a tool call changes the feed but none of this, so the pages that
// show the project but not the calls draw no frame for it.
struct FeedGlance {
    std::optional<std::string> session_title;
    std::size_t flying = 0;
    friend bool operator==(const FeedGlance&, const FeedGlance&) = default;
};
FeedGlance feed_glance(const feed::Feed& feed);

struct TerminalSlot {
    std::string hive_name;
    std::optional<std::string> custom_name;
    ui::Entity<terminal::Terminal> terminal;
    ui::Entity<feed::Feed> feed;
    FeedGlance glance;
    ui::Entity<meadow::Meadow> meadow;
    ui::Entity<::game_view::GameView> game_view;
    // The project's subscriptions to this slot's parts; they end with the slot.
    std::vector<ui::Subscription> subscriptions;
    HiveClaim claim;
};

// A remembered terminal whose shell did not start: kept for the next save and the next opening.
struct FailedPane {
    std::string hive_name;
    std::optional<std::string> custom_name;
};

// `Mentioned`: the reader's mention was typed into the active terminal.
enum class ProjectEvent : std::uint8_t { Changed = 0, FileOpened = 1, Mentioned = 2 };

struct Project : ui::EventEmitter<ProjectEvent> {
    std::string root;
    std::vector<TerminalSlot> slots;
    std::vector<ui::Subscription> subscriptions;
    std::optional<std::string> reading;
    std::string display_name;
    ui::Entity<files::FileTree> file_tree;
    ui::Entity<reader::FileReader> reader;
    git_ui::GitViews git;  // the git state, file search, branch picker and git page
    std::size_t active_slot = 0;
    std::uint32_t next = 0;
    bool expanded = true;
    bool live = false;
    std::vector<FailedPane> failed;
    // Replacements in a row of a last terminal whose shell ended right after starting.
    std::uint32_t quick_replacements = 0;
};

// Every character but an ASCII letter or digit becomes "-".
std::string hive_slug(std::string_view name);
// slug-seconds-number, the slug cut on a character boundary so the name fits 255 bytes; a clock
// before 1970 counts as 0.
std::string fresh_hive_name(std::string_view slug, std::int64_t unix_seconds, std::uint32_t number);
// One path segment a file system takes: not empty, ".", "..", no "/" or NUL, at most 255 bytes.
bool is_valid_hive_name(std::string_view name);
// The folder's last non-empty component as UTF-8, "/" for the root.
std::string project_display_name(std::string_view root);

// Builds the project: its tree (top level listed), reader, git views, remembered terminals (or
// one fresh one) and the remembered reader file when it is still a regular file.
ui::Entity<Project> open_project(ui::App& app, const shell::ProjectState& state);
// The remembered form: open panes, then the ones that failed to start.
shell::ProjectState project_state(const Project& project, ui::App& app);

// Builds and appends one slot; gives false (and tells the user) when its shell cannot start.
bool spawn_terminal_bundle(Project& project, std::string hive_name, ui::Context<Project>& cx);
// A fresh terminal at the end, selected when it started.
void new_terminal(Project& project, ui::Context<Project>& cx);
// The user asked for one: the quick-exit count starts again.
void add_terminal(Project& project, ui::Context<Project>& cx);
void select_project_terminal(Project& project, std::size_t index, ui::Context<Project>& cx);
void close_terminal(Project& project, ui::EntityId terminal, ui::Context<Project>& cx);
void move_terminal(Project& project, std::size_t from, std::size_t to, ui::Context<Project>& cx);
void set_terminal_name(Project& project, std::string_view hive_name, std::string_view text, ui::Context<Project>& cx);
void open_project_path(Project& project, std::string path, ui::Context<Project>& cx);
void on_project_activated(Project& project, ui::Context<Project>& cx);
void set_project_live(Project& project, bool live, ui::Context<Project>& cx);

void on_file_tree_event(Project& project, const files::FileTreeEvent& event, ui::Context<Project>& cx);
void on_terminal_event(Project& project, ui::EntityId terminal, const terminal::TerminalEvent& event,
                       ui::Context<Project>& cx);
// The reader's two requests: a mention typed into the active terminal, a linked file opened.
void on_reader_event(Project& project, const reader::ReaderEvent& event, ui::Context<Project>& cx);
void mention_in_active_terminal(Project& project, std::string_view text, ui::Context<Project>& cx);
void open_reader_link(Project& project, std::string path, ui::Context<Project>& cx);

}  // namespace workspace
