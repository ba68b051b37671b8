/*
 * Tests the three routes by which a picture gets into the document, namely a drop, the command
 * line and the open dialog, and the splitting of what was loaded. Pictures are real files in a
 * temporary folder, read by the real codec, while fakes play the dialogs, the background work and
 * the durable files, record what happened and can be told to refuse or stop. A rule runs through
 * many of the tests: a load that fails, is cancelled or is stopped leaves document and working
 * directory as they were. A successful load moves the working directory to the picture's folder,
 * so init() notes the old one and builds everything anew, and cleanup() goes back to it.
 */
#include "fakebackgroundwork.h"
#include "fakedialogs.h"
#include "fakedurablefiles.h"
#include "grid.h"
#include "imagecodec.h"
#include "imagedocument.h"
#include "loading.h"
#include "memorybudget.h"
#include "splitjob.h"
#include "texts.h"
#include "tilecutter.h"
#include "windowtiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvane;
using namespace morvane::testing;

namespace {

// Stands first in each command line the tests build, as the program's own path does in its
// arguments. It has no extension, so the extension test would turn it down as a picture too.
const QString programPath = QStringLiteral("/usr/bin/morvane");

} // namespace

class TestLoading : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void extensionTest_data();
    void extensionTest();
    void routesSideBySide_data();
    void routesSideBySide();
    void commandLineWordsResolveAgainstStart_data();
    void commandLineWordsResolveAgainstStart();
    void failedLoadChangesNothing_data();
    void failedLoadChangesNothing();
    void refusedPictureLeavesTheDecodersWords_data();
    void refusedPictureLeavesTheDecodersWords();
    void firstFailedLoadLeavesDocumentEmpty();
    void folderThatCannotBeEnteredChangesNothing();
    void openCancelledChangesNothing();
    void corpusPictures_data();
    void corpusPictures();
    void namesNotUtf8_data();
    void namesNotUtf8();
    void tooLargePictureIsKeptReduced();
    void stoppedLoad_data();
    void stoppedLoad();
    void splitTakesTheStyleReadWithThePixels();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    void savePicture(const QString &name, QSize size, const char *format);
    void writeFile(const QString &name, const QByteArray &contents);
    // The route on the names in the test folder; the open route takes exactly one.
    bool runRoute(const QString &route, const QStringList &names);
    // A picture loaded from a folder of its own, so a later failure can be seen to keep it.
    void loadFirstPicture();

    // The working directory from before the test. runRoute also passes it as the folder the
    // program was started in.
    QString m_startDirectory;
    // Replacing the pointer in init() destroys the former object, which deletes its folder with
    // the files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared by the tests, unlike the fakes, which init() makes anew.
    RealImageCodec m_codec;
    std::unique_ptr<FakeDurableFiles> m_files;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<FakeBackgroundWork> m_work;
    // Declared after the fakes it is given, so on destruction it goes before them.
    std::unique_ptr<ImageLoader> m_loader;
    ImageDocument m_document;
};

void TestLoading::init()
{
    // Has to be read before a route runs, since a successful load changes the directory.
    m_startDirectory = QDir::currentPath();
    m_dir = std::make_unique<QTemporaryDir>();
    // When a check in init() fails, Qt Test skips the test itself, so no test runs without its
    // folder.
    QVERIFY(m_dir->isValid());
    m_files = std::make_unique<FakeDurableFiles>();
    m_dialogs = std::make_unique<FakeDialogs>();
    m_work = std::make_unique<FakeBackgroundWork>();
    m_loader = std::make_unique<ImageLoader>(m_codec, m_files->roles().queries, *m_files,
                                             *m_dialogs, *m_work);
    // The same TestLoading object serves all tests, so a picture loaded by the one before has to
    // be dropped here.
    m_document = {};

    // No two of these pictures have the same size, so the size of the loaded picture tells which
    // file was taken.
    savePicture(QStringLiteral("a.png"), {6, 4}, "PNG");
    savePicture(QStringLiteral("b.bmp"), {5, 3}, "BMP");
    savePicture(QStringLiteral("c.jpg"), {8, 8}, "JPEG");
    savePicture(QStringLiteral("y.PNG"), {7, 2}, "PNG");
    savePicture(QStringLiteral("z.Jpg"), {3, 9}, "JPEG");
    savePicture(QStringLiteral("pic.jpeg"), {4, 4}, "JPEG");
    savePicture(QStringLiteral("sub/rel.png"), {2, 5}, "PNG");
    savePicture(QStringLiteral("first/good.png"), {10, 10}, "PNG");
    writeFile(QStringLiteral("x.txt"), "not a picture");
    // Passes the extension test by its name and then fails in the decoder.
    writeFile(QStringLiteral("broken.png"), "not a picture either");
    // A folder whose name looks like a picture gets past a check of the name and fails when it is
    // read.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder.png")));
}

