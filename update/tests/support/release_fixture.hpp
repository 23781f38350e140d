#pragma once
// What the update tests sign, serve and unpack: minisign key pairs made with libsodium, a TLS
// release server on loopback that real curl trusts through CURL_CA_BUNDLE, .tar.gz releases
// built entry by entry (hostile ones too), and installed layouts in temp folders.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/loopback_server.hpp"
#include "testing/temp_dir.hpp"
#include "testing/tls.hpp"
#include "update/fetch.hpp"

namespace updtest {

std::string base64(std::string_view bytes);

// A minisign key pair.
struct SigningKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
    std::array<std::uint8_t, 64> secret_key{};

    static SigningKey make();
    // The public-key file, and its base64 as `UpdateSettings::public_key` holds it.
    std::string public_key_file() const;
    std::string public_key_base64() const { return base64(public_key_file()); }
    // The base64 line of the public key alone, as `minisign -P` takes it.
    std::string public_key_line() const;
    // A signature file for `data`: prehashed ("ED") unless `legacy`.
    std::string sign(std::string_view data, std::string_view trusted_comment, bool legacy = false) const;
};

// One served file: the body, and whether it goes out without Content-Length (so curl cannot
// refuse it by its declared size).
struct Served {
    std::string body{};
    int status = 200;
    bool unframed = false;
    bool cut = false;  // Content-Length claims more than the body, then the connection closes
    std::optional<std::string> location{};  // a redirect
};

// HTTPS on 127.0.0.1; sets CURL_CA_BUNDLE to its authority for the test's lifetime.
class ReleaseServer {
public:
    ReleaseServer();
    ~ReleaseServer();
    void serve(const std::string& path, Served file);
    std::string url(std::string_view path) const;  // "https://127.0.0.1:<port><path>"
    // Settings whose base is "https://127.0.0.1:<port>/rel" and whose key is `key`'s.
    update::UpdateSettings settings(const SigningKey& key) const;
    std::size_t request_count() const { return server_->request_count(); }
    std::vector<nbtest::RecordedRequest> requests() const { return server_->requests(); }
    std::uint16_t port() const { return server_->port(); }
    const std::filesystem::path& ca_file() const { return certs_.ca_file; }

private:
    nbtest::TempDir dir_{"nb-release-ca"};
    nbtest::TestCertificates certs_;
    std::optional<std::string> old_bundle_;
    mutable std::mutex m_;
    std::map<std::string, Served> files_;
    std::unique_ptr<nbtest::LoopbackServer> server_;
};

struct TarEntry {
    enum Kind { File, Dir, Symlink, Hardlink, CharDevice, Fifo } kind = File;
    std::string name{};
    std::string content{};  // File
    unsigned mode = 0644;
    std::string link{};     // Symlink / Hardlink target
};

// A .tar.gz of the entries, in order.
std::string tar_gz(const std::vector<TarEntry>& entries);
// One ustar entry whose header claims `declared` bytes, followed by a little data.
std::string oversized_tar_gz(std::string_view name, std::uint64_t declared);
// A release of one version: bin/nuvrin_bees (a small script), bin/bees, share/readme.
std::vector<TarEntry> release_entries(std::string_view version);

// <root>/versions/0.1.3/bin/nuvrin_bees and <root>/current -> versions/0.1.3.
struct InstalledLayout {
    nbtest::TempDir dir{"nb-install"};
    std::filesystem::path root() const { return dir.path() / "nuvrin-bees"; }
    InstalledLayout();
    update::UpdaterConfig config(const update::UpdateSettings& settings) const;
    // Every name under <root>/staged, sorted.
    std::vector<std::string> staged_names() const;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, std::string_view data, unsigned mode = 0644);

}  // namespace updtest
