#include "commandline.h"
#include "fakefilesystem.h"
#include "folderlisting.h"
#include "imagecodec.h"
#include "joiner.h"
#include "memorybudget.h"
#include "splitter.h"
#include "testfiles.h"
#include "texts.h"
#include "tilerecord.h"

#include <QDir>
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
        for (const QFileInfo &entry : folder.entryInfoList(QDir::AllEntries | QDir::Hidden
                                                           | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.isDir())
                folders.append(entry.filePath());
            else if ((entry.fileName().startsWith(FileSystem::temporaryPrefix)
                      && (entry.fileName().endsWith(FileSystem::temporarySuffix)
                          || entry.fileName().endsWith(FileSystem::asideSuffix)))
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

struct Scenario
{
    QSize grid;
    QString folder; // --folder; empty for one folder per picture
    QSize earlierGrid; // a finished split before the one that is stopped; empty for none
};

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TestTileRecord : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void killedAtAnyStepIsCompletedByReplace_data();
    void killedAtAnyStepIsCompletedByReplace();
    void fullDiskAtAnyStepKeepsTheRecordTrue_data();
    void fullDiskAtAnyStepKeepsTheRecordTrue();
    void unfinishedSplitAsksForReplace();
    void hostileRecordsAreRefused_data();
    void hostileRecordsAreRefused();
    void movedTreeKeepsItsRecord();
    void olderRecordsStillRead();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void makePictures(const QString &root) const;
    /// Splits the pictures under `root` as the batch command would; the reports.
    QList<PictureReport> split(FileSystem &files, const QString &root, QSize grid,
                               const QString &folder, bool replace) const;
    /// A fresh folder with the pictures, and the finished split `scenario` starts from.
    void startOver(const Scenario &scenario);
    /// Runs `scenario`'s command again with --replace, which must give `wanted` and leave no
    /// working file.
    void replaceCompletes(const Scenario &scenario, const QMap<QString, QByteArray> &wanted,
                          const QString &context) const;
    /// What an uninterrupted run of `scenario` leaves, in a folder of its own.
    QMap<QString, QByteArray> expected(const Scenario &scenario) const;

    std::unique_ptr<QTemporaryDir> m_dir;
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

void TestTileRecord::makePictures(const QString &root) const
{
    QVERIFY(QDir().mkpath(root + "/pics"));
    QVERIFY(patterned({40, 30}).save(root + "/pics/a.png"));
    QVERIFY(patterned({30, 20}).save(root + "/pics/b.png"));
}

QList<PictureReport> TestTileRecord::split(FileSystem &files, const QString &root, QSize grid,
                                           const QString &folder, bool replace) const
{
    Options options;
    options.columns = grid.width();
    options.rows = grid.height();
    options.folder = folder;
    options.replace = replace;
    const RealImageCodec codec;
    MemoryShare memory(availableMemory());
    const std::atomic<bool> stop = false;
    Splitter splitter(options, codec, files, memory, stop);
    QList<PictureReport> reports;
    for (const PictureSource &source : gatherPictures(files, {QStringLiteral("pics")}, root))
        reports.append(splitter.split(source, [] {}));
    return reports;
}

void TestTileRecord::startOver(const Scenario &scenario)
{
    m_dir = std::make_unique<QTemporaryDir>();
    makePictures(path("run"));
    if (!scenario.earlierGrid.isEmpty()) {
        FakeFileSystem earlier;
        split(earlier, path("run"), scenario.earlierGrid, scenario.folder, false);
    }
}

void TestTileRecord::replaceCompletes(const Scenario &scenario,
                                      const QMap<QString, QByteArray> &wanted,
                                      const QString &context) const
{
    FakeFileSystem again;
    for (const PictureReport &report :
         split(again, path("run"), scenario.grid, scenario.folder, true))
        QVERIFY2(!report.failed, qPrintable(context + ": " + errors(report)));
    QCOMPARE(visibleTree(path("run")), wanted);
    QVERIFY2(workingFiles(path("run")).isEmpty(),
             qPrintable(context + ": " + workingFiles(path("run")).join(' ')));
}

QMap<QString, QByteArray> TestTileRecord::expected(const Scenario &scenario) const
{
    const QString root = path("expected");
    makePictures(root);
    FakeFileSystem files;
    if (!scenario.earlierGrid.isEmpty())
        split(files, root, scenario.earlierGrid, scenario.folder, false);
    split(files, root, scenario.grid, scenario.folder, true);
    return visibleTree(root);
}

namespace {

void addScenarios()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::newRow("first split, a folder per picture") << Scenario {{2, 2}, {}, {}};
    QTest::newRow("two pictures into one folder") << Scenario {{2, 1}, "tiles", {}};
    QTest::newRow("replacing a finished split of another grid")
        << Scenario {{2, 2}, {}, QSize(3, 2)};
}

} // namespace

void TestTileRecord::killedAtAnyStepIsCompletedByReplace_data()
{
    addScenarios();
}

void TestTileRecord::killedAtAnyStepIsCompletedByReplace()
{
    QFETCH(Scenario, scenario);
    const QMap<QString, QByteArray> wanted = expected(scenario);
    // Every step a run takes, the last one and one past it (the run then ends on its own).
    for (int step = 1;; ++step) {
        startOver(scenario);
        FakeFileSystem killed;
        killed.dieAtStep = step;
        split(killed, path("run"), scenario.grid, scenario.folder, !scenario.earlierGrid.isEmpty());
        const QString context = QStringLiteral("killed at step %1").arg(step);

        // The same command again, with --replace, finishes the job with nothing left over.
        replaceCompletes(scenario, wanted, context);
        if (QTest::currentTestFailed())
            return;
        if (killed.steps < step)
            break;
    }
}

void TestTileRecord::fullDiskAtAnyStepKeepsTheRecordTrue_data()
{
    addScenarios();
}

void TestTileRecord::fullDiskAtAnyStepKeepsTheRecordTrue()
{
    QFETCH(Scenario, scenario);
    const QMap<QString, QByteArray> wanted = expected(scenario);
    for (int step = 1;; ++step) {
        startOver(scenario);
        FakeFileSystem full;
        full.diskFullAtStep = step;
        const QList<PictureReport> reports = split(
            full, path("run"), scenario.grid, scenario.folder, !scenario.earlierGrid.isEmpty());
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
            const QString folder = QFileInfo(path("run/" + file.key())).path();
            if (folder.endsWith("/pics"))
                continue;
            const std::optional<TileRecord> record = readRecord(files, folder).record;
            QVERIFY2(record, qPrintable(context + ": no record for " + file.key()));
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
    FakeFileSystem killed;
    // Past the folder, the record's pending entry and the first tile's name.
    killed.dieAtStep = 13;
    split(killed, path("run"), {2, 2}, {}, false);
    QVERIFY(QFileInfo::exists(path("run/pics/a/a_1.png")));

    FakeFileSystem files;
    const QList<PictureReport> reports = split(files, path("run"), {2, 2}, {}, false);
    QCOMPARE(reports.first().err, (QList<QStringList> {{"pics/a.png", texts::batch::unfinished}}));
    QVERIFY(reports.first().failed);
}

void TestTileRecord::hostileRecordsAreRefused_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("kind"); // "text", "link to record", "link to device", "pipe"

    const auto entry = [](const QByteArray &fields, const QByteArray &tiles) {
        return R"({"format":"morvane-tiles","version":2,"pictures":[{"source":"../a.png",)" + fields
            + R"(,"tiles":[)" + tiles + "]}]}";
    };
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
    QTest::newRow("a tile beyond its picture") << entry(grid, tile("a_3.png", 0, 30)) << "text";
    QTest::newRow("rows times columns past an int")
        << entry(R"("width":2147483647,"height":2147483647,"columns":65536,"rows":65536,)"
                 R"("tileWidth":1,"tileHeight":1)",
                 {})
        << "text";
    QTest::newRow("a grid past 10") << entry(R"("width":40,"height":30,"columns":11,"rows":1,)"
                                             R"("tileWidth":3,"tileHeight":30)",
                                             {})
                                    << "text";
    QTest::newRow("tiles larger than the picture")
        << entry(R"("width":40,"height":30,"columns":2,"rows":2,)"
                 R"("tileWidth":4000000,"tileHeight":15)",
                 {})
        << "text";
    QTest::newRow("a link to another folder's record") << QByteArray() << "link to record";
    QTest::newRow("a link to an endless device") << QByteArray() << "link to device";
    QTest::newRow("a named pipe") << QByteArray() << "pipe";
}

void TestTileRecord::hostileRecordsAreRefused()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, kind);
    FakeFileSystem files;
    QVERIFY(split(files, path("run"), {2, 2}, {}, false).first().out.size() == 1);
    const QString folder = path("run/pics/a");
    const QString recordPath = folder + "/" + recordFileName;
    QVERIFY(writeBytes(folder + "/mine.txt", "mine."));
    // Another folder with a record of its own, which must stay as it is.
    QVERIFY(QDir().mkpath(path("other")));
    QVERIFY(patterned({30, 20}).save(path("other/b.png")));
    FakeFileSystem otherFiles;
    {
        Options options;
        options.columns = 1;
        options.rows = 1;
        const RealImageCodec codec;
        MemoryShare memory(availableMemory());
        const std::atomic<bool> stop = false;
        Splitter splitter(options, codec, otherFiles, memory, stop);
        QVERIFY(
            !splitter.split(gatherPictures(otherFiles, {"other/b.png"}, path(".")).first(), [] {})
                 .failed);
    }
    const QByteArray otherRecord = readBytes(path("other/b/") + recordFileName);
    QVERIFY(!otherRecord.isEmpty());

    QVERIFY(QFile::remove(recordPath));
    if (kind == "text")
        QVERIFY(writeBytes(recordPath,
                           record.replace("sha256\":\"" + QByteArray(64, 'a'),
                                          "sha256\":\"" + sha256Hex("mine."))));
    else if (kind == "link to record")
        QVERIFY(QFile::link(path("other/b/") + recordFileName, recordPath));
    else if (kind == "link to device")
        QVERIFY(QFile::link("/dev/zero", recordPath));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(recordPath).constData(), 0644), 0);
    const QMap<QString, QByteArray> before = visibleTree(path("run"));

    const QList<PictureReport> reports = split(files, path("run"), {2, 2}, {}, true);
    QCOMPARE(reports.first().err,
             (QList<QStringList> {{recordPath, texts::batch::recordUnreadable}}));
    Options join;
    join.mode = Options::Mode::Join;
    join.joinFolder = folder;
    const RealImageCodec codec;
    const JoinOutcome joined = joinTiles(join, path("."), codec, files);
    QCOMPARE(joined.pictures.size(), 1);
    QCOMPARE(joined.pictures.first().err,
             (QList<QStringList> {{folder, texts::batch::recordUnreadable}}));
    QCOMPARE(visibleTree(path("run")), before);
    QCOMPARE(readBytes(path("other/b/") + recordFileName), otherRecord);
}

