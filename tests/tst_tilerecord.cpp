/*
 * Splits pictures into tiles through a fake of durable files that can die, lose power or fill up
 * at a chosen step, then checks that the next run with --replace ends with the same files as an
 * undisturbed one. A scenario gives the command and its starting tree, one run is cut short, and
 * the result is compared byte by byte with a tree worked out beforehand. Other tests write records
 * by hand, of older versions or with hostile contents, and expect them to be finished or refused.
 * The temporary folder is shared state that startOver replaces whole.
 */
#include "commandline.h"
#include "fakedurablefiles.h"
#include "folderlisting.h"
#include "imagecodec.h"
#include "joiner.h"
#include "memorybudget.h"
#include "openfilelimit.h"
#include "splitter.h"
#include "testfiles.h"
#include "texts.h"
#include "tilerecord.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace morvane;
using namespace morvane::batch;
using namespace morvane::testing;

namespace {

// Every file under `root` that is not hidden, by path below it, with its bytes.
QMap<QString, QByteArray> visibleTree(const QString &root)
{
    // Listing without QDir::Hidden leaves out names that start with a dot. That keeps the tile
    // record out of the map, so trees are compared by their pictures and tiles, not by what the
    // record says.
    QMap<QString, QByteArray> tree;
    const QDir top(root);
    QStringList folders {root};
    while (!folders.isEmpty()) {
        const QDir folder(folders.takeFirst());
        for (const QFileInfo &entry :
             folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (entry.isDir())
                folders.append(entry.filePath());
            else
                tree.insert(top.relativeFilePath(entry.filePath()), readBytes(entry.filePath()));
        }
    }
    return tree;
}

// Names of the program's own working files left anywhere under `root`.
QStringList workingFiles(const QString &root)
{
    QStringList found;
    QStringList folders {root};
    while (!folders.isEmpty()) {
        const QDir folder(folders.takeFirst());
        // The temporary and aside names start with a dot, so without Hidden they would not be
        // found and the callers' check for leftovers would pass over them.
        for (const QFileInfo &entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden
                                                           | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.isDir())
                folders.append(entry.filePath());
            else if ((entry.fileName().startsWith(FileQueries::temporaryPrefix)
                      && (entry.fileName().endsWith(FileQueries::temporarySuffix)
                          || entry.fileName().endsWith(FileQueries::asideSuffix)))
                     || entry.fileName() == journalFileName)
                found.append(entry.filePath());
        }
    }
    return found;
}

// What a picture's report says on standard error, as the batch prints it.
QString errors(const PictureReport &report)
{
    QStringList lines;
    for (const QStringList &line : report.err)
        lines.append(printedLine(line));
    return lines.join(QLatin1Char('\n'));
}

// One command and the state it starts from. An earlierGrid that is not empty also decides that the
// interrupted run gets --replace, since its pictures are already split by then.
struct Scenario
{
    QSize grid;
    QString folder; // --folder; empty for one folder per picture
    QSize earlierGrid; // a finished split before the one that is stopped; empty for none
    int others = 0; // pictures of others/ split into the folder before; with `folder` only
};

// How a run is cut short.
enum class Ending { Kill, PowerCutNamesLost, PowerCutNamesKept };

// A copy of the tree at `from`, hidden files included, at `to`.
bool copyTree(const QString &from, const QString &to)
{
    // Hidden entries must come along: the record of the earlier splits is one, and a copy lacking
    // it would hold tiles no record knows. A folder is listed before its contents, so its copy
    // exists by the time a file goes into it.
    QDirIterator files(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return false;
    while (files.hasNext()) {
        const QString file = files.next();
        const QString target = to + '/' + QDir(from).relativeFilePath(file);
        if (!(files.fileInfo().isDir() ? QDir().mkpath(target) : QFile::copy(file, target)))
            return false;
    }
    return true;
}

} // namespace

// addColumn and QFETCH need these types known to the meta-type system. The macro has to stand at
// global scope, after the unnamed namespace that defines them.
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(Ending)

