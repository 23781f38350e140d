#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include "ui/text/text.hpp"

namespace ui {
namespace {

// The family fontconfig itself gives for a pattern such as "monospace:spacing=mono".
std::string fontconfig_family(const char* pattern) {
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    std::string out;
    FcChar8* name = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) out = reinterpret_cast<const char*>(name);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
    return out;
}

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

struct TextTest : ::testing::Test {
    TextSystem ts;
    Font latin;
    std::string cjk_family;

    void SetUp() override {
        ASSERT_TRUE(ts.add_font_file(kDejaVu).has_value());
        ASSERT_TRUE(ts.add_font_file(kDejaVuBold).has_value());
        auto cjk = ts.add_font_file(kNotoCjk);
        ASSERT_TRUE(cjk.has_value());
        cjk_family = ts.family_name(cjk->front());
        latin.family = "DejaVu Sans";
        latin.fallbacks = {cjk_family};
    }

    static TextRun run(std::size_t len, Font f, Hsla color = black()) {
        TextRun r;
        r.len = len;
        r.font = std::move(f);
        r.color = color;
        return r;
    }
    std::shared_ptr<const ShapedLine> shape(std::string_view text, float size = 16, Font f = {}) {
        if (f.family == Font{}.family && f.fallbacks.empty()) f = latin;
        const TextRun r = run(text.size(), f);
        return ts.shape_line(text, size, std::span<const TextRun>(&r, 1));
    }
};

TEST_F(TextTest, ResolvesRegisteredFacesByFamilyWeightAndStyle) {
    const FontId regular = ts.resolve_font(latin);
    Font bold = latin;
    bold.weight = 700;
    const FontId b = ts.resolve_font(bold);
    EXPECT_NE(regular, b);
    EXPECT_EQ(ts.family_name(regular), "DejaVu Sans");
    EXPECT_EQ(ts.font_weight(regular), 400);
    EXPECT_EQ(ts.font_weight(b), 700);
    Font semibold = latin;
    semibold.weight = 600;
    EXPECT_EQ(ts.resolve_font(semibold), b);  // the nearest weight
    EXPECT_FALSE(ts.add_font_file("/nonexistent/font.ttf").has_value());
}

// A monospace font whose family is missing takes the first installed monospace family of its
// fallbacks, not fontconfig's proportional stand-in (which would set a grid's cell width).
TEST(TextResolve, MissingMonospaceFamilyTakesTheFirstMonospaceFallback) {
    const std::vector<std::string> list = {"Menlo", "PingFang SC", "Noto Sans Mono CJK SC", "DejaVu Sans Mono"};
    struct Case {
        const char* name;
        std::string family;
        bool monospace;
        std::vector<std::string> fallbacks;
        std::uint16_t weight;
        std::string want;  // empty: fontconfig's stand-in for the family
    };
    const Case cases[] = {
        {"missing, monospace", "No Such Family NB", true, list, 400, "DejaVu Sans Mono"},
        {"missing, monospace, bold", "No Such Family NB", true, list, 700, "DejaVu Sans Mono"},
        {"missing, proportional", "No Such Family NB", false, list, 400, ""},
        {"missing, no monospace fallback", "No Such Family NB", true, {"Menlo", "Noto Sans Mono CJK SC"}, 400, ""},
        {"installed proportional family kept", "DejaVu Sans", true, list, 400, "DejaVu Sans"},
        // Whatever the installed fonts: Noto Sans Mono, which fontconfig marks with no spacing, or
        // DejaVu Sans Mono.
        {"the generic name, fontconfig's monospaced face", "No Such Family NB", true, {"Menlo", "monospace"}, 400,
         fontconfig_family("monospace:spacing=mono")},
    };
    TextSystem ts;
    Font plain;
    plain.family = "No Such Family NB";
    const std::string stand_in = ts.family_name(ts.resolve_font(plain));
    ASSERT_NE(stand_in, "DejaVu Sans Mono");
    for (const Case& c : cases) {
        Font f;
        f.family = c.family;
        f.monospace = c.monospace;
        f.fallbacks = c.fallbacks;
        f.weight = c.weight;
        const FontId id = ts.resolve_font(f);
        EXPECT_EQ(ts.family_name(id), c.want.empty() ? stand_in : c.want) << c.name;
        EXPECT_EQ(ts.font_weight(id), c.weight) << c.name;
    }
    // Registered faces count by their advances: a proportional one is passed over.
    TextSystem reg;
    ASSERT_TRUE(reg.add_font_file(kDejaVu).has_value());
    ASSERT_TRUE(reg.add_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf").has_value());
    Font f;
    f.family = "No Such Family NB";
    f.monospace = true;
    f.fallbacks = {"DejaVu Sans", "DejaVu Sans Mono"};
    const FontId mono = reg.resolve_font(f);
    EXPECT_EQ(reg.family_name(mono), "DejaVu Sans Mono");
    EXPECT_EQ(reg.char_advance(mono, 'i', 14), reg.char_advance(mono, 'M', 14));
}

TEST_F(TextTest, MeasuresLatinCjkAndMixedRuns) {
    const FontId dejavu = ts.resolve_font(latin);
    // DejaVu Sans: 'H' advances 1540/2048 em; at 16 px that is 12.03125.
    const auto h = shape("H");
    EXPECT_NEAR(h->width, 16.0f * 1540 / 2048, 1e-4f);
    ASSERT_EQ(h->runs.size(), 1u);
    EXPECT_EQ(h->runs[0].font, dejavu);

    const auto hello = shape("Hello");
    EXPECT_NEAR(hello->width, ts.char_advance(dejavu, 'H', 16) + ts.char_advance(dejavu, 'e', 16) +
                                  2 * ts.char_advance(dejavu, 'l', 16) + ts.char_advance(dejavu, 'o', 16),
                1e-3f);

    // CJK ideographs are one em wide in Noto Sans CJK and come from the fallback face.
    const auto zh = shape("你好世界");
    EXPECT_NEAR(zh->width, 64.0f, 1e-3f);
    ASSERT_EQ(zh->runs.size(), 1u);
    EXPECT_EQ(ts.family_name(zh->runs[0].font), cjk_family);

    const auto mixed = shape("Hi 你好");
    ASSERT_EQ(mixed->runs.size(), 2u);
    EXPECT_EQ(mixed->runs[0].font, dejavu);
    EXPECT_NEAR(mixed->width, shape("Hi ")->width + 32.0f, 1e-3f);
    // Carets sit on character boundaries, in bytes.
    EXPECT_EQ(mixed->carets.size(), 6u);
    EXPECT_EQ(mixed->carets[4].first, 6u);
    EXPECT_NEAR(mixed->x_for_index(6), shape("Hi ")->width + 16.0f, 1e-3f);
}

TEST_F(TextTest, StyleRunsAndFeatures) {
    Font bold = latin;
    bold.weight = 700;
    const std::string text = "ab";
    TextRun runs[] = {run(1, latin, rgb(0xff0000)), run(1, bold, rgb(0x0000ff))};
    runs[0].underline = Decoration{2, std::nullopt, false};
    const auto line = ts.shape_line(text, 20, runs);
    ASSERT_EQ(line->runs.size(), 2u);
    EXPECT_NE(line->runs[0].font, line->runs[1].font);
    ASSERT_EQ(line->colors.size(), 2u);
    EXPECT_EQ(line->colors[1].color, rgb(0x0000ff));
    ASSERT_EQ(line->underlines.size(), 1u);
    EXPECT_EQ(line->underlines[0].color, rgb(0xff0000));  // the text colour when the underline has none
    EXPECT_FLOAT_EQ(line->underlines[0].x1, line->x_for_index(1));

    // DejaVu Sans ligates "fi"; turning "liga" off gives two glyphs.
    EXPECT_EQ(shape("fi")->glyph_count(), 1u);
    Font no_liga = latin;
    no_liga.features = {font_feature("liga", 0)};
    EXPECT_EQ(shape("fi", 16, no_liga)->glyph_count(), 2u);
    // A ligature's carets split its advance.
    const auto fi = shape("fi");
    EXPECT_GT(fi->x_for_index(1), 0.0f);
    EXPECT_LT(fi->x_for_index(1), fi->width);
}

TEST_F(TextTest, ForcedAdvancePlacesEveryCharacterOnTheGrid) {
    const TextRun r = run(6, latin);
    const auto line = ts.shape_line("ab你", 14, std::span<const TextRun>(&r, 1), 8.5f);
    EXPECT_FLOAT_EQ(line->width, 3 * 8.5f);
    std::vector<float> xs;
    for (const auto& run : line->runs)
        for (const auto& g : run.glyphs) xs.push_back(g.position.x);
    EXPECT_EQ(xs, (std::vector<float>{0, 8.5f, 17.0f}));
}

TEST_F(TextTest, WrapsAtBreakOpportunities) {
    const std::string text = "the quick brown fox";
    const auto line = shape(text);
    const float quick_end = line->x_for_index(9);  // "the quick"
    auto starts = ts.wrap(*line, quick_end + 1);
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[1].index, 10u);  // "brown" starts a line; the space before it hangs
    EXPECT_FLOAT_EQ(starts[1].x, line->x_for_index(10));
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(text[starts[i].index - 1], ' ');

    // Chinese breaks between ideographs.
    const auto zh = shape("你好世界你好");
    starts = ts.wrap(*zh, 40);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[1].index, 6u);
    EXPECT_EQ(starts[2].index, 12u);

