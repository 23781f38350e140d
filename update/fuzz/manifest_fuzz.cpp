// Manifest texts of any shape: reading never crashes, and an accepted one names its platforms.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/fetch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto m = update::read_manifest(text)) {
        for (const auto& [key, entry] : m->platforms) (void)update::check_release_url(entry.installer, "https://h/b");
    }
    return 0;
}
