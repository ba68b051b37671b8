#pragma once

#include "filesystem.h"
#include "tilecutter.h"

#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace morvane {

class BackgroundWork;
class Dialogs;
class ImageCodec;

/// An output folder the split job created in this run, and the tiles its last split wrote.
struct Folder
{
    Folder(QString name, int prevNum)
        : name(std::move(name))
        , prevNum(prevNum)
    { }

    QString name;
    int prevNum;
};

/// The output folders created in this run, by name as typed, and every tile file written.
class FolderList
{
public:
    /// prevNum of the first entry named exactly `strFolderName`; 0 when none is.
    int getPrevNum(const QString &strFolderName) const;
    /// Sets prevNum on every entry named `strFolderName`; adds none.
    void setPrevNum(const QString &strFolderName, int prevNum);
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

    SplitJob(const ImageCodec &codec, FileSystem &files, Dialogs &dialogs, BackgroundWork &work,
             FolderList &folders)
        : m_codec(codec)
        , m_files(files)
        , m_dialogs(dialogs)
        , m_work(work)
        , m_folders(folders)
    { }

    /// Splits `clean`, loaded from `picturePath`, into `folderName` resolved against the
    /// working directory, which is the same afterwards.
    Outcome run(const QImage &clean, const QString &picturePath, int columns, int rows,
                const QString &folderName);

    /// The same split for a picture held reduced: the tiles are cut from its file, read again in
    /// bands, once the file is checked to be the one `loaded` and its bands to fit in memory
    /// (otherwise it is a failure, and nothing is written).
    Outcome runFromFile(QSize pictureSize, const FileIdentity &loaded, const QString &picturePath,
                        int columns, int rows, const QString &folderName);

private:
    // The split of `clean`, or of the picture's file when null; `refusal`, when given, says why
    // the file cannot be cut now.
    Outcome split(QSize pictureSize, const QString &picturePath, int columns, int rows,
                  const QString &folderName, const std::function<QString()> &refusal,
                  const QImage *clean);
    // `folder` and each of its parents up to the first that exists, the deepest first.
    QStringList missingFolders(const QString &folder) const;

    const ImageCodec &m_codec;
    FileSystem &m_files;
    Dialogs &m_dialogs;
    BackgroundWork &m_work;
    FolderList &m_folders;
};

} // namespace morvane
