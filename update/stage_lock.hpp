#pragma once
// The stage folder's guard: a private folder of this user, and an flock on its ".lock" held
// around a download with its unpacking, cleaning and applying, so two running copies never work
// on one stage.
#include <filesystem>

#include "base/error.hpp"
#include "platform/fd.hpp"

namespace update {

// Creates `dir` (0700) or checks that it is a folder of this user and not a symlink; the error
// reads "cannot write to {dir}" over the reason.
base::Result<> ensure_private_dir(const std::filesystem::path& dir);

class StageLock {
public:
    // "another copy is updating" when another holder has it.
    static base::Result<StageLock> take(const std::filesystem::path& dir);

private:
    platform::Fd fd_;
};

}  // namespace update
