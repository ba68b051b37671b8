#include "pictures.h"

#include "filesystem.h"
#include "loading.h"
#include "naturalorder.h"
#include "paths.h"
#include "texts.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace morvane::batch {

QList<PictureSource> gatherPictures(const QStringList &paths, const QString &startDirectory)
{
    QList<PictureSource> pictures;
    const QDir start(startDirectory);
    for (const QString &path : paths) {
        const QString absolute = QDir::cleanPath(start.absoluteFilePath(path));
        const QFileInfo info(absolute);
        if (!info.isDir()) {
            QString reason;
            // A name that is not there at all says so, whatever its extension.
            if (!info.exists() && !info.isSymLink())
                reason = texts::fileNotFound;
            else if (!isAcceptedImagePath(path))
                reason = texts::extensionNotAccepted;
            pictures.append({path, absolute, reason});
            continue;
        }
        QStringList names = QDir(absolute).entryList(QDir::Files, QDir::NoSort);
        names.removeIf([](const QString &name) { return !isAcceptedImagePath(name); });
        std::sort(names.begin(), names.end(), naturalLess);
        if (names.isEmpty())
            pictures.append({path, absolute, texts::batch::noPictures});
        const QDir shown(path);
        for (const QString &name : std::as_const(names))
            pictures.append({shown.filePath(name), paths::combine(absolute, name), {}});
    }
    return pictures;
}

QString printedLine(const QStringList &fields)
{
    QStringList shown;
    shown.reserve(fields.size());
    for (const QString &field : fields)
        shown.append(shownName(field, Controls::Escaped));
    return shown.join(QLatin1Char('\t'));
}

} // namespace morvane::batch
