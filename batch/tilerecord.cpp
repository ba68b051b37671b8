#include "tilerecord.h"

#include "paths.h"
#include "texts.h"
#include "tilecutter.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <openssl/evp.h>

namespace morvane::batch {

namespace {

const QString formatName = QStringLiteral("morvane-tiles");
// Version 1 knew a picture by its absolute path only, version 2 only the window's tiles (a
// grid, PNG data under the picture's extension, names in rows), and version 3 held every
// picture's entry in one file; all three are still read, and made today's when opened for change.
constexpr int formatVersion = 4;
constexpr int lastWholeVersion = 3;
const QString entryFormatName = QStringLiteral("morvane-tiles-entry");
// A whole record of an older version grew with its folder: it is read whatever its size, as
// long as it fits in memory at all.
constexpr qint64 maxWholeRecordBytes = qint64(1) << 30;
// An entry and its journal grow with one picture's tiles only: a few hundred bytes a tile.
constexpr qint64 maxEntryBytes = qint64(maxTiles) * 4096 + (qint64(1) << 20);
constexpr qint64 maxTileBytes = qint64(1) << 46;
constexpr int maxGrid = 10;

// The value `key` names; `otherwise` when the key is missing; nothing for another word.
template<typename Value>
std::optional<Value> valueOf(const Words<Value> &words, const QJsonObject &object,
                             const QString &key, Value otherwise)
{
    if (!object.contains(key))
        return otherwise;
    return valueOfWord(words, object.value(key).toString());
}

QJsonObject sizeObject(QSize size, const QString &width, const QString &height)
{
    return {{width, size.width()}, {height, size.height()}};
}

// A whole number of the object from `least` to `most`, or nothing when the key holds none.
std::optional<qint64> number(const QJsonObject &object, const QString &key, qint64 least = 0,
                             qint64 most = INT32_MAX)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double real = value.toDouble();
    if (!(real >= double(least) && real <= double(most)) || real != double(qint64(real)))
        return std::nullopt;
    return qint64(real);
}

std::optional<QSize> sizeOf(const QJsonObject &object, const QString &width, const QString &height,
                            qint64 least = 0, qint64 most = INT32_MAX)
{
    const std::optional<qint64> w = number(object, width, least, most);
    const std::optional<qint64> h = number(object, height, least, most);
    if (!w || !h)
        return std::nullopt;
    return QSize(int(*w), int(*h));
}

bool isDigest(const QByteArray &text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The layout the entry's options give its picture, when they are options the batch can be asked
// for and give the entry's grid and largest tile.
std::optional<TileLayout> layoutOf(const RecordedPicture &picture)
{
    const TileOptions &options = picture.options;
    const bool byTile = !options.tile.isEmpty();
    if (byTile && options.edges == EdgePolicy::Spread)
        return std::nullopt;
    if (!byTile
        && (options.grid != picture.grid || picture.grid.width() > maxGrid
            || picture.grid.height() > maxGrid))
        return std::nullopt;
    const TileLayout layout = tileLayout(picture.size, options);
    if (!layout.ok() || layout.columns() != picture.grid.width()
        || layout.rows() != picture.grid.height() || layout.largestTile() != picture.tile)
        return std::nullopt;
    return layout;
}

// The extensions tiles are written with: their format's, or the picture's own.
bool isTileExtension(const RecordedPicture &picture)
{
    if (picture.options.format == TileOptions::Format::Picture)
        return picture.extension == paths::getExtension(picture.source).mid(1);
    return picture.extension == QLatin1String("png") || picture.extension == QLatin1String("jpg")
        || picture.extension == QLatin1String("bmp");
}

// A name a tile may have in its folder: a plain file name, never one of the program's own
// working files, whatever a record's name template or picture name makes of it.
bool isOwnTileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QChar(0)) && !name.contains(QLatin1Char('/'))
        && name != QLatin1String(".") && name != QLatin1String("..")
        && !FileQueries::isWorkingFileName(name);
}

std::optional<RecordedTile> parseTile(const QJsonObject &object, bool pending)
{
    RecordedTile tile;
    tile.name = object.value(QStringLiteral("name")).toString();
    const std::optional<qint64> x = number(object, QStringLiteral("x"));
    const std::optional<qint64> y = number(object, QStringLiteral("y"));
    const std::optional<QSize> size
        = sizeOf(object, QStringLiteral("width"), QStringLiteral("height"), 1);
    tile.sha256 = object.value(QStringLiteral("sha256")).toString().toLatin1();
    const bool written = !tile.sha256.isEmpty() || !pending;
    const std::optional<qint64> bytes
        = written ? number(object, QStringLiteral("bytes"), 0, maxTileBytes) : 0;
    if (!x || !y || !size || !bytes || (written && !isDigest(tile.sha256)))
        return std::nullopt;
    tile.rect = QRect(QPoint(int(*x), int(*y)), *size);
    tile.bytes = *bytes;
    return tile;
}

