#include "splitter.h"

#include "memorybudget.h"
#include "paths.h"
#include "split.h"
#include "texts.h"
#include "tilecutter.h"
#include "tilerecord.h"

#include <QDir>

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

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

// The batch's tiles: each written without a name, then, a group at a time, their bytes made to
// last, the journal told of them, and only then named, never replacing a file. A group's syncs
// are paid once for all its tiles; a stop asked for is heard before each tile.
class JournalledTiles final : public TileSink
{
public:
    /// `waitingFiles` counts the tiles not named yet of every picture being cut; at
    /// `maxWaitingFiles` a group is named at once.
    JournalledTiles(FileChanges &changes, DurableFiles &durable, PictureRecord &record,
                    const QString &folder, const std::atomic<bool> &stop,
                    const QList<RecordedTile> &planned, const std::function<void()> &onTile,
                    std::atomic<int> &waitingFiles, int maxWaitingFiles)
        : m_changes(changes)
        , m_durable(durable)
        , m_record(record)
        , m_folder(folder)
        , m_stop(stop)
        , m_planned(planned)
        , m_onTile(onTile)
        , m_waitingFiles(waitingFiles)
        , m_maxWaitingFiles(maxWaitingFiles)
    { }
    ~JournalledTiles() override { drop(); }
    JournalledTiles(const JournalledTiles &) = delete;
    JournalledTiles &operator=(const JournalledTiles &) = delete;

    TilePut put(int index, const QString &path, const QByteArray &bytes) override
    {
        if (m_stop)
            return TilePut::stop();
        UnnamedFile file = m_durable.writeUnnamed(m_folder, bytes);
        if (!file.file)
            return TilePut::failed(file.reason);
        const RecordedTile &planned = m_planned.at(index);
        m_waiting.push_back({std::move(file.file),
                             path,
                             {planned.name, planned.rect, bytes.size(), sha256Hex(bytes)}});
        m_waitingBytes += bytes.size();
        const int open = ++m_waitingFiles;
        if (m_waiting.size() < maxWaitingTiles && m_waitingBytes < maxWaitingBytes
            && open < m_maxWaitingFiles)
            return TilePut::written();
        return TilePut::of(commit());
    }

    /// Names the tiles written since the last commit: their bytes are made to last, then the
    /// journal's lines for them, so a tile under its name is never one the next run cannot
    /// recognise. A failure names the tile it is about in failedPath().
    FileResult commit()
    {
        QList<HeldLock *> files;
        QList<RecordedTile> tiles;
        for (const Waiting &waiting : m_waiting) {
            files.append(waiting.file.get());
            tiles.append(waiting.tile);
        }
        FileResult done = files.isEmpty() ? FileResult::success() : m_durable.syncFiles(files);
        if (done.ok() && !tiles.isEmpty())
            done = m_record.journalTiles(tiles);
        m_failedPath = done.ok() || m_waiting.empty() ? QString() : m_waiting.front().path;
        for (const Waiting &waiting : m_waiting) {
            if (!done.ok())
                break;
            done = m_durable.nameFile(*waiting.file, waiting.path);
            if (!done.ok()) {
                m_failedPath = waiting.path;
                break;
            }
            m_written.append(waiting.tile);
            m_onTile();
        }
        drop();
        return done;
    }

    /// Deletes the tiles written, and forgets those not named yet, which leave nothing behind;
    /// those that cannot be deleted stay written, the first named by notTakenBack().
    void takeBack() override
    {
        drop();
        m_written.removeIf([&](const RecordedTile &tile) {
            const QString path = paths::combine(m_folder, tile.name);
            const FileResult deleted = m_changes.deleteFile(path);
            if (!deleted.ok() && m_notTakenBack.isEmpty()) {
                m_notTakenBack = path;
                m_takeBackFailure = deleted;
            }
            return deleted.ok();
        });
    }

    const QList<RecordedTile> &written() const { return m_written; }
    const QString &failedPath() const { return m_failedPath; }
    /// The first tile takeBack() could not delete, and why; empty when there was none.
    const QString &notTakenBack() const { return m_notTakenBack; }
    const FileResult &takeBackFailure() const { return m_takeBackFailure; }

private:
    void drop()
    {
        m_waitingFiles -= int(m_waiting.size());
        m_waiting.clear();
        m_waitingBytes = 0;
    }

