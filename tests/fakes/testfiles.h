#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>

// Pictures and files the tests make and read back.
namespace morvane::testing {

/// A picture whose every tile differs from the others, transparent in its top-left corner, so
/// that tiles are told apart and the picture is not read as opaque.
inline QImage patterned(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgba((x * 7 + y) % 256, (y * 5) % 256, (x ^ y) % 256,
                                 x < 8 && y < 8 ? x * 30 : 255));
    }
    return image;
}

/// The whole file, or nothing when it cannot be read.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Writes the whole file; false when it cannot.
inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// `value` as four bytes, most significant first, as PNG stores numbers.
inline QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (24 - 8 * i));
    return bytes;
}

/// `value` as four bytes, least significant first, as BMP and icon files store numbers.
inline QByteArray littleEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

/// A PNG chunk of `type` holding `data`, with its length and checksum.
inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    quint32 crc = 0xffffffff;
    for (const char byte : type + data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xedb88320 : crc >> 1;
    }
    return bigEndian(quint32(data.size())) + type + data + bigEndian(~crc);
}

/// The data of a PNG eXIf chunk giving EXIF `orientation`: a little-endian TIFF header and a
/// directory of that one entry.
inline QByteArray exifOrientationData(int orientation)
{
    return QByteArray("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 18) + char(orientation)
        + QByteArray(3, '\0');
}

/// The PNG file `png` with `chunk` right after its header chunk.
inline QByteArray withChunkAfterHeader(const QByteArray &png, const QByteArray &chunk)
{
    constexpr qsizetype headerEnd = 8 + 8 + 13 + 4; // signature, IHDR's length, type, data, CRC
    return png.left(headerEnd) + chunk + png.mid(headerEnd);
}

} // namespace morvane::testing
