#include "commandline.h"
#include "fakedurablefiles.h"
#include "fakeimagecodec.h"
#include "memorybudget.h"
#include "splitter.h"
#include "testfiles.h"
#include "texts.h"
#include "tilerecord.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace morvane;
using namespace morvane::batch;
using namespace morvane::testing;

namespace {

const QSize pictureSize(40, 30); // cut 2x2: four tiles of 20x15, two bands of 15 rows

// Every entry under `root` that is not hidden, folders included, by path below it.
QStringList visibleEntries(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    found.sort();
    return found;
}

// What the folder's record says of the picture: "none", or "done:" and the tiles written, or
// "pending:" and the tiles that may be on disk.
QString recorded(const QString &folder, const QString &picture)
{
    const RealFileSystem files;
    std::optional<TileRecord> record = readRecord(files, folder).record;
    const RecordedPicture *entry = record ? record->find(recordKey(folder, picture)) : nullptr;
    if (entry == nullptr)
        return QStringLiteral("none");
    QStringList written;
    for (const RecordedTile &tile : entry->tiles) {
        if (tile.written())
            written.append(tile.name);
    }
    return (entry->pending ? QStringLiteral("pending: ") : QStringLiteral("done: "))
        + written.join(QLatin1Char(' '));
}

// What stands in a name's way before the run, relative to the pictures' folder.
struct Obstacle
{
    QString path; // empty for none
    QString kind; // "file", "link to nothing"
};

struct Fault
{
    FakePicture picture; // how the codec reads pics/a.png; patterned() when it has no image
    int diskFullAtStep = -1;
    Obstacle obstacle;
    bool failThirdTile = false; // the encoder gives nothing for the third tile
    bool replace = false;
};

} // namespace

Q_DECLARE_METATYPE(Fault)

class TestSplitter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void faultStopsThePictureCleanly_data();
    void faultStopsThePictureCleanly();
    void dryRunSeesWhatStandsInTheFolderPlace_data();
    void dryRunSeesWhatStandsInTheFolderPlace();
    void fourShardsCutWhatOneRunCuts_data();
    void fourShardsCutWhatOneRunCuts();
    void shardFindsTheFolderAsAnotherLeftIt_data();
    void shardFindsTheFolderAsAnotherLeftIt();
    void shardsShareNoFolderThatCannotBeLocked_data();
    void shardsShareNoFolderThatCannotBeLocked();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void place(const Obstacle &obstacle) const;
    /// Runs the batch's split (or dry run) of pics/a.png, cut 2x2, as the command would.
    PictureReport run(FileRoles files, const ImageCodec &codec, bool replace, bool dryRun) const;
    /// Runs one batch command of `options` (cut 2x2) on the PATH words `words`, taken from
    /// `root`, as a process of its own would: a Splitter of its own, its shard's pictures.
    QList<PictureReport> runCommand(FileRoles files, const ImageCodec &codec, Options options,
                                    const QStringList &words, const QString &root) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSplitter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(path("pics")));
    // The codec is scripted: the file only has to be there, to be listed and locked.
    QVERIFY(writeBytes(path("pics/a.png"), "read by the fake codec"));
}

void TestSplitter::cleanup()
{
    m_dir.reset();
}

void TestSplitter::place(const Obstacle &obstacle) const
{
    if (obstacle.path.isEmpty())
        return;
    const QString at = path("pics/" + obstacle.path);
    QVERIFY(QDir().mkpath(QFileInfo(at).path()));
    if (obstacle.kind == "file")
        QVERIFY(writeBytes(at, "mine"));
    else
        QVERIFY(QFile::link(path("nowhere"), at));
}

PictureReport TestSplitter::run(FileRoles files, const ImageCodec &codec, bool replace,
                                bool dryRun) const
{
    Options options;
    options.tiles.grid = QSize(2, 2);
    options.replace = replace;
    options.dryRun = dryRun;
    MemoryShare memory(availableMemory());
    const std::atomic<bool> stop = false;
    Splitter splitter(options, codec, files, memory, stop);
    const QList<PictureSource> pictures
        = gatherPictures(files.queries, {QStringLiteral("pics")}, m_dir->path());
    if (pictures.size() != 1)
        return PictureReport().fail(QStringLiteral("pics"), QStringLiteral("not one picture"));
    return dryRun ? splitter.dryRun(pictures.first()) : splitter.split(pictures.first(), [] {});
}