class TestTileRecord : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void killedAtAnyStepIsCompletedByReplace_data();
    void killedAtAnyStepIsCompletedByReplace();
    void thousandsOfTilesAreReplacedAfterAKill();
    void tilesWaitingForTheirNamesHoldFewFilesOpen();
    void fullDiskAtAnyStepKeepsTheRecordTrue_data();
    void fullDiskAtAnyStepKeepsTheRecordTrue();
    void unfinishedSplitAsksForReplace();
    void hostileRecordsAreRefused_data();
    void hostileRecordsAreRefused();
    void movedTreeKeepsItsRecord();
    void olderRecordsStillRead();
    void killedRunOfAnOlderVersionIsFinished();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void makePictures(const QString &root) const;
    /// Splits the pictures of `root`/`pictures` as the batch command would; the reports.
    QList<PictureReport> split(FileRoles files, const QString &root, QSize grid,
                               const QString &folder, bool replace,
                               const QString &pictures = QStringLiteral("pics")) const;
    /// `root` with the pictures, and those of `scenario` already split into its folder.
    void makeStart(const QString &root, const Scenario &scenario) const;
    /// A fresh folder with the pictures, and the finished split `scenario` starts from.
    void startOver(const Scenario &scenario);
    /// Runs `scenario`'s command again with --replace, which must give `wanted` and leave no
    /// working file.
    void replaceCompletes(const Scenario &scenario, const QMap<QString, QByteArray> &wanted,
                          const QString &context) const;
    /// What an uninterrupted run of `scenario` leaves, in a folder of its own.
    QMap<QString, QByteArray> expected(const Scenario &scenario) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    // Where a scenario with other pictures starts from, made once.
    QTemporaryDir m_starts;
    // The counts of others for which a start tree exists. The count alone is the key, so two
    // scenarios with the same count but another folder or earlier grid would share one tree, and
    // the second would start from the wrong state.
    QSet<int> m_madeStarts;
};

void TestTileRecord::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    makePictures(path("run"));
}

void TestTileRecord::cleanup()
{
    m_dir.reset();
}

// The sizes are relied on elsewhere: the hand-written records state 40x30 for a.png and 30x20 for
// b.png and would no longer fit if these changed.
void TestTileRecord::makePictures(const QString &root) const
{
    QVERIFY(QDir().mkpath(root + "/pics"));
    QVERIFY(patterned({40, 30}).save(root + "/pics/a.png"));
    QVERIFY(patterned({30, 20}).save(root + "/pics/b.png"));
}

// One Splitter takes the pictures in the order gatherPictures gives. The loop does not stop at a
// failed picture, so a fake that has died or filled up is still handed the rest, and the caller
// gets one report per picture.
QList<PictureReport> TestTileRecord::split(FileRoles files, const QString &root, QSize grid,
                                           const QString &folder, bool replace,
                                           const QString &pictures) const
{
    Options options;
    options.tiles.grid = grid;
    options.folder = folder;
    options.replace = replace;
    const RealImageCodec codec;
    MemoryShare memory(availableMemory());
    const std::atomic<bool> stop = false;
    Splitter splitter(options, codec, files, memory, stop);
    QList<PictureReport> reports;
    for (const PictureSource &source : gatherPictures(files.queries, {pictures}, root))
        reports.append(splitter.split(source, [] {}));
    return reports;
}

void TestTileRecord::makeStart(const QString &root, const Scenario &scenario) const
{
    makePictures(root);
    if (scenario.others > 0) {
        // Each of the others is split into the same folder as pics/'s pictures.
        QVERIFY(QDir().mkpath(root + "/others"));
        // Widths run from 4 to 10 and heights from 3 to 7, so a 2x2 grid fits each picture. For i
        // = 60 the picture is 8x3.
        for (int i = 1; i <= scenario.others; ++i)
            QVERIFY(patterned({4 + i % 7, 3 + i % 5})
                        .save(root + QStringLiteral("/others/o%1.png").arg(i)));
        FakeDurableFiles files;
        // The folder is taken relative to the picture's own, so from others/ the path
        // ../pics/tiles leads to the same place that the pictures of pics/ reach with tiles.
        for (const PictureReport &report :
             split(files.roles(), root, {2, 2}, "../pics/" + scenario.folder, false, "others"))
            QVERIFY(!report.failed);
    }
    if (!scenario.earlierGrid.isEmpty()) {
        FakeDurableFiles earlier;
        split(earlier.roles(), root, scenario.earlierGrid, scenario.folder, false);
    }
}

// Called once per step, so a start with many other pictures is built once and then copied, while
// the small one is made anew. Either way the old folder goes first, with the tree the previous
// step left.
void TestTileRecord::startOver(const Scenario &scenario)
{
    m_dir = std::make_unique<QTemporaryDir>();
    if (scenario.others == 0) {
        makeStart(path("run"), scenario);
        return;
    }
    const QString start = m_starts.filePath(QString::number(scenario.others));
    if (!m_madeStarts.contains(scenario.others)) {
        makeStart(start, scenario);
        m_madeStarts.insert(scenario.others);
    }
    QVERIFY(copyTree(start, path("run")));
}

