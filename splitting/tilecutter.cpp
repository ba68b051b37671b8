#include "tilecutter.h"

#include "filesystem.h"
#include "imagecodec.h"
#include "memorybudget.h"
#include "paths.h"
#include "raster.h"
#include "texts.h"

#include <QRect>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace morvane {

namespace {

// Rows read at a time on their way into a band of three bytes a pixel: few enough to stay in
// the processor's cache.
constexpr int packedRows = 16;

// Encoded tiles may run this far ahead of the one being written, so that only a few are held
// in memory at once.
constexpr int lookAhead = 4;
// Beyond the two tiles after the one being written (one per encoder, so both cores stay busy),
// a tile is only started while the finished ones waiting to be written take less than this.
constexpr qsizetype heldBytesLimit = qsizetype(32) << 20;

// One encoder a core, two at most, and never more than there are tiles.
int encoderCount(int tiles)
{
    return std::min(std::clamp(int(std::thread::hardware_concurrency()), 1, 2), tiles);
}

// Where the encoders find the pixels of a tile row.
struct SourceRows
{
    const QImage *image = nullptr; // null when the rows could not be decoded
    int top = 0; // the picture's row that the image's first row holds
};

// Bands one tile row high, decoded on a thread of their own into two buffers in turn: one band is
// decoded while the tiles of the one before are encoded. The rows below the last tile row are
// never read, nor those the last reaches past the picture.
class BandSource
{
public:
    BandSource(BandReader &reader, const TileGrid &grid)
        : m_grid(grid)
        , m_columns(grid.columns())
        , m_rows(grid.rows())
        , m_released(std::size_t(m_rows), 0)
    {
        int tileHeight = 0;
        for (int row = 0; row < m_rows; ++row)
            tileHeight = std::max(tileHeight, rowsOf(row, reader.size().height()));
        // An opaque picture's bands are kept at three bytes a pixel: a quarter less memory, and
        // the encoder takes their rows as they are. They are read through a few ARGB32 rows.
        // A single tile row needs one band only.
        const int width = reader.size().width();
        const bool packed = reader.opaque();
        for (std::size_t i = 0; i < std::min(m_buffers.size(), std::size_t(m_rows)); ++i) {
            m_buffers[i] = raster::allocateBitmap(
                width, tileHeight, 0, packed ? QImage::Format_RGB888 : QImage::Format_ARGB32);
            if (m_buffers[i].isNull()) {
                m_reason = texts::imageTooLarge;
                return;
            }
        }
        if (packed) {
            m_unpacked = raster::allocateBitmap(width, std::min(tileHeight, packedRows));
            if (m_unpacked.isNull()) {
                m_reason = texts::imageTooLarge;
                return;
            }
        }
        // A thread's stack is memory too: the system may refuse it.
        try {
            m_decoder = std::thread([this, &reader] { decode(reader); });
        } catch (const std::system_error &) {
            m_reason = texts::imageTooLarge;
        }
    }

    ~BandSource()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        if (m_decoder.joinable())
            m_decoder.join();
    }

    BandSource(const BandSource &) = delete;
    BandSource &operator=(const BandSource &) = delete;

    /// The band of tile row `row`, waiting until it is decoded; no image when it cannot be.
    SourceRows acquire(int row)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_reason.isEmpty() || m_decoded > row; });
        if (m_decoded <= row)
            return {};
        return {&m_buffers[std::size_t(row % 2)], m_grid.ys.at(row)};
    }

    /// One tile of row `row` is encoded; once all are, its buffer takes the next band but one.
    void release(int row)
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_released[std::size_t(row)];
        }
        m_changed.notify_all();
    }

    /// Why the rows could not be decoded; empty while they could.
    QString reason() const
    {
        const std::lock_guard lock(m_mutex);
        return m_reason;
    }

    /// Whether the reader found the file damaged, rather than memory running out.
    bool damaged() const
    {
        const std::lock_guard lock(m_mutex);
        return m_damaged;
    }

