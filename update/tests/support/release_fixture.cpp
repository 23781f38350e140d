/*
 * Makes the material the update tests run on: minisign-style signatures from libsodium, an HTTPS
 * server answering from a map of paths, gzip-compressed tars built in memory and an installed
 * version on disk. A test makes a SigningKey, passes it to ReleaseServer::settings so the updater
 * gets the matching public key and base address, and registers bodies with serve under the paths
 * to be requested. The server's handler and serve share that map under one mutex, so files can be
 * added or replaced while the server runs. The archive builders return plain bytes, ready to be
 * signed, served or written to a file.
 */
#include "release_fixture.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace updtest {

std::string base64(std::string_view bytes) {
    // The length libsodium reports includes the terminating NUL: 3 input bytes give 5, for 4
    // characters and the NUL. The resize below drops it, or it would end up inside the text.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

namespace {
std::string bytes_of(const auto& array) { return std::string(reinterpret_cast<const char*>(array.data()), array.size()); }
}  // namespace

SigningKey SigningKey::make() {
    // sodium_init returns 1 when the library is already set up, so only a negative result is a
    // failure and make() can be called repeatedly.
    if (sodium_init() < 0) std::abort();
    SigningKey k;
    crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
    randombytes_buf(k.key_id.data(), k.key_id.size());
    return k;
}

// Two tag bytes, 8 of key id and 32 of key make 42 bytes, which encode to 56 characters without
// padding.
std::string SigningKey::public_key_line() const { return base64("Ed" + bytes_of(key_id) + bytes_of(public_key)); }

std::string SigningKey::public_key_file() const {
    return fmt::format("untrusted comment: minisign public key test\n{}\n", public_key_line());
}

// Makes two signatures with the same key: one over the data or its hash, and one that ties the
// trusted comment to the first.
std::string SigningKey::sign(std::string_view data, std::string_view trusted_comment, bool legacy) const {
    std::array<unsigned char, 64> sig{};
    if (legacy) {
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                             secret_key.data());
    } else {
        unsigned char hash[64];
        // An unkeyed 64-byte BLAKE2b hash stands in for the data, so the signature below covers
        // the hash and not the bytes themselves.
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
        crypto_sign_detached(sig.data(), nullptr, hash, sizeof hash, secret_key.data());
    }
    // The second signature covers the 64 raw bytes of the first followed by the comment. Changing
    // either one afterwards makes it fail to verify.
    std::string global_input = bytes_of(sig) + std::string(trusted_comment);
    std::array<unsigned char, 64> global{};
    crypto_sign_detached(global.data(), nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), secret_key.data());
    // The tag in front of the key id tells a verifier whether the data or its hash was signed, so
    // it has to follow the branch taken above. The first blob is 2 + 8 + 64 = 74 bytes, 100
    // characters in base64.
    return fmt::format("untrusted comment: signature from the test key\n{}\ntrusted comment: {}\n{}\n",
                       base64((legacy ? "Ed" : "ED") + bytes_of(key_id) + bytes_of(sig)), trusted_comment,
                       base64(bytes_of(global)));
}

