/*
 * Runs splits of a picture into numbered tiles against a real temporary folder and checks the
 * files left there, the folder records, the dialogs and the progress reported. A helper builds a
 * fresh SplitJob for each split, while the fakes and the folder list are shared by all splits of
 * one test. That shared list lets a second split know the tiles of the first, so tests chain
 * splits to see what is deleted, kept or written back. Failures and stops must be set on the fakes
 * before the split they are meant to hit.
 */
#include "fakebackgroundwork.h"
#include "fakedialogs.h"
#include "fakedurablefiles.h"
#include "fakeimagecodec.h"
#include "imagecodec.h"
#include "openfilelimit.h"
#include "splitjob.h"
#include "texts.h"

#include "folderlisting.h"
#include "folderrecords.h"
#include "loadeddocument.h"
#include "windowtiles.h"
#include "workingfolder.h"
#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>

#include <QTest>

using namespace morvane;
using namespace morvane::testing;

namespace {

// One opaque colour everywhere, so a test can name the expected pixel of a tile without working
// out where it was cut.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(qRgb(40, 120, 200));
    return image;
}

// The default contents "mine" mark a file as the user's, which no tile can be mistaken for. An
// existing file is truncated. A failed check returns from this helper only: the test is marked as
// failed, but its next lines still run.
void touch(const QString &path, const QByteArray &contents = "mine")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// A missing or unreadable file gives an empty array, so comparing with "mine" also fails when the
// file was deleted.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each row of those with
// a _data() partner, so no record or file passes from one row to the next.
class TestSplitJob : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstSplit();
    void tilesCarryThePicturesProfile();
    void splitAgainDeletesOnlyTheLastTiles();
    void declined();
    void folderThatExistedBefore();
    void nameInAnotherCase();
    void anotherPictureDeletesNothingOfOthers();
    void recordedNameElsewhereDeletesNothing();
    void lastTilesGoWhateverTheirNames();
    void overwritingManyFilesHoldsFewOpen();
    void tooSmall_data();
    void tooSmall();
    void folderNames_data();
    void folderNames();
    void injectedFailures_data();
    void injectedFailures();
    void deleteFails();
    void refusedNames_data();
    void refusedNames();
    void nameTooLongRefusedBeforeTheQuestion();
    void stopped_data();
    void stopped();
    void stoppedSplitOfADamagedFileKeepsTheUsersFiles();
    void stopEncodesNoFurtherTiles();

private:
    // The picture exists only in memory. Its path serves to name the tiles, so "cat.png" gives
    // "cat_1.png" and so on, and no cat.png shows up among the folder's entries.
    SplitJob::Outcome split(const QString &picturePath, int columns, int rows,
                            const QString &folder, QSize size = {60, 40});
    // The result does not depend on the current directory, which one test changes between splits.
    QString path(const QString &relative) const { return m_workingFolder.filePath(relative); }
    // Expects the error to be the only box of the last split. Where a question came first, the
    // caller has to take it off the list before.
    void verifyFailure(const QString &failedPath, const QString &reason);

    testing::WorkingFolder m_workingFolder;
    // The real codec, so that tiles on disk are true image files that can be read back.
    RealImageCodec m_codec;
    // Files do reach the disk through this fake; it also lists the writes and deletions and can be
    // told to fail at a chosen one.
    std::unique_ptr<FakeDurableFiles> m_files;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<FakeBackgroundWork> m_work;
    // Stands for the memory of one program session: which folders the splits made, how many tiles
    // each holds and which paths were written.
    std::unique_ptr<FolderList> m_folders;
};

void TestSplitJob::init()
{
    QVERIFY(m_workingFolder.enter());
    m_files = std::make_unique<FakeDurableFiles>();
    m_dialogs = std::make_unique<FakeDialogs>();
    m_work = std::make_unique<FakeBackgroundWork>();
    m_folders = std::make_unique<FolderList>();
}

void TestSplitJob::cleanup()
{
    // The result is kept and checked only after the folder is removed, because a failing QVERIFY2
    // returns at once and would leave the folder behind.
    const bool stayed = m_workingFolder.leave();
    m_workingFolder.remove();
    QVERIFY2(stayed, "the split never moves the working directory");
    QVERIFY(m_files->directoryChanges.isEmpty());
    // Holds after every outcome, so a path that shows the wait cursor and returns early without
    // putting it back fails here whatever the test looked at.
    QVERIFY(!m_dialogs->waitCursor);
}

SplitJob::Outcome TestSplitJob::split(const QString &picturePath, int columns, int rows,
                                      const QString &folder, QSize size)
{
    // Boxes and cursor changes are those of the latest split only. The lists in m_files are not
    // cleared, so they grow over a test and callers compare sizes or clear them.
    m_dialogs->boxes.clear();
    m_dialogs->cursorChanges.clear();
    // A new job each time shows that what one split knows of an earlier one comes through
    // m_folders and not from the job object.
    SplitJob job(m_codec, m_files->roles(), *m_dialogs, *m_work, *m_folders);
    return job.run(testing::loadedWhole(picture(size.width(), size.height()), picturePath),
                   testing::counts(columns, rows), folder);
}