    // A word wider than the line is cut between characters.
    const auto word = shape("abcdefghij");
    starts = ts.wrap(*word, word->x_for_index(4) + 0.5f);
    ASSERT_GE(starts.size(), 3u);
    EXPECT_EQ(starts[1].index, 4u);

    // Nothing to do when it fits.
    EXPECT_EQ(ts.wrap(*word, 1000).size(), 1u);
    // The widest word is the min-content width.
    const float words[] = {line->x_for_index(3), line->x_for_index(9) - line->x_for_index(4),
                           line->x_for_index(15) - line->x_for_index(10), line->x_for_index(19) - line->x_for_index(16)};
    EXPECT_NEAR(ts.min_content_width(*line), *std::max_element(std::begin(words), std::end(words)), 1e-3f);
}

TEST_F(TextTest, ParagraphHitTestingAndRanges) {
    const std::string text = "alpha beta gamma";
    const TextRun r = run(text.size(), latin);
    const auto line = ts.shape_line(text, 16, std::span<const TextRun>(&r, 1));
    const float width = line->x_for_index(10) + 2;  // "alpha beta" fits
    const WrappedText p = ts.layout_paragraph(text, 16, std::span<const TextRun>(&r, 1), 20, width);
    ASSERT_EQ(p.line_count(), 2u);
    EXPECT_NEAR(p.size().height, 40, 1e-4f);
    EXPECT_NEAR(p.width, line->x_for_index(10), 1e-3f);  // without the hanging space
    EXPECT_EQ(p.index_for_point({0, 25}), 11u);
    EXPECT_EQ(p.index_for_point({-50, 5}), 0u);
    const Point g = p.position_for_index(13);
    EXPECT_NEAR(g.y, 20, 1e-4f);
    EXPECT_NEAR(g.x, line->x_for_index(13) - line->x_for_index(11), 1e-3f);
    const auto boxes = p.bounds_for_range(6, 13);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NEAR(boxes[1].origin.y, 20, 1e-4f);
    EXPECT_EQ(line->index_containing_x(-1), std::nullopt);
    EXPECT_EQ(line->index_containing_x(0.5f), 0u);
}

