#pragma once

#include "tilestyle.h"

#include <QByteArray>
#include <QImage>

namespace morvane {

/// The PNG encoding of `source`: 8-bit RGB when every pixel is opaque (an RGB32 or RGB888 image
/// always), 8-bit RGBA otherwise, so the file always decodes to exactly its pixels; empty
/// for a null image or when memory runs out. The image may view rows of another one in place (any
/// bytes per line); they are only read. Each row takes the filter whose output has the smallest sum
/// of absolute signed bytes, and the rows are deflated at `level` (1 to 12). The profile's cHRM,
/// gAMA, and iCCP (an RGB profile) or else sRGB chunks go before the pixel data; without any, the
/// file holds only IHDR, IDAT and IEND. Safe to call from several threads.
QByteArray encodePng(const QImage &source, int level = 2, const ColourProfile &profile = {});

/// The memory encodePng() works in for an opaque tile of `size`, the file it makes included.
qint64 pngEncoderMemory(QSize size);

} // namespace morvane
