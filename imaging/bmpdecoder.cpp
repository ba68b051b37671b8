#include "bmpdecoder.h"

#include "memorybudget.h"
#include "texts.h"

#include <QList>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

namespace {

enum Compression : std::uint32_t { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

constexpr qint64 fileHeaderSize = 14;

std::uint32_t le16(const uchar *p)
{
    return p[0] | std::uint32_t(p[1]) << 8;
}

std::uint32_t le32(const uchar *p)
{
    return le16(p) | le16(p + 2) << 16;
}

// One channel of a bit-masked pixel, scaled to 8 bits with rounding.
struct Channel
{
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;

    explicit Channel(std::uint32_t bits = 0)
        : mask(bits)
        , shift(bits ? std::countr_zero(bits) : 0)
        , max(bits >> shift)
    { }
    int scale(std::uint32_t value, int absent) const
    {
        return max ? int((std::uint64_t((value & mask) >> shift) * 255 + max / 2) / max) : absent;
    }
};

struct Header
{
    qint64 width = 0;
    qint64 height = 0;
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = Rgb;
    std::array<Channel, 4> masks; // red, green, blue, alpha
    QList<QRgb> palette;
    qint64 pixelOffset = 0;
};

bool isKnownHeaderSize(std::uint32_t size)
{
    // Core (OS/2 1.x), OS/2 2.x short and long, Windows 3 and its V2, V3, V4 and V5 successors.
    switch (size) {
    case 12:
    case 16:
    case 40:
    case 52:
    case 56:
    case 64:
    case 108:
    case 124:
        return true;
    default:
        return false;
    }
}

bool isValidCompression(std::uint32_t compression, int bitCount)
{
    switch (compression) {
    case Rgb:
        return true;
    case Rle8:
        return bitCount == 8;
    case Rle4:
        return bitCount == 4;
    case BitFields:
        return bitCount == 16 || bitCount == 32;
    default: // embedded JPEG or PNG, alpha bit fields and the OS/2 codings
        return false;
    }
}

// `head` holds the file's first bytes, at least up to where its pixels begin, and `size` is the
// whole file's.
std::optional<Header> readHeader(QByteArrayView head, qint64 size)
{
    const auto *bytes = reinterpret_cast<const uchar *>(head.data());
    if (size < fileHeaderSize + 4 || bytes[0] != 'B' || bytes[1] != 'M')
        return {};
    // A file shorter than it says it is has been cut off or damaged.
    const std::uint32_t declaredFileSize = le32(bytes + 2);
    if (declaredFileSize > size)
        return {};
    const std::uint32_t infoSize = le32(bytes + fileHeaderSize);
    if (!isKnownHeaderSize(infoSize) || fileHeaderSize + infoSize > size)
        return {};

    Header header;
    header.pixelOffset = le32(bytes + 10);
    const uchar *info = bytes + fileHeaderSize;
    const bool core = infoSize == 12;
    const bool os2 = infoSize == 16 || infoSize == 64;
    std::uint32_t planes = 0;
    std::uint32_t coloursUsed = 0;
    if (core) {
        header.width = le16(info + 4);
        header.height = le16(info + 6);
        planes = le16(info + 8);
        header.bitCount = int(le16(info + 10));
    } else {
        header.width = qint32(le32(info + 4));
        header.height = qint32(le32(info + 8));
        planes = le16(info + 12);
        header.bitCount = int(le16(info + 14));
        // The short OS/2 header ends here; the fields it lacks are zero.
        if (infoSize >= 40) {
            header.compression = le32(info + 16);
            coloursUsed = le32(info + 32);
        }
    }
    header.topDown = header.height < 0;
    header.height = qAbs(header.height);
    const bool validDepth = header.bitCount == 1 || header.bitCount == 4 || header.bitCount == 8
        || header.bitCount == 16 || header.bitCount == 24 || header.bitCount == 32;
    if (planes != 1 || header.width <= 0 || header.height == 0 || !validDepth
        || !isValidCompression(header.compression, header.bitCount)
        || (os2 && header.compression >= BitFields))
        return {};

    qint64 paletteStart = fileHeaderSize + infoSize;
    if (header.compression == BitFields) {
        // A Windows 3 header keeps its masks just after it, the later headers inside.
        const uchar *masks = info + 40;
        if (infoSize == 40) {
            paletteStart += 12;
            if (paletteStart > size)
                return {};
        }
        for (int i = 0; i < 3; ++i)
            header.masks.at(i) = Channel(le32(masks + std::ptrdiff_t(4) * i));
        if (infoSize >= 56)
            header.masks[3] = Channel(le32(masks + 12));
    } else if (header.bitCount == 16) {
        header.masks = {Channel(0x7c00), Channel(0x03e0), Channel(0x001f), Channel()};
    }
    if (header.pixelOffset < paletteStart || header.pixelOffset > size)
        return {};

    if (header.bitCount <= 8) {
        const qint64 maxColours = qint64(1) << header.bitCount;
        if (coloursUsed > maxColours)
            return {};
        // The palette may be shorter than the bit depth allows: it ends where the pixels begin.
        const qint64 entrySize = core ? 3 : 4;
        const qint64 colours = qMin(coloursUsed ? coloursUsed : maxColours,
                                    (header.pixelOffset - paletteStart) / entrySize);
        header.palette.reserve(colours);
        for (qint64 i = 0; i < colours; ++i) {
            const uchar *entry = bytes + paletteStart + i * entrySize;
            header.palette.append(qRgb(entry[2], entry[1], entry[0]));
        }
    }
    return header;
}

// Stored rows run from the bottom up unless the height was negative.
uchar *rowAt(QImage &image, const Header &header, qint64 storedRow)
{
    return image.scanLine(int(header.topDown ? storedRow : header.height - 1 - storedRow));
}

qint64 strideOf(const Header &header)
{
    return (header.width * header.bitCount + 31) / 32 * 4;
}

// One stored row of uncompressed pixels; false on a palette index out of range.
bool decodeRow(const Header &header, const uchar *in, QRgb *out)
{
    const int bitCount = header.bitCount;
    const bool alpha = header.masks[3].max != 0;
    for (qint64 x = 0; x < header.width; ++x) {
        if (bitCount <= 8) {
            const int bit = int(x * bitCount);
            const uint index = (in[bit / 8] >> (8 - bitCount - bit % 8)) & ((1U << bitCount) - 1);
            if (index >= uint(header.palette.size()))
                return false;
            out[x] = header.palette.at(index);
        } else if (bitCount == 24 || (bitCount == 32 && header.compression == Rgb)) {
            // The fourth byte of a plain 32-bit pixel is unused, whatever it holds.
            const uchar *p = in + x * (bitCount / 8);
            out[x] = qRgb(p[2], p[1], p[0]);
        } else {
            const std::uint32_t value = bitCount == 16 ? le16(in + x * 2) : le32(in + x * 4);
            const auto &[red, green, blue, opacity] = header.masks;
            out[x] = qRgba(red.scale(value, 0), green.scale(value, 0), blue.scale(value, 0),
                           alpha ? opacity.scale(value, 255) : 255);
        }
    }
    return true;
}

bool decodeRows(QImage &image, const Header &header, const uchar *pixels)
{
    const qint64 stride = strideOf(header);
    for (qint64 y = 0; y < header.height; ++y) {
        if (!decodeRow(header, pixels + y * stride,
                       reinterpret_cast<QRgb *>(rowAt(image, header, y))))
            return false;
    }
    return true;
}

// Whether the file holds every row of uncompressed pixels: every row but the last with its
// padding, the last with its pixels at least.
bool holdsEveryRow(const Header &header, qint64 fileSize)
{
    const qint64 lastRow = (header.width * header.bitCount + 7) / 8;
    const qint64 available = fileSize - header.pixelOffset;
    return available >= lastRow && header.height - 1 <= (available - lastRow) / strideOf(header);
}

// Run-length data. Pixels that the runs skip or leave out take the first palette colour, as
// other decoders show them.
bool decodeRunLength(QImage &image, const Header &header, QByteArrayView file)
{
    const auto *bytes = reinterpret_cast<const uchar *>(file.data());
    const qint64 size = file.size();
    const bool rle8 = header.compression == Rle8;
    image.fill(header.palette.value(0));
    qint64 x = 0;
    qint64 y = 0;
    qint64 at = header.pixelOffset;
    const auto put = [&](uint index) {
        if (x < header.width && y < header.height) {
            if (index >= uint(header.palette.size()))
                return false;
            reinterpret_cast<QRgb *>(rowAt(image, header, y))[x] = header.palette.at(index);
        }
        ++x;
        return true;
    };
    const auto nibble = [](uint pair, qint64 i) { return i % 2 == 0 ? pair >> 4 : pair & 0xf; };
    while (y < header.height) {
        if (at + 2 > size)
            return false; // the data ends before its end-of-picture mark
        const uint count = bytes[at];
        const uint code = bytes[at + 1];
        at += 2;
        if (count > 0) {
            for (uint i = 0; i < count; ++i) {
                if (!put(rle8 ? code : nibble(code, i)))
                    return false;
            }
        } else if (code == 0) {
            x = 0;
            ++y;
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            if (at + 2 > size)
                return false;
            x += bytes[at];
            y += bytes[at + 1];
            at += 2;
        } else {
            const qint64 length = rle8 ? code : (code + 1) / 2;
            if (at + length > size)
                return false;
            for (uint i = 0; i < code; ++i) {
                if (!put(rle8 ? bytes[at + i] : nibble(bytes[at + i / 2], i)))
                    return false;
            }
            at += length + length % 2; // literal runs are padded to whole 16-bit words
        }
    }
    return true;
}

// Many writers declare an alpha mask and leave every alpha value 0: such a picture is meant
// to be seen, so it is taken as opaque.
void makeOpaqueIfInvisible(QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        if (std::any_of(row, row + image.width(), [](QRgb pixel) { return qAlpha(pixel) != 0; }))
            return;
    }
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        std::transform(row, row + image.width(), row,
                       [](QRgb pixel) { return pixel | 0xff000000; });
    }
}

