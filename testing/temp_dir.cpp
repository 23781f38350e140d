#include "testing/temp_dir.hpp"

#include <cstdlib>
#include <string>

namespace nbtest {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nb-gw-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) std::abort();
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace nbtest
