#pragma once

#include "cfile.h"
#include "imagecodec.h"

#include <QByteArrayView>
#include <QSize>

#include <cstdio>
#include <optional>

namespace morvane {

/// The size the headers of the BMP file open at its start declare, read as a whole decode reads
/// them; nothing when they are not those of a BMP file. Leaves the file at its start.
std::optional<QSize> bmpDeclaredSize(std::FILE *file);

/// The BMP file open at its start, to be read band by band when its pixels are uncompressed and
/// have no alpha; no reader otherwise.
OpenedBands openBmpBands(FilePtr file);

/// Decodes a whole BMP file held in memory: core, OS/2 2.x and every Windows header, 1-, 4- and
/// 8-bit palettes, RLE4 and RLE8, 16-, 24- and 32-bit pixels with any bit masks. A file that is
/// truncated, inconsistent or embeds a PNG or JPEG stream is refused.
DecodedImage decodeBmp(QByteArrayView file);

} // namespace morvane
