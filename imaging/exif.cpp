/*
 * Finds the orientation number in EXIF data and turns a picture upright by it. JPEG segment data
 * loses its prefix and then goes through the same TIFF parser as bare data, where malformed input
 * gives 1, which leaves pixels in place. The whole-picture turn takes its start and direction for
 * each row from the single-pixel mapping, so the two cannot disagree.
 */
#include "exif.h"

#include "raster.h"

#include <cstdint>
#include <cstring>

namespace morvane::exif {

int tiffOrientation(const unsigned char *data, std::size_t size)
{
    // Byte order, 42, offset of the first directory, whose entries are 12 bytes each: tag,
    // type, count, value.
    if (size < 8)
        return 1;
    // Offsets in the data run up to 32 bits; 64-bit sums keep the bounds checks below from
    // wrapping where size_t is narrower.
    const std::uint64_t length = size;
    const bool little = data[0] == 'I' && data[1] == 'I';
    if (!little && !(data[0] == 'M' && data[1] == 'M'))
        return 1;
    // Neither reader checks bounds, so the range must be checked before each call.
    const auto read16 = [&](std::uint64_t at) -> std::uint32_t {
        return little ? data[at] | data[at + 1] << 8 : data[at] << 8 | data[at + 1];
    };
    const auto read32 = [&](std::uint64_t at) -> std::uint32_t {
        return little ? read16(at) | read16(at + 2) << 16 : read16(at) << 16 | read16(at + 2);
    };
    if (read16(2) != 42)
        return 1;
    const std::uint64_t directory = read32(4);
    if (directory + 2 > length)
        return 1;
    const std::uint32_t entries = read16(directory);
    constexpr std::uint32_t orientationTag = 0x0112;
    constexpr std::uint32_t shortType = 3;
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = directory + 2 + std::uint64_t(i) * 12;
        if (entry + 12 > length)
            return 1;
        if (read16(entry) != orientationTag)
            continue;
        // A short fills the first two bytes of the four-byte value field in either byte order.
        const std::uint32_t value = read16(entry + 8);
        return read16(entry + 2) == shortType && value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

int segmentOrientation(const unsigned char *data, std::size_t size)
{
    constexpr std::size_t exifHeader = 6;
    if (size < exifHeader || std::memcmp(data, "Exif\0\0", exifHeader) != 0)
        return 1;
    return tiffOrientation(data + exifHeader, size - exifHeader);
}

// The width and height are the stored ones. With orientation 6, a 4 x 3 picture's top row becomes
// the right column: (0, 0) lands on (2, 0) and (3, 0) on (2, 3).
QPoint upright(int orientation, int x, int y, int width, int height)
{
    switch (orientation) {
    case 2:
        return {width - 1 - x, y};
    case 3:
        return {width - 1 - x, height - 1 - y};
    case 4:
        return {x, height - 1 - y};
    case 5:
        return {y, x};
    case 6:
        return {height - 1 - y, x};
    case 7:
        return {height - 1 - y, width - 1 - x};
    case 8:
        return {y, width - 1 - x};
    default:
        return {x, y};
    }
}

QImage turnedUpright(const QImage &stored, int orientation)
{
    const int width = stored.width();
    const int height = stored.height();
    const bool sideways = turnsSideways(orientation);
    QImage image = raster::allocateBitmap(sideways ? height : width, sideways ? width : height);
    if (image.isNull())
        return {};
    // Each stored row lands on a line of the upright picture: where its first pixel goes, and
    // one step along that line for each pixel after it.
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    auto *bits = reinterpret_cast<QRgb *>(image.bits());
    for (int y = 0; y < height; ++y) {
        const QPoint first = upright(orientation, 0, y, width, height);
        // In a picture one pixel wide this second point lies outside it, but only the difference
        // is used.
        const QPoint step = upright(orientation, 1, y, width, height) - first;
        qsizetype at = first.y() * stride + first.x();
        // Orientation 3 steps by -1, orientation 6 by a whole stride.
        const qsizetype atStep = step.y() * stride + step.x();
        const auto *in = reinterpret_cast<const QRgb *>(stored.constScanLine(y));
        for (int x = 0; x < width; ++x, at += atStep)
            bits[at] = in[x];
    }
    return image;
}

} // namespace morvane::exif
