#include "commandline.h"
#include "fakebackgroundwork.h"
#include "fakedesktop.h"
#include "fakedialogs.h"
#include "fakedurablefiles.h"
#include "fakeresultlist.h"
#include "foldersplitjob.h"
#include "imagecodec.h"
#include "texts.h"
#include "tilerecord.h"

#include "folderlisting.h"
#include "program.h"
#include "testfiles.h"
#include "windowtiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace morvane;
using namespace morvane::testing;
namespace shown = morvane::texts::folderSplit;

namespace {

// Each file below `root` by its path there with its bytes, each folder with a slash after it,
// hidden ones included.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir())
            found.insert(relative + QLatin1Char('/'), {});
        else
            found.insert(relative, readBytes(path));
    }
    return found;
}

// The entries of the record of `folder`, each as its file would hold it, without the picture's
// absolute path, which names where the test ran.
QStringList recordedEntries(const QString &folder)
{
    const RealFileSystem files;
    const batch::RecordRead read = batch::readRecord(files, folder);
    QStringList entries;
    if (!read.record)
        return {read.reason};
    for (batch::RecordedPicture entry : read.record->pictures) {
        entry.picture.clear();
        entries.append(QString::fromUtf8(batch::composeEntry(entry)));
    }
    return entries;
}

// What the record of `folder` says of the one picture split there: "done" or "pending" and the
// number of tiles it lists; its reason, or how many pictures it knows, otherwise.
QString recordedTiles(const QString &folder)
{
    const RealFileSystem files;
    const batch::RecordRead read = batch::readRecord(files, folder);
    if (!read.record)
        return read.reason;
    if (read.record->pictures.size() != 1)
        return QStringLiteral("%1 pictures").arg(read.record->pictures.size());
    const batch::RecordedPicture &entry = read.record->pictures.constFirst();
    return QStringLiteral("%1 %2")
        .arg(entry.pending ? QStringLiteral("pending") : QStringLiteral("done"))
        .arg(entry.tiles.size());
}

bool savePicture(const QString &path, QSize size, const char *format = "PNG")
{
    return QDir().mkpath(QFileInfo(path).path()) && patterned(size).save(path, format);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    return QDir().mkpath(QFileInfo(path).path()) && writeBytes(path, bytes);
}

ResultRow done(const QString &picture, const QString &folder, int tiles)
{
    return {picture, shown::done, shown::doneDetail(folder, tiles)};
}

} // namespace

class TestFolderSplitJob : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sameAsTheBatchCommand_data();
    void sameAsTheBatchCommand();
    void foldersThereAlreadyAreAskedAboutOnce_data();
    void foldersThereAlreadyAreAskedAboutOnce();
    void stopTakesBackThePictureBeingCut_data();
    void stopTakesBackThePictureBeingCut();
    void refusedPicturesAreListedWithTheirReason();
    void nothingToSplit_data();
    void nothingToSplit();
    void rowOpensThePicturesFolder_data();
    void rowOpensThePicturesFolder();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // The job run on `folder` as the window runs it, with `tiles`, on the fake file system: one
    // picture at a time, as the fake is for one thread at a time.
    FolderSplitJob::Outcome run(const QString &folder, const TileOptions &tiles) const;
    // The kinds of the boxes shown, in order.
    QList<FakeDialogs::Box::Kind> boxKinds() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    RealImageCodec m_codec;
    std::unique_ptr<FakeDurableFiles> m_files;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<FakeBackgroundWork> m_work;
    std::unique_ptr<FakeDesktop> m_desktop;
    std::unique_ptr<FakeResultList> m_results;
};

void TestFolderSplitJob::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_files = std::make_unique<FakeDurableFiles>();
    m_dialogs = std::make_unique<FakeDialogs>();
    m_work = std::make_unique<FakeBackgroundWork>();
    m_desktop = std::make_unique<FakeDesktop>();
    m_results = std::make_unique<FakeResultList>();
}

void TestFolderSplitJob::cleanup()
{
    QVERIFY(!m_dialogs->waitCursor);
    m_dir.reset();
}

