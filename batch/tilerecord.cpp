#include "tilerecord.h"

#include "filesystem.h"
#include "paths.h"
#include "texts.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <openssl/evp.h>

namespace morvane::batch {

namespace {

const QString formatName = QStringLiteral("morvane-tiles");
constexpr int formatVersion = 1;

QJsonObject sizeObject(QSize size, const QString &width, const QString &height)
{
    return {{width, size.width()}, {height, size.height()}};
}

// A whole number of the object, or nothing when the key holds none.
std::optional<qint64> number(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double real = value.toDouble();
    if (real < 0 || real > 9.0e15 || real != double(qint64(real)))
        return std::nullopt;
    return qint64(real);
}

std::optional<QSize> sizeOf(const QJsonObject &object, const QString &width, const QString &height)
{
    const std::optional<qint64> w = number(object, width);
    const std::optional<qint64> h = number(object, height);
    if (!w || !h || *w > INT32_MAX || *h > INT32_MAX)
        return std::nullopt;
    return QSize(int(*w), int(*h));
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
        && name != QLatin1String("..") && !name.contains(QChar(0));
}

std::optional<RecordedTile> parseTile(const QJsonObject &object)
{
    RecordedTile tile;
    tile.name = object.value(QStringLiteral("name")).toString();
    const std::optional<qint64> x = number(object, QStringLiteral("x"));
    const std::optional<qint64> y = number(object, QStringLiteral("y"));
    const std::optional<QSize> size
        = sizeOf(object, QStringLiteral("width"), QStringLiteral("height"));
    const std::optional<qint64> bytes = number(object, QStringLiteral("bytes"));
    tile.sha256 = object.value(QStringLiteral("sha256")).toString().toLatin1();
    // A name that leaves the folder is never taken, so a record cannot make the batch delete
    // or read anything outside it.
    if (!isPlainFileName(tile.name) || !x || !y || !size || !bytes || *x > INT32_MAX
        || *y > INT32_MAX || tile.sha256.size() != 64)
        return std::nullopt;
    tile.rect = QRect(QPoint(int(*x), int(*y)), *size);
    tile.bytes = *bytes;
    return tile;
}

std::optional<RecordedPicture> parsePicture(const QJsonObject &object)
{
    RecordedPicture picture;
    picture.picture = object.value(QStringLiteral("picture")).toString();
    const std::optional<QSize> size
        = sizeOf(object, QStringLiteral("width"), QStringLiteral("height"));
    const std::optional<QSize> grid
        = sizeOf(object, QStringLiteral("columns"), QStringLiteral("rows"));
    const std::optional<QSize> tile
        = sizeOf(object, QStringLiteral("tileWidth"), QStringLiteral("tileHeight"));
    if (picture.picture.isEmpty() || !size || !grid || !tile)
        return std::nullopt;
    picture.size = *size;
    picture.grid = *grid;
    picture.tile = *tile;
    const QJsonArray tiles = object.value(QStringLiteral("tiles")).toArray();
    for (const auto &value : tiles) {
        const std::optional<RecordedTile> parsed = parseTile(value.toObject());
        if (!parsed)
            return std::nullopt;
        picture.tiles.append(*parsed);
    }
    return picture;
}

} // namespace

RecordedPicture *TileRecord::find(const QString &picture)
{
    for (RecordedPicture &entry : pictures) {
        if (entry.picture == picture)
            return &entry;
    }
    return nullptr;
}

void TileRecord::remove(const QString &picture)
{
    pictures.removeIf([&](const RecordedPicture &entry) { return entry.picture == picture; });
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
            object.insert(QStringLiteral("bytes"), tile.bytes);
            object.insert(QStringLiteral("sha256"), QString::fromLatin1(tile.sha256));
            tiles.append(object);
        }
        QJsonObject object
            = sizeObject(picture.size, QStringLiteral("width"), QStringLiteral("height"));
        object.insert(QStringLiteral("picture"), picture.picture);
        object.insert(QStringLiteral("columns"), picture.grid.width());
        object.insert(QStringLiteral("rows"), picture.grid.height());
        object.insert(QStringLiteral("tileWidth"), picture.tile.width());
        object.insert(QStringLiteral("tileHeight"), picture.tile.height());
        object.insert(QStringLiteral("tiles"), tiles);
        pictures.append(object);
    }
    const QJsonObject root {{QStringLiteral("format"), formatName},
                            {QStringLiteral("version"), formatVersion},
                            {QStringLiteral("pictures"), pictures}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<TileRecord> parseRecord(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    const QJsonObject root = document.object();
    if (error.error != QJsonParseError::NoError
        || root.value(QStringLiteral("format")).toString() != formatName
        || root.value(QStringLiteral("version")).toInt() != formatVersion)
        return std::nullopt;
    TileRecord record;
    const QJsonArray pictures = root.value(QStringLiteral("pictures")).toArray();
    for (const auto &value : pictures) {
        const std::optional<RecordedPicture> picture = parsePicture(value.toObject());
        if (!picture)
            return std::nullopt;
        record.pictures.append(*picture);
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

bool isUnchanged(const QString &path, const RecordedTile &tile)
{
    // Only a regular file: a link or a folder put there under the tile's name is not the tile.
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() != tile.bytes)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return sha256Hex(file.readAll()) == tile.sha256;
}

std::optional<TileRecord> readRecord(const QString &folder, QString *reason)
{
    QFile file(paths::combine(folder, recordFileName));
    if (!file.exists()) {
        *reason = texts::batch::noRecord;
        return std::nullopt;
    }
    std::optional<TileRecord> record;
    if (file.open(QIODevice::ReadOnly))
        record = parseRecord(file.readAll());
    if (!record)
        *reason = texts::batch::recordUnreadable;
    return record;
}

FileResult updateRecord(FileSystem &files, const QString &folder,
                        const std::function<void(TileRecord &)> &change)
{
    const QString path = paths::combine(folder, recordFileName);
    // Another batch writing into the same folder holds it only while it changes its entry.
    QLockFile lock(path + QStringLiteral(".lock"));
    constexpr int waitMilliseconds = 60'000;
    if (!lock.tryLock(waitMilliseconds))
        return FileResult::failure(lock.error() == QLockFile::LockFailedError
                                       ? texts::batch::recordLocked
                                       : texts::cannotWriteFile);
    TileRecord record;
    if (QFileInfo::exists(path)) {
        QString reason;
        std::optional<TileRecord> read = readRecord(folder, &reason);
        if (!read)
            return FileResult::failure(reason);
        record = std::move(*read);
    } else if (QFileInfo(path).isSymLink()) {
        return FileResult::failure(texts::fileInTheWay);
    }
    change(record);
    if (record.pictures.isEmpty())
        return files.deleteFile(path);
    return files.writeFile(path, composeRecord(record));
}

} // namespace morvane::batch