std::optional<RecordedPicture> parsePicture(const QJsonObject &object, int version,
                                            const QString &folder)
{
    RecordedPicture picture;
    picture.picture = object.value(QStringLiteral("picture")).toString();
    picture.source = version == 1 ? recordKey(folder, picture.picture)
                                  : object.value(QStringLiteral("source")).toString();
    picture.pending = object.value(QStringLiteral("pending")).toBool();
    const std::optional<QSize> size
        = sizeOf(object, QStringLiteral("width"), QStringLiteral("height"), 1);
    const std::optional<QSize> grid
        = sizeOf(object, QStringLiteral("columns"), QStringLiteral("rows"), 1, maxTiles);
    const std::optional<QSize> tile
        = sizeOf(object, QStringLiteral("tileWidth"), QStringLiteral("tileHeight"), 1);
    if (picture.source.isEmpty() || picture.source.contains(QChar(0)) || !size || !grid || !tile)
        return std::nullopt;
    picture.size = *size;
    picture.grid = *grid;
    picture.tile = *tile;

    // What older records did not say is what their tiles were.
    TileOptions &options = picture.options;
    const bool byTile = object.value(QStringLiteral("cutBy")).toString() == QLatin1String("tile");
    options.grid = byTile ? QSize() : *grid;
    options.tile = byTile ? *tile : QSize();
    const std::optional<EdgePolicy> edges
        = valueOf(edgeWords, object, QStringLiteral("edges"), EdgePolicy::Drop);
    const std::optional<TileOrder> order
        = valueOf(orderWords, object, QStringLiteral("order"), TileOrder::Rows);
    const std::optional<TileOptions::Format> format
        = valueOf(formatWords, object, QStringLiteral("tileFormat"), TileOptions::Format::Picture);
    const ParsedNameTemplate nameTemplate
        = parseNameTemplate(object.value(QStringLiteral("name")).toString(NameTemplate().text()));
    const std::optional<QRgb> pad
        = parseColour(object.value(QStringLiteral("pad")).toString(QStringLiteral("#ffffff")));
    const std::optional<qint64> quality = object.contains(QStringLiteral("quality"))
        ? number(object, QStringLiteral("quality"), 0, 100)
        : 0;
    if (!edges || !order || !format || !nameTemplate.ok() || !pad || !quality)
        return std::nullopt;
    options.edges = *edges;
    options.order = *order;
    options.format = *format;
    options.names = nameTemplate.nameTemplate;
    options.pad = *pad;
    options.quality = int(*quality);
    picture.extension = object.value(QStringLiteral("extension"))
                            .toString(paths::getExtension(picture.source).mid(1));
    const std::optional<TileLayout> layout = layoutOf(picture);
    if (!layout || !isTileExtension(picture))
        return std::nullopt;

    // A tile is taken only under the name and in the place the batch gives it: nothing else is
    // ever deleted or joined, whatever a record says.
    const QStringList names
        = tileNames(*layout, options.names, options.order, picture.source, picture.extension);
    QHash<QString, int> indexOf;
    for (int index = 0; index < names.size(); ++index) {
        if (!isOwnTileName(names.at(index)))
            return std::nullopt;
        indexOf.insert(names.at(index), index);
    }
    const QJsonArray tiles = object.value(QStringLiteral("tiles")).toArray();
    if (tiles.size() > layout->count())
        return std::nullopt;
    for (const auto &value : tiles) {
        const std::optional<RecordedTile> parsed = parseTile(value.toObject(), picture.pending);
        const auto found = parsed ? indexOf.find(parsed->name) : indexOf.end();
        if (found == indexOf.end() || parsed->rect != layout->grid().rect(*found))
            return std::nullopt;
        // Each name once: a tile listed twice would be removed twice.
        indexOf.erase(found);
        picture.tiles.append(*parsed);
    }
    return picture;
}

QString entriesFolder(const QString &folder)
{
    return paths::combine(folder, entriesFolderName);
}

// An entry's file name without its suffix: the digest of its key, so that a picture's entry is
// found without reading any other.
QString entryStem(const QString &source)
{
    return QString::fromLatin1(sha256Hex(source.toUtf8()));
}

const QString entrySuffix = QStringLiteral(".json");
const QString entryJournalSuffix = QStringLiteral(".journal");

