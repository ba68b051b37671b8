#pragma once

#include <QByteArray>
#include <QImage>

namespace morvane {

/// The PNG encoding of `source`: 8-bit RGB when every pixel is opaque (an RGB32 or RGB888 image
/// always), 8-bit RGBA otherwise, so the file always decodes to exactly its pixels; empty
/// for a null image or when memory runs out. The image may view rows of another one in place (any
/// bytes per line); they are only read. Each row takes the filter whose output has the smallest sum
/// of absolute signed bytes, and the rows are deflated at `level` (1 to 12). Safe to call from
/// several threads.
QByteArray encodePng(const QImage &source, int level = 2);

} // namespace morvane
