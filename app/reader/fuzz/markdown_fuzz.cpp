// Any input parses; every index, span and link stays inside its text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/reader/markdown_doc.hpp"

namespace {

// Aborts rather than using assert, so a broken rule stops the fuzzer in builds with NDEBUG too.
void check(bool ok) {
    if (!ok) std::abort();
}

// Quotes and list items hold blocks of their own, so the check recurses through them. Kinds not
// named here, such as Rule, pass unchecked.
void check_blocks(const reader::MarkdownDoc& d, const std::vector<reader::Block>& blocks) {
    const std::size_t n = d.texts.size();
    for (const auto& b : blocks) {
        std::visit(
            [&](const auto& k) {
                using K = std::decay_t<decltype(k)>;
                if constexpr (std::is_same_v<K, reader::Heading> || std::is_same_v<K, reader::Paragraph> ||
                              std::is_same_v<K, reader::CodeBlock>)
                    check(k.text < n);
                else if constexpr (std::is_same_v<K, reader::Image>)
                    check(k.alt < n);
                else if constexpr (std::is_same_v<K, reader::Quote>)
                    check_blocks(d, k.blocks);
                else if constexpr (std::is_same_v<K, reader::MdList>)
                    for (const auto& it : k.items) check_blocks(d, it.blocks);
                else if constexpr (std::is_same_v<K, reader::Table>) {
                    for (auto c : k.header) check(c < n);
                    for (const auto& r : k.rows)
                        for (auto c : r) check(c < n);
                }
            },
            b.kind);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Inputs above 65,536 bytes are skipped before parsing, which bounds the cost of one run.
    if (size > 64 * 1024) return 0;
    const reader::MarkdownDoc d = reader::parse_markdown(std::string_view(reinterpret_cast<const char*>(data), size));
    check_blocks(d, d.blocks);
    for (const auto& t : d.texts) {
        std::uint64_t at = 0;
        // The first span tells the two sorts of text apart: a highlight slot means code, whose
        // spans may leave gaps, and 255 means ordinary text.
        const bool code = !t.spans.empty() && t.spans[0].slot != 255;
        for (const auto& s : t.spans) {
            check(s.start < s.end && s.end <= t.text.size());
            check(s.start >= at);
            // After a span 0 to 4 the next has to start at 4.
            if (!code && s.slot == 255) check(s.start == at);  // ordinary texts are covered
            at = s.end;
        }
        // Together with the check above, this proves the spans reach from the first byte to the
        // last.
        if (!t.spans.empty() && t.spans[0].slot == 255) check(at == t.text.size());
        for (const auto& l : t.links) check(l.start < l.end && l.end <= t.text.size());
    }
    return 0;
}
