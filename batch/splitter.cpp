#include "splitter.h"

#include "paths.h"
#include "split.h"
#include "texts.h"
#include "tilecutter.h"
#include "tilerecord.h"

#include <QDir>

namespace morvane::batch {

void MemoryShare::acquire(qint64 bytes)
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [&] { return m_used == 0 || m_used + bytes <= m_bytes; });
    m_used += bytes;
}

void MemoryShare::release(qint64 bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        m_used -= bytes;
    }
    m_released.notify_all();
}

namespace {

class MemoryHeld
{
public:
    MemoryHeld(MemoryShare &budget, qint64 bytes)
        : m_budget(budget)
        , m_bytes(bytes)
    {
        m_budget.acquire(m_bytes);
    }
    ~MemoryHeld() { m_budget.release(m_bytes); }
    MemoryHeld(const MemoryHeld &) = delete;
    MemoryHeld &operator=(const MemoryHeld &) = delete;

private:
    MemoryShare &m_budget;
    const qint64 m_bytes;
};

// A range of tile sizes, each side from its smallest to its largest: "12-13×5-6".
QString sizesText(QSize smallest, QSize largest)
{
    const auto range = [](int low, int high) {
        return low == high ? QString::number(low) : QStringLiteral("%1-%2").arg(low).arg(high);
    };
    return range(smallest.width(), largest.width()) + QStringLiteral("×")
        + range(smallest.height(), largest.height());
}

TileOptions tileOptions(const Options &options)
{
    TileOptions tiles;
    tiles.grid = QSize(options.columns, options.rows);
    if (!options.tile.isEmpty())
        tiles.grid = QSize();
    tiles.tile = options.tile;
    tiles.edges = options.edges;
    tiles.pad = options.padColour;
    tiles.names = options.name;
    tiles.order = options.order;
    tiles.format = options.format;
    tiles.quality = options.quality;
    return tiles;
}

// The batch's tiles: each written without a name and synced, journalled, and only then named,
// never replacing a file; a stop asked for is heard before each.
class JournalledTiles final : public TileSink
{
public:
    JournalledTiles(FileSystem &files, const QString &folder, const QString &key,
                    const std::atomic<bool> &stop, const QList<RecordedTile> &planned,
                    const std::function<void()> &onTile)
        : m_files(files)
        , m_folder(folder)
        , m_key(key)
        , m_stop(stop)
        , m_planned(planned)
        , m_onTile(onTile)
    { }

    FileResult put(int index, const QString &path, const QByteArray &bytes) override
    {
        if (m_stop)
            return FileResult::failure(texts::batch::interrupted);
        UnnamedFile file = m_files.writeUnnamed(m_folder, bytes);
        if (!file.file)
            return FileResult::failure(file.reason);
        const RecordedTile &planned = m_planned.at(index);
        const RecordedTile done {planned.name, planned.rect, bytes.size(), sha256Hex(bytes)};
        // The journal hears of the tile before it has its name, so a tile on disk is never
        // one the next run cannot recognise.
        FileResult named = journalTile(m_files, m_folder, m_stop, m_key, done);
        if (named.ok())
            named = m_files.nameFile(*file.file, path);
        if (named.ok()) {
            m_written.append(done);
            m_onTile();
        }
        return named;
    }

    /// Deletes the tiles written; those that cannot be deleted stay written.
    void takeBack() override
    {
        m_written.removeIf([&](const RecordedTile &tile) {
            return m_files.deleteFile(paths::combine(m_folder, tile.name)).ok();
        });
    }

    const QList<RecordedTile> &written() const { return m_written; }

private:
    FileSystem &m_files;
    const QString m_folder;
    const QString m_key;
    const std::atomic<bool> &m_stop;
    const QList<RecordedTile> &m_planned;
    const std::function<void()> &m_onTile;
    QList<RecordedTile> m_written;
};

} // namespace

QString Splitter::outputFolder(const QString &picture) const
{
    const QString name = m_options.folder.isEmpty() ? defaultFolderName(picture) : m_options.folder;
    if (name.trimmed().isEmpty())
        return {};
    return QDir::cleanPath(QDir(paths::getDirectoryName(picture)).absoluteFilePath(name));
}

