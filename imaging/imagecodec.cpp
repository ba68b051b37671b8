#include "imagecodec.h"

#include "bmpdecoder.h"
#include "bmpencoder.h"
#include "cfile.h"
#include "jpegdecoder.h"
#include "jpegencoder.h"
#include "memorybudget.h"
#include "pngdecoder.h"
#include "pngencoder.h"
#include "pngformat.h"
#include "texts.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace morvane {

namespace {

enum class Format { Png, Jpeg, Bmp, Other };

Format formatOf(const unsigned char *magic, std::size_t size)
{
    static constexpr unsigned char jpeg[] = {0xff, 0xd8, 0xff};
    if (size >= png::signature.size()
        && std::memcmp(magic, png::signature.data(), png::signature.size()) == 0)
        return Format::Png;
    if (size >= sizeof jpeg && std::memcmp(magic, jpeg, sizeof jpeg) == 0)
        return Format::Jpeg;
    if (size >= 2 && magic[0] == 'B' && magic[1] == 'M')
        return Format::Bmp;
    return Format::Other;
}

DecodedImage decodeBmpFile(std::FILE *file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return {{}, texts::cannotReadFile};
    const long size = std::ftell(file);
    std::rewind(file);
    if (size < 0)
        return {{}, texts::cannotReadFile};
    // The pixels are read in one piece: the file and the picture are all the memory it takes.
    if (size > availableMemory())
        return {{}, texts::imageTooLarge};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (std::fread(bytes.data(), 1, std::size_t(size), file) != std::size_t(size))
        return {{}, texts::badImage};
    return decodeBmp(bytes);
}

// Whether the PNG picture an icon keeps `size` bytes for at `at` claims no more than those bytes
// in any chunk; true for a picture of another format.
bool iconPngFits(const QByteArray &bytes, quint32 at, quint32 size)
{
    const qint64 end = std::min(qint64(at) + size, qint64(bytes.size()));
    if (qint64(at) + qint64(png::signature.size()) > end
        || std::memcmp(bytes.constData() + at, png::signature.data(), png::signature.size()) != 0)
        return true;
    for (qint64 chunk = at + qint64(png::signature.size()); chunk + 8 <= end;) {
        const qint64 length = qFromBigEndian<quint32>(bytes.constData() + chunk);
        if (length > end - chunk - 12)
            return false;
        if (std::memcmp(bytes.constData() + chunk + 4, "IEND", 4) == 0)
            break;
        chunk += 12 + length;
    }
    return true;
}

// Qt reads the PNG pictures inside an icon through libpng, which allocates the length a chunk
// claims before it reads a byte of it: a file of a few bytes could claim gigabytes. So an icon
// is looked through first, and one whose PNG chunks claim more than it holds is refused as
// damaged. Empty for a file that is no icon, or one that is whole.
QString iconRefusal(std::FILE *file)
{
    unsigned char head[6] = {};
    const bool read = std::fread(head, 1, sizeof head, file) == sizeof head;
    std::rewind(file);
    if (!read || head[0] != 0 || head[1] != 0 || (head[2] != 1 && head[2] != 2) || head[3] != 0)
        return {};
    if (std::fseek(file, 0, SEEK_END) != 0)
        return texts::cannotReadFile;
    const long size = std::ftell(file);
    std::rewind(file);
    if (size < 0)
        return texts::cannotReadFile;
    if (size > availableMemory())
        return texts::imageTooLarge;
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    const bool whole = std::fread(bytes.data(), 1, std::size_t(size), file) == std::size_t(size);
    std::rewind(file);
    if (!whole)
        return texts::cannotReadFile;
    const int count = qFromLittleEndian<quint16>(bytes.constData() + 4);
    for (int icon = 0; icon < count && 6 + 16 * qint64(icon + 1) <= size; ++icon) {
        const char *entry = bytes.constData() + 6 + 16 * qsizetype(icon);
        if (!iconPngFits(bytes, qFromLittleEndian<quint32>(entry + 12),
                         qFromLittleEndian<quint32>(entry + 8)))
            return texts::badImage;
    }
    return {};
}

// Formats the program has no decoder of its own for, read from the file already open.
DecodedImage decodeWithQt(std::FILE *file)
{
    if (const QString refused = iconRefusal(file); !refused.isEmpty())
        return {{}, refused};
    QFile device;
    if (!device.open(file, QIODevice::ReadOnly))
        return {{}, texts::cannotReadFile};
    // The declared size is checked against the memory left instead of Qt's fixed limit, which
    // refuses ordinary 100-megapixel pictures.
    QImageReader::setAllocationLimit(0);
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (declared.isValid() && !fitsInMemory(declared.width(), declared.height()))
        return {{}, texts::imageTooLarge};
    QImage image = reader.read();
    if (image.isNull())
        return {{}, texts::badImage, reader.errorString()};
    image.convertTo(QImage::Format_ARGB32);
    if (image.isNull())
        return {{}, texts::imageTooLarge};
    return {std::move(image), {}};
}

// What the program reads of a format it has a decoder of its own for, in one place.
struct FormatReader
{
    TileFormat format;
    QSize (*uprightSize)(std::FILE *file); ///< empty when the header cannot be read
    OpenedBands (*openBands)(FilePtr file);
    DecodedImage (*decode)(std::FILE *file);
    TileStyle (*tileStyle)(std::FILE *file);
};

const FormatReader pngReader {
    TileFormat::Png,
    [](std::FILE *file) {
        const QSize upright = pngUprightSize(file);
        return upright.isEmpty() ? QSize() : upright;
    },
    openPngBands,
    decodePng,
    pngTileStyle,
};
const FormatReader jpegReader {
    TileFormat::Jpeg, [](std::FILE *file) { return jpegUprightSize(file).value_or(QSize()); },
    openJpegBands,    decodeJpeg,
    jpegTileStyle,
};
const FormatReader bmpReader {
    TileFormat::Bmp, [](std::FILE *file) { return bmpDeclaredSize(file).value_or(QSize()); },
    openBmpBands,    decodeBmpFile,
    bmpTileStyle,
};

// The reader of the format the file's first bytes name; null for a format Qt reads.
const FormatReader *readerOf(std::FILE *file)
{
    unsigned char magic[8] = {};
    const std::size_t size = std::fread(magic, 1, sizeof magic, file);
    std::rewind(file);
    switch (formatOf(magic, size)) {
    case Format::Png:
        return &pngReader;
    case Format::Jpeg:
        return &jpegReader;
    case Format::Bmp:
        return &bmpReader;
    case Format::Other:
        break;
    }
    return nullptr;
}

// The size Qt's reader declares for a picture of another format, upright.
QSize sizeWithQt(std::FILE *file)
{
    if (!iconRefusal(file).isEmpty())
        return {};
    QFile device;
    if (!device.open(file, QIODevice::ReadOnly))
        return {};
    QImageReader reader(&device);
    const QSize declared = reader.size();
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)
        ? declared.transposed()
        : declared;
}

