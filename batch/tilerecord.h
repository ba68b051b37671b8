#pragma once

#include "filesystem.h"
#include "split.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace morvane::batch {

/// The record's file name inside each folder the batch command writes into.
inline const QString recordFileName = QStringLiteral(".morvane-tiles.json");
/// Beside the record: what happened since it was last written, one line per step.
inline const QString journalFileName = QStringLiteral(".morvane-tiles.journal");

/// One tile of a picture split into the folder.
struct RecordedTile
{
    QString name; ///< file name inside the folder
    QRect rect; ///< where it lies in the upright picture
    qint64 bytes = 0;
    QByteArray sha256; ///< lower-case hexadecimal; empty for a tile not written yet

    bool written() const { return !sha256.isEmpty(); }
};

/// One picture split into the folder, and the tiles of it that are there.
struct RecordedPicture
{
    QString source; ///< the picture's path relative to the folder: the picture's key
    QString picture; ///< its absolute path when it was split; a hint only
    QSize size; ///< upright, as cut
    QSize grid; ///< columns, rows
    QSize tile;
    /// The split has not ended: every tile it will write is listed, and those the journal
    /// names may be on disk.
    bool pending = false;
    QList<RecordedTile> tiles;
    /// How the tiles were asked for: their layout, names and format.
    TileOptions options {};
    /// The tiles' extension, without its dot.
    QString extension {};
};

/// What a folder's record holds: an entry per picture split into it.
struct TileRecord
{
    QList<RecordedPicture> pictures;

    /// The entry whose key is `source`, or null.
    RecordedPicture *find(const QString &source);
    /// Removes the entry whose key is `source`, if there is one.
    void remove(const QString &source);
};

/// The key of the picture at `picture` (absolute) in the record of `folder` (absolute).
QString recordKey(const QString &folder, const QString &picture);

/// The record's JSON text: UTF-8, indented.
QByteArray composeRecord(const TileRecord &record);

/// The record read back from its text, when every entry is whole and sound: grids of 1 to 10,
/// tiles inside their pictures and named as the batch names them. `folder` (absolute) keys the
/// entries of records that knew pictures by absolute path only.
std::optional<TileRecord> parseRecord(const QByteArray &json, const QString &folder);

/// The lower-case hexadecimal SHA-256 of `data`.
QByteArray sha256Hex(QByteArrayView data);

/// Whether the file at `path` is a regular file holding exactly what `tile` recorded.
bool isUnchanged(const FileSystem &files, const QString &path, const RecordedTile &tile);

/// A record, or why there is none.
struct RecordRead
{
    std::optional<TileRecord> record;
    QString reason;
};

/// The record of `folder` (absolute) with its journal taken in, read without a lock and
/// changing nothing; a missing record is a reason.
RecordRead readRecord(const FileSystem &files, const QString &folder);

class FolderRecord;

/// A folder's record opened for change, or why it could not be.
struct OpenedRecord
{
    std::unique_ptr<FolderRecord> folder;
    QString path; ///< what the failure is about
    QString reason;
};

/// The record of one folder, held locked against every other writer while it is open. Opening
/// it finishes what an interrupted run left: tiles moved aside go back or away, the journal is
/// taken into the record, and temporary files no one uses are removed.
class FolderRecord
{
public:
    /// Waits for the folder's lock (giving up when `stop` is set) and reads the record; a
    /// missing record is an empty one.
    static OpenedRecord open(FileSystem &files, const QString &folder,
                             const std::atomic<bool> &stop);
    ~FolderRecord();
    FolderRecord(const FolderRecord &) = delete;
    FolderRecord &operator=(const FolderRecord &) = delete;

    TileRecord record;

    /// What removeTiles() did.
    struct Removal
    {
        QStringList kept; ///< tiles changed since they were written, left where they were
        QString failedPath; ///< empty when every other tile went
        QString reason;
    };

    /// Removes the tiles of the entry `source` that are still exactly as written, and the
    /// entry with them. A changed tile stays; when one of them holds a name in `needed`, nothing
    /// is removed at all and the failure names it.
    Removal removeTiles(const QString &source, const QStringList &needed);

    /// Writes the record to disk (or removes it once it is empty), and with it the journal.
    FileResult save();

private:
    FolderRecord(FileSystem &files, QString folder, std::unique_ptr<HeldLock> lock);
    FileResult repair();

    FileSystem &m_files;
    const QString m_folder;
    std::unique_ptr<HeldLock> m_lock;
};

/// Notes in the journal of `folder`, under its lock, that `tile` of the entry `source` is about
/// to be given its name; it is on disk before this returns.
FileResult journalTile(FileSystem &files, const QString &folder, const std::atomic<bool> &stop,
                       const QString &source, const RecordedTile &tile);

} // namespace morvane::batch
