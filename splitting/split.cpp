#include "split.h"

#include "filesystem.h"
#include "imagecodec.h"
#include "memorybudget.h"
#include "paths.h"
#include "texts.h"

#include <QFile>

#include <algorithm>

namespace morvane {

namespace {

QString fileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Of the names a split still has to make (its folders and a tile's name, every tile's name
// being as long as the others), the first a run would fail on for its length; empty when none.
QString nameTooLong(const FileSystem &files, const QString &folder, const QString &tileName)
{
    const std::optional<qint64> longest = files.longestFileName(folder);
    if (!longest)
        return {};
    QString tooLong;
    for (QString path = paths::combine(folder, tileName); !files.exists(path);
         path = paths::getDirectoryName(path)) {
        if (QFile::encodeName(fileName(path)).size() > *longest)
            tooLong = path;
    }
    return tooLong;
}

} // namespace

QSize SplitPlan::leftOver() const
{
    return {std::max(0, size.width() - cut.grid.xs.last()),
            std::max(0, size.height() - cut.grid.ys.last())};
}

SplitPlan planTiles(const QString &picture, QSize size, QSize grid, const QString &folder)
{
    SplitPlan plan;
    plan.size = size;
    plan.tile = tileSize(size.width(), size.height(), grid.width(), grid.height());
    plan.cut = TileCut::uniform(picture, folder, grid.width(), grid.height(), plan.tile);
    return plan;
}

SplitPlan planSplit(const ImageCodec &codec, const FileSystem &files, const QString &picture,
                    QSize grid, const QString &folder)
{
    const PictureSize header = codec.readSize(picture);
    SplitPlan plan = planTiles(picture, header.size, grid, folder);
    const auto refuse = [&](const QString &path, const QString &reason) -> SplitPlan & {
        plan.failedPath = path;
        plan.reason = reason;
        return plan;
    };
    if (!header.ok())
        return refuse(picture, header.reason);
    if (plan.tile.isEmpty())
        return refuse(picture, texts::pictureTooSmall);
    if (folder.isEmpty())
        return refuse(picture, texts::cannotCreateFolder);
    if (const QString tooLong = nameTooLong(files, folder, plan.cut.names.last());
        !tooLong.isEmpty())
        return refuse(tooLong, texts::badFileName);

    // Read in bands where the picture allows it: memory then grows with its width only.
    const OpenedBands opened = codec.openBands(picture);
    if (!opened.reader && !opened.reason.isEmpty())
        return refuse(picture, opened.reason);
    if (opened.reader)
        plan.source = opened.reader->opaque() ? CutSource::OpaqueBands : CutSource::Bands;
    plan.memory = cutMemory(plan.size, plan.cut.grid, plan.source);
    if (plan.memory > availableMemory())
        return refuse(picture, texts::imageTooLarge);
    // A link that leads nowhere holds the name as well: making the folder would fail on it.
    if (files.nameTaken(folder) && !files.directoryExists(folder))
        return refuse(folder, texts::fileInTheWay);
    return plan;
}

CutResult runSplit(const SplitPlan &plan, const ImageCodec &codec, TileSink &sink,
                   const QImage *clean)
{
    const auto put = [&sink](int index, const QString &path, const QByteArray &bytes) {
        return sink.put(index, path, bytes);
    };
    const QString &picture = plan.cut.picture;
    // Nothing is written when the picture cannot be had as planned.
    const auto refused = [&](const QString &reason) { return CutResult {0, picture, reason}; };
    CutResult cut;
    if (clean != nullptr) {
        cut = cutTiles(*clean, plan.cut, codec, put);
    } else if (OpenedBands opened = codec.openBands(picture); opened.reader) {
        if (opened.reader->size() != plan.size)
            return refused(texts::changedSinceLoaded);
        cut = cutTilesFromBands(*opened.reader, plan.cut, codec, put);
    } else if (!opened.reason.isEmpty()) {
        return refused(opened.reason);
    } else {
        // Held whole only for as long as the cut takes.
        const DecodedImage decoded = codec.decode(picture);
        if (!decoded.ok())
            return refused(decoded.reason.isEmpty() ? texts::badImage : decoded.reason);
        // Pixels that disagree with the header the plan was made from.
        if (decoded.image.size() != plan.size) {
            const QSize tile = tileSize(decoded.image.width(), decoded.image.height(),
                                        plan.cut.grid.columns(), plan.cut.grid.rows());
            return refused(tile.isEmpty() ? texts::pictureTooSmall : texts::badImage);
        }
        cut = cutTiles(decoded.image, plan.cut, codec, put);
    }
    // A file found damaged part way keeps none of the tiles it gave, as one refused at once.
    if (cut.damaged)
        sink.takeBack();
    return cut;
}

} // namespace morvane
