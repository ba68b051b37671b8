/*
 * Cuts made-up and corpus pictures into tiles and compares the files on disk with the names,
 * counts and pixels they should have. A test builds or opens a picture, passes it with a cut
 * description, a codec and a writer to cutTiles or cutTilesFromBands, then checks the returned
 * CutResult and the folder. Both ways of cutting should give the same tiles, so several tests run
 * them both. Failures are brought on at a chosen point by a fake file writer, by a codec and a
 * reader that run out of memory, and by damaged pictures. The tests share only the two real
 * objects and a temporary folder that is new for each data row.
 */
#include "fakefilechanges.h"
#include "filesystem.h"
#include "imagecodec.h"
#include "texts.h"
#include "tilecutter.h"
#include "windowtiles.h"

#include "folderlisting.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QTest>

#include <cstring>
#include <new>

using namespace morvane;
using namespace morvane::testing;

namespace {

// Every pixel different: x and y spread over the three colour channels.
QImage patterned(int width, int height)
{
    // No two pixels are equal as long as neither side is over 4096: red and green hold the low
    // eight bits of x and y, and blue holds four more bits of each. Pixel (300, 5) becomes (44, 5,
    // 1). The alpha is 255 everywhere.
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x & 0xff, y & 0xff, (x >> 8) | (y >> 8) << 4);
    }
    return image;
}

// Has no slash at its end, so each use adds one.
const QString corpus = QStringLiteral(MORVANE_CORPUS_DIR);

// A file that cannot be opened reads as empty, so two missing files would compare equal. Check
// that the files exist before comparing them this way.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes every tile as it comes, whole; `heard` gathers the paths written.
TileWriter writeInto(FileChanges &files, QStringList *heard = nullptr)
{
    // The lambda keeps a reference to `files` and the bare `heard` pointer, so both must outlive
    // the cut it is given to.
    return [&files, heard](int, const QString &path, const QByteArray &bytes) {
        // A path is heard only once its write succeeded, so after a failure `heard` ends with the
        // last good tile. The result goes back to the cutter, which has to stop on a failure.
        const FileResult written = files.writeFile(path, bytes);
        if (written.ok() && heard)
            heard->append(path);
        return TilePut::of(written);
    };
}

// Brings each tile to one pixel format, because QImage's comparison also looks at the format and a
// PNG may load as another one than the picture it is compared with.
QImage decodeTile(const QString &path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// Encodes as the program does, but finds no memory for the tile whose first pixel is `failAt`
// in patterned(): gives nothing back, or throws as Qt does.
class ShortOfMemoryCodec final : public ImageCodec
{
public:
    // `failAt` is the top left corner of a tile in picture coordinates, not a tile number.
    ShortOfMemoryCodec(QPoint failAt, bool throws)
        : m_failAt(failAt)
        , m_throws(throws)
    { }

    // These three give empty answers because the tests open and decode with the real codec and
    // hand this one over only for its encoder.
    DecodedImage decode(const QString &) const override { return {}; }
    OpenedPicture open(const QString &) const override { return {}; }
    TileStyle readTileStyle(const QString &) const override { return {}; }
    QByteArray encodeTile(const QImage &tile, const TileEncoding &encoding) const override
    {
        // In patterned() red and green are the low bytes of x and y, so a tile's first pixel tells
        // where it was cut. The tile at (20, 0) starts with red 20 and green 0. This holds for
        // corners below 256 both ways.
        const QRgb first = tile.pixel(0, 0);
        if (QPoint(qRed(first), qGreen(first)) != m_failAt)
            return m_real.encodeTile(tile, encoding);
        // Both ways of failing are needed: a caller has to notice an empty result as well as catch
        // the exception.
        if (m_throws)
            throw std::bad_alloc();
        return {};
    }

private:
    const QPoint m_failAt;
    const bool m_throws;
    const RealImageCodec m_real;
};

// patterned() read in bands, whose read number `failingRead` (from 0) finds no memory.
class ShortOfMemoryReader final : public BandReader
{
public:
    // The picture is built here, before a cut starts, so the only shortage during the cut is the
    // one thrown by read().
    ShortOfMemoryReader(QSize size, int failingRead)
        : m_picture(patterned(size.width(), size.height()))
        , m_failingRead(failingRead)
    { }

    QSize size() const override { return m_picture.size(); }
    // True of patterned(), whose pixels all have alpha 255.
    bool opaque() const override { return true; }
    bool read(QImage &band, int rows) override
    {
        // Counts the failing read too, and throws before a row is copied. With `failingRead` 1 the
        // first band arrives whole and the second gives nothing.
        if (m_reads++ == m_failingRead)
            throw std::bad_alloc();
        // Copies four bytes a pixel, so the band must be a 32-bit image as wide as the picture and
        // at least `rows` high.
        for (int y = 0; y < rows; ++y)
            std::memcpy(band.scanLine(y), m_picture.constScanLine(m_next + y),
                        std::size_t(m_picture.width()) * 4);
        // The next read goes on where this one ended. Bands can only be taken from top to bottom,
        // and asking for more rows than are left would run past the picture.
        m_next += rows;
        return true;
    }
    // The text for a damaged picture. outOfMemoryEndsTheCut expects texts::imageTooLarge instead,
    // so a cut that takes a throwing read for a failed one is caught.
    QString reason() const override { return texts::badImage; }

private:
    const QImage m_picture;
    const int m_failingRead;
    int m_reads = 0;
    // First picture row of the next band.
    int m_next = 0;
};

} // namespace

