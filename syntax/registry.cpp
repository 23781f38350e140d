/*
 * Joins the embedded query texts of a language, compiles them with its tree-sitter grammar, and
 * keeps the result for the life of the process. A request runs from language_registry through
 * build and query_texts to the driver, and the outcome, a configuration or null, stays in that
 * language's cell. The capture table ties the parts together: the names given to the driver and
 * the slots read back share one row order. Lookups by injected language name end in the same
 * cells, so a language used both directly and inside another is compiled once.
 */
#include "syntax/registry.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "syntax/language.hpp"

extern "C" {
struct TSLanguage;
// Declares one grammar entry point with C linkage, so NB_GRAMMAR(rust) becomes
// tree_sitter_rust(void). A new language needs a line here as well as its row in kGrammars.
#define NB_GRAMMAR(name) const TSLanguage* tree_sitter_##name(void);
NB_GRAMMAR(rust)
NB_GRAMMAR(typescript)
NB_GRAMMAR(tsx)
NB_GRAMMAR(javascript)
NB_GRAMMAR(python)
NB_GRAMMAR(go)
NB_GRAMMAR(swift)
NB_GRAMMAR(kotlin)
NB_GRAMMAR(java)
NB_GRAMMAR(c)
NB_GRAMMAR(cpp)
NB_GRAMMAR(c_sharp)
NB_GRAMMAR(json)
NB_GRAMMAR(toml)
NB_GRAMMAR(yaml)
NB_GRAMMAR(markdown)
NB_GRAMMAR(markdown_inline)
NB_GRAMMAR(html)
NB_GRAMMAR(css)
NB_GRAMMAR(bash)
NB_GRAMMAR(sql)
NB_GRAMMAR(lua)
NB_GRAMMAR(ruby)
NB_GRAMMAR(php)
NB_GRAMMAR(make)
NB_GRAMMAR(regex)
NB_GRAMMAR(xml)
NB_GRAMMAR(zig)
NB_GRAMMAR(nix)
NB_GRAMMAR(dart)
NB_GRAMMAR(elixir)
#undef NB_GRAMMAR
}