    // A group is named when this many tiles, or bytes, wait: each holds a file open.
    static constexpr std::size_t maxWaitingTiles = 256;
    static constexpr qint64 maxWaitingBytes = qint64(64) << 20;

    struct Waiting
    {
        std::unique_ptr<HeldLock> file;
        QString path;
        RecordedTile tile;
    };

    FileChanges &m_changes;
    DurableFiles &m_durable;
    PictureRecord &m_record;
    const QString m_folder;
    const std::atomic<bool> &m_stop;
    const QList<RecordedTile> &m_planned;
    const std::function<void()> &m_onTile;
    std::atomic<int> &m_waitingFiles;
    const int m_maxWaitingFiles;
    std::vector<Waiting> m_waiting;
    qint64 m_waitingBytes = 0;
    QList<RecordedTile> m_written;
    QString m_failedPath;
    QString m_notTakenBack;
    FileResult m_takeBackFailure;
};

// The tiles of `entry` that are on disk.
QList<RecordedTile> writtenTiles(const RecordedPicture &entry)
{
    QList<RecordedTile> written;
    for (const RecordedTile &tile : entry.tiles) {
        if (tile.written())
            written.append(tile);
    }
    return written;
}

// The first of `names` that a file or anything else already holds in `folder`, or null.
const QString *firstTaken(const FileQueries &files, const QString &folder, const QStringList &names)
{
    const auto taken = std::find_if(names.begin(), names.end(), [&](const QString &name) {
        return files.nameTaken(paths::combine(folder, name));
    });
    return taken == names.end() ? nullptr : &*taken;
}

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
    FileResult made = dryRun ? FileResult::success() : m_files.changes.createDirectory(folder);
    if (made.ok())
        m_madeFolders.insert(folder);
    return made;
}

// A refused plan's line: the path the refusal is about, the picture as the command line gave it.
PictureReport &Splitter::refuse(PictureReport &report, const PictureSource &source,
                                const SplitPlan &plan)
{
    return report.refuse(plan.failedPath == source.absolute ? source.shown : plan.failedPath,
                         plan.reason);
}

namespace {

// Why an existing folder is not cut into without --replace, from the picture's entry there: an
// unfinished split of the picture is told apart from a finished one.
QString refusalFor(const std::optional<RecordedPicture> &entry)
{
    return entry && entry->pending ? texts::batch::unfinished : texts::batch::folderExists;
}

} // namespace

QString Splitter::refusal(const QString &folder, const QString &key) const
{
    return refusalFor(readEntry(m_files.queries, folder, key).entry);
}

// Copies of one command run with --shard make the folders they share as they come to them: a
// folder one of them made a moment before is no sign of an earlier split. A shard cuts into a
// folder whose record knows nothing of this picture, or that has no record and no file yet, as
// long as no file holds a tile's name.
bool Splitter::refuseExistingFolder(PictureReport &report, const PictureSource &source,
                                    const QString &folder, const QStringList &tileNames) const
{
    const QString key = recordKey(folder, source.absolute);
    if (!m_options.shard) {
        report.refuse(source.shown, refusal(folder, key));
        return true;
    }
    // Only this picture's entry is read, and the folder listed only while it has no record:
    // a shard's tiles come only after its record, so files found then are the user's.
    const EntryRead read = readEntry(m_files.queries, folder, key);
    const QString recordPath = paths::combine(folder, recordFileName);
    const auto usersFolder = [&] {
        return !m_files.queries.nameTaken(recordPath)
            && !m_files.queries.listFiles(folder).isEmpty()
            && !m_files.queries.nameTaken(recordPath);
    };
    if (!read.ok())
        report.refuse(source.shown, read.reason);
    else if (read.entry)
        report.refuse(source.shown, refusalFor(read.entry));
    else if (usersFolder())
        report.refuse(source.shown, texts::batch::folderExists);
    else if (const QString *taken = firstTaken(m_files.queries, folder, tileNames))
        report.refuse(paths::combine(folder, *taken), texts::fileInTheWay);
    return report.failed;
}

