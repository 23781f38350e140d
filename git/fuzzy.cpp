/*
 * Scores the candidates on worker threads, merges the hits into one ordered list, cuts it to the
 * limit, then matches the survivors again to find their character positions. Both passes try the
 * text after the last "/" first and fall back to the whole text; they have to agree on that, or
 * the highlight would not belong to the score. Workers share the parsed pattern and the candidates
 * read-only, and each has its own Matcher, because a Matcher keeps scratch buffers.
 */
#include "git/fuzzy.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "hive/keys.hpp"
#include "hive/shell/unicode.hpp"
#include "platform/system.hpp"

namespace git {
namespace {

// With 10,000 candidates and 5 processors an even split would be 2,000 each; this floor makes it
// 4,096, so three chunks are scored.
constexpr std::size_t kMinChunk = 4096;

// Counts with next_scalar, the decoder Matcher::text also uses, so the result can serve as an
// offset into a MatchText when the bytes are not ASCII.
std::uint64_t chars_of(std::string_view s) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        (void)hive::shell::next_scalar(s, i);
        ++n;
    }
    return n;
}

template <class T>
std::vector<WorkerHit> chunk_hits(const Pattern& pattern, std::span<const T> chunk, std::size_t chunk_number,
                                  std::size_t chunk_size) {
    std::vector<WorkerHit> hits;
    Matcher matcher;
    const std::uint64_t base = static_cast<std::uint64_t>(chunk_number) * chunk_size;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        std::string_view candidate = chunk[i];
        MatchText text = matcher.text(candidate);
        std::uint64_t d = file_name_start(candidate);
        std::int64_t raw;
        // Without a "/" d is 0 and the suffix is the whole text, so a plain name gets the doubled
        // score too, and nothing is left to try below.
        if (auto s = matcher.score(pattern, text.suffix(d))) {
            raw = 2 * static_cast<std::int64_t>(*s);
        } else {
            if (d == 0) continue;
            auto whole = matcher.score(pattern, text);
            if (!whole) continue;
            raw = *whole;
        }
        // One point off per four characters, rounded down: a name match of 60 in a 42-character
        // path gives 120 - 10 = 110. A weak match in a long path can end below zero.
        hits.push_back({raw - static_cast<std::int64_t>(text.size / 4), base + i});
    }
    return hits;
}

