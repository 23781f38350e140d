// The Bees page's saved provider is the one `bees fly` flies on: the real program with the fake
// `claude` of the bees tests, a custom Anthropic-wire provider made, edited and keyed on the page.
#include <gtest/gtest.h>

#include "app/prefs/bees_page.hpp"
#include "app/prefs/view.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "base/clock.hpp"
#include "bees/tests/support/flight_fixture.hpp"
#include "ui/keymap/keymap.hpp"

namespace prefs {
namespace {

using workspace::PrefField;
using workspace::PrefFieldKind;

TEST(BeesPageFlight, BeesFlyFliesOnTheProviderThePageSaved) {
    beetest::World w;
    base::FakeClock clock{1'000'000};
    ui::App app{clock, 1};
    shell::register_actions(ui::action_registry(app));
    ui::keymap(app).add(shell::default_bindings());
    shell::reload_settings();
    auto view = app.new_entity<Preferences>([&](ui::Context<Preferences>&) { return new_preferences(0.36f, app); });
    ui::Window window(app, ui::WindowOptions{{1600, 1000}}, view);
    clock.advance_ms(500);
    window.draw();
    auto draw = [&] {
        app.foreground().run_until_idle();
        window.draw();
        app.foreground().run_until_idle();
    };
    view.update(app, [](Preferences& v, ui::Context<Preferences>& cx) {
        select_page(v, Bees, cx);
        add_custom_provider(v, hive::Wire::Anthropic, cx);
    });
    draw();
    auto commit = [&](PrefFieldKind kind, std::string_view text, bool masked) {
        view.update(app, [&](Preferences& v, ui::Context<Preferences>& cx) {
            workspace::start_field_edit(v, PrefField::provider(kind, "custom-1"), "", masked, window, cx);
        });
        draw();
        window.ime_commit(text);
        window.key_down(*ui::Keystroke::parse("enter"));
        draw();
    };
    commit(PrefFieldKind::BaseUrl, "http://127.0.0.1:9/anthropic", false);
    commit(PrefFieldKind::Model, "page-model", false);
    commit(PrefFieldKind::Key, "sk-page-key-0123456789", true);
    ASSERT_EQ(view.read(app).status_line, "Key saved. The bees skill and the Claude Code hook are in place.");

    auto r = w.bees({"fly", "a", w.brief("a.md", "# Task\nDo it.\n").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto env = w.env("a");
    EXPECT_EQ(env["ANTHROPIC_BASE_URL"], "http://127.0.0.1:9/anthropic");
    EXPECT_EQ(env["ANTHROPIC_MODEL"], "page-model");
    EXPECT_EQ(env["ANTHROPIC_AUTH_TOKEN"], "sk-page-key-0123456789");
}

}  // namespace
}  // namespace prefs
