#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <memory>
#include <optional>

namespace morvane {

/// Outcome of an operation that can fail: the user-facing Japanese reason when it failed, empty
/// when it succeeded. Every result of the program's own says so the same way: a reason, and ok().
struct FileResult
{
    QString reason;

    bool ok() const { return reason.isEmpty(); }
    static FileResult success() { return {}; }
    static FileResult failure(QString reason) { return {std::move(reason)}; }
};

/// What tells one version of a file from another: its size, its modification time and a hash of
/// its first and last 64 KiB.
struct FileIdentity
{
    qint64 size = 0;
    qint64 modified = 0; ///< milliseconds since the epoch
    QByteArray hash;

    bool operator==(const FileIdentity &) const = default;
};

/// A file's bytes, or why they could not be read.
struct FileData
{
    QByteArray bytes;
    QString reason; ///< empty when the bytes were read
    bool missing = false; ///< nothing at all is under the name

    bool ok() const { return reason.isEmpty(); }
};

/// A file as its folder lists it.
struct ListedFile
{
    QString name; ///< as nameKeepingBytes() gives it when it is not valid UTF-8
    bool utf8 = true; ///< false when no path Qt makes can name the file
};

/// A lock held against other processes (and other holders in this one) until it is destroyed.
class HeldLock
{
public:
    virtual ~HeldLock() = default;
};

/// A lock, or why it was not taken.
struct LockResult
{
    std::unique_ptr<HeldLock> lock;
    QString reason; ///< empty when the lock is held
    /// The file system keeps no locks: `lock` is set, but holds no one else off.
    bool unheld = false;
};

/// A file held open, so that its bytes can still be read once another file has taken its name.
class KeptFile
{
public:
    virtual ~KeptFile() = default;
    /// All its bytes, or why they could not be read.
    virtual FileData read() const = 0;
};

/// A file written whole and on disk that has no name in its folder yet, or why it could not be
/// written. Dropped without a name, it leaves nothing behind.
struct UnnamedFile
{
    std::unique_ptr<HeldLock> file; ///< null on failure
    QString reason;
};

/// Questions about names and files, which change nothing. Relative paths start at the working
/// directory.
class FileQueries
{
public:
    virtual ~FileQueries() = default;

    /// The prefix and suffix of every temporary file the program makes; the part between them
    /// has temporaryInfixLength characters, so every temporary name has one short length.
    static constexpr QLatin1StringView temporaryPrefix {".morvane-"};
    static constexpr QLatin1StringView temporarySuffix {".tmp"};
    /// A file moved out of its name for a moment ends in this instead.
    static constexpr QLatin1StringView asideSuffix {".old"};
    static constexpr int temporaryInfixLength = 6;
    /// Whether `name` is one the program keeps for its working files: such a file may be taken
    /// for a leftover and deleted.
    static bool isWorkingFileName(QStringView name) { return name.startsWith(temporaryPrefix); }

    /// Whether a read takes a symbolic link to the file it leads to.
    enum class Links { Refused, Followed };

