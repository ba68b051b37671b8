#pragma once

#include "cfile.h"
#include "imagecodec.h"

#include <cstdio>
#include <memory>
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
std::optional<DecodedImage> decodeFastPng(std::FILE *file);

/// The same kind of PNG file, open at its start, to be read band by band: the data chunks are
/// inflated with zlib as the rows are asked for, and no more of the file is read than they need.
/// Takes the file when it is of that kind; otherwise leaves it, at its start, and gives nothing.
/// Should anything look amiss once rows are read, libpng reads the file from its start instead.
std::unique_ptr<BandReader> openFastPngBands(FilePtr &file);

} // namespace morvane
