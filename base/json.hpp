#pragma once
// JSON on nlohmann::ordered_json: a strict reader (no trailing data, nesting limit 128; a repeated
// key keeps its first place and its last value, as the coding CLIs' JavaScript parsers read it)
// and writers that keep key order and never throw on bad UTF-8.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace base {

using Json = nlohmann::ordered_json;

inline constexpr int kJsonMaxDepth = 128;

// What the reader does with a key that an object already holds.
enum class DuplicateKeys {
    LastWins,  // the later value replaces the earlier one, in the earlier one's place
    Refuse,    // an error, for files whose format forbids it
};

// Parses exactly one JSON value surrounded by optional whitespace. Errors read like
// "trailing characters at line 1 column 5" or "duplicate key `a` at line 1, column 9".
Result<Json> parse_json(std::string_view text, DuplicateKeys keys = DuplicateKeys::LastWins);

// The same reader, refusing repeated keys everywhere except in the objects stored under a key of
// one name, where the last value wins (a map inside a file that otherwise forbids repeats).
struct ParseOptions {
    DuplicateKeys keys = DuplicateKeys::Refuse;
    std::optional<std::string> last_wins_under;
};
Result<Json> parse_json(std::string_view text, const ParseOptions& options);

// Compact form: no whitespace between tokens, keys in their order, non-ASCII as UTF-8, "/" not
// escaped. Invalid UTF-8 in strings is written as U+FFFD rather than failing.
std::string to_json(const Json& value);
// Two-space indentation, "key": value, no line feed at the end.
std::string to_json_pretty(const Json& value);
// Appends `text` as a JSON string literal: the bytes `to_json` writes for valid UTF-8, for writers
// that build their output by hand (bytes are copied unchecked).
void append_json_string(std::string& out, std::string_view text);

// Typed look-ups that treat a missing key or a value of another kind as absent.
const Json* find_key(const Json& object, std::string_view key);
std::optional<std::string> get_string(const Json& object, std::string_view key);
std::optional<std::uint64_t> get_u64(const Json& object, std::string_view key);
std::optional<std::int64_t> get_i64(const Json& object, std::string_view key);
std::optional<bool> get_bool(const Json& object, std::string_view key);
// The member, or a null value when the key is missing or `object` is no object.
const Json& json_member(const Json& object, std::string_view key);
// A string value's text; anything else gives the empty text.
std::string string_or_empty(const Json& value);
// An integer value that is 0 or more; anything else counts 0.
std::uint64_t count_or_zero(const Json& value);
// A string member that is present and not empty.
std::optional<std::string> nonempty_string(const Json& object, std::string_view key);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Cuts `text` to at most `max_bytes`, backing up to a UTF-8 character boundary.
std::string_view clip_utf8(std::string_view text, std::size_t max_bytes);

}  // namespace base
