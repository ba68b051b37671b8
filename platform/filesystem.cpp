#include "filesystem.h"

#include "filenames.h"
#include "paths.h"
#include "reasons.h"
#include "texts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

int writeFully(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, data, std::size_t(left));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return done < 0 ? errno : ENOSPC;
        data += done;
        left -= done;
    }
    return 0;
}

namespace {

// The entry of the folder `folder` (raw bytes) whose name Qt decodes to `name`.
std::optional<QByteArray> rawEntry(const QByteArray &folder, const QString &name)
{
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(folder.constData()), closedir);
    if (!dir)
        return std::nullopt;
    while (const dirent *entry = readdir(dir.get())) {
        if (QFile::decodeName(entry->d_name) == name)
            return QByteArray(entry->d_name);
    }
    return std::nullopt;
}

// A descriptor that is closed with its owner; a lock taken on it ends there too.
class Descriptor final : public HeldLock
{
public:
    explicit Descriptor(int fd, QByteArray unlinkOnDrop = {})
        : m_fd(fd)
        , m_unlinkOnDrop(std::move(unlinkOnDrop))
    { }
    ~Descriptor() override
    {
        if (!m_unlinkOnDrop.isEmpty())
            ::unlink(m_unlinkOnDrop.constData());
        ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int fd() const { return m_fd; }
    /// The name the file was made under, for a file system without nameless files; empty
    /// otherwise.
    const QByteArray &temporaryName() const { return m_unlinkOnDrop; }
    void keepName() { m_unlinkOnDrop.clear(); }

private:
    const int m_fd;
    QByteArray m_unlinkOnDrop;
};

QByteArray nativeFolder(const QString &folder)
{
    return QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
}

// A new name of the program's own in `folder`: the prefix, a fixed number of random letters and
// digits, and `suffix`.
QByteArray temporaryName(const QByteArray &folder, QLatin1StringView suffix)
{
    static constexpr char letters[]
        = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = folder + '/';
    name += QByteArrayView(FileQueries::temporaryPrefix);
    for (int i = 0; i < FileQueries::temporaryInfixLength; ++i)
        name += letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)];
    name += QByteArrayView(suffix);
    return name;
}

// Opens a new file under a temporary name in `folder` for writing, marked as in use so that no
// other run takes it for a leftover. Null on failure, errno saying why.
std::unique_ptr<Descriptor> openTemporary(const QByteArray &folder)
{
    for (;;) {
        const QByteArray name = temporaryName(folder, FileQueries::temporarySuffix);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
            return std::make_unique<Descriptor>(fd, name);
        }
        if (errno != EEXIST)
            return nullptr;
    }
}

// Opens a new file in `folder` for writing: without a name where the file system allows it,
// under a temporary name otherwise. Null on failure, errno saying why.
std::unique_ptr<Descriptor> openNewFile(const QByteArray &folder)
{
    const int unnamed = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0)
        return std::make_unique<Descriptor>(unnamed);
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return nullptr;
    return openTemporary(folder);
}

// Writes all of `contents` to the file and syncs it; 0, or the errno of the failure.
int writeSynced(int fd, QByteArrayView contents)
{
    const int error = writeFully(fd, contents);
    if (error != 0)
        return error;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int syncFolderOf(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int synced = ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    ::close(fd);
    return synced;
}

} // namespace

bool RealFileSystem::directoryExists(const QString &path) const
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool RealFileSystem::fileExists(const QString &path) const
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

FileResult RealFileSystem::createDirectory(const QString &path)
{
    // An empty name would otherwise resolve to the working directory itself.
    if (path.isEmpty())
        return FileResult::failure(texts::cannotCreateFolder);
    if (directoryExists(path))
        return FileResult::success();
    // mkdir(2) one level at a time, so the cause of a failure (errno) can be told apart.
    const QString absolute = absolutePath(path);
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0777) == 0)
            continue;
        const int error = errno;
        if (error == EEXIST && QFileInfo(current).isDir())
            continue;
        if (error == EEXIST || error == ENOTDIR)
            return FileResult::failure(texts::fileInTheWay);
        return FileResult::failure(reasonForErrno(error, texts::cannotCreateFolder));
    }
    return FileResult::success();
}

