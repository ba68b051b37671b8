#include "fastpngreader.h"

#include "exif.h"
#include "memorybudget.h"
#include "pngdecoder.h"
#include "pngformat.h"
#include "raster.h"
#include "texts.h"

#include <QtEndian>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

namespace {

constexpr std::uint32_t chunkType(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16
        | std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint8_t(name[3]);
}

constexpr std::uint32_t typeIHDR = chunkType("IHDR");
constexpr std::uint32_t typeIDAT = chunkType("IDAT");
constexpr std::uint32_t typeIEND = chunkType("IEND");
constexpr std::uint32_t typeTRNS = chunkType("tRNS");
constexpr std::uint32_t typeEXIF = chunkType("eXIf");

// Bit 5 of a chunk type's first letter: lower case marks a chunk a reader may skip.
bool isAncillary(std::uint32_t type)
{
    return (type & 0x20000000) != 0;
}

bool isChunkType(std::uint32_t type)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const unsigned letter = (type >> shift) & 0xdf;
        if (letter < 'A' || letter > 'Z')
            return false;
    }
    return true;
}

struct Chunk
{
    std::uint32_t length = 0;
    std::uint32_t type = 0;
};

// The next chunk's length and type; false at the end of the file or on a malformed header.
bool readChunkHeader(std::FILE *file, Chunk *chunk)
{
    unsigned char bytes[8];
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes)
        return false;
    chunk->length = qFromBigEndian<std::uint32_t>(bytes);
    chunk->type = qFromBigEndian<std::uint32_t>(bytes + 4);
    return chunk->length <= 0x7fffffff && isChunkType(chunk->type);
}

// Reads the chunk's data into `data` and checks it against the checksum that follows.
bool readChunkData(std::FILE *file, const Chunk &chunk, unsigned char *data)
{
    unsigned char crc[4];
    if (std::fread(data, 1, chunk.length, file) != chunk.length
        || std::fread(crc, 1, sizeof crc, file) != sizeof crc)
        return false;
    unsigned char type[4];
    qToBigEndian(chunk.type, type);
    const std::uint32_t sum = libdeflate_crc32(libdeflate_crc32(0, type, 4), data, chunk.length);
    return sum == qFromBigEndian<std::uint32_t>(crc);
}

struct Header
{
    int width = 0;
    int height = 0;
    int channels = 0; // bytes per pixel: grey 1, grey and alpha 2, RGB 3, RGBA 4
};

// The signature and the header chunk, if they describe a picture this reader takes.
std::optional<Header> readHeader(std::FILE *file)
{
    std::array<unsigned char, png::signature.size()> bytes {};
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size() || bytes != png::signature)
        return {};
    Chunk chunk;
    unsigned char data[13];
    if (!readChunkHeader(file, &chunk) || chunk.type != typeIHDR || chunk.length != sizeof data
        || !readChunkData(file, chunk, data))
        return {};
    const std::uint32_t width = qFromBigEndian<std::uint32_t>(data);
    const std::uint32_t height = qFromBigEndian<std::uint32_t>(data + 4);
    const int depth = data[8];
    const int colourType = data[9];
    // Compression, filter method and interlacing must all be 0.
    if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff || depth != 8
        || data[10] != 0 || data[11] != 0 || data[12] != 0)
        return {};
    static constexpr int channelsOfType[] = {1, 0, 3, 0, 2, 0, 4};
    const int channels = colourType < 7 ? channelsOfType[colourType] : 0;
    if (channels == 0)
        return {};
    return Header {int(width), int(height), channels};
}

struct PixelData
{
    raster::Memory bytes;
    std::size_t size = 0;
};

