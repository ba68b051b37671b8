#pragma once

#include "filesystem.h"
#include "imagedocument.h"
#include "split.h"
#include "tilecutter.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace morvane {

class BackgroundWork;
class Dialogs;
class ImageCodec;

/// An output folder the split job created in this session, and the tiles each picture's last
/// split there wrote.
struct Folder
{
    explicit Folder(QString name)
        : name(std::move(name))
    { }

    QString name; ///< as typed
    QString lastPicture; ///< the picture split there last; empty before the first split
    QHash<QString, QStringList> tiles; ///< by picture: the exact paths its last split left
};

/// The output folders created in this session, by name as typed, and every tile file written.
class FolderList
{
public:
    /// The tiles `picture`'s last split left in the first folder named exactly `name`; none
    /// when no folder is.
    QStringList lastTiles(const QString &name, const QString &picture) const;
    /// Sets the tiles of `picture`'s last split on every folder named `name`; adds none.
    void setLastTiles(const QString &name, const QString &picture, const QStringList &tiles);
    void append(const Folder &folder) { m_folders.append(folder); }
    /// Takes back the entry appended last, whose folder is gone again.
    void removeLast() { m_folders.removeLast(); }
    const QList<Folder> &folders() const { return m_folders; }

    /// Whether this program wrote the file at `absolutePath` in this run.
    bool wasWritten(const QString &absolutePath) const { return m_written.contains(absolutePath); }
    void recordWritten(const QString &absolutePath) { m_written.insert(absolutePath); }

private:
    QList<Folder> m_folders;
    QSet<QString> m_written;
};

/// The split command: confirm or create the output folder, remove the tiles of the last split
/// there, cut the new tiles away from the window and say it is done. A split the user stops
/// takes back every tile it wrote (a file it found under a tile's name is written back), and
/// a folder it made, and says nothing.
class SplitJob
{
public:
    enum class Outcome { Done, Declined, TooSmall, Failed, Stopped };

    SplitJob(const ImageCodec &codec, FileRoles files, Dialogs &dialogs, BackgroundWork &work,
             FolderList &folders)
        : m_codec(codec)
        , m_files(files)
        , m_dialogs(dialogs)
        , m_work(work)
        , m_folders(folders)
    { }

    /// Splits the loaded picture into the tiles `options` ask for (the window's counts as their
    /// grid, unless they give a tile size) in `folderName`, resolved against the working
    /// directory, which is the same afterwards. The tiles are cut from its clean copy; from a
    /// picture held reduced, from its file, read again in bands, once the file is checked to be
    /// the one loaded and its bands to fit in memory (otherwise it is a failure, and nothing is
    /// written).
    Outcome run(const ImageDocument &document, const TileOptions &options,
                const QString &folderName);

private:
    // The split of the picture as held; `refusal`, when given, says why its file cannot be cut
    // now.
    Outcome split(const HeldPicture &held, const QString &picturePath, const TileOptions &options,
                  const QString &folderName, const std::function<QString()> &refusal);
    // Shows why the split cannot be made; nothing when it can.
    std::optional<Outcome> refuse(const SplitPlan &plan, const QString &picturePath,
                                  const QString &folderName,
                                  const std::function<QString()> &refusal);
    Outcome fail(const QString &path, const QString &reason);
    // Leaves the session's folders as a stopped split found them: a folder it made goes again.
    // `undone` tells whether its tiles were all taken back, and else which was not.
    Outcome settleStop(const QString &folderName, const QString &folder, const QString &picturePath,
                       const QStringList &made, const FileResult &undone, const QString &notUndone);
    // Removes the tiles the picture's last split into `folder` left there, listing them in
    // `removed`; a failure names the tile.
    FileResult removeLastTiles(const QString &folderName, const QString &folder,
                               const QString &picturePath, QStringList *removed,
                               QString *failedPath);
    // Tells the batch's record in `folder`, if there is one, that the files at `paths` are no
    // longer the tiles it wrote.
    void forgetInRecord(const QString &folder, const QStringList &paths);
    // `folder` and each of its parents up to the first that exists, the deepest first.
    QStringList missingFolders(const QString &folder) const;

    const ImageCodec &m_codec;
    FileRoles m_files;
    Dialogs &m_dialogs;
    BackgroundWork &m_work;
    FolderList &m_folders;
};

} // namespace morvane