QString Splitter::refusedUnread(const PictureSource &source) const
{
    if (!source.reason.isEmpty())
        return source.reason;
    if (m_options.folder.isEmpty() && defaultFolderName(source.absolute).isEmpty())
        return texts::noFolderFromPictureName;
    return {};
}

FileResult Splitter::makeFolder(const QString &folder, bool dryRun)
{
    const std::lock_guard lock(m_foldersMutex);
    if (m_madeFolders.contains(folder))
        return FileResult::success();
    FileResult made = dryRun ? FileResult::success() : m_files.createDirectory(folder);
    if (made.ok())
        m_madeFolders.insert(folder);
    return made;
}

// A refused plan's line: the path the refusal is about, the picture as the command line gave it.
PictureReport &Splitter::refuse(PictureReport &report, const PictureSource &source,
                                const SplitPlan &plan)
{
    return report.fail(plan.failedPath == source.absolute ? source.shown : plan.failedPath,
                       plan.reason);
}

// Why an existing folder is not cut into without --replace: an unfinished split of the picture
// there is told apart from a finished one.
QString Splitter::refusal(const QString &folder, const QString &key) const
{
    RecordRead read = readRecord(m_files, folder);
    const RecordedPicture *entry = read.record ? read.record->find(key) : nullptr;
    return entry != nullptr && entry->pending ? texts::batch::unfinished
                                              : texts::batch::folderExists;
}

PictureReport Splitter::split(const PictureSource &source, const std::function<void()> &onTile)
{
    PictureReport report;
    if (const QString refused = refusedUnread(source); !refused.isEmpty())
        return report.fail(source.shown, refused);
    const QString folder = outputFolder(source.absolute);
    const TileOptions options = tileOptions(m_options);
    SplitPlan plan = planSplit(m_codec, m_files, source.absolute, options, folder);
    if (!plan.ok())
        return refuse(report, source, plan);
    const auto stopped = [&](const QString &path, const QString &reason) -> PictureReport & {
        report.interrupted = reason == texts::batch::interrupted;
        return report.fail(report.interrupted ? source.shown : path, reason);
    };
    // One run at a time cuts a picture: another waits here, then finds this one's tiles in the
    // record as tiles of its own to replace.
    const LockResult pictureLock = m_files.lock(source.absolute, m_stop);
    if (!pictureLock.lock)
        return stopped(source.shown, pictureLock.reason);
    const FolderUse use(*this, folder);
    const QString key = recordKey(folder, source.absolute);
    if (use.state == FolderState::ExistedBefore && !m_options.replace)
        return report.fail(source.shown, refusal(folder, key));

    if (m_stop)
        return stopped(source.shown, texts::batch::interrupted);
    // Planned again, as the file may have changed while this picture waited its turn.
    plan = planSplit(m_codec, m_files, source.absolute, options, folder);
    if (!plan.ok())
        return refuse(report, source, plan);
    const MemoryHeld memory(m_memory, plan.memory);
    if (use.state == FolderState::Missing) {
        const FileResult made = makeFolder(folder, false);
        if (!made.ok())
            return report.fail(folder, made.reason);
    }

    // Before the first tile, the record lists every tile about to be written: whatever instant
    // the run ends at, the next one knows which files under those names may be its own.
    const QString recordPath = paths::combine(folder, recordFileName);
    const QSize grid(plan.cut.grid.columns(), plan.cut.grid.rows());
    RecordedPicture entry {key, source.absolute, plan.size,     grid, plan.tile, true,
                           {},  options,         plan.extension};
    for (int index = 0; index < plan.cut.names.size(); ++index)
        entry.tiles.append({plan.cut.names.at(index), plan.cut.grid.rect(index), 0, {}});
    {
        OpenedRecord record = FolderRecord::open(m_files, folder, m_stop);
        if (!record.folder)
            return stopped(record.path, record.reason);
        // The tiles of this picture's last split there go first, but only those still exactly
        // as they were written: anything else in the folder belongs to the user.
        const FolderRecord::Removal removal = record.folder->removeTiles(key, plan.cut.names);
        for (const QString &kept : removal.kept)
            report.err.append(QStringList {texts::batch::tileKept.arg(kept)});
        if (removal.failedPath.isEmpty())
            record.folder->record.pictures.append(entry);
        const FileResult saved = record.folder->save();
        if (!removal.failedPath.isEmpty())
            return report.fail(removal.failedPath, removal.reason);
        if (!saved.ok())
            return report.fail(recordPath, saved.reason);
    }

    JournalledTiles tiles(m_files, folder, key, m_stop, entry.tiles, onTile);
    const CutResult cut = runSplit(plan, m_codec, tiles);

    // Whatever happened, the record now lists exactly the tiles on disk: the tiles' names are
    // made to last first, then the record that counts them as done.
    const FileResult finished = finishRecord(folder, key, tiles.written(), cut.ok());
    if (!finished.ok()) {
        // The record still says the split is under way, which stays true once its tiles are
        // gone again.
        tiles.takeBack();
        return report.fail(recordPath, finished.reason);
    }
    if (!cut.ok()) {
        report.interrupted = m_stop && !cut.damaged;
        // A failure of the picture itself (damaged, unreadable, or no memory left) names it as
        // given.
        const bool ofThePicture = cut.damaged || cut.failedPath == source.absolute;
        return report.fail(report.interrupted || ofThePicture ? source.shown : cut.failedPath,
                           cut.reason);
    }
    report.out.append(QStringList {source.shown, folder, QString::number(cut.written),
                                   sizesText(plan.smallest, plan.tile)});
    return report;
}

