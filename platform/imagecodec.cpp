#include "imagecodec.h"

#include "texts.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

namespace morvane {

qint64 availableMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = meminfo.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("MemAvailable:")) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                if (fields.size() >= 2)
                    return fields.at(1).toLongLong() * 1024;
            }
        }
    }
    return qint64(1) << 32;
}

bool fitsInMemory(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0 || width > 0x7fffff || height > 0x7fffff)
        return false;
    // Two ARGB copies, plus a decoder's row buffers and working room.
    return width * height * 8 + (qint64(64) << 20) <= availableMemory();
}

DecodedImage DefaultImageCodec::decode(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.exists())
        return {{}, texts::fileNotFound};
    if (!info.isFile() || !info.isReadable())
        return {{}, texts::cannotReadFile};

    // The declared size is checked against the memory left instead of Qt's fixed limit, which
    // refuses ordinary 100-megapixel pictures.
    QImageReader::setAllocationLimit(0);
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid() && !fitsInMemory(declared.width(), declared.height()))
        return {{}, texts::imageTooLarge};
    QImage image = reader.read();
    if (image.isNull())
        return {{}, texts::badImage};
    image.convertTo(QImage::Format_ARGB32);
    if (image.isNull())
        return {{}, texts::imageTooLarge};
    return {std::move(image), {}};
}

QByteArray DefaultImageCodec::encodePng(const QImage &tile) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(80); // zlib level 1
    writer.write(tile.convertToFormat(QImage::Format_RGB32));
    return bytes;
}

} // namespace morvane
