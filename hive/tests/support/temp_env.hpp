#pragma once
// Test helpers: a fresh temp folder per test, and the environment pointed into it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.hpp"

namespace nbtest {

// Sets (or, with nullopt, unsets) one variable and puts the old value back at the end.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// HOME, BEES_HOME and BEES_HIVE inside a fresh temp folder; the coding CLIs' own variables unset.
class TempEnv {
public:
    TempEnv();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path home() const { return dir_ / "home"; }
    std::filesystem::path bees_home() const { return dir_ / "home" / ".nuvrin-bees"; }
    std::filesystem::path hive() const { return dir_ / "hive"; }

private:
    TempDir dir_{"nb-test"};
    std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

void write_text(const std::filesystem::path& p, const std::string& text);
std::string read_text(const std::filesystem::path& p);
unsigned file_mode(const std::filesystem::path& p);

}  // namespace nbtest
