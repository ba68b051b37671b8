#include "fakebackgroundwork.h"
#include "fakedialogs.h"
#include "fakedurablefiles.h"
#include "imagecodec.h"
#include "settings.h"
#include "splitjob.h"
#include "texts.h"

#include "folderlisting.h"
#include "folderrecords.h"
#include "loadeddocument.h"
#include "windowtiles.h"
#include "workingfolder.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <QTest>

#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;
using namespace morvane::testing;

namespace {

// Settings files the tests prepare and read back themselves.
RealFileSystem realFiles;

// Noise, so that PNG cannot shrink the tiles and a small disk fills after a few of them.
QImage noise(int width, int height)
{
    std::mt19937 random(7);
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random() | 0xff000000u;
    }
    return image;
}

QStringList tileNames(int from, int to)
{
    QStringList names;
    for (int number = from; number <= to; ++number)
        names.append(QStringLiteral("pic_%1.png").arg(number));
    return names;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills the file system holding `folder` to the last byte.
void fill(const QString &folder)
{
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) { }
    while (filler.write("f", 1) == 1) { }
}

const QByteArray layout34 = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                            "<division>\r\n"
                            "\t<width>3</width>\r\n"
                            "\t<height>4</height>\r\n"
                            "</division>";

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void diskFullMidSplit_data();
    void diskFullMidSplit();
    void tileNameTaken_data();
    void tileNameTaken();
    void folderRemovedBetweenSplits();
    void settingsDiskFull();
    void settingsUnchangeable_data();
    void settingsUnchangeable();
    void settingsFolderGone_data();
    void settingsFolderGone();
    void settingsNameTakenByNoFile_data();
    void settingsNameTakenByNoFile();

private:
    QString path(const QString &relative) const { return m_workingFolder.filePath(relative); }
    // A small file system of its own at `relative`; false (and the test skipped) where this
    // machine does not allow mounting one.
    bool mountSmallDisk(const QString &relative, const QByteArray &size);
    void resizeSmallDisk(const QByteArray &size);
    bool makeImmutable(const QString &file);
    SplitJob::Outcome split(const QImage &clean, int columns, int rows);
    // Every tile among `present`, of `tile` pixels and `columns` to a row, decodes whole to the
    // pixels it was cut from.
    void verifyTiles(const QImage &clean, QSize tile, int columns, const QStringList &present);

    testing::WorkingFolder m_workingFolder;
    QString m_mountPoint;
    QStringList m_immutable;
    RealImageCodec m_codec;
    std::unique_ptr<FakeDurableFiles> m_files;
    std::unique_ptr<FakeDialogs> m_dialogs;
    FakeBackgroundWork m_work;
    std::unique_ptr<FolderList> m_folders;
    const QString m_folder = QStringLiteral("disk/out");
};

void TestFaults::init()
{
    QVERIFY(m_workingFolder.enter());
    QVERIFY(QDir().mkpath(path(QStringLiteral("disk"))));
    m_files = std::make_unique<FakeDurableFiles>();
    m_dialogs = std::make_unique<FakeDialogs>();
    m_folders = std::make_unique<FolderList>();
}

void TestFaults::cleanup()
{
    const bool stayed = m_workingFolder.leave();
    for (const QString &file : std::as_const(m_immutable))
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
    m_immutable.clear();
    if (!m_mountPoint.isEmpty()) {
        QCOMPARE(::umount(QFile::encodeName(m_mountPoint).constData()), 0);
        m_mountPoint.clear();
    }
    m_workingFolder.remove();
    QVERIFY2(stayed, "no fault moves the working directory");
    QVERIFY(!m_dialogs->waitCursor);
}

bool TestFaults::mountSmallDisk(const QString &relative, const QByteArray &size)
{
    if (::geteuid() != 0) {
        QTest::qSkip("mounting a small file system needs root", __FILE__, __LINE__);
        return false;
    }
    const QByteArray target = QFile::encodeName(path(relative));
    if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                ("size=" + size).constData())
        != 0) {
        const QByteArray why = "cannot mount a tmpfs here: " + qt_error_string(errno).toLocal8Bit();
        QTest::qSkip(why.constData(), __FILE__, __LINE__);
        return false;
    }
    m_mountPoint = path(relative);
    return true;
}

void TestFaults::resizeSmallDisk(const QByteArray &size)
{
    QCOMPARE(::mount("tmpfs", QFile::encodeName(m_mountPoint).constData(), "tmpfs", MS_REMOUNT,
                     ("size=" + size).constData()),
             0);
}

