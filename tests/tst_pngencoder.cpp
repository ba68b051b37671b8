/*
 * Checks that PNG encoding loses no pixel, picks the right colour type and stays compact. The
 * tests build a picture, encode it with encodePng or with RealImageCodec's encodeTile, then read
 * the colour type straight from the file's header and decode the file with libpng to compare
 * pixels. The round trip also decodes with Qt, so two readers must agree with the source. The last
 * test adds up encoded sizes over the tiles of real photographs and holds them against Qt's own
 * PNG writer.
 */
#include "imagecodec.h"
#include "pngencoder.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTest>

#include <png.h>

#include <cmath>

using namespace morvane;

namespace {

enum class Content { Noise, Photo, Flat };

// A smooth, textured picture: what deflate meets in photographs, where the row filters matter.
QImage makeImage(QSize size, Content content, bool translucent, quint32 seed)
{
    QImage image(size, QImage::Format_ARGB32);
    // The fixed seed makes the picture the same on every run. Alpha is drawn before the colour and
    // only for translucent pictures, so an opaque and a translucent picture of one seed also
    // differ in their noise or grain.
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int alpha = translucent ? random.bounded(256) : 255;
            if (content == Content::Noise) {
                const quint32 rgb = random.generate() & 0xffffff;
                pixels[x] = rgb | quint32(alpha) << 24;
            } else if (content == Content::Photo) {
                // bounded(9) gives 0 to 8, so the grain runs from -4 to 4 and is shared by red and
                // green. Red's wave spans 27 to 227, hence 23 to 231 with grain; blue is a
                // sawtooth that wraps at 256.
                const int grain = random.bounded(9) - 4;
                const int r = int(127 + 100 * std::sin(x * 0.05 + y * 0.02)) + grain;
                const int g = int(127 + 90 * std::cos(y * 0.07)) + grain;
                const int b = (x * 3 + y * 5) % 256;
                pixels[x] = qRgba(qBound(0, r, 255), qBound(0, g, 255), b, alpha);
            } else {
                pixels[x] = qRgba(12, 200, 99, alpha);
            }
        }
    }
    return image;
}

struct PngHeader
{
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = 0;
    // Stays -1, which is no PNG colour type, when the header cannot be read, so a comparison with
    // 2 or 6 then fails.
    int colourType = -1;
};

PngHeader readHeader(const QByteArray &png)
{
    const auto *bytes = reinterpret_cast<const uchar *>(png.constData());
    // PNG stores its numbers with the high byte first, whatever the machine: the bytes 00 00 04 B1
    // give 4 * 256 + 177 = 1201. Reading through uchar keeps bytes above 127 from turning
    // negative.
    const auto bigEndian = [bytes](int at) {
        return quint32(bytes[at]) << 24 | quint32(bytes[at + 1]) << 16 | quint32(bytes[at + 2]) << 8
            | bytes[at + 3];
    };
    // 33 bytes are the 8 of the signature plus a whole IHDR chunk: 4 for the length, 4 for the
    // type, 13 of data and 4 for the CRC. The check comes before any indexed read, so short data
    // is never read past its end.
    if (png.size() < 33 || !png.startsWith("\x89PNG\r\n\x1a\n") || png.mid(12, 4) != "IHDR")
        return {};
    return {bigEndian(16), bigEndian(20), bytes[24], bytes[25]};
}

// Decodes with libpng itself, which checks every chunk's CRC and the zlib stream's checksum.
QImage decodeWithLibpng(const QByteArray &png)
{
    png_image decoder {};
    decoder.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&decoder, png.constData(), size_t(png.size())))
        return {};
    decoder.format = PNG_FORMAT_BGRA; // the byte order of ARGB32 on a little-endian machine
    // ARGB32 takes four bytes a pixel, and libpng fills in alpha 255 for a file without an alpha
    // channel. An opaque RGB file therefore compares equal to its ARGB32 source.
    QImage image(int(decoder.width), int(decoder.height), QImage::Format_ARGB32);
    if (!png_image_finish_read(&decoder, nullptr, image.bits(), int(image.bytesPerLine()),
                               nullptr)) {
        png_image_free(&decoder);
        return {};
    }
    return image;
}

