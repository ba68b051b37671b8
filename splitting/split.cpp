#include "split.h"

#include "filesystem.h"
#include "imagecodec.h"
#include "memorybudget.h"
#include "paths.h"
#include "texts.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace morvane {

namespace {

// Of the names a split still has to make (its folders and the longest tile name), the first a
// run would fail on for its length; empty when none.
QString nameTooLong(const FileQueries &files, const QString &folder, const QStringList &tileNames)
{
    const std::optional<qint64> longest = files.longestFileName(folder);
    if (!longest)
        return {};
    QString tileName;
    for (const QString &name : tileNames) {
        if (QFile::encodeName(name).size() > QFile::encodeName(tileName).size())
            tileName = name;
    }
    QString tooLong;
    for (QString path = paths::combine(folder, tileName); !files.exists(path);
         path = paths::getDirectoryName(path)) {
        if (QFile::encodeName(paths::getFileName(path)).size() > *longest)
            tooLong = path;
    }
    return tooLong;
}

QString formatExtension(TileFormat format)
{
    switch (format) {
    case TileFormat::Png:
        break;
    case TileFormat::Jpeg:
        return QStringLiteral("jpg");
    case TileFormat::Bmp:
        return QStringLiteral("bmp");
    }
    return QStringLiteral("png");
}

} // namespace

std::optional<QRgb> parseColour(const QString &text)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("#[0-9A-Fa-f]{6}")));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return qRgb(0, 0, 0) | text.mid(1).toUInt(nullptr, 16);
}

QString colourText(QRgb colour)
{
    return QStringLiteral("#%1").arg(colour & 0xffffffU, 6, 16, QLatin1Char('0'));
}

TileLayout tileLayout(QSize size, const TileOptions &options)
{
    return options.tile.isEmpty() ? TileLayout::byGrid(size, options.grid, options.edges)
                                  : TileLayout::byTile(size, options.tile, options.edges);
}

QString tileExtension(const TileOptions &options, const QString &picture,
                      std::optional<TileFormat> pictureFormat)
{
    switch (options.format) {
    case TileOptions::Format::Picture:
        // The window's tiles are PNG data under the picture's own extension.
        return paths::getExtension(picture).mid(1);
    case TileOptions::Format::Png:
        break;
    case TileOptions::Format::Jpeg:
        return formatExtension(TileFormat::Jpeg);
    case TileOptions::Format::Same:
        return formatExtension(pictureFormat.value_or(TileFormat::Png));
    }
    return formatExtension(TileFormat::Png);
}

QString defaultFolderName(const QString &picture)
{
    QString name = paths::getFileNameWithoutExtension(picture);
    if (name.trimmed().isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    return name;
}

namespace {

// The plan's tiles, their names and encoding, for a picture of `size`; refused only when the
// picture cannot be cut so (too small, too many tiles).
SplitPlan planTiles(const TileStyle &style, const QString &picture, QSize size,
                    const TileOptions &options, const QString &folder)
{
    SplitPlan plan;
    plan.size = size;
    const TileLayout layout = tileLayout(size, options);
    if (!layout.ok()) {
        plan.failedPath = picture;
        plan.reason = layout.reason();
        return plan;
    }
    plan.tile = layout.largestTile();
    plan.smallest = layout.smallestTile();
    plan.leftOver = layout.leftOver();

    // Every tile takes its picture's colours; a JPEG tile its picture's tables too.
    TileEncoding encoding {TileFormat::Png, style.profile, {}, 0};
    if (options.format == TileOptions::Format::Jpeg)
        encoding.format = TileFormat::Jpeg;
    else if (options.format == TileOptions::Format::Same)
        encoding.format = style.format.value_or(TileFormat::Png);
    if (encoding.format == TileFormat::Jpeg) {
        encoding.jpeg = style.jpeg;
        encoding.quality = options.quality;
    }
    const QString extension = tileExtension(options, picture, style.format);
    plan.extension = extension;
    TileGrid grid = layout.grid();
    grid.pad = options.pad;
    plan.cut = {picture, folder, grid,
                tileNames(layout, options.names, options.order, picture, extension), encoding};
    return plan;
}

} // namespace

SplitPlan planSplit(const ImageCodec &codec, const FileQueries &files, const QString &picture,
                    const TileOptions &options, const QString &folder, const HeldPicture &held)
{
    // Pixels held decoded come with what the tiles take over, and the file is not read at all;
    // otherwise the picture is opened once, for its size, that and its bands, which the cut
    // then reads.
    OpenedPicture opened;
    if (held.pixels != nullptr)
        opened.style = held.style;
    else
        opened = codec.open(picture);
    if (held.size.isValid())
        opened.size = held.size;
    SplitPlan plan;
    const auto refuse = [&](const QString &path, const QString &reason) -> SplitPlan & {
        plan.failedPath = path;
        plan.reason = reason;
        return plan;
    };
    if (!opened.ok())
        return refuse(picture, opened.reason);
    plan = planTiles(opened.style, picture, opened.size, options, folder);
    if (!plan.ok())
        return plan;
    if (folder.isEmpty())
        return refuse(picture, texts::cannotCreateFolder);
    // A tile under a name of the program's own would be taken for a leftover and deleted.
    for (const QString &name : std::as_const(plan.cut.names)) {
        if (FileQueries::isWorkingFileName(name))
            return refuse(paths::combine(folder, name), texts::tileNameReserved);
    }
    if (const QString tooLong = nameTooLong(files, folder, plan.cut.names); !tooLong.isEmpty())
        return refuse(tooLong, texts::badFileName);
    // A link that leads nowhere holds the name as well: making the folder would fail on it.
    if (files.nameTaken(folder) && !files.directoryExists(folder))
        return refuse(folder, texts::fileInTheWay);
    if (held.pixels != nullptr)
        return plan;
    // Read in bands where the picture allows it: memory then grows with its width only.
    if (opened.bands) {
        plan.source = opened.bands->opaque() ? CutSource::OpaqueBands : CutSource::Bands;
        plan.bands = std::move(opened.bands);
    }
    plan.memory = cutMemory(plan.size, plan.cut.grid, plan.source, plan.cut.encoding.format);
    if (plan.memory > availableMemory())
        return refuse(picture, texts::imageTooLarge);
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
    } else if (plan.bands) {
        // A picture planned at the size the window loaded it at may have changed since.
        if (plan.bands->size() != plan.size)
            return refused(texts::changedSinceLoaded);
        cut = cutTilesFromBands(*plan.bands, plan.cut, codec, put);
    } else {
        // Held whole only for as long as the cut takes.
        const DecodedImage decoded = codec.decode(picture);
        if (!decoded.ok())
            return refused(decoded.reason.isEmpty() ? texts::badImage : decoded.reason);
        // Pixels that disagree with the header the plan was made from.
        if (decoded.image.size() != plan.size) {
            const bool tooSmall = decoded.image.width() < plan.cut.grid.columns()
                || decoded.image.height() < plan.cut.grid.rows();
            return refused(tooSmall ? texts::pictureTooSmall : texts::badImage);
        }
        cut = cutTiles(decoded.image, plan.cut, codec, put);
    }
    // A file found damaged part way keeps none of the tiles it gave, as one refused at once.
    if (cut.damaged)
        sink.takeBack();
    return cut;
}

} // namespace morvane