// Takes the tree as the interrupted run left it and repeats the command on a fake with no failure
// set. The checks return only from here, so a looping caller has to ask QTest::currentTestFailed
// before going on.
void TestTileRecord::replaceCompletes(const Scenario &scenario,
                                      const QMap<QString, QByteArray> &wanted,
                                      const QString &context) const
{
    FakeDurableFiles again;
    for (const PictureReport &report :
         split(again.roles(), path("run"), scenario.grid, scenario.folder, true))
        QVERIFY2(!report.failed, qPrintable(context + ": " + errors(report)));
    QCOMPARE(visibleTree(path("run")), wanted);
    QVERIFY2(workingFiles(path("run")).isEmpty(),
             qPrintable(context + ": " + workingFiles(path("run")).join(' ')));
}

// Works in a root beside run/ and returns the bytes themselves: the folder is deleted by the first
// startOver, while the map lives on. Its keys are relative to the root, which makes it comparable
// with a tree under run/.
QMap<QString, QByteArray> TestTileRecord::expected(const Scenario &scenario) const
{
    const QString root = path("expected");
    makeStart(root, scenario);
    FakeDurableFiles files;
    split(files.roles(), root, scenario.grid, scenario.folder, true);
    return visibleTree(root);
}

namespace {

// The runs the kill, power-cut and full-disk tables cut short at every step.
const std::pair<const char *, Scenario> scenarios[] {
    {"first split, a folder per picture", Scenario {{2, 2}, {}, {}}},
    {"two pictures into one folder", Scenario {{2, 1}, "tiles", {}}},
    {"replacing a finished split of another grid", Scenario {{2, 2}, {}, QSize(3, 2)}},
    {"into a folder that holds many pictures", Scenario {{2, 1}, "tiles", QSize(1, 2), 60}},
};

} // namespace

void TestTileRecord::killedAtAnyStepIsCompletedByReplace_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<Scenario>("scenario");
    const std::pair<const char *, Ending> endings[] {
        {"killed", Ending::Kill},
        {"power cut", Ending::PowerCutNamesLost},
        {"power cut, names kept", Ending::PowerCutNamesKept},
    };
    for (const auto &[ending, value] : endings) {
        for (const auto &[name, scenario] : scenarios)
            QTest::addRow("%s: %s", ending, name) << value << scenario;
    }
}

void TestTileRecord::killedAtAnyStepIsCompletedByReplace()
{
    QFETCH(Ending, ending);
    QFETCH(Scenario, scenario);
    const QMap<QString, QByteArray> wanted = expected(scenario);
    // Every step a run takes, the last one and one past it (the run then ends on its own).
    for (int step = 1;; ++step) {
        startOver(scenario);
        FakeDurableFiles killed;
        killed.dieAtStep = step;
        // Both power-cut endings set powerCut and differ in whether names not yet synced survive
        // it. A plain kill leaves both flags false.
        killed.powerCut = ending != Ending::Kill;
        killed.unsyncedNamesSurvive = ending == Ending::PowerCutNamesKept;
        split(killed.roles(), path("run"), scenario.grid, scenario.folder,
              !scenario.earlierGrid.isEmpty());
        const QString context = QStringLiteral("ended at step %1").arg(step);

        // The same command again, with --replace, finishes the job with nothing left over.
        replaceCompletes(scenario, wanted, context);
        // A failed check in the helper did not leave this function. Without this return the loop
        // would go on and pile up failures of later steps.
        if (QTest::currentTestFailed())
            return;
        // The counter stays below the limit only when the run ended on its own. If a run took 40
        // steps, step 40 would still cut the last one; at 41 the counter stops at 40 and the loop
        // ends, after that full run was checked too.
        if (killed.steps < step)
            break;
    }
}

