// The shell's command line, its environment and the names of fresh hives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/terminal/shell.hpp"
#include "app/workspace/project.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "platform/process.hpp"
#include "world/terrain.hpp"

namespace terminal {
namespace {

namespace fs = std::filesystem;

// Outside quotes a run of blanks ends a word. Single quotes keep their text as it is, so $HOME is
// not expanded. Inside double quotes a backslash escapes the quote and the dollar sign but stays
// in front of q. Quoted pieces that touch are joined: x''y gives xy, while a lone "" gives one
// empty word.
TEST(ShellWords, SplitTable) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"bash -l", {"bash", "-l"}},
        {"  zsh\t -i  ", {"zsh", "-i"}},
        {"'/opt/my shell/sh' -c 'echo $HOME'", {"/opt/my shell/sh", "-c", "echo $HOME"}},
        {R"("a \"b\" \$x \q" c\ d)", {R"(a "b" $x \q)", "c d"}},
        {"x''y \"\"", {"xy", ""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto got = split_shell_words(c.text);
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(*got, c.words) << c.text;
    }
    // An open quote or a trailing backslash gives no result at all, unlike the empty text above,
    // which gives a result with zero words.
    for (const char* bad : {"'open", "\"open", "end\\"}) EXPECT_FALSE(split_shell_words(bad)) << bad;
}

TEST(ShellChoice, SettingForms) {
    nbtest::TempDir dir;
    fs::path spaced = dir / "my shell";
    // The file has to exist and be made executable first, or the first expectation below would
    // split the path at its blank.
    nbtest::write_text(spaced, "#!/bin/sh\n");
    ::chmod(spaced.c_str(), 0755);
    // A whole text naming an executable keeps its blanks; anything else is split.
    EXPECT_EQ(*choose_shell(spaced.string(), "/usr/bin:/bin"), (ShellCommand{spaced.string(), {}}));
    EXPECT_EQ(*choose_shell("sh", "/usr/bin:/bin"), (ShellCommand{"sh", {}}));
    EXPECT_EQ(*choose_shell("sh -c 'exit 4'", "/usr/bin:/bin"), (ShellCommand{"sh", {"-c", "exit 4"}}));
    // With its quotes and -i the whole text names no file, so it is split. The quotes hold the
    // path together and -i becomes the one argument.
    EXPECT_EQ(*choose_shell("'" + spaced.string() + "' -i", ""), (ShellCommand{spaced.string(), {"-i"}}));
    EXPECT_FALSE(choose_shell("sh -c 'open", "/usr/bin:/bin"));
    // Blank or unset: $SHELL when it is an absolute executable, else the account's shell, else /bin/sh.
    {
        nbtest::ScopedEnv sh("SHELL", spaced.string());
        EXPECT_EQ(*choose_shell("   ", ""), (ShellCommand{spaced.string(), {}}));
        EXPECT_EQ(*choose_shell(std::nullopt, ""), (ShellCommand{spaced.string(), {}}));
    }
    // The first value is not absolute and the second names no executable, so both are passed over.
    // Which shell comes next depends on the account running the test, so the checks ask just for
    // an absolute path without arguments.
    for (const char* bad : {"bash", "/nonexistent/sh"}) {
        nbtest::ScopedEnv sh("SHELL", bad);
        auto got = choose_shell(std::nullopt, "");
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->program.starts_with("/")) << got->program;
        EXPECT_NE(got->program, bad);
        EXPECT_TRUE(got->args.empty());
    }
}

TEST(ShellEnvironment, PathTable) {
    struct Case {
        const char* bin;
        std::optional<std::string> inherited;
        std::string want;
    };
    // The first confstr call returns the size with the closing NUL counted, the second fills the
    // buffer, and pop_back drops that NUL so the text can be compared.
    const std::string sys = [] {
        std::string out(::confstr(_CS_PATH, nullptr, 0), '\0');
        ::confstr(_CS_PATH, out.data(), out.size());
        out.pop_back();
        return out;
    }();
    // An unset and an empty PATH both fall back to the system's own. A bin folder holding a colon
    // would read as two entries, so it is left out and the rest stays as it was.
    const Case cases[] = {
        {"/d/bin", "/usr/bin:/bin", "/d/bin:/usr/bin:/bin"},
        {"/d/bin", "/usr/bin:", "/d/bin:/usr/bin:"},  // the user's own empty entry stays theirs
        {"/d/bin", "/d/bin:/bin", "/d/bin:/d/bin:/bin"},
        {"/d/bin", std::nullopt, "/d/bin:" + sys},
        {"/d/bin", "", "/d/bin:" + sys},
        {"/d:x/bin", "/usr/bin", "/usr/bin"},
        {"/d:x/bin", std::nullopt, sys},
    };
    for (const auto& c : cases) {
        // An absent value stays apart from an empty one here, and the view points into the case,
        // which outlives the call.
        std::optional<std::string_view> in;
        if (c.inherited) in = *c.inherited;
        EXPECT_EQ(shell_path_value(c.bin, in), c.want) << c.bin << " " << c.inherited.value_or("<unset>");
    }
}