bool TestFaults::makeImmutable(const QString &file)
{
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), file}) != 0)
        return false;
    m_immutable.append(file);
    return true;
}

SplitJob::Outcome TestFaults::split(const QImage &clean, int columns, int rows)
{
    m_dialogs->boxes.clear();
    m_dialogs->cursorChanges.clear();
    m_files->deleted.clear();
    SplitJob job(m_codec, m_files->roles(), *m_dialogs, m_work, *m_folders);
    return job.run(testing::loadedWhole(clean, path(QStringLiteral("pic.png"))),
                   testing::counts(columns, rows), m_folder);
}

void TestFaults::verifyTiles(const QImage &clean, QSize tile, int columns,
                             const QStringList &present)
{
    static const QRegularExpression tileName(QStringLiteral("^pic_(\\d+)\\.png$"));
    for (const QString &name : present) {
        const QRegularExpressionMatch match = tileName.match(name);
        if (!match.hasMatch())
            continue;
        const int index = match.captured(1).toInt() - 1;
        const QImage expected = clean.copy(
            QRect(QPoint(index % columns * tile.width(), index / columns * tile.height()), tile));
        const DecodedImage decoded = m_codec.decode(path(m_folder + QLatin1Char('/') + name));
        QVERIFY2(decoded.ok(), qPrintable(name + QLatin1String(": ") + decoded.reason));
        QVERIFY2(decoded.image == expected, qPrintable(name));
    }
}

void TestFaults::diskFullMidSplit_data()
{
    QTest::addColumn<bool>("realDisk"); // a small tmpfs, or the failure injected

    QTest::newRow("small tmpfs fills up") << true;
    QTest::newRow("injected full disk") << false;
}

// A split runs out of space part way: the user is told which tile and why, every tile written
// is whole, the record keeps its old count, and once there is room again the next split removes
// exactly the recorded tiles this program wrote.
void TestFaults::diskFullMidSplit()
{
    QFETCH(bool, realDisk);
    if (realDisk && !mountSmallDisk(QStringLiteral("disk"), "300k"))
        return;

    // The last complete split here: two small tiles, and a file of the user's.
    const QImage small = noise(40, 40);
    QCOMPARE(split(small, 2, 1), SplitJob::Outcome::Done);
    QCOMPARE(records(*m_folders), (Records {{m_folder, 2}}));
    writeBytes(path(m_folder + QStringLiteral("/notes.txt")), "mine");

    // Six tiles of about 120 kB each do not fit in 300 kB.
    const QImage large = noise(600, 400);
    m_files->failureReason = texts::diskFull;
    if (!realDisk)
        m_files->failWriteAfter = int(m_files->written.size()) + 2;
    QCOMPARE(split(large, 3, 2), SplitJob::Outcome::Failed);

    const QStringList left = entries(path(m_folder));
    QVERIFY(left.size() > 1 && left.size() < 7);
    const int written = int(left.size()) - 1;
    // Written in number order and nothing else: no temporary file, nothing under the next name.
    QCOMPARE(left, sorted(tileNames(1, written) << QStringLiteral("notes.txt")));
    QCOMPARE(m_dialogs->boxes.size(), 2);
    QCOMPARE(m_dialogs->boxes[0].kind, FakeDialogs::Box::Question);
    QCOMPARE(m_dialogs->boxes[1].kind, FakeDialogs::Box::Error);
    const QString failedTile = path(m_folder + QStringLiteral("/pic_%1.png").arg(written + 1));
    QCOMPARE(m_dialogs->boxes[1].text,
             texts::failure(texts::splitFailed, failedTile, texts::diskFull));
    QCOMPARE(m_dialogs->boxes[1].caption, texts::caption);
    QCOMPARE(m_dialogs->cursorChanges, (QList<bool> {true, false}));
    verifyTiles(large, {200, 200}, 3, left);
    for (const QString &name : tileNames(1, written))
        QVERIFY(m_folders->wasWritten(path(m_folder + QLatin1Char('/') + name)));
    QVERIFY(!m_folders->wasWritten(failedTile));
    QCOMPARE(records(*m_folders), (Records {{m_folder, 2}}));

    // Room again: the two recorded tiles go first, then the new ones.
    if (realDisk)
        resizeSmallDisk("4m");
    else
        m_files->failWriteAfter = -1;
    QCOMPARE(split(large, 3, 2), SplitJob::Outcome::Done);
    QStringList deleted;
    for (const QString &name : tileNames(1, 2))
        deleted.append(path(m_folder + QLatin1Char('/') + name));
    QCOMPARE(m_files->deleted, deleted);
    QCOMPARE(entries(path(m_folder)), sorted(tileNames(1, 6) << QStringLiteral("notes.txt")));
    verifyTiles(large, {200, 200}, 3, tileNames(1, 6));
    QCOMPARE(contentsOf(path(m_folder + QStringLiteral("/notes.txt"))), QByteArray("mine"));
    QCOMPARE(records(*m_folders), (Records {{m_folder, 6}}));
}