// Where a tile waited, for a moment, in a folder whose record was of version 1 to 3: a name made
// from the tile's name.
QString wholeRecordAsidePath(const QString &folder, const QString &name)
{
    const QByteArray digest = sha256Hex(name.toUtf8()).left(FileQueries::temporaryInfixLength);
    return paths::combine(folder,
                          FileQueries::temporaryPrefix + QString::fromLatin1(digest)
                              + FileQueries::asideSuffix);
}

// One step for a journal: a line of its own, with a line break before it too, so that a line
// cut short by a crash never runs into the next.
QByteArray journalLine(const QJsonObject &step)
{
    return '\n' + QJsonDocument(step).toJson(QJsonDocument::Compact) + '\n';
}

// The journal's steps, each a whole line that reads as an object; anything else (a line cut
// short) is passed over.
QList<QJsonObject> journalSteps(const QByteArray &journal)
{
    QList<QJsonObject> steps;
    for (const QByteArray &line : journal.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error == QJsonParseError::NoError && document.isObject())
            steps.append(document.object());
    }
    return steps;
}

// Each tile's index in the entry, by name.
QHash<QString, int> tileIndexes(const RecordedPicture &picture)
{
    QHash<QString, int> indexes;
    indexes.reserve(picture.tiles.size());
    for (int index = 0; index < picture.tiles.size(); ++index)
        indexes.insert(picture.tiles.at(index).name, index);
    return indexes;
}

// Takes the tiles the journal says were about to be named into their pending entry.
void takeInTiles(RecordedPicture &picture, const QList<QJsonObject> &steps)
{
    if (!picture.pending)
        return;
    const QHash<QString, int> indexes = tileIndexes(picture);
    for (const QJsonObject &step : steps) {
        const auto found = indexes.constFind(step.value(QStringLiteral("tile")).toString());
        const QByteArray digest = step.value(QStringLiteral("sha256")).toString().toLatin1();
        const std::optional<qint64> bytes = number(step, QStringLiteral("bytes"), 0, maxTileBytes);
        if (found == indexes.constEnd() || !isDigest(digest) || !bytes)
            continue;
        RecordedTile &tile = picture.tiles[*found];
        tile.sha256 = digest;
        tile.bytes = *bytes;
    }
}

// A journal's steps; a missing journal has none.
std::optional<QList<QJsonObject>> readJournal(const FileQueries &files, const QString &path,
                                              qint64 maxBytes)
{
    const FileData data = files.readFile(path, maxBytes, texts::batch::recordUnreadable,
                                         FileQueries::Links::Refused);
    if (data.missing)
        return QList<QJsonObject>();
    if (!data.ok())
        return std::nullopt;
    return journalSteps(data.bytes);
}

// What the file under the record's name says.
struct RecordHead
{
    enum class Kind { Missing, Entries, Whole } kind = Kind::Missing;
    std::optional<TileRecord> whole; ///< a record of version 1 to 3, its journal not taken in
    QString reason;
};

