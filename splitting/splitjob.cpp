#include "splitjob.h"

#include "dialogs.h"
#include "filesystem.h"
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
    const QSize tile = tileSize(clean.width(), clean.height(), columns, rows);
    if (tile.isEmpty()) {
        m_dialogs.showError(texts::pictureTooSmall, texts::caption);
        return Outcome::TooSmall;
    }

    // Resolved once: every later step addresses this one folder, and the working directory
    // is never moved.
    const bool blankName = folderName.trimmed().isEmpty();
    const QString folder = blankName ? folderName : m_files.absolutePath(folderName);
    const bool existed = !blankName && m_files.directoryExists(folder);

    // Asked before the wait cursor shows, which would otherwise cover the question too.
    if (existed && !m_dialogs.askYesNo(texts::overwriteQuestion, texts::caption))
        return Outcome::Declined;

    m_dialogs.setWaitCursor(true);
    const auto fail = [this](const QString &path, const QString &reason) {
        m_dialogs.setWaitCursor(false);
        m_dialogs.showError(texts::failure(texts::splitFailed, path, reason), texts::caption);
        return Outcome::Failed;
    };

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

    const CutResult cut
        = cutTiles(clean, picturePath, columns, rows, tile, folder, m_codec, m_files,
                   [this](const QString &path) { m_folders.recordWritten(path); });
    if (!cut.ok())
        return fail(cut.failedPath, cut.reason);
    m_folders.setPrevNum(folderName, cut.written);

    m_dialogs.setWaitCursor(false);
    m_dialogs.showMessage(texts::splitDone, texts::caption);
    return Outcome::Done;
}

} // namespace morvane