void TestLoading::cleanup()
{
    // Leaves the temporary folder before the next init() deletes it.
    QVERIFY(QDir::setCurrent(m_startDirectory));
}

void TestLoading::savePicture(const QString &name, QSize size, const char *format)
{
    // Names such as sub/rel.png need their folder first. mkpath also succeeds when the folder is
    // already there.
    QVERIFY(QDir(m_dir->path()).mkpath(QFileInfo(path(name)).path()));
    // A format without alpha, so that the ARGB32 found after a load must come from the loader's
    // own conversion.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 90));
    // The format argument decides how the file is encoded, not the extension.
    // splitTakesTheStyleReadWithThePixels uses this to put PNG data into a file named .jpg.
    QVERIFY(image.save(path(name), format));
}

void TestLoading::writeFile(const QString &name, const QByteArray &contents)
{
    QFile file(path(name));
    // WriteOnly empties an existing file, so shorter contents leave no old bytes behind them.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

// Returns what the route itself returns. A route name other than the first two ends up at the open
// dialog, which uses the first name, so the list must not be empty there.
bool TestLoading::runRoute(const QString &route, const QStringList &names)
{
    QStringList paths;
    for (const QString &name : names)
        paths.append(path(name));
    if (route == QLatin1String("drop"))
        return m_loader->dropRoute(m_document, paths);
    if (route == QLatin1String("command line"))
        return m_loader->scanCommandLine(m_document, QStringList {programPath} + paths,
                                         m_startDirectory);
    // The fake dialog answers with this file as if the user had picked it.
    m_dialogs->chosenFile = paths.first();
    return m_loader->openCommand(m_document);
}

void TestLoading::loadFirstPicture()
{
    QVERIFY(m_loader->dropRoute(m_document, {path(QStringLiteral("first/good.png"))}));
    // The pictures are filled with one colour that is not black, so from here on the working copy
    // differs from the clean one. A later comparison then notices if one was replaced by the
    // other.
    m_document.bmpPicBox.setPixel(0, 0, qRgb(0, 0, 0)); // a grid line, to see it is kept
    // Forgets the directory change of this load, so that an empty list later on means the second
    // load made none.
    m_files->directoryChanges.clear();
}

// The part after the last dot of the file name decides, in capitals or not. The codec could read
// .jpeg, and the open dialog does load it, but this test refuses it for dropped files and command
// line words.
void TestLoading::extensionTest_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("png") << "/pics/cat.png" << true;
    QTest::newRow("bmp") << "/pics/cat.bmp" << true;
    QTest::newRow("jpg") << "/pics/cat.jpg" << true;
    QTest::newRow("capitals PNG") << "/pics/cat.PNG" << true;
    QTest::newRow("mixed case Jpg") << "/pics/cat.Jpg" << true;
    QTest::newRow("only the last extension") << "/pics/photo.old.png" << true;
    QTest::newRow("whole name is the extension") << "/pics/.png" << true;
    QTest::newRow("relative word") << "cat.bmp" << true;
    QTest::newRow("jpeg") << "/pics/cat.jpeg" << false;
    QTest::newRow("gif") << "/pics/cat.gif" << false;
    QTest::newRow("no extension") << "/pics/cat" << false;
    // Nothing follows the last dot, so the extension is empty.
    QTest::newRow("ends in a dot") << "/pics/cat.png." << false;
    // The dot belongs to the folder, and the file name itself has none.
    QTest::newRow("dot only in the folder") << "/pics.png/cat" << false;
    QTest::newRow("png without its dot") << "/pics/catpng" << false;
    QTest::newRow("text file named after a picture") << "/pics/cat.png.txt" << false;
    QTest::newRow("program path") << programPath << false;
}

void TestLoading::extensionTest()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    QCOMPARE(paths::isAcceptedImagePath(path), accepted);
}

