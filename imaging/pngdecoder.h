#pragma once

#include "cfile.h"
#include "imagecodec.h"

#include <cstdio>

namespace morvane {

/// The size the PNG file open at its start declares in its header; an invalid size when it
/// has no header, INT32_MAX by INT32_MAX when a side does not fit an int. Leaves the file at its
/// start.
QSize pngDeclaredSize(std::FILE *file);

/// The PNG file open at its start, to be read band by band; no reader when it is interlaced.
OpenedBands openPngBands(FilePtr file);

/// As openPngBands(), with libpng for every kind of PNG file.
OpenedBands openLibpngBands(FilePtr file);

/// Decodes the PNG file open at its start: samples as stored (no gamma or colour correction),
/// 16-bit samples rounded to 8 bits, palette and colour-key transparency as alpha.
DecodedImage decodePng(std::FILE *file);

} // namespace morvane
