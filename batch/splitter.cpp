#include "splitter.h"

#include "imagecodec.h"
#include "loading.h"
#include "memorybudget.h"
#include "naturalorder.h"
#include "paths.h"
#include "texts.h"
#include "tilecutter.h"
#include "tilerecord.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace morvane::batch {

QList<PictureSource> gatherPictures(const QStringList &paths, const QString &startDirectory)
{
    QList<PictureSource> pictures;
    const QDir start(startDirectory);
    for (const QString &path : paths) {
        const QString absolute = QDir::cleanPath(start.absoluteFilePath(path));
        const QFileInfo info(absolute);
        if (!info.isDir()) {
            QString reason;
            // A name that is not there at all says so, whatever its extension.
            if (!info.exists() && !info.isSymLink())
                reason = texts::fileNotFound;
            else if (!isAcceptedImagePath(path))
                reason = texts::extensionNotAccepted;
            pictures.append({path, absolute, reason});
            continue;
        }
        QStringList names = QDir(absolute).entryList(QDir::Files, QDir::NoSort);
        names.removeIf([](const QString &name) { return !isAcceptedImagePath(name); });
        std::sort(names.begin(), names.end(), naturalLess);
        if (names.isEmpty())
            pictures.append({path, absolute, texts::batch::noPictures});
        const QDir shown(path);
        for (const QString &name : std::as_const(names))
            pictures.append({shown.filePath(name), paths::combine(absolute, name), {}});
    }
    return pictures;
}

void MemoryBudget::acquire(qint64 bytes)
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [&] { return m_used == 0 || m_used + bytes <= m_bytes; });
    m_used += bytes;
}

void MemoryBudget::release(qint64 bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_used -= bytes;
    }
    m_released.notify_all();
}

