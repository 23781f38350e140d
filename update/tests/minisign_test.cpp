// The base64 decoder's messages, the minisign file parsers and the trusted comment's pieces,
// and signatures cross-checked with the real minisign program both ways.
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/release_fixture.hpp"

namespace update {
namespace {

// Blanks around the text are dropped, but one inside is an invalid symbol. Messages give the
// symbol as its decimal byte value and a zero-based offset: the space in "aG k=" is symbol 32 at
// offset 2. The decoded bytes must also be UTF-8.
TEST(DecodeBase64Text, ValuesAndMessages) {
    struct Row {
        std::string in;
        std::string out;    // when `error` is empty
        std::string error;
    };
    // Padding is required, so "aGk" fails where "aGk=" reads "hi". Five symbols leave one over
    // after a group of four, and one symbol cannot hold a byte, hence the length error. Before a
    // single "=" the last symbol has two spare bits that must be zero: "k" is 36, binary 100100,
    // and passes, while "l" is 37, binary 100101, and is refused. For UTF-8, "YeKC" ends in the
    // middle of a character and is incomplete, whereas in "YeKCIQ==" a wrong byte follows.
    const Row rows[] = {
        {"aGVsbG8=", "hello", ""},
        {"aGVsbG8h", "hello!", ""},
        {"aGk=", "hi", ""},
        {"", "", ""},
        {"  aGk=\n", "hi", ""},
        {"\xc2\xa0\xe3\x80\x80" "aGk=\xe2\x80\xa8", "hi", ""},  // Unicode blanks around
        {"aG k=", "", "Invalid symbol 32, offset 2."},
        {"aGk-", "", "Invalid symbol 45, offset 3."},
        {"a=Gk", "", "Invalid symbol 61, offset 1."},
        {"aGk===", "", "Invalid symbol 61, offset 3."},
        {"aGVsbG8", "", "Invalid padding"},
        {"aGk", "", "Invalid padding"},
        {"aGVsb", "", "Invalid input length: 5"},
        {"aGVsbG8h=", "", "Invalid padding"},
        {"aGl=", "", "Invalid last symbol 108, offset 2."},
        {"aGr=", "", "Invalid last symbol 114, offset 2."},
        {"/w==", "", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"YeKCIQ==", "", "invalid utf-8 sequence of 2 bytes from index 1"},  // "a" E2 82 "!"
        {"YeKC", "", "incomplete utf-8 byte sequence from index 1"},
        {"7aCA", "", "invalid utf-8 sequence of 1 bytes from index 0"},        // a surrogate, ED A0 80
    };
    for (const auto& r : rows) {
        auto d = decode_base64_text(r.in);
        if (r.error.empty()) {
            ASSERT_TRUE(d) << r.in << ": " << d.error().to_string();
            EXPECT_EQ(*d, r.out) << r.in;
        } else {
            ASSERT_FALSE(d) << r.in;
            EXPECT_EQ(d.error().to_string(), r.error) << r.in;
        }
    }
}

// A piece matches only when the whole text between tabs is equal. "version:0.1.4-rc.1" begins with
// the wanted text and still fails, and a blank does not separate pieces but belongs to them.
TEST(TrustedComment, WholeTabSeparatedPieces) {
    struct Row {
        const char* comment;
        bool found;
    };
    const Row rows[] = {
        {"version:0.1.4", true},
        {"version:0.1.4\tfile:x.tar.gz", true},
        {"timestamp:1\tversion:0.1.4\tfile:x", true},
        {"timestamp:1\tversion:0.1.4", true},
        {"version:0.1.4-rc.1", false},
        {"version:0.1.4 ", false},
        {" version:0.1.4", false},
        {"timestamp:1 version:0.1.4", false},
        {"", false},
    };
    for (const auto& r : rows) EXPECT_EQ(has_comment_piece(r.comment, "version:0.1.4"), r.found) << r.comment;

    // A comment with no file piece matches any name. Once file pieces are present each must name
    // the archive, so one right and one wrong piece fail together, and a piece with an empty name
    // does not match.
    EXPECT_TRUE(comment_files_match("version:0.1.4", "a.tar.gz"));
    EXPECT_TRUE(comment_files_match("version:0.1.4\tfile:a.tar.gz", "a.tar.gz"));
    EXPECT_FALSE(comment_files_match("version:0.1.4\tfile:b.tar.gz", "a.tar.gz"));
    EXPECT_FALSE(comment_files_match("file:a.tar.gz\tfile:b.tar.gz", "a.tar.gz"));
    EXPECT_FALSE(comment_files_match("file:", "a.tar.gz"));
}

TEST(MinisignFiles, ParseErrors) {
    const auto key = updtest::SigningKey::make();
    ASSERT_TRUE(parse_public_key(key.public_key_file()));
    EXPECT_EQ(parse_public_key("one line\n").error().to_string(), "Invalid encoding in minisign data");
    // The text decodes to 10 bytes, enough for the two-byte algorithm and the eight-byte key id
    // but not for the 32-byte key after them.
    EXPECT_EQ(parse_public_key("c\n" + updtest::base64("Ed12345678")).error().to_string(), "Invalid encoding in minisign data");
    // 2 + 40 bytes is the full 42-byte length of a public key, so the length passes and the
    // unknown algorithm "Xx" is what gets reported.
    EXPECT_EQ(parse_public_key("c\n" + updtest::base64("Xx" + std::string(40, 'k'))).error().to_string(),
              "This signature algorithm is not supported by this implementation");

    const std::string good = key.sign("data", "version:1.0.0");
    ASSERT_TRUE(parse_signature(good));
    // Returns the good signature file with line `n` replaced, counted from 0: untrusted comment,
    // signature, trusted comment, global signature. The other lines stay valid, so the error comes
    // from the replaced one. `n` must be within the file, as the index is not checked.
    auto replace_line = [&](int n, std::string text) {
        std::vector<std::string> ls;
        std::string s = good;
        // Cuts one line off the front of the copy per turn. Text after the last line feed would be
        // dropped, so this relies on the signature file ending in one.
        for (std::size_t at; (at = s.find('\n')) != std::string::npos; s.erase(0, at + 1)) ls.push_back(s.substr(0, at));
        ls[n] = std::move(text);
        std::string out;
        for (auto& l : ls) out += l + "\n";
        return out;
    };
    // The third line must carry the full "trusted comment: " prefix; a similar word in its place
    // is an encoding error.
    EXPECT_EQ(parse_signature(replace_line(2, "trusted: x")).error().to_string(), "Invalid encoding in minisign data");
    EXPECT_EQ(parse_signature(replace_line(1, "!!!!")).error().to_string(), "Invalid encoding in minisign data");
    EXPECT_EQ(parse_signature(replace_line(3, updtest::base64("short"))).error().to_string(), "Invalid encoding in minisign data");
    // 2 + 72 bytes is the 74-byte length of a signature line (algorithm, key id, 64-byte
    // signature), which again leaves the algorithm as the only thing wrong.
    EXPECT_EQ(parse_signature(replace_line(1, updtest::base64("Ex" + std::string(72, 's')))).error().to_string(),
              "This signature algorithm is not supported by this implementation");
    EXPECT_EQ(parse_signature("a\nb\nc").error().to_string(), "Invalid encoding in minisign data");
}

TEST(StreamVerifier, VerifiesPrehashedSignaturesInPieces) {
    const auto key = updtest::SigningKey::make();
    const std::string data(200000, 'q');
    auto pk = parse_public_key(key.public_key_file()).value();
    // Parses, starts and feeds the body in pieces of 65536 bytes; NB_TRY returns the first error,
    // so the checks below see failures from any step. The 200000 bytes take four updates, the last
    // of 3392, since substr stops at the end.
    auto run = [&](const std::string& sig_text, std::string_view body) -> base::Result<> {
        auto sig = NB_TRY(parse_signature(sig_text));
        auto v = NB_TRY(StreamVerifier::start(pk, sig));
        for (std::size_t at = 0; at < body.size(); at += 65536) v.update(body.substr(at, 65536));
        return v.finish();
    };
    EXPECT_TRUE(run(key.sign(data, "version:1.0.0"), data));
    // Every byte is the same letter, so the shortened body differs in length alone.
    EXPECT_EQ(run(key.sign(data, "version:1.0.0"), data.substr(1)).error().to_string(), "The signature verification failed");
    // a trusted comment changed after signing fails the global signature
    std::string edited = key.sign(data, "version:1.0.0");
    // 13 is the length of "version:1.0.0". The signature over the data is still right here; only
    // the global signature, which also covers the trusted comment, can catch the edit.
    edited.replace(edited.find("version:1.0.0"), 13, "version:9.0.0");
    EXPECT_EQ(run(edited, data).error().to_string(), "The signature verification failed");
    // A fresh key has another key id, and that is reported as a different key rather than as a
    // failed verification.
    EXPECT_EQ(run(updtest::SigningKey::make().sign(data, "c"), data).error().to_string(),
              "The signature was created with a different key than the one provided");
    // The third argument asks for the legacy form, which signs the data itself instead of its
    // hash. It is refused even though key and data belong together.
    EXPECT_NE(run(key.sign(data, "c", true), data).error().to_string().find("non-prehashed"), std::string::npos);
}

TEST(Sha256, DigestTextAndComparison) {
    Sha256 sha;
    // Two updates must give the digest of "abc" in one go, so the split between pieces has no
    // effect.
    sha.update("ab");
    sha.update("c");
    auto d = sha.finish();
    const std::string hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(sha256_hex(d), hex);
    EXPECT_TRUE(digest_matches(hex, d));
    std::string upper = hex;
    // toupper is undefined for negative values, hence the cast through unsigned char.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(digest_matches(upper, d));
    // Letter case is ignored, but the text must be exactly 64 hex digits: blanks are not trimmed
    // as they are for base64. "g" plus 63 digits has the right length and fails on the letter.
    EXPECT_FALSE(digest_matches(hex + " ", d));
    EXPECT_FALSE(digest_matches(hex + "\n", d));
    EXPECT_FALSE(digest_matches(hex.substr(1), d));
    EXPECT_FALSE(digest_matches("g" + hex.substr(1), d));
    EXPECT_FALSE(digest_matches(std::string(64, '0'), d));
}

// The real minisign 0.11: its signatures (prehashed by default) verify here, and ours verify there.
class RealMinisign : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::make_unique<nbtest::TempDir>("nb-minisign");
        updtest::write_file(dir->path() / "file.tar.gz", std::string(100000, 'z') + "end");
    }
    // Runs in the temporary folder, so the tests pass bare file names. If the program cannot
    // start, a failure is recorded and a default Output returned, because a function with a return
    // value cannot use ASSERT.
    platform::Output minisign(std::vector<std::string> args) {
        auto out = platform::run({.program = "minisign", .args = std::move(args), .cwd = dir->path(),
                                  .env = platform::current_environment(), .input = std::string(),
                                  .deadline = std::chrono::seconds(60)});
        EXPECT_TRUE(out) << "minisign could not start";
        return out.value_or(platform::Output{});
    }
    std::unique_ptr<nbtest::TempDir> dir;
};

