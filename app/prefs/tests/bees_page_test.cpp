// The Bees page on the real workspace: config.json, key files and the Claude Code settings in a
// temporary data directory, driven by clicks and typing in a headless window.
#include <sys/stat.h>

#include <limits>

#include "app/prefs/bees_page.hpp"
#include "app/prefs/fields.hpp"
#include "app/prefs/tests/support/prefs_fixture.hpp"
#include "app/shell/toasts.hpp"
#include "hive/keys.hpp"

namespace prefs {
namespace {

namespace fs = std::filesystem;
using workspace::PrefField;
using workspace::PrefFieldKind;

// config_path and saved look at what is on disk, while view() gives the page's own copy in memory.
// Tests check both, because a change can reach one and not the other.
class BeesPage : public PrefsTest {
protected:
    fs::path config_path() { return hive::join(hive::bees_home(), "config.json"); }
    hive::Config saved() { return hive::read_config().value(); }
    void open_bees() {
        open();
        later(200);
        go(Bees);
    }
    // Adds providers to the config load_config returns, with the id as the name too. Call it
    // before open_bees, so the page starts from this file. A failed ASSERT_TRUE leaves only this
    // helper, and the calling test goes on.
    void write_custom(std::initializer_list<const char*> ids, const char* active = "deepseek") {
        hive::Config c = hive::load_config();
        for (const char* id : ids) {
            hive::Provider p;
            p.id = id;
            p.name = id;
            p.wire = hive::Wire::OpenaiChat;
            c.providers.push_back(p);
        }
        c.active = active;
        ASSERT_TRUE(hive::write_config(c));
    }
};

// 19 characters give 19 dots, while 20 show the first and last four around four dots, with 12
// hidden. 40 characters also give four dots, so the length of a long key does not show.
TEST(MaskKey, HidesAtLeastTwelveCharactersAndCountsCharacters) {
    struct Case {
        std::string key, shown;
    };
    auto dots = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "\u2022";
        return s;
    };
    // The Cyrillic keys take two bytes a letter: a count of bytes would see 16 in the eight-letter
    // one and cut the long one at the wrong place.
    const Case cases[] = {
        {"", ""},
        {"abc", dots(3)},
        {"abcdefgh", dots(8)},
        {"abcdefghi", dots(9)},
        {std::string(19, 'x'), dots(19)},
        {"sk-a" + std::string(12, 'x') + "wxyz", "sk-a" + dots(4) + "wxyz"},
        {"sk-a" + std::string(32, 'x') + "wxyz", "sk-a" + dots(4) + "wxyz"},
        {"ключ" + std::string(12, 'x') + "ёжик", "ключ" + dots(4) + "ёжик"},
        {"ключключ", dots(8)},
    };
    for (const Case& c : cases) EXPECT_EQ(mask_key(c.key), c.shown) << c.key;
}

TEST(SwarmSteps, TurnsAndParallelStayInRangeAndSaturate) {
    struct Case {
        std::uint32_t turns;
        void (*change)(hive::Config&);
        std::uint32_t want;
    };
    // A step is 10 and the result is held to at least 10: 15 down would be 5 and is raised to 10.
    // A value already below the range is stepped first, so 5 up is 15. Near the top, max - 3 plus
    // 10 would wrap to 6 in 32 bits; it stays at max.
    const Case turns[] = {{80, &turns_down, 70}, {15, &turns_down, 10}, {10, &turns_down, 10}, {5, &turns_up, 15},
                          {5, &turns_down, 10},  {std::numeric_limits<std::uint32_t>::max() - 3, &turns_up, std::numeric_limits<std::uint32_t>::max()}};
    for (const Case& c : turns) {
        hive::Config cfg;
        cfg.max_turns = c.turns;
        c.change(cfg);
        EXPECT_EQ(cfg.max_turns, c.want) << c.turns;
    }
    hive::Config cfg;
    cfg.parallel = 8;
    parallel_up(cfg);
    EXPECT_EQ(cfg.parallel, 9u);
    cfg.parallel = 1;
    parallel_down(cfg);
    EXPECT_EQ(cfg.parallel, 1u);
    cfg.parallel = std::numeric_limits<std::uint64_t>::max();
    parallel_up(cfg);
    EXPECT_EQ(cfg.parallel, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(BeesPage, TheDefaultPageListsElevenPresetsWithDeepseekActive) {
    open_bees();
    // Rows 0 to 10 are the eleven presets, so index 11 is where a first custom provider would go.
    for (std::size_t i = 0; i < 11; ++i) EXPECT_TRUE(has(ui::ElementId("pref-provider", i))) << i;
    EXPECT_FALSE(has(ui::ElementId("pref-provider", 11)));
    // The active preset offers its model and key for editing, but not its name, wire or deletion,
    // which a custom provider has.
    EXPECT_FALSE(has(ui::ElementId(text_row_id(PrefField::provider(PrefFieldKind::Name, "deepseek")), 0)));
    EXPECT_TRUE(has(ui::ElementId(text_row_id(PrefField::provider(PrefFieldKind::Model, "deepseek")), 0)));
    EXPECT_TRUE(has(ui::ElementId(text_row_id(PrefField::provider(PrefFieldKind::Key, "deepseek")), 0)));
    EXPECT_FALSE(has("pref-delete-provider"));
    EXPECT_FALSE(has(ui::ElementId("pref-wire", 0)));
    EXPECT_FALSE(has(ui::ElementId("pref-turns", 99)));
    EXPECT_FALSE(fs::exists(config_path()));  // reading writes nothing
    click(ui::ElementId("pref-provider", 10));
    EXPECT_EQ(saved().active, "openai");
    EXPECT_EQ(saved().find("openai")->wire, hive::Wire::OpenaiResponses);
}

TEST_F(BeesPage, AddsCustomProvidersByTheFirstFreeNumberInTheUiLanguage) {
    open_bees();
    click(ui::ElementId("pref-add-provider", 1));
    hive::Config c = saved();
    ASSERT_EQ(c.active, "custom-1");
    EXPECT_EQ(c.find("custom-1")->name, "Custom 1");
    EXPECT_EQ(c.find("custom-1")->wire, hive::Wire::OpenaiChat);
    EXPECT_FALSE(c.find("custom-1")->preset);
    EXPECT_TRUE(has(ui::ElementId(text_row_id(PrefField::provider(PrefFieldKind::Name, "custom-1")), 0)));
    EXPECT_TRUE(has(ui::ElementId("pref-wire", 2)));
    click(ui::ElementId("pref-wire", 2));
    EXPECT_EQ(saved().find("custom-1")->wire, hive::Wire::OpenaiResponses);
    // The name is made in the language current at the click and then stored, while the id keeps
    // the same form: custom-2 is named in Chinese, custom-3 in Japanese, where no space stands
    // before the number.
    shell::set_language(1);
    click(ui::ElementId("pref-add-provider", 0));
    EXPECT_EQ(saved().find("custom-2")->name, "自定义 2");
    shell::set_language(2);
    click(ui::ElementId("pref-add-provider", 0));
    EXPECT_EQ(saved().find("custom-3")->name, "カスタム3");
    shell::set_language(0);
}

TEST_F(BeesPage, TheNextCustomIdFillsTheGap) {
    // With 1 and 3 taken the first free number is 2. Counting the custom providers and adding one
    // would give 3, an id already in use.
    write_custom({"custom-1", "custom-3"});
    open_bees();
    click(ui::ElementId("pref-add-provider", 0));
    EXPECT_EQ(saved().active, "custom-2");
}

TEST_F(BeesPage, StepsTurnsAndParallelFromTheirButtons) {
    open_bees();
    click(ui::ElementId("pref-turns", 0));
    EXPECT_EQ(saved().max_turns, 70u);
    click(ui::ElementId("pref-parallel", 1));
    EXPECT_EQ(saved().parallel, 9u);
    // Puts both values at their lower ends in the view's copy only, without saving. The file still
    // holds 70 and 9, so a click that got through would save 10 or 1 and show up in the checks
    // below.
    edit([](Preferences& v, ui::Context<Preferences>&) {
        v.config.max_turns = 10;
        v.config.parallel = 1;
    });
    click(ui::ElementId("pref-turns", 0));  // disabled
    click(ui::ElementId("pref-parallel", 0));
    EXPECT_EQ(saved().max_turns, 70u);
    EXPECT_EQ(saved().parallel, 9u);
}

TEST_F(BeesPage, DeleteArmsThenDeletesAndAnotherRowDisarms) {
    write_custom({"custom-1"}, "custom-1");
    open_bees();
    click("pref-delete-provider");
    EXPECT_TRUE(view().delete_armed);
    EXPECT_TRUE(saved().find("custom-1"));
    click(ui::ElementId("pref-provider", 11));  // the same provider, clicked again: disarms
    EXPECT_FALSE(view().delete_armed);
    // Having been disarmed, deletion needs two clicks again: one to arm and one to delete.
    // deepseek then becomes active, and as a preset it has no delete button.
    click("pref-delete-provider");
    click("pref-delete-provider");
    EXPECT_FALSE(saved().find("custom-1"));
    EXPECT_EQ(saved().active, "deepseek");
    EXPECT_FALSE(has("pref-delete-provider"));
}

TEST_F(BeesPage, PresetsKeepNameWireAndPresetWhenEdited) {
    open_bees();
    // Starts the edit directly instead of by a click on the row, types into the field and commits
    // with enter, which is when the config is saved.
    auto commit = [&](PrefField address, std::string_view text) {
        edit([&](Preferences& v, ui::Context<Preferences>& cx) { workspace::start_field_edit(v, address, "", false, *window, cx); });
        type(text);
        key("enter");
    };
    commit(PrefField::provider(PrefFieldKind::BaseUrl, "deepseek"), "http://127.0.0.1:9/anthropic");
    commit(PrefField::provider(PrefFieldKind::Model, "deepseek"), "m-1");
    commit(PrefField::provider(PrefFieldKind::SmallModel, "deepseek"), "m-0");
    // saved() returns a temporary config, so what find gives from it is copied within the same
    // statement.
    const hive::Provider p = *saved().find("deepseek");
    EXPECT_EQ(p.base_url, "http://127.0.0.1:9/anthropic");
    EXPECT_EQ(p.model, "m-1");
    EXPECT_EQ(p.small_model, "m-0");
    EXPECT_TRUE(p.preset);
    EXPECT_EQ(p.wire, hive::Wire::Anthropic);
    EXPECT_EQ(p.name, hive::provider_presets()[0].name);
    // Selecting another provider drops an edit unsaved.
    click(ui::ElementId(text_row_id(PrefField::provider(PrefFieldKind::BaseUrl, "deepseek")), 0));
    ASSERT_TRUE(view().editing);
    type("never");
    edit([](Preferences& v, ui::Context<Preferences>& cx) { select_provider(v, "moonshot-cn", cx); });
    EXPECT_FALSE(view().editing);
    EXPECT_EQ(saved().active, "moonshot-cn");
    // Finding m-1 shows that the committed edits survive the switch, and that the search for the
    // dropped text reads a file that was really written.
    EXPECT_NE(nbtest::read_text(config_path()).find("m-1"), std::string::npos);
    EXPECT_EQ(nbtest::read_text(config_path()).find("never"), std::string::npos);
}

TEST_F(BeesPage, ReplaceTypesAKeyIntoTheMaskedFieldAndShowsItMasked) {
    open_bees();
    const std::string secret = "sk-MARKER-0123456789abcdef";
    edit([&](Preferences& v, ui::Context<Preferences>& cx) {
        workspace::start_field_edit(v, PrefField::provider(PrefFieldKind::Key, "deepseek"), "", true, *window, cx);
    });
    ASSERT_TRUE(view().editing->field.read(app).masked);
    EXPECT_TRUE(window->input_handler()->is_sensitive());
    type(secret);
    key("enter");
    const fs::path file = hive::key_path("deepseek");
    EXPECT_EQ(nbtest::read_text(file), secret + "\n");
    EXPECT_EQ(nbtest::file_mode(file), 0600u);
    EXPECT_EQ(nbtest::file_mode(file.parent_path()), 0700u);
    EXPECT_EQ(view().status_line, "Key saved. The bees skill and the Claude Code hook are in place.");
    // The key has 26 characters: the first and last four show, and the 18 between become four
    // dots.
    EXPECT_EQ(masked_stored_key("deepseek"), "sk-M\u2022\u2022\u2022\u2022cdef");
    EXPECT_TRUE(has("pref-install"));
}

TEST_F(BeesPage, InstallShowsTheStatusAndThenReinstallAndFailuresGoToTheRedLine) {
    open_bees();
    // Makes SKILL.md a directory, so installing the skill file under that name fails. It must be
    // removed again before the second click can succeed.
    fs::create_directories(env.root() / "claude" / "skills" / "bees" / "SKILL.md");
    click("pref-install");
    ASSERT_TRUE(view().error_line);
    EXPECT_FALSE(view().status_line);
    fs::remove_all(env.root() / "claude" / "skills");
    click("pref-install");
    EXPECT_FALSE(view().error_line);
    EXPECT_EQ(view().status_line, "The bees skill and the Claude Code hook are in place.");
    EXPECT_TRUE(hive::adapter_for("claude")->hook_installed());
}

TEST_F(BeesPage, AnInvalidConfigShowsTheDefaultsAndTheRedLineAndKeepsItsBytes) {
    fs::create_directories(hive::bees_home());
    // The object is never closed, so the text does not parse and the page falls back to the
    // defaults.
    nbtest::write_text(config_path(), "{\"active\": \"deepseek\",");
    open_bees();
    EXPECT_TRUE(has(ui::ElementId("pref-provider", 10)));
    ASSERT_TRUE(view().error_line);
    // Choosing a provider would normally save. Here the save is refused, so a file with a typing
    // slip is not overwritten by the defaults shown on the page.
    click(ui::ElementId("pref-provider", 3));
    ASSERT_TRUE(view().error_line);
    EXPECT_TRUE(view().error_line->starts_with("Could not save config.json: ")) << *view().error_line;
    EXPECT_EQ(nbtest::read_text(config_path()), "{\"active\": \"deepseek\",");
}

TEST_F(BeesPage, AFailingSaveKeepsTheChangeInMemoryAndSaysSo) {
    open_bees();
    // A directory at the temporary file's name makes the save fail without touching config.json
    // itself.
    fs::create_directories(hive::join(hive::bees_home(), "config.json.tmp"));
    click(ui::ElementId("pref-provider", 2));
    ASSERT_TRUE(view().error_line);
    EXPECT_TRUE(view().error_line->starts_with("Could not save config.json: "));
    EXPECT_EQ(view().config.active, hive::provider_presets()[2].id);
    fs::remove_all(hive::join(hive::bees_home(), "config.json.tmp"));
    // The same row again: the provider is already active, yet the click retries the save and
    // clears the red line.
    click(ui::ElementId("pref-provider", 2));
    EXPECT_FALSE(view().error_line);
}

TEST_F(BeesPage, AnIdThatNamesNoKeyFileShowsNotSetAndRefusesTheKey) {
    // Only a hand-edited file can hold such an id.
    hive::Config c = hive::load_config();
    hive::Provider odd;
    odd.id = "../x";
    odd.name = "Odd";
    c.providers.push_back(odd);
    c.active = "../x";
    fs::create_directories(hive::bees_home());
    nbtest::write_text(config_path(), hive::config_to_text(c));
    open_bees();
    ASSERT_EQ(view().config.active, "../x");
    EXPECT_EQ(masked_stored_key("../x"), "");
    edit([&](Preferences& v, ui::Context<Preferences>& cx) {
        workspace::start_field_edit(v, PrefField::provider(PrefFieldKind::Key, "../x"), "", true, *window, cx);
    });
    type("sk-0123456789");
    key("enter");
    ASSERT_TRUE(view().error_line);
    EXPECT_NE(view().error_line->find("cannot name a key file"), std::string::npos) << *view().error_line;
    // Key files live in the keys folder under bees_home, so keys/../x.key would resolve to x.key
    // right in bees_home. That is where a stray file is looked for.
    EXPECT_FALSE(fs::exists(hive::join(hive::bees_home(), "x.key")));
}

TEST_F(BeesPage, TheKeyIsFoundOnlyInItsKeyFile) {
    const std::string marker = "sk-SECRET-MARKER-7f3a9c2e1b";
    testing::internal::CaptureStderr();
    open_bees();
    auto commit_key = [&] {
        edit([&](Preferences& v, ui::Context<Preferences>& cx) {
            workspace::start_field_edit(v, PrefField::provider(PrefFieldKind::Key, "deepseek"), "", true, *window, cx);
        });
        type(marker);
        key("enter");
    };
    commit_key();
    // Failing to save: a file where the keys folder goes.
    fs::remove_all(hive::join(hive::bees_home(), "keys"));
    // A plain file named keys leaves no room for the folder, so saving the key fails. It is
    // removed afterwards so that the third commit can store the key.
    nbtest::write_text(hive::join(hive::bees_home(), "keys"), "");
    commit_key();
    ASSERT_TRUE(view().error_line);
    fs::remove(hive::join(hive::bees_home(), "keys"));
    // Installing with a broken Claude Code file.
    nbtest::write_text(env.root() / "claude" / "settings.json", "[1]");
    // settings.json now holds an array rather than an object: the key is saved, then the install
    // that follows fails. The key file counted at the end comes from this commit, as the first
    // went with its folder.
    commit_key();
    ASSERT_TRUE(view().error_line);
    click("pref-install");
    draw();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find(marker), std::string::npos);
    for (const auto* line : {&view().error_line, &view().status_line, &view().settings_error})
        if (*line) {
            EXPECT_EQ((*line)->find(marker), std::string::npos);
        }
    for (const shell::Toast& t : shell::toast_list(app).items) {
        if (t.title) {
            EXPECT_EQ(t.title->find(marker), std::string::npos);
        }
        if (t.body) {
            EXPECT_EQ(t.body->find(marker), std::string::npos);
        }
    }
    std::size_t key_files = 0;
    for (const auto& e : fs::recursive_directory_iterator(env.root())) {
        if (!e.is_regular_file()) continue;
        const bool found = nbtest::read_text(e.path()).find(marker) != std::string::npos;
        // Counting here, rather than merely skipping the key file, proves the search can find the
        // marker at all. Without the hit key_files is 0 and the last check fails.
        if (e.path() == hive::key_path("deepseek")) key_files += found;
        else EXPECT_FALSE(found) << e.path();
    }
    EXPECT_EQ(key_files, 1u);
}

}  // namespace
}  // namespace prefs
