/*
 * Checks how configuration text becomes a `Config`, and how that goes back to text and to disk.
 * Most tests parse literals in memory through `from` and compare whole `Config` values against the
 * defaults that `config_from_text` gives for `std::nullopt`. The tests that touch the disk set up
 * a `TempEnv` first and go through `load_config`, `read_config` and `write_config`. Those three
 * treat an unusable file differently: the loader falls back to defaults, the reader returns an
 * error and the writer refuses to replace the file.
 */
#include <gtest/gtest.h>

#include "hive/config.hpp"
#include "hive/paths.hpp"
#include "support/temp_env.hpp"

using namespace hive;
namespace fs = std::filesystem;

namespace {

// Keeps the list order, so comparing the result with `kBuiltIn` checks the order of providers as
// well as which ones are present.
std::vector<std::string> ids(const Config& c) {
    std::vector<std::string> out;
    for (auto& p : c.providers) out.push_back(p.id);
    return out;
}

// The order is part of the expectation: tests compare the whole list and also index into it, with
// 0 for deepseek, 3 for zhipu, 9 for openrouter and 10 for openai.
const std::vector<std::string> kBuiltIn = {"deepseek", "moonshot-cn", "moonshot", "zhipu", "zai", "qwen-cn",
                                           "qwen", "minimax-cn", "minimax", "openrouter", "openai"};

Config from(const std::string& text) { return config_from_text(text); }

// One complete provider object without the optional fields. Tests splice it into a larger literal
// by string concatenation, so it must stay valid JSON on its own.
const char* kCustom = R"({"id":"mine","name":"Mine","wire":"openai_chat","base_url":"http://127.0.0.1:9","model":"m"})";

}  // namespace

TEST(Config, Presets) {
    auto rows = provider_presets();
    ASSERT_EQ(rows.size(), 11u);
    std::vector<std::string> got;
    for (auto& p : rows) {
        got.push_back(p.id);
        EXPECT_TRUE(p.preset);
        EXPECT_FALSE(p.effort);
        EXPECT_FALSE(p.max_output);
        EXPECT_TRUE(p.base_url.starts_with("https://")) << p.base_url;
    }
    EXPECT_EQ(got, kBuiltIn);
    // "/anthropic" is ten characters long, hence the 10. A URL shorter than that would make the
    // subtraction wrap around and `substr` throw.
    EXPECT_EQ(rows[0].base_url.substr(rows[0].base_url.size() - 10), "/anthropic");
    EXPECT_EQ(rows[3].small_model, "glm-5.3-flash");
    EXPECT_EQ(rows[10].wire, Wire::OpenaiResponses);
    EXPECT_TRUE(rows[10].base_url.ends_with("/v1"));
    EXPECT_EQ(rows[9].model, "deepseek/deepseek-v4.1-flash");
}

TEST(Config, Wire) {
    EXPECT_EQ(parse_wire("anthropic"), Wire::Anthropic);
    EXPECT_EQ(parse_wire("openai_chat"), Wire::OpenaiChat);
    EXPECT_EQ(parse_wire("openai_responses"), Wire::OpenaiResponses);
    // Matching is exact: a shortened name or another letter case gives no value instead of the
    // nearest wire.
    EXPECT_FALSE(parse_wire("openai"));
    EXPECT_FALSE(parse_wire("Anthropic"));
    // Round trip over the three wires, so a name changed in only one direction shows up here.
    for (Wire w : {Wire::Anthropic, Wire::OpenaiChat, Wire::OpenaiResponses}) EXPECT_EQ(parse_wire(wire_name(w)), w);
}

TEST(Config, MissingAndEmptyObjectGiveDefaults) {
    nbtest::TempEnv env;
    Config c = load_config();
    EXPECT_EQ(c.active, "deepseek");
    EXPECT_EQ(ids(c), kBuiltIn);
    EXPECT_EQ(c.max_turns, 80u);
    EXPECT_EQ(c.parallel, 8u);
    EXPECT_EQ(from("{}"), c);
    EXPECT_EQ(from(" \r\n\t{}\n"), c);
    // Loading only reads. It must not create the home folder as a side effect.
    EXPECT_FALSE(fs::exists(env.bees_home()));
}

