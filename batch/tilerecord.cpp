#include "tilerecord.h"

#include "paths.h"
#include "texts.h"
#include "tilecutter.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

namespace morvane::batch {

namespace {

const QString formatName = QStringLiteral("morvane-tiles");
// Version 1 knew a picture by its absolute path only, version 2 only the window's tiles (a
// grid, PNG data under the picture's extension, names in rows); both are still read.
constexpr int formatVersion = 3;
// Far beyond any record the batch writes (a few hundred bytes a tile), small enough to read.
constexpr qint64 maxRecordBytes = qint64(64) << 20;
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
    const TileLayout layout = byTile
        ? TileLayout::byTile(picture.size, options.tile, options.edges)
        : TileLayout::byGrid(picture.size, options.grid, options.edges);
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
        = written ? number(object, QStringLiteral("bytes"), 0, maxRecordBytes << 20) : 0;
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
    for (int index = 0; index < names.size(); ++index)
        indexOf.insert(names.at(index), index);
    const QJsonArray tiles = object.value(QStringLiteral("tiles")).toArray();
    if (tiles.size() > layout->count())
        return std::nullopt;
    for (const auto &value : tiles) {
        const std::optional<RecordedTile> parsed = parseTile(value.toObject(), picture.pending);
        const auto index = parsed ? indexOf.constFind(parsed->name) : indexOf.constEnd();
        if (index == indexOf.constEnd() || parsed->rect != layout->grid().rect(*index))
            return std::nullopt;
        picture.tiles.append(*parsed);
    }
    return picture;
}

QString journalPath(const QString &folder)
{
    return paths::combine(folder, journalFileName);
}

// Where a tile waits, for a moment, while its bytes are checked: a name of the program's own,
// made from the tile's name, so that the journal need only name the tile.
QString asidePath(const QString &folder, const QString &name)
{
    const QByteArray digest = sha256Hex(name.toUtf8()).left(FileSystem::temporaryInfixLength);
    return paths::combine(folder,
                          FileSystem::temporaryPrefix + QString::fromLatin1(digest)
                              + FileSystem::asideSuffix);
}

// One step for the journal: a line of its own, with a line break before it too, so that a line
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

RecordedTile *findTile(RecordedPicture *picture, const QString &name)
{
    if (picture == nullptr)
        return nullptr;
    for (RecordedTile &tile : picture->tiles) {
        if (tile.name == name)
            return &tile;
    }
    return nullptr;
}

// Takes the tiles the journal says were about to be named into their pending entries.
void takeInTiles(TileRecord &record, const QList<QJsonObject> &steps)
{
    for (const QJsonObject &step : steps) {
        RecordedPicture *picture = record.find(step.value(QStringLiteral("source")).toString());
        RecordedTile *tile = findTile(picture, step.value(QStringLiteral("tile")).toString());
        const QByteArray digest = step.value(QStringLiteral("sha256")).toString().toLatin1();
        const std::optional<qint64> bytes
            = number(step, QStringLiteral("bytes"), 0, maxRecordBytes << 20);
        if (tile == nullptr || !picture->pending || !isDigest(digest) || !bytes)
            continue;
        tile->sha256 = digest;
        tile->bytes = *bytes;
    }
}

struct RecordText
{
    std::optional<TileRecord> record;
    QString reason;
};

RecordText readRecordText(const FileSystem &files, const QString &folder, bool missingIsEmpty)
{
    const FileData data
        = files.readFile(paths::combine(folder, recordFileName), maxRecordBytes,
                         texts::batch::recordUnreadable, FileSystem::Links::Refused);
    if (data.missing)
        return missingIsEmpty ? RecordText {TileRecord(), {}}
                              : RecordText {std::nullopt, texts::batch::noRecord};
    std::optional<TileRecord> record = data.ok() ? parseRecord(data.bytes, folder) : std::nullopt;
    if (!record)
        return {std::nullopt, texts::batch::recordUnreadable};
    return {std::move(record), {}};
}

// The journal's steps; a missing journal has none.
std::optional<QList<QJsonObject>> readJournal(const FileSystem &files, const QString &folder)
{
    const FileData data
        = files.readFile(journalPath(folder), maxRecordBytes, texts::batch::recordUnreadable,
                         FileSystem::Links::Refused);
    if (data.missing)
        return QList<QJsonObject>();
    if (!data.ok())
        return std::nullopt;
    return journalSteps(data.bytes);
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

QByteArray composeRecord(const TileRecord &record)
{
    QJsonArray pictures;
    for (const RecordedPicture &picture : record.pictures) {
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
        pictures.append(object);
    }
    const QJsonObject root {{QStringLiteral("format"), formatName},
                            {QStringLiteral("version"), formatVersion},
                            {QStringLiteral("pictures"), pictures}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<TileRecord> parseRecord(const QByteArray &json, const QString &folder)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const QJsonObject root = document.object();
    const int version = root.value(QStringLiteral("version")).toInt();
    if (error.error != QJsonParseError::NoError
        || root.value(QStringLiteral("format")).toString() != formatName || version < 1
        || version > formatVersion)
        return std::nullopt;
    TileRecord record;
    const QJsonArray pictures = root.value(QStringLiteral("pictures")).toArray();
    for (const auto &value : pictures) {
        std::optional<RecordedPicture> picture = parsePicture(value.toObject(), version, folder);
        if (!picture || record.find(picture->source) != nullptr)
            return std::nullopt;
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

bool isUnchanged(const FileSystem &files, const QString &path, const RecordedTile &tile)
{
    const FileData data
        = files.readFile(path, tile.bytes, texts::batch::tileChanged, FileSystem::Links::Refused);
    return data.ok() && data.bytes.size() == tile.bytes && sha256Hex(data.bytes) == tile.sha256;
}

RecordRead readRecord(const FileSystem &files, const QString &folder)
{
    RecordText read = readRecordText(files, folder, false);
    if (!read.record)
        return {std::nullopt, read.reason};
    const std::optional<QList<QJsonObject>> steps = readJournal(files, folder);
    if (!steps)
        return {std::nullopt, texts::batch::recordUnreadable};
    takeInTiles(*read.record, *steps);
    return {std::move(read.record), {}};
}

FolderRecord::FolderRecord(FileSystem &files, QString folder, std::unique_ptr<HeldLock> lock)
    : m_files(files)
    , m_folder(std::move(folder))
    , m_lock(std::move(lock))
{ }

FolderRecord::~FolderRecord() = default;

OpenedRecord FolderRecord::open(FileSystem &files, const QString &folder,
                                const std::atomic<bool> &stop)
{
    LockResult locked = files.lock(folder, stop);
    if (!locked.lock)
        return {nullptr, folder, locked.reason};
    RecordText read = readRecordText(files, folder, true);
    if (!read.record)
        return {nullptr, paths::combine(folder, recordFileName), read.reason};
    std::unique_ptr<FolderRecord> opened(new FolderRecord(files, folder, std::move(locked.lock)));
    opened->record = std::move(*read.record);
    const FileResult repaired = opened->repair();
    if (!repaired.ok())
        return {nullptr, paths::combine(folder, recordFileName), repaired.reason};
    return {std::move(opened), {}, {}};
}

// Whoever holds the lock is the only run that moves tiles aside or names them; what an earlier
// holder left half done is finished here.
FileResult FolderRecord::repair()
{
    const std::optional<QList<QJsonObject>> steps = readJournal(m_files, m_folder);
    if (!steps)
        return FileResult::failure(texts::batch::recordUnreadable);
    takeInTiles(record, *steps);
    // A tile moved aside goes away when it is still ours, and back to its name otherwise.
    for (const QJsonObject &step : *steps) {
        RecordedPicture *picture = record.find(step.value(QStringLiteral("source")).toString());
        const RecordedTile *tile
            = findTile(picture, step.value(QStringLiteral("aside")).toString());
        if (tile == nullptr)
            continue;
        const QString aside = asidePath(m_folder, tile->name);
        if (tile->written() && isUnchanged(m_files, aside, *tile))
            m_files.deleteFile(aside);
        else
            m_files.renameNew(aside, paths::combine(m_folder, tile->name));
    }
    for (const QString &leftover : m_files.leftoverTemporaries(m_folder))
        m_files.deleteFile(leftover);
    return FileResult::success();
}

FolderRecord::Removal FolderRecord::removeTiles(const QString &source, const QStringList &needed)
{
    Removal removal;
    RecordedPicture *picture = record.find(source);
    if (picture == nullptr)
        return removal;
    // Each tile is taken out of its name before its bytes are checked, so that a save made by
    // someone else meanwhile lands beside it rather than being deleted with it.
    struct Aside
    {
        const RecordedTile *tile;
        QString path;
        bool unchanged;
    };
    QList<Aside> asides;
    const auto putBack = [&] {
        for (const Aside &aside : std::as_const(asides))
            m_files.renameNew(aside.path, paths::combine(m_folder, aside.tile->name));
    };
    for (const RecordedTile &tile : std::as_const(picture->tiles)) {
        if (!tile.written())
            continue;
        const QString path = paths::combine(m_folder, tile.name);
        const QString aside = asidePath(m_folder, tile.name);
        QJsonObject step {{QStringLiteral("source"), source}, {QStringLiteral("aside"), tile.name}};
        FileResult moved = m_files.appendToFile(journalPath(m_folder), journalLine(step));
        if (moved.ok())
            moved = m_files.renameNew(path, aside);
        if (!moved.ok() && moved.reason == texts::fileNotFound)
            continue;
        if (!moved.ok()) {
            putBack();
            removal.failedPath = path;
            removal.reason = moved.reason;
            return removal;
        }
        asides.append({&tile, aside, isUnchanged(m_files, aside, tile)});
    }
    for (const Aside &aside : std::as_const(asides)) {
        if (!aside.unchanged && needed.contains(aside.tile->name)) {
            putBack();
            removal.failedPath = paths::combine(m_folder, aside.tile->name);
            removal.reason = texts::fileInTheWay;
            removal.kept.append(aside.tile->name);
            return removal;
        }
    }
    QList<RecordedTile> left;
    for (const Aside &aside : std::as_const(asides)) {
        const QString path = paths::combine(m_folder, aside.tile->name);
        if (!aside.unchanged) {
            m_files.renameNew(aside.path, path);
            removal.kept.append(aside.tile->name);
            continue;
        }
        const FileResult deleted = m_files.deleteFile(aside.path);
        if (!deleted.ok()) {
            m_files.renameNew(aside.path, path);
            removal.failedPath = path;
            removal.reason = deleted.reason;
            left.append(*aside.tile);
        }
    }
    picture->tiles = left;
    picture->pending = false;
    if (left.isEmpty())
        record.remove(source);
    return removal;
}

FileResult FolderRecord::save()
{
    const QString path = paths::combine(m_folder, recordFileName);
    FileResult saved = record.pictures.isEmpty() ? m_files.deleteFile(path)
                                                 : m_files.replaceFile(path, composeRecord(record));
    if (!saved.ok())
        return saved;
    // The record now holds all the journal said.
    return m_files.deleteFile(journalPath(m_folder));
}

FileResult journalTile(FileSystem &files, const QString &folder, const std::atomic<bool> &stop,
                       const QString &source, const RecordedTile &tile)
{
    const LockResult locked = files.lock(folder, stop);
    if (!locked.lock)
        return FileResult::failure(locked.reason);
    const QJsonObject step {{QStringLiteral("source"), source},
                            {QStringLiteral("tile"), tile.name},
                            {QStringLiteral("bytes"), tile.bytes},
                            {QStringLiteral("sha256"), QString::fromLatin1(tile.sha256)}};
    return files.appendToFile(journalPath(folder), journalLine(step));
}

} // namespace morvane::batch
