#include "splitplan.h"

#include "filesystem.h"
#include "imagecodec.h"
#include "memorybudget.h"
#include "paths.h"
#include "texts.h"

#include <QFile>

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
    return {size.width() - grid.width() * tile.width(),
            size.height() - grid.height() * tile.height()};
}

SplitPlan planSplit(const ImageCodec &codec, const FileSystem &files, const QString &picture,
                    QSize grid, const QString &folder)
{
    SplitPlan plan;
    plan.picture = picture;
    plan.folder = folder;
    plan.grid = grid;
    const auto refuse = [&](const QString &path, const QString &reason) -> SplitPlan & {
        plan.failedPath = path;
        plan.reason = reason;
        return plan;
    };
    const PictureSize header = codec.readSize(picture);
    if (!header.ok())
        return refuse(picture, header.reason);
    plan.size = header.size;
    plan.tile = tileSize(plan.size.width(), plan.size.height(), grid.width(), grid.height());
    if (plan.tile.isEmpty())
        return refuse(picture, texts::pictureTooSmall);
    const int count = grid.width() * grid.height();
    for (int number = 1; number <= count; ++number)
        plan.names.append(tileFileName(picture, number, getDigit(count)));
    if (folder.isEmpty())
        return refuse(picture, texts::cannotCreateFolder);
    if (const QString tooLong = nameTooLong(files, folder, plan.names.last()); !tooLong.isEmpty())
        return refuse(tooLong, texts::badFileName);

    // Read in bands where the picture allows it: memory then grows with its width only.
    const OpenedBands opened = codec.openBands(picture);
    if (!opened.reader && !opened.reason.isEmpty())
        return refuse(picture, opened.reason);
    if (opened.reader)
        plan.source = opened.reader->opaque() ? CutSource::OpaqueBands : CutSource::Bands;
    plan.memory = cutMemory(plan.size.width(), plan.size.height(), grid.width(), grid.height(),
                            plan.source);
    if (plan.memory > availableMemory())
        return refuse(picture, texts::imageTooLarge);
    // A link that leads nowhere holds the name as well: making the folder would fail on it.
    if (files.nameTaken(folder) && !files.directoryExists(folder))
        return refuse(folder, texts::fileInTheWay);
    return plan;
}

} // namespace morvane
