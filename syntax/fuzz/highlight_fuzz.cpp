// Any bytes, decoded as UTF-8 with U+FFFD for bad sequences, highlighted as markdown, HTML,
// JavaScript and Bash (the first byte picks one): the result's spans must be sorted, disjoint,
// inside each line's content, and merged where one slot touches itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "syntax/highlight.hpp"
#include "syntax/language.hpp"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "highlight_fuzz: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using enum syntax::Language;
    const syntax::Language languages[] = {Markdown, Html, JavaScript, Bash};
    const syntax::Language language = languages[data[0] % 4];
    const std::string text = base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

    // No time budget: a sanitizer build may spend past it on a fuzzed text, and giving up in
    // time has tests of its own; the driver's own limits still hold.
    auto lines = syntax::highlight(text, syntax::id_of(language), nullptr, syntax::Budget::none());
    require(lines.has_value(), "no result for valid UTF-8");
    std::size_t at = 0;
    std::size_t count = 0;
    for (const auto& spans : *lines) {
        require(at < text.size(), "more lines than the text has");
        std::size_t nl = text.find('\n', at);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        if (end > at && text[end - 1] == '\r') --end;
        const std::size_t content = end - at;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            require(spans[i].start < spans[i].end, "empty span");
            require(spans[i].end <= content, "span past the line's content");
            require(spans[i].slot >= 1 && spans[i].slot <= 20, "slot out of range");
            if (i > 0) {
                require(spans[i - 1].end <= spans[i].start, "spans out of order or overlapping");
                require(!(spans[i - 1].end == spans[i].start && spans[i - 1].slot == spans[i].slot), "unmerged spans");
            }
        }
        at = nl == std::string::npos ? text.size() : nl + 1;
        ++count;
    }
    require(at == text.size(), "fewer lines than the text has");
    (void)count;
    return 0;
}
