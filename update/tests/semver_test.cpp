// The version grammar and the order releases are offered by.
#include "update/semver.hpp"

#include <gtest/gtest.h>

namespace update {
namespace {

// Each core number must fit in 64 bits: 18446744073709551615 is the largest that does, and one
// more is refused. Blanks are not trimmed, and a leading zero is refused in the core and in
// numeric pre-release parts.
TEST(ParseVersion, AcceptsTheGrammarAndRefusesTheRest) {
    struct Row {
        const char* text;
        bool ok;
    };
    const Row rows[] = {
        {"0.1.3", true},
        {"1.0.0-alpha.1", true},
        {"1.0.0-x-y.0.z", true},
        {"0.1.4+build.7", true},
        {"1.0.0-rc.1+001", true},  // leading zeros are fine in build metadata
        {"18446744073709551615.0.0", true},
        {"18446744073709551616.0.0", false},
        {"1.0", false},
        {"1.0.0.0", false},
        {"v1.0.0", false},
        {" 1.0.0", false},
        {"1.0.0 ", false},
        {"01.0.0", false},
        {"1.00.0", false},
        {"1.0.0-01", false},
        {"1.0.0-", false},
        {"1.0.0+", false},
        {"1.0.0-a..b", false},
        {"1.0.0+a.", false},
        {"1.0.0-a_b", false},
        {"1..0", false},
        {"", false},
        {"1.0.0/..", false},
    };
    for (const auto& r : rows) EXPECT_EQ(parse_version(r.text).has_value(), r.ok) << r.text;
    EXPECT_EQ(parse_version("1.0").error().message(), "invalid version `1.0`: expected MAJOR.MINOR.PATCH");
    EXPECT_EQ(parse_version("01.0.0").error().message(), "invalid version `01.0.0`: major `01` has a leading zero");
}

// Parses a version the test knows to be valid. A bad text records a failure and yields a default
// Version, so the caller goes on.
Version v(const char* text) {
    auto r = parse_version(text);
    EXPECT_TRUE(r) << text;
    return r.value_or(Version{});
}

TEST(CompareVersions, PrecedenceChainThenBuildMetadata) {
    const char* chain[] = {
        // Semantic Versioning's own example
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1", "1.0.0",
        // then build metadata: empty lowest, digits by value then by length, digits below letters
        "1.0.0+0", "1.0.0+00", "1.0.0+1", "1.0.0+01", "1.0.0+2", "1.0.0+10", "1.0.0+a", "1.0.0+a.1",
        "1.0.1", "1.1.0", "2.0.0", "10.0.0",
    };
    // Every pair is compared in both orders, and each text with itself: 20 entries give 400
    // comparisons. The position in the chain is the expected answer, so a new entry must go in at
    // its exact place.
    for (std::size_t i = 0; i < std::size(chain); ++i) {
        for (std::size_t j = 0; j < std::size(chain); ++j) {
            auto c = compare_versions(v(chain[i]), v(chain[j]));
            EXPECT_EQ(c, i <=> j) << chain[i] << " vs " << chain[j];
        }
    }
}

TEST(IsNewer, AgainstTheRunningVersion) {
    // Build metadata counts, so 0.1.3+1 is newer than 0.1.3. An equal version is not newer, and a
    // pre-release of the running version ranks below it.
    const Version current = v("0.1.3");
    EXPECT_TRUE(is_newer(v("0.1.4-beta.1"), current));
    EXPECT_TRUE(is_newer(v("0.1.3+1"), current));
    EXPECT_TRUE(is_newer(v("0.2.0"), current));
    EXPECT_FALSE(is_newer(v("0.1.3"), current));
    EXPECT_FALSE(is_newer(v("0.1.3-rc.1"), current));
    EXPECT_FALSE(is_newer(v("0.1.2"), current));
}

}  // namespace
}  // namespace update