// 5000 tiles of one pixel: the names tiles are moved aside to while their bytes are checked are
// never shared, so --replace finishes, also after a kill anywhere in it.
void TestTileRecord::thousandsOfTilesAreReplacedAfterAKill()
{
    const auto run = [&](FileRoles files) {
        Options options;
        options.tiles.tile = QSize(1, 1);
        options.replace = true;
        const RealImageCodec codec;
        MemoryShare memory(availableMemory());
        const std::atomic<bool> stop = false;
        Splitter splitter(options, codec, files, memory, stop);
        return splitter.split(gatherPictures(files.queries, {"pics/big.png"}, path("run")).first(),
                              [] {});
    };
    QVERIFY(patterned({100, 50}).save(path("run/pics/big.png")));
    FakeDurableFiles first;
    QVERIFY(!run(first.roles()).failed);
    const QMap<QString, QByteArray> wanted = visibleTree(path("run"));
    // The three besides the tiles are the pictures a.png, b.png and big.png; the record is hidden
    // and does not count.
    QCOMPARE(wanted.size(), 5000 + 3);

    // A full replacement, run for its number of steps. The kills below start from the same
    // finished split, since the run after each kill has to restore it before the next.
    FakeDurableFiles counted;
    const PictureReport again = run(counted.roles());
    QVERIFY2(!again.failed, qPrintable(errors(again)));
    QCOMPARE(visibleTree(path("run")), wanted);
    // Steps among the tiles moved aside, those deleted, those written and those named.
    for (const int step : {counted.steps / 9, counted.steps / 4, counted.steps / 2,
                           counted.steps * 3 / 4, counted.steps - 2}) {
        FakeDurableFiles killed;
        killed.dieAtStep = step;
        killed.powerCut = true;
        run(killed.roles());
        FakeDurableFiles files;
        const PictureReport replaced = run(files.roles());
        const QString context = QStringLiteral("killed at step %1: ").arg(step);
        QVERIFY2(!replaced.failed, qPrintable(context + errors(replaced)));
        QCOMPARE(visibleTree(path("run")), wanted);
        QVERIFY2(workingFiles(path("run")).isEmpty(),
                 qPrintable(context + workingFiles(path("run")).join(' ')));
    }
}

// Each tile waiting for its name holds a file open: a process allowed few of them names its
// tiles in smaller groups rather than running out.
void TestTileRecord::tilesWaitingForTheirNamesHoldFewFilesOpen()
{
    const testing::OpenFileLimit few(64);
    QVERIFY(few.held());

    Options options;
    options.tiles.tile = QSize(2, 2);
    const RealImageCodec codec;
    MemoryShare memory(availableMemory());
    const std::atomic<bool> stop = false;
    FakeDurableFiles files;
    Splitter splitter(options, codec, files.roles(), memory, stop);
    const PictureReport report = splitter.split(
        gatherPictures(files.roles().queries, {"pics/a.png"}, path("run")).first(), [] {});
    QVERIFY2(!report.failed, qPrintable(errors(report)));
    // A 40x30 picture in tiles of 2x2 gives 20 columns by 15 rows, 300 tiles. That is well over
    // the 64 files allowed, so they could not all wait open at once.
    QCOMPARE(QDir(path("run/pics/a")).entryList(QDir::Files).size(), 20 * 15);
}

void TestTileRecord::fullDiskAtAnyStepKeepsTheRecordTrue_data()
{
    QTest::addColumn<Scenario>("scenario");
    for (const auto &[name, scenario] : scenarios)
        QTest::newRow(name) << scenario;
}

void TestTileRecord::fullDiskAtAnyStepKeepsTheRecordTrue()
{
    QFETCH(Scenario, scenario);
    const QMap<QString, QByteArray> wanted = expected(scenario);
    for (int step = 1;; ++step) {
        startOver(scenario);
        FakeDurableFiles full;
        // Unlike a killed run, this one goes on after the step and has to report the failure
        // itself.
        full.diskFullAtStep = step;
        const QList<PictureReport> reports
            = split(full.roles(), path("run"), scenario.grid, scenario.folder,
                    !scenario.earlierGrid.isEmpty());
        const QString context = QStringLiteral("disk full from step %1").arg(step);
        for (const PictureReport &report : reports) {
            for (const QStringList &line : report.err)
                QVERIFY2(line.last() == texts::diskFull,
                         qPrintable(context + ": " + printedLine(line)));
        }

        // Every tile on disk is one its folder's record knows, as it is.
        const RealFileSystem files;
        const QMap<QString, QByteArray> tree = visibleTree(path("run"));
        for (auto file = tree.begin(); file != tree.end(); ++file) {
            // pics/ and others/ themselves hold the source pictures, which are not tiles. In the
            // folders below pics/, such as pics/a or pics/tiles, each visible file must be a
            // recorded tile.
            const QString folder = QFileInfo(path("run/" + file.key())).path();
            if (folder.endsWith("/pics") || folder.endsWith("/others"))
                continue;
            const std::optional<TileRecord> record = readRecord(files, folder).record;
            QVERIFY2(record, qPrintable(context + ": no record for " + file.key()));
            // A match needs name and content together. A tile replaced without the record being
            // told, or half written under its final name, has a known name but another hash and
            // fails.
            bool known = false;
            for (const RecordedPicture &picture : record->pictures) {
                for (const RecordedTile &tile : picture.tiles)
                    known = known
                        || (tile.name == QFileInfo(file.key()).fileName()
                            && tile.sha256 == sha256Hex(file.value()));
            }
            QVERIFY2(known, qPrintable(context + ": unrecorded " + file.key()));
        }

        // Once there is room again, --replace completes.
        replaceCompletes(scenario, wanted, context);
        if (QTest::currentTestFailed())
            return;
        if (full.steps < step)
            break;
    }
}

