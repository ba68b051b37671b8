/*
 * Allocates bitmaps and converts, tests, packs and blends their pixels row by row. A bitmap from
 * allocateBitmap() owns its block through a QImage cleanup function, while other images may be
 * views with a stride of their own, so the loops fetch each row with scanLine() or constScanLine()
 * instead of stepping through one buffer. No state is kept between calls. The formats, sizes and
 * rectangles that the pixel loops rely on are only asserted, so callers must get them right in
 * builds without assertions.
 */
#include "raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <sys/mman.h>

namespace morvane::raster {

Memory allocateMemory(std::size_t size)
{
    constexpr std::size_t hugePage = std::size_t(2) << 20;
    const std::size_t alignment = size < hugePage ? 64 : hugePage;
    // aligned_alloc() is given a multiple of the alignment: 100 bytes become 128, 3 MiB become 4
    // MiB, and 0 becomes 64 rather than an empty request.
    const std::size_t rounded
        = (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment;
    Memory memory(static_cast<unsigned char *>(std::aligned_alloc(alignment, rounded)));
    // Whole huge pages, aligned to one, so that the kernel can map every part with them: a page
    // fault costs far more on a virtual machine than clearing the page it brings.
    if (memory && alignment == hugePage)
        madvise(memory.get(), rounded, MADV_HUGEPAGE);
    // The result of the advice is ignored, since a block the kernel refuses huge pages for works
    // just as well on ordinary ones.
    return memory;
}

QImage allocateBitmap(int width, int height, std::size_t capacity, QImage::Format format)
{
    Q_ASSERT(format == QImage::Format_ARGB32 || format == QImage::Format_RGB888);
    // The width limit keeps four bytes per pixel within an int.
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() / 4)
        return {};
    // Rows start on 32-bit boundaries, as QImage wants.
    const qsizetype pixelBytes = format == QImage::Format_RGB888 ? 3 : 4;
    // Five RGB888 pixels take 15 bytes, rounded up to 16; ARGB32 rows are multiples of four
    // already.
    const qsizetype bytesPerLine = (qsizetype(width) * pixelBytes + 3) / 4 * 4;
    Memory memory
        = allocateMemory(std::max(std::size_t(bytesPerLine) * std::size_t(height), capacity));
    if (!memory)
        return {};
    QImage bitmap(
        memory.get(), width, height, bytesPerLine, format, [](void *info) { std::free(info); },
        memory.get());
    // If QImage stays null, `memory` still owns the block and frees it on return. Otherwise the
    // cleanup function frees it with the last copy of the image, and without this release it would
    // be freed twice.
    if (!bitmap.isNull())
        memory.release();
    return bitmap;
}

QImage copyBitmap(const QImage &image)
{
    if (image.format() != QImage::Format_ARGB32)
        return image.convertToFormat(QImage::Format_ARGB32);
    // Copying the QImage itself would only share its pixels, so the rows go into a new block.
    QImage copy = allocateBitmap(image.width(), image.height());
    if (!copy.isNull())
        restore(copy, image);
    return copy;
}

void restore(QImage &target, const QImage &source)
{
    Q_ASSERT(target.size() == source.size() && target.format() == source.format());
    // Both images must have four bytes per pixel. The copy covers the pixels alone, not
    // bytesPerLine(), because the strides may differ.
    const qsizetype rowBytes = qsizetype(source.width()) * 4;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(target.scanLine(y), source.constScanLine(y), rowBytes);
}

QImage encodable(const QImage &image)
{
    // Returning the image itself shares its pixels, so the accepted layouts cost no copy.
    const QImage::Format format = image.format();
    if (format == QImage::Format_ARGB32 || format == QImage::Format_RGB32
        || format == QImage::Format_RGB888)
        return image;
    return image.convertToFormat(QImage::Format_ARGB32);
}

// An empty rectangle counts as opaque, and the search ends after the first row that holds a
// translucent pixel.
bool isOpaque(const QImage &image, const QRect &rect)
{
    Q_ASSERT(image.rect().contains(rect) || rect.isEmpty());
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_RGB888)
        return true;
    Q_ASSERT(image.format() == QImage::Format_ARGB32);
    // A whole row is combined before testing, so the loop has no branch and vectorises.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const auto *pixels = reinterpret_cast<const QRgb *>(image.constScanLine(y)) + rect.x();
        // An alpha bit survives the AND only if every pixel of the row has it: alphas 255 and 254
        // leave 0xfe000000, which is below 0xff000000. The colour bits start at zero and so cannot
        // disturb the comparison.
        QRgb all = 0xff000000;
        for (int x = 0; x < rect.width(); ++x)
            all &= pixels[x];
        if (all < 0xff000000)
            return false;
    }
    return true;
}

