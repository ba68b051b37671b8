#include "splitjob.h"

#include "backgroundwork.h"
#include "dialogs.h"
#include "filesystem.h"
#include "imagecodec.h"
#include "memorybudget.h"
#include "paths.h"
#include "split.h"
#include "texts.h"
#include "tilecutter.h"
#include "tilerecord.h"

#include <QDebug>

#include <algorithm>
#include <optional>
#include <vector>

namespace morvane {

namespace {

// The window's tiles: each written whole under its name, with the file it found there kept to be
// written back, and a stop asked for heard before each.
class WrittenTiles final : public TileSink
{
public:
    WrittenTiles(const FileQueries &queries, FileChanges &changes, WorkProgress &progress,
                 int count)
        : m_queries(queries)
        , m_changes(changes)
        , m_progress(progress)
        , m_count(count)
    {
        m_progress.report(0, m_count);
    }

    TilePut put(int /*index*/, const QString &path, const QByteArray &bytes) override
    {
        // Each tile is the point where a stop is heard: no tile is ever left half written.
        if (m_progress.stopRequested())
            return TilePut::stop();
        Tile tile {path, m_queries.keep(path), std::nullopt, false};
        // A file there that cannot be kept is not written over: a stop must put it back.
        if (!tile.found && m_queries.fileExists(path))
            return TilePut::failed(texts::cannotReadFile);
        // Past a share of the files the process may hold open, a file found is held as bytes.
        if (tile.found && m_heldOpen >= m_mostHeldOpen) {
            FileData data = tile.found->read();
            tile.found.reset();
            if (!data.ok())
                return TilePut::failed(data.reason);
            tile.foundBytes = std::move(data.bytes);
        }
        const FileResult done = m_changes.writeFile(path, bytes);
        if (done.ok()) {
            m_heldOpen += tile.found ? 1 : 0;
            m_tiles.push_back(std::move(tile));
            m_progress.report(int(m_tiles.size()), m_count);
        }
        return TilePut::of(done);
    }

    /// Removes every tile, or writes back the file found under its name; goes on past a
    /// failure, and keeps the first. A tile taken back once is left alone: the file under its
    /// name may be the user's again.
    void takeBack() override
    {
        for (Tile &tile : m_tiles) {
            if (tile.takenBack)
                continue;
            const FileResult undone = tile.found || tile.foundBytes
                ? writeBack(m_changes, tile)
                : m_changes.deleteFile(tile.path);
            tile.found.reset();
            tile.foundBytes.reset();
            tile.takenBack = undone.ok();
            if (!undone.ok() && m_failure.ok()) {
                m_failure = undone;
                m_failedPath = tile.path;
            }
        }
    }

    /// The tiles on disk as the split wrote them.
    QStringList left() const
    {
        QStringList paths;
        for (const Tile &tile : m_tiles) {
            if (!tile.takenBack)
                paths.append(tile.path);
        }
        return paths;
    }
    const FileResult &takeBackFailure() const { return m_failure; }
    const QString &takeBackFailedPath() const { return m_failedPath; }

private:
    struct Tile
    {
        QString path;
        std::unique_ptr<KeptFile> found; ///< the file found under its name, held open
        std::optional<QByteArray> foundBytes; ///< or its bytes, once enough are held open
        bool takenBack;
    };

    static FileResult writeBack(FileChanges &files, const Tile &tile)
    {
        if (tile.foundBytes)
            return files.writeFile(tile.path, *tile.foundBytes);
        const FileData data = tile.found->read();
        if (!data.ok())
            return FileResult::failure(data.reason);
        return files.writeFile(tile.path, data.bytes);
    }

