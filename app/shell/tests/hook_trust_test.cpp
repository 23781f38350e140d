// The hook-trust mark outlives the program: a new run reads the data directory's record (which
// `bees wire` writes too), and each change is written back. Its own test program, so this run's
// first look is the one under test.
#include <gtest/gtest.h>

#include "app/shell/hook_trust.hpp"
#include "base/clock.hpp"
#include "hive/hook_trust.hpp"
#include "hive/tests/support/temp_env.hpp"

namespace shell {
namespace {

TEST(HookTrust, ReadFromTheRecordAndKeptThere) {
    nbtest::TempEnv env;
    ASSERT_TRUE(hive::mark_hook_trust("codex", true));  // a hook installed by an earlier run, or by `bees wire`
    base::FakeClock clock;
    ui::App app{clock, 1};
    EXPECT_TRUE(hook_awaits_trust("codex"));
    EXPECT_FALSE(hook_awaits_trust("claude"));
    set_hook_awaits_trust(app, "codex", false);  // its first call arrived
    EXPECT_FALSE(hook_awaits_trust("codex"));
    EXPECT_TRUE(hive::read_hook_trust().empty());
    set_hook_awaits_trust(app, "cursor", true);
    EXPECT_EQ(hive::read_hook_trust(), (hive::CliIds{"cursor"}));
}

}  // namespace
}  // namespace shell
