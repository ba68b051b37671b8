#pragma once

#include "filesystem.h"
#include "tilelayout.h"
#include "tilestyle.h"

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace morvane {

class BandReader;
class ImageCodec;

/// What a cut makes of a picture: where its tiles lie, their file names in `folder`
/// (absolute), tile by tile, row by row, and how each is encoded.
struct TileCut
{
    QString picture;
    QString folder;
    TileGrid grid;
    QStringList names;
    TileEncoding encoding {};
};

/// What became of a tile handed over to be put on disk: written, refused because a stop was
/// asked for (then no tile after it is made), or failed with a reason for the user.
struct TilePut
{
    enum class Outcome { Written, Stop, Failed };

    Outcome outcome = Outcome::Written;
    QString reason; ///< why it failed

    static TilePut written() { return {}; }
    static TilePut stop() { return {Outcome::Stop, {}}; }
    static TilePut failed(QString reason) { return {Outcome::Failed, std::move(reason)}; }
    /// Written when `result` succeeded, otherwise failed for its reason.
    static TilePut of(const FileResult &result)
    {
        return result.ok() ? written() : failed(result.reason);
    }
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
    bool stopped = false; ///< a stop was asked for before every tile was written

    /// Every tile was written.
    bool ok() const { return failedPath.isEmpty() && !stopped; }
};

/// Puts the encoded bytes of tile `index` (from 0) under `path`; anything but a tile written
/// ends the cut there.
using TileWriter = std::function<TilePut(int index, const QString &path, const QByteArray &bytes)>;

/// Cuts `clean` into the tiles of `cut`, each laid over white and encoded as `cut.encoding`
/// asks, and hands each to `write`, on the calling thread, under its path. Tiles are handed over
/// in number order, each written before the next is; it stops at the first that is not written,
/// and makes no tile after it but those already being encoded.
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

/// cutTiles(), from a picture read band by band: a tile row's band is decoded while the
/// tiles of the row before are encoded, so that two bands are all the picture it holds. When
/// the reader finds the file damaged, the cut stops there with `damaged` set. Either cut stops
/// with texts::imageTooLarge, naming the picture, when memory or a thread cannot be had.
CutResult cutTilesFromBands(BandReader &reader, const TileCut &cut, const ImageCodec &codec,
                            const TileWriter &write);

} // namespace morvane
