#include "pngencoder.h"

#include "pngformat.h"
#include "raster.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace morvane {

namespace {

constexpr int filterCount = 5; // None, Sub, Up, Average, Paeth
// Below the format's 2^31 - 1 chunk limit; only pictures of gigabytes ever need a second IDAT.
constexpr qsizetype maxIdatLength = qsizetype(1) << 30;
constexpr qsizetype signatureAndHeaderLength = qsizetype(png::signature.size()) + 12 + 13;
constexpr qsizetype chunkOverhead = 12;

struct CompressorDeleter
{
    void operator()(libdeflate_compressor *compressor) const
    {
        libdeflate_free_compressor(compressor);
    }
};

void putBigEndian(uchar *at, quint32 value)
{
    at[0] = uchar(value >> 24);
    at[1] = uchar(value >> 16);
    at[2] = uchar(value >> 8);
    at[3] = uchar(value);
}

// Writes the length, type and CRC around `length` bytes of data already at `chunk + 8`.
void sealChunk(uchar *chunk, const char *type, qsizetype length)
{
    putBigEndian(chunk, quint32(length));
    std::memcpy(chunk + 4, type, 4);
    putBigEndian(chunk + 8 + length, libdeflate_crc32(0, chunk + 4, size_t(length) + 4));
}

// The filters' cost as libpng weighs it: the bytes read as signed, summed by magnitude.
quint32 magnitude(uchar value)
{
    return quint32(std::abs(int(qint8(value))));
}

// The row's bytes filtered by one predictor, and their cost. `row` and `above` have `Bpp` zero
// bytes before their first one, so the first pixel needs no case of its own; the restricted
// pointers and the absence of branches let the compiler vectorise the loop.
template<int Bpp, typename Predictor>
quint32 applyFilter(const uchar *__restrict row, const uchar *__restrict above,
                    uchar *__restrict out, qsizetype length, Predictor predict)
{
    quint32 cost = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const auto filtered = uchar(row[i] - predict(row[i - Bpp], above[i], above[i - Bpp]));
        out[i] = filtered;
        cost += magnitude(filtered);
    }
    return cost;
}

int averagePredictor(int left, int up, int /*upLeft*/)
{
    return (left + up) >> 1;
}

// Rows are unpacked from 32-bit pixels to the file's byte order: R, G, B (and A). RGB888 rows
// are in that order already.
template<int Bpp> void unpackRow(const QImage &image, int y, uchar *row)
{
    const int width = image.width();
    if (Bpp == 3 && image.format() == QImage::Format_RGB888) {
        std::memcpy(row, image.constScanLine(y), std::size_t(width) * 3);
        return;
    }
    const auto *pixels = reinterpret_cast<const quint32 *>(image.constScanLine(y));
    for (int x = 0; x < width; ++x) {
        const quint32 pixel = pixels[x];
        row[std::size_t(x) * Bpp] = uchar(pixel >> 16);
        row[std::size_t(x) * Bpp + 1] = uchar(pixel >> 8);
        row[std::size_t(x) * Bpp + 2] = uchar(pixel);
        if constexpr (Bpp == 4)
            row[std::size_t(x) * Bpp + 3] = uchar(pixel >> 24);
    }
}

// Fills the four filtered candidates (Sub, Up, Average, Paeth) of one row and returns the
// cheapest filter type. The costs are summed per block so that 32 bits never overflow.
template<int Bpp>
int filterRow(const uchar *row, const uchar *above, qsizetype length, uchar *const candidates[])
{
    quint64 costs[filterCount] = {};
    constexpr qsizetype block = qsizetype(1) << 20;
    for (qsizetype start = 0; start < length; start += block) {
        const qsizetype n = std::min(length - start, block);
        const uchar *blockRow = row + start;
        const uchar *blockAbove = above + start;
        quint32 none = 0;
        for (qsizetype i = 0; i < n; ++i)
            none += magnitude(blockRow[i]);
        costs[0] += none;
        costs[1] += applyFilter<Bpp>(blockRow, blockAbove, candidates[0] + start, n,
                                     [](int left, int, int) { return left; });
        costs[2] += applyFilter<Bpp>(blockRow, blockAbove, candidates[1] + start, n,
                                     [](int, int up, int) { return up; });
        costs[3]
            += applyFilter<Bpp>(blockRow, blockAbove, candidates[2] + start, n, averagePredictor);
        costs[4] += applyFilter<Bpp>(blockRow, blockAbove, candidates[3] + start, n,
                                     png::paethPredictor);
    }
    return int(std::min_element(costs, costs + filterCount) - costs);
}

