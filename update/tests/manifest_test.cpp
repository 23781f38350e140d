// Which manifest texts are accepted, and what they read as.
#include <gtest/gtest.h>

#include "update/fetch.hpp"

namespace update {
namespace {

constexpr const char* kEntry = R"({"installer":"https://h/i","archive":"https://h/a","signature":"s","sha256":"d"})";

// Builds an object-form manifest. `platforms` goes in as raw JSON text and is the second
// placeholder, although it is the first parameter. `extra` lands directly after the `pub_date`
// value, so when it is not empty it must begin with a comma. The doubled braces are fmt escapes:
// manifest("{}") ends in `"pub_date":"2026-12-01","platforms":{}}`.
std::string manifest(std::string platforms, std::string extra = "") {
    return fmt::format(R"({{"version":"0.1.4","notes":"n","pub_date":"2026-12-01"{},"platforms":{}}})", extra, platforms);
}

TEST(ReadManifest, AcceptanceRules) {
    struct Row {
        std::string name;
        std::string text;
        // A leading "?" asks only that the rest occur somewhere in the message, for texts that
        // carry parser wording or a position. A lone "?" searches for nothing, so that row checks
        // the refusal alone. Without the mark the whole message must be equal.
        std::string error;  // empty: accepted
    };
    const std::string linux_entry = fmt::format(R"({{"linux-x86_64":{}}})", kEntry);
    const Row rows[] = {
        {"plain", manifest(linux_entry), ""},
        {"blanks around", " \n" + manifest(linux_entry) + "\n\t ", ""},
        {"empty platforms", manifest("{}"), ""},
        {"extra members anywhere", manifest(R"({"x":{"installer":"1","archive":"2","signature":"3","sha256":"4","more":[null]}})",
                                            R"(,"extra":{"deep":[1,2]},"notes2":null)"), ""},
        {"arrays of four", R"(["0.1.4","n","d",{"x":["1","2","3","4"]}])", ""},
        {"trailing data", manifest("{}") + "{}", "?"},
        {"two values", manifest("{}") + " 1", "?"},
        {"not JSON", "", "?"},
        {"notes null", R"({"version":"0.1.4","notes":null,"pub_date":"d","platforms":{}})", "field `notes`: expected a string"},
        {"version a number", R"({"version":1,"notes":"n","pub_date":"d","platforms":{}})", "field `version`: expected a string"},
        {"no pub_date", R"({"version":"0.1.4","notes":"n","platforms":{}})", "missing field `pub_date`"},
        {"platforms an array", R"({"version":"0.1.4","notes":"n","pub_date":"d","platforms":[]})", "field `platforms`: expected an object"},
        {"duplicate field", R"({"version":"0.1.4","version":"0.1.5","notes":"n","pub_date":"d","platforms":{}})", "?duplicate key \"version\""},
        {"duplicate in an entry", manifest(R"({"x":{"installer":"1","installer":"1","archive":"2","signature":"3","sha256":"4"}})"),
         "?duplicate key \"installer\""},
        {"array of three", R"(["0.1.4","n","d"])", "expected an array of 4 values, found 3"},
        {"array of five", R"(["0.1.4","n","d",{},"e"])", "expected an array of 4 values, found 5"},
        {"entry array of three", manifest(R"({"x":["1","2","3"]})"), "platforms.x: expected an array of 4 values, found 3"},
        {"bad entry under another key", manifest(fmt::format(R"({{"linux-x86_64":{},"other":{{"installer":"i"}}}})", kEntry)),
         "platforms.other: missing field `archive`"},
        {"entry sha256 null", manifest(R"({"x":{"installer":"1","archive":"2","signature":"3","sha256":null}})"),
         "platforms.x: field `sha256`: expected a string"},
        {"top level a string", R"("0.1.4")", "expected an object or an array of 4 values"},
    };
    for (const auto& r : rows) {
        auto m = read_manifest(r.text);
        if (r.error.empty()) {
            EXPECT_TRUE(m) << r.name << ": " << (m ? "" : m.error().to_string());
        } else {
            // Fatal, because the lines below read error(), which a successful result does not
            // have. A wrongly accepted row therefore ends the table.
            ASSERT_FALSE(m) << r.name;
            if (r.error.starts_with("?")) {
                EXPECT_NE(m.error().to_string().find(r.error.substr(1)), std::string::npos) << r.name << ": " << m.error().to_string();
            } else {
                EXPECT_EQ(m.error().to_string(), r.error) << r.name;
            }
        }
    }
}

// Members may come in any order, and the object and array forms of an entry can be mixed in one
// manifest. A repeated platform key is accepted and the later entry wins, unlike a repeated field,
// which the table above refuses.
TEST(ReadManifest, FieldsAndTheLaterOfARepeatedPlatform) {
    auto m = read_manifest(R"({"pub_date":"2026-12-01","version":"0.1.4+build.7","notes":"fixes",
        "platforms":{"linux-x86_64":{"installer":"https://h/old","archive":"a","signature":"s","sha256":"d"},
                     "windows-x86_64":["w1","w2","w3","w4"],
                     "linux-x86_64":{"installer":"https://h/new","archive":"a2","signature":"s2","sha256":"d2"}}})");
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->version, "0.1.4+build.7");
    EXPECT_EQ(m->notes, "fixes");
    EXPECT_EQ(m->pub_date, "2026-12-01");
    // Three platform entries are written, but two of them share the key linux-x86_64. All four
    // fields below must come from the later one, with nothing kept from the first.
    ASSERT_EQ(m->platforms.size(), 2u);
    const Entry& e = m->platforms.at("linux-x86_64");
    EXPECT_EQ(e.installer, "https://h/new");
    EXPECT_EQ(e.archive, "a2");
    EXPECT_EQ(e.signature, "s2");
    EXPECT_EQ(e.sha256, "d2");
    // The array form is positional: installer, archive, signature, sha256. The fourth string,
    // "w4", is thus the digest.
    EXPECT_EQ(m->platforms.at("windows-x86_64").sha256, "w4");
}

}  // namespace
}  // namespace update