FolderSplitJob::Outcome TestFolderSplitJob::run(const QString &folder,
                                                const TileOptions &tiles) const
{
    m_dialogs->chosenFolder = folder;
    FolderSplitJob job(m_codec, m_files->roles(), *m_dialogs, *m_work, *m_desktop, *m_results);
    job.setJobs(1);
    return job.run(tiles);
}

QList<FakeDialogs::Box::Kind> TestFolderSplitJob::boxKinds() const
{
    QList<FakeDialogs::Box::Kind> kinds;
    for (const FakeDialogs::Box &box : std::as_const(m_dialogs->boxes))
        kinds.append(box.kind);
    return kinds;
}

void TestFolderSplitJob::sameAsTheBatchCommand_data()
{
    QTest::addColumn<QStringList>("options"); // as the command line gives them
    QTest::addColumn<int>("tiles"); // of each picture

    QTest::newRow("grid 3x2") << QStringList {"--grid", "3x2"} << 6;
    QTest::newRow("tile size 16x12, the edges padded")
        << QStringList {"--tile", "16x12", "--edges", "pad", "--pad-colour=#204060"} << 16;
    QTest::newRow("JPEG tiles by columns, named by row and column")
        << QStringList {"--grid", "2x3",     "--format", "jpeg",   "--quality",
                        "80",     "--order", "columns",  "--name", "{name}-{row}-{col}.{ext}"}
        << 6;
    QTest::newRow("grid 7x3, the tiles spread over every pixel")
        << QStringList {"--grid", "7x3", "--edges", "spread"} << 21;
}

// The window's split of a folder writes what the batch command writes with the same options:
// the same tiles, byte for byte, and the same record, entries, journal and all.
void TestFolderSplitJob::sameAsTheBatchCommand()
{
    QFETCH(QStringList, options);
    QFETCH(int, tiles);

    for (const QString &folder : {QStringLiteral("job"), QStringLiteral("command")}) {
        QVERIFY(savePicture(path(folder + "/a.png"), {60, 40}));
        QVERIFY(savePicture(path(folder + "/b.jpg"), {50, 41}, "JPEG"));
        QVERIFY(savePicture(path(folder + "/c.png"), {64, 48}));
        // Only the pictures directly inside are split.
        QVERIFY(savePicture(path(folder + "/inner/d.png"), {30, 30}));
    }
    const batch::ParsedOptions parsed = batch::parseCommandLine(options + QStringList {"job"});
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    const Run command = runProgram(options + QStringList {"--quiet", "command"}, m_dir->path());
    QCOMPARE(command.err, QStringList());
    QCOMPARE(command.exitCode, 0);

    // On the real file system, as many pictures at once as the window cuts.
    RealFileSystem files;
    m_dialogs->chosenFolder = path("job");
    FolderSplitJob job(m_codec, files.roles(), *m_dialogs, *m_work, *m_desktop, *m_results);
    QCOMPARE(job.run(parsed.options.tiles), FolderSplitJob::Outcome::Finished);

    const QMap<QString, QByteArray> byJob = tree(path("job"));
    const QMap<QString, QByteArray> byCommand = tree(path("command"));
    QCOMPARE(byJob.keys(), byCommand.keys());
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        QCOMPARE(recordedEntries(path("job/" + name)), recordedEntries(path("command/" + name)));
        QCOMPARE(recordedTiles(path("job/" + name)), QStringLiteral("done %1").arg(tiles));
    }
    // Every tile byte for byte, and the record's own file; the entries name where they ran.
    int compared = 0;
    for (auto file = byJob.cbegin(); file != byJob.cend(); ++file) {
        if (!file.key().contains(batch::entriesFolderName)) {
            QVERIFY2(file.value() == byCommand.value(file.key()), qPrintable(file.key()));
            ++compared;
        }
    }
    QCOMPARE(compared, 4 + 3 * (1 + 1 + tiles) + 1); // pictures, folders, records, tiles, inner/

    QCOMPARE(boxKinds(), QList {FakeDialogs::Box::Question});
    QCOMPARE(m_dialogs->boxes.constFirst().text, shown::question(3, qint64(3) * tiles, 3, 0, 0));
    QCOMPARE(m_dialogs->folderCaptions, QStringList {shown::chooseFolder});
    QCOMPARE(m_work->labels, (QStringList {shown::checkingPictures, shown::splittingPictures}));
    // Pictures checked, then pictures done, of all.
    const QList<std::pair<qint64, qint64>> steps {{0, 3}, {1, 3}, {2, 3}, {3, 3}};
    QCOMPARE(m_work->reports, steps + steps);
    QCOMPARE(m_results->shown, 1);
    QCOMPARE(m_results->summary, shown::resultsSummary(3, 0, 0));
    QCOMPARE(
        m_results->rows,
        (QList {done("a.png", "a", tiles), done("b.jpg", "b", tiles), done("c.png", "c", tiles)}));
}

