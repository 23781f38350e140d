// The updater against the programs it stands beside, in one run:
//   1. download_and_verify of a 256 MiB release from a TLS loopback server (in a child process, so
//      its copy of the body does not count) against `curl -o` plus `b2sum` and `sha256sum` of the
//      file (target at most 1.1x, RSS growth under 8 MiB);
//   2. unpacking a 200 MB release archive against `tar -xzf` of it (target at most 1.2x);
//   3. a check that finds nothing newer against `curl` of the manifest alone (target at most 1.2x);
//   4. apply_update against a posix_spawn of /bin/true (target at most 3x).
#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "testing/loopback_server.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tls.hpp"
#include "update/fetch.hpp"
#include "update/minisign.hpp"
#include "update/tests/support/release_fixture.hpp"
#include "update/unpack.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Takes a copy, so the caller's samples keep their order. The input must not be empty. The callers
// pass 3 or 21 samples, which gives the true middle: index 1 or index 10.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Finds one field of the process status, in KiB. The key must include the colon, as in "VmRSS:",
// because it is compared with a whole word. The rest of a line that does not match is read into
// `k` and dropped. A key that is not found gives 0.
long proc_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string k;
    long v = 0;
    while (in >> k) {
        if (k == key) {
            in >> v;
            return v;
        }
        std::getline(in, k);
    }
    return 0;
}

template <class F>
double seconds(F&& f) {
    auto t0 = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// argv[0] is the program and the rest its arguments. The child gets the current environment, which
// is how curl sees the CA bundle set in main. A failure ends the benchmark, since a time from a
// failed command would spoil the ratio.
void run(std::vector<std::string> argv) {
    platform::Command c{.program = argv[0], .args = {argv.begin() + 1, argv.end()}, .env = platform::current_environment()};
    auto out = platform::run(c);
    if (!out || !out->status.success()) {
        std::fprintf(stderr, "bench_update: %s failed\n", argv[0].c_str());
        std::exit(1);
    }
}

// A .tar.gz written straight to disk: bin/nuvrin_bees, then `files` files of `each` bytes.
void write_release(const fs::path& path, int files, std::size_t each, bool random) {
    archive* a = archive_write_new();
    // libarchive wants the filter in place before its option is set, and the filter and format
    // chosen before the file is opened.
    archive_write_add_filter_gzip(a);
    archive_write_set_filter_option(a, "gzip", "compression-level", "1");
    archive_write_set_format_pax_restricted(a);
    archive_write_open_filename(a, path.c_str());
    auto add = [&](const std::string& name, const std::string& data, unsigned mode) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, mode);
        // A tar header stands before its data and holds the length, so the size must be known when
        // the header is written.
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    };
    add("bin/nuvrin_bees", "#!/bin/sh\nexit 0\n", 0755);
    std::mt19937_64 rng(7);
    // One buffer serves all the files, but it is refilled for each from the same running
    // generator, so no file is a copy of the one before.
    std::string data(each, '\0');
    for (int i = 0; i < files; ++i) {
        for (std::size_t j = 0; j + 8 <= data.size(); j += 8) {
            // Random words hardly compress. The other branch keeps the low four bits of each byte
            // and sets the high ones to 4: 0xa7 becomes 0x47. Each byte is then one of 16 values,
            // and gzip can shrink the data to roughly half. The OR belongs to the second branch,
            // as ?: binds more loosely.
            std::uint64_t v = random ? rng() : (rng() & 0x0f0f0f0f0f0f0f0full) | 0x4040404040404040ull;
            std::memcpy(data.data() + j, &v, 8);
        }
        add("share/data" + std::to_string(i), data, 0644);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Resets the peak RSS, so VmHWM then tells the peak of what follows.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string file_text(const fs::path& p) { return updtest::read_file(p); }

}  // namespace

