/*
 * Runs the program on small pictures in a temporary folder and checks what it leaves there: the
 * line it prints, the names, pixels and encoding of the tiles, their metadata, the picture joined
 * from them again, and what --replace deletes. init() makes the folder and its pictures anew
 * before every row, so no row sees the tiles of another. The expected pixels come from the decoded
 * picture by way of expectedTile(); lossless tiles have to equal them, JPEG tiles only come near
 * them, as measured by psnr(). Tables and sampling of JPEG tiles are compared with those of the
 * picture or with the standard ones for a quality.
 */
#include "filesystem.h"
#include "folderlisting.h"
#include "imagecodec.h"
#include "jpegerrors.h"
#include "program.h"
#include "raster.h"
#include "testfiles.h"
#include "texts.h"
#include "tilefiles.h"
#include "tilerecord.h"

#include <QColorSpace>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace morvane;
using namespace morvane::testing;

namespace {

// The build has to define both macros as string literals, as they are joined with the slash at
// compile time.
const QString corpus = QStringLiteral(MORVANE_CORPUS_DIR "/");
const QString testData = QStringLiteral(MORVANE_TESTDATA_DIR "/");

// Of odd size, so that no grid divides it evenly.
constexpr QSize pictureSize(37, 23);

// Colours that change smoothly across the picture and stay away from the extremes, so that JPEG
// keeps them well even beside a pad colour, and differ at every place; transparent towards the
// top left when `alpha`.
QImage smooth(QSize size, bool alpha)
{
    // Not premultiplied, so the colours are kept as set even where alpha is 0.
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        // In a picture 37 wide red runs from 48 to 48 + 36 * 160 / 36 = 208. The divisors need
        // both sides to be at least 2. Alpha rises by 12 a step from 0 in the corner to 228 at x +
        // y = 19, then is 255.
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgba(48 + x * 160 / (size.width() - 1),
                                 48 + y * 160 / (size.height() - 1),
                                 64 + (x + y) * 128 / (size.width() + size.height() - 2),
                                 alpha && x + y < 20 ? (x + y) * 12 : 255));
    }
    return image;
}

// Kept apart from its caller so that an error of libjpeg's jumps back into this frame, while the
// buffer and the struct stay in the caller, which frees them either way. info->err has to be set
// before the call. No local here needs a destructor, since a jump would not run it.
bool compressWithOwnTables(jpeg_compress_struct *info, std::jmp_buf &jump, const QImage &rgb,
                           unsigned char **out, unsigned long *size)
{
    // setjmp gives 0 when first called and another value when an error jumps back to it. It comes
    // before jpeg_create_compress because that can fail too.
    if (setjmp(jump))
        return false;
    jpeg_create_compress(info);
    // With a null pointer and a size of 0 libjpeg allocates the buffer itself and enlarges it as
    // needed.
    jpeg_mem_dest(info, out, size);
    info->image_width = JDIMENSION(rgb.width());
    info->image_height = JDIMENSION(rgb.height());
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    // Chooses tables and sampling by the input colour space, so the colour space has to be set
    // before, and the tables and sampling of our own after, or they would be overwritten.
    jpeg_set_defaults(info);
    // A flat table and an uneven one: no quality of libjpeg's gives either.
    std::array<unsigned int, 64> luminance {};
    std::array<unsigned int, 64> chrominance {};
    for (std::size_t i = 0; i < 64; ++i) {
        luminance[i] = 3;
        // Runs 4, 9, 7, 5, 10, 8, 6 and over again, so neighbouring values differ.
        chrominance[i] = 4 + i * 5 % 7;
    }
    // A scale of 100 percent takes the values as they are; TRUE holds them to the 8 bits of a
    // baseline file.
    jpeg_add_quant_table(info, 0, luminance.data(), 100, TRUE);
    jpeg_add_quant_table(info, 1, chrominance.data(), 100, TRUE);
    // 4:2:2.
    info->comp_info[0].h_samp_factor = 2;
    // The defaults give luma 2 x 2 and the two chroma components 1 x 1. With luma at 2 x 1, chroma
    // is halved across but not down.
    info->comp_info[0].v_samp_factor = 1;
    // TRUE writes the tables into the file, which makes it complete in itself.
    jpeg_start_compress(info, TRUE);
    for (int y = 0; y < rgb.height(); ++y) {
        // libjpeg takes a pointer to non-const rows but only reads them here. Going row by row
        // steps over the padding of QImage, whose rows of 3 * 37 = 111 bytes are 112 long.
        JSAMPROW row = const_cast<JSAMPLE *>(rgb.constScanLine(y));
        jpeg_write_scanlines(info, &row, 1);
    }
    // Writes what is still buffered and sets the final pointer and size in the caller's variables.
    jpeg_finish_compress(info);
    return true;
}

// The JPEG file of `image` with quantisation tables of its own and 4:2:2 sampling; empty when
// libjpeg fails.
QByteArray jpegWithOwnTables(const QImage &image)
{
    // Three bytes a pixel, red first, which is the layout that JCS_RGB with 3 components expects.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // Zeroed, so that jpeg_destroy_compress can be called even when creating the struct has
    // failed.
    jpeg_compress_struct info {};
    JpegErrors errors {};
    info.err = installJpegErrors(errors, false);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const bool done = compressWithOwnTables(&info, errors.jump, rgb, &out, &size);
    // Frees what libjpeg holds for the struct; the output buffer is not part of that and is still
    // to be freed.
    jpeg_destroy_compress(&info);
    // The buffer came from malloc, so it has to go back through free. It is owned before the
    // result is copied, and also when compression failed halfway.
    const std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
    return done ? QByteArray(reinterpret_cast<const char *>(out), qsizetype(size)) : QByteArray();
}