QByteArray composeHead()
{
    const QJsonObject root {{QStringLiteral("format"), formatName},
                            {QStringLiteral("version"), formatVersion},
                            {QStringLiteral("entries"), entriesFolderName}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

RecordHead readHead(const FileQueries &files, const QString &folder)
{
    const FileData data
        = files.readFile(paths::combine(folder, recordFileName), maxWholeRecordBytes,
                         texts::batch::recordUnreadable, FileQueries::Links::Refused);
    RecordHead head;
    if (data.missing)
        return head;
    head.reason = texts::batch::recordUnreadable;
    if (!data.ok())
        return head;
    const QJsonObject root = QJsonDocument::fromJson(data.bytes).object();
    if (root.value(QStringLiteral("format")).toString() == formatName
        && root.value(QStringLiteral("version")).toInt() == formatVersion
        && root.value(QStringLiteral("entries")).toString() == entriesFolderName) {
        head.kind = RecordHead::Kind::Entries;
        head.reason.clear();
        return head;
    }
    head.whole = parseRecord(data.bytes, folder);
    if (head.whole) {
        head.kind = RecordHead::Kind::Whole;
        head.reason.clear();
    }
    return head;
}

// Takes the whole record's journal into it: each step names its picture.
void takeInWholeJournal(TileRecord &record, const QList<QJsonObject> &steps)
{
    QHash<QString, QList<QJsonObject>> bySource;
    for (const QJsonObject &step : steps)
        bySource[step.value(QStringLiteral("source")).toString()].append(step);
    for (RecordedPicture &picture : record.pictures)
        takeInTiles(picture, bySource.value(picture.source));
}

std::optional<RecordedPicture> parseEntryText(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
    if (error.error != QJsonParseError::NoError
        || object.value(QStringLiteral("format")).toString() != entryFormatName
        || object.value(QStringLiteral("version")).toInt() != formatVersion)
        return std::nullopt;
    return parsePicture(object, formatVersion, {});
}

// The entry filed under `stem` in `folder`'s entries, its journal taken in: none when there is
// none, nothing at all when it cannot be read or is filed under another picture's name.
std::optional<std::optional<RecordedPicture>>
readEntryFile(const FileQueries &files, const QString &folder, const QString &stem)
{
    const QString base = paths::combine(entriesFolder(folder), stem);
    const FileData data
        = files.readFile(base + entrySuffix, maxEntryBytes, texts::batch::recordUnreadable,
                         FileQueries::Links::Refused);
    if (data.missing)
        return std::optional<RecordedPicture>();
    std::optional<RecordedPicture> entry = data.ok() ? parseEntryText(data.bytes) : std::nullopt;
    if (!entry || entryStem(entry->source) != stem)
        return std::nullopt;
    const std::optional<QList<QJsonObject>> steps
        = readJournal(files, base + entryJournalSuffix, maxEntryBytes);
    if (!steps)
        return std::nullopt;
    takeInTiles(*entry, *steps);
    return entry;
}

// Deletes the tile moved aside to `aside` when `gone`, or gives it its name back otherwise:
// what a journal left half done.
void settleAside(FileChanges &changes, DurableFiles &durable, const QString &aside,
                 const QString &name, bool gone)
{
    if (gone)
        changes.deleteFile(aside);
    else
        durable.renameNew(aside, name);
}

void removeLeftovers(const FileQueries &queries, FileChanges &changes, const QString &folder)
{
    for (const QString &leftover : queries.leftoverTemporaries(folder))
        changes.deleteFile(leftover);
}

// Makes a record of version 1 to 3 today's: each entry a file of its own, then the record's
// name for them, which is the moment the change is made. Until then the older record holds, so
// a conversion cut short is made again from the start.
FileResult convertWholeRecord(FileRoles files, const QString &folder, TileRecord record)
{
    const QString journal = paths::combine(folder, journalFileName);
    const std::optional<QList<QJsonObject>> steps
        = readJournal(files.queries, journal, maxWholeRecordBytes);
    if (!steps)
        return FileResult::failure(texts::batch::recordUnreadable);
    takeInWholeJournal(record, *steps);
    // A tile moved aside goes away when it is still ours, and back to its name otherwise.
    for (const QJsonObject &step : *steps) {
        RecordedPicture *picture = record.find(step.value(QStringLiteral("source")).toString());
        if (picture == nullptr)
            continue;
        const QHash<QString, int> indexes = tileIndexes(*picture);
        const auto found = indexes.constFind(step.value(QStringLiteral("aside")).toString());
        if (found == indexes.constEnd())
            continue;
        const RecordedTile &tile = picture->tiles.at(*found);
        const QString aside = wholeRecordAsidePath(folder, tile.name);
        settleAside(files.changes, files.durable, aside, paths::combine(folder, tile.name),
                    tile.written() && isUnchanged(files.queries, aside, tile));
    }

    const QString entries = entriesFolder(folder);
    const QString recordPath = paths::combine(folder, recordFileName);
    for (const ListedFile &file : files.queries.listFiles(entries))
        files.changes.deleteFile(paths::combine(entries, file.name));
    FileResult done = FileResult::success();
    if (record.pictures.isEmpty()) {
        done = files.changes.deleteFile(recordPath);
    } else {
        done = files.changes.createDirectory(entries);
        for (const RecordedPicture &picture : std::as_const(record.pictures)) {
            if (done.ok())
                done = files.durable.replaceFile(
                    paths::combine(entries, entryStem(picture.source) + entrySuffix),
                    composeEntry(picture));
        }
        if (done.ok())
            done = files.durable.replaceFile(recordPath, composeHead());
    }
    if (!done.ok())
        return done;
    files.changes.deleteFile(journal);
    removeLeftovers(files.queries, files.changes, folder);
    removeLeftovers(files.queries, files.changes, entries);
    files.changes.removeEmptyFolder(entries);
    return FileResult::success();
}

} // namespace

RecordedPicture *TileRecord::find(const QString &source)
{
    for (RecordedPicture &entry : pictures) {
        if (entry.source == source)
            return &entry;
    }
    return nullptr;
}

void TileRecord::remove(const QString &source)
{
    pictures.removeIf([&](const RecordedPicture &entry) { return entry.source == source; });
}

QString recordKey(const QString &folder, const QString &picture)
{
    return QDir(folder).relativeFilePath(picture);
}

QByteArray composeEntry(const RecordedPicture &picture)
{
    QJsonArray tiles;
    for (const RecordedTile &tile : picture.tiles) {
        QJsonObject object
            = sizeObject(tile.rect.size(), QStringLiteral("width"), QStringLiteral("height"));
        object.insert(QStringLiteral("name"), tile.name);
        object.insert(QStringLiteral("x"), tile.rect.x());
        object.insert(QStringLiteral("y"), tile.rect.y());
        if (tile.written()) {
            object.insert(QStringLiteral("bytes"), tile.bytes);
            object.insert(QStringLiteral("sha256"), QString::fromLatin1(tile.sha256));
        }
        tiles.append(object);
    }
    QJsonObject object
        = sizeObject(picture.size, QStringLiteral("width"), QStringLiteral("height"));
    object.insert(QStringLiteral("format"), entryFormatName);
    object.insert(QStringLiteral("version"), formatVersion);
    object.insert(QStringLiteral("source"), picture.source);
    object.insert(QStringLiteral("picture"), picture.picture);
    if (picture.pending)
        object.insert(QStringLiteral("pending"), true);
    object.insert(QStringLiteral("columns"), picture.grid.width());
    object.insert(QStringLiteral("rows"), picture.grid.height());
    object.insert(QStringLiteral("tileWidth"), picture.tile.width());
    object.insert(QStringLiteral("tileHeight"), picture.tile.height());
    const TileOptions &options = picture.options;
    if (!options.tile.isEmpty())
        object.insert(QStringLiteral("cutBy"), QStringLiteral("tile"));
    object.insert(QStringLiteral("edges"), wordOf(edgeWords, options.edges));
    if (options.edges == EdgePolicy::Pad)
        object.insert(QStringLiteral("pad"), colourText(options.pad));
    object.insert(QStringLiteral("name"), options.names.text());
    object.insert(QStringLiteral("order"), wordOf(orderWords, options.order));
    // PNG data under the picture's extension, the window's tiles, says no word.
    if (options.format != TileOptions::Format::Picture)
        object.insert(QStringLiteral("tileFormat"), wordOf(formatWords, options.format));
    if (options.quality > 0)
        object.insert(QStringLiteral("quality"), options.quality);
    object.insert(QStringLiteral("extension"), picture.extension);
    object.insert(QStringLiteral("tiles"), tiles);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RecordedPicture> parseEntry(const QByteArray &json, const QString &source)
{
    std::optional<RecordedPicture> entry = parseEntryText(json);
    if (!entry || entry->source != source)
        return std::nullopt;
    return entry;
}

std::optional<TileRecord> parseRecord(const QByteArray &json, const QString &folder)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const QJsonObject root = document.object();
    const int version = root.value(QStringLiteral("version")).toInt();
    if (error.error != QJsonParseError::NoError
        || root.value(QStringLiteral("format")).toString() != formatName || version < 1
        || version > lastWholeVersion)
        return std::nullopt;
    TileRecord record;
    QSet<QString> sources;
    const QJsonArray pictures = root.value(QStringLiteral("pictures")).toArray();
    for (const auto &value : pictures) {
        std::optional<RecordedPicture> picture = parsePicture(value.toObject(), version, folder);
        if (!picture || sources.contains(picture->source))
            return std::nullopt;
        sources.insert(picture->source);
        record.pictures.append(std::move(*picture));
    }
    return record;
}

QByteArray sha256Hex(QByteArrayView data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), std::size_t(data.size()), digest, &length, EVP_sha256(), nullptr)
        != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
}

