// The leaderboard's figures and figures of speech: 201 avatars composed (a full board's first
// frame) against filling the same canvases with their layers alone (target 2x), a cache hit
// against a bare hash-map lookup of the same key (1.5x), and compact_count against formatting
// the same value with one decimal (1.5x).
#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "app/ranks/avatar.hpp"
#include "app/ranks/texts.hpp"
#include "bench/support/timing.hpp"
#include "world/hash.hpp"

namespace {

using benchsupport::best_of_pair;
using benchsupport::seconds;

}  // namespace

int main() {
    std::vector<std::uint64_t> seeds;
    for (std::uint64_t i = 0; i < 201; ++i) seeds.push_back(world::mix64(i + 1));
    std::vector<ranks::AvatarLook> looks;
    for (std::size_t i = 0; i < seeds.size(); ++i) looks.push_back(ranks::avatar_look(seeds[i], i == 0));
    std::size_t sink = 0;
    const auto [composed, layers] = best_of_pair(
        50,
        [&] {
            ranks::AvatarCache cache;
            for (std::size_t i = 0; i < seeds.size(); ++i) sink += ranks::avatar_for(cache, seeds[i], i == 0)->runs.size();
        },
        [&] {
            for (const ranks::AvatarLook& l : looks) sink += ranks::compose_avatar(l)[15][7].set;
        });
    std::printf("201 avatars composed: %.1f us, their layers filled alone %.1f us: %.2fx (target 2x)\n", composed * 1e6,
                layers * 1e6, composed / layers);

    ranks::AvatarCache cache;
    std::unordered_map<std::uint64_t, ranks::AvatarRef> bare;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        bare[seeds[i]] = ranks::avatar_for(cache, seeds[i], false);
    }
    constexpr int kLookups = 200'000;
    const auto [hit, lookup] = best_of_pair(
        9,
        [&] {
            for (int i = 0; i < kLookups; ++i) sink += ranks::avatar_for(cache, seeds[i % 201], false)->head_top;
        },
        [&] {
            for (int i = 0; i < kLookups; ++i) sink += bare.find(seeds[i % 201])->second->head_top;
        });
    std::printf("cache hit: %.1f ns, a bare unordered_map lookup %.1f ns: %.2fx (target 1.5x)\n", hit * 1e9 / kLookups,
                lookup * 1e9 / kLookups, hit / lookup);

    std::vector<std::uint64_t> counts;
    for (std::uint64_t i = 0; i < 10'000; ++i) counts.push_back(world::mix64(i) % 5'000'000'000ull + 1000);
    const auto [compact, plain] = best_of_pair(
        9,
        [&] {
            for (std::uint64_t n : counts) sink += ranks::compact_count(n).size();
        },
        [&] {
            for (std::uint64_t n : counts) sink += fmt::format("{:.1f}", static_cast<double>(n) / 1e6).size();
        });
    std::printf("compact_count: %.1f ns, fmt::format(\"{:.1f}\") of the same value %.1f ns: %.2fx (target 1.5x)\n",
                compact * 1e9 / 10'000, plain * 1e9 / 10'000, compact / plain);
    if (sink == 42) std::puts("");
}