void TestLoading::routesSideBySide_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("loaded"); // empty when nothing is taken
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("named"); // the file a message names, when one is shown

    const QStringList capitals {QStringLiteral("x.txt"), QStringLiteral("y.PNG")};
    const QStringList twoPictures {QStringLiteral("b.bmp"), QStringLiteral("a.png")};
    const QStringList jpeg {QStringLiteral("pic.jpeg")};
    const QStringList text {QStringLiteral("x.txt")};
    // The first word names no file and the second is the folder init() made for sub/rel.png. That
    // leaves pic.jpeg as the first existing file, and x.txt behind it goes unmentioned.
    const QStringList missingThenJpeg {QStringLiteral("gone.png.txt"), QStringLiteral("sub"),
                                       QStringLiteral("pic.jpeg"), QStringLiteral("x.txt")};
    // Both routes get the same names and must take the same picture; they differ in whether a
    // refusal is explained.
    for (const QString &route : {QStringLiteral("drop"), QStringLiteral("command line")}) {
        const QByteArray r = route.toUtf8();
        const bool commandLine = route == QLatin1String("command line");
        QTest::addRow("%s: capitals after a text file", r.data())
            << route << capitals << "y.PNG" << QSize(7, 2) << "";
        QTest::addRow("%s: first accepted picture wins", r.data())
            << route << twoPictures << "b.bmp" << QSize(5, 3) << "";
        QTest::addRow("%s: jpg", r.data())
            << route << QStringList {"z.Jpg"} << "z.Jpg" << QSize(3, 9) << "";
        // Only the command line says why: it is what "Open with" on the desktop uses.
        QTest::addRow("%s: jpeg refused", r.data())
            << route << jpeg << "" << QSize() << (commandLine ? "pic.jpeg" : "");
        QTest::addRow("%s: no picture", r.data())
            << route << text << "" << QSize() << (commandLine ? "x.txt" : "");
    }
    // A missing file and a folder are passed over; only the first file is named.
    QTest::newRow("command line: the first existing file is named")
        << "command line" << missingThenJpeg << "" << QSize() << "pic.jpeg";
    // With no existing file to name, the command line stays silent as well.
    QTest::newRow("command line: only missing files")
        << "command line" << QStringList {"gone.gif", "gone.jpeg"} << "" << QSize() << "";
    QTest::newRow("drop: nothing dropped") << "drop" << QStringList() << "" << QSize() << "";
    QTest::newRow("command line: program path only")
        << "command line" << QStringList() << "" << QSize() << "";
    QTest::newRow("open: png") << "open" << QStringList {"a.png"} << "a.png" << QSize(6, 4) << "";
    QTest::newRow("open: jpeg, no extension test")
        << "open" << jpeg << "pic.jpeg" << QSize(4, 4) << "";
    QTest::newRow("open: jpg") << "open" << QStringList {"c.jpg"} << "c.jpg" << QSize(8, 8) << "";
}

void TestLoading::routesSideBySide()
{
    QFETCH(QString, route);
    QFETCH(QStringList, names);
    QFETCH(QString, loaded);
    QFETCH(QSize, size);
    QFETCH(QString, named);

    // The open dialog chooses one file.
    QVERIFY(route != QLatin1String("open") || names.size() == 1);
    // Starts from a folder that holds none of the pictures, so that both a change of directory and
    // its absence can be seen.
    QVERIFY(QDir::setCurrent(QDir::rootPath()));
    const bool result = runRoute(route, names);
    // A refusal may be silent or explained, depending on the route, so the messages are checked
    // apart from the result.
    if (named.isEmpty()) {
        QVERIFY(m_dialogs->boxes.isEmpty());
    } else {
        QCOMPARE(m_dialogs->boxes.size(), 1);
        QCOMPARE(m_dialogs->boxes.first().kind, FakeDialogs::Box::Error);
        QCOMPARE(m_dialogs->boxes.first().text,
                 texts::failure(texts::openFailed, path(named), texts::extensionNotAccepted));
    }
    if (loaded.isEmpty()) {
        QVERIFY(!result);
        QVERIFY(!m_document.isLoaded());
        QVERIFY(m_document.strFilename.isEmpty());
        QVERIFY(m_files->directoryChanges.isEmpty());
        QCOMPARE(QDir::currentPath(), QDir::rootPath());
        return;
    }
    QVERIFY(result);
    QCOMPARE(m_document.strFilename, path(loaded));
    QCOMPARE(QDir::currentPath(), m_dir->path());
    QCOMPARE(m_document.bmpPicBox.size(), size);
    QCOMPARE(m_document.bmpPicBox.format(), QImage::Format_ARGB32);
    // Equal pixels in separate memory: drawing on one copy must leave the other clean. constBits()
    // matters here, because bits() would detach a shared image and so create the difference the
    // check looks for.
    QCOMPARE(m_document.prevBmpPicBox, m_document.bmpPicBox);
    QVERIFY(m_document.prevBmpPicBox.constBits() != m_document.bmpPicBox.constBits());
    if (route == QLatin1String("open"))
        QCOMPARE(m_dialogs->lastFilter, texts::openFilter);
}

void TestLoading::commandLineWordsResolveAgainstStart_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("loaded");

    QTest::newRow("bare name") << "a.png"
                               << "a.png";
    QTest::newRow("relative folder") << "sub/rel.png"
                                     << "sub/rel.png";
    QTest::newRow("dot folder") << "./sub/rel.png"
                                << "sub/rel.png";
}

