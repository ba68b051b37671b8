#pragma once

#include "filesystem.h"
#include "tileencoder.h"
#include "tilelayout.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace morvane {

class BandReader;
class ImageCodec;

/// Decimal digits of `num` when it is 1 or more; 0 otherwise.
int getDigit(int num);

/// Tile width and height: width div columns, height div rows.
QSize tileSize(int width, int height, int columns, int rows);

/// "0" repeated digits - getDigit(number) times; empty when that is 0 or less.
QString zeroPad(int number, int digits);

/// The picture's base name, "_", the zero-padded number and the picture's own extension.
QString tileFileName(const QString &picturePath, int number, int digits);

/// Where tile `index` (from 0, row by row) of a grid of `columns` lies in the picture.
QRect tileRect(int index, int columns, QSize tile);

/// What a cut makes of a picture: where its tiles lie, their file names in `folder`
/// (absolute), tile by tile, row by row, and how each is encoded.
struct TileCut
{
    QString picture;
    QString folder;
    TileGrid grid;
    QStringList names;
    TileEncoding encoding {};

    /// Columns x rows tiles of `tile`, from the top left, named by tileFileName().
    static TileCut uniform(const QString &picture, const QString &folder, int columns, int rows,
                           QSize tile);
};

/// What one run of the cutter wrote.
struct CutResult
{
    int written = 0; ///< tiles written, in number order
    /// The tile that could not be written, when one could not; the picture when its rows could
    /// not be decoded or memory ran out.
    QString failedPath;
    QString reason; ///< why, for the user
    bool damaged = false; ///< the picture's rows could not be decoded (failedPath is the picture)

    bool ok() const { return failedPath.isEmpty(); }
};

/// Puts the PNG data of tile `index` (from 0) under `path`; a failure stops the cut.
using TileWriter = std::function<FileResult(int index, const QString &path, const QByteArray &png)>;

/// Cuts `clean` into the tiles of `cut`, each laid over white and encoded as PNG, and hands
/// each to `write`, on the calling thread, under its path. Tiles are handed over in number order,
/// each written before the next is; it stops at the first that cannot be written.
CutResult cutTiles(const QImage &clean, const TileCut &cut, const ImageCodec &codec,
                   const TileWriter &write);

/// Where a cut takes the picture's pixels from.
enum class CutSource {
    Whole, ///< the picture decoded whole, in 32-bit pixels, before the cut
    Bands, ///< bands of 32-bit pixels, read as the cut goes
    OpaqueBands, ///< bands of a picture its reader knows to be opaque, at three bytes a pixel
};

/// The memory a cut of `picture` into the tiles of `grid`, written in `format`, takes at its
/// peak, counted as address space: the bands or the decoded picture, each encoder's tile and
/// working memory (a PNG's filtered rows and deflate output), the tiles waiting to be written,
/// and the threads' stacks. For Whole, the decoding's own need (memoryForCopies()) when that is
/// more.
qint64 cutMemory(QSize picture, const TileGrid &grid, CutSource source,
                 TileFormat format = TileFormat::Png);
/// cutMemory() of columns x rows tiles of the same size.
qint64 cutMemory(int width, int height, int columns, int rows, CutSource source);

/// cutTiles(), from a picture read band by band: a tile row's band is decoded while the
/// tiles of the row before are encoded, so that two bands are all the picture it holds. When
/// the reader finds the file damaged, the cut stops there with `damaged` set. Either cut stops
/// with texts::imageTooLarge, naming the picture, when memory or a thread cannot be had.
CutResult cutTilesFromBands(BandReader &reader, const TileCut &cut, const ImageCodec &codec,
                            const TileWriter &write);

} // namespace morvane
