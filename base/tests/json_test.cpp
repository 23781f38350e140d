#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/json.hpp"

using namespace base;

TEST(Error, ChainPrintsOutermostFirst) {
    Error e("No such file or directory (os error 2)");
    e.with_context("reading config.json").with_context("bees");
    EXPECT_EQ(e.to_string(), "bees: reading config.json: No such file or directory (os error 2)");
    Result<int> r = fail("inner {}", 1);
    r = context(std::move(r), "outer");
    EXPECT_EQ(r.error().to_string(), "outer: inner 1");
}

TEST(Json, StrictReaderRejects) {
    struct Case {
        const char* text;
        const char* message;  // a fragment of the error
    };
    const Case cases[] = {
        {"{\"a\":1} x", "expected end of input"},
        {"", "unexpected end of input"},
        {"[1,]", "syntax error"},
        {"\"\xff\"", "ill-formed UTF-8"},
    };
    for (const auto& c : cases) {
        auto r = parse_json(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().message().find(c.message), std::string::npos) << c.text << " -> " << r.error().message();
    }
}

TEST(Json, RepeatedKeyKeepsItsPlaceAndTheLastValue) {
    struct Case {
        const char* text;
        const char* read_as;
    };
    const Case cases[] = {
        {R"({"a":1,"a":2})", R"({"a":2})"},
        {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {R"({"active":"zai","x":{"a":1,"a":2}})", R"({"active":"zai","x":{"a":2}})"},
        {R"({"a":{"deep":[1]},"a":"flat"})", R"({"a":"flat"})"},
        {R"({"a":"flat","a":{"deep":{"b":1,"b":[2]}}})", R"({"a":{"deep":{"b":[2]}}})"},
        {R"([{"k":1,"k":null},{"k":2}])", R"([{"k":null},{"k":2}])"},
    };
    for (const auto& c : cases) {
        auto r = parse_json(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
        EXPECT_EQ(to_json(*r), c.read_as) << c.text;
        auto refused = parse_json(c.text, DuplicateKeys::Refuse);
        ASSERT_FALSE(refused) << c.text;
        EXPECT_NE(refused.error().message().find("duplicate key"), std::string::npos) << refused.error().message();
    }
    // Without a repeated key the two modes agree.
    EXPECT_EQ(parse_json(R"({"a":{"b":1},"c":[{"b":2}]})", DuplicateKeys::Refuse), parse_json(R"({"a":{"b":1},"c":[{"b":2}]})"));
}

TEST(Json, DuplicateKeyNamesItsPosition) {
    auto r = parse_json("{\n \"a\": 1,\n \"a\": 2}", DuplicateKeys::Refuse);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("line 3"), std::string::npos) << r.error().message();
}

TEST(Json, NestingLimit) {
    std::string ok(128, '[');
    ok += std::string(128, ']');
    EXPECT_TRUE(parse_json(ok));
    std::string deep(129, '[');
    deep += std::string(129, ']');
    auto r = parse_json(deep);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find("nesting deeper than 128"), std::string::npos);
}

TEST(Json, WritersKeepOrderAndNumbers) {
    auto r = parse_json(R"({"z":1,"a":[1024.0,-3,18446744073709551615],"m":{"b":null,"a":"x/y"}})");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(to_json(*r), R"({"z":1,"a":[1024.0,-3,18446744073709551615],"m":{"b":null,"a":"x/y"}})");
    EXPECT_EQ(to_json_pretty(parse_json(R"({"a":{},"b":[1]})").value()), "{\n  \"a\": {},\n  \"b\": [\n    1\n  ]\n}");
    EXPECT_TRUE((*r)["a"][0].is_number_float());
}

TEST(Json, EscapingAndBadUtf8) {
    Json j = {{"s", std::string("a\"\\\x01\n\xc3\xa9/\xff")}};
    EXPECT_EQ(to_json(j), "{\"s\":\"a\\\"\\\\\\u0001\\n\xc3\xa9/\xef\xbf\xbd\"}");
}

