// Signature fields of any shape through the base64 decoder and the minisign parsers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto decoded = update::decode_base64_text(text)) {
        if (auto sig = update::parse_signature(*decoded))
            (void)update::has_comment_piece(sig->trusted_comment, "version:0.1.4");
        (void)update::parse_public_key(*decoded);
    }
    (void)update::parse_signature(text);
    return 0;
}
