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

#include <optional>
#include <vector>

namespace morvane {

namespace {

// The window's tiles: each written whole under its name, with the file it found there kept to be
// written back, and a stop asked for heard before each.
class WrittenTiles final : public TileSink
{
public:
    WrittenTiles(FileSystem &files, WorkProgress &progress, int count)
        : m_files(files)
        , m_progress(progress)
        , m_count(count)
    {
        m_progress.report(0, m_count);
    }

    FileResult put(int /*index*/, const QString &path, const QByteArray &bytes) override
    {
        // Each tile is the point where a stop is heard: no tile is ever left half written.
        // The stop is a reason of its own, so that the cut ends here rather than going on
        // with the next tile as if this one were written.
        if (m_progress.stopRequested()) {
            m_stopped = true;
            return FileResult::failure(texts::batch::interrupted);
        }
        std::unique_ptr<KeptFile> found = m_files.keep(path);
        FileResult done = m_files.writeFile(path, bytes);
        if (done.ok()) {
            m_tiles.push_back({path, std::move(found), false});
            m_progress.report(int(m_tiles.size()), m_count);
        }
        return done;
    }

    bool stopped() const { return m_stopped; }

    /// Removes every tile, or writes back the file found under its name; goes on past a
    /// failure, and keeps the first. A tile taken back once is left alone: the file under its
    /// name may be the user's again.
    void takeBack() override
    {
        for (Tile &tile : m_tiles) {
            if (tile.takenBack)
                continue;
            const FileResult undone
                = tile.found ? writeBack(m_files, tile) : m_files.deleteFile(tile.path);
            tile.found.reset();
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
        std::unique_ptr<KeptFile> found;
        bool takenBack;
    };

    static FileResult writeBack(FileSystem &files, const Tile &tile)
    {
        const FileData data = tile.found->read();
        if (!data.ok())
            return FileResult::failure(data.reason);
        return files.writeFile(tile.path, data.bytes);
    }

    FileSystem &m_files;
    WorkProgress &m_progress;
    const int m_count;
    bool m_stopped = false;
    std::vector<Tile> m_tiles;
    FileResult m_failure;
    QString m_failedPath;
};

} // namespace

int FolderList::getPrevNum(const QString &strFolderName) const
{
    for (const Folder &folder : m_folders) {
        if (folder.name == strFolderName)
            return folder.prevNum;
    }
    return 0;
}

void FolderList::setPrevNum(const QString &strFolderName, int prevNum)
{
    for (Folder &folder : m_folders) {
        if (folder.name == strFolderName)
            folder.prevNum = prevNum;
    }
}

SplitJob::Outcome SplitJob::run(const QImage &clean, const QString &picturePath, int columns,
                                int rows, const QString &folderName)
{
    return split(clean.size(), picturePath, columns, rows, folderName, {}, &clean);
}

SplitJob::Outcome SplitJob::runFromFile(QSize pictureSize, const FileIdentity &loaded,
                                        const QString &picturePath, int columns, int rows,
                                        const QString &folderName)
{
    const auto refusal = [&]() -> QString {
        const std::optional<FileIdentity> now = m_files.identify(picturePath);
        if (!now && !m_files.fileExists(picturePath))
            return texts::fileNotFound;
        if (now != loaded)
            return texts::changedSinceLoaded;
        // Its header tells whether its bands are held at three bytes a pixel.
        const OpenedBands opened = m_codec.openBands(picturePath);
        const CutSource source
            = opened.reader && opened.reader->opaque() ? CutSource::OpaqueBands : CutSource::Bands;
        if (cutMemory(pictureSize.width(), pictureSize.height(), columns, rows, source)
            > availableMemory())
            return texts::imageTooLarge;
        return {};
    };
    return split(pictureSize, picturePath, columns, rows, folderName, refusal, nullptr);
}

SplitJob::Outcome SplitJob::split(QSize pictureSize, const QString &picturePath, int columns,
                                  int rows, const QString &folderName,
                                  const std::function<QString()> &refusal, const QImage *clean)
{
    const QSize tile = tileSize(pictureSize.width(), pictureSize.height(), columns, rows);
    if (tile.isEmpty()) {
        m_dialogs.showError(texts::pictureTooSmall, texts::caption);
        return Outcome::TooSmall;
    }
    const auto fail = [this](const QString &path, const QString &reason) {
        m_dialogs.setWaitCursor(false);
        m_dialogs.showError(texts::failure(texts::splitFailed, path, reason), texts::caption);
        return Outcome::Failed;
    };
    // The folder box starts empty for a picture whose name makes no folder: say why.
    if (folderName.trimmed().isEmpty() && defaultFolderName(picturePath).isEmpty())
        return fail(picturePath, texts::noFolderFromPictureName);
    // A file read again to be cut must still be the one loaded, and fit, before anything is
    // asked or written, and again once the question is answered.
    const QString refused = refusal ? refusal() : QString();
    if (!refused.isEmpty())
        return fail(picturePath, refused);

    // Resolved once: every later step addresses this one folder, and the working directory
    // is never moved.
    const bool blankName = folderName.trimmed().isEmpty();
    const QString folder = blankName ? folderName : m_files.absolutePath(folderName);
    const bool existed = !blankName && m_files.directoryExists(folder);

    // Asked before the wait cursor shows, which would otherwise cover the question too.
    if (existed && !m_dialogs.askYesNo(texts::overwriteQuestion, texts::caption))
        return Outcome::Declined;
    const QString refusedMeanwhile = refusal ? refusal() : QString();
    if (!refusedMeanwhile.isEmpty())
        return fail(picturePath, refusedMeanwhile);

    m_dialogs.setWaitCursor(true);
    QStringList made; // the folders this split makes, the deepest first
    if (existed) {
        const int prevNum = m_folders.getPrevNum(folderName);
        const int digits = getDigit(prevNum);
        for (int number = 1; number <= prevNum; ++number) {
            const QString path = paths::combine(folder, tileFileName(picturePath, number, digits));
            // Only tiles this program wrote: a recorded name may now address files of
            // another picture or of the user.
            if (!m_folders.wasWritten(path))
                continue;
            const FileResult deleted = m_files.deleteFile(path);
            if (!deleted.ok())
                return fail(path, deleted.reason);
        }
    } else {
        if (!blankName)
            made = missingFolders(folder);
        const FileResult created = blankName ? FileResult::failure(texts::cannotCreateFolder)
                                             : m_files.createDirectory(folder);
        if (!created.ok())
            return fail(folder, created.reason);
        m_folders.append(Folder(folderName, 0));
    }

    TileOptions options;
    options.grid = QSize(columns, rows);
    const SplitPlan plan = planTiles(m_codec, picturePath, pictureSize, options, folder);
    std::optional<WrittenTiles> tiles;
    CutResult result;
    m_work.run(texts::splittingPicture, [&](WorkProgress &progress) {
        tiles.emplace(m_files, progress, int(plan.cut.names.size()));
        result = runSplit(plan, m_codec, *tiles, clean);
        // A stopped split keeps none of its tiles either.
        if (tiles->stopped())
            tiles->takeBack();
    });
    const bool stopped = tiles && tiles->stopped();
    if (tiles) {
        for (const QString &path : tiles->left())
            m_folders.recordWritten(path);
    }

    if (stopped) {
        // What this split found, after removing the tiles of the last one: those tiles are
        // gone, and a folder it made is too.
        for (const QString &path : std::as_const(made))
            m_files.removeEmptyFolder(path);
        if (!made.isEmpty() && !m_files.directoryExists(folder))
            m_folders.removeLast();
        else
            m_folders.setPrevNum(folderName, 0);
        if (!tiles->takeBackFailure().ok())
            return fail(tiles->takeBackFailedPath(), tiles->takeBackFailure().reason);
        m_dialogs.setWaitCursor(false);
        return Outcome::Stopped;
    }
    if (!result.ok())
        return fail(result.failedPath, result.reason);
    m_folders.setPrevNum(folderName, result.written);

    m_dialogs.setWaitCursor(false);
    m_dialogs.showMessage(texts::splitDone, texts::caption);
    return Outcome::Done;
}

QStringList SplitJob::missingFolders(const QString &folder) const
{
    QStringList missing;
    for (QString path = folder; !path.isEmpty() && !m_files.directoryExists(path);) {
        missing.append(path);
        const QString parent = paths::getDirectoryName(path);
        if (parent == path)
            break;
        path = parent;
    }
    return missing;
}

} // namespace morvane