TEST_F(RealMinisign, ItsSignaturesVerifyHere) {
    // -W makes a key without a password, so nothing prompts for one.
    ASSERT_TRUE(minisign({"-G", "-W", "-p", "key.pub", "-s", "key.sec"}).status.success());
    auto out = minisign({"-S", "-W", "-s", "key.sec", "-m", "file.tar.gz", "-t", "version:0.1.4\tfile:file.tar.gz"});
    ASSERT_TRUE(out.status.success()) << out.err;
    auto pk = parse_public_key(updtest::read_file(dir->path() / "key.pub"));
    ASSERT_TRUE(pk) << pk.error().to_string();
    // Encoded and decoded again because a manifest carries the signature file as base64 text; real
    // minisign output thus takes the same way through the decoder.
    auto sig_text = decode_base64_text(updtest::base64(updtest::read_file(dir->path() / "file.tar.gz.minisig")));
    ASSERT_TRUE(sig_text);
    auto sig = parse_signature(*sig_text);
    ASSERT_TRUE(sig) << sig.error().to_string();
    EXPECT_TRUE(sig->prehashed);
    EXPECT_TRUE(has_comment_piece(sig->trusted_comment, "version:0.1.4"));
    EXPECT_TRUE(comment_files_match(sig->trusted_comment, "file.tar.gz"));
    auto v = StreamVerifier::start(*pk, *sig);
    ASSERT_TRUE(v) << v.error().to_string();
    v->update(updtest::read_file(dir->path() / "file.tar.gz"));
    EXPECT_TRUE(v->finish());
}

TEST_F(RealMinisign, OursVerifyThere) {
    const auto key = updtest::SigningKey::make();
    const std::string data = updtest::read_file(dir->path() / "file.tar.gz");
    updtest::write_file(dir->path() / "ours.minisig", key.sign(data, "version:0.1.4\tfile:file.tar.gz"));
    // -H accepts only prehashed signatures, so this also proves which form the fixture writes. The
    // key is given on the command line with -P, without a key file.
    auto out = minisign({"-V", "-H", "-P", key.public_key_line(), "-m", "file.tar.gz", "-x", "ours.minisig"});
    EXPECT_TRUE(out.status.success()) << out.err << out.out;
    EXPECT_NE(out.out.find("version:0.1.4"), std::string::npos) << out.out;
    // one byte changed: minisign refuses it too
    updtest::write_file(dir->path() / "file.tar.gz", data.substr(0, data.size() - 1) + "x");
    // The final "d" became "x" while the size and the signature file stayed the same, so the
    // refusal is due to the content.
    EXPECT_FALSE(minisign({"-V", "-H", "-P", key.public_key_line(), "-m", "file.tar.gz", "-x", "ours.minisig"}).status.success());
}

}  // namespace
}  // namespace update
