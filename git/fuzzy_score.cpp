/*
 * Turns typed text into atoms and scores a candidate against them. Pattern::parse fixes each
 * atom's kind and its case and accent rules; Matcher::text then presents a candidate as ASCII
 * bytes or as decoded characters, and score or positions runs the atoms over it one by one,
 * stopping at the first that fails. Fuzzy atoms go through two narrowing scans and a scoring
 * table, the others through direct comparison. A Matcher reuses its buffers from call to call, so
 * two threads must not share one, and a non-ASCII MatchText is good only until the next call of
 * text.
 */
#include "git/fuzzy_score.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <utf8proc.h>

#include "hive/shell/unicode.hpp"

namespace git {
namespace {

// The order matters: is_word takes everything from lower onwards as part of a word.
enum class Cls : std::uint8_t { white, nonword, delimiter, lower, upper, letter, number };

Cls class_of(char32_t c) {
    if (c < 0x80) {
        if (c >= 'a' && c <= 'z') return Cls::lower;
        if (c >= 'A' && c <= 'Z') return Cls::upper;
        if (c >= '0' && c <= '9') return Cls::number;
        if (c == '/' || c == '\\') return Cls::delimiter;
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return Cls::white;
        return Cls::nonword;
    }
    if (hive::shell::is_white_space(c)) return Cls::white;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LT: return Cls::upper;
        case UTF8PROC_CATEGORY_LL: return Cls::lower;
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO: return Cls::letter;
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO: return Cls::number;
        default: return Cls::nonword;
    }
}

bool is_word(Cls c) { return c >= Cls::lower; }
bool is_letter(Cls c) { return c == Cls::lower || c == Cls::upper || c == Cls::letter; }

// Rates a position by the character before it. In "git/diffParser2" the "d" gets kBonusDelimiter,
// "P" and "2" get kBonusCamel, and the letters inside the words get 0. Upper after upper earns
// nothing, so the "S" of "HTTPServer" is no word start.
std::int8_t bonus_for(Cls prev, Cls cur) {
    if (is_word(cur)) {
        if (prev == Cls::delimiter) return kBonusDelimiter;
        if (prev == Cls::white || prev == Cls::nonword) return kBonusWord;
        if (prev == Cls::lower && cur == Cls::upper) return kBonusCamel;
        if (is_letter(prev) && cur == Cls::number) return kBonusCamel;
        return 0;
    }
    // Punctuation and white space typed on purpose are worth a word start.
    return kBonusWord;
}

// Base letters of letters with diacritics, from the canonical decompositions, plus the few
// letters with a stroke that have none.
constexpr char32_t kFoldLimit = 0x2000;

// Built once, on first use; initialisation of a local static is thread-safe, so workers may arrive
// here together. Characters without an entry of their own map to themselves.
const std::array<char32_t, kFoldLimit>& fold_table() {
    static const auto table = [] {
        std::array<char32_t, kFoldLimit> t{};
        for (char32_t c = 0; c < kFoldLimit; ++c) {
            t[c] = c;
            if (c < 0x80) continue;
            utf8proc_int32_t buf[8];
            int boundclass = 0;
            auto n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), buf, 8, UTF8PROC_DECOMPOSE,
                                             &boundclass);
            // Below 2 there is no decomposition or an error; above 8 the buffer was too small to
            // hold the result.
            if (n < 2 || n > 8 || buf[0] == static_cast<utf8proc_int32_t>(c)) continue;
            bool marks = true;
            // A letter folds only if nonspacing marks are all that follows its base: U+1EBF breaks
            // into "e" and two marks and becomes "e".
            for (int k = 1; k < n; ++k) marks = marks && utf8proc_category(buf[k]) == UTF8PROC_CATEGORY_MN;
            if (marks) t[c] = static_cast<char32_t>(buf[0]);
        }
        const std::pair<char32_t, char32_t> strokes[] = {{U'ø', U'o'}, {U'Ø', U'O'}, {U'đ', U'd'}, {U'Đ', U'D'},
                                                         {U'ł', U'l'}, {U'Ł', U'L'}, {U'ħ', U'h'}, {U'Ħ', U'H'}};
        for (auto [from, to] : strokes) t[from] = to;
        return t;
    }();
    return table;
}