void TestLoading::commandLineWordsResolveAgainstStart()
{
    QFETCH(QString, word);
    QFETCH(QString, loaded);

    // The working directory differs from the start directory, as it may by the time a route
    // runs; the word still means what it meant where the program was started.
    QVERIFY(QDir::setCurrent(QDir::rootPath()));
    QVERIFY(m_loader->scanCommandLine(m_document, {programPath, word}, m_dir->path()));
    // The name may still contain the "./" of the given word, so it is tidied before the
    // comparison.
    QCOMPARE(QDir::cleanPath(m_document.strFilename), path(loaded));
    QVERIFY(QFileInfo(m_document.strFilename).isAbsolute());
    // For sub/rel.png this is the folder sub, not the folder the program was started in.
    QCOMPARE(QDir::currentPath(), QFileInfo(path(loaded)).path());
    QVERIFY(m_document.isLoaded());
}

// Each name ends in .png and so passes the extension test on the two routes that have one. The
// failures come later, when the file is looked up, read or decoded, and the three routes must
// report them alike.
void TestLoading::failedLoadChangesNothing_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    const QString folder = QStringLiteral("folder.png");
    const QString missing = QStringLiteral("gone.png");
    const QString broken = QStringLiteral("broken.png");
    for (const QString &route :
         {QStringLiteral("drop"), QStringLiteral("command line"), QStringLiteral("open")}) {
        const QByteArray r = route.toUtf8();
        QTest::addRow("%s: folder named like a picture", r.data())
            << route << folder << texts::cannotReadFile;
        QTest::addRow("%s: missing file", r.data()) << route << missing << texts::fileNotFound;
        QTest::addRow("%s: not a picture", r.data()) << route << broken << texts::badImage;
    }
}

void TestLoading::failedLoadChangesNothing()
{
    QFETCH(QString, route);
    QFETCH(QString, name);
    QFETCH(QString, reason);

    loadFirstPicture();
    // QImage shares its pixels until one side is written to, so this copy is cheap and still keeps
    // the old state.
    const ImageDocument before = m_document;
    const QString folderBefore = QDir::currentPath();

    QVERIFY(!runRoute(route, {name}));
    QCOMPARE(m_document.strFilename, before.strFilename);
    // The black pixel set by loadFirstPicture is part of this comparison, so a working copy
    // quietly redrawn from the clean picture would fail it.
    QCOMPARE(m_document.bmpPicBox, before.bmpPicBox);
    QCOMPARE(m_document.prevBmpPicBox, before.prevBmpPicBox);
    QCOMPARE(QDir::currentPath(), folderBefore);
    QVERIFY(m_files->directoryChanges.isEmpty());
    QCOMPARE(m_dialogs->boxes.size(), 1);
    QCOMPARE(m_dialogs->boxes.first().kind, FakeDialogs::Box::Error);
    QCOMPARE(m_dialogs->boxes.first().caption, QStringLiteral("Morvane"));
    // The sentence is spelled out here instead of taken from texts, which pins its wording and the
    // order of its three lines: what failed, which file, why.
    QCOMPARE(m_dialogs->boxes.first().text,
             QStringLiteral("画像を開けませんでした。\n") + path(name) + u'\n' + reason);
}

// An offset names one byte to damage and a length cuts the file short; -1 leaves that step out.
void TestLoading::refusedPictureLeavesTheDecodersWords_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("words");
    // The header's checksum spoilt; the file cut in the middle of its data.
    QTest::newRow("PNG, libpng") << QStringLiteral("first/good.png") << 29 << -1
                                 << QStringLiteral("IHDR: CRC error");
    QTest::newRow("JPEG, libjpeg")
        << QStringLiteral("c.jpg") << -1 << 400 << QStringLiteral("Premature end of JPEG file");
}

// The user reads the program's reason; the libraries' own words go to the log for a bug report.
void TestLoading::refusedPictureLeavesTheDecodersWords()
{
    QFETCH(QString, name);
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(QString, words);
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    if (offset >= 0)
        bytes[offset] = char(bytes[offset] ^ 0x55);
    if (length >= 0) {
        // Were the file no longer than this, truncate() would leave it whole and the load would
        // succeed.
        QVERIFY(length < bytes.size());
        bytes.truncate(length);
    }
    writeFile(name, bytes);

    // Has to be announced before the load. If the warning does not appear, Qt Test fails the test,
    // so this line is itself a check. The path is escaped because a dot in it would otherwise
    // match any character.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::escape(path(name))
                                            + QStringLiteral(".*")
                                            + QRegularExpression::escape(words)));
    QVERIFY(!m_loader->dropRoute(m_document, {path(name)}));
    QCOMPARE(m_dialogs->boxes.size(), 1);
    QCOMPARE(m_dialogs->boxes.first().text,
             texts::failure(texts::openFailed, path(name), texts::badImage));
}

