#pragma once

#include "filesystem.h"
#include "split.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace morvane::batch {

/// The record's file name inside each folder the batch command writes into. Today it only says
/// where the record's entries are; records of versions 1 to 3 held every entry themselves.
inline const QString recordFileName = QStringLiteral(".morvane-tiles.json");
/// Beside it, the folder of the entries: one file per picture, and while a picture is being
/// split, one journal of what happened since its entry was last written.
inline const QString entriesFolderName = QStringLiteral(".morvane-tiles.d");
/// The one journal of a whole folder that records of versions 1 to 3 kept; still taken in.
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

/// A picture's entry as its own file holds it: UTF-8 JSON.
QByteArray composeEntry(const RecordedPicture &picture);

/// The entry read back from its text, when it is whole and sound, its key is `source`, and every
/// tile is inside the picture and named as the batch names them.
std::optional<RecordedPicture> parseEntry(const QByteArray &json, const QString &source);

/// A record of versions 1 to 3 read back from its text, under the same rules as an entry.
/// `folder` (absolute) keys the entries of records that knew pictures by absolute path only.
std::optional<TileRecord> parseRecord(const QByteArray &json, const QString &folder);

/// The lower-case hexadecimal SHA-256 of `data`.
QByteArray sha256Hex(QByteArrayView data);

/// Whether the file at `path` is a regular file holding exactly what `tile` recorded.
bool isUnchanged(const FileQueries &files, const QString &path, const RecordedTile &tile);

/// A record, or why there is none.
struct RecordRead
{
    std::optional<TileRecord> record;
    QString reason;
};

/// The whole record of `folder` (absolute), every journal taken in, read without a lock and
/// changing nothing; a missing record is a reason.
RecordRead readRecord(const FileQueries &files, const QString &folder);

/// One picture's entry, or why the record cannot be read.
struct EntryRead
{
    std::optional<RecordedPicture> entry; ///< none when the record knows no such picture
    QString reason;

    bool ok() const { return reason.isEmpty(); }
};

/// The entry of the picture keyed `source` in the record of `folder` (absolute), its journal
/// taken in, read without a lock and changing nothing.
EntryRead readEntry(const FileQueries &files, const QString &folder, const QString &source);

class PictureRecord;

/// Takes the files named `names` out of the finished entries of `folder`'s record (absolute)
/// that list them: something other than the batch wrote or removed them, so they are no longer
/// its tiles to replace or remove. An entry left with no tile goes. Nothing when the folder has
/// no record, or one that cannot be read. Waits for each picture's lock.
FileResult forgetTiles(FileRoles files, const QString &folder, const QStringList &names);

/// A picture's entry opened for change, or why it could not be.
struct OpenedRecord
{
    std::unique_ptr<PictureRecord> picture;
    QString path; ///< what the failure is about
    QString reason;
};

/// The entry of one picture in its folder's record, open for change by the run that holds the
/// picture's lock. What it costs follows the picture's tiles, never the rest of the folder. The
/// folder's lock is taken only for the moments that touch what the pictures share.
class PictureRecord
{
public:
    /// Waits for the folder's lock (giving up when `stop` is set) and reads the entry of the
    /// picture keyed `source`. Opening finishes what an interrupted run left: a record of an
    /// older version becomes one of today's, tiles moved aside go back or away, the journal is
    /// taken into the entry, and temporary files no one uses are removed.
    static OpenedRecord open(FileRoles files, const QString &folder, const QString &source,
                             const std::atomic<bool> &stop);
    ~PictureRecord();
    PictureRecord(const PictureRecord &) = delete;
    PictureRecord &operator=(const PictureRecord &) = delete;

    /// The picture's entry as it is on disk; none when the folder's record has none.
    const std::optional<RecordedPicture> &entry() const { return m_entry; }

    /// What removeTiles() did.
    struct Removal
    {
        QStringList kept; ///< tiles changed since they were written, left where they were
        QString failedPath; ///< empty when every other tile went
        QString reason;
    };

    /// Removes the entry's tiles that are still exactly as written, and the entry with them. A
    /// changed tile stays; when one of them holds a name in `needed`, nothing is removed at all
    /// and the failure names it.
    Removal removeTiles(const QStringList &needed);

    /// Makes `pending` the picture's entry before its first tile is written: whatever instant
    /// the run ends at, the next one knows which files under those names may be its own.
    FileResult begin(const RecordedPicture &pending);
    /// Notes that `tiles` of the pending entry are about to be given their names; on disk
    /// before it returns.
    FileResult journalTiles(const QList<RecordedTile> &tiles);
    /// Records the split as ended with exactly `written` on disk: done when `complete`, still
    /// pending otherwise; an entry with no tile goes.
    FileResult finish(const QList<RecordedTile> &written, bool complete);

private:
    PictureRecord(FileRoles files, QString folder, QString source);
    FileResult repair(const QList<QJsonObject> &steps);
    FileResult appendSteps(const QList<QJsonObject> &steps);
    FileResult writeEntry(const RecordedPicture &entry);
    QString asidePath(int index) const;

    /// A written tile of the entry, out of its name while its bytes are checked.
    struct Aside
    {
        int index;
        QString path;
        bool unchanged;
    };
    /// Where the entry's tile `index` is named.
    QString tilePath(int index) const;
    /// Takes every written tile of the entry out of its name; on a failure, puts back those
    /// already taken, fills in `removal` and returns false.
    bool setTilesAside(QList<Aside> &asides, Removal &removal);
    void putBack(const QList<Aside> &asides);
    /// Deletes the tiles set aside that are as written and puts the others back, listed in
    /// `removal` as kept; returns the tiles that stay in the entry, those it could not delete.
    QList<RecordedTile> deleteUnchanged(const QList<Aside> &asides, Removal &removal);

    FileRoles m_files;
    const QString m_folder;
    const QString m_source;
    const QString m_entryPath;
    const QString m_journalPath;
    std::optional<RecordedPicture> m_entry;
    bool m_entryOnDisk = false;
    bool m_journalOnDisk = false;
};

} // namespace morvane::batch