char32_t base_letter(char32_t c) { return c < kFoldLimit ? fold_table()[c] : c; }

char32_t lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

bool is_upper(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return utf8proc_isupper(static_cast<utf8proc_int32_t>(c));
}

// Pattern characters pass through here once in Pattern::parse and candidate characters at each
// comparison, with the same atom's flags, so plain equality decides a match.
char32_t key_of(char32_t c, const Atom& a) {
    if (a.ignore_case) c = lower(c);
    if (a.normalize) c = base_letter(c);
    return c;
}

// Marks a table cell that cannot be reached. It has to be tested before a bonus is added, as the
// sum would no longer equal kNone.
constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min() / 4;

// The score of an alignment given as ascending positions, by the same rules as the table.
template <class Bonus>
std::int32_t path_score(const std::uint32_t* pos, std::size_t m, Bonus bonus) {
    std::int32_t score = 0;
    std::int32_t run = 0;
    for (std::size_t t = 0; t < m; ++t) {
        std::int32_t b = bonus(pos[t]);
        if (t == 0) {
            // Only the first character's bonus is multiplied; the run carries on with the plain
            // value.
            score += kScoreMatch + kFirstMultiplier * b;
            run = b;
        } else if (pos[t] == pos[t - 1] + 1) {
            // A run keeps the best bonus met so far: "diff" matched right after a "/" earns at
            // least kBonusDelimiter on each of its four letters.
            run = std::max(run, b);
            score += kScoreMatch + std::max(run, kBonusRun);
        } else {
            // Counts the skipped characters: positions 3 and 7 leave a gap of 3, which adds
            // kGapStart + 2 * kGapExtend.
            std::int32_t gap = static_cast<std::int32_t>(pos[t] - pos[t - 1] - 1);
            score += kGapStart + (gap - 1) * kGapExtend + kScoreMatch + b;
            run = b;
        }
    }
    return score;
}

}  // namespace

// Splits at unescaped spaces and reads the operators around each atom. "^src !test$ diff" becomes
// a prefix "src", an inverted postfix "test" and a fuzzy "diff"; "^main$" is exact.
Pattern Pattern::parse(std::string_view text) {
    Pattern p;
    struct Ch {
        char32_t c;
        bool escaped;
    };
    std::vector<Ch> atom;
    auto flush = [&] {
        std::size_t b = 0, e = atom.size();
        Atom a;
        // An escaped character is never an operator, so "\!foo" looks for the text "!foo".
        auto is = [&](std::size_t k, char32_t c) { return k < e && !atom[k].escaped && atom[k].c == c; };
        if (is(b, U'!')) {
            a.invert = true;
            ++b;
        }
        bool quote = false, caret = false;
        if (is(b, U'\'')) {
            quote = true;
            ++b;
        } else if (is(b, U'^')) {
            caret = true;
            ++b;
        }
        bool dollar = false;
        if (e > b && is(e - 1, U'$')) {
            dollar = true;
            --e;
        }
        if (dollar) a.kind = (quote || caret) ? AtomKind::exact : AtomKind::postfix;
        else if (quote) a.kind = AtomKind::substring;
        else if (caret) a.kind = AtomKind::prefix;
        else a.kind = a.invert ? AtomKind::substring : AtomKind::fuzzy;
        for (std::size_t k = b; k < e; ++k) {
            char32_t c = atom[k].c;
            // One capital makes the whole atom case-sensitive, and one accented letter makes it
            // accent-sensitive. The lowered form is tested too, because key_of may lower a
            // character before folding it.
            if (is_upper(c)) a.ignore_case = false;
            if (base_letter(c) != c || base_letter(lower(c)) != lower(c)) a.normalize = false;
            a.text.push_back(c);
        }
        atom.clear();
        // Operators with nothing behind them ("!", "^", "$") and repeated spaces end here without
        // adding an atom.
        if (a.text.empty()) return;
        // Done after the loop, since the last character can still change the flags.
        for (auto& c : a.text) c = key_of(c, a);
        p.atoms.push_back(std::move(a));
    };
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = hive::shell::next_scalar(text, i);
        // Looks ahead with j, so a backslash before any other character, or at the end, stays an
        // ordinary character and i does not move past its neighbour.
        if (c == U'\\' && i < text.size()) {
            std::size_t j = i;
            char32_t n = hive::shell::next_scalar(text, j);
            if (n == U' ' || n == U'!' || n == U'\'' || n == U'^' || n == U'$') {
                atom.push_back({n, true});
                i = j;
                continue;
            }
        }
        if (c == U' ') {
            flush();
            continue;
        }
        atom.push_back({c, false});
    }
    flush();
    return p;
}