TEST(Config, InvalidFilesGiveDefaults) {
    const Config defaults = config_from_text(std::nullopt);
    // One bad value rejects the whole text, not just its own key. The provider cases with
    // `"max_turns": 3` show this: the 3 is valid, yet the result must still hold 80. Numbers must
    // be plain integers, so 80.0 and 1e2 fail, and 4294967296 is one more than 32 bits can hold.
    // Where a key is repeated, its last value is the bad one.
    const std::string bad[] = {
        "",
        "\xEF\xBB\xBF{}",
        "{} x",
        R"({"max_turns": 80.0})",
        R"({"max_turns": -1})",
        R"({"max_turns": 4294967296})",
        R"({"max_turns": null})",
        R"({"parallel": "8"})",
        R"({"parallel": 1e2})",
        R"({"active": 5})",
        R"({"active": "a", "active": 5})",
        R"({"providers": [1]})",
        R"({"providers": {}})",
        R"({"max_turns": 3,})",
        R"({"providers": [{"id":"x","name":"X","wire":"openai","base_url":"u","model":"m"}], "max_turns": 3})",
        R"({"providers": [{"id":"x","name":"X","wire":"anthropic","base_url":"u"}], "max_turns": 3})",
        R"({"providers": [{"id":"x","name":"X","wire":"anthropic","base_url":"u","model":"m","preset":1}]})",
        R"({"providers": [{"id":"x","name":"X","wire":"anthropic","base_url":"u","model":"m","max_output":-5}]})",
        R"({"providers": [{"id":"x","name":"X","wire":"anthropic","wire":"openai","base_url":"u","model":"m"}]})",
        R"(["a", [], 1, 2, null, null, "extra"])",
    };
    for (const auto& text : bad) EXPECT_EQ(from(text), defaults) << text;
}

TEST(Config, KeyByKeyDefaultsAndLimits) {
    // Zero is a value of its own and is not replaced by the default. Unknown keys are ignored,
    // however deeply they nest.
    Config c = from(R"({"max_turns": 0, "parallel": 0, "unknown": {"deep": [1, 2]}})");
    EXPECT_EQ(c.max_turns, 0u);
    EXPECT_EQ(c.parallel, 0u);
    EXPECT_EQ(ids(c), kBuiltIn);
    // The largest accepted values differ: `max_turns` ends at the 32-bit limit, `parallel` at the
    // 64-bit one.
    c = from(R"({"max_turns": 4294967295, "parallel": 18446744073709551615})");
    EXPECT_EQ(c.max_turns, 4294967295u);
    EXPECT_EQ(c.parallel, 18446744073709551615u);
}

