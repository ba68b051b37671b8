#pragma once

#include "tilestyle.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace morvane {

/// The 24-bit BMP file of an opaque tile (ARGB32 laid over white, RGB32 or RGB888, any bytes per
/// line), rows from the bottom up; an RGB colour profile is embedded, in a BITMAPV5HEADER. Empty
/// when memory runs out. Safe to call from several threads.
QByteArray encodeBmp(const QImage &tile, const ColourProfile &profile);

/// The memory encodeBmp() works in for a tile of `size`: the file it makes.
qint64 bmpEncoderMemory(QSize size);

} // namespace morvane
