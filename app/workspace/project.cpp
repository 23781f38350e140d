/*
 * Runs a project's terminals and file views. open_project builds the file tree, reader and git
 * views and restores the saved panes; project_state turns a project back into its saved form. Each
 * terminal slot owns a shell with its hive, feed, meadow and game view, and spawn_terminal_bundle
 * only appends it: selecting is a separate step that also decides which feed is live. Events from
 * the tree, the reader and the shells lead to open_project_path, close_terminal or a ProjectEvent.
 * An emptied project gets a new terminal, unless none can be opened or its shells keep ending at
 * once.
 */
#include "app/workspace/project.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/toasts.hpp"
#include "hive/paths.hpp"

namespace workspace {

namespace {

using namespace std::chrono_literals;

// A last terminal whose shell ends this soon after starting is replaced at most this often in a row.
constexpr auto kQuickExit = 2s;
constexpr std::uint32_t kMaxQuickReplacements = 3;
// Fresh names skip those already taken; past this many tries the last one is used.
constexpr int kMaxNameTries = 10000;

// These texts are formatted at run time, so the compiler does not check the placeholder; each
// language must keep exactly the one {} that the call fills.
constexpr shell::TextRecord kCannotOpen{"Cannot open a terminal: {}", "无法打开终端：{}", "ターミナルを開けません：{}"};
constexpr shell::TextRecord kQuickExitText{"The shell ended right after starting (status {}).",
                                           "shell 启动后立即退出（状态 {}）。",
                                           "シェルが起動直後に終了しました（状態 {}）。"};

// One set of open hive names per app, made at first use, so names are compared across all its
// projects.
std::shared_ptr<OpenHives> open_hives(ui::App& app) {
    using Shared = std::shared_ptr<OpenHives>;
    if (!app.has_global<Shared>()) app.set_global(std::make_shared<OpenHives>());
    return app.global<Shared>();
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The length of a UTF-8 white-space character at the front (or back) of `s`, else 0.
std::size_t space_at(std::string_view s, bool back) {
    static constexpr std::string_view kSpaces[] = {
        "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
        "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
        "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    if (s.empty()) return 0;
    char c = back ? s.back() : s.front();
    // The range from tab to carriage return takes in newline, vertical tab and form feed as well.
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (auto sp : kSpaces)
        if (back ? s.ends_with(sp) : s.starts_with(sp)) return sp.size();
    return 0;
}

// Takes off one character at a time until space_at finds none, which also ends the loop on an
// empty view. Text of white space alone comes back empty. The result points into the caller's
// buffer.
std::string_view trim_unicode(std::string_view s) {
    while (std::size_t n = space_at(s, false)) s.remove_prefix(n);
    while (std::size_t n = space_at(s, true)) s.remove_suffix(n);
    return s;
}

// Splits a path into views of `p`, dropping empty and "." parts and keeping a leading "/" as a
// part of its own: "/a//b/./c/" gives "/", "a", "b", "c". A ".." is kept as it is, not resolved.
std::vector<std::string_view> components(std::string_view p) {
    std::vector<std::string_view> out;
    if (p.starts_with('/')) out.push_back("/");
    std::size_t i = 0;
    while (i < p.size()) {
        std::size_t j = p.find('/', i);
        if (j == std::string_view::npos) j = p.size();
        if (j > i && p.substr(i, j - i) != ".") out.push_back(p.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The components of `p` after those of `folder`, when `folder`'s components lead `p`'s.
std::optional<std::vector<std::string_view>> rest_under(std::string_view p, std::string_view folder) {
    // Whole components are compared, so "/a/bc" is not under "/a/b", while "/a/b/c" leaves "c".
    // For equal paths the answer is an empty list, which still counts as a match.
    auto pc = components(p), fc = components(folder);
    if (fc.size() > pc.size() || !std::equal(fc.begin(), fc.end(), pc.begin())) return std::nullopt;
    return std::vector<std::string_view>(pc.begin() + static_cast<std::ptrdiff_t>(fc.size()), pc.end());
}

bool is_regular_file(const std::string& path) {
    struct stat st{};
    // stat follows symbolic links, so a link to a regular file passes; a path that cannot be read
    // counts as no file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void cannot_open(ui::App& app, const base::Error& error) {
    std::string text = error.to_string();
    std::fprintf(stderr, "nuvrin-bees: %s\n", text.c_str());
    constexpr std::string_view kPrefix = "cannot open a pseudo terminal: ";
    // The toast's own sentence already says that a terminal cannot be opened, so this prefix is
    // cut from the detail. The line on stderr keeps the full text.
    std::string detail = text.starts_with(kPrefix) ? text.substr(kPrefix.size()) : text;
    auto toast = shell::new_toast(shell::ToastKind::Error, fmt::format(fmt::runtime(shell::ui_text(kCannotOpen)), detail));
    shell::push_toast(app, shell::with_key(std::move(toast), "terminal-open-failed"));
}

// Erases the slot and nothing more: `k` must be in range, and the caller has to put active_slot
// right afterwards.
void remove_slot(Project& project, std::size_t k, ui::App&) {
    project.slots.erase(project.slots.begin() + static_cast<std::ptrdiff_t>(k));
}

}  // namespace

// The claim keeps a weak pointer, so it does not hold the set of names alive. The body uses name_
// because the parameter has been moved from.
HiveClaim::HiveClaim(std::shared_ptr<OpenHives> hives, std::string name) : hives_(hives), name_(std::move(name)) {
    hives->names.insert(name_);
}

// The claim held so far is given up before the new one is taken over. The moved-from object is
// left without a set, so its own release does nothing; the self-check keeps a move onto itself
// from dropping the name.
HiveClaim& HiveClaim::operator=(HiveClaim&& o) noexcept {
    if (this != &o) {
        release();
        hives_ = std::move(o.hives_);
        name_ = std::move(o.name_);
    }
    return *this;
}

void HiveClaim::release() {
    auto hives = hives_.lock();
    // Cleared first, so a second release finds no set and changes nothing.
    hives_.reset();
    if (!hives) return;
    // Erasing through the iterator removes a single entry, even from a container that holds equal
    // names.
    if (auto it = hives->names.find(name_); it != hives->names.end()) hives->names.erase(it);
}

// Keeps ASCII letters and digits and puts a dash for each other character, without merging
// neighbours: "my_app é" becomes "my-app--". An empty name gives an empty slug.
std::string hive_slug(std::string_view name) {
    std::string out;
    std::size_t i = 0;
    while (i < name.size()) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        out.push_back('-');
        // One dash per character: skip the continuation bytes of a multi-byte sequence.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // Stops early at a byte that is not a continuation byte, so a broken sequence does not
        // swallow the character after it.
        std::size_t j = i + 1;
        while (j < i + len && j < name.size() && (static_cast<unsigned char>(name[j]) & 0xC0) == 0x80) ++j;
        i = j;
    }
    return out;
}

// Joins slug, time and number: "app", 50 and 3 give "app-50-3". Only the slug is shortened to fit
// kMaxHiveName, because the tail is what tells two names apart. A clock before the epoch counts as
// 0.
std::string fresh_hive_name(std::string_view slug, std::int64_t unix_seconds, std::uint32_t number) {
    std::string tail = fmt::format("-{}-{}", unix_seconds < 0 ? 0 : unix_seconds, number);
    // A slug is ASCII, so any cut is on a character boundary.
    std::size_t room = kMaxHiveName - tail.size();
    return std::string(slug.substr(0, std::min(room, slug.size()))) + tail;
}

// A hive name is used as one path component under the hives folder, so separators, NUL, "." and
// ".." are refused along with empty and overlong names.
bool is_valid_hive_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= kMaxHiveName &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// An empty root, "/" and a path with nothing but "." parts all show as "/"; otherwise the last
// component is used, so a trailing slash makes no difference.
std::string project_display_name(std::string_view root) {
    auto parts = components(root);
    if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return "/";
    return files::display_name(parts.back());
}

FeedGlance feed_glance(const feed::Feed& feed) { return {feed.session_title, feed::flying_bees(feed)}; }

// Opens the shell first and returns false, after a toast, when that fails; the project is then
// unchanged. On success the slot is added at the end but not selected, and its feed is not made
// live here.
bool spawn_terminal_bundle(Project& project, std::string hive_name, ui::Context<Project>& cx) {
    ui::App& app = cx.app();
    std::filesystem::path hive_dir = hive::hives_dir() / hive_name;
    const shell::Appearance& appearance = shell::current_appearance();
    auto opened = terminal::open_terminal(app, {.folder = project.root, .hive = hive_dir, .setting = appearance.shell},
                                          appearance.scrollback_lines);
    if (!opened) {
        cannot_open(app, opened.error());
        return false;
    }
    ui::Entity<terminal::Terminal> term = std::move(*opened);
    auto feed = feed::create_feed(app, hive_dir, project.root, feed::kReadBudget, feed::FirstRead::OnThePool);
    auto meadow = app.new_entity<meadow::Meadow>([&](ui::Context<meadow::Meadow>& mcx) { return meadow::Meadow(feed, mcx); });
    auto game = app.new_entity<game_view::GameView>([&](ui::Context<game_view::GameView>& gcx) { return game_view::GameView(feed, gcx); });
    game.update(app, [&](game_view::GameView& g, ui::Context<game_view::GameView>& gcx) { g.track_terminal(term, gcx); });

    TerminalSlot slot;
    ui::EntityId id = term.id();
    // The handler finds its slot by the terminal's id, since an index would go stale when slots
    // are moved or closed.
    slot.subscriptions.push_back(cx.template subscribe<terminal::TerminalEvent>(
        term, [id](Project& p, const terminal::TerminalEvent& e, ui::Context<Project>& c) { on_terminal_event(p, id, e, c); }));
    slot.subscriptions.push_back(cx.observe(term, [](Project&, ui::Context<Project>& c) { c.notify(); }));
    const ui::EntityId feed_id = feed.id();
    // Feeds can change without changing what the project shows of them. The project is notified
    // only when the glance differs from the one kept in the slot.
    slot.subscriptions.push_back(cx.observe(feed, [feed_id](Project& p, ui::Context<Project>& c) {
        for (TerminalSlot& s : p.slots) {
            if (s.feed.id() != feed_id) continue;
            FeedGlance now = feed_glance(s.feed.read(c.app()));
            if (now == s.glance) return;
            s.glance = std::move(now);
            c.notify();
            return;
        }
    }));
    // Filled in now so that the observer's first comparison has real values to go by.
    slot.glance = feed_glance(feed.read(app));
    // The claim copies the name, so it has to come before the next line moves it away.
    slot.claim = HiveClaim(open_hives(app), hive_name);
    slot.hive_name = std::move(hive_name);
    slot.terminal = std::move(term);
    slot.feed = std::move(feed);
    slot.meadow = std::move(meadow);
    slot.game_view = std::move(game);
    project.slots.push_back(std::move(slot));
    return true;
}

// Finds an unused name, opens a terminal under it and selects it. If the terminal cannot be
// opened, the selection stays as it was.
void new_terminal(Project& project, ui::Context<Project>& cx) {
    std::string slug = hive_slug(project.display_name);
    std::int64_t now = unix_now();
    auto hives = open_hives(cx.app());
    std::string name;
    for (int tries = 0; tries < kMaxNameTries; ++tries) {
        // Counts up on each try and is saved with the project, so a number is not used again, even
        // after a failed start. With next at 4, the first name tried ends in 5.
        project.next += 1;
        name = fresh_hive_name(slug, now, project.next);
        std::error_code ec;
        // A name is free when no open terminal claims it and its folder does not exist. An error
        // while looking counts as taken.
        if (!hives->names.contains(name) && !std::filesystem::exists(hive::hives_dir() / name, ec) && !ec) break;
    }
    if (!spawn_terminal_bundle(project, std::move(name), cx)) return;
    select_project_terminal(project, project.slots.size() - 1, cx);
}

void add_terminal(Project& project, ui::Context<Project>& cx) {
    project.expanded = true;
    // A terminal added through here starts the count of quick replacements afresh; close_terminal
    // calls new_terminal directly, so automatic replacements keep counting.
    project.quick_replacements = 0;
    new_terminal(project, cx);
}

// Makes one slot active and moves the live state to its feed. An index out of range is ignored
// without an event.
void select_project_terminal(Project& project, std::size_t index, ui::Context<Project>& cx) {
    if (index >= project.slots.size()) return;
    ui::App& app = cx.app();
    // The feed being left goes quiet before active_slot changes, as afterwards the index would no
    // longer lead to it.
    if (project.active_slot < project.slots.size())
        project.slots[project.active_slot].feed.update(app, [](feed::Feed& f, ui::Context<feed::Feed>& fcx) {
            feed::set_live(f, false, fcx);
        });
    project.active_slot = index;
    // The new feed takes the project's own state, so selecting a terminal in a project that is not
    // live does not wake its feed.
    bool live = project.live;
    project.slots[index].feed.update(app, [live](feed::Feed& f, ui::Context<feed::Feed>& fcx) { feed::set_live(f, live, fcx); });
    cx.emit(ProjectEvent::Changed);
    cx.notify();
}

// Remembers the state for later selections even when no slot is active now; a feed already in that
// state is left alone.
void set_project_live(Project& project, bool live, ui::Context<Project>& cx) {
    project.live = live;
    if (project.active_slot < project.slots.size())
        project.slots[project.active_slot].feed.update(cx.app(), [live](feed::Feed& f, ui::Context<feed::Feed>& fcx) {
            if (f.live != live) feed::set_live(f, live, fcx);
        });
}

void close_terminal(Project& project, ui::EntityId terminal, ui::Context<Project>& cx) {
    std::size_t k = 0;
    while (k < project.slots.size() && project.slots[k].terminal.id() != terminal) ++k;
    if (k == project.slots.size()) return;
    remove_slot(project, k, cx.app());
    // The last terminal is replaced. active_slot is cleared first, so it stays clear if the
    // replacement cannot be opened.
    if (project.slots.empty()) {
        project.active_slot = kNoSlot;
        new_terminal(project, cx);
        return;
    }
    std::size_t a = project.active_slot;
    // Keeps the same terminal active when an earlier one closes: with active 2, closing 1 gives 1.
    // Closing the active terminal picks the one before it, or the new first one when it was at 0.
    if (a != kNoSlot && a >= k && a > 0) --a;
    if (a == kNoSlot) a = 0;
    // The old index may now name a different slot, so it is cleared to keep
    // select_project_terminal from silencing that slot's feed.
    project.active_slot = kNoSlot;
    select_project_terminal(project, std::min(a, project.slots.size() - 1), cx);
}

// `to` is the place the slot has after the move: with A, B, C, moving 0 to 2 gives B, C, A.
void move_terminal(Project& project, std::size_t from, std::size_t to, ui::Context<Project>& cx) {
    std::size_t n = project.slots.size();
    if (from == to || from >= n || to >= n) return;
    // The active terminal is remembered by id and looked up again below, because the move can
    // shift its index even when another slot is the one moved.
    std::optional<ui::EntityId> active;
    if (project.active_slot < n) active = project.slots[project.active_slot].terminal.id();
    TerminalSlot slot = std::move(project.slots[from]);
    project.slots.erase(project.slots.begin() + static_cast<std::ptrdiff_t>(from));
    project.slots.insert(project.slots.begin() + static_cast<std::ptrdiff_t>(to), std::move(slot));
    if (active)
        for (std::size_t i = 0; i < n; ++i)
            if (project.slots[i].terminal.id() == *active) project.active_slot = i;
    cx.emit(ProjectEvent::Changed);
    cx.notify();
}

// The name is trimmed first, and a blank one removes the custom name. An unknown hive name changes
// nothing and emits nothing.
void set_terminal_name(Project& project, std::string_view hive_name, std::string_view text, ui::Context<Project>& cx) {
    for (auto& slot : project.slots) {
        if (slot.hive_name != hive_name) continue;
        std::string_view name = trim_unicode(text);
        if (name.empty()) slot.custom_name.reset();
        else slot.custom_name = std::string(name);
        cx.emit(ProjectEvent::Changed);
        cx.notify();
        return;
    }
}

// Brings the project's record, the tree's selection and the reader to the same path. It emits no
// event: callers differ in which one fits, and a restored project emits none here.
void open_project_path(Project& project, std::string path, ui::Context<Project>& cx) {
    project.reading = path;
    project.file_tree.update(cx.app(), [&](files::FileTree& tree, ui::Context<files::FileTree>& tcx) {
        tree.selected = path;
        tcx.notify();
    });
    project.reader.update(cx.app(), [&](reader::FileReader& r, ui::Context<reader::FileReader>& rcx) {
        reader::open_reader_path(r, path, rcx);
    });
}

// Catches up with changes made on disk while the project was in the background: git state, tree
// and, if the reader has a path, the file it shows.
void on_project_activated(Project& project, ui::Context<Project>& cx) {
    project.expanded = true;
    git_ui::refresh_on_activate(cx.app(), project.git.state);
    project.file_tree.update(cx.app(), [](files::FileTree& tree, ui::Context<files::FileTree>& tcx) {
        files::rebuild_tree(tree);
        tcx.notify();
    });
    project.reader.update(cx.app(), [](reader::FileReader& r, ui::Context<reader::FileReader>& rcx) {
        if (r.path) reader::load_reader_file(r, rcx);
    });
}

void on_file_tree_event(Project& project, const files::FileTreeEvent& event, ui::Context<Project>& cx) {
    if (auto* open = std::get_if<files::FileTreeOpen>(&event)) {
        open_project_path(project, open->path, cx);
        cx.emit(ProjectEvent::FileOpened);
    } else if (auto* renamed = std::get_if<files::FileTreeRenamed>(&event)) {
        if (!project.reading) return;
        // The renamed path may be a folder above the open file. With "/p/src/a.cpp" open, renaming
        // "/p/src" to "/p/lib" leaves "a.cpp", which is joined to the new path. When the file
        // itself was renamed nothing is left over and the new path is used alone.
        auto rest = rest_under(*project.reading, renamed->old_path);
        if (!rest) return;
        std::string moved = renamed->new_path;
        for (auto part : *rest) {
            if (!moved.ends_with('/')) moved += '/';
            moved += part;
        }
        open_project_path(project, std::move(moved), cx);
        cx.emit(ProjectEvent::Changed);
    } else if (auto* removed = std::get_if<files::FileTreeRemoved>(&event)) {
        // Removing a folder above the open file counts too. project.reading is kept; the reader is
        // just told to reload.
        if (!project.reading || !rest_under(*project.reading, removed->path)) return;
        project.reader.update(cx.app(), [](reader::FileReader& r, ui::Context<reader::FileReader>& rcx) {
            reader::reload_reader(r, rcx);
        });
    }
}

void on_terminal_event(Project& project, ui::EntityId terminal, const terminal::TerminalEvent& event, ui::Context<Project>& cx) {
    if (auto* open = std::get_if<terminal::TerminalOpenPath>(&event)) {
        open_project_path(project, open->path, cx);
        cx.emit(ProjectEvent::FileOpened);
        return;
    }
    const auto& exited = std::get<terminal::TerminalExited>(event);
    std::size_t k = 0;
    while (k < project.slots.size() && project.slots[k].terminal.id() != terminal) ++k;
    // The terminal may have been closed before its exit event was handled.
    if (k == project.slots.size()) return;
    // The limit on quick exits concerns a project's last terminal, the one whose closing opens a
    // new one; with others left, the slot is simply closed.
    if (project.slots.size() == 1) {
        const terminal::Terminal& t = project.slots[0].terminal.read(cx.app());
        bool quick = cx.app().now() - t.started_at() < ui::Duration(kQuickExit);
        if (!quick) {
            project.quick_replacements = 0;
        } else if (project.quick_replacements >= kMaxQuickReplacements) {
            // No more replacements: a shell that cannot stay up would make hives without end.
            remove_slot(project, 0, cx.app());
            // The slot is removed directly and not through close_terminal, which would start yet
            // another shell.
            project.active_slot = kNoSlot;
            // An exit without a known status is shown as 0.
            auto text = fmt::format(fmt::runtime(shell::ui_text(kQuickExitText)), exited.status.value_or(0));
            shell::push_toast(cx.app(), shell::with_key(shell::new_toast(shell::ToastKind::Error, std::move(text)),
                                                        "terminal-quick-exit"));
            cx.emit(ProjectEvent::Changed);
            cx.notify();
            return;
        } else {
            // Three quick exits in a row take the count from 0 to 3, each with a replacement; the
            // fourth finds 3 and leaves the project without a terminal. An exit after two seconds
            // or more sets the count back to 0.
            ++project.quick_replacements;
        }
    }
    close_terminal(project, terminal, cx);
}

void mention_in_active_terminal(Project& project, std::string_view text, ui::Context<Project>& cx) {
    if (project.active_slot >= project.slots.size()) return;
    bool typed = false;
    project.slots[project.active_slot].terminal.update(cx.app(), [&](terminal::Terminal& t, ui::Context<terminal::Terminal>& tcx) {
        typed = terminal::mention_in_terminal(t, text, tcx);
    });
    // Emitted only when the terminal reports that it took the text.
    if (typed) cx.emit(ProjectEvent::Mentioned);
}

void open_reader_link(Project& project, std::string path, ui::Context<Project>& cx) {
    open_project_path(project, std::move(path), cx);
    cx.emit(ProjectEvent::FileOpened);
}

void on_reader_event(Project& project, const reader::ReaderEvent& event, ui::Context<Project>& cx) {
    if (auto* mention = std::get_if<reader::ReaderEvent::Mention>(&event.kind))
        mention_in_active_terminal(project, mention->text, cx);
    else if (auto* open = std::get_if<reader::ReaderEvent::Open>(&event.kind))
        open_reader_link(project, open->path.string(), cx);
}

// Works in two steps: the entity is built with its views first, and the terminals are added in an
// update of it, since their subscriptions need the finished project.
ui::Entity<Project> open_project(ui::App& app, const shell::ProjectState& state) {
    auto project = app.new_entity<Project>([&](ui::Context<Project>& cx) {
        Project p;
        p.root = state.root;
        p.display_name = project_display_name(p.root);
        p.file_tree = app.insert_entity(files::FileTree(p.root));
        // The tree watches its own folders: a git repository's watcher skips ignored ones, and a
        // folder that is no repository has none.
        p.file_tree.update(app, [](files::FileTree& tree, ui::Context<files::FileTree>& tcx) {
            files::rebuild_tree(tree);
            files::watch_tree(tree, tcx);
        });
        p.reader = app.insert_entity(reader::FileReader(p.root));
        // The subscription is stored in the project itself, so the callback holds the project
        // weakly; a strong handle would keep it alive for good.
        auto weak = cx.weak_entity();
        p.subscriptions.push_back(app.subscribe<files::FileTreeEvent>(
            p.file_tree.id(), [weak](const files::FileTreeEvent& e, ui::App& a) {
                weak.update(a, [&](Project& self, ui::Context<Project>& c) { on_file_tree_event(self, e, c); });
            }));
        p.subscriptions.push_back(cx.template subscribe<reader::ReaderEvent>(
            p.reader, [](Project& self, const reader::ReaderEvent& e, ui::Context<Project>& c) { on_reader_event(self, e, c); }));
        p.git = git_ui::build_git_views(p.root, p.file_tree, app);
        // The first restored terminal is active without a call to select_project_terminal. Its
        // feed goes live later, through set_project_live or a selection in a live project.
        p.active_slot = 0;
        p.next = state.next;
        p.expanded = true;
        p.live = false;
        return p;
    });
    project.update(app, [&](Project& p, ui::Context<Project>& cx) {
        for (const auto& pane : state.panes) {
            std::optional<std::string> name;
            if (auto it = state.names.find(pane); it != state.names.end()) name = it->second;
            // A pane with a bad name is not put in `failed`, so it is gone from the next saved
            // state.
            if (!is_valid_hive_name(pane)) {
                std::fprintf(stderr, "nuvrin-bees: skipped a terminal with a bad hive name\n");
                continue;
            }
            // A pane that fails to open is kept with its custom name, so project_state saves it
            // again and a later opening can retry it.
            if (spawn_terminal_bundle(p, pane, cx)) p.slots.back().custom_name = std::move(name);
            else p.failed.push_back({pane, std::move(name)});
        }
        // Tried when no pane could be restored; if this fails too, the project opens without a
        // terminal.
        if (p.slots.empty()) new_terminal(p, cx);
        if (p.slots.empty()) p.active_slot = kNoSlot;
        // A remembered file that no longer exists is not opened, and `reading` stays unset, so the
        // next save forgets it.
        if (state.reading && is_regular_file(*state.reading)) open_project_path(p, *state.reading, cx);
    });
    return project;
}

shell::ProjectState project_state(const Project& project, ui::App&) {
    shell::ProjectState s;
    s.root = project.root;
    for (const auto& slot : project.slots) {
        s.panes.push_back(slot.hive_name);
        if (slot.custom_name) s.names[slot.hive_name] = *slot.custom_name;
    }
    // Failed panes are written after the open ones, so a pane that failed once moves to the end of
    // the saved order.
    for (const auto& pane : project.failed) {
        s.panes.push_back(pane.hive_name);
        if (pane.custom_name) s.names[pane.hive_name] = *pane.custom_name;
    }
    s.next = project.next;
    s.reading = project.reading;
    return s;
}

}  // namespace workspace