void TestTileRecord::unfinishedSplitAsksForReplace()
{
    FakeDurableFiles killed;
    // Past the folder, the record's pending entry and the first tile's name.
    killed.dieAtStep = 13;
    split(killed.roles(), path("run"), {2, 2}, {}, false);
    // Guards the step number above: if the steps change and the kill comes before the first tile
    // has its name, the test fails here instead of going on from a different state.
    QVERIFY(QFileInfo::exists(path("run/pics/a/a_1.png")));

    FakeDurableFiles files;
    // Without --replace the second run does not take up the unfinished split by itself: it gives
    // one error line for the picture and counts as failed.
    const QList<PictureReport> reports = split(files.roles(), path("run"), {2, 2}, {}, false);
    QCOMPARE(reports.first().err, (QList<QStringList> {{"pics/a.png", texts::batch::unfinished}}));
    QVERIFY(reports.first().failed);
}

void TestTileRecord::hostileRecordsAreRefused_data()
{
    QTest::addColumn<QByteArray>("record");
    // "text", "entry" (the text as the picture's entry), "link to record", "link to device",
    // "pipe"
    QTest::addColumn<QString>("kind");

    const auto entry = [](const QByteArray &fields, const QByteArray &tiles) {
        return R"({"format":"morvane-tiles","version":2,"pictures":[{"source":"../a.png",)" + fields
            + R"(,"tiles":[)" + tiles + "]}]}";
    };
    // Agrees with the real picture, 2 columns of 20 making 40 and 2 rows of 15 making 30, so a row
    // that uses it is not refused for its grid.
    const QByteArray grid = R"("width":40,"height":30,"columns":2,"rows":2,)"
                            R"("tileWidth":20,"tileHeight":15)";
    const QByteArray hash(64, 'a');
    const auto tile = [&](const QByteArray &name, int x, int y) {
        return R"({"name":")" + name + R"(","x":)" + QByteArray::number(x) + R"(,"y":)"
            + QByteArray::number(y) + R"(,"width":20,"height":15,"bytes":5,"sha256":")" + hash
            + R"("})";
    };
    QTest::newRow("names a file of the user's") << entry(grid, tile("mine.txt", 0, 0)) << "text";
    QTest::newRow("names a file outside the folder")
        << entry(grid, tile("../a.png", 0, 0)) << "text";
    QTest::newRow("a tile's name for another place")
        << entry(grid, tile("a_2.png", 0, 0)) << "text";
    // The picture is 30 high, so its last line of pixels is y = 29 and a tile at 30 starts just
    // outside.
    QTest::newRow("a tile beyond its picture") << entry(grid, tile("a_3.png", 0, 30)) << "text";
    // 65536 times 65536 is 2^32, which a 32-bit product would wrap to 0, and 0 would agree with
    // the empty list of tiles.
    QTest::newRow("rows times columns past an int")
        << entry(R"("width":2147483647,"height":2147483647,"columns":65536,"rows":65536,)"
                 R"("tileWidth":1,"tileHeight":1)",
                 {})
        << "text";
    // 11 columns of 3 make 33 and fit into 40, so it is the count that is at fault, one past the
    // limit.
    QTest::newRow("a grid past 10") << entry(R"("width":40,"height":30,"columns":11,"rows":1,)"
                                             R"("tileWidth":3,"tileHeight":30)",
                                             {})
                                    << "text";
    QTest::newRow("tiles larger than the picture")
        << entry(R"("width":40,"height":30,"columns":2,"rows":2,)"
                 R"("tileWidth":4000000,"tileHeight":15)",
                 {})
        << "text";
    // A name the file system cuts short at the NUL would be the user's file.
    const QByteArray cutShort = grid + R"(,"name":"mine.txt\u0000{n}")";
    // Template and name agree: for n = 1 the template gives mine.txt, the NUL and 1, which is the
    // tile's name. Comparing the two therefore cannot catch this row; the NUL itself has to be
    // noticed.
    QTest::newRow("a name template with a NUL")
        << entry(cutShort, tile("mine.txt\\u00001", 0, 0)) << "text";
    // The tile's name is again what its template gives for n = 1, but it has the prefix and ending
    // that workingFiles above looks for.
    QTest::newRow("tiles named as the program's working files")
        << entry(grid + R"(,"name":".morvane-{n}abcde.tmp")", tile(".morvane-1abcde.tmp", 0, 0))
        << "text";
    // The newer layout, where a picture has a file of its own instead of a place in a shared list.
    // Rows of the kind entry exchange that file and leave the record as the split wrote it.
    const auto ownEntry
        = [](const QByteArray &source, const QByteArray &fields, const QByteArray &tiles) {
              return R"({"format":"morvane-tiles-entry","version":4,"source":")" + source + "\","
                  + fields + R"(,"tiles":[)" + tiles + "]}";
          };
    QTest::newRow("an entry with a NUL in its name template")
        << ownEntry("../a.png", cutShort, tile("mine.txt\\u00001", 0, 0)) << "entry";
    QTest::newRow("another picture's entry under this one's name")
        << ownEntry("../b.png", grid, tile("b_1.png", 0, 0)) << "entry";
    QTest::newRow("a link to another folder's record") << QByteArray() << "link to record";
    QTest::newRow("a link to an endless device") << QByteArray() << "link to device";
    QTest::newRow("a named pipe") << QByteArray() << "pipe";
}

