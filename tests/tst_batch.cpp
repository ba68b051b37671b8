/*
 * Checks the batch mostly from the outside: each test function starts the program as a child
 * process on pictures made for it, then compares its exit code, its lines and the files it leaves.
 * Quicker questions, such as how a command line is parsed or which shard takes a name, are put
 * straight to the functions concerned. The tests share one temporary folder, filled anew before
 * each function or table row and thrown away after it. What the window would write, the tiles'
 * record and pictures composed in the test serve as the measure of what the batch wrote.
 */
#include "commandline.h"
#include "dialogs.h"
#include "fakebackgroundwork.h"
#include "fakedialogs.h"
#include "filesystem.h"
#include "folderlisting.h"
#include "imagecodec.h"
#include "imagedocument.h"
#include "loading.h"
#include "naturalorder.h"
#include "pictures.h"
#include "pngencoder.h"
#include "program.h"
#include "raster.h"
#include "splitjob.h"
#include "testfiles.h"
#include "texts.h"
#include "tilecutter.h"
#include "tilerecord.h"
#include "windowtiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace morvane;
using namespace morvane::batch;
using testing::lines;
using testing::Run;
using testing::runProgram;

// Lets a test table hold a column of Options, which tileOptions_data() has and tileOptions()
// fetches. The macro specialises a template of Qt's, so it has to stand at global scope, outside
// the unnamed namespace below.
Q_DECLARE_METATYPE(Options)

namespace {

// QStringLiteral takes a literal, so the build must define both folder macros as quoted strings.
const QString corpus = QStringLiteral(MORVANE_CORPUS_DIR);
const QString testData = QStringLiteral(MORVANE_TESTDATA_DIR);
// Built from `corpus`, so it has to stay below it: within one source file, globals are initialised
// in the order they are defined.
const QString jpegPicture = corpus + QStringLiteral("/jpeg/libjpeg-turbo/testorig.jpg");

// read(2), gone on with after a signal.
ssize_t readRetrying(int fd, char *data, std::size_t size)
{
    // Gives what read(2) gave in the end: the number of bytes, 0 once every writer has closed the
    // pipe, or -1 for an error other than an interruption. The callers' loops stop on the last two
    // alike.
    ssize_t got = 0;
    do
        got = ::read(fd, data, size);
    while (got < 0 && errno == EINTR);
    return got;
}

// A picture of `size` with a pattern that differs in every tile; transparent in its top-left
// quarter when `alpha`.
QImage patterned(QSize size, bool alpha)
{
    // Red, green and blue mix x and y differently: the pixel at (2, 1) gets 15, 5 and 3. Two tiles
    // swapped or cut one pixel off would therefore not compare equal. A picture one pixel wide has
    // no top-left quarter, as 1 / 2 is 0, and stays opaque even with `alpha`.
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // In the transparent quarter alpha runs through many values from left to right: 0 at x
            // = 0, 37 at x = 1, and 3 at x = 7, where 259 wraps past 256. Fully clear and partly
            // clear pixels are both met.
            const int a
                = alpha && x < size.width() / 2 && y < size.height() / 2 ? (x * 37) % 256 : 255;
            image.setPixel(x, y, qRgba((x * 7 + y) % 256, (y * 5) % 256, (x ^ y) % 256, a));
        }
    }
    return image;
}

// Makes the folders on the way, then writes PNG data whatever extension the path has. False means
// that either step failed.
bool savePicture(const QString &path, const QImage &image)
{
    return QDir().mkpath(QFileInfo(path).path()) && image.save(path, "PNG");
}

// Replaces a file that is there already, since opening for writing alone truncates it. The tests
// that edit a tile thus have to hand over the tile's old bytes with the change added.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly)
        && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives the same empty array as an empty file. Tests that compare the
// files of two folders therefore compare the lists of names first.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture's name that is not UTF-8; Qt can neither list nor open it.
const QByteArray nameNotUtf8 = "names/caf\xe9.png";
// A name holding a tab, a line break, a backslash and an escape character, and how the batch
// prints it.
const QString oddName = QStringLiteral("a\tb\nc\\d\x1b");
// The name's own backslash comes out doubled, so a printed backslash and "t" can stand for a tab
// alone and the printed name stays unambiguous.
const QString oddShown = QStringLiteral("a\\tb\\nc\\\\d\\x1b");

// A base name whose tiles' names ("_1.png" added) are `over` bytes longer than the file system
// of the temporary folders takes.
QString longBase(int over)
{
    // "_1.png" is six bytes and each "n" one. Where names may have 255 bytes, longBase(0) has 249
    // letters and its first tile's name exactly 255, while longBase(1) has 250 and its tile's name
    // 256. The picture itself, with just ".png" added, fits in both cases, so init() can create
    // it.
    static const long longest
        = ::pathconf(QFile::encodeName(QDir::tempPath()).constData(), _PC_NAME_MAX);
    return QString(int(longest) - 6 + over, QLatin1Char('n'));
}

// Works on its own copy of the list, putting the temporary folder's path wherever "%D" stands. The
// tables need such a mark because the folder has another name for each row.
QStringList replaced(QStringList list, const QString &folder)
{
    list.replaceInStrings(QStringLiteral("%D"), folder);
    return list;
}

// The files of `folder` that are not hidden: the tiles and anything the user put there.
QStringList visibleFiles(const QString &folder)
{
    // Without QDir::Hidden the record and its folder, whose names start with a dot, are left out.
    // The list is sorted by name, so two folders' lists can be compared directly.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Pixels that deflate cannot shrink, so that every tile takes all the memory its encoding may;
// opaque, or with every alpha value.
QImage noise(QSize size, bool alpha)
{
    // The width seeds the generator, so the same size gives the same pixels on each run and a
    // failure can be repeated. Rows of 32-bit pixels have no padding, so filling `width` values
    // covers a row exactly.
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QRandomGenerator random(size.width());
    for (int y = 0; y < size.height(); ++y)
        random.fillRange(reinterpret_cast<quint32 *>(image.scanLine(y)), size.width());
    return image;
}

// A 32-bit BMP with an alpha mask, which is read whole rather than in bands.
QByteArray bmpWithAlpha(const QImage &image)
{
    // Appends the lowest `size` bytes of `value`, least significant first, as BMP stores its
    // numbers: 108 in four bytes becomes 6c 00 00 00, and 32 in two bytes becomes 20 00.
    const auto le = [](QByteArray &bytes, quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(char(value >> (8 * i)));
    };
    // At four bytes a pixel each row is already a multiple of four bytes long, so no padding is
    // needed between rows. A picture of 4000 × 3000 takes 48,000,000 bytes.
    const quint32 pixels = quint32(image.width()) * quint32(image.height()) * 4;
    // The file header of 14 bytes and the information header of 108. The pixels start right after
    // them, at byte 122, which is the offset written below.
    constexpr quint32 headers = 14 + 108;
    QByteArray bytes("BM");
    // The rest of the file header: the size of the whole file, four reserved bytes and the offset
    // of the pixels.
    le(bytes, headers + pixels, 4);
    le(bytes, 0, 4);
    le(bytes, headers, 4);
    // The second header opens with its own size, the width and the height. A positive height
    // declares the rows to run from bottom to top, which the loop at the end has to match.
    for (const quint32 field : {108u, quint32(image.width()), quint32(image.height())})
        le(bytes, field, 4);
    le(bytes, 1, 2); // planes
    le(bytes, 32, 2); // bits a pixel
    // After the bit field marker and the size of the pixels come the resolution both ways, two
    // colour counts of zero, the masks for red, green, blue and alpha, and the colour space. The
    // masks describe an ARGB32 pixel as one little-endian number, so the rows can be copied
    // without rearranging their bytes.
    for (const quint32 field : {3u /* bit fields */, pixels, 2835u, 2835u, 0u, 0u, 0x00ff0000u,
                                0x0000ff00u, 0x000000ffu, 0xff000000u, 0x73524742u /* sRGB */})
        le(bytes, field, 4);
    // Completes the 108 bytes the header claims: 12 for its size, width and height, 4 for planes
    // and depth, 44 for the eleven fields and 48 here. A field added or dropped above would shift
    // the pixels away from their declared offset.
    bytes.append(48, '\0'); // end points and gamma
    // Rows bottom-up, each pixel B, G, R, A: ARGB32 as it lies in memory.
    for (int y = image.height() - 1; y >= 0; --y)
        bytes.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width() * 4);
    return bytes;
}

} // namespace

// QtTest runs each private slot as a test, except that a name ending in "_data" fills the table
// for the slot named before it. init() and cleanup() run around each row too, not just around each
// function, so no test or row finds files left by another and their order does not matter.
class TestBatch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandLines_data();
    void commandLines();
    void helpAndVersion();
    void tileOptions_data();
    void tileOptions();
    void pictureNamedNotUtf8_data();
    void pictureNamedNotUtf8();
    void naturalOrder_data();
    void naturalOrder();
    void shardOfAName_data();
    void shardOfAName();
    void shardsDealNamesNotUtf8ByTheirBytes();
    void tilesMatchTheWindow_data();
    void tilesMatchTheWindow();
    void replaceRemovesOnlyUnchangedTilesOfItsOwn();
    void windowSplitKeepsTheRecordTrue();
    void concurrentReplacesTakeTurns();
    void shardsRunTogetherCutWhatOneRunCuts();
    void interruptedBatchLeavesTheRecordTrue_data();
    void interruptedBatchLeavesTheRecordTrue();
    void joinGivesBackTheTiledPart_data();
    void joinGivesBackTheTiledPart();
    void joinRefuses_data();
    void joinRefuses();
    void cutsOrRefusesWithinAnAddressSpaceLimit_data();
    void cutsOrRefusesWithinAnAddressSpaceLimit();