bool isUnchanged(const FileQueries &files, const QString &path, const RecordedTile &tile)
{
    const FileData data
        = files.readFile(path, tile.bytes, texts::batch::tileChanged, FileQueries::Links::Refused);
    return data.ok() && data.bytes.size() == tile.bytes && sha256Hex(data.bytes) == tile.sha256;
}

RecordRead readRecord(const FileQueries &files, const QString &folder)
{
    RecordHead head = readHead(files, folder);
    if (!head.reason.isEmpty())
        return {std::nullopt, head.reason};
    if (head.kind == RecordHead::Kind::Missing)
        return {std::nullopt, texts::batch::noRecord};
    if (head.kind == RecordHead::Kind::Whole) {
        const std::optional<QList<QJsonObject>> steps
            = readJournal(files, paths::combine(folder, journalFileName), maxWholeRecordBytes);
        if (!steps)
            return {std::nullopt, texts::batch::recordUnreadable};
        takeInWholeJournal(*head.whole, *steps);
        return {std::move(head.whole), {}};
    }
    TileRecord record;
    for (const ListedFile &file : files.listFiles(entriesFolder(folder))) {
        if (!file.name.endsWith(entrySuffix))
            continue;
        std::optional<std::optional<RecordedPicture>> entry
            = readEntryFile(files, folder, file.name.chopped(entrySuffix.size()));
        if (!entry || !*entry)
            return {std::nullopt, texts::batch::recordUnreadable};
        record.pictures.append(std::move(**entry));
    }
    std::sort(
        record.pictures.begin(), record.pictures.end(),
        [](const RecordedPicture &a, const RecordedPicture &b) { return a.source < b.source; });
    return {std::move(record), {}};
}

