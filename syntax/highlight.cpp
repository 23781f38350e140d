#include "syntax/highlight.hpp"


#include "syntax/diff.hpp"
#include "syntax/language.hpp"
#include "syntax/lines.hpp"
#include "syntax/registry.hpp"

namespace syntax {

namespace {

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        if (len == 0 || c > 0xf4 || i + len > n) return false;
        unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
        if ((c1 & 0xc0) != 0x80) return false;
        if (c == 0xe0 && c1 < 0xa0) return false;             // overlong
        if (c == 0xed && c1 > 0x9f) return false;             // surrogate
        if (c == 0xf0 && c1 < 0x90) return false;             // overlong
        if (c == 0xf4 && c1 > 0x8f) return false;             // above U+10FFFF
        for (std::size_t k = 2; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

std::optional<HighlightedLines> highlight(std::string_view text, std::uint8_t id, const CancelFlag* cancel) {
    return highlight(text, id, cancel, Budget::from_now(Budget::for_text(text.size())));
}

std::optional<HighlightedLines> highlight(std::string_view text, std::uint8_t id, const CancelFlag* cancel,
                                          Budget budget) {
    if (cancel && cancel->load(std::memory_order_relaxed) != 0) return std::nullopt;
    if (id == id_of(Language::Diff)) return highlight_diff(text);
    const LanguageConfig* config = language_registry(id);
    if (!config) return std::nullopt;
    if (!valid_utf8(text)) return std::nullopt;

    detail::LineIndex index(text);
    detail::LineIndex::Flat flat;
    std::vector<std::uint8_t> stack;
    const CaptureRow* rows = config->rows;
    const std::uint32_t size = static_cast<std::uint32_t>(text.size());
    auto sink = [&](const driver::Event& e) {
        switch (e.kind) {
            case driver::Event::Start: stack.push_back(rows[e.index].slot); break;
            case driver::Event::End:
                if (!stack.empty()) stack.pop_back();
                break;
            case driver::Event::Source:
                if (!stack.empty() && stack.back() != 0) {
                    index.distribute(std::min(e.start, size), std::min(e.end, size), stack.back(), flat);
                }
                break;
        }
    };
    auto r = driver::run(*config->driver, text, cancel, injection_config, sink, budget);
    if (!r) {
        driver::free_later([dropped = std::move(flat)] {});
        return std::nullopt;
    }
    return index.split(flat);
}

}  // namespace syntax