    virtual bool directoryExists(const QString &path) const = 0;
    /// Whether a regular file is at `path` (through links), whether or not it can be read.
    virtual bool fileExists(const QString &path) const = 0;
    /// Whether anything is at `path`, through links: a link that leads nowhere is nothing.
    virtual bool exists(const QString &path) const = 0;
    /// Whether anything holds the name `path`, a link that leads nowhere included.
    virtual bool nameTaken(const QString &path) const = 0;
    /// The regular files directly inside `folder` (through links), hidden ones aside, in no
    /// particular order; names that are not valid UTF-8 included, which Qt's listings leave out.
    virtual QList<ListedFile> listFiles(const QString &folder) const = 0;
    /// The identity of the regular file at `path`; nothing when it is not there or cannot be read.
    virtual std::optional<FileIdentity> identify(const QString &path) const = 0;
    /// The bytes of the regular file at `path`, at most `maxBytes` of them, never waiting on a
    /// pipe or a device, and through a symbolic link only when `links` allows it. Anything else
    /// fails with `otherwise` as the reason; nothing under the name fails with `missing` set.
    virtual FileData readFile(const QString &path, qint64 maxBytes, const QString &otherwise,
                              Links links) const = 0;
    /// The regular file at `path` (through links) held open as it is now, so that its bytes
    /// outlive its name being given to another file; null when none is there or it cannot be
    /// opened.
    virtual std::unique_ptr<KeptFile> keep(const QString &path) const = 0;
    /// The longest file name, in bytes, that the file system of `folder` takes; asked of its
    /// nearest existing parent while it is not made yet. Nothing when the system sets no limit.
    virtual std::optional<qint64> longestFileName(const QString &folder) const = 0;
    /// When `path` finds no file because the name on disk is not valid UTF-8 (Qt reads each
    /// byte it cannot decode as U+FFFD), that file's absolute path as the user should see it:
    /// valid UTF-8 as text, every other byte as `\xNN`. Nothing otherwise.
    virtual std::optional<QString> nameNotUtf8(const QString &path) const = 0;
    /// When the absolute path `absolute` finds no file because a name on the way is not valid
    /// UTF-8, the path of the file that is there, as nameKeepingBytes() gives it. Nothing
    /// otherwise.
    virtual std::optional<QString> pathNotUtf8(const QString &absolute) const = 0;
    /// `path` with every link on the way resolved; empty when nothing is there.
    virtual QString canonicalPath(const QString &path) const = 0;
    /// `path` resolved against the working directory, cleaned.
    virtual QString absolutePath(const QString &path) const = 0;
    /// Absolute, clean path of the working directory.
    virtual QString currentDirectory() const = 0;
    /// The program's temporary files in `folder` that no running process still uses.
    virtual QStringList leftoverTemporaries(const QString &folder) const = 0;
};

/// Plain changes to files, folders and the working directory. Relative paths start at the
/// working directory.
class FileChanges
{
public:
    virtual ~FileChanges() = default;

    /// Creates the folder and any missing parents; an existing folder is success.
    virtual FileResult createDirectory(const QString &path) = 0;
    /// Deletes a file; a file that is not there is success.
    virtual FileResult deleteFile(const QString &path) = 0;
    /// Writes the whole file or nothing: a failure never leaves a partial file under `path`,
    /// and an existing file is replaced only once the new content is complete.
    virtual FileResult writeFile(const QString &path, const QByteArray &contents) = 0;
    /// Makes `path` the working directory; false when it cannot.
    virtual bool setCurrentDirectory(const QString &path) = 0;
    /// Removes the folder at `path` when it is empty; leaves it as it is otherwise.
    virtual void removeEmptyFolder(const QString &path) = 0;
};

/// Writing that a crash or a power cut cannot leave half done: locks, files written whole before
/// they take a name, and syncs. Relative paths start at the working directory.
class DurableFiles
{
public:
    virtual ~DurableFiles() = default;