private:
    // Takes relative names, as QTemporaryDir::filePath() does not accept absolute ones. Tests
    // whose picture may come from the corpus go through QDir::absoluteFilePath() instead, which
    // leaves an absolute path as it is.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // The window's own path: load, then the split button's job, answered Yes. The load enters
    // the picture's folder, as the window's does; the split comes back out of it.
    static SplitJob::Outcome windowSplit(const QString &picture, const TileOptions &options,
                                         const QString &folder);
    // Starts the program on the temporary folder, so relative arguments such as "pics/a.png" mean
    // the files init() made. `addressSpace` is a limit in bytes; the memory test at the end is the
    // one caller that sets it.
    Run run(const QStringList &arguments, qint64 addressSpace = 0) const
    {
        return runProgram(arguments, m_dir->path(), addressSpace);
    }

    // A pointer because init() makes a new folder each time and cleanup() deletes it by resetting.
    // Neither path() nor run() may be used outside that span.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Builds the tree that the tables refer to by name. Many expected lines depend on the sizes chosen
// here, such as 40 × 30 for pics/a.png and 20 × 20 for most others, so changing a picture means
// working out those lines again.
void TestBatch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QImage small = patterned({20, 20}, false);
    QVERIFY(savePicture(path(QStringLiteral("pics/a.png")), patterned({40, 30}, true)));
    // Plain character order would put img10 before img2, so these three names show whether a
    // folder is taken in natural order. The shard rows also depend on exactly these names.
    for (const QString &name :
         {QStringLiteral("img1"), QStringLiteral("img2"), QStringLiteral("img10")})
        QVERIFY(savePicture(path(QStringLiteral("set/%1.png").arg(name)), small));
    // Two files that a run over the folder must pass by: one is no picture, the other is a JPEG
    // under an extension the program does not accept.
    QVERIFY(writeBytes(path(QStringLiteral("set/notes.txt")), "not a picture"));
    QVERIFY(QFile::copy(jpegPicture, path(QStringLiteral("set/photo.jpeg"))));
    QVERIFY(QFile::copy(jpegPicture, path(QStringLiteral("photo.jpeg"))));
    QVERIFY(savePicture(path(QStringLiteral("mixed/1.png")), small));
    // The PNG signature is right and the rest is not, so the file gets past its name and its first
    // bytes and fails in decoding. It lies between two good pictures to show that the run goes on
    // after it.
    QVERIFY(writeBytes(path(QStringLiteral("mixed/2.png")), "\x89PNG\r\n\x1a\n broken"));
    QVERIFY(savePicture(path(QStringLiteral("mixed/3.png")), small));
    QVERIFY(savePicture(path(QStringLiteral("tiny.png")), patterned({1, 1}, false)));
    // Two different pictures of one name: sent to one folder, both would write cat_1.png.
    QVERIFY(savePicture(path(QStringLiteral("x/cat.png")), small));
    QVERIFY(savePicture(path(QStringLiteral("y/cat.png")), patterned({20, 20}, true)));
    QVERIFY(savePicture(path(QStringLiteral("old.png")), small));
    // Stands for a folder of the user's where the tiles of old.png would go. The file in it must
    // survive.
    QVERIFY(writeBytes(path(QStringLiteral("old/keep.txt")), "the user's"));
    QVERIFY(savePicture(path(QStringLiteral("names/1.png")), small));
    const QByteArray picture = readBytes(path(QStringLiteral("names/1.png")));
    // QFile would encode a decoded name, and the byte e9 would not survive that. The path is
    // therefore put together from raw bytes and the file made with open(2), as a copy of the good
    // picture beside it, so that its name is the one thing wrong with it.
    const QByteArray raw = QFile::encodeName(m_dir->path()) + '/' + nameNotUtf8;
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    // The result is kept until the descriptor is closed, since a failing QVERIFY returns from the
    // function at once.
    const bool written = ::write(fd, picture.constData(), size_t(picture.size())) == picture.size();
    ::close(fd);
    QVERIFY(written);
    QVERIFY(savePicture(path(QStringLiteral("odd/%1.png").arg(oddName)), small));
    for (const int over : {0, 1})
        QVERIFY(savePicture(path(longBase(over) + QStringLiteral(".png")), small));
    // Without ".png" the first two names leave "." and "..", which as folders would be the
    // picture's own folder and its parent. The third leaves a name that starts like the program's
    // own working files.
    for (const QString &name : {QStringLiteral("dots/..png"), QStringLiteral("dots/...png"),
                                QStringLiteral("own/.morvane-x.png")})
        QVERIFY(savePicture(path(name), small));
    // Stored 40 × 30, upright 30 × 40.
    QVERIFY(savePicture(path(QStringLiteral("exif/turned.png")), patterned({40, 30}, false)));
    // The saved PNG is read back and written again with an orientation chunk after its header.
    // Orientation 6 asks for a quarter turn, so a reader that ignores the chunk would report 40 ×
    // 30 instead of 30 × 40.
    QVERIFY(writeBytes(
        path(QStringLiteral("exif/turned.png")),
        testing::withChunkAfterHeader(readBytes(path(QStringLiteral("exif/turned.png"))),
                                      testing::pngChunk("eXIf", testing::exifOrientationData(6)))));
}

void TestBatch::cleanup()
{
    // The temporary folder's own clean-up cannot see a name that is not UTF-8.
    ::unlink((QFile::encodeName(m_dir->path()) + '/' + nameNotUtf8).constData());
    // Comes after the unlink: the raw path needs the folder's name, and names/ can be removed once
    // nothing is left in it.
    m_dir.reset();
}