void TestLoading::firstFailedLoadLeavesDocumentEmpty()
{
    // The command line's first accepted word is the only one tried: a failure there is the
    // end of the scan, and start-up goes on as without a picture.
    QVERIFY(!m_loader->scanCommandLine(
        m_document, {programPath, QStringLiteral("broken.png"), QStringLiteral("a.png")},
        m_dir->path()));
    QVERIFY(!m_document.isLoaded());
    QVERIFY(m_document.strFilename.isEmpty());
    QVERIFY(m_document.bmpPicBox.isNull());
    // No picture was loaded, so the program stays in the folder it was started in.
    QCOMPARE(QDir::currentPath(), m_startDirectory);
    QCOMPARE(m_dialogs->boxes.size(), 1);
}

void TestLoading::folderThatCannotBeEnteredChangesNothing()
{
    // The picture itself is good, so the refused change of directory is the one cause of failure.
    // The document must not end up holding a picture whose folder could not be entered.
    m_files->refuseDirectoryChange = true;
    QVERIFY(!m_loader->dropRoute(m_document, {path(QStringLiteral("a.png"))}));
    QVERIFY(!m_document.isLoaded());
    QVERIFY(m_document.strFilename.isEmpty());
    QCOMPARE(m_dialogs->boxes.size(), 1);
    // Only message and file are pinned here; the reason after them is left open.
    QVERIFY(m_dialogs->boxes.first().text.startsWith(texts::openFailed + u'\n'
                                                     + path(QStringLiteral("a.png"))));
}

void TestLoading::openCancelledChangesNothing()
{
    loadFirstPicture();
    const ImageDocument before = m_document;
    const QString folderBefore = QDir::currentPath();
    // An empty choice is how the fake dialog says that the user cancelled.
    m_dialogs->chosenFile.reset();

    QVERIFY(!m_loader->openCommand(m_document));
    // Shows that the dialog was really asked. Without this, a command that did nothing would pass
    // as well.
    QCOMPARE(m_dialogs->lastFilter, texts::openFilter);
    QCOMPARE(m_document.strFilename, before.strFilename);
    QCOMPARE(m_document.bmpPicBox, before.bmpPicBox);
    QCOMPARE(QDir::currentPath(), folderBefore);
    QVERIFY(m_dialogs->boxes.isEmpty());
}

void TestLoading::corpusPictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size"); // invalid for a file that must fail

    QTest::newRow("jpeg turned by its orientation tag is loaded upright")
        << "jpeg/pillow/orientation_rectangle.jpg" << QSize(1, 2);
    QTest::newRow("png with alpha") << "png/basn6a08.png" << QSize(32, 32);
    QTest::newRow("bmp") << "bmp/g/pal8.bmp" << QSize(127, 64);
    // QSize() has negative sides and is not valid, which corpusPictures() reads as a load that has
    // to fail.
    QTest::newRow("png with a bad CRC") << "png/xcsn0g01.png" << QSize();
}

void TestLoading::corpusPictures()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);

    const QString picture = QStringLiteral(MORVANE_CORPUS_DIR "/") + file;
    // Without this check a missing corpus would look like the expected failure in the row with the
    // bad CRC.
    QVERIFY(QFileInfo::exists(picture));
    m_dialogs->chosenFile = picture;
    const bool loaded = m_loader->openCommand(m_document);
    if (!size.isValid()) {
        QVERIFY(!loaded);
        QVERIFY(!m_document.isLoaded());
        QCOMPARE(m_dialogs->boxes.size(), 1);
        QVERIFY(
            m_dialogs->boxes.first().text.startsWith(texts::openFailed + u'\n' + picture + u'\n'));
        return;
    }
    QVERIFY(loaded);
    QCOMPARE(m_document.bmpPicBox.size(), size);
    QCOMPARE(m_document.prevBmpPicBox, m_document.bmpPicBox);
}

void TestLoading::namesNotUtf8_data()
{
    QTest::addColumn<QByteArray>("folder"); // raw bytes under the test folder; empty for none
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");

    QTest::newRow("bytes that are no UTF-8 at all")
        << QByteArray() << QByteArray("\xff\xfe picture.png") << "\\xff\\xfe picture.png";
    // 0xE9 opens a three-byte character in UTF-8, but a dot follows, so the byte stands alone and
    // is shown as \xe9.
    QTest::newRow("Latin-1 name") << QByteArray() << QByteArray("caf\xe9.png") << "caf\\xe9.png";
    // Two bytes of Shift JIS may happen to form a UTF-8 character: only the others are shown
    // as bytes.
    QTest::newRow("Shift JIS name")
        << QByteArray() << QByteArray("\x8e\xca\x90\x5e\x94\x4c.jpg") << "\\x8eʐ^\\x94L.jpg";
    // C0 AF would be an overlong form of the slash, which UTF-8 forbids, so both bytes are escaped
    // while the characters around them stay readable.
    QTest::newRow("valid UTF-8 around a stray byte")
        << QByteArray() << QByteArray("猫\xc0\xaf猫.bmp") << "猫\\xc0\\xaf猫.bmp";
    QTest::newRow("folder not UTF-8")
        << QByteArray("\xe9t\xe9") << QByteArray("photo.png") << "\\xe9t\\xe9/photo.png";
}