TEST(Utf8, LossyAndClip) {
    EXPECT_EQ(utf8_lossy("ok\xc3\xa9"), "ok\xc3\xa9");
    EXPECT_EQ(utf8_lossy("a\xff" "b"), "a\xef\xbf\xbd" "b");
    EXPECT_EQ(utf8_lossy("\xe2\x82"), "\xef\xbf\xbd");             // truncated sequence: one replacement
    EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");  // surrogate
    EXPECT_EQ(clip_utf8("a\xc3\xa9", 2), "a");
    EXPECT_EQ(clip_utf8("abc", 5), "abc");
}

TEST(Json, DuplicateKeyInALargeObject) {
    std::string text = "{";
    for (int i = 0; i < 5000; ++i) text += fmt::format("\"k{}\":{},", i, i);
    std::string ok = text + "\"end\":0}";
    ASSERT_TRUE(parse_json(ok));
    EXPECT_EQ(parse_json(ok)->size(), 5001u);
    auto dup = parse_json(text + "\"k4321\":0}", DuplicateKeys::Refuse);
    ASSERT_FALSE(dup);
    EXPECT_NE(dup.error().message().find("duplicate key \"k4321\""), std::string::npos);
    auto last = parse_json(text + "\"k4321\":\"last\",\"k0\":\"first\"}");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->size(), 5000u);
    EXPECT_EQ((*last)["k4321"], "last");
    EXPECT_EQ(last->begin().key(), "k0");
    EXPECT_EQ(last->begin().value(), "first");
}

TEST(Json, ManyRepeatsOfOneKeyStayLinear) {
    // 200,000 repeats into an object of 20,000 members: a position index, not a search per repeat.
    std::string text = "{";
    for (int i = 0; i < 20000; ++i) text += fmt::format("\"k{}\":{},", i, i);
    for (int i = 0; i < 200000; ++i) text += "\"k19999\":1,";
    text += "\"end\":0}";
    auto r = parse_json(text);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 20001u);
}

namespace base {
namespace {

TEST(JsonRepeatedKeys, RefusedEverywhereButUnderTheNamedKey) {
    const char* text = R"({"a": 1, "names": {"x": 1, "x": 2, "y": 3}, "b": {"names": {"z": {"q": 1}, "z": [2]}}})";
    EXPECT_FALSE(parse_json(text, DuplicateKeys::Refuse));
    ParseOptions under;
    under.last_wins_under = "names";
    auto v = parse_json(text, under);
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_EQ(to_json(*v), R"({"a":1,"names":{"x":2,"y":3},"b":{"names":{"z":[2]}}})");
    EXPECT_FALSE(parse_json(R"({"names": {}, "a": 1, "a": 2})", under));
    // An array under that key does not open its objects up, nor does an object inside the map.
    EXPECT_FALSE(parse_json(R"({"names": [{"x": 1, "x": 2}]})", under));
    EXPECT_FALSE(parse_json(R"({"names": {"m": {"x": 1, "x": 2}}})", under));
    // Many keys (the indexed path) behave the same.
    std::string many = "{\"names\": {";
    for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    many += "\"k3\": 99}, \"k3\": 1}";
    auto m = parse_json(many, under);
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ((*m)["names"]["k3"], 99);
    EXPECT_EQ((*m)["names"].size(), 40u);
    EXPECT_FALSE(parse_json(many + " ", ParseOptions{}));
}

}  // namespace
}  // namespace base

TEST(Json, HandWrittenStringsMatchTheWriter) {
    std::string every_ascii;
    for (int c = 0; c < 0x80; ++c) every_ascii += static_cast<char>(c);
    for (const std::string& text : {std::string(), every_ascii, std::string("naïve \"q\" \\ ✓ 名前\n\t")}) {
        std::string out;
        append_json_string(out, text);
        EXPECT_EQ(out, to_json(Json(text))) << text;
    }
}
