#pragma once
// Fonts, shaping, wrapping and measuring. Fonts are matched through fontconfig (or taken from
// files registered by the application), shaped with HarfBuzz, and broken into lines at UAX #14
// opportunities. Shaped lines are cached from frame to frame.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "ui/color/color.hpp"
#include "ui/geometry/geometry.hpp"
#include "ui/style/style.hpp"

namespace ui {

using FontId = std::uint32_t;
using GlyphId = std::uint32_t;

Font font_of(const TextStyle& t);

// Vertical metrics in pixels at one size; ascent and descent are both positive.
struct FontMetrics {
    float ascent = 0, descent = 0, line_gap = 0;
    float underline_position = 0;  // below the baseline, positive
    float underline_thickness = 1;
    float strikeout_position = 0;  // above the baseline, positive
};

// A stretch of text (in bytes) drawn in one font and colour.
struct TextRun {
    std::size_t len = 0;
    Font font;
    Hsla color = black();
    std::optional<Hsla> background;
    std::optional<Decoration> underline;
    std::optional<Decoration> strikethrough;
};

// A per-range override over the inherited text style (syntax slots, markdown spans, the
// selection); every unset field keeps the base. Family and size never come from here.
struct HighlightStyle {
    std::optional<Hsla> color;
    std::optional<std::uint16_t> weight;
    std::optional<FontStyle> font_style;
    std::optional<Hsla> background;
    std::optional<Decoration> underline;
    std::optional<Decoration> strikethrough;
    std::optional<float> fade_out;  // 0 keeps the colour's alpha, 1 clears it

    // The fields `over` sets replace these.
    HighlightStyle& highlight(const HighlightStyle& over);
    bool empty() const { return *this == HighlightStyle{}; }
    friend bool operator==(const HighlightStyle&, const HighlightStyle&) = default;
};

// Byte ranges of a text: a style, or a font family over the inherited one.
struct HighlightRun {
    std::size_t start = 0, end = 0;
    HighlightStyle style;
    friend bool operator==(const HighlightRun&, const HighlightRun&) = default;
};
struct FontFamilyRun {
    std::size_t start = 0, end = 0;
    std::string family;
    bool monospace = false;  // as Font::monospace: a missing family takes a monospaced fallback
};

// Letters, digits (in the Unicode sense), combining marks on them, and "_": what a double click
// takes into a word.
bool is_word_character(char32_t c);

// The runs a text lays out: `base` everywhere, each highlight and family run over its range.
// Ranges are clipped to the text and moved back to character boundaries; a range that starts
// before the previous one ends starts at that end. The result covers the text exactly.
std::vector<TextRun> highlighted_text_runs(std::string_view text, const TextStyle& base, std::span<const HighlightRun> runs,
                                           std::span<const FontFamilyRun> families = {});

struct ShapedGlyph {
    GlyphId id = 0;
    Point position;          // pen position of the glyph's origin, relative to the line's start on the baseline
    std::size_t index = 0;   // byte offset of the cluster in the line's text
    bool is_emoji = false;
};

struct ShapedRun {
    FontId font = 0;
    std::vector<ShapedGlyph> glyphs;
};

// A coloured or decorated stretch of a line, in line coordinates.
struct StyleSpan {
    std::size_t start = 0, end = 0;
    float x0 = 0, x1 = 0;
    Hsla color;
    float thickness = 0;
    bool wavy = false;
};

class ShapedLine {
public:
    std::string text;
    float font_size = 0;
    float width = 0;
    float ascent = 0, descent = 0;
    std::vector<ShapedRun> runs;
    std::vector<StyleSpan> colors;          // text colour per run
    std::vector<StyleSpan> backgrounds;
    std::vector<StyleSpan> underlines;      // offset from the baseline in `thickness`' sibling fields below
    std::vector<StyleSpan> strikethroughs;
    float underline_offset = 0;      // below the baseline
    float strikethrough_offset = 0;  // above the baseline
    // Character boundaries (byte offsets) with their x, in order; the last is the text's end.
    std::vector<std::pair<std::size_t, float>> carets;
    // Per caret: whether the line may break after that character (UAX #14).
    std::vector<std::uint8_t> break_after;
    // The widest piece between break opportunities, hanging spaces left out.
    float min_content_width = 0;