// Shards in one folder take turns through its lock; on a file system that keeps no locks they
// would write its record over each other's.
FileResult Splitter::shardsTakeTurns(const QString &folder, FolderState state)
{
    if (!m_options.shard || (m_options.folder.isEmpty() && state != FolderState::ExistedBefore))
        return FileResult::success();
    const LockResult locked = m_files.durable.lock(folder, m_stop);
    if (!locked.lock)
        return FileResult::failure(locked.reason);
    return locked.unheld ? FileResult::failure(texts::batch::shardsWithoutLocks)
                         : FileResult::success();
}

PictureReport Splitter::reportOn(const PictureSource &source) const
{
    PictureReport report;
    report.picture = source.absolute;
    report.folder = outputFolder(source.absolute);
    return report;
}

PictureReport Splitter::split(const PictureSource &source, const std::function<void()> &onTile)
{
    PictureReport report = reportOn(source);
    if (const QString refused = refusedUnread(source); !refused.isEmpty())
        return report.refuse(source.shown, refused);
    const QString folder = report.folder;
    const std::optional<FileIdentity> planned = m_files.queries.identify(source.absolute);
    SplitPlan plan = planSplit(m_codec, m_files.queries, source.absolute, m_options.tiles, folder);
    if (!plan.ok())
        return refuse(report, source, plan);
    const auto stopped = [&](const QString &path, const QString &reason) -> PictureReport & {
        report.interrupted = reason == texts::batch::interrupted;
        return report.fail(report.interrupted ? source.shown : path, reason);
    };
    // One run at a time cuts a picture: another waits here, then finds this one's tiles in the
    // record as tiles of its own to replace.
    const LockResult pictureLock = m_files.durable.lock(source.absolute, m_stop);
    if (!pictureLock.lock)
        return stopped(source.shown, pictureLock.reason);
    const FolderUse use(*this, folder);
    const QString key = recordKey(folder, source.absolute);
    if (use.state == FolderState::ExistedBefore && !m_options.replace
        && refuseExistingFolder(report, source, folder, plan.cut.names))
        return report;

    if (m_stop)
        return stopped(source.shown, texts::batch::interrupted);
    // Planned again when the file changed while this picture waited its turn; otherwise the
    // plan, and the file it holds open, are those the cut runs.
    if (!planned || m_files.queries.identify(source.absolute) != planned) {
        plan = planSplit(m_codec, m_files.queries, source.absolute, m_options.tiles, folder);
        if (!plan.ok())
            return refuse(report, source, plan);
    }
    const MemoryHeld memory(m_memory, plan.memory);
    if (use.state == FolderState::Missing) {
        const FileResult made = makeFolder(folder, false);
        if (!made.ok())
            return report.fail(folder, made.reason);
    }
    const FileResult turns = shardsTakeTurns(folder, use.state);
    if (!turns.ok())
        return stopped(folder, turns.reason);

    // Before the first tile, the record lists every tile about to be written: whatever instant
    // the run ends at, the next one knows which files under those names may be its own.
    const QString recordPath = paths::combine(folder, recordFileName);
    const QSize grid(plan.cut.grid.columns(), plan.cut.grid.rows());
    RecordedPicture entry {key, source.absolute, plan.size,     grid, plan.tile, true,
                           {},  m_options.tiles, plan.extension};
    entry.tiles.reserve(plan.cut.names.size());
    for (int index = 0; index < plan.cut.names.size(); ++index)
        entry.tiles.append({plan.cut.names.at(index), plan.cut.grid.rect(index), 0, {}});
    OpenedRecord opened = PictureRecord::open(m_files, folder, key, m_stop);
    if (!opened.picture)
        return stopped(opened.path, opened.reason);
    PictureRecord &record = *opened.picture;
    // The tiles of this picture's last split there go first, but only those still exactly as
    // they were written: anything else in the folder belongs to the user.
    const ReplacedTiles replaced = keepReplaced(record, folder);
    const PictureRecord::Removal removal = record.removeTiles(plan.cut.names);
    for (const QString &kept : removal.kept)
        report.err.append(QStringList {texts::batch::tileKept.arg(kept)});
    if (!removal.failedPath.isEmpty()) {
        const std::optional<RecordedPicture> &left = record.entry();
        record.finish(left ? writtenTiles(*left) : QList<RecordedTile>(), !left || !left->pending);
        return report.fail(removal.failedPath, removal.reason);
    }
    if (const FileResult begun = record.begin(entry); !begun.ok()) {
        record.finish({}, false);
        return report.fail(recordPath, begun.reason);
    }

    cutAndRecord(report, source, plan, record, entry, onTile);
    if (report.interrupted)
        putBackReplaced(record, folder, replaced);
    return report;
}

