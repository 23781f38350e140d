/*
 * Runs the settings code against JSON files in a temporary home and checks the Appearance record
 * that comes out. Reading tests put text into the app's own file, Zed's file or both, then call
 * load_settings, which merges the two key by key. Writing tests go through write_setting, which
 * edits the own file and, on success, publishes the record that current_appearance returns. The
 * environment object has to exist before a settings call, because the file paths derive from it.
 * The language index is process-wide, so the tests that change it set it back to 0.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/shell/settings.hpp"
#include "app/shell/texts.hpp"
#include "app/shell/theme.hpp"
#include "base/json.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "ui/app/app.hpp"

namespace shell {
namespace {
namespace fs = std::filesystem;
using base::Json;

// Holds the temporary home and the two file paths for one test. Members are destroyed in reverse
// order, so xdg is put back while env still exists.
struct SettingsEnv {
    nbtest::TempEnv env;
    // Unset, so that Zed's file is looked up under the home folder's .config, which is where zed()
    // points. An absolute value inherited from the shell running the tests would send the lookup
    // elsewhere.
    nbtest::ScopedEnv xdg{"XDG_CONFIG_HOME", std::nullopt};
    fs::path own() const { return env.bees_home() / "settings.json"; }
    fs::path zed() const { return env.home() / ".config" / "zed" / "settings.json"; }
    // Creates the folder first because a fresh environment may lack it. create_directories accepts
    // an existing folder, so one test can call this repeatedly with new contents.
    void write_own(const std::string& t) const {
        fs::create_directories(own().parent_path());
        nbtest::write_text(own(), t);
    }
    void write_zed(const std::string& t) const {
        fs::create_directories(zed().parent_path());
        nbtest::write_text(zed(), t);
    }
};

// Maps a null pointer to an empty list, so the checks compare by value. An empty result therefore
// does not tell "no list" from "a list with nothing in it".
std::vector<FontFeatureSetting> features_of(const FontFeatures& f) { return f ? *f : std::vector<FontFeatureSetting>{}; }

TEST(Settings, WithoutFilesEverythingIsTheDefault) {
    SettingsEnv e;
    auto a = load_settings();
    EXPECT_EQ(*a->ui_font.family, "Maple Mono CN");
    EXPECT_EQ(a->ui_font.size, 17);
    EXPECT_EQ(a->ui_font.weight, 600);
    // The interface font switches contextual alternates off by default, while the buffer font
    // below has no feature settings at all.
    EXPECT_EQ(features_of(a->ui_font.features), (std::vector<FontFeatureSetting>{{"calt", 0}}));
    EXPECT_EQ(*a->buffer_font.family, "Maple Mono CN");
    EXPECT_EQ(a->buffer_font.size, 14);
    EXPECT_EQ(a->buffer_font.weight, 400);
    EXPECT_TRUE(features_of(a->buffer_font.features).empty());
    EXPECT_FLOAT_EQ(a->line_height, 1.618f);
    EXPECT_EQ(a->scrollback_lines, 10000u);
    EXPECT_EQ(a->scroll_multiplier, 1.0f);
    EXPECT_FALSE(a->copy_on_select);
    EXPECT_FALSE(a->shell);
    EXPECT_EQ(a->theme_mode, ThemeMode::System);
}

// A key is searched in the own file first and then in Zed's. A null counts as not found: null over
// 20 gives 20. A value of the wrong type ends the search and yields the default: "big" over 20
// gives 17, not 20.
TEST(Settings, OwnFileWinsKeyByKeyOverZeds) {
    struct Case {
        const char* own;  // nullptr: no file
        const char* zed;
        void (*check)(const Appearance&);
    };
    // Theme mode and shell are taken from the own file alone, so Zed's "dark" and "zsh" have no
    // effect. History lines are capped at 100000 and 0 is kept, but a negative or fractional count
    // gives the default 10000. A scroll multiplier must be above zero. The shell program is
    // trimmed, including the wide space U+3000, and a blank one counts as none. When a key is
    // repeated, the last value wins.
    const Case cases[] = {
        {nullptr, R"({"buffer_font_size": 15, "terminal": {}})", [](const Appearance& a) { EXPECT_EQ(a.buffer_font.size, 15); }},
        {R"({"ui_font_size": null})", R"({"ui_font_size": 20})", [](const Appearance& a) { EXPECT_EQ(a.ui_font.size, 20); }},
        {R"({"ui_font_size": "big"})", R"({"ui_font_size": 20})", [](const Appearance& a) { EXPECT_EQ(a.ui_font.size, 17); }},
        {R"({"terminal": 5})", R"({"terminal": {"font_size": 12}})", [](const Appearance& a) { EXPECT_EQ(a.buffer_font.size, 12); }},
        {R"([1, 2])", R"({"ui_font_family": "Zed Mono"})", [](const Appearance& a) { EXPECT_EQ(*a.ui_font.family, "Zed Mono"); }},
        {nullptr, R"({"theme": {"mode": "dark"}})", [](const Appearance& a) { EXPECT_EQ(a.theme_mode, ThemeMode::System); }},
        {R"({"theme": {"mode": "dark"}})", nullptr, [](const Appearance& a) { EXPECT_EQ(a.theme_mode, ThemeMode::Dark); }},
        {R"({"theme": {"mode": "Dark"}})", nullptr, [](const Appearance& a) { EXPECT_EQ(a.theme_mode, ThemeMode::System); }},
        {R"({"theme": {"mode": "light"}})", nullptr, [](const Appearance& a) { EXPECT_EQ(a.theme_mode, ThemeMode::Light); }},
        {R"({"terminal": {"max_scroll_history_lines": 250000}})", nullptr, [](const Appearance& a) { EXPECT_EQ(a.scrollback_lines, 100000u); }},
        {R"({"terminal": {"max_scroll_history_lines": -5}})", nullptr, [](const Appearance& a) { EXPECT_EQ(a.scrollback_lines, 10000u); }},
        {R"({"terminal": {"max_scroll_history_lines": 5000.5}})", nullptr, [](const Appearance& a) { EXPECT_EQ(a.scrollback_lines, 10000u); }},
        {R"({"terminal": {"max_scroll_history_lines": 0}})", nullptr, [](const Appearance& a) { EXPECT_EQ(a.scrollback_lines, 0u); }},
        {R"({"terminal": {"scroll_multiplier": 0}})", nullptr, [](const Appearance& a) { EXPECT_EQ(a.scroll_multiplier, 1.0f); }},
        {R"({"terminal": {"scroll_multiplier": -2}})", nullptr, [](const Appearance& a) { EXPECT_EQ(a.scroll_multiplier, 1.0f); }},
        {R"({"terminal": {"scroll_multiplier": 2.5}})", nullptr, [](const Appearance& a) { EXPECT_EQ(a.scroll_multiplier, 2.5f); }},
        {R"({"terminal": {"line_height": "standard"}})", nullptr, [](const Appearance& a) { EXPECT_FLOAT_EQ(a.line_height, 1.3f); }},
        {R"({"terminal": {"line_height": "comfortable"}})", nullptr, [](const Appearance& a) { EXPECT_FLOAT_EQ(a.line_height, 1.618f); }},
        {R"({"terminal": {"line_height": {"custom": 1.1}}})", nullptr, [](const Appearance& a) { EXPECT_FLOAT_EQ(a.line_height, 1.1f); }},
        {R"({"terminal": {"line_height": {"custom": "x"}}})", nullptr, [](const Appearance& a) { EXPECT_FLOAT_EQ(a.line_height, 1.618f); }},
        {R"({"terminal": {"shell": {"program": "  pwsh  "}}})", nullptr, [](const Appearance& a) { EXPECT_EQ(a.shell, "pwsh"); }},
        {R"({"terminal": {"shell": {"program": " \u3000 "}}})", nullptr, [](const Appearance& a) { EXPECT_FALSE(a.shell); }},
        {R"({"terminal": {"shell": {"with_arguments": {"program": "bash", "args": ["-l"]}}}})", nullptr,
         [](const Appearance& a) { EXPECT_EQ(a.shell, "bash"); }},
        {R"({"terminal": {"shell": "system"}})", nullptr, [](const Appearance& a) { EXPECT_FALSE(a.shell); }},
        {nullptr, R"({"terminal": {"shell": {"program": "zsh"}}})", [](const Appearance& a) { EXPECT_FALSE(a.shell); }},
        {R"({"terminal": {"copy_on_select": true, "font_weight": 300, "font_family": 7}, "buffer_font_family": "Iosevka"})", nullptr,
         [](const Appearance& a) {
             // This row mixes sources: two values come from the terminal object, and the family
             // comes from the top-level key.
             EXPECT_TRUE(a.copy_on_select);
             EXPECT_EQ(a.buffer_font.weight, 300);
             EXPECT_EQ(*a.buffer_font.family, "Iosevka");  // found but not a string: the code font's family
         }},
        {R"({"buffer_font_features": {"liga": false, "ss01": true}})", R"({"terminal": {"font_features": {"zero": 1}}})",
         [](const Appearance& a) {
             // The own file has no terminal features, Zed's has: the key search goes on to Zed.
             EXPECT_EQ(features_of(a.buffer_font.features), (std::vector<FontFeatureSetting>{{"zero", 1}}));
         }},
        {R"({"ui_font_features": "off"})", nullptr, [](const Appearance& a) { EXPECT_TRUE(features_of(a.ui_font.features).empty()); }},
        {R"({"ui_font_size": 1, "ui_font_size": 19})", nullptr, [](const Appearance& a) { EXPECT_EQ(a.ui_font.size, 19); }},
    };
    // A new environment for each row, so a file written by one row cannot feed the next.
    for (const Case& c : cases) {
        SettingsEnv e;
        if (c.own) e.write_own(c.own);
        if (c.zed) e.write_zed(c.zed);
        c.check(*load_settings());
    }
}

// The terminal's font size is drawn within 6 to 72 whatever the file holds; the file is not touched.
TEST(Settings, TheTerminalFontSizeIsClamped) {
    struct Case {
        const char* own;
        float size;
    };
    // Zero and negative sizes are clamped up to 6 rather than replaced by the default, unlike the
    // scroll multiplier. The last row has no terminal size, so the code font's 500 is used instead
    // and clamped to 72 in the same way.
    const Case cases[] = {
        {R"({"terminal": {"font_size": 0}})", 6},     {R"({"terminal": {"font_size": -3}})", 6},
        {R"({"terminal": {"font_size": 1e30}})", 72}, {R"({"terminal": {"font_size": 5.5}})", 6},
        {R"({"terminal": {"font_size": 6}})", 6},     {R"({"terminal": {"font_size": 72}})", 72},
        {R"({"terminal": {"font_size": 13.5}})", 13.5f}, {R"({"buffer_font_size": 500})", 72},
    };
    for (const Case& c : cases) {
        SettingsEnv e;
        e.write_own(c.own);
        EXPECT_EQ(load_settings()->buffer_font.size, c.size) << c.own;
        EXPECT_EQ(nbtest::read_text(e.own()), c.own);
    }
}

// The two candidate files hold different sizes, so the number read tells which one was opened: 23
// is from the XDG folder, 21 from the home folder.
TEST(Settings, ZedsFileFollowsAnAbsoluteXdgConfigHomeOnly) {
    SettingsEnv e;
    e.write_zed(R"({"ui_font_size": 21})");
    nbtest::write_text(e.env.root() / "elsewhere.json", "{}");
    {
        // Shadows the fixture's unset variable for this block and puts it back at the closing
        // brace.
        nbtest::ScopedEnv xdg("XDG_CONFIG_HOME", (e.env.root() / "xdg").string());
        fs::create_directories(e.env.root() / "xdg" / "zed");
        nbtest::write_text(e.env.root() / "xdg" / "zed" / "settings.json", R"({"ui_font_size": 23})");
        EXPECT_EQ(load_settings()->ui_font.size, 23);
    }
    // A relative value is ignored as if the variable were unset, so the lookup falls back to the
    // home folder's file and gives 21.
    nbtest::ScopedEnv relative("XDG_CONFIG_HOME", "xdg");
    EXPECT_EQ(load_settings()->ui_font.size, 21);
}

TEST(Settings, StripsCommentsAndTrailingCommasOutsideStrings) {
    // Comments go but the whitespace around them stays, and a line comment leaves its newline. A
    // comma goes only when a closing bracket follows after optional whitespace, where U+3000
    // counts as whitespace; "[1,   " has no bracket and keeps it. Strings are copied untouched,
    // which needs escapes to be tracked: after two backslashes the quote ends the string, after
    // one it does not. An unterminated block comment runs to the end of the text.
    const std::pair<const char*, const char*> cases[] = {
        {"{\"a\": 1, // note\n\"b\": 2,}", "{\"a\": 1, \n\"b\": 2}"},
        {"[1, /* two */ 2, ]", "[1,  2 ]"},
        {R"({"url": "http://x//y", "c": "/* no */"})", R"({"url": "http://x//y", "c": "/* no */"})"},
        {R"({"a": "ends in \\", })", R"({"a": "ends in \\" })"},
        {R"({"a": "quote \", }"})", R"({"a": "quote \", }"})"},
        {"[1,\u3000]", "[1\u3000]"},
        {"[1,   ", "[1,   "},
        {"{} // to the end", "{} "},
        {"{} /* unterminated", "{} "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_json_comments(in), out) << in;
}