EntryRead readEntry(const FileQueries &files, const QString &folder, const QString &source)
{
    if (readHead(files, folder).kind != RecordHead::Kind::Entries) {
        RecordRead whole = readRecord(files, folder);
        if (!whole.record)
            return {std::nullopt,
                    whole.reason == texts::batch::noRecord ? QString() : whole.reason};
        const RecordedPicture *entry = whole.record->find(source);
        return {entry != nullptr ? std::optional(*entry) : std::nullopt, {}};
    }
    std::optional<std::optional<RecordedPicture>> entry
        = readEntryFile(files, folder, entryStem(source));
    if (!entry)
        return {std::nullopt, texts::batch::recordUnreadable};
    return {std::move(*entry), {}};
}

PictureRecord::PictureRecord(FileRoles files, QString folder, QString source)
    : m_files(files)
    , m_folder(std::move(folder))
    , m_source(std::move(source))
    , m_entryPath(paths::combine(entriesFolder(m_folder), entryStem(m_source) + entrySuffix))
    , m_journalPath(
          paths::combine(entriesFolder(m_folder), entryStem(m_source) + entryJournalSuffix))
{ }

PictureRecord::~PictureRecord() = default;

OpenedRecord PictureRecord::open(FileRoles files, const QString &folder, const QString &source,
                                 const std::atomic<bool> &stop)
{
    const LockResult locked = files.durable.lock(folder, stop);
    if (!locked.lock)
        return {nullptr, folder, locked.reason};
    const QString recordPath = paths::combine(folder, recordFileName);
    RecordHead head = readHead(files.queries, folder);
    if (!head.reason.isEmpty())
        return {nullptr, recordPath, head.reason};
    if (head.kind == RecordHead::Kind::Whole
        || (head.kind == RecordHead::Kind::Missing
            && files.queries.nameTaken(paths::combine(folder, journalFileName)))) {
        const FileResult converted
            = convertWholeRecord(files, folder, head.whole.value_or(TileRecord()));
        if (!converted.ok())
            return {nullptr, recordPath, converted.reason};
    }

    std::unique_ptr<PictureRecord> opened(new PictureRecord(files, folder, source));
    const FileData entry
        = files.queries.readFile(opened->m_entryPath, maxEntryBytes, texts::batch::recordUnreadable,
                                 FileQueries::Links::Refused);
    if (!entry.missing) {
        opened->m_entry = entry.ok() ? parseEntry(entry.bytes, source) : std::nullopt;
        if (!opened->m_entry)
            return {nullptr, opened->m_entryPath, texts::batch::recordUnreadable};
    }
    const std::optional<QList<QJsonObject>> steps
        = readJournal(files.queries, opened->m_journalPath, maxEntryBytes);
    if (!steps)
        return {nullptr, opened->m_journalPath, texts::batch::recordUnreadable};
    opened->m_journalOnDisk = files.queries.nameTaken(opened->m_journalPath);
    if (opened->m_journalOnDisk || (opened->m_entry && opened->m_entry->pending)) {
        const FileResult repaired = opened->repair(*steps);
        if (!repaired.ok())
            return {nullptr, opened->m_entryPath, repaired.reason};
    }
    return {std::move(opened), {}, {}};
}

// A journal, or a split left pending, is what an interrupted run leaves: whoever holds the
// picture's lock finishes what it left half done, then starts the entry afresh.
FileResult PictureRecord::repair(const QList<QJsonObject> &steps)
{
    if (m_entry) {
        takeInTiles(*m_entry, steps);
        // A tile moved aside goes away when it is still ours, and back to its name otherwise.
        const QHash<QString, int> indexes = tileIndexes(*m_entry);
        for (const QJsonObject &step : steps) {
            const auto found = indexes.constFind(step.value(QStringLiteral("aside")).toString());
            if (found == indexes.constEnd())
                continue;
            const RecordedTile &tile = m_entry->tiles.at(*found);
            const QString aside = asidePath(*found);
            settleAside(m_files.changes, m_files.durable, aside,
                        paths::combine(m_folder, tile.name),
                        tile.written() && isUnchanged(m_files.queries, aside, tile));
        }
    }
    removeLeftovers(m_files.queries, m_files.changes, m_folder);
    removeLeftovers(m_files.queries, m_files.changes, entriesFolder(m_folder));
    if (m_entry) {
        if (FileResult written = writeEntry(*m_entry); !written.ok())
            return written;
    }
    FileResult deleted = m_files.changes.deleteFile(m_journalPath);
    if (deleted.ok())
        m_journalOnDisk = false;
    return deleted;
}