// The pixel data of every IDAT chunk in one piece, read up to the end chunk. Nothing when a
// chunk is damaged, when the data chunks are not one run, or when a chunk could change what
// the pixels mean (a palette, a transparent colour, one this reader does not know).
std::optional<PixelData> readPixelData(std::FILE *file)
{
    struct stat status;
    if (fstat(fileno(file), &status) != 0 || status.st_size <= 0)
        return {};
    // The data is never larger than the file.
    const auto capacity = std::size_t(status.st_size);
    PixelData data {raster::allocateMemory(capacity), 0};
    if (!data.bytes)
        return {};
    enum { Before, Inside, After } position = Before;
    Chunk chunk;
    while (readChunkHeader(file, &chunk)) {
        if (chunk.type == typeIDAT) {
            if (position == After || chunk.length > capacity - data.size)
                return {};
            position = Inside;
            if (!readChunkData(file, chunk, data.bytes.get() + data.size))
                return {};
            data.size += chunk.length;
        } else if (chunk.type == typeIEND) {
            unsigned char none = 0;
            if (position == Before || chunk.length != 0 || !readChunkData(file, chunk, &none))
                return {};
            return data;
        } else if (isAncillary(chunk.type) && chunk.type != typeTRNS) {
            if (position == Inside)
                position = After;
            if (std::fseek(file, long(chunk.length) + 4, SEEK_CUR) != 0)
                return {};
        } else {
            return {};
        }
    }
    return {};
}

#if defined(__SSE2__)
// Paeth's filter on pixels of three or four bytes, one pixel at a time with its channels side by
// side in 16-bit lanes: a quarter of the instructions of the byte-wise loop.

// A pixel of `in`, whose last pixel has nothing readable after it. Three bytes are gathered in a
// register: copying them into a word through memory would stall the load after it.
template<int Bpp> __m128i loadPixel(const unsigned char *bytes)
{
    std::uint32_t pixel = 0;
    if constexpr (Bpp == 3)
        pixel = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8
            | std::uint32_t(bytes[2]) << 16;
    else
        std::memcpy(&pixel, bytes, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(pixel)), _mm_setzero_si128());
}

// A pixel of a row buffer, which has bytes to spare at its end: a whole word is read, and a
// fourth byte after a pixel of three is cleared.
template<int Bpp> __m128i loadWord(const unsigned char *bytes)
{
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, bytes, 4);
    if constexpr (Bpp == 3)
        pixel &= 0xffffff;
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(pixel)), _mm_setzero_si128());
}

void storeWord(unsigned char *bytes, __m128i pixel)
{
    const auto word = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(pixel, pixel)));
    std::memcpy(bytes, &word, 4);
}

