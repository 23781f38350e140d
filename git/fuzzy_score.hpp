#pragma once
// The matcher under the fuzzy search: a typed pattern split into atoms, and the score and matched
// positions of one text against it. A `Matcher` holds the scratch state of one thread; pure ASCII
// texts are scored on their bytes, others are decoded into the matcher's own buffer, so scoring
// a candidate allocates nothing once the buffers have grown.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git {

enum class AtomKind : std::uint8_t {
    fuzzy,      // the letters in order, with gaps
    substring,  // 'text
    prefix,     // ^text
    postfix,    // text$
    exact,      // ^text$ or 'text$: the whole text
};

struct Atom {
    std::u32string text;  // lower-cased when `ignore_case`, folded to base letters when `normalize`
    AtomKind kind = AtomKind::fuzzy;
    bool invert = false;       // !text: the text must not contain it
    bool ignore_case = true;   // no upper-case letter in the atom
    bool normalize = true;     // no letter with a diacritic in the atom
};

struct Pattern {
    std::vector<Atom> atoms;

    // Atoms split at unescaped spaces; "!" first inverts, then "'" (substring) or "^" (prefix)
    // first and "$" last (postfix, or the whole text with "^" or "'"); a backslash makes a space
    // or a marker ordinary. Atoms left empty by their markers are dropped.
    static Pattern parse(std::string_view text);
};

// A candidate in the matcher's text form: bytes when pure ASCII, else decoded scalar values.
// Valid until the matcher converts the next text.
struct MatchText {
    const unsigned char* ascii = nullptr;
    const char32_t* wide = nullptr;
    std::size_t size = 0;

    MatchText suffix(std::size_t from) const;
};

class Matcher {
public:
    Matcher();

    // Converts a UTF-8 candidate; an invalid byte counts as one U+FFFD.
    MatchText text(std::string_view candidate);

    // The sum of the atoms' scores; absent as soon as one atom fails. 0 for a pattern without atoms.
    std::optional<std::uint32_t> score(const Pattern& pattern, MatchText text);

    // Appends the matched character indices of every atom (relative to `text`); false as soon
    // as one atom fails.
    bool positions(const Pattern& pattern, MatchText text, std::vector<std::uint32_t>& out);

private:
    template <class Ch>
    std::optional<std::int32_t> match_atom(const Atom& atom, const Ch* text, std::size_t n,
                                           std::vector<std::uint32_t>* out);
    template <class Ch>
    std::optional<std::int32_t> fuzzy(const Atom& atom, const Ch* text, std::size_t n,
                                      std::vector<std::uint32_t>* out);
    template <class Ch>
    std::optional<std::int32_t> literal(const Atom& atom, const Ch* text, std::size_t n,
                                        std::vector<std::uint32_t>* out);
    template <class Ch>
    void fill_bonus(const Ch* text, std::size_t from, std::size_t to);

    std::u32string wide_;
    std::vector<std::int8_t> bonus_;
    std::vector<std::int32_t> best_;   // per cell: best score with the atom's letter there
    std::vector<std::int32_t> gap_;    // per cell: best score with a gap running through it
    std::vector<std::int8_t> run_;     // per cell: the bonus carried along a run
    std::vector<std::uint8_t> from_;   // per cell: 1 when `best_` came from the diagonal
    std::vector<std::int32_t> gap_at_; // per cell: the column the gap of `gap_` started after
    std::vector<std::uint32_t> found_;
};

// Settings of the score (public for tests and the ranking goldens).
inline constexpr std::int32_t kScoreMatch = 16;
inline constexpr std::int32_t kBonusDelimiter = 9;
inline constexpr std::int32_t kBonusWord = 8;
inline constexpr std::int32_t kBonusCamel = 7;
inline constexpr std::int32_t kBonusRun = 4;
inline constexpr std::int32_t kFirstMultiplier = 2;
inline constexpr std::int32_t kGapStart = -3;
inline constexpr std::int32_t kGapExtend = -1;
// Above this many cells (atom length × window) the greedy alignment's score stands.
inline constexpr std::size_t kMaxCells = 65536;

}  // namespace git
