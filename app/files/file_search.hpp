#pragma once
// The project's files sidebar: a query field over the file tree. While a query is typed the tree
// gives way to the repository's files ranked by fuzzy match (at most 200, matched on the pool,
// the latest query only), each with its icon, name and folder and the matched letters lit. It
// asks the git state for the file list only when first used, so a project nobody searches never
// runs the full file listing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/files/file_tree.hpp"
#include "app/git/git_state.hpp"
#include "ui/app/app.hpp"
#include "ui/list/list.hpp"

namespace files {

using ByteRange = std::pair<std::uint64_t, std::uint64_t>;  // [start, end)

struct SearchHit {
    std::vector<ByteRange> name_ranges;    // within `name`
    std::vector<ByteRange> folder_ranges;  // within `path`; may lie past the end of `folder`
    std::shared_ptr<const std::string> path, name, folder;
};

struct FileSearch : ui::View<FileSearch> {
    std::string query;  // as typed
    bool query_selected = false;  // selected whole: typing replaces it
    ui::FocusHandle focus;
    std::optional<ui::Task<std::vector<SearchHit>>> pending;  // dropping it cancels the search
    ui::Entity<git_ui::GitState> state;
    ui::Entity<FileTree> tree;
    git_ui::Shared<std::vector<SearchHit>> hits = std::make_shared<const std::vector<SearchHit>>();
    ui::UniformListScrollHandle scroll;
    git_ui::Shared<std::vector<std::string>> files = std::make_shared<const std::vector<std::string>>();
    std::uint64_t selected = 0;
    ui::Subscription observing;

    ui::AnyElement render(ui::Window& window, ui::Context<FileSearch>& cx);
};

ui::Entity<FileSearch> new_file_search(ui::App& app, ui::Entity<git_ui::GitState> state, ui::Entity<FileTree> tree);

// Takes the current file list (switching its loading on) and searches it for the query.
void search_files(FileSearch& search, ui::Context<FileSearch>& cx);
// The background part: the best 200 matches of the query as hits.
std::vector<SearchHit> match_files(const std::string& query, const std::vector<std::string>& files);
void apply_hits(FileSearch& search, git_ui::Shared<std::vector<SearchHit>> hits, ui::Context<FileSearch>& cx);
// The git state's observer: searches again when a query waits and the list object changed.
void on_files_changed(FileSearch& search, ui::Context<FileSearch>& cx);
// `select_query`: the query is selected whole, so what is typed next replaces it (the search
// opened by its key); a click into the view leaves it as it is.
void focus_search(FileSearch& search, ui::Window& window, ui::Context<FileSearch>& cx, bool select_query = false);
// Opens the hit as a click on its tree row would; the focus stays where it is.
void choose_hit(FileSearch& search, std::uint64_t index, ui::Context<FileSearch>& cx);
void handle_search_key(FileSearch& search, const ui::KeyDownEvent& event, ui::Window& window, ui::Context<FileSearch>& cx);

ui::AnyElement render_file_search(FileSearch& search, ui::Window& window, ui::Context<FileSearch>& cx);
ui::AnyElement render_search_hit(const git_ui::Shared<std::vector<SearchHit>>& hits, std::uint64_t selected, std::uint64_t index,
                                 ui::Context<FileSearch>& cx);
// One line with its byte ranges lit; nothing for an empty text.
ui::AnyElement highlighted_text(const std::string& text, const std::vector<ByteRange>& ranges);

// Tests only: runs inside every match_files before it matches (a latch to hold a search).
void set_match_files_hook(std::function<void()> hook);

}  // namespace files
