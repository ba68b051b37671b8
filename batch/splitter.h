#pragma once

#include "commandline.h"
#include "filesystem.h"
#include "pictures.h"
#include "tilerecord.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace morvane {
class ImageCodec;
struct SplitPlan;
} // namespace morvane

namespace morvane::batch {

/// Memory shared by the pictures worked on at once: a picture starts only when what it needs
/// fits beside the others', or when it is alone.
class MemoryShare
{
public:
    explicit MemoryShare(qint64 bytes)
        : m_bytes(bytes)
    { }

    void acquire(qint64 bytes);
    void release(qint64 bytes);

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    const qint64 m_bytes;
    qint64 m_used = 0;
};

/// What becomes of the picture being cut when a stop comes.
enum class StoppedPicture {
    /// Its tiles written so far stay, its entry left unfinished for --replace to finish: the
    /// command's way, which loses no work to a signal.
    Kept,
    /// Its tiles go, and its entry with them: its folder is as it was before the picture came to
    /// it, less the tiles of its last split there, which a replace removed first.
    TakenBack,
};

/// Splits pictures for one batch command; safe to use from several threads at once.
class Splitter
{
public:
    Splitter(const Options &options, const ImageCodec &codec, FileRoles files, MemoryShare &memory,
             const std::atomic<bool> &stop, StoppedPicture stopped = StoppedPicture::Kept)
        : m_options(options)
        , m_codec(codec)
        , m_files(files)
        , m_memory(memory)
        , m_stop(stop)
        , m_stopped(stopped)
        , m_maxWaitingFiles(std::max(1, openFileLimit() / 4))
    { }

    /// Cuts one picture into its folder and brings the folder's record up to date; `onTile`
    /// hears of each tile written.
    PictureReport split(const PictureSource &source, const std::function<void()> &onTile);
    /// What split() would do, from the picture's header alone; writes nothing.
    PictureReport dryRun(const PictureSource &source);

private:
    enum class FolderState { Missing, MadeByThisRun, ExistedBefore };

    /// A report on `source` that names the picture and its folder.
    PictureReport reportOn(const PictureSource &source) const;
    static PictureReport &refuse(PictureReport &report, const PictureSource &source,
                                 const SplitPlan &plan);
    QString outputFolder(const QString &picture) const;
    /// Why the picture is refused before it is read: as listed, or when its name is to name
    /// its folder and names none.
    QString refusedUnread(const PictureSource &source) const;
    /// A picture's use of its folder: whether the folder is there and whether this run made
    /// it. A folder this run made goes again, once no picture uses it, when it is empty.
    class FolderUse
    {
    public:
        FolderUse(Splitter &splitter, QString folder);
        ~FolderUse();
        FolderUse(const FolderUse &) = delete;
        FolderUse &operator=(const FolderUse &) = delete;

        FolderState state = FolderState::Missing;

    private:
        Splitter &m_splitter;
        const QString m_folder;
    };

    QString refusal(const QString &folder, const QString &key) const;
    /// Fails the picture when its folder, there before the picture came to it, is not cut into
    /// without --replace; a shard may share it.
    bool refuseExistingFolder(PictureReport &report, const PictureSource &source,
                              const QString &folder, const QStringList &tileNames) const;
    /// Whether the folder is one that shards may share, and then whether its lock holds the
    /// others off.
    FileResult shardsTakeTurns(const QString &folder, FolderState state);
    /// Cuts the picture into the tiles of `entry`, begun in `record`, and brings the entry up
    /// to date with what the cut left.
    PictureReport &cutAndRecord(PictureReport &report, const PictureSource &source,
                                const SplitPlan &plan, PictureRecord &record,
                                const RecordedPicture &entry, const std::function<void()> &onTile);
    /// The tiles of the picture's last split in `folder` that this one is about to replace, as
    /// written, when a stopped picture is to be taken back; none otherwise.
    struct ReplacedTiles
    {
        std::optional<RecordedPicture> entry;
        QList<std::pair<RecordedTile, QByteArray>> files;
    };
    ReplacedTiles keepReplaced(const PictureRecord &record, const QString &folder) const;
    /// After a picture was taken back, puts the tiles it replaced back under their names, and
    /// their entry back in the record.
    void putBackReplaced(PictureRecord &record, const QString &folder,
                         const ReplacedTiles &replaced);
    /// Makes the folder as this run's own; a dry run only notes that it would.
    FileResult makeFolder(const QString &folder, bool dryRun);

    const Options &m_options;
    const ImageCodec &m_codec;
    FileRoles m_files;
    MemoryShare &m_memory;
    const std::atomic<bool> &m_stop;
    const StoppedPicture m_stopped;
    // Tiles written and not named yet hold a file open each: all pictures cut at once share a
    // part of what the process may hold open.
    const int m_maxWaitingFiles;
    std::atomic<int> m_waitingFiles = 0;

    std::mutex m_foldersMutex;
    QSet<QString> m_madeFolders;
    QHash<QString, int> m_folderUsers;
};

/// What a run tells its caller as it goes. The calls come from the threads that cut the
/// pictures, several at once.
struct RunCallbacks
{
    /// A tile is on disk under its name.
    std::function<void()> tileWritten;
    /// Picture `index` of those given has ended: done, refused, failed or stopped.
    std::function<void(qsizetype index, PictureReport report)> finished;
};

/// Splits `pictures` as `options` ask, or with `options.dryRun` tells what splitting them would
/// do, as many at once as `options.jobs` or the cores allow, and tells `callbacks` of each. A
/// stop set in `stop` ends the picture being cut at its next tile, `stopped` saying what becomes
/// of its tiles, and begins no other picture: those are never told of.
void runPictures(const Options &options, FileRoles files, const ImageCodec &codec,
                 const QList<PictureSource> &pictures, const std::atomic<bool> &stop,
                 const RunCallbacks &callbacks, StoppedPicture stopped = StoppedPicture::Kept);

} // namespace morvane::batch
