#include "imagecodec.h"

#include "pngencoder.h"

#include "texts.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <algorithm>
#include <atomic>

namespace morvane {

namespace {

std::atomic<qint64> memoryCap = 0;

qint64 kernelAvailableMemory()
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

} // namespace

qint64 availableMemory()
{
    const qint64 cap = memoryCap;
    const qint64 available = kernelAvailableMemory();
    return cap > 0 ? std::min(available, cap) : available;
}

void capAvailableMemory(qint64 bytes)
{
    memoryCap = bytes;
}

bool fitsInMemory(qint64 width, qint64 height, qint64 workingBytes)
{
    if (width <= 0 || height <= 0 || width > 0x7fffff || height > 0x7fffff)
        return false;
    // Two ARGB copies, plus a decoder's row buffers and working room.
    return width * height * 8 + workingBytes + (qint64(64) << 20) <= availableMemory();
}

QByteArray DefaultImageCodec::encodePng(const QImage &tile) const
{
    // Opaque tiles are stored as 24-bit RGB. Level 2 keeps photographs within about 6 % of
    // zlib's default size in a tenth of its time; level 1 is faster but up to 12 % larger.
    return morvane::encodePng(tile);
}

} // namespace morvane
