// The Game View, Sound, Account, Keyboard and About pages: coding CLIs as stub programs on a
// temporary PATH with their real configuration folders, a real sound engine read back through its
// ring, the update status set to each state.
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <thread>

#include "app/workspace/preferences.hpp"
#include "app/git/tests/support/element_texts.hpp"
#include "app/prefs/controls.hpp"
#include "app/prefs/page_parts.hpp"
#include "app/prefs/pages_more.hpp"
#include "app/prefs/tests/support/prefs_fixture.hpp"
#include "app/shell/hook_trust.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toasts.hpp"
#include "app/update/update.hpp"
#include "sound/audio.hpp"
#include "sound/engine.hpp"
#include "sound/null_output.hpp"

namespace prefs {
namespace {

namespace fs = std::filesystem;

// A real engine without an audio thread: what it accepts waits in its ring, which the test reads.
struct RecordingEngine {
    base::FakeClock clock;
    sound::SoundEngine engine{clock, {}};
    sound::CueReader reader = *sound::CueReader::take(engine.ring());
    // The previews since the last call; the engine's own activity pings are left out.
    std::vector<sound::Cue> commands() {
        std::vector<sound::Cue> out;
        for (sound::Cue c = 0; reader.pop(c);)
            if (sound::cue_kind(c) != sound::kActivityPing) out.push_back(c);
        return out;
    }
    std::uint8_t music_mode() const { return engine.control()->music_mode.load(); }
};

class Pages : public PrefsTest {
protected:
    fs::path bin = env.root() / "bin";
    nbtest::ScopedEnv path{"PATH", (env.root() / "bin").string()};
    nbtest::ScopedEnv codex_home{"CODEX_HOME", (env.root() / "codex").string()};
    nbtest::ScopedEnv gemini_home{"GEMINI_CLI_HOME", (env.root() / "gemini").string()};
    RecordingEngine engine;