int main() {
    nbtest::TempDir dir("nb-bench-update");
    const auto certs = nbtest::make_test_certificates(dir.path());
    const fs::path big = dir / "big.tar.gz";
    // 256 << 20 is 268,435,456 bytes. With random content the archive is about as large as the
    // file inside it, so the download really moves that much.
    write_release(big, 1, std::size_t{256} << 20, true);
    const auto key = updtest::SigningKey::make();
    std::string body = file_text(big);
    update::Sha256 sha;
    sha.update(body);
    const std::string digest = update::sha256_hex(sha.finish());
    // Signed for version 0.1.4, the same version that release.manifest.version gets below. The
    // public half of this key goes into the settings.
    const std::string signature = updtest::base64(key.sign(body, "version:0.1.4"));
    const std::size_t big_size = body.size();
    // The archive text is dropped before anything is measured: clear() alone would keep the
    // capacity, and the memory would count in the RSS. Its size was saved above for the report.
    body.clear();
    body.shrink_to_fit();

    // The server lives in a child: its copies of the bodies stay out of our RSS.
    int ports[2];
    // The pipe carries one value, the port the child's server listens on, back to the parent.
    if (::pipe(ports) != 0) return 1;
    const pid_t server_pid = ::fork();
    if (server_pid == 0) {
        ::close(ports[0]);
        // Read after the fork, so these bytes exist in the child alone.
        const std::string release = file_text(big);
        const std::string manifest = R"({"version":"0.1.3","notes":"","pub_date":"","platforms":{}})";
        nbtest::LoopbackServer server(
            [&](const nbtest::RecordedRequest& req, std::size_t) {
                // Just this path returns the manifest, with the older version 0.1.3 and no
                // platforms; any other path returns the archive. That serves the release URL of
                // part 1 and the empty check of part 3.
                if (req.target == "/rel/stable/latest.json") return nbtest::ScriptedReply::json(200, manifest);
                return nbtest::ScriptedReply::json(200, release);
            },
            &certs.server);
        const std::uint16_t port = server.port();
        // Written once the server exists, so a parent that has read the port can connect. The
        // child then sleeps until the signal at the end of main.
        if (::write(ports[1], &port, sizeof port) != sizeof port) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ports[1]);
    std::uint16_t port = 0;
    // Blocks until the child has its port. The parent has closed its own write end, so if the
    // child dies early this read returns 0 and main stops instead of waiting forever.
    if (::read(ports[0], &port, sizeof port) != sizeof port) return 1;
    ::setenv("CURL_CA_BUNDLE", certs.ca_file.c_str(), 1);
    const std::string base = "https://127.0.0.1:" + std::to_string(port) + "/rel";

    updtest::InstalledLayout layout;
    update::UpdateSettings settings{.base_url = base, .public_key = key.public_key_base64()};
    const auto config = layout.config(settings);
    update::Release release;
    // The release is filled in by hand, so part 1 times the download and the checks without a
    // manifest request.
    release.manifest.version = "0.1.4";
    release.entry.installer = base + "/0.1.4/release.tar.gz";
    release.entry.signature = signature;
    release.entry.sha256 = digest;

    // 1. download and verify
    std::vector<double> ours, theirs;
    long rss_growth = 0;
    for (int i = 0; i < 3; ++i) {
        // The order counts: first the peak is reset, then the current RSS is read, then the work
        // runs. The growth is the later peak less that start: 20,000 KiB before and a peak of
        // 24,000 give 4,000.
        reset_peak();
        const long before = proc_kib("VmRSS:");
        ours.push_back(seconds([&] {
            if (!update::download_and_verify(update::stage_path(config), release, settings)) std::exit(1);
        }));
        // The worst round is kept, not the median, because the limit is meant for each run.
        rss_growth = std::max(rss_growth, proc_kib("VmHWM:") - before);
        // Cleared outside the timed part, so each round begins without a staged release.
        update::clean_staged_update(config);
        const fs::path out = dir / "curl-out";
        theirs.push_back(seconds([&] {
            // curl honours --disable when it is the first argument; it then ignores the user's
            // curlrc, which could change the timing. The two checksum programs each read the file
            // again, and that is part of the time compared.
            run({"curl", "--disable", "-s", "-o", out.string(), release.entry.installer});
            run({"b2sum", out.string()});
            run({"sha256sum", out.string()});
        }));
        fs::remove(out);
    }
    std::printf("download_and_verify of %zu bytes: %.3f s, curl -o + b2sum + sha256sum: %.3f s, ratio %.2fx "
                "(target at most 1.1x); RSS growth %ld KiB (target under 8192)\n",
                big_size, median(ours), median(theirs), median(ours) / median(theirs), rss_growth);
    // Where the time goes: the streamed download with both hashes, then the unpacking alone.
    {
        const double fetch = seconds([&] {
            update::Sha256 s;
            std::FILE* f = std::fopen((dir / "stream").c_str(), "wb");
            auto r = update::fetch_with_curl(release.entry.installer, update::kInstallerCap, "127.0.0.1",
                                             [&](std::string_view c) -> base::Result<> {
                                                 // Each chunk is written and hashed as it arrives, so
                                                 // the body is not collected in memory. The digest is
                                                 // not compared here, since this block is after the
                                                 // time alone.
                                                 std::fwrite(c.data(), 1, c.size(), f);
                                                 s.update(c);
                                                 return {};
                                             });
            std::fclose(f);
            if (!r) std::exit(1);
        });
        // Unpacks the file that the step above saved, so the two must run in this order.
        const double unpack = seconds([&] {
            if (!update::unpack_release(dir / "stream", dir / "unpacked")) std::exit(1);
        });
        std::printf("  of which: download with SHA-256 and the file write %.3f s, unpacking %.3f s\n", fetch, unpack);
        fs::remove(dir / "stream");
        fs::remove_all(dir / "unpacked");
    }

    // 2. unpacking
    const fs::path release200 = dir / "r200.tar.gz";
    // 200 files of 1,000,000 bytes, from the compressible pattern, so decompression has real work
    // to do.
    write_release(release200, 200, 1'000'000, false);
    ours.clear();
    theirs.clear();
    for (int i = 0; i < 3; ++i) {
        const fs::path a = dir / ("ours" + std::to_string(i)), b = dir / ("tar" + std::to_string(i));
        ours.push_back(seconds([&] {
            if (!update::unpack_release(release200, a)) std::exit(1);
        }));
        // tar -C needs an existing directory. It is made outside the timing, while unpack_release
        // is given a path that does not exist yet.
        fs::create_directory(b);
        theirs.push_back(seconds([&] { run({"tar", "-xzf", release200.string(), "-C", b.string()}); }));
        fs::remove_all(a);
        fs::remove_all(b);
    }
    std::printf("unpack_release of a %ju-byte archive (200 MB inside): %.3f s, tar -xzf: %.3f s, ratio %.2fx "
                "(target at most 1.2x)\n",
                static_cast<std::uintmax_t>(fs::file_size(release200)), median(ours), median(theirs),
                median(ours) / median(theirs));

    // 3. a check with nothing newer
    ours.clear();
    theirs.clear();
    // More rounds than for the large transfers: these operations are short, and single samples
    // scatter more.
    for (int i = 0; i < 21; ++i) {
        ours.push_back(seconds([&] {
            auto r = update::check_for_update(config);
            // The answer must be a success that holds no release. An error or an offered update
            // would mean that another path was timed.
            if (!r || r->has_value()) std::exit(1);
        }));
        // This time includes starting the curl process, as a user's own call would.
        theirs.push_back(seconds([&] { run({"curl", "--disable", "-s", "-o", "/dev/null", update::manifest_url(settings)}); }));
    }
    std::printf("check_for_update, nothing newer: %.2f ms, curl of the manifest: %.2f ms, ratio %.2fx (target at most 1.2x)\n",
                median(ours) * 1e3, median(theirs) * 1e3, median(ours) / median(theirs));

    // 4. applying
    ours.clear();
    theirs.clear();
    for (int i = 0; i < 21; ++i) {
        // Each round gets its own version and staged folder, 0.2.0 to 0.2.20, prepared before the
        // clock starts, so the timed part is the switch alone.
        const std::string version = "0.2." + std::to_string(i);
        const fs::path staged = layout.root() / "staged" / version;
        updtest::write_file(staged / "bin/nuvrin_bees", "#!/bin/sh\nexit 0\n", 0755);
        update::Ready ready{version, staged};
        ours.push_back(seconds([&] {
            if (!update::apply_update(ready)) std::exit(1);
        }));
        // The child is detached and not waited for, so this measures the spawn and not the run of
        // /bin/true.
        theirs.push_back(seconds([&] {
            auto child = platform::spawn({.program = "/bin/true", .env = platform::current_environment()},
                                         {.new_session = true});
            if (!child) std::exit(1);
            child->detach();
        }));
    }
    std::printf("apply_update: %.3f ms, posix_spawn of /bin/true: %.3f ms, ratio %.2fx (target at most 3x)\n",
                median(ours) * 1e3, median(theirs) * 1e3, median(ours) / median(theirs));

    ::kill(server_pid, SIGTERM);
    ::waitpid(server_pid, nullptr, 0);
    return 0;
}
