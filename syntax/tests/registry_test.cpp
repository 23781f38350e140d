/*
 * Checks the table that maps highlight capture names to colour slots, and the per-language
 * highlighting configurations. The capture tests cover the table's order and the choice of a row
 * for dotted names; the registry test builds a configuration for each id and compares it with
 * whether query texts exist.
 */
#include "syntax/registry.hpp"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include "syntax/language.hpp"

namespace syntax {
namespace {

using enum Language;

TEST(CaptureTable, HoldsFiftyEightNamesInByteOrder) {
    auto rows = capture_table();
    ASSERT_EQ(rows.size(), 58u);
    // Strictly less, so this rules out duplicate names as well as wrong order.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].name, rows[i].name);
    for (const auto& r : rows) EXPECT_LE(r.slot, 20);
}

TEST(CaptureTable, ResolvesNamesByTheirParts) {
    struct Case {
        std::string_view capture;
        std::optional<std::string_view> row;
        std::uint8_t slot;
    };
    // A row can match parts that are not next to each other: "string.special.regex" finds
    // "string.regex". Slot 0 does not mean that there is no row, since "embedded" has a row with
    // slot 0 while "variable" has none.
    const Case cases[] = {
        {"keyword.function", "function", 2},
        {"keyword.return", "keyword", 1},
        {"constant.character", "character", 4},
        {"function.method.builtin", "function", 2},
        {"punctuation.bracket", "punctuation", 12},
        {"punctuation.delimiter", "punctuation", 12},
        {"string.special.key", "string.special.key", 8},
        {"string.special.regex", "string.regex", 5},
        {"number.float", "float", 6},
        {"comment.documentation", "comment", 7},
        {"tag.error", "tag", 9},
        {"variable", std::nullopt, 0},
        {"variable.parameter", std::nullopt, 0},
        {"embedded", "embedded", 0},
        {"type.builtin", "type.builtin", 3},
        {"markup.heading.1", "markup.heading", 14},
        {"diff.plus", "diff.plus", 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capture);
        auto row = resolve_capture(c.capture);
        // Stops the test on a mismatch, so that *c.row below is read only when it holds a value.
        ASSERT_EQ(row.has_value(), c.row.has_value());
        if (row) EXPECT_EQ(capture_table()[*row].name, *c.row);
        EXPECT_EQ(capture_slot(c.capture), c.slot);
    }
}

TEST(Registry, EveryLanguageWithAGrammarBuilds) {
    for (std::uint8_t id = 0; id < kLanguageCount; ++id) {
        SCOPED_TRACE(language_key(id));
        // These four ids have neither query texts nor a configuration; a grammar added for one of
        // them must be taken off this list.
        const bool missing = id == id_of(Dockerfile) || id == id_of(Diff) || id == id_of(Ini) || id == id_of(CMake);
        auto texts = query_texts(id);
        EXPECT_EQ(texts.has_value(), !missing);
        if (texts) {
            auto cfg = language_registry(id);
            // An assertion rather than an expectation, because cfg is dereferenced next.
            ASSERT_NE(cfg, nullptr);
            EXPECT_EQ(cfg->name, language_key(id));
            EXPECT_FALSE(cfg->highlights.empty());
            // The same cell every time.
            EXPECT_EQ(language_registry(id), cfg);
        } else {
            EXPECT_EQ(language_registry(id), nullptr);
        }
    }
}

}  // namespace
}  // namespace syntax