void TestFaults::tileNameTaken_data()
{
    QTest::addColumn<bool>("recorded"); // the folder holds the last split's tiles
    QTest::addColumn<bool>("immutable"); // the name is taken by a file that cannot be changed
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("unchangeable file under a tile's name")
        << false << true << texts::accessDenied << tileNames(1, 3);
    QTest::newRow("folder under a tile's name")
        << false << false << texts::folderInTheWay << tileNames(1, 3);
    QTest::newRow("unchangeable tile of the last split")
        << true << true << texts::accessDenied << tileNames(3, 6);
}

// Tile 3's name is taken by something the split cannot replace or delete: it stops there with
// the reason, and the thing in the way keeps its contents.
void TestFaults::tileNameTaken()
{
    QFETCH(bool, recorded);
    QFETCH(bool, immutable);
    QFETCH(QString, reason);
    QFETCH(QStringList, left);

    const QImage clean = noise(60, 40);
    const QString blocker = path(m_folder + QStringLiteral("/pic_3.png"));
    QByteArray blockerBytes = "mine";
    if (recorded) {
        QCOMPARE(split(clean, 3, 2), SplitJob::Outcome::Done);
        blockerBytes = contentsOf(blocker);
    } else {
        QVERIFY(QDir().mkpath(path(m_folder)));
    }
    if (immutable) {
        if (!recorded)
            writeBytes(blocker, blockerBytes);
        if (!makeImmutable(blocker))
            QSKIP("chattr +i is not available on this file system");
    } else {
        QVERIFY(QDir().mkpath(blocker));
        writeBytes(blocker + QStringLiteral("/inside.txt"), blockerBytes);
    }
    const Records before = records(*m_folders);

    QCOMPARE(split(clean, 2, 2), SplitJob::Outcome::Failed);

    QCOMPARE(m_dialogs->boxes.size(), 2);
    QCOMPARE(m_dialogs->boxes[0].kind, FakeDialogs::Box::Question);
    QCOMPARE(m_dialogs->boxes[1].text, texts::failure(texts::splitFailed, blocker, reason));
    QCOMPARE(entries(path(m_folder)), left);
    QCOMPARE(contentsOf(immutable ? blocker : blocker + QStringLiteral("/inside.txt")),
             blockerBytes);
    if (!recorded)
        verifyTiles(clean, {30, 20}, 2, tileNames(1, 2));
    QCOMPARE(records(*m_folders), before);
}

// The recorded folder is removed outside the program: the next split creates it again under
// the same name with a second entry, and the split after that cleans up by the first entry.
void TestFaults::folderRemovedBetweenSplits()
{
    const QImage clean = noise(60, 40);
    QCOMPARE(split(clean, 3, 2), SplitJob::Outcome::Done);
    QVERIFY(QDir(path(m_folder)).removeRecursively());

    QCOMPARE(split(clean, 2, 2), SplitJob::Outcome::Done);
    QCOMPARE(m_dialogs->boxes.size(), 1); // no question: the folder was not there
    QCOMPARE(m_dialogs->boxes[0].text, texts::splitDone);
    QVERIFY(m_files->deleted.isEmpty());
    QCOMPARE(entries(path(m_folder)), tileNames(1, 4));
    QCOMPARE(records(*m_folders), (Records {{m_folder, 4}, {m_folder, 4}}));

    QCOMPARE(split(clean, 1, 1), SplitJob::Outcome::Done);
    QCOMPARE(m_files->deleted.size(), 4);
    QCOMPARE(entries(path(m_folder)), tileNames(1, 1));
    verifyTiles(clean, {60, 40}, 1, tileNames(1, 1));
    QCOMPARE(records(*m_folders), (Records {{m_folder, 1}, {m_folder, 1}}));
}

