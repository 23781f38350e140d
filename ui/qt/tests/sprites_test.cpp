// SVG icons and images turned into atlas tiles through Qt.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "ui/qt/offscreen.hpp"
#include "ui/qt/sprites.hpp"

namespace ui::qt {
namespace {

// A 2:1 view box with only its left half filled, so both aspect and coverage can be checked.
constexpr const char* kSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10"><rect x="0" y="0" width="10" height="10" fill="#000"/></svg>)";

std::string png_of(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes.toStdString();
}

TEST(Sprites, SvgRastersAtTheKeyWidthKeepingItsAspect) {
    ensure_gui_app();
    QtSpriteSource src;
    src.add_asset(7, kSquare);
    // The key asks for width 40; the height follows from the view box as 40 * 10 / 20 = 20.
    auto r = src.rasterize({AtlasKey::Kind::Svg, 7, 0, 40, 0, 0});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->width, 40);
    EXPECT_EQ(r->height, 20);
    EXPECT_TRUE(r->color);
    // Left half covered, right half empty.
    EXPECT_EQ(r->pixels[(10 * 40 + 5) * 4 + 3], 255);
    // Four bytes a pixel, alpha last: row 10, column 35 is at (10 * 40 + 35) * 4 + 3 = 1743.
    EXPECT_EQ(r->pixels[(10 * 40 + 35) * 4 + 3], 0);
    EXPECT_EQ(src.natural_size(7), (Size{20, 10}));
}

TEST(Sprites, ImagesDecodeAndScale) {
    ensure_gui_app();
    QImage img(8, 4, QImage::Format_RGBA8888);
    img.fill(QColor(255, 0, 0, 255));
    QtSpriteSource src;
    src.add_asset(9, png_of(img));
    // Width 16 doubles the image's 8, so its height goes from 4 to 8.
    auto r = src.rasterize({AtlasKey::Kind::Image, 9, 0, 16, 0, 0});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->width, 16);
    EXPECT_EQ(r->height, 8);
    // Red comes first in a pixel and green second.
    EXPECT_EQ(r->pixels[0], 255);
    EXPECT_EQ(r->pixels[1], 0);
    auto decoded = decode_image(png_of(img));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 8);
    EXPECT_EQ(decoded->height, 4);
}

TEST(Sprites, UnknownOrBrokenAssetsGiveNothing) {
    ensure_gui_app();
    int asked = 0;
    QtSpriteSource src;
    src.set_loader([&](std::uint64_t id) -> std::optional<std::string> {
        ++asked;
        // Bytes that are there but cannot be drawn, as against id 2, which has none.
        if (id == 1) return std::string("not an image");
        return std::nullopt;
    });
    EXPECT_FALSE(src.rasterize({AtlasKey::Kind::Svg, 1, 0, 16, 0, 0}));
    EXPECT_FALSE(src.rasterize({AtlasKey::Kind::Image, 1, 0, 16, 0, 0}));
    EXPECT_FALSE(src.rasterize({AtlasKey::Kind::Image, 2, 0, 16, 0, 0}));
    // A width of zero gives nothing either.
    EXPECT_FALSE(src.rasterize({AtlasKey::Kind::Image, 2, 0, 0, 0, 0}));
    // Four calls name two ids, and the loader ran once for each: what it gave for id 1 as Svg also
    // served the Image try.
    EXPECT_EQ(asked, 2);  // answers are kept
    EXPECT_FALSE(decode_image("garbage"));
    EXPECT_EQ(decode_image("garbage").error().to_string(), "not an image Qt can decode");
}

}  // namespace
}  // namespace ui::qt
