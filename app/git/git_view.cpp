#include "app/git/git_view.hpp"

#include "platform/system.hpp"

namespace git_ui {

void load_diff(ChangesView& view, ui::Context<ChangesView>& cx) {
    const GitState& s = view.state.read(cx.app());
    if (!s.repo) return;
    const auto& entries = s.status.entries;
    const git::StatusEntry* entry = nullptr;
    for (const auto& e : entries)
        if (!view.selected || e.path == *view.selected) {
            entry = &e;
            break;
        }
    if (!entry) {
        view.diff.reset();
        return;
    }
    view.diff_task = cx.spawn_background([repo = *s.repo, e = *entry] { return git::read_file_diff(repo, e); },
                                         [](ChangesView& v, base::Result<git::FileDiff> r, ui::Context<ChangesView>& c) {
                                             v.diff = r ? std::move(*r) : git::FileDiff{};
                                             c.notify();
                                         });
}

void load_commit_detail(HistoryView& view, ui::Context<HistoryView>& cx) {
    if (!view.selected) return;
    const GitState& s = view.state.read(cx.app());
    if (!s.repo) return;
    view.detail_task = cx.spawn_background([repo = *s.repo, rev = *view.selected] { return git::read_commit_detail(repo, rev); },
                                           [](HistoryView& v, base::Result<git::CommitDetail> r, ui::Context<HistoryView>& c) {
                                               v.detail = r ? std::optional(std::move(*r)) : std::nullopt;
                                               c.notify();
                                           });
}

void lookup_github_avatars(Facepile& view, ui::Context<Facepile>& cx) {
    const GitState& s = view.state.read(cx.app());
    if (!s.repo || s.people->people.empty() || view.origin || view.lookup_task.valid()) return;
    if (!platform::find_on_path("gh")) return;
    view.lookup_task = cx.spawn_background([repo = *s.repo] { return git::origin_url(repo); },
                                           [](Facepile& v, std::optional<std::string> origin, ui::Context<Facepile>& c) {
                                               v.origin = std::move(origin);
                                               c.notify();
                                           });
}

ui::Entity<ChangesView> new_changes_view(ui::App& app, ui::Entity<GitState> state) {
    return app.new_entity<ChangesView>([&](ui::Context<ChangesView>& cx) {
        ChangesView v;
        v.observing = cx.observe(state, [](ChangesView& self, ui::Context<ChangesView>& c) { load_diff(self, c); });
        v.state = std::move(state);
        load_diff(v, cx);
        return v;
    });
}

ui::Entity<HistoryView> new_history_view(ui::App& app, ui::Entity<GitState> state) {
    return app.new_entity<HistoryView>([&](ui::Context<HistoryView>& cx) {
        HistoryView v;
        v.observing = cx.observe(state, [](HistoryView& self, ui::Context<HistoryView>& c) { load_commit_detail(self, c); });
        v.state = std::move(state);
        load_commit_detail(v, cx);
        return v;
    });
}

ui::Entity<Facepile> new_facepile(ui::App& app, ui::Entity<GitState> state) {
    return app.new_entity<Facepile>([&](ui::Context<Facepile>& cx) {
        Facepile v;
        v.observing = cx.observe(state, [](Facepile& self, ui::Context<Facepile>& c) {
            lookup_github_avatars(self, c);
            c.notify();
        });
        v.state = std::move(state);
        lookup_github_avatars(v, cx);
        return v;
    });
}

ui::Entity<BranchPicker> new_branch_picker(ui::App& app, ui::Entity<GitState> state) {
    return app.new_entity<BranchPicker>([&](ui::Context<BranchPicker>& cx) {
        BranchPicker v;
        v.observing = cx.observe(state, [](BranchPicker&, ui::Context<BranchPicker>& c) { c.notify(); });
        v.state = std::move(state);
        return v;
    });
}

ui::Entity<GitView> new_git_view(ui::App& app, ui::Entity<GitState> state) {
    return app.new_entity<GitView>([&](ui::Context<GitView>& cx) {
        GitView v;
        v.changes = new_changes_view(app, state);
        v.history = new_history_view(app, state);
        v.facepile = new_facepile(app, state);
        v.observing = cx.observe(state, [](GitView&, ui::Context<GitView>& c) { c.notify(); });
        v.state = std::move(state);
        return v;
    });
}

}  // namespace git_ui