// A view into the same characters, not a copy; positions found in it count from `from`. An offset
// past the end gives an empty text.
MatchText MatchText::suffix(std::size_t from) const {
    MatchText t = *this;
    from = std::min(from, size);
    if (ascii) t.ascii += from;
    if (wide) t.wide += from;
    t.size -= from;
    return t;
}

Matcher::Matcher() { (void)fold_table(); }

// For ASCII the result points into the candidate itself, which must outlive it; otherwise it
// points into wide_, which the next call overwrites. In both forms one element is one character,
// so positions mean the same.
MatchText Matcher::text(std::string_view candidate) {
    bool ascii = true;
    for (unsigned char c : candidate) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    MatchText t;
    if (ascii) {
        t.ascii = reinterpret_cast<const unsigned char*>(candidate.data());
        t.size = candidate.size();
        return t;
    }
    wide_.clear();
    for (std::size_t i = 0; i < candidate.size();) wide_.push_back(hive::shell::next_scalar(candidate, i));
    t.wide = wide_.data();
    t.size = wide_.size();
    return t;
}

template <class Ch>
void Matcher::fill_bonus(const Ch* text, std::size_t from, std::size_t to) {
    bonus_.resize(to - from);
    // Reads the character before the window, so the first bonus does not depend on where the
    // window begins. The start of the text counts as following a delimiter, which also suits a
    // file name cut off behind its "/".
    Cls prev = from == 0 ? Cls::delimiter : class_of(text[from - 1]);
    for (std::size_t j = from; j < to; ++j) {
        Cls cur = class_of(text[j]);
        bonus_[j - from] = bonus_for(prev, cur);
        prev = cur;
    }
}

template <class Ch>
std::optional<std::int32_t> Matcher::literal(const Atom& atom, const Ch* text, std::size_t n,
                                             std::vector<std::uint32_t>* out) {
    const std::size_t m = atom.text.size();
    if (m > n) return std::nullopt;
    auto eq_at = [&](std::size_t s) {
        for (std::size_t k = 0; k < m; ++k)
            if (key_of(text[s + k], atom) != atom.text[k]) return false;
        return true;
    };
    auto bonus_at = [&](std::uint32_t p) {
        return static_cast<std::int32_t>(bonus_for(p == 0 ? Cls::delimiter : class_of(text[p - 1]), class_of(text[p])));
    };
    auto score_at = [&](std::size_t s) {
        found_.clear();
        for (std::size_t k = 0; k < m; ++k) found_.push_back(static_cast<std::uint32_t>(s + k));
        return path_score(found_.data(), m, bonus_at);
    };
    std::optional<std::size_t> best_start;
    std::int32_t best = kNone;
    auto consider = [&](std::size_t s) {
        if (!eq_at(s)) return;
        std::int32_t sc = score_at(s);
        // Strictly greater, so the earliest of equally good places wins.
        if (sc > best) {
            best = sc;
            best_start = s;
        }
    };
    switch (atom.kind) {
        case AtomKind::prefix: consider(0); break;
        case AtomKind::postfix: consider(n - m); break;
        case AtomKind::exact:
            if (n == m) consider(0);
            break;
        default:
            for (std::size_t s = 0; s + m <= n; ++s) {
                if (key_of(text[s], atom) != atom.text[0]) continue;
                consider(s);
                if (atom.invert) break;  // any occurrence decides
            }
            break;
    }
    // An inverted atom scores 0 and writes no positions, so it filters candidates without changing
    // their rank.
    if (atom.invert) {
        if (best_start) return std::nullopt;
        return 0;
    }
    if (!best_start) return std::nullopt;
    if (out)
        for (std::size_t k = 0; k < m; ++k) out->push_back(static_cast<std::uint32_t>(*best_start + k));
    return std::max(best, 0);
}