private:
    void decode(BandReader &reader)
    {
        for (int row = 0; row < m_rows; ++row) {
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_stopped || row < 2 || m_released[std::size_t(row - 2)] == m_columns;
                });
                if (m_stopped)
                    return;
            }
            bool read = false;
            bool outOfMemory = false;
            try {
                read = readBand(reader, m_buffers[std::size_t(row % 2)],
                                rowsOf(row, reader.size().height()));
            } catch (const std::bad_alloc &) {
                outOfMemory = true;
            }
            {
                const std::lock_guard lock(m_mutex);
                if (read) {
                    m_decoded = row + 1;
                } else {
                    m_reason = outOfMemory ? texts::imageTooLarge : reader.reason();
                    m_damaged = !outOfMemory;
                }
            }
            m_changed.notify_all();
            if (!read)
                return;
        }
    }

    // The picture's rows in tile row `row`: those a tile reaching past the picture has not.
    int rowsOf(int row, int height) const
    {
        return std::min(m_grid.ys.at(row + 1), height) - m_grid.ys.at(row);
    }

    bool readBand(BandReader &reader, QImage &band, int bandRows)
    {
        if (m_unpacked.isNull())
            return reader.read(band, bandRows);
        for (int top = 0; top < bandRows; top += m_unpacked.height()) {
            const int rows = std::min(m_unpacked.height(), bandRows - top);
            if (!reader.read(m_unpacked, rows))
                return false;
            raster::packOpaqueRows(m_unpacked, rows, band, top);
        }
        return true;
    }

    const TileGrid &m_grid;
    const int m_columns;
    const int m_rows;
    std::array<QImage, 2> m_buffers;
    QImage m_unpacked; // ARGB32 rows on their way into a packed band
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_released;
    int m_decoded = 0;
    QString m_reason;
    bool m_damaged = false;
    bool m_stopped = false;
    std::thread m_decoder;
};

// Encodes the tiles on up to two threads while the calling thread writes them one after
// another in number order. An opaque tile is encoded straight from the source's rows; only a
// tile with some transparency, or reaching past the picture, is made in its encoder's own buffer.
class TilePipeline
{
public:
    TilePipeline(const QImage *clean, BandSource *bands, QSize picture, const TileCut &cut,
                 const ImageCodec &codec)
        : m_clean(clean)
        , m_bands(bands)
        , m_picture(picture)
        , m_grid(cut.grid)
        , m_encoding(cut.encoding)
        , m_codec(codec)
        , m_encoded(std::size_t(cut.grid.count()))
    {
        // Without all its encoders the cut stops, as when memory for a tile runs out.
        try {
            const int encoders = encoderCount(count());
            m_encoders.reserve(std::size_t(encoders));
            for (int i = 0; i < encoders; ++i)
                m_encoders.emplace_back([this] { encodeTiles(); });
        } catch (const std::system_error &) {
            stopShort();
        } catch (const std::bad_alloc &) {
            stopShort();
        }
    }

    ~TilePipeline()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        for (std::thread &encoder : m_encoders)
            encoder.join();
    }

    TilePipeline(const TilePipeline &) = delete;
    TilePipeline &operator=(const TilePipeline &) = delete;

    int count() const { return int(m_encoded.size()); }

    /// The encoded bytes of tile `index` (from 0), waiting until it is encoded; empty when the
    /// tile could not be made. Taken in order, once each.
    QByteArray take(int index)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(
            lock, [&] { return m_encoded[std::size_t(index)].has_value() || m_shortOfThreads; });
        if (!m_encoded[std::size_t(index)])
            return {};
        QByteArray bytes = std::move(*m_encoded[std::size_t(index)]);
        m_encoded[std::size_t(index)].reset();
        m_heldBytes -= bytes.size();
        m_nextToWrite = index + 1;
        lock.unlock();
        m_changed.notify_all();
        return bytes;
    }