void TestSplitJob::verifyFailure(const QString &failedPath, const QString &reason)
{
    QCOMPARE(m_dialogs->boxes.size(), 1);
    const FakeDialogs::Box &box = m_dialogs->boxes.constLast();
    QCOMPARE(box.kind, FakeDialogs::Box::Error);
    QCOMPARE(box.text, texts::failure(texts::splitFailed, failedPath, reason));
    QCOMPARE(box.caption, texts::caption);
    // A split refused by its plan fails before the wait cursor shows; any later failure puts it
    // back.
    QVERIFY(m_dialogs->cursorChanges == (QList<bool> {true, false})
            || m_dialogs->cursorChanges == QList<bool> {false});
}

void TestSplitJob::firstSplit()
{
    QCOMPARE(split(path("cat.png"), 3, 2, "cat"), SplitJob::Outcome::Done);

    // 3 x 2 makes 6 tiles, so the numbers have one digit: cat_1.png to cat_6.png.
    QCOMPARE(entries(path("cat")), numberedNames("cat_", 6, 1, ".png"));
    QCOMPARE(records(*m_folders), (Records {{"cat", 6}}));
    QVERIFY(m_folders->wasWritten(path("cat/cat_6.png")));
    QCOMPARE(m_dialogs->boxes.size(), 1);
    QCOMPARE(m_dialogs->boxes[0].kind, FakeDialogs::Box::Message);
    QCOMPARE(m_dialogs->boxes[0].text, texts::splitDone);
    QCOMPARE(m_dialogs->boxes[0].caption, texts::caption);
    QCOMPARE(m_dialogs->cursorChanges, (QList<bool> {true, false}));
}

void TestSplitJob::tilesCarryThePicturesProfile()
{
    QImage file = picture(60, 40);
    file.setColorSpace(QColorSpace::DisplayP3);
    // Without a profile in the source, the comparison at the end would hold for tiles that carry
    // none.
    QVERIFY(!file.colorSpace().iccProfile().isEmpty());
    QVERIFY(file.save(path("cat.png")));
    // The profile comes with the pixels, as the window reads them.
    const DecodedImage decoded = m_codec.decode(path("cat.png"));
    // Only the pixels go through loadedWhole, so the style that decode returned beside them is
    // handed over separately.
    ImageDocument loaded = testing::loadedWhole(decoded.image, path("cat.png"));
    loaded.style = decoded.style;

    SplitJob job(m_codec, m_files->roles(), *m_dialogs, *m_work, *m_folders);
    QCOMPARE(job.run(loaded, testing::counts(3, 2), "cat"), SplitJob::Outcome::Done);

    QCOMPARE(entries(path("cat")), numberedNames("cat_", 6, 1, ".png"));
    for (const QString &name : numberedNames(path("cat/cat_"), 6, 1, ".png")) {
        const QImage tile(name);
        // 60 x 40 cut 3 x 2 gives tiles of 20 x 20. The pixel value must be the one painted: the
        // profile is attached and the colours are not converted.
        QCOMPARE(tile.size(), QSize(20, 20));
        QCOMPARE(tile.pixel(0, 0), qRgb(40, 120, 200));
        QCOMPARE(tile.colorSpace().iccProfile(), file.colorSpace().iccProfile());
    }
}

void TestSplitJob::splitAgainDeletesOnlyTheLastTiles()
{
    QCOMPARE(split(path("cat.png"), 3, 2, "cat"), SplitJob::Outcome::Done);
    // A file under a name that no tile has must outlive both of the next splits.
    touch(path("cat/notes.txt"));

    QCOMPARE(split(path("cat.png"), 3, 4, "cat"), SplitJob::Outcome::Done);
    QCOMPARE(m_dialogs->boxes.size(), 2);
    QCOMPARE(m_dialogs->boxes[0].kind, FakeDialogs::Box::Question);
    QCOMPARE(m_dialogs->boxes[0].text, texts::overwriteQuestion);
    QCOMPARE(m_dialogs->boxes[0].caption, texts::caption);
    QCOMPARE(m_dialogs->boxes[1].text, texts::splitDone);
    // 12 tiles need two digits, cat_01.png to cat_12.png. None of these overwrites cat_1.png to
    // cat_6.png, so the list matches only if the six old tiles were really deleted.
    QCOMPARE(entries(path("cat")), sorted(numberedNames("cat_", 12, 2, ".png") << "notes.txt"));
    QCOMPARE(records(*m_folders), (Records {{"cat", 12}}));

    // Back to one digit: the twelve two-digit tiles must go and cat_1.png to cat_4.png take their
    // place.
    QCOMPARE(split(path("cat.png"), 2, 2, "cat"), SplitJob::Outcome::Done);
    QCOMPARE(entries(path("cat")), sorted(numberedNames("cat_", 4, 1, ".png") << "notes.txt"));
    QCOMPARE(records(*m_folders), (Records {{"cat", 4}}));
}

