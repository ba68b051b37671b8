#include "bmpencoder.h"

#include "raster.h"

#include <cstring>
#include <new>

namespace morvane {

namespace {

constexpr qsizetype bmpHeaderSize = 14 + 40; // file header and BITMAPINFOHEADER
// With a colour profile: BITMAPV5HEADER, which says where the profile lies.
constexpr qsizetype bmpProfileHeaderSize = 14 + 124;

qsizetype bmpRowSize(int width)
{
    return (qsizetype(width) * 3 + 3) / 4 * 4;
}

void putLittleEndian(char *at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = char(value >> (8 * i));
}

// The 24-bit BMP file: BITMAPINFOHEADER, rows from the bottom up, each padded to four bytes.
// An RGB profile makes the header a BITMAPV5HEADER, with the profile after the rows.
QByteArray encodeBmpFile(const QImage &tile, const ColourProfile &profile)
{
    const QImage image = raster::encodable(tile);
    if (image.isNull())
        return {};
    const int width = image.width();
    const int height = image.height();
    const qsizetype rowSize = bmpRowSize(width);
    const qsizetype pixelBytes = rowSize * height;
    const QByteArray &icc = iccColourSpace(profile.icc) == "RGB " ? profile.icc : QByteArray();
    const qsizetype headerSize = icc.isEmpty() ? bmpHeaderSize : bmpProfileHeaderSize;
    QByteArray bytes(headerSize + pixelBytes + icc.size(), '\0');
    char *header = bytes.data();
    header[0] = 'B';
    header[1] = 'M';
    putLittleEndian(header + 2, quint32(bytes.size()));
    putLittleEndian(header + 10, quint32(headerSize));
    putLittleEndian(header + 14, quint32(headerSize - 14));
    putLittleEndian(header + 18, quint32(width));
    putLittleEndian(header + 22, quint32(height));
    header[26] = 1; // planes
    header[28] = 24; // bits per pixel; compression 0, no palette
    putLittleEndian(header + 34, quint32(pixelBytes));
    constexpr quint32 pixelsPerMetre = 2835; // 72 dpi
    putLittleEndian(header + 38, pixelsPerMetre);
    putLittleEndian(header + 42, pixelsPerMetre);
    if (!icc.isEmpty()) {
        constexpr quint32 profileEmbedded = 0x4D424544; // 'MBED'
        constexpr quint32 imagesIntent = 4; // LCS_GM_IMAGES: perceptual
        putLittleEndian(header + 70, profileEmbedded);
        putLittleEndian(header + 122, imagesIntent);
        // The profile's place counts from the start of the BITMAPV5HEADER.
        putLittleEndian(header + 126, quint32(headerSize - 14 + pixelBytes));
        putLittleEndian(header + 130, quint32(icc.size()));
        std::memcpy(header + headerSize + pixelBytes, icc.constData(), std::size_t(icc.size()));
    }

    const bool packed = image.format() == QImage::Format_RGB888;
    for (int y = 0; y < height; ++y) {
        auto *out = reinterpret_cast<uchar *>(header + headerSize + (height - 1 - y) * rowSize);
        const uchar *in = image.constScanLine(y);
        // Stored as blue, green, red: the bytes of 32-bit pixels in memory, or RGB888 reversed.
        for (int x = 0; x < width; ++x, out += 3) {
            const uchar *pixel = in + qsizetype(x) * (packed ? 3 : 4);
            out[0] = pixel[packed ? 2 : 0];
            out[1] = pixel[1];
            out[2] = pixel[packed ? 0 : 2];
        }
    }
    return bytes;
}

} // namespace

QByteArray encodeBmp(const QImage &tile, const ColourProfile &profile)
{
    if (tile.isNull())
        return {};
    try {
        return encodeBmpFile(tile, profile);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

qint64 bmpEncoderMemory(QSize size)
{
    return bmpHeaderSize + bmpRowSize(size.width()) * size.height();
}

} // namespace morvane
