#pragma once
// The languages the syntax library knows, by number, and the two lookups that find one: by a file's
// name or "#!" line, and by a word (a code fence's info string, an injection's language name).
// Both are pure and thread-safe; anything not recognised gives kNoLanguage.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace syntax {

enum class Language : std::uint8_t {
    Rust, TypeScript, Tsx, JavaScript, Python, Go, Swift, Kotlin, Java, C, Cpp, CSharp, Json, Toml,
    Yaml, Markdown, MarkdownInline, Html, Css, Bash, Sql, Lua, Ruby, Php, Dockerfile, Make, Regex,
    Diff, Xml, Ini, Zig, Nix, CMake, Dart, Elixir,
};

inline constexpr std::uint8_t kLanguageCount = 35;
inline constexpr std::uint8_t kNoLanguage = 255;

constexpr std::uint8_t id_of(Language l) { return static_cast<std::uint8_t>(l); }

// The language of a file from its file name, else from a "#!" first line of `text`.
std::uint8_t detect_language(const std::filesystem::path& path, std::string_view text);

// The language a word names ("rust,ignore", " python {linenos}", "C#").
std::uint8_t resolve_language(std::string_view word);

// The name shown to people ("C++", "Shell"); empty for an id outside the table.
std::string_view language_name(std::uint8_t id);

// The language's own name in ASCII lower case ("cpp", "markdowninline").
std::string_view language_key(std::uint8_t id);

}  // namespace syntax