// Closing with the settings' disk full: the write fails at once and the old file stays whole.
void TestFaults::settingsDiskFull()
{
    if (!mountSmallDisk(QStringLiteral("disk"), "64k"))
        return;
    const QString settings = path(QStringLiteral("disk/Setting.xml"));
    writeBytes(settings, layout34);
    fill(path(QStringLiteral("disk")));

    const FileResult refused
        = writeSettings(realFiles, realFiles, settings, QStringLiteral("9"), QStringLiteral("9"));
    QVERIFY(!refused.ok());
    QVERIFY(!refused.reason.isEmpty());
    QCOMPARE(contentsOf(settings), layout34);
    QCOMPARE(entries(path(QStringLiteral("disk"))),
             (QStringList {QStringLiteral("Setting.xml"), QStringLiteral("filler")}));
    const SettingsRead read = readSettings(realFiles, settings);
    QCOMPARE(read.width, std::optional(QStringLiteral("3")));
    QCOMPARE(read.height, std::optional(QStringLiteral("4")));
}

void TestFaults::settingsUnchangeable_data()
{
    QTest::addColumn<QString>("locked"); // relative to the settings folder; "." for the folder

    QTest::newRow("settings file cannot be changed") << "Setting.xml";
    QTest::newRow("settings folder cannot be changed") << ".";
}

// Rights do not stop root: a file or folder that cannot be changed at all stands for a settings
// file the user may not write. The write fails, and the old file stays whole and alone.
void TestFaults::settingsUnchangeable()
{
    QFETCH(QString, locked);

    const QString folder = path(QStringLiteral("config"));
    const QString settings = folder + QStringLiteral("/Setting.xml");
    QVERIFY(writeSettings(realFiles, realFiles, settings, QStringLiteral("3"), QStringLiteral("4"))
                .ok());
    if (!makeImmutable(QDir(folder).filePath(locked)))
        QSKIP("chattr +i is not available on this file system");

    const FileResult refused
        = writeSettings(realFiles, realFiles, settings, QStringLiteral("9"), QStringLiteral("9"));
    QVERIFY(!refused.ok());
    QVERIFY(!refused.reason.isEmpty());
    QCOMPARE(contentsOf(settings), layout34);
    QCOMPARE(entries(folder), QStringList {QStringLiteral("Setting.xml")});
}

void TestFaults::settingsFolderGone_data()
{
    QTest::addColumn<bool>("fileInTheWay"); // a file stands where the folder was
    QTest::addColumn<bool>("written");

    QTest::newRow("folder removed") << false << true;
    QTest::newRow("file in the folder's place") << true << false;
}

// The settings folder disappears while the program runs: it is made again at close, or, when
// it cannot be, the write fails with a reason and nothing else is touched.
void TestFaults::settingsFolderGone()
{
    QFETCH(bool, fileInTheWay);
    QFETCH(bool, written);

    const QString folder = path(QStringLiteral("config"));
    const QString settings = folder + QStringLiteral("/Setting.xml");
    QVERIFY(writeSettings(realFiles, realFiles, settings, QStringLiteral("3"), QStringLiteral("4"))
                .ok());
    QVERIFY(QDir(folder).removeRecursively());
    if (fileInTheWay)
        writeBytes(folder, "mine");

    QCOMPARE(writeSettings(realFiles, realFiles, settings, QStringLiteral("5"), QStringLiteral("6"))
                 .ok(),
             written);
    if (fileInTheWay)
        QCOMPARE(contentsOf(folder), QByteArray("mine"));
    else
        QCOMPARE(contentsOf(settings), composeSettings(QStringLiteral("5"), QStringLiteral("6")));
}

void TestFaults::settingsNameTakenByNoFile_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("endless device") << "device";
    QTest::newRow("pipe without a writer") << "pipe";
    QTest::newRow("file larger than any settings") << "large";
}

// Something other than a settings file under the name fails the read at once, without waiting
// for a writer or reading without end.
void TestFaults::settingsNameTakenByNoFile()
{
    QFETCH(QString, kind);

    const QString settings = path(QStringLiteral("Setting.xml"));
    if (kind == QLatin1String("device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), settings));
    } else if (kind == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    } else {
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(1) << 30)); // sparse: no gigabyte is written
    }

    const SettingsRead read = readSettings(realFiles, settings);
    QVERIFY(read.fileFound);
    QVERIFY(!read.error.isEmpty());
    QVERIFY(!read.width);
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