ReleaseServer::ReleaseServer() {
    // The certificates come first: the environment variable needs the path of the authority file
    // and the server needs the key pair.
    certs_ = nbtest::make_test_certificates(dir_.path());
    // The old value is copied into a string because the setenv below may invalidate the pointer
    // getenv returned.
    if (const char* old = std::getenv("CURL_CA_BUNDLE")) old_bundle_ = old;
    ::setenv("CURL_CA_BUNDLE", certs_.ca_file.c_str(), 1);
    server_ = std::make_unique<nbtest::LoopbackServer>(
        [this](const nbtest::RecordedRequest& req, std::size_t) {
            // Held until the reply is built, since `f` refers into the map and serve() could
            // replace the entry meanwhile.
            std::lock_guard lock(m_);
            auto it = files_.find(req.target);
            if (it == files_.end()) return nbtest::ScriptedReply::json(404, "not here\n");
            const Served& f = it->second;
            // A location wins over `cut` and `unframed`. The status is sent as stored and defaults
            // to 200, so a test that wants a redirect followed must also set a 3xx status.
            if (f.location) {
                auto r = nbtest::ScriptedReply::json(f.status, "", {{"Location", *f.location}});
                r.close = false;
                return r;
            }
            if (f.cut) {
                nbtest::ScriptedReply r;
                // A 10-byte body is announced as 110 bytes, so the client is still waiting for 100
                // when the data ends.
                r.head = fmt::format("HTTP/1.1 {} OK\r\nContent-Length: {}\r\n\r\n", f.status, f.body.size() + 100);
                r.pieces.push_back({std::chrono::milliseconds(0), f.body});
                return r;
            }
            if (f.unframed) return nbtest::ScriptedReply::unframed(f.status, "application/octet-stream", {f.body});
            return nbtest::ScriptedReply::json(f.status, f.body);
        },
        &certs_.server);
}

ReleaseServer::~ReleaseServer() {
    // The server goes before the environment is changed back and before the map, mutex and
    // certificates its handler relies on are destroyed.
    server_.reset();
    // A variable that was set, even to an empty value, gets that value back; one that was unset is
    // removed again.
    if (old_bundle_) ::setenv("CURL_CA_BUNDLE", old_bundle_->c_str(), 1);
    else ::unsetenv("CURL_CA_BUNDLE");
}

void ReleaseServer::serve(const std::string& path, Served file) {
    std::lock_guard lock(m_);
    // A second call for the same path replaces the first file. Files meant for the base in
    // settings() need paths that begin with "/rel/".
    files_[path] = std::move(file);
}

std::string ReleaseServer::url(std::string_view path) const { return fmt::format("https://127.0.0.1:{}{}", port(), path); }

update::UpdateSettings ReleaseServer::settings(const SigningKey& key) const {
    update::UpdateSettings s;
    s.base_url = url("/rel");
    s.public_key = key.public_key_base64();
    return s;
}

std::string tar_gz(const std::vector<TarEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    std::vector<char> buf(64 << 20);
    size_t used = 0;
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    for (const auto& t : entries) {
        archive_entry* e = archive_entry_new();
        // The name goes in unchecked, so a test can build entries with absolute names or "..".
        archive_entry_set_pathname(e, t.name.c_str());
        archive_entry_set_perm(e, t.mode);
        switch (t.kind) {
        case TarEntry::File:
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, static_cast<std::int64_t>(t.content.size()));
            break;
        case TarEntry::Dir: archive_entry_set_filetype(e, AE_IFDIR); break;
        case TarEntry::Symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, t.link.c_str());
            break;
        case TarEntry::Hardlink:
            // A hard link is marked as a regular file too; only the link target set below tells
            // the two apart.
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, t.link.c_str());
            break;
        case TarEntry::CharDevice:
            archive_entry_set_filetype(e, AE_IFCHR);
            archive_entry_set_rdev(e, makedev(1, 3));
            break;
        case TarEntry::Fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
        }
        archive_write_header(a, e);
        // Data follows the header for regular files only; `content` on other kinds is ignored.
        if (t.kind == TarEntry::File && !t.content.empty()) archive_write_data(a, t.content.data(), t.content.size());
        archive_entry_free(e);
    }
    // Closing flushes the end of the tar and the gzip trailer, so `used` is final only after this.
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buf.data(), used);
}