// Spaces where a line wraps hang without width. Spaces ending the text keep their advance as far
// as there is room: all of it in text that does not wrap or fits, none at the min-content width
// (a field's caret after typed spaces, a label padded with them).
TEST_F(TextTest, TrailingSpacesKeepTheirAdvanceUnlessTheyHang) {
    auto para = [&](const std::string& text, std::optional<float> width) {
        const TextRun r = run(text.size(), latin);
        return ts.layout_paragraph(text, 16, std::span<const TextRun>(&r, 1), 20, width);
    };
    const auto ab = shape("ab"), ab_spaces = shape("ab  ");
    ASSERT_GT(ab_spaces->width, ab->width + 4);
    EXPECT_NEAR(para("ab  ", std::nullopt).width, ab_spaces->width, 1e-3f);  // not wrapping
    EXPECT_NEAR(para("ab  ", 1000.0f).width, ab_spaces->width, 1e-3f);      // wrapping, fits
    EXPECT_NEAR(para("ab  ", ab->width + 3).width, ab->width + 3, 1e-3f);   // as far as there is room
    EXPECT_NEAR(ts.min_content_width(*ab_spaces), ab->width, 1e-3f);

    // "alpha " wraps and its space hangs; "beta  " ends the text and keeps both of its.
    const std::string text = "alpha beta  ";
    const auto line = shape(text);
    const float alpha = line->x_for_index(5), beta_spaces = line->x_for_index(12) - line->x_for_index(6);
    ASSERT_GT(beta_spaces, alpha);
    const WrappedText p = para(text, alpha + 30);
    ASSERT_EQ(p.line_count(), 2u);
    EXPECT_NEAR(p.width, beta_spaces, 1e-3f);
    const WrappedText first_widest = para("alphaalpha b", shape("alphaalpha")->width + 1);
    ASSERT_EQ(first_widest.line_count(), 2u);
    EXPECT_NEAR(first_widest.width, shape("alphaalpha")->width, 1e-3f);  // the space before "b" hangs
}