TEST(Config, CompletesProvidersAndActive) {
    // Built-in providers absent from the text are added before `active` is checked, so "zai" is
    // valid even with an empty list.
    Config c = from(R"({"active": "zai", "providers": []})");
    EXPECT_EQ(ids(c), kBuiltIn);
    EXPECT_EQ(c.active, "zai");
    // An `active` that matches no provider falls back to the first one in the completed list, here
    // deepseek.
    c = from(R"({"active": "mine", "providers": []})");
    EXPECT_EQ(c.active, "deepseek");

    // An entry with a built-in id replaces that built-in, so the count stays 11. `preset` is not
    // given and reads as false.
    c = from(R"({"providers": [{"id":"deepseek","name":"Mine","wire":"openai_chat","base_url":"http://x","model":"m2"}]})");
    ASSERT_EQ(c.providers.size(), 11u);
    EXPECT_EQ(c.providers[0].name, "Mine");
    EXPECT_EQ(c.providers[0].wire, Wire::OpenaiChat);
    EXPECT_FALSE(c.providers[0].preset);
    EXPECT_EQ(c.providers[1].id, "moonshot-cn");

    // Two custom entries and the 11 built-ins make 13. Entries from the text keep their place at
    // the front and the built-ins follow from index 2, so the fallback for "gone" is "mine". A
    // null `small_model` counts as unset.
    c = from(std::string(R"({"active": "gone", "providers": [)") + kCustom +
             R"(, {"id":"two","name":"Two","wire":"anthropic","base_url":"u","model":"m","small_model":null,"effort":"high","max_output":4096}]})");
    ASSERT_EQ(c.providers.size(), 13u);
    EXPECT_EQ(c.active, "mine");
    EXPECT_EQ(c.providers[1].effort, "high");
    EXPECT_EQ(c.providers[1].max_output, 4096u);
    EXPECT_FALSE(c.providers[1].small_model);
    EXPECT_EQ(c.providers[2].id, "deepseek");
}

TEST(Config, PositionalArraysAreRead) {
    // Arrays are read by position: active, providers, max_turns, parallel at the top, and id,
    // name, wire, base_url, model in a provider. Elements left off the end take their defaults, so
    // `parallel` is 8.
    Config c = from(R"(["mine", [["mine", "Mine", "anthropic", "u", "m"]], 5])");
    EXPECT_EQ(c.active, "mine");
    EXPECT_EQ(c.providers[0].model, "m");
    EXPECT_EQ(c.max_turns, 5u);
    EXPECT_EQ(c.parallel, 8u);
}

TEST(Config, OlderFormMovesIntoDeepseek) {
    // Top-level `base_url` and `model` are moved into the deepseek entry and then cleared, so the
    // next save no longer writes them at the top.
    Config c = from(R"({"base_url": "https://old.example/anthropic", "model": "old-model"})");
    ASSERT_EQ(c.providers[0].id, "deepseek");
    EXPECT_EQ(c.providers[0].base_url, "https://old.example/anthropic");
    EXPECT_EQ(c.providers[0].model, "old-model");
    EXPECT_FALSE(c.base_url);
    EXPECT_FALSE(c.model);
    std::string text = config_to_text(c);
    // The newline and exactly two spaces match only top-level keys. The same keys inside a
    // provider are indented by six spaces and do not count.
    EXPECT_EQ(text.find("\n  \"base_url\""), std::string::npos);
    EXPECT_EQ(text.find("\n  \"model\""), std::string::npos);
    // Only the model: the built-in base URL stays.
    c = from(R"({"model": "m"})");
    EXPECT_EQ(c.providers[0].base_url, provider_presets()[0].base_url);
    EXPECT_EQ(c.providers[0].model, "m");
}

TEST(Config, SerialisedForm) {
    Config c;
    c.active = "two";
    Provider p;
    p.id = "two";
    p.name = "T\"wo";
    p.wire = Wire::OpenaiChat;
    p.base_url = "http://127.0.0.1:1/v1";
    p.model = "m";
    p.effort = "low";
    p.max_output = 100;
    c.providers = {p};
    c.max_turns = 3;
    c.parallel = 2;
    // The comparison is exact, including key order, two-space indentation and the lack of a final
    // newline. `small_model` is unset and left out, while `preset` is written even when false.
    EXPECT_EQ(config_to_text(c), R"({
  "active": "two",
  "providers": [
    {
      "id": "two",
      "name": "T\"wo",
      "wire": "openai_chat",
      "base_url": "http://127.0.0.1:1/v1",
      "model": "m",
      "preset": false,
      "effort": "low",
      "max_output": 100
    }
  ],
  "max_turns": 3,
  "parallel": 2
})");
    c.providers.clear();
    EXPECT_EQ(config_to_text(c), "{\n  \"active\": \"two\",\n  \"providers\": [],\n  \"max_turns\": 3,\n  \"parallel\": 2\n}");
}

TEST(Config, WriteThenLoadRoundTrips) {
    nbtest::TempEnv env;
    // `extra` is unknown, so it is dropped on reading and cannot come back when the config is
    // written.
    Config c = from(std::string(R"({"active":"mine","providers":[)") + kCustom + R"(],"max_turns":9,"extra":1})");
    ASSERT_TRUE(write_config(c));
    EXPECT_EQ(load_config(), c);
    // No temporary file may remain beside the config after a successful write.
    EXPECT_FALSE(fs::exists(env.bees_home() / "config.json.tmp"));
    std::string text = nbtest::read_text(env.bees_home() / "config.json");
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.find("extra"), std::string::npos);
    // An empty list is saved as such and completed again on the next load.
    c.providers.clear();
    ASSERT_TRUE(write_config(c));
    EXPECT_EQ(ids(load_config()), kBuiltIn);
}

