#pragma once
// The copy of the console program in the data directory's bin folder: the desktop program puts
// it there at every start and the hooks it installs name it; `bees wire` installs it too.
#include <filesystem>

#include "base/error.hpp"

namespace hive {

// Copies `source` to `target` when target is missing, is not a regular file (a link is
// replaced by a real copy) or differs in size; equal sizes mean no copy. The bytes go to a temp
// sibling of mode 0755 that is renamed over the target, so a hook running meanwhile finds the
// old or the new program whole, and a running program is never written. A folder at the target
// stays as it is (an error). Gives whether it copied.
base::Result<bool> refresh_copy(const std::filesystem::path& source, const std::filesystem::path& target);

// bin/bees for `bees wire`: a copy of the running program (through a temp sibling) when none is there.
base::Result<std::filesystem::path> installed_bees();

}  // namespace hive
