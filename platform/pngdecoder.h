#pragma once

#include "imagecodec.h"

#include <cstdio>

namespace morvane {

/// Decodes the PNG file open at its start: samples as stored (no gamma or colour correction),
/// 16-bit samples rounded to 8 bits, palette and colour-key transparency as alpha.
DecodedImage decodePng(std::FILE *file);

} // namespace morvane
