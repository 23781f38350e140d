/*
 * Finds a language id through four constant tables: words, whole file names, extensions and
 * interpreters. detect_language tries the most specific evidence first and falls back to the "#!"
 * line, while resolve_language cuts one word out of its input and looks that up. Both end in the
 * same exact comparison, so each caller must bring its key into the form its table uses. Two more
 * tables, indexed by id, give the names back.
 */
#include "syntax/language.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "base/json.hpp"

namespace syntax {

namespace {

// The names are views of string literals, so entries own nothing and stay valid for the whole run.
struct Entry {
    std::string_view name;
    std::uint8_t id;
};

constexpr std::uint8_t L(Language l) { return id_of(l); }
using enum Language;

// Keys for resolve_language, which lowers the word and cuts it at space, comma, dot and "{". A key
// with a capital or one of those characters would never match, nor would one longer than 15 bytes.
constexpr Entry kAliases[] = {
    {"rust", L(Rust)}, {"rs", L(Rust)},
    {"typescript", L(TypeScript)}, {"ts", L(TypeScript)}, {"mts", L(TypeScript)}, {"cts", L(TypeScript)},
    {"tsx", L(Tsx)},
    {"javascript", L(JavaScript)}, {"js", L(JavaScript)}, {"jsx", L(JavaScript)}, {"mjs", L(JavaScript)},
    {"cjs", L(JavaScript)}, {"node", L(JavaScript)}, {"ecma", L(JavaScript)},
    {"python", L(Python)}, {"py", L(Python)}, {"python3", L(Python)}, {"py3", L(Python)},
    {"go", L(Go)}, {"golang", L(Go)},
    {"swift", L(Swift)},
    {"kotlin", L(Kotlin)}, {"kt", L(Kotlin)}, {"kts", L(Kotlin)},
    {"java", L(Java)},
    {"c", L(C)}, {"h", L(C)},
    {"cpp", L(Cpp)}, {"c++", L(Cpp)}, {"cc", L(Cpp)}, {"cxx", L(Cpp)}, {"hpp", L(Cpp)},
    {"csharp", L(CSharp)}, {"c#", L(CSharp)}, {"cs", L(CSharp)}, {"c_sharp", L(CSharp)},
    {"json", L(Json)}, {"jsonc", L(Json)}, {"json5", L(Json)},
    {"toml", L(Toml)},
    {"yaml", L(Yaml)}, {"yml", L(Yaml)},
    {"markdown", L(Markdown)}, {"md", L(Markdown)},
    {"markdown_inline", L(MarkdownInline)},
    {"html", L(Html)}, {"htm", L(Html)}, {"xhtml", L(Html)},
    {"css", L(Css)},
    {"bash", L(Bash)}, {"sh", L(Bash)}, {"zsh", L(Bash)}, {"shell", L(Bash)}, {"console", L(Bash)},
    {"shellscript", L(Bash)}, {"shellsession", L(Bash)},
    {"sql", L(Sql)}, {"mysql", L(Sql)}, {"psql", L(Sql)}, {"pgsql", L(Sql)}, {"plsql", L(Sql)},
    {"sqlite", L(Sql)}, {"postgres", L(Sql)}, {"postgresql", L(Sql)},
    {"lua", L(Lua)},
    {"ruby", L(Ruby)}, {"rb", L(Ruby)},
    {"php", L(Php)},
    {"dockerfile", L(Dockerfile)}, {"docker", L(Dockerfile)}, {"containerfile", L(Dockerfile)},
    {"make", L(Make)}, {"makefile", L(Make)}, {"mk", L(Make)},
    {"regex", L(Regex)},
    {"diff", L(Diff)}, {"patch", L(Diff)},
    {"xml", L(Xml)}, {"svg", L(Xml)}, {"plist", L(Xml)},
    {"ini", L(Ini)}, {"cfg", L(Ini)}, {"dosini", L(Ini)}, {"gitconfig", L(Ini)}, {"editorconfig", L(Ini)},
    {"zig", L(Zig)},
    {"nix", L(Nix)},
    {"cmake", L(CMake)},
    {"dart", L(Dart)},
    {"elixir", L(Elixir)}, {"ex", L(Elixir)}, {"exs", L(Elixir)},
};
// Adding or removing an alias means changing this count as well, or the build stops.
static_assert(std::size(kAliases) == 92);

// Compared with case intact, which is why both "Dockerfile" and "dockerfile" are listed. These are
// tried before the extensions, so an entry here overrides what its ending would give.
constexpr Entry kFileNames[] = {
    {".swcrc", L(Json)}, {".babelrc", L(Json)}, {".eslintrc", L(Json)}, {".jshintrc", L(Json)},
    {".prettierrc", L(Json)}, {"flake.lock", L(Json)},
    {"Pipfile", L(Toml)}, {"uv.lock", L(Toml)}, {"Cargo.lock", L(Toml)}, {"poetry.lock", L(Toml)},
    {".env", L(Bash)}, {".envrc", L(Bash)}, {".zshrc", L(Bash)}, {".bashrc", L(Bash)}, {".zshenv", L(Bash)},
    {".zlogin", L(Bash)}, {".profile", L(Bash)}, {".zlogout", L(Bash)}, {".zprofile", L(Bash)},
    {".bash_logout", L(Bash)}, {".bash_profile", L(Bash)}, {".bash_aliases", L(Bash)},
    {"PKGBUILD", L(Bash)}, {"APKBUILD", L(Bash)},
    {"Gemfile", L(Ruby)}, {"Podfile", L(Ruby)}, {"Appfile", L(Ruby)}, {"Rakefile", L(Ruby)},
    {"Fastfile", L(Ruby)}, {"Brewfile", L(Ruby)}, {"Guardfile", L(Ruby)}, {"Steepfile", L(Ruby)},
    {"Dangerfile", L(Ruby)}, {"Vagrantfile", L(Ruby)},
    {"Dockerfile", L(Dockerfile)}, {"dockerfile", L(Dockerfile)}, {"Containerfile", L(Dockerfile)},
    {"Makefile", L(Make)}, {"makefile", L(Make)}, {"GNUmakefile", L(Make)},
    {".npmrc", L(Ini)}, {".pypirc", L(Ini)}, {".gitconfig", L(Ini)}, {".gitmodules", L(Ini)},
    {".editorconfig", L(Ini)},
    {"CMakeLists.txt", L(CMake)},
};

// Keys are lower case and have no dot, because detect_language passes the lowered text after the
// last dot. A key with a dot inside could not match.
constexpr Entry kExtensions[] = {
    {"rs", L(Rust)},
    {"ts", L(TypeScript)}, {"mts", L(TypeScript)}, {"cts", L(TypeScript)},
    {"tsx", L(Tsx)},
    {"js", L(JavaScript)}, {"mjs", L(JavaScript)}, {"cjs", L(JavaScript)}, {"jsx", L(JavaScript)},
    {"py", L(Python)}, {"pyi", L(Python)}, {"pyw", L(Python)},
    {"go", L(Go)},
    {"swift", L(Swift)},
    {"kt", L(Kotlin)}, {"kts", L(Kotlin)},
    {"java", L(Java)},
    {"c", L(C)}, {"h", L(C)},
    {"cc", L(Cpp)}, {"cpp", L(Cpp)}, {"cxx", L(Cpp)}, {"c++", L(Cpp)}, {"hh", L(Cpp)}, {"hpp", L(Cpp)},
    {"hxx", L(Cpp)}, {"h++", L(Cpp)}, {"cu", L(Cpp)}, {"cuh", L(Cpp)}, {"inl", L(Cpp)}, {"ipp", L(Cpp)},
    {"tpp", L(Cpp)}, {"mm", L(Cpp)},
    {"cs", L(CSharp)}, {"csx", L(CSharp)},
    {"json", L(Json)}, {"jsonc", L(Json)}, {"json5", L(Json)}, {"jsonl", L(Json)}, {"ndjson", L(Json)},
    {"geojson", L(Json)}, {"webmanifest", L(Json)},
    {"toml", L(Toml)},
    {"yaml", L(Yaml)}, {"yml", L(Yaml)},
    {"md", L(Markdown)}, {"mkd", L(Markdown)}, {"mdown", L(Markdown)}, {"markdown", L(Markdown)},
    {"htm", L(Html)}, {"html", L(Html)}, {"xhtml", L(Html)},
    {"css", L(Css)},
    {"sh", L(Bash)}, {"bash", L(Bash)}, {"zsh", L(Bash)}, {"ksh", L(Bash)}, {"ash", L(Bash)},
    {"dash", L(Bash)}, {"command", L(Bash)},
    {"sql", L(Sql)}, {"psql", L(Sql)}, {"pgsql", L(Sql)},
    {"lua", L(Lua)},
    {"rb", L(Ruby)}, {"ru", L(Ruby)}, {"rake", L(Ruby)}, {"gemspec", L(Ruby)}, {"podspec", L(Ruby)},
    {"php", L(Php)}, {"phtml", L(Php)},
    {"dockerfile", L(Dockerfile)}, {"containerfile", L(Dockerfile)},
    {"mk", L(Make)}, {"mak", L(Make)}, {"make", L(Make)},
    {"diff", L(Diff)}, {"patch", L(Diff)}, {"rej", L(Diff)},
    {"xml", L(Xml)}, {"xsd", L(Xml)}, {"xsl", L(Xml)}, {"xslt", L(Xml)}, {"svg", L(Xml)}, {"xib", L(Xml)},
    {"resx", L(Xml)}, {"plist", L(Xml)}, {"props", L(Xml)}, {"csproj", L(Xml)}, {"fsproj", L(Xml)},
    {"vbproj", L(Xml)}, {"targets", L(Xml)}, {"xcscheme", L(Xml)}, {"storyboard", L(Xml)},
    {"entitlements", L(Xml)},
    {"ini", L(Ini)}, {"cfg", L(Ini)}, {"conf", L(Ini)}, {"properties", L(Ini)},
    {"zig", L(Zig)}, {"zon", L(Zig)},
    {"nix", L(Nix)},
    {"cmake", L(CMake)},
    {"dart", L(Dart)},
    {"ex", L(Elixir)}, {"exs", L(Elixir)}, {"heex", L(Elixir)},
};

// Keys are program names after from_shebang has dropped trailing digits and dots, so "python" also
// serves "python3.11" and a key ending in a digit would never match. Case counts. "tsx" is a
// program here and gives TypeScript, while the same word as an alias or extension gives Tsx.
constexpr Entry kInterpreters[] = {
    {"bun", L(TypeScript)}, {"tsx", L(TypeScript)}, {"deno", L(TypeScript)}, {"ts-node", L(TypeScript)},
    {"node", L(JavaScript)}, {"nodejs", L(JavaScript)},
    {"python", L(Python)}, {"pypy", L(Python)},
    {"swift", L(Swift)},
    {"sh", L(Bash)}, {"ash", L(Bash)}, {"ksh", L(Bash)}, {"zsh", L(Bash)}, {"bash", L(Bash)}, {"dash", L(Bash)},
    {"lua", L(Lua)}, {"luajit", L(Lua)},
    {"ruby", L(Ruby)},
    {"php", L(Php)},
    {"make", L(Make)},
    {"elixir", L(Elixir)},
};

// Indexed by id, so the order must follow the Language enum. Too many names fail to compile, but a
// missing one would shift those after it and leave the last empty. Markdown stands twice because
// MarkdownInline shows the same name.
constexpr std::string_view kDisplayNames[kLanguageCount] = {
    "Rust", "TypeScript", "TSX", "JavaScript", "Python", "Go", "Swift", "Kotlin", "Java", "C", "C++",
    "C#", "JSON", "TOML", "YAML", "Markdown", "Markdown", "HTML", "CSS", "Shell", "SQL", "Lua", "Ruby",
    "PHP", "Dockerfile", "Makefile", "Regex", "Diff", "XML", "INI", "Zig", "Nix", "CMake", "Dart",
    "Elixir",
};

// In enum order, like the display names. A key need not be an alias: "markdowninline" is one here,
// whereas resolve_language knows "markdown_inline".
constexpr std::string_view kKeys[kLanguageCount] = {
    "rust", "typescript", "tsx", "javascript", "python", "go", "swift", "kotlin", "java", "c", "cpp",
    "csharp", "json", "toml", "yaml", "markdown", "markdowninline", "html", "css", "bash", "sql", "lua",
    "ruby", "php", "dockerfile", "make", "regex", "diff", "xml", "ini", "zig", "nix", "cmake", "dart",
    "elixir",
};

// Linear and exact; for a name listed twice the first entry wins. A miss gives 255, which lies
// outside the ids 0 to 34 and so cannot be mistaken for a language.
template <std::size_t N>
std::uint8_t find(const Entry (&table)[N], std::string_view name) {
    for (const auto& e : table) {
        if (e.name == name) return e.id;
    }
    return kNoLanguage;
}

// Length of the Unicode white space character at the start of `s`, or 0.
std::size_t white_space_at(std::string_view s) {
    if (s.empty()) return 0;
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    // The range 0x09 to 0x0d is tab, line feed, vertical tab, form feed and carriage return.
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    // U+0085 and U+00A0 are the two white space characters that take two bytes.
    if (c == 0xc2 && s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
    // What remains takes three bytes, so a shorter rest cannot match, and b(1) and b(2) below stay
    // in bounds.
    if (s.size() < 3) return 0;
    std::uint32_t cp = 0;
    if ((c & 0xf0) == 0xe0 && (b(1) & 0xc0) == 0x80 && (b(2) & 0xc0) == 0x80) {
        // Four bits from the lead and six from each follower: e2 80 89 gives 0x2000 | 0 | 9 =
        // U+2009, a space.
        cp = ((c & 0x0fu) << 12) | ((b(1) & 0x3fu) << 6) | (b(2) & 0x3fu);
    } else {
        return 0;
    }
    // U+200B, the zero width space, is not in the list and so stays part of a word.
    bool space = cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 ||
                 cp == 0x202f || cp == 0x205f || cp == 0x3000;
    return space ? 3 : 0;
}

// Length of the Unicode white space character that ends `s`, or 0.
std::size_t white_space_before_end(std::string_view s) {
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        // The character must fill the tail exactly. For 61 c2 a0 the tail a0 gives 0 and the tail
        // c2 a0 gives 2, a match. For " ab" the three-byte tail does begin with a space, but its
        // length 1 is not 3, so nothing is cut.
        if (s.size() >= n && white_space_at(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

// Each loop ends when its helper returns 0, which both do for an empty view, so text of white
// space alone comes out empty.
std::string_view trim(std::string_view s) {
    while (std::size_t n = white_space_at(s)) s.remove_prefix(n);
    while (std::size_t n = white_space_before_end(s)) s.remove_suffix(n);
    return s;
}

// Splits at runs of Unicode white space.
std::vector<std::string_view> words(std::string_view s) {
    // The pieces are views into `s`, so they live only as long as its bytes do.
    std::vector<std::string_view> out;
    // npos in `start` means that no word is open; runs of white space therefore yield no empty
    // words.
    std::size_t i = 0, start = std::string_view::npos;
    while (i < s.size()) {
        if (std::size_t n = white_space_at(s.substr(i))) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
            i += n;
        } else {
            if (start == std::string_view::npos) start = i;
            // One byte at a time is enough within a longer character, because a continuation byte
            // never begins white space.
            ++i;
        }
    }
    // The last word has no white space after it to close it, so it is added here.
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

// Reads the first line alone, reduces its program to a bare name and looks that up.
// "#!/usr/bin/python3.11 -u" goes from "/usr/bin/python3.11" to "python3.11" to "python".
std::uint8_t from_shebang(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.starts_with("#!")) return kNoLanguage;
    // Splitting after the "#!" also accepts a space there, as in "#! /bin/sh".
    auto ws = words(line.substr(2));
    if (ws.empty()) return kNoLanguage;
    std::string_view program = ws[0];
    if (auto slash = program.rfind('/'); slash != std::string_view::npos) program = program.substr(slash + 1);
    // env names the real program among its arguments, so the first word that is neither an option
    // nor an assignment is taken: "env -S A=1 python3 -u" passes over "-S" and "A=1" and gives
    // "python3".
    if (program == "env") {
        program = {};
        bool found = false;
        for (std::size_t i = 1; i < ws.size(); ++i) {
            if (!ws[i].starts_with('-') && ws[i].find('=') == std::string_view::npos) {
                program = ws[i];
                found = true;
                break;
            }
        }
        if (!found) return kNoLanguage;
    }
    // Drops a version suffix: "lua5.4" loses "4", "." and "5" and becomes "lua".
    while (!program.empty() && ((program.back() >= '0' && program.back() <= '9') || program.back() == '.')) {
        program.remove_suffix(1);
    }
    if (program.empty()) return kNoLanguage;
    return find(kInterpreters, program);
}

}  // namespace

// Takes the first non-empty piece between separators. "rust,ignore" gives "rust" at once;
// "{.python .x}" gives empty pieces before "{" and ".", then "python". Input made of separators
// alone ends with an empty piece and no language.
std::uint8_t resolve_language(std::string_view word) {
    std::string_view rest = trim(word);
    std::string_view piece;
    while (!rest.empty()) {
        std::size_t cut = rest.find_first_of(" ,.{");
        piece = rest.substr(0, cut);
        if (!piece.empty()) break;
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    }
    // The longest alias, "markdown_inline", has 15 bytes, so a longer piece cannot match and need
    // not be lowered. A longer alias would need this limit raised.
    if (piece.empty() || piece.size() > 15) return kNoLanguage;
    return find(kAliases, base::lower_ascii(piece));
}

std::uint8_t detect_language(const std::filesystem::path& path, std::string_view text) {
    const std::string name = path.filename().native();
    // A path ending in a slash has no file name. A name with bad UTF-8 changes when decoded and is
    // refused outright, without a look at the text.
    if (name.empty() || base::utf8_lossy(name) != name) return kNoLanguage;
    if (auto id = find(kFileNames, name); id != kNoLanguage) return id;
    std::string_view n = name;
    // Comes before the extension, so that "Dockerfile.py" is a Dockerfile and not Python; the
    // ".env." rule does the same for ".env.json".
    if (n.starts_with("Dockerfile.") || n.starts_with("Containerfile.")) return L(Dockerfile);
    if (n.starts_with(".env.")) return L(Bash);
    // Only the part after the last dot counts: "a.test.TS" gives "ts". A name ending in a dot has
    // no extension, and an unknown extension falls through to the "#!" line.
    if (auto dot = n.rfind('.'); dot != std::string_view::npos && dot + 1 < n.size()) {
        if (auto id = find(kExtensions, base::lower_ascii(n.substr(dot + 1))); id != kNoLanguage) return id;
    }
    return from_shebang(text);
}

// The check also covers kNoLanguage, so a failed lookup can be passed straight in and gives an
// empty name.
std::string_view language_name(std::uint8_t id) { return id < kLanguageCount ? kDisplayNames[id] : ""; }

std::string_view language_key(std::uint8_t id) { return id < kLanguageCount ? kKeys[id] : ""; }

}  // namespace syntax
