// A long session in one process: rounds of dropping a picture on the main window, changing the
// counts and splitting with Yes, through the window's own handlers, on the real codec and files.
//
//   morvane_soak CORPUS SCRATCH [ROUNDS]
//
// makes its pictures in SCRATCH from pictures of CORPUS (a 24 MP JPEG, a 12 MP RGBA PNG and a
// small BMP, taken in turn), runs ROUNDS rounds (default 300) and prints the figures. It exits
// non-zero when the memory after the last round of a picture is more than 10 % above that after
// its first round, when the open file descriptors change, when a round shows anything but the
// overwrite question and "分割完了", or when anything is left in the output folders or in
// TMPDIR that the rounds did not mean to write.

#include "backgroundwork.h"
#include "desktop.h"
#include "fakedialogs.h"
#include "filesystem.h"
#include "form1.h"
#include "imagecodec.h"
#include "memorybudget.h"
#include "procstatus.h"
#include "settings.h"
#include "texts.h"
#include "tilecutter.h"
#include "windowtiles.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace morvane;
using namespace morvane::testing;

namespace {

struct Picture
{
    QString path;
    QString label;
    qint64 firstKb = 0; // memory after its first round
    qint64 middleKb = 0; // after its last round in the first half: growth after that is a leak
    qint64 lastKb = 0; // memory after its latest round
    int columns = 0; // counts of its latest split
    int rows = 0;
};

qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
        .size();
}

// Every file and folder under `folder`, hidden ones included, relative to it.
QStringList everythingUnder(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(folder).relativeFilePath(it.next()));
    entries.sort();
    return entries;
}

// A deterministic grain, so that the enlarged pictures compress like photographs rather than
// like smooth gradients.
void addGrain(QImage &image)
{
    quint32 state = 2463534242u;
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int grain = int(state % 17) - 8;
            const QRgb p = row[x];
            const auto channel = [grain](int value) { return qBound(0, value + grain, 255); };
            row[x] = qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), qAlpha(p));
        }
    }
}

bool makePicture(const QString &source, QSize size, const QString &target, const char *format)
{
    QImage image(source);
    if (image.isNull())
        return false;
    image = image.convertToFormat(QImage::Format_ARGB32)
                .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    addGrain(image);
    if (qstrcmp(format, "JPEG") == 0)
        image = image.convertToFormat(QImage::Format_RGB32);
    return image.save(target, format, 90);
}

void dropOn(QWidget *window, const QString &file)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    const QPoint centre = window->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &enter);
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &drop);
}

// The tiles the latest split of `picture` wrote, by name.
QStringList expectedTiles(const Picture &picture)
{
    QStringList tiles;
    const int count = picture.columns * picture.rows;
    for (int number = 1; number <= count; ++number) {
        tiles.append(
            QStringLiteral("%1/%2").arg(QFileInfo(picture.path).completeBaseName(),
                                        tileFileName(picture.path, number, getDigit(count))));
    }
    return tiles;
}

} // namespace