namespace {

// What cutting a picture takes, read in bands where it can be, decoded whole otherwise.
qint64 memoryToCut(const OpenedBands &opened, QSize size, int columns, int rows)
{
    const CutSource source = !opened.reader ? CutSource::Whole
        : opened.reader->opaque()           ? CutSource::OpaqueBands
                                            : CutSource::Bands;
    return cutMemory(size.width(), size.height(), columns, rows, source);
}

class MemoryHeld
{
public:
    MemoryHeld(MemoryBudget &budget, qint64 bytes)
        : m_budget(budget)
        , m_bytes(bytes)
    {
        m_budget.acquire(m_bytes);
    }
    ~MemoryHeld() { m_budget.release(m_bytes); }
    MemoryHeld(const MemoryHeld &) = delete;
    MemoryHeld &operator=(const MemoryHeld &) = delete;

private:
    MemoryBudget &m_budget;
    const qint64 m_bytes;
};

QString sizeText(QSize size)
{
    return QStringLiteral("%1×%2").arg(size.width()).arg(size.height());
}

QString fileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString Splitter::outputFolder(const QString &picture) const
{
    const QString name = m_options.folder.isEmpty() ? paths::getFileNameWithoutExtension(picture)
                                                    : m_options.folder;
    if (name.trimmed().isEmpty())
        return {};
    return QDir::cleanPath(QDir(paths::getDirectoryName(picture)).absoluteFilePath(name));
}

// Each decision about a folder is taken under one lock, so that two pictures bound for the same
// new folder both see it as made by this run.
Splitter::FolderState Splitter::folderState(const QString &folder)
{
    const std::lock_guard lock(m_foldersMutex);
    if (m_madeFolders.contains(folder))
        return FolderState::MadeByThisRun;
    return m_files.directoryExists(folder) ? FolderState::ExistedBefore : FolderState::Missing;
}

FileResult Splitter::makeFolder(const QString &folder, bool dryRun)
{
    const std::lock_guard lock(m_foldersMutex);
    if (m_madeFolders.contains(folder))
        return FileResult::success();
    FileResult made = dryRun ? FileResult::success() : m_files.createDirectory(folder);
    if (made.ok)
        m_madeFolders.insert(folder);
    return made;
}

std::optional<QSize> Splitter::sizeToCut(const PictureSource &source, PictureReport &report) const
{
    if (!source.reason.isEmpty()) {
        report.fail(source.shown, source.reason);
        return std::nullopt;
    }
    const PictureSize header = m_codec.readSize(source.absolute);
    if (!header.ok()) {
        report.fail(source.shown, header.reason);
        return std::nullopt;
    }
    if (tileSize(header.size.width(), header.size.height(), m_options.columns, m_options.rows)
            .isEmpty()) {
        report.fail(source.shown, texts::pictureTooSmall);
        return std::nullopt;
    }
    return header.size;
}

PictureReport Splitter::split(const PictureSource &source, const std::function<void()> &onTile)
{
    PictureReport report;
    const int columns = m_options.columns;
    const int rows = m_options.rows;
    const std::optional<QSize> headerSize = sizeToCut(source, report);
    if (!headerSize)
        return report;
    const QString folder = outputFolder(source.absolute);
    if (folder.isEmpty())
        return report.fail(source.shown, texts::cannotCreateFolder);
    const FolderState state = folderState(folder);
    if (state == FolderState::ExistedBefore && !m_options.replace)
        return report.fail(source.shown, texts::batch::folderExists);

    // The tiles of this picture's last split there go first, but only those still exactly as
    // they were written: anything else in the folder belongs to the user.
    const QString recordPath = paths::combine(folder, recordFileName);
    if (state != FolderState::Missing) {
        QString failedPath;
        QString failedReason;
        const FileResult cleaned = updateRecord(m_files, folder, [&](TileRecord &record) {
            RecordedPicture *entry = record.find(source.absolute);
            if (entry == nullptr)
                return;
            QList<RecordedTile> left;
            for (const RecordedTile &tile : std::as_const(entry->tiles)) {
                const QString path = paths::combine(folder, tile.name);
                const QFileInfo info(path);
                if (!info.exists() && !info.isSymLink())
                    continue;
                if (!isUnchanged(path, tile)) {
                    report.err.append(texts::batch::tileKept.arg(tile.name));
                    continue;
                }
                const FileResult deleted = m_files.deleteFile(path);
                if (!deleted.ok) {
                    failedPath = path;
                    failedReason = deleted.reason;
                    left.append(tile);
                }
            }
            entry->tiles = left;
            if (left.isEmpty())
                record.remove(source.absolute);
        });
        if (!cleaned.ok)
            return report.fail(recordPath, cleaned.reason);
        if (!failedPath.isEmpty())
            return report.fail(failedPath, failedReason);
    }

    if (m_stop) {
        report.interrupted = true;
        return report.fail(source.shown, texts::batch::interrupted);
    }
    // Read band by band where the picture allows it: memory then grows with its width only.
    OpenedBands opened = m_codec.openBands(source.absolute);
    if (!opened.reader && !opened.reason.isEmpty())
        return report.fail(source.shown, opened.reason);
    QSize size = opened.reader ? opened.reader->size() : *headerSize;
    QSize tile = tileSize(size.width(), size.height(), columns, rows);
    if (tile.isEmpty())
        return report.fail(source.shown, texts::pictureTooSmall);
    const qint64 needed = memoryToCut(opened, size, columns, rows);
    // A picture decoded whole is measured again by its decoder, which knows its working memory.
    if (needed > availableMemory())
        return report.fail(source.shown, texts::imageTooLarge);
    const MemoryHeld memory(m_memory, needed);
    DecodedImage decoded;
    if (!opened.reader) {
        decoded = m_codec.decode(source.absolute);
        if (!decoded.ok())
            return report.fail(source.shown,
                               decoded.reason.isEmpty() ? texts::badImage : decoded.reason);
        size = decoded.image.size();
        tile = tileSize(size.width(), size.height(), columns, rows);
        if (tile.isEmpty())
            return report.fail(source.shown, texts::pictureTooSmall);
    }
    // Made only now, so that a picture that cannot be read leaves no empty folder behind.
    if (state == FolderState::Missing) {
        const FileResult made = makeFolder(folder, false);
        if (!made.ok)
            return report.fail(folder, made.reason);
    }

    RecordedPicture entry {source.absolute, size, QSize(columns, rows), tile, {}};
    const TileWriter write = [&](int index, const QString &path, const QByteArray &png) {
        if (m_stop)
            return FileResult::failure(texts::batch::interrupted);
        FileResult written = m_files.writeNewFile(path, png);
        if (written.ok) {
            entry.tiles.append(
                {fileName(path), tileRect(index, columns, tile), png.size(), sha256Hex(png)});
            onTile();
        }
        return written;
    };
    const CutResult cut = opened.reader
        ? cutTilesFromBands(*opened.reader, source.absolute, columns, rows, tile, folder, m_codec,
                            write)
        : cutTiles(decoded.image, source.absolute, columns, rows, tile, folder, m_codec, write);
    decoded.image = QImage();
    opened.reader.reset();
    // A picture found damaged part way keeps none of its tiles, as one refused at once.
    if (cut.damaged) {
        entry.tiles.removeIf([&](const RecordedTile &written) {
            return m_files.deleteFile(paths::combine(folder, written.name)).ok;
        });
    }

    // Whatever happened, the record lists exactly the tiles now on disk.
    if (!entry.tiles.isEmpty()) {
        const FileResult recorded = updateRecord(m_files, folder, [&](TileRecord &record) {
            record.remove(source.absolute);
            record.pictures.append(entry);
        });
        if (!recorded.ok)
            return report.fail(recordPath, recorded.reason);
    }
    if (!cut.ok()) {
        report.interrupted = m_stop && !cut.damaged;
        return report.fail(report.interrupted || cut.damaged ? source.shown : cut.failedPath,
                           cut.reason);
    }
    report.out.append(
        QStringList {source.shown, folder, QString::number(cut.written), sizeText(tile)}.join(
            QLatin1Char('\t')));
    return report;
}

PictureReport Splitter::dryRun(const PictureSource &source)
{
    PictureReport report;
    const int columns = m_options.columns;
    const int rows = m_options.rows;
    const std::optional<QSize> headerSize = sizeToCut(source, report);
    if (!headerSize)
        return report;
    const QSize size = *headerSize;
    const QSize tile = tileSize(size.width(), size.height(), columns, rows);
    // Whether the picture would be read in bands tells what a real run would need.
    const OpenedBands opened = m_codec.openBands(source.absolute);
    if (!opened.reader && !opened.reason.isEmpty())
        return report.fail(source.shown, opened.reason);
    if (memoryToCut(opened, size, columns, rows) > availableMemory())
        return report.fail(source.shown, texts::imageTooLarge);
    const QString folder = outputFolder(source.absolute);
    if (folder.isEmpty())
        return report.fail(source.shown, texts::cannotCreateFolder);
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        return report.fail(folder, texts::fileInTheWay);
    const FolderState state = folderState(folder);
    if (state == FolderState::ExistedBefore && !m_options.replace)
        return report.fail(source.shown, texts::batch::folderExists);
    if (state == FolderState::Missing)
        makeFolder(folder, true);

    const int count = columns * rows;
    const int digits = getDigit(count);
    report.out.append(QStringList {source.shown, folder, QString::number(count), sizeText(tile),
                                   QString::number(size.width() - columns * tile.width()),
                                   QString::number(size.height() - rows * tile.height()),
                                   tileFileName(source.absolute, 1, digits),
                                   tileFileName(source.absolute, count, digits)}
                          .join(QLatin1Char('\t')));
    return report;
}

} // namespace morvane::batch
