#pragma once

#include "filesystem.h"
#include "tilecutter.h"
#include "tilelayout.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace morvane {

class ImageCodec;

/// How the tiles of a split are asked for. The defaults are the window's tiles: PNG data under
/// the picture's own extension, equal tiles numbered row by row, the rest of the picture dropped.
struct TileOptions
{
    enum class Format {
        Picture, ///< PNG data under the picture's own extension
        Png,
        Jpeg,
        Same, ///< each picture in its own format
    };

    QSize grid; ///< columns, rows; empty when `tile` sizes the tiles instead
    QSize tile;
    EdgePolicy edges = EdgePolicy::Drop;
    QRgb pad = qRgb(255, 255, 255);
    NameTemplate names;
    TileOrder order = TileOrder::Rows;
    Format format = Format::Picture;
    int quality = 0; ///< JPEG quality 1 to 100; 0 for the picture's own tables, or 90

    friend bool operator==(const TileOptions &, const TileOptions &) = default;
};

/// The words that name the choices of the tile options, on the command line and in records.
template<typename Value> using Words = QList<std::pair<QLatin1String, Value>>;
inline const Words<TileOptions::Format> formatWords {
    {QLatin1String("png"), TileOptions::Format::Png},
    {QLatin1String("jpeg"), TileOptions::Format::Jpeg},
    {QLatin1String("same"), TileOptions::Format::Same}};
inline const Words<EdgePolicy> edgeWords {{QLatin1String("drop"), EdgePolicy::Drop},
                                          {QLatin1String("spread"), EdgePolicy::Spread},
                                          {QLatin1String("pad"), EdgePolicy::Pad}};
inline const Words<TileOrder> orderWords {{QLatin1String("rows"), TileOrder::Rows},
                                          {QLatin1String("columns"), TileOrder::Columns},
                                          {QLatin1String("posting"), TileOrder::Posting}};

/// An opaque colour written "#RRGGBB", as the pad colour is given and recorded.
std::optional<QRgb> parseColour(const QString &text);
/// `colour` written "#rrggbb".
QString colourText(QRgb colour);

/// The value `word` names among `words`.
template<typename Value>
std::optional<Value> valueOfWord(const Words<Value> &words, const QString &word)
{
    for (const auto &[name, value] : words) {
        if (word == name)
            return value;
    }
    return std::nullopt;
}

/// The word that names `value`; empty when none does.
template<typename Value> QString wordOf(const Words<Value> &words, Value value)
{
    for (const auto &[name, each] : words) {
        if (each == value)
            return name;
    }
    return {};
}

/// Where the tiles `options` ask for lie on a picture of `size`: by their grid, or by their tile
/// size when they give one.
TileLayout tileLayout(QSize size, const TileOptions &options);

/// The extension, without its dot, of the tiles `options` make of `picture`, whose own format is
/// `pictureFormat` (PNG when it is none a tile can take).
QString tileExtension(const TileOptions &options, const QString &picture,
                      std::optional<TileFormat> pictureFormat);

/// The name of the folder a picture's tiles go to when none is given: the picture's name without
/// its extension. Empty when that names no folder of its own (empty, blank, "." or ".."), which
/// would put the tiles beside the picture or in the folder above it.
QString defaultFolderName(const QString &picture);

/// The split of one picture into one folder, decided before anything is written: the tiles, their
/// names, the memory the cut takes, and what stands in the way.
struct SplitPlan
{
    TileCut cut; ///< the picture and the folder (both absolute), the tiles and their names
    QSize size; ///< upright
    QSize tile; ///< the largest tile's size: every tile's, when they are alike
    QSize smallest; ///< the smallest tile's size
    QString extension; ///< the tiles' extension, without its dot
    CutSource source = CutSource::Whole;
    /// The picture's file as opened to plan, read by the cut when it gives bands: the cut reads
    /// the file the plan was made from, without opening it again. Read once.
    std::shared_ptr<BandReader> bands;
    qint64 memory = 0; ///< what the cut takes at its peak
    QString failedPath; ///< what stands in the way: the picture, the folder or a name
    QString reason; ///< why the split cannot be made; empty when it can

    QSize leftOver; ///< pixels no tile takes at the right and at the bottom

    bool ok() const { return reason.isEmpty(); }
};

/// What the window plans from that the batch reads from the picture's file: the picture as
/// loaded, and its pixels when it holds them decoded.
struct HeldPicture
{
    QSize size; ///< upright; invalid to read the picture's header instead
    const QImage *pixels = nullptr; ///< the picture decoded whole; the cut then decodes nothing
    TileStyle style; ///< with `pixels`: what the tiles take over from their file
};

/// Plans cutting `picture` as `options` ask into `folder` (both absolute), at the size `held`
/// gives or from the picture's header. Refused, with the reason and what it is about: a picture
/// that cannot be read or is too small for the grid, a tile name the program keeps for its own
/// files (starting with FileQueries::temporaryPrefix), a tile or folder name longer than its file
/// system allows, a cut that takes more memory than the process may have, and a file where the
/// folder goes.
SplitPlan planSplit(const ImageCodec &codec, const FileQueries &files, const QString &picture,
                    const TileOptions &options, const QString &folder,
                    const HeldPicture &held = {});

/// Where the tiles of a split go: the window and the batch each put a tile on disk, and take the
/// tiles back, in a way of their own.
class TileSink
{
public:
    virtual ~TileSink() = default;

    /// Puts the bytes of tile `index` (from 0) under `path`, or answers a stop asked for, which
    /// ends the cut before this tile as a failure does.
    virtual TilePut put(int index, const QString &path, const QByteArray &bytes) = 0;
    /// Takes back every tile put so far: a picture found damaged part way keeps none of them.
    /// Safe to repeat: a tile taken back once is left alone.
    virtual void takeBack() = 0;
};

/// Runs the cut `plan` describes: each tile goes to `sink`, in number order, and the run stops at
/// the first that cannot be made or put, or at a stop the sink answers with. The pixels come
/// from `clean` when the caller holds the picture decoded, otherwise from the plan's bands, or
/// from the picture's file decoded whole where it gives none; a file no longer of the plan's size
/// is refused as changed.
CutResult runSplit(const SplitPlan &plan, const ImageCodec &codec, TileSink &sink,
                   const QImage *clean = nullptr);

} // namespace morvane
