// Measures the program's own code paths, one whole process per measurement, so that run.sh can
// set it beside other tools:
//
//   morvane_bench split PICTURE FOLDER COLUMNS ROWS
//       loads the picture as a drop does and splits it as the split button does, into FOLDER;
//       prints the wall and processor time of both, total_ms, tiles, bytes, peak_mb and
//       bitmap_mb.
//   morvane_bench reference PICTURE COLUMNS ROWS
//       what the same tiles take as PNG from zlib level 6 with libpng's adaptive filters, and
//       from the program's encoder: zlib6_bytes, own_bytes (not timed).
//   morvane_bench grid PICTURE [REPEATS]
//       a count change on the loaded picture: the grid redraw plus one paint of the preview box,
//       offscreen; prints the median and the slowest in milliseconds.
//   morvane_bench psnr PICTURE FOLDER COLUMNS ROWS
//       how close the tile files in FOLDER (taken in the natural order of their names, row by
//       row) are to the picture's own pixels: psnr_mean and psnr_min in dB over red, green and
//       blue (99 for a tile that is identical).
//   morvane_bench folder FOLDER COLUMNS ROWS
//       splits every picture in FOLDER as the window's folder command does, each into a folder
//       beside it, its question answered Yes: the check, the question and the split through the
//       batch's engine; prints job_ms, pictures and done.

#include "fakebackgroundwork.h"
#include "fakedesktop.h"
#include "fakedialogs.h"
#include "fakeresultlist.h"
#include "filesystem.h"
#include "foldersplitjob.h"
#include "grid.h"
#include "imagecodec.h"
#include "imagedocument.h"
#include "loading.h"
#include "naturalorder.h"
#include "previewbox.h"
#include "procstatus.h"
#include "raster.h"
#include "splitjob.h"
#include "texts.h"
#include "tilecutter.h"
#include "windowtiles.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QThread>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

using namespace morvane;
using namespace morvane::testing;

namespace {

// Prints the messages the window would have shown (its questions are answered Yes); true when
// one was an error.
bool printBoxes(const FakeDialogs &dialogs)
{
    bool failed = false;
    for (const FakeDialogs::Box &box : dialogs.boxes) {
        if (box.kind == FakeDialogs::Box::Question)
            continue;
        std::fprintf(stderr, "%s\n", qPrintable(box.text));
        failed = failed || box.kind == FakeDialogs::Box::Error;
    }
    return failed;
}

// The kernel's record of the most memory this process has held, in MiB.
double peakMemoryMb()
{
    const qint64 kb = procStatusKb("VmHWM");
    return kb < 0 ? -1 : double(kb) / 1024;
}

// Processor time of every thread of this process so far, in milliseconds: beside the wall time
// it shows whether the split really runs on two cores.
qint64 processorMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms
        = [](const timeval &time) { return qint64(time.tv_sec) * 1000 + time.tv_usec / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double bitmapMb(const QImage &image)
{
    return double(image.sizeInBytes()) / (1024 * 1024);
}

std::optional<ImageDocument> load(const QString &picture)
{
    const RealImageCodec codec;
    RealFileSystem files;
    FakeDialogs dialogs;
    FakeBackgroundWork work; // on this thread: what is measured is the work itself
    ImageDocument document;
    const bool loaded
        = ImageLoader(codec, files, files, dialogs, work).initDivision(document, picture);
    printBoxes(dialogs);
    if (!loaded)
        return {};
    return document;
}

qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo &entry : entries)
        bytes += entry.size();
    return bytes;
}

