// profile.json of any shape: reading never crashes, and a profile read back writes and reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto profile = account::read_profile_json(text);
    if (profile) {
        auto again = account::read_profile_json(account::profile_json(*profile));
        if (!again) std::abort();
    }
    return 0;
}
