#include "gateway/schema.hpp"

#include <array>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace gateway {
namespace {

using base::Json;

bool has(const Json& node, std::string_view key) { return node.find(key) != node.end(); }

// Kimi rejects enum/const nodes that name no type.
void add_enum_type(Json& node) {
    if (has(node, "type")) return;
    std::vector<const Json*> candidates;
    auto en = node.find("enum");
    if (en != node.end() && en->is_array()) {
        for (const Json& v : *en) candidates.push_back(&v);
    } else if (auto c = node.find("const"); c != node.end()) {
        candidates.push_back(&*c);
    } else {
        return;
    }
    std::optional<std::string_view> named;
    bool saw_null = false;
    for (const Json* v : candidates) {
        std::string_view name;
        if (v->is_null()) {
            saw_null = true;
            continue;
        } else if (v->is_boolean()) {
            name = "boolean";
        } else if (v->is_number_integer()) {  // unsigned included
            name = "integer";
        } else if (v->is_number_float()) {
            name = "number";
        } else if (v->is_string()) {
            name = "string";
        } else {
            return;
        }
        if (!named || *named == name) {
            named = name;
        } else if ((*named == "integer" || *named == "number") && (name == "integer" || name == "number")) {
            named = "number";
        } else {
            return;
        }
    }
    if (!named) return;
    static constexpr std::array<std::string_view, 4> object_keys = {"properties", "additionalProperties",
                                                                    "patternProperties", "required"};
    static constexpr std::array<std::string_view, 4> array_keys = {"items", "prefixItems", "minItems", "maxItems"};
    for (auto k : object_keys)
        if (has(node, k)) {
            node["type"] = "object";
            return;
        }
    for (auto k : array_keys)
        if (has(node, k)) {
            node["type"] = "array";
            return;
        }
    if (saw_null) node["type"] = Json::array({std::string(*named), "null"});
    else node["type"] = std::string(*named);
}

// DeepSeek rejects "\0" in patterns but takes the \u form of the same NUL.
void rewrite_pattern(Json& node) {
    auto it = node.find("pattern");
    if (it == node.end() || !it->is_string()) return;
    const std::string& p = it->get_ref<const std::string&>();
    if (p.find("\\0") == std::string::npos) return;
    std::string out;
    out.reserve(p.size() + 8);
    for (std::size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        if (c != '\\' || i + 1 == p.size()) {
            out += c;
            continue;
        }
        char next = p[i + 1];
        bool digit_after = i + 2 < p.size() && p[i + 2] >= '0' && p[i + 2] <= '9';
        if (next == '0' && !digit_after) out += "\\u0000";
        else {
            out += c;
            out += next;
        }
        ++i;
    }
    *it = std::move(out);
}

bool is_schema_map_key(std::string_view k) {
    return k == "properties" || k == "patternProperties" || k == "$defs" || k == "definitions" ||
           k == "dependentSchemas";
}

bool is_subschema_key(std::string_view k) {
    static constexpr std::array<std::string_view, 15> keys = {
        "items", "prefixItems", "additionalProperties", "unevaluatedProperties", "unevaluatedItems",
        "propertyNames", "contains", "contentSchema", "not", "if", "then", "else", "allOf", "anyOf", "oneOf"};
    for (auto key : keys)
        if (k == key) return true;
    return false;
}

void walk_schema(Json& node, SchemaRules rules) {
    if (!node.is_object()) return;
    if (rules.kimi) add_enum_type(node);
    if (rules.deepseek) rewrite_pattern(node);
    for (auto it = node.begin(); it != node.end(); ++it) {
        const std::string& k = it.key();
        if (is_schema_map_key(k)) {
            if (it->is_object())
                for (Json& v : *it) walk_schema(v, rules);
        } else if (is_subschema_key(k)) {
            if (it->is_array())
                for (Json& v : *it) walk_schema(v, rules);
            else walk_schema(*it, rules);
        }
    }
}

}  // namespace

Json clean_schema(const Json& input_schema, SchemaRules rules) {
    if (!input_schema.is_object()) {
        Json out = Json::object();
        out["type"] = "object";
        out["properties"] = Json::object();
        return out;
    }
    Json out = input_schema;
    if (!has(out, "type") && !has(out, "anyOf") && !has(out, "oneOf") && !has(out, "allOf") && !has(out, "$ref"))
        out["type"] = "object";
    if (rules.kimi || rules.deepseek) walk_schema(out, rules);
    return out;
}

Json clean_schema(const Json& input_schema, const Route& route, std::string_view upstream_model) {
    bool kimi = is_kimi(route);
    bool deepseek = is_deepseek(route, upstream_model);
    return clean_schema(input_schema, SchemaRules{.kimi = kimi, .deepseek = deepseek});
}

}  // namespace gateway