// Such a name reaches the program with a replacement character for each byte Qt could not
// decode, so the file cannot be opened: it is refused with that reason, the name shown byte
// for byte.
void TestLoading::namesNotUtf8()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);

    // The path is put together from raw bytes, because a QString could not hold these names
    // without loss.
    const QByteArray root = QFile::encodeName(m_dir->path()) + '/';
    const QByteArray rawFolder = folder.isEmpty() ? QByteArray() : root + folder;
    const QByteArray raw = (folder.isEmpty() ? root : rawFolder + '/') + name;
    // The temporary folder's own clean-up cannot see these names.
    const auto cleanUp = qScopeGuard([&] {
        ::unlink(raw.constData());
        // rmdir removes only an empty folder, so the file has to go first.
        if (!rawFolder.isEmpty())
            ::rmdir(rawFolder.constData());
    });
    QVERIFY(rawFolder.isEmpty() || ::mkdir(rawFolder.constData(), 0755) == 0);
    // The file gets the contents of a good picture, so the name is left as the one reason to
    // refuse it.
    QFile picture(path(QStringLiteral("a.png")));
    QVERIFY(picture.open(QIODevice::ReadOnly));
    const QByteArray bytes = picture.readAll();
    // QFile would encode the name from a QString, so the system call is used to create exactly
    // these bytes.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    // The result is kept and checked after close(), because a failing QVERIFY returns at once and
    // would leave the descriptor open.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    QVERIFY(written);

    // As the command line and a drop hand it over.
    const QString asGiven = QFile::decodeName(raw);
    // Makes sure the name really was damaged by decoding; otherwise the test would try an ordinary
    // missing file.
    QVERIFY(asGiven.contains(QChar::ReplacementCharacter));
    const QString expected
        = texts::failure(texts::openFailed, m_dir->path() + u'/' + shown, texts::nameNotUtf8);
    // Drop and command line must both refuse the file with the same text, hence the two messages
    // below.
    QVERIFY(!m_loader->dropRoute(m_document, {asGiven}));
    QVERIFY(!m_loader->scanCommandLine(m_document, {programPath, asGiven}, m_startDirectory));
    QCOMPARE(m_dialogs->boxes.size(), 2);
    QCOMPARE(m_dialogs->boxes.at(0).text, expected);
    QCOMPARE(m_dialogs->boxes.at(1).text, expected);
    QVERIFY(!m_document.isLoaded());

    // A missing file whose name merely holds the replacement character is just not found.
    m_dialogs->boxes.clear();
    QVERIFY(!m_loader->dropRoute(m_document, {path(QStringLiteral("gone\uFFFD.png"))}));
    QCOMPARE(m_dialogs->boxes.size(), 1);
    QVERIFY(m_dialogs->boxes.first().text.endsWith(texts::fileNotFound));
}

