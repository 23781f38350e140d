// The record of hooks still to be trusted, in the data directory: written on each change, read
// back by the next run, and anything but an array of ids read as no record.
#include <gtest/gtest.h>

#include "hive/hook_trust.hpp"
#include "hive/paths.hpp"
#include "support/temp_env.hpp"

using namespace hive;

TEST(HookTrust, KeptInTheDataDirectory) {
    nbtest::TempEnv env;
    EXPECT_EQ(hook_trust_path(), env.bees_home() / "hook-trust.json");
    EXPECT_TRUE(read_hook_trust().empty());  // no file yet, no data directory either
    ASSERT_TRUE(mark_hook_trust("codex", true));
    ASSERT_TRUE(mark_hook_trust("cursor", true));
    EXPECT_EQ(nbtest::read_text(hook_trust_path()), "[\"codex\",\"cursor\"]\n");
    EXPECT_EQ(read_hook_trust(), (CliIds{"codex", "cursor"}));
    ASSERT_TRUE(mark_hook_trust("cursor", false));
    ASSERT_TRUE(mark_hook_trust("cursor", false));
    EXPECT_EQ(read_hook_trust(), (CliIds{"codex"}));
    EXPECT_TRUE(hook_needs_trust("codex"));
    EXPECT_FALSE(hook_needs_trust("claude"));

    for (const char* junk : {"", "{", "{\"codex\":true}", "\"codex\"", "[1,null]"}) {
        nbtest::write_text(hook_trust_path(), junk);
        EXPECT_TRUE(read_hook_trust().empty()) << junk;
    }
    // A record that is not a file is never opened.
    std::filesystem::remove(hook_trust_path());
    std::filesystem::create_directories(hook_trust_path());
    EXPECT_TRUE(read_hook_trust().empty());
}
