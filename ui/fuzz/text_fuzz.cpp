// Shaping, wrapping, ellipsis and hit testing of arbitrary bytes: nothing may crash, and the
// positions handed out must stay inside the text and in order.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/text/text.hpp"

namespace {

// The fonts are loaded by the initializer of a second static, once per process rather than once
// per input. The results are ignored, so a font that fails to load does not stop the run.
ui::TextSystem& system() {
    // Destroyed at exit, so fontconfig's state is released too.
    static ui::TextSystem ts;
    static const bool loaded = [] {
        (void)ts.add_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        (void)ts.add_font_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
        return true;
    }();
    (void)loaded;
    return ts;
}


}  // namespace

// The failing input, in hex, so a crash can be replayed.
static void dump_and_abort(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) std::fprintf(stderr, "%02x", data[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    size = std::min<std::size_t>(size, 2048);  // longer lines add time, not paths
    ui::TextSystem& ts = system();
    // Captures size by reference after it was capped, so a dump holds at most 2048 bytes, exactly
    // those that were tested.
    auto check = [&](bool ok) {
        if (!ok) dump_and_abort(data, size);
    };
    // Sizes run from 4 to 43 and widths from 0 to 510. The first byte also carries a flag in its
    // top bit: 200 gives size 4 and passes 7.5 to shape_line.
    const float font_size = 4.0f + static_cast<float>(data[0] % 40);
    const float width = static_cast<float>(data[1]) * 2.0f;
    const std::size_t split = data[2];
    std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());

    ui::Font latin;
    latin.family = "DejaVu Sans";
    latin.fallbacks = {"Noto Sans CJK JP"};
    ui::Font bold = latin;
    bold.weight = 700;
    bold.features = {ui::font_feature("liga", 0)};
    ui::TextRun runs[2];
    // The run lengths must add up to the text: 10 bytes with split 4 give 4 and 6, with split 200
    // they give 10 and 0. The split counts bytes, so it can fall inside a UTF-8 sequence.
    runs[0].len = std::min(split, text.size());
    runs[0].font = latin;
    runs[1].len = text.size() - runs[0].len;
    runs[1].font = bold;
    runs[1].underline = ui::Decoration{};

    const auto line = ts.shape_line(text, font_size, runs, data[0] & 0x80 ? std::optional<float>(7.5f) : std::nullopt);
    // Even an empty text needs one caret, at index 0.
    check(!line->carets.empty() && line->carets.back().first == text.size());
    for (std::size_t i = 1; i < line->carets.size(); ++i) check(line->carets[i].first > line->carets[i - 1].first);
    for (const auto& run : line->runs)
        for (const auto& g : run.glyphs) check(g.index < text.size());

    const auto starts = ts.wrap(*line, width);
    for (std::size_t i = 1; i < starts.size(); ++i) check(starts[i].index > starts[i - 1].index && starts[i].index < text.size());

    const ui::WrappedText para = ts.layout_paragraph(text, font_size, runs, font_size * 1.3f, width);
    const float h = para.size().height;
    for (int k = 0; k < 40; ++k) {
        // An 8 by 5 grid reaching 5 units beyond each edge, so points outside the paragraph are
        // tried too; for width 100, x runs from -5 to 105.
        const ui::Point p{-5 + (width + 10) * static_cast<float>(k % 8) / 7, -5 + (h + 10) * static_cast<float>(k / 8) / 4};
        check(para.index_for_point(p) <= text.size());
    }
    for (const auto& b : para.bounds_for_range(0, text.size())) check(b.size.width >= -0.01f);

    // The allowance of 3 is the UTF-8 length of one ellipsis character.
    if (auto cut = ts.truncate(*line, width, runs)) check(cut->text.size() <= text.size() + 3);
    (void)ts.min_content_width(*line);
    (void)line->index_containing_x(width / 2);
    ts.finish_frame();
    return 0;
}
