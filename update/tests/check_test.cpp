// The release check against the TLS release server: what is looked at, what is refused, and a
// newer release that ends staged.
#include <gtest/gtest.h>

#include "support/release_fixture.hpp"
#include "update/fetch.hpp"
#include "update/minisign.hpp"

namespace update {
namespace {

// Joins the fixture parts into a whole check: a key signs the archive, the server publishes the
// manifest, and check_for_update runs against a temporary layout.
class Check : public ::testing::Test {
protected:
    Check() : config(layout.config(server.settings(key))) {}

    // Signs and hashes `body` for `version` but takes both URLs as given, so a row can pair a
    // valid signature with a URL that must be refused.
    std::string entry_json(const std::string& installer, const std::string& archive_url, const std::string& body,
                           const std::string& version) {
        Sha256 sha;
        sha.update(body);
        return fmt::format(R"({{"installer":"{}","archive":"{}","signature":"{}","sha256":"{}"}})", installer, archive_url,
                           updtest::base64(key.sign(body, "version:" + version)), sha256_hex(sha.finish()));
    }
    // `platforms` goes into the manifest as raw JSON, which lets a row publish an incomplete
    // entry.
    void publish(const std::string& version, const std::string& platforms) {
        server.serve("/rel/stable/latest.json",
                     {.body = fmt::format(R"({{"version":"{}","notes":"","pub_date":"2026-12-27","platforms":{}}})", version,
                                          platforms)});
    }

    // Members are built in this order, and `config` needs the server, the key and the layout, so
    // it must stay below them.
    updtest::ReleaseServer server;
    updtest::SigningKey key = updtest::SigningKey::make();
    updtest::InstalledLayout layout;
    UpdaterConfig config;
    const std::string archive = updtest::tar_gz(updtest::release_entries("0.1.4"));
};

// An empty `error` expects success without an update, not a failure. Whatever the outcome, a row
// may cost one request and must leave nothing staged.
TEST_F(Check, OutcomesAndRefusals) {
    const std::string good = server.url("/rel/0.1.4/r.tar.gz");
    const std::string source = server.url("/rel/0.1.4/source.tar.gz");
    const std::string outside = "https://evil.invalid/r.tar.gz";
    const std::string prefix = server.url("/rel/");
    struct Row {
        std::string name;
        std::string version;
        std::string platforms;
        std::string error;  // empty: no update
    };
    // Both URLs lie outside the release prefix, so a check that looked at them before comparing
    // versions would fail the first three rows with "is outside".
    const std::string bad_urls = fmt::format(R"({{"linux-x86_64":{}}})", entry_json(outside, outside, archive, "0.1.3"));
    // The "?i" on the installer makes the two outside URLs differ, so the message shows which was
    // named. The last row has its bad entry under platform "x", yet the whole manifest is refused:
    // entries are checked before one is picked.
    const Row rows[] = {
        {"same version, URLs never looked at", "0.1.3", bad_urls, ""},
        {"lower version", "0.1.2", bad_urls, ""},
        {"pre-release of this version", "0.1.3-rc.1", bad_urls, ""},
        {"newer, not for this platform", "0.1.4",
         fmt::format(R"({{"windows-x86_64":{}}})", entry_json(good, source, archive, "0.1.4")), ""},
        {"archive outside", "0.1.4", fmt::format(R"({{"linux-x86_64":{}}})", entry_json(good, outside, archive, "0.1.4")),
         outside + " is outside " + prefix},
        {"both outside: the archive named", "0.1.4",
         fmt::format(R"({{"linux-x86_64":{}}})", entry_json(outside + "?i", outside, archive, "0.1.4")),
         outside + " is outside " + prefix},
        {"installer with ..", "0.1.4",
         fmt::format(R"({{"linux-x86_64":{}}})", entry_json(server.url("/rel/0.1.4/../r.tar.gz"), source, archive, "0.1.4")),
         server.url("/rel/0.1.4/../r.tar.gz") + " is outside " + prefix},
        {"two-number version", "1.0", "{}", "manifest version: invalid version `1.0`: expected MAJOR.MINOR.PATCH"},
        {"bad entry elsewhere", "0.1.4", R"({"x":{"installer":"i"}})", "latest.json: platforms.x: missing field `archive`"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        publish(r.version, r.platforms);
        // The server counts across all rows, so each row compares with its own starting value.
        const auto before = server.request_count();
        auto result = check_for_update(config);
        if (r.error.empty()) {
            ASSERT_TRUE(result) << result.error().to_string();
            EXPECT_FALSE(result->has_value());
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().to_string(), r.error);
        }
        EXPECT_EQ(server.request_count(), before + 1);  // the manifest only
        EXPECT_FALSE(std::filesystem::exists(layout.root() / "staged/0.1.4"));
    }
}

// The body is 1048577 blanks, one byte over the cap. The error is about size, not JSON, so the
// limit acts before parsing.
TEST_F(Check, AManifestOverItsCap) {
    server.serve("/rel/stable/latest.json", {.body = std::string(kManifestCap + 1, ' '), .unframed = true});
    auto result = check_for_update(config);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "download exceeds 1048576 bytes");
}

// 0.1.4 ranks above the installed 0.1.3, and the build part has to survive into the result: the
// staged folder is named "0.1.4+build.7", exactly as the manifest spells it.
TEST_F(Check, ANewerReleaseEndsStagedWithTheManifestsVersionText) {
    const std::string version = "0.1.4+build.7";
    server.serve("/rel/0.1.4/r.tar.gz", {.body = archive});
    // The same text goes into the manifest and the signed comment, because download_and_verify
    // looks for "version:0.1.4+build.7" there.
    publish(version, fmt::format(R"({{"linux-x86_64":{}}})",
                                 entry_json(server.url("/rel/0.1.4/r.tar.gz"), server.url("/rel/0.1.4/s.tar.gz"), archive, version)));
    auto result = check_for_update(config);
    ASSERT_TRUE(result) << result.error().to_string();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->version, version);
    EXPECT_EQ((*result)->installer, layout.root() / "staged" / version);
    // Shows that the result is the unpacked folder rather than the downloaded archive.
    EXPECT_TRUE(std::filesystem::is_regular_file((*result)->installer / "bin/nuvrin_bees"));
}

}  // namespace
}  // namespace update