// Appends the lowest `size` bytes of `value`, the highest of them first: 0x8825 in 2 bytes gives
// 88 25. `size` may be 4 at most.
void bigEndian(QByteArray &bytes, quint32 value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes.append(char(value >> (8 * i)));
}

// The JPEG file with an EXIF segment right after its start whose only entry leads to a GPS
// directory: latitude reference north, version 2.2.
QByteArray withGpsExif(const QByteArray &jpeg)
{
    // The length is given because the literal holds a NUL, at which it would otherwise end. "MM"
    // says that the numbers that follow are big-endian.
    QByteArray tiff("MM\0\x2a", 4);
    bigEndian(tiff, 8, 4); // the first directory
    // One directory entry, always 12 bytes. A value of up to 4 bytes stands in the entry itself, a
    // longer one at the offset given there.
    const auto entry = [&tiff](quint32 tag, quint32 type, quint32 count, quint32 value) {
        bigEndian(tiff, tag, 2);
        bigEndian(tiff, type, 2);
        bigEndian(tiff, count, 4);
        bigEndian(tiff, value, 4);
    };
    bigEndian(tiff, 1, 2);
    // Offsets count from "MM", not from the start of the segment: 8 bytes of header, 2 of entry
    // count, 12 of this entry and 4 of the next directory's offset put the GPS directory at 26.
    entry(0x8825, 4, 1, 8 + 2 + 12 + 4); // GPSInfo: the directory that follows
    // An offset of 0 says that no further directory follows in this chain.
    bigEndian(tiff, 0, 4);
    bigEndian(tiff, 2, 2);
    entry(0x0000, 1, 4, 0x02020000); // GPSVersionID
    // Text fills the value from its first byte, so the letter is shifted to the top; the count of
    // 2 includes the closing NUL.
    entry(0x0001, 2, 2, quint32('N') << 24); // GPSLatitudeRef
    bigEndian(tiff, 0, 4);
    const QByteArray data = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    // The length counts its own two bytes but not the marker: 56 bytes of TIFF and 6 of "Exif"
    // with its NULs make 62, so 64 is written.
    bigEndian(segment, quint32(2 + data.size()), 2);
    // The first two bytes of a JPEG file are its start marker, which has to stay in front.
    return jpeg.left(2) + segment + data + jpeg.mid(2);
}

// The part `rect` of `picture` as a tile shows it: laid over white, and the pad colour past the
// picture's edges.
QImage expectedTile(const QImage &picture, const QRect &rect, QRgb pad)
{
    // Filled with the pad colour first, so that whatever the picture does not cover keeps it.
    QImage tile(rect.size(), QImage::Format_ARGB32);
    tile.fill(pad);
    // For a tile from 26 to 38 of a picture 37 wide this is 26 to 36: 11 columns of picture, then
    // 2 of padding.
    const QRect inside = rect & picture.rect();
    QImage part(inside.size(), QImage::Format_ARGB32);
    raster::composeOverWhite(part, picture, inside);
    for (int y = 0; y < inside.height(); ++y) {
        for (int x = 0; x < inside.width(); ++x)
            tile.setPixel(inside.x() - rect.x() + x, inside.y() - rect.y() + y, part.pixel(x, y));
    }
    return tile;
}

// The peak signal-to-noise ratio of `images` against `references` (each as large as its
// reference, all opaque), in decibels: over their luma, or over their three colours.
double psnr(const QList<QImage> &images, const QList<QImage> &references, bool luma)
{
    // The squares of all images are summed before the ratio is taken, so the result is that of one
    // large image and not a mean of decibels.
    double squares = 0;
    qint64 samples = 0;
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QImage &image = images[i];
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb a = image.pixel(x, y);
                const QRgb b = references[i].pixel(x, y);
                const std::array<double, 3> differences {double(qRed(a) - qRed(b)),
                                                         double(qGreen(a) - qGreen(b)),
                                                         double(qBlue(a) - qBlue(b))};
                // Luma is a weighted sum, so the luma of the difference is the difference of the
                // lumas. The weights are those JPEG uses.
                if (luma) {
                    const double difference
                        = 0.299 * differences[0] + 0.587 * differences[1] + 0.114 * differences[2];
                    squares += difference * difference;
                } else {
                    for (const double difference : differences)
                        squares += difference * difference;
                }
            }
        }
        samples += qint64(image.width()) * image.height() * (luma ? 1 : 3);
    }
    // 255 squared over the mean square, so a mean square of 65 gives about 30 dB, a typical error
    // of 8 levels. Equal images give infinity, which passes any lower limit.
    return 10 * std::log10(255.0 * 255.0 * double(samples) / squares);
}

// The file's pixels, whatever its name says it holds.
QImage readTile(const QString &path)
{
    // Converted to the format of expectedTile(), as images of different formats do not compare
    // equal.
    return QImage::fromData(readBytes(path)).convertToFormat(QImage::Format_ARGB32);
}

// Horizontal and vertical factor of each component, in the file's order and without its tables,
// for tiles whose tables are meant to differ from the picture's.
std::vector<std::pair<int, int>> sampling(const JpegFacts &facts)
{
    std::vector<std::pair<int, int>> factors;
    for (const JpegCompression::Component &component : facts.components)
        factors.emplace_back(component.horizontal, component.vertical);
    return factors;
}

// None of the three holds a NUL, so they need no length. The third byte of the JPEG one already
// belongs to the marker after the start.
const QByteArray pngMagic("\x89PNG\r\n\x1a\n");
const QByteArray jpegMagic("\xff\xd8\xff");
const QByteArray bmpMagic("BM");

} // namespace

