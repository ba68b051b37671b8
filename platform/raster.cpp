/*
 * Creates and copies ARGB32 bitmaps and changes existing ones in place. restore() and
 * composeOverWhite() go through raw rows at four bytes a pixel, so sizes and formats have to fit
 * beforehand, while drawBlackLine() leaves the work to QPainter.
 */
#include "raster.h"

#include <QPainter>
#include <QPen>

#include <cstring>

namespace morvane::raster {

QImage newBitmap(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage bitmap(width, height, QImage::Format_ARGB32);
    if (!bitmap.isNull())
        bitmap.fill(Qt::transparent);
    return bitmap;
}

QImage copyBitmap(const QImage &image)
{
    QImage copy = image.convertToFormat(QImage::Format_ARGB32);
    // An image already in ARGB32 comes back sharing its pixels; detaching gives the copy its own.
    copy.detach();
    return copy;
}

void restore(QImage &target, const QImage &source)
{
    Q_ASSERT(target.size() == source.size() && target.format() == source.format());
    const qsizetype rowBytes = qsizetype(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(target.scanLine(y), source.constScanLine(y), rowBytes);
}

void composeOverWhite(QImage &tile, const QImage &source, const QRect &sourceRect)
{
    Q_ASSERT(tile.size() == sourceRect.size());
    Q_ASSERT(source.format() == QImage::Format_ARGB32);
    for (int y = 0; y < sourceRect.height(); ++y) {
        // The rectangle has to lie inside the source, as its coordinates are used unclipped.
        const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(sourceRect.y() + y))
            + sourceRect.x();
        auto *out = reinterpret_cast<QRgb *>(tile.scanLine(y));
        for (int x = 0; x < sourceRect.width(); ++x) {
            const QRgb p = in[x];
            const uint a = qAlpha(p);
            if (a == 255) {
                out[x] = p;
                continue;
            }
            // c * a + 255 * (255 - a), divided by 255 with rounding.
            const uint white = 255 * (255 - a);
            // Adding 127 rounds to the nearest: c = 50 with a = 100 gives 5000 + 39525 + 127 =
            // 44652, which divides to 175, where 44525 would give 174.
            const auto blend = [&](uint c) { return (c * a + white + 127) / 255; };
            out[x] = qRgb(int(blend(qRed(p))), int(blend(qGreen(p))), int(blend(qBlue(p))));
        }
    }
}

void drawBlackLine(QImage &target, QPoint from, QPoint to, int width)
{
    QPainter painter(&target);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // A flat cap ends the line at its end points instead of half a width beyond them.
    painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(from, to);
}

} // namespace morvane::raster
