/*
 * Points the process environment into a temp folder while a test runs, and reads and writes the
 * small files tests need. TempEnv sets its variables through ScopedEnv objects, which put the old
 * values back when it ends; they are destroyed before the folder is.
 */
#include "temp_env.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace nbtest {

namespace fs = std::filesystem;

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Must come before the change, and must copy, since setenv may invalidate the pointer from
    // getenv.
    if (const char* v = std::getenv(name_.c_str())) old_ = v;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

TempEnv::TempEnv() {
    fs::create_directories(home());
    auto set = [&](const char* name, std::optional<std::string> value) {
        vars_.push_back(std::make_unique<ScopedEnv>(name, std::move(value)));
    };
    set("HOME", home().string());
    set("BEES_HOME", bees_home().string());
    set("BEES_HIVE", hive().string());
    for (const char* v : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "GEMINI_CLI_HOME", "XDG_CONFIG_HOME"}) set(v, std::nullopt);
}

void write_text(const fs::path& p, const std::string& text) {
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Returns the permission bits, or 0 if stat fails, so a missing file looks like mode 0000.
unsigned file_mode(const fs::path& p) {
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace nbtest