// A real split comes first, so folder, record and entries are as the program writes them before
// one file is exchanged. Then both a split with --replace and a join must refuse, and nothing
// visible may change.
void TestTileRecord::hostileRecordsAreRefused()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, kind);
    FakeDurableFiles files;
    QVERIFY(split(files.roles(), path("run"), {2, 2}, {}, false).first().out.size() == 1);
    const QString folder = path("run/pics/a");
    const QString recordPath = folder + "/" + recordFileName;
    QVERIFY(writeBytes(folder + "/mine.txt", "mine."));
    // Another folder with a record of its own, which must stay as it is.
    QVERIFY(QDir().mkpath(path("other")));
    QVERIFY(patterned({30, 20}).save(path("other/b.png")));
    FakeDurableFiles otherFiles;
    {
        Options options;
        options.tiles.grid = QSize(1, 1);
        const RealImageCodec codec;
        MemoryShare memory(availableMemory());
        const std::atomic<bool> stop = false;
        const FileRoles roles = otherFiles.roles();
        Splitter splitter(options, codec, roles, memory, stop);
        QVERIFY(
            !splitter
                 .split(gatherPictures(roles.queries, {"other/b.png"}, path(".")).first(), [] {})
                 .failed);
    }
    // other/ lies outside run/, so visibleTree does not cover it there and its record is compared
    // by itself at the end.
    const QByteArray otherRecord = readBytes(path("other/b/") + recordFileName);
    QVERIFY(!otherRecord.isEmpty());

    // The hash becomes that of mine.txt, whose five bytes match the bytes field too. Where a row
    // names that file, size and hash agree with what is on disk, so only the checks on the record
    // keep --replace from taking the user's file for a tile.
    record.replace("sha256\":\"" + QByteArray(64, 'a'), "sha256\":\"" + sha256Hex("mine."));
    // An entry's file is named by the SHA-256 of the picture's path relative to the tile folder.
    // The row about another picture's entry relies on this: its text says ../b.png under the name
    // made from ../a.png.
    const QString entryPath = folder + "/" + entriesFolderName + "/"
        + QString::fromLatin1(sha256Hex("../a.png")) + ".json";
    const QString refused = kind == "entry" ? entryPath : recordPath;
    if (kind == "entry")
        QVERIFY(QFile::remove(entryPath) && writeBytes(entryPath, record));
    else
        QVERIFY(QFile::remove(recordPath));
    // The old record is gone by now, since neither a link nor a pipe can be made under a name in
    // use. Reading /dev/zero comes to no end and opening a pipe with no writer blocks, so a reader
    // that did not look at the kind of file would hang the test.
    if (kind == "text")
        QVERIFY(writeBytes(recordPath, record));
    else if (kind == "link to record")
        QVERIFY(QFile::link(path("other/b/") + recordFileName, recordPath));
    else if (kind == "link to device")
        QVERIFY(QFile::link("/dev/zero", recordPath));
    else if (kind == "pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(recordPath).constData(), 0644), 0);
    // Taken after the exchange, as the state the refused runs must leave. The hidden record is not
    // opened here, which matters for the pipe and the device.
    const QMap<QString, QByteArray> before = visibleTree(path("run"));

    const QList<PictureReport> reports = split(files.roles(), path("run"), {2, 2}, {}, true);
    QCOMPARE(reports.first().err, (QList<QStringList> {{refused, texts::batch::recordUnreadable}}));
    Options join;
    join.mode = Options::Mode::Join;
    join.joinFolder = folder;
    const RealImageCodec codec;
    const JoinOutcome joined = joinTiles(join, path("."), codec, files.roles().queries, files);
    QCOMPARE(joined.pictures.size(), 1);
    QCOMPARE(joined.pictures.first().err,
             (QList<QStringList> {{folder, texts::batch::recordUnreadable}}));
    QCOMPARE(visibleTree(path("run")), before);
    QCOMPARE(readBytes(path("other/b/") + recordFileName), otherRecord);
}