int split(const QStringList &args, const QElapsedTimer &sinceStart)
{
    const QString picture = QFileInfo(args.at(0)).absoluteFilePath();
    const QString folder = QFileInfo(args.at(1)).absoluteFilePath();
    const int columns = args.at(2).toInt();
    const int rows = args.at(3).toInt();

    QElapsedTimer timer;
    timer.start();
    const qint64 startCpuMs = processorMs();
    const std::optional<ImageDocument> document = load(picture);
    if (!document)
        return 1;
    const qint64 decodeMs = timer.restart();
    const qint64 decodeCpuMs = processorMs() - startCpuMs;

    const RealImageCodec codec;
    RealFileSystem files;
    FakeDialogs dialogs; // answers Yes
    FakeBackgroundWork work;
    FolderList folders;
    const SplitJob::Outcome outcome = SplitJob(codec, files.roles(), dialogs, work, folders)
                                          .run(*document, testing::counts(columns, rows), folder);
    const qint64 splitMs = timer.elapsed();
    const qint64 splitCpuMs = processorMs() - startCpuMs - decodeCpuMs;
    if (printBoxes(dialogs) || outcome != SplitJob::Outcome::Done)
        return 1;

    std::printf("decode_ms=%lld split_ms=%lld decode_cpu_ms=%lld split_cpu_ms=%lld total_ms=%lld "
                "tiles=%d bytes=%lld peak_mb=%.1f bitmap_mb=%.1f\n",
                decodeMs, splitMs, decodeCpuMs, splitCpuMs, sinceStart.elapsed(), columns * rows,
                folderBytes(folder), peakMemoryMb(), bitmapMb(document->prevBmpPicBox));
    return 0;
}

qsizetype zlibDefaultBytes(const QImage &tile)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Qt's writer leaves libpng at its defaults: zlib level 6 and every row filter.
    QImageWriter writer(&buffer, "png");
    writer.write(tile.convertToFormat(QImage::Format_RGB32));
    return bytes.size();
}

int reference(const QStringList &args)
{
    const std::optional<ImageDocument> document = load(QFileInfo(args.at(0)).absoluteFilePath());
    if (!document)
        return 1;
    const QImage &clean = document->prevBmpPicBox;
    const int columns = args.at(1).toInt();
    const int rows = args.at(2).toInt();
    const QSize tile = tileSize(clean.width(), clean.height(), columns, rows);

    // Two threads take the tiles in turn: this is not timed, only slow.
    std::atomic<int> next = 0;
    std::atomic<qint64> zlibBytes = 0;
    std::atomic<qint64> ownBytes = 0;
    const auto work = [&] {
        QImage buffer(tile, QImage::Format_ARGB32);
        for (int index = next++; index < columns * rows; index = next++) {
            const QRect source(
                QPoint(index % columns * tile.width(), index / columns * tile.height()), tile);
            raster::composeOverWhite(buffer, clean, source);
            zlibBytes += zlibDefaultBytes(buffer);
            ownBytes += RealImageCodec().encodeTile(buffer, TileEncoding()).size();
        }
    };
    // A QThread, as Qt's writer creates objects in the thread that runs it.
    const std::unique_ptr<QThread> helper(QThread::create(work));
    helper->start();
    work();
    helper->wait();
    std::printf("zlib6_bytes=%lld own_bytes=%lld\n", qint64(zlibBytes), qint64(ownBytes));
    std::fflush(stdout);
    return 0;
}

int grid(const QStringList &args)
{
    std::optional<ImageDocument> document = load(QFileInfo(args.at(0)).absoluteFilePath());
    if (!document)
        return 1;
    const int repeats = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 50;

    // The window's preview box, painted into an image as the screen would get it.
    PreviewBox box(document->bmpPicBox);
    box.resize(268, 227);
    QImage screen(box.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        drawDivision(*document, testing::counts(i % 10 + 1, (i + 3) % 10 + 1));
        box.render(&screen);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("grid_median_ms=%.2f grid_max_ms=%.2f repeats=%d megapixels=%.1f\n",
                times[times.size() / 2], times.back(), repeats,
                document->prevBmpPicBox.width() * double(document->prevBmpPicBox.height()) / 1e6);
    return 0;
}

// Peak signal-to-noise ratio of `tile` against `expected` (both ARGB32, opaque, of one size)
// over red, green and blue, in dB; 99 when they are identical.
double tilePsnr(const QImage &tile, const QImage &expected)
{
    qint64 squares = 0;
    for (int y = 0; y < tile.height(); ++y) {
        const auto *got = reinterpret_cast<const QRgb *>(tile.constScanLine(y));
        const auto *want = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = 0; x < tile.width(); ++x) {
            const int red = qRed(got[x]) - qRed(want[x]);
            const int green = qGreen(got[x]) - qGreen(want[x]);
            const int blue = qBlue(got[x]) - qBlue(want[x]);
            squares += red * red + green * green + blue * blue;
        }
    }
    if (squares == 0)
        return 99;
    const double meanSquare = double(squares) / (3.0 * tile.width() * tile.height());
    return 10 * std::log10(255.0 * 255.0 / meanSquare);
}