void TestSplitJob::declined()
{
    QCOMPARE(split(path("cat.png"), 3, 2, "cat"), SplitJob::Outcome::Done);
    m_dialogs->answerYes = false;
    // The first split has already written its tiles, so the count is taken here and compared
    // afterwards instead of expecting an empty list.
    const qsizetype writes = m_files->written.size();

    QCOMPARE(split(path("cat.png"), 2, 2, "cat"), SplitJob::Outcome::Declined);

    QCOMPARE(m_dialogs->boxes.size(), 1);
    QCOMPARE(m_dialogs->boxes[0].kind, FakeDialogs::Box::Question);
    // The wait cursor is not shown until the question has been answered with yes.
    QVERIFY(m_dialogs->cursorChanges.isEmpty());
    QCOMPARE(entries(path("cat")), numberedNames("cat_", 6, 1, ".png"));
    QCOMPARE(records(*m_folders), (Records {{"cat", 6}}));
    QVERIFY(m_files->deleted.isEmpty());
    QCOMPARE(m_files->written.size(), writes);
}

void TestSplitJob::folderThatExistedBefore()
{
    // Made by the test and not by a split, so the folder counts as the user's: it is asked about
    // but never recorded.
    QVERIFY(QDir().mkdir(path("cat")));
    touch(path("cat/cat_1.png"));
    touch(path("cat/other.png"));

    QCOMPARE(split(path("cat.png"), 3, 2, "cat"), SplitJob::Outcome::Done);
    QCOMPARE(m_dialogs->boxes[0].kind, FakeDialogs::Box::Question);
    QVERIFY(contentsOf(path("cat/cat_1.png")).startsWith("\x89PNG")); // replaced by the tile
    QVERIFY(m_folders->folders().isEmpty());

    // Still nothing recorded: the next split deletes nothing either.
    QCOMPARE(split(path("cat.png"), 2, 2, "cat"), SplitJob::Outcome::Done);
    // The first split left 6 tiles and the second wrote over 1 to 4. With no record, cat_5.png and
    // cat_6.png stay beside other.png.
    QCOMPARE(entries(path("cat")), sorted(numberedNames("cat_", 6, 1, ".png") << "other.png"));
    QVERIFY(m_files->deleted.isEmpty());
    QVERIFY(m_folders->folders().isEmpty());
}

void TestSplitJob::nameInAnotherCase()
{
    QCOMPARE(split(path("cat.png"), 3, 2, "cat"), SplitJob::Outcome::Done);
    // A second name for the same folder, as a file system that ignores case would find it.
    QVERIFY(QFile::link(path("cat"), path("CAT")));

    QCOMPARE(split(path("cat.png"), 2, 2, "CAT"), SplitJob::Outcome::Done);

    QCOMPARE(m_dialogs->boxes[0].kind, FakeDialogs::Box::Question);
    QVERIFY(m_files->deleted.isEmpty());
    // The link leads to the same folder, so tiles 1 to 4 are written over and 5 and 6 stay. The
    // record is looked up by the name as given, and "CAT" matches none, so "cat" keeps its 6.
    QCOMPARE(entries(path("cat")), numberedNames("cat_", 6, 1, ".png"));
    QCOMPARE(records(*m_folders), (Records {{"cat", 6}}));
}

void TestSplitJob::anotherPictureDeletesNothingOfOthers()
{
    QCOMPARE(split(path("cat.png"), 3, 4, "out"), SplitJob::Outcome::Done);
    // The folder is recorded with 12 tiles. Deleting by the new picture's name and that count
    // would reach dog_01.png to dog_12.png, so the user's files stand at both ends of that range.
    touch(path("out/dog_01.png"));
    touch(path("out/dog_12.png"));

    QCOMPARE(split(path("dog.png"), 2, 2, "out"), SplitJob::Outcome::Done);

    QVERIFY(m_files->deleted.isEmpty());
    QCOMPARE(entries(path("out")),
             sorted(numberedNames("cat_", 12, 2, ".png") + numberedNames("dog_", 4, 1, ".png")
                    << "dog_01.png"
                    << "dog_12.png"));
    QCOMPARE(contentsOf(path("out/dog_01.png")), QByteArray("mine"));
    // One record per folder name: the 4 tiles of the second picture replace the 12 of the first,
    // although the first tiles are still there.
    QCOMPARE(records(*m_folders), (Records {{"out", 4}}));
}

// The tiles of the last split are found by the paths it wrote, so they go under any names.
void TestSplitJob::lastTilesGoWhateverTheirNames()
{
    // 2 x 1 with this template and format writes part-1.jpg and part-2.jpg, names that the next
    // split could not derive from its own options.
    TileOptions named = testing::counts(2, 1);
    named.names = parseNameTemplate(QStringLiteral("part-{n}.{ext}")).nameTemplate;
    named.format = TileOptions::Format::Jpeg;
    SplitJob job(m_codec, m_files->roles(), *m_dialogs, *m_work, *m_folders);
    QCOMPARE(job.run(testing::loadedWhole(picture(60, 40), path("cat.png")), named, "out"),
             SplitJob::Outcome::Done);
    // Fits the template and follows on from the last number, but no split wrote it, so it has to
    // stay.
    touch(path("out/part-3.jpg"));
    QCOMPARE(entries(path("out")), (QStringList {"part-1.jpg", "part-2.jpg", "part-3.jpg"}));

    QCOMPARE(split(path("cat.png"), 3, 1, "out"), SplitJob::Outcome::Done);
    QCOMPARE(entries(path("out")),
             (QStringList {"cat_1.png", "cat_2.png", "cat_3.png", "part-3.jpg"}));
    QCOMPARE(contentsOf(path("out/part-3.jpg")), QByteArray("mine"));
}