// The tests are driven through run() and look at the results through path(). m_codec decodes the
// pictures for comparison.
class TestTileOptions : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void tilesAsAsked_data();
    void tilesAsAsked();
    void profileAndNoOtherMetadata_data();
    void profileAndNoOtherMetadata();
    void joinGivesBackThePicture_data();
    void joinGivesBackThePicture();
    void replaceRemovesExactlyItsOwnTiles();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    // The folder is handed along with the arguments, so that pictures can be named relative to it,
    // as "a.png".
    Run run(const QStringList &arguments) const { return runProgram(arguments, m_dir->path()); }

    const RealImageCodec m_codec;
    // Held by pointer so that init() can put a new folder in its place, which deletes the previous
    // one with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// A transparent PNG, an opaque BMP and a JPEG of tables and sampling of its own, all of one
// odd size; the JPEG with GPS data; a PNG with an ICC profile.
void TestTileOptions::init()
{
    // QTest calls init() before every row of a table as well as before a test without one.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(smooth(pictureSize, true).save(path("a.png"), "PNG"));
    // RGB32 has no alpha channel, so the file is plainly opaque; save() takes the format from the
    // extension.
    QVERIFY(smooth(pictureSize, false).convertToFormat(QImage::Format_RGB32).save(path("b.bmp")));
    const QByteArray jpeg = jpegWithOwnTables(smooth(pictureSize, false));
    QVERIFY(!jpeg.isEmpty());
    QVERIFY(writeBytes(path("c.jpg"), jpeg));
    // Made from the same bytes as c.jpg, so the two differ in the EXIF segment alone.
    QVERIFY(writeBytes(path("gps.jpg"), withGpsExif(jpeg)));
    QImage p3 = smooth(pictureSize, false);
    // Only labels the pixels with the colour space and does not convert them.
    p3.setColorSpace(QColorSpace::DisplayP3);
    QVERIFY(p3.save(path("p3.png"), "PNG"));
}

