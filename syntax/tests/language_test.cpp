/*
 * Pins down how words, file names and file contents map to language ids, using tables of inputs
 * and expected ids. Nearly all tests walk such a table, call resolve_language or detect_language,
 * and compare the result with id_of of the expected language or with None. Two tables are indexed
 * by the id itself, so their entries must stand in the same order as the enumerators of Language.
 * The split and upper helpers turn one table string into many lookups in both letter cases.
 */
#include "syntax/language.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace syntax {
namespace {

using enum Language;
constexpr std::uint8_t None = kNoLanguage;

// Breaks a table entry at white space. An empty entry gives no words, so a language listed with ""
// adds no checks.
std::vector<std::string> split(std::string_view s) {
    std::vector<std::string> out;
    std::istringstream in{std::string(s)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Changes ASCII letters only, so "c_sharp" becomes "C_SHARP" while the signs and digits in "c++"
// or "json5" stay as they are.
std::string upper(std::string s) {
    for (auto& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

TEST(ResolveLanguage, InfoStrings) {
    struct Case {
        std::string_view word;
        std::uint8_t id;
    };
    // The rows show where a word starts and ends: a space, comma, dot or opening brace in front is
    // skipped, and one behind ends the word, so "{.rust" and "py.test" resolve. A closing brace
    // stays part of the word, which is why "{rust}" finds nothing. A tab is trimmed at the ends
    // but does not split: "rust\tignore" is one unknown word.
    const Case cases[] = {
        {"Rust", id_of(Rust)},
        {"  python {linenos}", id_of(Python)},
        {"rust,ignore", id_of(Rust)},
        {",rust", id_of(Rust)},
        {"{.rust", id_of(Rust)},
        {"{rust}", None},
        {"rust}", None},
        {"rust\tignore", None},
        {"py.test", id_of(Python)},
        {"C#", id_of(CSharp)},
        {"Markdown_Inline", id_of(MarkdownInline)},
        {"objective-c", None},
        {"", None},
        {"    ", None},
        {" , . { ", None},
        {"\u00a0\u3000js\u2003", id_of(JavaScript)},  // Unicode white space is trimmed
        {"\tjs", id_of(JavaScript)},
        {"js\t", id_of(JavaScript)},
        {"shellsession", id_of(Bash)},
        {"markdown_inlinex", None},  // 16 bytes
        {"c++ linenos", id_of(Cpp)},
        {"heex", None},
        {"vue", None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word));
        EXPECT_EQ(resolve_language(c.word), c.id);
    }
}

// Every alias, by id, in lower and upper case.
TEST(ResolveLanguage, EveryAlias) {
    // The position in the array is the expected id. A language inserted in the middle of the enum
    // needs its entry at the same place here, or the later rows are compared with the wrong id.
    const std::string_view aliases[kLanguageCount] = {
        "rust rs", "typescript ts mts cts", "tsx", "javascript js jsx mjs cjs node ecma",
        "python py python3 py3", "go golang", "swift", "kotlin kt kts", "java", "c h",
        "cpp c++ cc cxx hpp", "csharp c# cs c_sharp", "json jsonc json5", "toml", "yaml yml",
        "markdown md", "markdown_inline", "html htm xhtml", "css",
        "bash sh zsh shell console shellscript shellsession",
        "sql mysql psql pgsql plsql sqlite postgres postgresql", "lua", "ruby rb", "php",
        "dockerfile docker containerfile", "make makefile mk", "regex", "diff patch",
        "xml svg plist", "ini cfg dosini gitconfig editorconfig", "zig", "nix", "cmake", "dart",
        "elixir ex exs",
    };
    std::size_t count = 0;
    for (std::uint8_t id = 0; id < kLanguageCount; ++id) {
        for (const auto& a : split(aliases[id])) {
            SCOPED_TRACE(a);
            EXPECT_EQ(resolve_language(a), id);
            EXPECT_EQ(resolve_language(upper(a)), id);
            ++count;
        }
    }
    // The total guards the table itself: a word lost from it by accident would otherwise only mean
    // one check fewer.
    EXPECT_EQ(count, 92u);
}

TEST(DetectLanguage, ByName) {
    struct Case {
        std::string_view name;
        std::uint8_t id;
    };
    // Whole names are matched with their case, so "MAKEFILE" and "cmakelists.txt" find nothing,
    // while extensions ignore it, as "x.RS" and "x.CMake" show. ".env" also counts as a prefix
    // when a dot follows: ".env.local" is Bash, ".envx" is not.
    const Case cases[] = {
        {"Dockerfile", id_of(Dockerfile)}, {"dockerfile", id_of(Dockerfile)},
        {"Dockerfile.dev", id_of(Dockerfile)}, {"Containerfile", id_of(Dockerfile)},
        {"x.containerfile", id_of(Dockerfile)}, {"Containerfile.", id_of(Dockerfile)},
        {"DOCKERFILE", None}, {"containerfile.dev", None},
        {"Makefile", id_of(Make)}, {"MAKEFILE", None}, {"GNUmakefile", id_of(Make)},
        {"CMakeLists.txt", id_of(CMake)}, {"x.CMake", id_of(CMake)}, {"cmakelists.txt", None},
        {".env", id_of(Bash)}, {".env.local", id_of(Bash)}, {".env.", id_of(Bash)},
        {".envx", None}, {".ENV", None},
        {".rs", id_of(Rust)}, {"x.RS", id_of(Rust)},
        {"x.tar.gz", None}, {"README", None}, {"a.", None}, {".gitignore", None},
        {"flake.lock", id_of(Json)}, {"Cargo.lock", id_of(Toml)}, {"x.lock", None},
        {"Gemfile", id_of(Ruby)}, {"Vagrantfile", id_of(Ruby)}, {"gemfile", None},
        {".gitmodules", id_of(Ini)}, {".bash_profile", id_of(Bash)}, {"PKGBUILD", id_of(Bash)},
        {"a.b.tsx", id_of(Tsx)}, {"x.d.ts", id_of(TypeScript)}, {"main.c++", id_of(Cpp)},
        {"x.HEEX", id_of(Elixir)}, {"App.storyboard", id_of(Xml)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // The text has no "#!" line, so the name alone has to decide.
        EXPECT_EQ(detect_language(c.name, "plain text\n"), c.id);
        // The same name behind directories must give the same id, here with empty text.
        EXPECT_EQ(detect_language(std::filesystem::path("/some/dir") / c.name, ""), c.id);
    }
}

TEST(DetectLanguage, EveryExtension) {
    // Indexed by id like the alias table. MarkdownInline and Regex hold "", as no extension leads
    // to them.
    const std::string_view extensions[kLanguageCount] = {
        "rs", "ts mts cts", "tsx", "js mjs cjs jsx", "py pyi pyw", "go", "swift", "kt kts", "java",
        "c h", "cc cpp cxx c++ hh hpp hxx h++ cu cuh inl ipp tpp mm", "cs csx",
        "json jsonc json5 jsonl ndjson geojson webmanifest", "toml", "yaml yml",
        "md mkd mdown markdown", "", "htm html xhtml", "css", "sh bash zsh ksh ash dash command",
        "sql psql pgsql", "lua", "rb ru rake gemspec podspec", "php phtml",
        "dockerfile containerfile", "mk mak make", "", "diff patch rej",
        "xml xsd xsl xslt svg xib resx plist props csproj fsproj vbproj targets xcscheme "
        "storyboard entitlements",
        "ini cfg conf properties", "zig zon", "nix", "cmake", "dart", "ex exs heex",
    };
    for (std::uint8_t id = 0; id < kLanguageCount; ++id) {
        for (const auto& e : split(extensions[id])) {
            SCOPED_TRACE(e);
            EXPECT_EQ(detect_language("file." + e, ""), id);
            // Extensions match in upper case too, so "file.DOCKERFILE" is found although the bare
            // name "DOCKERFILE" is not.
            EXPECT_EQ(detect_language("file." + upper(e), ""), id);
        }
    }
}

TEST(DetectLanguage, ByFirstLine) {
    struct Case {
        std::string_view text;
        std::uint8_t id;
    };
    // The "#!" must be the very first bytes; a newline or spaces before it give None. A version
    // behind the interpreter is ignored, so "python3.12" and "node18" resolve. After env, "-S" and
    // an assignment such as "FOO=1" are passed over, but a full path there is not cut down to its
    // last part and gives None.
    const Case cases[] = {
        {"#!/bin/sh -e\necho", id_of(Bash)},
        {"#! /bin/sh\n", id_of(Bash)},
        {"#!python", id_of(Python)},
        {"#!/usr/local/bin/python3.12 -u\r\nprint()", id_of(Python)},
        {"#!/usr/bin/env -S node --flag\n", id_of(JavaScript)},
        {"#!/usr/bin/env FOO=1 ruby\n", id_of(Ruby)},
        {"#!/usr/bin/env node18\n", id_of(JavaScript)},
        {"#!/usr/bin/env /usr/local/bin/python\n", None},
        {"#!/usr/bin/env\n", None},
        {"#!/usr/bin/env --split-string=python3\n", None},
        {"#!/usr/bin/env 3.11\n", None},
        {"#!/usr/bin/Python\n", None},
        {"\n#!/bin/sh\n", None},
        {"  #!/bin/sh\n", None},
        {"#!\n", None},
        {"#!/usr/bin/env bun\n", id_of(TypeScript)},
        {"#!/usr/bin/env ts-node\n", id_of(TypeScript)},
        {"#!/usr/bin/luajit\n", id_of(Lua)},
        {"#!/usr/bin/make -f\n", id_of(Make)},
        {"#!/usr/bin/env elixir\n", id_of(Elixir)},
        {"#!/usr/bin/env\u00a0python\n", id_of(Python)},
        {"", None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // "script" has no extension and is no known name, so the result comes from the first line
        // alone.
        EXPECT_EQ(detect_language("script", c.text), c.id);
    }
}

TEST(DetectLanguage, NameBeforeContent) {
    struct Case {
        std::string_view name;
        std::uint8_t id;
    };
    // The text is a shell script throughout. A name that is recognised wins over it, and one that
    // is not, such as "x.unknown" or "rs" without a dot, falls back to Bash.
    const Case cases[] = {
        {"x.rs", id_of(Rust)}, {"Makefile", id_of(Make)}, {"x.unknown", id_of(Bash)},
        {"rs", id_of(Bash)}, {"a.", id_of(Bash)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(detect_language(c.name, "#!/bin/sh\nexit 0\n"), c.id);
    }
}

TEST(DetectLanguage, PathsWithoutAUsableName) {
    // An empty path, a path ending in a slash and a name that is not valid UTF-8 give None even
    // with a shell "#!" line: without a usable name the content is not consulted. Valid non-ASCII
    // names work as usual.
    EXPECT_EQ(detect_language("", "#!/bin/sh\n"), None);
    EXPECT_EQ(detect_language("/some/dir/", "#!/bin/sh\n"), None);
    EXPECT_EQ(detect_language("bad\xff.rs", "#!/bin/sh\n"), None);
    EXPECT_EQ(detect_language("caf\u00e9.rs", ""), id_of(Rust));
}

TEST(LanguageName, DisplayNames) {
    EXPECT_EQ(language_name(id_of(Cpp)), "C++");
    EXPECT_EQ(language_name(id_of(CSharp)), "C#");
    EXPECT_EQ(language_name(id_of(Bash)), "Shell");
    EXPECT_EQ(language_name(id_of(MarkdownInline)), "Markdown");
    EXPECT_EQ(language_name(id_of(Make)), "Makefile");
    EXPECT_EQ(language_name(id_of(Json)), "JSON");
    EXPECT_EQ(language_name(None), "");
    // Only the no-language id may have an empty display name.
    for (std::uint8_t id = 0; id < kLanguageCount; ++id) EXPECT_FALSE(language_name(id).empty());
    // The key has no underscore, unlike the alias "markdown_inline" that resolves to the same id.
    EXPECT_EQ(language_key(id_of(MarkdownInline)), "markdowninline");
}

}  // namespace
}  // namespace syntax