QList<PictureReport> TestSplitter::runCommand(FileRoles files, const ImageCodec &codec,
                                              Options options, const QStringList &words,
                                              const QString &root) const
{
    options.tiles.grid = QSize(2, 2);
    MemoryShare memory(availableMemory());
    const std::atomic<bool> stop = false;
    Splitter splitter(options, codec, files, memory, stop);
    QList<PictureReport> reports;
    for (const PictureSource &picture :
         gatherPictures(files.queries, words, root, options.shard.value_or(Shard {})))
        reports.append(options.dryRun ? splitter.dryRun(picture) : splitter.split(picture, [] {}));
    return reports;
}

void TestSplitter::faultStopsThePictureCleanly_data()
{
    QTest::addColumn<Fault>("fault");
    // %R stands for the temporary folder the run works in.
    QTest::addColumn<QList<QStringList>>("err");
    QTest::addColumn<QStringList>("left"); // what is under pics/ after the run
    QTest::addColumn<QString>("record"); // as recorded() gives it

    const QStringList picture {"a.png"};
    const QStringList allTiles {"a", "a.png", "a/a_1.png", "a/a_2.png", "a/a_3.png", "a/a_4.png"};
    const QString damage = QStringLiteral("damaged in row 20");

    QTest::newRow("nothing wrong")
        << Fault {} << QList<QStringList> {} << allTiles << "done: a_1.png a_2.png a_3.png a_4.png";
    {
        Fault fault;
        fault.picture.bands = false;
        fault.picture.decodeReason = texts::badImage;
        QTest::newRow("decoding the whole picture fails")
            << fault << QList<QStringList> {{"pics/a.png", texts::badImage}} << picture << "none";
    }
    {
        Fault fault;
        fault.picture.openReason = texts::cannotReadFile;
        QTest::newRow("the picture cannot be opened")
            << fault << QList<QStringList> {{"pics/a.png", texts::cannotReadFile}} << picture
            << "none";
    }
    {
        // Only the pixels decide: the header's size was a promise.
        Fault fault;
        fault.picture.bands = false;
        fault.picture.headerSize = pictureSize;
        fault.picture.image = patterned({1, 30});
        QTest::newRow("decoded narrower than its header said")
            << fault << QList<QStringList> {{"pics/a.png", texts::pictureTooSmall}} << picture
            << "none";
    }
    {
        // The first row of tiles is written before the second band turns out damaged.
        Fault fault;
        fault.picture.damagedAfterRows = 20;
        fault.picture.damageReason = damage;
        QTest::newRow("damaged part way: no tile kept")
            << fault << QList<QStringList> {{"pics/a.png", damage}} << picture << "none";
    }
    {
        Fault fault;
        fault.picture.bands = false;
        fault.failThirdTile = true;
        QTest::newRow("the encoder fails on the third tile")
            << fault << QList<QStringList> {{"pics/a.png", texts::imageTooLarge}}
            << QStringList {"a", "a.png", "a/a_1.png", "a/a_2.png"} << "pending: a_1.png a_2.png";
    }
    {
        Fault fault;
        fault.diskFullAtStep = 1;
        QTest::newRow("disk full as the folder is made")
            << fault << QList<QStringList> {{"%R/pics/a", texts::diskFull}} << picture << "none";
    }
    {
        Fault fault;
        fault.diskFullAtStep = 6; // past the folder and the record's pending entry
        QTest::newRow("disk full at the first tile")
            << fault << QList<QStringList> {{"%R/pics/a/a_1.png", texts::diskFull}} << picture
            << "none";
    }
    {
        // The second tile finds the disk full, and so does the journal after it: the first
        // tile never has its name, and the picture leaves nothing.
        Fault fault;
        fault.diskFullAtStep = 7;
        QTest::newRow("disk full after the first tile")
            << fault << QList<QStringList> {{"%R/pics/a/a_2.png", texts::diskFull}} << picture
            << "none";
    }
    {
        Fault fault;
        fault.obstacle = {"a", "file"};
        QTest::newRow("a file in the folder's place")
            << fault << QList<QStringList> {{"%R/pics/a", texts::fileInTheWay}}
            << QStringList {"a", "a.png"} << "none";
    }
    {
        Fault fault;
        fault.obstacle = {"a/a_2.png", "file"};
        fault.replace = true;
        QTest::newRow("a file of the user's under a tile's name")
            << fault << QList<QStringList> {{"%R/pics/a/a_2.png", texts::fileInTheWay}}
            << QStringList {"a", "a.png", "a/a_1.png", "a/a_2.png"} << "pending: a_1.png";
    }
}