// In each row the product of the columns and rows given by xs and ys has to match the number of
// names.
void TestTileOptions::tilesAsAsked_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("arguments"); // before the picture
    QTest::addColumn<QStringList>("names"); // the tiles' names, row by row in the picture
    QTest::addColumn<QList<int>>("xs"); // the columns' edges
    QTest::addColumn<QList<int>>("ys"); // the rows' edges
    QTest::addColumn<QByteArray>("magic"); // how each tile's data begins
    QTest::addColumn<QRgb>("pad");
    QTest::addColumn<int>("quality"); // of JPEG tiles: 0 for the picture's own tables

    const QRgb white = qRgb(255, 255, 255);
    // 37 x 23 cut in a grid of 3 x 2, 2 x 3 and 4 x 4, by each policy.
    const QList<int> drop3 {0, 12, 24, 36}, spread3 {0, 12, 24, 37}, pad3 {0, 13, 26, 39};
    // 23 / 2 is 11 with 1 left: drop leaves the last row of pixels out, spread makes the second
    // tile 12 high, pad makes both 12 and ends at 24.
    const QList<int> drop2 {0, 11, 22}, spread2 {0, 11, 23}, pad2 {0, 12, 24};
    // 37 / 2 = 18 and 23 / 3 = 7, rounded down, leave one column and two rows out. Rounded up,
    // three rows of 8 reach 24.
    const QList<int> wide2 {0, 18, 36}, high3 {0, 7, 14, 21}, padHigh3 {0, 8, 16, 24};
    // i * 37 / 4 and i * 23 / 4, rounded down: the odd pixels are shared out along the side and
    // not all given to the last tile.
    const QList<int> spread4x {0, 9, 18, 27, 37}, spread4y {0, 5, 11, 17, 23};
    // 37 / 4 and 23 / 4 rounded up are 10 and 6. The last column begins at 30, still inside the
    // picture.
    const QList<int> pad4x {0, 10, 20, 30, 40}, pad4y {0, 6, 12, 18, 24};

    QTest::newRow("PNG, defaults")
        << "a.png" << QStringList {"--grid", "3x2"} << numberedNames("a_", 6, 1, ".png") << drop3
        << drop2 << pngMagic << white << 0;
    // The names are listed row by row: the second tile of the top row comes after the two of the
    // first column, so it is number 3.
    QTest::newRow("PNG, png, spread, numbered down the columns")
        << "a.png" << QStringList {"--grid",  "3x2",    "--format", "png",
                                   "--edges", "spread", "--order",  "columns"}
        << QStringList {"a_1.png", "a_3.png", "a_5.png", "a_2.png", "a_4.png", "a_6.png"} << spread3
        << spread2 << pngMagic << white << 0;
    // With no --quality and no JPEG picture to take tables from, quality 90 is expected. Posting
    // gives the top left tile the highest number, while {row} and {col} go on counting from there.
    QTest::newRow("PNG, jpeg, padded in a colour, posting, number, row and column")
        << "a.png"
        << QStringList {"--grid",
                        "3x2",
                        "--format",
                        "jpeg",
                        "--edges",
                        "pad",
                        "--pad-colour=#204060",
                        "--order",
                        "posting",
                        "--name",
                        "t{n}_r{row}c{col}.{ext}"}
        << QStringList {"t6_r1c1.jpg", "t5_r1c2.jpg", "t4_r1c3.jpg",
                        "t3_r2c1.jpg", "t2_r2c2.jpg", "t1_r2c3.jpg"}
        << pad3 << pad2 << jpegMagic << qRgb(0x20, 0x40, 0x60) << 90;
    // Three whole tiles fit in 37 pixels and two in 23, so 7 columns and 3 rows of pixels are in
    // no tile.
    QTest::newRow("PNG, same, tiles of 10x10, the rest dropped")
        << "a.png" << QStringList {"--tile", "10x10", "--format", "same"}
        << numberedNames("a_", 6, 1, ".png") << QList<int> {0, 10, 20, 30} << QList<int> {0, 10, 20}
        << pngMagic << white << 0;
    // Five columns and three rows are needed to cover the picture, and 15 tiles make the numbers
    // two digits wide.
    QTest::newRow("PNG, tiles of 8x8 padded white, numbers of two digits")
        << "a.png" << QStringList {"--tile", "8x8", "--edges", "pad"}
        << numberedNames("a_", 15, 2, ".png") << QList<int> {0, 8, 16, 24, 32, 40}
        << QList<int> {0, 8, 16, 24} << pngMagic << white << 0;
    // Without --format the names keep .bmp while the data is PNG, so the first bytes tell what a
    // tile is and the name does not.
    QTest::newRow("BMP, defaults: PNG data under the picture's extension")
        << "b.bmp" << QStringList {"--grid", "2x3"} << numberedNames("b_", 6, 1, ".bmp") << wide2
        << high3 << pngMagic << white << 0;
    // In the second column counting goes on after the three tiles of the first, so the top row
    // reads 1, 4. The data is BMP though the names have no extension.
    QTest::newRow("BMP, same, spread, numbered down the columns, numbers alone")
        << "b.bmp" << QStringList {"--grid", "2x3",     "--format", "same",   "--edges",
                                   "spread", "--order", "columns",  "--name", "{n}"}
        << QStringList {"1", "4", "2", "5", "3", "6"} << QList<int> {0, 18, 37}
        << QList<int> {0, 7, 15, 23} << bmpMagic << white << 0;
    QTest::newRow("BMP, jpeg at quality 75, padded in red")
        << "b.bmp" << QStringList {"--grid",  "4x4",       "--format",
                                   "jpeg",    "--quality", "75",
                                   "--edges", "pad",       "--pad-colour=#a05050"}
        << numberedNames("b_", 16, 2, ".jpg") << pad4x << pad4y << jpegMagic
        << qRgb(0xa0, 0x50, 0x50) << 75;
    QTest::newRow("BMP, png, tiles of 16x8, posting")
        << "b.bmp" << QStringList {"--tile", "16x8", "--format", "png", "--order", "posting"}
        << QStringList {"b_4.png", "b_3.png", "b_2.png", "b_1.png"} << QList<int> {0, 16, 32}
        << QList<int> {0, 8, 16} << pngMagic << white << 0;
    QTest::newRow("JPEG, defaults: PNG data under the picture's extension")
        << "c.jpg" << QStringList {"--grid", "2x3"} << numberedNames("c_", 6, 1, ".jpg") << wide2
        << high3 << pngMagic << white << 0;
    // The 0 asks for the very tables and sampling of c.jpg, which no quality setting could give.
    QTest::newRow("JPEG, jpeg: the picture's tables and sampling")
        << "c.jpg" << QStringList {"--grid", "3x2", "--format", "jpeg"}
        << numberedNames("c_", 6, 1, ".jpg") << drop3 << drop2 << jpegMagic << white << 0;
    // A quality given for a JPEG picture replaces its tables, but its 4:2:2 sampling is still
    // expected.
    QTest::newRow("JPEG, same at quality 50, spread, down the columns, rows and columns")
        << "c.jpg" << QStringList {"--grid",    "4x4",     "--format", "same",
                                   "--quality", "50",      "--edges",  "spread",
                                   "--order",   "columns", "--name",   "{row}-{col}.{ext}"}
        << QStringList {"1-1.jpg", "1-2.jpg", "1-3.jpg", "1-4.jpg", "2-1.jpg", "2-2.jpg",
                        "2-3.jpg", "2-4.jpg", "3-1.jpg", "3-2.jpg", "3-3.jpg", "3-4.jpg",
                        "4-1.jpg", "4-2.jpg", "4-3.jpg", "4-4.jpg"}
        << spread4x << spread4y << jpegMagic << white << 50;
    // Two columns of 19 reach 38 and three rows of 8 reach 24, so one column and one row of pixels
    // are pad colour.
    QTest::newRow("JPEG, png, padded in green, posting, no extension")
        << "c.jpg" << QStringList {"--grid",
                                   "2x3",
                                   "--format",
                                   "png",
                                   "--edges",
                                   "pad",
                                   "--pad-colour=#00ff80",
                                   "--order",
                                   "posting",
                                   "--name",
                                   "{name}{n}"}
        << QStringList {"c6", "c5", "c4", "c3", "c2", "c1"} << QList<int> {0, 19, 38} << padHigh3
        << pngMagic << qRgb(0, 255, 0x80) << 0;
    // The last column, from 32 to 47, shows five columns of picture; the rest of it is padding.
    QTest::newRow("JPEG, jpeg, tiles of 16x16 padded white")
        << "c.jpg" << QStringList {"--tile", "16x16", "--format", "jpeg", "--edges", "pad"}
        << numberedNames("c_", 6, 1, ".jpg") << QList<int> {0, 16, 32, 48} << QList<int> {0, 16, 32}
        << jpegMagic << white << 0;
    // 16 x 8 is just one coding unit of 4:2:2, so these tiles need no filling up by the encoder.
    QTest::newRow("JPEG, same, tiles of 16x8")
        << "c.jpg" << QStringList {"--tile", "16x8", "--format", "same"}
        << numberedNames("c_", 4, 1, ".jpg") << QList<int> {0, 16, 32} << QList<int> {0, 8, 16}
        << jpegMagic << white << 0;
}