// The picture file opened for reading, its format known, or the reason it cannot be.
struct OpenedFile
{
    FilePtr file;
    QString reason;
    const FormatReader *reader = nullptr; ///< null for a format Qt reads
};

OpenedFile openPicture(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {nullptr, texts::fileNotFound};
    if (!info.isFile())
        return {nullptr, texts::cannotReadFile};
    FilePtr file(std::fopen(QFile::encodeName(path).constData(), "rbe"));
    if (!file)
        return {nullptr, errno == ENOENT ? texts::fileNotFound : texts::cannotReadFile};
    constexpr std::size_t bufferSize = 1 << 16;
    std::setvbuf(file.get(), nullptr, _IOFBF, bufferSize);
    const FormatReader *reader = readerOf(file.get());
    return {std::move(file), {}, reader};
}

// What the tiles take over from the picture in `file`, read from its start.
TileStyle styleOf(const FormatReader &reader, std::FILE *file)
{
    std::rewind(file);
    TileStyle style = reader.tileStyle(file);
    style.format = reader.format;
    return style;
}

} // namespace

OpenedPicture RealImageCodec::open(const QString &path) const
{
    OpenedFile opened = openPicture(path);
    OpenedPicture picture;
    if (!opened.file) {
        picture.reason = opened.reason;
        return picture;
    }
    std::FILE *file = opened.file.get();
    picture.size = opened.reader ? opened.reader->uprightSize(file) : sizeWithQt(file);
    if (picture.size.isEmpty()) {
        picture.reason = std::ferror(file) ? texts::cannotReadFile : texts::badImage;
        return picture;
    }
    if (!opened.reader)
        return picture;
    // Each part reads the file from its start.
    picture.style = styleOf(*opened.reader, file);
    std::rewind(file);
    OpenedBands bands = opened.reader->openBands(std::move(opened.file));
    picture.bands = std::move(bands.reader);
    picture.reason = bands.reason;
    return picture;
}