// The record knows its picture relative to the tile folder, so renaming the root above both
// changes nothing for it. The split and the join each run after a move of their own.
void TestTileRecord::movedTreeKeepsItsRecord()
{
    FakeDurableFiles files;
    QVERIFY(!split(files.roles(), path("run"), {2, 2}, {}, false).first().failed);
    QVERIFY(QDir().rename(path("run"), path("moved")));

    const QList<PictureReport> again = split(files.roles(), path("moved"), {3, 1}, {}, true);
    QVERIFY2(!again.first().failed, qPrintable(errors(again.first())));
    QVERIFY(again.first().err.isEmpty());
    // The 2x2 split gave four tiles and 3x1 gives three. That a_4.png is gone shows the moved
    // record was still used to find the old tiles.
    QCOMPARE(QDir(path("moved/pics/a")).entryList(QDir::Files),
             (QStringList {"a_1.png", "a_2.png", "a_3.png"}));

    QVERIFY(QDir().rename(path("moved"), path("again")));
    Options join;
    join.mode = Options::Mode::Join;
    join.joinFolder = "again/pics/a";
    const RealImageCodec codec;
    const JoinOutcome joined = joinTiles(join, path("."), codec, files.roles().queries, files);
    QVERIFY2(!joined.pictures.first().failed, qPrintable(errors(joined.pictures.first())));
    QVERIFY(QFileInfo::exists(path("again/pics/a_joined.png")));
}

void TestTileRecord::olderRecordsStillRead()
{
    // As the batch wrote it before records knew pictures by relative path.
    const QString folder = path("run/pics/a");
    QVERIFY(QDir().mkpath(folder));
    // The four bytes are no picture, but the record states their length and hash correctly, so the
    // file counts as an unchanged tile that may be replaced.
    QVERIFY(writeBytes(folder + "/a_1.png", "tile"));
    const QByteArray old = R"({"format":"morvane-tiles","version":1,"pictures":[{"picture":")"
        + path("run/pics/a.png").toUtf8()
        + R"(","width":40,"height":30,"columns":1,"rows":1,"tileWidth":40,"tileHeight":30,)"
          R"("tiles":[{"name":"a_1.png","x":0,"y":0,"width":40,"height":30,"bytes":4,"sha256":")"
        + sha256Hex("tile") + R"("}]}]})";
    QVERIFY(writeBytes(folder + "/" + recordFileName, old));

    FakeDurableFiles files;
    const QList<PictureReport> reports = split(files.roles(), path("run"), {2, 1}, {}, true);
    QVERIFY2(!reports.first().failed, qPrintable(errors(reports.first())));
    QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList {"a_1.png", "a_2.png"}));
    QVERIFY(readBytes(folder + "/a_1.png") != "tile");
}