__m128i absolute(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

__m128i select(__m128i mask, __m128i ifSet, __m128i ifClear)
{
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// The pixel whose filtered value is `filtered`, from its left, upper and upper-left neighbours.
__m128i paethPixel(__m128i left, __m128i up, __m128i aboveLeft, __m128i filtered)
{
    // With p = left + up - aboveLeft: p - left, p - up and p - aboveLeft.
    const __m128i upMinusCorner = _mm_sub_epi16(up, aboveLeft);
    const __m128i leftMinusCorner = _mm_sub_epi16(left, aboveLeft);
    const __m128i pc = absolute(_mm_add_epi16(upMinusCorner, leftMinusCorner));
    const __m128i pa = absolute(upMinusCorner);
    const __m128i pb = absolute(leftMinusCorner);
    // Ties go to the left neighbour, then to the one above. The choice between the two neighbours
    // above is made beside the one against the left, not after it, as the left neighbour is what
    // each pixel waits for.
    const __m128i upOrCorner = select(_mm_cmplt_epi16(pc, pb), aboveLeft, up);
    const __m128i notLeft = _mm_or_si128(_mm_cmplt_epi16(pb, pa), _mm_cmplt_epi16(pc, pa));
    // Byte-wise addition wraps within each sample; the lanes' high bytes stay zero.
    return _mm_add_epi8(filtered, select(notLeft, upOrCorner, left));
}

template<int Bpp>
void unfilterPaethSse2(const unsigned char *in, const unsigned char *above, unsigned char *row,
                       std::size_t size)
{
    __m128i left = _mm_setzero_si128();
    __m128i aboveLeft = _mm_setzero_si128();
    for (std::size_t i = 0; i < size; i += Bpp) {
        const __m128i up = loadWord<Bpp>(above + i);
        left = paethPixel(left, up, aboveLeft, loadPixel<Bpp>(in + i));
        storeWord(row + i, left);
        aboveLeft = up;
    }
}

// Two rows both filtered with Paeth, side by side: each pixel waits on the one to its left, so
// a row alone leaves most of the processor idle, while the pixel below it only needs the pixel
// just made. The two chains of pixels overlap, nearly halving the time.
template<int Bpp>
void unfilterPaethPairSse2(const unsigned char *in, const unsigned char *inBelow,
                           const unsigned char *above, unsigned char *row, unsigned char *below,
                           std::size_t size)
{
    __m128i left = _mm_setzero_si128();
    __m128i aboveLeft = _mm_setzero_si128();
    __m128i belowLeft = _mm_setzero_si128();
    for (std::size_t i = 0; i < size; i += Bpp) {
        const __m128i up = loadWord<Bpp>(above + i);
        const __m128i pixel = paethPixel(left, up, aboveLeft, loadPixel<Bpp>(in + i));
        // The row below predicts from its own left, this row's pixel above and this row's left
        // as its upper left.
        belowLeft
            = paethPixel(belowLeft, pixel, left, // NOLINT(readability-suspicious-call-argument)
                         loadPixel<Bpp>(inBelow + i));
        storeWord(row + i, pixel);
        storeWord(below + i, belowLeft);
        aboveLeft = up;
        left = pixel;
    }
}
#endif

// Undoes one row's filter into `row` from the filtered bytes `in` and the previous row (zeros
// above the first). The left neighbours are carried in locals rather than read back from
// `row`, so that each pixel waits only on the arithmetic of the one before it.
template<int Bpp>
bool unfilterRow(unsigned filter, const unsigned char *in, const unsigned char *above,
                 unsigned char *row, std::size_t size)
{
    switch (filter) {
    case 0:
        std::memcpy(row, in, size);
        return true;
    case 1: {
        unsigned char left[Bpp] = {};
        for (std::size_t i = 0; i < size; i += Bpp) {
            for (int k = 0; k < Bpp; ++k)
                left[k] = row[i + k] = static_cast<unsigned char>(in[i + k] + left[k]);
        }
        return true;
    }
    case 2:
        for (std::size_t i = 0; i < size; ++i)
            row[i] = static_cast<unsigned char>(in[i] + above[i]);
        return true;
    case 3: {
        unsigned char left[Bpp] = {};
        for (std::size_t i = 0; i < size; i += Bpp) {
            for (int k = 0; k < Bpp; ++k) {
                left[k] = row[i + k]
                    = static_cast<unsigned char>(in[i + k] + ((left[k] + above[i + k]) >> 1));
            }
        }
        return true;
    }
    case 4: {
#if defined(__SSE2__)
        if constexpr (Bpp >= 3) {
            unfilterPaethSse2<Bpp>(in, above, row, size);
            return true;
        }
#endif
        unsigned char left[Bpp] = {};
        unsigned char aboveLeft[Bpp] = {};
        for (std::size_t i = 0; i < size; i += Bpp) {
            for (int k = 0; k < Bpp; ++k) {
                const unsigned char up = above[i + k];
                left[k] = row[i + k] = static_cast<unsigned char>(
                    in[i + k] + png::paethPredictor(left[k], up, aboveLeft[k]));
                aboveLeft[k] = up;
            }
        }
        return true;
    }
    default:
        return false;
    }
}

// Widens one row of unfiltered samples to ARGB32; a pixel of three bytes is read as four.
template<int Bpp> void widenRow(const unsigned char *row, std::uint32_t *out, int width)
{
    for (int x = 0; x < width; ++x) {
        const unsigned char *p = row + std::size_t(x) * Bpp;
        if constexpr (Bpp == 1) {
            out[x] = 0xff000000U | p[0] * 0x010101U;
        } else if constexpr (Bpp == 2) {
            out[x] = std::uint32_t(p[1]) << 24 | p[0] * 0x010101U;
        } else if constexpr (Bpp == 3) {
            out[x] = 0xff000000U | qFromBigEndian<std::uint32_t>(p) >> 8;
        } else {
            out[x] = std::rotr(qFromBigEndian<std::uint32_t>(p), 8);
        }
    }
}

// Undoes the filters of rows that come in order, keeping the row above from one call to the next.
template<int Bpp> class RowUnfilter
{
public:
    explicit RowUnfilter(int width)
        : m_rowSize(std::size_t(width) * Bpp)
        , m_rowStride(m_rowSize + 4) // a word to spare, for pixels of three bytes read as four
        , m_rows(3 * m_rowStride)
        , m_above(m_rows.data())
        , m_row(m_above + m_rowStride)
        , m_below(m_row + m_rowStride)
    { }

    std::size_t filteredStride() const { return 1 + m_rowSize; }

    /// Unfilters `count` rows of filtered data, each its filter byte and its samples, handing
    /// each unfiltered row and its index to `deliver`; false on an unknown filter.
    template<typename Deliver> bool run(const unsigned char *filtered, int count, Deliver &&deliver)
    {
        const std::size_t stride = filteredStride();
        for (int y = 0; y < count;) {
            const unsigned char *in = filtered + std::size_t(y) * stride;
#if defined(__SSE2__)
            if constexpr (Bpp >= 3) {
                if (in[0] == 4 && y + 1 < count && in[stride] == 4) {
                    unfilterPaethPairSse2<Bpp>(in + 1, in + 1 + stride, m_above, m_row, m_below,
                                               m_rowSize);
                    deliver(m_row, y);
                    deliver(m_below, y + 1);
                    std::swap(m_above, m_below);
                    y += 2;
                    continue;
                }
            }
#endif
            if (!unfilterRow<Bpp>(in[0], in + 1, m_above, m_row, m_rowSize))
                return false;
            deliver(m_row, y);
            std::swap(m_above, m_row);
            ++y;
        }
        return true;
    }

private:
    const std::size_t m_rowSize;
    const std::size_t m_rowStride;
    std::vector<unsigned char> m_rows;
    unsigned char *m_above; // zeros above the first row
    unsigned char *m_row;
    unsigned char *m_below;
};

// The filtered rows lie at the end of the bitmap's memory, at `filteredOffset`; each row is
// unfiltered into a buffer of its own, then widened into its place at the start. Widened rows
// never reach a filtered row not yet read: row y ends at 4·w·(y+1) bytes, where the filtered
// row y+1 starts at least.
template<int Bpp> bool unfilterInPlace(QImage &bitmap, std::size_t filteredOffset)
{
    const int width = bitmap.width();
    unsigned char *const bits = bitmap.bits();
    RowUnfilter<Bpp> unfilter(width);
    return unfilter.run(
        bits + filteredOffset, bitmap.height(), [&](const unsigned char *samples, int y) {
            widenRow<Bpp>(samples,
                          reinterpret_cast<std::uint32_t *>(bits + y * bitmap.bytesPerLine()),
                          width);
        });
}

struct DecompressorDeleter
{
    void operator()(libdeflate_decompressor *decompressor) const
    {
        libdeflate_free_decompressor(decompressor);
    }
};

// The compressed data of the IDAT chunks, handed to zlib a piece at a time, each chunk checked
// against its checksum at its end. zlib takes the window the stream's header declares, as it does
// for libpng.
class ChunkedInflater
{
public:
    explicit ChunkedInflater(std::FILE *file)
        : m_file(file)
        , m_input(std::size_t(1) << 16)
    {
        m_ready = inflateInit2(&m_stream, 0) == Z_OK;
    }
    ~ChunkedInflater()
    {
        if (m_ready)
            inflateEnd(&m_stream);
    }
    ChunkedInflater(const ChunkedInflater &) = delete;
    ChunkedInflater &operator=(const ChunkedInflater &) = delete;

    /// Takes the data chunk whose header was just read.
    bool start(const Chunk &first)
    {
        enterChunk(first);
        return m_ready;
    }

    /// The next `size` bytes of inflated data; false when the data is damaged or ends before.
    bool inflateInto(unsigned char *out, std::size_t size)
    {
        m_stream.next_out = out;
        m_stream.avail_out = uInt(size);
        while (m_stream.avail_out > 0) {
            if (m_stream.avail_in == 0 && !nextInput())
                return false;
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
                return m_stream.avail_out == 0;
            if (result != Z_OK && result != Z_BUF_ERROR)
                return false;
        }
        return true;
    }

private:
    void enterChunk(const Chunk &chunk)
    {
        unsigned char type[4];
        qToBigEndian(chunk.type, type);
        m_crc = libdeflate_crc32(0, type, 4);
        m_left = chunk.length;
        m_inChunk = true;
    }

    // Hands zlib the next piece of data, going on to the next data chunk when one ends.
    bool nextInput()
    {
        while (m_left == 0) {
            unsigned char crc[4];
            if (m_inChunk
                && (std::fread(crc, 1, sizeof crc, m_file) != sizeof crc
                    || qFromBigEndian<std::uint32_t>(crc) != m_crc))
                return false;
            m_inChunk = false;
            Chunk chunk;
            if (!readChunkHeader(m_file, &chunk) || chunk.type != typeIDAT)
                return false;
            enterChunk(chunk);
        }
        const std::size_t piece = std::min<std::size_t>(m_left, m_input.size());
        if (std::fread(m_input.data(), 1, piece, m_file) != piece)
            return false;
        m_crc = libdeflate_crc32(m_crc, m_input.data(), piece);
        m_left -= std::uint32_t(piece);
        m_stream.next_in = m_input.data();
        m_stream.avail_in = uInt(piece);
        return true;
    }

    std::FILE *m_file;
    std::vector<unsigned char> m_input;
    z_stream m_stream {};
    bool m_ready = false;
    std::uint32_t m_crc = 0;
    std::uint32_t m_left = 0;
    bool m_inChunk = false;
};

// Rows inflated, unfiltered and widened as they are asked for. Whatever looks amiss on the way
// hands the file to libpng from its start, which decides whether and how it is damaged.
template<int Bpp> class FastPngBandReader final : public BandReader
{
public:
    FastPngBandReader(FilePtr file, const Header &header)
        : m_file(std::move(file))
        , m_size(header.width, header.height)
        , m_inflater(m_file.get())
        , m_unfilter(header.width)
        , m_filtered(2 * m_unfilter.filteredStride())
    { }

    bool start(const Chunk &first) { return m_inflater.start(first); }

    QSize size() const override { return m_size; }
    // Grey or RGB without a transparent colour: nothing else is read this way.
    bool opaque() const override { return Bpp == 1 || Bpp == 3; }

    bool read(QImage &band, int rows) override
    {
        if (!m_libpng && !readRows(band, rows) && !handToLibpng())
            return false;
        if (m_libpng && !m_libpng->read(band, rows))
            return false;
        m_next += rows;
        return true;
    }

    QString reason() const override { return m_libpng ? m_libpng->reason() : texts::badImage; }

private:
    bool readRows(QImage &band, int rows)
    {
        const std::size_t stride = m_unfilter.filteredStride();
        for (int y = 0; y < rows;) {
            const int count = std::min(2, rows - y);
            if (!m_inflater.inflateInto(m_filtered.data(), stride * std::size_t(count))
                || !m_unfilter.run(
                    m_filtered.data(), count, [&](const unsigned char *samples, int i) {
                        widenRow<Bpp>(samples,
                                      reinterpret_cast<std::uint32_t *>(band.scanLine(y + i)),
                                      m_size.width());
                    }))
                return false;
            y += count;
        }
        return true;
    }

    // libpng reads the rows already given out again, and drops them.
    bool handToLibpng()
    {
        std::rewind(m_file.get());
        m_libpng = openLibpngBands(std::move(m_file)).reader;
        if (!m_libpng || m_libpng->size() != m_size)
            return false;
        QImage row = raster::allocateBitmap(m_size.width(), 1);
        for (int y = 0; y < m_next; ++y) {
            if (row.isNull() || !m_libpng->read(row, 1))
                return false;
        }
        return true;
    }

    FilePtr m_file;
    const QSize m_size;
    ChunkedInflater m_inflater;
    RowUnfilter<Bpp> m_unfilter;
    std::vector<unsigned char> m_filtered;
    int m_next = 0;
    std::unique_ptr<BandReader> m_libpng;
};

template<int Bpp>
std::unique_ptr<BandReader> fastBands(FilePtr &file, const Header &header, const Chunk &first)
{
    auto reader = std::make_unique<FastPngBandReader<Bpp>>(std::move(file), header);
    if (!reader->start(first))
        return nullptr;
    return reader;
}

} // namespace

// The data chunks are inflated with zlib as the rows are asked for.
std::unique_ptr<BandReader> openFastPngBands(FilePtr &file)
{
    std::FILE *stream = file.get();
    const std::optional<Header> header = readHeader(stream);
    // Up to the first data chunk, only chunks that leave the pixels as they are.
    Chunk chunk;
    bool found = false;
    for (bool simple = header.has_value(); simple && readChunkHeader(stream, &chunk);) {
        found = chunk.type == typeIDAT;
        if (found)
            break;
        simple = isAncillary(chunk.type) && chunk.type != typeTRNS
            && std::fseek(stream, long(chunk.length) + 4, SEEK_CUR) == 0;
    }
    if (!found) {
        std::rewind(stream);
        return nullptr;
    }
    std::unique_ptr<BandReader> reader;
    switch (header->channels) {
    case 1:
        reader = fastBands<1>(file, *header, chunk);
        break;
    case 2:
        reader = fastBands<2>(file, *header, chunk);
        break;
    case 3:
        reader = fastBands<3>(file, *header, chunk);
        break;
    default:
        reader = fastBands<4>(file, *header, chunk);
        break;
    }
    return reader;
}

// The whole compressed stream is inflated by libdeflate in one call into the bitmap's own
// memory, then the rows are unfiltered and widened in place. libdeflate is more lenient than zlib
// in the code lengths a block header may declare; that is the leniency left.
int pngOrientation(std::FILE *file)
{
    // Far more than the EXIF data of any camera; a larger chunk is left unread.
    constexpr std::uint32_t largestExif = 1 << 20;
    int orientation = 1;
    Chunk chunk;
    if (std::fseek(file, long(png::signature.size()), SEEK_SET) == 0) {
        while (readChunkHeader(file, &chunk) && chunk.type != typeIDAT && chunk.type != typeIEND) {
            if (chunk.type == typeEXIF) {
                if (chunk.length <= largestExif) {
                    std::vector<unsigned char> data(chunk.length);
                    if (readChunkData(file, chunk, data.data()))
                        orientation = exif::tiffOrientation(data.data(), data.size());
                }
                break;
            }
            if (std::fseek(file, long(chunk.length) + 4, SEEK_CUR) != 0)
                break;
        }
    }
    std::rewind(file);
    return orientation;
}

std::optional<DecodedImage> decodeFastPng(std::FILE *file)
{
    const std::optional<Header> header = readHeader(file);
    if (!header)
        return {};
    std::optional<PixelData> compressed = readPixelData(file);
    // libpng streams the data through much less memory.
    if (!compressed || compressed->size == 0
        || !fitsInMemory(header->width, header->height, qint64(compressed->size)))
        return {};
    const std::size_t filteredSize
        = std::size_t(header->height) * (1 + std::size_t(header->width) * header->channels);
    // zlib, as libpng runs it, refuses a copy from further back than the window the stream's
    // header declares, where libdeflate allows any up to 32 KiB: a smaller window is left to
    // libpng unless it spans all the data.
    const std::size_t window = std::size_t(256) << (compressed->bytes[0] >> 4);
    if (window < 32768 && window < filteredSize)
        return {};

    const std::size_t bitmapSize = std::size_t(header->height) * std::size_t(header->width) * 4;
    const std::size_t capacity = std::max(filteredSize, bitmapSize);
    QImage bitmap = raster::allocateBitmap(header->width, header->height, capacity);
    const std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    if (bitmap.isNull() || !decompressor)
        return DecodedImage {{}, texts::imageTooLarge};

    const std::size_t filteredOffset = capacity - filteredSize;
    std::size_t inSize = 0;
    std::size_t outSize = 0;
    const libdeflate_result result = libdeflate_zlib_decompress_ex(
        decompressor.get(), compressed->bytes.get(), compressed->size,
        bitmap.bits() + filteredOffset, filteredSize, &inSize, &outSize);
    if (result != LIBDEFLATE_SUCCESS || inSize != compressed->size || outSize != filteredSize)
        return {};
    compressed.reset();

    bool unfiltered = false;
    switch (header->channels) {
    case 1:
        unfiltered = unfilterInPlace<1>(bitmap, filteredOffset);
        break;
    case 2:
        unfiltered = unfilterInPlace<2>(bitmap, filteredOffset);
        break;
    case 3:
        unfiltered = unfilterInPlace<3>(bitmap, filteredOffset);
        break;
    default:
        unfiltered = unfilterInPlace<4>(bitmap, filteredOffset);
        break;
    }
    if (!unfiltered)
        return {};
    return DecodedImage {std::move(bitmap), {}};
}

} // namespace morvane
