#include "filesystem.h"

#include "texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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

bool QtFileSystem::directoryExists(const QString &path) const
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool QtFileSystem::fileExists(const QString &path) const
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

FileResult QtFileSystem::createDirectory(const QString &path)
{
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
        return FileResult::failure(reasonForErrno(error, texts::cannotCreateFolder));
    }
    return FileResult::success();
}

FileResult QtFileSystem::deleteFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return FileResult::success();
    if (S_ISDIR(info.st_mode))
        return FileResult::failure(texts::cannotDeleteFile);
    if (::unlink(native.constData()) == 0 || errno == ENOENT)
        return FileResult::success();
    return FileResult::failure(reasonForErrno(errno, texts::cannotDeleteFile));
}

FileResult QtFileSystem::writeFile(const QString &path, const QByteArray &contents)
{
    if (QFileInfo(path).isDir())
        return FileResult::failure(texts::cannotWriteFile);
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return FileResult::failure(reasonForErrno(errno, texts::cannotWriteFile));
    errno = 0;
    if (file.write(contents) != contents.size()) {
        const int error = errno;
        file.cancelWriting();
        return FileResult::failure(reasonForErrno(error, texts::cannotWriteFile));
    }
    errno = 0;
    if (!file.commit())
        return FileResult::failure(reasonForErrno(errno, texts::cannotWriteFile));
    return FileResult::success();
}

QString QtFileSystem::currentDirectory() const
{
    return QDir::currentPath();
}

bool QtFileSystem::setCurrentDirectory(const QString &path)
{
    return !path.isEmpty() && QDir::setCurrent(path);
}

QString QtFileSystem::absolutePath(const QString &path) const
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

} // namespace morvane