std::string oversized_tar_gz(std::string_view name, std::uint64_t declared) {
    // A ustar header by hand: libarchive would pad the entry to its declared size.
    std::string h(512, '\0');
    // At most 99 characters are copied, which leaves a NUL at the end of the 100-byte name field.
    name.copy(h.data(), std::min<std::size_t>(name.size(), 99));
    // Writes `v` as zero-padded octal and leaves the field's last byte as the NUL it was filled
    // with: 0644 in width 8 becomes "0000644". The 12-byte size field holds 11 digits, so
    // `declared` must stay below 8 GiB; 1 GiB is "10000000000".
    auto octal = [&](std::size_t at, std::size_t width, std::uint64_t v) {
        auto text = fmt::format("{:0{}o}", v, width - 1);
        text.copy(h.data() + at, width - 1);
    };
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, declared);
    octal(136, 12, 0);
    h[156] = '0';
    std::string("ustar\0" "00").copy(h.data() + 257, 8);
    // The tar checksum is taken with its own field read as eight spaces, so these go in before the
    // sum. Afterwards the field holds six digits, a NUL and the last of the spaces.
    std::fill(h.begin() + 148, h.begin() + 156, ' ');
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    auto chk = fmt::format("{:06o}", sum);
    chk.copy(h.data() + 148, 6);
    h[154] = '\0';
    // The same 4096 bytes follow whatever size the header declares.
    std::string tar = h + std::string(4096, 'x');
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    // The raw format writes the one entry's bytes unchanged, so libarchive only adds the gzip
    // layer around the header made above.
    archive_write_set_format_raw(a);
    std::vector<char> buf(1 << 20);
    size_t used = 0;
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    archive_entry* e = archive_entry_new();
    archive_entry_set_filetype(e, AE_IFREG);
    archive_write_header(a, e);
    archive_write_data(a, tar.data(), tar.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buf.data(), used);
}

std::vector<TarEntry> release_entries(std::string_view version) {
    // Names mix "./", trailing slashes and neither, which unpacking has to reduce to the same
    // form. The symlink is read from share/, so it leads to bin/nuvrin_bees inside the release.
    return {
        {.kind = TarEntry::Dir, .name = "./", .mode = 0755},
        {.kind = TarEntry::Dir, .name = "./bin/", .mode = 0755},
        {.name = "./bin/nuvrin_bees", .content = fmt::format("#!/bin/sh\necho nuvrin_bees {}\n", version), .mode = 0755},
        {.name = "./bin/bees", .content = "#!/bin/sh\necho bees\n", .mode = 0755},
        {.kind = TarEntry::Dir, .name = "./share", .mode = 0755},
        {.name = "./share/readme", .content = "hello\n", .mode = 0644},
        {.kind = TarEntry::Symlink, .name = "./share/program", .link = "../bin/nuvrin_bees"},
    };
}

std::string read_file(const std::filesystem::path& p) {
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::filesystem::path& p, std::string_view data, unsigned mode) {
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the data is written out before
    // chmod, which sets the exact mode whatever the umask.
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(data.data(), static_cast<std::streamsize>(data.size()));
    ::chmod(p.c_str(), mode);
}

InstalledLayout::InstalledLayout() {
    write_file(root() / "versions/0.1.3/bin/nuvrin_bees", "#!/bin/sh\necho 0.1.3\n", 0755);
    // This needs the root folder, which the write above creates. The target is relative, so it
    // resolves from the root wherever the temp folder is.
    std::filesystem::create_directory_symlink("versions/0.1.3", root() / "current");
}

update::UpdaterConfig InstalledLayout::config(const update::UpdateSettings& settings) const {
    auto c = update::updater_config("0.1.3", root() / "versions/0.1.3/bin/nuvrin_bees", settings);
    // A refused configuration ends the test program, so use this only with a layout that is still
    // intact.
    if (!c) std::abort();
    return *c;
}

std::vector<std::string> InstalledLayout::staged_names() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code passed in, a missing staged folder gives the end iterator, and so an
    // empty list instead of an exception.
    for (auto it = std::filesystem::recursive_directory_iterator(root() / "staged", ec);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        out.push_back(it->path().lexically_relative(root() / "staged").string());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace updtest