namespace syntax {

namespace detail {
struct EmbeddedQuery {
    std::string_view key;
    std::string_view text;
};
// The array has no bound in this declaration, so loops over it must take their limit from
// kEmbeddedQueryCount.
extern const EmbeddedQuery kEmbeddedQueries[];
extern const std::size_t kEmbeddedQueryCount;
}  // namespace detail

namespace {

// Written grouped by slot for reading, then sorted by name at compile time. A row's index in the
// sorted array is the number that resolve_capture returns.
constexpr auto kCaptureTable = [] {
    // The size must match the rows exactly: with a larger number, the unfilled rows would have
    // empty names and sort to the front.
    std::array<CaptureRow, 58> rows{{
        {"embedded", 0}, {"none", 0},
        {"conditional", 1}, {"exception", 1}, {"include", 1}, {"keyword", 1}, {"preproc", 1},
        {"repeat", 1}, {"storageclass", 1},
        {"function", 2}, {"method", 2},
        {"constructor", 3}, {"module", 3}, {"namespace", 3}, {"type", 3}, {"type.builtin", 3},
        {"character", 4}, {"string", 4},
        {"character.special", 5}, {"escape", 5}, {"string.escape", 5}, {"string.regex", 5},
        {"string.regexp", 5}, {"string.special", 5},
        {"boolean", 6}, {"constant", 6}, {"constant.builtin", 6}, {"float", 6}, {"number", 6},
        {"string.special.symbol", 6},
        {"comment", 7},
        {"field", 8}, {"property", 8}, {"string.special.key", 8}, {"variable.member", 8},
        {"tag", 9},
        {"attribute", 10}, {"label", 10}, {"tag.attribute", 10},
        {"operator", 11}, {"punctuation.special", 11},
        {"punctuation", 12},
        {"variable.builtin", 13},
        {"markup.heading", 14}, {"text.title", 14},
        {"markup.raw", 15}, {"text.literal", 15},
        {"markup.link", 16}, {"string.special.path", 16}, {"string.special.uri", 16},
        {"text.reference", 16}, {"text.uri", 16},
        {"markup.italic", 17}, {"text.emphasis", 17},
        {"markup.bold", 18}, {"text.strong", 18},
        {"diff.plus", 19},
        {"diff.minus", 20},
    }};
    // After sorting, "attribute" (slot 10) is row 0 and "boolean" (slot 6) is row 1, so row
    // numbers say nothing about slots.
    std::sort(rows.begin(), rows.end(), [](const CaptureRow& a, const CaptureRow& b) { return a.name < b.name; });
    return rows;
}();

// Copied from the sorted table, so index i names the same row in both arrays. Sorting or filtering
// only one of them would give captures the wrong slots.
constexpr auto kCaptureNames = [] {
    std::array<std::string_view, kCaptureTable.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kCaptureTable[i].name;
    return names;
}();

// The text fields are keys into kEmbeddedQueries, not query text. Unused places in highlights stay
// empty and are skipped when joining.
struct Grammar {
    const TSLanguage* (*entry)();
    std::array<std::string_view, 3> highlights;  // joined in this order
    std::string_view injections;
    std::string_view locals;
};

// By language id; no entry point where no grammar package exists (Dockerfile, Diff, INI, CMake).
const Grammar kGrammars[kLanguageCount] = {
    {tree_sitter_rust, {"rust/highlights"}, "rust/injections", ""},
    {tree_sitter_typescript, {"typescript/highlights", "javascript/highlights"}, "javascript/injections", "typescript/locals"},
    {tree_sitter_tsx, {"typescript/highlights", "javascript/highlights-jsx", "javascript/highlights"}, "javascript/injections", "typescript/locals"},
    {tree_sitter_javascript, {"javascript/highlights-jsx", "javascript/highlights"}, "javascript/injections", "javascript/locals"},
    {tree_sitter_python, {"python/highlights"}, "", ""},
    {tree_sitter_go, {"go/highlights"}, "", ""},
    {tree_sitter_swift, {"swift/highlights"}, "swift/injections", ""},
    {tree_sitter_kotlin, {"kotlin/highlights"}, "", ""},
    {tree_sitter_java, {"java/highlights"}, "", ""},
    {tree_sitter_c, {"c/highlights"}, "", ""},
    {tree_sitter_cpp, {"cpp/highlights", "c/highlights"}, "", ""},
    {tree_sitter_c_sharp, {"c_sharp/highlights"}, "", ""},
    {tree_sitter_json, {"json/highlights"}, "", ""},
    {tree_sitter_toml, {"toml/highlights"}, "", ""},
    {tree_sitter_yaml, {"yaml/highlights"}, "", ""},
    {tree_sitter_markdown, {"markdown/highlights"}, "markdown/injections", ""},
    {tree_sitter_markdown_inline, {"markdown_inline/highlights"}, "markdown_inline/injections", ""},
    {tree_sitter_html, {"html/highlights"}, "html/injections", ""},
    {tree_sitter_css, {"css/highlights"}, "", ""},
    {tree_sitter_bash, {"bash/highlights"}, "", ""},
    {tree_sitter_sql, {"sql/highlights"}, "", ""},
    {tree_sitter_lua, {"lua/highlights"}, "lua/injections", ""},
    {tree_sitter_ruby, {"ruby/highlights"}, "", "ruby/locals"},
    {tree_sitter_php, {"php/highlights"}, "php/injections", ""},
    {nullptr, {}, "", ""},
    {tree_sitter_make, {"make/highlights"}, "", ""},
    {tree_sitter_regex, {"regex/highlights"}, "", ""},
    {nullptr, {}, "", ""},
    {tree_sitter_xml, {"xml/highlights"}, "", ""},
    {nullptr, {}, "", ""},
    {tree_sitter_zig, {"zig/highlights"}, "zig/injections", ""},
    {tree_sitter_nix, {"nix/highlights"}, "nix/injections", ""},
    {nullptr, {}, "", ""},
    {tree_sitter_dart, {"dart/highlights"}, "", ""},
    {tree_sitter_elixir, {"elixir/highlights"}, "elixir/injections", ""},
};

// Linear search by exact key. An empty key and a key absent from the table both give an empty
// text.
std::string_view embedded(std::string_view key) {
    if (key.empty()) return {};
    for (std::size_t i = 0; i < detail::kEmbeddedQueryCount; ++i) {
        if (detail::kEmbeddedQueries[i].key == key) return detail::kEmbeddedQueries[i].text;
    }
    return {};
}

// Copies into a new string and continues after each match, so inserted text is not searched again.
// `from` must not be empty, since an empty match would never move `at` forward.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t at = 0;
    for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(s, at, hit - at).append(to);
    }
    out.append(s, at);
    s = std::move(out);
}