// A picture that fails for any reason says why once, naming what failed, and leaves its folder's
// record listing exactly the tiles on disk; what was there before is left as it was.
void TestSplitter::faultStopsThePictureCleanly()
{
    QFETCH(Fault, fault);
    QFETCH(QList<QStringList>, err);
    QFETCH(QStringList, left);
    QFETCH(QString, record);

    place(fault.obstacle);
    const QImage image = patterned(pictureSize);
    FakeImageCodec codec;
    if (fault.picture.image.isNull())
        fault.picture.image = image;
    codec.pictures.insert(path("pics/a.png"), fault.picture);
    if (fault.failThirdTile)
        codec.failEncodeOf = [corner = image.pixel(0, 15)](const QImage &tile) {
            return (tile.pixel(0, 0) & RGB_MASK) == (corner & RGB_MASK);
        };
    FakeDurableFiles files;
    files.diskFullAtStep = fault.diskFullAtStep;

    const PictureReport report = run(files.roles(), codec, fault.replace, false);
    for (QStringList &line : err)
        line.first().replace("%R", m_dir->path());
    QCOMPARE(report.err, err);
    QCOMPARE(report.failed, !err.isEmpty());
    QVERIFY(!report.interrupted);
    QCOMPARE(report.out.size(), err.isEmpty() ? 1 : 0);
    QCOMPARE(visibleEntries(path("pics")), left);
    QCOMPARE(recorded(path("pics/a"), path("pics/a.png")), record);
    if (!fault.obstacle.path.isEmpty())
        QCOMPARE(readBytes(path("pics/" + fault.obstacle.path)), QByteArray("mine"));
}

void TestSplitter::dryRunSeesWhatStandsInTheFolderPlace_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("a file") << "file";
    QTest::newRow("a link that leads nowhere") << "link to nothing";
}

// Whatever holds the folder's name, the dry run refuses the picture as the split does, and
// neither changes anything.
void TestSplitter::dryRunSeesWhatStandsInTheFolderPlace()
{
    QFETCH(QString, kind);
    place({"a", kind});
    FakeImageCodec codec;
    FakePicture picture;
    picture.image = patterned(pictureSize);
    codec.pictures.insert(path("pics/a.png"), picture);
    const QList<QStringList> err {{path("pics/a"), texts::fileInTheWay}};

    FakeDurableFiles dry;
    QCOMPARE(run(dry.roles(), codec, false, true).err, err);
    QCOMPARE(dry.steps, 0);
    QVERIFY(codec.decoded.isEmpty());
    FakeDurableFiles real;
    QCOMPARE(run(real.roles(), codec, false, false).err, err);
    QCOMPARE(visibleEntries(path("pics")), (QStringList {"a", "a.png"}));
}

void TestSplitter::fourShardsCutWhatOneRunCuts_data()
{
    QTest::addColumn<QString>("folder"); // --folder; empty for each picture's own

    QTest::newRow("each picture into its own folder") << QString();
    QTest::newRow("all into one folder") << "tiles";
}