// Qt Test runs each private slot once for every row of the slot of the same name ending in _data,
// and calls init() before each of those runs.
class TestTileCutter : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void digits_data();
    void digits();
    void naming_data();
    void naming();
    void geometry_data();
    void geometry();
    void transparentHalves_data();
    void transparentHalves();
    void partialTransparency();
    void opaqueAndTransparentTilesInOnePicture();
    void stopsAtFirstFailedWrite();
    void bandsCutLikeTheWholePicture_data();
    void bandsCutLikeTheWholePicture();
    void unevenAndPaddedGrids_data();
    void unevenAndPaddedGrids();
    void damagedPictureStopsTheBands_data();
    void damagedPictureStopsTheBands();
    void outOfMemoryEndsTheCut_data();
    void outOfMemoryEndsTheCut();

private:
    // Replaced by init(), so files of one data row are never seen by the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    RealImageCodec m_codec;
    RealFileSystem m_files;
};

void TestTileCutter::init()
{
    // Letting go of the old QTemporaryDir removes its folder with all the tiles in it.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// `padding` is the run of zeros expected before the number: 9 in a field of width 3 gives "00" and
// the name a_009.png. A number wider than its field is written in full, as 100 is with width 2.
// For numbers below 1 the padding is not looked at.
void TestTileCutter::digits_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("padding");

    QTest::newRow("negative") << -7 << 0 << 2 << "00";
    QTest::newRow("zero") << 0 << 0 << 1 << "0";
    QTest::newRow("one digit") << 9 << 1 << 3 << "00";
    QTest::newRow("two digits") << 10 << 2 << 2 << "";
    QTest::newRow("three digits") << 100 << 3 << 2 << "";
    QTest::newRow("largest integer") << std::numeric_limits<int>::max() << 10 << 1 << "";
}

void TestTileCutter::digits()
{
    QFETCH(int, number);
    QFETCH(int, digits);
    QFETCH(int, width);
    QFETCH(QString, padding);
    // Zero and negative numbers count as having no digits, not one.
    QCOMPARE(getDigit(number), digits);
    // A name's number (from 1) is padded to the width its field is given.
    if (number >= 1) {
        QCOMPARE(NameTemplate().render("a", number, 1, 1, {width, 0, 0}, "png"),
                 "a_" + padding + QString::number(number) + ".png");
    }
}

// The number is padded to the digits of the tile count, hence the rows at 9, 10 and 100 tiles,
// where the width goes from 1 to 2 to 3. Only the last dot starts the extension, and it is kept as
// written, so a.b.png gives a.b_1.png and .png gives _1.png.
void TestTileCutter::naming_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("1 tile") << "/pics/cat.png" << 1 << 1 << QStringList {"cat_1.png"};
    QTest::newRow("9 tiles") << "/pics/cat.png" << 9 << 1 << numberedNames("cat_", 9, 1, ".png");
    QTest::newRow("10 tiles") << "/pics/cat.png" << 5 << 2 << numberedNames("cat_", 10, 2, ".png");
    QTest::newRow("12 tiles") << "/pics/cat.png" << 3 << 4 << numberedNames("cat_", 12, 2, ".png");
    QTest::newRow("largest grid, 10x10")
        << "/pics/cat.png" << 10 << 10 << numberedNames("cat_", 100, 3, ".png");
    QTest::newRow("capital extension kept")
        << "/pics/photo.JPG" << 2 << 1 << QStringList {"photo_1.JPG", "photo_2.JPG"};
    QTest::newRow("no extension") << "/pics/scan" << 2 << 1 << QStringList {"scan_1", "scan_2"};
    QTest::newRow("two dots") << "/pics/a.b.png" << 1 << 1 << QStringList {"a.b_1.png"};
    QTest::newRow("only an extension") << "/pics/.png" << 1 << 1 << QStringList {"_1.png"};
    QTest::newRow("japanese name") << "/写真/猫 1.bmp" << 1 << 1 << QStringList {"猫 1_1.bmp"};
}

