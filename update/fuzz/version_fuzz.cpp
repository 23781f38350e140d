// Version texts of any shape: parsing never crashes, and the order is a total order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto half = text.find('\n');
    auto a = update::parse_version(text.substr(0, half));
    if (half == std::string_view::npos || !a) return 0;
    auto b = update::parse_version(text.substr(half + 1));
    if (!b) return 0;
    auto ab = update::compare_versions(*a, *b), ba = update::compare_versions(*b, *a);
    if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) std::abort();
    if (update::compare_versions(*a, *a) != 0) std::abort();
    return 0;
}
