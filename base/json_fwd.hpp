#pragma once
// The JSON value's name without its definition, for headers that only pass it by reference or
// pointer; the code that reads or builds values includes base/json.hpp.
#include <nlohmann/json_fwd.hpp>

namespace base {

using Json = nlohmann::ordered_json;

}  // namespace base
