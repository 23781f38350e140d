/*
 * Turns version text into a Version and puts two of them in order. parse_version adds the
 * offending text to the errors of parse, which cuts the text at "+" and then at "-", and sends the
 * pieces through number and identifiers. compare_versions goes the other way, from the numbers to
 * the pre-release to the build list, and stops at the first difference; is_newer is its "greater"
 * case. The functions share no state, and the order relies on the digit test the parser uses too.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <charconv>

namespace update {
namespace {

// Empty input is false, so number refuses an empty piece such as the middle of "1..2" here.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// The pieces are views into the caller's text and live no longer than it. There is at least one
// piece, and empty ones are kept: "" gives one empty piece, "1..2" gives "1", "" and "2", so the
// callers can refuse them.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> out;
    for (;;) {
        auto dot = s.find('.');
        out.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return out;
        s.remove_prefix(dot + 1);
    }
}

base::Result<std::uint64_t> number(std::string_view s, std::string_view what) {
    if (!all_digits(s)) return base::fail("{} `{}` is not a number", what, s);
    // "0" passes, "01" does not.
    if (s.size() > 1 && s[0] == '0') return base::fail("{} `{}` has a leading zero", what, s);
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The digits are checked already, so what fails here is size: 18446744073709551615 is the
    // largest that passes.
    if (ec != std::errc() || end != s.data() + s.size()) return base::fail("{} `{}` does not fit 64 bits", what, s);
    return v;
}

// `numeric_rule` is on for pre-release identifiers and off for build ones: "rc.01" is refused
// after "-" but accepted after "+".
base::Result<std::vector<std::string>> identifiers(std::string_view s, std::string_view what, bool numeric_rule) {
    std::vector<std::string> out;
    for (auto id : split_dots(s)) {
        if (id.empty()) return base::fail("empty {} identifier", what);
        if (!std::all_of(id.begin(), id.end(), identifier_char))
            return base::fail("{} identifier `{}` has a character other than [0-9A-Za-z-]", what, id);
        if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0')
            return base::fail("{} identifier `{}` has a leading zero", what, id);
        out.emplace_back(id);
    }
    return out;
}

base::Result<Version> parse(std::string_view text) {
    Version v;
    std::string_view core = text;
    std::string_view pre, build;
    // The flags tell "1.0.0-" from "1.0.0": both leave `pre` empty, but only the first must go to
    // identifiers and fail there.
    bool has_pre = false, has_build = false;
    // The "+" is cut first because build identifiers may hold "-": in "1.0.0+a-b" the dash belongs
    // to the build. A second "+" stays in `build` and fails the character check.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        has_build = true;
    }
    // Only the first "-" separates, so "1.0.0-rc-1" has the single pre-release identifier "rc-1".
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        has_pre = true;
    }
    auto parts = split_dots(core);
    if (parts.size() != 3) return base::fail("expected MAJOR.MINOR.PATCH");
    v.major = NB_TRY(number(parts[0], "major"));
    v.minor = NB_TRY(number(parts[1], "minor"));
    v.patch = NB_TRY(number(parts[2], "patch"));
    if (has_pre) v.pre = NB_TRY(identifiers(pre, "pre-release", true));
    if (has_build) v.build = NB_TRY(identifiers(build, "build", false));
    return v;
}

// Digits compare by value; on equal value more digits rank higher, which only build metadata can
// have (0 < 00 < 1 < 01).
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
    auto strip = [](std::string_view s) {
        auto nz = s.find_first_not_of('0');
        return nz == std::string_view::npos ? std::string_view() : s.substr(nz);
    };
    auto sa = strip(a), sb = strip(b);
    // Without leading zeros the longer number is the larger one, and at equal length text order is
    // number order. Nothing is converted, so identifiers beyond 64 bits compare too: "9" is below
    // "10" by length 1 against 2.
    if (auto c = sa.size() <=> sb.size(); c != 0) return c;
    if (auto c = sa.compare(sb) <=> 0; c != 0) return c;
    return a.size() <=> b.size();
}

// The first differing pair decides; a digits-only identifier ranks below one with letters. If one
// list is the start of the other, the shorter ranks lower: "rc" is below "rc.1", and no build at
// all is below "+1".
std::strong_ordering compare_ids(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        bool da = all_digits(a[i]), db = all_digits(b[i]);
        std::strong_ordering c = std::strong_ordering::equal;
        if (da && db) c = compare_numeric(a[i], b[i]);
        else if (da) c = std::strong_ordering::less;
        else if (db) c = std::strong_ordering::greater;
        else c = a[i].compare(b[i]) <=> 0;
        if (c != 0) return c;
    }
    return a.size() <=> b.size();
}

}  // namespace

base::Result<Version> parse_version(std::string_view text) {
    auto v = parse(text);
    if (!v) return base::fail("invalid version `{}`: {}", text, v.error().message());
    return v;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release ranks above its pre-releases.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Here both pre-release lists are empty or neither is, so an empty list never meets a filled
    // one in this call.
    if (auto c = compare_ids(a.pre, b.pre); c != 0) return c;
    return compare_ids(a.build, b.build);
}

bool is_newer(const Version& candidate, const Version& current) {
    return compare_versions(candidate, current) > 0;
}

}  // namespace update
