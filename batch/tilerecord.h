#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace morvane::batch {

/// The record's file name inside each folder the batch command writes into.
inline const QString recordFileName = QStringLiteral(".morvane-tiles.json");

/// One tile written by the batch command.
struct RecordedTile
{
    QString name; ///< file name inside the folder
    QRect rect; ///< where it lies in the upright picture
    qint64 bytes = 0;
    QByteArray sha256; ///< lower-case hexadecimal
};

/// One picture split into the folder, and the tiles of it that are there.
struct RecordedPicture
{
    QString picture; ///< absolute path
    QSize size; ///< upright, as cut
    QSize grid; ///< columns, rows
    QSize tile;
    QList<RecordedTile> tiles;
};

/// What a folder's record holds: an entry per picture split into it.
struct TileRecord
{
    QList<RecordedPicture> pictures;

    /// The entry of `picture` (absolute path), or null.
    RecordedPicture *find(const QString &picture);
    /// Removes the entry of `picture`, if there is one.
    void remove(const QString &picture);
};

/// The record's JSON text: UTF-8, indented.
QByteArray composeRecord(const TileRecord &record);

/// The record read back from composeRecord()'s text; nothing when the text is not such a record.
std::optional<TileRecord> parseRecord(const QByteArray &json);

/// The lower-case hexadecimal SHA-256 of `data`.
QByteArray sha256Hex(QByteArrayView data);

/// Whether the file at `path` still holds exactly what `tile` recorded.
bool isUnchanged(const QString &path, const RecordedTile &tile);

} // namespace morvane::batch

namespace morvane {
class FileSystem;
struct FileResult;
} // namespace morvane

namespace morvane::batch {

/// Changes the record of `folder` (absolute) under a lock held against other processes: reads
/// it (a missing record is an empty one), lets `change` alter it, and writes it whole, or
/// removes it once it holds no picture. Fails, changing nothing, when the record cannot be read
/// or locked; the reason is the user's.
FileResult updateRecord(FileSystem &files, const QString &folder,
                        const std::function<void(TileRecord &)> &change);

/// The record of `folder`, read without a lock; nothing with a reason when it is missing or
/// cannot be read.
std::optional<TileRecord> readRecord(const QString &folder, QString *reason);

} // namespace morvane::batch
