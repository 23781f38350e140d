#pragma once
// A fresh folder under the system's temp directory, removed with everything in it at the end.
#include <filesystem>
#include <string_view>

namespace nbtest {

class TempDir {
public:
    TempDir();
    // The folder's name starts with `stem` (then "-" and a random part).
    explicit TempDir(std::string_view stem);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

private:
    std::filesystem::path path_;
};

}  // namespace nbtest
