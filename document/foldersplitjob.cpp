/*
 * Splits the pictures of a chosen folder in two passes over the same list: a dry run that only
 * gathers reports, then, after a Yes, the real run. Both passes go through runPictures, which
 * turns the engine's callbacks into one report per picture, in list order. The dry run's reports
 * feed the question or the refusal message and later supply the folders of pictures never begun.
 * The real run's reports become the rows of the result list, where a row's index leads back to its
 * report.
 */
#include "foldersplitjob.h"

#include "backgroundwork.h"
#include "commandline.h"
#include "desktop.h"
#include "dialogs.h"
#include "filesystem.h"
#include "paths.h"
#include "pictures.h"
#include "resultlist.h"
#include "splitter.h"
#include "texts.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <mutex>
#include <vector>

namespace morvane {

using batch::PictureReport;
using batch::PictureSource;

namespace {

// What the dry run says a split of the folder would do.
struct Plan
{
    qsizetype pictures = 0; // to be split
    qint64 tiles = 0;
    qsizetype folders = 0;
    qsizetype existing = 0; // folders there already
    qsizetype refused = 0;
};

// Tallies the reports, using sets so that a folder shared by several pictures counts once. Two
// Done reports of 6 tiles each, both naming one folder already on disk, give pictures 2, tiles 12,
// folders 1, existing 1.
Plan planOf(const FileQueries &files, const QList<PictureReport> &planned)
{
    Plan plan;
    QSet<QString> folders;
    QSet<QString> existing;
    for (const PictureReport &report : planned) {
        // Refused and Failed both count here. NotDone doesn't reach this point from run, since
        // check gives no list when a picture was left undone.
        if (report.outcome != PictureReport::Outcome::Done) {
            ++plan.refused;
            continue;
        }
        ++plan.pictures;
        plan.tiles += report.tiles;
        // Two pictures named alike but for their extension share a folder.
        folders.insert(report.folder);
        if (files.directoryExists(report.folder))
            existing.insert(report.folder);
    }
    plan.folders = folders.size();
    plan.existing = existing.size();
    return plan;
}

// A folder that holds no picture is listed as one word refused for that.
bool holdsNoPicture(const QList<PictureSource> &pictures)
{
    // The size test must come first: first() may not be called on an empty list.
    return pictures.size() == 1 && pictures.first().reason == texts::batch::noPictures;
}

// Why a picture was not split, and what about when that is another file than the picture.
QString reasonShown(const QDir &folder, const PictureReport &report)
{
    if (report.failedPath == report.picture)
        return report.reason;
    return texts::folderSplit::reasonAbout(report.reason,
                                           folder.relativeFilePath(report.failedPath));
}

// The message for a folder none of whose pictures can be split, with the first reasons.
QString nothingToSplit(const QDir &folder, const QList<PictureReport> &planned)
{
    // Typed qsizetype to match planned.size(), as std::min needs both arguments of one type.
    constexpr qsizetype listed = 5;
    QStringList lines {texts::folderSplit::nothingToSplit, QString()};
    for (qsizetype i = 0; i < std::min(planned.size(), listed); ++i)
        lines.append(texts::folderSplit::refusedLine(folder.relativeFilePath(planned[i].picture),
                                                     reasonShown(folder, planned[i])));
    // With 8 refused pictures, five get a line of their own and this one stands for the other 3.
    if (planned.size() > listed)
        lines.append(texts::folderSplit::moreRefused(planned.size() - listed));
    return lines.join(QLatin1Char('\n'));
}

ResultRow rowOf(const QDir &folder, const PictureReport &report)
{
    namespace shown = texts::folderSplit;
    const QString name = folder.relativeFilePath(report.picture);
    switch (report.outcome) {
    case PictureReport::Outcome::Done:
        return {name, shown::done,
                shown::doneDetail(folder.relativeFilePath(report.folder), report.tiles)};
    case PictureReport::Outcome::Refused:
        return {name, shown::refused, reasonShown(folder, report)};
    case PictureReport::Outcome::Failed:
        return {name, shown::failed, reasonShown(folder, report)};
    case PictureReport::Outcome::NotDone:
        break;
    }
    // Reached by NotDone alone among the outcomes: a picture begun and then interrupted reads
    // differently from one that was never started.
    return {name, shown::notDone, report.interrupted ? shown::takenBack : shown::notBegun};
}

bool isNotDone(const PictureReport &report)
{
    return report.outcome == PictureReport::Outcome::NotDone;
}

} // namespace

FolderSplitJob::Outcome FolderSplitJob::run(const TileOptions &options)
{
    const std::optional<QString> chosen = m_dialogs.chooseFolder(texts::folderSplit::chooseFolder);
    if (!chosen)
        return Outcome::Cancelled;
    const QString folder = m_files.queries.absolutePath(*chosen);
    batch::Options split;
    split.tiles = options;
    split.jobs = m_jobs;
    // Listed once: the split runs the pictures the check saw, in the same order.
    QList<PictureSource> pictures;
    const std::optional<QList<PictureReport>> planned = check(split, folder, pictures);
    if (!planned)
        return Outcome::Cancelled;

    const Plan plan = planOf(m_files.queries, *planned);
    // A folder without pictures and a folder of refused ones both end here, but with different
    // messages. An empty plan must not reach the question.
    if (holdsNoPicture(pictures) || plan.pictures == 0) {
        m_dialogs.showMessage(holdsNoPicture(pictures) ? texts::batch::noPictures
                                                       : nothingToSplit(QDir(folder), *planned),
                              texts::caption);
        return Outcome::NothingToSplit;
    }
    if (!m_dialogs.askYesNo(texts::folderSplit::question(plan.pictures, plan.tiles, plan.folders,
                                                         plan.refused, plan.existing),
                            texts::caption))
        return Outcome::Declined;

    // Folders there already are replaced only when the user was told of them: one made since
    // the check is refused, as the batch refuses it without --replace.
    split.replace = plan.existing > 0;
    QList<PictureReport> reports;
    m_dialogs.setWaitCursor(true);
    // The lambda fills `reports` by reference and the code below reads it at once, so the work has
    // to be over when run returns.
    m_work.run(texts::folderSplit::splittingPictures, [&](WorkProgress &progress) {
        reports
            = runPictures(split, pictures, *planned, progress, batch::StoppedPicture::TakenBack);
    });
    m_dialogs.setWaitCursor(false);
    showResults(folder, reports);
    // Refused or failed pictures still count as Finished; a single NotDone makes it Stopped.
    return std::any_of(reports.cbegin(), reports.cend(), isNotDone) ? Outcome::Stopped
                                                                    : Outcome::Finished;
}

// `options` is taken by value, so the dryRun and replace set here stay out of the caller's
// options, which go on to the real run.
std::optional<QList<PictureReport>>
FolderSplitJob::check(batch::Options options, const QString &folder, QList<PictureSource> &pictures)
{
    options.dryRun = true;
    // A folder there already is counted for the question rather than refused.
    options.replace = true;
    QList<PictureReport> planned;
    bool stopped = false;
    m_dialogs.setWaitCursor(true);
    m_work.run(texts::folderSplit::checkingPictures, [&](WorkProgress &progress) {
        pictures = batch::gatherPictures(m_files.queries, {folder}, folder);
        // No plan exists yet, so a picture never begun gets an empty folder. That does no harm:
        // such a report makes the whole check count as stopped.
        planned = runPictures(options, pictures, {}, progress, batch::StoppedPicture::Kept);
        stopped = std::any_of(planned.cbegin(), planned.cend(), isNotDone);
    });
    m_dialogs.setWaitCursor(false);
    // Judged by the reports, not by the stop flag: a stop asked for after the last picture has
    // ended leaves the check complete.
    if (stopped)
        return std::nullopt;
    return planned;
}

QList<PictureReport> FolderSplitJob::runPictures(const batch::Options &options,
                                                 const QList<PictureSource> &pictures,
                                                 const QList<PictureReport> &planned,
                                                 WorkProgress &progress,
                                                 batch::StoppedPicture stopped)
{
    // One slot per picture, filled by index, so results keep the list's order whatever order
    // pictures end in. A slot still empty afterwards marks a picture that never ended: if only 0
    // and 2 of three report, slot 1 becomes NotDone.
    std::vector<std::optional<PictureReport>> ended(std::size_t(pictures.size()));
    std::mutex mutex;
    qsizetype done = 0;
    progress.report(0, pictures.size());
    const auto finished = [&](qsizetype index, PictureReport report) {
        // Pictures may be cut several at once, so the lock covers the slot, the counter and the
        // progress call together; the counts shown then never run backwards.
        const std::lock_guard lock(mutex);
        ended[std::size_t(index)] = std::move(report);
        progress.report(++done, pictures.size());
    };
    batch::runPictures(options, m_files, m_codec, pictures, progress.stopFlag(), {{}, finished},
                       stopped);

    QList<PictureReport> reports;
    reports.reserve(pictures.size());
    // Reads the slots without the lock, which holds only because the engine makes no more
    // callbacks once its call has returned.
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        std::optional<PictureReport> &report = ended[std::size_t(i)];
        if (!report) {
            report.emplace();
            report->outcome = PictureReport::Outcome::NotDone;
            report->picture = pictures.at(i).absolute;
            // `planned` is matched by index, so it must come from the same list in the same order;
            // the bounds test covers the empty plan of the dry run.
            report->folder = i < planned.size() ? planned.at(i).folder : QString();
        }
        reports.append(std::move(*report));
    }
    return reports;
}