// Uncompressed rows read where they lie in the file, bottom-up files from their end.
class BmpBandReader final : public BandReader
{
public:
    BmpBandReader(FilePtr file, const Header &header, qint64 fileSize)
        : m_file(std::move(file))
        , m_header(header)
        , m_fileSize(fileSize)
    { }

    QSize size() const override { return {int(m_header.width), int(m_header.height)}; }
    // Only pictures without an alpha mask are read in bands.
    bool opaque() const override { return true; }

    bool read(QImage &band, int rows) override
    {
        const qint64 stride = strideOf(m_header);
        m_rows.resize(std::size_t(stride) * std::size_t(rows));
        // The band's stored rows lie together in the file, in one order or the other.
        const qint64 firstStored = m_header.topDown ? m_next : m_header.height - m_next - rows;
        const qint64 offset = m_header.pixelOffset + firstStored * stride;
        // The last row of the file may lack its padding.
        const qint64 wanted = std::min<qint64>(qint64(m_rows.size()), m_fileSize - offset);
        if (std::fseek(m_file.get(), long(offset), SEEK_SET) != 0
            || std::fread(m_rows.data(), 1, std::size_t(wanted), m_file.get())
                != std::size_t(wanted))
            return false;
        for (int i = 0; i < rows; ++i) {
            const qint64 stored = m_header.topDown ? i : rows - 1 - i;
            if (!decodeRow(m_header, m_rows.data() + stored * stride,
                           reinterpret_cast<QRgb *>(band.scanLine(i))))
                return false;
        }
        m_next += rows;
        return true;
    }