FileResult RealFileSystem::deleteFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info = {};
    if (::lstat(native.constData(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return FileResult::success();
        return FileResult::failure(reasonForErrno(error, texts::cannotDeleteFile));
    }
    if (S_ISDIR(info.st_mode))
        return FileResult::failure(texts::folderInTheWay);
    if (::unlink(native.constData()) == 0)
        return FileResult::success();
    const int error = errno;
    if (error == ENOENT)
        return FileResult::success();
    return FileResult::failure(reasonForErrno(error, texts::cannotDeleteFile));
}

WriteResult writeWholeFile(const QString &path, const QByteArray &contents)
{
    // A failure always has a text, so that an empty one means success.
    const auto failed = [](const QSaveFile &file) {
        const int error = errno;
        const QString text = file.errorString();
        return WriteResult {text.isEmpty() ? qt_error_string(error) : text, error};
    };
    // Unbuffered: a buffered QSaveFile reports a failed final flush (a full disk) as a
    // successful commit and leaves an empty file behind.
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(file);
    errno = 0;
    if (file.write(contents) != contents.size()) {
        WriteResult failure = failed(file);
        file.cancelWriting();
        return failure;
    }
    errno = 0;
    if (!file.commit())
        return failed(file);
    return {};
}

FileResult RealFileSystem::writeFile(const QString &path, const QByteArray &contents)
{
    if (QFileInfo(path).isDir())
        return FileResult::failure(texts::folderInTheWay);
    if (const WriteResult written = writeWholeFile(path, contents); !written.ok())
        return FileResult::failure(reasonForWriteFailure(written.text, written.error));
    return FileResult::success();
}

FileResult writeNewFile(const FileQueries &queries, DurableFiles &files, const QString &path,
                        const QByteArray &contents)
{
    // The data goes into a file without a name beside the target, which is then given the
    // target's name only if nothing holds that name yet: no moment where a half-written file,
    // or a replaced one, can be seen under it.
    UnnamedFile file
        = files.writeUnnamed(paths::getDirectoryName(queries.absolutePath(path)), contents);
    if (!file.file)
        return FileResult::failure(file.reason);
    if (FileResult synced = files.syncFiles({file.file.get()}); !synced.ok())
        return synced;
    return files.nameFile(*file.file, path);
}

std::optional<FileIdentity> RealFileSystem::identify(const QString &path) const
{
    const QFileInfo info(path);
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    constexpr qint64 end = qint64(64) * 1024;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(file.read(end));
    if (file.size() > end && file.seek(file.size() - end))
        hash.addData(file.read(end));
    return FileIdentity {info.size(), info.lastModified().toMSecsSinceEpoch(), hash.result()};
}

QString RealFileSystem::currentDirectory() const
{
    return QDir::currentPath();
}

bool RealFileSystem::setCurrentDirectory(const QString &path)
{
    return !path.isEmpty() && QDir::setCurrent(path);
}

QString RealFileSystem::absolutePath(const QString &path) const
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

QString RealFileSystem::canonicalPath(const QString &path) const
{
    return QFileInfo(path).canonicalFilePath();
}

std::optional<QString> RealFileSystem::nameNotUtf8(const QString &path) const
{
    const std::optional<QString> kept = pathNotUtf8(absolutePath(path));
    if (!kept)
        return std::nullopt;
    return shownName(*kept);
}

std::optional<QString> RealFileSystem::pathNotUtf8(const QString &absolute) const
{
    if (!absolute.contains(QChar::ReplacementCharacter) || QFileInfo::exists(absolute))
        return std::nullopt;
    // Qt cannot name such a file, so the folders are listed as the kernel gives them, one
    // component at a time, for the entry that reads as the component Qt was given.
    QByteArray raw;
    for (const QString &part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QByteArray folder = raw.isEmpty() ? QByteArray("/") : raw;
        std::optional<QByteArray> name = QFile::encodeName(part);
        if (part.contains(QChar::ReplacementCharacter))
            name = rawEntry(folder, part);
        if (!name)
            return std::nullopt;
        raw += '/' + *name;
    }
    if (access(raw.constData(), F_OK) != 0)
        return std::nullopt;
    return nameKeepingBytes(raw);
}

bool RealFileSystem::exists(const QString &path) const
{
    return QFileInfo::exists(path);
}

bool RealFileSystem::nameTaken(const QString &path) const
{
    struct stat info = {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QList<ListedFile> RealFileSystem::listFiles(const QString &folder) const
{
    QList<ListedFile> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::NoSort))
        files.append({name, true});
    // Qt lists no name that is not UTF-8: the kernel's listing gives those.
    const QByteArray native = QFile::encodeName(folder);
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(native.constData()), closedir);
    if (!dir)
        return files;
    while (const dirent *entry = readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.') || QString::fromUtf8(name).toUtf8() == name)
            continue;
        struct stat info = {};
        if (::stat((native + '/' + name).constData(), &info) == 0 && S_ISREG(info.st_mode))
            files.append({nameKeepingBytes(name), false});
    }
    return files;
}

std::optional<qint64> RealFileSystem::longestFileName(const QString &folder) const
{
    QString existing = folder;
    while (!QFileInfo(existing).isDir()) {
        const QString parent = paths::getDirectoryName(existing);
        if (parent.isEmpty() || parent == existing)
            return std::nullopt;
        existing = parent;
    }
    const long longest = ::pathconf(QFile::encodeName(existing).constData(), _PC_NAME_MAX);
    if (longest < 0)
        return std::nullopt;
    return longest;
}

} // namespace morvane