void TestTileOptions::tilesAsAsked()
{
    QFETCH(QString, picture);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, xs);
    QFETCH(QList<int>, ys);
    QFETCH(QByteArray, magic);
    QFETCH(QRgb, pad);
    QFETCH(int, quality);

    // Errors are compared before the exit code, so that a failure shows the program's message.
    const Run result = run(arguments << picture);
    QCOMPARE(result.err, QStringList());
    QCOMPARE(result.exitCode, 0);
    // The tiles go into a folder beside the picture, named as the picture is without its last
    // extension.
    const QString folder = path(QFileInfo(picture).completeBaseName());
    const int columns = int(xs.size()) - 1;
    const int rows = int(ys.size()) - 1;
    // The size of a tile, each side as a range where the tiles differ.
    const auto sides = [](const QList<int> &edges) {
        // Needs at least two edges. 0, 12, 24, 37 gives "12-13", while 0, 12, 24, 36 gives "12".
        int least = edges[1] - edges[0];
        int most = least;
        for (qsizetype i = 1; i + 1 < edges.size(); ++i) {
            least = std::min(least, edges[i + 1] - edges[i]);
            most = std::max(most, edges[i + 1] - edges[i]);
        }
        return least == most ? QString::number(most) : QStringLiteral("%1-%2").arg(least).arg(most);
    };
    // One line a picture, its fields parted by tabs; for the defaults on a.png it ends in 6 and
    // 12×11.
    QCOMPARE(result.out,
             QStringList {QStringLiteral("%1\t%2\t%3\t%4×%5")
                              .arg(picture, folder)
                              .arg(columns * rows)
                              .arg(sides(xs), sides(ys))});
    // The whole content of the folder is compared, so a stray or temporary file would fail too.
    QCOMPARE(entries(folder),
             sorted(names + QStringList {batch::entriesFolderName, batch::recordFileName}));

    const DecodedImage source = m_codec.decode(path(picture));
    QVERIFY(source.ok());
    const bool fromJpeg = picture.endsWith(QLatin1String(".jpg"));
    const JpegFacts pictureFacts = fromJpeg ? jpegFacts(readBytes(path(picture))) : JpegFacts();
    if (fromJpeg) {
        // The picture's own tables are none that a quality gives.
        for (int q = 1; q <= 100; ++q)
            QVERIFY(pictureFacts.componentTables.front() != standardTables(q).first);
    }
    // Filled with JPEG tiles only, for the comparison of their colours after the loop.
    QList<QImage> tiles;
    QList<QImage> expectedTiles;
    for (int index = 0; index < columns * rows; ++index) {
        const int column = index % columns;
        const int row = index / columns;
        // A QRect made of two corners includes both, so the second corner is one before the next
        // edges.
        const QRect rect(QPoint(xs[column], ys[row]), QPoint(xs[column + 1] - 1, ys[row + 1] - 1));
        const QString tilePath = folder + QLatin1Char('/') + names[index];
        const QByteArray bytes = readBytes(tilePath);
        QVERIFY2(bytes.startsWith(magic), qPrintable(names[index]));
        const QImage tile = readTile(tilePath);
        QCOMPARE(tile.size(), rect.size());
        const QImage expected = expectedTile(source.image, rect, pad);
        // PNG and BMP lose nothing, so every pixel has to be equal. What follows in the loop is
        // for JPEG tiles.
        if (magic != jpegMagic) {
            QVERIFY2(tile == expected, qPrintable(names[index]));
            continue;
        }
        // Each tile's light near the part it shows; the colours of all together near the
        // picture's, though chroma subsampling blurs them where the pad colour meets it.
        const double decibels = psnr({tile}, {expected}, true);
        // A limit per tile, so that one bad tile cannot be hidden by good ones.
        QVERIFY2(decibels >= 30,
                 qPrintable(names[index] + QStringLiteral(": %1 dB").arg(decibels)));
        tiles.append(tile);
        expectedTiles.append(expected);
        const JpegFacts facts = jpegFacts(bytes);
        // Tables and sampling have to be exactly the picture's, which shows that they were carried
        // over and not merely chosen near to them.
        if (quality == 0) {
            QCOMPARE(facts.components, pictureFacts.components);
            QCOMPARE(facts.componentTables, pictureFacts.componentTables);
            continue;
        }
        // A chosen quality changes tables, not sampling: a JPEG picture keeps its own, others get
        // 4:2:0.
        QCOMPARE(sampling(facts),
                 fromJpeg ? sampling(pictureFacts)
                          : (std::vector<std::pair<int, int>> {{2, 2}, {1, 1}, {1, 1}}));
        const auto [luminance, chrominance] = standardTables(quality);
        // The two chroma components share one table.
        QCOMPARE(facts.componentTables,
                 (std::vector<JpegCompression::Table> {luminance, chrominance, chrominance}));
    }
    if (magic == jpegMagic) {
        // Taken over all tiles at once and with a lower limit than luma, since a small tile may
        // consist largely of a blurred border.
        const double decibels = psnr(tiles, expectedTiles, false);
        QVERIFY2(decibels >= 25, qPrintable(QStringLiteral("%1 dB").arg(decibels)));
    }
}

