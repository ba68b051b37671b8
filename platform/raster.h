#pragma once

#include <QImage>
#include <QRect>

// Pixel operations on 32-bit ARGB bitmaps.
namespace morvane::raster {

/// A new ARGB32 bitmap, every pixel transparent; null for a size of 0.
QImage newBitmap(int width, int height);

/// An independent ARGB32 copy of `image`, same size and pixels.
QImage copyBitmap(const QImage &image);

/// Makes `target` equal to `source` (same size) pixel for pixel, alpha included.
void restore(QImage &target, const QImage &source);

/// Lays `sourceRect` of `source` over opaque white into `tile` (of the rectangle's size):
/// source-over, so every resulting pixel is opaque.
void composeOverWhite(QImage &tile, const QImage &source, const QRect &sourceRect);

/// A solid opaque black line of `width` pixels centred on the segment, not anti-aliased.
void drawBlackLine(QImage &target, QPoint from, QPoint to, int width);

} // namespace morvane::raster
