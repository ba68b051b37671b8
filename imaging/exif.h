#pragma once

#include <QImage>
#include <QPoint>

#include <cstddef>

// What a picture's EXIF data says about turning it upright, for every format that carries it.
namespace morvane::exif {

/// The orientation (1 to 8) in EXIF data in TIFF form (byte order, 42, the offset of the first
/// directory), as a PNG eXIf chunk holds it; 1 when it holds none or is malformed. Reads nothing
/// beyond `size`.
int tiffOrientation(const unsigned char *data, std::size_t size);

/// The orientation (1 to 8) in a JPEG APP1 segment's data ("Exif", two zero bytes, then EXIF
/// data in TIFF form); 1 when it holds none.
int segmentOrientation(const unsigned char *data, std::size_t size);

/// Whether a picture of `orientation` is stored on its side: upright, its width and height swap.
inline bool turnsSideways(int orientation)
{
    return orientation >= 5;
}

/// Where the stored pixel (x, y) of a width x height picture lands once it is turned upright.
QPoint upright(int orientation, int x, int y, int width, int height);

/// `stored` (ARGB32) turned upright by `orientation`; null when memory runs out.
QImage turnedUpright(const QImage &stored, int orientation);

} // namespace morvane::exif