void TestFolderSplitJob::foldersThereAlreadyAreAskedAboutOnce_data()
{
    QTest::addColumn<bool>("agree");
    QTest::newRow("agreed: replaced as --replace does") << true;
    QTest::newRow("declined: nothing is written") << false;
}

// Folders there already are counted in the one question; agreed to, they are replaced with the
// batch's safety (the last split's tiles go, the user's files stay); declined, nothing at all is
// written, the new folders' pictures' neither.
void TestFolderSplitJob::foldersThereAlreadyAreAskedAboutOnce()
{
    QFETCH(bool, agree);
    for (const char *name : {"a.png", "b.png", "c.png"})
        QVERIFY(savePicture(path(QStringLiteral("pics/") + name), {60, 40}));
    // a's folder from an earlier split by the batch; b's made by the user.
    QCOMPARE(runProgram({"--grid", "2x2", "--quiet", "pics/a.png"}, m_dir->path()).exitCode, 0);
    QVERIFY(writeFile(path("pics/b/notes.txt"), "mine"));
    const QMap<QString, QByteArray> before = tree(path("pics"));
    m_dialogs->answerYes = agree;

    QCOMPARE(run(path("pics"), counts(3, 2)),
             agree ? FolderSplitJob::Outcome::Finished : FolderSplitJob::Outcome::Declined);

    QCOMPARE(boxKinds(), QList {FakeDialogs::Box::Question});
    QCOMPARE(m_dialogs->boxes.constFirst().text, shown::question(3, 18, 3, 0, 2));
    if (!agree) {
        QCOMPARE(tree(path("pics")), before);
        QCOMPARE(m_files->created, QStringList());
        QCOMPARE(m_files->written, QStringList());
        QCOMPARE(m_files->deleted, QStringList());
        QCOMPARE(m_work->labels, QStringList {shown::checkingPictures});
        QCOMPARE(m_results->shown, 0);
        return;
    }
    const QStringList record {batch::entriesFolderName, batch::recordFileName};
    QCOMPARE(entries(path("pics/a")), sorted(numberedNames("a_", 6, 1, ".png") + record));
    QCOMPARE(entries(path("pics/b")),
             sorted(numberedNames("b_", 6, 1, ".png") + record << "notes.txt"));
    QCOMPARE(readBytes(path("pics/b/notes.txt")), QByteArray("mine"));
    QCOMPARE(entries(path("pics/c")), sorted(numberedNames("c_", 6, 1, ".png") + record));
    QCOMPARE(m_results->rows,
             (QList {done("a.png", "a", 6), done("b.png", "b", 6), done("c.png", "c", 6)}));
}

void TestFolderSplitJob::stopTakesBackThePictureBeingCut_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("stopAt"); // b's tile at which 中止 is pressed, from 1
    QTest::addColumn<bool>("folderThere"); // b's folder is there before, with the user's file
    QTest::addColumn<bool>("named"); // some of b's tiles have their names when 中止 comes
    QTest::addColumn<bool>("replacing"); // the pictures were split 2 x 2 before, and are replaced

    QTest::newRow("at b's first tile")
        << QStringList {"--grid", "3x2"} << 1 << false << false << false;
    QTest::newRow("at b's 300th tile of 1200, some named already")
        << QStringList {"--tile", "1x2"} << 300 << false << true << false;
    QTest::newRow("at b's first tile, in a folder of the user's")
        << QStringList {"--grid", "3x2"} << 1 << true << false << false;
    QTest::newRow("while b's tiles of the last split are replaced")
        << QStringList {"--grid", "3x2"} << 3 << false << false << true;
}

