// open_url through a fake xdg-open on PATH, a failing one, and a PATH without one.
#include "platform/browser.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/system.hpp"

namespace {

namespace fs = std::filesystem;

// Swaps PATH for one scope. The old value is captured by the member initializer, which runs before
// the constructor body overwrites it.
struct PathSwap {
    std::string old = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit PathSwap(const std::string& p) { ::setenv("PATH", p.c_str(), 1); }
    ~PathSwap() { ::setenv("PATH", old.c_str(), 1); }
};

TEST(OpenUrl, StartsXdgOpenWithTheUrl) {
    const fs::path dir = fs::temp_directory_path() / ("nb-browser-" + platform::random_hex(6));
    fs::create_directories(dir);
    const fs::path seen = dir / "seen";
    {
        std::ofstream f(dir / "xdg-open");
        // The script records its argument count and first argument, then renames the result into
        // place, so the polling loop can never read a half-written file.
        f << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << seen.string() << ".tmp' && mv '" << seen.string() << ".tmp' '"
          << seen.string() << "'\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    {
        // The fake's folder comes first so it wins over an installed xdg-open; the system folders
        // stay because the script needs mv.
        PathSwap path(dir.string() + ":/usr/bin:/bin");
        EXPECT_EQ(platform::open_url("https://example.invalid/a?b=c&d=e f"), std::nullopt);
    }
    // The script's output may appear after open_url has returned, so this polls for up to 500 * 10
    // ms = 5 s.
    for (int i = 0; i < 500 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(seen);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The leading 1 shows that the URL arrived as a single argument: no shell split it at the
    // space or the ampersand.
    EXPECT_EQ(got, "1|https://example.invalid/a?b=c&d=e f");
    // An opener that finds no browser fails with its status.
    {
        fs::create_directories(dir / "failing");
        std::ofstream f(dir / "failing" / "xdg-open");
        f << "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n";
    }
    fs::permissions(dir / "failing" / "xdg-open", fs::perms::owner_all);
    {
        PathSwap path((dir / "failing").string() + ":/usr/bin:/bin");
        EXPECT_EQ(platform::open_url("https://example.invalid/"), std::optional<std::string>("xdg-open failed (exit code: 3)"));
    }
    {
        // This folder is never created, so the lookup has nowhere to find an opener.
        PathSwap path((dir / "empty").string());
        EXPECT_EQ(platform::open_url("https://example.invalid/"), std::optional<std::string>("No such file or directory"));
    }
    fs::remove_all(dir);
}

}  // namespace