// The four shards of a folder, run one after the other, cut each picture once, and leave the
// tiles and records that one run leaves; every shard after the first finds a shared folder made.
void TestSplitter::fourShardsCutWhatOneRunCuts()
{
    QFETCH(QString, folder);
    FakeImageCodec codec;
    for (const QString root : {"one", "four"}) {
        QVERIFY(QDir().mkpath(path(root + "/pics")));
        // p1 to p8 fall two into each of four shards.
        for (int i = 1; i <= 8; ++i) {
            const QString picture = path(root + QStringLiteral("/pics/p%1.png").arg(i));
            QVERIFY(writeBytes(picture, "read by the fake codec"));
            FakePicture scripted;
            scripted.image = patterned({40 + i, 30});
            codec.pictures.insert(picture, scripted);
        }
    }
    const auto cutLines = [](const QList<PictureReport> &reports) {
        QStringList cut;
        for (const PictureReport &report : reports) {
            if (report.failed)
                return QStringList {QStringLiteral("failed: ") + report.err.first().join('\t')};
            cut.append(report.out.first().first() + '\t' + report.out.first().at(2));
        }
        return cut;
    };
    Options options;
    options.folder = folder;
    FakeDurableFiles files;
    QStringList whole = cutLines(runCommand(files.roles(), codec, options, {"pics"}, path("one")));
    QCOMPARE(whole.size(), 8);
    whole.sort();

    QStringList sharded;
    for (int k = 1; k <= 4; ++k) {
        options.shard = Shard {k, 4};
        const QStringList cut
            = cutLines(runCommand(files.roles(), codec, options, {"pics"}, path("four")));
        QCOMPARE(cut.size(), 2);
        sharded += cut;
    }
    sharded.sort();
    QCOMPARE(sharded, whole);

    const auto allFiles = [&](const QString &root) {
        QStringList found;
        QDirIterator it(path(root), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(path(root)).relativeFilePath(it.next()));
        found.sort();
        return found;
    };
    // Each record lists the same pictures, none of them under way.
    const auto recordedPictures = [&](const QString &record) {
        QStringList found;
        const std::optional<TileRecord> read
            = readRecord(files.roles().queries, QFileInfo(path(record)).path()).record;
        for (const RecordedPicture &picture : read ? read->pictures : QList<RecordedPicture>())
            found.append(picture.source + (picture.pending ? " pending" : ""));
        found.sort();
        return found;
    };
    const QStringList all = allFiles("one");
    QCOMPARE(allFiles("four"), all);
    for (const QString &file : all) {
        // The entries name each picture by its absolute path too: the records are compared.
        if (file.endsWith(recordFileName))
            QCOMPARE(recordedPictures("four/" + file), recordedPictures("one/" + file));
        else if (!file.contains(entriesFolderName))
            QCOMPARE(readBytes(path("four/" + file)), readBytes(path("one/" + file)));
    }
}

void TestSplitter::shardFindsTheFolderAsAnotherLeftIt_data()
{
    QTest::addColumn<QString>("split"); // the picture split into pics/out before; empty for none
    QTest::addColumn<bool>("underWay"); // that split cut short after two tiles
    QTest::addColumn<QString>("userFile"); // a file of the user's put in pics/out; empty for none
    QTest::addColumn<QList<QStringList>>("err"); // %R for the temporary folder

    const QList<QStringList> cut;
    QTest::newRow("just made, empty") << "" << false << "" << cut;
    QTest::newRow("another picture's tiles done") << "b.png" << false << "" << cut;
    QTest::newRow("another picture's split under way") << "b.png" << true << "" << cut;
    QTest::newRow("this picture's tiles done")
        << "a.png" << false << ""
        << QList<QStringList> {{"pics/a.png", texts::batch::folderExists}};
    QTest::newRow("this picture's split under way")
        << "a.png" << true << "" << QList<QStringList> {{"pics/a.png", texts::batch::unfinished}};
    QTest::newRow("a file of the user's and no record")
        << "" << false << "notes.txt"
        << QList<QStringList> {{"pics/a.png", texts::batch::folderExists}};
    QTest::newRow("a file of the user's under a tile's name, beside another picture's tiles")
        << "b.png" << false << "a_1.png"
        << QList<QStringList> {{"%R/pics/out/a_1.png", texts::fileInTheWay}};
}

