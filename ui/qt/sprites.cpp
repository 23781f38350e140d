/*
 * Turns SVG text and encoded images into premultiplied RGBA pixels for the sprite atlas.
 * QtSpriteSource finds an asset's bytes in its map, asking the loader on a miss, then draws or
 * scales them to the width in the key; glyph keys go to the GlyphRasterizer. Decoded pictures are
 * not kept, so each call decodes the bytes again.
 */
#include "ui/qt/sprites.hpp"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstring>

namespace ui::qt {
namespace {

SpriteRaster from_image(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    SpriteRaster r;
    r.width = image.width(), r.height = image.height();
    r.color = true;
    r.pixels.resize(static_cast<std::size_t>(r.width) * r.height * 4);
    // Copies row by row through constScanLine, so the tightly packed result does not depend on
    // QImage's own row stride.
    for (int y = 0; y < r.height; ++y)
        std::memcpy(&r.pixels[static_cast<std::size_t>(y) * r.width * 4], image.constScanLine(y), static_cast<std::size_t>(r.width) * 4);
    return r;
}

QByteArray bytes_of(std::string_view s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QtSpriteSource::QtSpriteSource(GlyphRasterizer* glyphs) : glyphs_(glyphs) {}

void QtSpriteSource::add_asset(std::uint64_t asset, std::string bytes) { assets_[asset] = std::move(bytes); }
void QtSpriteSource::set_loader(Loader loader) { loader_ = std::move(loader); }

const std::string* QtSpriteSource::bytes(std::uint64_t asset) {
    auto it = assets_.find(asset);
    // A loader's "nothing" is stored too, so it is asked once per asset. Such a miss outlasts
    // set_loader; only add_asset replaces it.
    if (it == assets_.end()) it = assets_.emplace(asset, loader_ ? loader_(asset) : std::nullopt).first;
    return it->second ? &*it->second : nullptr;
}

std::optional<Size> QtSpriteSource::natural_size(std::uint64_t asset) {
    const std::string* b = bytes(asset);
    if (!b) return std::nullopt;
    QSvgRenderer svg(bytes_of(*b));
    if (svg.isValid()) {
        const QRectF box = svg.viewBoxF();
        return Size{static_cast<float>(box.width()), static_cast<float>(box.height())};
    }
    QImage image = QImage::fromData(bytes_of(*b));
    if (image.isNull()) return std::nullopt;
    return Size{static_cast<float>(image.width()), static_cast<float>(image.height())};
}

std::optional<SpriteRaster> QtSpriteSource::rasterize(const AtlasKey& key) {
    if (key.kind == AtlasKey::Kind::Glyph) return glyphs_ ? glyphs_->rasterize(key) : std::nullopt;
    const int width = static_cast<int>(std::lround(key.size));
    // Rounding comes first: 23.6 becomes 24, while 0.4 becomes 0 and is refused. The computed
    // height has the same limit of 4096.
    if (width <= 0 || width > 4096) return std::nullopt;
    const std::string* b = bytes(key.source);
    if (!b) return std::nullopt;
    if (key.kind == AtlasKey::Kind::Svg) {
        QSvgRenderer svg(bytes_of(*b));
        if (!svg.isValid()) return std::nullopt;
        const QRectF box = svg.viewBoxF();
        // A 100 by 50 view box at width 24 gives 0.5 and a height of 12. A box without width is
        // drawn square.
        const double aspect = box.width() > 0 ? box.height() / box.width() : 1.0;
        const int height = std::max(1, static_cast<int>(std::lround(width * aspect)));
        if (height > 4096) return std::nullopt;
        QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
        // A new QImage holds uninitialised pixels, which would show wherever the SVG draws
        // nothing.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter, QRectF(0, 0, width, height));
        // Ends painting before the image is read and the painter destroyed.
        painter.end();
        return from_image(image);
    }
    QImage image = QImage::fromData(bytes_of(*b));
    if (image.isNull()) return std::nullopt;
    // A 400 by 100 image at width 64 becomes 16 high, and a very flat one keeps at least one row.
    const int height = std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * image.height() / std::max(1, image.width()))));
    if (height > 4096) return std::nullopt;
    if (image.width() != width) image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return from_image(image);
}

bool decodes_as_picture(std::string_view bytes) {
    const QByteArray data = bytes_of(bytes);
    if (QSvgRenderer(data).isValid()) return true;
    return !QImage::fromData(data).isNull();
}

base::Result<Pixmap> decode_image(std::string_view bytes) {
    QImage image = QImage::fromData(bytes_of(bytes));
    if (image.isNull()) return base::fail("not an image Qt can decode");
    const SpriteRaster r = from_image(image);
    return Pixmap{r.width, r.height, r.pixels};
}

}  // namespace ui::qt