// 中止 while the second of three pictures is cut: the first stays done, the second is taken
// back so that its folder is as it was before it, the third is not begun, and the list says so.
void TestFolderSplitJob::stopTakesBackThePictureBeingCut()
{
    QFETCH(QStringList, options);
    QFETCH(int, stopAt);
    QFETCH(bool, folderThere);
    QFETCH(bool, named);
    QFETCH(bool, replacing);
    for (const char *name : {"a.png", "b.png", "c.png"})
        QVERIFY(savePicture(path(QStringLiteral("pics/") + name), {60, 40}));
    if (folderThere)
        QVERIFY(writeFile(path("pics/b/notes.txt"), "mine"));
    if (replacing) {
        TileOptions first;
        first.grid = QSize(2, 2);
        QCOMPARE(run(path("pics"), first), FolderSplitJob::Outcome::Finished);
    }
    const QMap<QString, QByteArray> before = tree(path("pics"));
    const TileOptions tiles = batch::parseCommandLine(options + QStringList {"pics"}).options.tiles;
    int writes = 0;
    qsizetype namedAtStop = 0;
    m_files->beforeWrite = [&](const QString &where) {
        if (where.startsWith(path("pics/b/")) || where == path("pics/b")) {
            if (++writes == stopAt) {
                namedAtStop = QDir(path("pics/b")).entryList({"b_*"}, QDir::Files).size();
                m_work->stop();
            }
        }
    };

    // One picture at a time: the stop finds a done and c not begun.
    QCOMPARE(run(path("pics"), tiles), FolderSplitJob::Outcome::Stopped);

    // Nothing is written after the stop but the tiles replaced, put back.
    QCOMPARE(writes > stopAt, replacing);
    QCOMPARE(namedAtStop > 0, named);
    QCOMPARE(m_work->stops, 1);
    const int aTiles = int(QDir(path("pics/a")).entryList({"a_*"}, QDir::Files).size());
    QVERIFY(aTiles > 1);
    QCOMPARE(recordedTiles(path("pics/a")), QStringLiteral("done %1").arg(aTiles));
    // b as it was, c untouched: only a's folder is new, or new again.
    const auto withoutA = [](QMap<QString, QByteArray> files) {
        files.removeIf([](const auto &file) { return file.key().startsWith(QLatin1String("a/")); });
        return files;
    };
    QCOMPARE(withoutA(tree(path("pics"))), withoutA(before));
    QCOMPARE(m_results->summary, shown::resultsSummary(1, 0, 2));
    QCOMPARE(
        m_results->rows,
        (QList {done("a.png", "a", aTiles), ResultRow {"b.png", shown::notDone, shown::takenBack},
                ResultRow {"c.png", shown::notDone, shown::notBegun}}));
}

// A picture that cannot be split is counted in the question, and listed at the end with its
// reason, while the others are split.
void TestFolderSplitJob::refusedPicturesAreListedWithTheirReason()
{
    QVERIFY(savePicture(path("pics/a.png"), {60, 40}));
    QVERIFY(savePicture(path("pics/tiny.png"), {2, 1}));
    QVERIFY(writeFile(path("pics/broken.png"), "not a picture"));

    QCOMPARE(run(path("pics"), counts(3, 2)), FolderSplitJob::Outcome::Finished);

    QCOMPARE(m_dialogs->boxes.constFirst().text, shown::question(1, 6, 1, 2, 0));
    QCOMPARE(m_results->summary, shown::resultsSummary(1, 2, 0));
    QCOMPARE(
        m_results->rows,
        (QList {done("a.png", "a", 6), ResultRow {"broken.png", shown::refused, texts::badImage},
                ResultRow {"tiny.png", shown::refused, texts::pictureTooSmall}}));
    QCOMPARE(entries(path("pics")), (QStringList {"a", "a.png", "broken.png", "tiny.png"}));
}

