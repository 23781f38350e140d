// The build's endpoints: defaults that never reach a real host, and (only in builds made for
// whole-program tests) the file that replaces them.
#include "account/api.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/fs.hpp"
#include "testing/temp_dir.hpp"

namespace account {
namespace {

// The checks look mostly at shape (scheme, prefix, suffix, length), so they hold whichever host
// the build names.
TEST(DefaultEndpoints, BuildValues) {
    ::unsetenv("BEES_TEST_ENDPOINTS");
    // The variable is cleared first because a path left in the environment could replace these
    // defaults in a test build.
    AccountEndpoints e = default_endpoints();
    EXPECT_TRUE(e.auth_base_url.starts_with("https://"));
    // Request paths are appended with their own leading slash, so a slash at the end here would
    // double it.
    EXPECT_FALSE(e.auth_base_url.ends_with("/"));
    EXPECT_TRUE(e.api_base_url.ends_with("/api/v1"));
    EXPECT_EQ(e.auth_api_key.size(), 46u);
    EXPECT_TRUE(e.auth_api_key.starts_with("nb_publishable_"));
    EXPECT_TRUE(e.credential_service.ends_with(".auth"));
    EXPECT_FALSE(e.credential_account.empty());
    EXPECT_TRUE(e.ca_file.empty());
    EXPECT_EQ(e.sign_in_port, 47823);
}

TEST(DefaultEndpoints, TestFileOnlyInTestBuilds) {
    nbtest::TempDir dir;
    auto path = dir.path() / "endpoints.json";
    ASSERT_TRUE(base::write_file(path, R"({"auth_base_url":"https://127.0.0.1:9","ca_file":"/tmp/ca.pem",
        "credential_service":"test.auth","sign_in_port":40001})"));
    ::setenv("BEES_TEST_ENDPOINTS", path.c_str(), 1);
    // The variable is read during this call and unset straight after it, so later tests in the
    // same process see the plain defaults again.
    AccountEndpoints e = default_endpoints();
    ::unsetenv("BEES_TEST_ENDPOINTS");
#if defined(NB_TEST_ENDPOINTS)
    // One setup serves both kinds of build: with the macro the file's values must come through,
    // without it the file must have no effect.
    EXPECT_EQ(e.auth_base_url, "https://127.0.0.1:9");
    EXPECT_EQ(e.ca_file, "/tmp/ca.pem");
    EXPECT_EQ(e.credential_service, "test.auth");
    EXPECT_EQ(e.sign_in_port, 40001);
#else
    EXPECT_NE(e.auth_base_url, "https://127.0.0.1:9");
    EXPECT_TRUE(e.ca_file.empty());
#endif
}

}  // namespace
}  // namespace account
