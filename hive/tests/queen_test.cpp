#include <gtest/gtest.h>

#include <algorithm>

#include "hive/cli/claude.hpp"
#include "hive/queen.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;

TEST(Skill, Text) {
    std::string_view text = skill_text();
    EXPECT_EQ(text.size(), 2212u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 39);
    EXPECT_TRUE(text.starts_with("---\nname: bees\ndescription: Fan out cheap DeepSeek worker bees"));
    EXPECT_TRUE(text.ends_with("the project's conventions there.\n"));
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

TEST(Skill, InstallWritesOnlyWhenDifferent) {
    nbtest::TempEnv env;
    fs::path expected = env.home() / ".claude" / "skills" / "bees" / "SKILL.md";
    ASSERT_EQ(install_skill().value(), expected);
    EXPECT_EQ(nbtest::read_text(expected), skill_text());

    auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(expected, old);
    ASSERT_EQ(install_skill().value(), expected);
    EXPECT_EQ(fs::last_write_time(expected), old);

    std::string text(skill_text());
    text.pop_back();  // no final line feed
    nbtest::write_text(expected, text);
    ASSERT_TRUE(install_skill());
    EXPECT_EQ(nbtest::read_text(expected), skill_text());
}

TEST(Skill, FollowsClaudeConfigDirAndReportsErrors) {
    nbtest::TempEnv env;
    nbtest::ScopedEnv dir("CLAUDE_CONFIG_DIR", (env.root() / "cc").string());
    ASSERT_EQ(install_skill().value(), env.root() / "cc" / "skills" / "bees" / "SKILL.md");
    EXPECT_FALSE(fs::exists(env.home() / ".claude"));
    nbtest::write_text(env.root() / "blocker", "");
    nbtest::ScopedEnv bad("CLAUDE_CONFIG_DIR", (env.root() / "blocker").string());
    auto r = install_skill();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("os error"), std::string::npos);
}
