// The real nuvrin_bees started as an installed copy (<root>/current/bin/nuvrin_bees) against a TLS
// release server on loopback: it stages a newer release, reports a bad one on standard error and
// keeps running, and from the build tree it asks no server at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/launch/tests/support/program_shell.hpp"
#include "hive/tests/support/temp_env.hpp"
#include "update/minisign.hpp"
#include "update/tests/support/release_fixture.hpp"

namespace {
namespace fs = std::filesystem;
using launchtest::have_display_tools;
using launchtest::kFindWindow;
using launchtest::run;
using launchtest::shell_quote;




// Each test gets a fresh fixture, so the directory tree, the signing key and the server's request
// count start anew. Tests call offer before launch, since the program may ask for the manifest as
// soon as it runs.
class UpdateProgram : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running.
    void SetUp() override {
        if (!have_display_tools()) GTEST_SKIP() << "needs a display and xdotool";
        for (const char* name : {"nuvrin_bees", "bees"}) {
            fs::create_directories(root() / "versions/0.1.3/bin");
            fs::copy_file(fs::path(NB_BIN_DIR) / name, root() / "versions/0.1.3/bin" / name);
        }
        // The link's target is relative, so it resolves against root() and reads back as exactly
        // "versions/0.1.3", the string the tests compare with.
        fs::create_directory_symlink("versions/0.1.3", root() / "current");
        nbtest::write_text(endpoints(), fmt::format(R"({{"release_base_url":"{}","update_public_key":"{}"}})",
                                                    server.url("/rel"), key.public_key_base64()));
    }
    fs::path root() const { return env.root() / "nuvrin-bees"; }
    fs::path endpoints() const { return env.root() / "endpoints.json"; }
    fs::path err_file() const { return env.root() / "stderr.txt"; }

    // The signature and the SHA-256 are both taken before the flip, so with flip set they describe
    // the intact archive while the server hands out one with a single changed bit. The version
    // 0.1.4 stands in the signed text, the paths and the manifest, and has to change in all of
    // them together.
    void offer(std::string archive, bool flip = false) {
        update::Sha256 sha;
        sha.update(archive);
        const std::string signature = updtest::base64(key.sign(archive, "version:0.1.4"));
        if (flip) archive[archive.size() / 2] ^= 0x01;
        server.serve("/rel/0.1.4/r.tar.gz", {.body = archive});
        server.serve("/rel/stable/latest.json",
                     {.body = fmt::format(R"({{"version":"0.1.4","notes":"","pub_date":"","platforms":{{"linux-x86_64":{{
                         "installer":"{}","archive":"{}","signature":"{}","sha256":"{}"}}}}}})",
                                          server.url("/rel/0.1.4/r.tar.gz"), server.url("/rel/0.1.4/s.tar.gz"), signature,
                                          update::sha256_hex(sha.finish()))});
    }

    // Starts the program, waits for its window and then for `until` (a shell test, 60 s at most),
    // presses Ctrl+Q in the window and gives the exit status.
    int launch(const fs::path& program, const std::string& until) {
        // The wait for `until` gives up silently after 600 rounds, so callers check the awaited
        // result themselves. The guard kills a program that has not quit 20 seconds after the key
        // press, which makes the status 137 (128 + 9) instead of a hang. Its output goes to
        // /dev/null because its sleep can outlive the kill and would otherwise hold the script's
        // output open.
        const std::string script =
            "cd " + shell_quote(env.root().string()) + " || exit 1; export BEES_TEST_ENDPOINTS=" + shell_quote(endpoints().string()) +
            "; " + shell_quote(program.string()) + " >/dev/null 2>" + shell_quote(err_file().string()) + " & pid=$!; "
            + kFindWindow +
            "for i in $(seq 600); do " + until + " && break; sleep 0.1; done; "
            "timeout 10 xdotool key --window $w ctrl+q 2>/dev/null; "
            "( sleep 20; kill -9 $pid ) >/dev/null 2>&1 & guard=$!; "
            "wait $pid; status=$?; kill $guard 2>/dev/null; echo $status";
        const std::string out = run("bash -c " + shell_quote(script));
        // The status is the last line; with no newline, rfind gives npos and npos + 1 wraps to 0,
        // so the whole text is read. No output gives -1, which no test takes for success.
        return out.empty() ? -1 : std::atoi(out.substr(out.rfind('\n') + 1).c_str());
    }
    std::vector<std::string> staged() const {
        std::vector<std::string> out;
        std::error_code ec;
        // With the error code, a missing directory gives an empty list instead of an exception.
        // Iteration order is unspecified, hence the sort, which puts ".lock" before "0.1.4".
        for (auto& e : fs::directory_iterator(root() / "staged", ec)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    nbtest::TempEnv env;
    updtest::ReleaseServer server;
    updtest::SigningKey key = updtest::SigningKey::make();
};

TEST_F(UpdateProgram, AnInstalledCopyStagesTheNewerRelease) {
    offer(updtest::tar_gz(updtest::release_entries("0.1.4")));
    const fs::path program = root() / "staged/0.1.4/bin/nuvrin_bees";
    EXPECT_EQ(launch(root() / "current/bin/nuvrin_bees", "[ -x " + shell_quote(program.string()) + " ]"), 0)
        << nbtest::read_text(err_file());
    EXPECT_EQ(staged(), (std::vector<std::string>{".lock", "0.1.4"}));
    // Staging leaves the running version in place: the link still names 0.1.3.
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.1.3");
    EXPECT_EQ(nbtest::read_text(err_file()).find("update check failed"), std::string::npos) << nbtest::read_text(err_file());
}

TEST_F(UpdateProgram, AFlippedByteIsReportedAndTheProgramRunsOn) {
    offer(updtest::tar_gz(updtest::release_entries("0.1.4")), true);
    EXPECT_EQ(launch(root() / "current/bin/nuvrin_bees", "grep -q 'update check failed' " + shell_quote(err_file().string())), 0);
    const std::string err = nbtest::read_text(err_file());
    EXPECT_NE(err.find("nuvrin-bees: update check failed: minisign verification failed: The signature verification failed\n"),
              std::string::npos)
        << err;
    // The lock file remains, but nothing of the rejected release does.
    EXPECT_EQ(staged(), (std::vector<std::string>{".lock"}));
    EXPECT_EQ(fs::read_symlink(root() / "current"), "versions/0.1.3");
}

TEST_F(UpdateProgram, FromTheBuildTreeNoServerIsAsked) {
    offer(updtest::tar_gz(updtest::release_entries("0.1.4")));
    // The condition succeeds on its first round after one second, which gives a stray request time
    // to arrive before the count is read.
    EXPECT_EQ(launch(fs::path(NB_BIN_DIR) / "nuvrin_bees", "sleep 1; true"), 0) << nbtest::read_text(err_file());
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