Splitter::ReplacedTiles Splitter::keepReplaced(const PictureRecord &record,
                                               const QString &folder) const
{
    ReplacedTiles replaced;
    const std::optional<RecordedPicture> &entry = record.entry();
    if (m_stopped != StoppedPicture::TakenBack || !entry || entry->pending)
        return replaced;
    // Held in memory, as their bytes and their names go: only when that takes a small part of
    // what the process may have.
    qint64 bytes = 0;
    for (const RecordedTile &tile : entry->tiles)
        bytes += tile.bytes;
    if (bytes > availableMemory() / 8)
        return replaced;
    replaced.entry = entry;
    for (const RecordedTile &tile : entry->tiles) {
        if (!tile.written())
            continue;
        const FileData data
            = m_files.queries.readFile(paths::combine(folder, tile.name), tile.bytes,
                                       texts::batch::tileChanged, FileQueries::Links::Refused);
        // Only a tile still as written is removed, and so put back.
        if (data.ok() && sha256Hex(data.bytes) == tile.sha256)
            replaced.files.append({tile, data.bytes});
    }
    return replaced;
}

void Splitter::putBackReplaced(PictureRecord &record, const QString &folder,
                               const ReplacedTiles &replaced)
{
    if (!replaced.entry)
        return;
    QList<RecordedTile> back;
    for (const auto &[tile, bytes] : replaced.files) {
        if (writeNewFile(m_files.queries, m_files.durable, paths::combine(folder, tile.name), bytes)
                .ok())
            back.append(tile);
    }
    if (back.isEmpty())
        return;
    RecordedPicture pending = *replaced.entry;
    pending.pending = true;
    if (record.begin(pending).ok())
        record.finish(back, true);
}

// Cuts the picture as `plan` says, `entry` begun in `record`, and brings the entry up to date
// with what the cut left.
PictureReport &Splitter::cutAndRecord(PictureReport &report, const PictureSource &source,
                                      const SplitPlan &plan, PictureRecord &record,
                                      const RecordedPicture &entry,
                                      const std::function<void()> &onTile)
{
    JournalledTiles tiles(m_files.changes, m_files.durable, record, plan.cut.folder, m_stop,
                          entry.tiles, onTile, m_waitingFiles, m_maxWaitingFiles);
    CutResult cut = runSplit(plan, m_codec, tiles);
    // A stopped picture keeps no tile when the caller asks so: those not named yet are dropped
    // and those named deleted before the record forgets them.
    const bool takenBack
        = m_stopped == StoppedPicture::TakenBack && m_stop && !cut.ok() && !cut.damaged;
    if (takenBack)
        tiles.takeBack();
    // The tiles made before a failure are named as they would have been: a damaged picture's
    // were taken back already.
    if (const FileResult committed = tiles.commit(); !committed.ok() && cut.ok())
        cut = {int(tiles.written().size()), tiles.failedPath(), committed.reason, false};

    // Whatever happened, the record now lists exactly the tiles on disk.
    const FileResult finished = record.finish(tiles.written(), cut.ok());
    if (!finished.ok()) {
        // The record still says the split is under way, which stays true once its tiles are
        // gone again.
        tiles.takeBack();
        return report.fail(paths::combine(plan.cut.folder, recordFileName), finished.reason);
    }
    // A tile that could not be taken back leaves the folder as it was not: that is a failure.
    if (takenBack && !tiles.notTakenBack().isEmpty())
        return report.fail(tiles.notTakenBack(), tiles.takeBackFailure().reason);
    if (cut.stopped) {
        report.interrupted = true;
        return report.fail(source.shown, texts::batch::interrupted);
    }
    if (!cut.ok()) {
        report.interrupted = m_stop && !cut.damaged;
        // A failure of the picture itself (damaged, unreadable, or no memory left) names it as
        // given.
        const bool ofThePicture = cut.damaged || cut.failedPath == source.absolute;
        return report.fail(report.interrupted || ofThePicture ? source.shown : cut.failedPath,
                           cut.reason);
    }
    report.tiles = cut.written;
    report.out.append(QStringList {source.shown, plan.cut.folder, QString::number(cut.written),
                                   sizesText(plan.smallest, plan.tile)});
    return report;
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
        state = m_splitter.m_files.queries.directoryExists(m_folder) ? FolderState::ExistedBefore
                                                                     : FolderState::Missing;
}

