/*
 * Runs a fuzzy search over the file list held by a GitState and draws the search box with the
 * tree, the hits or a short note beneath it. A changed query goes from handle_search_key to
 * search_files, which matches on a background thread; apply_hits then brings the result back and
 * asks for a redraw. A new file list from the GitState repeats the search by way of
 * on_files_changed. Choosing a hit, by Enter or by click, ends in choose_hit, which emits an open
 * event from the tree. The lists of files and hits are shared and read-only, so a job or a drawn
 * list can hold on to one while the search moves to the next.
 */
#include "app/files/file_search.hpp"

#include <algorithm>
#include <mutex>

#include "app/edge/edge.hpp"
#include "app/widgets/file_icons.hpp"
#include "app/git/git_state.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/search.hpp"
#include "app/widgets/field.hpp"
#include "base/verify.hpp"
#include "git/fuzzy.hpp"
#include "hive/shell/unicode.hpp"

namespace files {
namespace {

using shell::TextRecord;
using shell::theme_color;

// Handed to the matcher as its limit; at 28 a row, 200 hits make a list 5600 high.
constexpr std::uint64_t kHitLimit = 200;
constexpr float kRowHeight = 28;
constexpr int kRowText = 7, kHoverFill = 28, kSelectedFill = 29, kStrongText = 4, kFaintText = 14, kFade = 0, kLit = 37;

constexpr TextRecord kSearchFiles{"Search files", "搜索文件", "ファイルを検索"};
constexpr TextRecord kIndexing{"Indexing files…", "正在为文件建索引…", "ファイルを索引中…"};
constexpr TextRecord kNoMatch{"No matching files", "没有匹配的文件", "一致するファイルがありません"};

// Both statics are made on first use, so the hook can be set or read during start-up whatever
// order the other globals are built in.
std::mutex& hook_mutex() {
    static std::mutex m;
    return m;
}
std::function<void()>& hook() {
    static std::function<void()> h;
    return h;
}

std::shared_ptr<const std::string> shared(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// Puts in an empty list and not a null pointer, because the readers of hits dereference it without
// a check. The selected index stays as it was; choose_hit and the arrow keys cope with one that is
// out of range.
void clear_hits(FileSearch& search) {
    search.hits = std::make_shared<const std::vector<SearchHit>>();
    search.pending.reset();
}

// True for the search's own handle alone: focus inside the tree, which is drawn within the search,
// does not count.
bool focused(const FileSearch& search, const ui::Window& window) { return window.focused() == search.focus.id(); }

}  // namespace

void set_match_files_hook(std::function<void()> h) {
    std::lock_guard g(hook_mutex());
    hook() = std::move(h);
}

ui::Entity<FileSearch> new_file_search(ui::App& app, ui::Entity<git_ui::GitState> state, ui::Entity<FileTree> tree) {
    return app.new_entity<FileSearch>([&](ui::Context<FileSearch>& cx) {
        FileSearch s;
        // The observer has to be set up before the next line moves state away, since the handle is
        // not to be used after that.
        s.observing = cx.observe(state, [](FileSearch& self, ui::Context<FileSearch>& c) { on_files_changed(self, c); });
        s.state = std::move(state);
        s.tree = std::move(tree);
        return s;
    });
}

// Finds the matching files and turns the matcher's positions, counted in Unicode scalars, into
// byte ranges within the name and the folder. It runs on a background thread, so it works on its
// arguments and touches no part of the FileSearch.
std::vector<SearchHit> match_files(const std::string& query, const std::vector<std::string>& files) {
    {
        std::function<void()> h;
        {
            std::lock_guard g(hook_mutex());
            // The hook is copied under the lock and called after its release, so one that blocks,
            // or that sets another hook, does not hold up or deadlock set_match_files_hook.
            h = hook();
        }
        if (h) h();
    }
    std::vector<SearchHit> out;
    const auto matches = git::fuzzy_match(query, std::span<const std::string>(files), kHitLimit);
    out.reserve(matches.size());
    for (const git::FuzzyHit& m : matches) {
        // Checked before the index is used, since a match from a different list would read past
        // the end.
        NB_VERIFY(m.index < files.size(), "file search: match {} outside a list of {}", m.index, files.size());
        const std::string& path = files[m.index];
        const auto slash = path.rfind('/');
        const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
        SearchHit hit;
        std::size_t at = 0, next = 0;
        // Walks the path once, with at in bytes and index in scalars; the positions must therefore
        // ascend, as a smaller one coming later would never be met. In "src/é.cpp" name_start is 4
        // and position 4 is the two-byte é at bytes 4 to 6, stored as name range 0 to 2; position
        // 0 becomes folder range 0 to 1.
        for (std::uint64_t index = 0; at < path.size() && next < m.positions.size(); ++index) {
            const std::size_t start = at;
            (void)hive::shell::next_scalar(path, at);
            if (m.positions[next] != index) continue;
            ++next;
            if (start < name_start)
                hit.folder_ranges.push_back({start, at});
            else
                hit.name_ranges.push_back({start - name_start, at - name_start});
        }
        // Cuts the slashes between folder and name: "src/a.cpp" gives "src", and a path without a
        // slash gives an empty folder. A match on the slash itself keeps its range, now past the
        // folder's end, and highlighted_text skips it.
        std::size_t folder_end = name_start;
        while (folder_end > 0 && path[folder_end - 1] == '/') --folder_end;
        hit.path = shared(path);
        hit.name = shared(path.substr(name_start));
        hit.folder = shared(path.substr(0, folder_end));
        out.push_back(std::move(hit));
    }
    return out;
}

// Starts a search for the current query, or clears the hits when it is blank. Earlier hits stay
// listed until the new ones arrive.
void search_files(FileSearch& search, ui::Context<FileSearch>& cx) {
    // Done even for a blank query: on_files_changed compares this very list with the state's to
    // see whether it has been replaced.
    search.files = git_ui::request_file_list(cx.app(), search.state);
    const std::string query = search.query;
    if (workspace::trim_space(query).empty()) {
        clear_hits(search);
        return;
    }
    // The job gets its own copy of the query and a share of the list, so typing or a new list
    // meanwhile does not disturb it. The new handle takes the place of the previous search's in
    // pending.
    search.pending = cx.spawn_background([query, files = search.files] { return match_files(query, *files); },
                                         [](FileSearch& self, std::vector<SearchHit> hits, ui::Context<FileSearch>& c) {
                                             self.pending.reset();  // nothing is searching now
                                             apply_hits(self, std::make_shared<const std::vector<SearchHit>>(std::move(hits)), c);
                                         });
}

// The old index means nothing in the new list, so selection and scroll position both return to the
// first hit.
void apply_hits(FileSearch& search, git_ui::Shared<std::vector<SearchHit>> hits, ui::Context<FileSearch>& cx) {
    search.hits = std::move(hits);
    search.selected = 0;
    search.scroll.scroll_to_item(0, ui::ScrollStrategy::Top);
    cx.notify();
}

// Called on changes of the GitState in general, so it first asks whether the list is another
// object than the one last searched. Other changes then cost no search, and an empty query needs
// none.
void on_files_changed(FileSearch& search, ui::Context<FileSearch>& cx) {
    if (search.query.empty()) return;
    if (search.state.read(cx.app()).files != search.files) {
        search_files(search, cx);
        cx.notify();
    }
}

// Focuses the box and asks for the file list right away, before the first letter is typed. With
// select_query a non-empty query is marked as selected; without it the mark is left alone.
void focus_search(FileSearch& search, ui::Window& window, ui::Context<FileSearch>& cx, bool select_query) {
    search.focus.focus(window);
    if (select_query) search.query_selected = !search.query.empty();
    (void)git_ui::request_file_list(cx.app(), search.state);
    cx.notify();
}

void choose_hit(FileSearch& search, std::uint64_t index, ui::Context<FileSearch>& cx) {
    // Covers Enter on an empty list and a row index that outlived its list.
    if (index >= search.hits->size()) return;
    search.selected = index;
    std::string folder = search.state.read(cx.app()).folder.string();
    // Joins folder and relative path with a single slash: "/w" and "src/a.cpp" give
    // "/w/src/a.cpp", and a folder of "/" gets no second one.
    if (folder.empty() || folder.back() != '/') folder.push_back('/');
    const std::string path = folder + *(*search.hits)[index].path;
    // Emitted in the tree's name, so whoever listens to the tree for opened files handles a hit
    // the same way.
    search.tree.update(cx.app(), [&](FileTree&, ui::Context<FileTree>& tcx) { tcx.emit(FileTreeEvent{FileTreeOpen{path}}); });
}

// Lets query_key edit the query, then acts on the kind of key it reports. Handled keys stop here
// and cause a redraw.
void handle_search_key(FileSearch& search, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<FileSearch>& cx) {
    // Letters typed into the tree's rename field are the field's: it takes them only when no
    // handler on the way stops them.
    if (search.tree.read(cx.app()).rename) return;
    const std::size_t n = search.hits->size();
    // query_key changes the query in place, so a copy is needed to tell an edit from a key that
    // left the text alone; the latter starts no new search.
    const std::string before = search.query;
    switch (widgets::query_key(search.query, search.query_selected, event.keystroke, cx.app())) {
        case widgets::QueryKey::Handled:
            if (search.query != before) search_files(search, cx);
            // The tree may leave the screen with its focus handle; later keys must still arrive.
            if (!focused(search, window)) search.focus.focus(window);
            break;
        case widgets::QueryKey::Up:
            if (n == 0) break;
            // Wraps upwards without going below zero in unsigned arithmetic: with 5 hits, 0
            // becomes (0 + 5 - 1) % 5 = 4. The first remainder brings a stale index back into
            // range.
            search.selected = (search.selected % n + n - 1) % n;
            search.scroll.scroll_to_item(search.selected, ui::ScrollStrategy::Center);
            break;
        case widgets::QueryKey::Down:
            if (n == 0) break;
            // Wraps downwards: with 5 hits, 4 becomes 0.
            search.selected = (search.selected + 1) % n;
            search.scroll.scroll_to_item(search.selected, ui::ScrollStrategy::Center);
            break;
        case widgets::QueryKey::Enter: choose_hit(search, search.selected, cx); break;
        case widgets::QueryKey::Escape:
            // With the query empty the next render shows the tree again.
            search.query.clear();
            search.query_selected = false;
            clear_hits(search);
            break;
        // Leaves before stop_propagation, so that other handlers still get the key.
        case widgets::QueryKey::Ignored: return;
    }
    window.stop_propagation();
    cx.notify();
}

// Cuts the text into runs whose lengths add up to its size. "main.cpp" with ranges 0 to 1 and 2 to
// 3 gives lit 1, plain 1, lit 1, plain 5, together 8. The ranges must be sorted by start.
ui::AnyElement highlighted_text(const std::string& text, const std::vector<ByteRange>& ranges) {
    if (text.empty()) return {};
    ui::TextStyleRefinement lit;
    lit.color = theme_color(kLit);
    // One step bolder than the interface font but capped at 900: 400 becomes 500, and 850 becomes
    // 900.
    lit.weight = static_cast<std::uint16_t>(std::min(900.0f, shell::current_appearance().ui_font.weight + 100));
    std::vector<ui::StyledRun> runs;
    std::size_t at = 0;
    for (const auto& [start, end] : ranges) {
        // Drops a range that starts past the end, such as the slash cut off a folder, or inside
        // one already emitted; either would break the sum of the lengths.
        if (start >= text.size() || start < at) continue;
        const std::size_t stop = std::min<std::size_t>(end, text.size());
        if (stop <= start) continue;
        if (start > at) runs.push_back({static_cast<std::size_t>(start) - at, {}, std::nullopt});
        runs.push_back({stop - static_cast<std::size_t>(start), lit, std::nullopt});
        at = stop;
    }
    if (at < text.size()) runs.push_back({text.size() - at, {}, std::nullopt});
    return ui::styled_text(text, std::move(runs));
}

ui::AnyElement render_search_hit(const git_ui::Shared<std::vector<SearchHit>>& hits, std::uint64_t selected, std::uint64_t i,
                                 ui::Context<FileSearch>& cx) {
    const SearchHit& hit = (*hits)[i];
    ui::Div row = ui::div()
                      .id(ui::ElementId("hit", i))
                      .flex_row()
                      .w(ui::relative(1))
                      .h(kRowHeight)
                      .items_center()
                      .gap(6)
                      .px(8)
                      .rounded(widgets::radius(8))
                      .shape(2.0f)
                      .cursor_pointer()
                      .text_size(widgets::control_text_size())
                      .text_color(theme_color(kRowText));
    if (i == selected) row.bg(theme_color(kSelectedFill)).text_color(theme_color(kStrongText));
    row.hover([](ui::StyleEdit s) { s.bg(theme_color(kHoverFill)); });
    // The name keeps its width up to the whole row, while the folder takes what is left and is the
    // first to be cut.
    row.child(file_icon_element(file_icon_for(*hit.name)))
        .child(ui::div().flex_none().max_w(ui::relative(1)).overflow_hidden().whitespace_nowrap().text_ellipsis().child(
            highlighted_text(*hit.name, hit.name_ranges)))
        .child(ui::div()
                   .flex_grow()
                   .flex_shrink()
                   .flex_basis(ui::px(0))
                   .min_w(ui::px(0))
                   .overflow_hidden()
                   .whitespace_nowrap()
                   .text_ellipsis()
                   .text_size(widgets::small_text_size())
                   .text_color(theme_color(kFaintText))
                   .child(highlighted_text(*hit.folder, hit.folder_ranges)));
    // Just the index is captured, so a click is resolved against the hits current at that moment.
    // choose_hit checks the range but asks for no redraw, hence the notify here.
    row.on_click(cx.listener([i](FileSearch& self, const ui::ClickEvent& e, ui::Window&, ui::Context<FileSearch>& c) {
        if (e.down.button != ui::MouseButton::Left) return;
        choose_hit(self, i, c);
        c.notify();
    }));
    return row;
}

ui::AnyElement FileSearch::render(ui::Window& window, ui::Context<FileSearch>& cx) { return render_file_search(*this, window, cx); }

ui::AnyElement render_file_search(FileSearch& search, ui::Window& window, ui::Context<FileSearch>& cx) {
    const bool is_focused = focused(search, window);
    // Tests the trimmed query as search_files does, so a query of spaces shows the tree and not
    // the note.
    const bool has_query = !workspace::trim_space(search.query).empty();
    ui::Div root = ui::div()
                       .id("file-search")
                       .key_context("FileSearch")
                       .track_focus(search.focus)
                       .flex_col()
                       .w(ui::relative(1))
                       .h(ui::relative(1))
                       .pr(6)
                       .pb(6)
                       .pl(6)
                       .cursor(ui::Cursor::IBeam);
    root.on_key_down(cx.listener([](FileSearch& self, const ui::KeyDownEvent& e, ui::Window& w, ui::Context<FileSearch>& c) {
        handle_search_key(self, e, w, c);
    }));
    // Left clicks only, and none that a tree row just answered by taking the focus: the tree's
    // commands (Ctrl+Backspace among them) act only while it holds the focus.
    root.on_click(cx.listener([](FileSearch& self, const ui::ClickEvent& e, ui::Window& w, ui::Context<FileSearch>& c) {
        if (e.down.button != ui::MouseButton::Left) return;
        if (w.focus_contains(self.tree.read(c.app()).focus.id())) return;
        focus_search(self, w, c);
    }));
    root.child(widgets::search_box(std::string(shell::ui_text(kSearchFiles)), search.query, shell::keystroke_hint(shell::actions::workspace::FocusSearch::kName), is_focused, search.query_selected));
    if (!has_query) {
        root.child(ui::div().flex_grow().flex_shrink().flex_basis(ui::px(0)).min_h(ui::px(0)).child(ui::view(search.tree)));
    } else if (!search.hits->empty()) {
        // The list's closure keeps this copy and the selected index, so its rows and its count
        // come from the same hits even if the search has new ones by then. The search is held
        // weakly, so the closure does not keep it alive.
        auto hits = search.hits;
        const std::uint64_t selected = search.selected;
        ui::UniformList list = ui::uniform_list("search-hits", hits->size(),
                                                [weak = cx.weak_entity(), hits, selected](ui::ItemRange r, ui::Window&, ui::App& app) {
                                                    std::vector<ui::AnyElement> rows;
                                                    weak.update(app, [&](FileSearch&, ui::Context<FileSearch>& c) {
                                                        // Builds just the rows in the requested range, not
                                                        // the whole list.
                                                        for (std::size_t i = r.start; i < r.end; ++i)
                                                            rows.push_back(render_search_hit(hits, selected, i, c));
                                                    });
                                                    return rows;
                                                });
        list.w(ui::relative(1)).h(ui::relative(1)).track_scroll(search.scroll);
        // The scroll offset runs negative on the way down, so it is negated into the distance
        // hidden above. With content 5600, viewport 400 and offset -100, 100 lies above and 5500 -
        // 300 + 0 - 100 is not needed: max is 5200, leaving 5100 below. A list shorter than its
        // viewport gives 0.
        const float offset = -search.scroll.offset();
        const float max = std::max(0.0f, search.scroll.content_height() - search.scroll.viewport_height());
        // Reads the same two distances afresh at each call through its own scroll handle, so
        // fades_follow can set the present position against the one drawn here.
        auto distances = [scroll = search.scroll] {
            const float at = -scroll.offset();
            return std::pair{at, std::max(0.0f, scroll.content_height() - scroll.viewport_height() - at)};
        };
        // A wheel moves the list without rendering the search: drawn again, its fades follow.
        root.child(ui::div()
                       .relative_position()
                       .flex_grow()
                       .flex_shrink()
                       .flex_basis(ui::px(0))
                       .min_h(ui::px(0))
                       .on_scroll_wheel(cx.listener([](FileSearch&, const ui::ScrollWheelEvent&, ui::Window&, ui::Context<FileSearch>& c) {
                           c.notify();
                       }))
                       .child(std::move(list))
                       .child(edge::scroll_fades(theme_color(kFade), offset, std::max(0.0f, max - offset)))
                       .child(edge::fades_follow(offset, std::max(0.0f, max - offset), std::move(distances),
                                                 [weak = cx.weak_entity()](ui::App& app) {
                                                     weak.update(app, [](FileSearch&, ui::Context<FileSearch>& c) { c.notify(); });
                                                 })));
    } else {
        // Reached with a query but no hits. An empty file list is read as indexing still going on;
        // otherwise the text says that no file matches.
        root.child(ui::div()
                       .flex_grow()
                       .flex_shrink()
                       .flex_basis(ui::px(0))
                       .pt(8)
                       .pb(8)
                       .px(12)
                       .text_size(widgets::small_text_size())
                       .text_color(theme_color(kFaintText))
                       .child(std::string(shell::ui_text(search.files->empty() ? kIndexing : kNoMatch))));
    }
    return root;
}

}  // namespace files
