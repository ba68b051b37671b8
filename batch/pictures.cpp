#include "pictures.h"

#include "filesystem.h"
#include "naturalorder.h"
#include "paths.h"
#include "texts.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace morvane::batch {

namespace {

// The word as given, its names that are not UTF-8 taken from `kept`, the absolute path it
// names; the whole of `kept` when the word climbs out of the working directory.
QString shownWord(const QString &word, const QString &kept)
{
    const QString clean = QDir::cleanPath(word);
    if (QDir::isAbsolutePath(clean) || clean == QLatin1String("..")
        || clean.startsWith(QLatin1String("../")))
        return kept;
    return kept.section(QLatin1Char('/'), -int(clean.count(QLatin1Char('/')) + 1));
}

} // namespace

QList<PictureSource> gatherPictures(const QStringList &paths, const QString &startDirectory)
{
    QList<PictureSource> pictures;
    const QDir start(startDirectory);
    for (const QString &path : paths) {
        const QString absolute = QDir::cleanPath(start.absoluteFilePath(path));
        const QFileInfo info(absolute);
        if (!info.isDir()) {
            QString reason;
            // A name that is not there at all says so, whatever its extension; one that Qt
            // could not decode is there, but cannot be opened, as in the window.
            if (!info.exists() && !info.isSymLink()) {
                if (const std::optional<QString> kept = pathNotUtf8(absolute)) {
                    pictures.append({shownWord(path, *kept), absolute, texts::nameNotUtf8});
                    continue;
                }
                reason = texts::fileNotFound;
            } else if (!paths::isAcceptedImagePath(path)) {
                reason = texts::extensionNotAccepted;
            }
            pictures.append({path, absolute, reason});
            continue;
        }
        // Qt lists no name that is not UTF-8: those are listed apart, to be refused aloud.
        struct Entry
        {
            QString name;
            bool utf8;
        };
        QList<Entry> entries;
        for (const QString &name : QDir(absolute).entryList(QDir::Files, QDir::NoSort))
            entries.append({name, true});
        for (const QString &name : filesNotUtf8(absolute))
            entries.append({name, false});
        entries.removeIf(
            [](const Entry &entry) { return !paths::isAcceptedImagePath(entry.name); });
        std::sort(entries.begin(), entries.end(),
                  [](const Entry &a, const Entry &b) { return naturalLess(a.name, b.name); });
        if (entries.isEmpty())
            pictures.append({path, absolute, texts::batch::noPictures});
        const QDir shown(path);
        for (const Entry &entry : std::as_const(entries))
            pictures.append({shown.filePath(entry.name), paths::combine(absolute, entry.name),
                             entry.utf8 ? QString() : texts::nameNotUtf8});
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