// In the rows "%D" stands for the temporary folder. A line of `out` gives the picture, its folder,
// the number of tiles and the size of a tile, separated by tabs. Exit code 0 means that everything
// was done, 1 that at least one picture failed, and 2 that the command line was wrong.
void TestBatch::commandLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out"); // every line, in order
    QTest::addColumn<QStringList>("err"); // lines that must be among those on standard error
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    const QString tooSmall = texts::pictureTooSmall;
    const QString folderExists = texts::batch::folderExists;
    // 40 / 3 gives tiles 13 wide with one column of pixels left over, and 30 / 2 gives 15 with
    // none. The record stays in the folder after the run, the lock file does not.
    QTest::newRow("one picture") << QStringList {"--grid", "3x2", "pics/a.png"} << 0
                                 << QStringList {"pics/a.png\t%D/pics/a\t6\t13×15"}
                                 << QStringList {}
                                 << QStringList {"pics/a/a_1.png", "pics/a/a_6.png",
                                                 "pics/a/.morvane-tiles.json"}
                                 << QStringList {"pics/a/a_7.png",
                                                 "pics/a/.morvane-tiles.json.lock"};
    QTest::newRow("grid written with a multiplication sign, option with =")
        << QStringList {"--grid=2×1", "pics/a.png"} << 0
        << QStringList {"pics/a.png\t%D/pics/a\t2\t20×30"} << QStringList {}
        << QStringList {"pics/a/a_2.png"} << QStringList {"pics/a/a_3.png"};
    // photo.jpeg is passed over without a word when its folder is given. Named by itself, two rows
    // further on, the same file is an error.
    QTest::newRow("a folder in natural order, other files left out")
        << QStringList {"--grid", "2X2", "set"} << 0
        << QStringList {"set/img1.png\t%D/set/img1\t4\t10×10",
                        "set/img2.png\t%D/set/img2\t4\t10×10",
                        "set/img10.png\t%D/set/img10\t4\t10×10"}
        << QStringList {} << QStringList {"set/img10/img10_4.png"}
        << QStringList {"set/notes", "set/photo"};
    // The folder "out" is taken from where each picture lies, not from the working directory, so
    // two folders appear and none at the top.
    QTest::newRow("relative folder, beside each picture")
        << QStringList {"--grid", "2x1", "--folder", "out", "pics/a.png", "set/img1.png"} << 0
        << QStringList {"pics/a.png\t%D/pics/out\t2\t20×30", "set/img1.png\t%D/set/out\t2\t10×20"}
        << QStringList {} << QStringList {"pics/out/a_2.png", "set/out/img1_2.png"}
        << QStringList {"out"};
    // One job at a time makes the order certain: x/cat.png is cut first and y/cat.png finds its
    // tile's name taken. With more jobs either could win.
    QTest::newRow("absolute folder: the same name twice is never overwritten")
        << QStringList {"--grid",   "1x1",    "--jobs",    "1",
                        "--folder", "%D/all", "x/cat.png", "y/cat.png"}
        << 1 << QStringList {"x/cat.png\t%D/all\t1\t20×20"}
        << QStringList {"%D/all/cat_1.png\t" + texts::fileInTheWay} << QStringList {"all/cat_1.png"}
        << QStringList {};
    QTest::newRow("a picture named with another extension")
        << QStringList {"--grid", "2x2", "photo.jpeg"} << 1 << QStringList {}
        << QStringList {"photo.jpeg\t" + texts::extensionNotAccepted} << QStringList {}
        << QStringList {"photo"};
    QTest::newRow("a bad picture between good ones")
        << QStringList {"--grid", "1x1", "mixed"} << 1
        << QStringList {"mixed/1.png\t%D/mixed/1\t1\t20×20", "mixed/3.png\t%D/mixed/3\t1\t20×20"}
        << QStringList {"mixed/2.png\t" + texts::badImage} << QStringList {"mixed/3/3_1.png"}
        << QStringList {"mixed/2"};
    // 1 / 2 is 0, so the tiles would have no width or height.
    QTest::newRow("too small for the grid")
        << QStringList {"--grid", "2x2", "tiny.png"} << 1 << QStringList {}
        << QStringList {"tiny.png\t" + tooSmall} << QStringList {} << QStringList {"tiny"};
    QTest::newRow("a folder that was there is skipped untouched")
        << QStringList {"--grid", "2x2", "old.png"} << 1 << QStringList {}
        << QStringList {"old.png\t" + folderExists} << QStringList {"old/keep.txt"}
        << QStringList {"old/old_1.png", "old/.morvane-tiles.json"};
    QTest::newRow("a missing folder")
        << QStringList {"--grid", "2x2", "nowhere/"} << 1 << QStringList {}
        << QStringList {"nowhere/\t" + texts::fileNotFound} << QStringList {}
        << QStringList {"nowhere"};
    QTest::newRow("a missing picture")
        << QStringList {"--grid", "2x2", "gone.png", "tiny.png"} << 1 << QStringList {}
        << QStringList {"gone.png\t" + texts::fileNotFound, "tiny.png\t" + tooSmall}
        << QStringList {} << QStringList {"gone"};
    // A dry run adds four fields: the columns and rows of pixels left over, then the first and the
    // last tile's name. For pics/a.png in a 3x2 grid those are 40 - 3 × 13 = 1 and 30 - 2 × 15 =
    // 0; for a picture of 20 × 20 they are 20 - 3 × 6 = 2 and 0.
    QTest::newRow("dry run writes nothing")
        << QStringList {"--grid", "3x2", "--dry-run", "pics/a.png", "set/img1.png"} << 0
        << QStringList {"pics/a.png\t%D/pics/a\t6\t13×15\t1\t0\ta_1.png\ta_6.png",
                        "set/img1.png\t%D/set/img1\t6\t6×10\t2\t0\timg1_1.png\timg1_6.png"}
        << QStringList {} << QStringList {} << QStringList {"pics/a", "set/img1"};
    QTest::newRow("dry run reports what a run would skip or refuse")
        << QStringList {"--grid", "2x2", "--dry-run", "old.png", "tiny.png"} << 1 << QStringList {}
        << QStringList {"old.png\t" + folderExists, "tiny.png\t" + tooSmall} << QStringList {}
        << QStringList {"old/old_1.png"};
    QTest::newRow("a picture whose name is not UTF-8 is refused aloud, the others go on")
        << QStringList {"--grid", "1x1", "names"} << 1
        << QStringList {"names/1.png\t%D/names/1\t1\t20×20"}
        << QStringList {"names/caf\\xe9.png\t" + texts::nameNotUtf8}
        << QStringList {"names/1/1_1.png"} << QStringList {};
    // The line on standard output holds the escaped name, while the files on disk keep the real
    // one, tab and line break included.
    QTest::newRow("a name with a tab and a line break keeps each line one record")
        << QStringList {"--grid", "2x1", "odd/" + oddName + ".png"} << 0
        << QStringList {"odd/" + oddShown + ".png\t%D/odd/" + oddShown + "\t2\t10×20"}
        << QStringList {} << QStringList {"odd/" + oddName + "/" + oddName + "_2.png"}
        << QStringList {};
    QTest::newRow("dry run: tile names escaped too")
        << QStringList {"--grid", "1x1", "--dry-run", "odd"} << 0
        << QStringList {"odd/" + oddShown + ".png\t%D/odd/" + oddShown + "\t1\t20×20\t0\t0\t"
                        + oddShown + "_1.png\t" + oddShown + "_1.png"}
        << QStringList {} << QStringList {} << QStringList {"odd/" + oddName};
    // The picture can be opened, but its first tile's name is one byte too long. The dry run has
    // to find that out without trying to write the tile, and it names the tile, not the picture.
    const QString tooLong = longBase(1);
    QTest::newRow("dry run: a tile name longer than the file system takes")
        << QStringList {"--grid", "1x1", "--dry-run", tooLong + ".png"} << 1 << QStringList {}
        << QStringList {"%D/" + tooLong + "/" + tooLong + "_1.png\t" + texts::badFileName}
        << QStringList {} << QStringList {tooLong};
    const QString longest = longBase(0);
    QTest::newRow("a tile name just as long as the file system takes")
        << QStringList {"--grid", "1x1", longest + ".png"} << 0
        << QStringList {longest + ".png\t%D/" + longest + "\t1\t20×20"} << QStringList {}
        << QStringList {longest + "/" + longest + "_1.png"} << QStringList {};
    // set/ holds img1.png, img2.png and img10.png: shards 3, 4 and 1 of 4.
    QTest::newRow("dry run of a shard: its pictures only")
        << QStringList {"--grid", "2x2", "--dry-run", "--shard", "4/4", "set"} << 0
        << QStringList {"set/img2.png\t%D/set/img2\t4\t10×10\t0\t0\timg2_1.png\timg2_4.png"}
        << QStringList {} << QStringList {} << QStringList {"set/img2"};
    QTest::newRow("a shard cuts its pictures only")
        << QStringList {"--grid", "2x2", "--shard", "3/4", "set"} << 0
        << QStringList {"set/img1.png\t%D/set/img1\t4\t10×10"} << QStringList {}
        << QStringList {"set/img1/img1_4.png"} << QStringList {"set/img2", "set/img10"};
    // None of the three names falls to shard 2 of 4. Having nothing to do counts as success, with
    // no output and exit code 0.
    QTest::newRow("an empty shard succeeds")
        << QStringList {"--grid", "2x2", "--shard", "2/4", "set"} << 0 << QStringList {}
        << QStringList {} << QStringList {} << QStringList {"set/img1", "set/img2", "set/img10"};
    // The absent files are where tiles would land if the names were used as they are: "." would
    // put ._1.png into dots/, and ".." would put .._1.png one folder higher, in the temporary
    // folder itself.
    const QString noFolder = texts::noFolderFromPictureName;
    QTest::newRow("a picture whose name makes no folder")
        << QStringList {"--grid", "1x1", "dots/..png", "dots/...png"} << 1 << QStringList {}
        << QStringList {"dots/..png\t" + noFolder, "dots/...png\t" + noFolder} << QStringList {}
        << QStringList {"dots/._1.png", ".._1.png", "dots/.morvane-tiles.json",
                        ".morvane-tiles.json"};
    QTest::newRow("dry run: a picture whose name makes no folder")
        << QStringList {"--grid", "1x1", "--dry-run", "dots/...png"} << 1 << QStringList {}
        << QStringList {"dots/...png\t" + noFolder} << QStringList {} << QStringList {};
    // Once the folder is given, the odd base name serves as the start of the tile's name alone,
    // and ".._1.png" is an ordinary file name.
    QTest::newRow("such a picture into a folder given")
        << QStringList {"--grid", "1x1", "--folder", "tiles", "dots/...png"} << 0
        << QStringList {"dots/...png\t%D/dots/tiles\t1\t20×20"} << QStringList {}
        << QStringList {"dots/tiles/.._1.png"} << QStringList {};
    // The refusal names the tile that would clash, and it comes before the folder is made.
    const QString reserved = texts::tileNameReserved;
    QTest::newRow("tiles named as the program's own files, from the picture's name")
        << QStringList {"--grid", "1x1", "own/.morvane-x.png"} << 1 << QStringList {}
        << QStringList {"%D/own/.morvane-x/.morvane-x_1.png\t" + reserved} << QStringList {}
        << QStringList {"own/.morvane-x"};
    // Here the picture's name is harmless and the template makes the clash: with one tile {n} is
    // 1, which gives .morvane-1abcde.tmp.
    QTest::newRow("dry run: tiles named as the program's temporary files")
        << QStringList {"--grid",    "1x1", "--dry-run", "--name", ".morvane-{n}abcde.tmp",
                        "pics/a.png"}
        << 1 << QStringList {} << QStringList {"%D/pics/a/.morvane-1abcde.tmp\t" + reserved}
        << QStringList {} << QStringList {"pics/a"};
    QTest::newRow("a PNG turned by its eXIf chunk is cut upright")
        << QStringList {"--grid", "1x1", "exif/turned.png"} << 0
        << QStringList {"exif/turned.png\t%D/exif/turned\t1\t30×40"} << QStringList {}
        << QStringList {"exif/turned/turned_1.png"} << QStringList {};
    QTest::newRow("quiet prints failures only")
        << QStringList {"--grid", "1x1", "--quiet", "mixed"} << 1 << QStringList {}
        << QStringList {"mixed/2.png\t" + texts::badImage} << QStringList {"mixed/1/1_1.png"}
        << QStringList {};

    // Adds a row for a wrong command line: exit code 2, nothing on standard output and the message
    // after "morvane: ". Most of these lines also name pics/a.png, and the missing folder pics/a
    // shows that no picture is cut before the whole line has been checked.
    const auto usage = [](const char *name, const QStringList &arguments, const QString &error) {
        QTest::newRow(name) << arguments << 2 << QStringList {}
                            << QStringList {QStringLiteral("morvane: ") + error} << QStringList {}
                            << QStringList {"pics/a"};
    };
    usage("usage: no picture", {"--grid", "2x2"}, texts::batch::noPaths);
    usage("usage: grid too large", {"--grid", "11x2", "pics/a.png"},
          texts::batch::badGrid.arg("11x2"));
    usage("usage: grid of nothing", {"--grid", "0x3", "pics/a.png"},
          texts::batch::badGrid.arg("0x3"));
    usage("usage: unknown option", {"--grid", "2x2", "--fast", "pics/a.png"},
          texts::batch::unknownOption.arg("--fast"));
    usage("usage: grid and join", {"--grid", "2x2", "--join", "pics", "pics/a.png"},
          texts::batch::gridOrJoin);
    usage("usage: join with a split option", {"--join", "pics/a", "--replace"},
          texts::batch::notWithJoin.arg("--replace"));
    usage("usage: jobs not a number", {"--grid", "2x2", "--jobs", "two", "pics/a.png"},
          texts::batch::badJobs.arg("two"));
    usage("usage: a format it does not write", {"--grid", "2x2", "--format", "gif", "pics/a.png"},
          texts::batch::badChoice.arg("--format", "gif", "png、jpeg、same"));
    usage("usage: a shard past its count", {"--grid", "2x2", "--shard", "5/4", "pics/a.png"},
          texts::batch::badShard.arg("5/4"));
    usage("usage: spread tiles of a given size",
          {"--tile", "8x8", "--edges", "spread", "pics/a.png"}, texts::batch::spreadWithTile);
}

