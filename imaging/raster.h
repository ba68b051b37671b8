#pragma once

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdlib>
#include <memory>

// Pixel operations on 32-bit ARGB bitmaps.
namespace morvane::raster {

// ARGB32 pixels lie in memory as B, G, R, A bytes on the little-endian machines the program runs
// on; the decoders write them so.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

struct MemoryDeleter
{
    void operator()(unsigned char *memory) const { std::free(memory); }
};
using Memory = std::unique_ptr<unsigned char[], MemoryDeleter>;

/// `size` bytes left unset, or null when memory runs out. A large block lies on huge pages where
/// the system allows them: far fewer page faults when it is first written.
Memory allocateMemory(std::size_t size);

/// A new ARGB32 (or RGB888) bitmap whose pixels are left unset, for a decoder or a copy to fill;
/// null for a size of 0 or when memory runs out, in allocateMemory(). Its memory holds at least
/// `capacity` bytes, for a decoder that first fills it with something larger than the pixels.
QImage allocateBitmap(int width, int height, std::size_t capacity = 0,
                      QImage::Format format = QImage::Format_ARGB32);

/// An independent ARGB32 copy of `image`, same size and pixels.
QImage copyBitmap(const QImage &image);

/// Makes `target` equal to `source` (same size) pixel for pixel, alpha included.
void restore(QImage &target, const QImage &source);

/// `image` when its pixels are ARGB32, RGB32 or RGB888, the layouts the tile encoders read in
/// place; a copy converted to ARGB32 otherwise (null when memory runs out).
QImage encodable(const QImage &image);

/// Whether every pixel of `rect` (inside `image`, ARGB32, RGB32 or RGB888) is fully opaque.
bool isOpaque(const QImage &image, const QRect &rect);

/// Copies the first `rows` rows of `source` (ARGB32, opaque) into RGB888 `target` (as wide)
/// from its row `top`, dropping the alpha that every pixel has at 255.
void packOpaqueRows(const QImage &source, int rows, QImage &target, int top);

/// Lays `sourceRect` of `source` over opaque white into `tile` (of the rectangle's size):
/// source-over, so every resulting pixel is opaque.
void composeOverWhite(QImage &tile, const QImage &source, const QRect &sourceRect);

/// Fills `tile` (ARGB32) with the opaque `fill`, and lays `sourceRect` of `source` (ARGB32 over
/// white; RGB888 as it is) into it at `at`: the part of a tile that lies in the picture.
void composePadded(QImage &tile, const QImage &source, const QRect &sourceRect, QPoint at,
                   QRgb fill);

} // namespace morvane::raster