void TestFolderSplitJob::nothingToSplit_data()
{
    QTest::addColumn<QStringList>("files"); // in the folder
    QTest::addColumn<bool>("chosen"); // a folder is chosen in the dialog
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message"); // empty for none
    QTest::addColumn<bool>("stopChecking"); // 中止 is pressed as soon as the pictures are checked

    const int nothing = int(FolderSplitJob::Outcome::NothingToSplit);
    const int cancelled = int(FolderSplitJob::Outcome::Cancelled);
    QTest::newRow("no folder chosen")
        << QStringList {"a.png"} << false << cancelled << QString() << false;
    QTest::newRow("中止 while the pictures are checked")
        << QStringList {"a.png"} << true << cancelled << QString() << true;
    QTest::newRow("no picture") << QStringList {"notes.txt"} << true << nothing
                                << texts::batch::noPictures << false;
    QTest::newRow("no picture that can be split")
        << QStringList {"tiny.png", "zero.png"} << true << nothing
        << shown::nothingToSplit + "\n\n" + shown::refusedLine("tiny.png", texts::pictureTooSmall)
            + "\n" + shown::refusedLine("zero.png", texts::badImage)
        << false;
}

// A folder with nothing to split says so in a message box; neither it nor a folder not chosen or
// a check stopped asks anything, writes anything or lists anything.
void TestFolderSplitJob::nothingToSplit()
{
    QFETCH(QStringList, files);
    QFETCH(bool, chosen);
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(bool, stopChecking);
    for (const QString &name : files) {
        if (name == QLatin1String("a.png"))
            QVERIFY(savePicture(path("pics/" + name), {60, 40}));
        else if (name.startsWith(QLatin1String("tiny")))
            QVERIFY(savePicture(path("pics/" + name), {2, 1}));
        else
            QVERIFY(writeFile(path("pics/" + name), {}));
    }
    const QMap<QString, QByteArray> before = tree(path("pics"));
    m_dialogs->chosenFolder = chosen ? std::optional(path("pics")) : std::nullopt;
    m_work->stopWhenDone = stopChecking ? 0 : -1;

    FolderSplitJob job(m_codec, m_files->roles(), *m_dialogs, *m_work, *m_desktop, *m_results);
    QCOMPARE(int(job.run(counts(3, 2))), outcome);

    QCOMPARE(m_dialogs->folderCaptions.size(), 1);
    if (message.isEmpty()) {
        QVERIFY(m_dialogs->boxes.isEmpty());
    } else {
        QCOMPARE(boxKinds(), QList {FakeDialogs::Box::Message});
        QCOMPARE(m_dialogs->boxes.constFirst().text, message);
        QCOMPARE(m_dialogs->boxes.constFirst().caption, texts::caption);
    }
    QCOMPARE(tree(path("pics")), before);
    QCOMPARE(m_results->shown, 0);
}

void TestFolderSplitJob::rowOpensThePicturesFolder_data()
{
    QTest::addColumn<bool>("opens"); // the desktop opens folders
    QTest::newRow("opened") << true;
    QTest::newRow("the desktop cannot") << false;
}

// Enter or a double click on a row opens the picture's tiles' folder; for a picture that has
// none, the folder it is in.
void TestFolderSplitJob::rowOpensThePicturesFolder()
{
    QFETCH(bool, opens);
    QVERIFY(savePicture(path("pics/a.png"), {60, 40}));
    QVERIFY(savePicture(path("pics/tiny.png"), {2, 1}));
    m_results->rowsToOpen = {1, 0};
    m_desktop->opensFolders = opens;

    QCOMPARE(run(path("pics"), counts(3, 2)), FolderSplitJob::Outcome::Finished);

    QCOMPARE(m_desktop->openedFolders, (QStringList {path("pics"), path("pics/a")}));
    QList<FakeDialogs::Box::Kind> kinds {FakeDialogs::Box::Question};
    if (!opens)
        kinds << FakeDialogs::Box::Error << FakeDialogs::Box::Error;
    QCOMPARE(boxKinds(), kinds);
    if (!opens)
        QCOMPARE(m_dialogs->boxes.constLast().text, shown::folderNotOpened(path("pics/a")));
}

QTEST_GUILESS_MAIN(TestFolderSplitJob)
#include "tst_foldersplitjob.moc"