// Bytes of filtered rows plus the six rows of scratch filterImage() needs.
template<int Bpp> size_t workSize(QSize size)
{
    const auto length = size_t(size.width()) * Bpp;
    return (length + 1) * size_t(size.height()) + (length + Bpp) * 2 + length * 4;
}

// Writes the filtered rows of the picture into `work` (workSize() bytes), each a filter type
// byte then the row's filtered bytes, and returns their size.
template<int Bpp> size_t filterImage(const QImage &image, uchar *work)
{
    const int width = image.width();
    const int height = image.height();
    const qsizetype length = qsizetype(width) * Bpp;
    const qsizetype filteredSize = (length + 1) * height;
    // Two unpacked rows, this one and the one above, each behind Bpp zero bytes, and the four
    // filtered candidates. The row above the first one counts as zeros.
    const qsizetype stride = length + Bpp;
    uchar *const rows = work + filteredSize;
    std::memset(rows, 0, size_t(stride * 2));
    uchar *row = rows + Bpp;
    uchar *above = row + stride;
    uchar *const firstCandidate = rows + stride * 2;
    uchar *const candidates[filterCount - 1]
        = {firstCandidate, firstCandidate + length, firstCandidate + 2 * length,
           firstCandidate + 3 * length};
    uchar *out = work;
    for (int y = 0; y < height; ++y) {
        unpackRow<Bpp>(image, y, row);
        const int type = filterRow<Bpp>(row, above, length, candidates);
        *out++ = uchar(type);
        std::memcpy(out, type == 0 ? row : candidates[type - 1], size_t(length));
        out += length;
        std::swap(row, above);
    }
    return size_t(filteredSize);
}

// What each thread keeps from one tile to the next: touching fresh memory costs a page fault
// per page, up to two fifths of an encode. Buffers up to the size a 3 x 3 split of a
// 100-megapixel picture needs are kept; larger ones are let go at once, so that one huge tile
// does not pin its memory.
class Workspace
{
public:
    libdeflate_compressor *compressor(int level)
    {
        if (!m_compressor || m_level != level) {
            m_compressor.reset(libdeflate_alloc_compressor(level));
            m_level = level;
        }
        return m_compressor.get();
    }

    uchar *buffer(size_t size)
    {
        if (size > m_size) {
            m_buffer.reset(new (std::nothrow) uchar[size]);
            m_size = m_buffer ? size : 0;
        }
        return m_buffer.get();
    }

    void trim()
    {
        if (m_size > keptBufferSize) {
            m_buffer.reset();
            m_size = 0;
        }
    }

private:
    static constexpr size_t keptBufferSize = size_t(48) << 20;

    std::unique_ptr<libdeflate_compressor, CompressorDeleter> m_compressor;
    int m_level = 0;
    std::unique_ptr<uchar[]> m_buffer;
    size_t m_size = 0;
};

thread_local Workspace workspace;

} // namespace

namespace {

// One whole chunk: length, type, data and CRC.
QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray bytes(data.size() + chunkOverhead, Qt::Uninitialized);
    auto *at = reinterpret_cast<uchar *>(bytes.data());
    std::memcpy(at + 8, data.constData(), size_t(data.size()));
    sealChunk(at, type, data.size());
    return bytes;
}

// The chunks that carry the picture's colours, in the order they go before the pixel data;
// nothing for a profile the tile's RGB cannot take.
QByteArray profileChunks(const ColourProfile &profile, libdeflate_compressor *compressor)
{
    QByteArray chunks;
    if (!profile.chromaticities.isEmpty())
        chunks += chunk("cHRM", profile.chromaticities);
    if (!profile.gamma.isEmpty())
        chunks += chunk("gAMA", profile.gamma);
    if (iccColourSpace(profile.icc) == "RGB ") {
        const QByteArray name
            = profile.iccName.isEmpty() ? QByteArrayLiteral("ICC profile") : profile.iccName;
        const auto bound
            = qsizetype(libdeflate_zlib_compress_bound(compressor, size_t(profile.icc.size())));
        QByteArray data = name + QByteArray(2, '\0') + QByteArray(bound, Qt::Uninitialized);
        const size_t stream = libdeflate_zlib_compress(
            compressor, profile.icc.constData(), size_t(profile.icc.size()),
            data.data() + name.size() + 2, size_t(bound));
        data.resize(name.size() + 2 + qsizetype(stream));
        chunks += chunk("iCCP", data);
    } else if (profile.srgbIntent) {
        chunks += chunk("sRGB", QByteArray(1, char(*profile.srgbIntent)));
    }
    return chunks;
}