// Finds a good alignment of the atom's characters, in order but with gaps allowed. Two scans
// reject the text or narrow it to a window; then a single character is picked directly, a window
// over kMaxCells is aligned greedily, and the rest goes through the table.
template <class Ch>
std::optional<std::int32_t> Matcher::fuzzy(const Atom& atom, const Ch* text, std::size_t n,
                                           std::vector<std::uint32_t>* out) {
    const char32_t* a = atom.text.data();
    const std::size_t m = atom.text.size();
    auto key = [&](std::size_t j) { return key_of(text[j], atom); };

    // Forward scan: the earliest start, and a quick rejection.
    std::size_t i = 0, first = 0;
    for (std::size_t j = 0; j < n; ++j) {
        if (key(j) == a[i]) {
            if (i == 0) first = j;
            if (++i == m) break;
        }
    }
    if (i < m) return std::nullopt;
    // Backward scan from the end of the text: the latest end.
    std::size_t last = first;
    i = m;
    // No alignment can begin before first or end after last. For "ab" in "xaabbx" the forward scan
    // sets first to 1 and this one sets last to 4, so w is 4.
    for (std::size_t j = n; j-- > first;) {
        if (key(j) == a[i - 1]) {
            if (i == m) last = j;
            if (--i == 0) break;
        }
    }
    const std::size_t w = last - first + 1;
    fill_bonus(text, first, last + 1);

    if (m == 1) {
        std::int32_t best = kNone;
        std::size_t at = first;
        for (std::size_t k = 0; k < w; ++k) {
            if (key(first + k) != a[0]) continue;
            std::int32_t sc = kScoreMatch + kFirstMultiplier * bonus_[k];
            if (sc > best) {
                best = sc;
                at = first + k;
            }
        }
        if (out) out->push_back(static_cast<std::uint32_t>(at));
        return best;
    }

    if (m * w > kMaxCells) {
        // Greedy alignment: forward from the earliest start, then tightened backward.
        found_.assign(m, 0);
        std::size_t j = first, t = 0;
        for (; j < n && t < m; ++j)
            if (key(j) == a[t]) found_[t++] = static_cast<std::uint32_t>(j);
        std::size_t end = found_[m - 1];
        t = m;
        // Pulls the characters towards the end: "ab" in "axab" is first found at 0 and 3, then
        // tightened to 2 and 3.
        for (std::size_t k = end + 1; k-- > first && t > 0;)
            if (key(k) == a[t - 1]) found_[--t] = static_cast<std::uint32_t>(k);
        // bonus_ starts at the window, while found_ holds positions in the text.
        auto bonus_at = [&](std::uint32_t p) { return static_cast<std::int32_t>(bonus_[p - first]); };
        std::int32_t sc = path_score(found_.data(), m, bonus_at);
        if (out) out->insert(out->end(), found_.begin(), found_.end());
        return std::max(sc, 0);
    }

    const std::size_t cells = m * w;
    best_.assign(cells, kNone);
    gap_.assign(cells, kNone);
    run_.assign(cells, 0);
    from_.assign(cells, 0);
    gap_at_.assign(cells, -1);
    // Row r is a pattern character, column k the text character first + k. B is the score with r
    // matched at k, G the score with r matched earlier and k skipped, R the run's bonus, F whether
    // the step came from the neighbouring column, and GA the column where the gap's last match
    // sits.
    for (std::size_t r = 0; r < m; ++r) {
        std::int32_t* B = best_.data() + r * w;
        std::int32_t* G = gap_.data() + r * w;
        std::int8_t* R = run_.data() + r * w;
        std::uint8_t* F = from_.data() + r * w;
        std::int32_t* GA = gap_at_.data() + r * w;
        const std::int32_t* PB = r ? best_.data() + (r - 1) * w : nullptr;
        const std::int32_t* PG = r ? gap_.data() + (r - 1) * w : nullptr;
        const std::int8_t* PR = r ? run_.data() + (r - 1) * w : nullptr;
        // The r characters before this one need r columns, so earlier cells stay kNone.
        for (std::size_t k = r; k < w; ++k) {
            if (k > 0) {
                // The gap is updated before the key test below, because a column that does not
                // match can still be skipped over.
                std::int32_t open = B[k - 1] == kNone ? kNone : B[k - 1] + kGapStart;
                std::int32_t extend = G[k - 1] == kNone ? kNone : G[k - 1] + kGapExtend;
                if (open >= extend) {
                    G[k] = open;
                    GA[k] = static_cast<std::int32_t>(k - 1);
                } else {
                    G[k] = extend;
                    GA[k] = GA[k - 1];
                }
            }
            if (key(first + k) != a[r]) continue;
            std::int32_t b = bonus_[k];
            if (r == 0) {
                B[k] = kScoreMatch + kFirstMultiplier * b;
                R[k] = static_cast<std::int8_t>(b);
                continue;
            }
            if (k == 0) continue;
            std::int32_t diag = kNone, viagap = kNone;
            // The same run rule as in path_score, so both ways of scoring agree on an alignment.
            std::int8_t carried = static_cast<std::int8_t>(std::max<std::int32_t>(PR[k - 1], b));
            if (PB[k - 1] != kNone) diag = PB[k - 1] + kScoreMatch + std::max<std::int32_t>(carried, kBonusRun);
            // With matches at columns 2 and 5, the gap opens at 3, is extended at 4 and is taken
            // up here from PG[4], at a cost of kGapStart + kGapExtend.
            if (PG[k - 1] != kNone) viagap = PG[k - 1] + kScoreMatch + b;
            if (diag == kNone && viagap == kNone) continue;
            // On a tie the adjacent match wins; F stays 0 for a step across a gap.
            if (diag >= viagap) {
                B[k] = diag;
                R[k] = carried;
                F[k] = 1;
            } else {
                B[k] = viagap;
                R[k] = static_cast<std::int8_t>(b);
            }
        }
    }
    const std::int32_t* L = best_.data() + (m - 1) * w;
    std::size_t bk = 0;
    std::int32_t best = kNone;
    // Takes the best end in the last row, the earliest one on a tie.
    for (std::size_t k = m - 1; k < w; ++k) {
        if (L[k] > best) {
            best = L[k];
            bk = k;
        }
    }
    if (best == kNone) return std::nullopt;  // cannot happen after the scans; kept for safety
    if (out) {
        std::size_t at = out->size();
        // Appends behind the positions of earlier atoms and fills the new part from its end.
        out->resize(at + m);
        std::size_t k = bk;
        for (std::size_t r = m; r-- > 0;) {
            (*out)[at + r] = static_cast<std::uint32_t>(first + k);
            if (r == 0) break;
            // A run steps back one column; a gap jumps to the match recorded in the row above. In
            // the example of columns 2 and 5 that is gap_at_ at column 4, which holds 2.
            if (from_[r * w + k]) k -= 1;
            else k = static_cast<std::size_t>(gap_at_[(r - 1) * w + k - 1]);
        }
    }
    // Long gaps can push a real match below zero; it still counts as a match, and score needs a
    // value that fits an unsigned result.
    return std::max(best, 0);
}

