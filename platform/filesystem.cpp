#include "filesystem.h"

#include "paths.h"
#include "texts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane {

QString reasonForErrno(int error, const QString &fallback)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return texts::diskFull;
    case EACCES:
    case EPERM:
    case EROFS:
        return texts::accessDenied;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL:
        return texts::badFileName;
    case ENOENT:
    case ENOTDIR:
    case EEXIST:
    case EISDIR:
    case 0:
        return fallback;
    default:
        return fallback + QLatin1Char(' ') + QString::fromLocal8Bit(std::strerror(error));
    }
}

QString nameKeepingBytes(const QByteArray &native)
{
    QString kept;
    for (qsizetype i = 0; i < native.size();) {
        const auto lead = uchar(native.at(i));
        const qsizetype length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        const QByteArray sequence = native.mid(i, length);
        const QString decoded = QString::fromUtf8(sequence);
        // The decoder replaces what it cannot read, overlong forms and surrogates included, so
        // only a sequence that encodes back to itself was valid.
        if (lead >= 0x80 && (lead < 0xc2 || lead > 0xf4 || decoded.toUtf8() != sequence)) {
            kept += QChar(char16_t(0xdc00 + lead));
            ++i;
        } else {
            kept += decoded;
            i += length;
        }
    }
    return kept;
}

QString shownName(const QString &text, Controls controls)
{
    const auto hex
        = [](uint value) { return QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0')); };
    const bool escaped = controls == Controls::Escaped;
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        // A kept byte is a low surrogate that no high one comes before.
        if (unit >= 0xdc80 && unit <= 0xdcff && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            shown += hex(unit - 0xdc00);
        else if (!escaped || (unit >= 0x20 && unit != 0x7f && unit != u'\\'))
            shown += text.at(i);
        else if (unit == u'\\')
            shown += QStringLiteral("\\\\");
        else if (unit == u'\t')
            shown += QStringLiteral("\\t");
        else if (unit == u'\n')
            shown += QStringLiteral("\\n");
        else
            shown += hex(unit);
    }
    return shown;
}

namespace {

// Qt may make further system calls after the one that failed, so errno can be stale; the
// device's error text was taken at the failure itself and names the cause first.
QString writeFailureReason(const WriteFailure &failure)
{
    for (const int error : {ENOSPC, EDQUOT, EACCES, EPERM, EROFS, ENAMETOOLONG, EILSEQ, EINVAL}) {
        if (failure.text.contains(qt_error_string(error)))
            return reasonForErrno(error, texts::cannotWriteFile);
    }
    return reasonForErrno(failure.error, texts::cannotWriteFile);
}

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

std::optional<WriteFailure> writeWholeFile(const QString &path, const QByteArray &contents)
{
    // Unbuffered: a buffered QSaveFile reports a failed final flush (a full disk) as a
    // successful commit and leaves an empty file behind.
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return WriteFailure {file.errorString(), errno};
    errno = 0;
    if (file.write(contents) != contents.size()) {
        const WriteFailure failure {file.errorString(), errno};
        file.cancelWriting();
        return failure;
    }
    errno = 0;
    if (!file.commit())
        return WriteFailure {file.errorString(), errno};
    return std::nullopt;
}

FileResult RealFileSystem::writeFile(const QString &path, const QByteArray &contents)
{
    if (QFileInfo(path).isDir())
        return FileResult::failure(texts::folderInTheWay);
    if (const std::optional<WriteFailure> failure = writeWholeFile(path, contents))
        return FileResult::failure(writeFailureReason(*failure));
    return FileResult::success();
}

FileResult RealFileSystem::writeNewFile(const QString &path, const QByteArray &contents)
{
    // The data goes into a temporary file beside the target, which is then given the target's
    // name only if nothing holds that name yet: no moment where a half-written file, or a
    // replaced one, can be seen under it.
    static std::atomic<unsigned> serial = 0;
    // The name's start tells whoever finds a temporary left by a crash what it was for; only
    // its start, so that a name the file system just takes is not refused for its temporary.
    constexpr qsizetype hintLength = 32;
    QString hint = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).left(hintLength);
    if (!hint.isEmpty() && hint.back().isHighSurrogate())
        hint.chop(1);
    const QString temporary
        = paths::combine(paths::getDirectoryName(absolutePath(path)),
                         QStringLiteral(".%1.%2-%3.tmp").arg(hint).arg(::getpid()).arg(serial++));
    const QByteArray native = QFile::encodeName(path);
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    const int fd
        = ::open(nativeTemporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return FileResult::failure(reasonForErrno(errno, texts::cannotWriteFile));
    const char *data = contents.constData();
    qsizetype left = contents.size();
    int error = 0;
    while (left > 0) {
        const ssize_t done = ::write(fd, data, std::size_t(left));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            error = done < 0 ? errno : ENOSPC;
            break;
        }
        data += done;
        left -= done;
    }
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0
        && ::renameat2(AT_FDCWD, nativeTemporary.constData(), AT_FDCWD, native.constData(),
                       RENAME_NOREPLACE)
            != 0) {
        error = errno;
        // File systems without the no-replace rename: a hard link fails the same way when the
        // name is taken.
        if ((error == EINVAL || error == ENOSYS)
            && ::link(nativeTemporary.constData(), native.constData()) == 0)
            error = 0;
        else if (error == EINVAL || error == ENOSYS)
            error = errno;
        if (error == 0)
            ::unlink(nativeTemporary.constData());
    }
    if (error == 0)
        return FileResult::success();
    ::unlink(nativeTemporary.constData());
    if (error == EEXIST || error == ENOTEMPTY || error == EISDIR)
        return FileResult::failure(texts::fileInTheWay);
    return FileResult::failure(reasonForErrno(error, texts::cannotWriteFile));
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

std::optional<QString> RealFileSystem::nameNotUtf8(const QString &path) const
{
    const std::optional<QString> kept = pathNotUtf8(absolutePath(path));
    if (!kept)
        return std::nullopt;
    return shownName(*kept);
}

std::optional<QString> pathNotUtf8(const QString &absolute)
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

QStringList filesNotUtf8(const QString &folder)
{
    const QByteArray native = QFile::encodeName(folder);
    const std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(native.constData()), closedir);
    QStringList names;
    if (!dir)
        return names;
    while (const dirent *entry = readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.') || QString::fromUtf8(name).toUtf8() == name)
            continue;
        struct stat info = {};
        if (::stat((native + '/' + name).constData(), &info) == 0 && S_ISREG(info.st_mode))
            names.append(nameKeepingBytes(name));
    }
    return names;
}

std::optional<qint64> longestFileName(const QString &folder)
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
