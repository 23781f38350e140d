/*
 * Keeps a flat list of visible rows in step with the disk, the set of open folders and a
 * ListState. Folders are read, filtered, sorted and appended depth first, going down into those in
 * `expanded`. A click goes through toggle_folder, whose spring is stepped once a frame until
 * finish_tree_animation ends it; a change on disk wakes the UI thread, which lists in the
 * background and merges through replace_tree_rows. Row indices, the animation's included, hold
 * until `rows` changes, so what must last longer is kept by path. `rows` and `list_state` must
 * agree on the row count.
 */
#include "app/files/file_tree.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

#include "hive/shell/unicode.hpp"
#include "platform/watcher.hpp"

namespace files {
namespace {

// Critically damped; both exact 32-bit values.
constexpr float kStiffness = 2573.841064453125f;
constexpr float kDamping = 101.46600341796875f;
// Eight of the view's 28 px rows: 8 * 28 = 224.
constexpr float kOverdraw = 224.0f;

// Starts at rest, with target and position equal; step_tree_animation passes the real end, 0 or 1,
// on each frame. With mass 1 the critical damping is 2 * sqrt(2573.84) = 101.47, so stiffness,
// damping and mass must change together.
shell::Spring tree_spring(float at, ui::Instant now) {
    shell::Spring s;
    s.last = now;
    s.position = at;
    s.velocity = 0;
    s.stiffness = kStiffness;
    s.damping = kDamping;
    s.mass = 1;
    s.target = at;
    s.tolerance = 0.001f;
    return s;
}

std::string join_path(const std::string& folder, std::string_view name) {
    std::string p = folder;
    if (p.empty() || p.back() != '/') p.push_back('/');
    p.append(name);
    return p;
}

// The end of the rows below `row`: the first later row at its depth or shallower.
std::size_t block_end(const std::vector<TreeRow>& rows, std::size_t row) {
    // Depths 0 1 2 1 0 give 4 for row 0. A row with nothing deeper after it gives row + 1, an
    // empty block.
    std::size_t e = row + 1;
    while (e < rows.size() && rows[e].depth > rows[row].depth) ++e;
    return e;
}

}  // namespace

// A spring turned round in mid-flight keeps its velocity and may pass 0 or 1; clamped, the value
// can serve as an opacity and as a share of the block's height.
float TreeAnimation::progress() const { return std::clamp(spring.position, 0.0f, 1.0f); }

FileTree::FileTree(std::string root_path) : root(std::move(root_path)), list_state(0, kOverdraw) {}

// opendir takes the parameter, because folder_ is declared after dir_ and is not built yet at this
// point.
TreeListing::TreeListing(const std::string& folder) : dir_(::opendir(folder.c_str())), folder_(folder) {}

TreeListing::~TreeListing() {
    if (dir_) ::closedir(static_cast<DIR*>(dir_));
}

std::string display_name(std::string_view bytes) { return hive::shell::to_valid_utf8(bytes); }

bool is_skipped_name(std::string_view name) {
    // Whole names, case included, and files as well as folders: a file named "dist" is left out,
    // "Dist" is shown.
    static constexpr std::array<std::string_view, 8> kSkip = {
        ".git", "dist", "target", ".build", ".gradle", ".DS_Store", "DerivedData", "node_modules"};
    return std::find(kSkip.begin(), kSkip.end(), name) != kSkip.end();
}

std::optional<TreeEntry> next_tree_entry(TreeListing& listing) {
    if (!listing.dir_) return std::nullopt;
    auto* dir = static_cast<DIR*>(listing.dir_);
    while (dirent* d = ::readdir(dir)) {
        std::string_view raw = d->d_name;
        if (raw == "." || raw == "..") continue;
        std::string name = display_name(raw);
        if (is_skipped_name(name)) continue;
        TreeEntry e;
        // Built from the raw bytes, not the shown name: once a byte has become U+FFFD the name no
        // longer finds the file on disk.
        e.path = join_path(listing.folder_, raw);
        if (d->d_type == DT_DIR) {
            e.is_folder = true;
        } else if (d->d_type == DT_REG) {
            e.is_folder = false;
        } else {
            // Links and unknown types: what the target is; unreadable counts as a file.
            struct stat st {};
            e.is_folder = ::stat(e.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        e.name = std::move(name);
        return e;
    }
    return std::nullopt;
}

bool compare_tree_entries(const TreeEntry& a, const TreeEntry& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    // std::string compares as unsigned bytes through char_traits<char>::compare (memcmp).
    return hive::shell::to_lower_full(a.name) < hive::shell::to_lower_full(b.name);
}

namespace {

// Appends the folder's rows at `depth`, with an open subfolder's rows right after its own;
// block_end relies on that order. A folder that can't be opened adds nothing.
void list_into(const std::set<std::string>& expanded, std::vector<TreeRow>& rows, const std::string& folder, std::uint64_t depth) {
    struct Keyed {
        TreeEntry entry;
        std::string key;
    };
    std::vector<Keyed> entries;
    {
        // The inner scope closes the directory before the recursion, so deep trees don't hold one
        // open handle per level.
        TreeListing listing(folder);
        if (!listing.ok()) return;
        while (auto e = next_tree_entry(listing)) {
            std::string key = hive::shell::to_lower_full(e->name);
            entries.push_back({std::move(*e), std::move(key)});
        }
    }
    // The same order as compare_tree_entries, with each name lower-cased once.
    std::stable_sort(entries.begin(), entries.end(), [](const Keyed& a, const Keyed& b) {
        if (a.entry.is_folder != b.entry.is_folder) return a.entry.is_folder;
        return a.key < b.key;
    });
    for (auto& k : entries) {
        TreeEntry& e = k.entry;
        rows.push_back({e.path, std::make_shared<const std::string>(std::move(e.name)), e.is_folder, depth});
        // A folder whose parent is closed isn't reached but stays in the set, so it shows open
        // again with its parent. The set is finite, so a link back to a parent folder can't
        // recurse forever.
        if (e.is_folder && expanded.contains(e.path)) list_into(expanded, rows, e.path, depth + 1);
    }
}

}  // namespace

// Appends to `rows` without a splice; the list state still has to be told of the new rows.
void list_dir_rows(FileTree& tree, const std::string& folder, std::uint64_t depth) {
    list_into(tree.expanded, tree.rows, folder, depth);
}

std::vector<TreeRow> list_tree_rows(const std::string& root, const std::set<std::string>& expanded) {
    std::vector<TreeRow> rows;
    list_into(expanded, rows, root, 0);
    return rows;
}

bool replace_tree_rows(FileTree& tree, std::vector<TreeRow> rows) {
    // Compares the text of the names, as each listing allocates new strings and the pointers would
    // differ.
    auto same = [](const TreeRow& a, const TreeRow& b) {
        return a.path == b.path && a.is_folder == b.is_folder && a.depth == b.depth && *a.name == *b.name;
    };
    const std::size_t n = std::min(tree.rows.size(), rows.size());
    std::size_t head = 0;
    while (head < n && same(tree.rows[head], rows[head])) ++head;
    // The tail may not reach into the head, or a row would count twice. Old A B C D and new A X C
    // D give head 1 and tail 2, so splice(1, 1, 1) replaces just B.
    std::size_t tail = 0;
    while (tail < n - head && same(tree.rows[tree.rows.size() - 1 - tail], rows[rows.size() - 1 - tail])) ++tail;
    if (head == tree.rows.size() && head == rows.size()) return false;
    tree.list_state.splice(head, tree.rows.size() - head - tail, rows.size() - head - tail);
    tree.rows = std::move(rows);
    return true;
}

void rebuild_tree(FileTree& tree) {
    // Its indices belong to the old rows. Nothing is lost by dropping it: `expanded` changed when
    // the toggle began, so the new listing already shows the final state.
    tree.animation.reset();
    replace_tree_rows(tree, list_tree_rows(tree.root, tree.expanded));
}

void refresh_tree(FileTree& tree, ui::Context<FileTree>& cx) {
    const std::uint64_t ask = ++tree.refreshes;
    // The worker gets copies of the root and the set and never touches the tree. The set comes
    // back with the rows, so the UI thread can tell whether they still fit.
    cx.spawn_background([root = tree.root, expanded = tree.expanded] { return std::pair(expanded, list_tree_rows(root, expanded)); },
                        [ask](FileTree& self, std::pair<std::set<std::string>, std::vector<TreeRow>> read, ui::Context<FileTree>& tcx) {
                            // A folder opened or closed meanwhile (or opening now) has rows of its own.
                            if (ask != self.refreshes || self.animation || read.first != self.expanded) return;
                            if (replace_tree_rows(self, std::move(read.second))) tcx.notify();
                        })
        .detach();
}

struct TreeWakeup {};

struct TreeWatch {
    std::atomic<bool> pending{false};
    std::set<std::string> folders;  // watched so far
    ui::Channel<TreeWakeup>::Receiver wakeups;
    // Last, so it goes (and joins its thread, the only user of `pending`) first.
    std::unique_ptr<platform::Watcher> watcher;
    explicit TreeWatch(ui::Channel<TreeWakeup>::Receiver rx) : wakeups(std::move(rx)) {}
};

void watch_tree(FileTree& tree, ui::Context<FileTree>& cx) {
    auto [tx, rx] = ui::Channel<TreeWakeup>::create();
    auto watch = std::make_shared<TreeWatch>(std::move(rx));
    // A plain pointer is enough, as the watcher sits inside the TreeWatch; a shared one in its
    // callback would be a cycle that keeps both alive.
    std::atomic<bool>* pending = &watch->pending;
    platform::WatcherOptions options;
    options.thread_name = "tree watcher";
    auto watcher = platform::Watcher::create(
        [pending, tx](const platform::WatchResult&) {
            // Only the change that turns the flag from false to true sends, so a burst of 100
            // changes queues one wake-up.
            if (!pending->exchange(true)) tx.send(TreeWakeup{});
        },
        std::move(options));
    if (!watcher) return;
    if (!watcher->watch(tree.root, false)) return;
    watch->folders.insert(tree.root);
    watch->watcher = std::make_unique<platform::Watcher>(std::move(*watcher));
    watch->wakeups.for_each(cx.app().foreground(), [app = &cx.app(), weak = cx.weak_entity()](TreeWakeup) {
        weak.update(*app, [](FileTree& self, ui::Context<FileTree>& tcx) {
            // Taken before the re-read lists anything: a later change asks again.
            if (self.watch) self.watch->pending.store(false);
            refresh_tree(self, tcx);
        });
    });
    tree.watch = std::move(watch);
    watch_open_folders(tree);
}

void watch_open_folders(FileTree& tree) {
    if (!tree.watch) return;
    TreeWatch& w = *tree.watch;
    for (const std::string& folder : tree.expanded) {
        if (w.folders.contains(folder)) continue;
        struct stat st;
        // Gone meanwhile: the watcher would take it as a name to look for in its parent.
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // Noted on success only, so a folder that failed is tried again at the next call.
        if (w.watcher->watch(folder, false)) w.folders.insert(folder);
    }
}

void keep_row_in_view(FileTree& tree, std::size_t row) {
    if (row >= tree.rows.size()) return;
    const auto& s = tree.list_state.state();
    const float top = tree.list_state.item_top(row);
    // A row without a measured height counts with the estimate. With offset 100 and viewport 280,
    // a row from 364 to 392 ends past 380 and is scrolled to.
    const float height = row < s.heights.size() && s.heights[row] > 0 ? s.heights[row] : tree.list_state.estimated_height();
    if (s.viewport <= 0 || (top >= s.offset && top + height <= s.offset + s.viewport)) return;
    tree.list_state.scroll_to_item(row);
}

void finish_tree_animation(FileTree& tree) {
    if (!tree.animation) return;
    TreeAnimation a = *tree.animation;
    tree.animation.reset();
    // An opening block's rows went in at the start, so there is nothing left to do; a closing
    // block's rows leave here, once the curtain is shut.
    if (a.expanding) return;
    const std::size_t first = std::min(a.first, tree.rows.size());
    const std::size_t end = std::clamp(a.end, first, tree.rows.size());
    tree.rows.erase(tree.rows.begin() + static_cast<std::ptrdiff_t>(first), tree.rows.begin() + static_cast<std::ptrdiff_t>(end));
    tree.list_state.splice(first, end - first, 0);
}

TreeChange toggle_folder(FileTree& tree, std::size_t i, ui::Instant now) {
    TreeChange change;
    change.focus = TreeFocus::Tree;
    if (i >= tree.rows.size()) return change;
    // A copy, since the inserts and erases below would invalidate a reference into `rows`.
    const std::string path = tree.rows[i].path;
    // The clicked row, file or folder, is what the tree's keys act on from now on; a row of a
    // closing block is on its way out and is not selected.
    const bool leaving = tree.animation && !tree.animation->expanding && i >= tree.animation->first && i < tree.animation->end;
    if (!leaving && tree.selected != path) {
        tree.selected = path;
        change.render = true;
    }
    if (!tree.rows[i].is_folder) {
        change.event = FileTreeOpen{path};
        return change;
    }
    std::size_t shift = 0;
    if (tree.animation) {
        TreeAnimation& a = *tree.animation;
        // A second click on the moving folder turns it round: the block's rows are still there,
        // and the spring goes on from its present position and velocity.
        if (i == a.folder_row) {
            if (a.expanding)
                tree.expanded.erase(path);
            else
                tree.expanded.insert(path);
            a.expanding = !a.expanding;
            change.render = true;
            return change;
        }
        if (!a.expanding && i >= a.first && i < a.end) return change;
        // Finishing removes the closing block above the clicked row. With a block of rows 3 to 6
        // (end 7), a click on row 9 means row 5 afterwards.
        if (!a.expanding && i >= a.end) shift = a.end - a.first;
    }
    finish_tree_animation(tree);
    i -= shift;
    // Closing leaves the rows in place, to be drawn while they shrink; finish_tree_animation
    // erases them.
    if (tree.expanded.erase(path)) {
        tree.animation = TreeAnimation{tree_spring(1.0f, now), i, i + 1, block_end(tree.rows, i), false};
    } else {
        tree.expanded.insert(path);
        // Only the block is listed; the rows after it move once.
        std::vector<TreeRow> block;
        list_into(tree.expanded, block, path, tree.rows[i].depth + 1);
        const std::size_t n = block.size();
        tree.rows.insert(tree.rows.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::make_move_iterator(block.begin()),
                         std::make_move_iterator(block.end()));
        tree.list_state.splice(i + 1, 0, n);
        tree.animation = TreeAnimation{tree_spring(0.0f, now), i, i + 1, i + 1 + n, true};
    }
    change.render = true;
    return change;
}

std::optional<std::size_t> selected_row(const FileTree& tree) {
    if (!tree.selected) return std::nullopt;
    for (std::size_t i = 0; i < tree.rows.size(); ++i) {
        if (tree.rows[i].path != *tree.selected) continue;
        const auto& a = tree.animation;
        if (a && !a->expanding && i >= a->first && i < a->end) return std::nullopt;
        return i;
    }
    return std::nullopt;
}

bool step_tree_animation(FileTree& tree, ui::Instant now, bool reduced_motion) {
    if (!tree.animation) return false;
    TreeAnimation& a = *tree.animation;
    bool moving = false;
    shell::spring_step_at(a.spring, a.expanding ? 1.0f : 0.0f, now, reduced_motion, moving);
    // Row heights follow the progress, so they are measured again after each step, the last one
    // included, before the block may be finished.
    tree.list_state.remeasure({a.first, a.end});
    if (a.spring.velocity == 0 && a.spring.position == a.spring.target) {
        finish_tree_animation(tree);
        return false;
    }
    return true;
}

TreeChange open_row_menu(FileTree& tree, std::size_t i, ui::Point position) {
    TreeChange change;
    if (i >= tree.rows.size()) return change;
    // Held by path, so the menu stays with its entry when a refresh moves the rows. The selection
    // is left as it is.
    tree.menu = TreeMenu{tree.rows[i].path, position};
    change.focus = TreeFocus::Menu;
    change.render = true;
    return change;
}

TreeChange close_tree_menu(FileTree& tree) {
    tree.menu.reset();
    return {true, TreeFocus::Tree, std::nullopt};
}

}  // namespace files
