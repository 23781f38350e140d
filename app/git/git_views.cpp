/*
 * Builds the git state and the views over it, which all share that one state entity, and offers
 * two ways to make the state refresh.
 */
#include "app/git/git_views.hpp"

namespace git_ui {

GitViews build_git_views(std::filesystem::path folder, ui::Entity<files::FileTree> tree, ui::App& app, GitLoader loader) {
    GitViews v;
    v.state = create_git_state(app, std::move(folder), std::move(loader));
    v.file_search = files::new_file_search(app, v.state, std::move(tree));
    v.branch_picker = new_branch_picker(app, v.state);
    v.git_view = new_git_view(app, v.state);
    return v;
}

void refresh_on_activate(ui::App& app, const ui::Entity<GitState>& state) {
    state.update(app, [](GitState& s, ui::Context<GitState>& cx) { refresh_git_state(s, true, true, cx); });
}

Shared<std::vector<std::string>> request_file_list(ui::App& app, const ui::Entity<GitState>& state) {
    return state.update(app, [](GitState& s, ui::Context<GitState>& cx) {
        // While the flag is set, a call starts no further refresh and just returns the list as it
        // stands.
        if (!s.files_wanted) {
            s.files_wanted = true;
            refresh_git_state(s, false, true, cx);
        }
        return s.files;
    });
}

}  // namespace git_ui