// Expected profiles are read from the pictures or taken from Qt, so the tiles are compared with
// the bytes that went in. The chunks column counts for PNG tiles alone; rows with JPEG or BMP
// tiles never reach it.
void TestTileOptions::profileAndNoOtherMetadata_data()
{
    QTest::addColumn<QString>("picture"); // made in init(), or copied from the corpus
    QTest::addColumn<QStringList>("arguments"); // before the picture
    QTest::addColumn<QSize>("tile"); // each of the 2 x 2, upright
    QTest::addColumn<QByteArray>("profile"); // the ICC profile of every tile; empty for none
    QTest::addColumn<QByteArrayList>("chunks"); // the ancillary chunks of PNG tiles

    const QString fromJpeg = corpus + QStringLiteral("jpeg/pillow/pil_sample_rgb.jpg");
    const QString fromBmp = corpus + QStringLiteral("bmp/q/rgb24prof.bmp");
    const QString gammaAndChromaticities = corpus + QStringLiteral("png/ccwn2c08.png");
    const QString turned = testData + QStringLiteral("orientation/exif6.jpg");
    const QByteArray displayP3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    const QByteArray jpegProfile = jpegIcc(readBytes(fromJpeg));
    const QByteArray bmpProfile = bmpIcc(readBytes(fromBmp));
    const QStringList grid {"--grid", "2x2"};
    const QByteArrayList icc {"iCCP"};

    // 37 x 23 halved and rounded down is 18 x 11, as the odd pixels are dropped by default.
    QTest::newRow("PNG with an ICC profile, PNG tiles")
        << "p3.png" << grid << QSize(18, 11) << displayP3 << icc;
    QTest::newRow("PNG with an ICC profile, JPEG tiles")
        << "p3.png" << grid + QStringList {"--format", "jpeg"} << QSize(18, 11) << displayP3 << icc;
    QTest::newRow("JPEG with an ICC profile and EXIF, PNG data under its extension")
        << fromJpeg << grid << QSize(50, 50) << jpegProfile << icc;
    QTest::newRow("JPEG with an ICC profile and EXIF, same")
        << fromJpeg << grid + QStringList {"--format", "same"} << QSize(50, 50) << jpegProfile
        << icc;
    QTest::newRow("BMP with an ICC profile, PNG tiles")
        << fromBmp << grid + QStringList {"--format", "png"} << QSize(63, 32) << bmpProfile << icc;
    QTest::newRow("BMP with an ICC profile, JPEG tiles")
        << fromBmp << grid + QStringList {"--format", "jpeg"} << QSize(63, 32) << bmpProfile << icc;
    QTest::newRow("BMP with an ICC profile, same")
        << fromBmp << grid + QStringList {"--format", "same"} << QSize(63, 32) << bmpProfile
        << QByteArrayList();
    // The chunks are compared as a list, so their order in the tile matters as well.
    QTest::newRow("PNG with gAMA and cHRM") << gammaAndChromaticities << grid << QSize(16, 16)
                                            << QByteArray() << QByteArrayList {"cHRM", "gAMA"};
    QTest::newRow("PNG with sRGB")
        << corpus + QStringLiteral("bmp/html/rgb24.png") << grid + QStringList {"--format", "png"}
        << QSize(63, 32) << QByteArray() << QByteArrayList {"sRGB"};
    // The empty list rules out any chunk beside the image data, EXIF among them.
    QTest::newRow("PNG with EXIF: none out") << corpus + QStringLiteral("png/exif2c08.png") << grid
                                             << QSize(16, 16) << QByteArray() << QByteArrayList {};
    QTest::newRow("JPEG with GPS data, JPEG tiles: none out")
        << "gps.jpg" << grid + QStringList {"--format", "jpeg"} << QSize(18, 11) << QByteArray()
        << QByteArrayList {};
    QTest::newRow("JPEG with GPS data, PNG tiles: none out")
        << "gps.jpg" << grid + QStringList {"--format", "png"} << QSize(18, 11) << QByteArray()
        << QByteArrayList {};
    // The size is that of a tile of the picture once turned; with the turn left out the tiles
    // would be wider than high.
    QTest::newRow("JPEG its EXIF data turns, JPEG tiles: upright, no tag")
        << turned << grid + QStringList {"--format", "jpeg"} << QSize(12, 20) << QByteArray()
        << QByteArrayList {};
    QTest::newRow("JPEG its EXIF data turns, PNG tiles: upright")
        << turned << grid + QStringList {"--format", "png"} << QSize(12, 20) << QByteArray()
        << QByteArrayList {};
}