// A tile's name while it waits, for a moment, for its bytes to be checked: the entry's own
// digest and the tile's place in it, so that no two tiles of a folder ever share one.
QString PictureRecord::asidePath(int index) const
{
    return paths::combine(m_folder,
                          FileQueries::temporaryPrefix + entryStem(m_source) + QLatin1Char('-')
                              + QString::number(index) + FileQueries::asideSuffix);
}

FileResult PictureRecord::appendSteps(const QList<QJsonObject> &steps)
{
    QByteArray lines;
    for (const QJsonObject &step : steps)
        lines += journalLine(step);
    FileResult appended = m_files.durable.appendToFile(m_journalPath, lines);
    if (appended.ok())
        m_journalOnDisk = true;
    return appended;
}

FileResult PictureRecord::writeEntry(const RecordedPicture &entry)
{
    return m_files.durable.replaceFile(m_entryPath, composeEntry(entry));
}

QString PictureRecord::tilePath(int index) const
{
    return paths::combine(m_folder, m_entry->tiles.at(index).name);
}

void PictureRecord::putBack(const QList<Aside> &asides)
{
    for (const Aside &aside : asides)
        m_files.durable.renameNew(aside.path, tilePath(aside.index));
}

bool PictureRecord::setTilesAside(QList<Aside> &asides, Removal &removal)
{
    const QList<RecordedTile> &tiles = m_entry->tiles;
    for (int index = 0; index < tiles.size(); ++index) {
        const RecordedTile &tile = tiles.at(index);
        if (!tile.written())
            continue;
        const QString path = tilePath(index);
        const QString aside = asidePath(index);
        const FileResult moved = m_files.durable.renameNew(path, aside);
        if (!moved.ok() && moved.reason == texts::fileNotFound)
            continue;
        if (!moved.ok()) {
            putBack(asides);
            removal.failedPath = path;
            removal.reason = moved.reason;
            return false;
        }
        asides.append({index, aside, isUnchanged(m_files.queries, aside, tile)});
    }
    return true;
}

QList<RecordedTile> PictureRecord::deleteUnchanged(const QList<Aside> &asides, Removal &removal)
{
    const QList<RecordedTile> &tiles = m_entry->tiles;
    QList<RecordedTile> left;
    for (const Aside &aside : asides) {
        if (!aside.unchanged) {
            m_files.durable.renameNew(aside.path, tilePath(aside.index));
            removal.kept.append(tiles.at(aside.index).name);
            continue;
        }
        const FileResult deleted = m_files.changes.deleteFile(aside.path);
        if (!deleted.ok()) {
            m_files.durable.renameNew(aside.path, tilePath(aside.index));
            removal.failedPath = tilePath(aside.index);
            removal.reason = deleted.reason;
            left.append(tiles.at(aside.index));
        }
    }
    return left;
}

PictureRecord::Removal PictureRecord::removeTiles(const QStringList &needed)
{
    Removal removal;
    if (!m_entry)
        return removal;
    RecordedPicture &picture = *m_entry;
    // Each tile is taken out of its name before its bytes are checked, so that a save made by
    // someone else meanwhile lands beside it rather than being deleted with it. The journal
    // hears of all of them at once, first.
    QList<QJsonObject> steps;
    for (const RecordedTile &tile : std::as_const(picture.tiles)) {
        if (tile.written())
            steps.append({{QStringLiteral("aside"), tile.name}});
    }
    if (steps.isEmpty()) {
        m_entry.reset();
        return removal;
    }
    if (const FileResult journalled = appendSteps(steps); !journalled.ok()) {
        removal.failedPath = m_journalPath;
        removal.reason = journalled.reason;
        return removal;
    }
    QList<Aside> asides;
    if (!setTilesAside(asides, removal))
        return removal;
    for (const Aside &aside : std::as_const(asides)) {
        const QString &name = picture.tiles.at(aside.index).name;
        if (!aside.unchanged && needed.contains(name)) {
            putBack(asides);
            removal.failedPath = tilePath(aside.index);
            removal.reason = texts::fileInTheWay;
            removal.kept.append(name);
            return removal;
        }
    }
    picture.tiles = deleteUnchanged(asides, removal);
    picture.pending = false;
    if (picture.tiles.isEmpty())
        m_entry.reset();
    return removal;
}