private:
    void stopShort()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
            m_shortOfThreads = true;
        }
        m_changed.notify_all();
    }

    bool mayStart(int index) const
    {
        return index < m_nextToWrite + 2
            || (index < m_nextToWrite + lookAhead && m_heldBytes < heldBytesLimit);
    }

    QByteArray encodeTile(int index, QImage &buffer) const
    {
        const int row = index / m_grid.columns();
        const SourceRows rows = m_bands ? m_bands->acquire(row) : SourceRows {m_clean, 0};
        if (rows.image == nullptr)
            return {};
        // Whatever happens to the tile, its band is given back, or the decoder would wait for it.
        const auto released = qScopeGuard([&] {
            if (m_bands)
                m_bands->release(row);
        });
        const QRect tile = m_grid.rect(index);
        const QRect inside = tile & QRect(QPoint(0, 0), m_picture);
        return encodeFrom(*rows.image, tile.translated(0, -rows.top),
                          inside.translated(0, -rows.top), buffer);
    }

    // Encodes `source` of `image`, of which `inside` lies in the picture.
    QByteArray encodeFrom(const QImage &image, const QRect &source, const QRect &inside,
                          QImage &buffer) const
    {
        if (source == inside && raster::isOpaque(image, source)) {
            // Read in place, without a copy; RGB32 tells the encoder it need not look for
            // transparency again.
            const bool packed = image.format() == QImage::Format_RGB888;
            const std::size_t pixelBytes = packed ? 3 : 4;
            const QImage view(image.constScanLine(source.y())
                                  + std::size_t(source.x()) * pixelBytes,
                              source.width(), source.height(), image.bytesPerLine(),
                              packed ? QImage::Format_RGB888 : QImage::Format_RGB32);
            return m_codec.encodeTile(view, m_encoding);
        }
        if (buffer.isNull())
            buffer = QImage(m_grid.largest(), QImage::Format_ARGB32);
        if (buffer.isNull())
            return {};
        // The tile's own size, in the buffer made for the largest.
        QImage tile(buffer.bits(), source.width(), source.height(), buffer.bytesPerLine(),
                    QImage::Format_ARGB32);
        if (source == inside)
            raster::composeOverWhite(tile, image, source);
        else
            raster::composePadded(tile, image, inside, inside.topLeft() - source.topLeft(),
                                  m_grid.pad);
        return m_codec.encodeTile(tile, m_encoding);
    }

    void encodeTiles()
    {
        QImage buffer;
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] {
                return m_stopped || m_nextToEncode >= count() || mayStart(m_nextToEncode);
            });
            if (m_stopped || m_nextToEncode >= count())
                return;
            const int index = m_nextToEncode++;
            lock.unlock();

            // A tile that memory cannot be found for stays empty, which stops the cut.
            QByteArray bytes;
            try {
                bytes = encodeTile(index, buffer);
            } catch (const std::bad_alloc &) {
                buffer = QImage();
            }

            lock.lock();
            m_heldBytes += bytes.size();
            m_encoded[std::size_t(index)] = std::move(bytes);
            lock.unlock();
            m_changed.notify_all();
        }
    }

    const QImage *const m_clean;
    BandSource *const m_bands;
    const QSize m_picture;
    const TileGrid &m_grid;
    const TileEncoding &m_encoding;
    const ImageCodec &m_codec;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::optional<QByteArray>> m_encoded;
    int m_nextToEncode = 0;
    int m_nextToWrite = 0;
    qsizetype m_heldBytes = 0;
    bool m_stopped = false;
    bool m_shortOfThreads = false; // an encoder could not be started
    std::vector<std::thread> m_encoders;
};

} // namespace

namespace {

CutResult outOfMemory(const QString &picturePath, int written = 0)
{
    return {written, picturePath, texts::imageTooLarge};
}

CutResult writeTiles(TilePipeline &pipeline, const TileCut &cut, const TileWriter &write,
                     const BandSource *bands)
{
    const QString &picturePath = cut.picture;
    CutResult result;
    for (int index = 0; index < pipeline.count(); ++index) {
        try {
            const QString path = paths::combine(cut.folder, cut.names.at(index));
            const QByteArray bytes = pipeline.take(index);
            if (bytes.isEmpty() && bands && !bands->reason().isEmpty()) {
                result.failedPath = picturePath;
                result.reason = bands->reason();
                result.damaged = bands->damaged();
                break;
            }
            // An empty tile is one memory could not be found for: never written as a file.
            if (bytes.isEmpty())
                return outOfMemory(picturePath, result.written);
            const TilePut put = write(index, path, bytes);
            if (put.outcome == TilePut::Outcome::Stop) {
                result.stopped = true;
                break;
            }
            if (put.outcome == TilePut::Outcome::Failed) {
                result.failedPath = path;
                result.reason = put.reason;
                break;
            }
        } catch (const std::bad_alloc &) {
            return outOfMemory(picturePath, result.written);
        }
        ++result.written;
    }
    return result;
}

} // namespace

