#include "splitjob.h"

#include "dialogs.h"
#include "filesystem.h"
#include "imagecodec.h"
#include "memorybudget.h"
#include "paths.h"
#include "texts.h"
#include "tilecutter.h"

namespace morvane {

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
    return split(clean.size(), picturePath, columns, rows, folderName, {},
                 [&](QSize tile, const QString &folder, const TileWriter &write) {
                     return cutTiles(clean, picturePath, columns, rows, tile, folder, m_codec,
                                     write);
                 });
}

SplitJob::Outcome SplitJob::runFromFile(QSize pictureSize, const FileIdentity &loaded,
                                        const QString &picturePath, int columns, int rows,
                                        const QString &folderName)
{
    const QSize tile = tileSize(pictureSize.width(), pictureSize.height(), columns, rows);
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
    return split(pictureSize, picturePath, columns, rows, folderName, refusal,
                 [&](QSize, const QString &folder, const TileWriter &write) -> CutResult {
                     OpenedBands opened = m_codec.openBands(picturePath);
                     if (!opened.reader || opened.reader->size() != pictureSize)
                         return {0, picturePath,
                                 opened.reason.isEmpty() ? texts::changedSinceLoaded
                                                         : opened.reason};
                     return cutTilesFromBands(*opened.reader, picturePath, columns, rows, tile,
                                              folder, m_codec, write);
                 });
}

SplitJob::Outcome SplitJob::split(QSize pictureSize, const QString &picturePath, int columns,
                                  int rows, const QString &folderName,
                                  const std::function<QString()> &refusal, const Cutter &cut)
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
            if (!deleted.ok)
                return fail(path, deleted.reason);
        }
    } else {
        const FileResult created = blankName ? FileResult::failure(texts::cannotCreateFolder)
                                             : m_files.createDirectory(folder);
        if (!created.ok)
            return fail(folder, created.reason);
        m_folders.append(Folder(folderName, 0));
    }

    QStringList written;
    const CutResult result
        = cut(tile, folder, [&](int, const QString &path, const QByteArray &png) {
              FileResult done = m_files.writeFile(path, png);
              if (done.ok) {
                  m_folders.recordWritten(path);
                  written.append(path);
              }
              return done;
          });
    // A file found damaged part way keeps none of the tiles it gave, as one refused at once.
    if (result.damaged) {
        for (const QString &path : std::as_const(written))
            m_files.deleteFile(path);
    }
    if (!result.ok())
        return fail(result.failedPath, result.reason);
    m_folders.setPrevNum(folderName, result.written);

    m_dialogs.setWaitCursor(false);
    m_dialogs.showMessage(texts::splitDone, texts::caption);
    return Outcome::Done;
}

} // namespace morvane
