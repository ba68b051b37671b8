/*
 * Parses the command line and answers usage errors, help and version at once; otherwise it
 * installs the signal handlers and runs a split or a join. Pictures may finish on several threads,
 * so a mutex-guarded reporter holds their results back and prints them in picture order. A signal
 * or a failed write to standard output sets one shared stop flag, which a split watches. The exit
 * status is worked out only after the reporter has cleared its progress line, and a caught signal
 * then takes precedence over it.
 */
#include "batchcommand.h"

#include "commandline.h"
#include "filesystem.h"
#include "imagecodec.h"
#include "joiner.h"
#include "splitter.h"
#include "texts.h"

#include <QElapsedTimer>

#include <atomic>
#include <csignal>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace morvane::batch {

namespace {

// Zero means no signal came. It is kept apart from the stop flag because a closed output also
// stops the run, yet must end in a plain exit status.
std::atomic<int> caughtSignal = 0;
std::atomic<bool> stopRequested = false;
// The handler may interrupt a thread anywhere, so an atomic built on a lock could deadlock there.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

extern "C" void onStopSignal(int number)
{
    // Stored before the flag, so that code stopped by a signal already finds its number.
    caughtSignal = number;
    stopRequested = true;
}

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void catchSignals()
{
    // The zeroed flags leave out SA_RESTART, so a blocking call may return early with EINTR when
    // one of these signals arrives.
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : stopSignals)
        sigaction(number, &action, nullptr);
    // A reader that goes away shows as a failed write, not as death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

// Ends the process by the signal that stopped it, so that the caller sees it was interrupted.
void endBySignal(int number)
{
    // With the handler still installed, raise() would only record the number again and return.
    std::signal(number, SIG_DFL);
    std::raise(number);
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return writeFully(fd, bytes) == 0;
}

void printError(const QString &text)
{
    writeAll(STDERR_FILENO, text.toUtf8());
}

int usageError(const QString &error)
{
    printError(QStringLiteral("morvane: ") + printedLine({error}) + QLatin1Char('\n') + usageText()
               + texts::batch::moreHelp);
    return 2;
}

// Prints each picture's lines in the order of the pictures, whatever order they finish in, and
// on a terminal keeps one progress line on standard error.
class Reporter
{
public:
    Reporter(qsizetype total, bool quiet)
        : m_reports(std::size_t(total))
        , m_quiet(quiet)
        , m_progress(!quiet && ::isatty(STDERR_FILENO) == 1)
    {
        m_clock.start();
    }

    void tileWritten()
    {
        const std::lock_guard lock(m_mutex);
        ++m_tiles;
        constexpr qint64 redrawMilliseconds = 100;
        // Limits redraws by tiles to one per 100 ms; finish() redraws at once and restarts that
        // wait.
        if (m_clock.elapsed() - m_drawn >= redrawMilliseconds)
            drawProgress();
    }

    void finish(qsizetype index, PictureReport report)
    {
        const std::lock_guard lock(m_mutex);
        m_reports[std::size_t(index)] = std::move(report);
        ++m_finished;
        clearProgress();
        // Stops at the first picture still running. If 2 finishes first, nothing is printed; 0
        // then prints itself, and 1 prints both 1 and 2.
        for (; m_next < m_reports.size() && m_reports[m_next]; ++m_next) {
            const PictureReport &done = *m_reports[m_next];
            m_failed = m_failed || done.failed;
            if (!m_quiet || done.failed)
                printLines(STDERR_FILENO, done.err);
            // Quiet mode writes nothing here, so it cannot notice a closed output.
            if (!m_quiet && !printLines(STDOUT_FILENO, done.out)) {
                m_outputClosed = true;
                stopRequested = true;
            }
            // Frees the printed report and ends the life of `done`; m_next moves on, so the
            // emptied slot is not examined again.
            m_reports[m_next].reset();
        }
        drawProgress();
    }

    void end()
    {
        const std::lock_guard lock(m_mutex);
        clearProgress();
    }

    // Takes no lock, so call it only once no thread can still report.
    bool succeeded() const { return !m_failed && !m_outputClosed; }

private:
    static bool printLines(int fd, const QList<QStringList> &lines)
    {
        QString text;
        for (const QStringList &fields : lines)
            text += printedLine(fields) + QLatin1Char('\n');
        return text.isEmpty() || writeAll(fd, text.toUtf8());
    }

    // The caller must hold m_mutex.
    void drawProgress()
    {
        if (!m_progress)
            return;
        m_drawn = m_clock.elapsed();
        printError(QStringLiteral("\r\033[K")
                   + texts::batch::progress.arg(m_finished)
                         .arg(m_reports.size())
                         .arg(m_tiles)
                         .arg(double(m_drawn) / 1000, 0, 'f', 1));
    }

    void clearProgress() const
    {
        if (m_progress)
            printError(QStringLiteral("\r\033[K"));
    }

    std::mutex m_mutex;
    std::vector<std::optional<PictureReport>> m_reports;
    std::size_t m_next = 0;
    qsizetype m_finished = 0;
    qint64 m_tiles = 0;
    const bool m_quiet;
    const bool m_progress;
    bool m_failed = false;
    bool m_outputClosed = false;
    QElapsedTimer m_clock;
    qint64 m_drawn = 0;
};

int runSplit(const Options &options, FileRoles files, const ImageCodec &codec)
{
    const QList<PictureSource> pictures
        = gatherPictures(files.queries, options.paths, files.queries.currentDirectory(),
                         options.shard.value_or(Shard {}));
    Reporter reporter(pictures.size(), options.quiet);
    // Returns after its workers are joined, so the callbacks may refer to the local reporter.
    runPictures(options, files, codec, pictures, stopRequested,
                {[&] { reporter.tileWritten(); },
                 [&](qsizetype index, PictureReport report) {
                     reporter.finish(index, std::move(report));
                 }});
    reporter.end();
    // Pictures never begun after a stop send no report, so the flag has to be checked as well as
    // the failures.
    return reporter.succeeded() && !stopRequested ? 0 : 1;
}

int runJoin(const Options &options, FileRoles files, const ImageCodec &codec)
{
    const JoinOutcome outcome
        = joinTiles(options, files.queries.currentDirectory(), codec, files.queries, files.durable);
    if (!outcome.usageError.isEmpty())
        return usageError(outcome.usageError);
    Reporter reporter(outcome.pictures.size(), false);
    for (qsizetype i = 0; i < outcome.pictures.size(); ++i)
        reporter.finish(i, outcome.pictures.at(i));
    reporter.end();
    return reporter.succeeded() ? 0 : 1;
}

} // namespace

int runBatchCommand(const QStringList &arguments, FileRoles files, const ImageCodec &codec)
{
    const ParsedOptions parsed = parseCommandLine(arguments);
    if (!parsed.ok())
        return usageError(parsed.error);
    const Options &options = parsed.options;
    switch (options.mode) {
    case Options::Mode::Help:
        return writeAll(STDOUT_FILENO, helpText().toUtf8()) ? 0 : 1;
    case Options::Mode::Version:
        return writeAll(STDOUT_FILENO, "morvane " MORVANE_VERSION "\n") ? 0 : 1;
    case Options::Mode::Split:
    case Options::Mode::Join:
        break;
    }
    catchSignals();
    const int status = options.mode == Options::Mode::Join ? runJoin(options, files, codec)
                                                           : runSplit(options, files, codec);
    // Comes last because the default action ends the process before the return below.
    if (const int number = caughtSignal)
        endBySignal(number);
    return status;
}

} // namespace morvane::batch
