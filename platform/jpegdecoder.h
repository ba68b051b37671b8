#pragma once

#include "imagecodec.h"

#include <cstdio>

namespace morvane {

/// Decodes the JPEG file open at its start, turned upright by its EXIF orientation. Any damage
/// or missing data the decoder notices makes the picture bad rather than patched; warnings
/// that leave the pixels whole (padding bytes, an unknown JFIF revision or Adobe transform) do
/// not.
DecodedImage decodeJpeg(std::FILE *file);

/// The EXIF orientation (1 to 8) held in an APP1 segment's data; 1 when it holds none.
int exifOrientation(const unsigned char *data, std::size_t size);

} // namespace morvane