void TestLoading::tooLargePictureIsKeptReduced()
{
    // Two whole copies of 4100 x 3000 take 98 MB beside 64 MB of room: more than the 130 MB
    // allowed here; a cut in bands of 1000 rows takes 97 MB.
    QImage picture(4100, 3000, QImage::Format_RGB32);
    // Neighbouring pixels differ, so a band read at the wrong place would alter the tiles. The 251
    // keeps blue out of step with red and green, which repeat after 256.
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x & 0xff, y & 0xff, (x + y) % 251);
    }
    const QString big = path(QStringLiteral("big.png"));
    QVERIFY(picture.save(big));
    capAvailableMemory(qint64(130) << 20);
    // The limit outlives this function unless it is lifted, and a failing check returns early, so
    // a guard does it.
    const auto uncap = qScopeGuard([] { capAvailableMemory(0); });

    QVERIFY(m_loader->initDivision(m_document, big));
    QVERIFY(m_dialogs->boxes.isEmpty());
    QVERIFY(m_document.reduced);
    QCOMPARE(m_document.pictureSize(), QSize(4100, 3000));
    // Reduced by 3, the last column of blocks only 2 pixels wide.
    QCOMPARE(m_document.prevBmpPicBox.size(), QSize(1367, 1000));
    // The busy cursor is switched on once and off again once.
    QCOMPARE(m_dialogs->cursorChanges, (QList<bool> {true, false}));

    // The picture's lines (x = 1366 and 2732, y = 1500, 20 pixels wide) where they fall on the
    // reduced copy: x = 455 and 911, y = 500, 7 pixels wide.
    drawDivision(m_document, testing::counts(3, 2));
    const QImage &shown = m_document.bmpPicBox;
    // Seven pixels centred on 455 reach from 452 to 458, and on row 500 from 497 to 503, so these
    // points take in the edges. The clear points lie outside: rows 496 and 504 are the direct
    // neighbours of the line.
    for (const QPoint black : {QPoint(455, 10), QPoint(452, 10), QPoint(458, 10), QPoint(911, 900),
                               QPoint(10, 500), QPoint(1300, 497)})
        QCOMPARE(shown.pixel(black), qRgb(0, 0, 0));
    for (const QPoint clear : {QPoint(450, 10), QPoint(460, 10), QPoint(10, 496), QPoint(10, 504)})
        QCOMPARE(shown.pixel(clear), m_document.prevBmpPicBox.pixel(clear));

    // The split reads the file again in bands: the tiles of the whole picture.
    FolderList folders;
    SplitJob job(m_codec, m_files->roles(), *m_dialogs, *m_work, folders);
    // The same job and document serve all three splits; only the target folder changes. The memory
    // limit is still in force.
    const auto split = [&](const QString &folder) {
        return job.run(m_document, testing::counts(3, 2), path(folder));
    };
    QCOMPARE(split(QStringLiteral("bands")), SplitJob::Outcome::Done);
    RealFileSystem files;
    QVERIFY(QDir().mkpath(path(QStringLiteral("whole"))));
    // The reference is cut from the picture still held in memory, with tiles of 4100 / 3 = 1366 by
    // 3000 / 2 = 1500 pixels. The two columns left over at the right belong to no tile.
    const CutResult whole
        = cutTiles(picture.convertToFormat(QImage::Format_ARGB32),
                   uniformCut(big, path(QStringLiteral("whole")), 3, 2, QSize(1366, 1500)), m_codec,
                   [&](int, const QString &tile, const QByteArray &png) {
                       return TilePut::of(files.writeFile(tile, png));
                   });
    QCOMPARE(whole.written, 6);
    for (int number = 1; number <= 6; ++number) {
        const QString name = QStringLiteral("big_%1.png").arg(number);
        QFile band(path(QStringLiteral("bands/") + name));
        QFile reference(path(QStringLiteral("whole/") + name));
        QVERIFY(band.open(QIODevice::ReadOnly) && reference.open(QIODevice::ReadOnly));
        // Compares the encoded files byte for byte, so reading in bands may change neither the
        // pixels nor the way they are written.
        QVERIFY2(band.readAll() == reference.readAll(), qPrintable(name));
    }

    // Another picture under the same name, then none: nothing is written, and the user is told.
    QImage other = picture;
    // One pixel goes from black to nearly black while the size stays the same. Even so small a
    // change has to be noticed, or the tiles would not match what the window shows.
    other.setPixel(0, 0, qRgb(1, 2, 3));
    QVERIFY(other.save(big));
    m_dialogs->boxes.clear();
    QCOMPARE(split(QStringLiteral("changed")), SplitJob::Outcome::Failed);
    QCOMPARE(m_dialogs->boxes.size(), 1);
    QCOMPARE(m_dialogs->boxes.first().text,
             texts::failure(texts::splitFailed, big, texts::changedSinceLoaded));
    QVERIFY(QFile::remove(big));
    QCOMPARE(split(QStringLiteral("gone")), SplitJob::Outcome::Failed);
    // The message about the changed file is still in the list, so the newest one is read.
    QCOMPARE(m_dialogs->boxes.last().text,
             texts::failure(texts::splitFailed, big, texts::fileNotFound));
    // The failed splits must not even leave an empty target folder behind.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("changed"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("gone"))));
}

void TestLoading::stoppedLoad_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("tooLarge"); // read reduced, in bands
    QTest::addColumn<int>("stopWhenDone"); // -1: never stopped
    QTest::addColumn<bool>("loaded");

    for (const QString &route :
         {QStringLiteral("drop"), QStringLiteral("command line"), QStringLiteral("open")}) {
        const QByteArray r = route.toUtf8();
        // The decode of a whole picture reports no steps, so 0, which stops at once, is the one
        // stopping value tried for it.
        QTest::addRow("%s: stopped while the whole picture decodes", r.data())
            << route << false << 0 << false;
    }
    QTest::newRow("drop: too large, stopped at once") << "drop" << true << 0 << false;
    QTest::newRow("drop: too large, stopped after 500 of 3000 rows")
        << "drop" << true << 500 << false;
    QTest::newRow("open: too large, stopped after 500 of 3000 rows")
        << "open" << true << 500 << false;
    QTest::newRow("drop: too large, not stopped") << "drop" << true << -1 << true;
    QTest::newRow("drop: whole, not stopped") << "drop" << false << -1 << true;
}