qsizetype zlibDefaultSize(const QImage &tile)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png"); // zlib level 6, libpng's adaptive filters
    // RGB32 makes Qt write three channels without alpha, as encodePng does for an opaque tile, so
    // the two sizes measure compression and not an extra channel.
    writer.write(tile.convertToFormat(QImage::Format_RGB32));
    return bytes.size();
}

} // namespace

class TestPngEncoder : public QObject
{
    Q_OBJECT

private:
    // Kept out of the slots because Qt Test would run a private slot as a test of its own.
    void roundTripData();

private slots:
    void decodesToTheSamePixels_data() { roundTripData(); }
    void decodesToTheSamePixels();
    void otherFormatsAreEncodedAsTheirArgbPixels_data();
    void otherFormatsAreEncodedAsTheirArgbPixels();
    void rowsViewedInPlaceAreEncodedLikeTheirCopy_data();
    void rowsViewedInPlaceAreEncodedLikeTheirCopy();
    void nullImageGivesNoData();
    void staysCloseToZlibDefaultOnPhotographs_data();
    void staysCloseToZlibDefaultOnPhotographs();
};

void TestPngEncoder::roundTripData()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("content");
    QTest::addColumn<bool>("translucent");

    const struct
    {
        const char *name;
        QSize size;
    } sizes[]
        = {{"1x1", {1, 1}},       {"1x97", {1, 97}},   {"97x1", {97, 1}},        {"2x3", {2, 3}},
           {"333x77", {333, 77}}, {"640x3", {640, 3}}, {"1201x257", {1201, 257}}};
    const struct
    {
        const char *name;
        Content content;
    } contents[] = {{"noise", Content::Noise}, {"photo", Content::Photo}, {"flat", Content::Flat}};
    // Seven sizes, three contents and two kinds of alpha give 42 rows. The single-row and
    // single-column sizes exercise row filters where a neighbour above or to the left is lacking.
    for (const auto &size : sizes) {
        for (const auto &content : contents) {
            for (const bool translucent : {false, true}) {
                QTest::addRow("%s %s %s", content.name, size.name,
                              translucent ? "translucent" : "opaque")
                    << size.size << int(content.content) << translucent;
            }
        }
    }
}

void TestPngEncoder::decodesToTheSamePixels()
{
    QFETCH(QSize, size);
    QFETCH(int, content);
    QFETCH(bool, translucent);
    const QImage image = makeImage(size, Content(content), translucent,
                                   quint32(size.width() * 7919 + size.height()));

    const QByteArray png = RealImageCodec().encodeTile(image, TileEncoding());

    const PngHeader header = readHeader(png);
    QCOMPARE(header.width, quint32(size.width()));
    QCOMPARE(header.height, quint32(size.height()));
    QCOMPARE(header.bitDepth, 8);
    QCOMPARE(header.colourType, translucent ? 6 : 2); // RGBA only when some pixel needs it
    QImage byQt = QImage::fromData(png, "PNG");
    QVERIFY(!byQt.isNull());
    // Qt may decode an opaque file into a format without alpha, and images of different formats do
    // not compare equal, so the result is converted first.
    QCOMPARE(byQt.convertToFormat(QImage::Format_ARGB32), image);
    QCOMPARE(decodeWithLibpng(png), image);
}

void TestPngEncoder::otherFormatsAreEncodedAsTheirArgbPixels_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("colourType");
    QTest::newRow("RGB32") << int(QImage::Format_RGB32) << 2;
    QTest::newRow("RGB888") << int(QImage::Format_RGB888) << 2;
    QTest::newRow("premultiplied, translucent") << int(QImage::Format_ARGB32_Premultiplied) << 6;
}

void TestPngEncoder::otherFormatsAreEncodedAsTheirArgbPixels()
{
    QFETCH(int, format);
    QFETCH(int, colourType);
    // The expected colour type also decides whether the source is translucent: 6 asks for random
    // alpha, 2 for alpha 255 throughout.
    const QImage image = makeImage({61, 29}, Content::Photo, colourType == 6, 7)
                             .convertToFormat(QImage::Format(format));

    const QByteArray png = encodePng(image);

    QCOMPARE(readHeader(png).colourType, colourType);
    // The expected pixels come from the converted image, not from the ARGB32 original, because
    // premultiplying loses colour: a pixel with alpha 0 comes back as all zeros.
    QCOMPARE(decodeWithLibpng(png), image.convertToFormat(QImage::Format_ARGB32));
}