// A file found under a tile's name is kept to be written back on a stop; with a tile size the
// window may write thousands of tiles, more than the files a process may hold open.
void TestSplitJob::overwritingManyFilesHoldsFewOpen()
{
    QVERIFY(QDir().mkpath(path("out")));
    QStringList names;
    for (int number = 1; number <= 200; ++number) {
        // Three digits, as 200 tiles need, so that each file lies exactly under a tile's name. The
        // padding also keeps the list in sorted order for the comparison with the folder's
        // entries.
        names.append(QStringLiteral("cat_%1.png").arg(number, 3, 10, QLatin1Char('0')));
        touch(path("out/") + names.last());
    }
    // Far below the 200 files to be overwritten, so a split that kept each of them open would run
    // out. The next line makes sure that the limit took hold, as the test would prove nothing
    // without it.
    const testing::OpenFileLimit few(64);
    QVERIFY(few.held());

    TileOptions bySize;
    // Tiles of 3 x 4 from a picture of 60 x 40 make 20 columns and 10 rows, which is 200 tiles.
    bySize.tile = QSize(3, 4);
    SplitJob job(m_codec, m_files->roles(), *m_dialogs, *m_work, *m_folders);
    // Stopped near the end, every file found is written back, those held as bytes too.
    m_work->stopWhenDone = 190;
    QCOMPARE(job.run(testing::loadedWhole(picture(60, 40), path("cat.png")), bySize, "out"),
             SplitJob::Outcome::Stopped);
    for (const QString &name : std::as_const(names))
        QCOMPARE(contentsOf(path("out/") + name), QByteArray("mine"));
    m_work->stopWhenDone = -1;
    QCOMPARE(job.run(testing::loadedWhole(picture(60, 40), path("cat.png")), bySize, "out"),
             SplitJob::Outcome::Done);
    QCOMPARE(entries(path("out")), names);
    // The last file is the furthest from the start, so its change shows that the cut got through
    // to the end.
    QVERIFY(contentsOf(path("out/cat_200.png")) != QByteArray("mine"));
}

void TestSplitJob::recordedNameElsewhereDeletesNothing()
{
    QVERIFY(QDir().mkpath(path("a")));
    QVERIFY(QDir().mkpath(path("b/out")));
    // Number 5 lies within the 6 tiles recorded for "out" but beyond the 4 that the next split
    // writes, so only a wrong deletion could touch it.
    touch(path("b/out/cat_5.png"));
    QVERIFY(QDir::setCurrent(path("a")));
    QCOMPARE(split(path("cat.png"), 3, 2, "out"), SplitJob::Outcome::Done);

    // The same name now resolves to another folder, whose cat_5.png the program never wrote.
    QVERIFY(QDir::setCurrent(path("b")));
    QCOMPARE(split(path("cat.png"), 2, 2, "out"), SplitJob::Outcome::Done);
    // cleanup() checks that the working directory has not moved, so the test has to undo its own
    // change.
    QVERIFY(QDir::setCurrent(m_workingFolder.path()));

    QVERIFY(m_files->deleted.isEmpty());
    QCOMPARE(contentsOf(path("b/out/cat_5.png")), QByteArray("mine"));
    QCOMPARE(entries(path("a/out")), numberedNames("cat_", 6, 1, ".png"));
    // The record goes by the name "out" as given, so it now holds the 4 tiles of the second
    // folder.
    QCOMPARE(records(*m_folders), (Records {{"out", 4}}));
}

void TestSplitJob::tooSmall_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("folder");

    // Each row has fewer pixels than tiles in a direction, here 9 pixels for 10 columns, which
    // would leave a tile without any width.
    QTest::newRow("narrower than the columns, new folder") << QSize(9, 40) << 10 << 1 << "new";
    QTest::newRow("lower than the rows, new folder") << QSize(60, 2) << 1 << 3 << "new";
    QTest::newRow("recorded folder") << QSize(1, 1) << 2 << 2 << "cat";
}

void TestSplitJob::tooSmall()
{
    QFETCH(QSize, size);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QString, folder);

    // Gives the refused split a recorded folder with 6 tiles that it could harm.
    QCOMPARE(split(path("cat.png"), 3, 2, "cat"), SplitJob::Outcome::Done);
    const Records before = records(*m_folders);

    QCOMPARE(split(path("cat.png"), columns, rows, folder, size), SplitJob::Outcome::TooSmall);

    // In the row with the recorded folder this also shows the order: the size is checked before
    // the question is asked and before old tiles are deleted.
    QCOMPARE(m_dialogs->boxes.size(), 1);
    QCOMPARE(m_dialogs->boxes[0].kind, FakeDialogs::Box::Error);
    QCOMPARE(m_dialogs->boxes[0].text, texts::pictureTooSmall);
    QCOMPARE(m_dialogs->boxes[0].caption, texts::caption);
    QVERIFY(m_dialogs->cursorChanges.isEmpty());
    QVERIFY(!QFileInfo::exists(path("new")));
    QVERIFY(m_files->deleted.isEmpty());
    QCOMPARE(entries(path("cat")), numberedNames("cat_", 6, 1, ".png"));
    QCOMPARE(records(*m_folders), before);
}

