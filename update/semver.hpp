#pragma once
// Semantic Versioning 2.0.0 text, parsed strictly, and the order releases are compared by: the
// standard precedence, then the build metadata (which the standard ignores), so "0.1.3+1" ranks
// above "0.1.3" and a rebuilt release is offered.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace update {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;    // pre-release identifiers, as written
    std::vector<std::string> build;  // build identifiers, as written
};

// MAJOR.MINOR.PATCH[-pre][+build]: numbers without leading zeros that fit 64 bits, no empty
// identifier, no blanks, no "v". Errors name what is wrong ("invalid version `v1.0.0`: …").
base::Result<Version> parse_version(std::string_view text);

std::strong_ordering compare_versions(const Version& a, const Version& b);

// True only when `candidate` ranks strictly above `current`.
bool is_newer(const Version& candidate, const Version& current);

}  // namespace update