FileResult PictureRecord::begin(const RecordedPicture &pending)
{
    {
        // What the pictures share is made, or found still there, under the folder's lock. The
        // journal comes first: from then on the entries' folder is not empty, so no one removes
        // it, and a run killed before it ends leaves what the next one needs to clean up after
        // it, a half-made record's name included.
        const std::atomic<bool> carryOn = false;
        const LockResult locked = m_files.durable.lock(m_folder, carryOn);
        if (!locked.lock)
            return FileResult::failure(locked.reason);
        const RecordHead head = readHead(m_files.queries, m_folder);
        if (head.kind == RecordHead::Kind::Whole || !head.reason.isEmpty())
            return FileResult::failure(texts::batch::recordUnreadable);
        FileResult made = m_files.changes.createDirectory(entriesFolder(m_folder));
        if (made.ok() && !m_journalOnDisk)
            made = appendSteps({{{QStringLiteral("begin"), true}}});
        if (made.ok() && head.kind == RecordHead::Kind::Missing)
            made = m_files.durable.replaceFile(paths::combine(m_folder, recordFileName),
                                               composeHead());
        if (!made.ok())
            return made;
    }
    FileResult written = writeEntry(pending);
    if (written.ok())
        m_entry = pending;
    return written;
}

FileResult PictureRecord::journalTiles(const QList<RecordedTile> &tiles)
{
    QList<QJsonObject> steps;
    steps.reserve(tiles.size());
    for (const RecordedTile &tile : tiles)
        steps.append({{QStringLiteral("tile"), tile.name},
                      {QStringLiteral("bytes"), tile.bytes},
                      {QStringLiteral("sha256"), QString::fromLatin1(tile.sha256)}});
    return appendSteps(steps);
}

FileResult PictureRecord::finish(const QList<RecordedTile> &written, bool complete)
{
    if (written.isEmpty()) {
        // The last entry takes the entries' folder and the record's name with it.
        const std::atomic<bool> carryOn = false;
        const LockResult locked = m_files.durable.lock(m_folder, carryOn);
        if (!locked.lock)
            return FileResult::failure(locked.reason);
        FileResult removed = m_files.changes.deleteFile(m_entryPath);
        if (removed.ok())
            removed = m_files.changes.deleteFile(m_journalPath);
        if (!removed.ok())
            return removed;
        m_entry.reset();
        m_journalOnDisk = false;
        const QString entries = entriesFolder(m_folder);
        m_files.changes.removeEmptyFolder(entries);
        if (!m_files.queries.directoryExists(entries))
            return m_files.changes.deleteFile(paths::combine(m_folder, recordFileName));
        return FileResult::success();
    }
    // The tiles' names are made to last first, then the entry that counts them.
    if (FileResult synced = m_files.durable.syncFolder(m_folder); !synced.ok())
        return synced;
    RecordedPicture entry = m_entry.value_or(RecordedPicture());
    if (complete) {
        entry.pending = false;
        entry.tiles = written;
    } else {
        // A split cut short stays pending, so that the next run tells it apart from a
        // finished one; the tiles it wrote are known as they are.
        const QHash<QString, int> indexes = tileIndexes(entry);
        for (const RecordedTile &tile : written) {
            if (const auto found = indexes.constFind(tile.name); found != indexes.constEnd())
                entry.tiles[*found] = tile;
        }
    }
    if (FileResult saved = writeEntry(entry); !saved.ok())
        return saved;
    m_entry = entry;
    FileResult deleted = m_files.changes.deleteFile(m_journalPath);
    if (deleted.ok())
        m_journalOnDisk = false;
    return deleted;
}

FileResult forgetTiles(FileRoles files, const QString &folder, const QStringList &names)
{
    if (names.isEmpty())
        return FileResult::success();
    const RecordRead read = readRecord(files.queries, folder);
    if (!read.record)
        return FileResult::success();
    const QSet<QString> gone(names.cbegin(), names.cend());
    const auto listsOne = [&](const RecordedPicture &picture) {
        return std::any_of(picture.tiles.cbegin(), picture.tiles.cend(),
                           [&](const RecordedTile &tile) { return gone.contains(tile.name); });
    };
    const std::atomic<bool> carryOn = false;
    for (const RecordedPicture &listed : read.record->pictures) {
        if (!listsOne(listed))
            continue;
        const OpenedRecord opened = PictureRecord::open(files, folder, listed.source, carryOn);
        if (!opened.picture)
            return FileResult::failure(opened.reason);
        // A split cut short is settled by the batch's next run, which knows its tiles by their
        // bytes.
        const std::optional<RecordedPicture> &entry = opened.picture->entry();
        if (!entry || entry->pending)
            continue;
        QList<RecordedTile> kept;
        for (const RecordedTile &tile : entry->tiles) {
            if (!gone.contains(tile.name))
                kept.append(tile);
        }
        if (kept.size() == entry->tiles.size())
            continue;
        if (FileResult forgotten = opened.picture->finish(kept, true); !forgotten.ok())
            return forgotten;
    }
    return FileResult::success();
}

} // namespace morvane::batch
