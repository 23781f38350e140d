// The URL policy, the split of curl's standard error, and which copies may update themselves.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/release_fixture.hpp"
#include "update/fetch.hpp"

namespace update {
namespace {

// The host is compared without regard to case and without its port, while the scheme must be
// lowercase as written. A user part is not stripped: it stays in the host that the error reports.
TEST(CheckFinalUrl, SchemeHostPortAndUserPart) {
    struct Row {
        const char* url;
        const char* error;  // empty: passes
    };
    const Row rows[] = {
        {"https://releases.nuvrin.invalid/bees/x", ""},
        {"https://RELEASES.Nuvrin.Invalid/x", ""},
        {"https://releases.nuvrin.invalid:8443/x", ""},
        {"https://releases.nuvrin.invalid", ""},
        {"https://releases.nuvrin.invalid?q#f", ""},
        {"https://", "host  is not allowed"},
        {"https:/", "not an https URL"},
        {"http://releases.nuvrin.invalid/x", "not an https URL"},
        {"HTTPS://releases.nuvrin.invalid/x", "not an https URL"},
        {"", "not an https URL"},
        {"https://other.invalid/x", "host other.invalid is not allowed"},
        {"https://releases.nuvrin.invalid.evil/x", "host releases.nuvrin.invalid.evil is not allowed"},
        {"https://Me@releases.nuvrin.invalid/x", "host me@releases.nuvrin.invalid is not allowed"},
        {"https://releases.nuvrin.invalid:1@evil/x", "host releases.nuvrin.invalid is not allowed"},
        {"https://releases.nuvrin.invalid./x", "host releases.nuvrin.invalid. is not allowed"},
    };
    for (const auto& r : rows) {
        auto ok = check_final_url(r.url, "releases.nuvrin.invalid");
        if (!*r.error) {
            // The streamed text is evaluated only when the check fails, so error() is not called
            // on a result that holds no error.
            EXPECT_TRUE(ok) << r.url << ": " << ok.error().to_string();
        } else {
            // ASSERT leaves the test here, since the next line may read error() only from a failed
            // result.
            ASSERT_FALSE(ok) << r.url;
            EXPECT_EQ(ok.error().to_string(), r.error) << r.url;
        }
    }
}

// The match is on text, against the base plus a slash: "/bees" must not let "/beesx/y" through.
// Any ".." refuses the URL, even inside a name such as "a..b", and host case matters here, unlike
// in the check of the final URL.
TEST(CheckReleaseUrl, BelowTheBaseWithoutDotDot) {
    const std::string base = "https://releases.nuvrin.invalid/bees";
    struct Row {
        std::string url;
        bool ok;
    };
    const Row rows[] = {
        {base + "/0.1.4/NuvrinCode-0.1.4.tar.gz", true},
        {base + "/x", true},
        {base + "/", true},
        {base, false},
        {base + "x/y", false},
        {base + "/../evil", false},
        {base + "/a..b", false},
        {base + "/a/%2e%2e/b", true},  // text only: curl sends it as written, on the same host
        {"https://RELEASES.nuvrin.invalid/bees/x", false},
        {"https://evil.invalid/bees/x", false},
    };
    for (const auto& r : rows) {
        auto ok = check_release_url(r.url, base);
        EXPECT_EQ(ok.has_value(), r.ok) << r.url;
        if (!ok) {
            // The message quotes the URL as it was passed in and shows the base with its slash
            // added.
            EXPECT_EQ(ok.error().to_string(), r.url + " is outside " + base + "/");
        }
    }
}

TEST(SplitCurlStderr, AtTheLastMarker) {
    // Text without a marker gives no pair at all, which differs from the last case below, where
    // the marker is there with nothing on either side.
    EXPECT_EQ(split_curl_stderr("no marker here"), std::nullopt);
    EXPECT_EQ(split_curl_stderr(""), std::nullopt);
    using P = std::pair<std::string, std::string>;
    // Both halves keep their newlines; trimming is left to whoever uses them.
    EXPECT_EQ(split_curl_stderr("\nbees-effective-url:https://h/x\n"), P("\n", "https://h/x\n"));
    EXPECT_EQ(split_curl_stderr("curl: (22) 404\nbees-effective-url:https://h/x\n"), P("curl: (22) 404\n", "https://h/x\n"));
    // An earlier marker stays in the error text, so output that happens to contain the marker
    // cannot displace the final one.
    EXPECT_EQ(split_curl_stderr("bees-effective-url:a\nbees-effective-url:b"), P("bees-effective-url:a\n", "b"));
    EXPECT_EQ(split_curl_stderr("bees-effective-url:"), P("", ""));
}

TEST(UpdaterConfig, OnlyAnInstalledCopyUpdatesItself) {
    updtest::InstalledLayout layout;
    const auto exe = layout.root() / "versions/0.1.3/bin/nuvrin_bees";
    UpdateSettings settings = build_settings();

    auto ok = updater_config("0.1.3", exe, settings);
    ASSERT_TRUE(ok) << ok.error();
    // The root is found from the executable's path, as the folder that holds versions/.
    EXPECT_EQ(ok->install_root, layout.root());
    EXPECT_EQ(ok->exe_path, exe);
    EXPECT_EQ(compare_versions(ok->current_version, parse_version("0.1.3").value()), std::strong_ordering::equal);
    EXPECT_FALSE(ok->app_id.empty());
    EXPECT_EQ(stage_path(*ok), layout.root() / "staged/NuvrinCode-update.tar.gz");

    EXPECT_EQ(updater_config("dev", exe, settings).error(), "development build");
    // The version is judged before the path: "dev" without a path still reports a development
    // build.
    EXPECT_EQ(updater_config("dev", std::nullopt, settings).error(), "development build");
    EXPECT_EQ(updater_config("0.1.3", std::nullopt, settings).error(), "no executable path");
    // Right folder, wrong program name; the next case has the right name but no versions folder
    // above it.
    EXPECT_EQ(updater_config("0.1.3", layout.root() / "versions/0.1.3/bin/bees", settings).error(), "not an installed copy");
    EXPECT_EQ(updater_config("0.1.3", layout.root() / "other/0.1.3/bin/nuvrin_bees", settings).error(), "not an installed copy");
    // current must be a symlink, not a folder
    std::filesystem::remove(layout.root() / "current");
    std::filesystem::create_directory(layout.root() / "current");
    EXPECT_EQ(updater_config("0.1.3", exe, settings).error(), "not an installed copy");
    // the test program itself runs from the build tree
    EXPECT_EQ(updater_config().error(), "not an installed copy");
}

TEST(UpdaterConfig, BuildValues) {
    UpdateSettings s = build_settings();
    EXPECT_TRUE(s.base_url.starts_with("https://"));
    // manifest_url joins with its own slash, so a base ending in one would double it.
    EXPECT_FALSE(s.base_url.ends_with("/"));
    EXPECT_TRUE(download_host(s).ends_with("nuvrin.invalid"));
    EXPECT_EQ(s.channel, "stable");
    EXPECT_EQ(s.platform_key, "linux-x86_64");
    // Only the length is checked here; as padded base64 it has to be a multiple of four.
    EXPECT_EQ(s.public_key.size(), 152u);
    EXPECT_EQ(manifest_url(s), s.base_url + "/stable/latest.json");
}

TEST(UpdaterConfig, TheEndpointsFileOnlyInTestBuilds) {
    nbtest::TempDir dir("nb-endpoints");
    updtest::write_file(dir / "endpoints.json", R"({"release_base_url":"https://127.0.0.1:9/rel","update_public_key":"a2V5"})");
    ::setenv("BEES_TEST_ENDPOINTS", (dir / "endpoints.json").c_str(), 1);
    // The variable is set just around this call and cleared before the checks, so a failing check
    // cannot leave it behind for later tests.
    UpdateSettings s = build_settings();
    ::unsetenv("BEES_TEST_ENDPOINTS");
#if defined(NB_TEST_ENDPOINTS)
    EXPECT_EQ(s.base_url, "https://127.0.0.1:9/rel");
    EXPECT_EQ(s.public_key, "a2V5");
#else
    // The second call runs with the variable cleared, so equal values show that the file had no
    // effect.
    EXPECT_EQ(s.base_url, build_settings().base_url);
    EXPECT_EQ(s.public_key.size(), 152u);
#endif
}

}  // namespace
}  // namespace update
