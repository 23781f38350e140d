/*
 * Opens the settings view for a workspace and answers its events. open_preferences keeps the view
 * in ws.preferences, which also tells whether one is open, and its subscription in
 * ws.preferences_events. on_preferences_event saves a new card width, or on closing clears both.
 */
#include "app/workspace/preferences.hpp"

namespace prefs {
namespace {

void on_preferences_event(workspace::Workspace& ws, const PreferencesEvent& e, ui::Window& window,
                          ui::Context<workspace::Workspace>& cx) {
    switch (e.kind) {
    case PreferencesEvent::Kind::CardWidth:
        ws.card.w = e.card_width;
        workspace::save_workspace(ws, cx.app());
        break;
    case PreferencesEvent::Kind::Closed:
        ws.preferences.reset();
        // The keyboard goes back to the active terminal only while the card is shown and a project
        // is active.
        if (ws.card_shown)
            if (const auto* p = workspace::active_project(ws)) workspace::focus_active_terminal(p->read(cx.app()), window);
        // The subscription that runs this ends last.
        cx.defer([](workspace::Workspace& self, ui::Context<workspace::Workspace>&) { self.preferences_events.reset(); });
        break;
    }
    cx.notify();
}

}  // namespace

ui::Entity<Preferences> open_preferences(workspace::Workspace& ws, ui::Window& window, ui::Context<workspace::Workspace>& cx) {
    ui::App& app = cx.app();
    if (ws.preferences) {
        window.focus(ws.preferences->read(app).focus);
        return *ws.preferences;
    }
    const float width = ws.card.w;
    ui::Entity<Preferences> view = app.new_entity<Preferences>([&](ui::Context<Preferences>&) {
        Preferences v = new_preferences(width, app);
        // A workspace without a hub still gets a view; the view's own hub is then left as it was
        // made.
        if (ws.hub) v.hub = ws.hub;
        return v;
    });
    // The handler keeps a plain pointer to the window, so the window must outlive this
    // subscription.
    ws.preferences_events = cx.subscribe<PreferencesEvent>(
        view, [w = &window](workspace::Workspace& self, const PreferencesEvent& e, ui::Context<workspace::Workspace>& wcx) {
            on_preferences_event(self, e, *w, wcx);
        });
    // Each CLI's settings file may be anything a path can name: read on the pool, the rows filled
    // when it answers.
    view.update(app, [](Preferences&, ui::Context<Preferences>& pcx) {
        pcx.spawn_background([] { return probe_clis(); },
                             [](Preferences& v, std::vector<CliStatus> clis, ui::Context<Preferences>& c) {
                                 take_clis(v, std::move(clis));
                                 c.notify();
                             })
            .detach();
    });
    // Once this is set, the next call takes the early return above instead of building a second
    // view.
    ws.preferences = view;
    window.focus(view.read(app).focus);
    cx.notify();
    return view;
}

}  // namespace prefs