void TestTileCutter::naming()
{
    QFETCH(QString, picture);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QStringList, names);

    // Large enough for each grid in the table: 10 x 10 still leaves tiles of 2 x 2.
    const QImage clean = patterned(20, 20);
    QStringList heard;
    // The picture path is only a source of names here. No such file exists, and the pixels come
    // from `clean`.
    const CutResult result = cutTiles(
        clean, uniformCut(picture, m_dir->path(), columns, rows, tileSize(20, 20, columns, rows)),
        m_codec, writeInto(m_files, &heard));

    QVERIFY(result.ok());
    QCOMPARE(result.written, names.size());
    QStringList expectedPaths;
    for (const QString &name : names)
        expectedPaths.append(m_dir->filePath(name));
    QCOMPARE(heard, expectedPaths); // in number order
    QStringList sorted = names;
    sorted.sort();
    // Compares the whole listing, so a file too many fails as surely as one missing.
    QCOMPARE(entries(m_dir->path()), sorted);

    // PNG data whatever the name says.
    for (const QString &path : expectedPaths) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The eight bytes that start each PNG file. photo.JPG gets them too, because the default
        // encoding is PNG and the extension does not change it.
        QCOMPARE(file.read(8), QByteArray("\x89PNG\r\n\x1a\n"));
    }
}

// `numbers` are tile numbers counted from 1 along each row, and `corners` their top left pixels.
// In the first row of the table 800 / 3 gives 266 and 600 / 4 gives 150. Tile 5 has index 4, so it
// is in column 1 of row 1 and starts at (266, 150). The two pixel columns past 798 belong to no
// tile.
void TestTileCutter::geometry_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QSize>("tile");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QList<QPoint>>("corners");

    QTest::newRow("800x600 into 3x4")
        << QSize(800, 600) << 3 << 4 << QSize(266, 150) << QList<int> {1, 3, 5, 12}
        << QList<QPoint> {{0, 0}, {532, 0}, {266, 150}, {532, 450}};
    QTest::newRow("801x601 into 3x4, bottom row and right column left over")
        << QSize(801, 601) << 3 << 4 << QSize(267, 150) << QList<int> {5, 12}
        << QList<QPoint> {{267, 150}, {534, 450}};
    QTest::newRow("10 pixels into 10 columns")
        << QSize(10, 3) << 10 << 1 << QSize(1, 3) << QList<int> {1, 2, 10}
        << QList<QPoint> {{0, 0}, {1, 0}, {9, 0}};
    QTest::newRow("whole picture, 1x1")
        << QSize(37, 23) << 1 << 1 << QSize(37, 23) << QList<int> {1} << QList<QPoint> {{0, 0}};
}

void TestTileCutter::geometry()
{
    QFETCH(QSize, picture);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(QSize, tile);
    QFETCH(QList<int>, numbers);
    QFETCH(QList<QPoint>, corners);

    QCOMPARE(tileSize(picture.width(), picture.height(), columns, rows), tile);
    const QImage clean = patterned(picture.width(), picture.height());
    const CutResult result
        = cutTiles(clean, uniformCut("cat.png", m_dir->path(), columns, rows, tile), m_codec,
                   writeInto(m_files));
    QVERIFY(result.ok());
    // Pixels left over at the edges must not make further tiles.
    QCOMPARE(result.written, columns * rows);

    // File names are padded for the total, not for the tile's own number: with 12 tiles the fifth
    // is cat_05.png.
    const int digits = getDigit(columns * rows);
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const QImage written
            = decodeTile(m_dir->filePath(tileFileName("cat.png", numbers[i], digits)));
        // An exact comparison is possible because PNG loses nothing. A corner off by one pixel
        // fails, as no two pixels of the picture are alike.
        QCOMPARE(written, clean.copy(QRect(corners[i], tile)));
    }
}