// A stopped load changes nothing and says nothing; the rows read are its steps when it reads in
// bands, and a whole picture's decode tells no steps.
void TestLoading::stoppedLoad()
{
    QFETCH(QString, route);
    QFETCH(bool, tooLarge);
    QFETCH(int, stopWhenDone);
    QFETCH(bool, loaded);

    QString name = QStringLiteral("a.png");
    if (tooLarge) {
        // As in tooLargePictureIsKeptReduced: two copies do not fit in the memory allowed.
        QImage picture(4100, 3000, QImage::Format_RGB32);
        picture.fill(QColor(10, 200, 30));
        name = QStringLiteral("big.png");
        QVERIFY(picture.save(path(name)));
    }
    // Set before the first picture is loaded, which is harmless: its 10 x 10 pixels fit easily.
    capAvailableMemory(tooLarge ? qint64(130) << 20 : 0);
    const auto uncap = qScopeGuard([] { capAvailableMemory(0); });
    loadFirstPicture();
    const ImageDocument before = m_document;
    const QString folderBefore = QDir::currentPath();
    // Clears what the first load recorded, so that the counts below belong to the second load
    // alone.
    m_dialogs->cursorChanges.clear();
    m_work->labels.clear();
    m_work->reports.clear();
    // Set after the first load, which would otherwise be stopped itself.
    m_work->stopWhenDone = stopWhenDone;

    QCOMPARE(runRoute(route, {name}), loaded);

    QVERIFY(m_dialogs->boxes.isEmpty());
    QCOMPARE(m_work->stops, loaded ? 0 : 1);
    // The whole decode, then, for a picture too large, the reading in bands.
    const bool bands = tooLarge && stopWhenDone != 0;
    QCOMPARE(m_work->labels, QStringList(bands ? 2 : 1, texts::loadingPicture));
    QCOMPARE(m_dialogs->cursorChanges, bands ? (QList<bool> {true, false}) : QList<bool>());
    if (bands) {
        QVERIFY(!m_work->reports.isEmpty());
        for (const auto &[done, total] : std::as_const(m_work->reports))
            QCOMPARE(total, 3000);
        const qint64 last = m_work->reports.constLast().first;
        // Reports come after whole steps of 3 rows, so the stop takes effect at the first multiple
        // of 3 that reaches the limit: (500 + 2) / 3 * 3 = 167 * 3 = 501.
        QCOMPARE(last, loaded ? 3000 : (stopWhenDone + 2) / 3 * 3); // 3 rows at a time
    } else {
        QVERIFY(m_work->reports.isEmpty());
    }
    if (loaded) {
        QCOMPARE(m_document.strFilename, path(name));
        QCOMPARE(bool(m_document.reduced), tooLarge);
        QCOMPARE(QDir::currentPath(), m_dir->path());
        // The checks below hold for a stopped load, where the first picture must still be there.
        return;
    }
    QCOMPARE(m_document.strFilename, before.strFilename);
    QCOMPARE(m_document.bmpPicBox, before.bmpPicBox);
    QCOMPARE(m_document.prevBmpPicBox, before.prevBmpPicBox);
    QVERIFY(!m_document.reduced);
    QCOMPARE(QDir::currentPath(), folderBefore);
    QVERIFY(m_files->directoryChanges.isEmpty());
}

// What the tiles take over from the picture is read with its pixels: the split cuts what the
// window shows, in the format it showed, even when the file has changed since.
void TestLoading::splitTakesTheStyleReadWithThePixels()
{
    QVERIFY(runRoute(QStringLiteral("drop"), {QStringLiteral("c.jpg")}));
    QCOMPARE(m_document.style.format, std::optional(TileFormat::Jpeg));
    // Same name, size and colour, but PNG data now. Were the format looked up again at the split,
    // it would come out as PNG.
    savePicture(QStringLiteral("c.jpg"), {8, 8}, "PNG");

    TileOptions same = testing::counts(2, 2);
    // Same makes the tiles follow the picture's own format, which is the value recorded in style.
    same.format = TileOptions::Format::Same;
    FolderList folders;
    SplitJob job(m_codec, m_files->roles(), *m_dialogs, *m_work, folders);
    // Unlike the reduced picture in tooLargePictureIsKeptReduced, this one is held whole, so a
    // file that has changed since does not make the split fail.
    QCOMPARE(job.run(m_document, same, path(QStringLiteral("tiles"))), SplitJob::Outcome::Done);
    for (int number = 1; number <= 4; ++number) {
        QFile tile(path(QStringLiteral("tiles/c_%1.jpg").arg(number)));
        QVERIFY2(tile.open(QIODevice::ReadOnly), qPrintable(tile.fileName()));
        // A JPEG file starts with the bytes FF D8. The .jpg in the name alone would not prove how
        // the tile was encoded.
        QVERIFY(tile.read(2) == QByteArray("\xFF\xD8"));
    }
}

// The dialogs are fakes and pictures are handled as QImage, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestLoading)
#include "tst_loading.moc"