void TestBatch::commandLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QStringList, err);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    // "%D" is filled in here and not in the table function, because the folder differs for each
    // row.
    const Run result = run(replaced(arguments, m_dir->path()));
    // Standard output must match line for line and in order. Standard error needs to contain the
    // expected lines, with others allowed between them. The exit code comes after both, so that a
    // failing row first shows what the program said.
    QCOMPARE(result.out, replaced(out, m_dir->path()));
    for (const QString &line : replaced(err, m_dir->path()))
        QVERIFY2(result.err.contains(line), qPrintable(result.err.join(QLatin1Char('\n'))));
    QCOMPARE(result.exitCode, exitCode);
    for (const QString &file : std::as_const(present))
        QVERIFY2(QFileInfo::exists(path(file)), qPrintable(file));
    for (const QString &file : std::as_const(absent))
        QVERIFY2(!QFileInfo::exists(path(file)), qPrintable(file));
    // No temporary file is ever left behind.
    QDirIterator all(m_dir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext())
        QVERIFY2(!all.next().endsWith(QLatin1String(".tmp")), qPrintable(all.filePath()));
}

void TestBatch::helpAndVersion()
{
    const Run version = run({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    // The macro is joined to the literal before it, so the build must define the version as a
    // quoted string. Comparing the whole list also proves that nothing else is printed.
    QCOMPARE(version.out, QStringList {QStringLiteral("morvane " MORVANE_VERSION)});

    const Run help = run({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    const QString text = help.out.join(QLatin1Char('\n'));
    // An option added to the program has to be added here too; this list is what notices one that
    // the help text leaves out.
    for (const char *option :
         {"--grid", "--tile", "--edges", "--pad-colour", "--format", "--quality", "--name",
          "--order", "--folder", "--replace", "--dry-run", "--jobs", "--shard", "--quiet", "--join",
          "--output", "--help", "--version"})
        QVERIFY2(text.contains(QLatin1String(option)), option);
    QVERIFY(help.err.isEmpty());
}

void TestBatch::tileOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Options>("options"); // when the line is right
    QTest::addColumn<QString>("error"); // empty when the line is right

    // Sets either the grid or the tile size and leaves the other empty, as a right command line
    // does. The path is fixed, so each row built on it has to name "a.png" as its one picture.
    const auto split = [](const QSize &grid, const QSize &tile) {
        Options options;
        options.tiles.grid = grid;
        options.tiles.tile = tile;
        options.paths = QStringList {"a.png"};
        return options;
    };
    // An empty error marks the row as right. The options are compared in whole, so a parser that
    // changed some unrelated default would fail these rows as well.
    const auto good = [](const char *name, const QStringList &arguments, const Options &options) {
        QTest::newRow(name) << arguments << options << QString();
    };
    // The Options of a wrong row fill the column and are not looked at.
    const auto bad = [](const char *name, const QStringList &arguments, const QString &error) {
        QTest::newRow(name) << arguments << Options() << error;
    };

    good("a grid alone keeps every default", {"--grid", "3x2", "a.png"}, split({3, 2}, {}));
    good("a tile size instead of a grid", {"--tile", "512x256", "a.png"}, split({}, {512, 256}));
    // 65535 is the largest side taken; a row below shows 65536 refused.
    good("the largest tile size, with a multiplication sign", {"--tile=65535×1", "a.png"},
         split({}, {65535, 1}));
    // Nearly every field of the tile options is moved away from its default, so a value the parser
    // dropped would show up. The command line mixes both ways of giving a value, and capital and
    // small hexadecimal digits.
    Options every = split({3, 2}, {});
    every.tiles.format = TileOptions::Format::Jpeg;
    every.tiles.quality = 85;
    every.tiles.edges = EdgePolicy::Pad;
    every.tiles.pad = qRgb(0x1a, 0x2b, 0x3c);
    every.tiles.names = parseNameTemplate("{name}-{row}-{col}.{ext}").nameTemplate;
    every.tiles.order = TileOrder::Posting;
    good("every tile option",
         {"--grid", "3x2", "--format", "jpeg", "--quality=85", "--edges", "pad",
          "--pad-colour=#1a2B3c", "--name", "{name}-{row}-{col}.{ext}", "--order", "posting",
          "a.png"},
         every);
    // Quality needs a format that can produce JPEG tiles. "same" counts as one, since the picture
    // may be a JPEG; the rows below refuse a quality with PNG or with no format at all.
    Options same = split({}, {10, 20});
    same.tiles.format = TileOptions::Format::Same;
    same.tiles.quality = 1;
    same.tiles.edges = EdgePolicy::Pad;
    same.tiles.order = TileOrder::Columns;
    good("quality of pictures kept in their format",
         {"--tile", "10x20", "--format", "same", "--quality", "1", "--edges", "pad", "--order",
          "columns", "a.png"},
         same);
    Options spread = split({10, 10}, {});
    spread.tiles.format = TileOptions::Format::Png;
    spread.tiles.edges = EdgePolicy::Spread;
    spread.tiles.names = parseNameTemplate("{n}").nameTemplate;
    good("spread over a grid, numbers alone",
         {"--grid", "10x10", "--format", "png", "--edges", "spread", "--name", "{n}", "a.png"},
         spread);

    bad("a tile of no width", {"--tile", "0x5", "a.png"}, texts::batch::badTile.arg("0x5"));
    bad("a tile too high", {"--tile", "1x65536", "a.png"}, texts::batch::badTile.arg("1x65536"));
    bad("a tile of one number", {"--tile", "512", "a.png"}, texts::batch::badTile.arg("512"));
    // The grid, the tile size and --join exclude one another, so two of them together get the same
    // message whichever two they are.
    bad("a grid and a tile size", {"--grid", "2x2", "--tile", "5x5", "a.png"},
        texts::batch::gridOrJoin);
    bad("a tile size to join", {"--join", "a", "--tile", "5x5"}, texts::batch::gridOrJoin);
    bad("a format to join", {"--join", "a", "--format", "png"},
        texts::batch::notWithJoin.arg("--format"));
    bad("a name to join", {"--join", "a", "--name", "{n}"},
        texts::batch::notWithJoin.arg("--name"));
    bad("a format in capitals", {"--grid", "2x2", "--format", "PNG", "a.png"},
        texts::batch::badChoice.arg("--format", "PNG", "png、jpeg、same"));
    bad("quality of nothing", {"--grid", "2x2", "--format", "jpeg", "--quality", "0", "a.png"},
        texts::batch::badQuality.arg("0"));
    bad("quality past 100", {"--grid", "2x2", "--format", "jpeg", "--quality", "101", "a.png"},
        texts::batch::badQuality.arg("101"));
    bad("quality in words", {"--grid", "2x2", "--format", "jpeg", "--quality", "high", "a.png"},
        texts::batch::badQuality.arg("high"));
    bad("quality without a format", {"--grid", "2x2", "--quality", "80", "a.png"},
        texts::batch::qualityWithoutJpeg);
    bad("quality of PNG tiles", {"--grid", "2x2", "--format", "png", "--quality", "80", "a.png"},
        texts::batch::qualityWithoutJpeg);
    bad("an unknown edge policy", {"--grid", "2x2", "--edges", "crop", "a.png"},
        texts::batch::badChoice.arg("--edges", "crop", "drop、spread、pad"));
    bad("spread tiles of a given size", {"--tile", "8x8", "--edges", "spread", "a.png"},
        texts::batch::spreadWithTile);
    bad("a pad colour of three digits",
        {"--grid", "2x2", "--edges", "pad", "--pad-colour", "#fff", "a.png"},
        texts::batch::badPadColour.arg("#fff"));
    bad("a pad colour without its #",
        {"--grid", "2x2", "--edges", "pad", "--pad-colour", "ffffff", "a.png"},
        texts::batch::badPadColour.arg("ffffff"));
    // The colour is well formed here; it is refused because "drop" leaves nothing to fill.
    bad("a pad colour with nothing to pad",
        {"--grid", "2x2", "--edges", "drop", "--pad-colour", "#ffffff", "a.png"},
        texts::batch::padColourWithoutPad);
    // {name} is the same for all four tiles, so they would overwrite one another. The template is
    // refused for that before any picture is opened.
    bad("a name that gives every tile one name", {"--grid", "2x2", "--name", "{name}", "a.png"},
        texts::batch::badName.arg("{name}", texts::nameTemplateNotDistinct));
    bad("a name with a folder", {"--grid", "2x2", "--name", "t/{n}", "a.png"},
        texts::batch::badName.arg("t/{n}", texts::nameTemplateSlash));
    bad("an empty name", {"--grid", "2x2", "--name=", "a.png"},
        texts::batch::badName.arg("", texts::nameTemplateEmpty));
    bad("an unknown order", {"--grid", "2x2", "--order", "random", "a.png"},
        texts::batch::badChoice.arg("--order", "random", "rows、columns、posting"));
    // One object serves three rows: `good` stores a copy in the table, so changing the shard
    // afterwards leaves the earlier rows alone.
    Options shard = split({3, 2}, {});
    shard.shard = Shard {2, 4};
    good("a shard", {"--grid", "3x2", "--shard", "2/4", "a.png"}, shard);
    shard.shard = Shard {1, 1};
    good("the one shard of one, with =", {"--grid", "3x2", "--shard=1/1", "a.png"}, shard);
    shard.shard = Shard {1000, 1000};
    good("the last of many shards", {"--grid", "3x2", "--shard", "1000/1000", "a.png"}, shard);
    const std::pair<const char *, QString> badShards[] {
        {"a shard past the count", "5/4"},
        {"shard zero", "0/4"},
        {"no shards at all", "1/0"},
        {"a shard without its count", "4"},
        {"a count without its shard", "/4"},
        {"a negative shard", "-1/4"},
        {"a shard with a sign", "+1/4"},
        {"a shard with a space", "2 /4"},
        {"a shard with a line break after it", "2/4\n"},
        {"a shard of three numbers", "1/2/3"},
        {"a shard in words", "two/four"},
        {"an empty shard", ""},
    };
    // The value is given with "=" and so belongs to the same word as the option. That way "-1/4"
    // cannot be taken for another option, and the empty value still arrives as one.
    for (const auto &[name, value] : badShards)
        bad(name, {"--grid", "3x2", "--shard=" + value, "a.png"},
            texts::batch::badShard.arg(value));
    bad("a shard to join", {"--join", "a", "--shard", "1/2"},
        texts::batch::notWithJoin.arg("--shard"));

    // Every value is taken whole: whatever follows a right one makes it wrong, a final line
    // break included.
    struct Valued
    {
        // The option under test, given as a separate word before its value.
        const char *option;
        QString value; // a right one
        // Makes the line right apart from the tail: a picture for every option, a grid where the
        // option is neither a grid nor a tile size, and "jpeg" or "pad" where the option is
        // refused without them. Without these the parser could complain of something else.
        QStringList others; // what the line needs besides
        // Builds the message expected for the spoiled value, which has to be quoted back whole,
        // tail included.
        std::function<QString(const QString &)> error;
    };
    const QStringList grid {"--grid", "2x2", "a.png"};
    // Returns a function that puts the value into `text`. The text is captured by copy because the
    // function is called long after this one has returned.
    const auto usage = [](const QString &text) {
        return [text](const QString &value) { return text.arg(value); };
    };
    const auto choice = [](const char *option, const char *words) {
        return [option, words](const QString &value) {
            return texts::batch::badChoice.arg(QLatin1String(option), value,
                                               QString::fromUtf8(words));
        };
    };
    const QList<Valued> valued {
        {"--grid", "2x2", {"a.png"}, usage(texts::batch::badGrid)},
        {"--tile", "8x8", {"a.png"}, usage(texts::batch::badTile)},
        {"--jobs", "4", grid, usage(texts::batch::badJobs)},
        {"--quality", "80", QStringList {"--format", "jpeg"} + grid,
         usage(texts::batch::badQuality)},
        {"--pad-colour", "#ffffff", QStringList {"--edges", "pad"} + grid,
         usage(texts::batch::badPadColour)},
        {"--format", "png", grid, choice("--format", "png、jpeg、same")},
        {"--edges", "pad", grid, choice("--edges", "drop、spread、pad")},
        {"--order", "rows", grid, choice("--order", "rows、columns、posting")},
    };
    // The last tail holds a letter on purpose: "4" followed by digits alone would still be a right
    // number of jobs, while "41x" is not one. The line break is listed because a pattern anchored
    // with "$" may accept one at the end.
    const QList<std::pair<const char *, QString>> tails {
        {"a line break", "\n"}, {"a space", " "}, {"more text", "1x"}};
    // Eight options with three tails each make 24 rows, each named after both so that a failure
    // tells which pair it was.
    for (const Valued &each : valued) {
        for (const auto &[tail, text] : tails) {
            const QString value = each.value + text;
            QTest::addRow("%s value followed by %s", each.option, tail)
                << QStringList {QLatin1String(each.option), value} + each.others << Options()
                << each.error(value);
        }
    }
}

void TestBatch::tileOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(Options, options);
    QFETCH(QString, error);

    // The parser is asked directly, without starting the program. It takes the arguments alone,
    // whereas isBatchCommand() below expects the program's name in front of them. That second
    // check holds for wrong lines as well, so their errors are reported by the batch and do not
    // open the window.
    const ParsedOptions parsed = parseCommandLine(arguments);
    QCOMPARE(parsed.error, error);
    if (error.isEmpty())
        QVERIFY(parsed.options == options);
    // Each line holds --grid, --tile or --join: a tile size alone makes a batch command too.
    QVERIFY(isBatchCommand(QStringList {"morvane"} + arguments));
}

void TestBatch::pictureNamedNotUtf8_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("shown"); // as printed; %D for the temporary folder
    // Decoding loses the byte e9, which becomes U+FFFD. The word is thus what a command line would
    // deliver, while the expected text still shows the byte.
    const QString asGiven = QFile::decodeName(nameNotUtf8);
    QTest::newRow("relative") << asGiven << "names/caf\\xe9.png";
    // The leading "./" is gone from the printed path, so both relative spellings are reported
    // alike.
    QTest::newRow("through the working folder") << "./" + asGiven << "names/caf\\xe9.png";
    QTest::newRow("absolute") << "%D/" + asGiven << "%D/names/caf\\xe9.png";
}

// The command line reaches the program decoded, each byte that is not UTF-8 read as U+FFFD, so
// such a picture named on it cannot be opened: it is refused as the window refuses it, named by
// its bytes, and not said to be missing. (A process started from here cannot be handed the raw
// bytes, so the batch's list of pictures is asked directly.)
void TestBatch::pictureNamedNotUtf8()
{
    QFETCH(QString, word);
    QFETCH(QString, shown);
    // The temporary folder is passed as the one that relative words start from, in place of the
    // test's own working directory.
    const QList<PictureSource> pictures
        = gatherPictures(RealFileSystem(), {word.replace("%D", m_dir->path())}, m_dir->path());
    // A picture that cannot be opened still has to appear in the list, with its reason; dropping
    // it would hide it from the user.
    QCOMPARE(pictures.size(), 1);
    QCOMPARE(printedLine({pictures.first().shown, pictures.first().reason}),
             shown.replace("%D", m_dir->path()) + '\t' + texts::nameNotUtf8);
}

void TestBatch::naturalOrder_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // Compared by characters, "img10" would come first because "1" sorts before "2". Compared as
    // numbers, 2 comes before 10.
    QTest::newRow("numbers by value") << "img2.png"
                                      << "img10.png";
    QTest::newRow("leading zeros aside") << "img007.png"
                                         << "img8.png";
    // By character codes capital letters come before small ones, which would put "Banana" first.
    QTest::newRow("letter case aside") << "apple.png"
                                       << "Banana.png";
    QTest::newRow("shorter first") << "img.png"
                                   << "img1.png";
    QTest::newRow("several runs") << "v1-2.png"
                                  << "v1-10.png";
    // Case does not decide between different names, but two names that differ in nothing else must
    // still have a fixed order, or the order of the output could vary.
    QTest::newRow("equal but for case, still ordered") << "A.png"
                                                       << "a.png";
}

