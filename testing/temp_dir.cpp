/*
 * Makes a uniquely named folder or aborts, and on destruction gives its subfolders owner rights
 * before deleting the tree, ignoring errors.
 */
#include "testing/temp_dir.hpp"

#include <cstdlib>
#include <string>

namespace nbtest {

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir("nb-gw") {}

TempDir::TempDir(std::string_view stem) {
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    // mkdtemp writes the random part over the X's in place, so it needs this writable buffer.
    char* made = ::mkdtemp(pattern.data());
    if (!made) std::abort();
    path_ = made;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Make read-only test folders removable again.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

}  // namespace nbtest
