// The Bees page's saved provider is the one `bees fly` flies on: the real program with the fake
// `claude` of the bees tests first on PATH, a custom Anthropic-wire provider made, edited and
// keyed on the page, and the environment the fake recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/prefs/bees_page.hpp"
#include "app/prefs/view.hpp"
#include "app/shell/keys.hpp"
#include "app/shell/settings.hpp"
#include "base/clock.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "platform/process.hpp"
#include "ui/keymap/keymap.hpp"

namespace prefs {
namespace {

namespace fs = std::filesystem;
using workspace::PrefField;
using workspace::PrefFieldKind;

// Starts argv[0] with the remaining entries as arguments, so argv must not be empty. The
// environment is read at the moment of the call, which is how the ScopedEnv values set below reach
// git and bees. A failed start is a non-fatal failure and gives a default Output, so callers still
// assert the exit code themselves.
platform::Output run(std::vector<std::string> argv, const fs::path& cwd) {
    auto out = platform::run({.program = argv[0],
                              .args = std::vector<std::string>(argv.begin() + 1, argv.end()),
                              .cwd = cwd,
                              .env = platform::current_environment()});
    EXPECT_TRUE(out) << argv[0];
    return out ? std::move(*out) : platform::Output{};
}

TEST(BeesPageFlight, BeesFlyFliesOnTheProviderThePageSaved) {
    nbtest::TempEnv env;
    const fs::path bin = env.root() / "bin", fake = env.root() / "fake", repo = env.root() / "repo";
    fs::create_directories(bin);
    fs::create_directories(fake / "modes");
    fs::create_directories(repo);
    fs::copy_file(NB_SOURCE_DIR "/bees/tests/support/fake_claude.sh", bin / "claude");
    ::chmod((bin / "claude").c_str(), 0755);
    // The stub folder comes first so that `claude` resolves to the fake, and the old PATH stays
    // behind it so that git is still found. The fallback matters because building a std::string
    // from a null getenv result is undefined.
    nbtest::ScopedEnv path("PATH", bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    nbtest::ScopedEnv fake_dir("FAKE_CLAUDE_DIR", fake.string());
    // System-wide git configuration is kept out, and the identity comes from the variables below,
    // so the commit does not depend on the machine's own settings.
    nbtest::ScopedEnv nosystem("GIT_CONFIG_NOSYSTEM", "1");
    nbtest::ScopedEnv an("GIT_AUTHOR_NAME", "Test Author"), ae("GIT_AUTHOR_EMAIL", "author@example.com");
    nbtest::ScopedEnv cn("GIT_COMMITTER_NAME", "Test Author"), ce("GIT_COMMITTER_EMAIL", "author@example.com");
    nbtest::write_text(repo / "README.md", "hello\n");
    for (std::vector<std::string> git : {std::vector<std::string>{"git", "init", "-q", "-b", "main"},
                                         {"git", "add", "README.md"},
                                         {"git", "commit", "-q", "-m", "first"}})
        ASSERT_EQ(run(git, repo).status.shell_code(), 0);

    base::FakeClock clock{1'000'000};
    ui::App app{clock, 1};
    shell::register_actions(ui::action_registry(app));
    ui::keymap(app).add(shell::default_bindings());
    shell::reload_settings();
    auto view = app.new_entity<Preferences>([&](ui::Context<Preferences>&) { return new_preferences(0.36f, app); });
    ui::Window window(app, ui::WindowOptions{{1600, 1000}}, view);
    // Half a second is well past the modal's 0.14 s transition, so the page is fully open before
    // it is used.
    clock.advance_ms(500);
    window.draw();
    // Runs queued work, draws, then runs whatever the drawing itself queued, so the next check
    // sees settled state.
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
    // Opens the edit directly instead of clicking a row, and draws before typing so that the new
    // field is on screen when the text arrives. The id "custom-1" is the one the provider added
    // above must have received.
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

    nbtest::write_text(env.root() / "a.md", "# Task\nDo it.\n");
    // bees is a separate process, so it sees none of this test's memory: the provider can reach it
    // only through what the page stored. The task name "a" comes back in the name of the recorded
    // file, a.1.env.
    auto fly = run({NB_BIN_DIR "/bees", "fly", "a", (env.root() / "a.md").string()}, repo);
    ASSERT_EQ(fly.status.shell_code(), 0) << fly.err;
    // The fake writes its environment as NUL-separated entries.
    std::map<std::string, std::string> seen;
    std::istringstream all(nbtest::read_text(fake / "runs" / "a.1.env"));
    // Splitting at the first '=' keeps later ones in the value: "A=b=c" becomes A with "b=c".
    // Reading up to NUL also keeps values that contain line breaks whole.
    for (std::string e; std::getline(all, e, '\0');)
        if (auto eq = e.find('='); eq != std::string::npos) seen[e.substr(0, eq)] = e.substr(eq + 1);
    // Indexing the map gives an empty string for a variable that was not set, so a missing one
    // fails the comparison instead of throwing.
    EXPECT_EQ(seen["ANTHROPIC_BASE_URL"], "http://127.0.0.1:9/anthropic");
    EXPECT_EQ(seen["ANTHROPIC_MODEL"], "page-model");
    EXPECT_EQ(seen["ANTHROPIC_AUTH_TOKEN"], "sk-page-key-0123456789");
}

}  // namespace
}  // namespace prefs
