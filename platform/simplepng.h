#pragma once

#include "imagecodec.h"

#include <cstdio>
#include <optional>

namespace morvane {

/// Decodes the commonest PNG files, 8-bit grey, grey and alpha, RGB or RGBA, not interlaced and
/// without a transparent colour, several times faster than libpng: the whole compressed stream is
/// inflated in one call into the bitmap's own memory, then the rows are unfiltered and widened
/// in place. Nothing when the file is anything else or anything in it looks amiss (an unexpected
/// chunk, a checksum, the stream's length, the stream's window): the caller then reads it from
/// its start with libpng, which decides whether and how the file is damaged. One leniency is
/// left: libdeflate takes block headers declaring more code lengths than deflate has symbols,
/// which zlib refuses and no encoder writes.
std::optional<DecodedImage> decodeSimplePng(std::FILE *file);

} // namespace morvane
