#pragma once

#include "tilestyle.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace morvane {

/// How tiles are written: their format, the colours their picture declared and, for JPEG, its
/// compression.
struct TileEncoding
{
    TileFormat format = TileFormat::Png;
    ColourProfile profile;
    /// The picture's own JPEG compression, copied as it is when `quality` is 0.
    std::optional<JpegCompression> jpeg;
    /// JPEG quality, 1 to 100: libjpeg's standard tables scaled for it, the picture's sampling
    /// kept. 0: the picture's tables, or quality 90 when it has none.
    int quality = 0;
};

/// The file of an opaque tile (ARGB32 laid over white, RGB32 or RGB888; it may view rows of
/// another image in place, with any bytes per line) in the encoding's format; empty when memory
/// runs out. PNG as encodePng() writes it; JPEG as encodeJpeg() does; BMP 24-bit, bottom-up. No
/// metadata but the colour profile (and a JPEG's JFIF marker) is written. Safe to call from
/// several threads.
QByteArray encodeTile(const QImage &tile, const TileEncoding &encoding);

/// The memory one encoder works in while it encodes a tile of `size` in `format`, the file it
/// makes included.
qint64 tileEncoderMemory(QSize size, TileFormat format);

} // namespace morvane
