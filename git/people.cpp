/*
 * Tallies the authors of HEAD's history while git is still writing its log. read_people cuts the
 * stream into lines and passes each to PeopleTally::line, which finds the person by e-mail key or
 * else by name key and updates that person's counts. PeopleTally::finish then settles what needs
 * the whole history: the main address, the login and the order. The keys come from identity_key,
 * so spellings that differ only in case or outer white space meet in one entry.
 */
#include "git/people.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <utf8proc.h>

#include "base/json.hpp"
#include "git/runner.hpp"
#include "git/text.hpp"
#include "hive/keys.hpp"
#include "hive/shell/unicode.hpp"

namespace git {
namespace {

bool cased(char32_t c) {
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT;
}

// Characters that the final sigma test looks past when it searches for the nearest letter: some
// punctuation, combining marks, format characters and modifiers.
bool case_ignorable(char32_t c) {
    if (c == U'\'' || c == U'.' || c == U':' || c == U'\u00B7' || c == U'\u2019') return true;
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME || cat == UTF8PROC_CATEGORY_CF ||
           cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_SK;
}

// utf8proc_tolower maps one scalar to one scalar without seeing its neighbours, so the letter that
// becomes two and the sigma that depends on its place are handled here. Pure ASCII needs neither
// and skips the decoding.
std::string full_lower(std::string_view s) {
    bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string out;
    out.reserve(s.size());
    if (ascii) {
        for (char c : s) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
        return out;
    }
    std::u32string cs;
    for (std::size_t i = 0; i < s.size();) cs.push_back(hive::shell::next_scalar(s, i));
    for (std::size_t k = 0; k < cs.size(); ++k) {
        char32_t c = cs[k];
        if (c == U'\u0130') {  // İ: "i" and a combining dot above
            hive::shell::append_utf8(out, U'i');
            hive::shell::append_utf8(out, U'\u0307');
            continue;
        }
        // "ΑΣ." ends in ς, because the full stop is skipped and no letter follows; in "ΑΣ.Α" the
        // search reaches the second Α and gives σ.
        if (c == U'\u03A3') {  // Σ: final ς after a cased letter that no cased letter follows
            std::size_t b = k;
            while (b > 0 && case_ignorable(cs[b - 1])) --b;
            bool after_cased = b > 0 && cased(cs[b - 1]);
            std::size_t a = k + 1;
            while (a < cs.size() && case_ignorable(cs[a])) ++a;
            bool before_cased = a < cs.size() && cased(cs[a]);
            hive::shell::append_utf8(out, after_cased && !before_cased ? U'\u03C2' : U'\u03C3');
            continue;
        }
        hive::shell::append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
    return out;
}

// Expects an identity key, so the login comes out in lower case. Before the domain, "123+octo" and
// "octo" both give "octo", while "123+" gives nothing. The "@" in the suffix rules out longer
// domains with the same ending.
std::optional<std::string> login_of(std::string_view key) {
    std::string suffix = "@" + std::string(kNoReplyDomain);
    if (!key.ends_with(suffix)) return std::nullopt;
    std::string_view local = key.substr(0, key.size() - suffix.size());
    auto plus = local.find('+');
    std::string_view login = plus == std::string_view::npos ? local : local.substr(plus + 1);
    if (login.empty()) return std::nullopt;
    return std::string(login);
}

}  // namespace

std::string identity_key(std::string_view text) { return full_lower(hive::trim_unicode(text)); }

// Both maps hold indices into `drafts`, which stay right when the vector grows. Several keys may
// lead to one draft.
struct PeopleTally::Tables {
    struct Draft {
        Person person;
        std::vector<std::pair<std::string, std::uint32_t>> emails;  // key → commits, first use order
    };
    std::vector<Draft> drafts;
    std::unordered_map<std::string, std::size_t> by_email, by_name;
    std::uint64_t total = 0;
};

PeopleTally::PeopleTally() : t_(std::make_unique<Tables>()) {}
// Defined here because destroying or moving the pointer's target needs the complete Tables. A
// moved-from tally holds no tables and may only be destroyed or assigned to.
PeopleTally::~PeopleTally() = default;
PeopleTally::PeopleTally(PeopleTally&&) noexcept = default;
PeopleTally& PeopleTally::operator=(PeopleTally&&) noexcept = default;

void PeopleTally::line(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto f = text::split_n(line, '\x1f', 5);
    if (f.size() < 4) return;
    std::string email = identity_key(f[1]);
    std::string name = identity_key(f[0]);
    std::int64_t time = text::to_i64(f[2]);
    std::size_t who;
    // The e-mail wins over the name. After Ann with address a1 and Ann with a2, a commit by Bob
    // with a2 counts for Ann's entry, and the name Bob leads there from then on.
    if (auto e = t_->by_email.find(email); e != t_->by_email.end()) {
        who = e->second;
    } else if (auto n = t_->by_name.find(name); n != t_->by_name.end()) {
        who = n->second;
    } else {
        who = t_->drafts.size();
        Tables::Draft d;
        d.person.name = std::string(hive::trim_unicode(f[0]));
        // Starts at the lowest value so that a first commit with time 0 still sets `newest_hash`.
        d.person.newest_time = std::numeric_limits<std::int64_t>::min();
        t_->drafts.push_back(std::move(d));
    }
    // try_emplace leaves a known key with the person it already belongs to, so two existing
    // entries are not merged by a later line.
    t_->by_email.try_emplace(email, who);
    t_->by_name.try_emplace(std::move(name), who);
    auto& d = t_->drafts[who];
    ++t_->total;
    ++d.person.commits;
    auto it = std::find_if(d.emails.begin(), d.emails.end(), [&](const auto& p) { return p.first == email; });
    if (it == d.emails.end()) d.emails.emplace_back(std::move(email), 1);
    else ++it->second;
    if (time > d.person.newest_time) {
        d.person.newest_time = time;
        d.person.newest_hash = std::string(f[3]);
    }
}

// Moves the people out and puts empty tables in place, so the tally starts again from nothing.
People PeopleTally::finish() {
    People out;
    out.total_commits = t_->total;
    out.people.reserve(t_->drafts.size());
    for (auto& d : t_->drafts) {
        // The address with the most commits wins; on a tie the smaller key does, whatever the
        // order of the commits.
        const std::pair<std::string, std::uint32_t>* best = nullptr;
        for (const auto& e : d.emails)
            if (!best || e.second > best->second || (e.second == best->second && e.first < best->first)) best = &e;
        if (best) d.person.email = best->first;
        for (const auto& e : d.emails) {
            if (auto login = login_of(e.first)) {
                d.person.github_login = std::move(login);
                break;
            }
        }
        out.people.push_back(std::move(d.person));
    }
    // A stable sort, so people equal in commits and newest time stay in the order they were first
    // seen.
    std::stable_sort(out.people.begin(), out.people.end(), [](const Person& a, const Person& b) {
        if (a.commits != b.commits) return a.commits > b.commits;
        return a.newest_time > b.newest_time;
    });
    *t_ = Tables{};
    return out;
}

People read_people(const std::filesystem::path& folder) {
    PeopleTally tally;
    LineBuffer lines;
    auto feed = [&](std::string_view chunk) {
        return lines.feed(chunk, [&](std::string_view line) {
            // Lines never split a UTF-8 sequence, so each is decoded on its own.
            std::string decoded;
            // `decoded` lives outside this block because `line` points into it until the tally has
            // read it.
            if (!text::valid_utf8(line)) {
                decoded = base::utf8_lossy(line);
                line = decoded;
            }
            tally.line(line);
            return true;
        });
    };
    auto run = run_git_stream(folder, {"log", "HEAD", "--use-mailmap", "--format=%aN%x1f%aE%x1f%at%x1f%H"}, feed);
    // Lines tallied before the run failed are dropped with the tally, so no partial counts are
    // returned.
    if (!run) return {};
    // A last line without a line feed is still in the buffer and would otherwise go uncounted.
    if (!lines.rest().empty()) tally.line(base::utf8_lossy(lines.rest()));
    return tally.finish();
}

}  // namespace git