TEST(Config, WriteFailureLeavesFileAndReportsSystemError) {
    nbtest::TempEnv env;
    nbtest::write_text(env.root() / "file", "x");
    // The home is placed below a regular file, so its folder cannot be created. Unlike a
    // permission change, this also fails for a privileged user.
    nbtest::ScopedEnv home("BEES_HOME", (env.root() / "file" / "sub").string());
    auto r = write_config(load_config());
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().to_string().find("os error"), std::string::npos) << r.error().to_string();
}

TEST(Config, RepeatedKeysReadTheirLastValue) {
    Config c = from(R"({"active":"zai","x":{"a":1,"a":2},"max_turns":3,"max_turns":9})");
    EXPECT_EQ(c.active, "zai");
    EXPECT_EQ(c.max_turns, 9u);
    // Only the last `wire` is checked. The first one, "openai", would be rejected on its own.
    Config p = from(R"({"active":"mine","providers":[{"id":"mine","name":"M","wire":"openai","wire":"openai_chat",)"
                    R"("base_url":"u","model":"m","extra":{"k":1,"k":2}}]})");
    EXPECT_EQ(p.active, "mine");
    ASSERT_NE(p.find("mine"), nullptr);
    EXPECT_EQ(p.find("mine")->wire, Wire::OpenaiChat);
}

TEST(Config, AFileThatCannotBeUsedIsAnErrorNamingItAndTheReason) {
    nbtest::TempEnv env;
    const fs::path file = env.bees_home() / "config.json";
    // No file: the defaults, no error.
    auto none = read_config();
    ASSERT_TRUE(none) << none.error().to_string();
    EXPECT_EQ(*none, config_from_text(std::nullopt));
    struct Case {
        std::string text;
        std::string reason;
    };
    // Each reason is compared as a prefix, so a parser may add detail after "parse error". Faults
    // inside a provider name its index and field, as in `providers[0].wire`.
    const Case cases[] = {
        {R"({"active":"zai","providers":[{"id":"x","na)", "parse error"},
        {"", "the file is empty"},
        {"[]x", "parse error"},
        {R"("deepseek")", "the file does not hold a JSON object"},
        {R"({"max_turns":-1})", "`max_turns` must be an integer from 0 to 4294967295"},
        {R"({"parallel":"8"})", "`parallel` must be an integer from 0 to 18446744073709551615"},
        {R"({"active":5})", "`active` must be a string"},
        {R"({"providers":{}})", "`providers` must be an array"},
        {R"({"providers":[{"id":"x","name":"X","wire":"openai","base_url":"u","model":"m"}]})",
         R"(`providers[0].wire` must be "anthropic", "openai_chat" or "openai_responses")"},
        {R"({"providers":[{"id":"x","name":"X","wire":"anthropic","base_url":"u"}]})", "`providers[0].model` is missing"},
        {R"({"providers":[7]})", "`providers[0]` must be an object"},
    };
    for (const auto& c : cases) {
        nbtest::write_text(file, c.text);
        auto r = read_config();
        ASSERT_FALSE(r) << c.text;
        EXPECT_TRUE(r.error().to_string().starts_with("cannot read " + file.string() + ": " + c.reason))
            << r.error().to_string();
        // The view's loader still shows the defaults; the writer leaves the file alone.
        EXPECT_EQ(load_config(), config_from_text(std::nullopt));
        // The config passed in is valid, so the refusal comes from the file already on disk. Its
        // text must survive unchanged for the user to repair.
        auto w = write_config(config_from_text(std::nullopt));
        ASSERT_FALSE(w) << c.text;
        EXPECT_TRUE(w.error().to_string().starts_with("config.json is not overwritten: cannot read ")) << w.error().to_string();
        EXPECT_EQ(nbtest::read_text(file), c.text);
    }
    // A file that exists but cannot be opened is no missing file either.
    fs::remove(file);
    // A folder at the file's path exists but cannot be read as text. Only the start of the message
    // is checked, not the reason after the path.
    fs::create_directories(file);
    auto dir = read_config();
    ASSERT_FALSE(dir);
    EXPECT_TRUE(dir.error().to_string().starts_with("cannot read " + file.string() + ": ")) << dir.error().to_string();
}