    const FileQueries &m_queries;
    FileChanges &m_changes;
    WorkProgress &m_progress;
    const int m_count;
    const int m_mostHeldOpen = std::max(1, openFileLimit() / 4);
    int m_heldOpen = 0;
    std::vector<Tile> m_tiles;
    FileResult m_failure;
    QString m_failedPath;
};

} // namespace

QStringList FolderList::lastTiles(const QString &name, const QString &picture) const
{
    for (const Folder &folder : m_folders) {
        if (folder.name == name)
            return folder.tiles.value(picture);
    }
    return {};
}

void FolderList::setLastTiles(const QString &name, const QString &picture, const QStringList &tiles)
{
    for (Folder &folder : m_folders) {
        if (folder.name == name) {
            folder.lastPicture = picture;
            folder.tiles.insert(picture, tiles);
        }
    }
}

SplitJob::Outcome SplitJob::run(const ImageDocument &document, const TileOptions &options,
                                const QString &folderName)
{
    const QString &picturePath = document.strFilename;
    if (!document.reduced) {
        const QImage &clean = document.prevBmpPicBox;
        return split({clean.size(), &clean, document.style}, picturePath, options, folderName, {});
    }
    const auto refusal = [&]() -> QString {
        const std::optional<FileIdentity> now = m_files.queries.identify(picturePath);
        if (!now && !m_files.queries.fileExists(picturePath))
            return texts::fileNotFound;
        if (now != document.reduced->file)
            return texts::changedSinceLoaded;
        return {};
    };
    return split({document.reduced->size, nullptr, {}}, picturePath, options, folderName, refusal);
}

SplitJob::Outcome SplitJob::fail(const QString &path, const QString &reason)
{
    m_dialogs.setWaitCursor(false);
    m_dialogs.showError(texts::failure(texts::splitFailed, path, reason), texts::caption);
    return Outcome::Failed;
}

std::optional<SplitJob::Outcome> SplitJob::refuse(const SplitPlan &plan, const QString &picturePath,
                                                  const QString &folderName,
                                                  const std::function<QString()> &refusal)
{
    if (plan.reason == texts::pictureTooSmall) {
        m_dialogs.showError(texts::pictureTooSmall, texts::caption);
        return Outcome::TooSmall;
    }
    // The folder box starts empty for a picture whose name makes no folder: say why.
    const bool blankName = folderName.trimmed().isEmpty();
    if (blankName && defaultFolderName(picturePath).isEmpty())
        return fail(picturePath, texts::noFolderFromPictureName);
    // A file read again to be cut must still be the one loaded before anything is asked or
    // written, and again once the question is answered.
    if (const QString refused = refusal ? refusal() : QString(); !refused.isEmpty())
        return fail(picturePath, refused);
    if (!plan.ok())
        return fail(blankName ? folderName : plan.failedPath, plan.reason);
    return std::nullopt;
}

SplitJob::Outcome SplitJob::split(const HeldPicture &held, const QString &picturePath,
                                  const TileOptions &options, const QString &folderName,
                                  const std::function<QString()> &refusal)
{
    // Resolved once: every later step addresses this one folder, and the working directory
    // is never moved.
    const QString folder
        = folderName.trimmed().isEmpty() ? QString() : m_files.queries.absolutePath(folderName);
    const SplitPlan plan = planSplit(m_codec, m_files.queries, picturePath, options, folder, held);
    if (const std::optional<Outcome> refused = refuse(plan, picturePath, folderName, refusal))
        return *refused;

    // Asked before the wait cursor shows, which would otherwise cover the question too.
    const bool existed = m_files.queries.directoryExists(folder);
    if (existed && !m_dialogs.askYesNo(texts::overwriteQuestion, texts::caption))
        return Outcome::Declined;
    if (const QString refused = refusal ? refusal() : QString(); !refused.isEmpty())
        return fail(picturePath, refused);
    // The memory left is read again only for a cut that takes some: one from pixels in hand
    // takes none beyond them.
    if (plan.memory > 0 && plan.memory > availableMemory())
        return fail(picturePath, texts::imageTooLarge);

    m_dialogs.setWaitCursor(true);
    QStringList made; // the folders this split makes, the deepest first
    QStringList removed; // the tiles of the last split this one removes
    if (existed) {
        QString failedPath;
        const FileResult done
            = removeLastTiles(folderName, folder, picturePath, &removed, &failedPath);
        if (!done.ok())
            return fail(failedPath, done.reason);
    } else {
        made = missingFolders(folder);
        const FileResult created = m_files.changes.createDirectory(folder);
        if (!created.ok())
            return fail(folder, created.reason);
        m_folders.append(Folder(folderName));
    }

    std::optional<WrittenTiles> tiles;
    CutResult result;
    m_work.run(texts::splittingPicture, [&](WorkProgress &progress) {
        tiles.emplace(m_files.queries, m_files.changes, progress, int(plan.cut.names.size()));
        result = runSplit(plan, m_codec, *tiles, held.pixels);
        // A stopped split keeps none of its tiles either.
        if (result.stopped)
            tiles->takeBack();
        else if (result.ok() && existed)
            forgetInRecord(folder, tiles->left() + removed);
    });
    const QStringList left = tiles ? tiles->left() : QStringList();
    for (const QString &path : left)
        m_folders.recordWritten(path);
    if (tiles && result.stopped)
        return settleStop(folderName, folder, picturePath, made, tiles->takeBackFailure(),
                          tiles->takeBackFailedPath());
    if (!result.ok())
        return fail(result.failedPath, result.reason);
    m_folders.setLastTiles(folderName, picturePath, left);

    m_dialogs.setWaitCursor(false);
    m_dialogs.showMessage(texts::splitDone, texts::caption);
    return Outcome::Done;
}

SplitJob::Outcome SplitJob::settleStop(const QString &folderName, const QString &folder,
                                       const QString &picturePath, const QStringList &made,
                                       const FileResult &undone, const QString &notUndone)
{
    // What this split found, after removing the tiles of the last one: those tiles are gone,
    // and a folder it made is too.
    for (const QString &path : made)
        m_files.changes.removeEmptyFolder(path);
    if (!made.isEmpty() && !m_files.queries.directoryExists(folder))
        m_folders.removeLast();
    else
        m_folders.setLastTiles(folderName, picturePath, {});
    if (!undone.ok())
        return fail(notUndone, undone.reason);
    m_dialogs.setWaitCursor(false);
    return Outcome::Stopped;
}

FileResult SplitJob::removeLastTiles(const QString &folderName, const QString &folder,
                                     const QString &picturePath, QStringList *removed,
                                     QString *failedPath)
{
    for (const QString &path : m_folders.lastTiles(folderName, picturePath)) {
        // Only tiles written into this folder: the same name typed may now lead elsewhere.
        if (paths::getDirectoryName(path) != folder)
            continue;
        FileResult deleted = m_files.changes.deleteFile(path);
        if (!deleted.ok()) {
            *failedPath = path;
            return deleted;
        }
        removed->append(path);
    }
    return FileResult::success();
}

void SplitJob::forgetInRecord(const QString &folder, const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names.append(paths::getFileName(path));
    // The tiles are written: a record left behind only keeps the batch from files that are no
    // longer its own, which it checks by their bytes anyway.
    const FileResult forgotten = batch::forgetTiles(m_files, folder, names);
    if (!forgotten.ok())
        qWarning().noquote() << texts::recordNotUpdated << folder << forgotten.reason;
}

QStringList SplitJob::missingFolders(const QString &folder) const
{
    QStringList missing;
    for (QString path = folder; !path.isEmpty() && !m_files.queries.directoryExists(path);) {
        missing.append(path);
        const QString parent = paths::getDirectoryName(path);
        if (parent == path)
            break;
        path = parent;
    }
    return missing;
}

} // namespace morvane
