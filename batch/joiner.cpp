#include "joiner.h"

#include "filesystem.h"
#include "imagecodec.h"
#include "memorybudget.h"
#include "paths.h"
#include "texts.h"
#include "tilecutter.h"
#include "tilerecord.h"

#include <QDir>

#include <cstring>

namespace morvane::batch {

namespace {

PictureReport joinPicture(const RecordedPicture &picture, const QString &folder,
                          const QString &output, const ImageCodec &codec,
                          const FileQueries &queries, DurableFiles &durable)
{
    PictureReport report;
    const QString shown = QDir::cleanPath(QDir(folder).absoluteFilePath(picture.source));
    const int count = picture.grid.width() * picture.grid.height();
    // Every tile of the record is in its place under its name: the record was read so.
    if (picture.pending || picture.tiles.size() != count)
        return report.fail(shown, texts::batch::tilesIncomplete);
    QRect covered;
    for (const RecordedTile &tile : picture.tiles) {
        const QString path = paths::combine(folder, tile.name);
        if (!isUnchanged(queries, path, tile))
            return report.fail(path,
                               queries.readFile(path, 0, {}, FileQueries::Links::Refused).missing
                                   ? texts::fileNotFound
                                   : texts::batch::tileChanged);
        covered |= tile.rect;
    }

    // The picture as the tiles hold it: without what they dropped, and without their padding.
    const QRect joinedRect = covered & QRect(QPoint(0, 0), picture.size);
    const QSize size = joinedRect.size();
    if (!fitsInMemory(size.width(), size.height()))
        return report.fail(shown, texts::imageTooLarge);
    QImage joined(size, QImage::Format_RGB32);
    if (joined.isNull())
        return report.fail(shown, texts::imageTooLarge);
    for (const RecordedTile &tile : picture.tiles) {
        const QString path = paths::combine(folder, tile.name);
        const DecodedImage decoded = codec.decode(path);
        if (!decoded.ok() || decoded.image.size() != tile.rect.size())
            return report.fail(path, texts::batch::tileNotDecoded);
        // Tiles are opaque, laid over white when they were cut: their rows go in as they are.
        const QRect inside = tile.rect & joinedRect;
        const std::size_t rowBytes = std::size_t(inside.width()) * 4;
        for (int y = 0; y < inside.height(); ++y)
            std::memcpy(joined.scanLine(inside.y() + y) + std::size_t(inside.x()) * 4,
                        decoded.image.constScanLine(inside.y() - tile.rect.y() + y)
                            + std::size_t(inside.x() - tile.rect.x()) * 4,
                        rowBytes);
    }
    // The tiles carry their picture's colours; so does the picture they make.
    const TileEncoding encoding {
        TileFormat::Png,
        codec.readTileStyle(paths::combine(folder, picture.tiles.first().name)).profile,
        {},
        0};
    const QByteArray png = codec.encodeTile(joined, encoding);
    joined = QImage();
    const FileResult written = png.isEmpty() ? FileResult::failure(texts::imageTooLarge)
                                             : writeNewFile(queries, durable, output, png);
    if (!written.ok())
        return report.fail(output, written.reason);
    QStringList line {shown, output, QString::number(count),
                      QStringLiteral("%1×%2").arg(size.width()).arg(size.height())};
    // A JPEG tile is its pixels after a lossy encoding: the picture comes back near, not exact.
    if (picture.options.format != TileOptions::Format::Picture
        && picture.extension == QLatin1String("jpg"))
        line.append(texts::batch::joinedFromJpeg);
    report.out.append(line);
    return report;
}

} // namespace

JoinOutcome joinTiles(const Options &options, const QString &startDirectory,
                      const ImageCodec &codec, const FileQueries &queries, DurableFiles &durable)
{
    JoinOutcome outcome;
    const QDir start(startDirectory);
    const QString folder = QDir::cleanPath(start.absoluteFilePath(options.joinFolder));
    const RecordRead read = queries.directoryExists(folder)
        ? readRecord(queries, folder)
        : RecordRead {std::nullopt, texts::fileNotFound};
    const std::optional<TileRecord> &record = read.record;
    if (!record) {
        outcome.pictures.append(PictureReport().fail(options.joinFolder, read.reason));
        return outcome;
    }
    if (!options.output.isEmpty() && record->pictures.size() > 1) {
        outcome.usageError = texts::batch::outputWithManyPictures.arg(record->pictures.size());
        return outcome;
    }

    // Beside the folder, named after the picture; the second of two pictures with one base name
    // takes its extension into the name too.
    const QString parent = paths::getDirectoryName(folder);
    QStringList bases;
    for (const RecordedPicture &picture : record->pictures) {
        QString output;
        if (!options.output.isEmpty()) {
            output = QDir::cleanPath(start.absoluteFilePath(options.output));
        } else {
            const QString base = paths::getFileNameWithoutExtension(picture.source);
            QString name = base;
            if (bases.contains(base))
                name += QLatin1Char('_') + paths::getExtension(picture.source).mid(1);
            bases.append(base);
            output = paths::combine(parent, name + QStringLiteral("_joined.png"));
        }
        // Said before any tile is read, naming what is in the way or missing.
        const QString outputFolder = paths::getDirectoryName(output);
        if (queries.directoryExists(output))
            outcome.pictures.append(PictureReport().fail(output, texts::folderInTheWay));
        else if (!queries.directoryExists(outputFolder))
            outcome.pictures.append(PictureReport().fail(
                outputFolder,
                queries.exists(outputFolder) ? texts::fileInTheWay : texts::fileNotFound));
        else
            outcome.pictures.append(joinPicture(picture, folder, output, codec, queries, durable));
    }
    return outcome;
}

} // namespace morvane::batch