void TestPngEncoder::rowsViewedInPlaceAreEncodedLikeTheirCopy_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<int>("colourType");
    QTest::newRow("ARGB32, opaque") << int(QImage::Format_ARGB32) << false << 2;
    QTest::newRow("ARGB32, translucent") << int(QImage::Format_ARGB32) << true << 6;
    QTest::newRow("RGB32") << int(QImage::Format_RGB32) << false << 2;
    QTest::newRow("RGB888") << int(QImage::Format_RGB888) << false << 2;
}

// A rectangle inside a larger picture, its rows read where they are: each row starts a whole
// line of the larger picture after the one before. Whatever the layout of the pixels, the
// same pixels give the same file.
void TestPngEncoder::rowsViewedInPlaceAreEncodedLikeTheirCopy()
{
    QFETCH(int, format);
    QFETCH(bool, translucent);
    QFETCH(int, colourType);
    const QImage argb = makeImage({97, 41}, Content::Photo, translucent, 11);
    const bool packed = format == QImage::Format_RGB888;
    const QImage picture = packed ? argb.convertToFormat(QImage::Format_RGB888) : argb;
    const QRect inside(13, 5, 61, 29);
    const QImage view(picture.constScanLine(inside.y()) + inside.x() * (packed ? 3 : 4),
                      inside.width(), inside.height(), picture.bytesPerLine(),
                      QImage::Format(format));

    const QByteArray png = encodePng(view);

    QCOMPARE(readHeader(png).colourType, colourType);
    // Compares whole files, not just pixels, against an ARGB32 copy that has its own memory and
    // line length.
    QCOMPARE(png, encodePng(argb.copy(inside)));
    QCOMPARE(decodeWithLibpng(png), view.copy().convertToFormat(QImage::Format_ARGB32));
}

void TestPngEncoder::nullImageGivesNoData()
{
    QVERIFY(encodePng(QImage()).isEmpty());
}

void TestPngEncoder::staysCloseToZlibDefaultOnPhotographs_data()
{
    QTest::addColumn<QString>("picture");
    QTest::addColumn<int>("cuts");
    QTest::newRow("JPEG photo, 3x3 tiles")
        << QStringLiteral(MORVANE_CORPUS_DIR "/jpeg/libjpeg-turbo/testorig.jpg") << 3;
    QTest::newRow("BMP photo, whole")
        << QStringLiteral(MORVANE_CORPUS_DIR "/bmp/extra/shira_bird8.bmp") << 1;
    QTest::newRow("BMP photo, 2x2 tiles")
        << QStringLiteral(MORVANE_CORPUS_DIR "/bmp/extra/vgl_6434_0018a.bmp") << 2;
}

// The speed of the fast deflate level must not come from bloated tiles.
void TestPngEncoder::staysCloseToZlibDefaultOnPhotographs()
{
    QFETCH(QString, picture);
    QFETCH(int, cuts);
    const DecodedImage decoded = RealImageCodec().decode(picture);
    QVERIFY2(decoded.ok(), qPrintable(decoded.reason));
    // Whole-number division drops a remainder: with three cuts, up to two columns and two rows at
    // the far edges are not measured.
    const int width = decoded.image.width() / cuts;
    const int height = decoded.image.height() / cuts;

    qsizetype ours = 0;
    qsizetype zlibDefault = 0;
    for (int row = 0; row < cuts; ++row) {
        for (int column = 0; column < cuts; ++column) {
            const QImage tile = decoded.image.copy(column * width, row * height, width, height);
            const QByteArray png = encodePng(tile);
            // No conversion here, so the decoded picture must itself be ARGB32 for this to hold.
            QCOMPARE(decodeWithLibpng(png), tile);
            ours += png.size();
            zlibDefault += zlibDefaultSize(tile);
        }
    }
    // The limit is ten percent above Qt's size, on the sum of the tiles, so one tile may exceed it
    // if others make up for it. Multiplying before dividing keeps the fraction: 1005 allows 1105.
    QVERIFY2(ours <= zlibDefault * 11 / 10,
             qPrintable(QStringLiteral("%1 bytes against %2").arg(ours).arg(zlibDefault)));
}

QTEST_GUILESS_MAIN(TestPngEncoder)
#include "tst_pngencoder.moc"