int main(int argc, char *argv[])
{
    // As the program itself starts.
    returnLargeBlocksToTheSystem();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: morvane_soak CORPUS SCRATCH [ROUNDS]\n");
        return 2;
    }
    const QDir corpus(args.at(1));
    const QDir scratch(args.at(2));
    const int rounds = args.size() > 3 ? args.at(3).toInt() : 300;
    const QString pictures = scratch.filePath(QStringLiteral("pictures"));
    if (!QDir().mkpath(pictures) || rounds < 3)
        return 2;

    std::vector<Picture> set {
        {QDir(pictures).filePath(QStringLiteral("photo.jpg")), QStringLiteral("24 MP JPEG")},
        {QDir(pictures).filePath(QStringLiteral("layers.png")), QStringLiteral("12 MP RGBA PNG")},
        {QDir(pictures).filePath(QStringLiteral("bird.bmp")), QStringLiteral("small BMP")}};
    QElapsedTimer clock;
    clock.start();
    if (!makePicture(corpus.filePath(QStringLiteral("jpeg/libjpeg-turbo/testorig.jpg")),
                     {6000, 4000}, set[0].path, "JPEG")
        || !makePicture(corpus.filePath(QStringLiteral("png/basn6a08.png")), {4000, 3000},
                        set[1].path, "PNG")
        || !QFile::copy(corpus.filePath(QStringLiteral("bmp/extra/shira_bird8.bmp")),
                        set[2].path)) {
        std::fprintf(stderr, "cannot make the pictures in %s\n", qPrintable(pictures));
        return 2;
    }
    std::printf("pictures made in %.1f s\n", double(clock.elapsed()) / 1000);

    FakeDialogs dialogs;
    RealFileSystem files;
    const RealImageCodec codec;
    RealDesktop desktop;
    // The program's own: loads and splits on a thread of their own, as a session runs them.
    RealBackgroundWork work;
    const QString settings = scratch.filePath(QStringLiteral("Setting.xml"));
    Form1 window(dialogs, files.roles(), codec, desktop, work, {settings, settings},
                 {QStringLiteral("morvane")});
    window.show();
    QCoreApplication::processEvents();
    auto *count1 = window.findChild<QSpinBox *>(QStringLiteral("numericUpDown1"));
    auto *count2 = window.findChild<QSpinBox *>(QStringLiteral("numericUpDown2"));
    auto *split = window.findChild<QPushButton *>(QStringLiteral("button1"));
    if (!count1 || !count2 || !split)
        return 2;

    const QString temporary = QDir::tempPath();
    QStringList temporaryBefore;
    qsizetype descriptorsFirst = -1;
    qsizetype descriptorsMost = 0;
    qsizetype descriptorsLeast = std::numeric_limits<qsizetype>::max();
    QStringList faults;
    clock.restart();
    for (int round = 0; round < rounds; ++round) {
        Picture &picture = set[std::size_t(round % 3)];
        dialogs.boxes.clear();
        dropOn(&window, picture.path);
        // Counts that change every round and differ between the pictures' turns.
        picture.columns = 1 + (round * 7) % 10;
        picture.rows = 1 + (round * 3) % 10;
        count1->setValue(picture.columns);
        count2->setValue(picture.rows);
        split->click();
        QCoreApplication::processEvents();

        const bool firstTurn = round < 3;
        const QString shown = [&] {
            QStringList texts;
            for (const FakeDialogs::Box &box : dialogs.boxes)
                texts.append(box.text);
            return texts.join(QLatin1String(" | "));
        }();
        const QString expected = firstTurn
            ? texts::splitDone
            : texts::overwriteQuestion + QLatin1String(" | ") + texts::splitDone;
        if (shown != expected)
            faults.append(QStringLiteral("round %1 showed: %2").arg(round + 1).arg(shown));

        const qint64 kb = procStatusKb("VmRSS");
        (firstTurn ? picture.firstKb : picture.lastKb) = kb;
        if (firstTurn)
            picture.lastKb = kb;
        if (round < rounds / 2)
            picture.middleKb = kb;
        const qsizetype descriptors = openDescriptors();
        if (round == 0) {
            descriptorsFirst = descriptors;
            temporaryBefore = everythingUnder(temporary);
        }
        descriptorsMost = std::max(descriptorsMost, descriptors);
        descriptorsLeast = std::min(descriptorsLeast, descriptors);
        if ((round + 1) % 50 == 0 || round + 1 == rounds) {
            std::printf("round %3d: %6.1f MB resident, %lld descriptors, %.0f s\n", round + 1,
                        double(kb) / 1024, qlonglong(descriptors), double(clock.elapsed()) / 1000);
            std::fflush(stdout);
        }
    }

    std::printf("\n| Picture | after its first round | half way | after its last round | change "
                "| within 10 %% |\n|---|---|---|---|---|---|\n");
    for (const Picture &picture : set) {
        const double change = double(picture.lastKb - picture.firstKb) / double(picture.firstKb);
        const bool within = picture.lastKb <= picture.firstKb * 11 / 10;
        std::printf("| %s | %.1f MB | %.1f MB | %.1f MB | %+.1f %% | %s |\n",
                    qPrintable(picture.label), double(picture.firstKb) / 1024,
                    double(picture.middleKb) / 1024, double(picture.lastKb) / 1024, change * 100,
                    within ? "yes" : "NO");
        if (!within)
            faults.append(picture.label + QLatin1String(": memory grew"));
    }
    std::printf(
        "\nOpen file descriptors: %lld after the first round, %lld to %lld over all rounds.\n",
        qlonglong(descriptorsFirst), qlonglong(descriptorsLeast), qlonglong(descriptorsMost));
    if (descriptorsLeast != descriptorsFirst || descriptorsMost != descriptorsFirst)
        faults.append(QStringLiteral("the open file descriptors changed"));

    // The pictures' folder holds the pictures and exactly the tiles of each one's latest split.
    QStringList expected;
    for (const Picture &picture : set) {
        expected.append(QFileInfo(picture.path).fileName());
        expected.append(QFileInfo(picture.path).completeBaseName());
        expected += expectedTiles(picture);
    }
    expected.sort();
    const QStringList found = everythingUnder(pictures);
    for (const QString &entry : found) {
        if (!expected.contains(entry))
            faults.append(QStringLiteral("left in the pictures' folder: %1").arg(entry));
    }
    for (const QString &entry : expected) {
        if (!found.contains(entry))
            faults.append(QStringLiteral("missing: %1").arg(entry));
    }
    const QStringList temporaryAfter = everythingUnder(temporary);
    for (const QString &entry : temporaryAfter) {
        if (!temporaryBefore.contains(entry))
            faults.append(QStringLiteral("left in %1: %2").arg(temporary, entry));
    }
    std::printf("Output folders: %lld entries, as the latest splits wrote them; TMPDIR (%s): %lld "
                "entries before the rounds, %lld after.\n",
                qlonglong(found.size()), qPrintable(temporary), qlonglong(temporaryBefore.size()),
                qlonglong(temporaryAfter.size()));
    std::printf("%d rounds in %.0f s.\n", rounds, double(clock.elapsed()) / 1000);

    window.close();
    for (const QString &fault : faults)
        std::printf("FAULT: %s\n", qPrintable(fault));
    if (faults.isEmpty())
        std::printf("Every figure is within its limit.\n");
    return faults.isEmpty() ? EXIT_SUCCESS : EXIT_FAILURE;
}
