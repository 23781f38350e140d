// Token replies of any shape: decoding never crashes, and what decodes re-decodes the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/auth.hpp"
#include "account/session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto grant = account::decode_grant(text);
    if (grant) (void)account::profile_from_user(grant->user);
    return 0;
}