// What a run of an older version killed in the middle left: a record holding every picture, its
// journal, and tiles moved aside under names made from theirs. The next run finishes it and makes
// the record today's.
void TestTileRecord::killedRunOfAnOlderVersionIsFinished()
{
    const QString folder = path("run/pics/tiles");
    QVERIFY(QDir().mkpath(folder));
    // a.png's finished split was being replaced: both its tiles were moved aside, still as
    // written. b.png's split was under way: its first tile was journalled and named.
    const auto aside = [&](const QString &name) {
        // The name is worked out from the tile's: the first six hex digits of its SHA-256 between
        // .morvane- and .old. The journal below gives only the tile's name, so the run has to
        // arrive at the same result to find the file.
        return folder + "/.morvane-" + QString::fromLatin1(sha256Hex(name.toUtf8()).left(6))
            + ".old";
    };
    QVERIFY(writeBytes(aside("a_1.png"), "one"));
    QVERIFY(writeBytes(aside("a_2.png"), "two"));
    QVERIFY(writeBytes(folder + "/b_1.png", "bee"));
    QVERIFY(writeBytes(folder + "/.morvane-killed.tmp", "be"));
    // With no bytes the size and hash are left out, as for a tile planned but not recorded as
    // written. The size is fixed at 3, so contents passed here must be three bytes long, as one
    // and two are.
    const auto tile = [](const QByteArray &name, int x, int width, const QByteArray &bytes) {
        QByteArray text = R"({"name":")" + name + R"(","x":)" + QByteArray::number(x)
            + R"(,"y":0,"width":)" + QByteArray::number(width) + R"(,"height":)"
            + (name.startsWith('a') ? "30" : "20");
        if (!bytes.isEmpty())
            text += R"(,"bytes":3,"sha256":")" + sha256Hex(bytes) + '"';
        return text + '}';
    };
    // a.png is finished and has hashes for both tiles; b.png is pending and its tiles have none.
    // The widths add up to the pictures': twice 20 is 40, twice 15 is 30.
    const QByteArray record
        = R"({"format":"morvane-tiles","version":3,"pictures":[)"
          R"({"source":"../a.png","picture":"/x/a.png","width":40,"height":30,)"
          R"("columns":2,"rows":1,"tileWidth":20,"tileHeight":30,"extension":"png",)"
          R"("tiles":[)"
        + tile("a_1.png", 0, 20, "one") + ',' + tile("a_2.png", 20, 20, "two")
        + R"(]},{"source":"../b.png","picture":"/x/b.png","width":30,"height":20,"pending":true,)"
          R"("columns":2,"rows":1,"tileWidth":15,"tileHeight":20,"extension":"png","tiles":[)"
        + tile("b_1.png", 0, 15, {}) + ',' + tile("b_2.png", 15, 15, {}) + "]}]}";
    QVERIFY(writeBytes(folder + "/" + recordFileName, record));
    // One JSON object per line. The first two say which of a.png's tiles were moved aside; the
    // third holds the only size and hash stated for b_1.png, without which the file on disk would
    // match no record.
    QVERIFY(writeBytes(folder + "/" + journalFileName,
                       R"({"source":"../a.png","aside":"a_1.png"})"
                       "\n"
                       R"({"source":"../a.png","aside":"a_2.png"})"
                       "\n"
                       R"({"source":"../b.png","tile":"b_1.png","bytes":3,"sha256":")"
                           + sha256Hex("bee") + "\"}\n"));

    FakeDurableFiles files;
    for (const PictureReport &report : split(files.roles(), path("run"), {2, 1}, "tiles", true))
        QVERIFY2(!report.failed, qPrintable(errors(report)));
    QVERIFY2(workingFiles(path("run")).isEmpty(), qPrintable(workingFiles(path("run")).join(' ')));
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             (QStringList {"a_1.png", "a_2.png", "b_1.png", "b_2.png"}));
    // The old three bytes were no picture, so b_1.png must have been written anew and not kept
    // because its hash matched the journal.
    QVERIFY(readBytes(folder + "/b_1.png") != "bee");
    const std::optional<TileRecord> read = readRecord(files.roles().queries, folder).record;
    QVERIFY(read);
    QCOMPARE(read->pictures.size(), 2);
    for (const RecordedPicture &picture : read->pictures)
        QVERIFY(!picture.pending);
    // Today's record, which the older version refuses rather than writing one of its own.
    QVERIFY(readBytes(folder + "/" + recordFileName).contains("\"version\": 4"));
}

// The guiless main gives a QCoreApplication, so the tests run without a display. The moc file is
// included after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestTileRecord)
#include "tst_tilerecord.moc"