void TestSplitJob::folderNames_data()
{
    QTest::addColumn<QString>("folder"); // "<tmp>" stands for the temporary folder
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<Records>("recorded");

    // The current directory is there already, so it is asked about and not recorded, like any
    // folder the split did not make.
    QTest::newRow("current directory") << "."
                                       << "" << true << Records {};
    QTest::newRow("full path") << "<tmp>/x/out"
                               << "x/out" << false << Records {{"<tmp>/x/out", 4}};
    QTest::newRow("relative, two components") << "a/b"
                                              << "a/b" << false << Records {{"a/b", 4}};
    // Leaves the temporary folder and comes back into it by its own name. The record keeps the
    // name as it was given, not a shortened form.
    QTest::newRow("relative, through the parent") << "../<name>/up"
                                                  << "up" << false << Records {{"../<name>/up", 4}};
}

void TestSplitJob::folderNames()
{
    QFETCH(QString, folder);
    QFETCH(QString, output);
    QFETCH(bool, asked);
    QFETCH(Records, recorded);

    // The rows are built before init() enters the temporary folder for them, so they carry
    // placeholders that are filled in here, in the folder given and in the expected records alike.
    const auto expand = [this](QString text) {
        return text.replace("<tmp>", m_workingFolder.path())
            .replace("<name>", QFileInfo(m_workingFolder.path()).fileName());
    };
    const QString name = expand(folder);
    QCOMPARE(split(path("cat.png"), 2, 2, name), SplitJob::Outcome::Done);

    QCOMPARE(!m_dialogs->boxes.isEmpty() && m_dialogs->boxes[0].kind == FakeDialogs::Box::Question,
             asked);
    QCOMPARE(m_dialogs->boxes.constLast().text, texts::splitDone);
    QCOMPARE(entries(path(output)), numberedNames("cat_", 4, 1, ".png"));
    Records expected;
    for (const auto &[recordedName, count] : recorded)
        expected.append({expand(recordedName), count});
    QCOMPARE(records(*m_folders), expected);
}

void TestSplitJob::injectedFailures_data()
{
    QTest::addColumn<bool>("splitBefore");
    QTest::addColumn<bool>("failCreate");
    QTest::addColumn<QString>("failedPath");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<Records>("recorded");

    QTest::newRow("folder cannot be created")
        << false << true << "cat" << QStringList {} << Records {};
    // A failed write keeps the tiles finished before it, unlike a stop, which takes them back. The
    // new folder is recorded with 0 tiles.
    QTest::newRow("tile 3 of a new folder cannot be written")
        << false << false << "cat/cat_3.png" << QStringList {"cat_1.png", "cat_2.png"}
        << Records {{"cat", 0}};
    QTest::newRow("tile 3 of a recorded folder cannot be written")
        << true << false << "cat/cat_3.png" << QStringList {"cat_1.png", "cat_2.png"}
        << Records {{"cat", 6}};
}

void TestSplitJob::injectedFailures()
{
    QFETCH(bool, splitBefore);
    QFETCH(bool, failCreate);
    QFETCH(QString, failedPath);
    QFETCH(QStringList, left);
    QFETCH(Records, recorded);

    if (splitBefore)
        QCOMPARE(split(path("cat.png"), 3, 2, "cat"), SplitJob::Outcome::Done);
    m_files->failCreate = failCreate;
    // The list of writes goes on from the split before, so the limit is set relative to it: two
    // more writes succeed and tile 3 fails.
    m_files->failWriteAfter = int(m_files->written.size()) + 2;

    QCOMPARE(split(path("cat.png"), 2, 2, "cat"), SplitJob::Outcome::Failed);

    if (splitBefore)
        QCOMPARE(m_dialogs->boxes.takeFirst().kind, FakeDialogs::Box::Question);
    verifyFailure(path(failedPath), m_files->failureReason);
    QCOMPARE(entries(path("cat")), left);
    for (const QString &name : left)
        QVERIFY(m_folders->wasWritten(path("cat/" + name)));
    // After an earlier split, cat_3.png was one of its tiles too, so its mark is checked only
    // where no split came before.
    if (!splitBefore)
        QVERIFY(!m_folders->wasWritten(path(failedPath)));
    QCOMPARE(records(*m_folders), recorded);
}

void TestSplitJob::deleteFails()
{
    QCOMPARE(split(path("cat.png"), 3, 2, "cat"), SplitJob::Outcome::Done);
    // Old tiles are deleted before new ones are written, so a failure at the third deletion has to
    // end the split with nothing written.
    m_files->failDeleteOf = [](const QString &file) { return file.endsWith("cat_3.png"); };
    const qsizetype writes = m_files->written.size();

    QCOMPARE(split(path("cat.png"), 2, 2, "cat"), SplitJob::Outcome::Failed);

    m_dialogs->boxes.removeFirst(); // the question
    verifyFailure(path("cat/cat_3.png"), m_files->failureReason);
    // Skipping two names leaves cat_3.png to cat_6.png: 1 and 2 were deleted, 3 failed and the
    // rest were not tried.
    QCOMPARE(entries(path("cat")), numberedNames("cat_", 6, 1, ".png").mid(2));
    QCOMPARE(m_files->written.size(), writes);
    QCOMPARE(records(*m_folders), (Records {{"cat", 6}}));
}

