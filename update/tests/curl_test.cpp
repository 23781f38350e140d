// Downloads through the real curl against a TLS server on loopback, and a fake curl first on
// PATH only for what real curl never writes.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/release_fixture.hpp"
#include "update/fetch.hpp"

namespace update {
namespace {

// The children of this process still in the process table (running or unreaped).
std::vector<pid_t> our_children() {
    // Walks /proc and keeps the processes whose parent is this one. A child that has ended stays
    // listed until it is waited for, so an empty result means every curl was reaped.
    std::vector<pid_t> out;
    DIR* d = ::opendir("/proc");
    while (dirent* e = ::readdir(d)) {
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        // atoi gives 0 for names that are not numbers, such as "self" or "..".
        if (pid <= 0) continue;
        std::string stat = updtest::read_file(fmt::format("/proc/{}/stat", pid));
        // The command name stands in parentheses and may itself hold blanks or ")", so the fields
        // are read after the last one: "42 (a) b) S 7" gives state S and parent 7.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        int ppid = 0;
        char state = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == ::getpid()) out.push_back(pid);
    }
    ::closedir(d);
    return out;
}

class Fetch : public ::testing::Test {
protected:
    // Collects the body and, on success, checks that no chunk was larger than 65536 bytes. A
    // failed download returns from NB_TRY before that check.
    base::Result<std::string> fetch(const std::string& url, std::size_t cap = kManifestCap) {
        std::string body;
        std::size_t largest = 0;
        NB_TRY(fetch_with_curl(url, cap, "127.0.0.1", [&](std::string_view chunk) -> base::Result<> {
            largest = std::max(largest, chunk.size());
            body.append(chunk);
            return {};
        }));
        EXPECT_LE(largest, 65536u);
        return body;
    }
    updtest::ReleaseServer server;
};

// 1048576 bytes pass and 1048577 fail. The children are counted after both downloads, so it covers
// a curl that ended by itself and one cut off at the cap.
TEST_F(Fetch, TheCapIsExactAndCurlIsAlwaysReaped) {
    const std::string mib(kManifestCap, 'm');
    server.serve("/exact", {.body = mib, .unframed = true});
    server.serve("/over", {.body = mib + "+", .unframed = true});
    auto exact = fetch(server.url("/exact"));
    ASSERT_TRUE(exact) << exact.error().to_string();
    EXPECT_EQ(*exact, mib);
    auto over = fetch(server.url("/over"));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().to_string(), "download exceeds 1048576 bytes");
    EXPECT_TRUE(our_children().empty());
}

TEST_F(Fetch, RefusedBeforeCurlStarts) {
    EXPECT_EQ(fetch("http://127.0.0.1:1/x").error().to_string(), "not an https URL");
    EXPECT_EQ(fetch("HTTPS://127.0.0.1:1/x").error().to_string(), "not an https URL");
    EXPECT_EQ(fetch("https://localhost:1/x").error().to_string(), "host localhost is not allowed");
    EXPECT_EQ(server.request_count(), 0u);
}

// "/same" stays on the allowed host and passes. "/moved" reaches the same server under another
// name, and the refusal rests on the final URL that curl reports, hence the "redirect target" in
// the message.
TEST_F(Fetch, RedirectsOffTheHostAreRefusedThoughCurlFollowedThem) {
    server.serve("/body", {.body = "content"});
    server.serve("/moved", {.status = 302, .location = fmt::format("https://localhost:{}/body", server.port())});
    server.serve("/same", {.status = 302, .location = "/body"});
    auto same = fetch(server.url("/same"));
    ASSERT_TRUE(same) << same.error().to_string();
    EXPECT_EQ(*same, "content");
    auto moved = fetch(server.url("/moved"));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().to_string(), "redirect target: host localhost is not allowed");
}

// A failure carries the requested URL followed by curl's own message from stderr.
TEST_F(Fetch, HttpErrorsAndCutBodiesCarryCurlsMessage) {
    const std::string url = server.url("/missing");
    auto missing = fetch(url);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(), "curl " + url + ": curl: (22) The requested URL returned error: 404");

    // Content-Length promises more than arrives.
    server.serve("/cut", {.body = std::string(1000, 'c'), .cut = true});
    auto cut = fetch(server.url("/cut"));
    ASSERT_FALSE(cut);
    // Only the start is compared, up to curl's code 18 for a transfer that ended early; the rest
    // of the message is left open.
    EXPECT_TRUE(cut.error().to_string().starts_with("curl " + server.url("/cut") + ": curl: (18)")) << cut.error().to_string();

    // The page redirects to itself, so the limit of 3 redirects is what ends it.
    server.serve("/loop", {.status = 302, .location = "/loop"});
    auto loop = fetch(server.url("/loop"));
    ASSERT_FALSE(loop);
    EXPECT_TRUE(loop.error().to_string().starts_with("curl " + server.url("/loop") + ": curl: (47) Maximum (3) redirects followed"))
        << loop.error().to_string();
}

// Were the file read, "output" would send the body elsewhere and "verbose" would add text to
// stderr, so the plain "content" result shows it is ignored.
TEST_F(Fetch, ACurlrcInHomeChangesNothing) {
    nbtest::TempDir home("nb-home");
    updtest::write_file(home.path() / ".curlrc", "verbose\ninsecure\noutput = /tmp/nb-curlrc-output\n");
    const char* old = std::getenv("HOME");
    std::string saved = old ? old : "";
    ::setenv("HOME", home.path().c_str(), 1);
    server.serve("/body", {.body = "content"});
    auto r = fetch(server.url("/body"));
    ::setenv("HOME", saved.c_str(), 1);
    // HOME is put back before this line, because ASSERT_TRUE leaves the test at once on failure.
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(*r, "content");
}