void TestTileCutter::transparentHalves_data()
{
    QTest::addColumn<bool>("redOnTheLeft");
    QTest::newRow("red left, transparent right") << true;
    QTest::newRow("transparent left, red right") << false;
}

void TestTileCutter::transparentHalves()
{
    QFETCH(bool, redOnTheLeft);

    QImage clean(200, 100, QImage::Format_ARGB32);
    // Transparent pixels are black underneath, so a tile whose alpha was merely dropped would come
    // out black and not white.
    clean.fill(Qt::transparent);
    // The border between the halves is also the border between the two tiles, so one tile is
    // wholly opaque and the other wholly transparent. Running the test both ways round shows that
    // neither depends on the tile before it.
    const QRect redHalf(redOnTheLeft ? 0 : 100, 0, 100, 100);
    for (int y = redHalf.top(); y <= redHalf.bottom(); ++y)
        for (int x = redHalf.left(); x <= redHalf.right(); ++x)
            clean.setPixel(x, y, qRgb(255, 0, 0));

    QVERIFY(cutTiles(clean, uniformCut("half.png", m_dir->path(), 2, 1, QSize(100, 100)), m_codec,
                     writeInto(m_files))
                .ok());

    QImage red(100, 100, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));
    QImage white(100, 100, QImage::Format_ARGB32);
    white.fill(qRgb(255, 255, 255));
    QCOMPARE(decodeTile(m_dir->filePath("half_1.png")), redOnTheLeft ? red : white);
    QCOMPARE(decodeTile(m_dir->filePath("half_2.png")), redOnTheLeft ? white : red);
}

// A translucent pixel is laid over white: each channel c * a + 255 * (1 - a), rounded.
void TestTileCutter::partialTransparency()
{
    struct Case
    {
        int alpha;
        QRgb over;
    };
    // (200, 100, 0) at each alpha, worked out by hand.
    const QList<Case> cases {{0, qRgb(255, 255, 255)},  {1, qRgb(255, 254, 254)},
                             {64, qRgb(241, 216, 191)}, {128, qRgb(227, 177, 127)},
                             {200, qRgb(212, 133, 55)}, {254, qRgb(200, 101, 1)},
                             {255, qRgb(200, 100, 0)}};
    // One pixel for each case, all in a single tile. With alpha 64 red is (200 * 64 + 255 * 191) /
    // 255 = 241.2, so 241. With alpha 1 it is 254.8, which rounds up to 255.
    QImage clean(int(cases.size()), 1, QImage::Format_ARGB32);
    for (qsizetype x = 0; x < cases.size(); ++x)
        clean.setPixel(int(x), 0, qRgba(200, 100, 0, cases[x].alpha));

    QVERIFY(cutTiles(clean, uniformCut("glass.png", m_dir->path(), 1, 1, clean.size()), m_codec,
                     writeInto(m_files))
                .ok());

    // The expected colours come from qRgb, whose alpha is 255, so this also checks that the tile
    // came out opaque.
    const QImage tile = decodeTile(m_dir->filePath("glass_1.png"));
    for (qsizetype x = 0; x < cases.size(); ++x)
        QCOMPARE(tile.pixel(int(x), 0), cases[x].over);
}

