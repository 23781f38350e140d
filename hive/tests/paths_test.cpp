/*
 * Checks how the data folder and the paths below it follow from BEES_HOME, HOME and BEES_HIVE. The
 * tests set these variables through ScopedEnv before calling the path helpers and compare the
 * results as plain paths. Inner blocks end one override before the next case sets its own.
 */
#include <gtest/gtest.h>

#include "hive/paths.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;
using nbtest::ScopedEnv;

TEST(Paths, FollowBeesHome) {
    ScopedEnv home("BEES_HOME", "/data");
    EXPECT_EQ(key_path("kimi"), fs::path("/data/keys/kimi.key"));
    EXPECT_EQ(hives_dir(), fs::path("/data/hives"));
    EXPECT_EQ(state_path(), fs::path("/data/state.json"));
    EXPECT_EQ(account_dir(), fs::path("/data/account"));
    EXPECT_EQ(bin_dir(), fs::path("/data/bin"));
    EXPECT_EQ(gateway_dir(), fs::path("/data/gateway"));
    EXPECT_EQ(worker_home(), fs::path("/data/worker-home"));
    // Read afresh on every call.
    ScopedEnv other("BEES_HOME", "/other");
    EXPECT_EQ(bees_home(), fs::path("/other"));
}

TEST(Paths, RelativeAndEmptyBeesHomeStayRelative) {
    {
        ScopedEnv home("BEES_HOME", "cfg");
        EXPECT_EQ(state_path(), fs::path("cfg/state.json"));
    }
    ScopedEnv home("BEES_HOME", "");
    // An empty BEES_HOME counts as set, so the default under HOME is not used. Joining onto the
    // empty path gives a bare relative name such as "state.json", not "/state.json".
    EXPECT_EQ(bees_home(), fs::path());
    EXPECT_EQ(state_path(), fs::path("state.json"));
    EXPECT_EQ(key_path("kimi"), fs::path("keys/kimi.key"));
}

TEST(Paths, DefaultIsUnderHomeAndNothingIsCreated) {
    nbtest::TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    ScopedEnv unset("BEES_HOME", std::nullopt);
    // With BEES_HOME removed, the folder hangs off HOME. The last check shows that asking for
    // paths makes no folder on disk.
    EXPECT_EQ(bees_home(), dir / ".nuvrin-bees");
    EXPECT_EQ(key_path("x"), dir / ".nuvrin-bees/keys/x.key");
    EXPECT_FALSE(fs::exists(bees_home()));
}

TEST(Paths, CurrentHive) {
    ScopedEnv home("BEES_HOME", "/data");
    {
        ScopedEnv hive("BEES_HIVE", std::nullopt);
        EXPECT_EQ(current_hive(), fs::path("/data/hives/default"));
    }
    {
        // An empty value would name the working folder: it counts as unset.
        ScopedEnv hive("BEES_HIVE", "");
        EXPECT_EQ(current_hive(), fs::path("/data/hives/default"));
        EXPECT_EQ(hive_env(), std::nullopt);
    }
    ScopedEnv hive("BEES_HIVE", "/h/one");
    EXPECT_EQ(current_hive(), fs::path("/h/one"));
    EXPECT_EQ(hive_env(), "/h/one");
}