// A missing file and an unusable one give the same empty result, so a caller cannot tell them
// apart from it.
TEST(Settings, SourcesAreAbsentWhenBroken) {
    SettingsEnv e;
    EXPECT_FALSE(settings_source(e.own()));
    // The byte 0xff does not occur in UTF-8, so this text is refused although its brackets and
    // quotes are in order.
    e.write_own("{\"a\": \"\xff\"}");
    EXPECT_FALSE(settings_source(e.own()));
    e.write_own("{\"a\": ");
    EXPECT_FALSE(settings_source(e.own()));
    // The comment is stripped before parsing, and the top level may be a value other than an
    // object.
    e.write_own("5 // a number is a value too");
    ASSERT_TRUE(settings_source(e.own()));
    EXPECT_EQ(*settings_source(e.own()), Json(5));
    // The brackets balance, so the text is well-formed and its nesting depth is what gets it
    // refused.
    std::string deep = "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}";
    e.write_own(deep);
    EXPECT_FALSE(settings_source(e.own()));
}

TEST(FontFeatures, KeepsBooleansAndNonNegativeIntegersWithSafeTags) {
    // Dropped by value are negative and fractional numbers, strings and null. Dropped by tag are
    // the empty one, one longer than four characters, one with a letter outside ASCII and one with
    // a control character. The rest keep the order of the file.
    const Json v = base::parse_json(
                       R"({"calt": false, "liga": true, "cv01": 3, "ss02": 4294967297, "neg1": -1, "frac": 1.5, "str": "on",
                           "": 1, "toolong": 1, "\u00e9tag": 1, "a\u0001b": 1, "smcp": null, "kern": 1})")
                       .value();
    // Booleans become 0 and 1. 4294967297 is 2^32 + 1, and what is kept is its low 32 bits, which
    // is 1.
    EXPECT_EQ(features_of(font_features(&v)),
              (std::vector<FontFeatureSetting>{{"calt", 0}, {"liga", 1}, {"cv01", 3}, {"ss02", 1}, {"kern", 1}}));
    const Json not_object = Json::array({1, 2});
    EXPECT_TRUE(features_of(font_features(&not_object)).empty());
    EXPECT_TRUE(features_of(font_features(nullptr)).empty());
}