void TestTileOptions::profileAndNoOtherMetadata()
{
    QFETCH(QString, picture);
    QFETCH(QStringList, arguments);
    QFETCH(QSize, tile);
    QFETCH(QByteArray, profile);
    QFETCH(QByteArrayList, chunks);
    const QString name = QFileInfo(picture).fileName();
    // An absolute path marks a picture from outside the temporary folder. It is copied in, so that
    // its tiles are written here and not beside the original.
    if (QFileInfo(picture).isAbsolute())
        QVERIFY(QFile::copy(picture, path(name)));

    const Run result = run(arguments << name);
    QCOMPARE(result.err, QStringList());
    QCOMPARE(result.exitCode, 0);
    const QString folder = path(QFileInfo(name).completeBaseName());
    QStringList tiles = entries(folder);
    // removeOne gives false when the name is missing, so this checks for the two entries and
    // leaves the tiles alone in the list.
    QVERIFY(tiles.removeOne(batch::recordFileName));
    QVERIFY(tiles.removeOne(batch::entriesFolderName));
    QCOMPARE(tiles.size(), 4);

    // The picture as a viewer shows it: upright, over white.
    QImageReader reader(path(name));
    // Off by default in QImageReader; without it the pixels would come as stored and not as turned
    // by EXIF.
    reader.setAutoTransform(true);
    const QImage shown = reader.read().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(QSize(shown.width() / 2, shown.height() / 2), tile);
    // Looked up below only for the colour chunks of PNG tiles other than iCCP.
    const QList<PngChunk> pictureChunks = pngChunks(readBytes(path(name)));
    for (int index = 0; index < 4; ++index) {
        const QByteArray bytes = readBytes(folder + QLatin1Char('/') + tiles[index]);
        const QImage pixels = readTile(folder + QLatin1Char('/') + tiles[index]);
        QCOMPARE(pixels.size(), tile);
        // The second argument is a size here, not a corner. The tiles are in row order, as numbers
        // of one digit sort as they count.
        const QRect rect(QPoint(index % 2 * tile.width(), index / 2 * tile.height()), tile);
        // The pad colour of 0 never shows, since tiles cut with the rest dropped lie wholly inside
        // the picture.
        const double decibels = psnr({pixels}, {expectedTile(shown, rect, 0)}, true);
        QVERIFY2(decibels >= 30,
                 qPrintable(tiles[index] + QStringLiteral(": %1 dB").arg(decibels)));

        if (bytes.startsWith(jpegMagic)) {
            // A JFIF marker and the profile's segments, and no other application data.
            QList<int> markers;
            for (const int marker : jpegMarkers(bytes)) {
                // 0xe0 to 0xef are the application segments, where EXIF would be 0xe1, and 0xfe is
                // a comment.
                if ((marker >= 0xe0 && marker <= 0xef) || marker == 0xfe)
                    markers.append(marker);
            }
            // Compared as a whole list, so the order counts and a profile has to fit in a single
            // 0xe2 segment.
            QCOMPARE(markers, profile.isEmpty() ? QList<int>({0xe0}) : QList<int>({0xe0, 0xe2}));
            QCOMPARE(jpegIcc(bytes), profile);
            continue;
        }
        if (bytes.startsWith("BM")) {
            QCOMPARE(bmpIcc(bytes), profile);
            continue;
        }
        QVERIFY(bytes.startsWith(pngMagic));
        QByteArrayList ancillary;
        for (const PngChunk &chunk : pngChunks(bytes)) {
            // The chunks of a plain truecolour image. A palette is not among them, so a tile with
            // one would fail the comparison of the lists.
            if (chunk.type == "IHDR" || chunk.type == "IDAT" || chunk.type == "IEND")
                continue;
            ancillary.append(chunk.type);
            // The chunk holds the profile compressed, so the unpacked profile is compared and not
            // the chunk's bytes.
            if (chunk.type == "iCCP") {
                QCOMPARE(pngIcc(bytes, profile.size()), profile);
                continue;
            }
            // Colour chunks as the picture has them.
            const auto same = std::find_if(pictureChunks.begin(), pictureChunks.end(),
                                           [&](const PngChunk &c) { return c.type == chunk.type; });
            QVERIFY(same != pictureChunks.end());
            // Byte for byte, so gamma and chromaticities are passed on and not worked out anew.
            QCOMPARE(chunk.data, same->data);
        }
        // Being equal as lists also rules out a chunk that is missing or comes twice.
        QCOMPARE(ancillary, chunks);
    }
}

// The size tells what can come back: with the rest dropped it is the part that the tiles cover,
// otherwise the whole picture.
void TestTileOptions::joinGivesBackThePicture_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QStringList>("arguments"); // of the split, before the picture
    QTest::addColumn<int>("tiles");
    QTest::addColumn<QSize>("size"); // of the picture joined, from the top left of the picture
    QTest::addColumn<bool>("lossy"); // JPEG tiles

    // Three columns of 12 and two rows of 11; the last column and row of pixels were in no tile.
    QTest::newRow("drop, PNG tiles") << "a.png" << QStringList {"--grid", "3x2", "--format", "png"}
                                     << 6 << QSize(36, 22) << false;
    QTest::newRow("spread, PNG tiles")
        << "a.png" << QStringList {"--grid", "3x2", "--format", "png", "--edges", "spread"} << 6
        << QSize(37, 23) << false;
    // The 15 tiles cover 40 x 24, and the join has to cut the padding off to get back to 37 x 23.
    QTest::newRow("pad, PNG tiles of a given size")
        << "a.png" << QStringList {"--tile",
                                   "8x8",
                                   "--format",
                                   "png",
                                   "--edges",
                                   "pad",
                                   "--pad-colour=#000000"}
        << 15 << QSize(37, 23) << false;
    QTest::newRow("drop, BMP tiles") << "b.bmp" << QStringList {"--grid", "2x3", "--format", "same"}
                                     << 6 << QSize(36, 21) << false;
    QTest::newRow("spread, BMP tiles")
        << "b.bmp" << QStringList {"--grid", "2x3", "--format", "same", "--edges", "spread"} << 6
        << QSize(37, 23) << false;
    QTest::newRow("pad, BMP tiles") << "b.bmp" << QStringList {"--grid",
                                                               "4x4",
                                                               "--format",
                                                               "same",
                                                               "--edges",
                                                               "pad",
                                                               "--pad-colour=#102030"}
                                    << 16 << QSize(37, 23) << false;
    // Not lossy despite the .jpg names: the tiles hold PNG data, and the comparison is with the
    // decoded picture.
    QTest::newRow("pad, PNG data under the JPEG picture's extension")
        << "c.jpg" << QStringList {"--grid", "2x3", "--edges", "pad"} << 6 << QSize(37, 23)
        << false;
    QTest::newRow("drop, JPEG tiles")
        << "c.jpg" << QStringList {"--grid", "3x2", "--format", "jpeg"} << 6 << QSize(36, 22)
        << true;
    // Of 37 x 23 only 30 x 20 is covered by whole tiles.
    QTest::newRow("drop, JPEG tiles of a given size")
        << "c.jpg" << QStringList {"--tile", "10x10", "--format", "same"} << 6 << QSize(30, 20)
        << true;
    QTest::newRow("spread, JPEG tiles at quality 60")
        << "c.jpg"
        << QStringList {"--grid", "4x4", "--format", "jpeg", "--quality", "60", "--edges", "spread"}
        << 16 << QSize(37, 23) << true;
    // Lossy because of the tiles; that the picture is a PNG does not help.
    QTest::newRow("pad, JPEG tiles of a PNG")
        << "a.png" << QStringList {"--tile", "16x16", "--format", "jpeg", "--edges", "pad"} << 6
        << QSize(37, 23) << true;
}

