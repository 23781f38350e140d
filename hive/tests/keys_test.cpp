/*
 * Runs write_key and read_key against real files below a temporary bees_home, and trim_unicode on
 * plain strings. A key with a valid id is stored as keys/<id>.key: the writer trims it, adds one
 * line feed and replaces the file with a private one, and the reader trims again and refuses what
 * cannot be a key. Refusals are mostly checked by their full text, so rewording an error breaks
 * tests here.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "hive/keys.hpp"
#include "hive/paths.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;

class Keys : public ::testing::Test {
protected:
    nbtest::TempEnv env;
    // Declared after env because its initialiser calls env.bees_home(), and members are
    // initialised in order of declaration. This is only a path; nothing is created on disk, which
    // some tests rely on.
    fs::path keys = env.bees_home() / "keys";
};

TEST_F(Keys, WriteCreatesPrivateFileAndFolder) {
    // The folder does not exist yet, so the write has to create it too. White space is trimmed on
    // both sides and one line feed added: the file holds "sk-abc\n", while read_key returns
    // "sk-abc" without it.
    ASSERT_TRUE(write_key("kimi", " \r\n sk-abc\t\n"));
    EXPECT_EQ(nbtest::read_text(keys / "kimi.key"), "sk-abc\n");
    EXPECT_EQ(nbtest::file_mode(keys / "kimi.key"), 0600u);
    EXPECT_EQ(nbtest::file_mode(keys), 0700u);
    EXPECT_EQ(read_key("kimi").value(), "sk-abc");
}

TEST_F(Keys, ExistingFileIsNarrowedAndReplaced) {
    // The old text is longer than the new one, so writing over it without dropping the rest would
    // leave old bytes behind.
    nbtest::write_text(keys / "kimi.key", "an old and much longer key\n");
    // Both modes are opened up on purpose, to show that a write narrows an existing file and
    // folder and not just new ones.
    fs::permissions(keys / "kimi.key", fs::perms(0644));
    fs::permissions(keys, fs::perms(0755));
    ASSERT_TRUE(write_key("kimi", "new"));
    EXPECT_EQ(nbtest::read_text(keys / "kimi.key"), "new\n");
    EXPECT_EQ(nbtest::file_mode(keys / "kimi.key"), 0600u);
    EXPECT_EQ(nbtest::file_mode(keys), 0700u);
}

TEST_F(Keys, ReadTrimsUnicodeSpace) {
    // The bytes around the key are U+3000, the ideographic space, and U+00A0, the no-break space.
    // Trimming ASCII white space alone would leave them in.
    nbtest::write_text(keys / "a.key", "\xE3\x80\x80 key\xC2\xA0\r\n");
    EXPECT_EQ(read_key("a").value(), "key");
}

TEST_F(Keys, ErrorsNameTheKeyFile) {
    auto missing = read_key("zai");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string(),
              "missing zai key at " + (keys / "zai.key").string() +
                  " (set it in NuvrinCode → Settings → Bees): No such file or directory (os error 2)");
    nbtest::write_text(keys / "blank.key", " \n\t ");
    auto blank = read_key("blank");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().to_string(), "blank key at " + (keys / "blank.key").string() + " is empty");
    // A blank key is not a failed system call, so the message stands alone without a context.
    EXPECT_TRUE(blank.error().context().empty());
    // The byte 0xff cannot occur in UTF-8. The file exists, yet the error begins like the one for
    // a missing key, so only that beginning is compared.
    nbtest::write_text(keys / "bin.key", "k\xff");
    auto bin = read_key("bin");
    ASSERT_FALSE(bin);
    EXPECT_TRUE(bin.error().to_string().starts_with("missing bin key at ")) << bin.error().to_string();
    // An empty key is stored but reads back as empty.
    ASSERT_TRUE(write_key("e", "  "));
    EXPECT_EQ(nbtest::read_text(keys / "e.key"), "\n");
    EXPECT_FALSE(read_key("e"));
}

TEST_F(Keys, OlderDeepseekFile) {
    // The older place is directly in bees_home, not in keys/. It is used here because
    // keys/deepseek.key does not exist.
    nbtest::write_text(env.bees_home() / "deepseek.key", "  old-key\n");
    EXPECT_EQ(read_key("deepseek").value(), "old-key");
    // Only for deepseek.
    auto other = read_key("zai");
    ASSERT_FALSE(other);
    EXPECT_NE(other.error().to_string().find("zai.key"), std::string::npos);
    // The file in keys/ wins, also when it is blank.
    nbtest::write_text(keys / "deepseek.key", "new-key\n");
    EXPECT_EQ(read_key("deepseek").value(), "new-key");
    // The older file still holds a good key at this point. The blank one in keys/ is reported all
    // the same, so the fallback depends on the file being absent and not on its content.
    nbtest::write_text(keys / "deepseek.key", "  \n");
    auto blank = read_key("deepseek");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().to_string(), "deepseek key at " + (keys / "deepseek.key").string() + " is empty");
    // A failed read of keys/deepseek.key still reports that path.
    fs::remove(keys / "deepseek.key");
    fs::remove(env.bees_home() / "deepseek.key");
    auto gone = read_key("deepseek");
    ASSERT_FALSE(gone);
    EXPECT_NE(gone.error().to_string().find((keys / "deepseek.key").string()), std::string::npos);
}

TEST_F(Keys, IdsThatAreNoFileNameAreRefused) {
    // "a\0b" needs its length of 3, since a string built from the bare literal would end at the
    // NUL and become the valid id "a".
    for (std::string id : {std::string(""), std::string("."), std::string(".."), std::string("../evil"),
                           std::string("/tmp/x"), std::string("a/b"), std::string("a\0b", 3)}) {
        auto w = write_key(id, "k");
        ASSERT_FALSE(w) << id;
        EXPECT_NE(w.error().to_string().find("cannot name a key file"), std::string::npos);
        EXPECT_FALSE(read_key(id)) << id;
    }
    // Not even the data directory was created, so an id is checked before anything is written.
    EXPECT_FALSE(fs::exists(env.bees_home()));
    EXPECT_FALSE(fs::exists(env.root() / "evil.key"));
    // Dots inside an id are fine.
    EXPECT_TRUE(write_key("a.b..c", "k"));
    EXPECT_TRUE(fs::exists(keys / "a.b..c.key"));
}

TEST(KeysTrim, UnicodeWhiteSpace) {
    // The last three bytes are U+2003, an em space. White space between x and y is kept; only the
    // ends are trimmed.
    EXPECT_EQ(trim_unicode(" \t\r\n\f\v x y \xE2\x80\x83"), "x y");
    // U+2028, the line separator, counts as white space too, so nothing is left.
    EXPECT_EQ(trim_unicode("\xE2\x80\xA8"), "");
    EXPECT_EQ(trim_unicode("\xE2\x80"), "\xE2\x80");  // a cut sequence is kept
    EXPECT_EQ(trim_unicode(""), "");
}

TEST_F(Keys, ProviderIdsThatCannotNameAFileAreRefused) {
    struct Case {
        std::string id;
        bool ok;
    };
    // Good ids here are made of ASCII letters, digits, '-', '_' and '.', up to 64 bytes; the row
    // with 65 is refused. "." and ".." consist of allowed characters but name folders, so they are
    // refused as well.
    const Case cases[] = {
        {"deepseek", true},
        {"moonshot-cn", true},
        {"My_Provider.v2", true},
        {std::string(64, 'a'), true},
        {std::string(65, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"line\nfeed", false},
        {"caf\xc3\xa9", false},
        {"tab\there", false},
        {std::string("nul\0x", 5), false},
        {"sp ace", false},
    };
    for (const auto& c : cases) {
        auto w = write_key(c.id, "sk-1");
        EXPECT_EQ(w.has_value(), c.ok) << c.id;
        auto r = read_key(c.id);
        if (!c.ok) {
            ASSERT_FALSE(r);
            EXPECT_TRUE(w.error().to_string().starts_with("provider id `")) << w.error().to_string();
            // The message quotes the id, and "line\nfeed" would break it into two lines if the id
            // were put in as it is.
            EXPECT_EQ(w.error().to_string().find('\n'), std::string::npos) << w.error().to_string();
        } else {
            EXPECT_EQ(r.value(), "sk-1");
        }
    }
    // Nothing but the good ids reached the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(keys), fs::directory_iterator()), 4);
}

TEST_F(Keys, KeysWithSpaceOrControlsInsideAreRefused) {
    struct Case {
        std::string key;
        bool ok;
    };
    // White space at the ends is trimmed before the check, but "sk\x7f" and "sk\x01" are refused
    // although the control character comes last: trimming takes off white space, not other
    // controls.
    const Case cases[] = {
        {"sk-abc", true},
        {"  sk-abc\r\n", true},  // around it is trimmed
        {"sk-a\nX-Injected: 1", false},
        {"sk a", false},
        {"sk\ta", false},
        {"sk\x7f", false},
        {"sk\x01", false},
        {"sk\xc2\xa0x", false},      // a no-break space
        {"sk\xc2\x85x", false},      // a C1 control
        {"sk-\xc3\xa9", true},       // other text is the provider's business
    };
    for (const auto& c : cases) {
        // All rows share one id, so each accepted key replaces the one before it.
        auto w = write_key("p", c.key);
        EXPECT_EQ(w.has_value(), c.ok) << c.key;
        if (!c.ok) {
            // The text is compared whole, which also ensures that the message does not repeat the
            // key.
            EXPECT_EQ(w.error().to_string(), "the key holds white space or control characters; paste the key alone, in one piece");
        }
    }
    // A key file written by hand with a line feed inside is not sent as two header lines.
    nbtest::write_text(keys / "hand.key", "sk-a\nsk-b\n");
    auto r = read_key("hand");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "hand key at " + (keys / "hand.key").string() + " holds white space or control characters inside the key");
}

TEST_F(Keys, ALinkAtTheKeyPathIsNeitherFollowedNorRead) {
    nbtest::write_text(env.root() / "secret.txt", "not a key, someone else's file\n");
    fs::permissions(env.root() / "secret.txt", fs::perms(0644));
    // write_key has not run yet, so the folder for the link has to be made here.
    fs::create_directories(keys);
    fs::create_symlink(env.root() / "secret.txt", keys / "evil.key");
    auto r = read_key("evil");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "missing evil key at " + (keys / "evil.key").string() +
                                         " (set it in NuvrinCode → Settings → Bees): it is a symbolic link, not the key file itself");
    // The link itself is replaced by a new file. Opening the path for writing would go through the
    // link, overwrite the target and perhaps narrow its mode, which is why the text and the mode
    // 0644 of secret.txt are checked next.
    ASSERT_TRUE(write_key("evil", "sk-new"));
    EXPECT_EQ(nbtest::read_text(env.root() / "secret.txt"), "not a key, someone else's file\n");
    EXPECT_EQ(nbtest::file_mode(env.root() / "secret.txt"), 0644u);
    EXPECT_FALSE(fs::is_symlink(keys / "evil.key"));
    EXPECT_EQ(read_key("evil").value(), "sk-new");
    EXPECT_EQ(std::distance(fs::directory_iterator(keys), fs::directory_iterator()), 1);  // no temp left
    // A FIFO at the key path is refused at once, not waited on.
    ASSERT_EQ(::mkfifo((keys / "fifo.key").c_str(), 0600), 0);
    EXPECT_FALSE(read_key("fifo"));
}

TEST_F(Keys, AReaderNeverSeesAMissingOrPartKeyWhileItIsRewritten) {
    // The two keys differ in letter and in length, so a cut or mixed read equals neither of them.
    const std::string a(40, 'a'), b(64, 'b');
    ASSERT_TRUE(write_key("kimi", a));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // Reads race with the writes on purpose. A failed read counts as bad just like a wrong
            // value, because a valid key is in place before the thread starts and must stay
            // readable throughout.
            auto k = read_key("kimi");
            if (!k || (*k != a && *k != b)) ++bad;
            ++reads;
        }
    });
    // The file starts with a, and i = 0 writes b, so every round changes the content.
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(write_key("kimi", i % 2 ? a : b));
    // Has to be set before join(), since the reader loops until it sees it.
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(std::distance(fs::directory_iterator(keys), fs::directory_iterator()), 1);
}