TEST(ShellEnvironment, FourVariablesOverTheInheritedOnes) {
    std::string hive = "/h/hives/caf\xC3\xA9-\xFF-1";  // bytes kept as they are
    auto env = child_environment(hive, "/d/bin", {"HOME=/home/u", "TERM_PROGRAM=other", "PATH=/bin", "COLORTERM=no"});
    EXPECT_EQ(platform::get_env(env, "HOME"), "/home/u");
    EXPECT_EQ(platform::get_env(env, "BEES_HIVE"), hive);
    EXPECT_EQ(platform::get_env(env, "TERM_PROGRAM"), "NuvrinBees");
    EXPECT_EQ(platform::get_env(env, "COLORTERM"), "truecolor");
    EXPECT_EQ(platform::get_env(env, "PATH"), "/d/bin:/bin");
    // The four inherited names plus BEES_HIVE make 5. A larger count would mean an old value was
    // left beside its replacement.
    EXPECT_EQ(env.size(), 5u);
}

}  // namespace
}  // namespace terminal

namespace workspace {
namespace {

TEST(HiveNames, SlugAndFreshNames) {
    struct Case {
        std::string name;
        std::string slug;
    };
    // Letters and digits stay, and each other character becomes one dash however many bytes it
    // takes: the two bytes of é and the blank after it give the two dashes of Caf--2. A byte that
    // is not valid UTF-8 counts as one character.
    const Case cases[] = {
        {"Café 2", "Caf--2"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "--"},
        {"", ""},
        {"MyApp", "MyApp"},
        {"my app (v2)", "my-app--v2-"},
        {"a\xFFz", "a-z"},
    };
    for (const auto& c : cases) EXPECT_EQ(hive_slug(c.name), c.slug) << c.name;
    EXPECT_EQ(fresh_hive_name("my-app--v2-", 1700000000, 3), "my-app--v2--1700000000-3");
    EXPECT_EQ(fresh_hive_name("", 5, 1), "-5-1");
    EXPECT_EQ(fresh_hive_name("x", -20, 1), "x-0-1");  // a clock before 1970
    EXPECT_EQ(fresh_hive_name("x", 1, 4294967295u), "x-1-4294967295");
    // The tail -1700000000-12 takes 14 bytes, so 241 of the 400 letters stay within the limit of
    // 255. The slug is cut and not the tail, because the tail tells names of one slug apart.
    std::string long_slug(400, 'a');
    std::string cut = fresh_hive_name(long_slug, 1700000000, 12);
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_TRUE(cut.ends_with("-1700000000-12"));
    EXPECT_TRUE(is_valid_hive_name(cut));
    // Long non-ASCII names still give ASCII slugs, one dash per character.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\xE6\x97\xA5";
    EXPECT_EQ(hive_slug(wide), std::string(200, '-'));
}

TEST(HiveNames, RememberedNamesMustBeOneSegment) {
    // The name becomes one folder under the hives folder, so a slash, a dot or two dots would lead
    // elsewhere. The length 3 is passed because the string would otherwise end at its NUL.
    for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("/"),
                            std::string("a\0b", 3), std::string(256, 'x')})
        EXPECT_FALSE(is_valid_hive_name(bad)) << bad;
    for (std::string good : {std::string("MyApp-1-1"), std::string("..."), std::string(255, 'x'), std::string("-")})
        EXPECT_TRUE(is_valid_hive_name(good)) << good;
}

TEST(ProjectNames, DisplayName) {
    EXPECT_EQ(project_display_name("/work/My App"), "My App");
    EXPECT_EQ(project_display_name("/work/My App/"), "My App");
    EXPECT_EQ(project_display_name("/"), "/");
    EXPECT_EQ(project_display_name("//"), "/");
    // The stray byte is shown as U+FFFD, whose UTF-8 form is the three bytes expected here.
    EXPECT_EQ(project_display_name("/w/caf\xFF"), "caf\xEF\xBF\xBD");
}

TEST(World, SeedAndNoise) {
    // The seed is the 32-bit FNV-1a hash of the path, so empty text leaves the starting value of
    // that hash.
    EXPECT_EQ(world::world_for_path("").seed, 2166136261u);
    EXPECT_EQ(world::world_for_path("a").seed, 0xe40c292cu);
    const world::World w = world::world_for_path("foobar");
    EXPECT_EQ(w.seed, 0xbf9cf968u);
    // Both noises come from the one seed, each mixed with its own constant, so the two do not
    // share a seed.
    EXPECT_EQ(w.terrain_noise, (world::NoiseParams{0xbf9cf968u ^ 0x5151u, 0.06f, 4, 2.0f, 0.5f}));
    EXPECT_EQ(w.scatter_noise, (world::NoiseParams{0xbf9cf968u ^ 0xa7a7u, 0.05f, 4, 2.0f, 0.5f}));
}

}  // namespace
}  // namespace workspace