// The order matters because a character is drawn with the first font in the list that has it, and
// Chinese and Japanese share many code points while expecting different shapes.
TEST(FontFallbacks, JapaneseFontsComeFirstInJapanese) {
    EXPECT_EQ(*font_fallbacks(), (std::vector<std::string>{"Menlo", "PingFang SC", "monospace", "Noto Sans Mono CJK SC", "DejaVu Sans Mono"}));
    // Language 2 puts two Japanese fonts ahead of PingFang SC; the rest of the list keeps its
    // order.
    set_language(2);
    EXPECT_EQ(*font_fallbacks(), (std::vector<std::string>{"Menlo", "Hiragino Sans", "Noto Sans Mono CJK JP", "PingFang SC",
                                                           "monospace", "Noto Sans Mono CJK SC", "DejaVu Sans Mono"}));
    // A failed EXPECT does not leave the test, so this reset is still reached and later tests
    // start in English.
    set_language(0);
}

// googletest builds a new fixture for each test. The environment is declared before the app, so it
// is set up earlier and outlives it.
struct WriteSetting : ::testing::Test {
    SettingsEnv e;
    ui::App app;
    // Starts out filled, so a test that expects no error also shows that a successful write clears
    // the old one.
    std::optional<std::string> error = std::string("old error");

