/*
 * Reads minisign keys and signatures and checks data against them. The parsers split decoded text
 * into lines, decode the base64 ones and copy fixed byte ranges into PublicKey and Signature.
 * StreamVerifier takes those two, hashes the data chunk by chunk in `update` and checks both
 * signatures in `finish`; Sha256 follows the same order of calls for a plain digest. Both keep
 * their libsodium state behind a pointer, so the header needs no sodium include.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace update {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
constexpr std::string_view kUnsupported = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kLegacyStream =
    "Legacy (non-prehashed) signatures are not supported by stream verification";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Length in bytes of a white-space character of Unicode's White_Space set starting at `s`, or 0.
std::size_t space_at_front(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (b(0) == ' ' || (b(0) >= 0x09 && b(0) <= 0x0d)) return 1;
    if (s.size() >= 2 && b(0) == 0xc2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
    if (s.size() >= 3 && b(0) == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;
    // E2 80 leads U+2000 to U+200A (80 to 8A), the line and paragraph separators (A8, A9) and
    // U+202F (AF). The test `<= 0x8a` also admits bytes below 0x80, which the return turns into 0.
    if (s.size() >= 3 && b(0) == 0xe2 && b(1) == 0x80 && (b(2) <= 0x8a || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf))
        return b(2) >= 0x80 ? 3 : 0;
    if (s.size() >= 3 && b(0) == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;
    if (s.size() >= 3 && b(0) == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;
    return 0;
}

// Tries the last one, two and three bytes and accepts a suffix only if it is one whole space
// character. For text ending in C2 A0, A0 alone gives no match and the pair gives 2.
std::size_t space_at_back(std::string_view s) {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (space_at_front(s.substr(s.size() - n)) == n) return n;
    return 0;
}

std::string_view trim_unicode(std::string_view s) {
    while (auto n = space_at_front(s)) s.remove_prefix(n);
    while (auto n = space_at_back(s)) s.remove_suffix(n);
    return s;
}

// Gives -1 for anything outside the standard alphabet, including "=" and line breaks, so check the
// result before shifting it into a value.
int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

base::Result<std::string> decode_base64(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(s[i])); };
    // Where the padding may begin: only within the last four symbols.
    std::size_t pad_from = s.size();
    while (pad_from > 0 && s[pad_from - 1] == '=' && s.size() - pad_from < 2) --pad_from;
    // At most two "=" were taken as padding, so a third is caught here: "A===" fails with symbol
    // 61 at offset 1.
    for (std::size_t i = 0; i < pad_from; ++i)
        if (symbol_value(static_cast<unsigned char>(s[i])) < 0) return base::fail("Invalid symbol {}, offset {}.", byte(i), i);
    // The last group holds two or three symbols and then exactly enough "=" to fill it.
    const std::size_t pads = s.size() - pad_from;
    // One leftover symbol carries 6 bits, too few for a byte. Two need "==" and three need "=", so
    // unpadded "QQ" is refused as well.
    const std::size_t rem = pad_from % 4;
    if (rem == 1) return base::fail("Invalid input length: {}", s.size());
    if ((rem == 0 && pads != 0) || (rem != 0 && pads != 4 - rem)) return base::fail("Invalid padding");
    std::string out;
    out.reserve(s.size() / 4 * 3);
    // Only the low `bits` bits of `acc` are still pending; older ones drift out at the top
    // harmlessly. For "QQ==", 16 and 16 make 1040 with 12 bits, which yields 1040 >> 4 = 65, "A",
    // and leaves 4 zero bits.
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < pad_from; ++i) {
        acc = (acc << 6) | static_cast<std::uint32_t>(symbol_value(static_cast<unsigned char>(s[i])));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    // Leftover bits must be zero, so each byte string has just one accepted spelling. "QR==" would
    // also give "A" but leaves 0001 and is refused.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
        return base::fail("Invalid last symbol {}, offset {}.", byte(pad_from - 1), pad_from - 1);
    return out;
}

// The standard UTF-8 check: the length of the maximal invalid subpart, or "incomplete" when the
// text ends inside a sequence that could still be valid.
base::Result<> check_utf8(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = b(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t need = 0;
        // The bounds apply to the second byte only. They shut out overlong forms (E0, F0),
        // surrogates (ED) and values above U+10FFFF (F4).
        unsigned char lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) need = 1;
        else if (c == 0xe0) need = 2, lo = 0xa0;
        else if (c >= 0xe1 && c <= 0xec) need = 2;
        else if (c == 0xed) need = 2, hi = 0x9f;
        else if (c >= 0xee && c <= 0xef) need = 2;
        else if (c == 0xf0) need = 3, lo = 0x90;
        else if (c >= 0xf1 && c <= 0xf3) need = 3;
        else if (c == 0xf4) need = 3, hi = 0x8f;
        else return base::fail("invalid utf-8 sequence of 1 bytes from index {}", i);
        for (std::size_t k = 1; k <= need; ++k) {
            // E2 82 at the end of the text is incomplete, while E2 82 28 is an invalid sequence of
            // 2 bytes.
            if (i + k >= s.size()) return base::fail("incomplete utf-8 byte sequence from index {}", i);
            unsigned char n = b(i + k);
            bool ok = k == 1 ? (n >= lo && n <= hi) : (n >= 0x80 && n <= 0xbf);
            if (!ok) return base::fail("invalid utf-8 sequence of {} bytes from index {}", k, i);
        }
        i += need + 1;
    }
    return {};
}

// The views point into `text`. A final line break adds no empty line, but blank lines inside
// count: "a\r\n\nb" gives "a", "" and "b".
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// Drops the decoder's detailed error, because the parsers report one general message for a bad
// line.
std::optional<std::string> plain_base64(std::string_view line) {
    auto d = decode_base64(line);
    if (!d) return std::nullopt;
    return std::move(*d);
}

// Copies exactly N bytes without checking `src`; the parsers' size tests must come first.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& dst, std::string_view src) {
    std::memcpy(dst.data(), src.data(), N);
}

void ensure_sodium() {
    // The static makes initialization run once, even with several threads. sodium_init returns 1
    // when the library was already set up, hence `>= 0`.
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();
}

}  // namespace

base::Result<std::string> decode_base64_text(std::string_view text) {
    auto bytes = NB_TRY(decode_base64(trim_unicode(text)));
    NB_TRY(check_utf8(bytes));
    return bytes;
}

// Takes decoded text, not the base64 around the whole file. The first line is a comment and is
// ignored; the second decodes to 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key.
base::Result<PublicKey> parse_public_key(std::string_view text) {
    auto ls = lines(text);
    if (ls.size() < 2) return base::fail(std::string(kInvalidEncoding));
    auto raw = plain_base64(ls[1]);
    if (!raw || raw->size() != 42) return base::fail(std::string(kInvalidEncoding));
    if (raw->substr(0, 2) != "Ed") return base::fail(std::string(kUnsupported));
    PublicKey k;
    copy_to(k.key_id, std::string_view(*raw).substr(2, 8));
    copy_to(k.key, std::string_view(*raw).substr(10, 32));
    return k;
}

// Line two decodes to 74 bytes (2 algorithm, 8 key id, 64 signature), line three is the trusted
// comment and line four the 64-byte global signature. Nothing is verified here, and the legacy
// "Ed" form still parses; StreamVerifier::start is what turns it down.
base::Result<Signature> parse_signature(std::string_view text) {
    auto ls = lines(text);
    if (ls.size() < 4) return base::fail(std::string(kInvalidEncoding));
    auto raw = plain_base64(ls[1]);
    if (!raw || raw->size() != 74) return base::fail(std::string(kInvalidEncoding));
    if (!ls[2].starts_with(kTrustedPrefix)) return base::fail(std::string(kInvalidEncoding));
    auto global = plain_base64(ls[3]);
    if (!global || global->size() != 64) return base::fail(std::string(kInvalidEncoding));
    const auto alg = raw->substr(0, 2);
    if (alg != "Ed" && alg != "ED") return base::fail(std::string(kUnsupported));
    Signature s;
    s.prehashed = alg == "ED";
    copy_to(s.key_id, std::string_view(*raw).substr(2, 8));
    copy_to(s.signature, std::string_view(*raw).substr(10, 64));
    s.trusted_comment = ls[2].substr(kTrustedPrefix.size());
    copy_to(s.global_signature, *global);
    return s;
}

// Compares whole pieces, so "version:0.1.4" is not found in "version:0.1.40". The comment is only
// proven once StreamVerifier::finish has succeeded for its signature.
bool has_comment_piece(std::string_view comment, std::string_view piece) {
    for (;;) {
        auto tab = comment.find('\t');
        if (comment.substr(0, tab) == piece) return true;
        if (tab == std::string_view::npos) return false;
        comment.remove_prefix(tab + 1);
    }
}

// One differing "file:" piece is enough to fail, even when another piece names `file`.
bool comment_files_match(std::string_view comment, std::string_view file) {
    for (;;) {
        auto tab = comment.find('\t');
        auto piece = comment.substr(0, tab);
        if (piece.starts_with("file:") && piece.substr(5) != file) return false;
        if (tab == std::string_view::npos) return true;
        comment.remove_prefix(tab + 1);
    }
}

// Holds copies of the key and signature, so the objects given to `start` need not outlive the
// verifier.
struct StreamVerifier::State {
    PublicKey key;
    Signature signature;
    crypto_generichash_state hash;
};

// These are defined here because unique_ptr needs the complete State to destroy it. A moved-from
// verifier has no state and must not be used until assigned again.
StreamVerifier::StreamVerifier() = default;
StreamVerifier::StreamVerifier(StreamVerifier&&) noexcept = default;
StreamVerifier& StreamVerifier::operator=(StreamVerifier&&) noexcept = default;
StreamVerifier::~StreamVerifier() = default;

base::Result<StreamVerifier> StreamVerifier::start(const PublicKey& key, const Signature& signature) {
    ensure_sodium();
    // Comparing ids only picks out the wrong key early with a clearer message; the proof is in
    // `finish`.
    if (key.key_id != signature.key_id) return base::fail(std::string(kOtherKey));
    // A legacy signature covers the file itself, not its hash, and no copy of the file is kept
    // here.
    if (!signature.prehashed) return base::fail(std::string(kLegacyStream));
    StreamVerifier v;
    v.state_ = std::make_unique<State>();
    v.state_->key = key;
    v.state_->signature = signature;
    // No key and the full 64 bytes of output; `finish` must ask for the same length.
    crypto_generichash_init(&v.state_->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
    return v;
}

// Chunk sizes do not affect the result, but the bytes must arrive in file order.
void StreamVerifier::update(std::string_view bytes) {
    crypto_generichash_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Closes the hash, so call it once, after the last `update`. Data passed on earlier remains
// unproven until this succeeds.
base::Result<> StreamVerifier::finish() {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state_->hash, digest, sizeof digest);
    const auto& s = state_->signature;
    if (crypto_sign_verify_detached(s.signature.data(), digest, sizeof digest, state_->key.key.data()) != 0)
        return base::fail(std::string(kVerificationFailed));
    // The global signature covers the 64 signature bytes followed by the comment, which ties the
    // comment to this file: an edited comment, or one taken from another signature, fails.
    std::string global(reinterpret_cast<const char*>(s.signature.data()), s.signature.size());
    global += s.trusted_comment;
    if (crypto_sign_verify_detached(s.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                    global.size(), state_->key.key.data()) != 0)
        return base::fail(std::string(kVerificationFailed));
    return {};
}

struct Sha256::State {
    crypto_hash_sha256_state s;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    ensure_sodium();
    crypto_hash_sha256_init(&state_->s);
}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    crypto_hash_sha256_update(&state_->s, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Ends the computation; neither `update` nor `finish` may follow on the same object.
std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> out{};
    crypto_hash_sha256_final(&state_->s, out.data());
    return out;
}

std::string sha256_hex(const std::array<std::uint8_t, 32>& digest) {
    std::string out;
    out.reserve(64);
    // Two digits per byte keep leading zeros: 10 becomes "0a".
    for (auto b : digest) out += fmt::format("{:02x}", b);
    return out;
}

bool digest_matches(std::string_view hex, const std::array<std::uint8_t, 32>& digest) {
    // This length test also keeps the index `2 * i + 1` below within the text.
    if (hex.size() != 64) return false;
    std::array<std::uint8_t, 32> want{};
    for (std::size_t i = 0; i < 32; ++i) {
        int hi = -1, lo = -1;
        auto val = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        hi = val(hex[2 * i]);
        lo = val(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "aF" gives 10 << 4 | 15 = 175.
        want[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return sodium_memcmp(want.data(), digest.data(), 32) == 0;
}

}  // namespace update