    // The boundary nearest to x.
    std::size_t index_for_x(float x) const;
    // The boundary whose character contains x, or nothing past either end.
    std::optional<std::size_t> index_containing_x(float x) const;
    float x_for_index(std::size_t index) const;
    std::size_t glyph_count() const;
};

// Where a wrapped line starts: a byte offset into the shaped line and its x there.
struct LineStart {
    std::size_t index = 0;
    float x = 0;
};

// A paragraph shaped once and wrapped to a width.
struct WrappedText {
    std::shared_ptr<const ShapedLine> line;
    std::vector<LineStart> starts;  // the first is {0, 0}
    float line_height = 0;
    float width = 0;  // the widest line, without the spaces that hang at its end

    std::size_t line_count() const { return starts.size(); }
    Size size() const { return {width, line_height * static_cast<float>(starts.size())}; }
    // The byte range of wrapped line i.
    std::pair<std::size_t, std::size_t> line_range(std::size_t i) const;
    // The byte offset nearest a point inside the paragraph's box.
    std::size_t index_for_point(Point p) const;
    // Where the caret sits for a byte offset.
    Point position_for_index(std::size_t index) const;
    // The boxes covering a byte range, one per wrapped line touched.
    std::vector<Bounds> bounds_for_range(std::size_t start, std::size_t end) const;
};

class TextSystem {
public:
    TextSystem();
    ~TextSystem();
    TextSystem(const TextSystem&) = delete;
    TextSystem& operator=(const TextSystem&) = delete;

    // Registers every face of a font file; registered families win over the system's.
    base::Result<std::vector<FontId>> add_font_file(const std::string& path);
    base::Result<std::vector<FontId>> add_font_data(std::vector<std::uint8_t> bytes);

    // The face for a font description; falls back to the system's best match, never fails.
    FontId resolve_font(const Font& font);
    std::string family_name(FontId id) const;
    std::uint16_t font_weight(FontId id) const;
    bool is_italic(FontId id) const;
    FontMetrics metrics(FontId id, float size) const;
    std::optional<GlyphId> glyph_for_char(FontId id, char32_t c) const;
    float advance(FontId id, GlyphId glyph, float size) const;
    // The advance of one character (e.g. the cell width of a terminal font).
    float char_advance(FontId id, char32_t c, float size) const;

    // Shapes one line (no newlines) with style runs covering it. With a forced advance every
    // character starts at a multiple of it. Cached: unchanged text is not shaped again.
    std::shared_ptr<const ShapedLine> shape_line(std::string_view text, float font_size, std::span<const TextRun> runs,
                                                 std::optional<float> forced_advance = std::nullopt);

    // Line starts for `line` wrapped into `width` at break opportunities; a word wider than
    // the width is cut between characters.
    std::vector<LineStart> wrap(const ShapedLine& line, float width);
    WrappedText layout_paragraph(std::string_view text, float font_size, std::span<const TextRun> runs, float line_height,
                                 std::optional<float> wrap_width);
    // The widest unbreakable piece of a line (its min-content width).
    float min_content_width(const ShapedLine& line);
    // The line cut to fit `width`, ending in "…"; the line itself when it fits.
    std::shared_ptr<const ShapedLine> truncate(const ShapedLine& line, float width, std::span<const TextRun> runs);
    // As truncate, but "…" replaces the start and the end stays.
    std::shared_ptr<const ShapedLine> truncate_start(const ShapedLine& line, float width, std::span<const TextRun> runs);

    // Drops the cached lines not used since the previous call (call once per frame).
    void finish_frame();
    // How many lines were shaped (not served from the cache) so far.
    std::uint64_t shape_count() const { return shape_count_; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::uint64_t shape_count_ = 0;
};

}  // namespace ui