// A folder this run made stays only if a tile went into it: a picture that failed before its
// first tile leaves nothing that a later run would take for its own. A --folder that shards
// share stays, as another shard may be about to cut into it.
Splitter::FolderUse::~FolderUse()
{
    const std::lock_guard lock(m_splitter.m_foldersMutex);
    if (--m_splitter.m_folderUsers[m_folder] > 0 || !m_splitter.m_madeFolders.contains(m_folder)
        || !m_splitter.m_files.queries.directoryExists(m_folder)
        || (m_splitter.m_options.shard && !m_splitter.m_options.folder.isEmpty()))
        return;
    m_splitter.m_files.changes.removeEmptyFolder(m_folder);
    if (!m_splitter.m_files.queries.directoryExists(m_folder))
        m_splitter.m_madeFolders.remove(m_folder);
}

PictureReport Splitter::dryRun(const PictureSource &source)
{
    PictureReport report = reportOn(source);
    if (const QString refused = refusedUnread(source); !refused.isEmpty())
        return report.refuse(source.shown, refused);
    const QString folder = report.folder;
    const SplitPlan plan
        = planSplit(m_codec, m_files.queries, source.absolute, m_options.tiles, folder);
    if (!plan.ok())
        return refuse(report, source, plan);
    const FolderUse use(*this, folder);
    if (use.state == FolderState::ExistedBefore && !m_options.replace
        && refuseExistingFolder(report, source, folder, plan.cut.names))
        return report;
    if (use.state == FolderState::Missing)
        makeFolder(folder, true);
    report.tiles = int(plan.cut.names.size());
    report.out.append(QStringList {
        source.shown, folder, QString::number(plan.cut.names.size()),
        sizesText(plan.smallest, plan.tile), QString::number(plan.leftOver.width()),
        QString::number(plan.leftOver.height()), plan.cut.names.first(), plan.cut.names.last()});
    return report;
}

void runPictures(const Options &options, FileRoles files, const ImageCodec &codec,
                 const QList<PictureSource> &pictures, const std::atomic<bool> &stop,
                 const RunCallbacks &callbacks, StoppedPicture stopped)
{
    MemoryShare memory(availableMemory());
    Splitter splitter(options, codec, files, memory, stop, stopped);
    const std::function<void()> onTile = callbacks.tileWritten ? callbacks.tileWritten : [] {};

    std::atomic<qsizetype> next = 0;
    const auto work = [&] {
        for (qsizetype index = next++; index < pictures.size() && !stop; index = next++) {
            const PictureSource &source = pictures.at(index);
            PictureReport report;
            // The cut itself stops cleanly when memory runs out; this is for the rest of the
            // picture's work, so that one picture never ends the whole batch.
            try {
                report = options.dryRun ? splitter.dryRun(source) : splitter.split(source, onTile);
            } catch (const std::bad_alloc &) {
                report = PictureReport().fail(source.shown, texts::imageTooLarge);
                report.picture = source.absolute;
            }
            callbacks.finished(index, std::move(report));
        }
    };
    // Each picture's tiles are encoded on two threads already; a second picture at once keeps
    // the cores busy while one is being decoded. A dry run reads headers only.
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    const int jobs = options.dryRun ? 1
                                    : std::clamp(options.jobs > 0 ? options.jobs : cores, 1,
                                                 int(std::max<qsizetype>(pictures.size(), 1)));
    std::vector<std::thread> workers;
    // A worker the system cannot start leaves its share of the pictures to the others.
    try {
        for (int i = 1; i < jobs; ++i)
            workers.emplace_back(work);
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) { }
    work();
    for (std::thread &worker : workers)
        worker.join();
}

} // namespace morvane::batch