template <class T>
std::vector<FuzzyHit> match_all(std::string_view pattern_text, std::span<const T> candidates, std::uint64_t limit,
                                unsigned processors) {
    const std::size_t n = candidates.size();
    std::vector<FuzzyHit> out;
    std::string_view trimmed = hive::trim_unicode(pattern_text);
    if (trimmed.empty()) {
        std::uint64_t k = std::min<std::uint64_t>(limit, n);
        out.reserve(k);
        for (std::uint64_t i = 0; i < k; ++i) out.push_back({{}, i, 0});
        return out;
    }
    const Pattern pattern = Pattern::parse(trimmed);
    if (n == 0 || limit == 0) return out;

    const std::size_t cpus = processors ? processors : platform::processor_count();
    const std::size_t chunk_size = std::max((n + cpus - 1) / cpus, kMinChunk);
    const std::size_t chunks = (n + chunk_size - 1) / chunk_size;
    // One slot per chunk, sized before a thread starts, so the workers write without a lock and
    // the merge follows chunk order whichever finishes first.
    std::vector<std::vector<WorkerHit>> parts(chunks);
    auto run = [&](std::size_t k) {
        // An exception leaving a thread's function would end the process, so it stops here.
        try {
            std::size_t from = k * chunk_size, to = std::min(n, from + chunk_size);
            parts[k] = chunk_hits(pattern, candidates.subspan(from, to - from), k, chunk_size);
        } catch (...) {
            parts[k].clear();  // a failed worker contributes no hits
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(chunks);
    for (std::size_t k = 0; k < chunks; ++k) {
        try {
            threads.emplace_back(run, k);
        } catch (const std::system_error&) {
            run(k);  // no thread to be had: score the chunk here
        }
    }
    for (auto& t : threads) t.join();

    std::size_t total = 0;
    for (const auto& p : parts) total += p.size();
    std::vector<WorkerHit> hits;
    hits.reserve(total);
    for (auto& p : parts) hits.insert(hits.end(), p.begin(), p.end());

    // The index settles the last tie, so no two hits compare equal and the unstable nth_element
    // and sort still give one result.
    auto before = [&](const WorkerHit& a, const WorkerHit& b) {
        if (a.score != b.score) return a.score > b.score;
        std::size_t la = std::string_view(candidates[a.index]).size();
        std::size_t lb = std::string_view(candidates[b.index]).size();
        if (la != lb) return la < lb;
        return a.index < b.index;
    };
    if (limit == 1 && !hits.empty()) {
        hits = {*std::min_element(hits.begin(), hits.end(), before)};
    } else if (limit < hits.size()) {
        std::nth_element(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(limit), hits.end(), before);
        hits.resize(limit);
    }
    std::sort(hits.begin(), hits.end(), before);

    // Positions of the selected hits only. The file search's 200 take well under a millisecond
    // here; a long unlimited list is split over the same number of workers.
    out.resize(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) out[i] = {{}, hits[i].index, hits[i].score};
    auto positions = [&](std::size_t from, std::size_t to) {
        Matcher matcher;
        std::vector<std::uint32_t> pos;
        for (std::size_t i = from; i < to; ++i) {
            const auto& h = hits[i];
            std::string_view candidate = candidates[h.index];
            MatchText text = matcher.text(candidate);
            std::uint64_t d = file_name_start(candidate);
            pos.clear();
            bool in_name = d > 0 && matcher.positions(pattern, text.suffix(d), pos);
            if (in_name) {
                // Positions count from the start of the name: with "src/git/" in front d is 8, and
                // 2 becomes 10.
                for (auto& p : pos) p += static_cast<std::uint32_t>(d);
            } else {
                // The failed try may already have added positions of earlier atoms.
                pos.clear();
                matcher.positions(pattern, text, pos);
            }
            // Atoms append their positions in pattern order and may cover the same characters.
            std::sort(pos.begin(), pos.end());
            pos.erase(std::unique(pos.begin(), pos.end()), pos.end());
            out[i].positions.assign(pos.begin(), pos.end());
        }
    };
    const std::size_t share = std::max((hits.size() + cpus - 1) / cpus, kMinChunk);
    std::vector<std::thread> helpers;
    std::size_t here_from = 0;
    // The first share is left to the calling thread, so up to 4,096 hits need no helper.
    for (std::size_t from = share; from < hits.size(); from += share) {
        std::size_t to = std::min(hits.size(), from + share);
        try {
            helpers.emplace_back([&positions, from, to] {
                try {
                    positions(from, to);
                } catch (...) {
                    // those hits keep no highlight
                }
            });
        } catch (const std::system_error&) {
            positions(from, to);
        }
    }
    positions(here_from, std::min(hits.size(), share));
    for (auto& t : helpers) t.join();
    return out;
}

}  // namespace

std::uint64_t file_name_start(std::string_view text) {
    auto slash = text.rfind('/');
    if (slash == std::string_view::npos) return 0;
    return chars_of(text.substr(0, slash + 1));
}

// A shorter last chunk must still come with the full chunk_size, since the indices are computed
// from it.
std::vector<WorkerHit> match_chunk(const Pattern& pattern, std::span<const std::string> chunk,
                                   std::size_t chunk_number, std::size_t chunk_size) {
    return chunk_hits(pattern, chunk, chunk_number, chunk_size);
}

std::vector<WorkerHit> match_chunk(const Pattern& pattern, std::span<const std::string_view> chunk,
                                   std::size_t chunk_number, std::size_t chunk_size) {
    return chunk_hits(pattern, chunk, chunk_number, chunk_size);
}

std::vector<FuzzyHit> fuzzy_match(std::string_view pattern, std::span<const std::string> candidates,
                                  std::uint64_t limit, unsigned processors) {
    return match_all(pattern, candidates, limit, processors);
}

std::vector<FuzzyHit> fuzzy_match(std::string_view pattern, std::span<const std::string_view> candidates,
                                  std::uint64_t limit, unsigned processors) {
    return match_all(pattern, candidates, limit, processors);
}

}  // namespace git