void TestBatch::naturalOrder()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Both directions are checked, since a sort needs a strict order: a comparison that said yes
    // both ways would pass the first check and could still break the sort.
    QVERIFY(naturalLess(first, second));
    QVERIFY(!naturalLess(second, first));
}

// The first row can be followed by hand: the hash ends in 8c, which is 140, and leaves 0 when
// divided by 4. Shards count from 1, so remainder 0 means shard 1.
void TestBatch::shardOfAName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("shard");

    // As the manual page's line of Python gives them.
    QTest::newRow("FNV-1a of \"a\" is 0xaf63dc4c8601ec8c") << QByteArray("a") << 4 << 1;
    QTest::newRow("a picture") << QByteArray("img1.png") << 4 << 3;
    QTest::newRow("another picture") << QByteArray("img2.png") << 4 << 4;
    QTest::newRow("one shard takes every picture") << QByteArray("img2.png") << 1 << 1;
    QTest::newRow("a name in UTF-8") << QByteArray("猫.png") << 7 << 7;
    // The byte e9 is hashed as it stands on disk. Hashing the decoded name would mix in the bytes
    // of U+FFFD instead and could send the picture to another shard.
    QTest::newRow("a name that is not UTF-8") << QByteArray("caf\xe9.png") << 3 << 1;
}

// The hash the manual page gives, so that anyone can tell which shard takes a picture.
void TestBatch::shardOfAName()
{
    QFETCH(QByteArray, name);
    QFETCH(int, count);
    QFETCH(int, shard);
    QCOMPARE(shardOf(name, count), shard);
}

// names/ holds 1.png (shard 3 of 3) and caf\xe9.png (shard 1 of 3, by its bytes on disk): each
// comes in its shard alone, the one that cannot be cut refused there.
void TestBatch::shardsDealNamesNotUtf8ByTheirBytes()
{
    const RealFileSystem files;
    // Gives the lines printed for what shard `index` of 3 finds in names/, asking the list of
    // pictures directly and cutting nothing.
    const auto shard = [&](int index) {
        QStringList shown;
        for (const PictureSource &picture :
             gatherPictures(files, {QStringLiteral("names")}, m_dir->path(), Shard {index, 3}))
            shown.append(printedLine({picture.shown, picture.reason}));
        return shown;
    };
    QCOMPARE(shard(1), QStringList {"names/caf\\xe9.png\t" + texts::nameNotUtf8});
    QCOMPARE(shard(2), QStringList {});
    // A picture that can be cut has an empty reason, which leaves the line ending in its tab.
    QCOMPARE(shard(3), QStringList {"names/1.png\t"});
}

SplitJob::Outcome TestBatch::windowSplit(const QString &picture, const TileOptions &options,
                                         const QString &folder)
{
    const RealImageCodec codec;
    RealFileSystem files;
    FakeDialogs dialogs;
    FakeBackgroundWork work;
    ImageDocument document;
    // The starting directory is read now, before the load can change it, and restored on each way
    // out of the function. Later tests would otherwise run inside a temporary folder that has been
    // deleted.
    const auto comeBack = qScopeGuard([start = QDir::currentPath()] { QDir::setCurrent(start); });
    if (!ImageLoader(codec, files, files, dialogs, work).initDivision(document, picture))
        return SplitJob::Outcome::Failed;
    FolderList folders;
    return SplitJob(codec, files.roles(), dialogs, work, folders).run(document, options, folder);
}

