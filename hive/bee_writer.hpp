#pragma once
// Writes a bee's meta.json so that a concurrent reader sees the old record or the new one whole.
#include <filesystem>
#include <string>

#include "hive/bee.hpp"
#include "base/error.hpp"

namespace hive {

// The exact text of meta.json: eleven members in order, two-space indent, no final line feed.
base::Result<std::string> meta_text(const Meta& meta);

// Writes `.meta.json.tmp` in the bee folder and renames it over meta.json.
base::Result<> write_meta(const std::filesystem::path& bee_dir, const Meta& meta);

}  // namespace hive