// The body is 4 << 20 = 4194304 bytes, at least 64 chunks of 65536, so a count of exactly 2 shows
// that nothing is delivered after the failure. The consumer's own error comes back unchanged, and
// curl is reaped although it had more to send.
TEST_F(Fetch, ConsumerFailureEndsTheDownload) {
    server.serve("/big", {.body = std::string(4 << 20, 'b'), .unframed = true});
    int calls = 0;
    auto r = fetch_with_curl(server.url("/big"), kInstallerCap, "127.0.0.1", [&](std::string_view) -> base::Result<> {
        if (++calls == 2) return base::fail("disk full");
        return {};
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "disk full");
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(our_children().empty());
}

// A fake curl first on PATH: it records its arguments and writes what the test asks.
class FakeCurl : public ::testing::Test {
protected:
    // The test's folder goes in front and the old PATH stays behind it, so only curl is replaced.
    void SetUp() override {
        old_path = std::getenv("PATH");
        ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", old_path.c_str(), 1); }
    // The stderr text becomes a printf format inside single quotes: "\\n" here turns into a line
    // feed and "\\377" into one byte, so it must hold no "'" and no stray "%". Standard output is
    // "body" every time.
    void script(const std::string& stderr_text, int code = 0) {
        updtest::write_file(dir / "curl",
                            fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '{}'\nprintf body\n"
                                        "printf '{}' >&2\nexit {}\n",
                                        (dir / "args").string(), stderr_text, code),
                            0755);
    }
    // Splits the record at line feeds, so an argument that contains line feeds comes back as
    // several entries.
    std::vector<std::string> args() {
        std::vector<std::string> out;
        std::string s = updtest::read_file(dir / "args");
        for (std::size_t at; (at = s.find('\n')) != std::string::npos; s.erase(0, at + 1)) out.push_back(s.substr(0, at));
        return out;
    }
    nbtest::TempDir dir{"nb-fake-curl"};
    std::string old_path;
};

// Pins the complete argument list in order. "--disable" has to come first, since curl skips its
// config file only when that is the first argument, and kInstallerCap shows up as "--max-filesize"
// 536870912.
TEST_F(FakeCurl, TheArgumentListAndTheMarker) {
    script("\\nbees-effective-url:https://h.invalid/x\\n");
    std::string body;
    auto r = fetch_with_curl("https://h.invalid/file", kInstallerCap, "h.invalid", [&](std::string_view c) -> base::Result<> {
        body.append(c);
        return {};
    });
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(body, "body");
    const std::vector<std::string> want = {"--disable", "--fail", "--silent", "--show-error", "--location", "--max-redirs", "3",
                                           "--proto", "=https", "--proto-redir", "=https", "--connect-timeout", "20",
                                           "--max-time", "1800", "--max-filesize", "536870912", "--write-out",
                                           "%{stderr}\nbees-effective-url:%{url_effective}\n", "--output", "-",
                                           "https://h.invalid/file"};
    // the write-out template holds line feeds, so it spans lines of the record
    std::vector<std::string> got = args();
    // Both lists are joined with line feeds before comparing, which evens out the argument that
    // args split.
    std::string joined, wanted;
    for (auto& a : got) joined += a + "\n";
    for (auto& a : want) wanted += a + "\n";
    EXPECT_EQ(joined, wanted);
}

// The script's four bytes of body stay below the cap of 100, so each result depends on stderr and
// the exit code alone.
TEST_F(FakeCurl, NoMarkerOrTheMarkerTwice) {
    auto fetch = [&] { return fetch_with_curl("https://h.invalid/f", 100, "h.invalid", [](std::string_view) -> base::Result<> { return {}; }); };
    // Without a marker there is no final URL to check, and a successful exit alone is not enough.
    script("warning\\n");
    EXPECT_EQ(fetch().error().to_string(), "redirect target: not an https URL");
    // The last marker counts: here the allowed host comes second and passes, in the next case the
    // order is reversed and it fails.
    script("bees-effective-url:https://evil.invalid/\\nbees-effective-url:https://h.invalid/f\\n");
    EXPECT_TRUE(fetch());
    script("bees-effective-url:https://h.invalid/f\\nbees-effective-url:https://evil.invalid/\\n");
    EXPECT_EQ(fetch().error().to_string(), "redirect target: host evil.invalid is not allowed");
    // With a failing exit code the message is curl's text, trimmed and without the marker line.
    script("  curl: (6) nope \\n\\nbees-effective-url:https://h.invalid/f\\n", 6);
    EXPECT_EQ(fetch().error().to_string(), "curl https://h.invalid/f: curl: (6) nope");
    // The two bytes are not valid UTF-8, and each becomes one U+FFFD. The marker is missing too,
    // yet the curl error is reported, so the exit code takes precedence.
    script("\\377\\376 broken\\n", 7);
    EXPECT_EQ(fetch().error().to_string(), "curl https://h.invalid/f: \xef\xbf\xbd\xef\xbf\xbd broken");
}

// PATH holds one empty folder, so no curl can be found. The message begins with "curl: " and has
// no URL, unlike the failures of a curl that ran.
TEST(CurlMissing, ReportedUnderCurl) {
    const std::string old = std::getenv("PATH");
    nbtest::TempDir empty("nb-no-curl");
    ::setenv("PATH", empty.path().c_str(), 1);
    auto r = fetch_with_curl("https://h.invalid/f", 100, "h.invalid", [](std::string_view) -> base::Result<> { return {}; });
    ::setenv("PATH", old.c_str(), 1);
    // PATH is already restored here, so a failing assertion does not leave later tests without it.
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().to_string().starts_with("curl: ")) << r.error().to_string();
}

}  // namespace
}  // namespace update