    // Copies the braced path into a vector, which gives write_setting one contiguous range that
    // lives through the call. A value of nullopt removes the key. The window is passed as light,
    // so a dark result has to come from the setting.
    void write(std::initializer_list<std::string_view> path, std::optional<Json> value) {
        std::vector<std::string_view> p(path);
        write_setting(error, p, std::move(value), ui::Window::Appearance::Light, app);
    }
};

TEST_F(WriteSetting, NestsReplacesAndRemovesKeepingKeyOrder) {
    // The comment and the trailing comma are accepted on reading but are gone after the write,
    // which puts out plain JSON with two-space indentation. The string under "terminal" gives way
    // to an object, because the path has to go through it.
    e.write_own("// mine\n{\"terminal\": \"plain\", \"a\": 1, \"b\": 2, \"c\": 3,}");
    write({"terminal", "font_size"}, Json(16));
    EXPECT_FALSE(error);
    EXPECT_EQ(nbtest::read_text(e.own()), R"({
  "terminal": {
    "font_size": 16
  },
  "a": 1,
  "b": 2,
  "c": 3
})");
    EXPECT_EQ(current_appearance().buffer_font.size, 16);
    write({"a"}, std::nullopt);  // the last key takes the removed key's place
    // A new key is added at the end. Removing a from terminal, a, b, c leaves terminal, c, b, and
    // ui_font_size then follows b.
    write({"ui_font_size"}, Json(18));
    // Joins font_size in the existing terminal object instead of replacing that object.
    write({"terminal", "line_height"}, Json::object({{"custom", 1.5}}));
    EXPECT_EQ(nbtest::read_text(e.own()), R"({
  "terminal": {
    "font_size": 16,
    "line_height": {
      "custom": 1.5
    }
  },
  "c": 3,
  "b": 2,
  "ui_font_size": 18
})");
    EXPECT_EQ(current_appearance().ui_font.size, 18);
    EXPECT_FLOAT_EQ(current_appearance().line_height, 1.5f);
}

