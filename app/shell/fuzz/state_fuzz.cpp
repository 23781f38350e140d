// state.json: any bytes either give a record or nothing, and a record written back reads as
// itself (the writer's text is the one format the reader must always take).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/shell/state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto state = shell::parse_state(text);
    if (!state) return 0;
    auto written = shell::state_text(*state);
    if (!written) std::abort();  // every record has a text, paths that are not UTF-8 included
    auto back = shell::parse_state(*written);
    if (!back) std::abort();
    // Floats come back as the same 32-bit values; non-finite ones were written as defaults.
    if (shell::state_text(*back) != written) std::abort();
    return 0;
}