void packOpaqueRows(const QImage &source, int rows, QImage &target, int top)
{
    Q_ASSERT(source.format() == QImage::Format_ARGB32 && target.format() == QImage::Format_RGB888);
    Q_ASSERT(source.width() == target.width() && rows <= source.height()
             && top + rows <= target.height());
    const int width = source.width();
    for (int y = 0; y < rows; ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        uchar *out = target.scanLine(top + y);
        for (int x = 0; x < width; ++x, out += 3) {
            const QRgb pixel = in[x];
            // ARGB32 has blue first in memory and RGB888 has red first, so the bytes are
            // reordered: 0xff102030 becomes 0x10, 0x20, 0x30. Alpha is not checked, and a
            // translucent pixel would lose it without being blended.
            out[0] = uchar(qRed(pixel));
            out[1] = uchar(qGreen(pixel));
            out[2] = uchar(qBlue(pixel));
        }
    }
}

void composeOverWhite(QImage &tile, const QImage &source, const QRect &sourceRect)
{
    Q_ASSERT(tile.size() == sourceRect.size());
    Q_ASSERT(source.format() == QImage::Format_ARGB32);
    for (int y = 0; y < sourceRect.height(); ++y) {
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
            // Black at alpha 128 gives (0 + 32385 + 127) / 255 = 127. At alpha 0 the result is 255
            // whatever the colour, so hidden colours of transparent pixels never show.
            const auto blend = [&](uint c) { return (c * a + white + 127) / 255; };
            out[x] = qRgb(int(blend(qRed(p))), int(blend(qGreen(p))), int(blend(qBlue(p))));
        }
    }
}

void composePadded(QImage &tile, const QImage &source, const QRect &sourceRect, QPoint at,
                   QRgb fill)
{
    Q_ASSERT(tile.format() == QImage::Format_ARGB32
             && QRect(QPoint(0, 0), tile.size()).contains(QRect(at, sourceRect.size())));
    // The whole tile is filled first, so whatever the picture does not cover keeps `fill`; its
    // alpha is forced to 255.
    for (int y = 0; y < tile.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(tile.scanLine(y));
        std::fill(out, out + tile.width(), fill | 0xff000000U);
    }
    if (sourceRect.isEmpty())
        return;
    // A view into the tile's own rows: it starts at pixel `at` and keeps the tile's stride, so
    // writing to `inside` writes to the tile. With `at` (10, 5) it begins 40 bytes into row 5. It
    // owns nothing and must not outlive the tile's pixels.
    QImage inside(tile.scanLine(at.y()) + std::size_t(at.x()) * 4, sourceRect.width(),
                  sourceRect.height(), tile.bytesPerLine(), QImage::Format_ARGB32);
    if (source.format() == QImage::Format_ARGB32) {
        composeOverWhite(inside, source, sourceRect);
        return;
    }
    Q_ASSERT(source.format() == QImage::Format_RGB888);
    // RGB888 has no alpha to blend, so the pixels only need widening to four bytes.
    for (int y = 0; y < sourceRect.height(); ++y) {
        const uchar *in
            = source.constScanLine(sourceRect.y() + y) + std::size_t(sourceRect.x()) * 3;
        auto *out = reinterpret_cast<QRgb *>(inside.scanLine(y));
        for (int x = 0; x < sourceRect.width(); ++x, in += 3)
            out[x] = qRgb(in[0], in[1], in[2]);
    }
}

} // namespace morvane::raster
