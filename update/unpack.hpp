#pragma once
// Unpacking a release archive (.tar.gz of one version folder) into a fresh folder, refusing
// anything that could reach outside it or carry more than files: only regular files, folders and
// symlinks that stay inside; modes cut to 0755 or 0644; bounded in size and entry count.
#include <cstdint>
#include <filesystem>

#include "base/error.hpp"

namespace update {

struct UnpackLimits {
    std::uint64_t max_bytes = std::uint64_t{2} << 30;  // the sum of the files' sizes
    std::uint64_t max_entries = 100000;
};

// Creates `dest` (which must not exist) and fills it. A refusal reads "archive: {entry}: {reason}";
// what was unpacked before it stays for the caller to remove.
base::Result<> unpack_release(const std::filesystem::path& archive, const std::filesystem::path& dest,
                              const UnpackLimits& limits = {});

}  // namespace update
