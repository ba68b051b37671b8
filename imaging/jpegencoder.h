#pragma once

#include "tilestyle.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace morvane {

/// The JPEG file of an opaque tile (ARGB32, RGB32 or RGB888, any bytes per line), with Huffman
/// tables made for it. With the picture's usable compression and quality 0, its quantisation
/// tables as they are, its sampling and its components (a grey picture gives grey tiles);
/// otherwise libjpeg's standard tables for the quality (90 for 0), sampled 4:2:0 unless the
/// picture says otherwise. Baseline unless a table holds 16-bit values, or the picture is
/// progressive and the tile at least 512 x 512 pixels in area. A JFIF marker and the
/// ICC profile, when it suits the tile's colours, are its only metadata. Empty when memory runs
/// out. Safe to call from several threads.
QByteArray encodeJpeg(const QImage &tile, const TileEncoding &encoding);

/// The memory encodeJpeg() works in for a tile of `size`, the file it makes counted at the size
/// of its raw pixels, which a JPEG of a real picture stays well below.
qint64 jpegEncoderMemory(QSize size);

} // namespace morvane