template <class Ch>
std::optional<std::int32_t> Matcher::match_atom(const Atom& atom, const Ch* text, std::size_t n,
                                                std::vector<std::uint32_t>* out) {
    if (atom.kind == AtomKind::fuzzy && !atom.invert) return fuzzy(atom, text, n, out);
    return literal(atom, text, n, out);
}

// Each atom has to match, and their scores add up. A pattern without atoms matches any text with
// 0. The sum is kept in 64 bits and capped, so many atoms cannot wrap it round.
std::optional<std::uint32_t> Matcher::score(const Pattern& pattern, MatchText text) {
    std::int64_t total = 0;
    for (const auto& atom : pattern.atoms) {
        auto s = text.ascii ? match_atom(atom, text.ascii, text.size, nullptr)
                            : match_atom(atom, text.wide, text.size, nullptr);
        if (!s) return std::nullopt;
        total += *s;
    }
    return static_cast<std::uint32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::uint32_t>::max()));
}

// Adds to `out` without clearing it, and on false the positions of the atoms that did match remain
// there, so the caller has to discard them.
bool Matcher::positions(const Pattern& pattern, MatchText text, std::vector<std::uint32_t>& out) {
    for (const auto& atom : pattern.atoms) {
        auto s = text.ascii ? match_atom(atom, text.ascii, text.size, &out)
                            : match_atom(atom, text.wide, text.size, &out);
        if (!s) return false;
    }
    return true;
}

}  // namespace git