FileResult Splitter::finishRecord(const QString &folder, const QString &key,
                                  const QList<RecordedTile> &written, bool complete)
{
    if (!written.isEmpty()) {
        FileResult synced = m_files.syncFolder(folder);
        if (!synced.ok())
            return synced;
    }
    // Even a stopping run brings its record up to date.
    const std::atomic<bool> carryOn = false;
    OpenedRecord record = FolderRecord::open(m_files, folder, carryOn);
    if (!record.folder)
        return FileResult::failure(record.reason);
    // A split cut short stays pending, its written tiles known from the journal, so that the
    // next run tells it apart from a finished one.
    RecordedPicture *entry = record.folder->record.find(key);
    if (written.isEmpty())
        record.folder->record.remove(key);
    else if (entry != nullptr && complete) {
        entry->pending = false;
        entry->tiles = written;
    }
    return record.folder->save();
}

Splitter::FolderUse::FolderUse(Splitter &splitter, QString folder)
    : m_splitter(splitter)
    , m_folder(std::move(folder))
{
    const std::lock_guard lock(m_splitter.m_foldersMutex);
    ++m_splitter.m_folderUsers[m_folder];
    if (m_splitter.m_madeFolders.contains(m_folder))
        state = FolderState::MadeByThisRun;
    else
        state = m_splitter.m_files.directoryExists(m_folder) ? FolderState::ExistedBefore
                                                             : FolderState::Missing;
}

// A folder this run made stays only if a tile went into it: a picture that failed before its
// first tile leaves nothing that a later run would take for its own.
Splitter::FolderUse::~FolderUse()
{
    const std::lock_guard lock(m_splitter.m_foldersMutex);
    if (--m_splitter.m_folderUsers[m_folder] > 0 || !m_splitter.m_madeFolders.contains(m_folder)
        || !m_splitter.m_files.directoryExists(m_folder))
        return;
    m_splitter.m_files.removeEmptyFolder(m_folder);
    if (!m_splitter.m_files.directoryExists(m_folder))
        m_splitter.m_madeFolders.remove(m_folder);
}

PictureReport Splitter::dryRun(const PictureSource &source)
{
    PictureReport report;
    if (const QString refused = refusedUnread(source); !refused.isEmpty())
        return report.fail(source.shown, refused);
    const QString folder = outputFolder(source.absolute);
    const SplitPlan plan
        = planSplit(m_codec, m_files, source.absolute, tileOptions(m_options), folder);
    if (!plan.ok())
        return refuse(report, source, plan);
    const FolderUse use(*this, folder);
    if (use.state == FolderState::ExistedBefore && !m_options.replace)
        return report.fail(source.shown, refusal(folder, recordKey(folder, source.absolute)));
    if (use.state == FolderState::Missing)
        makeFolder(folder, true);
    report.out.append(QStringList {
        source.shown, folder, QString::number(plan.cut.names.size()),
        sizesText(plan.smallest, plan.tile), QString::number(plan.leftOver().width()),
        QString::number(plan.leftOver().height()), plan.cut.names.first(), plan.cut.names.last()});
    return report;
}

} // namespace morvane::batch
