// Hostile and malformed command lines: every one must give a bounded summary.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "hive/shell.hpp"

using namespace hive;
namespace fs = std::filesystem;

namespace {

// Counts characters, not bytes, by skipping continuation bytes of the form 10xxxxxx: the two bytes
// C3 A9 count once. The target limit is in characters, so size() would be too strict.
std::size_t chars(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

bool valid_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the lead byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte in lead position, or 0xFF, gives 0 and fails.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length test has to come before the loop, which reads up to s[i + n - 1].
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Holds one input to the limits on item count and target length, and to well-formed text. Paths
// must be absolute because the working directory passed in is. The trace name tells which input
// failed, since the lines are too long to read in a report.
void expect_bounded(const std::string& name, const std::string& line) {
    SCOPED_TRACE(name);
    auto items = summarize_command(line, fs::path("/w"), fs::path("/h"));
    EXPECT_LE(items.size(), kMaxItems);
    for (const auto& it : items) {
        EXPECT_LE(chars(it.target), kMaxTargetChars);
        EXPECT_TRUE(valid_utf8(it.target));
        EXPECT_TRUE(valid_utf8(it.verb));
        if (it.path) {
            EXPECT_TRUE(it.path->is_absolute()) << it.path->string();
        }
    }
}

// Wraps the inner command in the given number of sh -c "..." layers; 0 returns it unchanged. The
// four escaped characters are those that stay special inside double quotes. Escapes are escaped
// again at the next layer, so one quote in the inner text grows to 2, 4, then 8 characters.
std::string nest_sh(int levels, const std::string& inner) {
    std::string s = inner;
    for (int i = 0; i < levels; ++i) {
        std::string q;
        for (char c : s) {
            if (c == '"' || c == '\\' || c == '$' || c == '`') q += '\\';
            q += c;
        }
        s = "sh -c \"" + q + "\"";
    }
    return s;
}

}  // namespace

TEST(ShellAdversarial, LongAndDeepLinesStayBounded) {
    std::string chained;
    for (int i = 0; i < 500; ++i) chained += (i ? " && " : "") + std::string("cat f") + std::to_string(i);
    std::string quiet;
    for (int i = 0; i < 500; ++i) quiet += (i ? " && " : "") + std::string("echo ") + std::to_string(i);
    std::string heredocs;
    for (int i = 0; i < 300; ++i) heredocs += "cat <<E" + std::to_string(i) + " >/dev/null\nline\nE" + std::to_string(i) + "\n";
    std::string same_line_heredocs = "cat";
    // All 500 here-docs share the delimiter X, but one terminator line follows, so the later ones
    // run into the end of the input.
    for (int i = 0; i < 500; ++i) same_line_heredocs += " <<X";
    same_line_heredocs += "\n" + std::string(1000, 'b') + "\nX\n";

    expect_bounded("8 KiB word", "cat " + std::string(8192, 'a'));
    expect_bounded("8 KiB of words", "cat" + [] { std::string s; while (s.size() < 8192) s += " w"; return s; }());
    expect_bounded("8 KiB white space", "ls" + std::string(8192, ' ') + "x");
    expect_bounded("500 chained", chained);
    expect_bounded("500 quiet chained", quiet);
    expect_bounded("many here-docs", heredocs);
    expect_bounded("here-docs on one line", same_line_heredocs);
    expect_bounded("unterminated here-doc", "cat <<EOF > out\n" + std::string(5000, 'x'));
    expect_bounded("unterminated double quote", "grep \"" + std::string(8000, 'q'));
    expect_bounded("unterminated single quote", "grep '" + std::string(8000, 'q'));
    expect_bounded("unterminated substitution", "cat $(" + std::string(4000, '(') );
    // Only the last dollar sign stands directly before a parenthesis; the rest of the parentheses
    // nest inside it.
    expect_bounded("deep substitution", std::string(4000, '$') + std::string(4000, '('));
    expect_bounded("deep braces", "echo ${" + std::string(4000, '{') + std::string(4000, '}'));
    expect_bounded("backquotes", std::string(8000, '`'));
    // The count is odd on purpose of the case: 4095 pairs use up 8190 backslashes and the last has
    // nothing left to escape.
    expect_bounded("backslashes", std::string(8191, '\\'));
    expect_bounded("redirect storm", std::string(4000, '>') + std::string(4000, '<'));
    // A number of 8000 digits fits no integer type, so reading it as a descriptor must not
    // overflow.
    expect_bounded("descriptor digits", "cmd " + std::string(8000, '9') + ">x");
    expect_bounded("npx chain", [] { std::string s; while (s.size() < 8192) s += "npx "; return s + "jest"; }());
    expect_bounded("wrapper chain", [] { std::string s; while (s.size() < 8192) s += "sudo -u x env A=1 timeout 1 "; return s + "make"; }());
    expect_bounded("long verb", std::string(8192, 'z') + " arg");
    expect_bounded("many cd", [] { std::string s; for (int i = 0; i < 1000; ++i) s += "cd a/../b; "; return s + "cat x"; }());
    // Eight layers is twice the depth that the next test shows to be followed.
    expect_bounded("deep quoting", nest_sh(8, "cat \"$x\" 'y' > out"));
}

TEST(ShellAdversarial, NestedScriptsStopAtTheDepthLimit) {
    for (int levels = 0; levels <= 8; ++levels) {
        auto items = summarize_command(nest_sh(levels, "cat deep.txt"), fs::path("/w"), fs::path("/h"));
        SCOPED_TRACE(levels);
        // Up to four sh -c layers are opened and the inner cat is found. From the fifth on, the
        // result is empty, not a partial item.
        if (levels <= 4) {
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].path, fs::path("/w/deep.txt"));
        } else {
            EXPECT_TRUE(items.empty());
        }
    }
}

TEST(ShellAdversarial, RandomBytesNeverBreakTheBounds) {
    // The seed is fixed and the standard defines this generator's output, so the round number in a
    // failure report leads back to the same line.
    std::mt19937 rng(12345);
    const std::string alphabet = "ab c\t\n\r;|&()<>'\"\\$`{}#=-~/*?[]0123456789EOF\xc3\xa9\xff";
    for (int round = 0; round < 300; ++round) {
        std::string line;
        std::size_t n = rng() % 600;
        // Bytes are picked one by one, so C3 and A9 are often parted and FF turns up alone. That
        // feeds broken UTF-8 to the summary, whose output must still be valid.
        for (std::size_t i = 0; i < n; ++i) line += alphabet[rng() % alphabet.size()];
        expect_bounded("random " + std::to_string(round), line);
    }
}