DecodedImage RealImageCodec::decode(const QString &path) const
{
    const OpenedFile opened = openPicture(path);
    if (!opened.file)
        return {{}, opened.reason};
    std::FILE *file = opened.file.get();
    // An empty file names no format at all.
    if (!opened.reader && std::fgetc(file) == EOF)
        return {{}, std::ferror(file) ? texts::cannotReadFile : texts::badImage};
    std::rewind(file);
    DecodedImage decoded = opened.reader ? opened.reader->decode(file) : decodeWithQt(file);
    // A read that failed says nothing about the picture itself.
    if (!decoded.ok() && std::ferror(file))
        decoded.reason = texts::cannotReadFile;
    if (decoded.ok() && opened.reader)
        decoded.style = styleOf(*opened.reader, file);
    return decoded;
}

TileStyle RealImageCodec::readTileStyle(const QString &path) const
{
    const OpenedFile opened = openPicture(path);
    if (!opened.file || !opened.reader)
        return {};
    return styleOf(*opened.reader, opened.file.get());
}

QByteArray RealImageCodec::encodeTile(const QImage &tile, const TileEncoding &encoding) const
{
    switch (encoding.format) {
    case TileFormat::Png:
        // Level 2 keeps photographs within about 6 % of zlib's default size in a tenth of its
        // time; level 1 is faster but up to 12 % larger.
        return encodePng(tile, 2, encoding.profile);
    case TileFormat::Jpeg:
        return encodeJpeg(tile, encoding);
    case TileFormat::Bmp:
        break;
    }
    return encodeBmp(tile, encoding.profile);
}

qint64 tileEncoderMemory(QSize size, TileFormat format)
{
    switch (format) {
    case TileFormat::Png:
        return pngEncoderMemory(size);
    case TileFormat::Jpeg:
        return jpegEncoderMemory(size);
    case TileFormat::Bmp:
        break;
    }
    return bmpEncoderMemory(size);
}

QImage readReduced(BandReader &reader, int factor)
{
    const QSize full = reader.size();
    const int width = (full.width() + factor - 1) / factor;
    const int height = (full.height() + factor - 1) / factor;
    QImage reduced(width, height, QImage::Format_ARGB32);
    QImage band(full.width(), factor, QImage::Format_ARGB32);
    if (reduced.isNull() || band.isNull())
        return {};
    // Per reduced pixel of a row: blue, green and red times alpha, and alpha.
    std::vector<quint64> sums(std::size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        const int rows = std::min(factor, full.height() - y * factor);
        if (!reader.read(band, rows))
            return {};
        std::fill(sums.begin(), sums.end(), 0);
        for (int row = 0; row < rows; ++row) {
            const auto *line = reinterpret_cast<const QRgb *>(band.constScanLine(row));
            for (int x = 0, block = 0; x < full.width(); ++block) {
                quint64 *sum = &sums[std::size_t(block) * 4];
                for (const int end = std::min(x + factor, full.width()); x < end; ++x) {
                    const QRgb pixel = line[x];
                    const quint64 alpha = quint64(qAlpha(pixel));
                    sum[0] += qBlue(pixel) * alpha;
                    sum[1] += qGreen(pixel) * alpha;
                    sum[2] += qRed(pixel) * alpha;
                    sum[3] += alpha;
                }
            }
        }
        auto *out = reinterpret_cast<QRgb *>(reduced.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint64 *sum = &sums[std::size_t(x) * 4];
            const quint64 alpha = sum[3];
            const quint64 count = quint64(std::min(factor, full.width() - x * factor)) * rows;
            const auto average
                = [alpha](quint64 weighted) { return int((weighted + alpha / 2) / alpha); };
            out[x] = alpha == 0 ? qRgba(0, 0, 0, 0)
                                : qRgba(average(sum[2]), average(sum[1]), average(sum[0]),
                                        int((alpha + count / 2) / count));
        }
    }
    return reduced;
}

} // namespace morvane
