#pragma once
// The six commands of the file tree on one path (the menu's row, else the selected row while the
// tree shows it; nothing without one): copy its
// full or relative path, show it in the file manager, rename it in place, move it to the trash
// at once, or delete it for good after a prompt. Renames and removals run in the background
// and report through toasts; their completions keep the open folders in step, re-list the tree
// and tell the project. While the rename field is open no command runs, so Ctrl+Backspace or
// Ctrl+Delete typed into it can never trash or delete the file being renamed.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/files/file_tree.hpp"
#include "app/widgets/field.hpp"

namespace files {

enum class TreeCommand : std::uint8_t { CopyPath, CopyRelativePath, RevealInFinder, Rename, Trash, Delete };

// Runs one command; false when it declined because a rename is open (the action travels on).
bool run_tree_command(FileTree& tree, TreeCommand command, ui::Window& window, ui::Context<FileTree>& cx);
// The six action handlers of the key context "FileTree", on the tree's root element.
void add_tree_command_handlers(ui::Div& root, ui::Context<FileTree>& cx);

// The path as copied: UTF-8 (U+FFFD for ill-formed bytes); relative to `root` when under it
// ("" for the root itself), else whole.
std::string copy_path_text(const std::string& path);
std::string relative_path_text(const std::string& root, const std::string& path);
// The last component as shown (U+FFFD for ill-formed bytes).
std::string path_name(const std::string& path);

// What a committed rename text asks for.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
using IdentityOf = std::function<std::optional<FileIdentity>(const std::string& path)>;  // links followed
struct RenameRefused {
    std::string body;  // the toast's text
};
struct RenameUnchanged {};
struct RenamePlan {
    std::string new_path;
    bool onto_same_file = false;  // the taken name is the old file itself (a change of letter case)
};
using RenameCheck = std::variant<RenameRefused, RenameUnchanged, RenamePlan>;
RenameCheck check_rename(const std::string& old_path, const std::string& text, const IdentityOf& identity);
std::optional<FileIdentity> file_identity(const std::string& path);

// The rename field's event.
void commit_rename(FileTree& tree, ui::EntityId field, const workspace::FieldEvent& event, ui::Window* window,
                   ui::Context<FileTree>& cx);
void delete_path(FileTree& tree, std::string path, bool to_trash, ui::Context<FileTree>& cx);
void confirm_delete(const ui::WeakEntity<FileTree>& tree, std::string path, std::size_t answer, ui::App& app);

// Background work: nothing on success, else the text to show.
std::optional<std::string> rename_path(const std::string& old_path, const std::string& new_path, bool onto_same_file);
std::optional<std::string> remove_path(const std::string& path, bool to_trash);

// The completions, on the UI thread while the tree lives.
void finish_rename(FileTree& tree, const std::string& old_path, const std::string& new_path, const std::optional<std::string>& error,
                   ui::Context<FileTree>& cx);
void finish_removal(FileTree& tree, const std::string& path, bool to_trash, const std::optional<std::string>& error,
                    ui::Context<FileTree>& cx);

}  // namespace files
