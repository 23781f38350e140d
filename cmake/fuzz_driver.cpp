// A small mutation fuzzer for LLVMFuzzerTestOneInput targets, so the targets run under g++ and the
// sanitizers in the test build for a bounded time. Inputs: the seed files of a corpus folder, then
// random mutations and splices of them. Usage: <target> [-seconds=N] [-seed=N] [corpus-dir|file]...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

void add_file(std::vector<Bytes>& corpus, const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const kTokens[] = {"\"", "\\", "'", "$(", "`", "&&", "||", "|", ";", "<<", "<<-", "EOF\n", "{", "}",
                               "[", "]", ":", ",", "null", "true", "-1", "1e309", "\xff", "\xc3", "\n", "\r\n",
                               " ", "sh -c ", "\\u0000", "\"type\":", "data: ", "\n\n"};

Bytes mutate(const std::vector<Bytes>& corpus, std::mt19937_64& rng) {
    std::uniform_int_distribution<std::size_t> pick(0, corpus.size() - 1);
    Bytes b = corpus[pick(rng)];
    int rounds = 1 + static_cast<int>(rng() % 8);
    for (int r = 0; r < rounds; ++r) {
        std::size_t pos = b.empty() ? 0 : rng() % (b.size() + 1);
        switch (rng() % 7) {
            case 0:  // flip a bit
                if (!b.empty()) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                break;
            case 1:  // random byte
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), static_cast<std::uint8_t>(rng()));
                break;
            case 2:  // erase a run
                if (!b.empty()) {
                    std::size_t at = rng() % b.size(), n = 1 + rng() % std::min<std::size_t>(16, b.size() - at);
                    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
                }
                break;
            case 3: {  // insert a token
                const char* t = kTokens[rng() % (sizeof kTokens / sizeof *kTokens)];
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), t, t + std::strlen(t));
                break;
            }
            case 4: {  // splice from another input
                const Bytes& o = corpus[pick(rng)];
                if (!o.empty()) {
                    std::size_t at = rng() % o.size(), n = 1 + rng() % (o.size() - at);
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), o.begin() + static_cast<std::ptrdiff_t>(at),
                             o.begin() + static_cast<std::ptrdiff_t>(at + n));
                }
                break;
            }
            case 5:  // duplicate a run (grows inputs towards the caps)
                if (!b.empty() && b.size() < (1u << 16)) {
                    std::size_t at = rng() % b.size(), n = 1 + rng() % (b.size() - at);
                    Bytes run(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
                    int times = 1 + static_cast<int>(rng() % 16);
                    for (int k = 0; k < times; ++k) b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
                }
                break;
            default:  // truncate
                if (!b.empty()) b.resize(rng() % b.size());
                break;
        }
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    std::uint64_t seed = 1;
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("-seconds=", 0) == 0) seconds = std::atof(a.c_str() + 9);
        else if (a.rfind("-max_total_time=", 0) == 0) seconds = std::atof(a.c_str() + 16);
        else if (a.rfind("-seed=", 0) == 0) seed = std::strtoull(a.c_str() + 6, nullptr, 10);
        else if (std::filesystem::is_directory(a)) {
            for (auto& e : std::filesystem::recursive_directory_iterator(a))
                if (e.is_regular_file()) add_file(corpus, e.path());
        } else if (std::filesystem::is_regular_file(a)) add_file(corpus, a);
    }
    if (corpus.empty()) corpus.emplace_back();
    for (auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());
    std::mt19937_64 rng(seed);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        for (int k = 0; k < 64; ++k, ++runs) {
            Bytes b = mutate(corpus, rng);
            LLVMFuzzerTestOneInput(b.data(), b.size());
            // Keep some mutants as new seeds so inputs can drift far from the corpus.
            if ((rng() & 63) == 0 && corpus.size() < 4096) corpus.push_back(std::move(b));
        }
    }
    std::printf("fuzz: %llu runs in %.0fs, no crash\n", static_cast<unsigned long long>(runs), seconds);
    return 0;
}