int psnr(const QStringList &args)
{
    const RealImageCodec codec;
    const DecodedImage picture = codec.decode(args.at(0));
    if (!picture.ok()) {
        std::fprintf(stderr, "Cannot load %s: %s\n", qPrintable(args.at(0)),
                     qPrintable(picture.reason));
        return 1;
    }
    const QDir folder(args.at(1));
    const int columns = args.at(2).toInt();
    const int rows = args.at(3).toInt();
    const QSize tile = tileSize(picture.image.width(), picture.image.height(), columns, rows);

    // "base_2" before "base_10", and vips' "t_002" before "t_010": row by row.
    QStringList names = folder.entryList(
        {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")}, QDir::Files);
    std::sort(names.begin(), names.end(), batch::naturalLess);
    if (names.size() != columns * rows) {
        std::fprintf(stderr, "%s holds %lld tiles, not %d\n", qPrintable(folder.path()),
                     qint64(names.size()), columns * rows);
        return 1;
    }

    // Tiles of a picture with alpha are laid over white.
    QImage expected(tile, QImage::Format_ARGB32);
    double sum = 0;
    double worst = std::numeric_limits<double>::infinity();
    for (int index = 0; index < columns * rows; ++index) {
        const QString path = folder.filePath(names.at(index));
        const DecodedImage decoded = codec.decode(path);
        if (!decoded.ok() || decoded.image.size() != tile) {
            std::fprintf(stderr, "Cannot compare %s: %s\n", qPrintable(path),
                         decoded.ok() ? "not the tile's size" : qPrintable(decoded.reason));
            return 1;
        }
        raster::composeOverWhite(expected, picture.image, tileRect(index, columns, tile));
        const double value = tilePsnr(decoded.image, expected);
        sum += value;
        worst = std::min(worst, value);
    }
    std::printf("psnr_mean=%.2f psnr_min=%.2f\n", sum / (columns * rows), worst);
    return 0;
}

int splitFolder(const QStringList &args)
{
    const QString folder = QFileInfo(args.at(0)).absoluteFilePath();
    const RealImageCodec codec;
    RealFileSystem files;
    FakeDialogs dialogs; // chooses the folder, answers Yes
    dialogs.chosenFolder = folder;
    FakeBackgroundWork work; // on this thread: what is measured is the work itself
    FakeDesktop desktop;
    FakeResultList results;

    QElapsedTimer timer;
    timer.start();
    const FolderSplitJob::Outcome outcome
        = FolderSplitJob(codec, files.roles(), dialogs, work, desktop, results)
              .run(testing::counts(args.at(1).toInt(), args.at(2).toInt()));
    const qint64 jobMs = timer.elapsed();
    qsizetype done = 0;
    for (const ResultRow &row : std::as_const(results.rows)) {
        if (row.result == texts::folderSplit::done)
            ++done;
        else
            std::fprintf(stderr, "%s: %s\n", qPrintable(row.picture), qPrintable(row.detail));
    }
    if (printBoxes(dialogs) || outcome != FolderSplitJob::Outcome::Finished
        || done != results.rows.size())
        return 1;
    std::printf("job_ms=%lld pictures=%lld done=%lld\n", jobMs, qint64(results.rows.size()),
                qint64(done));
    return 0;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: morvane_bench split PICTURE FOLDER COLUMNS ROWS\n"
                 "       morvane_bench reference PICTURE COLUMNS ROWS\n"
                 "       morvane_bench grid PICTURE [REPEATS]\n"
                 "       morvane_bench psnr PICTURE FOLDER COLUMNS ROWS\n"
                 "       morvane_bench folder FOLDER COLUMNS ROWS\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("grid")) {
        // The preview box is a widget: it needs the GUI application, offscreen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QApplication app(argc, argv);
        const QStringList args = QCoreApplication::arguments().mid(2);
        return args.isEmpty() ? usage() : grid(args);
    }
    const QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(2);
    if (mode == QLatin1String("split") && args.size() == 4)
        return split(args, sinceStart);
    if (mode == QLatin1String("reference") && args.size() == 3)
        return reference(args);
    if (mode == QLatin1String("psnr") && args.size() == 4)
        return psnr(args);
    if (mode == QLatin1String("folder") && args.size() == 3)
        return splitFolder(args);
    return usage();
}
