// Trace lines: the fast path must agree with the JSON reader on every input, and the tail reader
// must return whatever whole records the bytes hold, in any split, without growing without bound.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "hive/trace.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (hive::trace_from_line(line) != hive::trace_from_line_slow(line)) {
            std::fprintf(stderr, "fast and slow paths disagree on: %.*s\n", int(line.size()), line.data());
            std::abort();
        }
        if (auto t = hive::trace_from_line(line)) {
            // A record written back reads as itself.
            if (hive::trace_from_line(hive::trace_to_line(*t)) != t) std::abort();
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }

    // The same bytes through the tail reader in two appends.
    static const std::string file = "/tmp/nb-trace-fuzz-" + std::to_string(::getpid()) + ".jsonl";
    std::size_t split = size ? data[0] % (size + 1) : 0;
    { std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(split)); }
    hive::TraceTail tail(file);
    auto first = hive::read_new_traces(tail);
    { std::ofstream(file, std::ios::binary | std::ios::app).write(text.data() + split, std::streamsize(size - split)); }
    auto second = hive::read_new_traces(tail);
    if (tail.offset != size || tail.partial.size() > (1u << 20)) std::abort();
    ::unlink(file.c_str());
    return 0;
}
