#pragma once

#include "cfile.h"
#include "imagecodec.h"

#include <QSize>

#include <cstdio>
#include <optional>

namespace morvane {

/// Decodes the JPEG file open at its start, turned upright by its EXIF orientation. Any damage
/// or missing data the decoder notices makes the picture bad rather than patched; warnings
/// that leave the pixels whole (padding bytes, an unknown JFIF revision or Adobe transform) do
/// not.
DecodedImage decodeJpeg(std::FILE *file);

/// The size of the JPEG file open at its start once turned upright, from its header alone;
/// nothing when the header cannot be read.
std::optional<QSize> jpegUprightSize(std::FILE *file);

/// The JPEG file open at its start, to be read band by band when its rows are stored in the
/// upright order (orientation 1 or 2) in a single scan; no reader otherwise.
OpenedBands openJpegBands(FilePtr file);

} // namespace morvane