namespace morvane {

FileData RealFileSystem::readFile(const QString &path, qint64 maxBytes, const QString &otherwise,
                                  Links links) const
{
    FileData data;
    const QByteArray native = QFile::encodeName(path);
    const int noFollow = links == Links::Refused ? O_NOFOLLOW : 0;
    const int fd = ::open(native.constData(), O_RDONLY | noFollow | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        data.missing = errno == ENOENT;
        data.reason = data.missing ? texts::fileNotFound : otherwise;
        return data;
    }
    const Descriptor open(fd);
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes) {
        data.reason = otherwise;
        return data;
    }
    data.bytes.resize(qsizetype(info.st_size));
    qsizetype done = 0;
    while (done < data.bytes.size()) {
        const ssize_t got
            = ::read(fd, data.bytes.data() + done, std::size_t(data.bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    // A file that changed size while it was read is not the file that was measured.
    char more = 0;
    if (done != data.bytes.size() || ::read(fd, &more, 1) != 0)
        data.reason = otherwise;
    return data;
}

namespace {

class KeptDescriptor final : public KeptFile
{
public:
    explicit KeptDescriptor(int fd)
        : m_fd(fd)
    { }
    ~KeptDescriptor() override { ::close(m_fd); }
    KeptDescriptor(const KeptDescriptor &) = delete;
    KeptDescriptor &operator=(const KeptDescriptor &) = delete;

    FileData read() const override
    {
        FileData data;
        struct stat info = {};
        if (::fstat(m_fd, &info) != 0) {
            data.reason = texts::cannotReadFile;
            return data;
        }
        data.bytes.resize(qsizetype(info.st_size));
        qsizetype done = 0;
        while (done < data.bytes.size()) {
            const ssize_t got = ::pread(m_fd, data.bytes.data() + done,
                                        std::size_t(data.bytes.size() - done), off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += got;
        }
        if (done != data.bytes.size())
            data.reason = texts::cannotReadFile;
        return data;
    }

private:
    const int m_fd;
};

} // namespace

std::unique_ptr<KeptFile> RealFileSystem::keep(const QString &path) const
{
    // Never waiting on a pipe that happens to bear the name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto kept = std::make_unique<KeptDescriptor>(fd);
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    return kept;
}

LockResult RealFileSystem::lock(const QString &path, const std::atomic<bool> &stop)
{
    LockResult result;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.reason = reasonForErrno(errno, texts::fileNotFound);
        return result;
    }
    auto held = std::make_unique<Descriptor>(fd);
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))) {
        result.reason = texts::fileInTheWay;
        return result;
    }
    // Polled rather than blocking, so that a stop is heard at once.
    constexpr int pollMilliseconds = 20;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A file system that keeps no locks (a network share without its lock service) is
        // used unlocked, as every program there must.
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) {
            result.unheld = true;
            break;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            result.reason = reasonForErrno(errno, texts::cannotWriteFile);
            return result;
        }
        if (stop) {
            result.reason = texts::batch::interrupted;
            return result;
        }
        QThread::msleep(pollMilliseconds);
    }
    result.lock = std::move(held);
    return result;
}

UnnamedFile RealFileSystem::writeUnnamed(const QString &folder, const QByteArray &contents)
{
    UnnamedFile result;
    std::unique_ptr<Descriptor> file = openNewFile(nativeFolder(folder));
    const int error = file ? writeFully(file->fd(), contents) : errno;
    if (error == 0)
        result.file = std::move(file);
    else
        result.reason = reasonForErrno(error, texts::cannotWriteFile);
    return result;
}

FileResult RealFileSystem::syncFiles(const QList<HeldLock *> &files)
{
    if (files.isEmpty())
        return FileResult::success();
    // One file is synced alone; for several, one sync of their file system costs far less than
    // one each, every one of which waits for the disk.
    const int fd = static_cast<Descriptor *>(files.first())->fd();
    const int synced = files.size() == 1 ? ::fdatasync(fd) : ::syncfs(fd);
    if (synced != 0)
        return FileResult::failure(reasonForErrno(errno, texts::cannotWriteFile));
    return FileResult::success();
}