void TestTileOptions::joinGivesBackThePicture()
{
    QFETCH(QString, picture);
    QFETCH(QStringList, arguments);
    QFETCH(int, tiles);
    QFETCH(QSize, size);
    QFETCH(bool, lossy);
    const QString base = QFileInfo(picture).completeBaseName();
    QCOMPARE(run(arguments << picture).exitCode, 0);

    // The join is given just the folder's name, not the grid, order or format of the split.
    const Run joined = run({"--join", base});
    QCOMPARE(joined.err, QStringList());
    QCOMPARE(joined.exitCode, 0);
    // Written beside the picture, outside the folder of tiles, and as PNG whatever the tiles were.
    const QString output = path(base + "_joined.png");
    // The picture is named by its full path here, whereas the split's line repeats it as it was
    // given.
    QStringList line {path(picture), output, QString::number(tiles),
                      QStringLiteral("%1×%2").arg(size.width()).arg(size.height())};
    // A further field at the end of the line, expected for JPEG tiles alone.
    if (lossy)
        line.append(texts::batch::joinedFromJpeg);
    QCOMPARE(joined.out, QStringList {line.join(QLatin1Char('\t'))});

    const DecodedImage source = m_codec.decode(path(picture));
    QVERIFY(source.ok());
    // Tiles hold the picture laid over white, so a transparent picture comes back opaque. The size
    // never exceeds the picture's, so the pad colour of 0 does not show.
    const QImage expected = expectedTile(source.image, QRect(QPoint(0, 0), size), 0);
    const QImage result = readTile(output);
    QCOMPARE(result.size(), size);
    if (!lossy) {
        QVERIFY(result == expected);
        return;
    }
    // The limits of tilesAsAsked(), here over the joined picture, where a tile put in the wrong
    // place would show as well.
    const double luma = psnr({result}, {expected}, true);
    QVERIFY2(luma >= 30, qPrintable(QStringLiteral("%1 dB").arg(luma)));
    const double colours = psnr({result}, {expected}, false);
    QVERIFY2(colours >= 25, qPrintable(QStringLiteral("%1 dB").arg(colours)));
}

// Each --replace deletes the tiles the last split wrote, whatever their names, format and order,
// and nothing else, not even files named as tiles are.
void TestTileOptions::replaceRemovesExactlyItsOwnTiles()
{
    // Names, format and order all differ from the defaults that the second split falls back to.
    QCOMPARE(run({"--grid", "3x2", "--format", "jpeg", "--name", "{name}-{row}-{col}.{ext}",
                  "--order", "columns", "a.png"})
                 .exitCode,
             0);
    const QStringList first {"a-1-1.jpg", "a-1-2.jpg", "a-1-3.jpg",
                             "a-2-1.jpg", "a-2-2.jpg", "a-2-3.jpg"};
    QCOMPARE(entries(path("a")),
             sorted(first + QStringList {batch::entriesFolderName, batch::recordFileName}));
    // The user's: one named as the first split names its tiles, one as the second.
    const QStringList users {"a-3-1.jpg", "a_5.png"};
    // Each file holds its own name, so that a file overwritten or swapped is noticed at the end,
    // not just a missing one.
    for (const QString &name : users)
        QVERIFY(writeBytes(path("a/" + name), name.toUtf8()));

    // Writes a_1.png to a_4.png, which stops short of the user's a_5.png. Going by the pattern of
    // the names would delete that file, and would miss the first split's tiles.
    const Run second
        = run({"--grid", "2x2", "--format", "png", "--edges", "pad", "--replace", "a.png"});
    QCOMPARE(second.err, QStringList());
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(entries(path("a")),
             sorted(numberedNames("a_", 4, 1, ".png") + users
                    + QStringList {batch::entriesFolderName, batch::recordFileName}));

    // Once more with other names, so the list of tiles to delete has to come from the second split
    // and not still from the first.
    const Run third = run({"--tile", "10x10", "--format", "same", "--name", "{n}.{ext}", "--order",
                           "posting", "--replace", "a.png"});
    QCOMPARE(third.err, QStringList());
    QCOMPARE(third.exitCode, 0);
    // With an empty prefix these are 1.png to 6.png: three columns and two rows of 10 x 10.
    const QStringList last = numberedNames("", 6, 1, ".png");
    QCOMPARE(entries(path("a")),
             sorted(last + users + QStringList {batch::entriesFolderName, batch::recordFileName}));
    for (const QString &name : users)
        QCOMPARE(readBytes(path("a/" + name)), name.toUtf8());
    // After three splits of one picture the record has to name it once, with the tiles of the last
    // split alone.
    const std::optional<batch::TileRecord> record
        = batch::readRecord(RealFileSystem(), path("a")).record;
    QVERIFY(record);
    QCOMPARE(record->pictures.size(), 1);
    QStringList recorded;
    for (const batch::RecordedTile &tile : record->pictures.first().tiles)
        recorded.append(tile.name);
    // Sorted before comparing, so the order in which the tiles are recorded is left open.
    QCOMPARE(sorted(recorded), last);
}

// No window system is needed. The moc file below belongs to the Q_OBJECT class defined above.
QTEST_GUILESS_MAIN(TestTileOptions)
#include "tst_tileoptions.moc"