void FolderSplitJob::showResults(const QString &folder, const QList<PictureReport> &reports)
{
    const QDir shownFrom(folder);
    QList<ResultRow> rows;
    rows.reserve(reports.size());
    qsizetype done = 0;
    qsizetype notDone = 0;
    for (const PictureReport &report : reports) {
        rows.append(rowOf(shownFrom, report));
        done += report.outcome == PictureReport::Outcome::Done ? 1 : 0;
        notDone += isNotDone(report) ? 1 : 0;
    }
    // Refused and failed are counted together as the remainder: 10 reports with 6 done and 1 not
    // done leave 3. Rows are appended one per report, so `row` indexes `reports` directly. The
    // handler holds `reports` by reference and must not be called after this function returns.
    m_results.show(
        texts::folderSplit::resultsSummary(done, reports.size() - done - notDone, notDone), rows,
        [&](int row) { openFolderOf(reports.at(row)); });
}

// The folder is looked up when the row is opened, not when the split ended, so one removed in
// between falls back to the picture's own folder.
void FolderSplitJob::openFolderOf(const PictureReport &report)
{
    // Its tiles' folder when there is one; otherwise the folder the picture is in.
    const QString folder
        = !report.folder.isEmpty() && m_files.queries.directoryExists(report.folder)
        ? report.folder
        : paths::getDirectoryName(report.picture);
    if (!m_desktop.openFolder(folder))
        m_dialogs.showError(texts::folderSplit::folderNotOpened(folder), texts::caption);
}

} // namespace morvane
