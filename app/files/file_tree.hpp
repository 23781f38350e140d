#pragma once
// The rows of a project's file tree: one folder listed at a time (skip list, folders first,
// names in full lower-case order), the set of open folders, and the one spring that opens or
// closes a folder's block. Everything runs on the UI thread; a click lists only the clicked
// folder and splices only its block into the list state. The functions here change the model
// and report what the entity must do next (render, focus, emit), so they run without a window.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/shell/motion.hpp"
#include "app/widgets/field.hpp"
#include "ui/focus/focus.hpp"
#include "ui/geometry/geometry.hpp"
#include "ui/list/list.hpp"

namespace files {

struct TreeRow {
    std::string path;  // exact bytes of the entry's name
    std::shared_ptr<const std::string> name;  // UTF-8, ill-formed bytes as U+FFFD
    bool is_folder = false;
    std::uint64_t depth = 0;
};

struct TreeEntry {
    std::string name;
    bool is_folder = false;
    std::string path;
};

struct TreeAnimation {
    shell::Spring spring;
    std::size_t folder_row = 0;
    std::size_t first = 0, end = 0;  // the moving block
    bool expanding = false;
    // The block's progress: 0 closed, 1 open.
    float progress() const;
};

struct TreeMenu {
    std::string path;
    ui::Point position;
};

struct FileTreeOpen {
    std::string path;
};
struct FileTreeRenamed {
    std::string old_path, new_path;
};
struct FileTreeRemoved {
    std::string path;
};
using FileTreeEvent = std::variant<FileTreeOpen, FileTreeRenamed, FileTreeRemoved>;

// A rename in place: the row's field and the tree's subscription to its one event.
struct TreeRename {
    std::string path;
    ui::Entity<workspace::Field> field;
    ui::Subscription subscription;
};

// The watcher over the root and the open folders (file_tree.cpp).
struct TreeWatch;

struct FileTree : ui::View<FileTree>, ui::EventEmitter<FileTreeEvent> {
    explicit FileTree(std::string root_path);
    ui::AnyElement render(ui::Window& window, ui::Context<FileTree>& cx);

    std::string root;
    std::vector<TreeRow> rows;
    std::set<std::string> expanded;
    std::optional<TreeAnimation> animation;
    ui::ListState list_state;
    std::optional<std::string> selected;
    std::optional<TreeMenu> menu;
    std::optional<TreeRename> rename;
    ui::FocusHandle focus, menu_focus;
    std::uint64_t refreshes = 0;  // the latest background re-read asked for; older ones are dropped
    // Files made or removed outside the program: each change in the root or an open folder
    // asks for a re-read. None until `watch_tree`, or when no watcher could be made.
    std::shared_ptr<TreeWatch> watch;
};

// What a tree call asks of the entity that owns the tree.
enum class TreeFocus : std::uint8_t { None, Tree, Menu };
struct TreeChange {
    bool render = false;
    TreeFocus focus = TreeFocus::None;
    std::optional<FileTreeEvent> event;
};

// A folder opened for listing; closes itself.
class TreeListing {
public:
    explicit TreeListing(const std::string& folder);
    ~TreeListing();
    TreeListing(const TreeListing&) = delete;
    TreeListing& operator=(const TreeListing&) = delete;
    bool ok() const { return dir_ != nullptr; }

private:
    friend std::optional<TreeEntry> next_tree_entry(TreeListing& listing);
    void* dir_ = nullptr;
    std::string folder_;
};

// The name as shown: UTF-8 with U+FFFD for every ill-formed byte.
std::string display_name(std::string_view bytes);
bool is_skipped_name(std::string_view name);

std::optional<TreeEntry> next_tree_entry(TreeListing& listing);
bool compare_tree_entries(const TreeEntry& a, const TreeEntry& b);
void list_dir_rows(FileTree& tree, const std::string& folder, std::uint64_t depth);
// Every row as the folders hold them now: the root's entries and those of each open folder.
// Reads the disk; runs on any thread.
std::vector<TreeRow> list_tree_rows(const std::string& root, const std::set<std::string>& expanded);
// Puts `rows` in place; only the rows between the unchanged start and end are measured again, so
// the scroll position holds. False when nothing changed.
bool replace_tree_rows(FileTree& tree, std::vector<TreeRow> rows);
void rebuild_tree(FileTree& tree);
// Re-reads the open folders in the background (files made or removed outside the program) and
// swaps the rows in when they changed, unless the open folders changed meanwhile.
void refresh_tree(FileTree& tree, ui::Context<FileTree>& cx);
// Watches the root and the open folders (not what lies below them) so that changes made outside
// the program re-read the tree, in a git repository or not; at most one wake-up waits at a time.
void watch_tree(FileTree& tree, ui::Context<FileTree>& cx);
// Adds the open folders not watched yet; a folder closed again stays watched while the tree lives.
void watch_open_folders(FileTree& tree);
// Scrolls a row into view when it lies outside the last frame's viewport.
void keep_row_in_view(FileTree& tree, std::size_t row);
// A click on a row: selects it, then opens or closes a folder, or opens a file.
TreeChange toggle_folder(FileTree& tree, std::size_t row, ui::Instant now);
// The row of the selected path while the tree shows it (not in a closing block), else none:
// a selection that is no row on screen is nothing the tree's keys may act on.
std::optional<std::size_t> selected_row(const FileTree& tree);
void finish_tree_animation(FileTree& tree);
// The per-frame step; true while the spring still moves.
bool step_tree_animation(FileTree& tree, ui::Instant now, bool reduced_motion);
TreeChange open_row_menu(FileTree& tree, std::size_t row, ui::Point position);
TreeChange close_tree_menu(FileTree& tree);
// Carries out what a tree call asked for: re-render, move the focus, emit.
void apply_tree_change(FileTree& tree, const TreeChange& change, ui::Window& window, ui::Context<FileTree>& cx);

// The view (file_tree_view.cpp): one 28 px row per entry with its chevron, icon and name, the
// curtain of an opening or closing block, fades at scrolled edges and the six-item row menu.
ui::AnyElement render_file_tree(FileTree& tree, ui::Window& window, ui::Context<FileTree>& cx);
ui::AnyElement render_tree_row(FileTree& tree, std::size_t row, ui::Window& window, ui::Context<FileTree>& cx);
enum class TreeCommand : std::uint8_t;
using TreeCommandRunner = bool (*)(FileTree&, TreeCommand, ui::Window&, ui::Context<FileTree>&);
ui::AnyElement render_tree_menu_item(TreeCommandRunner run, TreeCommand command, int icon, std::string label,
                                     std::string keystroke, bool danger, ui::Context<FileTree>& cx);

}  // namespace files
