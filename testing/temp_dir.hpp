#pragma once
// A fresh folder under the system's temp directory, removed with everything in it at the end.
#include <filesystem>

namespace nbtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace nbtest