void TestBatch::tilesMatchTheWindow_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("grid");
    // 40 does not divide by 3, so this row also shows that the window and the batch leave out the
    // same column of pixels.
    QTest::newRow("transparent PNG with leftovers") << QStringLiteral("pics/a.png") << "3x2";
    QTest::newRow("JPEG turned by its orientation")
        << testData + QStringLiteral("/orientation/exif6.jpg") << "2x3";
    QTest::newRow("PNG turned by its eXIf chunk") << QStringLiteral("exif/turned.png") << "2x3";
    QTest::newRow("BMP with alpha") << corpus + QStringLiteral("/bmp/q/rgba32.bmp") << "4x4";
    QTest::newRow("interlaced palette PNG")
        << corpus + QStringLiteral("/png/basi3p08.png") << "10x10";
}

void TestBatch::tilesMatchTheWindow()
{
    QFETCH(QString, picture);
    QFETCH(QString, grid);
    // The copy is named "picture" but keeps its extension, dot included, because the extension
    // decides whether the program takes the file. Working on a copy also keeps the window's load
    // out of the corpus folder.
    const QString source
        = path(QStringLiteral("source/picture") + picture.mid(picture.lastIndexOf('.')));
    QVERIFY(QDir().mkpath(path(QStringLiteral("source"))));
    // Handles both kinds of row: a name relative to the temporary folder is completed, and an
    // absolute corpus path is used as it is.
    QVERIFY(QFile::copy(QDir(m_dir->path()).absoluteFilePath(picture), source));

    const Run batch = run({QStringLiteral("--grid"), grid, QStringLiteral("--folder"),
                           path(QStringLiteral("batch")), source});
    QCOMPARE(batch.exitCode, 0);

    // The grid is read by the program's own parser, so both ways of cutting get the same counts
    // from one text.
    const std::optional<QSize> counts = parseGrid(grid);
    QCOMPARE(windowSplit(source, testing::counts(counts->width(), counts->height()),
                         path(QStringLiteral("window"))),
             SplitJob::Outcome::Done);

    const QStringList tiles = visibleFiles(path(QStringLiteral("window")));
    // The number is checked before the two lists are compared, as two empty folders would be equal
    // too.
    QCOMPARE(tiles.size(), counts->width() * counts->height());
    QCOMPARE(visibleFiles(path(QStringLiteral("batch"))), tiles);
    // The files are compared byte for byte, not just by their pixels, so the two must also encode
    // the tiles alike.
    for (const QString &tile : tiles)
        QVERIFY2(readBytes(path(QStringLiteral("batch/") + tile))
                     == readBytes(path(QStringLiteral("window/") + tile)),
                 qPrintable(tile));
}

// The window may split into a folder the batch wrote: the tiles it overwrites are then no longer
// the batch's, and its record stops listing them.
void TestBatch::windowSplitKeepsTheRecordTrue()
{
    // Leaves a_1.png to a_9.png and a record that lists all nine.
    QCOMPARE(run({"--grid", "3x3", "pics/a.png"}).exitCode, 0);

    // Two tiles need one digit, just as nine do, so the window writes a_1.png and a_2.png over the
    // batch's own.
    QCOMPARE(windowSplit(path("pics/a.png"), testing::counts(2, 1), path("pics/a")),
             SplitJob::Outcome::Done);
    const RealFileSystem files;

    const RecordRead read = readRecord(files, path("pics/a"));
    QVERIFY2(read.record, qPrintable(read.reason));
    QCOMPARE(read.record->pictures.size(), 1);
    QStringList listed;
    // Each tile still listed must also match its file on disk. The window's two must be gone from
    // the list, even though files of those names exist.
    for (const RecordedTile &tile : read.record->pictures.first().tiles) {
        listed.append(tile.name);
        QVERIFY2(isUnchanged(files, path("pics/a/") + tile.name, tile), qPrintable(tile.name));
    }
    // Nine tiles less the two that were overwritten leave seven, still in their old order.
    QCOMPARE(listed,
             (QStringList {"a_3.png", "a_4.png", "a_5.png", "a_6.png", "a_7.png", "a_8.png",
                           "a_9.png"}));
}

void TestBatch::replaceRemovesOnlyUnchangedTilesOfItsOwn()
{
    QCOMPARE(run({"--grid", "3x3", "pics/a.png"}).exitCode, 0);
    // The user edits one tile and adds a file of their own.
    QVERIFY(writeBytes(path("pics/a/a_5.png"), readBytes(path("pics/a/a_5.png")) + "edited"));
    // The record knows nothing of this file, so no later run may take it for a tile of its own.
    QVERIFY(writeBytes(path("pics/a/mine.png"), "the user's"));

    // Of the nine old tiles, a_1.png and a_2.png are written anew, six are deleted, and a_5.png
    // stays because it no longer matches its record. Keeping it is reported on standard error but
    // is no failure, so the exit code is 0.
    const Run again = run({"--grid", "2x1", "--replace", "pics/a.png"});
    QCOMPARE(again.exitCode, 0);
    QVERIFY(again.err.contains(texts::batch::tileKept.arg("a_5.png")));
    QCOMPARE(visibleFiles(path("pics/a")),
             (QStringList {"a_1.png", "a_2.png", "a_5.png", "mine.png"}));
    QCOMPARE(readBytes(path("pics/a/mine.png")), QByteArray("the user's"));

    // The record now holds the two new tiles only, as they are on disk.
    const RealFileSystem files;
    const RecordRead read = readRecord(files, path("pics/a"));
    const std::optional<TileRecord> &record = read.record;
    QVERIFY2(record, qPrintable(read.reason));
    QCOMPARE(record->pictures.size(), 1);
    const RecordedPicture &entry = record->pictures.first();
    // The record gives the picture by its full path, although the command line named it relative
    // to the working directory.
    QCOMPARE(entry.picture, path("pics/a.png"));
    QCOMPARE(entry.grid, QSize(2, 1));
    // a_5.png is no longer listed, though it is still in the folder: from now on it is the user's
    // file.
    QCOMPARE(entry.tiles.size(), 2);
    for (const RecordedTile &tile : entry.tiles)
        QVERIFY(isUnchanged(files, path("pics/a/") + tile.name, tile));

    // A tile the user changed that stands where a new tile goes stops that picture before any
    // of its old tiles is deleted.
    QVERIFY(writeBytes(path("pics/a/a_1.png"), "the user's now"));
    // Taken before the run that has to fail, to prove afterwards that a_2.png, a tile the run
    // could have replaced, was left alone too.
    const QByteArray second = readBytes(path("pics/a/a_2.png"));
    const Run clash = run({"--grid", "2x1", "--replace", "pics/a.png"});
    QCOMPARE(clash.exitCode, 1);
    QVERIFY(clash.err.contains(path("pics/a/a_1.png") + '\t' + texts::fileInTheWay));
    QCOMPARE(readBytes(path("pics/a/a_1.png")), QByteArray("the user's now"));
    QCOMPARE(readBytes(path("pics/a/a_2.png")), second);
}

