// Rasterises 16 x 16 SVG icons into palette records for the file-icon atlas. Reads one
// "<name>\t<svg path>" line per icon from stdin, appends each record to the atlas file given as
// the only argument and prints "<name>\t<offset>" for each. Built by hand (see import.py).
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <vector>

namespace {

constexpr int kSize = 16;
// Colours this close (squared distance, about two steps a channel) count as one.
constexpr int kNear = 12;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

int distance(Rgb a, Rgb b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: rasterise ATLAS < names\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QFile atlas(argv[1]);
    if (!atlas.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
    QTextStream in(stdin);
    QTextStream out(stdout);
    qint64 offset = 0;
    while (!in.atEnd()) {
        const QStringList parts = in.readLine().split('\t');
        if (parts.size() != 2) continue;
        QSvgRenderer svg(parts[1]);
        if (!svg.isValid()) {
            std::fprintf(stderr, "bad svg: %s\n", qPrintable(parts[1]));
            return 1;
        }
        QImage image(kSize, kSize, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            svg.render(&painter, QRectF(0, 0, kSize, kSize));
        }
        // Every opaque pixel's colour, then merge the nearest pair while there are too many.
        std::vector<Rgb> palette;
        std::array<int, kSize * kSize> cell{};
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) < 128) {
                    cell[y * kSize + x] = -1;
                    continue;
                }
                const Rgb c{qRed(p), qGreen(p), qBlue(p)};
                int k = 0;
                while (k < static_cast<int>(palette.size()) && !(palette[k] == c)) ++k;
                if (k == static_cast<int>(palette.size())) palette.push_back(c);
                cell[y * kSize + x] = k;
            }
        // QtSvg 6.4 antialiases whatever the painter asks, so an edge pixel's colour comes back
        // off by a rounding step: fold such near copies into the colour most cells have.
        {
            std::vector<int> count(palette.size());
            for (int c : cell)
                if (c >= 0) ++count[c];
            std::vector<int> order(palette.size());
            for (int i = 0; i < static_cast<int>(order.size()); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return count[a] > count[b]; });
            std::vector<int> to(palette.size(), -1);
            std::vector<Rgb> kept;
            for (int i : order) {
                for (int k = 0; k < static_cast<int>(kept.size()) && to[i] < 0; ++k)
                    if (distance(palette[i], kept[k]) <= kNear) to[i] = k;
                if (to[i] < 0) {
                    to[i] = static_cast<int>(kept.size());
                    kept.push_back(palette[i]);
                }
            }
            for (int& c : cell)
                if (c >= 0) c = to[c];
            palette = std::move(kept);
        }
        if (palette.empty()) palette.push_back({0, 0, 0});  // n is at least 1
        while (palette.size() > 255) {
            int best = std::numeric_limits<int>::max(), a = 0, b = 1;
            for (int i = 0; i < static_cast<int>(palette.size()); ++i)
                for (int j = i + 1; j < static_cast<int>(palette.size()); ++j)
                    if (int d = distance(palette[i], palette[j]); d < best) best = d, a = i, b = j;
            for (int& c : cell) {
                if (c == b) c = a;
                else if (c > b) --c;
            }
            palette.erase(palette.begin() + b);
        }
        QByteArray record;
        record.append(static_cast<char>(palette.size()));
        for (Rgb c : palette) {
            record.append(static_cast<char>(c.r));
            record.append(static_cast<char>(c.g));
            record.append(static_cast<char>(c.b));
        }
        for (int c : cell) record.append(static_cast<char>(c + 1));
        atlas.write(record);
        out << parts[0] << '\t' << offset << '\n';
        offset += record.size();
    }
    return 0;
}