    /// Holds the folder or regular file at `path` (through links) locked, waiting while another
    /// holds it, and giving up with "中断されました。" as soon as `stop` is set.
    virtual LockResult lock(const QString &path, const std::atomic<bool> &stop) = 0;
    /// Writes `contents` whole to a new file in `folder` that has no name yet. Its bytes last
    /// through a power cut only once syncFiles() has returned for it.
    virtual UnnamedFile writeUnnamed(const QString &folder, const QByteArray &contents) = 0;
    /// Makes the bytes of `files` (from writeUnnamed()) last through a power cut, paying one sync
    /// for all of them where the system allows.
    virtual FileResult syncFiles(const QList<HeldLock *> &files) = 0;
    /// Gives `file` (from writeUnnamed()) the name `path` when nothing holds that name yet;
    /// fails with "同じ名前のファイルがあります。" otherwise.
    virtual FileResult nameFile(HeldLock &file, const QString &path) = 0;
    /// Gives the file at `from` the name `to` when nothing holds that name yet; fails with
    /// "ファイルが見つかりません。" when nothing is at `from`.
    virtual FileResult renameNew(const QString &from, const QString &to) = 0;
    /// Appends `bytes` to the regular file at `path`, made when missing, never through a link;
    /// they are on disk before it returns.
    virtual FileResult appendToFile(const QString &path, const QByteArray &bytes) = 0;
    /// Replaces the regular file at `path` with `contents` whole, on disk before it returns:
    /// a link or anything else under the name is replaced, never written through.
    virtual FileResult replaceFile(const QString &path, const QByteArray &contents) = 0;
    /// Makes the names made, renamed and removed in the folder last through a power cut.
    virtual FileResult syncFolder(const QString &path) = 0;
};

/// Writes the whole file or nothing, as writeFile(), but never replaces anything: when a
/// file or folder is already there under `path`, fails with "同じ名前のファイルがあります。".
/// Made of writeUnnamed(), syncFiles() and nameFile().
FileResult writeNewFile(const FileQueries &queries, DurableFiles &files, const QString &path,
                        const QByteArray &contents);

/// The three roles together, for a job that reads, changes and writes durably.
struct FileRoles
{
    const FileQueries &queries;
    FileChanges &changes;
    DurableFiles &durable;
};

/// The real file system through Qt, in every role.
class RealFileSystem final : public FileQueries, public FileChanges, public DurableFiles
{
public:
    FileRoles roles() { return {*this, *this, *this}; }

    bool directoryExists(const QString &path) const override;
    bool fileExists(const QString &path) const override;
    bool exists(const QString &path) const override;
    bool nameTaken(const QString &path) const override;
    QList<ListedFile> listFiles(const QString &folder) const override;
    std::optional<FileIdentity> identify(const QString &path) const override;
    FileData readFile(const QString &path, qint64 maxBytes, const QString &otherwise,
                      Links links) const override;
    std::unique_ptr<KeptFile> keep(const QString &path) const override;
    std::optional<qint64> longestFileName(const QString &folder) const override;
    std::optional<QString> nameNotUtf8(const QString &path) const override;
    std::optional<QString> pathNotUtf8(const QString &absolute) const override;
    QString canonicalPath(const QString &path) const override;
    QString absolutePath(const QString &path) const override;
    QString currentDirectory() const override;
    QStringList leftoverTemporaries(const QString &folder) const override;

    FileResult createDirectory(const QString &path) override;
    FileResult deleteFile(const QString &path) override;
    FileResult writeFile(const QString &path, const QByteArray &contents) override;
    bool setCurrentDirectory(const QString &path) override;
    void removeEmptyFolder(const QString &path) override;

    LockResult lock(const QString &path, const std::atomic<bool> &stop) override;
    UnnamedFile writeUnnamed(const QString &folder, const QByteArray &contents) override;
    FileResult syncFiles(const QList<HeldLock *> &files) override;
    FileResult nameFile(HeldLock &file, const QString &path) override;
    FileResult renameNew(const QString &from, const QString &to) override;
    FileResult appendToFile(const QString &path, const QByteArray &bytes) override;
    FileResult replaceFile(const QString &path, const QByteArray &contents) override;
    FileResult syncFolder(const QString &path) override;
};

/// How many files the process may hold open at once.
int openFileLimit();

/// Writes all of `bytes` to the descriptor, through interruptions and short writes; 0, or the
/// errno of the failure (ENOSPC when the system wrote nothing and said no more).
int writeFully(int fd, QByteArrayView bytes);

/// What writeWholeFile() did: why it failed, or nothing when it succeeded.
struct WriteResult
{
    QString text; ///< QFileDevice::errorString() at the failure; empty on success
    int error = 0; ///< errno as the failing step left it; 0 when it set none

    bool ok() const { return text.isEmpty(); }
};

/// Replaces the file at `path` with `contents` whole or not at all: the bytes go to a new file
/// beside it, which takes the name only once they are all on disk. A failure, a full disk
/// included, leaves no partial file and any old one as it was.
WriteResult writeWholeFile(const QString &path, const QByteArray &contents);

} // namespace morvane