CutResult cutTiles(const QImage &clean, const TileCut &cut, const ImageCodec &codec,
                   const TileWriter &write)
{
    Q_ASSERT(cut.names.size() == cut.grid.count() && !cut.grid.largest().isEmpty());
    try {
        TilePipeline pipeline(&clean, nullptr, clean.size(), cut, codec);
        return writeTiles(pipeline, cut, write, nullptr);
    } catch (const std::bad_alloc &) {
        return outOfMemory(cut.picture);
    }
}

namespace {

constexpr qint64 mib = qint64(1) << 20;
// What a cut takes beside the buffers counted below: libdeflate's compressors (656 KB each at
// level 2), zlib's or libjpeg's state, the tile names. A 40 x 30 picture cut 2 x 2 raises the
// peak address space (VmPeak) by 1 MB beside its three stacks; the rest is room for the gaps
// that tiles' blocks of different sizes leave in the heap.
constexpr qint64 cutOverhead = 16 * mib;
// Blocks of 2 MB and more are aligned to a huge page, which takes up to that much more.
constexpr qint64 hugePage = 2 * mib;
// A band reader's own rows, at most: libpng's rows of 16-bit samples and the row above, the fast
// PNG reader's three unfiltered rows and two filtered ones, libjpeg's rows of samples, the BMP
// reader's 16 stored rows.
constexpr qint64 readerBytesPerColumn = 64;

qint64 deflateBound(qint64 bytes)
{
    // libdeflate's bound, 5 bytes a block of 10000 and its header, with room to spare; plus the
    // PNG's chunks and the QByteArray's header.
    return bytes + bytes / 1000 + 4096;
}

} // namespace

qint64 cutMemory(QSize picture, const TileGrid &grid, CutSource source, TileFormat format)
{
    const int width = picture.width();
    const int height = picture.height();
    const QSize tile = grid.largest();
    const int tiles = grid.count();
    const int rows = grid.rows();
    const bool packed = source == CutSource::OpaqueBands;
    // A tile reaching past the picture is made in a buffer of its own, even from opaque bands.
    const bool padded = grid.xs.last() > width || grid.ys.last() > height;
    const qint64 pixels = qint64(tile.width()) * tile.height();
    const qint64 stack = threadStackBytes();

    // Each encoder keeps its tile's filtered rows, with six rows of scratch, and a tile laid over
    // white when the source may be transparent (four bytes a pixel then, three when opaque).
    const qint64 pixelBytes = packed ? 3 : 4;
    const qint64 rowBytes = tile.width() * pixelBytes;
    const qint64 filtered = (rowBytes + 1) * tile.height() + rowBytes * 6 + pixelBytes * 2;
    const qint64 overWhite = packed && !padded ? 0 : pixels * 4;
    // The deflate output at its bound is made while a tile is encoded and kept, squeezed, until
    // the tile is written: the one being written and the look-ahead's, of which those being
    // encoded are part.
    // Another format's encoder says what it works in; its file is counted at the raw pixels'
    // size, which it stays below.
    const bool png = format == TileFormat::Png;
    const qint64 working = png ? filtered : tileEncoderMemory(tile, format);
    const qint64 encoded = png ? deflateBound(filtered) : pixels * 3 + 4096;
    qint64 bytes = encoderCount(tiles) * (working + overWhite + stack)
        + std::min(tiles, lookAhead + 1) * encoded + cutOverhead;

    if (source == CutSource::Whole)
        return std::max(memoryForCopies(width, height), qint64(width) * height * 4 + bytes);
    // One band a tile row, two at once, rows aligned to 32 bits; an opaque picture's rows come
    // through a few 32-bit rows; the decoder has its own thread.
    const qint64 bandLine = (qint64(width) * pixelBytes + 3) / 4 * 4;
    bytes += std::min(rows, 2) * (bandLine * tile.height() + hugePage);
    if (packed)
        bytes += qint64(width) * 4 * std::min(tile.height(), packedRows);
    return bytes + readerBytesPerColumn * width + stack;
}

CutResult cutTilesFromBands(BandReader &reader, const TileCut &cut, const ImageCodec &codec,
                            const TileWriter &write)
{
    Q_ASSERT(cut.names.size() == cut.grid.count() && !cut.grid.largest().isEmpty());
    try {
        BandSource bands(reader, cut.grid);
        TilePipeline pipeline(nullptr, &bands, reader.size(), cut, codec);
        return writeTiles(pipeline, cut, write, &bands);
    } catch (const std::bad_alloc &) {
        return outOfMemory(cut.picture);
    }
}

} // namespace morvane