void TestSplitJob::refusedNames_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("makeFile");
    QTest::addColumn<QString>("makeFolder");
    QTest::addColumn<QString>("failedPath"); // "<tmp>" stands for the temporary folder
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("left"); // in the output folder afterwards

    const QString longName(300, QLatin1Char('x'));
    // 250 letters and "_1.png" make 256 bytes, one more than Linux file systems commonly allow in
    // a name.
    const QString longBase(250, QLatin1Char('p')); // its tiles' names have 256 bytes
    QTest::newRow("empty name") << "cat.png"
                                << ""
                                << ""
                                << ""
                                << "" << texts::cannotCreateFolder << QStringList {};
    // The error shows a blank name just as it was given, without the temporary folder in front.
    QTest::newRow("blank name") << "cat.png"
                                << "  "
                                << ""
                                << ""
                                << "  " << texts::cannotCreateFolder << QStringList {};
    QTest::newRow("folder name of 300 bytes")
        << "cat.png" << longName << ""
        << ""
        << "<tmp>/" + longName << texts::badFileName << QStringList {};
    QTest::newRow("file where the folder must be")
        << "cat.png"
        << "out"
        << "out"
        << ""
        << "<tmp>/out" << texts::fileInTheWay << QStringList {};
    // The error names the whole folder asked for, not the file further up that blocks it.
    QTest::newRow("file where a parent folder must be")
        << "cat.png"
        << "out/sub"
        << "out"
        << ""
        << "<tmp>/out/sub" << texts::fileInTheWay << QStringList {};
    QTest::newRow("tile name of 256 bytes")
        << longBase + ".png"
        << "out"
        << ""
        << ""
        << "<tmp>/out/" + longBase + "_1.png" << texts::badFileName << QStringList {};
    // Of the two names left, cat_1.png is the tile written before the failure and cat_2.png is the
    // folder itself. The output folder was there before, so the question comes first and nothing
    // is recorded.
    QTest::newRow("folder where tile 2 must be")
        << "cat.png"
        << "out"
        << ""
        << "out/cat_2.png"
        << "<tmp>/out/cat_2.png" << texts::folderInTheWay << QStringList {"cat_1.png", "cat_2.png"};
}

void TestSplitJob::refusedNames()
{
    QFETCH(QString, picture);
    QFETCH(QString, folder);
    QFETCH(QString, makeFile);
    QFETCH(QString, makeFolder);
    QFETCH(QString, failedPath);
    QFETCH(QString, reason);
    QFETCH(QStringList, left);

    if (!makeFile.isEmpty())
        touch(path(makeFile));
    if (!makeFolder.isEmpty())
        QVERIFY(QDir().mkpath(path(makeFolder)));

    QCOMPARE(split(path(picture), 2, 2, folder), SplitJob::Outcome::Failed);

    if (!makeFolder.isEmpty())
        QCOMPARE(m_dialogs->boxes.takeFirst().kind, FakeDialogs::Box::Question);
    verifyFailure(failedPath.replace("<tmp>", m_workingFolder.path()), reason);
    // Nothing half written is left behind, not even a temporary file.
    const bool blank = folder.trimmed().isEmpty();
    // For a blank name the working folder is looked at instead, to show that no tile landed there.
    const QString output = blank ? m_workingFolder.path() : path(folder);
    // A folder the split created stays recorded, with no tiles.
    const bool created = !blank && makeFolder.isEmpty() && QFileInfo(output).isDir();
    const Records recorded = created ? Records {{folder, 0}} : Records {};
    QCOMPARE(records(*m_folders), recorded);
    if (QFileInfo(output).isDir())
        QCOMPARE(entries(output), left);
    else
        QVERIFY(left.isEmpty());
    if (!makeFile.isEmpty())
        QCOMPARE(contentsOf(path(makeFile)), QByteArray("mine"));
}

// A folder that is there is asked about only for a split that can be made into it.
void TestSplitJob::nameTooLongRefusedBeforeTheQuestion()
{
    const QString longBase(250, QLatin1Char('p')); // its tiles' names have 256 bytes
    QVERIFY(QDir().mkdir(path("out")));

    QCOMPARE(split(path(longBase + ".png"), 2, 2, "out"), SplitJob::Outcome::Failed);

    // This also proves that no question was asked, as it accepts only a single box, the error.
    verifyFailure(path("out/" + longBase + "_1.png"), texts::badFileName);
    QVERIFY(m_files->written.isEmpty());
    QCOMPARE(entries(path("out")), QStringList());
}