TEST_F(WriteSetting, CreatesTheFileAndTheFolderWhenMissing) {
    write({"theme", "mode"}, Json("dark"));
    EXPECT_FALSE(error);
    EXPECT_EQ(nbtest::read_text(e.own()), "{\n  \"theme\": {\n    \"mode\": \"dark\"\n  }\n}");
    EXPECT_EQ(current_appearance().theme_mode, ThemeMode::Dark);
    EXPECT_TRUE(dark_mode());  // resolved again after the write
    // With the mode gone the setting is back to following the window, which the fixture passes as
    // light.
    write({"theme", "mode"}, std::nullopt);
    EXPECT_FALSE(dark_mode());
    // An empty key path writes nothing but clears the error.
    error = "x";
    write({}, Json(1));
    EXPECT_FALSE(error);
}

TEST_F(WriteSetting, ALinkedFileStaysLinkedAndKeepsItsMode) {
    // The data lives behind a link, as in a dotfiles folder. Renaming a new file over the link
    // would cut it off from this target, and creating the target anew could lose its 0600 mode.
    const fs::path dotfiles = e.env.root() / "dotfiles" / "nb.json";
    fs::create_directories(dotfiles.parent_path());
    nbtest::write_text(dotfiles, "{\"keep\": true}");
    ::chmod(dotfiles.c_str(), 0600);
    fs::create_directories(e.own().parent_path());
    fs::create_symlink(dotfiles, e.own());
    write({"ui_font_size"}, Json(20));
    EXPECT_FALSE(error);
    EXPECT_TRUE(fs::is_symlink(e.own()));
    EXPECT_EQ(nbtest::read_text(dotfiles), "{\n  \"keep\": true,\n  \"ui_font_size\": 20\n}");
    EXPECT_EQ(nbtest::file_mode(dotfiles), 0600u);
}

TEST_F(WriteSetting, RefusesAFileThatHoldsNoObjectAndLeavesItAlone) {
    // In order: valid JSON that is an array, broken JSON, valid JSON that is a string, and an
    // object with invalid UTF-8. Overwriting such a file would destroy text the user may still
    // want to repair.
    const char* contents[] = {"[1, 2]", "{broken", "\"text\"", "{\"a\": \"\xfe\"}"};
    for (const char* c : contents) {
        e.write_own(c);
        write({"ui_font_size"}, Json(20));
        // Has to be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(error) << c;
        EXPECT_TRUE(error->starts_with("Could not save settings.json: ")) << *error;
        EXPECT_EQ(nbtest::read_text(e.own()), c);
    }
    // The file still holds the last bad content, so the same write fails again and shows the
    // message in the new language.
    set_language(1);
    write({"ui_font_size"}, Json(20));
    EXPECT_TRUE(error->starts_with("无法保存 settings.json：")) << *error;
    set_language(2);
    write({"ui_font_size"}, Json(20));
    EXPECT_TRUE(error->starts_with("settings.jsonを保存できません：")) << *error;
    set_language(0);
}

TEST_F(WriteSetting, AFailedWriteKeepsThePublishedRecord) {
    write({"ui_font_size"}, Json(19));
    ASSERT_EQ(current_appearance().ui_font.size, 19);
    // Kept as an address, because the failed write must leave the very same record published, not
    // an equal copy of it.
    const Appearance* before = &current_appearance();
    // A link into a folder that does not exist: the write cannot land, even for root.
    fs::remove(e.own());
    fs::create_symlink(e.env.root() / "no-such-folder" / "settings.json", e.own());
    write({"ui_font_size"}, Json(30));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("Could not save settings.json: ")) << *error;
    EXPECT_EQ(&current_appearance(), before);
    EXPECT_EQ(current_appearance().ui_font.size, 19);
}

}  // namespace
}  // namespace shell