FileResult RealFileSystem::nameFile(HeldLock &file, const QString &path)
{
    auto &descriptor = static_cast<Descriptor &>(file);
    const QByteArray native = QFile::encodeName(path);
    int error = 0;
    if (descriptor.temporaryName().isEmpty()) {
        // linkat() fails when the name is taken: a new name, never a replaced file.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor.fd());
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, native.constData(), AT_SYMLINK_FOLLOW)
            != 0)
            error = errno;
    } else {
        FileResult renamed = renameNew(QFile::decodeName(descriptor.temporaryName()), path);
        if (renamed.ok())
            descriptor.keepName();
        return renamed;
    }
    if (error == 0)
        return FileResult::success();
    if (error == EEXIST)
        return FileResult::failure(texts::fileInTheWay);
    return FileResult::failure(reasonForErrno(error, texts::cannotWriteFile));
}

FileResult RealFileSystem::renameNew(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int error = 0;
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
        != 0) {
        error = errno;
        // File systems without the no-replace rename: a hard link fails the same way when the
        // name is taken.
        if (error == EINVAL || error == ENOSYS) {
            error = ::link(source.constData(), target.constData()) == 0 ? 0 : errno;
            if (error == 0)
                ::unlink(source.constData());
        }
    }
    if (error == 0)
        return FileResult::success();
    if (error == EEXIST || error == ENOTEMPTY || error == EISDIR)
        return FileResult::failure(texts::fileInTheWay);
    if (error == ENOENT)
        return FileResult::failure(texts::fileNotFound);
    return FileResult::failure(reasonForErrno(error, texts::cannotWriteFile));
}

FileResult RealFileSystem::appendToFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    constexpr int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool made = false;
    int fd = ::open(native.constData(), flags);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(native.constData(), flags | O_CREAT | O_EXCL, 0666);
        made = fd >= 0;
    }
    if (fd < 0)
        return FileResult::failure(reasonForErrno(errno, texts::cannotWriteFile));
    const Descriptor open(fd);
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return FileResult::failure(texts::fileInTheWay);
    int error = 0;
    if ((error = writeFully(fd, bytes)) != 0 || ::fdatasync(fd) != 0)
        return FileResult::failure(
            reasonForErrno(error != 0 ? error : errno, texts::cannotWriteFile));
    // A new file's name must last as long as its contents do.
    if (made) {
        if (const int synced
            = syncFolderOf(QFile::encodeName(paths::getDirectoryName(absolutePath(path)))))
            return FileResult::failure(reasonForErrno(synced, texts::cannotWriteFile));
    }
    return FileResult::success();
}

FileResult RealFileSystem::replaceFile(const QString &path, const QByteArray &contents)
{
    const QByteArray folder = QFile::encodeName(paths::getDirectoryName(absolutePath(path)));
    // Named from the start: a nameless file cannot take the place of an existing one.
    std::unique_ptr<Descriptor> file = openTemporary(folder);
    if (!file)
        return FileResult::failure(reasonForErrno(errno, texts::cannotWriteFile));
    if (const int error = writeSynced(file->fd(), contents))
        return FileResult::failure(reasonForErrno(error, texts::cannotWriteFile));
    const QByteArray native = QFile::encodeName(path);
    if (::rename(file->temporaryName().constData(), native.constData()) != 0) {
        const int error = errno;
        if (error == EISDIR || error == ENOTEMPTY || error == EEXIST)
            return FileResult::failure(texts::folderInTheWay);
        return FileResult::failure(reasonForErrno(error, texts::cannotWriteFile));
    }
    file->keepName();
    file.reset();
    if (const int synced = syncFolderOf(folder))
        return FileResult::failure(reasonForErrno(synced, texts::cannotWriteFile));
    return FileResult::success();
}

FileResult RealFileSystem::syncFolder(const QString &path)
{
    if (const int error = syncFolderOf(nativeFolder(path)))
        return FileResult::failure(reasonForErrno(error, texts::cannotWriteFile));
    return FileResult::success();
}

void RealFileSystem::removeEmptyFolder(const QString &path)
{
    ::rmdir(QFile::encodeName(path).constData());
}

int openFileLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || limit.rlim_cur > rlim_t(INT_MAX))
        return INT_MAX;
    return int(limit.rlim_cur);
}

QStringList RealFileSystem::leftoverTemporaries(const QString &folder) const
{
    QStringList leftovers;
    const QByteArray native = nativeFolder(folder);
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(native.constData()), closedir);
    if (!dir)
        return leftovers;
    const qsizetype length = temporaryPrefix.size() + temporaryInfixLength + temporarySuffix.size();
    while (const dirent *entry = readdir(dir.get())) {
        const QByteArrayView name(entry->d_name);
        if (name.size() != length || !name.startsWith(QByteArrayView(temporaryPrefix))
            || !name.endsWith(QByteArrayView(temporarySuffix)))
            continue;
        const QByteArray path = native + '/' + name.toByteArray();
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        const Descriptor open(fd);
        struct stat info = {};
        // A file another run still writes is locked by it until it has its name.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            leftovers.append(QFile::decodeName(path));
    }
    return leftovers;
}

} // namespace morvane