    QString reason() const override { return texts::badImage; }

private:
    FilePtr m_file;
    const Header m_header;
    const qint64 m_fileSize;
    std::vector<uchar> m_rows;
    qint64 m_next = 0;
};

} // namespace

namespace {

// The headers and the palette of a BMP file with the file's size, or why they are not there.
struct FileHeader
{
    std::optional<Header> header;
    qint64 fileSize = 0;
    QString reason; ///< empty when `header` was read
};

// The headers and the palette of the BMP file open at its start, checked against the file's size;
// the file is left anywhere.
FileHeader readFileHeader(std::FILE *stream)
{
    if (std::fseek(stream, 0, SEEK_END) != 0)
        return {std::nullopt, 0, texts::cannotReadFile};
    const long fileSize = std::ftell(stream);
    std::rewind(stream);
    // A palette has at most 256 entries of four bytes.
    constexpr qsizetype headerAndPalette = fileHeaderSize + 124 + 12 + qsizetype(256) * 4;
    QByteArray head(headerAndPalette, Qt::Uninitialized);
    head.resize(qsizetype(std::fread(head.data(), 1, std::size_t(head.size()), stream)));
    const std::optional<Header> header = readHeader(head, fileSize);
    if (!header)
        return {std::nullopt, 0, texts::badImage};
    return {header, qint64(fileSize), {}};
}

} // namespace

OpenedBands openBmpBands(FilePtr file)
{
    const FileHeader read = readFileHeader(file.get());
    if (!read.header)
        return {nullptr, read.reason};
    const Header &header = *read.header;
    const qint64 fileSize = read.fileSize;
    // Run-length rows come in no fixed place, and a picture whose alpha is all zero is shown
    // opaque, which only the whole picture tells.
    if (header.compression == Rle8 || header.compression == Rle4 || header.masks[3].max != 0)
        return {};
    if (!holdsEveryRow(header, fileSize))
        return {nullptr, texts::badImage};
    return {std::make_unique<BmpBandReader>(std::move(file), header, fileSize), {}};
}

std::optional<QSize> bmpDeclaredSize(std::FILE *file)
{
    const FileHeader read = readFileHeader(file);
    std::rewind(file);
    if (!read.header)
        return std::nullopt;
    return QSize(int(std::min<qint64>(read.header->width, INT32_MAX)),
                 int(std::min<qint64>(read.header->height, INT32_MAX)));
}

DecodedImage decodeBmp(QByteArrayView file)
{
    const std::optional<Header> header = readHeader(file, file.size());
    if (!header)
        return {{}, texts::badImage};
    const bool runLength = header->compression == Rle8 || header->compression == Rle4;
    if (!runLength && !holdsEveryRow(*header, file.size()))
        return {{}, texts::badImage};
    if (!fitsInMemory(header->width, header->height))
        return {{}, texts::imageTooLarge};
    QImage image(int(header->width), int(header->height), QImage::Format_ARGB32);
    if (image.isNull())
        return {{}, texts::imageTooLarge};
    const auto *pixels = reinterpret_cast<const uchar *>(file.data()) + header->pixelOffset;
    const bool decoded
        = runLength ? decodeRunLength(image, *header, file) : decodeRows(image, *header, pixels);
    if (!decoded)
        return {{}, texts::badImage};
    if (header->masks[3].max != 0)
        makeOpaqueIfInvisible(image);
    return {std::move(image), {}};
}

} // namespace morvane
