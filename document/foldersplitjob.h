#pragma once

#include "filesystem.h"
#include "split.h"

#include <QList>
#include <QString>

#include <optional>

namespace morvane {

class BackgroundWork;
class Desktop;
class Dialogs;
class ImageCodec;
class ResultList;
class WorkProgress;

namespace batch {
struct Options;
struct PictureReport;
struct PictureSource;
enum class StoppedPicture;
} // namespace batch

/// The command that splits every picture of a folder from the window, through the batch
/// command's own engine: each picture into a folder named after it beside it, with the batch's
/// record and journal, a folder there already replaced as --replace does. It shows what will
/// happen and asks once before writing anything, shows the pictures done of all while it runs,
/// and ends with the result list. A stop (中止) keeps the pictures done, takes back the one
/// being cut, and begins no other.
class FolderSplitJob
{
public:
    enum class Outcome {
        Cancelled, ///< no folder chosen, or the check of its pictures stopped
        NothingToSplit, ///< no picture, or none that can be split: said in a message box
        Declined, ///< the user answered No: nothing was written
        Finished, ///< every picture ran, and the result list was shown
        Stopped, ///< stopped part way, and the result list was shown
    };

    FolderSplitJob(const ImageCodec &codec, FileRoles files, Dialogs &dialogs, BackgroundWork &work,
                   Desktop &desktop, ResultList &results)
        : m_codec(codec)
        , m_files(files)
        , m_dialogs(dialogs)
        , m_work(work)
        , m_desktop(desktop)
        , m_results(results)
    { }

    /// Asks for a folder and splits the pictures directly inside it into the tiles `options`
    /// ask for (a grid, or a tile size when they give one).
    Outcome run(const TileOptions &options);

    /// How many pictures are cut at once; 0, the default, chooses from the cores as the batch
    /// command does.
    void setJobs(int jobs) { m_jobs = jobs; }

private:
    // The dry run of `pictures`, listed from `folder` on the way; none when it was stopped.
    std::optional<QList<batch::PictureReport>> check(batch::Options options, const QString &folder,
                                                     QList<batch::PictureSource> &pictures);
    // Runs `pictures` through the engine under `progress`; a picture never begun is reported
    // not done, with the folder `planned` gives it.
    QList<batch::PictureReport> runPictures(const batch::Options &options,
                                            const QList<batch::PictureSource> &pictures,
                                            const QList<batch::PictureReport> &planned,
                                            WorkProgress &progress, batch::StoppedPicture stopped);
    void showResults(const QString &folder, const QList<batch::PictureReport> &reports);
    void openFolderOf(const batch::PictureReport &report);

    const ImageCodec &m_codec;
    FileRoles m_files;
    Dialogs &m_dialogs;
    BackgroundWork &m_work;
    Desktop &m_desktop;
    ResultList &m_results;
    int m_jobs = 0;
};

} // namespace morvane
