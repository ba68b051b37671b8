#pragma once

#include "cfile.h"
#include "imagecodec.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace morvane {

/// The EXIF orientation (1 to 8) of the PNG file open at its start: that of its eXIf chunk, when
/// one comes before the pixel data (rows read in order need it before the first) and its checksum
/// holds; 1 otherwise. Leaves the file at its start.
int pngOrientation(std::FILE *file);

/// Decodes the commonest PNG files (8-bit grey, grey and alpha, RGB or RGBA, not interlaced,
/// without a transparent colour) open at their start, with the pixels libpng would give, several
/// times faster. Nothing when the file is anything else or anything in it looks amiss: the caller
/// then reads it from its start with libpng, which decides whether and how it is damaged. One
/// leniency is left: block headers declaring more code lengths than deflate has symbols, which
/// zlib refuses and no encoder writes, are taken.
std::optional<DecodedImage> decodeFastPng(std::FILE *file);

/// The same kind of PNG file, open at its start, to be read band by band, reading no more of the
/// file than the rows asked for need. Takes the file when it is of that kind; otherwise leaves
/// it, at its start, and gives nothing. Should anything look amiss once rows are read, libpng
/// reads the file from its start instead.
std::unique_ptr<BandReader> openFastPngBands(FilePtr &file);

} // namespace morvane
