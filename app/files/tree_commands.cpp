/*
 * Carries out the file tree's commands, from the key press to the changed tree. An action's
 * handler calls run_tree_command, which picks one path from the menu or the selection; copying and
 * revealing act at once, while a rename first goes through a field to commit_rename and a
 * permanent delete through a prompt to confirm_delete. The disk work runs in the background in
 * rename_path or remove_path and hands back an error text or nothing. finish_rename and
 * finish_removal then take that result with the tree at hand: open folders, selection and rows
 * change only after success, followed by an event for subscribers.
 */
#include "app/files/tree_commands.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "app/shell/keys.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/toasts.hpp"
#include "app/widgets/one_line.hpp"
#include "platform/files.hpp"
#include "ui/app/reveal.hpp"

namespace files {
namespace {

using shell::TextRecord;
namespace tree_actions = shell::actions::file_tree;

// Each record has the English, Chinese and Japanese text in that order. A "{}" marks where fill
// puts the name, and fill replaces just the first one.
constexpr TextRecord kPathCopied{"Path copied", "已复制路径", "パスをコピーしました"};
constexpr TextRecord kRelativeCopied{"Relative path copied", "已复制相对路径", "相対パスをコピーしました"};
constexpr TextRecord kCouldNotRename{"Couldn't rename", "改名失败", "名前を変更できませんでした"};
constexpr TextRecord kEmptyName{"A name can't be empty.", "名字不能为空。", "名前を空にはできません。"};
constexpr TextRecord kInvalidName{"\"{}\" is not a valid file name.", "\"{}\" 不是有效的文件名。", "\"{}\" は有効なファイル名ではありません。"};
constexpr TextRecord kTaken{"A file or folder named \"{}\" already exists here.", "这里已经有名为 \"{}\" 的文件或文件夹。",
                            "\"{}\" という名前のファイルまたはフォルダがすでにあります。"};
constexpr TextRecord kDeleteQuestion{"Delete \"{}\" permanently?", "永久删除 \"{}\"？", "\"{}\" を完全に削除しますか？"};
constexpr TextRecord kCannotUndo{"This can't be undone.", "此操作无法撤销。", "この操作は取り消せません。"};
constexpr TextRecord kDelete{"Delete", "删除", "削除"};
constexpr TextRecord kCancel{"Cancel", "取消", "キャンセル"};
constexpr TextRecord kMovedToTrash{"Moved to Trash", "已移到废纸篓", "ゴミ箱に入れました"};
constexpr TextRecord kDeleted{"Deleted", "已删除", "削除しました"};
constexpr TextRecord kCouldNotTrash{"Couldn't move to Trash", "移到废纸篓失败", "ゴミ箱に入れられませんでした"};
constexpr TextRecord kCouldNotDelete{"Couldn't delete", "删除失败", "削除できませんでした"};
constexpr TextRecord kNothingOpened{"Nothing could open the folder", "没有程序能打开这个文件夹", "フォルダを開けるアプリがありません"};

// The template with `name` in place of its "{}".
std::string fill(const TextRecord& record, std::string_view name) {
    std::string t(shell::ui_text(record));
    // The inserted name isn't searched again, so a file that is itself called "{}" comes out
    // right.
    if (auto at = t.find("{}"); at != std::string::npos) t.replace(at, 2, name);
    return t;
}

// The body names a file or gives a path: one line, like the tree's rows.
void toast(ui::App& app, shell::ToastKind kind, std::string_view title, std::string_view body, const char* key) {
    // Toasts of one key replace each other, so repeated copies or failed renames don't pile up.
    shell::push_toast(app, shell::with_key(shell::with_body(shell::new_toast(kind, std::string(title)), widgets::one_line(body)), key));
}

std::string parent_of(const std::string& path) {
    // "/p/a" gives "/p", "/a" gives "/", and a path without a separator gives an empty string.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string last_component(const std::string& path) {
    // Separators at the end are dropped first, or "/p/src/" would give an empty name instead of
    // "src". The path "/" itself has no component and gives an empty string.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// `path` equals `base` or lies under it, compared by components; gives the part below.
std::optional<std::string> below(const std::string& path, std::string base) {
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // An empty string means the same path and no value means outside, so callers must test for a
    // value and not for emptiness.
    if (path == base) return std::string();
    // The separator at the end keeps "/pp/x" from counting as below "/p". The root already ends in
    // one; a second would match nothing.
    const std::string prefix = base == "/" ? "/" : base + "/";
    // `path` is expected without a separator at its end: "/p/" against "/p" is neither equal nor
    // longer than the prefix and gives no value.
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    return std::nullopt;
}

// ASCII letters compared without case; every other byte exactly.
bool same_but_ascii_case(std::string_view a, std::string_view b) {
    // Changing the case of an ASCII letter keeps the byte count, so different lengths can't match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

void copy_text(ui::App& app, std::string text, const TextRecord& title) {
    // The clipboard gets the text as it is; only the toast's body is brought onto one line.
    ui::clipboard(app).write_text(text);
    toast(app, shell::ToastKind::Success, shell::ui_text(title), text, "tree-copy");
}

void open_rename(FileTree& tree, const std::string& path, ui::Window& window, ui::Context<FileTree>& cx) {
    ui::Entity<workspace::Field> field = workspace::new_field(path_name(path), window, cx.app());
    // Only the id goes into the callback. commit_rename uses it to tell this field's events from
    // those of an earlier one.
    const ui::EntityId id = field.id();
    // A plain pointer that may outlive its window; commit_rename looks it up among the app's
    // windows before using it.
    ui::Window* w = &window;
    ui::Subscription sub = cx.template subscribe<workspace::FieldEvent>(
        field, [id, w](FileTree& self, const workspace::FieldEvent& e, ui::Context<FileTree>& tcx) { commit_rename(self, id, e, w, tcx); });
    // The subscription is stored with the rename, so closing or replacing the rename also ends the
    // listening.
    tree.rename = TreeRename{path, std::move(field), std::move(sub)};
    cx.notify();
}

// What a removal names: the path below the project, so that two files of one name are told apart.
std::string removal_name(const FileTree& tree, const std::string& path) {
    // Only the project's root itself is empty relative to the root; it is then called by its own
    // name.
    std::string name = relative_path_text(tree.root, path);
    return name.empty() ? path_name(path) : name;
}

void ask_delete(FileTree& tree, const std::string& path, ui::Window& window, ui::Context<FileTree>& cx) {
    ui::Window::Prompt p;
    p.title = fill(kDeleteQuestion, widgets::one_line(removal_name(tree, path)));
    p.detail = std::string(shell::ui_text(kCannotUndo));
    // The order is a contract with confirm_delete, which takes answer 0 as Delete.
    p.buttons = {std::string(shell::ui_text(kDelete)), std::string(shell::ui_text(kCancel))};
    p.level = ui::Window::Prompt::Level::Warning;
    p.default_button = 1;  // Enter must not delete
    // The weak handle keeps an open prompt from holding the tree alive. The path is copied, so a
    // later change of selection doesn't change what gets deleted.
    p.answer = [weak = cx.weak_entity(), path](std::size_t answer, ui::Window&, ui::App& app) { confirm_delete(weak, path, answer, app); };
    window.prompt(std::move(p));
}

// The file manager works out of sight: a folder nothing could open is said so.
void reveal(const FileTree& tree, const std::string& path, ui::App& app) {
    // The name is worked out now and captured, because the callback may run later and has no tree
    // to ask.
    ui::reveal_path(app, path, [a = &app, name = removal_name(tree, path)] {
        toast(*a, shell::ToastKind::Error, shell::ui_text(kNothingOpened), name, "tree-reveal");
    });
}

// Ties one action type to one command. When run_tree_command declines, the action is passed on, so
// a key pressed during a rename isn't swallowed by the tree.
template <class A>
void handler(ui::Div& root, TreeCommand command, ui::Context<FileTree>& cx) {
    root.on_action<A>(cx.listener([command](FileTree& tree, const A&, ui::Window& window, ui::Context<FileTree>& tcx) {
        if (!run_tree_command(tree, command, window, tcx)) window.propagate();
    }));
}

}  // namespace

// For display and as the field's first text: "/p/src/" gives "src".
std::string path_name(const std::string& path) { return display_name(last_component(path)); }

std::string copy_path_text(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return display_name(p);
}

std::string relative_path_text(const std::string& root, const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // A path outside the root is shown whole, for example "/pp/main.rs" for the root "/p".
    if (auto rest = below(p, root)) return display_name(*rest);
    return display_name(p);
}

bool run_tree_command(FileTree& tree, TreeCommand command, ui::Window& window, ui::Context<FileTree>& cx) {
    // The only case that returns false. Having no target still counts as handled, so such a key
    // goes no further.
    if (tree.rename) return false;
    std::optional<std::string> target;
    // Copied out of the menu, which is destroyed a few lines below. The menu's row goes before the
    // selection.
    if (tree.menu) target = tree.menu->path;
    else if (auto row = selected_row(tree)) target = tree.rows[*row].path;
    if (tree.menu) {
        tree.menu.reset();
        // Must come before the switch: Rename gives the focus to its new field, and this call
        // would take it away again.
        tree.focus.focus(window);
        cx.notify();
    }
    if (!target) return true;
    switch (command) {
        case TreeCommand::CopyPath: copy_text(cx.app(), copy_path_text(*target), kPathCopied); break;
        case TreeCommand::CopyRelativePath: copy_text(cx.app(), relative_path_text(tree.root, *target), kRelativeCopied); break;
        case TreeCommand::RevealInFinder: reveal(tree, *target, cx.app()); break;
        case TreeCommand::Rename: open_rename(tree, *target, window, cx); break;
        // Trash starts at once, as the item can be brought back; Delete asks first.
        case TreeCommand::Trash: delete_path(tree, *target, true, cx); break;
        case TreeCommand::Delete: ask_delete(tree, *target, window, cx); break;
    }
    return true;
}

void add_tree_command_handlers(ui::Div& root, ui::Context<FileTree>& cx) {
    handler<tree_actions::CopyPath>(root, TreeCommand::CopyPath, cx);
    handler<tree_actions::CopyRelativePath>(root, TreeCommand::CopyRelativePath, cx);
    handler<tree_actions::RevealInFinder>(root, TreeCommand::RevealInFinder, cx);
    handler<tree_actions::Rename>(root, TreeCommand::Rename, cx);
    handler<tree_actions::Trash>(root, TreeCommand::Trash, cx);
    handler<tree_actions::Delete>(root, TreeCommand::Delete, cx);
}

std::optional<FileIdentity> file_identity(const std::string& path) {
    // Device and inode are needed together, as inode numbers repeat across devices. stat follows
    // links, so a link has the identity of its target, and a failure of any kind reads as nothing
    // there.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

RenameCheck check_rename(const std::string& old_path, const std::string& text, const IdentityOf& identity) {
    // All rules below look at the trimmed name, and it is also the one the file gets.
    const std::string name(workspace::trim_space(text));
    if (name.empty()) return RenameRefused{std::string(shell::ui_text(kEmptyName))};
    // A slash would lead into another folder, a NUL would cut the path short in a system call, and
    // "." and ".." already stand for folders.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name == "." || name == "..")
        return RenameRefused{fill(kInvalidName, name)};
    const std::string old_name = last_component(old_path);
    // Comes before the lookup, which would find the file itself under this name and plan a rename
    // onto it.
    if (name == old_name) return RenameUnchanged{};
    const std::string folder = parent_of(old_path);
    // In the root folder only one separator is written: "/a" renamed to "b" gives "/b" and not
    // "//b".
    RenamePlan plan{folder.empty() ? name : folder == "/" ? "/" + name : folder + "/" + name, false};
    if (auto taken = identity(plan.new_path)) {
        // Only a change of letter case onto the old file itself (a file system that ignores case):
        // a distinct file of that name keeps its bytes.
        const auto old_id = identity(old_path);
        // Equal identities alone aren't enough: a hard link such as "b.txt" to the same file is a
        // separate entry and is refused by the letter test. "readme.md" to "Readme.md" passes when
        // both lead to one inode.
        if (!same_but_ascii_case(name, old_name) || !old_id || *old_id != *taken) return RenameRefused{fill(kTaken, name)};
        plan.onto_same_file = true;
    }
    return plan;
}

void commit_rename(FileTree& tree, ui::EntityId field, const workspace::FieldEvent& event, ui::Window* window, ui::Context<FileTree>& cx) {
    // A late event, after the rename has ended or another field has taken its place, is dropped
    // here.
    if (!tree.rename || tree.rename->field.id() != field) return;
    // Taken out of the tree before anything else happens, so losing the focus after Enter can't
    // commit a second time. The local keeps the field and its subscription until the function
    // returns.
    TreeRename rename = std::move(*tree.rename);
    tree.rename.reset();
    const auto& windows = cx.app().windows();
    // The pointer is compared with the live windows before it is followed. The focus returns to
    // the tree only if the field still has it; after a click elsewhere it stays where the click
    // put it.
    if (window && std::find(windows.begin(), windows.end(), window) != windows.end() &&
        rename.field.read(cx.app()).focus.is_focused(*window))
        tree.focus.focus(*window);
    cx.notify();
    // No text means the rename was cancelled; the focus has been handed back by then.
    if (!event.text) return;
    const RenameCheck check = check_rename(rename.path, *event.text, file_identity);
    if (auto* refused = std::get_if<RenameRefused>(&check)) {
        toast(cx.app(), shell::ToastKind::Error, shell::ui_text(kCouldNotRename), refused->body, "tree-rename");
        return;
    }
    const auto* plan = std::get_if<RenamePlan>(&check);
    // What remains is an unchanged name, which ends without a toast.
    if (!plan) return;
    // Both callbacks hold copies, since `rename` and `check` are gone when this function returns.
    cx.spawn_background([old_path = rename.path, plan = *plan] { return rename_path(old_path, plan.new_path, plan.onto_same_file); },
                        [old_path = rename.path, new_path = plan->new_path](FileTree& self, std::optional<std::string> error,
                                                                               ui::Context<FileTree>& tcx) {
                            finish_rename(self, old_path, new_path, error, tcx);
                        })
        .detach();
}

std::optional<std::string> rename_path(const std::string& old_path, const std::string& new_path, bool onto_same_file) {
    // The name may have been taken since the check, so the plain rename refuses to replace. Onto
    // the same file that refusal would be wrong, as the entry found there is the file itself.
    const auto r = onto_same_file ? platform::rename_onto_same_file(old_path, new_path) : platform::rename_no_replace(old_path, new_path);
    if (r) return std::nullopt;
    // Reads the same as the refusal from check_rename, so the user sees one text whenever the name
    // was taken.
    if (r.error().code == EEXIST) return fill(kTaken, path_name(new_path));
    return r.error().message;
}

// Runs away from the UI thread, so it works on plain values and never touches the tree. No value
// means success.
std::optional<std::string> remove_path(const std::string& path, bool to_trash) {
    const auto r = to_trash ? platform::move_to_trash(path) : platform::remove_tree(path);
    if (r) return std::nullopt;
    return r.error().message;
}

// Asks nothing: for a permanent delete the question has to be answered before this is called.
void delete_path(FileTree&, std::string path, bool to_trash, ui::Context<FileTree>& cx) {
    cx.spawn_background([path, to_trash] { return remove_path(path, to_trash); },
                        [path, to_trash](FileTree& self, std::optional<std::string> error, ui::Context<FileTree>& tcx) {
                            finish_removal(self, path, to_trash, error, tcx);
                        })
        .detach();
}

void confirm_delete(const ui::WeakEntity<FileTree>& tree, std::string path, std::size_t answer, ui::App& app) {
    // Every answer but the first button leaves the files alone.
    if (answer != 0) return;
    tree.update(app, [&](FileTree& t, ui::Context<FileTree>& cx) { delete_path(t, path, false, cx); });
}

void finish_rename(FileTree& tree, const std::string& old_path, const std::string& new_path, const std::optional<std::string>& error,
                   ui::Context<FileTree>& cx) {
    // The old path is still valid for the tree, so open folders, selection and rows stay as they
    // are.
    if (error) {
        toast(cx.app(), shell::ToastKind::Error, shell::ui_text(kCouldNotRename), *error, "tree-rename");
        return;
    }
    // Elements of a set can't be changed in place, so a new one is filled. For "/p/src" to
    // "/p/lib", "/p/src/deep" gives the rest "deep" and becomes "/p/lib/deep".
    std::set<std::string> expanded;
    for (const std::string& p : tree.expanded) {
        if (auto rest = below(p, old_path)) expanded.insert(rest->empty() ? new_path : new_path + "/" + *rest);
        else expanded.insert(p);
    }
    tree.expanded = std::move(expanded);
    // The selection moves along in the same way, also when it lies inside the renamed folder.
    if (tree.selected)
        if (auto rest = below(*tree.selected, old_path)) tree.selected = rest->empty() ? new_path : new_path + "/" + *rest;
    // After the paths are rewritten, as the rows follow the open folders; the watches then go by
    // the new paths too.
    rebuild_tree(tree);
    watch_open_folders(tree);
    // The new name may sort to another place, so the row is looked up again by its path.
    for (std::size_t i = 0; i < tree.rows.size(); ++i)
        if (tree.rows[i].path == new_path) keep_row_in_view(tree, i);
    // Sent last, so a subscriber that looks at the tree finds the new rows.
    cx.emit(FileTreeEvent{FileTreeRenamed{old_path, new_path}});
    cx.notify();
}

void finish_removal(FileTree& tree, const std::string& path, bool to_trash, const std::optional<std::string>& error,
                    ui::Context<FileTree>& cx) {
    if (error) {
        toast(cx.app(), shell::ToastKind::Error, shell::ui_text(to_trash ? kCouldNotTrash : kCouldNotDelete),
              removal_name(tree, path) + ": " + *error, "tree-remove");
        return;
    }
    // The removed path itself gives an empty rest, which still counts as a value, so it goes
    // together with the folders below it.
    std::erase_if(tree.expanded, [&](const std::string& p) { return below(p, path).has_value(); });
    if (tree.selected && below(*tree.selected, path)) tree.selected.reset();
    rebuild_tree(tree);
    // The name is made from the path's text alone, so it works although the file is gone.
    toast(cx.app(), shell::ToastKind::Success, shell::ui_text(to_trash ? kMovedToTrash : kDeleted), removal_name(tree, path), "tree-remove");
    cx.emit(FileTreeEvent{FileTreeRemoved{path}});
    cx.notify();
}

}  // namespace files
