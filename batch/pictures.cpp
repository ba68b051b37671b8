#include "pictures.h"

#include "filenames.h"
#include "filesystem.h"
#include "naturalorder.h"
#include "paths.h"
#include "texts.h"

#include <QDir>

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

// The last name of a path, as nameKeepingBytes() gives it.
QString lastName(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

int shardOf(QByteArrayView name, int count)
{
    quint64 hash = 0xcbf29ce484222325;
    for (const char byte : name)
        hash = (hash ^ uchar(byte)) * 0x100000001b3;
    return int(hash % quint64(count)) + 1;
}

QList<PictureSource> gatherPictures(const FileQueries &files, const QStringList &paths,
                                    const QString &startDirectory, const Shard &shard)
{
    const auto inShard
        = [&](const QString &name) { return shardOf(keptBytes(name), shard.count) == shard.index; };
    QList<PictureSource> pictures;
    const QDir start(startDirectory);
    for (const QString &path : paths) {
        const QString absolute = QDir::cleanPath(start.absoluteFilePath(path));
        if (!files.directoryExists(absolute)) {
            QString reason;
            // A name that is not there at all says so, whatever its extension; one that Qt
            // could not decode is there, but cannot be opened, as in the window.
            if (!files.nameTaken(absolute)) {
                if (const std::optional<QString> kept = files.pathNotUtf8(absolute)) {
                    if (inShard(lastName(*kept)))
                        pictures.append({shownWord(path, *kept), absolute, texts::nameNotUtf8});
                    continue;
                }
                reason = texts::fileNotFound;
            } else if (!paths::isAcceptedImagePath(path)) {
                reason = texts::extensionNotAccepted;
            }
            if (inShard(lastName(absolute)))
                pictures.append({path, absolute, reason});
            continue;
        }
        // A name that is not UTF-8 is listed too, to be refused aloud.
        QList<ListedFile> entries = files.listFiles(absolute);
        entries.removeIf(
            [](const ListedFile &entry) { return !paths::isAcceptedImagePath(entry.name); });
        std::sort(entries.begin(), entries.end(), [](const ListedFile &a, const ListedFile &b) {
            return naturalLess(a.name, b.name);
        });
        if (entries.isEmpty())
            pictures.append({path, absolute, texts::batch::noPictures});
        const QDir shown(path);
        for (const ListedFile &entry : std::as_const(entries)) {
            if (inShard(entry.name))
                pictures.append({shown.filePath(entry.name), paths::combine(absolute, entry.name),
                                 entry.utf8 ? QString() : texts::nameNotUtf8});
        }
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
