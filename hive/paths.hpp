#pragma once
// Where the data directory and its entries live. These functions only compute paths: they read
// the environment afresh on every call and never create or test anything.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace hive {

// $BEES_HOME as it stands (the empty value too), else the home folder + ".nuvrin-bees".
std::filesystem::path bees_home();
std::filesystem::path state_path();
std::filesystem::path account_dir();
std::filesystem::path bin_dir();
std::filesystem::path hives_dir();
// keys/<id>.key; the id is used unchanged (readers and writers check it with check_provider_id).
std::filesystem::path key_path(std::string_view provider_id);

// The console program's paths.
// $BEES_HIVE as it stands, else hives/default. A value that is not an absolute path (empty,
// blank, relative) counts as unset: it would name a place in the working folder, usually the
// user's repository.
std::filesystem::path current_hive();
// $BEES_HIVE, or none when it is unset or no absolute path (then a warning goes to standard
// error, once).
std::optional<std::string> hive_env();
std::filesystem::path gateway_dir();
std::filesystem::path worker_home();

// Joins like the platform does, except that an empty base adds nothing, so the empty data
// directory gives relative paths ("state.json", not "/state.json").
std::filesystem::path join(const std::filesystem::path& base, const std::filesystem::path& name);

}  // namespace hive
