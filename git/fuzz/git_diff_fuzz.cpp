// Bytes into the diff parser: at most 20,000 lines, and line numbers only on the kinds that
// carry them (context both, added the new one, removed the old one, hunk headers none).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "git/diff.hpp"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "git_diff_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto d = git::parse_diff(std::string_view(reinterpret_cast<const char*>(data), size));
    require(d.lines.size() <= git::kMaxDiffLines, "too many lines");
    using K = git::DiffLineKind;
    for (const auto& l : d.lines) {
        require(l.old_line.has_value() == (l.kind == K::context || l.kind == K::removed), "old number");
        require(l.new_line.has_value() == (l.kind == K::context || l.kind == K::added), "new number");
        require(l.text.find('\n') == std::string::npos, "line end kept");
    }
    return 0;
}