// Shards started together make the folders they share as they come: whichever made pics/out, a
// shard cuts into it while its record knows nothing of the picture, and refuses as a run
// without shards does once it does, or when a file holds a tile's name. The dry run sees the
// same.
void TestSplitter::shardFindsTheFolderAsAnotherLeftIt()
{
    QFETCH(QString, split);
    QFETCH(bool, underWay);
    QFETCH(QString, userFile);
    QFETCH(QList<QStringList>, err);
    QVERIFY(writeBytes(path("pics/b.png"), "read by the fake codec"));
    FakeImageCodec codec;
    FakePicture picture;
    picture.bands = false;
    picture.image = patterned(pictureSize);
    codec.pictures.insert(path("pics/a.png"), picture);
    codec.pictures.insert(path("pics/b.png"), picture);
    Options options;
    options.folder = QStringLiteral("out");
    FakeDurableFiles files;

    QVERIFY(QDir().mkpath(path("pics/out")));
    if (!split.isEmpty()) {
        if (underWay)
            codec.failEncodeOf = [corner = picture.image.pixel(0, 15)](const QImage &tile) {
                return (tile.pixel(0, 0) & RGB_MASK) == (corner & RGB_MASK);
            };
        options.replace = true;
        runCommand(files.roles(), codec, options, {"pics/" + split}, m_dir->path());
        options.replace = false;
        codec.failEncodeOf = {};
    }
    if (!userFile.isEmpty())
        QVERIFY(writeBytes(path("pics/out/" + userFile), "mine"));
    const QString otherBefore = recorded(path("pics/out"), path("pics/b.png"));

    for (QStringList &line : err)
        line.first().replace("%R", m_dir->path());
    options.shard = Shard {1, 1};
    options.dryRun = true;
    const QList<PictureReport> dry
        = runCommand(files.roles(), codec, options, {"pics/a.png"}, m_dir->path());
    QCOMPARE(dry.size(), 1);
    QCOMPARE(dry.first().err, err);
    options.dryRun = false;
    const QList<PictureReport> reports
        = runCommand(files.roles(), codec, options, {"pics/a.png"}, m_dir->path());
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().err, err);
    if (err.isEmpty())
        QCOMPARE(recorded(path("pics/out"), path("pics/a.png")),
                 "done: a_1.png a_2.png a_3.png a_4.png");
    QCOMPARE(recorded(path("pics/out"), path("pics/b.png")), otherBefore);
    if (!userFile.isEmpty())
        QCOMPARE(readBytes(path("pics/out/" + userFile)), QByteArray("mine"));
}

void TestSplitter::shardsShareNoFolderThatCannotBeLocked_data()
{
    QTest::addColumn<bool>("shard");
    QTest::addColumn<QString>("folder"); // --folder; empty for the picture's own
    QTest::addColumn<bool>("folderThere");
    QTest::addColumn<bool>("refused");

    QTest::newRow("a shard into one folder for all") << true << "out" << false << true;
    QTest::newRow("a shard into a picture's own folder, made") << true << "" << false << false;
    QTest::newRow("a shard into a picture's own folder, there before")
        << true << "" << true << true;
    QTest::newRow("no shard: as every program there must, unlocked")
        << false << "out" << false << false;
}

// On a file system that keeps no locks shards could not take turns in a folder, so they do not
// share one: a folder made for all of them, or one that another may have made, is refused.
void TestSplitter::shardsShareNoFolderThatCannotBeLocked()
{
    QFETCH(bool, shard);
    QFETCH(QString, folder);
    QFETCH(bool, folderThere);
    QFETCH(bool, refused);
    const QString tiles = path("pics/" + (folder.isEmpty() ? QStringLiteral("a") : folder));
    if (folderThere)
        QVERIFY(QDir().mkpath(tiles));
    FakeImageCodec codec;
    FakePicture picture;
    picture.image = patterned(pictureSize);
    codec.pictures.insert(path("pics/a.png"), picture);
    FakeDurableFiles files;
    files.keepsNoLocks = true;
    Options options;
    options.folder = folder;
    if (shard)
        options.shard = Shard {1, 1};

    const QList<PictureReport> reports
        = runCommand(files.roles(), codec, options, {"pics/a.png"}, m_dir->path());
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().err,
             refused ? QList<QStringList>({{tiles, texts::batch::shardsWithoutLocks}})
                     : QList<QStringList>());
    QCOMPARE(recorded(tiles, path("pics/a.png")),
             refused ? "none" : "done: a_1.png a_2.png a_3.png a_4.png");
}

QTEST_GUILESS_MAIN(TestSplitter)
#include "tst_splitter.moc"
