// ledger.json of any shape: reading never crashes, only JSON is accepted, and a ledger read back
// writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "account/usage.hpp"
#include "base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ledger = account::read_ledger_json(text);
    if (!ledger) return 0;
    if (!base::parse_json(text)) std::abort();
    const std::string bytes = account::ledger_json(*ledger);
    auto again = account::read_ledger_json(bytes);
    if (!again || *again != *ledger || account::ledger_json(*again) != bytes) std::abort();
    if (!base::parse_json(bytes, base::DuplicateKeys::Refuse)) std::abort();
    return 0;
}
