#pragma once

#include "tilestyle.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

namespace morvane {

/// A decoded picture in QImage::Format_ARGB32, upright, or the reason it could not be decoded.
struct DecodedImage
{
    QImage image;
    QString reason;
    /// The decoding library's own words on what it found wrong, when it gave any: for a bug
    /// report, not for the user.
    QString detail {};
    /// What its tiles take over from it, read from the same opening of its file.
    TileStyle style {};

    bool ok() const { return !image.isNull(); }
};

/// A picture read from the top down, upright, a band of rows at a time: only the rows asked for
/// are ever decoded, and only one band needs to be in memory.
class BandReader
{
public:
    virtual ~BandReader() = default;

    /// The picture's upright size.
    virtual QSize size() const = 0;
    /// Whether every pixel it reads is opaque, known from the header alone.
    virtual bool opaque() const = 0;
    /// Decodes the next `rows` rows into the first rows of `band` (ARGB32, the picture's width,
    /// at least `rows` high). False when the file turns out damaged, with the reason in reason().
    virtual bool read(QImage &band, int rows) = 0;
    virtual QString reason() const = 0;
};

/// A picture opened for reading in bands; no reader when it cannot be read that way, with the
/// reason when it cannot be read at all, without one when it can only be decoded whole (rows
/// stored out of order, or a property of the whole picture decides its pixels).
struct OpenedBands
{
    std::unique_ptr<BandReader> reader;
    QString reason;
};

/// A picture opened to be cut, from one opening of its file: its upright size from its header,
/// what its tiles take over from it, and its reader band by band when it can be read so; or the
/// reason it cannot be read.
struct OpenedPicture
{
    QSize size;
    TileStyle style;
    std::unique_ptr<BandReader> bands; ///< null when the picture can only be decoded whole
    QString reason;

    bool ok() const { return reason.isEmpty(); }
};

/// Picture decoding and tile encoding.
class ImageCodec
{
public:
    virtual ~ImageCodec() = default;

    /// Decodes the file by its content, whatever its name says.
    virtual DecodedImage decode(const QString &path) const = 0;
    /// The picture opened once for a cut: the size decode() would give, from the file's header
    /// alone, its tile style as readTileStyle() gives it, and its reader band by band, with
    /// decode()'s pixels, where it can be read so.
    virtual OpenedPicture open(const QString &path) const = 0;
    /// What tiles take over from the picture: its colours and its JPEG compression, from the
    /// file's header alone; an empty style when the header is damaged or says nothing.
    virtual TileStyle readTileStyle(const QString &path) const = 0;
    /// The file of an opaque tile (ARGB32 laid over white, RGB32 or RGB888; it may view rows of
    /// another image in place, with any bytes per line) in the encoding's format, as encodePng(),
    /// encodeJpeg() or encodeBmp() makes it; empty when memory runs out. No metadata but the
    /// colour profile (and a JPEG's JFIF marker) is written. Safe to call from several threads.
    virtual QByteArray encodeTile(const QImage &tile, const TileEncoding &encoding) const = 0;
};

/// The picture `reader` reads, `factor` times smaller each way, read band by band: each pixel
/// the average of a block of factor x factor pixels (the last blocks of a row or a column take
/// what is left), weighted by their alpha. Null when the file turns out damaged or memory runs
/// out.
QImage readReduced(BandReader &reader, int factor);

/// The memory one encoder works in while it encodes a tile of `size` in `format`, the file it
/// makes included.
qint64 tileEncoderMemory(QSize size, TileFormat format);

/// The program's decoders and tile encoders.
class RealImageCodec final : public ImageCodec
{
public:
    DecodedImage decode(const QString &path) const override;
    OpenedPicture open(const QString &path) const override;
    TileStyle readTileStyle(const QString &path) const override;
    QByteArray encodeTile(const QImage &tile, const TileEncoding &encoding) const override;
};

} // namespace morvane
