// A pattern and candidates from the bytes (the first line is the pattern, then one candidate per
// line): every hit must point into the list with positions inside its candidate, the result must
// respect the limit, and two processor counts must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "git/fuzzy.hpp"
#include "hive/shell/unicode.hpp"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "git_fuzzy_fuzz: %s\n", what);
        std::abort();
    }
}

std::size_t chars(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) (void)hive::shell::next_scalar(s, i);
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::uint64_t limit = data[0] % 8 == 0 ? git::kNoLimit : data[0] % 8;
    std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    auto nl = in.find('\n');
    std::string_view pattern = in.substr(0, nl);
    std::vector<std::string> candidates;
    if (nl != std::string_view::npos) {
        std::string_view rest = in.substr(nl + 1);
        while (!rest.empty()) {
            auto e = rest.find('\n');
            candidates.emplace_back(rest.substr(0, e));
            if (e == std::string_view::npos) break;
            rest.remove_prefix(e + 1);
        }
    }
    // Repeat the list so more than one chunk is scored.
    if (data[0] & 0x80) {
        std::size_t n = candidates.size();
        for (std::size_t k = 0; n && candidates.size() < 9000; ++k) candidates.push_back(candidates[k % n]);
    }
    auto a = git::fuzzy_match(pattern, candidates, limit, 1);
    auto b = git::fuzzy_match(pattern, candidates, limit, 5);
    require(a == b, "processor counts disagree");
    require(a.size() <= limit, "more hits than the limit");
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto& h = a[i];
        require(h.index < candidates.size(), "index outside the list");
        std::size_t len = chars(candidates[h.index]);
        for (std::size_t k = 0; k < h.positions.size(); ++k) {
            require(h.positions[k] < len, "position outside the candidate");
            if (k) require(h.positions[k - 1] < h.positions[k], "positions not ascending");
        }
        if (i) require(a[i - 1].score >= h.score, "hits not best first");
    }
    return 0;
}
