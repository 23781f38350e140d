/*
 * SetUp builds the app, the workspace and its window; open() then puts the modal into the
 * workspace and subscribes a recorder to its events. Tests act through helpers that change the
 * view or send input to the window, and these finish with draw(), so element bounds read
 * afterwards come from a current layout. UI time moves when later() advances the fake clock, while
 * wait_for() measures real time, because pool work does not follow the fake one. settings() and
 * state() read back from disk what the code under test wrote.
 */
#pragma once
// The settings modal on the real workspace in a headless window: real settings.json, state.json
// and config.json in a temporary data directory, a fake clock for the transition.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/prefs/view.hpp"
#include "app/workspace/preferences.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/motion.hpp"
#include "app/shell/settings.hpp"
#include "app/shell/state.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "app/workspace/workspace.hpp"
#include "base/clock.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "hive/paths.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/keymap/keymap.hpp"

namespace prefs {

// Counts the modal's events beside the workspace.
struct Recorder : ui::View<Recorder> {
    // A count rather than a flag, so a test can tell one Closed event from a repeated one.
    int closed = 0;
    std::vector<float> widths;
    ui::Subscription sub;
    ui::AnyElement render(ui::Window&, ui::Context<Recorder>&) { return ui::div(); }
};

class PrefsTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: env comes first because the two
    // paths below are taken from its root, and clock precedes the app that is constructed with it.
    nbtest::TempEnv env;
    nbtest::ScopedEnv xdg{"XDG_CONFIG_HOME", (env.root() / "xdg").string()};
    nbtest::ScopedEnv claude{"CLAUDE_CONFIG_DIR", (env.root() / "claude").string()};
    base::FakeClock clock{1'000'000};
    ui::App app{clock, 1};
    ui::Entity<workspace::Workspace> ws;
    std::unique_ptr<ui::Window> window;
    ui::Entity<Recorder> recorder = app.insert_entity(Recorder{});

    // Language and settings are process-wide, so they are set back before the workspace is built;
    // otherwise it would start with what an earlier test left behind. The window needs the
    // workspace as its root view and attach needs the window, hence the separate step after both
    // exist.
    void SetUp() override {
        shell::register_actions(ui::action_registry(app));
        ui::keymap(app).add(shell::default_bindings());
        shell::set_language(0);
        shell::reload_settings();
        ws = app.new_entity<workspace::Workspace>([](ui::Context<workspace::Workspace>& cx) { return workspace::Workspace(cx); });
        window = std::make_unique<ui::Window>(app, ui::WindowOptions{{1600, 1000}}, ui::AnyView(ws));
        ws.update(app, [&](workspace::Workspace& w, ui::Context<workspace::Workspace>& cx) { w.attach(*window, cx); });
        draw();
    }
    // The window goes before the workspace handle it was built on. The reload still sees the
    // temporary environment, since members are destroyed after TearDown.
    void TearDown() override {
        window.reset();
        ws = {};
        shell::set_language(0);
        shell::reload_settings();
    }
    // Queued tasks run first so the drawing shows their changes, and once more for work that the
    // rendering itself queued.
    void draw() {
        app.foreground().run_until_idle();
        window->draw();
        app.foreground().run_until_idle();
    }
    // Subscribes before the first draw, so events are recorded from the first render on.
    void open() {
        ws.update(app, [&](workspace::Workspace& w, ui::Context<workspace::Workspace>& cx) {
            auto view = open_preferences(w, *window, cx);
            recorder.update(app, [&](Recorder& r, ui::Context<Recorder>& rcx) {
                r.sub = rcx.subscribe<PreferencesEvent>(view, [](Recorder& self, const PreferencesEvent& e, ui::Context<Recorder>&) {
                    if (e.kind == PreferencesEvent::Kind::Closed) ++self.closed;
                    else self.widths.push_back(e.card_width);
                });
            });
        });
        draw();
    }
    bool shown() { return ws.read(app).preferences.has_value(); }
    // Dereferences the optional, so the modal must be present: check shown() first if it may have
    // closed.
    ui::Entity<Preferences> handle() { return *ws.read(app).preferences; }
    const Preferences& view() { return handle().read(app); }
    template <class F>
    void edit(F fn) {
        handle().update(app, [&](Preferences& v, ui::Context<Preferences>& cx) { fn(v, cx); });
        draw();
    }
    void go(std::uint8_t page) {
        edit([&](Preferences& v, ui::Context<Preferences>& cx) { select_page(v, page, cx); });
    }
    void later(std::uint64_t ms) {
        clock.advance_ms(ms);
        draw();
    }
    bool has(const ui::ElementId& id) { return window->element_bounds(id).has_value(); }
    // Takes in what the pool sends back until `done` holds (a connect's result), then draws.
    template <class P>
    bool wait_for(P done) {
        // The fake clock stands still during the loop, so the limit is taken from the steady
        // clock. On timeout the result is false and nothing is drawn.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            app.foreground().run_ready();
            std::this_thread::yield();
        }
        draw();
        return true;
    }
    // Scrolls the page until the element is wholly inside the page area.
    void reveal(const ui::ElementId& id) {
        // At most 40 steps of 120 px, 4800 px in all; after that it returns without reporting that
        // the element is still outside. An element that is not in the layout ends it at once.
        for (int i = 0; i < 40; ++i) {
            auto body = window->element_bounds("preferences");
            auto b = window->element_bounds(id);
            if (!body || !b) return;
            const float top = body->origin.y, bottom = body->origin.y + body->size.height;
            if (b->size.height > 0 && b->origin.y >= top && b->origin.y + b->size.height <= bottom - 1) return;
            // An element above the top gets +120, which moves the content down; one below the
            // bottom gets -120. The wheel is placed 60 px from the card's right edge, over the
            // page and not over the navigation column.
            const float dy = b->origin.y < top ? 120.f : -120.f;
            window->scroll_wheel({body->origin.x + body->size.width - 60, body->origin.y + body->size.height / 2},
                                 ui::ScrollDelta::pixels({0, dy}));
            draw();
        }
    }
    // A failed ASSERT_TRUE leaves only this helper, not the calling test, which goes on unless it
    // checks for the failure. In the message, 999 stands for an id without an index.
    void click(const ui::ElementId& id) {
        reveal(id);
        auto b = window->element_bounds(id);
        ASSERT_TRUE(b) << id.name << " " << id.index.value_or(999);
        window->click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        draw();
    }
    void key(const char* k) {
        window->key_down(*ui::Keystroke::parse(k));
        draw();
    }
    void type(std::string_view text) {
        window->ime_commit(text);
        draw();
    }
    // Empty both when the file is missing and when its JSON does not parse, so a test cannot tell
    // the two apart by this result.
    std::optional<base::Json> settings() {
        auto text = base::read_file_opt(shell::settings_path());
        if (!text) return std::nullopt;
        auto j = base::parse_json(*text);
        return j ? std::optional<base::Json>(*j) : std::nullopt;
    }
    shell::State state() { return shell::parse_state(nbtest::read_text(hive::state_path())).value(); }
};

}  // namespace prefs
