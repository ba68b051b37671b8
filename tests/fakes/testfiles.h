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

} // namespace morvane::testing
