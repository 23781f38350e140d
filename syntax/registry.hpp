#pragma once
// What each language is highlighted with: the capture table that maps capture names to the 21
// highlight slots, the composition (and the "#lua-match?" rewrite) of the embedded query texts,
// and the registry of built configurations, one cell per language, each built once on first use.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "syntax/driver.hpp"

namespace syntax {

struct CaptureRow {
    std::string_view name;
    std::uint8_t slot;
};

// The 58 recognised capture names in ascending byte order, each with its slot.
std::span<const CaptureRow> capture_table();
// The row a capture name resolves to (see driver::resolve_capture_name), or none.
std::optional<std::uint16_t> resolve_capture(std::string_view capture_name);
// The slot of a capture name; 0 when it resolves to no row.
std::uint8_t capture_slot(std::string_view capture_name);

// Replaces Lua pattern classes by their RE2 forms, everywhere, when the text holds "#lua-match?".
std::string rewrite_lua_patterns(std::string text);

struct LanguageConfig {
    std::uint8_t id = 0;
    std::string name;          // the language key, e.g. "cpp"
    std::string highlights;    // composed and rewritten
    std::string injections;
    std::string locals;
    driver::ConfigPtr driver;
    // The slot of every capture-table row, so the event loop looks one up by index.
    const CaptureRow* rows = nullptr;
};

// The built configuration of a language, or none when it has no grammar here or its query does
// not compile. Thread-safe; each cell is built once.
const LanguageConfig* language_registry(std::uint8_t id);

// The injection lookup of a run: a language name to its configuration, or none.
const driver::Config* injection_config(std::string_view language_name);

// The composed texts of a language as the registry builds them, without compiling them; none for
// a language without a grammar.
struct QueryTexts {
    std::string highlights, injections, locals;
};
std::optional<QueryTexts> query_texts(std::uint8_t id);

}  // namespace syntax
