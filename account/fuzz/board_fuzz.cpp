// The leaderboard's data of any shape: decoding never crashes, and what it accepts keeps every
// entry in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/hosted.hpp"
#include "base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto json = base::parse_json(text, base::DuplicateKeys::Refuse);
    if (!json) return 0;
    auto board = account::decode_board(*json);
    if (!board) return 0;
    const base::Json* entries = base::find_key(*json, "entries");
    if (board->entries.size() != (entries ? entries->size() : 0)) std::abort();
    for (std::size_t i = 0; i < board->entries.size(); ++i)
        if (board->entries[i].user_id != base::string_or_empty(base::json_member((*entries)[i], "user_id"))) std::abort();
    return 0;
}