void TestSplitJob::stopped_data()
{
    // A stop takes back what the split itself did, including folders it made, but not the removal
    // of the last split's tiles.
    QTest::addColumn<QString>("before"); // "split": a 3 x 2 split of this session; "files": the
                                         // user's files in the folder; empty: no folder yet
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("stopWhenDone");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("gone"); // the folder that is gone afterwards; empty when it stays
    QTest::addColumn<QStringList>("left"); // in the folder afterwards, when it stays
    QTest::addColumn<Records>("recorded");
    QTest::addColumn<Records>("recordedAfterNext"); // once a 2 x 2 split is run again

    const int stopped = int(SplitJob::Outcome::Stopped);
    const QStringList userFiles {"cat_1.png", "cat_3.png", "notes.txt"};
    QTest::newRow("new folder, stopped after 2 of 4 tiles")
        << ""
        << "cat" << 2 << stopped << "cat" << QStringList() << Records {} << Records {{"cat", 4}};
    // Stopped before the first tile, when both a and a/b had been made. Checking for "a" shows
    // that the parent is removed as well.
    QTest::newRow("new folder and its parent, stopped at once")
        << ""
        << "a/b" << 0 << stopped << "a" << QStringList() << Records {} << Records {{"a/b", 4}};
    // The six old tiles were deleted before the cut and the three new ones are taken back, so only
    // notes.txt is left and the record drops from 6 to 0.
    QTest::newRow("last split's folder, stopped after 3 of 4: its old tiles stay removed")
        << "split"
        << "cat" << 3 << stopped << "" << QStringList {"notes.txt"} << Records {{"cat", 0}}
        << Records {{"cat", 4}};
    QTest::newRow("user's files under tile names, stopped after 3 of 4: written back")
        << "files"
        << "cat" << 3 << stopped << "" << userFiles << Records {} << Records {};
    // The stop comes with the report of 4 out of 4, when no tile is left to hold back.
    QTest::newRow("stopped after the last tile: too late, the split is done")
        << ""
        << "cat" << 4 << int(SplitJob::Outcome::Done) << "" << numberedNames("cat_", 4, 1, ".png")
        << Records {{"cat", 4}} << Records {{"cat", 4}};
}

// A stop is heard at the tile it comes at: the cut never goes on to find the file damaged further
// down and take its tiles back a second time, which would delete the user's files that the first
// time had written back.
void TestSplitJob::stoppedSplitOfADamagedFileKeepsTheUsersFiles()
{
    // Stored without compression and cut short: its bands read well for the first rows only.
    QByteArray png;
    {
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(picture(100, 100).save(&buffer, "PNG", 100));
    }
    // About two thirds of the 100 rows can be read, so the first row of tiles is whole and the
    // damage lies well beyond the stop at tile 2.
    touch(path("cat.png"), png.left(png.size() * 2 / 3));
    QVERIFY(QDir().mkdir(path("cat")));
    // 10 x 10 makes 100 tiles and so three digits. These two files lie under the names of the only
    // tiles written before the stop.
    touch(path("cat/cat_001.png"), "mine");
    touch(path("cat/cat_002.png"), "mine too");
    // Taken after the file is written, so that the identity in the document matches the file on
    // disk when the split reads it again.
    const std::optional<FileIdentity> loaded = m_files->roles().queries.identify(path("cat.png"));
    QVERIFY(loaded);
    m_work->stopWhenDone = 2;

    SplitJob job(m_codec, m_files->roles(), *m_dialogs, *m_work, *m_folders);
    ImageDocument reduced;
    reduced.strFilename = path("cat.png");
    // No pixels are given, only the full size and the file's identity, so the cut has to read the
    // picture from the file and could come upon the damage.
    reduced.reduced = ImageDocument::Reduced {{100, 100}, *loaded};
    QCOMPARE(job.run(reduced, testing::counts(10, 10), "cat"), SplitJob::Outcome::Stopped);
    QCOMPARE(contentsOf(path("cat/cat_001.png")), QByteArray("mine"));
    QCOMPARE(contentsOf(path("cat/cat_002.png")), QByteArray("mine too"));
    QCOMPARE(entries(path("cat")), (QStringList {"cat_001.png", "cat_002.png"}));
}

// A stop ends the cut at the next tile: no tile is encoded but those already under way.
void TestSplitJob::stopEncodesNoFurtherTiles()
{
    // Stands in for the real codec because it counts the tiles encoded.
    FakeImageCodec codec;
    m_work->stopWhenDone = 2;
    SplitJob job(codec, m_files->roles(), *m_dialogs, *m_work, *m_folders);
    QCOMPARE(job.run(testing::loadedWhole(picture(100, 100), path("cat.png")),
                     testing::counts(10, 10), "cat"),
             SplitJob::Outcome::Stopped);
    // Two written, the third refused, and at most the tiles the encoders may run ahead by.
    QVERIFY2(codec.encoded <= 8, qPrintable(QString::number(codec.encoded)));
    QVERIFY(!QFileInfo::exists(path("cat")));
}

