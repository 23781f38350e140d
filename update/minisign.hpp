#pragma once
// Minisign verification with libsodium: the public-key and signature files, the trusted
// comment's pieces, and a stream verifier for prehashed signatures (Ed25519 over the BLAKE2b-512
// of the file), so a release is checked as it downloads and never read back.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace update {

// Trims Unicode white space at both ends, decodes padded standard base64 (canonical, no
// trailing bits) and requires UTF-8. Its messages stand without a prefix ("Invalid padding").
base::Result<std::string> decode_base64_text(std::string_view text);

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;  // "ED"; "Ed" is the legacy form over the file itself
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the third line without "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// The decoded texts of the two files; errors carry the verifier's own messages.
base::Result<PublicKey> parse_public_key(std::string_view text);
base::Result<Signature> parse_signature(std::string_view text);

// True when a tab-separated piece of the trusted comment equals `piece` exactly.
bool has_comment_piece(std::string_view trusted_comment, std::string_view piece);
// Every piece starting with "file:" names `file`; a comment with no such piece passes.
bool comment_files_match(std::string_view trusted_comment, std::string_view file);

class StreamVerifier {
public:
    // Fails when the key ids differ or the signature is legacy.
    static base::Result<StreamVerifier> start(const PublicKey& key, const Signature& signature);
    StreamVerifier(StreamVerifier&&) noexcept;
    StreamVerifier& operator=(StreamVerifier&&) noexcept;
    ~StreamVerifier();

    void update(std::string_view bytes);
    // The file signature over the hash, then the global signature over it and the comment.
    base::Result<> finish();

private:
    StreamVerifier();
    struct State;
    std::unique_ptr<State> state_;
};

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    std::array<std::uint8_t, 32> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::array<std::uint8_t, 32>& digest);
// The manifest's digest (either letter case, nothing around it) against the computed one, in
// constant time.
bool digest_matches(std::string_view hex, const std::array<std::uint8_t, 32>& digest);

}  // namespace update