void TestTileRecord::movedTreeKeepsItsRecord()
{
    FakeFileSystem files;
    QVERIFY(!split(files, path("run"), {2, 2}, {}, false).first().failed);
    QVERIFY(QDir().rename(path("run"), path("moved")));

    const QList<PictureReport> again = split(files, path("moved"), {3, 1}, {}, true);
    QVERIFY2(!again.first().failed, qPrintable(errors(again.first())));
    QVERIFY(again.first().err.isEmpty());
    QCOMPARE(QDir(path("moved/pics/a")).entryList(QDir::Files),
             (QStringList {"a_1.png", "a_2.png", "a_3.png"}));

    QVERIFY(QDir().rename(path("moved"), path("again")));
    Options join;
    join.mode = Options::Mode::Join;
    join.joinFolder = "again/pics/a";
    const RealImageCodec codec;
    const JoinOutcome joined = joinTiles(join, path("."), codec, files);
    QVERIFY2(!joined.pictures.first().failed, qPrintable(errors(joined.pictures.first())));
    QVERIFY(QFileInfo::exists(path("again/pics/a_joined.png")));
}

void TestTileRecord::olderRecordsStillRead()
{
    // As the batch wrote it before records knew pictures by relative path.
    const QString folder = path("run/pics/a");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeBytes(folder + "/a_1.png", "tile"));
    const QByteArray old = R"({"format":"morvane-tiles","version":1,"pictures":[{"picture":")"
        + path("run/pics/a.png").toUtf8()
        + R"(","width":40,"height":30,"columns":1,"rows":1,"tileWidth":40,"tileHeight":30,)"
          R"("tiles":[{"name":"a_1.png","x":0,"y":0,"width":40,"height":30,"bytes":4,"sha256":")"
        + sha256Hex("tile") + R"("}]}]})";
    QVERIFY(writeBytes(folder + "/" + recordFileName, old));

    FakeFileSystem files;
    const QList<PictureReport> reports = split(files, path("run"), {2, 1}, {}, true);
    QVERIFY2(!reports.first().failed, qPrintable(errors(reports.first())));
    QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList {"a_1.png", "a_2.png"}));
    QVERIFY(readBytes(folder + "/a_1.png") != "tile");
}

QTEST_GUILESS_MAIN(TestTileRecord)
#include "tst_tilerecord.moc"
