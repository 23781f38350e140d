/*
 * Checks the platform lookups that depend on the surroundings of the process: home folder, PATH
 * search, own executable, random hex and processor count. The environment tests save the variable
 * they change and put it back at the end, since setenv acts on the whole process and later tests
 * would see the change.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system.hpp"

namespace fs = std::filesystem;

TEST(System, HomeFromEnvironment) {
    const char* old = std::getenv("HOME");
    std::string saved = old ? old : "";
    setenv("HOME", "/tmp/some-home", 1);
    EXPECT_EQ(platform::home_dir(), "/tmp/some-home");
    setenv("HOME", "", 1);
    EXPECT_FALSE(platform::home_dir().empty());  // falls back to the passwd entry
    if (old) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
}

TEST(System, FindOnPathWantsExecutableFiles) {
    fs::path dir = fs::temp_directory_path() / ("nb-path-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "a" / "tool2");  // a folder never counts
    std::ofstream(dir / "a" / "tool") << "#!/bin/sh\n";  // not executable
    std::ofstream(dir / "b" / "tool") << "#!/bin/sh\n";
    ::chmod((dir / "b" / "tool").c_str(), 0755);
    std::string saved = std::getenv("PATH");
    // Folder a comes first, so the plain file a/tool is met before the executable b/tool and has
    // to be passed over.
    setenv("PATH", ((dir / "a").string() + ":" + (dir / "b").string()).c_str(), 1);
    EXPECT_EQ(platform::find_on_path("tool"), dir / "b" / "tool");
    EXPECT_FALSE(platform::find_on_path("tool2"));
    EXPECT_FALSE(platform::find_on_path("b/tool"));
    setenv("PATH", saved.c_str(), 1);
    fs::remove_all(dir);
}

TEST(System, SelfAndRandom) {
    auto self = platform::self_exe();
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->is_absolute());
    auto a = platform::random_hex(32), b = platform::random_hex(32);
    // Two hex digits per byte: 32 bytes give 64 characters.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(System, ProcessorCountFollowsTheAffinityMask) {
    unsigned n = platform::processor_count();
    EXPECT_GE(n, 1u);
    // An affinity mask can only narrow the set of configured processors, so their number is the
    // upper bound.
    EXPECT_LE(static_cast<long>(n), sysconf(_SC_NPROCESSORS_CONF));
}