// Once the flag is set, a null config means the language is unavailable. A once_flag can be
// neither copied nor moved, so cells have to stay where they are constructed.
struct Cell {
    std::once_flag once;
    std::unique_ptr<LanguageConfig> config;
};

// A function-local static, so its construction on first use is thread-safe and pointers into the
// cells stay valid until static destruction.
std::array<Cell, kLanguageCount>& cells() {
    static std::array<Cell, kLanguageCount> c;
    return c;
}

// Runs under the cell's once_flag. Returning null is a lasting answer, because the cell is then
// done and the build is not tried again.
std::unique_ptr<LanguageConfig> build(std::uint8_t id) {
    auto texts = query_texts(id);
    if (!texts) return nullptr;
    auto cfg = std::make_unique<LanguageConfig>();
    cfg->id = id;
    cfg->name = std::string(language_key(id));
    cfg->highlights = std::move(texts->highlights);
    cfg->injections = std::move(texts->injections);
    cfg->locals = std::move(texts->locals);
    // entry is not null here: query_texts has already turned away ids out of range and languages
    // without a grammar.
    auto driver = driver::make_config(kGrammars[id].entry(), cfg->name, cfg->highlights, cfg->injections, cfg->locals);
    if (!driver) return nullptr;  // the language stays unavailable, silently
    // The names go in by row order, which is what lets cfg->rows turn a row index into a slot.
    driver::configure(**driver, kCaptureNames);
    cfg->driver = std::move(*driver);
    cfg->rows = kCaptureTable.data();
    return cfg;
}

}  // namespace

std::span<const CaptureRow> capture_table() { return kCaptureTable; }

std::optional<std::uint16_t> resolve_capture(std::string_view capture_name) {
    return driver::resolve_capture_name(capture_name, kCaptureNames);
}

// Slot 0 has two sources, an unresolved name and the rows "embedded" and "none". Use
// resolve_capture to tell them apart.
std::uint8_t capture_slot(std::string_view capture_name) {
    auto row = resolve_capture(capture_name);
    return row ? kCaptureTable[*row].slot : 0;
}

// One marker anywhere switches on the rewrite for the whole text, including classes outside that
// predicate. No brackets are added, so "[%l_]" becomes "[a-z_]". The replacements contain no "%",
// so the order of the five does not matter.
std::string rewrite_lua_patterns(std::string text) {
    if (text.find("#lua-match?") == std::string::npos) return text;
    replace_all(text, "#lua-match?", "#match?");
    replace_all(text, "%u", "A-Z");
    replace_all(text, "%l", "a-z");
    replace_all(text, "%d", "0-9");
    replace_all(text, "%a", "a-zA-Z");
    replace_all(text, "%w", "a-zA-Z0-9");
    return text;
}

// No value means no grammar; a language that merely lacks injections or locals gets empty strings.
std::optional<QueryTexts> query_texts(std::uint8_t id) {
    if (id >= kLanguageCount || !kGrammars[id].entry) return std::nullopt;
    const Grammar& g = kGrammars[id];
    QueryTexts t;
    for (std::string_view key : g.highlights) {
        if (key.empty()) continue;
        // The newline keeps the last token or comment of one query from running into the first of
        // the next.
        if (!t.highlights.empty()) t.highlights += '\n';
        t.highlights += embedded(key);
    }
    // Runs after joining, so a marker in one part also rewrites the classes in the others.
    t.highlights = rewrite_lua_patterns(std::move(t.highlights));
    t.injections = std::string(embedded(g.injections));
    t.locals = std::string(embedded(g.locals));
    return t;
}

// The returned pointer is owned by the cell; callers must not delete it.
const LanguageConfig* language_registry(std::uint8_t id) {
    if (id >= kLanguageCount) return nullptr;
    Cell& cell = cells()[id];
    // Threads asking for the same language wait for the one build, while other languages use their
    // own flags. If build throws, the flag stays unset and the next call tries again.
    std::call_once(cell.once, [&] { cell.config = build(id); });
    return cell.config.get();
}

// Handed to driver::run as its lookup, so an injected language may be built in the middle of a
// run. Null covers an unknown name, a language without a grammar and a failed build.
const driver::Config* injection_config(std::string_view language_name) {
    std::uint8_t id = resolve_language(language_name);
    if (id == kNoLanguage) return nullptr;
    const LanguageConfig* cfg = language_registry(id);
    return cfg ? cfg->driver.get() : nullptr;
}

}  // namespace syntax