TEST_F(TextTest, EllipsisCutsToFit) {
    const std::string text = "A rather long name";
    const TextRun r = run(text.size(), latin);
    const auto line = ts.shape_line(text, 16, std::span<const TextRun>(&r, 1));
    EXPECT_EQ(ts.truncate(*line, line->width + 1, std::span<const TextRun>(&r, 1)), nullptr);
    const auto cut = ts.truncate(*line, 60, std::span<const TextRun>(&r, 1));
    ASSERT_NE(cut, nullptr);
    EXPECT_LE(cut->width, 60.0f);
    EXPECT_TRUE(cut->text.ends_with("\xe2\x80\xa6"));
    EXPECT_TRUE(text.starts_with(cut->text.substr(0, cut->text.size() - 3)));
    // Not even the ellipsis fits: it is all that is left.
    EXPECT_EQ(ts.truncate(*line, 1, std::span<const TextRun>(&r, 1))->text, "\xe2\x80\xa6");
    // Cut at the start, the end stays: "…" and the last characters that fit.
    EXPECT_EQ(ts.truncate_start(*line, line->width + 1, std::span<const TextRun>(&r, 1)), nullptr);
    const auto head = ts.truncate_start(*line, 60, std::span<const TextRun>(&r, 1));
    ASSERT_NE(head, nullptr);
    EXPECT_LE(head->width, 60.0f);
    EXPECT_TRUE(head->text.starts_with("\xe2\x80\xa6"));
    EXPECT_TRUE(text.ends_with(head->text.substr(3)));
    EXPECT_GT(head->text.size(), 3u);
    EXPECT_EQ(ts.truncate_start(*line, 1, std::span<const TextRun>(&r, 1))->text, "\xe2\x80\xa6");
}

TEST_F(TextTest, CacheServesUnchangedLinesAcrossOneFrame) {
    shape("cached line");
    const auto before = ts.shape_count();
    shape("cached line");
    EXPECT_EQ(ts.shape_count(), before);
    ts.finish_frame();
    shape("cached line");  // used in the next frame: still cached
    EXPECT_EQ(ts.shape_count(), before);
    ts.finish_frame();
    ts.finish_frame();  // a frame without it drops it
    shape("cached line");
    EXPECT_EQ(ts.shape_count(), before + 1);
}

TEST_F(TextTest, InvalidUtf8IsShapedNotTrusted) {
    const std::string bad = "a\xff\xfe" "b\xe4\xbd";
    const auto line = shape(bad);
    EXPECT_GT(line->width, 0.0f);
    EXPECT_EQ(line->carets.back().first, bad.size());
    EXPECT_EQ(ts.wrap(*line, 1).size(), line->carets.size() - 1);
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(SystemFonts, FoundThroughFontconfigWithCharacterFallback) {
    TextSystem ts;
    Font mono;
    mono.family = "DejaVu Sans Mono";
    const FontId id = ts.resolve_font(mono);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(ts.family_name(id), "DejaVu Sans Mono");
    // A terminal cell: every character of a monospace face advances the same.
    EXPECT_FLOAT_EQ(ts.char_advance(id, 'i', 14), ts.char_advance(id, 'W', 14));

    Font unknown;
    unknown.family = "No Such Family Anywhere";
    EXPECT_NE(ts.resolve_font(unknown), 0u);  // the system's best match instead of nothing

    // Ideographs missing from the face come from a system face that has them.
    TextRun r;
    r.len = 4;
    r.font = mono;
    const auto line = ts.shape_line("a你", 14, std::span<const TextRun>(&r, 1));
    ASSERT_EQ(line->runs.size(), 2u);
    EXPECT_EQ(line->runs[0].font, id);
    EXPECT_NE(ts.family_name(line->runs[1].font).find("CJK"), std::string::npos);
    EXPECT_TRUE(ts.glyph_for_char(line->runs[1].font, U'你').has_value());
}

}  // namespace
}  // namespace ui
