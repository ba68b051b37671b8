#pragma once

#include "cfile.h"
#include "imagecodec.h"

#include <cstdio>

namespace morvane {

/// The size the PNG file open at its start declares in its header; an invalid size when it
/// has no header, INT32_MAX by INT32_MAX when a side does not fit an int. Leaves the file at its
/// start.
QSize pngDeclaredSize(std::FILE *file);

/// The size of the PNG file open at its start once turned upright by its EXIF orientation (see
/// pngOrientation()), as pngDeclaredSize() gives it otherwise. Leaves the file at its start.
QSize pngUprightSize(std::FILE *file);

/// The PNG file open at its start, to be read band by band; no reader when it is interlaced or
/// its EXIF orientation turns it.
OpenedBands openPngBands(FilePtr file);

/// As openPngBands(), with libpng for every kind of PNG file.
OpenedBands openLibpngBands(FilePtr file);

/// Decodes the PNG file open at its start: samples as stored (no gamma or colour correction),
/// 16-bit samples rounded to 8 bits, palette and colour-key transparency as alpha, turned upright
/// by its EXIF orientation.
DecodedImage decodePng(std::FILE *file);

} // namespace morvane