// A stopped split leaves the folder as it found it after removing the tiles of the last split,
// says nothing, and the next split behaves as after that removal.
void TestSplitJob::stopped()
{
    QFETCH(QString, before);
    QFETCH(QString, folder);
    QFETCH(int, stopWhenDone);
    QFETCH(int, outcome);
    QFETCH(QString, gone);
    QFETCH(QStringList, left);
    QFETCH(Records, recorded);
    QFETCH(Records, recordedAfterNext);

    if (before == QLatin1String("split")) {
        QCOMPARE(split(path("cat.png"), 3, 2, folder), SplitJob::Outcome::Done);
        touch(path("cat/notes.txt"));
    } else if (before == QLatin1String("files")) {
        QVERIFY(QDir().mkdir(path("cat")));
        touch(path("cat/cat_1.png"), "mine");
        touch(path("cat/cat_3.png"), "mine too");
        touch(path("cat/notes.txt"));
    }
    // An empty value means that the folder is not there yet, and then no question is expected.
    const bool existed = !before.isEmpty();
    const QStringList tiles = numberedNames(path(folder + "/cat_"), 4, 1, ".png");
    // The marks are noted before the split, because after an earlier split tiles 1 to 4 may
    // already count as written, while the user's files do not.
    QList<bool> writtenBefore;
    for (const QString &tile : tiles)
        writtenBefore.append(m_folders->wasWritten(tile));
    // The preparing split has filled these lists, and the checks below count from the start of the
    // split under test.
    m_files->written.clear();
    m_files->deleted.clear();
    m_work->labels.clear();
    m_work->reports.clear();
    m_work->stopWhenDone = stopWhenDone;

    QCOMPARE(int(split(path("cat.png"), 2, 2, folder)), outcome);

    // Every tile is a step; the stop is heard before the next tile.
    const int written = std::min(stopWhenDone, 4);
    QCOMPARE(m_work->labels, QStringList {texts::splittingPicture});
    // One report comes before the first tile and one after each tile. Stopped after 2 of 4, the
    // reports are 0, 1 and 2 of 4; stopped at once, there is only 0 of 4.
    QCOMPARE(m_work->reports.size(), written + 1);
    for (int i = 0; i <= written; ++i)
        QCOMPARE(m_work->reports.at(i), (std::pair<qint64, qint64>(i, 4)));
    // Only the first entries are compared, so writes that come after the tiles do not disturb the
    // check.
    QCOMPARE(m_files->written.mid(0, written), tiles.mid(0, written));
    QCOMPARE(m_dialogs->cursorChanges, (QList<bool> {true, false}));
    QList<FakeDialogs::Box::Kind> kinds;
    for (const FakeDialogs::Box &box : std::as_const(m_dialogs->boxes))
        kinds.append(box.kind);
    QList<FakeDialogs::Box::Kind> expectedKinds;
    if (existed)
        expectedKinds.append(FakeDialogs::Box::Question);
    // A stopped split adds neither a message nor an error; only a finished one reports.
    if (outcome == int(SplitJob::Outcome::Done))
        expectedKinds.append(FakeDialogs::Box::Message);
    QCOMPARE(kinds, expectedKinds);

    if (gone.isEmpty())
        QCOMPARE(entries(path(folder)), sorted(left));
    else
        QVERIFY(!QFileInfo::exists(path(gone)));
    QCOMPARE(records(*m_folders), recorded);
    if (before == QLatin1String("files")) {
        QCOMPARE(contentsOf(path("cat/cat_1.png")), QByteArray("mine"));
        QCOMPARE(contentsOf(path("cat/cat_3.png")), QByteArray("mine too"));
    }
    // What this program wrote is as before: a file written back is the user's again, which no
    // later split may delete.
    if (outcome == int(SplitJob::Outcome::Stopped)) {
        for (int i = 0; i < tiles.size(); ++i)
            QCOMPARE(m_folders->wasWritten(tiles.at(i)), writtenBefore.at(i));
    }

    // The next split finds the folder as the stopped one left it.
    m_work->stopWhenDone = -1;
    m_files->deleted.clear();
    QCOMPARE(split(path("cat.png"), 2, 2, folder), SplitJob::Outcome::Done);
    // Where the stop removed the folder, the next split makes it anew without asking, so its
    // closing message is the first box.
    QCOMPARE(m_dialogs->boxes.constFirst().kind,
             gone.isEmpty() ? FakeDialogs::Box::Question : FakeDialogs::Box::Message);
    QCOMPARE(m_dialogs->boxes.constLast().text, texts::splitDone);
    const bool recordedTiles = outcome == int(SplitJob::Outcome::Done);
    // Only the finished split left recorded tiles, 4 of them, for the next one to delete. After a
    // stop there are none, even where the folder is still recorded.
    QCOMPARE(m_files->deleted.size(), recordedTiles ? 4 : 0);
    QStringList tilesAndOthers = numberedNames("cat_", 4, 1, ".png");
    // The user's cat_1.png and cat_3.png share their names with tiles and are written over this
    // time, so those names must not be listed twice.
    for (const QString &name : std::as_const(left)) {
        if (!tilesAndOthers.contains(name))
            tilesAndOthers.append(name);
    }
    QCOMPARE(entries(path(folder)), sorted(tilesAndOthers));
    QCOMPARE(records(*m_folders), recordedAfterNext);
}

// No application object is created, so the split and its fakes have to work without one.
QTEST_APPLESS_MAIN(TestSplitJob)
#include "tst_splitjob.moc"
