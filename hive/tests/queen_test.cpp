/*
 * Checks that the skill text and the Claude settings hook are installed into a temporary home.
 * TempEnv supplies the folders, the install functions write there, and the tests read the files
 * back or look at the returned error. The integration test depends on order: the skill is written
 * first, and the settings file is touched after that has worked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "base/json.hpp"
#include "hive/cli/adapter.hpp"
#include "hive/cli/claude.hpp"
#include "hive/queen.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;

TEST(Skill, Text) {
    std::string_view text = skill_text();
    // The byte count and the line feed count pin the text, so an edit to the skill has to change
    // these numbers too.
    EXPECT_EQ(text.size(), 2212u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 39);
    EXPECT_TRUE(text.starts_with("---\nname: bees\ndescription: Fan out cheap DeepSeek worker bees"));
    EXPECT_TRUE(text.ends_with("the project's conventions there.\n"));
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // the comparison with 0x80.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

TEST(Skill, InstallWritesOnlyWhenDifferent) {
    nbtest::TempEnv env;
    fs::path expected = env.home() / ".claude" / "skills" / "bees" / "SKILL.md";
    ASSERT_EQ(install_skill().value(), expected);
    EXPECT_EQ(nbtest::read_text(expected), skill_text());

    // The file is dated one hour back so that a rewrite would show as a newer time. An unchanged
    // time proves that equal content was left alone.
    auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(expected, old);
    ASSERT_EQ(install_skill().value(), expected);
    EXPECT_EQ(fs::last_write_time(expected), old);

    // One missing byte at the end is enough to count as different, and the full text is written
    // again.
    std::string text(skill_text());
    text.pop_back();  // no final line feed
    nbtest::write_text(expected, text);
    ASSERT_TRUE(install_skill());
    EXPECT_EQ(nbtest::read_text(expected), skill_text());
}

// What stands at the skill's path and is no regular file is refused at once, never opened.
TEST(Skill, AFifoOrDeviceAtTheSkillPathIsRefused) {
    nbtest::TempEnv env;
    const fs::path path = env.home() / ".claude" / "skills" / "bees" / "SKILL.md";
    fs::create_directories(path.parent_path());
    // Opening a FIFO for reading blocks until a writer comes, so an install that opened it would
    // hang here instead of failing.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto r = install_skill();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), path.string() + ": not a regular file; move it away");
    fs::remove(path);
    // The link leads to a device whose reads do not end. The refusal goes by what the link points
    // to, and the link itself stays in place.
    fs::create_symlink("/dev/zero", path);
    r = install_skill();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), path.string() + ": not a regular file; move it away");
    EXPECT_TRUE(fs::is_symlink(path));
}

TEST(Skill, FollowsClaudeConfigDirAndReportsErrors) {
    nbtest::TempEnv env;
    nbtest::ScopedEnv dir("CLAUDE_CONFIG_DIR", (env.root() / "cc").string());
    ASSERT_EQ(install_skill().value(), env.root() / "cc" / "skills" / "bees" / "SKILL.md");
    EXPECT_FALSE(fs::exists(env.home() / ".claude"));
    // A regular file stands where the configuration folder should be, so no folder can be made
    // below it and the system's error is passed on.
    nbtest::write_text(env.root() / "blocker", "");
    nbtest::ScopedEnv bad("CLAUDE_CONFIG_DIR", (env.root() / "blocker").string());
    auto r = install_skill();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("os error"), std::string::npos);
}

TEST(ClaudeIntegration, SkillThenOneHookAndTheFirstErrorWins) {
    nbtest::TempEnv env;
    const fs::path claude = env.home() / ".claude";
    const fs::path settings = claude / "settings.json";
    ASSERT_TRUE(install_claude_integration());
    ASSERT_TRUE(install_claude_integration());  // twice: the same skill, still one hook
    EXPECT_EQ(nbtest::read_text(claude / "skills" / "bees" / "SKILL.md"), skill_text());
    const std::string text = nbtest::read_text(settings);
    const std::string command = hook_command(env.bees_home() / "bin" / "bees", "claude");
    std::size_t hooks = 0;
    // Each search starts one past the last match, so a second hook entry would raise the count to
    // 2.
    for (std::size_t at = text.find("bees hook"); at != std::string::npos; at = text.find("bees hook", at + 1)) ++hooks;
    EXPECT_EQ(hooks, 1u) << text;
    EXPECT_NE(text.find("PreToolUse"), std::string::npos);
    // The settings file holds the command as a JSON string, so the search uses its quoted and
    // escaped form.
    EXPECT_NE(text.find(base::Json(command).dump()), std::string::npos) << text;

    // A folder where the skill file goes: the error, and the settings file is not touched.
    fs::remove_all(claude);
    fs::create_directories(claude / "skills" / "bees" / "SKILL.md");
    nbtest::write_text(settings, "{\"model\": \"opus\"}");
    auto failed = install_claude_integration();
    ASSERT_FALSE(failed);
    EXPECT_EQ(nbtest::read_text(settings), "{\"model\": \"opus\"}");
    // The earlier remove_all cleared the whole folder, so a backup found here could come from the
    // failed call alone.
    EXPECT_FALSE(fs::exists(claude / "settings.json.bees-backup"));

    // A settings file of the wrong shape gives the adapter's message; the skill is in place.
    fs::remove_all(claude / "skills");
    // Removing the skills folder takes away the obstacle from the case before, so the skill step
    // succeeds and the error comes from the settings step.
    nbtest::write_text(settings, "[1, 2]");
    failed = install_claude_integration();
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().to_string().find("must be a JSON object"), std::string::npos) << failed.error().to_string();
    EXPECT_EQ(nbtest::read_text(claude / "skills" / "bees" / "SKILL.md"), skill_text());
    EXPECT_EQ(nbtest::read_text(settings), "[1, 2]");
}
