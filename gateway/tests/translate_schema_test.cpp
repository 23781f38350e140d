/*
 * Checks the clean-up of tool parameter schemas, which depends on two provider flags that can be
 * set alone or together. Each table row is parsed, cleaned under its rules and compared as compact
 * text, so the place of an added member and the form of a number both count. Rows whose output
 * equals their input matter as much as the others: they mark where the clean-up must keep its
 * hands off. A last test makes sure that the caller's schema is not modified.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "gateway/schema.hpp"

namespace gateway {
namespace {

// If the literal doesn't parse, the failure is recorded and a null schema is cleaned instead. That
// gives an empty object schema, so the row's own comparison normally fails too.
std::string cleaned(std::string_view schema, SchemaRules rules) {
    auto parsed = base::parse_json(schema);
    EXPECT_TRUE(parsed.has_value()) << schema;
    return base::to_json(clean_schema(parsed ? *parsed : base::Json(), rules));
}

// No flag set. Even then the top level is brought into shape: a schema that is not an object
// becomes an empty object schema, and "type":"object" is appended unless a type, anyOf or $ref is
// there already.
constexpr SchemaRules kPlain{};
// Adds missing types next to enum and const. Values 1 and 2.5 give "number", "a" and null give
// ["string","null"], and a mix such as 1 and "a" is left untyped. Structure outranks values: an
// enum beside "required" is an object, and a const beside "minItems" is an array.
constexpr SchemaRules kKimi{.kimi = true};
constexpr SchemaRules kDeepseek{.deepseek = true};
// Designated initialisers must follow the order in which the fields are declared, so `kimi` has to
// stay first.
constexpr SchemaRules kBoth{.kimi = true, .deepseek = true};

// `name` becomes part of the gtest name, so it must be unique and made of letters, digits or
// underscores.
struct Case {
    const char* name;
    SchemaRules rules;
    const char* in;
    const char* out;
};

class CleanSchema : public testing::TestWithParam<Case> {};

// Rows with nested schemas also show how far the walk goes. It enters properties, items,
// prefixItems, $defs, anyOf and not, but neither unknown keywords such as "x-enum" nor the values
// listed in an enum, which are data even when they look like schemas.
TEST_P(CleanSchema, Cleans) {
    const Case& c = GetParam();
    // Text, not Json values, is compared: 1024.0 must not turn into 1024, and a rewritten pattern
    // must keep its place before "format".
    EXPECT_EQ(cleaned(c.in, c.rules), c.out);
}

// A DeepSeek pattern, written as JSON: the regex \0 is "\\0" in the JSON text.
const Case kCases[] = {
    {"NullBecomesEmptyObject", kPlain, "null", R"({"type":"object","properties":{}})"},
    {"StringBecomesEmptyObject", kKimi, R"("x")", R"({"type":"object","properties":{}})"},
    {"ArrayBecomesEmptyObject", kDeepseek, "[1]", R"({"type":"object","properties":{}})"},
    {"DefaultSchemaStaysWithoutProperties", kPlain, R"({"type":"object"})", R"({"type":"object"})"},
    {"TypeAppendedLast", kPlain, R"({"properties":{"a":{}},"required":["a"]})",
     R"({"properties":{"a":{}},"required":["a"],"type":"object"})"},
    {"AnyOfTopGetsNoType", kPlain, R"({"anyOf":[{"type":"string"}]})", R"({"anyOf":[{"type":"string"}]})"},
    {"RefTopGetsNoType", kPlain, R"({"$ref":"#/$defs/x"})", R"({"$ref":"#/$defs/x"})"},
    {"TypeArrayKept", kKimi, R"({"type":["object","null"]})", R"({"type":["object","null"]})"},
    {"PlainRouteLeavesInsideAlone", kPlain,
     R"({"type":"object","properties":{"a":{"enum":["x"]},"p":{"pattern":"a\\0"}}})",
     R"({"type":"object","properties":{"a":{"enum":["x"]},"p":{"pattern":"a\\0"}}})"},
    {"KimiStrings", kKimi, R"({"properties":{"a":{"enum":["a","b"],"description":"d"}}})",
     R"({"properties":{"a":{"enum":["a","b"],"description":"d","type":"string"}},"type":"object"})"},
    {"KimiIntAndFloat", kKimi, R"({"type":"object","properties":{"a":{"enum":[1,2.5]}}})",
     R"({"type":"object","properties":{"a":{"enum":[1,2.5],"type":"number"}}})"},
    {"KimiIntegers", kKimi, R"({"type":"object","properties":{"a":{"enum":[1,-2]}}})",
     R"({"type":"object","properties":{"a":{"enum":[1,-2],"type":"integer"}}})"},
    {"KimiFloatWrittenAsWhole", kKimi, R"({"type":"object","properties":{"a":{"const":1024.0}}})",
     R"({"type":"object","properties":{"a":{"const":1024.0,"type":"number"}}})"},
    {"KimiMixedUnchanged", kKimi, R"({"type":"object","properties":{"a":{"enum":[1,"a"]},"b":{"enum":[[1]]}}})",
     R"({"type":"object","properties":{"a":{"enum":[1,"a"]},"b":{"enum":[[1]]}}})"},
    {"KimiNullable", kKimi, R"({"type":"object","properties":{"a":{"enum":["a",null]}}})",
     R"({"type":"object","properties":{"a":{"enum":["a",null],"type":["string","null"]}}})"},
    {"KimiConstBool", kKimi, R"({"type":"object","properties":{"a":{"const":true}}})",
     R"({"type":"object","properties":{"a":{"const":true,"type":"boolean"}}})"},
    {"KimiOnlyNulls", kKimi, R"({"type":"object","properties":{"a":{"enum":[null]},"b":{"enum":[]},"c":{"const":null}}})",
     R"({"type":"object","properties":{"a":{"enum":[null]},"b":{"enum":[]},"c":{"const":null}}})"},
    {"KimiEnumWithRequiredIsObject", kKimi, R"({"type":"object","properties":{"a":{"enum":["x"],"required":[]}}})",
     R"({"type":"object","properties":{"a":{"enum":["x"],"required":[],"type":"object"}}})"},
    {"KimiConstWithMinItemsIsArray", kKimi, R"({"type":"object","properties":{"a":{"const":"x","minItems":1}}})",
     R"({"type":"object","properties":{"a":{"const":"x","minItems":1,"type":"array"}}})"},
    {"KimiKeepsExistingType", kKimi, R"({"type":"object","properties":{"a":{"type":"integer","enum":["x"]}}})",
     R"({"type":"object","properties":{"a":{"type":"integer","enum":["x"]}}})"},
    {"KimiReachesNestedButNotEnumValues", kKimi,
     R"({"$defs":{"d":{"const":"x"}},"anyOf":[{"enum":["y"]}],"properties":{"l":{"type":"array","items":{"enum":[true]}}},)"
     R"("not":{"const":1},"x-enum":{"enum":["n"]},"a":{"enum":[{"enum":["z"]}]}})",
     R"({"$defs":{"d":{"const":"x","type":"string"}},"anyOf":[{"enum":["y"],"type":"string"}],)"
     R"("properties":{"l":{"type":"array","items":{"enum":[true],"type":"boolean"}}},"not":{"const":1,"type":"integer"},)"
     R"("x-enum":{"enum":["n"]},"a":{"enum":[{"enum":["z"]}]}})"},
    {"KimiTopEnumIsTypedFirst", kKimi, R"({"enum":["a"]})", R"({"enum":["a"],"type":"object"})"},
    {"DeepseekNulEscape", kDeepseek, R"({"type":"object","properties":{"s":{"type":"string","pattern":"^[^\\0]+$"}}})",
     R"({"type":"object","properties":{"s":{"type":"string","pattern":"^[^\\u0000]+$"}}})"},
    {"DeepseekBackrefKept", kDeepseek, R"({"type":"string","pattern":"(a)\\01"})",
     R"({"type":"string","pattern":"(a)\\01"})"},
    {"DeepseekEscapedBackslashKept", kDeepseek, R"({"type":"string","pattern":"a\\\\0"})",
     R"({"type":"string","pattern":"a\\\\0"})"},
    {"DeepseekTrailingBackslashKept", kDeepseek, R"({"type":"string","pattern":"\\0x\\"})",
     R"({"type":"string","pattern":"\\u0000x\\"})"},
    {"DeepseekPatternKeepsPlace", kDeepseek, R"({"type":"string","pattern":"\\0","format":"f"})",
     R"({"type":"string","pattern":"\\u0000","format":"f"})"},
    {"DeepseekInsideItemsArray", kDeepseek, R"({"type":"array","prefixItems":[{"pattern":"\\0"}],"enum":[{"pattern":"\\0"}]})",
     R"({"type":"array","prefixItems":[{"pattern":"\\u0000"}],"enum":[{"pattern":"\\0"}]})"},
    {"BothRulesOnOneNode", kBoth, R"({"type":"object","properties":{"a":{"enum":["x"],"pattern":"\\0"}}})",
     R"({"type":"object","properties":{"a":{"enum":["x"],"pattern":"\\u0000","type":"string"}}})"},
};

// ValuesIn copies the table while the program's static objects are set up, so kCases has to be
// defined above this line.
INSTANTIATE_TEST_SUITE_P(Rules, CleanSchema, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The schema used here would gain a "type" under the Kimi rule, so an edit made in place would
// show up as a difference.
TEST(CleanSchemaCopy, LeavesTheInputAlone) {
    auto in = *base::parse_json(R"({"properties":{"a":{"enum":["x"]}}})");
    auto before = in;
    (void)clean_schema(in, kBoth);
    EXPECT_EQ(in, before);
}

}  // namespace
}  // namespace gateway