// Opaque tiles are encoded from the picture's rows in place, the others from a copy laid over
// white; either way a tile's file is the encoding of exactly its own rectangle.
void TestTileCutter::opaqueAndTransparentTilesInOnePicture()
{
    // Six tiles of 31 x 25 fill the picture exactly. Only tiles 2 and 5 get a translucent pixel,
    // at the last and the first place in the tile, where a search for alpha that stops early or
    // starts late would miss it.
    QImage clean = patterned(93, 50);
    const QSize tile(31, 25);
    clean.setPixel(31 + 30, 24, qRgba(10, 20, 30, 254)); // last pixel of tile 2
    clean.setPixel(31, 25, qRgba(10, 20, 30, 0)); // first pixel of tile 5

    QVERIFY(cutTiles(clean, uniformCut("mixed.png", m_dir->path(), 3, 2, tile), m_codec,
                     writeInto(m_files))
                .ok());

    // The two translucent pixels over white, worked out by hand.
    QImage seen = clean;
    // With alpha 254 red is (10 * 254 + 255) / 255 = 10.96, so 11, and likewise 20 becomes 21 and
    // 30 becomes 31. With alpha 0 nothing of the colour is left and the pixel is white.
    seen.setPixel(31 + 30, 24, qRgb(11, 21, 31));
    seen.setPixel(31, 25, qRgb(255, 255, 255));
    for (int index = 0; index < 6; ++index) {
        // Index 4 is column 1 of row 1, so its rectangle starts at (31, 25).
        const QRect source(QPoint(index % 3 * tile.width(), index / 3 * tile.height()), tile);
        const QImage expected = seen.copy(source);
        QFile file(m_dir->filePath(QStringLiteral("mixed_%1.png").arg(index + 1)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares the files byte for byte. `expected` is a copy with rows of its own, so the
        // encoder must give the same bytes whether it reads a tile in place or from a separate
        // image.
        QCOMPARE(file.readAll(), m_codec.encodeTile(expected, TileEncoding()));
    }
}

void TestTileCutter::stopsAtFirstFailedWrite()
{
    FakeFileChanges files;
    // Two writes succeed and the third fails. The 16 tiles need two digits, so the third is
    // cat_03.png.
    files.failWriteAfter = 2;
    QStringList heard;
    const CutResult result
        = cutTiles(patterned(40, 40), uniformCut("cat.png", m_dir->path(), 4, 4, QSize(10, 10)),
                   m_codec, writeInto(files, &heard));

    QVERIFY(!result.ok());
    QCOMPARE(result.written, 2);
    QCOMPARE(result.failedPath, m_dir->filePath("cat_03.png"));
    QCOMPARE(result.reason, files.failureReason);
    // The two tiles written before the failure are reported and stay on disk, and none is tried
    // after it.
    QCOMPARE(heard, (QStringList {m_dir->filePath("cat_01.png"), m_dir->filePath("cat_02.png")}));
    QCOMPARE(entries(m_dir->path()), (QStringList {"cat_01.png", "cat_02.png"}));
}

void TestTileCutter::bandsCutLikeTheWholePicture_data()
{
    QTest::addColumn<QString>(
        "picture"); // in the corpus, or made by the test when it starts with ":"
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("streams"); // read in bands, or only whole

    // Keeps the cells in the order of the columns above, since Qt Test matches them by position.
    const auto row
        = [](const char *name, const QString &picture, int columns, int rows, bool streams) {
              // Rows with `streams` false expect no band reader at all, so their columns and rows
              // are never used for a cut.
              QTest::newRow(name) << picture << columns << rows << streams;
          };
    row("PNG RGB, sizes that do not divide", "png/basn2c08.png", 3, 5, true);
    row("PNG made here, one row", ":rgba.png", 5, 1, true);
    row("PNG made here, ten rows", ":rgba.png", 10, 10, true);
    row("PNG made here, opaque, the fast reader's kind", ":rgb.png", 7, 9, true);
    row("PNG RGBA", "png/basn6a08.png", 3, 3, true);
    row("PNG palette", "png/basn3p08.png", 4, 4, true);
    row("PNG palette with transparency", "png/tbbn3p08.png", 2, 2, true);
    row("PNG 16-bit", "png/basn2c16.png", 2, 3, true);
    row("PNG grey", "png/basn0g08.png", 3, 3, true);
    row("PNG 1-bit grey", "png/basn0g01.png", 3, 2, true);
    row("PNG grey with a transparent colour", "png/tbwn0g16.png", 2, 2, true);
    row("BMP bottom-up, 24-bit", "bmp/g/rgb24.bmp", 3, 7, true);
    row("BMP top-down, palette", "bmp/g/pal8topdown.bmp", 4, 3, true);
    row("BMP 16-bit", "bmp/g/rgb16-565.bmp", 3, 3, true);
    row("BMP 1-bit", "bmp/g/pal1.bmp", 2, 5, true);
    row("JPEG baseline", "jpeg/libjpeg-turbo/testorig.jpg", 10, 10, true);
    row("JPEG mirrored", ":exif2.jpg", 3, 2, true);
    row("JPEG CMYK", "jpeg/pillow/pil_sample_cmyk.jpg", 3, 3, true);
    row("falls back: JPEG turned upside down", ":exif3.jpg", 2, 2, false);
    row("falls back: JPEG turned a quarter", ":exif6.jpg", 2, 2, false);
    row("falls back: progressive JPEG", "jpeg/libjpeg-turbo/testorig-progressive.jpg", 3, 3, false);
    row("falls back: interlaced PNG", "png/basi2c08.png", 3, 3, false);
    row("falls back: run-length BMP", "bmp/g/pal8rle.bmp", 3, 3, false);
    row("falls back: BMP with alpha", "bmp/q/rgba32.bmp", 3, 3, false);
}

// Cuts one picture twice, from its decoded whole and from bands, and expects equal files. The
// whole cut is the reference here; its pixels are checked by the tests above.
void TestTileCutter::bandsCutLikeTheWholePicture()
{
    QFETCH(QString, picture);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(bool, streams);

    QString path = corpus + QLatin1Char('/') + picture;
    if (picture == QLatin1String(":rgba.png") || picture == QLatin1String(":rgb.png")) {
        // These sides leave pixels over in the grids of the table: 10 x 10 gives tiles of 100 x 70
        // with 3 columns and 7 rows left.
        QImage made = patterned(1003, 707);
        if (picture == QLatin1String(":rgba.png")) {
            // Only the top left 400 x 300 pixels get other alphas, from 0 to 255, so one picture
            // has both opaque and translucent tiles. In the 5 x 1 grid the first two tiles, 200
            // wide, are translucent and the other three opaque.
            for (int y = 0; y < 300; ++y)
                for (int x = 0; x < 400; ++x)
                    made.setPixel(x, y, qRgba(x & 0xff, y & 0xff, 9, (x + y) & 0xff));
        }
        path = m_dir->filePath(picture.mid(1));
        QVERIFY(made.save(path));
    } else if (picture.startsWith(QLatin1Char(':'))) {
        path = QStringLiteral(MORVANE_TESTDATA_DIR) + QStringLiteral("/orientation/")
            + picture.mid(1);
    }

    OpenedPicture opened = m_codec.open(path);
    QCOMPARE(bool(opened.bands), streams);
    // Having no band reader is not an error, so the reason must be empty. It only means that the
    // picture has to be decoded whole.
    if (!streams) {
        QVERIFY(opened.reason.isEmpty());
        return;
    }
    const DecodedImage whole = m_codec.decode(path);
    QVERIFY(whole.ok());
    // Both sizes must agree, because the grid worked out from the whole picture is used for the
    // bands as well.
    QCOMPARE(opened.bands->size(), whole.image.size());
    const QSize tile = tileSize(whole.image.width(), whole.image.height(), columns, rows);
    QVERIFY(!tile.isEmpty());

    RealFileSystem files;
    // The two cuts give their tiles the same names, so each needs its own folder.
    const QString wholeFolder = m_dir->filePath(QStringLiteral("whole"));
    const QString bandFolder = m_dir->filePath(QStringLiteral("bands"));
    QVERIFY(QDir().mkpath(wholeFolder) && QDir().mkpath(bandFolder));
    QVERIFY(cutTiles(whole.image, uniformCut(path, wholeFolder, columns, rows, tile), m_codec,
                     writeInto(files))
                .ok());
    const CutResult banded
        = cutTilesFromBands(*opened.bands, uniformCut(path, bandFolder, columns, rows, tile),
                            m_codec, writeInto(files));
    QVERIFY2(banded.ok(), qPrintable(banded.reason));
    QCOMPARE(banded.written, columns * rows);
    const QStringList tiles = entries(wholeFolder);
    // Must come before the comparison of contents, since readAll() gives the same empty bytes for
    // every missing file.
    QCOMPARE(entries(bandFolder), tiles);
    for (const QString &name : tiles)
        QVERIFY2(readAll(bandFolder + QLatin1Char('/') + name)
                     == readAll(wholeFolder + QLatin1Char('/') + name),
                 qPrintable(name));
}

void TestTileCutter::unevenAndPaddedGrids_data()
{
    QTest::addColumn<QList<int>>("xs");
    QTest::addColumn<QList<int>>("ys");
    QTest::addColumn<bool>("opaque");
    QTest::addColumn<bool>("bands");

    // A 37 x 23 picture: tiles of different sizes that take every pixel, and tiles that reach
    // past the picture on the right and at the bottom.
    const QList<int> spreadXs {0, 12, 24, 37};
    // The lists hold the edges of the tiles, one more than there are tiles: 0, 5, 11, 17, 23 are
    // four rows with heights 5, 6, 6 and 6.
    const QList<int> spreadYs {0, 5, 11, 17, 23};
    // The last column runs from 30 to 40 in a picture 37 wide, so 3 of its 10 pixel columns are
    // padding. The last row, from 16 to 24, has one line of padding.
    const QList<int> padXs {0, 10, 20, 30, 40};
    const QList<int> padYs {0, 8, 16, 24};
    for (const bool bands : {false, true}) {
        for (const bool opaque : {false, true}) {
            const QString how = QLatin1String(bands ? "bands, " : "whole, ")
                + QLatin1String(opaque ? "opaque" : "translucent");
            QTest::addRow("spread, %s", qPrintable(how)) << spreadXs << spreadYs << opaque << bands;
            QTest::addRow("pad, %s", qPrintable(how)) << padXs << padYs << opaque << bands;
        }
    }
}

void TestTileCutter::unevenAndPaddedGrids()
{
    QFETCH(QList<int>, xs);
    QFETCH(QList<int>, ys);
    QFETCH(bool, opaque);
    QFETCH(bool, bands);

    // RGB32 is saved without an alpha channel and ARGB32 with one, which is what the band reader
    // must report as opaque() below. The pixels have alpha 255 either way.
    QImage picture = patterned(37, 23);
    if (opaque)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    const QString path = m_dir->filePath(QStringLiteral("uneven.png"));
    QVERIFY(picture.save(path));
    // Back to the 32-bit format with alpha that the other tests give to cutTiles, whatever was
    // saved.
    picture = picture.convertToFormat(QImage::Format_ARGB32);

    // The names start empty and are filled from the grid's own count, as there must be one for
    // each tile.
    TileCut cut {path, m_dir->path(), {xs, ys, qRgb(200, 10, 30)}, {}};
    for (int index = 0; index < cut.grid.count(); ++index)
        cut.names.append(QStringLiteral("t%1.png").arg(index));
    RealFileSystem files;
    CutResult result;
    if (bands) {
        OpenedPicture opened = m_codec.open(path);
        QVERIFY(opened.bands);
        QCOMPARE(opened.bands->opaque(), opaque);
        result = cutTilesFromBands(*opened.bands, cut, m_codec, writeInto(files));
    } else {
        result = cutTiles(picture, cut, m_codec, writeInto(files));
    }
    QVERIFY2(result.ok(), qPrintable(result.reason));

    for (int index = 0; index < cut.grid.count(); ++index) {
        const QRect rect = cut.grid.rect(index);
        QImage expected(rect.size(), QImage::Format_RGB32);
        for (int y = 0; y < rect.height(); ++y) {
            for (int x = 0; x < rect.width(); ++x) {
                const QPoint at = rect.topLeft() + QPoint(x, y);
                // Builds the expected tile pixel by pixel, without the cutter. A point outside the
                // picture takes the padding colour.
                const QRgb p = picture.rect().contains(at) ? picture.pixel(at) : cut.grid.pad;
                const int a = qAlpha(p);
                // Lays a channel over white in whole numbers, the 127 making the division round to
                // nearest. With alpha 255 it is (c * 255 + 127) / 255, which is c unchanged.
                const auto over = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
                expected.setPixel(x, y, qRgb(over(qRed(p)), over(qGreen(p)), over(qBlue(p))));
            }
        }
        const QImage tile = decodeTile(m_dir->filePath(cut.names.at(index)));
        QVERIFY2(tile.convertToFormat(QImage::Format_RGB32) == expected,
                 qPrintable(cut.names.at(index)));
    }
}

void TestTileCutter::damagedPictureStopsTheBands_data()
{
    QTest::addColumn<QString>("picture");
    QTest::newRow("JPEG cut short")
        << corpus + QStringLiteral("/jpeg/libjpeg-turbo/testorig-truncated.jpg");
    QTest::newRow("PNG cut in its pixel data") << QStringLiteral(":cut.png");
}

void TestTileCutter::damagedPictureStopsTheBands()
{
    QFETCH(QString, picture);
    if (picture == QLatin1String(":cut.png")) {
        const QString whole = m_dir->filePath(QStringLiteral("whole.png"));
        QVERIFY(patterned(300, 400).save(whole));
        const QByteArray bytes = readAll(whole);
        picture = m_dir->filePath(QStringLiteral("cut.png"));
        QFile cut(picture);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // Half of the file still holds the whole header, so it opens, and the pixel data ends too
        // soon. `cut` closes at the end of this block, which gets the bytes to disk before the
        // codec opens the file.
        QVERIFY(cut.write(bytes.left(bytes.size() / 2)) == bytes.size() / 2);
    }
    OpenedPicture opened = m_codec.open(picture);
    // Opening must succeed: the damage is only met when the rows are read.
    QVERIFY(opened.bands);
    const QSize size = opened.bands->size();
    constexpr int rows = 8;
    RealFileSystem files;
    const CutResult cut = cutTilesFromBands(
        *opened.bands,
        uniformCut(picture, m_dir->path(), 1, rows, QSize(size.width(), size.height() / rows)),
        m_codec, writeInto(files));
    QVERIFY(cut.damaged);
    // A damaged picture is named itself, while a failed write names the tile's path.
    QCOMPARE(cut.failedPath, picture);
    QCOMPARE(cut.reason, texts::badImage);
    // Tiles finished before the damage may stay, so only a count short of the full grid is asked
    // for.
    QVERIFY(cut.written < rows);
}

void TestTileCutter::outOfMemoryEndsTheCut_data()
{
    QTest::addColumn<QString>("source"); // "whole", "bands" (a PNG file) or "reader"
    QTest::addColumn<bool>("throws"); // the encoder throws rather than giving nothing back
    QTest::addColumn<int>("written"); // of 4 x 4 tiles of 10 x 10

    // The third tile starts at x = 20, y = 0; the reader's second read is the second tile row.
    QTest::newRow("whole picture, no tile encoded") << "whole" << false << 2;
    QTest::newRow("whole picture, the encoder throws") << "whole" << true << 2;
    QTest::newRow("bands, the encoder throws") << "bands" << true << 2;
    // `throws` has no effect in this row, which uses the real codec. The first read fills the top
    // row, so its four tiles are written before the second read fails.
    QTest::newRow("bands, the reader throws") << "reader" << false << 4;
}

void TestTileCutter::outOfMemoryEndsTheCut()
{
    QFETCH(QString, source);
    QFETCH(bool, throws);
    QFETCH(int, written);

    const QImage picture = patterned(40, 40);
    const QString path = m_dir->filePath(QStringLiteral("cat.png"));
    // A folder apart from the picture, so that its listing holds tiles and nothing else.
    const QString folder = m_dir->filePath(QStringLiteral("tiles"));
    QVERIFY(picture.save(path) && QDir().mkpath(folder));
    const ShortOfMemoryCodec codec(QPoint(20, 0), throws);
    CutResult cut;
    if (source == QLatin1String("whole")) {
        cut = cutTiles(picture, uniformCut(path, folder, 4, 4, QSize(10, 10)), codec,
                       writeInto(m_files));
    } else if (source == QLatin1String("bands")) {
        OpenedPicture opened = m_codec.open(path);
        QVERIFY(opened.bands);
        cut = cutTilesFromBands(*opened.bands, uniformCut(path, folder, 4, 4, QSize(10, 10)), codec,
                                writeInto(m_files));
    } else {
        // Fails on its second read, counted from 0.
        ShortOfMemoryReader reader(picture.size(), 1);
        cut = cutTilesFromBands(reader, uniformCut(path, folder, 4, 4, QSize(10, 10)), m_codec,
                                writeInto(m_files));
    }

    // Stopped at the tile memory ran out for, naming the picture, and never as a failed write
    // or a damaged file: the tiles before it stay, written whole.
    QCOMPARE(cut.reason, texts::imageTooLarge);
    QCOMPARE(cut.failedPath, path);
    QVERIFY(!cut.damaged);
    QCOMPARE(cut.written, written);
    const QStringList tiles = entries(folder);
    QCOMPARE(tiles.size(), written);
    for (int index = 0; index < written; ++index) {
        // Padded to two digits as the cutter does for 16 tiles, so index 0 is cat_01.png.
        const QString name = QStringLiteral("cat_%1.png").arg(index + 1, 2, 10, QLatin1Char('0'));
        QCOMPARE(tiles.at(index), name);
        // Tiles are compared by their pixels as well, since one cut off halfway would still be in
        // the listing.
        QCOMPARE(decodeTile(folder + QLatin1Char('/') + name),
                 picture.copy(tileRect(index, 4, QSize(10, 10))));
    }
}

// Runs the tests without an application object, so nothing here may rely on an event loop. The
// include after it brings in the code moc makes for a Q_OBJECT class defined in a source file.
QTEST_APPLESS_MAIN(TestTileCutter)
#include "tst_tilecutter.moc"
