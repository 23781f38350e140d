#pragma once
// Tool input schemas made acceptable to picky OpenAI-wire providers: the top level always names
// an object type; Kimi gets explicit types on enum/const nodes, DeepSeek gets "\0" in patterns
// rewritten as "\u0000". Keys are only appended or rewritten in place, never removed.
#include <string_view>

#include "gateway/route.hpp"
#include "base/json_fwd.hpp"

namespace gateway {

struct SchemaRules {
    bool kimi = false;
    bool deepseek = false;
};

base::Json clean_schema(const base::Json& input_schema, SchemaRules rules);
// The rules of the route's provider for a request sent with `upstream_model`.
base::Json clean_schema(const base::Json& input_schema, const Route& route, std::string_view upstream_model);

}  // namespace gateway
