// The listener's reading of one request on raw bytes: never crashes, a callback is only ever
// the exact path, and an error text is tame (no control characters, at most 512 bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/sign_in.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size > 4096 ? 4096 : size);
    const account::CallbackRequest r = account::read_callback_request(bytes);
    if (r.callback && r.not_found) std::abort();
    if (r.callback && !r.code) {
        if (r.error.size() > 512) std::abort();
        for (unsigned char c : r.error)
            if (c < 0x20 || c == 0x7F) std::abort();
    }
    if (!r.callback && (r.code || !r.error.empty())) std::abort();
    (void)account::query_value(bytes, "code");
    return 0;
}