void TestBatch::concurrentReplacesTakeTurns()
{
    QCOMPARE(run({"--grid", "3x3", "pics/a.png"}).exitCode, 0);
    // Two at once on one picture: the second waits for the first, then replaces its tiles as
    // its own, whichever starts first.
    std::array<QProcess, 2> processes;
    // start() returns without waiting for the program to end, so the two runs overlap. Waiting
    // inside this loop would run them one after the other and test nothing.
    for (QProcess &process : processes) {
        process.setWorkingDirectory(m_dir->path());
        process.start(QStringLiteral(MORVANE_EXECUTABLE),
                      {"--grid", "2x2", "--replace", "--quiet", "pics/a.png"});
    }
    // The limit of two minutes turns two processes that wait for each other into a failure instead
    // of a hang. An empty standard error matters as much as the exit code: a run that did not
    // recognise the other's tiles as its own would report them here.
    for (QProcess &process : processes) {
        QVERIFY(process.waitForFinished(120'000));
        QCOMPARE(process.readAllStandardError(), QByteArray());
        QCOMPARE(process.exitCode(), 0);
    }
    // Hidden entries are listed as well, so this also shows that no lock or temporary file
    // remains. The five tiles of the 3x3 grid beyond the fourth are gone.
    QCOMPARE(testing::entries(path("pics/a")),
             (QStringList {entriesFolderName, recordFileName, "a_1.png", "a_2.png", "a_3.png",
                           "a_4.png"}));
    const RealFileSystem files;
    const std::optional<TileRecord> record = readRecord(files, path("pics/a")).record;
    QVERIFY(record);
    QCOMPARE(record->pictures.size(), 1);
    for (const RecordedTile &tile : record->pictures.first().tiles)
        QVERIFY(isUnchanged(files, path("pics/a/") + tile.name, tile));
}

// Four copies started together, each with its shard, share one new folder: each picture is cut
// once, by one of them, and the folder ends as one run would leave it.
void TestBatch::shardsRunTogetherCutWhatOneRunCuts()
{
    // Widths from 21 to 28, with every second picture partly transparent, make the pictures
    // differ, so tiles given to the wrong picture would not compare equal.
    for (int i = 1; i <= 8; ++i)
        QVERIFY(savePicture(path(QStringLiteral("many/p%1.png").arg(i)),
                            patterned({20 + i, 20}, i % 2 == 0)));
    QCOMPARE(run({"--grid", "2x2", "--folder", "one", "--quiet", "many"}).exitCode, 0);

    std::array<QProcess, 4> shards;
    // All four are started before any is waited for. Shards are numbered from 1, hence k + 1.
    for (std::size_t k = 0; k < shards.size(); ++k) {
        shards[k].setWorkingDirectory(m_dir->path());
        shards[k].start(QStringLiteral(MORVANE_EXECUTABLE),
                        {"--grid", "2x2", "--folder", "four", "--shard",
                         QStringLiteral("%1/4").arg(k + 1), "many"});
    }
    QStringList cut;
    for (QProcess &shard : shards) {
        QVERIFY(shard.waitForFinished(120'000));
        QCOMPARE(shard.readAllStandardError(), QByteArray());
        QCOMPARE(shard.exitCode(), 0);
        const QStringList out = lines(shard.readAllStandardOutput());
        // p1 to p8 fall two into each shard.
        QCOMPARE(out.size(), 2);
        // The first field of a line is the picture. Collecting it from all four runs shows
        // afterwards who cut what.
        for (const QString &line : out)
            cut.append(line.section(QLatin1Char('\t'), 0, 0));
    }
    cut.sort();
    // The comparison catches both faults at once: a picture cut twice would stand in the list
    // twice, and one that nobody took would be missing.
    QCOMPARE(cut,
             QStringList({"many/p1.png", "many/p2.png", "many/p3.png", "many/p4.png", "many/p5.png",
                          "many/p6.png", "many/p7.png", "many/p8.png"}));

    const QStringList tiles = testing::entries(path("many/one"));
    // 34 entries: eight pictures with four tiles each, the record and the folder of its entries.
    QCOMPARE(tiles.size(), 8 * 4 + 2);
    QCOMPARE(testing::entries(path("many/four")), tiles);
    for (const QString &tile : tiles) {
        // The tiles must be equal byte for byte. The record is checked by reading it, below.
        if (tile != recordFileName && tile != entriesFolderName)
            QCOMPARE(readBytes(path("many/four/" + tile)), readBytes(path("many/one/" + tile)));
    }
    const RealFileSystem files;
    std::optional<TileRecord> record = readRecord(files, path("many/four")).record;
    QVERIFY(record);
    QCOMPARE(record->pictures.size(), 8);
    for (const RecordedPicture &picture : std::as_const(record->pictures)) {
        // An entry left pending would mean a picture begun and not finished, even if all its tiles
        // were there.
        QVERIFY(!picture.pending);
        for (const RecordedTile &tile : picture.tiles)
            QVERIFY(isUnchanged(files, path("many/four/") + tile.name, tile));
    }
}

void TestBatch::interruptedBatchLeavesTheRecordTrue_data()
{
    QTest::addColumn<int>("signalNumber");
    // A program can catch the first two signals and tidy up; SIGKILL ends it on the spot. The test
    // asks more of the batch after the first two.
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("terminated") << SIGTERM;
    QTest::newRow("killed") << SIGKILL;
}

void TestBatch::interruptedBatchLeavesTheRecordTrue()
{
    QFETCH(int, signalNumber);
    // Enough pictures, each with many tiles, that the signal comes in the middle. Their long
    // names make long lines on standard output, and a pipe of one page holds only a few: once
    // it is full the batch waits for the test to read on, so it cannot end before the signal
    // however late the test comes to send it.
    const QImage picture = patterned({1200, 900}, true);
    // Each line names the picture and its folder, both with these 200 letters, so it takes over
    // 400 bytes and a page of 4096 holds at most ten lines. Of 40 pictures most are then still to
    // come when the signal is sent. A tile's name, with a number and an extension added, stays
    // well below 255 bytes.
    const QString longName(200, QLatin1Char('n'));
    constexpr int count = 40;
    for (int i = 1; i <= count; ++i)
        QVERIFY(savePicture(path(QStringLiteral("many/p%1-%2.png").arg(i).arg(longName)), picture));

    // -1 marks an end that is not open, so the guard below closes what is still open on each way
    // out.
    int outPipe[2] = {-1, -1};
    // With O_CLOEXEC the program does not inherit the pipe's two descriptors. Its standard output
    // is a duplicate, which dup2 makes without that flag.
    QCOMPARE(::pipe2(outPipe, O_CLOEXEC), 0);
    const auto closePipe = qScopeGuard([&] {
        for (const int end : outPipe) {
            if (end >= 0)
                ::close(end);
        }
    });
    // The call gives back the size actually set, or -1 when it fails. Without the small pipe the
    // batch could finish before the signal.
    QVERIFY(::fcntl(outPipe[1], F_SETPIPE_SZ, 4096) > 0);
    const QByteArray program = MORVANE_EXECUTABLE;
    const QByteArray folder = QFile::encodeName(path("many"));
    // The array holds pointers into `program` and `folder`, which therefore have to outlive the
    // spawn, and it must end with a null pointer. The casts are there because posix_spawn asks for
    // pointers to non-const text.
    std::vector<char *> argv {const_cast<char *>(program.constData()), const_cast<char *>("--grid"),
                              const_cast<char *>("4x4"), const_cast<char *>(folder.constData()),
                              nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    // Messages go nowhere: a second pipe that nobody read could fill up and block the program.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned
        = posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    // This side's writing end is closed next, as the reading below would otherwise not come to an
    // end: a pipe reports its end once every copy of the writing end is closed. std::exchange
    // leaves -1 behind, so the guard does not close the descriptor a second time.
    posix_spawn_file_actions_destroy(&actions);
    ::close(std::exchange(outPipe[1], -1));
    QCOMPARE(spawned, 0);
    // Some pictures done, more to come. One byte at a time, so that the lines the pipe holds
    // beyond these stay unread.
    QByteArray out;
    char byte = 0;
    // Two complete lines mean that at least two pictures are done. The loop also stops when the
    // program ends early, and the checks below then fail.
    while (out.count('\n') < 2 && readRetrying(outPipe[0], &byte, 1) == 1)
        out.append(byte);
    ::kill(pid, signalNumber);
    // Reading on lets a batch held up by the full pipe stop and end.
    char chunk[4096];
    // Ends when the program is gone and its end of the pipe with it. The lines read here count as
    // well, since they were printed before the batch stopped.
    for (ssize_t got = 0; (got = readRetrying(outPipe[0], chunk, sizeof chunk)) > 0;)
        out.append(chunk, got);
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    // The batch has to end by the signal itself, even after tidying up, and not with an ordinary
    // exit code. That is how a shell or a script can tell that it was interrupted.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signalNumber);

    const int done = int(lines(out).size());
    QVERIFY2(done < count, "the batch ended before the signal");
    const QStringList folders = QDir(path("many")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // There may be more folders than lines: a picture under way, or one finished but not yet
    // printed, already has its folder.
    QVERIFY(folders.size() >= done);

    // A polite stop leaves every folder with exactly the tiles its record lists, whole, and
    // nothing else; a kill leaves the rest to the next run.
    for (const QString &name : signalNumber == SIGKILL ? QStringList() : folders) {
        const QString folder = path("many/" + name);
        const RealFileSystem files;
        // Without a readable record there is nothing to collect, and the comparison below then
        // demands an empty folder.
        const std::optional<TileRecord> record = readRecord(files, folder).record;
        QStringList recorded;
        if (record) {
            for (const RecordedPicture &entry : record->pictures) {
                for (const RecordedTile &tile : entry.tiles) {
                    // A picture cut short lists the tiles it was to write, too.
                    if (!tile.written())
                        continue;
                    QVERIFY2(isUnchanged(files, folder + '/' + tile.name, tile),
                             qPrintable(tile.name));
                    recorded.append(tile.name);
                }
            }
        }
        recorded.sort();
        // Hidden files are listed too, so a lock, a temporary file or a tile missing from the
        // record would all show up here.
        QCOMPARE(testing::entries(folder),
                 record
                     ? testing::sorted(recorded + QStringList {entriesFolderName, recordFileName})
                     : QStringList {});
    }

    // The same command with --replace then finishes every picture as an uninterrupted run
    // would, with nothing of the program's own left behind.
    const auto tilesOf = [&](const QString &root) {
        // Maps each tile's path below `root` to its bytes. Left out are the source pictures, which
        // lie directly in `root`, and the .json files of the record. A leftover journal, lock or
        // temporary file does get into the map and would make the final comparison fail.
        QMap<QString, QByteArray> tiles;
        QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            if (!files.fileName().endsWith(".json") && QFileInfo(file).path() != root)
                tiles.insert(QDir(root).relativeFilePath(file), readBytes(file));
        }
        return tiles;
    };
    // The same pictures are cut in another folder without any interruption, which gives the result
    // to compare with.
    QVERIFY(QDir().mkpath(path("whole")));
    for (const QString &name : QDir(path("many")).entryList({"*.png"}, QDir::Files))
        QVERIFY(QFile::copy(path("many/" + name), path("whole/" + name)));
    QCOMPARE(run({"--grid", "4x4", "--quiet", "whole"}).exitCode, 0);
    // Must succeed without a message even after SIGKILL, so tiles left half done by the first run
    // have to be recognised as the program's own and replaced.
    const Run again = run({"--grid", "4x4", "--replace", "--quiet", "many"});
    QCOMPARE(again.err, QStringList());
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(tilesOf(path("many")), tilesOf(path("whole")));
}

void TestBatch::joinGivesBackTheTiledPart_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("grid");
    QTest::newRow("opaque JPEG") << jpegPicture << "3x2";
    // 40 × 30 in a 3x4 grid gives tiles of 13 × 7, so the joined picture is 39 × 28 and lacks one
    // column and two rows of the original.
    QTest::newRow("transparent PNG, over white") << QStringLiteral("pics/a.png") << "3x4";
}

void TestBatch::joinGivesBackTheTiledPart()
{
    QFETCH(QString, picture);
    QFETCH(QString, grid);
    // Naming the copy "cat" fixes the names that follow: the tiles go to join/cat and the joined
    // picture to join/cat_joined.png, for either row.
    const QString source = path(QStringLiteral("join/cat") + picture.mid(picture.lastIndexOf('.')));
    QVERIFY(QDir().mkpath(path("join")));
    QVERIFY(QFile::copy(QDir(m_dir->path()).absoluteFilePath(picture), source));
    QCOMPARE(run({"--grid", grid, source}).exitCode, 0);

    const Run joined = run({"--join", path("join/cat")});
    QCOMPARE(joined.exitCode, 0);
    const QString output = path("join/cat_joined.png");
    QCOMPARE(joined.out.size(), 1);
    // The line starts with the source picture and the output, in that order. The source is known
    // from the record alone, as --join was given just the folder.
    QVERIFY(joined.out.first().startsWith(source + '\t' + output + '\t'));

    const RealImageCodec codec;
    const DecodedImage original = codec.decode(source);
    const DecodedImage result = codec.decode(output);
    QVERIFY(original.ok() && result.ok());
    const std::optional<QSize> counts = parseGrid(grid);
    const QSize tile = testing::tileSize(original.image.width(), original.image.height(),
                                         counts->width(), counts->height());
    // The part of the original that the tiles cover, from its top left corner. What the division
    // left over is in no tile and cannot come back.
    const QRect tiled(0, 0, tile.width() * counts->width(), tile.height() * counts->height());
    QImage expected(tiled.size(), QImage::Format_ARGB32);
    // The original is laid over white in the same way as the tiles, so transparent pixels can be
    // compared exactly.
    raster::composeOverWhite(expected, original.image, tiled);
    QCOMPARE(result.image, expected);
}

// The word in `change` tells joinRefuses() what to do between the split and the join. A tile or
// output in the way gives exit code 1; asking for one output from several pictures is a wrong
// command line and gives 2.
void TestBatch::joinRefuses_data()
{
    QTest::addColumn<QString>("change"); // what happens to the tiles between split and join
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::newRow("a changed tile")
        << "edit" << 1 << "%D/pics/a/a_2.png\t" + texts::batch::tileChanged;
    QTest::newRow("a missing tile") << "remove" << 1 << "%D/pics/a/a_2.png\t" + texts::fileNotFound;
    QTest::newRow("the output is there already")
        << "output" << 1 << "%D/pics/a_joined.png\t" + texts::fileInTheWay;
    QTest::newRow("the output's folder is missing")
        << "missing folder" << 1 << "%D/nowhere\t" + texts::fileNotFound;
    QTest::newRow("the output is a folder") << "folder" << 1 << "%D/out\t" + texts::folderInTheWay;
    QTest::newRow("one output for two pictures")
        << "second" << 2 << "morvane: " + texts::batch::outputWithManyPictures.arg(2);
}

void TestBatch::joinRefuses()
{
    QFETCH(QString, change);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QCOMPARE(run({"--grid", "2x2", "pics/a.png"}).exitCode, 0);
    QStringList arguments {"--join", "pics/a"};
    // One byte after the end of the PNG leaves its pixels as they were, and readers would still
    // show the tile. It is refused because its bytes differ from the record.
    if (change == "edit")
        QVERIFY(writeBytes(path("pics/a/a_2.png"), readBytes(path("pics/a/a_2.png")) + "x"));
    else if (change == "remove")
        QVERIFY(QFile::remove(path("pics/a/a_2.png")));
    else if (change == "output")
        QVERIFY(writeBytes(path("pics/a_joined.png"), "the user's"));
    else if (change == "missing folder")
        arguments += QStringList {"--output", "nowhere/one.png"};
    if (change == "folder") {
        QVERIFY(QDir().mkpath(path("out")));
        arguments += QStringList {"--output", "out"};
    }
    // Cuts two pictures into one folder, so joining that folder would give two results for the
    // single file named with --output.
    if (change == "second") {
        QCOMPARE(
            run({"--grid", "1x1", "--folder", path("both"), "pics/a.png", "set/img1.png"}).exitCode,
            0);
        arguments = QStringList {"--join", "both", "--output", "one.png"};
    }
    const Run joined = run(arguments);
    QCOMPARE(joined.exitCode, exitCode);
    QVERIFY2(joined.err.contains(err.replace("%D", m_dir->path())),
             qPrintable(joined.err.join('\n')));
    // A refused join must leave nothing: no output, and no folder made for one.
    QVERIFY(!QFileInfo::exists(path("one.png")));
    QVERIFY(!QFileInfo::exists(path("nowhere")));
    // Where a file already stood in the output's place, it has to keep the user's text; in the
    // other rows it must not exist.
    if (change != "output")
        QVERIFY(!QFileInfo::exists(path("pics/a_joined.png")));
    else
        QCOMPARE(readBytes(path("pics/a_joined.png")), QByteArray("the user's"));
}

void TestBatch::cutsOrRefusesWithinAnAddressSpaceLimit_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<bool>("inBands"); // or decoded whole, by a decoder with a check of its own

    // The row's name is put together from the picture and the grid, as one picture appears in many
    // rows.
    const auto row = [](const QString &picture, const char *grid, bool inBands) {
        QTest::addRow("%s, %s", qPrintable(picture), grid) << picture << grid << inBands;
    };
    // The shapes differ in what has to be held at once: 10x1 gives tiles of 400 × 3000, as high as
    // the picture, while 1x10 gives tiles of 4000 × 300, a tenth of its height.
    for (const char *grid : {"1x1", "2x2", "3x3", "5x5", "10x10", "10x1", "1x10"})
        row(QStringLiteral("opaque.png"), grid, true);
    for (const char *grid : {"1x1", "2x2", "3x3"})
        row(QStringLiteral("transparent.png"), grid, true);
    for (const char *grid : {"1x1", "3x3"})
        row(QStringLiteral("transparent.bmp"), grid, false);
}

void TestBatch::cutsOrRefusesWithinAnAddressSpaceLimit()
{
#ifdef MORVANE_SANITIZE
    QSKIP("AddressSanitizer reserves terabytes of address space: no limit leaves it room");
#endif
    QFETCH(QString, picture);
    QFETCH(QString, grid);
    QFETCH(bool, inBands);

    // The picture's name in the table decides what is made: "opaque" or transparent noise here,
    // and PNG or BMP by the extension below.
    const bool opaque = picture.startsWith(QLatin1String("opaque"));
    // 4000 × 3000 pixels at four bytes each are 48,000,000 bytes, large enough for the picture to
    // stand out from what the process needs anyway.
    const QImage made = noise(QSize(4000, 3000), !opaque);
    QVERIFY(writeBytes(path(picture),
                       picture.endsWith(QLatin1String(".bmp")) ? bmpWithAlpha(made)
                                                               : morvane::encodePng(made, 1)));
    const QString folder = path(QFileInfo(picture).completeBaseName());

    // The least limit, to 256 KB, under which the program takes the cut on: its own figure for
    // the cut beside what the process holds already. A dry run checks it as the cut does.
    const auto accepted = [&](qint64 limit) {
        // True when a dry run under `limit` bytes of address space succeeds. It writes nothing, so
        // it can be repeated on the same picture.
        return run({"--grid", grid, "--dry-run", picture}, limit).exitCode == 0;
    };
    // `refused` is a limit too small and `least` one that is enough; the search keeps it so while
    // closing the gap. 0 is taken as too small without a try, and 16 GiB is tried first, since the
    // result would mean nothing if even that were refused.
    qint64 refused = 0;
    qint64 least = qint64(16) << 30;
    QVERIFY(accepted(least));
    // Each step halves the gap. From 16 GiB down to 256 KiB, a factor of 65536, that takes about
    // 16 dry runs. Limits are rounded down to whole pages of 4096 bytes, which cannot reach
    // `refused` because the gap is still far larger than a page.
    while (least - refused > 256 << 10) {
        const qint64 middle = (refused + least) / 2 / 4096 * 4096;
        (accepted(middle) ? least : refused) = middle;
    }
    QVERIFY(!QFileInfo::exists(folder));

    // Just below it the picture is refused before its folder is made.
    constexpr qint64 margin = 4 << 20;
    // The margin of 4 MiB is sixteen times the precision of the search, so small differences in
    // memory from one run to the next do not change the outcome.
    const Run below = run({"--grid", grid, picture}, least - margin);
    QCOMPARE(below.exitCode, 1);
    // The message has to be the program's own refusal. A failed allocation that ended the process
    // would give another exit code and no such line.
    QCOMPARE(below.err, QStringList {picture + '\t' + texts::imageTooLarge});
    QVERIFY(!QFileInfo::exists(folder));

    // Just above it the cut finds all the memory it takes, in every thread. A picture decoded
    // whole may still be refused by its decoder, which counts its own working memory.
    const Run above = run({"--grid", grid, picture}, least + margin);
    QVERIFY2(above.exitCode == 0 || (!inBands && above.exitCode == 1),
             qPrintable(QString::number(above.exitCode) + ' ' + above.err.join('\n')));
    // The decoder's refusal has to look just like the program's: the same message and no folder.
    // No tiles exist then, so the comparison below is skipped.
    if (above.exitCode == 1) {
        QCOMPARE(above.err, QStringList {picture + '\t' + texts::imageTooLarge});
        QVERIFY(!QFileInfo::exists(folder));
        return;
    }
    // Decoded in the test's own process, where no limit was set.
    const DecodedImage source = RealImageCodec().decode(path(picture));
    QVERIFY(source.ok());
    const std::optional<QSize> counts = parseGrid(grid);
    const QSize tile = testing::tileSize(source.image.width(), source.image.height(),
                                         counts->width(), counts->height());
    const QStringList tiles = visibleFiles(folder);
    // Checked before the loop, which runs over the files found and would pass over missing tiles
    // in silence.
    QCOMPARE(tiles.size(), counts->width() * counts->height());
    QImage expected(tile, QImage::Format_ARGB32);
    // One image is reused, since composeOverWhite() fills the whole tile each time. `index` counts
    // from 0 and the names from 1: in a 10x10 grid the count of 100 has three digits, so index 0
    // is opaque_001.png.
    for (int index = 0; index < tiles.size(); ++index) {
        raster::composeOverWhite(expected, source.image,
                                 testing::tileRect(index, counts->width(), tile));
        const QString name = testing::tileFileName(picture, index + 1, getDigit(tiles.size()));
        QVERIFY2(QImage(folder + '/' + name).convertToFormat(QImage::Format_ARGB32) == expected,
                 qPrintable(name));
    }
}

// The main function without a GUI application, so the test runs where there is no display. The
// include after it brings in the meta-object code, needed here because the class with Q_OBJECT is
// defined in a source file.
QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