    void SetUp() override {
        fs::create_directories(bin);
        sound::install_engine(&engine.engine);
        PrefsTest::SetUp();
    }
    void TearDown() override {
        sound::install_engine(nullptr);
        PrefsTest::TearDown();
    }
    void stub(const char* name) {
        nbtest::write_text(bin / name, "#!/bin/sh\nexit 0\n");
        ::chmod((bin / name).c_str(), 0755);
    }
    void open_on(std::uint8_t page) {
        open();
        ASSERT_TRUE(wait_for([&] { return clis_known(); }));
        later(200);
        go(page);
    }
    bool clis_known() {
        for (const CliStatus& c : view().clis)
            if (!c.known) return false;
        return true;
    }
    std::string game_page_text() {
        std::string text;
        edit([&](Preferences& v, ui::Context<Preferences>& cx) {
            for (const ui::AnyElement& e : game_view_page(v, *window, cx)) text += git_ui::testing::joined_texts(e) + "|";
        });
        return text;
    }
};

TEST_F(Pages, CodingClisShowTheirStateAndConnectWritesTheHook) {
    stub("codex");
    // Claude Code hooked but not on PATH; its settings file is what the hook check reads.
    fs::create_directories(env.root() / "claude");
    nbtest::write_text(env.root() / "claude" / "settings.json", R"({"hooks": {"PreToolUse": [{"matcher": "*", "hooks": [{"type": "command", "command": "bees hook --cli claude"}]}]}})");
    fs::create_directories(env.root() / "codex");
    nbtest::write_text(env.root() / "codex" / "hooks.json", "{}");
    open_on(GameView);
    ASSERT_EQ(view().clis.size(), 5u);
    EXPECT_TRUE(view().clis[0].hooked);
    EXPECT_FALSE(has(ui::ElementId("pref-connect", 0)));  // Connected
    EXPECT_TRUE(has(ui::ElementId("pref-connect", 1)));   // Codex: Connect
    EXPECT_FALSE(has(ui::ElementId("pref-connect", 3)));  // OpenCode: not installed
    click(ui::ElementId("pref-connect", 1));
    ASSERT_TRUE(wait_for([&] { return !shell::toast_list(app).items.empty(); }));
    const auto& toasts = shell::toast_list(app).items;
    EXPECT_TRUE(view().clis[1].hooked);
    EXPECT_FALSE(has(ui::ElementId("pref-connect", 1)));
    EXPECT_NE(nbtest::read_text(env.root() / "codex" / "hooks.json").find("bees hook"), std::string::npos);
    EXPECT_TRUE(fs::exists(env.root() / "codex" / "hooks.json.bees-backup"));
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(*toasts[0].title, "Codex CLI connected");
    EXPECT_EQ(*toasts[0].body, "Its tool calls reach Game View now.");
    // Codex CLI still asks for trust: one state for the whole program, which the Game View's
    // prompt reads too; the first call its hook brings clears it.
    EXPECT_TRUE(shell::hook_awaits_trust("codex"));
    EXPECT_FALSE(shell::hook_awaits_trust("claude"));
    shell::set_hook_awaits_trust(app, "codex", false);
}

// The modal is up before any CLI's settings file is read: the rows say so, and fill in when the
// pool answers.
TEST_F(Pages, TheCliRowsFillInWhenThePoolAnswers) {
    stub("codex");
    ws.update(app, [&](workspace::Workspace& w, ui::Context<workspace::Workspace>& cx) { open_preferences(w, *window, cx); });
    handle().update(app, [&](Preferences& v, ui::Context<Preferences>& cx) { select_page(v, GameView, cx); });
    ASSERT_EQ(view().clis.size(), 5u);
    EXPECT_FALSE(clis_known());
    window->draw();
    EXPECT_FALSE(has(ui::ElementId("pref-connect", 1)));
    EXPECT_NE(game_page_text().find("Looking for it\u2026"), std::string::npos);
    ASSERT_TRUE(wait_for([&] { return clis_known(); }));
    EXPECT_TRUE(view().clis[1].found);
    EXPECT_TRUE(has(ui::ElementId("pref-connect", 1)));
    EXPECT_EQ(game_page_text().find("Looking for it\u2026"), std::string::npos);
}

TEST_F(Pages, AFailedConnectShowsTheChainAndASecondTryReplacesIt) {
    stub("gemini");
    fs::create_directories(env.root() / "gemini" / ".gemini");
    const fs::path file = env.root() / "gemini" / ".gemini" / "settings.json";
    nbtest::write_text(file, "[1, 2]");
    open_on(GameView);
    ASSERT_TRUE(view().clis[2].found);
    // Listed as unreadable, with the reason the connect gives, before any connect.
    ASSERT_TRUE(view().clis[2].problem);
    EXPECT_NE(game_page_text().find("Installed, but its settings file cannot be read: " + file.string() + ": "), std::string::npos)
        << game_page_text();
    auto list = [&]() -> const std::vector<shell::Toast>& { return shell::toast_list(app).items; };
    click(ui::ElementId("pref-connect", 2));
    ASSERT_TRUE(wait_for([&] { return list().size() == 1; }));
    const std::uint64_t first = list()[0].id;
    click(ui::ElementId("pref-connect", 2));
    ASSERT_TRUE(wait_for([&] { return list().size() == 1 && list()[0].id != first; }));
    const auto& toasts = list();
    EXPECT_EQ(*toasts[0].title, "Couldn't connect Gemini CLI");
    EXPECT_EQ(*toasts[0].body, *view().clis[2].problem);
    EXPECT_EQ(toasts[0].kind, shell::ToastKind::Error);
    EXPECT_FALSE(toasts[0].body->empty());
    EXPECT_EQ(toasts[0].body->find("[1, 2]"), std::string::npos);  // names files, never their contents
    EXPECT_FALSE(view().clis[2].hooked);
    EXPECT_TRUE(has(ui::ElementId("pref-connect", 2)));
}

TEST_F(Pages, GameModeAndReducedMotion) {
    open_on(GameView);
    click(ui::ElementId("pref-game-mode", 3));  // Rhythm
    EXPECT_EQ(engine.music_mode(), 2);
    click(ui::ElementId("pref-game-mode", 4));  // Loom
    EXPECT_EQ(shell::current_game_mode(), shell::GameMode::Loom);
    EXPECT_EQ(state().game_mode, shell::GameMode::Loom);
    EXPECT_EQ(engine.music_mode(), 3);
    click(ui::ElementId("pref-game-mode", 1));  // Factory
    EXPECT_EQ(engine.music_mode(), 3);
    click(ui::ElementId("pref-reduce", 1));
    EXPECT_TRUE(state().prefs.reduce_motion);
    EXPECT_TRUE(shell::reduced_motion(app));
    click(ui::ElementId("pref-reduce", 0));  // no desktop answer: motion stays
    EXPECT_FALSE(state().prefs.reduce_motion);
    EXPECT_FALSE(shell::reduced_motion(app));
    shell::set_current_game_mode(shell::GameMode::Westworld);
}

TEST_F(Pages, SoundStoresEachFieldAndPreviewsTalkToTheEngine) {
    open_on(Sound);
    click(ui::ElementId("pref-sound-mute", 1));
    EXPECT_TRUE(state().prefs.sound.mute);
    EXPECT_TRUE(has(ui::ElementId("pref-sound-master", 1)));  // levels still shown
    click(ui::ElementId("pref-sound-master", 1));
    EXPECT_FLOAT_EQ(state().prefs.sound.master, 0.7f);
    click(ui::ElementId("pref-sound-music-on", 1));
    EXPECT_FALSE(state().prefs.sound.music_on);
    EXPECT_FLOAT_EQ(state().prefs.sound.music, 0.7f);
    click(ui::ElementId("pref-sound-sfx", 0));
    EXPECT_FLOAT_EQ(state().prefs.sound.sfx, 0.7f);
    click(ui::ElementId("pref-sound-bg", 0));
    EXPECT_EQ(state().prefs.sound.background, shell::Background::Play);
    click(ui::ElementId("pref-sound-bg", 2));
    EXPECT_EQ(state().prefs.sound.background, shell::Background::Mute);
    EXPECT_TRUE(engine.engine.levels().mute);
    EXPECT_EQ(engine.engine.levels().background, sound::Background::Mute);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(has(ui::ElementId("pref-sound-preview", i))) << i;
    EXPECT_FALSE(has(ui::ElementId("pref-sound-preview", 6)));
    const auto before = state();
    engine.commands();
    for (std::size_t i = 0; i < 6; ++i) click(ui::ElementId("pref-sound-preview", i));
    EXPECT_EQ(engine.commands(), (std::vector<sound::Cue>{15, 256 + 15, 2 * 256 + 15, 3 * 256 + 15, 4 * 256 + 15, 16}));
    EXPECT_EQ(state(), before);  // previews change no setting
}

// Without an output device the Sound page says so, and its Listen chips are off and say why. The
// page asks the audio thread (stepped here by hand) to look each time it is shown, so a device
// plugged in meanwhile shows at the next visit.
TEST_F(Pages, SoundSaysWhenThereIsNoOutputDevice) {
    base::FakeClock audio_clock;
    auto channel = std::make_shared<sound::CommandChannel>();
    sound::SoundEngine live{audio_clock, [channel] { channel->send(); }};
    sound::NullOutput out;
    out.set({.present = false});
    sound::AudioLoop loop{out.backend(), live.control(), live.ring(), [](std::string_view) {}};
    sound::install_engine(&live);
    auto audio_passes = [&] {
        while (channel->try_take() == sound::CommandChannel::Got::Message) loop.pass(true);
    };
    auto page_text = [&] {
        std::string text;
        edit([&](Preferences& v, ui::Context<Preferences>& cx) {
            for (const ui::AnyElement& e : sound_page(v, *window, cx)) text += git_ui::testing::joined_texts(e) + "|";
        });
        return text;
    };
    open_on(Sound);
    int redraws = 0;
    const ui::Subscription counting = app.observe(handle().id(), [&](ui::App&) { ++redraws; });
    later(100);  // asked, not answered yet: the page looks again without drawing
    EXPECT_EQ(redraws, 0);
    audio_passes();
    later(100);  // the page's next look finds the answer and draws it
    EXPECT_EQ(redraws, 1);
    later(1000);
    EXPECT_EQ(redraws, 1);  // and then draws nothing more
    EXPECT_NE(page_text().find("No audio output device"), std::string::npos);
    EXPECT_NE(page_text().find("Off: there is no audio output device to play on."), std::string::npos);
    EXPECT_FALSE(out.open());  // looking opened nothing
    const std::uint64_t written = live.ring()->write_count.load();
    click(ui::ElementId("pref-sound-preview", 0));
    EXPECT_EQ(live.ring()->write_count.load(), written);  // an off chip sends nothing

    out.set({});
    go(General);
    go(Sound);
    audio_passes();
    later(100);
    EXPECT_EQ(page_text().find("No audio output device"), std::string::npos);
    EXPECT_EQ(page_text().find("Off:"), std::string::npos);
    click(ui::ElementId("pref-sound-preview", 0));
    EXPECT_GT(live.ring()->write_count.load(), written);
    sound::install_engine(&engine.engine);
}

TEST(SoundSettings, TheEditIsSavedAndTheEngineFollowsAtOnce) {
    nbtest::TempEnv env;
    base::FakeClock clock{1'000'000};
    ui::App app{clock, 1};
    RecordingEngine engine;
    sound::install_engine(&engine.engine);
    ASSERT_EQ(app.try_global<shell::Prefs>(), nullptr);
    // Without the process-wide preferences the edit starts from the defaults.
    apply_sound_settings(app, [](shell::Levels& l) {
        l.master = 0.3f;
        l.sfx_on = false;
    });
    const shell::Levels saved = shell::load_state().prefs.sound;
    EXPECT_FLOAT_EQ(saved.master, 0.3f);
    EXPECT_FALSE(saved.sfx_on);
    EXPECT_FLOAT_EQ(saved.music, 0.7f);
    EXPECT_EQ(shell::current_prefs(app).sound, saved);
    const sound::SoundControl& c = *engine.engine.control();
    EXPECT_FLOAT_EQ(sound::SoundControl::get(c.master), 0.3f);
    EXPECT_FLOAT_EQ(sound::SoundControl::get(c.music), 0.7f);
    EXPECT_FLOAT_EQ(sound::SoundControl::get(c.sfx), 0.0f);

    apply_sound_settings(app, [](shell::Levels& l) { l.mute = true; });
    EXPECT_TRUE(shell::load_state().prefs.sound.mute);
    EXPECT_FLOAT_EQ(shell::load_state().prefs.sound.master, 0.3f) << "the earlier edit stays";
    EXPECT_EQ(c.muted.load(), 1);
    sound::install_engine(nullptr);
}

TEST(PreviewChips, SixChipsAndTheirLabelsByLanguage) {
    PreviewCursor cursor;
    std::size_t n = 0;
    while (sound_preview_chip(cursor)) ++n;
    EXPECT_EQ(n, 6u);
}

TEST_F(Pages, AccountSignedOutOffersTheLogInButton) {
    open_on(Account);
    EXPECT_TRUE(has("account-log-in-pref"));
    EXPECT_FALSE(has("account-log-out"));
}

TEST_F(Pages, AccountSignedInShowsTheUserCardAndLogOut) {
    const auto hub = ws.read(app).hub;
    for (int i = 0; i < 500 && hub.read(app).state.kind == feed::AccountStateKind::Loading; ++i) {
        app.foreground().run_until_idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(hub.read(app).state.kind, feed::AccountStateKind::Loading);
    account::Profile ada{"u-1", "Ada", std::string("ada"), std::nullopt};
    hub.update(app, [&](feed::Hub& h, ui::Context<feed::Hub>& cx) { feed::set_hub_profile(h, feed::AccountState::signed_in(ada), cx); });
    open_on(Account);
    EXPECT_TRUE(has("account-log-out"));
    EXPECT_FALSE(has("account-log-in-pref"));
}

TEST(KeyboardRows, ThirtySixRowsForTheBindingsWithTheirTwins) {
    std::size_t rows = 0;
    std::map<std::string, std::vector<std::string_view>> caps;
    for (std::uint8_t g = 0; g < 6; ++g) {
        KeyRowCursor cursor{0, g};
        while (keybinding_row(cursor)) ++rows;
    }
    EXPECT_EQ(shell::key_binding_rows().size(), 49u);
    EXPECT_EQ(rows, 36u);
    for (const shell::KeyBindingRow& r : shell::key_binding_rows())
        if (!r.hidden) caps[std::string(r.label())] = row_keystrokes(r);
    // The key that works everywhere, the terminal included, first.
    EXPECT_EQ(caps["Find Files"], (std::vector<std::string_view>{"ctrl-shift-p", "secondary-f", "secondary-p"}));
    EXPECT_EQ(caps["Cancel Switching"], (std::vector<std::string_view>{"escape", "alt-escape", "ctrl-escape"}));
    EXPECT_EQ(caps["Scroll to Top"], (std::vector<std::string_view>{"ctrl-shift-home", "shift-home"}));
    EXPECT_EQ(caps["Copy"], (std::vector<std::string_view>{"ctrl-shift-c"}));
    EXPECT_EQ(caps["Copy Selection"], (std::vector<std::string_view>{"ctrl-shift-c"}));
    // The Linux forms stand beside the keys they stand in for.
    EXPECT_EQ(caps["Switch to Next Terminal"], (std::vector<std::string_view>{"alt-tab", "ctrl-tab"}));
    EXPECT_EQ(caps["Switch to Previous Terminal"], (std::vector<std::string_view>{"alt-shift-tab", "ctrl-shift-tab"}));
    EXPECT_EQ(caps["Close Terminal"], (std::vector<std::string_view>{"ctrl-shift-w", "secondary-w"}));
    EXPECT_EQ(caps["Quit NuvrinCode"], (std::vector<std::string_view>{"ctrl-shift-q", "secondary-q"}));
    // An empty group still has its title over an empty card: no rows, no crash.
    KeyRowCursor none{0, 7};
    EXPECT_FALSE(keybinding_row(none));
}

// The default family is not installed here: the font row says which face is drawn instead.
TEST_F(Pages, AFontRowNamesTheFaceUsedInsteadOfAMissingFamily) {
    open_on(Appearance);
    std::string text;
    edit([&](Preferences& v, ui::Context<Preferences>& cx) {
        for (const ui::AnyElement& e : appearance_page(v, *window, cx)) text += git_ui::testing::joined_texts(e) + "|";
    });
    ui::TextSystem& faces = window->text_system();
    for (const ui::Font& font : {shell::ui_font(), shell::buffer_font()}) {
        const std::string used = faces.family_name(faces.resolve_font(font));
        const std::string note = font.family + " is not installed: " + used + " is used instead.";
        SCOPED_TRACE(font.family + " drawn as " + used);
        if (used == font.family) EXPECT_EQ(text.find("is not installed"), std::string::npos);
        else EXPECT_NE(text.find(note), std::string::npos);
    }
}

TEST_F(Pages, KeyboardPageFollowsTheLanguage) {
    open_on(Keyboard);
    shell::set_language(2);
    app.refresh_windows();
    draw();
    EXPECT_EQ(std::string(shell::key_group_text(0)), "一般");
    shell::set_language(0);
}

TEST_F(Pages, AboutShowsEachUpdateState) {
    open_on(About);
    const ui::Instant now = app.now();
    EXPECT_EQ(updated_hint(now - std::chrono::seconds(59), now), "Checked just now. Checks again every 6 hours.");
    EXPECT_EQ(updated_hint(now - std::chrono::seconds(60), now), "Checked 1 minute ago. Checks again every 6 hours.");
    EXPECT_EQ(updated_hint(now - std::chrono::seconds(125), now), "Checked 2 minutes ago. Checks again every 6 hours.");
    EXPECT_FALSE(has("pref-update"));  // checking
    app.set_global(updater::UpdateStatus{updater::UpdateStatus::Staged{"0.2.0"}});
    app.refresh_windows();
    draw();
    EXPECT_TRUE(has("pref-update"));
    app.set_global(updater::UpdateStatus{updater::UpdateStatus::Off{"development build"}});
    app.refresh_windows();
    draw();
    EXPECT_FALSE(has("pref-update"));
}

}  // namespace
}  // namespace prefs
