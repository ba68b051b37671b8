/*
 * Splits and joins paths as plain text, without asking the file system. Two searches carry the
 * name and extension functions: where the last component starts, and where its extension dot sits.
 * Only '/' counts as a separator.
 */
#include "paths.h"

namespace morvane::paths {

namespace {

qsizetype lastComponentStart(const QString &path)
{
    return path.lastIndexOf(QLatin1Char('/')) + 1;
}

// Index of the dot that starts the extension, or -1.
qsizetype extensionDot(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last component belongs to a folder: in "a.b/scan" the dot is at 1 and the
    // component starts at 4, so there is no extension.
    if (dot < lastComponentStart(path))
        return -1;
    return dot;
}

} // namespace

QString getExtension(const QString &path)
{
    const qsizetype dot = extensionDot(path);
    if (dot < 0 || dot == path.size() - 1)
        return {};
    return path.mid(dot);
}

bool isAcceptedImagePath(const QString &path)
{
    const QString extension = getExtension(path).toLower();
    return extension == QLatin1String(".bmp") || extension == QLatin1String(".png")
        || extension == QLatin1String(".jpg");
}

QString getFileName(const QString &path)
{
    return path.mid(lastComponentStart(path));
}

QString getFileNameWithoutExtension(const QString &path)
{
    const qsizetype start = lastComponentStart(path);
    const qsizetype dot = extensionDot(path);
    return dot < 0 ? path.mid(start) : path.mid(start, dot - start);
}

QString getDirectoryName(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    // left(0) would be empty, the answer kept for a path without '/'.
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString combine(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.startsWith(QLatin1Char('/')))
        return name;
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

} // namespace morvane::paths
