/*
 * Turns text into atlas sprites on one baseline. paint_line decodes the text, picks a font for
 * each character, shapes each run of one font with HarfBuzz and passes the glyphs to glyph_sprite,
 * which snaps them to device pixels. The running pen is kept in device pixels across runs, while
 * the points and bounds given to the scene are logical.
 */
#include "ui/render/simple_text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <vector>

namespace ui {

std::optional<MonochromeSprite> glyph_sprite(GlyphRasterizer& glyphs, std::uint64_t font, std::uint32_t glyph,
                                             float font_size, Point pen, float scale, Hsla color) {
    // Only x keeps its fraction, as the key has no step for y. A pen at x 10.3 with scale 2 gives
    // dx 20.6: the bitmap starts from pixel 20 and the key carries step 2, a half pixel.
    const float dx = pen.x * scale, dy = std::round(pen.y * scale);
    AtlasKey key{AtlasKey::Kind::Glyph, font, glyph, font_size * scale, subpixel_step(dx), 0};
    auto box = glyphs.raster_box(key);
    // A glyph with no pixels, such as a space, yields no sprite; paint_line still advances the pen
    // for it.
    if (!box || box->width <= 0 || box->height <= 0) return std::nullopt;
    const float x0 = std::floor(dx) + static_cast<float>(box->left), y0 = dy - static_cast<float>(box->top);
    MonochromeSprite s;
    s.bounds = {{x0 / scale, y0 / scale}, {static_cast<float>(box->width) / scale, static_cast<float>(box->height) / scale}};
    s.key = key;
    s.color = color;
    if constexpr (requires { s.origin; }) s.origin = pen;
    return s;
}

namespace {

std::vector<std::uint32_t> decode_utf8(std::string_view s, std::vector<std::uint32_t>& offsets) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Stands for a stray byte or a sequence cut off by the end of the text, which uses up one
        // byte. The bytes C3 A9 give 3 << 6 | 29 hex, which is E9.
        std::uint32_t cp = 0xfffd;
        std::size_t n = 1;
        if (c < 0x80) cp = c;
        else if ((c >> 5) == 6 && i + 1 < s.size()) cp = (c & 0x1fu) << 6 | (s[i + 1] & 0x3fu), n = 2;
        else if ((c >> 4) == 14 && i + 2 < s.size()) cp = (c & 0x0fu) << 12 | (s[i + 1] & 0x3fu) << 6 | (s[i + 2] & 0x3fu), n = 3;
        else if ((c >> 3) == 30 && i + 3 < s.size())
            cp = (c & 0x07u) << 18 | (s[i + 1] & 0x3fu) << 12 | (s[i + 2] & 0x3fu) << 6 | (s[i + 3] & 0x3fu), n = 4;
        offsets.push_back(static_cast<std::uint32_t>(i));
        out.push_back(cp);
        i += n;
    }
    return out;
}

}  // namespace

float paint_line(Scene& scene, GlyphRasterizer& glyphs, std::span<const std::uint64_t> fonts, std::string_view text,
                 Point top_left, float size, float scale, Hsla color) {
    if (fonts.empty() || text.empty()) return 0;
    const float device_size = size * scale;
    auto m = glyphs.metrics(fonts[0], device_size);
    if (!m) return 0;
    const float line = 1.2f * size;
    const float ascent = m->ascent / scale, descent = m->descent / scale;
    // Centres ascent plus descent in the line box. Size 10 with ascent 9 and descent 2 puts the
    // baseline 0.5 + 9 = 9.5 below the top. Runs in the other fonts share this baseline of
    // fonts[0].
    const float baseline = top_left.y + (line - (ascent + descent)) * 0.5f + ascent;

    std::vector<std::uint32_t> offsets;
    const auto cps = decode_utf8(text, offsets);
    // Runs of characters that take the same font.
    std::vector<std::size_t> font_of(cps.size(), 0);
    for (std::size_t i = 0; i < cps.size(); ++i)
        for (std::size_t f = 0; f < fonts.size(); ++f) {
            auto* face = static_cast<FT_Face>(glyphs.face(fonts[f]));
            // Index 0 means the face lacks the character. If no font has it, font_of stays 0 and
            // the first font's missing-glyph shape is used.
            if (face && FT_Get_Char_Index(face, cps[i]) != 0) {
                font_of[i] = f;
                break;
            }
        }
    float pen = top_left.x * scale;
    for (std::size_t start = 0; start < cps.size();) {
        std::size_t end = start;
        while (end < cps.size() && font_of[end] == font_of[start]) ++end;
        const std::uint64_t font = fonts[font_of[start]];
        auto* face = static_cast<FT_Face>(glyphs.face(font));
        if (!face || !glyphs.metrics(font, device_size)) {
            start = end;
            continue;
        }
        // HarfBuzz takes its scale from the face's current size, so the face must be at
        // device_size here for the positions below to be device pixels.
        hb_font_t* hb = hb_ft_font_create_referenced(face);
        hb_ft_font_set_load_flags(hb, FT_LOAD_NO_HINTING);
        hb_buffer_t* buf = hb_buffer_create();
        // The whole text goes in with the run's range, so that letters at the run's ends can still
        // join or change shape by their neighbours.
        hb_buffer_add_codepoints(buf, cps.data(), static_cast<int>(cps.size()), static_cast<unsigned>(start),
                                 static_cast<int>(end - start));
        hb_buffer_guess_segment_properties(buf);
        hb_shape(hb, buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
        for (unsigned i = 0; i < n; ++i) {
            // Positions come in 64ths of a pixel. Offsets move this glyph alone, and y_offset
            // counts upward, so it is subtracted from the baseline.
            const float gx = (pen + pos[i].x_offset / 64.0f) / scale;
            const float gy = baseline - pos[i].y_offset / 64.0f / scale;
            // After shaping, codepoint holds a glyph index in this font and no longer a character.
            if (auto s = glyph_sprite(glyphs, font, info[i].codepoint, size, {gx, gy}, scale, color)) scene.insert(*s);
            pen += pos[i].x_advance / 64.0f;
        }
        hb_buffer_destroy(buf);
        hb_font_destroy(hb);
        start = end;
    }
    return pen / scale - top_left.x;
}

}  // namespace ui
