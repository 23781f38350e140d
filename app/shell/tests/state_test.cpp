/*
 * Checks the saved app state on its way from JSON text to a State record and back. parse_state and
 * state_text work on text alone, while load_state and save_state go through state.json in the bees
 * home, so tests using those need a TempEnv first. Text that is no well-formed record is refused
 * as a whole, whereas a wrong member inside a good record falls back by itself. The prefs test
 * adds an App, whose live prefs replace those in the file on an update.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/shell/sound_levels.hpp"
#include "app/shell/state.hpp"
#include "platform/files.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/app/app.hpp"

namespace shell {
namespace {
namespace fs = std::filesystem;

TEST(StateFile, BrokenFilesGiveTheDefaults) {
    // Unlike settings.json, this reader accepts no trailing comma, and it refuses a repeated
    // record field and text after the value. The two arrays are positional records: the first has
    // a ninth element where the record has eight fields, the second has values of the wrong kind.
    const char* cases[] = {
        "",
        "null",
        "[1,2",
        R"({"active": 1,})",
        R"({"active": 1, "active": 2})",
        R"({} trailing)",
        R"([[], 0, false, [0.5, 0.5], false, "git", "loom", [], "extra"])",
        R"(["not", "a", "record", 1, 2, 3, 4, 5, 6, 7])",
        R"("text")",
    };
    for (const char* text : cases) EXPECT_FALSE(parse_state(text).has_value()) << text;
    // Deep nesting is refused by the reader, not by the stack.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    EXPECT_FALSE(parse_state(deep).has_value());
}

// A member of the wrong type keeps its default; everything else in the file is read.
TEST(StateFile, AWrongFieldFallsBackAlone) {
    // The expected record comes from parsing the same text without the bad member, so the rows
    // need not spell out the defaults.
    struct Case {
        const char* text;
        const char* same_as;  // the file without the wrong member
    };
    // The limits follow the field types: 4294967296 is 2^32, one more than a 32-bit next can hold,
    // and active takes no sign or fraction. An unknown claude_mode leaves the value already read
    // from game_mode. A list element that is no record, such as the 7, is dropped and its
    // neighbours stay.
    const Case cases[] = {
        {R"({"active": -1, "tab": "git"})", R"({"tab": "git"})"},
        {R"({"active": 1.5, "card_folded": true})", R"({"card_folded": true})"},
        {R"({"active": "1", "tab": "git"})", R"({"tab": "git"})"},
        {R"({"card_folded": "yes", "active": 2})", R"({"active": 2})"},
        {R"({"tab": "nowhere", "active": 2})", R"({"active": 2})"},
        {R"({"tab": null})", R"({})"},
        {R"({"projects": [{"root": "/", "next": 4294967296}]})", R"({"projects": [{"root": "/"}]})"},
        {R"({"projects": [{"root": "/", "next": -1}]})", R"({"projects": [{"root": "/"}]})"},
        {R"({"game_mode": "loom", "claude_mode": "chips"})", R"({"game_mode": "loom"})"},
        {R"({"prefs": {"sound": {"master": "loud", "music": 0.25}}})", R"({"prefs": {"sound": {"music": 0.25}}})"},
        {R"({"projects": [{"root": "/", "names": {"a": 1}}]})", R"({"projects": [{"root": "/"}]})"},
        // The reported loss: one project's wrong field hid all of them.
        {R"({"projects": [{"root": "/a", "panes": "x"}, {"root": "/b", "next": 3}], "active": 1})",
         R"({"projects": [{"root": "/a"}, {"root": "/b", "next": 3}], "active": 1})"},
        {R"({"projects": [{"root": "/a"}, 7, {"root": "/b"}]})", R"({"projects": [{"root": "/a"}, {"root": "/b"}]})"},
        {R"({"projects": "all", "tab": "git"})", R"({"tab": "git"})"},
        {R"({"prefs": [], "card": {"w": "wide", "h": 300}})", R"({"card": {"h": 300}})"},
    };
    for (const auto& c : cases) {
        auto got = parse_state(c.text);
        auto want = parse_state(c.same_as);
        // Both results are asserted before they are compared, since dereferencing an empty
        // optional is undefined.
        ASSERT_TRUE(got.has_value()) << c.text;
        ASSERT_TRUE(want.has_value()) << c.same_as;
        EXPECT_EQ(*got, *want) << c.text;
    }
}

// A file that is no record at all is kept beside before anything writes over it.
TEST(StateFile, AnUnreadableFileIsKeptBesideAndSaid) {
    // Order matters here: the load makes the copy, the caller asks for its path, and only then
    // does a save replace the original.
    nbtest::TempEnv env;
    fs::create_directories(env.bees_home());
    const std::string garbage = "{\"projects\": [{\"root\": \"/work/a\"}";  // cut short
    nbtest::write_text(env.bees_home() / "state.json", garbage);
    EXPECT_EQ(load_state(), State{});
    // Hands over the path of the copy once and forgets it, so the user is told a single time per
    // bad file.
    auto aside = take_set_aside_state();
    ASSERT_TRUE(aside);
    EXPECT_EQ(*aside, env.bees_home() / "state.json.bad");
    EXPECT_EQ(nbtest::read_text(env.bees_home() / "state.json"), garbage);  // until the first save
    EXPECT_FALSE(take_set_aside_state());  // said once
    State s;
    s.tab = Tab::Git;
    // Replaces state.json with good text. The copy beside it stays as it was, and the next load
    // has nothing to set aside.
    save_state(s);
    EXPECT_EQ(nbtest::read_text(env.bees_home() / "state.json.bad"), garbage);
    EXPECT_EQ(load_state(), s);
    EXPECT_FALSE(take_set_aside_state());
}

// Compatibility test: files with older names, missing members or the array form still have to
// load.
TEST(StateFile, ReadsPartialRecordsOldNamesAndBothRecordForms) {
    auto empty = parse_state("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, State{});
    EXPECT_FLOAT_EQ(empty->card.w, 0.36f);
    EXPECT_EQ(empty->tab, Tab::Game);
    EXPECT_EQ(empty->prefs.sound.background, Background::Duck);

    struct Case {
        const char* text;
        void (*check)(const State&);
    };
    // Retired tab names are mapped: claude and stats to Game, map to Bees. A tab may also be
    // written as an object with the name as its key. The active index is not checked against the
    // project list, so 3 with no projects stays 3. 18446744073709551615 is 2^64 - 1, which a
    // double cannot hold exactly, so it has to be read as an integer.
    const Case cases[] = {
        {R"({"tab": "claude"})", [](const State& s) { EXPECT_EQ(s.tab, Tab::Game); }},
        {R"({"tab": "stats"})", [](const State& s) { EXPECT_EQ(s.tab, Tab::Game); }},
        {R"({"tab": "map"})", [](const State& s) { EXPECT_EQ(s.tab, Tab::Bees); }},
        {R"({"tab": {"git": null}})", [](const State& s) { EXPECT_EQ(s.tab, Tab::Git); }},
        {R"({"claude_mode": "loom"})", [](const State& s) { EXPECT_EQ(s.game_mode, GameMode::Loom); }},
        {R"({"active": 3, "projects": []})", [](const State& s) { EXPECT_EQ(s.active, 3u); }},
        {R"({"active": 18446744073709551615})", [](const State& s) { EXPECT_EQ(s.active, 18446744073709551615ull); }},
        {R"({"card": {"w": 1}, "unknown": {"deep": [1, {"x": null}]}})", [](const State& s) {
             // An unknown member is skipped with all its nesting, and a card with just a width
             // keeps the default height.
             EXPECT_FLOAT_EQ(s.card.w, 1.0f);
             EXPECT_FLOAT_EQ(s.card.h, 1.0f);
         }},
        {R"({"prefs": {"lang": "ja"}})", [](const State& s) {
             // The language is stored as the given text without validation, as the "EN" row
             // further down shows too.
             EXPECT_EQ(s.prefs.lang, "ja");
             EXPECT_TRUE(s.prefs.restore_project);
             EXPECT_FALSE(s.prefs.start_tab);
             EXPECT_EQ(s.prefs.card_start, CardStart::Remember);
             EXPECT_FALSE(s.prefs.reduce_motion);
             EXPECT_EQ(s.prefs.sound, Levels{});
         }},
        {R"({"prefs": {"lang": null, "start_tab": null, "card_start": "folded"}})", [](const State& s) {
             EXPECT_FALSE(s.prefs.lang);
             EXPECT_EQ(s.prefs.card_start, CardStart::Folded);
         }},
        {R"({"prefs": {"lang": "EN"}})", [](const State& s) { EXPECT_EQ(s.prefs.lang, "EN"); }},
        {R"([[], 2, true, [0.5], true, "git", "chips"])", [](const State& s) {
             // Array elements are matched by position: projects, active, card_folded, card,
             // card_maximized, tab, game_mode. The list may stop early, here before prefs, and the
             // nested card array may as well: [0.5] sets the width and leaves the height at 1.
             EXPECT_EQ(s.active, 2u);
             EXPECT_TRUE(s.card_folded);
             EXPECT_FLOAT_EQ(s.card.w, 0.5f);
             EXPECT_FLOAT_EQ(s.card.h, 1.0f);
             EXPECT_TRUE(s.card_maximized);
             EXPECT_EQ(s.tab, Tab::Git);
             EXPECT_EQ(s.game_mode, GameMode::Chips);
         }},
        {R"({"projects": [{"root": "/a", "panes": ["t1", "t2"], "next": 3, "names": {"t1": "x", "t1": "y"}, "reading": null}]})",
         [](const State& s) {
             // names is a map with free keys, so a repeat is allowed there, whereas a repeated
             // record field such as active makes the whole text unreadable.
             ASSERT_EQ(s.projects.size(), 1u);
             EXPECT_EQ(s.projects[0].names.at("t1"), "y");  // the last repeat wins
             EXPECT_FALSE(s.projects[0].reading);
         }},
    };
    for (const Case& c : cases) {
        auto s = parse_state(c.text);
        ASSERT_TRUE(s) << c.text;
        c.check(*s);
    }
}

TEST(StateFile, WritesTheDefaultsInDeclarationOrder) {
    // Compares the whole text, so a change in member order, indentation or number format shows up
    // here. The start tab and the language have no value by default and are left out. Floats are
    // written in their shortest form, and a whole number keeps its decimal: 1.0.
    EXPECT_EQ(*state_text(State{}), R"({
  "projects": [],
  "active": 0,
  "card_folded": false,
  "card": {
    "w": 0.36,
    "h": 1.0
  },
  "card_maximized": false,
  "tab": "game",
  "game_mode": "westworld",
  "prefs": {
    "restore_project": true,
    "card_start": "remember",
    "reduce_motion": false,
    "sound": {
      "master": 0.6,
      "music": 0.7,
      "sfx": 0.8,
      "mute": false,
      "music_on": true,
      "sfx_on": true,
      "background": "duck"
    }
  }
})");
}

TEST(StateFile, WritesOptionalMembersOnlyWhenPresentAndReadsItsOwnText) {
    State s;
    // The names are given as t2, t1 but expected as t1, t2 below, because they are written sorted
    // by key. The quotes in the path test the escaping.
    s.projects.push_back({"/work/a \"q\"", {"t1", "t2"}, 3, {{"t2", "build"}, {"t1", "日本"}}, "README.md"});
    s.projects.push_back({"/work/b", {}, 0, {}, std::nullopt});
    s.tab = Tab::Bees;
    s.prefs.lang = "zh-Hans";
    s.prefs.start_tab = Tab::Ranks;
    // Rounded to float, the sum is the same value as 0.3f, so its shortest text is 0.3. Widened to
    // double before printing, it would come out as 0.30000001192092896.
    s.card.w = 0.1f + 0.2f;
    const std::string text = *state_text(s);
    EXPECT_NE(text.find(R"("names": {
        "t1": "日本",
        "t2": "build"
      },
      "reading": "README.md")"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("root": "/work/b",
      "panes": [],
      "next": 0
    })"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("start_tab": "ranks",
    "lang": "zh-Hans",)"),
              std::string::npos);
    EXPECT_NE(text.find(R"("w": 0.3,)"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '}');
    auto back = parse_state(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);

    // A map tab written back reads as bees.
    EXPECT_NE(state_text(*parse_state(R"({"tab": "map"})"))->find(R"("tab": "bees")"), std::string::npos);
}

TEST(StateFile, NonFiniteSizesAreWrittenAsTheirDefaults) {
    State s;
    // JSON has no number for infinity or NaN, so the writer puts the default of the member in
    // their place: 0.36 for the width and 0.7 for the music.
    s.card.w = std::numeric_limits<float>::infinity();
    s.prefs.sound.music = std::numeric_limits<float>::quiet_NaN();
    auto back = parse_state(*state_text(s));
    ASSERT_TRUE(back);  // a null there would make the whole file unreadable
    EXPECT_FLOAT_EQ(back->card.w, 0.36f);
    EXPECT_FLOAT_EQ(back->prefs.sound.music, 0.7f);
}

TEST(StateFile, PathsThatAreNotUtf8AreKeptByteForByte) {
    nbtest::TempEnv env;
    // The byte 0xff is not valid UTF-8. A hex escape takes in all hex digits that follow, so the
    // space after it matters: a letter from a to f there would change the literal.
    const std::string root = (env.root() / "bad\xff dir").string();
    // 0xc3 opens a two-byte sequence, and the bracket after it cannot continue one.
    const std::string reading = root + "/notes\xc3(.md";
    // The folder must exist, because loading drops projects whose root is not a folder.
    fs::create_directories(root);
    State s;
    s.projects.push_back({root, {"t1"}, 1, {}, reading});
    s.projects.push_back({(env.root() / "plain").string(), {}, 0, {}, std::nullopt});
    fs::create_directories(env.root() / "plain");
    s.tab = Tab::Git;
    save_state(s);
    // Still saved, and a person reading the file sees the name with a replacement character.
    const std::string text = nbtest::read_text(env.bees_home() / "state.json");
    EXPECT_NE(text.find("bad\xef\xbf\xbd dir"), std::string::npos) << text;
    // The exact bytes are stored percent-encoded beside the readable path, and the load takes them
    // from there.
    EXPECT_NE(text.find(R"("root_bytes": ")" + platform::percent_encode_path(root) + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(R"("reading_bytes": ")"), std::string::npos) << text;
    // First and last occurrence coincide, so of the two projects just the one with the bad path
    // carries the extra member.
    EXPECT_EQ(text.find("root_bytes"), text.rfind("root_bytes")) << "a UTF-8 path is written once";
    EXPECT_EQ(load_state(), s);
    // A later change is saved too.
    s.projects[0].next = 2;
    save_state(s);
    EXPECT_EQ(load_state(), s);
    // Bytes that do not decode leave the readable path; a file from before the field loads as it did.
    auto read_root = [](const std::string& json) {
        auto st = parse_state(json);
        return st && st->projects.size() == 1 ? st->projects[0].root : std::string("(unreadable)");
    };
    // "%F" lacks its second digit, and "%00" below would put a zero byte into a path, which no
    // path can contain. Both leave the readable root in force.
    EXPECT_EQ(read_root(R"({"projects": [{"root": "/a\ufffd", "root_bytes": "/a%F"}]})"), "/a\xef\xbf\xbd");
    EXPECT_EQ(read_root(R"({"projects": [{"root": "/a\ufffd", "root_bytes": "/a%00"}]})"), "/a\xef\xbf\xbd");
    // The bytes come before the readable path here and still win, so the order of the members does
    // not matter.
    EXPECT_EQ(read_root(R"({"projects": [{"root_bytes": "/a%FF", "root": "/a\ufffd"}]})"), "/a\xff");
    EXPECT_EQ(read_root(R"({"projects": [{"root": "/old", "panes": [], "next": 0}]})"), "/old");
}

TEST(StateFile, LoadDropsProjectsWhoseFolderIsGone) {
    nbtest::TempEnv env;
    fs::create_directories(env.root() / "a");
    fs::create_directories(env.root() / "c");
    fs::create_symlink(env.root() / "c", env.root() / "link-to-c");
    nbtest::write_text(env.root() / "file", "x");
    State s;
    // The five roots are a folder, a missing path, a plain file, a link to a folder and an empty
    // string. The folder and the link survive the load, and the link keeps its own path instead of
    // its target's.
    for (const char* name : {"a", "gone", "file", "link-to-c", ""})
        s.projects.push_back({name[0] ? (env.root() / name).string() : std::string(), {}, 0, {}, std::nullopt});
    save_state(s);
    const State loaded = load_state();
    std::vector<std::string> roots;
    for (const auto& p : loaded.projects) roots.push_back(fs::path(p.root).filename().string());
    EXPECT_EQ(roots, (std::vector<std::string>{"a", "link-to-c"}));
    // The write goes through a temp sibling: nothing else is left in the folder.
    std::vector<std::string> files;
    // Lists the folder after the save, so a leftover temporary file would show up as a second
    // name.
    for (const auto& e : fs::directory_iterator(env.bees_home())) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"state.json"}));
}

TEST(StateFile, MissingOrUnreadableFilesLoadAsDefaults) {
    nbtest::TempEnv env;
    EXPECT_EQ(load_state(), State{});
    // Opening or reading a folder as a file fails, and that counts as having no saved state.
    fs::create_directories(env.bees_home() / "state.json");  // a folder where the file should be
    EXPECT_EQ(load_state(), State{});
}

TEST(Prefs, UpdateWithoutAFileWritesTheDefaultsAndTheChange) {
    nbtest::TempEnv env;
    ui::App app;
    EXPECT_EQ(current_prefs(app), Prefs{});
    // The callback edits the app's live prefs, and the result is saved together with the rest of
    // the state in the file, or with the defaults when there is no file.
    update_prefs(app, [](Prefs& p) { p.reduce_motion = true; });
    EXPECT_TRUE(current_prefs(app).reduce_motion);
    State expected;
    expected.prefs.reduce_motion = true;
    EXPECT_EQ(load_state(), expected);

    // The rest of the file is kept; the live prefs, not the file's, are edited.
    State s;
    s.tab = Tab::Git;
    s.prefs.lang = "ja";  // the file's, replaced by the live ones
    // Written past the app, so its live prefs know nothing of this language.
    save_state(s);
    update_prefs(app, [](Prefs& p) { p.card_start = CardStart::Open; });
    // The result has three sources: the tab is from the file, reduce_motion from the first update
    // still held by the app, and card_start from the second update. The file's "ja" is gone.
    const State after = load_state();
    EXPECT_EQ(after.tab, Tab::Git);
    EXPECT_FALSE(after.prefs.lang);
    EXPECT_TRUE(after.prefs.reduce_motion);
    EXPECT_EQ(after.prefs.card_start, CardStart::Open);
}

TEST(SoundLevels, TheEngineGetsEveryLevelAndTheSameBackgroundMode) {
    // The saved state and the sound engine have separate enums, so the mapping is checked value by
    // value.
    const std::pair<Background, sound::Background> modes[] = {
        {Background::Play, sound::Background::Play},
        {Background::Duck, sound::Background::Duck},
        {Background::Mute, sound::Background::Mute},
    };
    for (auto [ours, engine] : modes) {
        // The three volumes differ, so two of them swapped in the conversion would be noticed.
        const Levels l{0.1f, 0.2f, 0.3f, true, false, true, ours};
        const sound::Levels e = engine_levels(l);
        EXPECT_EQ(e.background, engine);
        // Compared exactly, because the levels are passed on unscaled. Mute is on here and the
        // volumes still arrive unchanged; it travels as a flag of its own.
        EXPECT_EQ(e.master, 0.1f);
        EXPECT_EQ(e.music, 0.2f);
        EXPECT_EQ(e.sfx, 0.3f);
        EXPECT_TRUE(e.mute);
        EXPECT_FALSE(e.music_on);
        EXPECT_TRUE(e.sfx_on);
    }
}

}  // namespace
}  // namespace shell