QByteArray encode(const QImage &source, int level, const ColourProfile &profile)
{
    const QImage image = raster::encodable(source);
    if (image.isNull())
        return {};
    const bool opaque = raster::isOpaque(image, image.rect());

    libdeflate_compressor *compressor = workspace.compressor(std::clamp(level, 1, 12));
    uchar *work = workspace.buffer(opaque ? workSize<3>(image.size()) : workSize<4>(image.size()));
    if (!compressor || !work)
        return {};
    const size_t filteredSize = opaque ? filterImage<3>(image, work) : filterImage<4>(image, work);

    const QByteArray colours = profileChunks(profile, compressor);
    const qsizetype headLength = signatureAndHeaderLength + colours.size();
    const auto bound = qsizetype(libdeflate_zlib_compress_bound(compressor, filteredSize));
    const qsizetype maxChunks = bound / maxIdatLength + 1;
    QByteArray encoded(headLength + bound + chunkOverhead * (maxChunks + 1), Qt::Uninitialized);
    auto *bytes = reinterpret_cast<uchar *>(encoded.data());

    std::memcpy(bytes, png::signature.data(), png::signature.size());
    uchar *header = bytes + png::signature.size();
    putBigEndian(header + 8, quint32(image.width()));
    putBigEndian(header + 12, quint32(image.height()));
    header[16] = 8; // bits per channel
    header[17] = opaque ? 2 : 6; // RGB or RGBA
    header[18] = header[19] = header[20] = 0; // deflate, adaptive filtering, no interlace
    sealChunk(header, "IHDR", 13);
    std::memcpy(bytes + signatureAndHeaderLength, colours.constData(), size_t(colours.size()));

    // The stream is compressed in place behind the first IDAT header; in the rare case it
    // needs several chunks, the later pieces are moved up to make room for the headers.
    uchar *stream = bytes + headLength + 8;
    const auto streamSize = qsizetype(
        libdeflate_zlib_compress(compressor, work, filteredSize, stream, size_t(bound)));
    workspace.trim();
    if (streamSize == 0)
        return {};
    const qsizetype chunks = (streamSize + maxIdatLength - 1) / maxIdatLength;
    for (qsizetype i = chunks - 1; i > 0; --i) {
        const qsizetype length = std::min(maxIdatLength, streamSize - i * maxIdatLength);
        std::memmove(stream + i * (maxIdatLength + chunkOverhead), stream + i * maxIdatLength,
                     size_t(length));
    }
    uchar *next = bytes + headLength;
    for (qsizetype i = 0; i < chunks; ++i) {
        const qsizetype length = std::min(maxIdatLength, streamSize - i * maxIdatLength);
        sealChunk(next, "IDAT", length);
        next += length + chunkOverhead;
    }
    sealChunk(next, "IEND", 0);
    encoded.resize(next + chunkOverhead - bytes);
    // Tiles wait in memory to be written: each holds what it needs, not the compression bound.
    encoded.squeeze();
    return encoded;
}

} // namespace

qint64 pngEncoderMemory(QSize size)
{
    const auto filtered = (size_t(size.width()) * 3 + 1) * size_t(size.height());
    const size_t bound = libdeflate_zlib_compress_bound(nullptr, filtered);
    return qint64(workSize<3>(size)) + qint64(bound);
}

QByteArray encodePng(const QImage &source, int level, const ColourProfile &profile)
{
    if (source.isNull())
        return {};
    // Qt throws when a QByteArray cannot be had; the encoder's threads must not end with it.
    try {
        return encode(source, level, profile);
    } catch (const std::bad_alloc &) {
        workspace.trim();
        return {};
    }
}

} // namespace morvane
